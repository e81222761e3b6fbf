"""Device emulator for tests: speaks the framed XML link on loopback.

Engine in emulator.py, wire format in wire.py, default link behaviour in link.py;
every other module of this package is a plug-in (see README.md)."""

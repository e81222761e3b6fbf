#!/usr/bin/python3
"""Emulated network video devices for tests, on 127.0.0.1 (link ports: or a lab host's address).

    /usr/bin/python3 tools/device_emulator.py --port-file F --log F.jsonl \
        [--scenario S.json | --scenario-json '{...}'] [--devices N] [--lifetime SEC] \
        [--listen ADDR]

The devices' link ports listen on 127.0.0.1 unless --listen names another address, which it
accepts only inside a network namespace made by tools/netns; the control port and the file
transfer and talk ports are always on 127.0.0.1.

Writes {"ports": [...], "control": port, "pid": pid} to the port file, logs every
message it receives as JSON lines, and stops by itself after --lifetime seconds.
See tools/devemu/README.md."""

import argparse
import json
import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

from devemu import emulator  # noqa: E402


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--port", type=int, action="append",
                        help="listening port (repeatable; 0 or absent = any free port)")
    parser.add_argument("--devices", type=int, default=1, help="number of emulated devices")
    parser.add_argument("--port-file", help="where to write the ports as JSON")
    parser.add_argument("--log", help="JSON-lines log of every received message")
    parser.add_argument("--scenario", help="scenario file (JSON)")
    parser.add_argument("--scenario-json", help="scenario as a JSON text")
    parser.add_argument("--lifetime", type=float, default=60.0,
                        help="seconds after which the emulator stops by itself")
    parser.add_argument("--watch-parent", action="store_true",
                        help="stop when the parent process goes away")
    parser.add_argument("--listen", default=emulator.LOOPBACK,
                        help="address the devices' link ports listen on: 127.0.0.1, or inside a "
                             "tools/netns lab namespace one of its host's addresses (the control, "
                             "transfer and talk ports stay on 127.0.0.1)")
    plugins = emulator.discover_plugins()
    for plugin in plugins:
        if hasattr(plugin, "add_arguments"):
            plugin.add_arguments(parser)
    options = parser.parse_args()
    options.lifetime = min(max(options.lifetime, 0.1), 3600.0)
    try:  # the engine checks again where it binds; refused here, nothing is started
        emulator.check_listen_address(options.listen)
    except emulator.ListenRefused as refused:
        print("device_emulator: %s" % refused, file=sys.stderr)
        return 3

    scenario = {}
    if options.scenario:
        with open(options.scenario) as f:
            scenario.update(json.load(f))
    if options.scenario_json:
        scenario.update(json.loads(options.scenario_json))

    emu = emulator.Emulator(options, scenario)
    for plugin in plugins:
        if hasattr(plugin, "register"):
            plugin.register(emu)
    emu.setup()
    emu.run()
    return 0


if __name__ == "__main__":
    sys.exit(main())

"""Whether this process runs inside a network namespace that tools/netns made.

Test peers that answer on anything but loopback (broadcast replies, a device on a lab host's
address) start only where this is true, so nothing they send can reach a real network."""

import os


def in_lab_namespace():
    """True when this process's network namespace is one that tools/netns made."""
    try:
        mine = os.stat("/proc/self/ns/net").st_ino
        for name in os.listdir("/run/netns"):
            if name.startswith("nsdk-") and os.stat(os.path.join("/run/netns", name)).st_ino == mine:
                return True
    except OSError:
        pass
    return False

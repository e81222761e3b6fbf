#!/usr/bin/python3
"""RTSP test server for the SDK's stream tests, on GStreamer's RTSP server.

Binds 127.0.0.1 only, on the given port (0: a free one). Prints "PORT <n>" once it listens.
Mounts: --mount /path=LAUNCH (a gst-launch description with payloaders pay0, pay1, ...).
Ends by itself after --lifetime seconds, or when its standard input is a pipe that closes
(the test died).
"""
import argparse
import os
import stat
import sys

import gi

gi.require_version("Gst", "1.0")
gi.require_version("GstRtsp", "1.0")
gi.require_version("GstRtspServer", "1.0")
from gi.repository import GLib, Gst, GstRtsp, GstRtspServer  # noqa: E402


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--port", type=int, default=0)
    ap.add_argument("--mount", action="append", default=[], help="/path=LAUNCH")
    ap.add_argument("--auth", choices=["none", "basic", "digest"], default="none")
    ap.add_argument("--user", default="")
    ap.add_argument("--password", default="")
    ap.add_argument("--lifetime", type=float, default=120.0)
    ap.add_argument("--shared", action="store_true")
    ap.add_argument("--multicast", action="store_true", help="offer UDP multicast only")
    ap.add_argument("--address", default="127.0.0.1")
    ap.add_argument("--mcast-range", default="224.3.0.1-224.3.0.10")
    args = ap.parse_args()

    Gst.init(None)
    server = GstRtspServer.RTSPServer()
    server.set_address(args.address)
    server.set_service(str(args.port))
    mounts = server.get_mount_points()

    auth = None
    if args.auth != "none":
        auth = GstRtspServer.RTSPAuth()
        token = GstRtspServer.RTSPToken()
        token.set_string("media.factory.role", "user")
        if args.auth == "basic":
            auth.add_basic(GstRtspServer.RTSPAuth.make_basic(args.user, args.password), token)
            auth.set_supported_methods(GstRtsp.RTSPAuthMethod.BASIC)
        else:
            auth.add_digest(args.user, args.password, token)
            auth.set_supported_methods(GstRtsp.RTSPAuthMethod.DIGEST)
        server.set_auth(auth)

    for m in args.mount:
        path, launch = m.split("=", 1)
        factory = GstRtspServer.RTSPMediaFactory()
        factory.set_launch("( " + launch + " )")
        factory.set_shared(args.shared)
        if auth is not None:
            perms = GstRtspServer.RTSPPermissions()
            perms.add_permission_for_role("user", "media.factory.access", True)
            perms.add_permission_for_role("user", "media.factory.construct", True)
            factory.set_permissions(perms)
        if args.multicast:
            pool = GstRtspServer.RTSPAddressPool()
            lo, hi = args.mcast_range.split("-")
            pool.add_range(lo, hi, 5000, 5100, 1)
            factory.set_address_pool(pool)
            factory.set_protocols(GstRtsp.RTSPLowerTrans.UDP_MCAST)
        mounts.add_factory(path, factory)

    loop = GLib.MainLoop()
    if server.attach(None) == 0:
        print("ERROR cannot listen", flush=True)
        return 1
    print("PORT %d" % server.get_bound_port(), flush=True)

    GLib.timeout_add(int(args.lifetime * 1000), loop.quit)

    def on_stdin(channel, condition):
        if condition & (GLib.IOCondition.HUP | GLib.IOCondition.ERR):
            loop.quit()
            return False
        data = channel.read()
        if not data:
            loop.quit()
            return False
        return True

    # A pipe on standard input is the parent's: its end ends the server too.
    if stat.S_ISFIFO(os.fstat(sys.stdin.fileno()).st_mode):
        ch = GLib.IOChannel.unix_new(sys.stdin.fileno())
        GLib.io_add_watch(ch, GLib.PRIORITY_DEFAULT,
                          GLib.IOCondition.IN | GLib.IOCondition.HUP | GLib.IOCondition.ERR, on_stdin)

    loop.run()
    return 0


if __name__ == "__main__":
    sys.exit(main())

#!/usr/bin/env python3
"""Emulated devices on the LAN search channel (UDP port 3001), for tests.

One process plays any number of devices. It listens on 0.0.0.0:PORT for the search channel's
broadcasts; every code-1 search is answered by every device with a code-3 reply sent from the
device's own address (when that address is on a local interface) to the sender's address and
port. A code-2 message (network change) and a code-5 message (restore) are applied only by the
device whose serial number they name. Every datagram received is logged as one JSON line.

It runs only inside a network namespace made by tools/netns (a namespace listed in /run/netns
as nsdk-*); anywhere else it refuses to start, so its replies never reach a real network.
It ends by itself after --lifetime seconds, and on SIGTERM.

    search_responder.py --config devices.json --log received.jsonl [--ready FILE]
                        [--lifetime 60] [--port 3001] [--log-text]

devices.json: {"devices": [DEVICE, ...]}. DEVICE fields (all optional except serial):
  serial, ip, type ("NVS"), version, platform_id, p2p_id, p2p_status, runtime, p2p_code, title
  (UTF-8, sent hex-encoded as OSD), mac, dhcp, netmask, gateway, dns1, dns2,
  accounts [{user, password, group, status}], video_port, ptz_port, web_port, rtp_over_rtsp,
  auth, onvif_auth, factory_ip (address after a restore), encoding (of the whole reply text,
  "utf-8" by default; "gb2312" sends raw GB2312 bytes as such devices do).
Misbehaviour, also per device:
  delay_ms      answer each search this much later
  drop_first    leave the first N searches unanswered
  duplicates    send each reply this many times (default 1)
  new_serial    every datagram sent names a serial never sent before (the serial followed by a
                count), as a peer does whose serial changes with each reply
  move_after    after answering N searches, report (and send from) the address move_to
  raw_reply     send this text (exactly) instead of a built reply
  silent        never answer (still applies code 2 and 5)
The log has one object per datagram: {"t", "from", "code", "serial", "applied", "length"};
"applied" lists the serial numbers of the devices that took a code-2 or code-5 message, and a
code-2 entry also carries the "lan" settings taken. Account passwords are never logged. With
--log-text every code-2 and code-5 entry also holds the datagram's "text" (bytes as Latin-1),
for tests that compare the whole message.
"""

import argparse
import heapq
import json
import re
import select
import signal
import socket
import sys
import time
import xml.etree.ElementTree as ET

from lab_namespace import in_lab_namespace

SEARCH, MODIFY, REPLY, RESTORE = 1, 2, 3, 5


def attr(value):
    text = str(value)
    return (text.replace("&", "&amp;").replace("<", "&lt;").replace(">", "&gt;")
            .replace('"', "&quot;"))


class Device:
    def __init__(self, spec):
        self.spec = dict(spec)
        self.serial = str(spec["serial"])
        self.base_serial = self.serial
        self.sent = 0
        self.answered = 0
        self.searches = 0
        self.sock = None

    def get(self, key, default=""):
        return self.spec.get(key, default)

    def address(self):
        if "move_after" in self.spec and self.answered >= int(self.spec["move_after"]):
            return self.get("move_to", self.get("ip"))
        return self.get("ip")

    def reply(self):
        if "raw_reply" in self.spec:
            return self.spec["raw_reply"].encode("utf-8", "surrogateescape")
        d = self.get
        accounts = "".join(
            '<Account Username="%s" Password="%s" Group="%s" Status="%s" />\r\n'
            % (attr(a.get("user", "")), attr(a.get("password", "")), attr(a.get("group", "")),
               attr(a.get("status", "")))
            for a in d("accounts", [{"user": "admin", "password": "admin", "group": "Administrator",
                                     "status": "1"}]))
        title = d("title", "").encode("utf-8").hex().upper()
        body = (
            '<DEVICE_TYPE DeviceType="%s" OSD="%s" />\r\n'
            '<IPC_SERIALNUMBER SerialNumber="%s" PLATFORMID="%s" P2PID="%s" P2PSTATUS="%s" '
            'runtime="%s" VERSION="%s" P2PNETCFGCODE="%s" />\r\n'
            '<LANConfig MacAddress="%s" DHCP="%s" ALLNET="0" IPAddress="%s" Netmask="%s" '
            'Gateway="%s" DNS1="%s" DNS2="%s" />\r\n'
            "<UserConfig>\r\n%s</UserConfig>\r\n"
            "<MediaStreamConfig>\r\n<StreamAccess Auth=\"%s\" OnvifAuth=\"%s\" VideoPort=\"%s\" "
            'RTPOverRTSP="%s" PTZPort="%s" WEBPort="%s" Multicast0_enable="0" Multicast0_IP="0" '
            'Multicast0_port="0" Multicast1_enable="0" Multicast1_IP="0" Multicast1_port="0" />\r\n'
            "</MediaStreamConfig>\r\n"
            % (attr(d("type", "NVS")), title, attr(self.serial), attr(d("platform_id", "PF1")),
               attr(d("p2p_id", "")), d("p2p_status", 0), d("runtime", 100 + self.answered),
               attr(d("version", "V1.0.0")), attr(d("p2p_code", "")),
               attr(d("mac", "00:11:22:33:44:55")), d("dhcp", 0), attr(self.address()),
               attr(d("netmask", "255.255.0.0")), attr(d("gateway", "10.200.0.254")),
               attr(d("dns1", "10.200.0.254")), attr(d("dns2", "8.8.8.8")), accounts,
               d("auth", 0), d("onvif_auth", 0), d("video_port", 554), d("rtp_over_rtsp", 0),
               d("ptz_port", 8091), d("web_port", 80)))
        text = ('<?xml version="1.0" encoding="GB2312" ?>\n<XML_ZELKOR>\n<MESSAGE_HEADER\n'
                'Msg_type="SYSTEM_SEARCHIPC_MESSAGE"\nMsg_code="3"\nMsg_flag="0"\n/>\n'
                "<MESSAGE_BODY>\n%s</MESSAGE_BODY>\n</XML_ZELKOR>" % body)
        return text.encode(self.get("encoding", "utf-8"))


def parse(data):
    """(code, serial, body element) of a received message; code -1 when it does not parse."""
    text = data.decode("gb2312", "replace")
    text = re.sub(r"^\s*<\?xml[^>]*\?>", "", text)
    try:
        root = ET.fromstring(text)
    except ET.ParseError:
        return -1, "", None
    header = root.find("MESSAGE_HEADER")
    code = -1
    if header is not None:
        try:
            code = int(header.get("Msg_code", "-1"))
        except ValueError:
            pass
    body = root.find("MESSAGE_BODY")
    serial = ""
    if body is not None:
        sn = body.find("IPC_SERIALNUMBER")
        if sn is not None:
            serial = sn.get("SerialNumber", "")
    return code, serial, body


LAN_KEYS = {"MacAddress": "mac", "DHCP": "dhcp", "IPAddress": "ip", "Netmask": "netmask",
            "Gateway": "gateway", "DNS1": "dns1", "DNS2": "dns2"}
STREAM_KEYS = {"Auth": "auth", "VideoPort": "video_port", "RTPOverRTSP": "rtp_over_rtsp",
               "PTZPort": "ptz_port", "WEBPort": "web_port"}


def main():
    ap = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    ap.add_argument("--config", required=True)
    ap.add_argument("--log", required=True)
    ap.add_argument("--ready")
    ap.add_argument("--lifetime", type=float, default=60.0)
    ap.add_argument("--port", type=int, default=3001)
    ap.add_argument("--log-text", action="store_true")
    args = ap.parse_args()

    if not in_lab_namespace():
        print("search_responder: refusing to run outside a tools/netns lab namespace", file=sys.stderr)
        return 3

    with open(args.config, encoding="utf-8") as f:
        devices = [Device(d) for d in json.load(f)["devices"]]

    listener = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
    listener.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
    listener.setsockopt(socket.SOL_SOCKET, socket.SO_RCVBUF, 1 << 20)
    listener.bind(("0.0.0.0", args.port))
    bound = {}

    def reply_socket(device):
        ip = device.address()
        if ip not in bound:
            s = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
            s.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
            try:
                s.bind((ip, args.port))
            except OSError:
                s.close()
                s = listener  # the address is not local: answer from the host's own
            bound[ip] = s
        return bound[ip]

    log = open(args.log, "a", encoding="utf-8", buffering=1)
    stop = [False]
    signal.signal(signal.SIGTERM, lambda *_: stop.__setitem__(0, True))
    if args.ready:
        with open(args.ready, "w") as f:
            f.write("ready\n")

    end = time.monotonic() + args.lifetime
    pending = []  # (due, seq, device index, destination)
    seq = 0
    while not stop[0] and time.monotonic() < end:
        now = time.monotonic()
        while pending and pending[0][0] <= now:
            _, _, i, dest = heapq.heappop(pending)
            dev = devices[i]
            data = dev.reply()
            s = reply_socket(dev)
            for _ in range(int(dev.get("duplicates", 1))):
                if dev.get("new_serial", False):
                    dev.serial = "%s%07d" % (dev.base_serial, dev.sent)
                    data = dev.reply()
                dev.sent += 1
                try:
                    s.sendto(data, dest)
                except OSError as e:
                    print("search_responder: send failed: %s" % e, file=sys.stderr)
            dev.answered += 1
        timeout = min(0.2, max(0.0, end - now))
        if pending:
            timeout = min(timeout, max(0.0, pending[0][0] - now))
        try:
            ready, _, _ = select.select([listener], [], [], timeout)
        except InterruptedError:
            continue
        if not ready:
            continue
        try:
            data, sender = listener.recvfrom(65536)
        except OSError:
            continue
        code, serial, body = parse(data)
        entry = {"t": time.time(), "from": "%s:%d" % sender, "code": code, "serial": serial,
                 "applied": [], "length": len(data)}
        if args.log_text and code in (MODIFY, RESTORE):
            entry["text"] = data.decode("latin-1")
        if code == SEARCH:
            for i, dev in enumerate(devices):
                dev.searches += 1
                if dev.get("silent", False) or dev.searches <= int(dev.get("drop_first", 0)):
                    continue
                seq += 1
                heapq.heappush(pending, (now + float(dev.get("delay_ms", 0)) / 1000.0, seq, i, sender))
        elif code in (MODIFY, RESTORE) and serial:
            for dev in devices:
                if dev.serial != serial:
                    continue
                entry["applied"].append(dev.serial)
                if code == MODIFY and body is not None:
                    lan = body.find("LANConfig")
                    if lan is not None:
                        taken = {}
                        for k, v in LAN_KEYS.items():
                            if k in lan.attrib:
                                dev.spec[v] = lan.get(k)
                                taken[k] = lan.get(k)
                        entry["lan"] = taken
                        dev.spec.pop("move_after", None)
                    sa = body.find("MediaStreamConfig/StreamAccess")
                    if sa is not None:
                        for k, v in STREAM_KEYS.items():
                            if k in sa.attrib:
                                dev.spec[v] = sa.get(k)
                        entry["stream"] = {k: sa.get(k) for k in STREAM_KEYS if k in sa.attrib}
                elif code == RESTORE:
                    dev.spec["ip"] = dev.get("factory_ip", dev.get("ip"))
                    dev.spec.pop("move_after", None)
        log.write(json.dumps(entry) + "\n")
    log.close()
    return 0


if __name__ == "__main__":
    sys.exit(main())

"""Talk side of the device emulator.

* REVERSE_AUDIO_MESSAGE CMD_RA_START: answered with an RA_START_RESPONSE (accept) or a
  refusal flag; CMD_RA_STOP: answered with a flag. Both requests are logged.
* Talk frames on the link (MEDIA_DATA_MESSAGE, Msg_code 3): the text, the zero word, the
  20-byte media header and, when present, the 12-byte talk header are checked.
* UDP talk: each device that accepts a talk start listens on a UDP port of 127.0.0.1 (named
  as RTPRecvPort in its answer) and checks the talk header of every datagram.

Every check is logged as {"event": "talk", "what": "start" | "stop" | "link_frame" | "udp",
"ok": bool, "error": text, ...} with the audio's length and CRC-32, so a test can compare
what arrived with what it sent.

Scenario key "talk" of a device (all optional):
  "mode":      "accept" (default), "refuse" (answer with "flag") or "silent" (no answer)
  "flag":      Msg_flag of a refusal (default -1)
  "codec":     AudioCodec of the answer (default "PCM"; null leaves the attribute out)
  "samplerate", "bits", "channels", "connection_type": the answer's values (8000, 16, 1, 0)
  "port":      RTPRecvPort of the answer instead of the UDP receiver's port
  "stop_flag": Msg_flag of the CMD_RA_STOP answer (default 0)
The UDP receiver gives up by itself with the emulator (its lifetime)."""

import re
import socket
import struct
import threading
import time
import zlib

TALK_MAGIC = 0xEEBBAADD
MEDIA_HEADER = struct.Struct("<IIHHBBBBI")
TALK_HEADER = struct.Struct("<IHHHH")
FRAME_TEXT = ('<?xml version="1.0" encoding="GB2312" ?>\n\t\t\t\t      <XML_ZELKOR>\n<MESSAGE_HEADER\n'
              'Msg_type="MEDIA_DATA_MESSAGE"\nMsg_code="3"\nMsg_flag="0"\n\t\t\t\t\t  />\n<MESSAGE_BODY>\n<POS\n'
              'StartPos="0"\nDataLen="%d"\n/>\n</MESSAGE_BODY>\n</XML_ZELKOR>\n')


def _config(device):
    return device.state.get("talk", {})


def _data_len(text):
    m = re.search(r'DataLen="(-?\d+)"', text)
    return int(m.group(1)) if m else None


def check_talk_header(data):
    """(fields, error) of a 12-byte talk header."""
    if len(data) < TALK_HEADER.size:
        return None, "short talk header"
    magic, audio_type, rate, channels, reserved = TALK_HEADER.unpack_from(data)
    if magic != TALK_MAGIC:
        return None, "bad magic %08x" % magic
    if reserved != 0:
        return None, "reserved field %d" % reserved
    return {"type": audio_type, "rate": rate, "channels": channels}, None


def check_link_frame(payload):
    """Checks one talk frame of the link; returns the log entry."""
    zero = payload.find(b"\0")
    entry = {"what": "link_frame", "ok": False}
    if zero < 0:
        entry["error"] = "no zero word"
        return entry
    text = payload[:zero].decode("latin-1")
    rest = payload[zero:]
    data_len = _data_len(text)
    entry["data_len"] = data_len
    if data_len is None or text != FRAME_TEXT % data_len:
        entry["error"] = "frame text differs"
        entry["text"] = text
        return entry
    if rest[:4] != b"\0\0\0\0" or len(rest) < 4 + MEDIA_HEADER.size:
        entry["error"] = "zero word or media header missing"
        return entry
    body = rest[4:]
    if len(body) != data_len:
        entry["error"] = "DataLen %d but %d bytes follow the zero word" % (data_len, len(body))
        return entry
    ts1, ts2, seq, alen, kind, key, media, one, frame = MEDIA_HEADER.unpack_from(body)
    entry.update({"seq": seq, "frame": frame, "len": alen})
    after = body[MEDIA_HEADER.size:]
    if ts1 != ts2 or (kind, key, media, one) != (0x11, 1, 1, 1):
        entry["error"] = "media header fields %r" % ((ts1, ts2, kind, key, media, one),)
        return entry
    if len(after) == alen + TALK_HEADER.size:
        fields, error = check_talk_header(after)
        if error:
            entry["error"] = error
            return entry
        entry["header"] = True
        entry.update(fields)
        audio = after[TALK_HEADER.size:]
    elif len(after) == alen:
        entry["header"] = False
        audio = after
    else:
        entry["error"] = "audio length %d but %d bytes" % (alen, len(after))
        return entry
    entry["crc"] = zlib.crc32(audio)
    entry["ok"] = True
    return entry


class UdpReceiver:
    """The device's talk port: checks and logs every datagram until the emulator stops."""

    def __init__(self, emu, device):
        self.emu = emu
        self.device = device
        self.sock = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
        self.sock.bind(("127.0.0.1", 0))
        self.sock.settimeout(0.2)
        self.port = self.sock.getsockname()[1]
        self.count = 0
        self.deadline = time.monotonic() + emu.options.lifetime
        threading.Thread(target=self.run, daemon=True).start()

    def run(self):
        try:
            while not self.emu.stopping and time.monotonic() < self.deadline:
                try:
                    data, _ = self.sock.recvfrom(65536)
                except socket.timeout:
                    continue
                except OSError:
                    break
                self.count += 1
                entry = {"event": "talk", "what": "udp", "dev": self.device.port, "n": self.count,
                         "size": len(data), "ok": False}
                fields, error = check_talk_header(data)
                if error:
                    entry["error"] = error
                else:
                    entry.update(fields)
                    audio = data[TALK_HEADER.size:]
                    entry.update({"len": len(audio), "crc": zlib.crc32(audio), "ok": True})
                self.emu.log(entry)
        finally:
            self.sock.close()


def register(emu):
    receivers = {}

    def log(conn, **entry):
        entry.update({"event": "talk", "dev": conn.device.port, "conn": conn.id})
        emu.log(entry)

    @emu.handle("REVERSE_AUDIO_MESSAGE", "CMD_RA_START")
    def talk_start(conn, msg):
        cfg = _config(conn.device)
        mode = cfg.get("mode", "accept")
        log(conn, what="start", ok=True, attrs=msg.body_attrs, mode=mode)
        if mode == "silent":
            return True
        if mode == "refuse":
            conn.reply(msg, flag=cfg.get("flag", -1))
            return True
        if "port" in cfg:
            port = cfg["port"]
        else:
            receiver = receivers.get(conn.device.index)
            if receiver is None:
                receiver = receivers[conn.device.index] = UdpReceiver(emu, conn.device)
            port = receiver.port
        attrs = []
        if cfg.get("codec", "PCM") is not None:
            attrs.append('AudioCodec="%s"' % cfg.get("codec", "PCM"))
        attrs.append('Samplerate="%d"' % cfg.get("samplerate", 8000))
        attrs.append('BitsPerSample="%d"' % cfg.get("bits", 16))
        attrs.append('Channels="%d"' % cfg.get("channels", 1))
        attrs.append('RTPRecvPort="%s"' % port)
        attrs.append('ConnectionType="%d"' % cfg.get("connection_type", 0))
        conn.reply(msg, flag=0, body="<RA_START_RESPONSE %s />" % " ".join(attrs))
        return True

    @emu.handle("REVERSE_AUDIO_MESSAGE", "CMD_RA_STOP")
    def talk_stop(conn, msg):
        log(conn, what="stop", ok=True, attrs=msg.body_attrs)
        conn.reply(msg, flag=_config(conn.device).get("stop_flag", 0))
        return True

    @emu.handle("MEDIA_DATA_MESSAGE", "3")
    def talk_frame(conn, msg):
        entry = check_link_frame(msg.payload)
        log(conn, **entry)
        return True

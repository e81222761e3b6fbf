"""Frame and envelope of the device link, written independently of the SDK.

A frame is the magic 0x51589158 and a signed payload length (both little-endian)
followed by the payload. The payload is an XML envelope: root XML_ZELKOR, a
MESSAGE_HEADER with Msg_type, Msg_code, Msg_flag (and Sessionid), and a
MESSAGE_BODY. Some messages carry binary data after the text (a zero byte and
three more bytes, then the data).
"""

import re
import struct
import xml.etree.ElementTree as ET

MAGIC = 0x51589158
MAGIC_BYTES = struct.pack("<I", MAGIC)
MAX_PAYLOAD = 15728640

DECLARATION = '<?xml version="1.0" encoding="GB2312" ?>\n'


def frame(payload: bytes, length=None) -> bytes:
    """One frame; `length` overrides the length field (to lie on purpose)."""
    n = len(payload) if length is None else length
    return MAGIC_BYTES + struct.pack("<i", n) + payload


def quote_attr(value) -> str:
    text = str(value)
    return (text.replace("&", "&amp;").replace("<", "&lt;")
            .replace(">", "&gt;").replace('"', "&quot;"))


def envelope(msg_type, code, flag, body="", session="", extra_attrs=None) -> str:
    """A device-style envelope. `extra_attrs` adds header attributes (e.g. Ipcs_stat)."""
    attrs = [("Msg_type", msg_type), ("Msg_code", code), ("Msg_flag", flag),
             ("Sessionid", session)]
    for key, value in (extra_attrs or {}).items():
        attrs.append((key, value))
    head = " ".join('%s="%s"' % (k, quote_attr(v)) for k, v in attrs)
    text = DECLARATION + "<XML_ZELKOR>\n<MESSAGE_HEADER %s />\n" % head
    if body:
        text += "<MESSAGE_BODY>\n%s\n</MESSAGE_BODY>\n</XML_ZELKOR>\n" % body
    else:
        text += "<MESSAGE_BODY/>\n</XML_ZELKOR>"
    return text


class Message:
    """One received payload, parsed as far as it goes."""

    def __init__(self, payload: bytes):
        self.payload = payload
        zero = payload.find(b"\0")
        self.text_bytes = payload if zero < 0 else payload[:zero]
        self.tail = b"" if zero < 0 else payload[zero:]
        self.text = self.text_bytes.decode("latin-1")
        self.header = {}
        self.body = None          # text between the body tags, or None
        self.body_root = None     # name of the body's first element
        self.body_attrs = {}      # its attributes
        self.parse_error = None
        self._parse()

    @property
    def type(self):
        return self.header.get("Msg_type", "")

    @property
    def code(self):
        return self.header.get("Msg_code", "")

    @property
    def flag(self):
        return self.header.get("Msg_flag", "")

    @property
    def session(self):
        return self.header.get("Sessionid", "")

    def _parse(self):
        text = self.text
        start = text.find("<MESSAGE_BODY>")
        end = text.find("</MESSAGE_BODY>")
        if start >= 0 and end > start:
            self.body = text[start + len("<MESSAGE_BODY>"):end]
        # Parse without the declaration (it may follow a line feed or name an
        # encoding the parser does not know).
        decl_end = text.find("?>")
        doc = text[decl_end + 2:] if text.lstrip().startswith("<?xml") else text
        doc = doc.strip()
        # The control documents of transfers start with "\n\r\n".
        try:
            root = ET.fromstring(doc)
        except ET.ParseError as err:
            self.parse_error = str(err)
            self._parse_header_loosely()
            return
        head = root.find("MESSAGE_HEADER")
        if head is not None:
            self.header = dict(head.attrib)
        body = root.find("MESSAGE_BODY")
        if body is not None and len(body):
            self.body_root = body[0].tag
            self.body_attrs = dict(body[0].attrib)

    def _parse_header_loosely(self):
        match = re.search(r"<MESSAGE_HEADER(.*?)/>", self.text, re.S)
        if not match:
            return
        for key, value in re.findall(r'(\w+)\s*=\s*"([^"]*)"', match.group(1)):
            self.header[key] = value
        if self.body:
            inner = re.search(r"<(\w+)(.*?)/?>", self.body, re.S)
            if inner:
                self.body_root = inner.group(1)
                self.body_attrs = dict(re.findall(r'(\w+)\s*=\s*"([^"]*)"', inner.group(2)))

    def to_log(self):
        entry = {"type": self.type, "code": self.code, "flag": self.flag,
                 "session": self.session, "header": self.header, "len": len(self.payload),
                 "body": self.body, "body_root": self.body_root, "body_attrs": self.body_attrs}
        if self.tail:
            entry["tail_len"] = len(self.tail)
        if self.parse_error:
            entry["parse_error"] = self.parse_error
        return entry


class FrameReader:
    """Splits a byte stream into payloads; skips junk before the magic."""

    def __init__(self):
        self.buffer = bytearray()
        self.bad_frames = 0

    def feed(self, data: bytes):
        self.buffer += data
        out = []
        while True:
            pos = self.buffer.find(MAGIC_BYTES)
            if pos < 0:
                # keep the last 3 bytes: they may start a magic
                del self.buffer[:max(0, len(self.buffer) - 3)]
                return out
            if pos:
                del self.buffer[:pos]
            if len(self.buffer) < 8:
                return out
            (length,) = struct.unpack_from("<i", self.buffer, 4)
            if length <= 0 or length > MAX_PAYLOAD:
                self.bad_frames += 1
                del self.buffer[:8]
                continue
            if len(self.buffer) < 8 + length:
                return out
            out.append(bytes(self.buffer[8:8 + length]))
            del self.buffer[:8 + length]


def replay_packet(ts=0, seq=0, kind=17, key=1, media=0, frame_id=1, payload=b"",
                  payload_len=None) -> bytes:
    """An NVR replay packet: 20-byte header and payload; `payload_len` may lie."""
    n = len(payload) if payload_len is None else payload_len
    return (struct.pack("<IIHHBBBBI", ts & 0xFFFFFFFF, 0, seq & 0xFFFF, n & 0xFFFF, kind, key,
                        media, 0, frame_id & 0xFFFFFFFF) + payload)


def media_data_message(code, data: bytes, data_len=None, start_pos=0, session="") -> bytes:
    """A MEDIA_DATA_MESSAGE text, its zero byte and 3 more, then `data`."""
    n = len(data) if data_len is None else data_len
    body = '<POS\nStartPos="%d"\nDataLen="%d"\n/>' % (start_pos, n)
    text = envelope("MEDIA_DATA_MESSAGE", code, 0, body, session)
    return text.encode("latin-1") + b"\0\0\0\0" + data

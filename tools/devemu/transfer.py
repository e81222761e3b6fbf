"""Transfer side of the device emulator.

Two ways a file moves between the SDK and a device:

* type 0, the second connection: the device names a port in its 1022/1023 control
  reply, the SDK connects there and the file travels as an 8-byte magic, a 4-byte
  little-endian length and the bytes; the receiver answers "FILE TRANSPORT OK!".
  `FileChannel` is that listener, with scripted faults.
* any other type, the link itself: the file travels in MEDIA_DATA_MESSAGE documents
  (Msg_code 1 upload, 2 download) on the device link, each a POS element followed
  by four bytes (a zero and three more) and the chunk bytes. `LinkDownload` serves a
  file as such chunks, again with scripted faults; `LinkUpload` collects an upload.

`TransferSide` ties both to the emulator's control dispatch: it answers 1022/1023,
takes the MEDIA_DATA_MESSAGE documents the SDK sends and yields the payloads the
device sends back on the link. Everything listens on 127.0.0.1 only, and every
listener gives up by itself after a bounded time.
"""

import re
import socket
import struct
import threading
import time

from . import wire

FILE_TRANSFER_MAGIC = 0x31589518
TRANSPORT_OK = b"FILE TRANSPORT OK!"

# Faults of the second connection, device receiving (SDK uploads).
RECV_FAULTS = ("close_early", "stall", "no_ack", "bad_ack")
# Faults of the second connection, device sending (SDK downloads).
SEND_FAULTS = ("close_early", "wrong_magic", "short", "stall", "long_length")
# Faults of a link-mode download.
LINK_FAULTS = ("gap", "dup", "bad_len", "overrun", "giveup", "zero_early", "nostart")


def _attr(text, name):
    m = re.search(r'\b' + name + r'\s*=\s*"([^"]*)"', text)
    return m.group(1) if m else None


def _atoi(text):
    m = re.match(r"\s*([+-]?\d+)", text or "")
    return int(m.group(1)) if m else 0


class FileChannel(threading.Thread):
    """One-shot listener for the second connection.

    role "recv": the device receives an upload; role "send": it sends `payload`.
    `fault` is one of RECV_FAULTS / SEND_FAULTS or None; `fault_at` is the byte count
    after which it strikes. The listener accepts one connection and ends; it never
    lives longer than `life_s`.
    """

    def __init__(self, role, payload=b"", fault=None, fault_at=0, life_s=30.0):
        super().__init__(daemon=True)
        if role not in ("recv", "send"):
            raise ValueError(role)
        self.role = role
        self.payload = payload
        self.fault = fault
        self.fault_at = fault_at
        self.life_s = life_s
        self.received = bytearray()
        self.declared_len = None
        self.magic = None
        self.ack = b""
        self.connected = threading.Event()
        self.finished = threading.Event()
        self.error = None
        self._lsock = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
        self._lsock.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
        self._lsock.bind(("127.0.0.1", 0))
        self._lsock.listen(1)
        self.port = self._lsock.getsockname()[1]
        self._deadline = time.monotonic() + life_s

    def _left(self):
        return max(0.05, self._deadline - time.monotonic())

    def run(self):
        try:
            self._lsock.settimeout(self._left())
            conn, _ = self._lsock.accept()
        except OSError as e:
            self.error = "accept: %s" % e
            self._lsock.close()
            self.finished.set()
            return
        self._lsock.close()
        self.connected.set()
        try:
            with conn:
                conn.settimeout(self._left())
                if self.role == "recv":
                    self._receive(conn)
                else:
                    self._send(conn)
        except OSError as e:
            self.error = str(e)
        finally:
            self.finished.set()

    def _read_exact(self, conn, n):
        buf = bytearray()
        while len(buf) < n:
            conn.settimeout(self._left())
            part = conn.recv(n - len(buf))
            if not part:
                break
            buf += part
        return bytes(buf)

    def _hold(self, conn):
        # Keep the socket open without moving data until the peer gives up
        # (closes) or the listener's life ends.
        conn.settimeout(0.1)
        while time.monotonic() < self._deadline:
            try:
                if not conn.recv(65536):
                    return
            except socket.timeout:
                continue
            except OSError:
                return

    def _receive(self, conn):
        head = self._read_exact(conn, 12)
        if len(head) < 12:
            return
        self.magic, self.declared_len = struct.unpack("<QI", head)
        if self.fault == "close_early" and self.fault_at == 0:
            return
        limit = self.declared_len
        if self.fault in ("close_early", "stall"):
            limit = min(limit, self.fault_at)
        while len(self.received) < limit:
            conn.settimeout(self._left())
            part = conn.recv(min(65536, limit - len(self.received)))
            if not part:
                return
            self.received += part
        if self.fault == "close_early":
            return
        if self.fault == "stall":
            self._hold_without_reading(conn)
            return
        if self.fault == "no_ack":
            return
        conn.sendall(b"FILE TRANSPORT NO!" if self.fault == "bad_ack" else TRANSPORT_OK)
        # Wait for the sender to close so the ack is not lost to a reset.
        self._hold(conn)

    def _hold_without_reading(self, conn):
        # The receive window fills and the sender's writes stall.
        while time.monotonic() < self._deadline:
            time.sleep(0.05)
            try:
                # A closed peer shows as readable with no data; peek does not drain.
                conn.setblocking(False)
                data = conn.recv(1, socket.MSG_PEEK)
                if data == b"":
                    return
            except BlockingIOError:
                pass
            except OSError:
                return

    def _send(self, conn):
        data = self.payload
        if self.fault == "close_early":
            return
        magic = 0x31589519 if self.fault == "wrong_magic" else FILE_TRANSFER_MAGIC
        length = len(data) + (1000 if self.fault == "long_length" else 0)
        conn.sendall(struct.pack("<QI", magic, length))
        if self.fault == "wrong_magic":
            conn.sendall(data)
            self._hold(conn)
            return
        if self.fault in ("short", "stall"):
            data = data[: self.fault_at]
        conn.sendall(data)
        if self.fault == "short":
            return
        if self.fault in ("stall", "long_length"):
            self._hold(conn)
            return
        self.ack = self._read_exact(conn, len(TRANSPORT_OK))
        self._hold(conn)


class LinkDownload:
    """Serves one file as MEDIA_DATA_MESSAGE Msg_code 2 chunks on the link.

    The device starts at position 0 after its 1023 reply; a stop document pauses it and
    a 1023 request with StartPos resumes from there. The chunks of a resumed stream
    number their StartPos from the resume position (the SDK adds it back). A fault (LINK_FAULTS) strikes once,
    at chunk index `fault_at`:
      gap        skip that chunk (the SDK must re-request from what it has)
      dup        send that chunk twice
      bad_len    DataLen claims more bytes than the frame carries
      overrun    a chunk that reaches past the announced file size
      giveup     DataLen -1 instead of that chunk
      zero_early DataLen 0 instead of that chunk (an end before the end)
      nostart    send nothing until the SDK re-requests
    After a bad_len, overrun or giveup chunk the device sends nothing more.
    """

    def __init__(self, data, chunk=65536, fault=None, fault_at=1, session_id="", start=0):
        self.data = data
        self.chunk = max(1, int(chunk))
        self.fault = fault
        self.fault_at = int(fault_at)
        self.session_id = session_id
        start = start if 0 <= start <= len(data) else 0
        self.pos = start   # a request may start inside the file (StartPos)
        self.base = start  # requested position; StartPos counts from here
        self.index = 0
        self.active = fault != "nostart"
        self.dead = False
        self.done = False
        self.fault_used = fault == "nostart"  # that one strikes at the start
        self.resumes = []  # StartPos of every resume request
        self.stops = 0

    def on_stop(self):
        self.stops += 1
        self.active = False

    def on_resume(self, start):
        self.resumes.append(start)
        if not self.dead and 0 <= start <= len(self.data):
            self.pos = start
            self.base = start
            self.active = True
            self.done = False

    def _payload(self, start, data, data_len=None):
        return wire.media_data_message(2, data, data_len, start - self.base, self.session_id)

    def next_payloads(self, budget):
        """Up to `budget` frame payloads to send now."""
        out = []
        while self.active and not self.done and len(out) < budget:
            if self.pos >= len(self.data):
                out.append(self._payload(self.pos, b"", 0))
                self.done = True
                break
            piece = self.data[self.pos:self.pos + self.chunk]
            strike = (self.fault and not self.fault_used and self.index == self.fault_at)
            if strike:
                self.fault_used = True
                f = self.fault
                if f == "gap":
                    self.pos += len(piece)
                    self.index += 1
                    continue
                if f == "dup":
                    out.append(self._payload(self.pos, piece))
                else:
                    if f == "bad_len":
                        out.append(self._payload(self.pos, piece, len(piece) + 100))
                    elif f == "overrun":
                        extra = len(self.data) + 10 - self.pos
                        out.append(self._payload(self.pos, piece + b"\0" * (extra - len(piece))))
                    elif f == "giveup":
                        out.append(self._payload(self.pos, b"", -1))
                    elif f == "zero_early":
                        out.append(self._payload(self.pos, b"", 0))
                        self.active = False
                        break
                    self.active = False
                    self.dead = True
                    break
            out.append(self._payload(self.pos, piece))
            self.pos += len(piece)
            self.index += 1
        return out


class LinkUpload:
    """Collects a link-mode upload (MEDIA_DATA_MESSAGE Msg_code 1 chunks)."""

    def __init__(self, expected_len):
        self.expected_len = expected_len
        self.data = bytearray()
        self.chunks = 0
        self.finished = False
        self.error = None

    def on_chunk(self, start, data_len, data):
        if data_len == 0:
            self.finished = True
            return
        if data_len < 0 or data_len > len(data):
            self.error = "bad DataLen %d (frame carries %d)" % (data_len, len(data))
            return
        if start != len(self.data):
            self.error = "StartPos %d, have %d" % (start, len(self.data))
            return
        self.data += data[:data_len]
        self.chunks += 1


# ---------------- plug-in ----------------
#
# Device state key "transfer" (scenario, or the "set" action) configures the next
# transfer:
#   mode      Type of the 1022/1023 reply: 0 second connection, other values the link
#   files     remote name -> local path of the bytes served for a download
#   upload_to path where a finished upload is written (so the test can compare bytes)
#   fault     a fault of RECV_FAULTS / SEND_FAULTS (type 0) or LINK_FAULTS (link)
#   fault_at  where it strikes: bytes (type 0) or chunk index (link)
#   chunk     link-mode chunk size (default 65536)
#   refuse    Msg_flag of a refusing 1022/1023 reply (not 0)
#   port      Port named in the reply instead of the listener's (e.g. a closed port)
#   reply_delay_ms  the 1022/1023 reply comes this much later
#   zero_port_first  type 0: that many replies name Port 0 before the listener's port
#   close_after_chunks  link mode: the link is closed (once) after that many chunks of an
#             upload received or of a download sent
# Results are written to the log as {"event": "transfer", ...} entries.


def _config(conn):
    return conn.device.state.get("transfer", {})


def _load(path):
    with open(path, "rb") as f:
        return f.read()


def register(emu):
    def log(conn, **entry):
        entry.update({"event": "transfer", "dev": conn.device.port, "conn": conn.id})
        emu.log(entry)

    def port_reply(conn, msg, port, length):
        cfg = _config(conn)
        zeros = int(cfg.get("zero_port_first", 0))
        if int(cfg.get("mode", 0)) == 0 and conn.state.get("zero_ports", 0) < zeros:
            conn.state["zero_ports"] = conn.state.get("zero_ports", 0) + 1
            port = 0
        conn.reply(msg, flag=0, delay_ms=int(cfg.get("reply_delay_ms", 0)),
                   body='<RESPONSE_PARAM Port="%d" Type="%d" FileLength="%d" />'
                   % (port, int(cfg.get("mode", 0)), length))

    def refuse_reply(conn, msg, flag):
        conn.reply(msg, flag=flag, delay_ms=int(_config(conn).get("reply_delay_ms", 0)))

    def watch_channel(conn, channel, what):
        # Reports the channel's result once it ends; runs on its own thread.
        def run():
            channel.finished.wait(channel.life_s + 1)
            entry = {"what": what, "role": channel.role, "fault": channel.fault,
                     "received": len(channel.received), "declared": channel.declared_len,
                     "magic_ok": channel.magic == FILE_TRANSFER_MAGIC, "ack": channel.ack.decode("latin-1"),
                     "error": channel.error}
            target = _config(conn).get("upload_to")
            if channel.role == "recv" and target:
                with open(target, "wb") as f:
                    f.write(channel.received)
            log(conn, **entry)
        threading.Thread(target=run, daemon=True).start()

    def pump(conn):
        # Sends link-mode download chunks while the connection's output is short.
        dl = conn.state.get("link_download")
        if dl is None or conn.closed or emu.stopping:
            return
        if len(conn.out) < 4:
            for payload in dl.next_payloads(4):
                conn.send_payload(payload)
            cfg = _config(conn)
            limit = cfg.get("close_after_chunks")
            if limit is not None and dl.index >= int(limit) and not cfg.get("_dropped"):
                cfg["_dropped"] = True
                log(conn, what="link_drop", pos=dl.pos)
                conn.close()
                conn.state["pump_running"] = False
                return
        if dl.active and not dl.done:
            emu.later(1, lambda: pump(conn))
        else:
            conn.state["pump_running"] = False

    def start_pump(conn):
        if not conn.state.get("pump_running"):
            conn.state["pump_running"] = True
            emu.later(1, lambda: pump(conn))

    @emu.handle("SYSTEM_CONTROL_MESSAGE", "1022")
    def upload_request(conn, msg):
        cfg = _config(conn)
        length = _atoi(msg.body_attrs.get("FileLength"))
        log(conn, what="request", code=1022, length=length, path=msg.body_attrs.get("FilePath"))
        if cfg.get("refuse"):
            refuse_reply(conn, msg, int(cfg["refuse"]))
            return True
        if int(cfg.get("mode", 0)) == 0:
            channel = conn.state.get("channel")
            if channel is None or channel.finished.is_set():
                channel = FileChannel("recv", fault=cfg.get("fault"), fault_at=int(cfg.get("fault_at", 0)))
                channel.start()
                conn.state["channel"] = channel
                watch_channel(conn, channel, "upload")
            port_reply(conn, msg, int(cfg.get("port", channel.port)), length)
        else:
            conn.state["link_upload"] = LinkUpload(length)
            port_reply(conn, msg, 0, length)
        return True

    @emu.handle("SYSTEM_CONTROL_MESSAGE", "1023")
    def download_request(conn, msg):
        cfg = _config(conn)
        name = msg.body_attrs.get("FileName")
        start = msg.body_attrs.get("StartPos")
        dl = conn.state.get("link_download")
        log(conn, what="request", code=1023, name=name, start=start)
        # Every transfer of a test gets its own "transfer" setting; within one, every 1023
        # after the first is a resume (it follows the SDK's stop document).
        if (dl is not None and cfg is conn.state.get("link_cfg") and int(cfg.get("mode", 0)) != 0
                and name == conn.state.get("link_name")):
            # A resume of the running link-mode download.
            dl.on_resume(_atoi(start))
            port_reply(conn, msg, 0, len(dl.data))
            start_pump(conn)
            return True
        if cfg.get("refuse"):
            refuse_reply(conn, msg, int(cfg["refuse"]))
            return True
        files = cfg.get("files", {})
        if name not in files:
            conn.reply(msg, flag=-1)
            return True
        data = _load(files[name])
        if int(cfg.get("mode", 0)) == 0:
            channel = conn.state.get("channel")
            if channel is None or channel.finished.is_set():
                channel = FileChannel("send", data, fault=cfg.get("fault"),
                                      fault_at=int(cfg.get("fault_at", 0)))
                channel.start()
                conn.state["channel"] = channel
                watch_channel(conn, channel, "download")
            port_reply(conn, msg, int(cfg.get("port", channel.port)), len(data))
        else:
            dl = LinkDownload(data, cfg.get("chunk", 65536), cfg.get("fault"),
                              cfg.get("fault_at", 1), conn.device.state.get("session_id", ""),
                              _atoi(start))
            conn.state["link_download"] = dl
            conn.state["link_name"] = name
            conn.state["link_cfg"] = cfg
            port_reply(conn, msg, 0, len(data))
            start_pump(conn)
        return True

    @emu.handle("MEDIA_DATA_MESSAGE")
    def media(conn, msg):
        text = msg.text
        data_len = _atoi(_attr(text, "DataLen"))
        start = _atoi(_attr(text, "StartPos"))
        code = _atoi(msg.code)
        if data_len == -1:
            dl = conn.state.get("link_download")
            if code == 2 and dl is not None:
                dl.on_stop()
            log(conn, what="stop", code=code, name=_attr(text, "Filename"))
            return True
        if code != 1:
            return False
        up = conn.state.get("link_upload")
        if up is None:
            log(conn, what="stray_chunk", start=start, len=data_len)
            return True
        # The chunk bytes follow the text's zero and three more bytes.
        up.on_chunk(start, data_len, msg.tail[4:])
        cfg = _config(conn)
        limit = cfg.get("close_after_chunks")
        if limit is not None and up.chunks >= int(limit) and not cfg.get("_dropped"):
            cfg["_dropped"] = True
            log(conn, what="upload", role="link", received=len(up.data), chunks=up.chunks,
                error="closed by the device", finished=False)
            conn.state["link_upload"] = None
            emu.drop(conn)
            return True
        if up.finished or up.error:
            target = _config(conn).get("upload_to")
            if target and up.finished:
                with open(target, "wb") as f:
                    f.write(up.data)
            log(conn, what="upload", role="link", received=len(up.data), chunks=up.chunks,
                error=up.error, finished=up.finished)
            conn.state["link_upload"] = None
        return True

    @emu.action("transfer_stats")
    def transfer_stats(emu_, conn, act, msg):
        """Logs the state of the connection's link-mode download."""
        dl = conn.state.get("link_download")
        if dl is not None:
            log(conn, what="link_stats", resumes=dl.resumes, stops=dl.stops, pos=dl.pos)

"""The emulator's engine: listeners, connections, handler registry, actions, log.

Everything runs on one selector loop (so handlers need no locks); other threads
hand work to it with Emulator.call_soon. See README.md for the plug-in interface.
"""

import heapq
import importlib
import json
import os
import pkgutil
import selectors
import socket
import struct
import threading
import time

from lab_namespace import in_lab_namespace  # tools/, where this package is found too

from . import wire

CORE_MODULES = {"wire", "emulator"}
LOOPBACK = "127.0.0.1"


class ListenRefused(Exception):
    """A listen address other than 127.0.0.1 outside a tools/netns lab namespace."""


def check_listen_address(address):
    """Raises ListenRefused unless devices may listen on address here: 127.0.0.1, or any
    address inside a lab namespace (where nothing reaches a real network)."""
    if address != LOOPBACK and not in_lab_namespace():
        raise ListenRefused("--listen other than %s only inside a tools/netns lab namespace" % LOOPBACK)


def discover_plugins():
    """Every module of this package except the engine, in name order."""
    here = [os.path.dirname(os.path.abspath(__file__))]
    names = sorted(m.name for m in pkgutil.iter_modules(here) if m.name not in CORE_MODULES)
    return [importlib.import_module(__package__ + "." + n) for n in names]


class Device:
    """One emulated device: one listening port and its state."""

    def __init__(self, emu, index, port, scenario):
        self.emu = emu
        self.index = index
        self.port = port
        self.listener = None
        self.refusing = False
        # State the handlers read and change; a copy of the scenario per device.
        self.state = json.loads(json.dumps(scenario))
        self.state.setdefault("session_id", "SESSION%04d" % index)
        self.state.setdefault("users", {"admin": "admin"})
        self.configs = {str(k): v for k, v in self.state.get("configs", {}).items()}

    def listen(self):
        address = getattr(self.emu.options, "listen", LOOPBACK)
        check_listen_address(address)
        sock = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
        sock.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
        sock.bind((address, self.port))
        sock.listen(128)
        sock.setblocking(False)
        self.port = sock.getsockname()[1]
        self.listener = sock
        self.emu.sel.register(sock, selectors.EVENT_READ, ("listen", self))

    def close_listener(self):
        if self.listener is not None:
            self.emu.sel.unregister(self.listener)
            self.listener.close()
            self.listener = None


class Connection:
    """One accepted link connection."""

    def __init__(self, emu, device, sock, conn_id):
        self.emu = emu
        self.device = device
        self.sock = sock
        self.id = conn_id
        self.reader = wire.FrameReader()
        self.out = []          # [(due time, bytes or callable)], in order
        self.next_due = 0.0    # later sends never overtake earlier ones
        self.logged_in = False
        self.closed = False
        self.silent = False
        self.tx = dict(device.state.get("tx", {}))  # junk_before, split, piece_delay_ms
        self.counts = {}
        self.state = {}        # per-connection scratch for plug-ins

    # ---- sending (loop thread, or any thread through call_soon) ----
    def _queue(self, item, delay_ms=0):
        due = max(time.monotonic() + delay_ms / 1000.0, self.next_due)
        self.next_due = due
        self.out.append((due, item))
        self.emu.wake()

    def send_raw(self, data: bytes, delay_ms=0):
        """Bytes on the stream as they are (junk, partial frames)."""
        self.emu.on_loop(lambda: self._queue(bytes(data), delay_ms))

    def send_payload(self, payload: bytes, length=None, delay_ms=0):
        """One frame; `length` overrides the length field."""
        def run():
            data = wire.frame(payload, length)
            junk = int(self.tx.get("junk_before", 0))
            if junk:
                data = bytes((0x20 + i) % 256 for i in range(junk)) + data
            pieces = max(1, int(self.tx.get("split", 1)))
            gap = float(self.tx.get("piece_delay_ms", 0))
            size = max(1, -(-len(data) // pieces))
            first = True
            for off in range(0, len(data), size):
                self._queue(data[off:off + size], delay_ms if first else gap)
                first = False
        self.emu.on_loop(run)

    def send(self, msg_type, code, flag=0, body="", session=None, extra_attrs=None, tail=b"",
             delay_ms=0):
        """A device-style envelope (and optional bytes after its text)."""
        if session is None:
            session = self.device.state.get("session_id", "")
        text = wire.envelope(msg_type, code, flag, body, session, extra_attrs)
        payload = text.encode("latin-1", "replace") + tail
        self.emu.log({"event": "sent", "dev": self.device.port, "conn": self.id, "type": msg_type,
                      "code": str(code), "flag": str(flag)})
        self.send_payload(payload, delay_ms=delay_ms)

    def reply(self, msg, flag=0, body="", extra_attrs=None, delay_ms=0):
        self.send(msg.type, msg.code, flag, body, extra_attrs=extra_attrs, delay_ms=delay_ms)

    def reset(self, delay_ms=0):
        """Close with a TCP reset."""
        self.emu.on_loop(lambda: self._queue(lambda: self.emu.drop(self, rst=True), delay_ms))

    def close(self, delay_ms=0):
        self.emu.on_loop(lambda: self._queue(lambda: self.emu.drop(self, rst=False), delay_ms))


class Emulator:
    def __init__(self, options, scenario):
        self.options = options
        self.scenario = scenario
        self.sel = selectors.DefaultSelector()
        self.start = time.monotonic()
        self.handlers = {}       # (type, code or None) -> [fn(conn, msg) -> True when handled]
        self.connect_hooks = []  # fn(conn)
        self.login_hooks = []    # fn(conn) after an accepted login
        self.action_types = {}   # "do" name -> fn(emu, conn, action, msg)
        self.devices = []
        self.conns = {}
        self.next_conn = 1
        self.timers = []
        self.timer_seq = 0
        self.pending = []
        self.pending_lock = threading.Lock()
        self.loop_thread = None
        self.stopping = False
        self.log_file = open(options.log, "a", buffering=1) if options.log else None
        self.log_lock = threading.Lock()
        self.rules = list(scenario.get("rules", []))
        self.rule_hits = [0] * len(self.rules)
        self.waker_r, self.waker_w = socket.socketpair()
        self.waker_r.setblocking(False)
        self.waker_w.setblocking(False)
        self.sel.register(self.waker_r, selectors.EVENT_READ, ("wake", None))
        self.control = None

    # ---- registration (plug-ins call these from register(emu)) ----
    def handle(self, msg_type, code=None):
        """Decorator: fn(conn, msg) handles (type, code); code None = any code.
        Returning False passes the message on to the next handler."""
        def deco(fn):
            self.handlers.setdefault((msg_type, None if code is None else str(code)), []).append(fn)
            return fn
        return deco

    def on_connect(self, fn):
        self.connect_hooks.append(fn)
        return fn

    def on_login(self, fn):
        self.login_hooks.append(fn)
        return fn

    def action(self, name, queued=False):
        """Decorator: fn(emu, conn, action, msg) runs scenario/control action {"do": name}.
        queued=True: fn applies the action's "delay_ms" itself (on the connection's send
        queue, so it keeps its order with earlier sends); otherwise the engine runs fn
        after "delay_ms"."""
        def deco(fn):
            self.action_types[name] = (fn, queued)
            return fn
        return deco

    # ---- loop plumbing ----
    def now_ms(self):
        return int((time.monotonic() - self.start) * 1000)

    def log(self, entry):
        if not self.log_file:
            return
        entry = dict(entry)
        entry["t"] = self.now_ms()
        with self.log_lock:
            self.log_file.write(json.dumps(entry, ensure_ascii=True) + "\n")

    def wake(self):
        try:
            self.waker_w.send(b"x")
        except OSError:
            pass

    def call_soon(self, fn):
        with self.pending_lock:
            self.pending.append(fn)
        self.wake()

    def on_loop(self, fn):
        if threading.get_ident() == self.loop_thread:
            fn()
        else:
            self.call_soon(fn)

    def later(self, delay_ms, fn):
        """Run fn on the loop after delay_ms (loop thread only)."""
        self.timer_seq += 1
        heapq.heappush(self.timers, (time.monotonic() + delay_ms / 1000.0, self.timer_seq, fn))

    def drop(self, conn, rst=False):
        if conn.closed:
            return
        conn.closed = True
        try:
            if rst:
                conn.sock.setsockopt(socket.SOL_SOCKET, socket.SO_LINGER, struct.pack("ii", 1, 0))
            self.sel.unregister(conn.sock)
        except (OSError, KeyError, ValueError):
            pass
        conn.sock.close()
        self.conns.pop(conn.id, None)
        self.log({"event": "disconnect", "dev": conn.device.port, "conn": conn.id, "rst": rst})

    def refuse(self, device, ms):
        """Reboot: drop every connection of the device and refuse new ones for ms."""
        for conn in [c for c in self.conns.values() if c.device is device]:
            self.drop(conn, rst=True)
        device.close_listener()
        device.refusing = True
        self.log({"event": "refusing", "dev": device.port, "ms": ms})

        def reopen():
            if self.stopping:
                return
            try:
                device.listen()
                device.refusing = False
                self.log({"event": "listening", "dev": device.port})
            except OSError:
                self.later(100, reopen)
        self.later(ms, reopen)

    # ---- running ----
    def setup(self):
        try:  # many devices need many descriptors (a listener and a connection each)
            import resource
            soft, hard = resource.getrlimit(resource.RLIMIT_NOFILE)
            resource.setrlimit(resource.RLIMIT_NOFILE, (hard, hard))
        except (ImportError, ValueError, OSError):
            pass
        ports = list(self.options.port or [0])
        count = max(self.options.devices, len(ports))
        while len(ports) < count:
            ports.append(0)
        for i, port in enumerate(ports):
            dev = Device(self, i, port, self.scenario)
            dev.listen()
            self.devices.append(dev)
        ctl = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
        ctl.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
        ctl.bind(("127.0.0.1", 0))
        ctl.listen(8)
        ctl.setblocking(False)
        self.control = ctl
        self.sel.register(ctl, selectors.EVENT_READ, ("control-listen", None))
        info = {"ports": [d.port for d in self.devices], "control": ctl.getsockname()[1],
                "pid": os.getpid()}
        if self.options.port_file:
            tmp = self.options.port_file + ".tmp"
            with open(tmp, "w") as f:
                json.dump(info, f)
            os.replace(tmp, self.options.port_file)
        print("PORTS " + " ".join(str(p) for p in info["ports"]), flush=True)
        print("CONTROL %d" % info["control"], flush=True)
        self.log({"event": "start", "ports": info["ports"], "control": info["control"]})

    def run(self):
        self.loop_thread = threading.get_ident()
        deadline = self.start + self.options.lifetime
        parent = os.getppid()
        while not self.stopping:
            now = time.monotonic()
            if now >= deadline:
                self.log({"event": "lifetime-over"})
                break
            if self.options.watch_parent and os.getppid() != parent:
                break
            while self.timers and self.timers[0][0] <= now:
                _, _, fn = heapq.heappop(self.timers)
                fn()
            with self.pending_lock:
                pending, self.pending = self.pending, []
            for fn in pending:
                fn()
            timeout = 0.2
            if self.timers:
                timeout = min(timeout, max(0.0, self.timers[0][0] - now))
            for conn in list(self.conns.values()):
                self.flush(conn)
                if conn.out and not conn.closed:
                    timeout = min(timeout, max(0.0, conn.out[0][0] - time.monotonic()))
            for key, events in self.sel.select(timeout):
                kind, obj = key.data
                if kind == "listen":
                    self.accept(obj)
                elif kind == "conn":
                    if events & selectors.EVENT_READ:
                        self.read(obj)
                    if events & selectors.EVENT_WRITE and not obj.closed:
                        self.flush(obj)
                elif kind == "wake":
                    try:
                        while self.waker_r.recv(4096):
                            pass
                    except (BlockingIOError, InterruptedError):
                        pass
                elif kind == "control-listen":
                    self.accept_control()
                elif kind == "control":
                    self.read_control(*obj)
        self.shutdown()

    def shutdown(self):
        self.stopping = True
        for conn in list(self.conns.values()):
            self.drop(conn, rst=False)
        for dev in self.devices:
            dev.close_listener()
        self.log({"event": "stop"})

    def accept(self, device):
        try:
            sock, _ = device.listener.accept()
        except (BlockingIOError, OSError):
            return
        sock.setblocking(False)
        sock.setsockopt(socket.IPPROTO_TCP, socket.TCP_NODELAY, 1)
        conn = Connection(self, device, sock, self.next_conn)
        self.next_conn += 1
        self.conns[conn.id] = conn
        self.sel.register(sock, selectors.EVENT_READ, ("conn", conn))
        self.log({"event": "connect", "dev": device.port, "conn": conn.id})
        for hook in self.connect_hooks:
            hook(conn)
        self.fire_rules(conn, "connect", None)

    def flush(self, conn):
        now = time.monotonic()
        while conn.out and not conn.closed and conn.out[0][0] <= now:
            due, item = conn.out[0]
            if callable(item):
                conn.out.pop(0)
                item()
                continue
            try:
                sent = conn.sock.send(item)
            except (BlockingIOError, InterruptedError):
                sent = 0
            except OSError:
                self.drop(conn)
                return
            if sent < len(item):
                conn.out[0] = (due, item[sent:])
                break
            conn.out.pop(0)
        if conn.closed:
            return
        want = selectors.EVENT_READ
        if conn.out and conn.out[0][0] <= time.monotonic():
            want |= selectors.EVENT_WRITE
        try:
            self.sel.modify(conn.sock, want, ("conn", conn))
        except (KeyError, ValueError, OSError):
            pass

    def read(self, conn):
        try:
            data = conn.sock.recv(262144)
        except (BlockingIOError, InterruptedError):
            return
        except OSError:
            data = b""
        if not data:
            self.drop(conn)
            return
        bad = conn.reader.bad_frames
        for payload in conn.reader.feed(data):
            self.dispatch(conn, wire.Message(payload))
            if conn.closed:
                return
        if conn.reader.bad_frames != bad:
            self.log({"event": "bad_frame", "dev": conn.device.port, "conn": conn.id})

    def dispatch(self, conn, msg):
        entry = {"event": "message", "dev": conn.device.port, "conn": conn.id}
        entry.update(msg.to_log())
        self.log(entry)
        key = (msg.type, msg.code)
        conn.counts[key] = conn.counts.get(key, 0) + 1
        if self.fire_rules(conn, "message", msg):
            return
        if conn.silent or self.scenario.get("silent"):
            return
        for handler in self.handlers.get(key, []) + self.handlers.get((msg.type, None), []):
            if handler(conn, msg) is not False:
                return

    # ---- rules and actions ----
    def fire_rules(self, conn, on, msg):
        """Runs the scenario rules that match; True when one replaces the default handler."""
        replaced = False
        for i, rule in enumerate(self.rules):
            if rule.get("on", "message") != on:
                continue
            if msg is not None:
                if "type" in rule and rule["type"] != msg.type:
                    continue
                if "code" in rule and str(rule["code"]) != msg.code:
                    continue
            if "dev" in rule and rule["dev"] != conn.device.index:
                continue
            self.rule_hits[i] += 1
            if "nth" in rule and self.rule_hits[i] != int(rule["nth"]):
                continue
            if rule.get("once") and self.rule_hits[i] > 1 and "nth" not in rule:
                continue
            self.run_actions(conn, rule.get("actions", []), msg)
            if on == "message" and rule.get("replace", True):
                replaced = True
        return replaced

    def run_actions(self, conn, actions, msg=None):
        for act in actions:
            fn, queued = self.action_types.get(act.get("do"), (None, False))
            if fn is None:
                self.log({"event": "unknown-action", "action": act})
                continue
            delay = int(act.get("delay_ms", 0))
            if delay and not queued:
                self.later(delay, lambda fn=fn, act=act: fn(self, conn, act, msg))
            else:
                fn(self, conn, act, msg)

    # ---- control port: one JSON object per line ----
    def accept_control(self):
        try:
            sock, _ = self.control.accept()
        except OSError:
            return
        sock.setblocking(False)
        self.sel.register(sock, selectors.EVENT_READ, ("control", (sock, bytearray())))

    def read_control(self, sock, buf):
        try:
            data = sock.recv(65536)
        except (BlockingIOError, InterruptedError):
            return
        except OSError:
            data = b""
        if not data:
            self.sel.unregister(sock)
            sock.close()
            return
        buf += data
        while b"\n" in buf:
            line, _, rest = bytes(buf).partition(b"\n")
            buf[:] = rest
            try:
                answer = self.control_command(json.loads(line.decode()))
            except Exception as err:  # a bad command must not stop the emulator
                answer = {"error": str(err)}
            sock.sendall((json.dumps(answer) + "\n").encode())

    def control_command(self, cmd):
        """{"dev": index (default all), "conn": "last"|"all"|id, "actions": [...]} or
        {"query": "connections"}."""
        if cmd.get("query") == "connections":
            return {"connections": [{"conn": c.id, "dev": c.device.index, "port": c.device.port,
                                     "logged_in": c.logged_in} for c in self.conns.values()]}
        devs = self.devices if "dev" not in cmd else [self.devices[int(cmd["dev"])]]
        actions = cmd.get("actions", [])
        which = cmd.get("conn", "all")
        done = 0
        for dev in devs:
            conns = [c for c in self.conns.values() if c.device is dev]
            if which == "last":
                conns = conns[-1:]
            elif which != "all":
                conns = [c for c in conns if c.id == int(which)]
            if not conns and cmd.get("device_actions", True):
                # actions that need no connection (refuse, set) still run
                self.run_actions(_DeviceOnly(dev), actions)
                done += 1
            for conn in conns:
                self.run_actions(conn, actions)
                done += 1
        return {"ok": True, "targets": done}


class _DeviceOnly:
    """Stands for a connection when a control command targets a device without one."""

    def __init__(self, device):
        self.device = device
        self.id = 0
        self.closed = True
        self.state = {}
        self.tx = {}
        self.silent = False
        self.logged_in = False

    def __getattr__(self, name):
        return lambda *a, **k: None

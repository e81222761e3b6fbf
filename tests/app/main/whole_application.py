#!/usr/bin/python3
"""Whole-application test and benchmark of netsdk-tool.

The real program runs in a real X server (xvfb-run) inside a network namespace lab (it searches
the LAN at start-up), with HOME in the test's own folder. Inside the lab host run the emulated
devices: the search responder (every device answers from 127.0.0.1 with its own control port),
the device emulator (the device link on loopback) and the GStreamer RTSP server. The program is
driven with xdotool; where to click comes from the state file the main window writes when
NETSDK_TOOL_STATE_FILE is set. Screenshots are kept under the artefacts folder.

    whole_application.py --app netsdk-tool --lib libnetsdk.so --artefacts DIR [--bench N]

Exit status: 0 passed, 1 failed, 77 skipped (not root, or a tool is missing).
"""

import argparse
import ctypes
import json
import os
import re
import resource
import shutil
import subprocess
import sys
import time

SKIP = 77
HERE = os.path.dirname(os.path.abspath(__file__))
SOURCE = os.path.abspath(os.path.join(HERE, "..", "..", ".."))
NETNS = os.path.join(SOURCE, "tools", "netns", "netns.sh")
PY = "/usr/bin/python3"
SNAPSHOT_REMOTE = "/mnt/mtd/snapshot/front.jpg"


class Failure(Exception):
    pass


def log(*args):
    print("[whole-app]", *args, flush=True)


def wait_for(pred, timeout, what, step=0.05):
    end = time.monotonic() + timeout
    while True:
        value = pred()
        if value:
            return value
        if time.monotonic() >= end:
            raise Failure("timed out waiting for " + what)
        time.sleep(step)


# ---------------------------------------------------------------------------------------------
# Section texts as the SDK's own writer prints them (the program sends exactly these).

class Sections:
    CAPTURE_SIZE = 4096  # larger than DEV_VIDEO_CAPTURE_CFG
    TV_SYSTEM_OFFSET = 16  # the fifth 32-bit field

    def __init__(self, lib_path):
        self.lib = ctypes.CDLL(lib_path)
        self.lib.NetSdk_BuildVideoCapture.restype = ctypes.c_void_p
        self.lib.NetSdk_BuildVideoCapture.argtypes = [ctypes.c_void_p]
        self.lib.NetSdk_ParseVideoCapture.restype = ctypes.c_int32
        self.lib.NetSdk_ParseVideoCapture.argtypes = [ctypes.c_void_p, ctypes.c_char_p]
        self.lib.NetSdk_FreeXmlText.argtypes = [ctypes.c_void_p]

    def _build(self, record):
        p = self.lib.NetSdk_BuildVideoCapture(record)
        if not p:
            raise Failure("the capture writer gave no text")
        text = ctypes.string_at(p).decode("latin-1")
        self.lib.NetSdk_FreeXmlText(p)
        return text

    def capture(self, tv_system, brightness=50):
        record = ctypes.create_string_buffer(self.CAPTURE_SIZE)
        ctypes.c_int32.from_buffer(record, 0).value = brightness
        ctypes.c_int32.from_buffer(record, self.TV_SYSTEM_OFFSET).value = tv_system
        return self._build(record)

    def with_tv_system(self, text, tv_system):
        """What the program sends back: the device's text parsed, TVSystem changed, rebuilt."""
        record = ctypes.create_string_buffer(self.CAPTURE_SIZE)
        if self.lib.NetSdk_ParseVideoCapture(record, text.encode("latin-1")) != 0:
            raise Failure("the capture reader refused the device's text")
        ctypes.c_int32.from_buffer(record, self.TV_SYSTEM_OFFSET).value = tv_system
        return self._build(record)


# ---------------------------------------------------------------------------------------------
# The devices of the lab host

class Lab:
    def __init__(self, work, devices, lib):
        self.work = work
        self.devices = devices
        self.procs = []
        self.sections = Sections(lib)
        self.capture_text = self.sections.capture(0)

    def spawn(self, name, argv, **kw):
        out = open(os.path.join(self.work, name + ".out"), "ab")
        p = subprocess.Popen(argv, cwd=SOURCE, stdout=kw.pop("stdout", out), stderr=out,
                             stdin=kw.pop("stdin", subprocess.DEVNULL), **kw)
        self.procs.append(p)
        return p

    def start(self):
        # RTSP server: the program's live view pulls /mpeg4 (stream 0).
        launch = ("videotestsrc is-live=true pattern=smpte ! video/x-raw,width=320,height=240,"
                  "framerate=15/1 ! x264enc tune=zerolatency speed-preset=ultrafast key-int-max=15 ! "
                  "rtph264pay name=pay0 pt=96")
        rtsp = self.spawn("rtsp", [PY, "tools/rtsp_test_server.py", "--port", "0", "--lifetime", "600",
                                   "--shared", "--mount", "/mpeg4=" + launch],
                          stdout=subprocess.PIPE, stdin=subprocess.PIPE)
        line = rtsp.stdout.readline().decode()
        if not line.startswith("PORT "):
            raise Failure("RTSP server did not start: " + line)
        self.rtsp_port = int(line.split()[1])

        # Device link emulator, one port per device.
        self.snapshot = os.path.join(self.work, "front.jpg")
        subprocess.run(["convert", "-size", "64x48", "xc:orange", self.snapshot], check=True)
        scenario = {
            # Device 0 names its account; the others name none, so the program logs in to them
            # with its fallback (admin and the shipped default password).
            "users": {"operator": "op", "admin": "408317"},
            "configs": {"504": self.capture_text},
            "transfer": {"mode": 0, "files": {SNAPSHOT_REMOTE: self.snapshot}},
            "rules": [{"on": "message", "type": "SYSTEM_CONTROL_MESSAGE", "code": "1043",
                       "actions": [{"do": "reply", "flag": 0},
                                   {"do": "alarm", "delay_ms": 50,
                                    "items": [{"code": 23, "data": SNAPSHOT_REMOTE}]}]}],
        }
        ports_file = os.path.join(self.work, "ports.json")
        self.emu_log = os.path.join(self.work, "emulator.jsonl")
        self.emu_argv = [PY, "tools/device_emulator.py", "--devices", str(self.devices),
                         "--port-file", ports_file, "--log", self.emu_log, "--scenario-json",
                         json.dumps(scenario), "--lifetime", "600", "--watch-parent"]
        self.emulator = self.spawn("emulator", self.emu_argv)
        wait_for(lambda: os.path.exists(ports_file), 30, "the emulator's ports")
        self.ports = json.load(open(ports_file))["ports"]

        self.serials = ["WA%06d" % i for i in range(self.devices)]
        self.responder = None
        self.serve(self.devices)

    def serve(self, count):
        """Search responder for the first `count` devices (in place of the one before): each
        device names its own control port on 127.0.0.1."""
        if self.responder is not None:
            self.responder.terminate()
            self.responder.wait(5)
        config = {"devices": [{
            "serial": sn, "ip": "127.0.0.1", "type": "IPC-DAR-EVADA-T1", "version": "V1.%d" % i + ".beta" * (4 * i),
            "p2p_id": "P2PWA%06dXYZ" % i, "platform_id": "PF" * (1 + 12 * i), "p2p_status": 1, "runtime": 90061 + i,
            "mac": "02:00:00:%02x:%02x:%02x" % (i >> 16 & 255, i >> 8 & 255, i & 255),
            "netmask": "255.255.0.0", "gateway": "127.0.0.254",
            "accounts": [{"user": "operator", "password": "op"}] if i == 0 else [],
            "ptz_port": self.ports[i], "video_port": self.rtsp_port, "web_port": 80,
        } for i, sn in enumerate(self.serials[:count])]}
        cfg = os.path.join(self.work, "responder.json")
        json.dump(config, open(cfg, "w"))
        ready = os.path.join(self.work, "responder.ready")
        if os.path.exists(ready):
            os.remove(ready)
        self.responder = self.spawn("responder", [PY, "tools/search_responder.py", "--config", cfg, "--log",
                                                  os.path.join(self.work, "responder.jsonl"), "--ready", ready,
                                                  "--lifetime", "600"])
        wait_for(lambda: os.path.exists(ready), 30, "the search responder")

    def flood_responder(self, lifetime):
        """A peer whose every reply names a new serial, 250 replies a second."""
        cfg = os.path.join(self.work, "flood.json")
        json.dump({"devices": [{"serial": "FL", "ip": "127.0.0.1", "new_serial": True, "duplicates": 50,
                                "ptz_port": 9, "video_port": 9}]}, open(cfg, "w"))
        ready = os.path.join(self.work, "flood.ready")
        self.spawn("flood", [PY, "tools/search_responder.py", "--config", cfg, "--log", os.devnull,
                             "--ready", ready, "--lifetime", str(lifetime)])
        wait_for(lambda: os.path.exists(ready), 30, "the flood responder")

    def emulator_messages(self):
        out = []
        try:
            with open(self.emu_log) as f:
                for line in f:
                    try:
                        out.append(json.loads(line))
                    except ValueError:
                        pass
        except OSError:
            pass
        return out

    def stop(self):
        for p in reversed(self.procs):
            if p.poll() is None:
                p.terminate()
        for p in self.procs:
            try:
                p.wait(5)
            except subprocess.TimeoutExpired:
                p.kill()


# ---------------------------------------------------------------------------------------------
# The program and the X server

class App:
    def __init__(self, app_path, work, name="app", nofile=None):
        self.work = work
        self.state_path = os.path.join(work, name + "_state.json")
        home = os.path.join(work, "home")
        os.makedirs(os.path.join(home, "Documents"), exist_ok=True)
        env = {k: v for k, v in os.environ.items() if not k.startswith("XDG_")}
        env.update({"HOME": home, "LANG": "C.UTF-8", "LANGUAGE": "en", "LC_ALL": "C.UTF-8",
                    "NETSDK_TOOL_STATE_FILE": self.state_path, "QT_QPA_PLATFORM": "xcb"})
        self.home = home
        self.out = open(os.path.join(work, name + ".log"), "ab")
        self.started = time.monotonic()

        def limit():
            if nofile:
                resource.setrlimit(resource.RLIMIT_NOFILE, (nofile, nofile))
        self.proc = subprocess.Popen([app_path], env=env, stdout=self.out, stderr=self.out,
                                     stdin=subprocess.DEVNULL, preexec_fn=limit)

    def state(self):
        try:
            with open(self.state_path) as f:
                return json.load(f)
        except (OSError, ValueError):
            return None

    def rows(self):
        s = self.state()
        return s["rows"] if s else []

    def widget(self, name):
        s = wait_for(self.state, 20, "the state file")
        return s["widgets"][name]

    def alive(self):
        return self.proc.poll() is None


def xdo(*args):
    subprocess.run(["xdotool"] + [str(a) for a in args], check=True)


def click(rect, dx=None, dy=None, button=1, repeat=1):
    x = rect["x"] + (rect["w"] // 2 if dx is None else dx)
    y = rect["y"] + (rect["h"] // 2 if dy is None else dy)
    # "--sync" waits for the pointer to move: from where it already is it would wait for long.
    where = subprocess.run(["xdotool", "getmouselocation", "--shell"], capture_output=True, text=True).stdout
    if "X=%d\n" % x in where and "Y=%d\n" % y in where:
        xdo("mousemove", x, y)
    else:
        xdo("mousemove", "--sync", x, y)
    time.sleep(0.1)
    xdo("click", "--repeat", repeat, "--delay", 80, button)
    time.sleep(0.2)


def screenshot(path, rect=None):
    argv = ["import", "-window", "root"]
    if rect:
        argv += ["-crop", "%dx%d+%d+%d" % (rect["w"], rect["h"], rect["x"], rect["y"])]
    subprocess.run(argv + [path], check=True)
    return path


def zbar(path):
    r = subprocess.run(["zbarimg", "--raw", "-q", path], capture_output=True, text=True)
    return r.stdout.split()


def colours(path, rect=None):
    argv = ["convert", path]
    if rect:
        argv += ["-crop", "%dx%d+%d+%d" % (rect["w"], rect["h"], rect["x"], rect["y"])]
    r = subprocess.run(argv + ["-format", "%k", "info:"], capture_output=True, text=True, check=True)
    return int(r.stdout.strip() or 0)


def share_near(path, colour):
    """The share of the picture's pixels within 15% of colour ("#RRGGBB")."""
    r = subprocess.run(["convert", path, "-fuzz", "15%", "-transparent", colour, "-alpha", "extract",
                        "-negate", "-format", "%[fx:mean]", "info:"], capture_output=True, text=True, check=True)
    return float(r.stdout.strip() or 0)


# ---------------------------------------------------------------------------------------------

def run_test(opts, work):
    lab = Lab(work, 3, opts.lib)
    lab.start()
    app = App(opts.app, work)
    try:
        # The devices appear in the table and go online.
        wait_for(lambda: len(app.rows()) == 3, 20, "three rows")
        wait_for(lambda: all(r["Status"] == "Online" for r in app.rows()), 30, "every device online")
        rows = app.rows()
        by_sn = {r["SN"]: r for r in rows}
        if sorted(by_sn) != sorted(lab.serials):
            raise Failure("rows %s" % sorted(by_sn))
        first = rows[0]
        i = lab.serials.index(first["SN"])
        if first["Model"] != "IPC-T1" or first["Runtimes"] != "01:01:01" or first["P2pStatus"] != "Online":
            raise Failure("row 0 cells: %s" % first)
        log("rows online:", [r["SN"] for r in rows])


        # A click on row 0 shows its P2P id as a QR code; the main window's screenshot decodes to it.
        viewport = app.widget("tableViewport")
        click(viewport, dx=40, dy=8)
        wait_for(lambda: (app.state() or {}).get("qrVisible"), 10, "the QR code")
        time.sleep(0.3)
        shot = screenshot(os.path.join(opts.artefacts, "main_window.png"), app.widget("window"))
        codes = zbar(shot)
        if ("P2PWA%06dXYZ" % i) not in codes:
            raise Failure("QR code of the main window decodes to %s" % codes)
        log("QR code:", codes)

        # While nothing changes the table is not redrawn (the state file counts the redraws), and
        # the devices that name no account stay online. Meanwhile the row menu opens and closes
        # a few times: the GUI thread is busy between two replies, as it is while a user works.
        before = app.state()["redraws"]
        end = time.monotonic() + 10
        for _ in range(3):
            click(viewport, dx=40, dy=8, button=3)
            time.sleep(0.5)
            xdo("key", "Escape")
            time.sleep(0.5)
        time.sleep(max(0.0, end - time.monotonic()))
        after = app.state()
        if after["redraws"] != before:
            raise Failure("%d redraws in 10 s with nothing changed" % (after["redraws"] - before))
        if not all(r["Status"] == "Online" for r in after["rows"]):
            raise Failure("statuses after 10 s: %s" % [r["Status"] for r in after["rows"]])
        log("10 s steady: no redraw, every device online")

        check_link_loss(lab, app)
        check_reboot_status(app, first["SN"])

        # Batch TV-system change: all rows, 50 Hz from the pop-up menu.
        click(viewport, dx=40, dy=8)
        xdo("key", "ctrl+a")
        click(app.widget("tvSystemButton"))
        xdo("key", "Down", "Return")
        expected = lab.sections.with_tv_system(lab.capture_text, 1)

        def tv_sets():
            return [m for m in lab.emulator_messages()
                    if m.get("event") == "message" and m.get("type") == "SYSTEM_CONFIG_SET_MESSAGE"
                    and str(m.get("code")) == "524"]
        sets = wait_for(lambda: len(tv_sets()) >= 3 and tv_sets(), 20, "three TV-system set requests")
        for m in sets:
            # The envelope puts the section text between two line feeds of its own.
            if m.get("body") != "\n" + expected + "\n":
                raise Failure("TV-system body %r, expected %r" % (m.get("body"), expected))
        if len({m["dev"] for m in sets}) != 3:
            raise Failure("TV-system set requests reached %s" % {m["dev"] for m in sets})
        wait_for(lambda: all(r["Status"] == "TV system setting sent" for r in app.rows()), 10,
                 "the TV-system status on every row")
        log("TV system: three set requests as the writer prints them")

        # Firmware upgrade of row 0: progress shown, then the end.
        firmware = os.path.join(work, "firmware.bin")
        with open(firmware, "wb") as f:
            f.write(os.urandom(6 * 1024 * 1024))
        click(app.widget("browaddress"))
        xdo("type", "--delay", 5, firmware)
        click(viewport, dx=40, dy=8)
        click(app.widget("upgradeButton"))

        def row0():
            return next((r for r in app.rows() if r["SN"] == first["SN"]), {})
        wait_for(lambda: "Firmware sent, device is upgrading" in row0().get("statusHistory", []), 60,
                 "the upgrade's end")
        history = row0()["statusHistory"]
        if not any(re.fullmatch(r"Upgrading \d{2,3}%, please wait\.\.\.", s) for s in history):
            raise Failure("no progress text in %s" % history)
        # The device acknowledges the last byte before it logs the upload: it first waits for
        # the program to close the channel and writes the received file, so the entry follows
        # the "sent" status by a moment.
        def device_uploads():
            return [m for m in lab.emulator_messages() if m.get("event") == "transfer"
                    and m.get("what") == "upload"]
        try:
            uploads = wait_for(device_uploads, 40, "the device's upload entry")
        except Failure:
            uploads = device_uploads()
        if not uploads or uploads[-1].get("received") != 6 * 1024 * 1024:
            raise Failure("upload at the device: %s" % uploads)
        log("upgrade statuses:", history[-4:])

        # Front-camera snapshot of row 0 from the row menu; the file lands under Documents.
        click(viewport, dx=40, dy=8, button=3)
        xdo("key", "Down", "Down", "Return")
        target = os.path.join(app.home, "Documents", "Snapshot", "127.0.0.1", "front.jpg")
        wait_for(lambda: os.path.exists(target) and os.path.getsize(target) == os.path.getsize(lab.snapshot),
                 20, "the snapshot file")
        if open(target, "rb").read() != open(lab.snapshot, "rb").read():
            raise Failure("snapshot content differs")
        log("snapshot:", target)

        # A double click on row 0 opens the live view with moving pictures.
        xdo("key", "Escape")
        check_live_view(opts, work, viewport)

        # Closing the window ends the process cleanly (the quit keys work from the live view).
        xdo("key", "ctrl+q")
        wait_for(lambda: not app.alive(), 20, "the program's end")
        if app.proc.returncode != 0:
            raise Failure("exit status %d" % app.proc.returncode)
        log("closed with status 0")

        check_serial_flood(opts, work, lab)
    finally:
        if app.alive():
            app.proc.terminate()
            try:
                app.proc.wait(5)
            except subprocess.TimeoutExpired:
                app.proc.kill()
        lab.stop()


def check_link_loss(lab, app):
    """The emulated devices end: every row reads offline within a few seconds. They start again on
    the same ports: every row reads online once the SDK has logged in again. The SDK's reconnect
    delay starts near 1.5 s and grows by about half plus up to 2 s per failed attempt, so with the
    devices down for a moment the next login comes within about 20 s."""
    lab.emulator.terminate()
    lab.emulator.wait(5)
    wait_for(lambda: all(r["Status"] == "Offline" for r in app.rows()), 5, "every row offline")
    down = time.monotonic()
    ports_file = os.path.join(lab.work, "ports.json")
    os.remove(ports_file)
    lab.emulator = lab.spawn("emulator", lab.emu_argv + [a for p in lab.ports for a in ("--port", str(p))])
    wait_for(lambda: os.path.exists(ports_file), 30, "the emulator's ports again")
    if json.load(open(ports_file))["ports"] != lab.ports:
        raise Failure("the emulator came back on other ports")
    wait_for(lambda: all(r["Status"] == "Online" for r in app.rows()), 40, "every row online again")
    log("link loss: every row offline, online again %.1f s later" % (time.monotonic() - down))


def check_reboot_status(app, serial):
    """Reboot of row 0 (the device of serial): the row reads rebooting while the device is down
    (nothing else redraws the table meanwhile), then online again."""
    def row():
        return next((r for r in app.rows() if r["SN"] == serial), {})
    click(app.widget("tableViewport"), dx=40, dy=8)
    click(app.widget("rebootButton"))
    wait_for(lambda: row().get("Status") == "Rebooting...", 5, "the rebooting status")
    wait_for(lambda: row().get("Status") == "Online", 30, "the rebooted device online")
    log("reboot statuses:", row()["statusHistory"][-3:])


def check_serial_flood(opts, work, lab):
    """Under a limit of 256 descriptors, a peer whose every reply names a new serial neither ends
    the program nor keeps it from quitting."""
    lab.flood_responder(lifetime=60)
    app = App(opts.app, work, name="flood", nofile=256)
    try:
        wait_for(lambda: not app.alive() or len(app.rows()) > 300, 20, "the flood's rows")
        if app.alive():
            time.sleep(6)
        if not app.alive():
            raise Failure("the program ended under the flood, status %d" % app.proc.returncode)
        rows = len(app.rows())
        if rows > 1000 + 3:
            raise Failure("%d rows: the device list is not bounded" % rows)
        click(app.widget("window"), dx=20, dy=10)  # the keys go to the window under the pointer
        xdo("key", "ctrl+q")
        quit_at = time.monotonic()
        wait_for(lambda: not app.alive(), 20, "the program's end under the flood")
        if app.proc.returncode != 0:
            raise Failure("exit status %d under the flood" % app.proc.returncode)
        log("serial flood at 256 descriptors: %d rows, closed with status 0 in %.1f s" %
            (rows, time.monotonic() - quit_at))
    finally:
        if app.alive():
            app.proc.kill()


LIVE_VIEW_REFUSED = "Too few file descriptors: live view not started"
LOGIN_HELD_BACK = "Offline: too few file descriptors to log in"
# The descriptor limit of the budget check, and the budget's reserve and shares
# (app/model/descriptor_budget.h).
NOFILE = 256
RESERVE = 64
PER_LOGIN = 2
PER_LIVE_VIEW = 8


def refresh(app, devices):
    click(app.widget("refreshButton"))
    wait_for(lambda: not app.alive() or len(app.rows()) < devices, 10, "the table emptied by the refresh")
    wait_for(lambda: not app.alive() or len(app.rows()) == devices, 30, "the rows after the refresh")


def check_live_view_budget(opts, work):
    """Under a limit of 256 descriptors (soft and hard), more devices than logins fit in find
    the logins' budget; listed again with room left for two live views, live views are started
    one by one until one is refused for want of descriptors; the program then survives a Refresh
    and ends with status 0."""
    work = os.path.join(work, "budget")
    os.makedirs(work)
    devices = 120
    lab = Lab(work, devices, opts.lib)
    lab.start()
    app = App(opts.app, work, name="budget", nofile=NOFILE)
    try:
        def counts():
            rows = app.rows()
            return (sum(r["Status"] == "Online" for r in rows),
                    sum(r["Status"] == LOGIN_HELD_BACK for r in rows), len(rows))
        wait_for(lambda: counts()[2] == devices and sum(counts()[:2]) == devices, 40,
                 "every row online or held back")
        online, held, _ = counts()
        if not online or not held:
            raise Failure("%d rows online, %d held back: the logins did not reach the budget" % (online, held))
        log("budget: %d rows online, %d logins held back" % (online, held))

        # Listed again, with as many devices as logins fit in beside what the program holds with
        # none listed, less the descriptors of two live views.
        lab.serve(0)
        click(app.widget("refreshButton"))
        wait_for(lambda: not app.alive() or not app.rows(), 10, "the table emptied by the refresh")
        time.sleep(1)
        held_open = len(os.listdir("/proc/%d/fd" % app.proc.pid))
        devices = (NOFILE - RESERVE - held_open - 2 * PER_LIVE_VIEW) // PER_LOGIN
        log("budget: %d descriptors open with no device listed" % held_open)
        lab.serve(devices)
        wait_for(lambda: counts()[0] == devices or counts()[1] > 0, 30, "every row online")
        if counts()[0] != devices:
            raise Failure("%d of %d rows online with room for two live views" % (counts()[0], devices))
        log("budget: %d rows online, room left for two live views" % devices)

        viewport = app.widget("tableViewport")
        row_height = app.state()["rowHeight"]
        visible = [i for i, r in enumerate(app.rows()) if (i + 1) * row_height < viewport["h"]]
        started = 0
        refused = None
        for n, i in enumerate(visible[:16]):
            serial = app.rows()[i]["SN"]
            click(viewport, dx=40, dy=i * row_height + row_height // 2, repeat=2)
            if n == 0:
                # The live-view window opens over the table: it moves aside.
                subprocess.run(["xdotool", "search", "--sync", "--name", "^Live View$", "windowmove",
                                str(viewport["x"] + 120), str(viewport["y"])], check=True, capture_output=True)
            time.sleep(1.0)  # the stream's connection and sockets are open by then
            if not app.alive():
                raise Failure("the program ended after %d live views, status %d" %
                              (started, app.proc.returncode))
            row = next(r for r in app.rows() if r["SN"] == serial)
            if row["Status"] == LIVE_VIEW_REFUSED:
                refused = serial
                break
            started += 1
        if not started:
            raise Failure("the first live view was refused with room left for two")
        if refused is None:
            raise Failure("%d live views started, none refused" % started)
        log("budget: %d live views started, the next refused" % started)

        refresh(app, devices)
        time.sleep(2)
        if not app.alive():
            raise Failure("the program ended after the refresh, status %d" % app.proc.returncode)
        click(app.widget("window"), dx=20, dy=10)  # the keys go to the window under the pointer
        xdo("key", "ctrl+q")
        wait_for(lambda: not app.alive(), 30, "the program's end")
        if app.proc.returncode != 0:
            raise Failure("exit status %d after the live views at 256 descriptors" % app.proc.returncode)
        log("budget: survived a refresh, closed with status 0")
    finally:
        if app.alive():
            app.proc.kill()
        lab.stop()


def check_live_view(opts, work, viewport):
    before = screenshot(os.path.join(work, "before_live.png"))
    click(viewport, dx=40, dy=8, repeat=2)
    time.sleep(4)
    live = screenshot(os.path.join(opts.artefacts, "live_view.png"))
    # The test source is colour bars: the screen gains their yellow, cyan and magenta once
    # pictures show (a clean picture adds few colours of its own, so the colour count cannot tell).
    for bar in ("#FFFF00", "#00FFFF", "#FF00FF"):
        if share_near(live, bar) <= share_near(before, bar) + 0.001:
            raise Failure("the live view shows no pictures (%s: %.4f -> %.4f of the screen)" %
                          (bar, share_near(before, bar), share_near(live, bar)))
    log("live view colours:", colours(before), "->", colours(live))


def gui_thread_cpu(pid):
    """CPU seconds of the program's main (GUI) thread: its thread id is the process id."""
    with open("/proc/%d/task/%d/stat" % (pid, pid)) as f:
        fields = f.read().rsplit(")", 1)[1].split()
    return (int(fields[11]) + int(fields[12])) / os.sysconf("SC_CLK_TCK")


def rss_kb(pid):
    with open("/proc/%d/status" % pid) as f:
        for line in f:
            if line.startswith("VmRSS:"):
                return int(line.split()[1])
    return 0


def run_bench(opts, work):
    n = opts.bench
    lab = Lab(work, n, opts.lib)
    lab.start()
    app = App(opts.app, work)
    try:
        listed = wait_for(lambda: len(app.rows()) == n and time.monotonic(), 60, "all rows")
        online = wait_for(lambda: sum(r["Status"] == "Online" for r in app.rows()) == n and time.monotonic(),
                          120, "all online")
        cpu0, t0 = gui_thread_cpu(app.proc.pid), time.monotonic()
        time.sleep(10)
        cpu1, t1 = gui_thread_cpu(app.proc.pid), time.monotonic()
        rss = rss_kb(app.proc.pid)
        load = open("/proc/loadavg").read().split()[:3]
        result = {"devices": n, "listed_s": round(listed - app.started, 3),
                  "online_s": round(online - app.started, 3),
                  "gui_thread_cpu_percent": round(100 * (cpu1 - cpu0) / (t1 - t0), 2),
                  "rss_mb": round(rss / 1024, 1), "loadavg": load,
                  "redraws": (app.state() or {}).get("writes")}
        print(json.dumps(result), flush=True)
        with open(os.path.join(opts.artefacts, "bench.json"), "w") as f:
            json.dump(result, f)
        app.proc.terminate()
        app.proc.wait(10)
    finally:
        if app.alive():
            app.proc.kill()
        lab.stop()


def inner(opts):
    work = os.path.join(opts.artefacts, "work")
    shutil.rmtree(work, ignore_errors=True)
    os.makedirs(work)
    try:
        if opts.bench:
            run_bench(opts, work)
        else:
            run_test(opts, work)
            check_live_view_budget(opts, work)
    except Failure as e:
        log("FAILED:", e)
        for name in ("app.log", "flood.log", "budget/budget.log"):
            path = os.path.join(work, name)
            if os.path.exists(path):
                log("---", name, "(tail)")
                print(open(path, errors="replace").read()[-4000:], flush=True)
        return 1
    return 0


def outer(opts):
    if os.geteuid() != 0:
        log("skipped: needs root to create network namespaces")
        return SKIP
    for tool in ("xvfb-run", "xdotool", "import", "zbarimg", "ip"):
        if shutil.which(tool) is None:
            log("skipped: %s is missing" % tool)
            return SKIP
    os.makedirs(opts.artefacts, exist_ok=True)
    name = "wa%d" % (os.getpid() % 100000)
    if subprocess.run(["bash", NETNS, "create", name, "1", "--owner", str(os.getpid())]).returncode != 0:
        log("FAILED: the namespace lab could not be made")
        return 1
    try:
        argv = ["bash", NETNS, "exec", name, "0", "xvfb-run", "-a", "-s", "-screen 0 1600x1000x24 -nolisten tcp",
                PY, os.path.abspath(__file__), "--inner", "--app", opts.app, "--lib", opts.lib,
                "--artefacts", opts.artefacts]
        if opts.bench:
            argv += ["--bench", str(opts.bench)]
        return subprocess.run(argv, timeout=opts.timeout).returncode
    except subprocess.TimeoutExpired:
        log("FAILED: timed out")
        return 1
    finally:
        subprocess.run(["bash", NETNS, "destroy", name])


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--app", required=True)
    ap.add_argument("--lib", required=True)
    ap.add_argument("--artefacts", required=True)
    ap.add_argument("--bench", type=int, default=0)
    ap.add_argument("--timeout", type=int, default=240)
    ap.add_argument("--inner", action="store_true")
    opts = ap.parse_args()
    opts.app = os.path.abspath(opts.app)
    opts.lib = os.path.abspath(opts.lib)
    opts.artefacts = os.path.abspath(opts.artefacts)
    sys.exit(inner(opts) if opts.inner else outer(opts))


if __name__ == "__main__":
    main()

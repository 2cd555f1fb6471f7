"""Drives the real kestrova under Xvfb and openbox, as a clerk would: xdotool keys to the
focused window and clicks at screen points, xclip for the texts of the boxes, sqlite3 for the
stored rows once the program has ended.

Every case gets its own program folder (a copy of the binary, so that the program keeps its
PostCodes.mdb and reports there), its own X server on a display number the server picks itself,
and a stand-in for xdg-open first on PATH that records what the program asks to open.
"""

import contextlib
import ctypes
import ctypes.util
import os
import re
import select
import shutil
import signal
import sqlite3
import subprocess
import tempfile
import threading
import time

MAIN_TITLE = "Torvellan's Kestrova"
REPORT_TITLE = "Sales by Postcode Report"

TWIPS_PER_PIXEL = 15

# Qt's double-click time (400 ms), with a margin: a press of a mouse button that follows an earlier
# press of the same button at the same place within this time, on the X server's clock, makes a
# double click with it.
DOUBLE_CLICK_TIME = 0.5
# How far apart, in pixels on either axis, two presses may be and still count as at the same
# place: Qt's double-click distance (5 pixels), with a margin.
DOUBLE_CLICK_DISTANCE = 10

# What the platform may write to the program's error output without anything being wrong: one
# pattern per line of output, each with a comment naming what writes it. Any other line fails
# the case: a warning of the program's own or of Qt, a crash, a report of AddressSanitizer or
# UndefinedBehaviorSanitizer. Under this harness the program writes nothing there today: Qt's
# warning about a missing runtime folder ("QStandardPaths: XDG_RUNTIME_DIR not set") does not
# come, since each program gets a runtime folder of its own.
PLATFORM_NOISE = []


def px(twips):
    """Pixels of a length in twips, rounded as the program rounds them."""
    return int(twips / TWIPS_PER_PIXEL + 0.5)


class CaseFailure(AssertionError):
    pass


class CaseSkipped(Exception):
    """A case that this machine cannot run, with the reason: what it needs cannot be had here
    (a file system of its own mounted as root, say). run_case.py says why and ends with
    SKIPPED_STATUS, which ctest counts as skipped."""


SKIPPED_STATUS = 77

# unshare()'s flag for a mount namespace of the caller's own (linux/sched.h).
CLONE_NEWNS = 0x00020000


def check(condition, message):
    if not condition:
        raise CaseFailure(message)


# How many times the room of its deadlines the harness gives every step: each deadline of the
# harness and of the cases is written as the seconds that the plain build's program, on a busy
# machine, takes well within, and is passed through deadline(). The sanitized build's program runs
# several times slower, so that build gives run_case.py a larger --deadline-scale, which sets this.
# A deadline met is then a fault, not a slow machine. Every wait ends as soon as its sign comes:
# the room costs nothing while the program works as it should.
DEADLINE_SCALE = 1.0


def deadline(seconds):
    """The seconds that a step given `seconds` on the plain build has in this run."""
    return seconds * DEADLINE_SCALE


def wait_for(condition, what, timeout=10.0, interval=0.03):
    """Polls condition until it gives a true value, which is returned; fails after the deadline
    of timeout seconds (see deadline())."""
    limit = deadline(timeout)
    ends = time.monotonic() + limit
    while True:
        value = condition()
        if value:
            return value
        if time.monotonic() > ends:
            raise CaseFailure("timed out after %.0f s waiting for %s" % (limit, what))
        time.sleep(interval)


# The main window's controls, in twips relative to the area below the menu bar, as the window
# lays them out at its normal type size: (left, top, width, height).
MAIN_CONTROLS = {
    "Code_Text": (120, 240, 975, 285),
    "TownList": (1200, 240, 3675, 315),
    "cmdEnter": (4980, 45, 555, 555),
    "Magnifier": (5580, 45, 555, 555),
    "AnalyseSales": (3480, 1920, 2655, 375),
}
# The date pickers sit in the "Analyse" frame at (120, 840).
FRAME2 = (120, 840)
PICKERS = {
    "From_Date": (120, 360, 2775, 300),
    "To_Date": (3120, 360, 2775, 300),
}
# The main window's area below the menu bar at its normal type size, compact.
MAIN_CLIENT_COMPACT = (6225, 1395 - 777)


class _XPropertyEvent(ctypes.Structure):
    _fields_ = [("type", ctypes.c_int), ("serial", ctypes.c_ulong), ("send_event", ctypes.c_int),
                ("display", ctypes.c_void_p), ("window", ctypes.c_ulong), ("atom", ctypes.c_ulong),
                ("time", ctypes.c_ulong), ("state", ctypes.c_int)]


class _XKeyEvent(ctypes.Structure):
    _fields_ = [("type", ctypes.c_int), ("serial", ctypes.c_ulong), ("send_event", ctypes.c_int),
                ("display", ctypes.c_void_p), ("window", ctypes.c_ulong), ("root", ctypes.c_ulong),
                ("subwindow", ctypes.c_ulong), ("time", ctypes.c_ulong), ("x", ctypes.c_int),
                ("y", ctypes.c_int), ("x_root", ctypes.c_int), ("y_root", ctypes.c_int),
                ("state", ctypes.c_uint), ("keycode", ctypes.c_uint), ("same_screen", ctypes.c_int)]


class _XClientMessageEvent(ctypes.Structure):
    _fields_ = [("type", ctypes.c_int), ("serial", ctypes.c_ulong), ("send_event", ctypes.c_int),
                ("display", ctypes.c_void_p), ("window", ctypes.c_ulong), ("message_type", ctypes.c_ulong),
                ("format", ctypes.c_int), ("l", ctypes.c_long * 5)]


class _XEvent(ctypes.Union):
    _fields_ = [("type", ctypes.c_int), ("xproperty", _XPropertyEvent), ("xkey", _XKeyEvent),
                ("xclient", _XClientMessageEvent), ("pad", ctypes.c_long * 24)]


_XLIB = None


def xlib():
    """libX11, loaded once, with the types of what the harness calls in it: without them ctypes
    passes and returns every value as a C int, which cuts pointers and window ids short."""
    global _XLIB
    if _XLIB is None:
        x = ctypes.CDLL(ctypes.util.find_library("X11") or "libX11.so.6")
        display, window, atom = ctypes.c_void_p, ctypes.c_ulong, ctypes.c_ulong
        for name, restype, argtypes in [
                ("XOpenDisplay", ctypes.c_void_p, [ctypes.c_char_p]),
                ("XCloseDisplay", ctypes.c_int, [display]),
                ("XDefaultRootWindow", window, [display]),
                ("XConnectionNumber", ctypes.c_int, [display]),
                ("XCreateSimpleWindow", window, [display, window] + [ctypes.c_int] * 2
                 + [ctypes.c_uint] * 3 + [ctypes.c_ulong] * 2),
                ("XStoreName", ctypes.c_int, [display, window, ctypes.c_char_p]),
                ("XMapWindow", ctypes.c_int, [display, window]),
                ("XDestroyWindow", ctypes.c_int, [display, window]),
                ("XGetWindowAttributes", ctypes.c_int, [display, window, ctypes.c_void_p]),
                ("XSelectInput", ctypes.c_int, [display, window, ctypes.c_long]),
                ("XInternAtom", atom, [display, ctypes.c_char_p, ctypes.c_int]),
                ("XChangeProperty", ctypes.c_int, [display, window, atom, atom, ctypes.c_int,
                                                   ctypes.c_int, ctypes.c_char_p, ctypes.c_int]),
                ("XSync", ctypes.c_int, [display, ctypes.c_int]),
                ("XPending", ctypes.c_int, [display]),
                ("XStringToKeysym", ctypes.c_ulong, [ctypes.c_char_p]),
                ("XKeysymToKeycode", ctypes.c_ubyte, [display, ctypes.c_ulong]),
                ("XSendEvent", ctypes.c_int, [display, window, ctypes.c_int, ctypes.c_long, ctypes.c_void_p]),
                ("XNextEvent", ctypes.c_int, [display, ctypes.c_void_p])]:
            function = getattr(x, name)
            function.restype = restype
            function.argtypes = argtypes
        _XLIB = x
    return _XLIB


def next_event(x, display, event, deadline):
    """Reads the next event of a connection to the X server into event (an _XEvent); False when
    none has come by deadline (a time.monotonic() value)."""
    fd = x.XConnectionNumber(display)
    while not x.XPending(display):
        remaining = deadline - time.monotonic()
        if remaining <= 0:
            return False
        select.select([fd], [], [], min(remaining, 0.05))
    x.XNextEvent(display, ctypes.byref(event))
    return True


def stat_fields(path):
    """The fields of a process's or thread's stat file under /proc that follow its name (the
    state first), which is in brackets and may hold spaces; None once it has gone."""
    try:
        with open(path) as f:
            return f.read().rsplit(")", 1)[1].split()
    except (FileNotFoundError, ProcessLookupError):
        return None


class ServerClock:
    """The X server's clock, read as X clients read it: a change to a property of a window of
    one's own comes back stamped with the server's time. Every key press and click is stamped
    with the same clock."""

    PROPERTY_CHANGE_MASK = 1 << 22
    PROPERTY_NOTIFY = 28
    XA_STRING = 31

    def __init__(self, display):
        x = self.x = xlib()
        self.display = x.XOpenDisplay(display.encode())
        if not self.display:
            raise CaseFailure("cannot open the display %s to read its clock" % display)
        self.window = x.XCreateSimpleWindow(self.display, x.XDefaultRootWindow(self.display),
                                            0, 0, 1, 1, 0, 0, 0)
        x.XSelectInput(self.display, self.window, self.PROPERTY_CHANGE_MASK)
        self.atom = x.XInternAtom(self.display, b"KESTROVA_E2E_CLOCK", 0)

    def now(self):
        self.x.XChangeProperty(self.display, self.window, self.atom, self.XA_STRING, 8, 0, b"", 0)
        event = _XEvent()
        while True:
            self.x.XNextEvent(self.display, ctypes.byref(event))
            if event.type == self.PROPERTY_NOTIFY and event.xproperty.atom == self.atom:
                return event.xproperty.time

    def close(self):
        if self.display:
            self.x.XCloseDisplay(self.display)
            self.display = None


def fake_key_event():
    """The test extension's call that types a key's press or release (libXtst's
    XTestFakeKeyEvent), with its types."""
    fake = ctypes.CDLL(ctypes.util.find_library("Xtst") or "libXtst.so.6").XTestFakeKeyEvent
    fake.restype = ctypes.c_int
    fake.argtypes = [ctypes.c_void_p, ctypes.c_uint, ctypes.c_int, ctypes.c_ulong]
    return fake


class KeysGoingOn:
    """A key typed again and again, a number of times and some milliseconds apart, through the X
    server's test extension on a connection of the typist's own, from a thread of the harness.
    kill() ends the typing, and returns only once the server has taken every key typed: a typist
    in a process of its own (xdotool) ended by a signal may leave keys that the server, on a busy
    machine, has not read yet, and which it would then take after the keys typed next, in the
    middle of them (a Shift the harness presses, making a 0 typed into a parenthesis). It keeps the
    calls of a Popen that a case makes of it: poll() and kill() and wait()."""

    def __init__(self, display, key, count, delay):
        x = xlib()
        self.fake = fake_key_event()
        self.x = x
        self.display = x.XOpenDisplay(display.encode())
        if not self.display:
            raise CaseFailure("cannot open the display %s to type on" % display)
        self.code = x.XKeysymToKeycode(self.display, x.XStringToKeysym(key.encode()))
        check(self.code, "no key of the keyboard types %r" % key)
        self.count, self.delay = count, delay / 1000.0
        self.stopping = threading.Event()
        self.thread = threading.Thread(target=self._type, daemon=True)
        self.thread.start()

    def _type(self):
        for _ in range(self.count):
            self.fake(self.display, self.code, 1, 0)
            self.fake(self.display, self.code, 0, 0)
            self.x.XSync(self.display, 0)
            if self.stopping.wait(self.delay):
                return

    def poll(self):
        """None while the keys go on, as Popen.poll() gives for a process that runs."""
        return None if self.thread.is_alive() else 0

    def kill(self):
        """Ends the typing: returns once the server has taken the last key typed (the typist waits
        for the server after each key)."""
        self.stopping.set()
        self.thread.join()

    def wait(self):
        if self.display:
            self.x.XCloseDisplay(self.display)
            self.display = None
        return 0


class _XWindowAttributes(ctypes.Structure):
    _fields_ = [("x", ctypes.c_int), ("y", ctypes.c_int), ("width", ctypes.c_int),
                ("height", ctypes.c_int), ("border_width", ctypes.c_int), ("depth", ctypes.c_int),
                ("visual", ctypes.c_void_p), ("root", ctypes.c_ulong), ("window_class", ctypes.c_int),
                ("bit_gravity", ctypes.c_int), ("win_gravity", ctypes.c_int),
                ("backing_store", ctypes.c_int), ("backing_planes", ctypes.c_ulong),
                ("backing_pixel", ctypes.c_ulong), ("save_under", ctypes.c_int),
                ("colormap", ctypes.c_ulong), ("map_installed", ctypes.c_int), ("map_state", ctypes.c_int),
                ("all_event_masks", ctypes.c_long), ("your_event_mask", ctypes.c_long),
                ("do_not_propagate_mask", ctypes.c_long), ("override_redirect", ctypes.c_int),
                ("screen", ctypes.c_void_p)]


IS_VIEWABLE = 2
CLIENT_MESSAGE = 33
SUBSTRUCTURE_NOTIFY_MASK = 1 << 19
SUBSTRUCTURE_REDIRECT_MASK = 1 << 20
PROP_MODE_REPLACE = 0
# The title of the window that shows the window manager's loop running (see
# wait_window_manager_running).
PROBE_TITLE = "kestrova-e2e-window-manager-probe"


def wait_window_manager_running(display):
    """Waits until the window manager's loop runs: a window of the harness's own, mapped now, is
    shown. Openbox announces itself on the root window (_NET_SUPPORTING_WM_CHECK) before it has
    finished starting, and what it reads of the X server meanwhile (a program's request to show
    its window among it) waits in a queue of its own until some other event reaches it; a program
    started then may never be shown. So a property of the root window, which openbox watches, is
    changed every quarter of a second until the window is shown, and the window is destroyed
    again."""
    x = xlib()
    connection = x.XOpenDisplay(display.encode())
    if not connection:
        raise CaseFailure("cannot open the display %s to see the window manager's loop run" % display)
    try:
        root = x.XDefaultRootWindow(connection)
        window = x.XCreateSimpleWindow(connection, root, 0, 0, 1, 1, 0, 0, 0)
        x.XStoreName(connection, window, PROBE_TITLE.encode())
        x.XMapWindow(connection, window)
        wake = x.XInternAtom(connection, b"KESTROVA_E2E_WAKE", 0)
        attributes = _XWindowAttributes()
        woken = [None]

        def shown():
            x.XGetWindowAttributes(connection, window, ctypes.byref(attributes))
            if attributes.map_state == IS_VIEWABLE:
                return True
            if woken[0] is None or time.monotonic() - woken[0] >= 0.25:
                x.XChangeProperty(connection, root, wake, ServerClock.XA_STRING, 8, PROP_MODE_REPLACE,
                                  b"", 0)
                x.XSync(connection, 0)
                woken[0] = time.monotonic()
            return False
        wait_for(shown, "openbox to show a window once it has announced itself", timeout=15)
        x.XDestroyWindow(connection, window)
        x.XSync(connection, 0)
    finally:
        x.XCloseDisplay(connection)


class Desktop:
    """One X server with openbox, a program folder and the recorder of opened files."""

    def __init__(self, name, kestrova, artifacts, sync_gate=None):
        self.name = name
        # The library that lets a case act at one moment of an entry's write or of a reading of
        # the file (see SyncGate).
        self.sync_gate_library = sync_gate
        self.gate = None
        self.artifacts = artifacts
        self.root = tempfile.mkdtemp(prefix="kestrova-e2e-%s-" % name)
        self.folder = os.path.join(self.root, "program")
        os.makedirs(self.folder)
        self.binary = os.path.join(self.folder, "kestrova")
        self.kestrova = kestrova
        shutil.copy2(kestrova, self.binary)
        # The file systems mounted for the case (see mount_program_folder), let go by close().
        self.mounts = []
        self.home = os.path.join(self.root, "home")
        os.makedirs(self.home)
        self.bin = os.path.join(self.root, "bin")
        os.makedirs(self.bin)
        self.opened_log = os.path.join(self.root, "opened.txt")
        recorder = os.path.join(self.bin, "xdg-open")
        with open(recorder, "w") as f:
            f.write('#!/bin/sh\nprintf "%%s\\n" "$*" >> "%s"\n' % self.opened_log)
        os.chmod(recorder, 0o755)
        self.programs = []
        # The windows found shown so far (see saw()).
        self.seen = set()
        # The last press of a mouse button, as (X server time in ms, x, y, button); see press().
        self.last_press = None
        self.wm = self.xvfb = self.clock = None
        try:
            self._start_x()
        except BaseException:
            self.close()
            raise

    # -- X server and window manager -------------------------------------------------------

    def _start_x(self):
        read_end, write_end = os.pipe()
        self.xlog = open(os.path.join(self.root, "xvfb.log"), "w")
        self.xvfb = subprocess.Popen(
            ["Xvfb", "-displayfd", str(write_end), "-screen", "0", "1280x1024x24",
             "-nolisten", "tcp", "-noreset"],
            pass_fds=(write_end,), stdout=self.xlog, stderr=subprocess.STDOUT,
            start_new_session=True)
        os.close(write_end)
        number = b""
        ends = time.monotonic() + deadline(15)
        while not number.endswith(b"\n"):
            remaining = ends - time.monotonic()
            ready, _, _ = select.select([read_end], [], [], max(remaining, 0))
            if not ready:
                raise CaseFailure("Xvfb did not report its display number")
            chunk = os.read(read_end, 64)
            if not chunk:
                raise CaseFailure("Xvfb ended before it was ready; see %s" % self.xlog.name)
            number += chunk
        os.close(read_end)
        self.display = ":" + number.decode().strip()
        self.env = dict(os.environ)
        for key in ("WAYLAND_DISPLAY", "XDG_CURRENT_DESKTOP", "XDG_SESSION_TYPE", "DESKTOP_SESSION",
                    "KDE_FULL_SESSION", "GNOME_DESKTOP_SESSION_ID", "QT_QPA_PLATFORM", "DEFAULT_BROWSER",
                    "DBUS_SESSION_BUS_ADDRESS"):
            self.env.pop(key, None)
        runtime = os.path.join(self.root, "runtime")
        os.makedirs(runtime, mode=0o700)
        self.env.update({
            "DISPLAY": self.display,
            "HOME": self.home,
            "XDG_RUNTIME_DIR": runtime,
            "XDG_CONFIG_HOME": os.path.join(self.home, ".config"),
            "XDG_CACHE_HOME": os.path.join(self.home, ".cache"),
            "PATH": self.bin + os.pathsep + self.env.get("PATH", "/usr/bin:/bin"),
            "BROWSER": os.path.join(self.bin, "xdg-open"),
            "QT_QPA_PLATFORM": "xcb",
            "LANG": "C.UTF-8",
            "LC_ALL": "C.UTF-8",
        })
        self.wm = self._launch_window_manager()
        wait_for(lambda: "window id" in self.run(["xprop", "-root", "_NET_SUPPORTING_WM_CHECK"],
                                                 check_rc=False), "openbox to manage the screen")
        wait_window_manager_running(self.display)
        self.clock = ServerClock(self.display)

    def _launch_window_manager(self):
        """Starts openbox on the display, and returns at once."""
        wmlog = open(os.path.join(self.root, "openbox.log"), "w")
        return subprocess.Popen(["openbox", "--sm-disable"], env=self.env, stdout=wmlog,
                                stderr=subprocess.STDOUT, start_new_session=True)

    def run(self, argv, check_rc=True, timeout=10, input_bytes=None):
        result = subprocess.run(argv, env=self.env, input=input_bytes, stdout=subprocess.PIPE,
                                stderr=subprocess.PIPE, timeout=deadline(timeout))
        if check_rc and result.returncode != 0:
            raise CaseFailure("%s failed: %s" % (" ".join(argv), result.stderr.decode(errors="replace")))
        return result.stdout.decode(errors="replace")

    def run_bytes(self, argv, timeout=20):
        return subprocess.run(argv, env=self.env, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL,
                              timeout=deadline(timeout), check=True).stdout

    def xdo(self, *args):
        if args and args[0] in ("click", "mousedown", "mouseup"):
            raise ValueError("a mouse button is pressed only by Desktop.press (or press_and_slide_off),"
                             " which keeps clicks from joining into double clicks")
        return self._xdotool(*args)

    def _xdotool(self, *args):
        return self.run(["xdotool"] + [str(a) for a in args])

    # -- the program ------------------------------------------------------------------------

    def start(self, label=None, binary=None, env=None):
        """Starts the program: the copy in the program folder, or another copy of it (in a
        folder of the case's own) at binary; env adds to or replaces its environment
        (QT_SCALE_FACTOR, say)."""
        program = Program(self, label or "run%d" % (len(self.programs) + 1), binary, env)
        self.programs.append(program)
        return program

    def sync_gate(self):
        """The case's sync gate, for programs started with its environment."""
        check(self.sync_gate_library and os.path.exists(self.sync_gate_library),
              "this case needs the sync gate library (run_case.py --sync-gate), found %r"
              % self.sync_gate_library)
        if self.gate is None:
            self.gate = SyncGate(self, self.sync_gate_library)
        return self.gate

    def hold_window_manager(self, seconds):
        """Holds the window manager up for a while as soon as it has taken the next window that
        comes up into a frame of its own, before it has placed the frame (see
        WindowManagerHold)."""
        return WindowManagerHold(self, seconds)

    def mount_program_folder(self, size):
        """Puts the program folder on a file system of its own: a tmpfs of size bytes mounted
        over it, which takes a new copy of the binary, so that the program keeps its PostCodes.mdb
        on a disk the case can fill. Mounting takes root: where it cannot be had (not root, or a
        container that refuses the mount) the case is skipped, with the reason.

        The file system is mounted in a mount namespace of the case's own, which the programs
        the case starts from then on share, and nothing outside it sees: close() lets it go, and
        should the case be killed before close() runs, the system lets it go with the last of
        them."""
        if os.geteuid() != 0:
            raise CaseSkipped("the program folder's own file system is mounted as root, and this"
                              " case runs as user %d" % os.geteuid())
        libc = ctypes.CDLL(ctypes.util.find_library("c"), use_errno=True)
        if libc.unshare(CLONE_NEWNS) != 0:
            raise CaseSkipped("no mount namespace of the case's own can be made here: %s"
                              % os.strerror(ctypes.get_errno()))
        for argv in (["mount", "--make-rprivate", "/"],
                     ["mount", "-t", "tmpfs", "-o", "size=%d" % size, "kestrova-e2e", self.folder]):
            result = subprocess.run(argv, stdout=subprocess.PIPE, stderr=subprocess.STDOUT,
                                    timeout=deadline(30))
            if result.returncode != 0:
                raise CaseSkipped("%s cannot be done here: %s"
                                  % (" ".join(argv), result.stdout.decode(errors="replace").strip()))
        self.mounts.append(self.folder)
        shutil.copy2(self.kestrova, self.binary)

    @property
    def store(self):
        return os.path.join(self.folder, "PostCodes.mdb")

    def rows(self):
        """The Survey rows as (Date, Code), read once no program holds the file."""
        con = sqlite3.connect("file:%s?mode=ro" % self.store, uri=True)
        try:
            return con.execute("SELECT Date, Code FROM Survey ORDER BY rowid").fetchall()
        finally:
            con.close()

    def integrity(self):
        return self.run(["sqlite3", self.store, "PRAGMA integrity_check;"]).strip()

    def opened(self):
        if not os.path.exists(self.opened_log):
            return []
        with open(self.opened_log) as f:
            return [line.strip() for line in f if line.strip()]

    # -- windows --------------------------------------------------------------------------

    def windows(self, title=None, pid=None):
        """The shown windows with a title, of a program, or both."""
        argv = ["xdotool", "search", "--onlyvisible", "--all"]
        if pid:
            argv += ["--pid", str(pid)]
        if title is not None:
            argv += ["--name", "^%s$" % title]
        out = self.run(argv, check_rc=False)
        return [self.saw(int(w)) for w in out.split()]

    def saw(self, wid):
        """Records a window found shown, so that wait_gone can tell its closing from a wrong id."""
        self.seen.add(wid)
        return wid

    def wait_window(self, title, timeout=10, pid=None):
        return wait_for(lambda: (self.windows(title, pid) or [None])[0],
                        'a window titled "%s"' % title, timeout)

    def wait_gone(self, wid, what, timeout=10):
        """Waits until a window found shown before is no longer shown (see gone)."""
        wait_for(lambda: self.gone(wid, what), what + " to close", timeout)

    def gone(self, wid, what):
        """Whether a window found shown before is no longer shown: the server reports it
        unmapped, or knows no window of that id any more (the program has destroyed it). Any
        other answer fails: an id never found shown, which would be "gone" from the start, or
        xwininfo failing otherwise (no display, an id it cannot read); a window destroyed in the
        middle of xwininfo's reading is not gone yet, and is asked about again."""
        check(wid in self.seen, "%s (window %r) was never found shown, so its closing cannot be"
              " seen" % (what, wid))
        result = subprocess.run(["xwininfo", "-id", str(wid)], env=self.env,
                                stdout=subprocess.PIPE, stderr=subprocess.PIPE, timeout=deadline(10))
        out = result.stdout.decode(errors="replace")
        err = result.stderr.decode(errors="replace")
        if result.returncode != 0:
            if "No such window with id" in err:
                return True
            # A window destroyed while xwininfo reads it fails one of its later requests: with
            # BadWindow (its translated coordinates, its window tree) or with BadDrawable (the
            # geometry of the frame round it). Asked again, the server knows no window of that id.
            cut_short = ("X Error: 3: Bad Window", "Can't get translated coordinates",
                         "X Error: 9: Bad Drawable", "Can't get frame geometry")
            check(any(words in err for words in cut_short),
                  "xwininfo cannot tell whether %s is shown: %s" % (what, err.strip()))
            return False
        state = re.search(r"Map State: (\w+)", out)
        check(state is not None, "xwininfo gave no map state for %s:\n%s" % (what, out))
        return state.group(1) != "IsViewable"

    def close_by_keyboard(self, wid, what, closed, attempts=3):
        """Closes a window as the clerk does with Alt+F4, which openbox turns into a close
        request, and waits until closed() gives a true value. Now and then openbox does not take
        the keys (seen with the first window of a desktop just started, on a busy machine), and
        they reach the window itself: the program then handles an F4 press of its own, which
        shows in the window's user time (see user_time) as a press later than the moment F4 was
        pressed, and no close request comes; the keys are then sent again. F4 is pressed a
        moment after that moment is read, with Alt held down before it, so that the press of Alt,
        which the window always gets, is never taken for it."""
        for attempt in range(1, attempts + 1):
            self.xdo("windowactivate", "--sync", wid)
            self.wait_active(wid, what)
            self.xdo("keydown", "alt")
            before = self.clock.now()
            time.sleep(0.002)
            self.xdo("key", "F4")
            self.xdo("keyup", "alt")

            def outcome():
                if closed():
                    return "closed"
                return "kept the keys" if (self.user_time(wid) or 0) > before else None
            if wait_for(outcome, "%s to close after Alt+F4" % what) == "closed":
                return
        raise CaseFailure("%s took Alt+F4 itself %d times: openbox made no close request of it"
                          % (what, attempts))

    def screen(self):
        """(x, y, width, height) of the screen."""
        out = self.run(["xwininfo", "-root"])
        width = re.search(r"Width: (\d+)", out)
        height = re.search(r"Height: (\d+)", out)
        check(width and height, "xwininfo gave no size of the screen:\n%s" % out)
        return (0, 0, int(width.group(1)), int(height.group(1)))

    def frame(self, wid):
        """(x, y, width, height) of a window on the screen with the frame the window manager
        draws around it (title bar and borders), from the extents it gives the window in
        _NET_FRAME_EXTENTS; None while it has given none (it has not framed the window yet)."""
        out = self.run(["xprop", "-id", str(wid), "_NET_FRAME_EXTENTS"], check_rc=False)
        match = re.search(r"= (\d+), (\d+), (\d+), (\d+)", out)
        if not match:
            return None
        left, right, top, bottom = (int(v) for v in match.groups())
        x, y, w, h = self.geometry(wid)
        return (x - left, y - top, w + left + right, h + top + bottom)

    def window_manager_caught_up(self, what):
        """Returns once the window manager has handled all that the X server gave it before now
        (the program's requests among it), as it handles the server's events in turn: it answers
        a request made now for the frame extents of a window of the harness's own, not shown
        (_NET_REQUEST_FRAME_EXTENTS), by setting them on that window (_NET_FRAME_EXTENTS). Fails
        when no answer comes by the deadline."""
        x = xlib()
        display = x.XOpenDisplay(self.display.encode())
        check(display, "cannot open the display %s to ask the window manager" % self.display)
        try:
            root = x.XDefaultRootWindow(display)
            window = x.XCreateSimpleWindow(display, root, 0, 0, 1, 1, 0, 0, 0)
            x.XSelectInput(display, window, ServerClock.PROPERTY_CHANGE_MASK)
            extents = x.XInternAtom(display, b"_NET_FRAME_EXTENTS", 0)
            event = _XEvent()
            request = event.xclient
            request.type, request.window, request.format = CLIENT_MESSAGE, window, 32
            request.message_type = x.XInternAtom(display, b"_NET_REQUEST_FRAME_EXTENTS", 0)
            x.XSendEvent(display, root, 0, SUBSTRUCTURE_NOTIFY_MASK | SUBSTRUCTURE_REDIRECT_MASK,
                         ctypes.byref(event))
            x.XSync(display, 0)
            ends = time.monotonic() + deadline(10)
            answer = _XEvent()
            while next_event(x, display, answer, ends):
                if (answer.type == ServerClock.PROPERTY_NOTIFY and answer.xproperty.window == window
                        and answer.xproperty.atom == extents):
                    return
            raise CaseFailure("the window manager did not answer a request made while waiting for %s"
                              % what)
        finally:
            x.XCloseDisplay(display)

    def wm_state(self, wid):
        """The states the window manager gives a window in _NET_WM_STATE, as a set of atom names
        (_NET_WM_STATE_MAXIMIZED_VERT, ...); empty when it gives none."""
        out = self.run(["xprop", "-id", str(wid), "_NET_WM_STATE"])
        if out.strip().endswith("not found."):
            return set()
        name, equals, atoms = out.partition("=")
        check(equals and name.strip() == "_NET_WM_STATE(ATOM)",
              "xprop gave no _NET_WM_STATE of window %r:\n%s" % (wid, out))
        return {atom.strip() for atom in atoms.split(",") if atom.strip()}

    def work_area(self):
        """(x, y, width, height) of the area the window manager maximises windows to, from the
        root window's _NET_WORKAREA (the first desktop's)."""
        out = self.run(["xprop", "-root", "_NET_WORKAREA"])
        match = re.search(r"= (\d+), (\d+), (\d+), (\d+)", out)
        check(match, "xprop gave no _NET_WORKAREA of the screen:\n%s" % out)
        return tuple(int(v) for v in match.groups())

    def geometry(self, wid):
        """(x, y, width, height) of a window's inside on the screen."""
        out = self.run(["xwininfo", "-id", str(wid)])
        values = {}
        for line in out.splitlines():
            key, _, value = line.strip().partition(":")
            values[key] = value.strip()
        return (int(values["Absolute upper-left X"]), int(values["Absolute upper-left Y"]),
                int(values["Width"]), int(values["Height"]))

    def pixel(self, x, y):
        """The colour of a screen pixel, as bytes (red, green, blue)."""
        return self.run_bytes(["import", "-window", "root", "-crop", "1x1+%d+%d" % (x, y),
                               "-depth", "8", "rgb:-"])[:3]

    def active(self):
        out = self.run(["xdotool", "getactivewindow"], check_rc=False).strip()
        return int(out) if out.isdigit() else None

    def wait_active(self, wid, what, timeout=10):
        wait_for(lambda: self.active() == wid, what + " to be the active window", timeout)

    def key(self, *keys):
        self.xdo("key", "--delay", "20", *keys)

    def keys_named_for(self, gone, to, *keys):
        """Hands the program each key's press and release as the X server hands it the keys typed
        into its window gone: stamped by the server's clock, in order, and naming that window. They
        reach the program by way of its window to, which must be there (the server takes a sent
        event only for a window that is), as the server's own reach a program that reads them only
        once it has done away with the window they were typed into."""
        x, display = self.clock.x, self.clock.display
        root = x.XDefaultRootWindow(display)
        stamp = self.clock.now()
        for name in keys:
            code = x.XKeysymToKeycode(display, x.XStringToKeysym(name.encode()))
            check(code, "no key of the keyboard types %r" % name)
            for kind in (2, 3):  # KeyPress, KeyRelease
                event = _XEvent()
                key = event.xkey
                key.type, key.window, key.root, key.time = kind, int(str(gone), 0), root, stamp
                key.keycode, key.same_screen = code, 1
                # With no mask the server gives the event to the program that made the window.
                check(x.XSendEvent(display, int(str(to), 0), 0, 0, ctypes.byref(event)),
                      "the X server did not take the key %r for the program" % name)
                stamp += 1
        x.XSync(display, 0)

    def keys_at_once(self, *keys):
        """Types the keys through the X server's test extension in one request, on a connection
        of its own: the server takes and stamps them one right after another, so that none comes
        a pause after the one before, however late the harness runs or is held up."""
        x = xlib()
        fake = fake_key_event()
        display = x.XOpenDisplay(self.display.encode())
        check(display, "cannot open the display %s to type" % self.display)
        try:
            codes = [x.XKeysymToKeycode(display, x.XStringToKeysym(name.encode())) for name in keys]
            check(all(codes), "no key of the keyboard types one of %r" % (keys,))
            # Xlib sends the requests once it is told to wait for the server, all in one.
            for code in codes:
                fake(display, code, 1, 0)
                fake(display, code, 0, 0)
            x.XSync(display, 0)
        finally:
            x.XCloseDisplay(display)

    def keys_going_on(self, key, count, delay=40):
        """Starts typing a key count times, delay milliseconds apart, and returns at once with the
        typist (a KeysGoingOn): the keys go on, as a clerk's typing does, while the case waits
        for a sign, and the case ends them (kill) once it has what it waits for."""
        return KeysGoingOn(self.display, key, count, delay)

    def user_time(self, wid):
        """The stamp of the latest key press or click that the program of a window has handled
        in it: Qt keeps it in the window's _NET_WM_USER_TIME for the window manager. None when
        there is none (or no window). Qt writes it on the window itself because openbox does not
        ask for a separate time window (_NET_WM_USER_TIME_WINDOW); under a window manager that
        does, it would have to be read there."""
        out = self.run(["xprop", "-id", str(wid), "_NET_WM_USER_TIME"], check_rc=False)
        match = re.search(r"= (\d+)", out)
        return int(match.group(1)) if match else None

    def wait_handled(self, what, timeout=10, unless=None):
        """Waits until the program of the focused window has handled every key and click sent
        so far, and fails when it does not. A Shift key pressed now is stamped later than all
        the input before it, and the program handles its input in order. The program records a
        key's stamp as it reads the key from the server, though, and hands the keys that it has
        read in one go to its windows one after another, each with its suburb search: the stamp
        of the first Shift can show while keys read with it still wait for their turn. The
        program reads nothing more from the server until they have all been handled, so a
        second Shift, pressed once the first one shows, shows only then.

        unless, when given, ends the wait as soon as it gives a true value, which is returned:
        the box that a key brought up, say, which takes the keys after it from the window waited
        on. None is returned once the keys are handled."""
        found = []
        focused = []
        if unless:
            # The focus passes from the window to the box that a key brought up through a moment
            # in which no window has it: the wait takes the box, or the window seen with the focus
            # (looked at once: a second look may fall in that moment).
            def box_or_focus():
                value = unless()
                if value:
                    found.append(value)
                    return True
                active = self.active()
                if active is not None:
                    focused.append(active)
                return active is not None
            wait_for(box_or_focus, "a window to have the focus while waiting for %s" % what, timeout)
            if found:
                return found[0]
        wid = focused[-1] if focused else self.active()
        check(wid is not None, "no window has the focus while waiting for %s" % what)

        def settled(since):
            if unless:
                value = unless()
                if value:
                    found.append(value)
                    return True
            return (self.user_time(wid) or 0) > since
        for _ in range(2):
            since = self.clock.now()
            time.sleep(0.002)  # so that the Shift key's stamp is later than the clock read
            self.key("shift")
            busy = {program: program.processor_time() for program in self.programs}
            try:
                wait_for(lambda: settled(since), what, timeout)
            except CaseFailure as failure:
                raise CaseFailure("%s\n%s" % (failure, self.input_state(wid, since, busy)))
            if found:
                return found[0]
        return None

    def input_state(self, wid, since, busy):
        """What a wait for the program to handle its input found when it ran out: which window
        had the focus, what stamp of input each window of the program shows, and how much of the
        processor's time each program running used meanwhile. A program that used the whole
        wait was still busy with the input before the Shift key; one that used little of it
        was not given the key, or lost it."""
        lines = ["the Shift key pressed after stamp %d, now %d; the window waited on %d, active %r,"
                 " with the input focus %s" % (since, self.clock.now(), wid, self.active(),
                                              self.run(["xdotool", "getwindowfocus"], check_rc=False).strip())]
        for program, before in busy.items():
            if program.process.poll() is not None:
                continue
            used = program.processor_time()
            if before is not None and used is not None:
                lines.append("%s used %.1f s of the processor during the wait" % (program.label, used - before))
            for window in self.windows(pid=program.pid):
                lines.append("  its window %d shows input stamped %r" % (window, self.user_time(window)))
        return "\n".join(lines)

    def type(self, text, delay=40):
        self.xdo("type", "--delay", str(delay), text)

    def move(self, x, y):
        # xdotool's --sync waits for the pointer to move, so a move to where it is is skipped.
        here = self.xdo("getmouselocation", "--shell")
        if "X=%d\nY=%d\n" % (x, y) not in here:
            self.xdo("mousemove", "--sync", x, y)

    def click(self, x, y):
        self.press(x, y)

    def press(self, x, y, button=1, count=1):
        """Clicks a mouse button at a screen point, count times in a row (3: a triple click);
        buttons 4 and 5 turn the wheel away from the user and towards them. Every click of the
        harness goes through here. A press that follows the last one at the
        same place with the same button within the double-click time would make a double click
        with it, however it was meant; so it first waits until that time has passed since the
        last press on the X server's clock, the clock that stamps the presses, so that neither
        fast steps in between nor a server that is slow to take the input can shorten it."""
        self._out_of_double_click(x, y, button)
        self.move(x, y)
        if count > 1:
            self._xdotool("click", "--repeat", count, "--delay", 60, button)
        else:
            self._xdotool("click", button)
        # xdotool has ended, and with it the server has taken its presses: the clock read now
        # is no earlier than the stamp of the last one.
        self.last_press = (self.clock.now(), x, y, button)

    def _out_of_double_click(self, x, y, button):
        """Waits until a press of a button at a point would make no double click with the last
        press (see press)."""
        if self.last_press is not None:
            stamp, last_x, last_y, last_button = self.last_press
            if (last_button == button and abs(last_x - x) <= DOUBLE_CLICK_DISTANCE
                    and abs(last_y - y) <= DOUBLE_CLICK_DISTANCE):
                wait_for(lambda: self.server_ms_since(stamp) >= DOUBLE_CLICK_TIME * 1000,
                         "the double-click time to pass since the last click at (%d, %d)" % (x, y),
                         interval=0.01)

    def press_and_slide_off(self, x, y, to_x, to_y, button=1):
        """Presses a mouse button at a screen point and lets it go at another, as a hand that
        slips off a button before letting go does: no click."""
        self._out_of_double_click(x, y, button)
        self.move(x, y)
        self._xdotool("mousedown", button)
        self.last_press = (self.clock.now(), x, y, button)
        self.move(to_x, to_y)
        self._xdotool("mouseup", button)

    def server_ms_since(self, stamp):
        """Milliseconds on the X server's clock since a stamp of it (the clock wraps at 2^32)."""
        return (self.clock.now() - stamp) % (1 << 32)

    def park_mouse(self):
        self.move(1279, 1023)

    # -- clipboard ------------------------------------------------------------------------

    # What a selection holds before each copy: a text no window of the program shows, so a copy
    # that put nothing there (no text was selected, or the action missed) is told from one that
    # copied an empty text.
    MARKER = "\u2063kestrova-e2e-nothing-copied\u2063"

    def mark_selection(self, selection):
        subprocess.run(["xclip", "-selection", selection, "-i"], env=self.env,
                       input=self.MARKER.encode(), stdout=subprocess.DEVNULL,
                       stderr=subprocess.DEVNULL, timeout=deadline(10), check=True)
        wait_for(lambda: self.selection(selection) == self.MARKER,
                 "the %s selection to hold the marker" % selection)

    def selection(self, selection):
        result = subprocess.run(["xclip", "-selection", selection, "-o"], env=self.env,
                                stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, timeout=deadline(10))
        return result.stdout.decode("utf-8", errors="replace") if result.returncode == 0 else None

    def copied(self, selection, action):
        """The text that action puts into an X selection ("clipboard" or "primary"), or None when
        it puts nothing there: the marker put there first is still there. A text box with no
        text puts nothing there when it is selected or copied from, and so does an action that
        missed what it meant to copy from, so None alone does not tell an empty box (see
        Program.read_box). Waits first until the program has handled every key and click sent
        so far (a suburb search included), so that the read sees what they made; fails when the
        program does not handle them or the action.

        The selection is read once the program has handled the action's keys and clicks: it
        takes a selection as it handles the key or click that makes it (the last click of a
        triple click, after the word its double click selected), and asks the X server whether
        it holds it before it handles the next; so by the time it has handled the Shift keys
        after them, the server gives the selection to the program, with its last text, or still
        to the marker."""
        self.wait_handled("the program to handle the keys and clicks before a read")
        self.mark_selection(selection)
        action()
        self.wait_handled("the program to handle the keys or clicks that copy its text")
        text = self.selection(selection)
        return None if text is None or text == self.MARKER else text

    def copy_focused(self, what="the focused window"):
        """What Ctrl+C copies from the focused window (a message box copies its title and text);
        fails when it copies nothing."""
        text = self.copied("clipboard", lambda: self.key("ctrl+c"))
        check(text is not None, "Ctrl+C copied nothing from %s" % what)
        return text

    def select_text_at(self, x, y):
        """The text at a screen point, selected whole with a triple click: a text box or a
        message's text puts its selection into the primary selection as X programs do. None when
        nothing was selected (an empty box, or no text there)."""
        # A triple click that closely follows another click at the same place (select, type,
        # read back) would join it and select a word only: press() waits out the double-click
        # time first.
        def triple_click():
            self.press(x, y, count=3)
        return self.copied("primary", triple_click)

    def text_box_at(self, x, y, pid):
        """Whether a text box of a program is at a screen point: a right click there opens its
        menu of editing commands (which Escape closes again); a click on a label, a button or the
        window's background opens none. Where there is no text box the case fails, so the menu is
        given the whole of a deadline to come."""
        before = set(self.windows(pid=pid))
        self.press(x, y, button=3)
        def new_window():
            return ([w for w in self.windows(pid=pid) if w not in before] or [None])[0]
        try:
            menu = wait_for(new_window, "a menu")
        except CaseFailure:
            return False
        self.key("Escape")
        self.wait_gone(menu, "the text box's menu")
        return True

    # -- failure evidence and teardown --------------------------------------------------------

    def keep_evidence(self):
        os.makedirs(self.artifacts, exist_ok=True)
        paths = []
        shot = os.path.join(self.artifacts, "screen.png")
        try:
            subprocess.run(["import", "-window", "root", shot], env=self.env, timeout=deadline(20),
                           stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
            if os.path.exists(shot):
                paths.append(shot)
        except Exception:
            pass
        for program in self.programs:
            for log in (program.log, program.errors):
                log.flush()
                target = os.path.join(self.artifacts, os.path.basename(log.name))
                shutil.copy(log.name, target)
                paths.append(target)
        for name in ("opened.txt", "openbox.log", "xvfb.log"):
            source = os.path.join(self.root, name)
            if os.path.exists(source):
                shutil.copy(source, os.path.join(self.artifacts, name))
        if os.path.exists(self.folder):
            folder = os.path.join(self.artifacts, "program")
            shutil.rmtree(folder, ignore_errors=True)
            # The program file is not kept, nor anything but files and folders (a pipe a case put
            # beside the survey, which copying would wait on).
            def ignored(where, names):
                return {name for name in names if name == "kestrova" or not (
                    os.path.isfile(os.path.join(where, name)) or os.path.isdir(os.path.join(where, name)))}
            shutil.copytree(self.folder, folder, ignore=ignored)
            paths.append(folder)
        return paths

    def check_programs(self):
        """Every program of the case ended as it should: one closed as a clerk closes it (or one
        that ended by itself) with status 0, or the status the case expects of it, and each with
        nothing on its error output but the platform's known noise. A program that the case
        killed on purpose has no status to check; one still running when the case is over has
        not ended as it should, and is killed."""
        problems = []
        for program in self.programs:
            if program.process.poll() is None:
                program.kill()
                problems.append("the program (%s) was still running when the case was over"
                                % program.label)
            elif not program.killed and program.process.returncode != program.expected_status:
                problems.append("the program (%s) ended with status %s, expected %s"
                                % (program.label, program.process.returncode, program.expected_status))
            unexpected = program.unexpected_errors()
            if unexpected:
                problems.append("the program (%s) wrote to its error output:\n    %s"
                                % (program.label, "\n    ".join(unexpected)))
        if problems:
            raise CaseFailure("\n".join(problems))

    def close(self):
        for program in self.programs:
            try:
                program.kill()
            except Exception:
                pass
        if self.clock:
            self.clock.close()
        for process in (self.wm, self.xvfb):
            if process is None:
                continue
            try:
                os.killpg(process.pid, signal.SIGTERM)
            except ProcessLookupError:
                pass
            try:
                process.wait(timeout=deadline(5))
            except subprocess.TimeoutExpired:
                os.killpg(process.pid, signal.SIGKILL)
                process.wait()
        if getattr(self, "xlog", None):
            self.xlog.close()
        # Lazily, so that a file system still in use (by a program that has not quite ended) is
        # let go all the same, as soon as it is no longer used.
        for mount in reversed(getattr(self, "mounts", [])):
            try:
                result = subprocess.run(["umount", "-l", mount], stdout=subprocess.PIPE,
                                        stderr=subprocess.STDOUT, timeout=deadline(30))
                said = result.stdout.decode(errors="replace").strip() if result.returncode else None
            except (OSError, subprocess.TimeoutExpired) as error:
                said = str(error)
            if said is not None:
                print("could not unmount %s: %s" % (mount, said))
        shutil.rmtree(self.root, ignore_errors=True)


class WindowManagerHold:
    """The window manager held up (stopped, then let go on after a while) as soon as it has taken
    the next window that comes up into a frame of its own, and before it has placed the frame on
    the screen, as a busy machine holds it up there now and then. The window's program meanwhile
    goes on reading what the window system tells it of the window: while it is held, that the
    window is in the corner of the screen, where the new frame starts out.

    An X client of the case's own watches the screen's windows for the next window taken into
    another (ReparentNotify), from the moment the hold is made; wait() says whether it came."""

    REPARENT_NOTIFY = 21

    def __init__(self, desktop, seconds, timeout=20.0):
        x = self.x = xlib()
        self.wm = desktop.wm
        self.seconds = seconds
        self.deadline = time.monotonic() + timeout
        self.held = False
        self.display = x.XOpenDisplay(desktop.display.encode())
        if not self.display:
            raise CaseFailure("cannot open the display %s to watch the window manager" % desktop.display)
        x.XSelectInput(self.display, x.XDefaultRootWindow(self.display), SUBSTRUCTURE_NOTIFY_MASK)
        # Watching from now on.
        x.XSync(self.display, 0)
        self.thread = threading.Thread(target=self._watch, daemon=True)
        self.thread.start()

    def _watch(self):
        event = _XEvent()
        while next_event(self.x, self.display, event, self.deadline):
            if event.type == self.REPARENT_NOTIFY:
                os.kill(self.wm.pid, signal.SIGSTOP)
                try:
                    time.sleep(self.seconds)
                finally:
                    os.kill(self.wm.pid, signal.SIGCONT)
                self.held = True
                return

    def wait(self):
        """Waits for the hold to be over; whether the window manager was held."""
        self.thread.join()
        self.x.XCloseDisplay(self.display)
        return self.held


def sanitizer_runtime(binary):
    """The AddressSanitizer runtime that a sanitized build of the program loads, or None: a
    library put in front of the program with LD_PRELOAD must come after it, as the runtime must
    be the first library of the process."""
    out = subprocess.run(["ldd", binary], stdout=subprocess.PIPE, stderr=subprocess.DEVNULL,
                         timeout=deadline(20)).stdout.decode(errors="replace")
    match = re.search(r"^\s*libasan\.so\S*\s+=>\s+(\S+)", out, re.M)
    return match.group(1) if match else None


class SyncGate:
    """The sync gate (sync_gate.cpp) in the programs of a case started with its environment:
    every sync of PostCodes.mdb and of its journal is logged as it begins and ends, and the next
    sync of the file the case names is held until the case lets it go; so is the next read of
    the file from an offset the case gives, made off the thread the program's windows run on.
    The case thereby acts at one moment of an entry's write, or while the program reads the file
    through, whatever the speed of the machine and of the disk under the case's folder: it waits
    for the sign that the sync or the read is held, acts, and releases it."""

    FILE = "PostCodes.mdb"
    JOURNAL = "PostCodes.mdb-journal"

    def __init__(self, desktop, library):
        self.desktop = desktop
        self.library = library
        self.folder = os.path.join(desktop.root, "sync-gate")
        os.makedirs(self.folder)

    def environment(self, binary=None):
        """What a program started with the gate takes in its environment."""
        preload = [self.library]
        runtime = sanitizer_runtime(binary or self.desktop.binary)
        if runtime:
            preload.insert(0, runtime)
        return {"LD_PRELOAD": ":".join(preload), "KESTROVA_SYNC_GATE": self.folder}

    def _path(self, name):
        return os.path.join(self.folder, name)

    def syncs(self):
        """The log so far: (what, file name) for each line, what being "begin", "held" or
        "end"."""
        try:
            with open(self._path("log")) as f:
                return [tuple(line.split(" ", 1)) for line in f.read().splitlines()]
        except FileNotFoundError:
            return []

    def hold(self, name):
        """Asks for the next sync of a file (FILE or JOURNAL) to be held. A sync held already is
        let go only after this, so that none of the file comes in between unheld."""
        check(not self.asked(), "a sync asked for to be held is still awaited")
        temporary = self._path("hold.new")
        with open(temporary, "w") as f:
            f.write(name + "\n")
        os.rename(temporary, self._path("hold"))

    def wait_held(self, program, what, held="held"):
        """Waits until the sync asked for (or the read: held "read-held") is held in the
        program; fails when the program ends first."""
        wait_for(lambda: os.path.exists(self._path(held)) or program.process.poll() is not None,
                 "the program to begin %s" % what, timeout=30)
        check(os.path.exists(self._path(held)),
              "the program ended (status %r) before it began %s" % (program.process.returncode, what))

    def release(self):
        """Lets the sync held go on."""
        os.remove(self._path("held"))

    def hold_read(self, name, offset=0):
        """Asks for the next read of a file (FILE or JOURNAL) from byte offset on to be held,
        made by any thread of the program but the one its windows run on, which goes on."""
        check(not self.read_asked(), "a read asked for to be held is still awaited")
        temporary = self._path("hold-read.new")
        with open(temporary, "w") as f:
            f.write("%s %d\n" % (name, offset))
        os.rename(temporary, self._path("hold-read"))

    def wait_read_held(self, program, what):
        """Waits until the read asked for is held in the program; fails when the program ends
        first."""
        self.wait_held(program, what, held="read-held")

    def release_read(self):
        """Lets the read held go on."""
        os.remove(self._path("read-held"))

    def read_asked(self):
        """Whether a hold of a read asked for is still waiting for its read."""
        return os.path.exists(self._path("hold-read"))

    def asked(self):
        """Whether a hold asked for is still waiting for its sync."""
        return os.path.exists(self._path("hold"))


class Program:
    """One running kestrova in the desktop's program folder."""

    def __init__(self, desktop, label, binary=None, env=None):
        self.desktop = desktop
        self.label = label
        self.log = open(os.path.join(desktop.root, "kestrova-%s.log" % label), "w")
        self.errors = open(os.path.join(desktop.root, "kestrova-%s.err" % label), "w")
        environment = dict(desktop.env, **(env or {}))
        # The program's pixels to the screen's: Qt scales every window by QT_SCALE_FACTOR.
        self.scale = float(environment.get("QT_SCALE_FACTOR", "1"))
        self.process = subprocess.Popen([binary or desktop.binary], cwd=desktop.root, env=environment,
                                        stdout=self.log, stderr=self.errors)
        self.main = None
        self.menu_height = None
        # Set by kill(): the case ended the program on purpose, so it has no status to check.
        self.killed = False
        # The status the program must end with, unless it is killed.
        self.expected_status = 0

    @property
    def pid(self):
        return self.process.pid

    def wait_main(self):
        """Waits for the main window to show and take the focus."""
        d = self.desktop
        self.main = d.wait_window(MAIN_TITLE, pid=self.pid)
        d.wait_active(self.main, "the main window")
        _, _, _, height = d.geometry(self.main)
        # The window's height less the area below the menu bar, compact at normal size.
        self.menu_height = height - round(px(MAIN_CLIENT_COMPACT[1]) * self.scale)
        check(10 <= self.menu_height <= 40, "unexpected main window height %d" % height)
        return self.main

    def client_origin(self):
        x, y, _, _ = self.desktop.geometry(self.main)
        return x, y + self.menu_height

    def point(self, name, scale=1.0, dx=None, dy=None):
        """The screen point of a main window control: its centre, or dx/dy pixels of the screen
        in from its left/top. scale is the ratio by which the magnifier has moved the control."""
        if name in PICKERS:
            left, top, width, height = PICKERS[name]
            fx, fy = FRAME2
            left_px, top_px = px(fx) + px(left), px(fy) + px(top)
        else:
            left, top, width, height = MAIN_CONTROLS[name]
            left_px, top_px = px(left), px(top)
        w, h = int(px(width) * self.scale), int(px(height) * self.scale)
        ox, oy = self.client_origin()
        return (ox + int(left_px * scale * self.scale) + (dx if dx is not None else w // 2),
                oy + int(top_px * scale * self.scale) + (dy if dy is not None else h // 2))

    def click(self, name, **kw):
        self.desktop.click(*self.point(name, **kw))

    def menu_items(self):
        """Screen points of the menu bar's items, found from the drawn captions: runs of dark
        columns with gaps wider than a space between them."""
        d = self.desktop
        d.park_mouse()
        x, y, width, _ = d.geometry(self.main)
        top = y + 2
        height = self.menu_height - 4
        data = subprocess.run(["import", "-window", "root", "-crop", "%dx%d+%d+%d" % (width, height, x, top),
                               "-depth", "8", "gray:-"], env=d.env, stdout=subprocess.PIPE,
                              stderr=subprocess.DEVNULL, timeout=deadline(20)).stdout
        check(len(data) == width * height, "could not read the menu bar's pixels")
        dark = [any(data[r * width + c] < 110 for r in range(height)) for c in range(width)]
        items, start, gap = [], None, 0
        for c, is_dark in enumerate(dark + [False] * 12):
            if is_dark:
                if start is None:
                    start = c
                gap = 0
                end = c
            elif start is not None:
                gap += 1
                if gap > 7:
                    items.append((x + (start + end) // 2, y + self.menu_height // 2))
                    start = None
        return items

    def click_menu(self, index):
        items = self.menu_items()
        check(len(items) >= 4, "found %d menu bar captions, expected 4" % len(items))
        self.desktop.click(*items[index])

    def read_box(self, name):
        """The text of the postcode or suburb box, selected whole with a triple click and read
        from the primary selection. When nothing is selected the box must be there and empty: a
        click that missed it selects nothing as well, so a right click at the same point must
        open a text box's menu."""
        d = self.desktop
        point = self.point(name, dx=6)
        text = d.select_text_at(*point)
        if text is None:
            check(d.text_box_at(*point, pid=self.pid),
                  "a triple click on the %s selected nothing, and a right click there opens no text"
                  " box's menu: there is no text box at %r" % (name, point))
            text = ""
        return text

    def end(self):
        """Closes the main window as the user does (Alt+F4, which openbox turns into a close
        request; see Desktop.close_by_keyboard) and waits for the program to end. The window
        gone is the sign that the program took the request; it then has the whole of a
        deadline to end (a sanitized build looks for leaks on its way out)."""
        d = self.desktop
        d.close_by_keyboard(self.main, "the main window",
                            lambda: self.process.poll() is not None
                            or not d.windows(MAIN_TITLE, pid=self.pid))
        try:
            self.process.wait(timeout=deadline(10))
        except subprocess.TimeoutExpired:
            raise CaseFailure("the program did not end after its main window was closed")
        return self.process.returncode

    def close_window(self, wid, what):
        """Closes one of the program's windows with its close box, as the clerk does (Alt+F4,
        which openbox turns into a close request; see Desktop.close_by_keyboard)."""
        d = self.desktop
        d.close_by_keyboard(wid, what, lambda: d.gone(wid, what))

    def processor_time(self):
        """The seconds of processor time the program has used so far, all its threads; None once
        it has ended."""
        fields = stat_fields("/proc/%d/stat" % self.pid)
        # utime and stime, in clock ticks.
        return None if fields is None else (int(fields[11]) + int(fields[12])) / os.sysconf("SC_CLK_TCK")

    def stopped(self):
        """Whether every thread of the program is stopped (by SIGSTOP)."""
        try:
            tasks = os.listdir("/proc/%d/task" % self.pid)
        except (FileNotFoundError, ProcessLookupError):
            return False
        states = []
        for task in tasks:
            fields = stat_fields("/proc/%d/task/%s/stat" % (self.pid, task))
            if fields is None:
                return False
            states.append(fields[0])
        return bool(states) and all(state in ("T", "t") for state in states)

    @contextlib.contextmanager
    def held(self):
        """Holds the program up for as long as the block runs, as a slow disk or swapping would
        (SIGSTOP, then SIGCONT): the keys typed meanwhile wait for it in the X server's queue, and
        it reads them all at once when it goes on. The block runs once every thread of the
        program has stopped."""
        os.kill(self.pid, signal.SIGSTOP)
        try:
            wait_for(self.stopped, "the program to be held up")
            yield
        finally:
            os.kill(self.pid, signal.SIGCONT)

    def kill(self):
        """Ends the program at once (SIGKILL), as a power cut or a crash would."""
        if self.process.poll() is None:
            self.process.kill()
            self.process.wait()
            self.killed = True
        self.log.flush()
        self.errors.flush()

    def output(self):
        self.log.flush()
        with open(self.log.name, errors="replace") as f:
            return f.read()

    def unexpected_errors(self):
        """The lines of the program's error output that are not known platform noise."""
        self.errors.flush()
        with open(self.errors.name, errors="replace") as f:
            lines = f.read().splitlines()
        return [line for line in lines
                if line.strip() and not any(re.fullmatch(noise, line) for noise in PLATFORM_NOISE)]

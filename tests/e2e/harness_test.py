#!/usr/bin/env python3
"""Tests of the end-to-end harness itself, each run against the built kestrova as a case is
(see run_case.py, whose command line it takes):

    harness_test.py --kestrova build/kestrova --artifacts DIR [--deadline-scale N] TEST

Each test puts the harness on a desktop that a busy machine may give it, and checks that the
cases still see the program as it is.
"""

import os
import shutil
import signal
import subprocess
import sys
import threading
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

import harness  # noqa: E402
from harness import MAIN_TITLE, Desktop, _XEvent, check  # noqa: E402
import run_case  # noqa: E402


class StoppedAsItAnnouncesItself:
    """Stops the window manager (SIGSTOP) the instant it announces itself on the root window
    (_NET_SUPPORTING_WM_CHECK), and lets it go on (SIGCONT) once a window with one of the titles
    given exists, or after timeout seconds at the latest. The window's request to be shown, made
    as the window is made, thereby reaches the window manager while it is still starting, as a
    busy machine may have it.

    An X client of the test's own watches the root window's properties from the moment it is
    made, before the window manager starts."""

    PROPERTY_CHANGE_MASK = 1 << 22
    PROPERTY_NOTIFY = 28

    def __init__(self, display, env, titles, timeout=30.0):
        x = self.x = harness.xlib()
        self.env = env
        self.titles = titles
        self.deadline = time.monotonic() + harness.deadline(timeout)
        # Whether the window manager was stopped, and the title of the window that let it go on.
        self.stopped = False
        self.let_go_by = None
        self.display = x.XOpenDisplay(display.encode())
        check(self.display, "cannot open the display %s to watch the window manager start" % display)
        x.XSelectInput(self.display, x.XDefaultRootWindow(self.display), self.PROPERTY_CHANGE_MASK)
        self.announcement = x.XInternAtom(self.display, b"_NET_SUPPORTING_WM_CHECK", 0)
        # Watching from now on.
        x.XSync(self.display, 0)
        self.thread = None

    def watch(self, wm):
        """Watches for the announcement of the window manager started as process wm."""
        self.wm = wm
        self.thread = threading.Thread(target=self._watch, daemon=True)
        self.thread.start()

    def _announced(self):
        event = _XEvent()
        while harness.next_event(self.x, self.display, event, self.deadline):
            if event.type == self.PROPERTY_NOTIFY and event.xproperty.atom == self.announcement:
                return True
        return False

    def _window_titled(self):
        for title in self.titles:
            found = subprocess.run(["xdotool", "search", "--name", "^%s$" % title], env=self.env,
                                   stdout=subprocess.PIPE, stderr=subprocess.DEVNULL)
            if found.stdout.split():
                return title
        return None

    def _watch(self):
        try:
            if not self._announced():
                return
            os.kill(self.wm.pid, signal.SIGSTOP)
            self.stopped = True
            while time.monotonic() < self.deadline and self.let_go_by is None:
                self.let_go_by = self._window_titled()
                time.sleep(0.01)
        finally:
            if self.stopped:
                os.kill(self.wm.pid, signal.SIGCONT)
            self.x.XCloseDisplay(self.display)

    def end(self):
        """Waits for the watch to be over, and the window manager going on."""
        if self.thread:
            self.thread.join()


class WindowManagerStoppedAsItStarts(Desktop):
    """A desktop whose window manager is stopped the instant it announces itself, and goes on
    only once a window titled as the program's main window, or as the window with which the
    harness sees the window manager's loop run, has been made."""

    stop = None

    def _launch_window_manager(self):
        self.stop = StoppedAsItAnnouncesItself(self.display, self.env, (MAIN_TITLE, harness.PROBE_TITLE))
        wm = super()._launch_window_manager()
        self.stop.watch(wm)
        return wm

    def close(self):
        if self.stop:
            self.stop.end()
        super().close()


def program_shown_by_a_window_manager_stopped_as_it_starts(desktop):
    """The program's window is shown although the window manager was stopped as it announced
    itself: the harness starts the program only once the window manager's loop runs."""
    program = desktop.start()
    try:
        program.wait_main()
    finally:
        print("the window manager was %s; it went on once a window titled %r was made"
              % ("stopped as it announced itself" if desktop.stop.stopped else "never stopped",
                 desktop.stop.let_go_by))
    check(desktop.stop.stopped, "the window manager was never stopped, so this test shows nothing")
    program.end()


# What xwininfo prints when the window it reads is destroyed between two of its requests: its
# first request found the window, a later one (the window's coordinates on the screen, the
# frame that the window manager put round it) found none.
DESTROYED_WHILE_READ = {
    "coordinates": "X Error: 3: Bad Window: 0x%x\n  Request Major code: 40\n"
                   "xwininfo: error: Can't get translated coordinates.\n",
    "frame": "X Error: 9: Bad Drawable: 0x%x\n  Request Major code: 14\n"
             "  Request serial number: 11\nxwininfo: error: Can't get frame geometry.\n",
}


def a_window_destroyed_while_xwininfo_reads_it_is_seen_gone(desktop):
    """A window destroyed while xwininfo reads it is seen closed, not taken for an id xwininfo
    cannot read: for each way the reading can be cut short, a window of the test's own is shown,
    then destroyed, and the first reading after that answers as a reading cut short does (a
    stand-in for xwininfo, first on the desktop's PATH, which then hands on to xwininfo)."""
    x = harness.xlib()
    connection = x.XOpenDisplay(desktop.display.encode())
    check(connection, "cannot open the display %s" % desktop.display)
    real = shutil.which("xwininfo")
    check(real, "xwininfo is not installed")
    stand_in = os.path.join(desktop.bin, "xwininfo")
    answered = os.path.join(desktop.root, "xwininfo-cut-short")
    try:
        for how, words in DESTROYED_WHILE_READ.items():
            window = x.XCreateSimpleWindow(connection, x.XDefaultRootWindow(connection),
                                           0, 0, 40, 40, 0, 0, 0)
            x.XMapWindow(connection, window)
            x.XSync(connection, 0)
            desktop.saw(window)
            harness.wait_for(lambda: not desktop.gone(window, "the test's window") or None,
                             "the test's window to be shown")
            with open(stand_in + ".words", "w") as f:
                f.write(words % window)
            with open(stand_in, "w") as f:
                f.write('#!/bin/sh\n'
                        'if [ ! -e "%s" ]; then\n'
                        '  : > "%s"; cat "%s.words" >&2; exit 1\n'
                        'fi\n'
                        'exec "%s" "$@"\n' % (answered, answered, stand_in, real))
            os.chmod(stand_in, 0o755)
            x.XDestroyWindow(connection, window)
            x.XSync(connection, 0)
            desktop.wait_gone(window, "the test's window destroyed as its %s were read" % how)
            check(os.path.exists(answered), "xwininfo was never answered for as cut short (%s), so"
                  " this shows nothing" % how)
            os.remove(answered)
            os.remove(stand_in)
    finally:
        if os.path.exists(stand_in):
            os.remove(stand_in)
        x.XCloseDisplay(connection)


TESTS = {
    "program_shown_by_a_window_manager_stopped_as_it_starts":
        (WindowManagerStoppedAsItStarts, program_shown_by_a_window_manager_stopped_as_it_starts),
    "a_window_destroyed_while_xwininfo_reads_it_is_seen_gone":
        (Desktop, a_window_destroyed_while_xwininfo_reads_it_is_seen_gone),
}


def main():
    args = run_case.arguments().parse_args()
    if args.list:
        print("\n".join(TESTS))
        return 0
    if args.case not in TESTS:
        print("unknown test %r; tests: %s" % (args.case, ", ".join(TESTS)))
        return 2
    desktop_class, test = TESTS[args.case]
    return run_case.run(args, test, desktop_class)


if __name__ == "__main__":
    sys.exit(main())

#!/usr/bin/env python3
"""Tests of the end-to-end harness itself, each run against the built kestrova as a case is
(see run_case.py, whose command line it takes):

    harness_test.py --kestrova build/kestrova --artifacts DIR [--deadline-scale N] TEST

Each test puts the harness on a desktop that a busy machine may give it, and checks that the
cases still see the program as it is.
"""

import os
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


TESTS = {
    "program_shown_by_a_window_manager_stopped_as_it_starts":
        (WindowManagerStoppedAsItStarts, program_shown_by_a_window_manager_stopped_as_it_starts),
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

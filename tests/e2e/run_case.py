#!/usr/bin/env python3
"""Runs one end-to-end case against the built kestrova:

    run_case.py --kestrova build/kestrova --sync-gate build/tests/e2e/libkestrova_sync_gate.so \
        --artifacts DIR [--deadline-scale N] CASE

--sync-gate is needed only by the cases that act at one moment of an entry's write or of a
reading of the survey. --deadline-scale gives every deadline of the harness and of the case N
times its room (harness.DEADLINE_SCALE): the sanitized build gives it, as its program runs
several times slower.

On a failure it keeps a screenshot, the program's output and its folder under DIR/CASE and
prints their paths. A case that this machine cannot run says why and ends with status 77, which
ctest counts as skipped.
"""

import argparse
import os
import shutil
import sys
import time
import traceback

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

from cases import CASES  # noqa: E402
import harness  # noqa: E402
from harness import SKIPPED_STATUS, CaseFailure, CaseSkipped, Desktop  # noqa: E402

NEEDED = ["Xvfb", "openbox", "xdotool", "xwininfo", "xprop", "xclip", "sqlite3", "import"]


def arguments():
    """The command line of run_case.py, which the harness's own tests share."""
    parser = argparse.ArgumentParser()
    parser.add_argument("--kestrova", required=True)
    parser.add_argument("--sync-gate")
    parser.add_argument("--artifacts", required=True)
    parser.add_argument("--deadline-scale", type=float, default=1.0)
    parser.add_argument("--list", action="store_true")
    parser.add_argument("case", nargs="?")
    return parser


def main():
    args = arguments().parse_args()
    if args.list:
        print("\n".join(CASES))
        return 0
    if args.case not in CASES:
        print("unknown case %r; cases: %s" % (args.case, ", ".join(CASES)))
        return 2
    return run(args, CASES[args.case])


def run(args, case, desktop_class=Desktop):
    """Runs case (a function given the desktop) on a desktop_class made for args.case; the
    status to end with."""
    missing = [tool for tool in NEEDED if not shutil.which(tool)]
    if missing:
        print("missing %s: run ./scripts/setup to install what the end-to-end tests need"
              % ", ".join(missing))
        return 1
    harness.DEADLINE_SCALE = args.deadline_scale
    artifacts = os.path.join(os.path.abspath(args.artifacts), args.case)
    shutil.rmtree(artifacts, ignore_errors=True)

    started = time.monotonic()
    desktop = None
    failure = None
    skipped = None
    ran = False
    try:
        desktop = desktop_class(args.case, os.path.abspath(args.kestrova), artifacts,
                                os.path.abspath(args.sync_gate) if args.sync_gate else None)
        case(desktop)
        ran = True
        # Every case: how each program ended, and what it wrote to its error output.
        desktop.check_programs()
    except CaseSkipped as reason:
        skipped = str(reason)
    except CaseFailure as error:
        failure = str(error)
    except Exception:
        failure = traceback.format_exc()
    if failure and desktop and not ran:
        # A case that failed on its own checks may have met a program that complained first.
        for program in desktop.programs:
            for line in program.unexpected_errors():
                print("  %s wrote: %s" % (program.label, line))
    try:
        if failure:
            print("FAILED: %s" % failure)
            if desktop:
                for path in desktop.keep_evidence():
                    print("  kept: %s" % path)
    finally:
        if desktop:
            desktop.close()
    if skipped:
        print("SKIPPED: %s" % skipped)
    print("%s took %.1f s" % (args.case, time.monotonic() - started))
    if skipped:
        return SKIPPED_STATUS
    return 1 if failure else 0


if __name__ == "__main__":
    sys.exit(main())

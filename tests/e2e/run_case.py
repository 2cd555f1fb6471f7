#!/usr/bin/env python3
"""Runs one end-to-end case against the built kestrova:

    run_case.py --kestrova build/kestrova --artifacts DIR [--expected-failures FILE] CASE

On a failure it keeps a screenshot, the program's output and its folder under DIR/CASE and
prints their paths. A case named in the expected-failures file must fail: it then passes, and
it fails once it passes, so that the list is emptied as soon as the faults are mended.
"""

import argparse
import os
import shutil
import sys
import time
import traceback

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

from cases import CASES  # noqa: E402
from harness import CaseFailure, Desktop  # noqa: E402

NEEDED = ["Xvfb", "openbox", "xdotool", "xwininfo", "xprop", "xclip", "sqlite3", "import"]


def expected_failures(path):
    names = set()
    if path and os.path.exists(path):
        with open(path) as f:
            for line in f:
                name = line.split("#", 1)[0].strip()
                if name:
                    names.add(name)
    return names


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--kestrova", required=True)
    parser.add_argument("--artifacts", required=True)
    parser.add_argument("--expected-failures")
    parser.add_argument("--list", action="store_true")
    parser.add_argument("case", nargs="?")
    args = parser.parse_args()
    if args.list:
        print("\n".join(CASES))
        return 0
    if args.case not in CASES:
        print("unknown case %r; cases: %s" % (args.case, ", ".join(CASES)))
        return 2
    missing = [tool for tool in NEEDED if not shutil.which(tool)]
    if missing:
        print("missing %s: run ./scripts/setup to install what the end-to-end tests need"
              % ", ".join(missing))
        return 1
    expected = args.case in expected_failures(args.expected_failures)
    artifacts = os.path.join(os.path.abspath(args.artifacts), args.case)
    shutil.rmtree(artifacts, ignore_errors=True)

    started = time.monotonic()
    desktop = None
    failure = None
    try:
        desktop = Desktop(args.case, os.path.abspath(args.kestrova), artifacts)
        CASES[args.case](desktop)
    except CaseFailure as error:
        failure = str(error)
    except Exception:
        failure = traceback.format_exc()
    try:
        if failure:
            print("FAILED: %s" % failure)
            if desktop:
                for path in desktop.keep_evidence():
                    print("  kept: %s" % path)
    finally:
        if desktop:
            desktop.close()
    print("%s took %.1f s" % (args.case, time.monotonic() - started))

    if expected:
        if failure:
            print("expected failure (listed in %s): the case fails as the fault predicts" % args.expected_failures)
            return 0
        print("UNEXPECTED PASS: %s is listed in %s but passes; remove it from the list"
              % (args.case, args.expected_failures))
        return 1
    return 1 if failure else 0


if __name__ == "__main__":
    sys.exit(main())

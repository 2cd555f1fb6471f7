#!/usr/bin/env python3
"""Checks that every test of a build carries its settings as ctest reads them
(ctest --show-only=json-v1): a time limit, and the environment entries given.

    check_settings.py --ctest CTEST --build DIR --each ENTRY... --googletest ENTRY...
                      --googletest-processors N

Every test must have a TIMEOUT and every entry given after --each in its ENVIRONMENT; a test of a
GoogleTest program (one run with --gtest_filter) must have the entries given after --googletest
as well, and take the processors given (PROCESSORS, one where the property is not set); and an
end-to-end case (label e2e) must take one of ctest's desktops (RESOURCE_GROUPS), which ctest must
find by itself in the resource file the build names, with no option on its command line: a test
of its own, beside the build's, asks for a desktop and is told which one it was given. A test
without them would run without the sanitizers' settings, with no limit, or beside more desktops
or more of the sanitized build's tests than the machine holds, and nothing else would tell: ctest
with no resource file runs a test that asks for a resource as if it asked for none.
"""

import argparse
import json
import os
import subprocess
import sys
import tempfile


def takes_a_desktop(properties):
    """Whether a test asks ctest for one of its desktops (RESOURCE_GROUPS desktops:1), so that
    ctest runs no more end-to-end cases at once than it has desktops."""
    return any(requirement.get(".type") == "desktops" and requirement.get("slots") == 1
               for group in properties.get("RESOURCE_GROUPS", [])
               for requirement in group.get("requirements", []))


PROBE = "settings_desktop_probe"


def desktop_given(ctest, folder):
    """The desktop ctest gives a test of its own that asks for one, run beside the build's tests
    in folder, as ctest tells it in the test's environment: empty when ctest read no resource
    file, and so would run every end-to-end case at once that -j allows."""
    with open(os.path.join(folder, "CTestTestfile.cmake"), "a") as f:
        f.write("add_test(%s [==[%s]==] -c [==[import os; print('desktop' + ' given: [%%s]' %% "
                "os.environ.get('CTEST_RESOURCE_GROUP_0_DESKTOPS', ''))]==])\n"
                "set_tests_properties(%s PROPERTIES RESOURCE_GROUPS desktops:1)\n"
                % (PROBE, sys.executable, PROBE))
    run = subprocess.run([ctest, "-R", "^%s$" % PROBE, "-V"], cwd=folder,
                         stdout=subprocess.PIPE, stderr=subprocess.STDOUT, timeout=50)
    output = run.stdout.decode(errors="replace")
    # ctest -V shows the command as well, which spells the words apart.
    for line in output.splitlines():
        if "desktop given: [" in line:
            return line.split("desktop given: [", 1)[1].rstrip("]")
    return ""


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--ctest", required=True)
    parser.add_argument("--build", required=True)
    parser.add_argument("--each", nargs="*", default=[])
    parser.add_argument("--googletest", nargs="*", default=[])
    parser.add_argument("--googletest-processors", type=int, default=1)
    args = parser.parse_args()
    # ctest, even when it only shows the tests, writes its log into the folder it is run in, which
    # for this build is that of the ctest that runs this check: it is run in a folder of its own
    # whose tests are the build's.
    with tempfile.TemporaryDirectory() as folder:
        with open(os.path.join(folder, "CTestTestfile.cmake"), "w") as f:
            f.write("subdirs([==[%s]==])\n" % os.path.abspath(args.build))
        shown = subprocess.run([args.ctest, "--show-only=json-v1"], cwd=folder,
                               stdout=subprocess.PIPE, stderr=subprocess.PIPE, timeout=50)
        desktop = desktop_given(args.ctest, folder) if shown.returncode == 0 else ""
    if shown.returncode != 0:
        print("ctest --show-only=json-v1 failed: %s" % shown.stderr.decode(errors="replace"))
        return 1
    tests = json.loads(shown.stdout)["tests"]
    problems = []
    googletest = 0
    for test in tests:
        properties = {p["name"]: p["value"] for p in test.get("properties", [])}
        wanted = list(args.each)
        if any(arg.startswith("--gtest_filter=") for arg in test.get("command", [])):
            googletest += 1
            wanted += args.googletest
            processors = int(properties.get("PROCESSORS", 1))
            if processors != args.googletest_processors:
                problems.append("%s takes %d of ctest's processors, not %d"
                                % (test["name"], processors, args.googletest_processors))
        missing = [entry for entry in wanted if entry not in properties.get("ENVIRONMENT", [])]
        if missing:
            problems.append("%s runs without %s" % (test["name"], ", ".join(missing)))
        if not properties.get("TIMEOUT"):
            problems.append("%s has no time limit" % test["name"])
        if "e2e" in properties.get("LABELS", []) and not takes_a_desktop(properties):
            problems.append("%s runs on a desktop without taking one of ctest's desktops" % test["name"])
    if not desktop:
        problems.append("ctest, run with no option naming a resource file, reads no desktops from the "
                        "build's own: it would run every end-to-end case at once that -j allows")
    if not googletest:
        problems.append("no test of a GoogleTest program was found: are the test programs built?")
    for problem in problems:
        print(problem)
    print("%d tests, %d of them of GoogleTest programs: %s"
          % (len(tests), googletest, "%d problems" % len(problems) if problems else "every one has its settings"))
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main())

#!/usr/bin/env python3
"""Runs the product scan over the planted sources in
tests/fixtures/productscan: every line there marked "// expect: <rule>" must
be reported, with that rule, and nothing else; the look-alikes in strings,
characters and comments must scan clean.

    python3 -B productscan_selftest.py <fixture folder>
"""

import contextlib
import io
import os
import re
import subprocess
import sys

sys.dont_write_bytecode = True
HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
import productscan  # noqa: E402

EXPECT = re.compile(r"//\s*expect:\s*([\w-]+)\s*$")
FINDING = re.compile(r"^(\S+):(\d+): ([\w-]+): .+$")

ALLOWED = [
    productscan.Allowed("parsing-reader", "planted/Allowed.cpp", "the self-test allows it"),
    productscan.Allowed("parsing-reader", "lookalike/NotParsing.cpp", "stale: the file parses nothing"),
]


def expected(root, folder):
    found = set()
    for directory, _, names in os.walk(os.path.join(root, folder)):
        for name in names:
            full = os.path.join(directory, name)
            path = os.path.relpath(full, root).replace(os.sep, "/")
            with open(full, encoding="utf-8") as f:
                for number, line in enumerate(f, 1):
                    m = EXPECT.search(line)
                    if m:
                        found.add((path, number, m.group(1)))
    return found


def run(root, folders, allowed):
    out = io.StringIO()
    with contextlib.redirect_stdout(out):
        code = productscan.main(["--root", root] + folders, allowed=allowed)
    return code, out.getvalue().splitlines()


def main():
    root = sys.argv[1]
    failures = []

    # The planted faults and the allow-list: exactly the marked lines, the
    # stale entry, not the allowed file.
    want = expected(root, "planted") | {("lookalike/NotParsing.cpp", 1, "allow-list")}
    code, lines = run(root, ["planted", "lookalike"], ALLOWED)
    got = set()
    for line in lines[:-1]:
        m = FINDING.match(line)
        if not m:
            failures.append("not a finding line: %r" % line)
            continue
        got.add((m.group(1), int(m.group(2)), m.group(3)))
    for path, number, rule in sorted(want - got):
        failures.append("missed: %s:%d: %s" % (path, number, rule))
    for path, number, rule in sorted(got - want):
        failures.append("reported but not planted: %s:%d: %s" % (path, number, rule))
    if code != 1:
        failures.append("exit code %d with findings, want 1" % code)
    if not lines or not lines[-1].startswith("productscan: %d finding(s)" % len(want)):
        failures.append("summary line %r does not count %d findings" % (lines[-1] if lines else "", len(want)))

    # The look-alikes alone, through the command line as CTest runs it.
    result = subprocess.run([sys.executable, "-B", os.path.join(HERE, "productscan.py"), "--root", root,
                             "lookalike"], stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True)
    if result.returncode != 0 or not result.stdout.startswith("productscan: no findings"):
        failures.append("look-alikes not clean (exit %d):\n%s" % (result.returncode, result.stdout))

    # A folder that is not there is an error, never a clean scan.
    with contextlib.redirect_stderr(io.StringIO()):
        code, _ = run(root, ["nowhere"], [])
    if code != 2:
        failures.append("a missing folder gave exit code %d, want 2" % code)

    for f in failures:
        print("[productscan_selftest] " + f)
    print("[productscan_selftest] %s: %d planted finding(s) checked"
          % ("failed" if failures else "passed", len(want)))
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())

#!/usr/bin/env python3
# SPDX-License-Identifier: Apache-2.0
"""Plants faults in the sources one at a time and runs the suite on each.

Each fault is one small change to one line: a comparison flipped or
loosened, a condition negated, && and || swapped, true and false swapped,
a whole-number constant changed by one, or a statement deleted. Per folder,
a fixed number of them is chosen with a fixed seed, so that two runs plant
the same faults. A fault whose source does not build is replaced by another;
the build must not be what catches it.

Run in a clean checkout of its own (a git worktree), never the one you work
in: it rewrites the sources and puts each back afterwards. As root, the
suite runs in a process namespace of its own, so that a fault that makes
the probe end the wrong processes ends none outside it. The suite must pass
there before any fault is planted.

  scripts/plant-faults.py [--seed N] [--build DIR] [FOLDER=COUNT ...]

The default counts are probe=100 sim=50 runtime=60 plugin+vxutils=40. For
each folder it prints the faults caught, those no test caught, and a line
per missed fault (file, line, change) for review: some cannot be observed
(a bound that is never reached, a message's width), the rest need a test.
"""

import argparse
import random
import re
import subprocess
import sys
from pathlib import Path

DEFAULT_COUNTS = {"probe": 100, "sim": 50, "runtime": 60, "plugin+vxutils": 40}

# Each operator: a pattern found in a line of code and what replaces it.
SWAPS = [
    (" == ", " != "),
    (" != ", " == "),
    (" <= ", " < "),
    (" >= ", " > "),
    (" < ", " <= "),
    (" > ", " >= "),
    (" && ", " || "),
    (" || ", " && "),
    ("true", "false"),
    ("false", "true"),
    ("if (!", "if ("),
]
NUMBER = re.compile(r"(?<![\w.])(\d+)(?![\w.])")
STATEMENT = re.compile(r"^\s+[A-Za-z_:][\w:.\->()\[\], ]*(\(.*\)|=.*|\+\+|--);\s*$")


def code_of(line):
    """The line without its comment and string literals, or None."""
    stripped = line.strip()
    if not stripped or stripped.startswith(("//", "#", "*", "/*")):
        return None
    line = re.sub(r'"(\\.|[^"\\])*"', '""', line)
    line = re.sub(r"'(\\.|[^'\\])*'", "''", line)
    return line.split("//")[0]


def candidates(files):
    """Every (file, line number, old text, new text) change possible."""
    found = []
    for path in files:
        for number, line in enumerate(path.read_text().splitlines(), start=1):
            code = code_of(line)
            if code is None:
                continue
            for old, new in SWAPS:
                at = code.find(old)
                if at >= 0 and line.find(old) == at:
                    found.append((path, number, old, new))
            for match in NUMBER.finditer(code):
                value = match.group(1)
                if line[match.start():match.end()] == value:
                    found.append((path, number, value, str(int(value) + 1)))
            if STATEMENT.match(code) and not code.strip().startswith("return"):
                found.append((path, number, line.strip(), ""))
    return found


def apply(change):
    path, number, old, new = change
    lines = path.read_text().splitlines(keepends=True)
    line = lines[number - 1]
    if new == "" and line.strip() == old:
        lines[number - 1] = "\n"
    else:
        lines[number - 1] = line.replace(old, new, 1)
    path.write_text("".join(lines))


def run(command, timeout):
    # In a session of its own: a fault that makes the probe signal its own
    # process group (kill(0), a pid left 0) ends the suite, not this script.
    try:
        return subprocess.run(command, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
                              timeout=timeout, start_new_session=True).returncode
    except subprocess.TimeoutExpired:
        return -1


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--seed", type=int, default=2026)
    parser.add_argument("--build", default="build/default")
    parser.add_argument("counts", nargs="*", help="FOLDER=COUNT, folders joined by +")
    options = parser.parse_args()
    counts = dict(DEFAULT_COUNTS) if not options.counts else {}
    for item in options.counts:
        folder, _, count = item.partition("=")
        counts[folder] = int(count)
    root = Path.cwd()
    if run(["git", "diff", "--quiet"], 60) != 0:
        sys.exit("plant-faults: the checkout has changes; run it in a clean one")
    if run(["ninja", "-C", options.build], 1800) != 0:
        sys.exit("plant-faults: the build fails before any fault is planted")
    # A planted fault can make the probe end processes it never started
    # (a stale pid, or -1): where it may, the suite runs in a process
    # namespace of its own, whose processes are all it can reach.
    sandbox = ["unshare", "--pid", "--fork", "--mount-proc"]
    if run(sandbox + ["true"], 60) != 0:
        sandbox = ["setsid", "--wait"]
    # A fault that makes a test wait for ever costs the time-out on every
    # test it touches: the longest test takes well under a tenth of it.
    suite = sandbox + ["ctest", "--test-dir", options.build, "--timeout", "120", "-Q"]
    # A test that fails without any fault would count every fault as
    # caught: the suite must pass as it stands, where the faults will run.
    if run(suite + ["--parallel", "15"], 1800) != 0:
        sys.exit("plant-faults: the suite fails before any fault is planted; "
                 "run it as above to see which test")
    summary = []
    for group, count in counts.items():
        files = sorted(p for folder in group.split("+")
                       for p in (root / folder).rglob("*.cpp"))
        pool = candidates(files)
        random.Random(options.seed).shuffle(pool)
        caught, missed = 0, []
        planted = 0
        for change in pool:
            if planted == count:
                break
            original = change[0].read_text()
            apply(change)
            try:
                if run(["ninja", "-C", options.build], 900) != 0:
                    continue
                planted += 1
                status = run(suite + ["--parallel", "15", "--stop-on-failure"], 1800)
                # A test that fails once may have failed for the machine's
                # load: the fault counts as caught when the failed tests
                # fail again, alone.
                verdict = "MISSED"
                if status != 0:
                    # One of them failing again is enough.
                    again = run(suite + ["--rerun-failed", "--stop-on-failure", "--parallel", "4"],
                                1800)
                    verdict = "caught" if again != 0 else "MISSED (failed once)"
                if verdict == "caught":
                    caught += 1
                else:
                    missed.append(change)
                where = f"{change[0].relative_to(root)}:{change[1]}"
                print(f"{group} {planted}/{count} {verdict} "
                      f"{where}: {change[2]!r} -> {change[3]!r}", flush=True)
            finally:
                change[0].write_text(original)
        summary.append((group, planted, caught, missed))
    run(["ninja", "-C", options.build], 1800)
    print("\n| Folder | planted | caught | missed |\n|---|---|---|---|")
    for group, planted, caught, missed in summary:
        print(f"| {group} | {planted} | {caught} | {len(missed)} |")
    for group, _, _, missed in summary:
        for path, number, old, new in missed:
            print(f"missed {group}: {path.relative_to(root)}:{number}: {old!r} -> {new!r}")


if __name__ == "__main__":
    main()

#!/usr/bin/env python3
# SPDX-License-Identifier: Apache-2.0
"""Holds every #include of the parts' sources to the table "The parts" of
docs/architecture.md: a file may include its own part's headers and those
of the parts (or single headers) its row names under "May include".
Prints each include that crosses the table and exits 1; exits 0 when none
does. An include is found as the compiler finds a quoted one: beside the
file first, then in the folders of the parts."""
import os
import re
import subprocess
import sys

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
DOC = os.path.join(ROOT, "docs", "architecture.md")


def table():
    """{folder: [allowed folder or file, ...]} from the parts' table."""
    rows = {}
    text = open(DOC, encoding="utf-8").read()
    section = text[text.index("## The parts"):]
    section = section[:section.index("\n\n", section.index("|---"))]
    for line in section.splitlines()[3:]:
        cells = [cell.strip() for cell in line.strip("|").split("|")]
        folder = cells[1].strip("`").rstrip("/")
        allowed = re.findall(r"`([^`]+)`", cells[3])
        rows[folder] = [entry.rstrip("/") for entry in allowed]
    return rows


def part_of(path, folders):
    """The folder of the part `path` belongs to: the longest that holds it,
    where a folder of a part holds its subfolders' files only when those
    are no part of their own (plugin/ holds plugin/src/)."""
    best = None
    for folder in folders:
        if path.startswith(folder + "/") and (best is None or len(folder) > len(best)):
            best = folder
    return best


def allows(entry, target, target_part, rows):
    """Whether the row's entry `entry` names the header `target`: a part's
    folder names that part's own files, another folder (runtime/include)
    the files below it, a file itself."""
    if entry in rows:
        return target_part == entry
    return target == entry or target.startswith(entry + "/")


def main():
    rows = table()
    files = subprocess.run(["git", "ls-files", "*.h", "*.cpp", "*.c"], cwd=ROOT, check=True,
                           capture_output=True, text=True).stdout.split()
    headers = {}
    for path in files:
        if part_of(path, rows) and path.endswith(".h"):
            headers.setdefault(os.path.basename(path), []).append(path)
    crossings = []
    for path in files:
        part = part_of(path, rows)
        if part is None:
            continue
        own = os.path.dirname(path)
        for number, line in enumerate(open(os.path.join(ROOT, path), encoding="utf-8"), 1):
            found = re.match(r'\s*#\s*include\s+"([^"]+)"', line)
            if not found:
                continue
            name = found.group(1)
            beside = os.path.normpath(os.path.join(own, name))
            candidates = [beside] if beside in files else headers.get(os.path.basename(name), [])
            if not candidates:
                continue  # generated, or a system header in quotes
            target = candidates[0]
            target_part = part_of(target, rows)
            allowed = rows[part]
            if target_part == part or any(allows(entry, target, target_part, rows)
                                          for entry in allowed):
                continue
            crossings.append(f"{path}:{number}: includes {target} ({target_part}/), "
                             f"which the row of {part}/ does not name")
    for crossing in crossings:
        print(crossing)
    print(f"includes: {len(files)} files held to the table of docs/architecture.md, "
          f"{len(crossings)} crossing it")
    return 1 if crossings else 0


if __name__ == "__main__":
    sys.exit(main())

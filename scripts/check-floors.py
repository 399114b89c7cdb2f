#!/usr/bin/env python3
"""No folder of the production code includes a folder on a higher floor.

The floors, lowest first, are the layout table of the design notes: a folder
may include its own floor and those below. A `ui/` subfolder counts one floor
above its folder and below the next floor, so a library's logic never reaches
its own windows and a library's windows never reach the main window's. Every
`#include "folder/..."` of a production file (everything but tests/, bench/,
fuzz/, tools/ and build folders) is checked; an include that climbs is printed
as FILE:LINE with both floors, unless the header is on SHORT_LIST below with
its reason.

Usage: check-floors.py [--root DIR]
Exit status: 0 when nothing climbs, 1 otherwise.
"""

import argparse
import os
import re
import sys

# Longest prefix wins: a subfolder may sit on another floor than its parent.
FLOORS = {
    "platform": 1,
    "motionlib": 1,
    "foundation": 2,
    "settings": 3,
    "desk": 3,
    "appcore": 3,
    "gerber": 4,
    "interpreter": 4,
    "geometry": 5,
    "project": 6,
    "tooltables": 7,
    "toolpaths": 8,
    "gcodegen": 8,
    "output": 9,
    "machine": 9,
    "importui": 9,
    "importers": 9,
    "odb": 9,
    "editing": 9,
    "mainwindow": 10,
}

# Headers of plain records (structs, enums, constants, no code) that a lower
# floor may include because moving them down would split their subsystem.
# Header path -> reason.
SHORT_LIST = {
    "tooltables/ToolRecords.h": "the tool records a drill layer stores in the project file; "
    "the readers and the project file share them with the tool tables they belong to",
    "importui/ExtDefAppInfo.h": "the number format and aperture list of an import profile, "
    "which the missing-apertures dialog of the Gerber reader fills in",
}

# A ui/ folder sits half a floor up: above its own logic, below the next floor.
UI_STEP = 0.5
NOT_PRODUCTION = ("tests", "bench", "fuzz", "tools", "resources", "examples", "scripts", "cmake")
INCLUDE = re.compile(r'^\s*#\s*include\s+"([^"]+)"')


def floor_of(path):
    """The floor of a source path relative to the root, or None outside the table."""
    parts = path.split("/")
    best = None
    for length in range(len(parts), 0, -1):
        prefix = "/".join(parts[:length])
        if prefix in FLOORS:
            best = FLOORS[prefix]
            # A ui/ folder anywhere below the matched folder sits one floor up.
            if "ui" in parts[length:-1]:
                best += UI_STEP
            break
    return best


def production_files(root):
    for top in sorted(os.listdir(root)):
        full = os.path.join(root, top)
        if not os.path.isdir(full) or top.startswith(".") or top.startswith("build"):
            continue
        if top in NOT_PRODUCTION:
            continue
        for folder, dirs, files in os.walk(full):
            dirs.sort()
            for name in sorted(files):
                if name.endswith((".cpp", ".h", ".hpp", ".cc")):
                    yield os.path.relpath(os.path.join(folder, name), root)


def climbs(root):
    found = []
    for rel in production_files(root):
        own = floor_of(rel)
        if own is None:
            continue
        with open(os.path.join(root, rel), encoding="utf-8", errors="replace") as f:
            for number, line in enumerate(f, 1):
                m = INCLUDE.match(line)
                if not m:
                    continue
                target = m.group(1)
                theirs = floor_of(target)
                if theirs is None or theirs <= own or target in SHORT_LIST:
                    continue
                found.append((rel, number, target, own, theirs))
    return found


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--root", default=os.path.join(os.path.dirname(__file__), ".."))
    args = parser.parse_args()
    found = climbs(os.path.abspath(args.root))
    for rel, number, target, own, theirs in found:
        print(f"{rel}:{number}: includes {target} (floor {theirs}) from floor {own}")
    if found:
        print(f"{len(found)} includes climb to a higher floor", file=sys.stderr)
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())

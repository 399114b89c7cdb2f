#!/bin/sh
# Developer tool, not run in CI: compares the move lines of this system's
# interpreter with those of a reference `rs274 -g` for one G-code file.
# Both outputs are filtered to STRAIGHT_TRAVERSE, STRAIGHT_FEED, ARC_FEED and
# DWELL with their X, Y, Z arguments (4 decimals) and diffed.
#   scripts/compare-rs274.sh FILE.ngc [BUILD_DIR]
set -eu
file=${1:?usage: compare-rs274.sh FILE.ngc [BUILD_DIR]}
build=${2:-build}
probe="$build/tools/meridal-probe"
command -v rs274 >/dev/null 2>&1 || { echo "rs274 not found on PATH" >&2; exit 2; }
[ -x "$probe" ] || { echo "$probe not built" >&2; exit 2; }
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT

# NAME(a, b, c, ...) -> "NAME a b c" with the first three (X, Y, Z) or, for
# ARC_FEED, all six of the plane's arguments; DWELL keeps its one argument.
filter() {
    sed -n 's/^ *\([0-9][0-9]* *\)\{0,1\}\(N[^ ]* *\)\{0,1\}\(STRAIGHT_TRAVERSE\|STRAIGHT_FEED\|ARC_FEED\|DWELL\)(\(.*\))$/\3 \4/p' |
        awk '{
            name = $1; $1 = ""; gsub(/,/, " "); n = split($0, v, " ");
            keep = (name == "ARC_FEED") ? 6 : (name == "DWELL" ? 1 : 3);
            line = name;
            for (i = 1; i <= keep && i <= n; i++) line = line sprintf(" %.4f", v[i] + 0);
            print line
        }'
}

"$probe" interp "$file" | filter >"$tmp/ours" || true
# Its tool table holds every tool number a program set gives.
rs274 -t "$(dirname "$0")/../tests/data/gcodegen/rs274.tbl" -g "$file" 2>/dev/null | filter >"$tmp/reference" || true
diff -u "$tmp/reference" "$tmp/ours"

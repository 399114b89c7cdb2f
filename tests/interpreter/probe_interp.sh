#!/usr/bin/env bash
# "meridal-probe interp" through the driver: the summary lines of --records and
# --estimate for a small program, and the one error line of a failed load.
# Argument: the probe program.
set -u
probe="$1"
dir="$(mktemp -d)"
trap 'rm -rf "$dir"' EXIT
printf 'G20\nG0 X1 Y1\nG1 F15 X2 Y3 Z-0.1\n/G1 X5\nG1 X0.5 Y2\nT2 M6\nM2\n' >"$dir/good.ngc"
printf 'G20\nG1 F10 X1\nG77 X2\nM2\n' >"$dir/bad.ngc"
status=0
out="$("$probe" interp "$dir/good.ngc" --records --estimate | grep -v '(')"
expected='result 1 line 7
records 14
extent_in 0.5000 2.0000 2.0000 3.0000
min_point_in 0.5000 2.0000
duration_s 16.1258
path_feed_in 4.0411
path_traverse_in 0.0000
plunges 0
tool_changes 1'
if [ "$out" != "$expected" ]; then
    echo "FAIL: summary differs:" >&2
    diff <(echo "$expected") <(echo "$out") >&2
    status=1
fi
err="$("$probe" interp "$dir/bad.ngc" 2>&1 >/dev/null)"
rc=$?
if [ $rc -ne 2 ] || [ "$err" != "error: $dir/bad.ngc line 3: Error G605: unknown G code" ]; then
    echo "FAIL: bad program gave rc $rc and '$err'" >&2
    status=1
fi
exit $status

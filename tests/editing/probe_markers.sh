#!/usr/bin/env bash
# Runs "meridal-probe markers" on a pins file: the counts, the visible pins
# in X order, the drilling program and an Excellon file; an unreadable file
# must print an error line and exit 2.
# Arguments: the probe program, the data folder.
set -u
probe="$1"
data="$2"
status=0
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
out="$("$probe" markers "$data/pins.tck" --program "$work/pins.GNC" --excellon "$work/pins.drl" \
    --format 0x4000000)" || { echo "FAIL: the file did not load" >&2; status=1; }
expected="markers 4
pins 3 visible 2
thumbtacks 1
pin 1.0000 5.5000
pin 3.0000 5.5000
wrote $work/pins.GNC
wrote $work/pins.drl"
if [ "$out" != "$expected" ]; then
    diff -u <(echo "$expected") <(echo "$out") >&2
    status=1
fi
grep -q $'^G81 X3.0000 Y5.5000 Z-0.2300 R0.4000 F5.0\r$' "$work/pins.GNC" ||
    { echo "FAIL: the program lacks the first pin" >&2; status=1; }
grep -q $'^X10000Y55000\r$' "$work/pins.drl" ||
    { echo "FAIL: the drill file lacks the first pin" >&2; status=1; }
err="$("$probe" markers "$work/missing.tck" 2>&1 >/dev/null)"
rc=$?
[ $rc -eq 2 ] || { echo "FAIL: a missing file exited $rc, not 2" >&2; status=1; }
[ "$err" = "error: $work/missing.tck: cannot open the file" ] ||
    { echo "FAIL: unexpected error line: $err" >&2; status=1; }
exit $status

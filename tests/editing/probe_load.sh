#!/usr/bin/env bash
# Runs "meridal-probe load" on the example board and compares its lines with
# probe_load_expected.txt; then a run with a missing and an unreadable file
# must print "failed" lines and exit 2, and unusable arguments exit 1.
# Arguments: the probe program, the board folder, the expected-file folder.
set -u
probe="$1"
board="$2"
data="$3"
status=0
cd "$board" || exit 1
actual="$(mktemp)"
trap 'rm -f "$actual"' EXIT
"$probe" load top=tiny-top.gtl bottom=tiny-bottom.gbl mech1=tiny-outline.gko drill=tiny.drl \
    --tools 0.008,0.016 >"$actual" 2>&1 || { echo "FAIL: the board did not load" >&2; status=1; }
if [ -n "${REWRITE_EXPECTED:-}" ]; then cp "$actual" "$data/probe_load_expected.txt"; fi
if ! cmp -s "$data/probe_load_expected.txt" "$actual"; then
    diff -u "$data/probe_load_expected.txt" "$actual" | head -40 >&2
    status=1
fi
out="$("$probe" load top=tiny-top.gtl drill=missing.drl bottom=tiny.drl 2>/dev/null)"
rc=$?
[ $rc -eq 2 ] || { echo "FAIL: bad input exited $rc, not 2" >&2; status=1; }
echo "$out" | grep -qx "failed drill missing.drl cannot open the file" ||
    { echo "FAIL: no failed line for the missing file" >&2; status=1; }
echo "$out" | grep -q "^failed bottom tiny.drl " ||
    { echo "FAIL: no failed line for the unreadable file" >&2; status=1; }
echo "$out" | grep -qx "placements 1" || { echo "FAIL: the good file did not load" >&2; status=1; }
"$probe" load top >/dev/null 2>&1
rc=$?
[ $rc -eq 2 ] || { echo "FAIL: usage exited $rc, not 2" >&2; status=1; }
exit $status

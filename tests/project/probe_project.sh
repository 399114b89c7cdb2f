#!/usr/bin/env bash
# "meridal-probe project --from" saves the example board as a project; the
# project verb then loads it, prints what it holds and checks that a save of
# the loaded desk reads back the same (probe_project_expected.txt). A file
# that is not a project exits 2 with one error line.
# Arguments: the probe program, the board folder, the expected-file folder.
set -u
probe="$1"
board="$2"
data="$3"
status=0
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
cd "$board" || exit 1
saved="$("$probe" project --from top=tiny-top.gtl bottom=tiny-bottom.gbl mech1=tiny-outline.gko \
    drill=tiny.drl --out "$work/board.MDJ" 2>&1)" ||
    { echo "FAIL: the board was not saved: $saved" >&2; status=1; }
echo "$saved" | grep -q "^saved $work/board.MDJ bytes [1-9][0-9]*$" ||
    { echo "FAIL: unexpected save line: $saved" >&2; status=1; }
actual="$work/actual.txt"
"$probe" project "$work/board.MDJ" >"$actual" 2>&1 ||
    { echo "FAIL: the saved project did not load back" >&2; status=1; }
if [ -n "${REWRITE_EXPECTED:-}" ]; then cp "$actual" "$data/probe_project_expected.txt"; fi
if ! cmp -s "$data/probe_project_expected.txt" "$actual"; then
    diff -u "$data/probe_project_expected.txt" "$actual" | head -40 >&2
    status=1
fi
err="$("$probe" project tiny.drl 2>&1 >/dev/null)"
rc=$?
[ $rc -eq 2 ] || { echo "FAIL: a drill file as project exited $rc, not 2" >&2; status=1; }
[ "$(echo "$err" | wc -l)" -eq 1 ] && echo "$err" | grep -q "^error: tiny.drl: " ||
    { echo "FAIL: not one error line: $err" >&2; status=1; }
# A role that makes no placement is named with its own file, not the first one.
err="$("$probe" project --from top=tiny-top.gtl outline=tiny-outline.gko --out "$work/x.MDJ" \
    2>&1 >/dev/null)"
echo "$err" | grep -q "^error: tiny-outline.gko: role 'outline' makes no placement here$" ||
    { echo "FAIL: the refused role names another file: $err" >&2; status=1; }
exit $status

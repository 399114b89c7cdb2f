#!/usr/bin/env bash
# The probe's check switches on a real board with gaps narrower than the
# tool: "load" prints the gaps, the warnings and the spike contours, a wrong
# size is refused, and "generate --forced" writes the cut lines into the
# insulation program, which an RS-274/NGC interpreter runs to its end.
# Arguments: the probe program, the board file, the interpreter's tool table.
set -u
probe="$1"
board="$2"
table="$3"
# A private scratch folder: tests run side by side share no file.
scratch_root="$(mktemp -d)" || exit 1
trap 'rm -rf "$scratch_root"' EXIT
out="$scratch_root/probe_checks"
status=0
fail() { echo "FAIL: $*" >&2; status=1; }

lines="$("$probe" load top="$board" --forced --ipd --ipd-size medium)" || fail "load exited $?"
echo "$lines" | grep -Eq '^drc 0 problems [0-9]+ processed [1-9][0-9]* polylines [1-9][0-9]* length_in 0\.[0-9]{4}$' ||
    fail "no drc line with gaps"
echo "$lines" | grep -Eq '^warnings 0 [1-9][0-9]*$' || fail "no warnings line"
echo "$lines" | grep -Eq '^ipd 0 0 contours [1-9][0-9]* length_in [0-9]+\.[0-9]{4}$' ||
    fail "no ipd line"
quiet="$("$probe" load top="$board" --no-drc)" || fail "load --no-drc exited $?"
echo "$quiet" | grep -q '^drc ' && fail "drc line with --no-drc"
"$probe" load top="$board" --ipd-size huge >/dev/null 2>&1
[ $? -eq 2 ] || fail "a wrong --ipd-size was not refused"

rm -rf "$out"
"$probe" generate top="$board" --forced --out "$out" >/dev/null || fail "generate exited $?"
program="$out/Insulation (Top).G"
grep -q '^( Forced Insulation - Begin )' "$program" || fail "no forced-insulation block"
grep -q '^( Forced Insulation - End )' "$program" || fail "no end of the block"
if command -v rs274 >/dev/null; then
    rs274 -t "$table" -g "$program" >/dev/null 2>&1 || fail "rs274 refused the program"
else
    "$probe" interp "$program" | grep -Eq '^result 1 line [0-9]+$' || fail "interpreter refused"
fi
exit $status

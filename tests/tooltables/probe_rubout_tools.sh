#!/bin/sh
# The rubout-tools verb on a small table: the merged working list, the set,
# a missing file and unusable arguments.
set -u
probe="$1"
# A private folder: tests run side by side share no file.
work="$(mktemp -d)" || exit 1
trap 'rm -rf "$work"' EXIT
printf '[Tool1]\nEnabled=1\nDiameter=0.0625\nType=65536\nOperation=2\n[Tool2]\nEnabled=1\nDiameter=0.01\nType=65536\nOperation=2\n' > "$work/table.tbl"
printf '[Tool1]\nEnabled=1\nDiameter=0.03\nType=65536\nOperation=2\n[Tool2]\nEnabled=0\nDiameter=0.04\nType=65536\nOperation=2\n' > "$work/set.tbl"
fail() { echo "FAIL: $*"; exit 1; }

out=$("$probe" rubout-tools "$work/table.tbl" --insulation 0.006,0.01) || fail "table: exit $?"
expected='source file
rubout 0 diameter_in 0.01000 key 100
rubout 1 diameter_in 0.06250 key 625
working 3 last_insulation 1
working 0 diameter_in 0.00600 insulation yes
working 1 diameter_in 0.01000 insulation yes
working 2 diameter_in 0.06250 insulation no
caption rubout tools: 62.5, 10.0, 6.0'
[ "$out" = "$expected" ] || fail "table output:
$out"

out=$("$probe" rubout-tools "$work/table.tbl" --set "$work/set.tbl") || fail "set: exit $?"
echo "$out" | grep -qx 'set_slots 8 enabled 1' || fail "set slots: $out"
echo "$out" | grep -qx 'rubout 0 diameter_in 0.03000 key 300' || fail "set decides: $out"

printf '' > "$work/empty.tbl"
out=$("$probe" rubout-tools "$work/empty.tbl") || fail "empty: exit $?"
echo "$out" | grep -qx 'source builtin' || fail "builtin: $out"

"$probe" rubout-tools "$work/missing.tbl" 2> "$work/err" >/dev/null
[ $? -eq 2 ] || fail "missing file must exit 2"
grep -q "^error: $work/missing.tbl: " "$work/err" || fail "missing file message"
"$probe" rubout-tools "$work/table.tbl" --insulation x >/dev/null 2>&1
[ $? -eq 1 ] || fail "bad diameter must exit 1"
"$probe" rubout-tools "$work/table.tbl" --bogus >/dev/null 2>&1
[ $? -eq 1 ] || fail "unknown option must exit 1"
echo ok

#!/bin/sh
# The tooltable verb: a table whose end is a disabled tool, a picker's filter,
# the small-drills limit, sorting, a missing file and unusable arguments.
set -u
probe="$1"
# A private folder: tests run side by side share no file.
work="$(mktemp -d)" || exit 1
trap 'rm -rf "$work"' EXIT
printf '[Tool1]\nDiameter=0.03937\nType=131072\nOperation=4\n[Tool2]\nDiameter=0.0402\nType=131072\nOperation=4\n[Tool3]\nDiameter=0.01\nType=65536\nOperation=2\n[Tool4]\nDiameter=0.06\nType=1048576\nOperation=8\n[Tool5]\nEnabled=0\nOperation=4\n[Tool6]\nOperation=4\n' > "$work/t.tbl"
fail() { echo "FAIL: $*"; exit 1; }

out=$("$probe" tooltable "$work/t.tbl" --sort 0) || fail "all: exit $?"
expected='rows 4
hidden 0
end Tool5 disabled
row 1 diameter_in 0.0394 type 0x20000 operation 4 "0.0394 (1.0mm)"
row 2 diameter_in 0.0402 type 0x20000 operation 4 "0.0402"
row 3 diameter_in 0.0100 type 0x10000 operation 2 "0.010"
row 4 diameter_in 0.0600 type 0x100000 operation 8 "0.060"'
[ "$out" = "$expected" ] || fail "all output:
$out"

out=$("$probe" tooltable "$work/t.tbl" --mode 256 --limit 0.040) || fail "limit: exit $?"
echo "$out" | grep -qx 'rows 2' || fail "limit rows: $out"
echo "$out" | grep -qx 'hidden 2' || fail "limit hidden: $out"
echo "$out" | grep -q '0x100000' && fail "a router under the drill limit: $out"

out=$("$probe" tooltable "$work/t.tbl" --mode 0x8000004 --sort 1:desc) || fail "mode: exit $?"
echo "$out" | sed -n 4p | grep -q '^row 1 diameter_in 0.0402 ' || fail "sorted: $out"

printf '[Tool1]\nOperation=-1\n' > "$work/neg.tbl"
out=$("$probe" tooltable "$work/neg.tbl") || fail "negative: exit $?"
echo "$out" | grep -qx 'end Tool1 operation' || fail "negative end: $out"

"$probe" tooltable "$work/missing.tbl" 2> "$work/err" >/dev/null
[ $? -eq 2 ] || fail "missing file must exit 2"
grep -q "^error: $work/missing.tbl: " "$work/err" || fail "missing file message"
head -c 600 /dev/zero | tr '\0' '\001' > "$work/junk.tbl"
"$probe" tooltable "$work/junk.tbl" 2> "$work/err" >/dev/null
[ $? -eq 2 ] || fail "a file of control bytes must exit 2"
grep -qx "error: $work/junk.tbl line 1: not a tool table: it holds bytes that are not text" "$work/err" ||
    fail "junk file message: $(cat "$work/err")"
for bad in "--mode x" "--sort 1:up" "--limit -1" "--bogus"; do
    # shellcheck disable=SC2086
    "$probe" tooltable "$work/t.tbl" $bad >/dev/null 2>&1
    [ $? -eq 1 ] || fail "'$bad' must exit 1"
done

# An eight-slot set: a V90 whose depth follows its angle, a disabled slot with
# its own depth, a slot without "Operation" (disabled, record empty).
printf '[Tool1]\nEnabled=1\nDiameter=0.008\nType=524378\nOperation=1\n[Tool2]\nEnabled=0\nDiameter=0.01\nType=65536\nOperation=1\nPDZ=0.004\n[Tool3]\nDiameter=0.02\nType=65536\n' > "$work/set.tbl"
out=$("$probe" tooltable "$work/set.tbl" --slots --job-mode 3) || fail "slots: exit $?"
[ "$(echo "$out" | wc -l)" -eq 8 ] || fail "slots count: $out"
echo "$out" | sed -n 1p | grep -qx 'slot 0 enabled 1 diameter_in 0.0080 type 0x8005A pdz_in 0.0040' || fail "slot 0: $out"
echo "$out" | sed -n 2p | grep -qx 'slot 1 enabled 0 diameter_in 0.0100 type 0x10000 pdz_in 0.0040' || fail "slot 1: $out"
echo "$out" | sed -n 3p | grep -q '^slot 2 enabled 0 diameter_in 0.0000 type 0x0 ' || fail "slot 2: $out"
for bad in "--job-mode 9" "--job-mode" "--job-mode x"; do
    # shellcheck disable=SC2086
    "$probe" tooltable "$work/set.tbl" --slots $bad >/dev/null 2>&1
    [ $? -eq 1 ] || fail "'$bad' must exit 1"
done
echo ok

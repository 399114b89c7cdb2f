#!/usr/bin/env bash
# The probe's usage text and wrong calls, and generate's drill number format:
# the board's holes written as 3.3 digits without trailing zeros and read
# with --digits 3.3 --zeros T give the same drill program as the plain file.
# Arguments: the probe program, the board folder.
set -u
probe="$1"
board="$2"
# A private scratch folder: tests run side by side share no file.
scratch_root="$(mktemp -d)" || exit 1
trap 'rm -rf "$scratch_root"' EXIT
scratch="$scratch_root/probe_usage"
status=0
fail() { echo "FAIL: $*" >&2; status=1; }
# Two programs are the same but for the time they were made.
same() { cmp -s <(grep -v "^( Created " "$1") <(grep -v "^( Created " "$2"); }

help="$("$probe" --help 2>/dev/null)"
rc=$?
[ $rc -eq 0 ] || fail "--help exited $rc, not 0"
[ -z "$("$probe" --help 2>&1 >/dev/null)" ] || fail "--help wrote to standard error"
echo "$help" | head -n1 | grep -qx "usage: meridal-probe VERB ARGUMENTS" || fail "no usage line"
# One line per verb, each starting with two blanks and the verb.
for verb in drill gerber generate ini interp load machine project run version; do
    [ "$(echo "$help" | grep -c "^  $verb\b")" -eq 1 ] || fail "not one line for $verb"
done
for verb in drill generate; do
    echo "$help" | grep "^  $verb " | grep -qF -- "[--digits I.D] [--zeros L|T|none]" ||
        fail "$verb does not show --digits and --zeros"
done
echo "$help" | grep "^  machine " | grep -q "X Y Z RATE" || fail "machine's input format is not shown"

for call in "" "no-such-verb" "ini" "version extra"; do
    # shellcheck disable=SC2086
    out="$("$probe" $call 2>"$scratch.err")"
    rc=$?
    [ $rc -eq 2 ] || fail "'$call' exited $rc, not 2"
    [ "$out" = "$help" ] || fail "'$call' did not print the usage on standard output"
    grep -q "^error: " "$scratch.err" || fail "'$call' gave no error line"
done

rm -rf "$scratch"
mkdir -p "$scratch/plain" "$scratch/format"
"$probe" generate top="$board/top.gbr" drill="$board/holes.drl" --out "$scratch/plain" \
    >"$scratch/plain.txt" || fail "plain board"
"$probe" generate top="$board/top.gbr" drill="$board/holes-3.3-no-trailing.drl" \
    --digits 3.3 --zeros T --out "$scratch/format" >"$scratch/format.txt" || fail "3.3 board"
grep -q "rows 2 tools 2 holes 3" "$scratch/format.txt" || fail "the 3.3 holes were not all read"
found=0
for f in "$scratch/plain"/Drill*; do
    found=1
    same "$f" "$scratch/format/$(basename "$f")" ||
        fail "$(basename "$f") differs when read with --digits 3.3 --zeros T"
done
[ $found -eq 1 ] || fail "no drill program written"
# Without the options the same file reads as other holes.
mkdir -p "$scratch/default"
"$probe" generate top="$board/top.gbr" drill="$board/holes-3.3-no-trailing.drl" \
    --out "$scratch/default" >/dev/null 2>&1
for f in "$scratch/plain"/Drill*; do
    same "$f" "$scratch/default/$(basename "$f")" && fail "the default format read 3.3 holes"
done
for bad in "--digits 3" "--zeros X" "--digits"; do
    # shellcheck disable=SC2086
    "$probe" generate top="$board/top.gbr" --out "$scratch/bad" $bad >/dev/null 2>&1
    rc=$?
    [ $rc -eq 2 ] || fail "generate $bad exited $rc, not 2"
done
exit $status

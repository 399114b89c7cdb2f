#!/usr/bin/env bash
# "meridal-probe load" and "generate" on the example board with a layer of the
# reader cases beside it: a layer that draws nothing (with apertures, or with
# only its format and units) is skipped with one line and the rest is made; a
# layer whose last block is "D02M02*" ends properly and loads without a word.
# Arguments: the probe program, the board folder, the reader-cases folder.
set -u
probe="$1"
board="$2"
cases="$3"
status=0
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
cd "$board" || exit 1
ended="$cases/gerber-ends-with-d02m02.gbr"

for empty in "$cases/gerber-outline-draws-nothing.gbr" "$cases/gerber-outline-no-apertures.gbr"; do
    out="$("$probe" load top=tiny-top.gtl mech1="$empty" drill=tiny.drl 2>&1)" ||
        { echo "FAIL: load with the empty outline $empty exited $?: $out" >&2; status=1; }
    echo "$out" | grep -qx "skipped mech1 $empty the file draws nothing: the layer is skipped" ||
        { echo "FAIL: no skipped line for the empty outline $empty: $out" >&2; status=1; }
    echo "$out" | grep -qx "placements 2" ||
        { echo "FAIL: the board with $empty did not load: $out" >&2; status=1; }

    rm -rf "$work/gen"
    out="$("$probe" generate top=tiny-top.gtl mech1="$empty" drill=tiny.drl --out "$work/gen" 2>&1)" ||
        { echo "FAIL: generate with the empty outline $empty exited $?: $out" >&2; status=1; }
    echo "$out" | grep -qx "skipped mech1 $empty the file draws nothing: the layer is skipped" ||
        { echo "FAIL: generate printed no skipped line for $empty: $out" >&2; status=1; }
    echo "$out" | grep -q "^written [1-9][0-9]* failed 0$" ||
        { echo "FAIL: generate wrote nothing with $empty: $out" >&2; status=1; }
done

out="$("$probe" load top=tiny-top.gtl mech1="$ended" drill=tiny.drl 2>&1)" ||
    { echo "FAIL: load with a D02M02 outline exited $?: $out" >&2; status=1; }
echo "$out" | grep -q "^placement 1 type 5 layer 0 file $ended$" ||
    { echo "FAIL: the D02M02 outline was not placed: $out" >&2; status=1; }
echo "$out" | grep -q "^failed" && { echo "FAIL: a file was refused: $out" >&2; status=1; }

out="$("$probe" generate top=tiny-top.gtl mech1="$ended" --out "$work/gen2" 2>&1)" ||
    { echo "FAIL: generate with a D02M02 outline exited $?: $out" >&2; status=1; }
exit $status

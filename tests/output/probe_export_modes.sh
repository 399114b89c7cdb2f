#!/usr/bin/env bash
# "meridal-probe export IMAGE --bitmap" on a picture of a square with a hole
# and an island in it, as positive and as mirrored negative copper, and
# "meridal-probe generate --hpgl" on the example board: the plots, readme
# and drill files of HPGL mode in the chosen drill format. Bad input prints
# an error line and exits 2.
# Arguments: the probe program, the examples folder.
set -u
probe="$1"
board="$2/tiny-board"
status=0
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
fail() { echo "FAIL: $*" >&2; status=1; }

# A 40-pixel picture: a dark square, a hole in it, an island in the hole.
{
    echo P1
    echo 40 40
    for y in $(seq 0 39); do
        row=""
        for x in $(seq 0 39); do
            v=0
            if [ $x -ge 4 ] && [ $x -lt 36 ] && [ $y -ge 4 ] && [ $y -lt 36 ]; then v=1; fi
            if [ $x -ge 12 ] && [ $x -lt 28 ] && [ $y -ge 12 ] && [ $y -lt 28 ]; then v=0; fi
            if [ $x -ge 17 ] && [ $x -lt 23 ] && [ $y -ge 17 ] && [ $y -lt 23 ]; then v=1; fi
            row="$row $v"
        done
        echo "$row"
    done
} >"$work/ring.pbm"

out="$("$probe" export "$work/ring.pbm" --bitmap --out "$work/ring.gbr")" || fail "the positive export failed"
[ "$(echo "$out" | head -1)" = "paths 3 depth_max 3" ] || fail "positive: $out"
echo "$out" | grep -q '^readback "ring.gbr" records 24 extent_in 0.0025 0.0025 0.0365 0.0365$' ||
    fail "positive read back: $out"
grep -q $'^%IPPOS\\*%\r$' "$work/ring.gbr" || fail "the positive file is not positive"
[ "$(grep -c $'^%LPC\\*%\r$' "$work/ring.gbr")" = 1 ] || fail "the hole is not the one clear region"

out="$("$probe" export "$work/ring.pbm" --bitmap --negative --mirror --out "$work/neg.gbr")" ||
    fail "the negative export failed"
# Mirrored: the same outlines with Y of the other sign.
echo "$out" | grep -q '^readback "neg.gbr" records 24 extent_in 0.0025 -0.0365 0.0365 -0.0025$' ||
    fail "negative read back: $out"
grep -q $'^%IPNEG\\*%\r$' "$work/neg.gbr" || fail "the negative file is not negative"

err="$("$probe" export "$work/missing.png" --bitmap --out "$work/x.gbr" 2>&1 >/dev/null)"
rc=$?
[ $rc -eq 2 ] || fail "a missing picture exited $rc, not 2"
[ "$err" = "error: $work/missing.png: not a picture the bitmap import reads" ] ||
    fail "unexpected error line: $err"
[ ! -e "$work/x.gbr" ] || fail "a file was written for a missing picture"

# A single-layer export into a path that is a file, not a folder: refused.
err="$("$probe" export "$board/tiny-top.gtl" --single --out "$work/ring.gbr" 2>&1 >/dev/null)"
rc=$?
[ $rc -eq 2 ] || fail "an output path that is a file exited $rc, not 2"
[ "$err" = "error: $work/ring.gbr: not a folder that can be written into" ] ||
    fail "unexpected error line: $err"

# The single-layer export of the example's top copper: each flash comes back
# as one record.
out="$("$probe" export "$board/tiny-top.gtl" --single --out "$work/single")" ||
    fail "the single-layer export failed"
records="$("$probe" gerber "$board/tiny-top.gtl" | sed -n 's/^records //p')"
echo "$out" | grep -q "^readback \"tiny-top.gbr\" records $records " ||
    fail "the top copper read back with other than its $records records: $out"

# HPGL mode on the example board, drill files in 2.5 inch.
out="$(cd "$board" && "$probe" generate top=tiny-top.gtl bottom=tiny-bottom.gbl mech1=tiny-outline.gko \
    drill=tiny.drl --out "$work/hpgl" --hpgl --drill-format 0.01)" || fail "HPGL mode failed"
for f in "Insulation (Top).PLT" "Insulation (Top) - Readme.TXT" "Insulation (Bottom).PLT" \
    "Mech (Bottom).PLT" "Drill (Top).NCD" "Drill (Top).GM9"; do
    echo "$out" | grep -q "^file \"$f\" lines [0-9]* bytes [0-9]*$" || fail "no file line for $f"
    [ -s "$work/hpgl/$f" ] || fail "$f was not written"
done
echo "$out" | grep -q '^written 8 failed 0$' || fail "written: $out"
head -1 "$work/hpgl/Insulation (Top).PLT" | grep -q $'^IN;\r\\?$' || fail "a plot does not start with IN;"
grep -q $'^; INCH 2.5 TZ\r$' "$work/hpgl/Drill (Top).NCD" || fail "the drill file is not in 2.5 inch"

err="$(cd "$board" && "$probe" generate top=tiny-top.gtl --out "$work/bad" --hpgl --drill-format bogus 2>&1 >/dev/null)"
rc=$?
[ $rc -eq 2 ] || fail "an unknown drill format exited $rc, not 2"
[ "$err" = "error: bogus: not a row of the HPGL drill-format list" ] || fail "unexpected error line: $err"
# A set whose input cannot be opened names that file, not the output folder.
err="$("$probe" export top="$work/missing.gtl" --out "$work/set" 2>&1 >/dev/null)"
rc=$?
[ $rc -eq 2 ] || fail "a set of a missing file exited $rc, not 2"
[ "$err" = "error: $work/missing.gtl: cannot open the file" ] || fail "unexpected error line: $err"

exit $status

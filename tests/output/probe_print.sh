#!/usr/bin/env bash
# "meridal-probe print": a board of a 1-inch square on each copper side
# printed into a PDF, its pages counted and measured with pdftoppm at 600
# dpi (600 pixels at 100 %, 1,200 at 200 %), a negative page, a round pad,
# the example board's pages, and a board with nothing to print.
# Arguments: the probe program, the examples folder.
set -u
probe="$1"
board="$2/tiny-board"
status=0
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
fail() { echo "FAIL: $*" >&2; status=1; }

if ! command -v pdftoppm >/dev/null || ! command -v pdfinfo >/dev/null; then
    echo "pdftoppm and pdfinfo (poppler-utils) are needed" >&2
    exit 1
fi

# A region of a square of 1 inch with its corner at (0.5, 0.5) inch.
square() {
    printf '%%FSLAX24Y24*%%\n%%MOIN*%%\n%%ADD10C,0.0100*%%\nD10*\nG36*\n'
    printf 'X5000Y5000D02*\nX15000Y5000D01*\nX15000Y15000D01*\nX5000Y15000D01*\nX5000Y5000D01*\nG37*\nM02*\n'
}
square >"$work/top.gtl"
square >"$work/bottom.gbl"

# Dark pixels (grey below 128) of a strip of page PAGE of the PDF at 600
# dpi: X Y W H, one of W and H being 1. With "light", the light ones.
count() {
    local pdf="$1" page="$2" x="$3" y="$4" w="$5" h="$6" want="${7:-dark}"
    rm -f "$work"/strip*
    pdftoppm -r 600 -f "$page" -l "$page" -x "$x" -y "$y" -W "$w" -H "$h" -gray "$pdf" "$work/strip" ||
        return 1
    local file
    file="$(ls "$work"/strip*.pgm | head -1)"
    tail -c $((w * h)) "$file" | od -An -v -tu1 |
        awk -v want="$want" '{ for (i = 1; i <= NF; i++) n += (want == "dark") ? ($i < 128) : ($i >= 128) }
                             END { print n + 0 }'
}

# A Letter sheet at 600 dpi is 5,100 x 6,600 pixels; the square is centred.
measure() {
    local pdf="$1" page="$2" want="$3" what="$4" kind="${5:-dark}"
    local across down
    across="$(count "$pdf" "$page" 1550 3300 2000 1 "$kind")"
    down="$(count "$pdf" "$page" 2550 2300 1 2000 "$kind")"
    for n in "$across" "$down"; do
        [ -n "$n" ] && [ "$n" -ge $((want - 1)) ] && [ "$n" -le $((want + 1)) ] ||
            fail "$what: the square measures $across x $down pixels, not $want"
    done
}

out="$("$probe" print top="$work/top.gtl" bottom="$work/bottom.gbl" --pdf "$work/both.pdf")" ||
    fail "printing both sides failed"
echo "$out" | grep -q '^page 0 "Top Layer" bounds -\?[0-9]* -\?[0-9]* -\?[0-9]* -\?[0-9]* queued 1$' ||
    fail "no top page: $out"
echo "$out" | grep -q '^page 1 "Bottom Layer" bounds -\?[0-9]* -\?[0-9]* -\?[0-9]* -\?[0-9]* queued 1$' ||
    fail "no bottom page: $out"
[ "$(echo "$out" | grep -c '^page ')" = 2 ] || fail "pages other than the copper: $out"
[ "$(echo "$out" | tail -1)" = "pdf $work/both.pdf pages 2" ] || fail "pdf line: $out"
# The bounds span the square and its one-unit outline.
echo "$out" | awk '/^page 0 / { w = $(NF-3) - $(NF-5); h = $(NF-2) - $(NF-4)
                                 if (w < 10000 || w > 10002 || h < 10000 || h > 10002) exit 1 }' ||
    fail "the top page's bounds are not 1 inch: $out"
[ "$(pdfinfo "$work/both.pdf" | awk '/^Pages:/ { print $2 }')" = 2 ] || fail "the PDF has not 2 pages"
measure "$work/both.pdf" 1 600 "top at 100 %"
measure "$work/both.pdf" 2 600 "bottom at 100 %"

# Only the bottom, twice as large, and the top page shown as not queued.
out="$("$probe" print top="$work/top.gtl" bottom="$work/bottom.gbl" --pdf "$work/big.pdf" --pages 1 \
    --scale 200,200)" || fail "printing at 200 % failed"
echo "$out" | grep -q '^page 0 "Top Layer" .* queued 0$' || fail "the top page is queued: $out"
[ "$(echo "$out" | tail -1)" = "pdf $work/big.pdf pages 1" ] || fail "pdf line at 200 %: $out"
measure "$work/big.pdf" 1 1200 "bottom at 200 %"

# A negative page: a black sheet with the copper white.
out="$("$probe" print top="$work/top.gtl" --pdf "$work/neg.pdf" --negative 0 --mirror 0)" ||
    fail "printing a negative page failed"
measure "$work/neg.pdf" 1 600 "negative" light
[ "$(count "$work/neg.pdf" 1 0 0 200 1)" = 200 ] || fail "the negative sheet is not black"
# Mirrored: the recorded Y range is turned back to positive.
echo "$out" | awk '/^page 0 / { if ($(NF-4) < 0) exit 1 }' || fail "the mirrored page's bounds: $out"

# A round pad of 0.1 in: a dot of 60 pixels across and down.
printf '%%FSLAX24Y24*%%\n%%MOIN*%%\n%%ADD10C,0.1000*%%\nD10*\nX10000Y10000D03*\nM02*\n' >"$work/pad.gtl"
"$probe" print top="$work/pad.gtl" --pdf "$work/pad.pdf" >/dev/null 2>&1 || fail "printing a pad failed"
measure "$work/pad.pdf" 1 60 "a 0.1-inch pad"

# Pads with a round hole of 0.2 in, bare paper of 120 pixels in the middle
# row and column: a rectangle of 0.44 x 0.25 in (264 x 150 pixels) and a
# hexagon of 0.5 in with a corner to the right (300 x 260 pixels).
holed() {
    printf '%%FSLAX24Y24*%%\n%%MOIN*%%\n%%ADD11%s*%%\nD11*\nX10000Y10000D03*\nM02*\n' "$1"
}
for pad in "R,0.44X0.25X0.2 144 30" "P,0.5X6X0X0.2 180 140"; do
    set -- $pad
    holed "$1" >"$work/holed.gtl"
    "$probe" print top="$work/holed.gtl" --pdf "$work/holed.pdf" >/dev/null 2>&1 ||
        fail "printing a pad $1 failed"
    across="$(count "$work/holed.pdf" 1 1550 3300 2000 1)"
    down="$(count "$work/holed.pdf" 1 2550 2300 1 2000)"
    [ -n "$across" ] && [ -n "$down" ] && [ "$across" -ge $(($2 - 2)) ] &&
        [ "$across" -le $(($2 + 2)) ] && [ "$down" -ge $(($3 - 2)) ] && [ "$down" -le $(($3 + 2)) ] ||
        fail "pad $1: $across x $down dark pixels through its hole, not $2 x $3"
done

# The example board: copper on both sides, the outline on its own page and,
# asked for, on the top copper page too.
out="$(cd "$board" && "$probe" print top=tiny-top.gtl bottom=tiny-bottom.gbl mech1=tiny-outline.gko \
    drill=tiny.drl --pdf "$work/tiny.pdf" --mech 0)" || fail "printing the example board failed"
[ "$(echo "$out" | grep -c '^page .* queued 1$')" = 3 ] || fail "the example board's pages: $out"
echo "$out" | grep -q '^page [45] "\(Top\|Bottom\) Mechanical" ' || fail "no outline page: $out"
[ "$(echo "$out" | tail -1)" = "pdf $work/tiny.pdf pages 3" ] || fail "pdf line of the example: $out"

# Nothing to print: drill holes are not printed.
# (Qt may add its own warnings on standard error.)
err="$(cd "$board" && "$probe" print drill=tiny.drl --pdf "$work/none.pdf" 2>&1 >/dev/null)"
rc=$?
err="$(echo "$err" | grep '^error:')"
[ $rc -eq 2 ] || fail "a board with nothing to print exited $rc, not 2"
[ "$err" = "error: tiny.drl: nothing to print" ] || fail "unexpected error line: $err"
[ ! -e "$work/none.pdf" ] || fail "a PDF was written with nothing to print"

# Bad page lists and scales are refused.
for bad in "--pages 14" "--negative x" "--mech 4" "--scale 5,100" "--scale 100"; do
    # shellcheck disable=SC2086
    "$probe" print top="$work/top.gtl" --pdf "$work/bad.pdf" $bad >/dev/null 2>&1
    rc=$?
    [ $rc -eq 2 ] || fail "'$bad' exited $rc, not 2"
done
[ ! -e "$work/bad.pdf" ] || fail "a PDF was written for bad arguments"
exit $status

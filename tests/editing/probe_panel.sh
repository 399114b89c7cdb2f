#!/usr/bin/env bash
# "meridal-probe project --panel": the example board laid out 2 x 2 is saved
# as 16 placements in one group, whose extent is twice the board's plus one
# gap in each direction; reloading the saved project gives the same
# placements and group and a clean round trip. Unusable counts exit 2.
# Arguments: the probe program, the board folder.
set -u
probe="$1"
board="$2"
status=0
cd "$board" || exit 1
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
roles="top=tiny-top.gtl bottom=tiny-bottom.gbl mech1=tiny-outline.gko drill=tiny.drl"
# shellcheck disable=SC2086
one="$("$probe" project --from $roles --panel 1 2 --out "$work/one.MDJ")" ||
    { echo "FAIL: the 1 x 2 panel was not made" >&2; status=1; }
# shellcheck disable=SC2086
four="$("$probe" project --from $roles --panel 2 2 --out "$work/panel.MDJ")" ||
    { echo "FAIL: the 2 x 2 panel was not made" >&2; status=1; }
line="$(echo "$four" | grep '^panel ')"
echo "$line" | grep -q '^panel 2 2 placements 16 groups 1 extent_in ' ||
    { echo "FAIL: unexpected panel line: $line" >&2; status=1; }
# The 1 x 2 panel is one board wide; the 2 x 2 panel two boards and the
# 0.15 inch gap, and as high as the 1 x 2 one.
w1="$(echo "$one" | awk '/^panel /{print $11 - $9}')"
h1="$(echo "$one" | awk '/^panel /{print $12 - $10}')"
w4="$(echo "$four" | awk '/^panel /{print $11 - $9}')"
h4="$(echo "$four" | awk '/^panel /{print $12 - $10}')"
awk -v a="$w1" -v b="$w4" -v h="$h1" -v k="$h4" 'BEGIN {
    if (b - (2 * a + 0.15) > 5e-5 || (2 * a + 0.15) - b > 5e-5) exit 1
    if (h - k > 5e-5 || k - h > 5e-5) exit 1
}' || { echo "FAIL: extents $w1 x $h1 and $w4 x $h4 do not agree" >&2; status=1; }
back="$("$probe" project "$work/panel.MDJ")" ||
    { echo "FAIL: the saved panel did not load back: $back" >&2; status=1; }
for want in "placements 16" "groups 1" "roundtrip ok"; do
    echo "$back" | grep -qx "$want" || { echo "FAIL: reload lacks '$want'" >&2; status=1; }
done
# shellcheck disable=SC2086
"$probe" project --from $roles --panel 0 2 --out "$work/bad.MDJ" >/dev/null 2>&1
rc=$?
[ $rc -eq 2 ] || { echo "FAIL: a panel of 0 exited $rc, not 2" >&2; status=1; }
exit $status

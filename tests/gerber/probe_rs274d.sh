#!/usr/bin/env bash
# "meridal-probe apt" and "meridal-probe rs274d" on the RS-274-D board and its
# aperture table: what they print, and one error line with exit 2 for files
# they cannot use. Arguments: the probe program, the fixture folder.
set -u
probe="$1"
data="$2"
status=0
out="$(mktemp -d)"
trap 'rm -rf "$out"' EXIT

fail() { echo "FAIL: $*" >&2; status=1; }
# expect_line TEXT LINE: TEXT holds LINE as a whole line.
expect_line() { grep -qxF -- "$2" <<<"$1" || fail "no line '$2' in: $(head -c 600 <<<"$1")"; }

apt="$("$probe" apt "$data/apt/ekf.gap")" || fail "apt ekf.gap exited non-zero"
expect_line "$apt" "entries 199"
expect_line "$apt" "aperture D10 Round 4.000000 0.000000 0.000000"
expect_line "$apt" "aperture D71 Square 24.000000 0.000000 0.000000"

err="$("$probe" apt "$data/bad-apt/binary.apt" 2>&1 >/dev/null)"
[ $? -eq 2 ] || fail "apt of a binary file must exit 2"
[ "$err" = "error: $data/bad-apt/binary.apt: no aperture definitions" ] || fail "apt binary: '$err'"

built="$("$probe" rs274d "$data/l1.off" --apt "$data/apt/ekf.gap" --out "$out/l1.gbr")" ||
    fail "rs274d l1.off exited non-zero"
expect_line "$built" "defined 46"
expect_line "$built" "undefined none"
expect_line "$built" "format %FSLAX23Y23*%"
expect_line "$built" "records 13912"
expect_line "$built" "apertures 46"
expect_line "$built" "missing_apertures none"
grep -q "^missing D10 D11 D12 .* D383$" <<<"$built" || fail "rs274d: missing line"
# The built file, byte for byte (its copper is also compared with gerbv's).
cmp -s "$out/l1.gbr" "$data/apt/l1-ekf.gbr" || fail "rs274d: l1.gbr differs from apt/l1-ekf.gbr"

partial="$("$probe" rs274d "$data/l1.off" --fs T --digits 2.4 --units mm --incremental \
    --out "$out/l1-none.gbr" 2>/dev/null)"
expect_line "$partial" "defined 0"
expect_line "$partial" "format %FSTIX24Y24*%"
head -c 33 "$out/l1-none.gbr" | grep -q "^%FSTIX24Y24\*%" || fail "rs274d: header of the built file"

for args in "/no/such/file.off --out $out/x.gbr" "$data/l1.off --apt /no/such/list.apt --out $out/x.gbr"; do
    # shellcheck disable=SC2086
    err="$("$probe" rs274d $args 2>&1 >/dev/null)"
    rc=$?
    [ $rc -eq 2 ] || fail "rs274d $args: exit $rc"
    [ "$(wc -l <<<"$err")" -eq 1 ] && [[ "$err" == "error: /no/such/"*": cannot open the file" ]] ||
        fail "rs274d $args: '$err'"
done
exit $status

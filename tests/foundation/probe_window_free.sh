#!/usr/bin/env bash
# The probe's two programs: meridal-probe, with the verbs that draw nothing,
# loads no Qt GUI (nor anything that pulls it in) and still runs every verb by
# handing the drawing ones to meridal-probe-draw beside it: that one only,
# never one found through PATH, with the arguments exactly as given and its
# exit status passed back.
# Arguments: the probe program, a JPEG picture.
set -u
probe="$1"
photo="$2"
status=0
fail() { echo "FAIL: $*" >&2; status=1; }
dir="$(mktemp -d)"
trap 'rm -rf "$dir"' EXIT
draw="$(dirname "$probe")/meridal-probe-draw"

# What the dynamic loader would load (as ldd shows it, without running main).
loaded() { LD_TRACE_LOADED_OBJECTS=1 "$1" 2>&1; }
for lib in libQt6Gui libQt6Widgets libQt6DBus libEGL libfontconfig libX11 libxkbcommon; do
    loaded "$probe" | grep -q "$lib" && fail "meridal-probe loads $lib"
done
loaded "$draw" | grep -q libQt6Gui || fail "the drawing probe does not load Qt GUI: the check above means nothing"

# A window-free verb runs here, a drawing one gives what the drawing probe gives.
printf 'G20\nG0 X1\nM2\n' >"$dir/two.ngc"
"$probe" interp "$dir/two.ngc" | grep -qx "result 1 line 3" || fail "interp did not run"
[ "$("$probe" image "$photo")" = "$("$draw" image "$photo")" ] || fail "image differs between the programs"
[ "$("$probe" image "$photo")" = "kind jpeg" ] || fail "image through meridal-probe"

# A copy alone: the window-free verbs still work, the drawing ones fail with
# the program they looked for, and a meridal-probe-draw on PATH is not used.
mkdir -p "$dir/alone" "$dir/onpath"
cp "$probe" "$dir/alone/meridal-probe"
printf '#!/bin/sh\ntouch "%s/onpath/ran"\n' "$dir" >"$dir/onpath/meridal-probe-draw"
chmod +x "$dir/onpath/meridal-probe-draw"
PATH="$dir/onpath:$PATH" "$dir/alone/meridal-probe" interp "$dir/two.ngc" >/dev/null ||
    fail "interp needs the drawing probe"
# The controller's data files are read here too: a firmware image's records
# and a distributor file's own complaint, not the missing drawing probe's.
printf '\001\002\003\004\005\006\007\010' >"$dir/image.bin"
fw="$(PATH="$dir/onpath:$PATH" "$dir/alone/meridal-probe" firmware "$dir/image.bin" 2>&1)" ||
    fail "firmware needs the drawing probe: $fw"
echo "$fw" | grep -qx "program_bytes 8" || fail "firmware said '$fw'"
printf 'abc' >"$dir/short.dss"
err="$(PATH="$dir/onpath:$PATH" "$dir/alone/meridal-probe" dss "$dir/short.dss" 2>&1 >/dev/null)"
[ "$err" = "error: $dir/short.dss: too short" ] || fail "dss said '$err'"
# The settings file too: the lone copy binds every row the program with every
# verb binds (the generation's rows among them, read with their limits), with
# the same values, and its console command writes the file back. The private
# program folder's name is the only thing that differs between two runs.
rows="$(dirname "$0")/../data/mainwindow_entry/bound-rows.ini"
tidy() { sed 's|/tmp/meridal-probe-ini-[A-Za-z0-9]*|TMP|'; }
alone_rows="$(PATH="$dir/onpath:$PATH" "$dir/alone/meridal-probe" ini "$rows" 2>&1)" ||
    fail "ini needs the drawing probe: $alone_rows"
[ "$(echo "$alone_rows" | tidy)" = "$("$draw" ini "$rows" 2>&1 | tidy)" ] ||
    { fail "ini differs between the programs:"; diff <("$draw" ini "$rows" 2>&1 | tidy) <(echo "$alone_rows" | tidy) >&2; }
for row in 'row SettingsMERIDAL/HRHCM 0' 'row DrillSlots/overlapping 0.7' 'row GCodeExport/Ext "G"' \
    'row SettingsMERIDAL/DrillFirst 0' 'row SettingsMERIDAL/OpenPathDXF "/home/user/boards/dxf"' \
    'row SettingsMERIDAL/AngularGrig[deg] 45'; do
    echo "$alone_rows" | grep -qxF "$row" || fail "ini gave no '$row'"
done
LD_DEBUG=libs "$dir/alone/meridal-probe" ini "$rows" 2>&1 >/dev/null | grep -q "calling init: .*libQt6Gui" &&
    fail "ini loaded Qt GUI while it ran"
cp "$rows" "$dir/console.ini"
set="$(PATH="$dir/onpath:$PATH" "$dir/alone/meridal-probe" ini "$dir/console.ini" --command "[DrillSlots].overlapping=0.5" 2>&1)"
[ "$set" = "$(printf 'command set\nkey_exists yes\nvalue 0.5')" ] || fail "the console's set said '$set'"
tr -d '\r' <"$dir/console.ini" | grep -qx "overlapping=0.5" || fail "the console's set was not written back"
query="$(PATH="$dir/onpath:$PATH" "$dir/alone/meridal-probe" ini "$dir/console.ini" --command "[SettingsMERIDAL].HRHCM=?" 2>&1)"
[ "$query" = "$(printf 'command query\nkey_exists yes\nvalue 0')" ] || fail "the console's query said '$query'"
# A Gerber layer's raster and picture too: the same lines as the program with
# every verb prints, a PNG written, and Qt GUI never loaded.
layer="$(dirname "$0")/../data/gerber/rs232_cm.top"
raster="$(PATH="$dir/onpath:$PATH" "$dir/alone/meridal-probe" gerber "$layer" --png "$dir/layer.png" 2>&1)" ||
    fail "gerber needs the drawing probe: $raster"
[ "$raster" = "$("$draw" gerber "$layer" 2>&1)" ] || fail "gerber differs between the programs"
echo "$raster" | grep -q "^raster " || fail "gerber said '$raster'"
[ "$(head -c 8 "$dir/layer.png" | od -An -tx1 | tr -d ' ')" = "89504e470d0a1a0a" ] || fail "no PNG written"
LD_DEBUG=libs "$dir/alone/meridal-probe" gerber "$layer" --png "$dir/layer2.png" 2>&1 >/dev/null |
    grep -q "calling init: .*libQt6Gui" && fail "gerber loaded Qt GUI while it ran"
err="$(PATH="$dir/onpath:$PATH" "$dir/alone/meridal-probe" image "$photo" 2>&1 >/dev/null)"
rc=$?
[ $rc -eq 2 ] || fail "a missing drawing probe exited $rc, not 2"
[ "$err" = "error: $dir/alone/meridal-probe-draw: cannot start the drawing probe: No such file or directory" ] ||
    fail "a missing drawing probe said '$err'"
[ -e "$dir/onpath/ran" ] && fail "the drawing probe was found through PATH"

# The arguments reach the drawing probe one by one, untouched by any shell,
# and its exit status comes back.
cat >"$dir/alone/meridal-probe-draw" <<'SCRIPT'
#!/bin/sh
for a in "$0" "$@"; do printf '[%s]\n' "$a"; done
exit 7
SCRIPT
chmod +x "$dir/alone/meridal-probe-draw"
out="$(cd "$dir" && "$dir/alone/meridal-probe" image "a b" '$(touch pwned)' "x;y" "" "*" 2>&1)"
rc=$?
[ $rc -eq 7 ] || fail "the drawing probe's exit status 7 came back as $rc"
expected="[$dir/alone/meridal-probe-draw]
[image]
[a b]
[\$(touch pwned)]
[x;y]
[]
[*]"
[ "$out" = "$expected" ] || { fail "the arguments changed on the way:"; diff <(echo "$expected") <(echo "$out") >&2; }
[ -e "$dir/pwned" ] && fail "an argument ran as a command"
# The usage names every verb, and a wrong call of a window-free verb shows it.
"$dir/alone/meridal-probe" interp >/dev/null 2>&1
[ $? -eq 7 ] || fail "a wrong call of interp did not go to the program with every verb"
exit $status

#!/usr/bin/env bash
# The whole road on the example board: "meridal-probe generate" writes its
# programs, then "meridal-probe run" runs each on the simulator. Every program
# must end normally at the same park point; a program with an unknown G code
# must stop with one error line and exit 2. A program with tool changes must
# take the same machine time at the highest speed as at the default one: the
# operator answers each change at the machine time it is asked.
# Arguments: the probe program, the board folder.
set -u
probe="$1"
board="$2"
status=0
out="$(mktemp -d)"
trap 'rm -rf "$out"' EXIT
cd "$board" || exit 1
"$probe" generate top=tiny-top.gtl bottom=tiny-bottom.gbl mech1=tiny-outline.gko drill=tiny.drl \
    --out "$out" --tools 0.008 >"$out/generate.txt" 2>&1 ||
    { echo "FAIL: generate failed" >&2; cat "$out/generate.txt" >&2; exit 1; }
park=""
count=0
speedChecked=0
for f in "$out"/*.G; do
    lines="$("$probe" run "$f" 2>&1)"
    rc=$?
    count=$((count + 1))
    if [ $rc -ne 0 ] || ! echo "$lines" | grep -q "^result 0 "; then
        echo "FAIL: $(basename "$f") ended with $rc:" >&2
        echo "$lines" | tail -3 >&2
        status=1
        continue
    fi
    final="$(echo "$lines" | grep "^final_steps ")"
    if [ -z "$park" ]; then park="$final"; fi
    [ "$final" = "$park" ] || { echo "FAIL: $(basename "$f") ends at $final, not $park" >&2; status=1; }
    if [ $speedChecked -eq 0 ] && [ "$(echo "$lines" | grep -c "^tool_change ")" -ge 2 ]; then
        speedChecked=1
        time="$(echo "$lines" | grep "^machine_time_s ")"
        fast="$("$probe" run "$f" --speed 10000 2>&1 | grep "^machine_time_s ")"
        [ "$fast" = "$time" ] ||
            { echo "FAIL: $(basename "$f") took $fast at speed 10000, $time at 100" >&2; status=1; }
    fi
done
[ $speedChecked -eq 1 ] || { echo "FAIL: no program with two tool changes" >&2; status=1; }
[ $count -ge 4 ] || { echo "FAIL: only $count programs written" >&2; status=1; }
printf 'G21\nG0 X1 Y1\nG77 X2\nG0 X3\n' >"$out/bad.ngc"
err="$("$probe" run "$out/bad.ngc" 2>&1 >/dev/null)"
rc=$?
[ $rc -eq 2 ] || { echo "FAIL: an unknown G code exited $rc, not 2" >&2; status=1; }
[ "$(echo "$err" | wc -l)" -eq 1 ] && echo "$err" | grep -q "^error: .*bad.ngc line 3: Error G" ||
    { echo "FAIL: error line was: $err" >&2; status=1; }
exit $status

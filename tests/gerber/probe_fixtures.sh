#!/usr/bin/env bash
# Runs "meridal-probe gerber" on every Gerber fixture: good files must give
# the lines of probe_expected.txt, bad files the one error line their first
# line states. Arguments: the probe program, the fixture folder.
set -u
probe="$1"
data="$2"
status=0
actual="$(mktemp)"
trap 'rm -f "$actual"' EXIT
for f in "$data"/*.*; do
    [ "${f##*.}" = txt ] && continue
    name="$(basename "$f")"
    echo "== $name" >>"$actual"
    if ! "$probe" gerber "$f" >>"$actual" 2>&1; then
        echo "FAIL: $name: probe exited non-zero" >&2
        status=1
    fi
done
if ! diff -u "$data/probe_expected.txt" "$actual" | head -40 >&2; then :; fi
cmp -s "$data/probe_expected.txt" "$actual" || status=1
if [ -n "${REWRITE_EXPECTED:-}" ]; then cp "$actual" "$data/probe_expected.txt"; fi
for f in "$data"/bad/*; do
    # A fixture may end its lines with a CR alone.
    first="$(tr '\r' '\n' < "$f" | head -n1)"
    err="$("$probe" gerber "$f" 2>&1 >/dev/null)"
    rc=$?
    case "$first" in
    "G04 expect: error line "*)
        rest="${first#G04 expect: error line }"
        line="${rest%%:*}"
        reason="${rest#*: }"
        reason="${reason%\*}"
        want="error: $f line $line: $reason"
        if [ "$rc" -ne 2 ] || [ "$err" != "$want" ]; then
            echo "FAIL: $(basename "$f"): rc $rc, got '$err', want '$want'" >&2
            status=1
        fi
        ;;
    *)
        if [ "$rc" -ne 0 ]; then
            echo "FAIL: $(basename "$f"): rc $rc: $err" >&2
            status=1
        fi
        ;;
    esac
done
exit $status

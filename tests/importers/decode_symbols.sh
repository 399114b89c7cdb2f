#!/usr/bin/env bash
# Writes DataMatrix and QR symbols with the probe, rasterises each Gerber
# layer with our own reader and decodes the picture with an independent
# decoder: the text must come back. Skips (77) without the decoders.
set -euo pipefail
probe="$1"
command -v zbarimg >/dev/null && command -v dmtxread >/dev/null || exit 77
out="$(mktemp -d)"
trap 'rm -rf "$out"' EXIT

check() { # kind expected-text probe-arguments...
    local kind="$1" text="$2"
    shift 2
    "$probe" code "$kind" "$@" --out "$out" "$text" > "$out/report"
    grep -q "^gerber_records $(sed -n 's/^output_modules //p' "$out/report")$" "$out/report" ||
        { echo "records differ: $*"; cat "$out/report"; exit 1; }
    grep -q "^drill_holes $(sed -n 's/^output_modules //p' "$out/report")$" "$out/report" ||
        { echo "holes differ: $*"; exit 1; }
    "$probe" gerber "$out/symbol.GBR" --png "$out/symbol.png" > /dev/null
    local got
    if [ "$kind" = qr ]; then
        got="$(zbarimg -q --raw "$out/symbol.png" 2>/dev/null)"
    else
        got="$(timeout 120 dmtxread -n "$out/symbol.png")"
    fi
    [ "$got" = "$text" ] || { echo "decoded '${got:0:40}' for $kind $*"; exit 1; }
}

check qr abc
check qr "$(printf 'q%.0s' $(seq 200))" --pitch 0.01
check qr "$(printf 'Q%.0s' $(seq 1499))" --pitch 0.008
check dm "Hi" --size 10x10
check dm "Meridal DataMatrix" --size 12x26 --round
check dm "$(printf 'd%.0s' $(seq 400))" --size 144x144 --pitch 0.012 --scheme Ascii
echo decoded

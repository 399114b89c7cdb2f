#!/usr/bin/env bash
# Runs every benchmark of build/bench (or $BUILD_DIR/bench) one after the other
# and prints each one's figures. Benchmarks without a fixed iteration count
# take MIN_TIME seconds each (0.1 by default): enough for stable ratios, while
# the whole run stays short enough to be run before and after a change.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
bench="${BUILD_DIR:-$root/build}/bench"
min_time="${MIN_TIME:-0.1}"
status=0
for b in "$bench"/bench_*; do
    [ -x "$b" ] || continue
    start=$(date +%s.%N)
    if ! "$b" --benchmark_min_time="$min_time" "$@"; then
        echo "FAILED: $(basename "$b")" >&2
        status=1
    fi
    echo "== $(basename "$b"): $(echo "$(date +%s.%N) - $start" | bc) s"
done
exit $status

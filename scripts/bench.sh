#!/usr/bin/env bash
# Builds the benchmarks into build/bench (or $BUILD_DIR/bench), runs them one
# after the other and prints each one's figures. Benchmarks without a fixed
# iteration count take MIN_TIME seconds each (0.1 by default): enough for
# stable ratios, while the whole run stays short enough to be run before and
# after a change.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="${BUILD_DIR:-$root/build}"
bench="$build/bench"
# The test command leaves the benchmarks out of the build; build them here.
BUILD_DIR="$build" BUILD_TARGET=meridal_benchmarks "$root/scripts/build.sh" -DMERIDAL_BENCH=ON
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

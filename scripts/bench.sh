#!/usr/bin/env bash
# Builds the benchmarks into build/bench (or $BUILD_DIR/bench), runs them one
# after the other and prints each one's figures. A benchmark's first
# iterations pay for cold caches, a heap still growing and data made on first
# use (the 80,000-line load took 247 and 136 ms before settling at 33): each
# benchmark runs for at least MIN_TIME seconds (0.5 by default), so that a
# slow one is timed on many iterations and not on one cold one, and
# REPETITIONS times (3 by default), the median printed with the mean and the
# spread.
# A benchmark that cannot run (its data missing, its work refused) fails the
# run.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="${BUILD_DIR:-$root/build}"
bench="$build/bench"
# The test command leaves the benchmarks out of the build; build them here.
BUILD_DIR="$build" BUILD_TARGET=meridal_benchmarks "$root/scripts/build.sh" -DMERIDAL_BENCH=ON
min_time="${MIN_TIME:-0.5}"
repetitions="${REPETITIONS:-3}"
status=0
for b in "$bench"/bench_*; do
    [ -x "$b" ] || continue
    start=$(date +%s.%N)
    if ! "$b" --benchmark_min_time="$min_time" --benchmark_repetitions="$repetitions" \
        --benchmark_display_aggregates_only=true "$@"; then
        echo "FAILED: $(basename "$b")" >&2
        status=1
    fi
    echo "== $(basename "$b"): $(echo "$(date +%s.%N) - $start" | bc) s"
done
exit $status

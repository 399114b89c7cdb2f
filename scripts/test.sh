#!/usr/bin/env bash
# Installs what is needed, builds Meridal and runs every test; then builds the
# window-free tests again with AddressSanitizer and UndefinedBehaviorSanitizer
# and runs them too.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
jobs="$(nproc)"
# clang 16 builds the sanitizer half: its UndefinedBehaviorSanitizer also
# reports arithmetic on a null pointer, which GCC 12's does not.
MERIDAL_NEED_CLANG=1 "$root/scripts/setup-deps.sh"

echo "== build and test"
# The benchmarks are not tests: scripts/bench.sh builds and runs them.
BUILD_DIR="$root/build" "$root/scripts/build.sh" -DMERIDAL_BENCH=OFF
QT_QPA_PLATFORM=offscreen ctest --test-dir "$root/build" --output-on-failure -j"$jobs"

echo "== sanitizer build and test (address, undefined)"
# A sanitizer folder configured by another compiler is made anew.
if [ -f "$root/build-asan/CMakeCache.txt" ] &&
    ! grep -q '^CMAKE_CXX_COMPILER:[A-Z]*=.*clang++-16$' "$root/build-asan/CMakeCache.txt"; then
    rm -rf "$root/build-asan"
fi
BUILD_DIR="$root/build-asan" BUILD_TARGET=meridal_tests BUILD_TYPE=Debug "$root/scripts/build.sh" \
    -DCMAKE_C_COMPILER=clang-16 -DCMAKE_CXX_COMPILER=clang++-16 -DMERIDAL_SANITIZE=ON -DMERIDAL_HEADLESS_ONLY=ON -DMERIDAL_BENCH=OFF
ASAN_OPTIONS=detect_leaks=0:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
    QT_QPA_PLATFORM=offscreen ctest --test-dir "$root/build-asan" --output-on-failure -j"$jobs"

#!/usr/bin/env bash
# Developer check, not run by CI: the window-free tests under ThreadSanitizer,
# in a build folder of their own.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
"$root/scripts/setup-deps.sh"
BUILD_DIR="$root/build-tsan" BUILD_TARGET=meridal_tests BUILD_TYPE=Debug "$root/scripts/build.sh" \
    -DMERIDAL_TSAN=ON -DMERIDAL_HEADLESS_ONLY=ON -DMERIDAL_BENCH=OFF
TSAN_OPTIONS=halt_on_error=1:second_deadlock_stack=1 QT_QPA_PLATFORM=offscreen \
    ctest --test-dir "$root/build-tsan" --output-on-failure -j"$(nproc)" "$@"

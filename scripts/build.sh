#!/usr/bin/env bash
# Configures and builds Meridal into build/ (or the folder given as $BUILD_DIR)
# with Ninja, through ccache when it is there. Extra arguments go to CMake.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="${BUILD_DIR:-$root/build}"
target="${BUILD_TARGET:-all}"
if [ ! -f "$build/build.ninja" ]; then
    cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE="${BUILD_TYPE:-RelWithDebInfo}" "$@"
elif [ $# -gt 0 ]; then
    cmake -S "$root" -B "$build" "$@"
fi
cmake --build "$build" --target "$target" -- -j"${BUILD_JOBS:-$(nproc)}"

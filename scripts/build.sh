#!/usr/bin/env bash
# Configures and builds Meridal into build/ (or the folder given as $BUILD_DIR)
# with Ninja, through ccache when it is there. Extra arguments go to CMake.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="${BUILD_DIR:-$root/build}"
target="${BUILD_TARGET:-all}"
# The test executables and the window libraries use precompiled headers:
# ccache caches their files only when it may ignore the header's fresh time
# stamp and macros.
export CCACHE_SLOPPINESS="${CCACHE_SLOPPINESS:-pch_defines,time_macros,include_file_mtime,include_file_ctime}"
if [ ! -f "$build/build.ninja" ]; then
    cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE="${BUILD_TYPE:-RelWithDebInfo}" "$@"
elif [ $# -gt 0 ]; then
    cmake -S "$root" -B "$build" "$@"
fi
cmake --build "$build" --target "$target" -- -j"${BUILD_JOBS:-$(nproc)}"

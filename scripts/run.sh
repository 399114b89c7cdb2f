#!/usr/bin/env bash
# Installs what is needed, builds Meridal and starts it.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
"$root/scripts/setup-deps.sh"
BUILD_TARGET=meridal "$root/scripts/build.sh"
exec "$root/build/mainwindow/meridal" "$@"

#!/usr/bin/env bash
# Runs scripts/setup-deps.sh with the package manager, sudo and the network
# tools shadowed by stubs that fail loudly. On a machine where the first run
# installed everything, the second run must finish without calling any of them.
set -euo pipefail
root="$1"
stubs="$(mktemp -d)"
trap 'rm -rf "$stubs"' EXIT
for tool in apt-get apt apt-cache sudo aptitude curl wget; do
    cat > "$stubs/$tool" <<STUB
#!/bin/sh
echo "setup-deps called $tool \$*" >&2
exit 97
STUB
    chmod +x "$stubs/$tool"
done
log="$stubs/log"
if ! PATH="$stubs:$PATH" "$root/scripts/setup-deps.sh" >"$log" 2>&1; then
    cat "$log"
    echo "FAIL: a second run of setup-deps.sh needed the package manager or root" >&2
    exit 1
fi
if grep -q "setup-deps called" "$log"; then
    cat "$log"
    echo "FAIL: setup-deps.sh called a stubbed tool" >&2
    exit 1
fi
echo "setup-deps.sh ran without the package manager"

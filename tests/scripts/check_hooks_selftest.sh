#!/usr/bin/env bash
# The hook check on a made tree: an entry that only a test installs, or that
# production only empties, is named and fails the check; once production
# installs it the check passes.
set -euo pipefail
root="$1"
tree="$(mktemp -d)"
trap 'rm -rf "$tree"' EXIT
mkdir -p "$tree/core" "$tree/app" "$tree/tests/core"
cat > "$tree/core/DemoHooks.h" <<'SRC'
#include <functional>
void Platform(int);
struct DEMO_HOOKS {
    std::function<void()> installed;
    void (*forgotten)(int) = nullptr;
    void (*byDefault)(int) = &Platform; // the declaration installs it
};
DEMO_HOOKS& DemoHooks();
SRC
cat > "$tree/app/main.cpp" <<'SRC'
#include "core/DemoHooks.h"
void Install() {
    auto& h = DemoHooks();
    h.installed = [] {};
    h.forgotten = nullptr; // emptying is not installing
}
SRC
cat > "$tree/tests/core/DemoTest.cpp" <<'SRC'
#include "core/DemoHooks.h"
void Test() { DemoHooks().forgotten = [](int) {}; }
SRC
status=0
out="$(python3 "$root/scripts/check-hooks.py" --root "$tree")" || status=$?
echo "$out"
if [ "$status" -ne 1 ]; then
    echo "FAIL: the check passed a tree with an entry production never installs" >&2
    exit 1
fi
grep -q "NOT INSTALLED: DEMO_HOOKS.forgotten" <<<"$out" ||
    { echo "FAIL: the uninstalled entry is not named" >&2; exit 1; }
if grep -q "DEMO_HOOKS.installed\|DEMO_HOOKS.byDefault" <<<"$out"; then
    echo "FAIL: an installed entry was named" >&2
    exit 1
fi
grep -q "hook entries: 3, not installed in production: 1" <<<"$out" ||
    { echo "FAIL: wrong counts" >&2; exit 1; }

cat >> "$tree/app/main.cpp" <<'SRC'
void InstallLate() { DemoHooks().forgotten = [](int) {}; }
SRC
python3 "$root/scripts/check-hooks.py" --root "$tree" ||
    { echo "FAIL: the check refused a tree where production installs every entry" >&2; exit 1; }
echo "the hook check names the entry production never installs"

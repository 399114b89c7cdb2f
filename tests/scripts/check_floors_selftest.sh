#!/usr/bin/env bash
# The floor check on a made tree: includes that climb to a higher floor are
# named with file and line and fail the check; includes of the same floor or
# below, of a header on the short list, and from tests pass.
set -euo pipefail
root="$1"
tree="$(mktemp -d)"
trap 'rm -rf "$tree"' EXIT
mkdir -p "$tree/geometry" "$tree/odb" "$tree/machine/ui" "$tree/mainwindow" "$tree/project" \
    "$tree/tooltables" "$tree/tests/geometry"
touch "$tree/odb/PnpRecords.h" "$tree/machine/Panel.h" "$tree/machine/ui/Window.h" \
    "$tree/mainwindow/FormCNC.h" "$tree/tooltables/ToolRecords.h" "$tree/foundation.h"
cat > "$tree/geometry/Draw.cpp" <<'SRC'
#include "geometry/Draw.h"
#include "odb/PnpRecords.h"
SRC
cat > "$tree/machine/Panel.cpp" <<'SRC'
#include "machine/Panel.h"
// A library's logic never reaches its own windows.
  #  include "machine/ui/Window.h"
SRC
cat > "$tree/machine/ui/Window.cpp" <<'SRC'
#include "machine/ui/Window.h"
#include "machine/Panel.h"
#include "mainwindow/FormCNC.h"
#include <QWidget>
SRC
cat > "$tree/mainwindow/FormCNC.cpp" <<'SRC'
#include "machine/ui/Window.h"
#include "odb/PnpRecords.h"
SRC
cat > "$tree/project/Drill.cpp" <<'SRC'
#include "tooltables/ToolRecords.h"
SRC
cat > "$tree/tests/geometry/DrawTest.cpp" <<'SRC'
#include "mainwindow/FormCNC.h"
SRC
status=0
out="$(python3 "$root/scripts/check-floors.py" --root "$tree" 2>&1)" || status=$?
echo "$out"
if [ "$status" -ne 1 ]; then
    echo "FAIL: the check passed a tree with includes that climb" >&2
    exit 1
fi
for expected in "geometry/Draw.cpp:2: includes odb/PnpRecords.h" \
    "machine/Panel.cpp:3: includes machine/ui/Window.h" \
    "machine/ui/Window.cpp:3: includes mainwindow/FormCNC.h" \
    "3 includes climb"; do
    grep -qF "$expected" <<<"$out" || { echo "FAIL: not named: $expected" >&2; exit 1; }
done
for allowed in "machine/ui/Window.cpp:2" "mainwindow/FormCNC.cpp" "project/Drill.cpp" "tests/"; do
    if grep -qF "$allowed" <<<"$out"; then
        echo "FAIL: an include that may stay was named: $allowed" >&2
        exit 1
    fi
done

# Without the climbing includes the tree passes.
sed -i '/odb\/PnpRecords.h/d' "$tree/geometry/Draw.cpp"
sed -i '/machine\/ui\/Window.h/d' "$tree/machine/Panel.cpp"
sed -i '/mainwindow\/FormCNC.h/d' "$tree/machine/ui/Window.cpp"
python3 "$root/scripts/check-floors.py" --root "$tree" ||
    { echo "FAIL: the check refused a tree where nothing climbs" >&2; exit 1; }
echo "the floor check names every include that climbs"

#pragma once
// The contour-editing commands in the main window: the "Edit Mechanical
// Layer" button, the "Mechanical layer" menu items, the tool assignment of
// the tool setup, and leaving the edit mode when CNC mode starts.
//
// Thread safety: main thread, at start-up.

#include <cstdint>

namespace meridal {
void InstallContourWindow();
// Switches the edit mode off and clears every contour selection; true.
bool DisableEditMechanicalModeState();
// The homing message: 1 homes Y, 2 all axes, 0 and 3 X, under the busy
// cursor; other values only show the busy cursor.
void SpecialHome(uint64_t axes);
} // namespace meridal

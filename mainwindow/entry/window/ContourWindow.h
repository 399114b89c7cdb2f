#pragma once
// The contour-editing commands in the main window: the "Edit Mechanical
// Layer" button, the "Mechanical layer" menu items, the tool assignment of
// the tool setup, and leaving the edit mode when CNC mode starts.
//
// Thread safety: main thread, at start-up.

namespace meridal {
void InstallContourWindow();
// Switches the edit mode off and clears every contour selection; true.
bool DisableEditMechanicalModeState();
} // namespace meridal

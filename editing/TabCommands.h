#pragma once
// The desk's breakout-tab and entry-point commands over the placements of
// mechanical layers. Points are surface pixels of the main view (DIS); the
// topmost placement (the end of the table) is tried first. Placements share
// their content with their copies, so a change repaints every placement
// showing the same layer.
//
// Threads: main thread.

#include <cstdint>

class CNCObj;

// The topmost visible placement of kind (below 0 any type; 5 types 5 and 6;
// else that type) whose widened screen rectangle holds the point and whose
// contour layer would take a tab there. Null when none.
CNCObj* FindObjectAtPosition_Tab(int32_t x, int32_t y, int32_t kind);
// Cuts a tab at the point; true when one was cut.
bool InsertBreakoutTab(int32_t x, int32_t y);
// Deletes the tab at the point on the topmost placement that has one there;
// testOnly: only whether there is one.
bool DeleteBreakoutTab(int32_t x, int32_t y, bool testOnly);
// Drops every tab of every mechanical placement; testOnly: whether any has one.
bool DeleteAllBreakoutTab(bool testOnly);
// Re-cuts every placement's tabs after the tab size changed.
bool ReBuildAllBreakoutTabs();
// Moves the entry point of the contour corner at the point; IsSetEntryPoint
// only tests.
bool SetEntryPoint(int32_t x, int32_t y);
bool IsSetEntryPoint(int32_t x, int32_t y);

namespace meridal {
// Puts the tab and entry-point commands into the desk's edit hooks.
void InstallTabCommands();
} // namespace meridal

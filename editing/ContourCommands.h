#pragma once
// The desk's contour commands over the placements of mechanical layers:
// picking contours by click and rectangle, the selection of all contours,
// and the visible flag and tool of the picked ones. Placements share their
// content with their copies, so every change repaints each placement that
// shows the same content.
//
// Points and rectangles are surface pixels of the main view (DIS).
//
// Threads: main thread.

#include <cstdint>

class CNCObj;
class CNCVector;
struct tagRECT;

// The content's contour layer of a placement of type 6, or with
// pictureOnly false also of type 5; null for any other placement.
CNCVector* MechanicalLayerOf(CNCObj* obj, bool pictureOnly);
// Repaints every placement that shows the content of obj.
void InvalidateCopies(CNCObj* obj);

// Toggles the contour under (x, y) of the placement; true when one changed.
bool SelectMechanicalContourAt(CNCObj* obj, int32_t x, int32_t y);
// Selects the picture-layer contours wholly inside rect (exclusive on
// placements without copies). True when any contour changed.
bool SelectMechanicalContour(const tagRECT* rect);
// Every picture layer's contours: toggle or set the selection.
bool SetAllMechanicalContourSelectionState(bool redraw, bool toggle, bool value);
// Shows or hides the selected contours of every picture layer.
bool SetVisibleMechanicalContours(bool value);
// Gives the selected contours of every picture layer the tool (0 the
// insulation tool, 9 the cut tool). inPlace: the layer's own redraw shows
// the change fully, no repaint is needed.
bool SetMechanicalContourToolId(int32_t tool, bool inPlace);

namespace meridal {
// Puts the contour commands into the desk's edit hooks. Main thread, at start.
void InstallContourCommands();
} // namespace meridal

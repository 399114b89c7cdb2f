#pragma once
// The selection of placements on the desk and the commands that change the
// selected placements as a whole: hit test, select a placement or its group,
// the rubber band, clear and select all, the inverted selection and group
// frames, bring to top, send to bottom, move and rotate.
//
// Points and rectangles are surface pixels of the main view (DIS); desk
// positions are dots at the working resolution, moves in inches, angles in
// radians. The frames are inverted drawings: drawing one twice removes it,
// and the overlay table of the desk keeps whether they are shown.
//
// Threads: main thread.

#include <QRect>
#include <cstdint>

class CNCObj;
class CNCObjGroup;

// The hit margin of the current view, screen pixels.
int32_t SelectionHitMargin();
// Asks for a repaint of the placement's screen area grown by the selection
// margin and one pixel, so that its tool paths and outline go too; nothing
// while a long operation runs or the program is closing, or for null.
void InvalidateCNCObj(CNCObj* obj);

// The topmost placement whose screen rectangle widened by the hit margin
// holds (x, y), edges inclusive. type -1 takes every type, 5 both mechanical
// kinds (5 and 6), any other only itself; hidden placements only with
// includeHidden. Null when none.
CNCObj* FindObjectAtPosition(int32_t x, int32_t y, int32_t type, bool includeHidden);
// Selects the placement's top-level group (returned) or, when it is in no
// group, the placement itself, which comes to the top of the drawing order.
CNCObjGroup* SelectObjectOrGroup(CNCObj* obj);
// Moves the placement to the end of the table (drawn last); false when it is
// already last or absent.
bool BringToTopCNCObj(CNCObj* obj, bool repaint);
void ClearSelectedObjects(bool redraw);
void SelectAllObjects(bool redraw);
int32_t CountSelectedObjects();
// Rubber band: what lies wholly inside band is selected (groups as a whole),
// anything else deselected; frames follow.
void SelectObjectsInRect(const QRect& band);

// The frames (overlay drawers) and one rectangle in the selection colour.
void DrawSelectedObjects();
void DrawSelectedObject(CNCObj* obj);
bool DrawGroupObjects();
bool DrawGroupObject(CNCObjGroup* group);
void DrawSelectionRect(uint32_t colour, const QRect& r, int32_t penStyle);
void HideSelectionOverlays();
void ShowSelectionOverlays();

// The union of the selected placements' screen rectangles widened by the
// margins, and their desk extents (dots). False (rect cleared) when none.
bool GetSelectedObjectRect_Ex(QRect& rect, double& width, double& height, double& minX,
                              double& minY, int32_t marginX, int32_t marginY);

// Moves the selected placements by inches; stores no undo record.
bool MoveSelectedObjects(double dx, double dy);
// The same in dots, without repaint (the drag does its own).
void MoveSelectedObjectsDots(double dx, double dy);
bool GetRotationCenter(double& x, double& y);
bool RotateSelectedObjects(double angle, double cx, double cy);
bool RotateSelectedObjects(double angle);
bool MoveSelectedToBottom(bool testOnly);
// The placement table changed: raises ProjectChanged (0 for an empty table).
void SelectionChangeNotification();

namespace meridal {
// Puts the functions above into the desk's edit hooks. Main thread, at start.
void InstallDeskEditing();
} // namespace meridal

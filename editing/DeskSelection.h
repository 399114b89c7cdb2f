#pragma once
// Selecting all placements and deleting the selected ones (whole groups at a
// time) or one placement, as the desk commands and undo use them.
//
// Threads: main thread.

class CNCObj;

// Selects every visible placement: its top-level group when it has one, the
// placement itself when it is in no group. Hidden placements stay unselected.
bool FormCNC_SelectAllObjects(bool redraw);
// Stores an undo record (type 16 for newProject, else 8) unless undo is being
// applied, then removes the taken placements; a placement of a group takes
// the whole group with it. False when nothing was removed.
bool DeleteSelectedObjects(bool onlyVisible, bool onlySelected, bool newProject);
bool FormCNC_DeleteSelectedObjects(bool onlyVisible, bool onlySelected);
// The refresh after undo changed the table: the drill tool table follows the
// placements (emptied with the desk).
void FormCNC_ObjectListChanged();
// Removes the placement from every group and from the table; false for null.
bool FormCNC_DeleteCNCObj(CNCObj* obj);

namespace meridal {
// Hands these to undo. Main thread, at start-up.
void InstallDeskSelectionHooks();
} // namespace meridal

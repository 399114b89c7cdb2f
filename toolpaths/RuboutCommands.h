#pragma once
// The main window's rubout commands, without the window: rubout rectangles
// dragged over placements (converted into each content's frame, clamped,
// added once per shared content), found and deleted under the mouse, the
// recalculation of all rubout ("Process Rubout", "Full rubout"), and the
// discarding of computed rubout. What they need of the window goes through
// RuboutCommandHooks(); an empty entry does nothing.
//
// Threads: main thread only.

#include <cstdint>
#include <functional>

#include "geometry/PolyEngine.h"
#include "geometry/LayerDraw.h"

struct DRAW_POINT;

class CNCObj;

// Id of the current drag; every drag takes a new one (starts at 1).
extern uint32_t current_session_rubout_rect_id;

namespace meridal {

struct RUBOUT_COMMAND_HOOKS {
    // Repaints the placement's screen area (only when no idle loop runs).
    std::function<void(CNCObj*)> invalidatePlacement;
    // Repaints the whole view.
    std::function<void()> repaint;
    // The main window's button refresh (iUpdateButtonStatus); requested
    // when pending rubout switches between none and some.
    std::function<void()> requestButtonUpdate;
    std::function<void()> updateButtons;
    std::function<void()> updateTextInfo;
    // The main window's idle loop runs (a computation is under way).
    std::function<bool()> idleLoopRunning;
};
RUBOUT_COMMAND_HOOKS& RuboutCommandHooks();

// The dragged screen rectangle in the placement's content frame, inches,
// normalised; false without a placement, content or layer.
bool CalcRuboutSelection(CNCObj* placement, const tagRECT& screen, RUBOUT_RECT* out);
// The screen outline of the dragged rectangle as the placement's rectangles
// are drawn: five points (the fifth closes it), turned and mirrored with the
// layer, and the colour of the placement's side. False without a board or
// layer.
bool RuboutSelectionOutline(CNCObj* placement, const tagRECT& screen, DRAW_POINT* points,
                            uint32_t& colour);
// Clamps the rectangle to the placement's content grown by 0.9 SafeBorder
// and adds it; false when it is narrower or lower than 0.005 inch after
// clamping or the content refuses it (256 stored).
bool AddRuboutObject(CNCObj* placement, RUBOUT_RECT rect);
// Adds the dragged rectangle to every eligible placement whose grown screen
// rectangle holds the drag start (only the start object when onlyStart);
// true when any received it.
bool AddRuboutObject(const tagRECT& drag, bool onlyStart, CNCObj* start, int32_t x, int32_t y);
// Whether a rubout rectangle lies under (x, y) (screen); with remove, every
// such rectangle is deleted. True when any was found (removed).
bool FindRuboutRectOnMousePos(bool remove, int32_t x, int32_t y);
bool DeleteRuboutRect(CNCObj* placement, int32_t index);
// Drops the computed rubout of every placement; true when any placement
// still has rectangles (NeedRuboutReCalc holds their number).
bool ResetRubout();
// True when any content has rectangles; otherwise nothing is pending.
bool IsRuboutObjects();
// Folds the contents' invalidations (nRuboutInvalidated) into NeedRuboutReCalc
// and tells whether a recalculation is pending. A content with rectangles
// that was loaded (a project opened, an undo, a panel's copies) or lost its
// insulation results since the last complete RuboutAll has no rubout of its
// own yet, whichever road its rectangles took; only a drag counted itself.
bool NoteRuboutInvalidated();
// Computes the rubout of every copper and mechanical bitmap placement.
void RuboutAll(bool showProgress);
// "Process Rubout": shows or hides the rubout, computing it when pending.
void ProcessRuboutClick();
// "Delete rubout region" at the pop-up point and "Delete all rubout regions";
// nothing in CNC mode.
void DeleteRuboutRegionAt(int32_t x, int32_t y);
void DeleteAllRuboutRegions();

} // namespace meridal

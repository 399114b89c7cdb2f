/*
 * Lets the user mark out a rectangle of the desk with two points, shows it as an overlay and has
 * the programs regenerated to follow it. The shared state is CRS, which holds the corners and the
 * enabled flag, and fClipWindowPicking, which is set between the two points. SelectMachiningWindow
 * places the first corner, MoveClipWindowCorner drags the second, and SetClipWindowCorner orders
 * the corners and enables a window that has an area. InstallMachiningWindow connects these
 * functions to the overlay, desk and project hooks.
 */
#include "editing/MachiningWindow.h"

#include <QRect>
#include <algorithm>
#include <cmath>

#include "editing/DeskEditing.h"
#include "gcodegen/GCodeSettings.h"
#include "importui/DeskSize.h"
#include "desk/DeskMouse.h"
#include "desk/DeskPaint.h"
#include "desk/ViewTransform.h"
#include "project/CNCSelect.h"
#include "project/ProjectCommands.h"
#include "project/Undo.h"

bool fClipWindowPicking = false;

namespace meridal {
MACHINING_WINDOW_HOOKS& MachiningWindowHooks() {
    static MACHINING_WINDOW_HOOKS hooks;
    return hooks;
}
} // namespace meridal

namespace {

constexpr uint32_t kYellow = 0x00FFFF; // TColor: blue, green, red from the top byte down

// One slot, so a push needs its pop before the next push. saved_ tells a push that found nothing
// active from no push at all.
bool saved_ = false;
bool savedActive_ = false;
TCNCSelect* savedSelect_ = nullptr;

void SyncPaintState() {
    meridal::DeskPaintState().ClipWindowActive = CRS.Enabled || fClipWindowPicking;
}

void DrawCRS() {
    DrawClipWindowRect(kYellow, CRS.Rect, 1);
}

void Regenerate() {
    if (const auto& regenerate = meridal::MachiningWindowHooks().regeneratePrograms)
        regenerate();
}

} // namespace

void Mouse2ClipWindow(double& x, double& y) {
    // The inner max keeps the upper bound from falling below 0, because std::clamp is undefined
    // when its bounds are reversed.
    x = std::clamp(x, 0.0, std::max(0.0, GetDeskWidth2()));
    y = std::clamp(y, 0.0, std::max(0.0, GetDeskHeight2()));
}

double GetClipWindowMinY() {
    return 0.0;
}

void FixClipRect() {
    if (CRS.Rect.x2 < CRS.Rect.x1)
        std::swap(CRS.Rect.x1, CRS.Rect.x2);
    if (CRS.Rect.y2 < CRS.Rect.y1)
        std::swap(CRS.Rect.y1, CRS.Rect.y2);
}

void DrawClipWindowRect(uint32_t colour, const RECT_DOUBLE& r, int32_t penStyle) {
    int32_t ax = 0, ay = 0, bx = 0, by = 0;
    Machine2ScreenCoord(r.x1, r.y1, ax, ay);
    Machine2ScreenCoord(r.x2, r.y2, bx, by);
    // Screen Y may run against machine Y, and a corner being dragged may lie on either side of the
    // first, so each axis is sorted before the QRect is built.
    DrawSelectionRect(colour, QRect(QPoint(std::min(ax, bx), std::min(ay, by)),
                                    QPoint(std::max(ax, bx), std::max(ay, by))),
                      penStyle);
}

void ShowClipWindow() {
    SyncPaintState();
    if (CRS.Enabled || fClipWindowPicking)
        meridal::ShowOverlay(ovClipWindow);
}

void HideClipWindow() {
    meridal::HideOverlay(ovClipWindow);
}

void SelectMachiningWindow(double x, double y) {
    StopCNCSelect();
    fClipWindowPicking = true;
    // Erased before CRS.Rect changes: an inverted outline disappears only when the same rectangle
    // is drawn again.
    HideClipWindow();
    Mouse2ClipWindow(x, y);
    CRS.Rect = {x, y, x, y};
    if (CRS.Enabled) {
        // Programs clipped to a window that is no longer shown would machine
        // less than the user sees: they follow the window at once.
        CRS.Enabled = false;
        Regenerate();
        if (const auto& invalidate = meridal::MachiningWindowHooks().invalidateView)
            invalidate();
    }
    SyncPaintState();
}

namespace {
// The window erased and its second corner at the clamped point.
void PlaceSecondCorner(double x, double y) {
    HideClipWindow();
    Mouse2ClipWindow(x, y);
    // The corners stay unordered while dragging, so x1, y1 remains the first point. Dragging from
    // (2, 2) to (1, 1) leaves x1 = 2 and x2 = 1 until FixClipRect swaps them.
    CRS.Rect.x2 = x;
    CRS.Rect.y2 = y;
}
} // namespace

void MoveClipWindowCorner(double x, double y) {
    if (!fClipWindowPicking)
        return;
    PlaceSecondCorner(x, y);
    if (!fDisableShowBorders)
        ShowClipWindow();
}

void SetClipWindowCorner(double x, double y) {
    if (!fClipWindowPicking)
        return;
    PlaceSecondCorner(x, y);
    FixClipRect();
    fClipWindowPicking = false;
    // A second point level with the first on either axis gives no area, so the window stays off
    // and nothing is regenerated. Enabled is set first because ShowClipWindow and the program
    // writers depend on it.
    if (!CRS.Enabled && CRS.Rect.x2 > CRS.Rect.x1 && CRS.Rect.y2 > CRS.Rect.y1) {
        CRS.Enabled = true;
        ShowClipWindow();
        Calc_Clip_Window_Gcode();
    }
    SyncPaintState();
}

void DeactivateMachiningWindow() {
    HideClipWindow();
    CRS.Enabled = false;
    fClipWindowPicking = false;
    SyncPaintState();
}

int32_t StopCNCSelect() {
    return RemoveFromUndoRedo(20);
}

bool PushCNCSelectAndMachiningWindow() {
    savedActive_ = CRS.Enabled;
    CRS.Enabled = false;
    savedSelect_ = CNCSelect;
    // The list is not freed here; savedSelect_ keeps it until the pop.
    CNCSelect = nullptr;
    saved_ = true;
    return savedActive_ || savedSelect_;
}

void PopCNCSelectAndMachiningWindow() {
    if (!saved_)
        return;
    CRS.Enabled = savedActive_;
    // A region list made meanwhile gives way to the one put aside.
    if (savedSelect_ && CNCSelect != savedSelect_)
        FreeCNCSelect();
    if (savedSelect_)
        CNCSelect = savedSelect_;
    savedSelect_ = nullptr;
    saved_ = false;
}

bool IsNeedClipWindow() {
    double w[4] = {};
    if (!GetProjectWindow(w))
        return false;
    // Touching the far edge already counts as beyond it, while touching 0 does not.
    return w[0] < 0 || w[1] < 0 || w[2] >= GetDeskWidth2() || w[3] >= GetDeskHeight2();
}

void Calc_Clip_Window_Gcode() {
    Regenerate();
    if (const auto& invalidate = meridal::MachiningWindowHooks().invalidateView)
        invalidate();
}

namespace meridal {

void InstallMachiningWindow() {
    Overlay(ovClipWindow).Draw = DrawCRS;
    auto& desk = DeskEditHooks();
    desk.DrawClipWindow = DrawCRS;
    // The region and hole rectangles are picked inside the usable desk, as
    // the machining window is.
    desk.ClampToDesk = &Mouse2ClipWindow;
    desk.SetClipWindowCorner = &SetClipWindowCorner;
    desk.MoveClipWindowCorner = &MoveClipWindowCorner;
    auto& p = GetProjectCommandHooks();
    // Ends picking only; the outline and CRS.Enabled are left to the erase and deactivate hooks.
    p.leaveMachiningWindowMode = [] { fClipWindowPicking = false; };
    p.machiningWindowActive = [] { return CRS.Enabled; };
    p.machiningWindowDrawn = [] { return Overlay(ovClipWindow).Shown != 0; };
    p.eraseMachiningWindow = [] { HideClipWindow(); };
    p.deactivateMachiningWindow = [] { DeactivateMachiningWindow(); };
}

} // namespace meridal

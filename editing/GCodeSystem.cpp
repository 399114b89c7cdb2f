/*
 * Shifts and turns the coordinate record FGCS and runs the fiducial registration mode with its XOR
 * circle. A shift or turn updates the record, marks itself in FGCS.flags (1 shifted, 2 turned) and
 * then tells the window through the hooks; a reset clears the record and the fiducial points
 * together. The first fiducial point is shared state: it is the pivot of the first turn and also
 * the centre of the circle.
 */
#include "editing/GCodeSystem.h"

#include <cmath>

#include "gcodegen/ProgramSet.h"
#include "machine/ProgramThread.h"

double fiducial_points[4] = {};
bool fFiducialMode = false;
bool fFiducialArc = false;
bool fFiducialArcPoint = false;
double FiducialArcPoint_X = 0, FiducialArcPoint_Y = 0;

namespace meridal {

GCODE_SYSTEM_HOOKS& GCodeSystemHooks() {
    static GCODE_SYSTEM_HOOKS hooks;
    return hooks;
}

// At angle 0 the sine is -1 and the cosine 0, so a tip at (100, 50) gives (97, 62) and (103, 62),
// a head pointing up the screen.
ARROW_HEAD YAxisHead(double px, double py, double angle) {
    const double a = -M_PI / 2 - angle, c = std::cos(a), s = std::sin(a);
    return {px + 12 * c + 3 * s, py + 3 * c - 12 * s, px + 12 * c - 3 * s, py - 3 * c - 12 * s};
}

// At angle 0 a tip at (100, 50) gives (88, 53) and (88, 47), a head pointing right.
ARROW_HEAD XAxisHead(double qx, double qy, double angle) {
    const double a = -M_PI / 2 - angle, c = std::cos(a), s = std::sin(a);
    return {qx + 3 * c + 12 * s, qy + 12 * c - 3 * s, qx - 3 * c + 12 * s, qy + 12 * c + 3 * s};
}

AXES_POINTS FiducialAxesPoints(const FIDUCIAL_GCS_STRUCT& f, double w, double h,
                               const std::function<void(double, double, double&, double&)>& map) {
    AXES_POINTS p{};
    // x and y are copies, so the record can change them in place; it works in inches and has to
    // run before map turns them into pixels.
    auto at = [&](double x, double y, double& sx, double& sy) {
        FiducialTransform(f, &x, &y);
        map(x, y, sx, sy);
    };
    at(0, 0, p.ox, p.oy);
    at(w, 0, p.xx, p.xy);
    at(0, h, p.yx, p.yy);
    return p;
}

} // namespace meridal

namespace {

meridal::GCODE_SYSTEM_HOOKS& H() {
    return meridal::GCodeSystemHooks();
}

// Calling an empty std::function throws, so a hook that is not set is skipped.
template <typename F> void Do(const F& f) {
    if (f)
        f();
}

bool Ask(const std::function<bool()>& f) {
    return f && f();
}

void AfterChange() {
    Do(H().clearMachiningWindow);
    Do(H().freeCNCSelect);
    Do(H().allTakeTheView);
    Do(H().invalidate);
}

} // namespace

void Init_G_Code_RotationXY() {
    FGCS = FIDUCIAL_GCS_STRUCT{};
}

void reset_fiducial_registration() {
    for (double& v : fiducial_points)
        v = 0;
    number_fiducial_points = 0;
}

// Only the count goes; the coordinates stay and can still become the pivot of a shift or turn.
void ResetFiducial() {
    number_fiducial_points = 0;
}

bool Reset_G_Code_RotationXY() {
    // Read before the reset clears the flags.
    const bool wasActive = FGCS.flags != 0;
    Init_G_Code_RotationXY();
    reset_fiducial_registration();
    if (wasActive && Ask(H().windowExists))
        Do(H().invalidate);
    return wasActive;
}

bool Check_And_Reset_G_Code_RotationXY() {
    if (!Ask(H().deskHasObjects) || !Ask(H().machineView))
        return false;
    return Reset_G_Code_RotationXY();
}

void ShiftGCodeSystem(double dx, double dy) {
    if (FGCS.flags & 2) {
        // The move is turned by the current angle, and x0, y0 lose what the offset gains, so x0 +
        // offX stays the same. At 90 degrees a move of (1, 0) gives l 0 and g 1: offY grows by 1
        // and y0 drops by 1.
        const double l = FGCS.c * dx - FGCS.s * dy;
        const double g = FGCS.s * dx + FGCS.c * dy;
        FGCS.offX += l;
        FGCS.offY += g;
        FGCS.x0 -= l;
        FGCS.y0 -= g;
    } else {
        // Until the first turn the pivot follows fiducial point 1: with that point at X 3 and offX
        // at 1, x0 is 2 and X0 is 3.
        FGCS.offX += dx;
        FGCS.offY += dy;
        FGCS.x0 = fiducial_points[0] - FGCS.offX;
        FGCS.y0 = fiducial_points[1] - FGCS.offY;
        FGCS.X0 = FGCS.x0 + FGCS.offX;
        FGCS.Y0 = FGCS.y0 + FGCS.offY;
    }
    FGCS.flags |= 1;
    AfterChange();
}

void RotateGCodeSystem(double delta) {
    FGCS.angle += delta;
    FGCS.s = std::sin(FGCS.angle);
    FGCS.c = std::cos(FGCS.angle);
    // Only the first turn takes the pivot from fiducial point 1; later turns add to the angle and
    // keep it.
    if (!(FGCS.flags & 2)) {
        FGCS.x0 = fiducial_points[0] - FGCS.offX;
        FGCS.y0 = fiducial_points[1] - FGCS.offY;
        FGCS.X0 = fiducial_points[0];
        FGCS.Y0 = fiducial_points[1];
    }
    FGCS.flags |= 2;
    AfterChange();
}

bool IsDrawDrillFiducialMirror(bool mirror) {
    return fFiducialMode ? fFiducialMirror : mirror;
}

void DrawFiducialArc() {
    // The flag flips even when there is no second point to draw, so calls must stay paired; the
    // show and hide functions test the flag first for that.
    fFiducialArc = !fFiducialArc;
    if (fFiducialArcPoint && H().drawCircle)
        H().drawCircle(fiducial_points[0], fiducial_points[1], FiducialArcPoint_X,
                       FiducialArcPoint_Y);
}

void ShowFiducialArc() {
    if (!fFiducialArc && Ask(H().machineView) && fFiducialMode && !Ask(H().bordersSuppressed))
        DrawFiducialArc();
}

void HideFiducialArc() {
    if (fFiducialArc)
        DrawFiducialArc();
}

void ShowPossibleFiducialPoint2(double x, double y) {
    // The circle is erased by drawing it again with the old point, so this comes before the point
    // is overwritten.
    HideFiducialArc();
    if (number_fiducial_points != 1)
        return;
    FiducialArcPoint_X = x;
    FiducialArcPoint_Y = y;
    fFiducialArcPoint = std::hypot(x - fiducial_points[0], y - fiducial_points[1]) > 0.0001;
    if (fFiducialArcPoint)
        ShowFiducialArc();
}

void FiducialRegistrationModeToggle() {
    fFiducialMode = !fFiducialMode;
    if (fFiducialMode) {
        if (H().setDisplayFlags)
            H().setDisplayFlags(0x12010);
        if (Ask(H().deskHasObjects))
            Do(H().setGCodeDrawButtonsUp);
        Do(H().updateButtons);
    } else {
        // Needs fFiducialArcPoint still set, or the flag would flip with the circle left on the
        // screen.
        HideFiducialArc();
        fFiducialArcPoint = false;
        number_fiducial_points = 0;
        Do(H().updateButtons);
        const uint32_t flags = H().displayFlags ? H().displayFlags() : 0;
        // Bit 16 is part of the 0x12010 set on entry; it alone is taken back.
        if ((flags & 16) && H().setDisplayFlags) {
            H().setDisplayFlags(flags & ~16u);
            Do(H().updateButtons);
        }
    }
    Do(H().allTakeTheView);
    Do(H().invalidate);
}

void ClearFiducialRegistrationMode(bool refresh) {
    if (!fFiducialMode)
        return;
    fFiducialMode = false;
    HideFiducialArc();
    fFiducialArcPoint = false;
    // The window is refreshed only when points had been registered; the display flags are not
    // touched here.
    if (number_fiducial_points != 0) {
        number_fiducial_points = 0;
        if (refresh) {
            Do(H().updateButtons);
            Do(H().allTakeTheView);
            Do(H().invalidate);
        }
    }
}

bool FormCNC_UndoFeducial() {
    if (!Ask(H().windowExists))
        return false;
    Do(H().regeneratePrograms);
    return true;
}

#pragma once
// The G-code coordinate system of the machine view: with no object on the
// desk, the desk's move and rotate commands shift and turn every programmed
// point instead (FGCS, applied by the program thread and by the drawing of
// the programs), together with the fiducial registration state that the
// rotation centre comes from, its mode and its circle.
//
// Threads: main thread (FGCS is only changed between runs).

#include <cstdint>
#include <functional>

#include "machine/FiducialRecord.h"

extern double fiducial_points[4]; // point 1 X, Y, point 2 X, Y; inches
extern bool fFiducialMode;        // fiducial registration mode
extern bool fFiducialArc;         // the circle is drawn (XOR)
extern bool fFiducialArcPoint;    // a point 2 for the circle exists
extern double FiducialArcPoint_X, FiducialArcPoint_Y; // inches

namespace meridal {
// What the record's operations need of the window; empty members do nothing
// (answers: false).
struct GCODE_SYSTEM_HOOKS {
    std::function<bool()> deskHasObjects;
    std::function<bool()> machineView;
    std::function<bool()> windowExists;
    std::function<void()> invalidate;
    // After a shift or rotation: the machining window and the region
    // selection go, every object takes the view settings again.
    std::function<void()> clearMachiningWindow;
    std::function<void()> freeCNCSelect;
    std::function<void()> allTakeTheView;
    std::function<void()> updateButtons;
    std::function<void()> regeneratePrograms; // programs and the program list
    std::function<void()> setGCodeDrawButtonsUp;
    // Display-mode flags of the view.
    std::function<uint32_t()> displayFlags;
    std::function<void(uint32_t)> setDisplayFlags;
    // The circle's XOR drawing (desk-pixel centre and radius).
    std::function<void(double cx, double cy, double px, double py)> drawCircle;
    std::function<bool()> bordersSuppressed;
};
GCODE_SYSTEM_HOOKS& GCodeSystemHooks();

// The axis arrowheads: for tip (x, y) and the record's angle, the two other
// corners of the head (12 pixels long, 6 wide).
struct ARROW_HEAD {
    double x1, y1, x2, y2;
};
ARROW_HEAD YAxisHead(double px, double py, double angle);
ARROW_HEAD XAxisHead(double qx, double qy, double angle);

// The axes as view pixels: origin, X end and Y end after the record, for a
// desk of w x h inches mapped by map (inches, Y up -> pixels).
struct AXES_POINTS {
    double ox, oy, xx, xy, yx, yy;
};
AXES_POINTS FiducialAxesPoints(const FIDUCIAL_GCS_STRUCT& f, double w, double h,
                               const std::function<void(double, double, double&, double&)>& map);
} // namespace meridal

void Init_G_Code_RotationXY();
// True when the record was active (the view is then invalidated).
bool Reset_G_Code_RotationXY();
// The reset, only with objects on the desk in the machine view.
bool Check_And_Reset_G_Code_RotationXY();
void reset_fiducial_registration();
void ResetFiducial();
// The desk's move and rotate on an empty desk in the machine view.
void ShiftGCodeSystem(double dx, double dy);
void RotateGCodeSystem(double delta);
// The drill layer's mirror while the registration mode is on.
bool IsDrawDrillFiducialMirror(bool mirror);
// The mode and its circle.
void FiducialRegistrationModeToggle();
void ClearFiducialRegistrationMode(bool refresh);
void DrawFiducialArc();
void ShowFiducialArc();
void HideFiducialArc();
// "Show possible fiducial point 2 positions" at the desk point (inches).
void ShowPossibleFiducialPoint2(double x, double y);
// After an undo of a fiducial step: the programs again; false without a window.
bool FormCNC_UndoFeducial();

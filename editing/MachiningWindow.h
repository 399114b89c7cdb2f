#pragma once
// The machining window: a rectangle of the desk (machine inches, Y upward)
// to which the generated programs are restricted while it is active. It is
// picked with two points in the machine view, drawn as a yellow dashed
// inverted rectangle (the desk's clip-window overlay) and cleared by a menu
// command or a new project. The record itself is CRS, which the G-code
// writers obey.
//
// Threads: main thread.

#include <cstdint>
#include <functional>

struct RECT_DOUBLE;

namespace meridal {
struct MACHINING_WINDOW_HOOKS {
    // Regenerates the programs and selects the program to run again, with
    // the wait cursor, then the cursor of the mouse mode.
    std::function<void()> regeneratePrograms;
    std::function<void()> invalidateView;
};
MACHINING_WINDOW_HOOKS& MachiningWindowHooks();
} // namespace meridal

// Whether the first corner is placed and the second follows the mouse.
extern bool fClipWindowPicking;

// Clamps a point (inches) to the usable desk.
void Mouse2ClipWindow(double& x, double& y);
double GetClipWindowMinY();
// Puts CRS's corners in order (x1 <= x2, y1 <= y2).
void FixClipRect();
// The outline of a rectangle in inches, inverted; drawing it twice erases it.
void DrawClipWindowRect(uint32_t colour, const RECT_DOUBLE& r, int32_t penStyle);
void ShowClipWindow();
void HideClipWindow();

// "Select Machining Window" at a point (inches, Y upward).
void SelectMachiningWindow(double x, double y);
// The mouse moved while picking / the second click.
void MoveClipWindowCorner(double x, double y);
void SetClipWindowCorner(double x, double y);
// Erases and deactivates the window (the programs are left to the caller).
void DeactivateMachiningWindow();

// Leaves region picking and drops the regions' undo records; how many.
int32_t StopCNCSelect();
// Programs for the whole desk for a while: the window and the regions are
// put aside and brought back.
bool PushCNCSelectAndMachiningWindow();
void PopCNCSelectAndMachiningWindow();
// Whether the visible placements reach beyond the usable desk.
bool IsNeedClipWindow();
void Calc_Clip_Window_Gcode();

namespace meridal {
// The window's overlay drawer and the desk and project seams. Start-up.
void InstallMachiningWindow();
} // namespace meridal

#pragma once
// Clipping of tool-path lines and arcs to the machining window, and the
// machining-region selection that admits whole contours. Angles are radians
// on the arc's circle in machine orientation (counter-clockwise, Y up);
// coordinates are machine inches.
//
// Thread safety: pure functions; CNCSelect and the switches are set on the
// main thread while no program is written.

#include <cstdint>

#include "gcodegen/GCodeSettings.h"
#include "project/CNCSelect.h"

class CNCVector;

// Where a layer's box (layer pixels, corners taken through the layer's turn and
// placement) lies against the machining window CRS: wholly inside, partly, or
// not at all. The writers write an inside contour whole and clip a crossing one.
enum class WindowFit { Outside, Inside, Crossing };
WindowFit FitInClipWindow(const CNCVector& layer, double minX, double minY, double maxX,
                          double maxY);

// One arc piece inside the window.
struct ARC_CLIP_STRUCT {
    double Start;     // radians, below End
    double End;       // radians
    bool Large;       // spans more than a half turn
    bool Orientation; // kept with the piece; not read by the writers
};

// The most pieces an arc can break into: four edges, two crossings each.
inline constexpr int kMaxArcClipPieces = 32;

// The pieces of the arc [start, end] (counter-clockwise, end may exceed 2 pi)
// of the circle (cx, cy, r) inside the window, ordered by angle from start.
// Returns their number (0 for an empty window).
int CalcArcClip(const RECT_DOUBLE* window, double start, double end, double cx, double cy,
                double r, bool large, ARC_CLIP_STRUCT* pieces);
// Puts the pieces in writing order: along the arc from start when the arc
// runs counter-clockwise on the machine, from end otherwise.
void OptimizeArcClip(double start, double end, double cx, double cy, double r,
                     ARC_CLIP_STRUCT* pieces, int count, bool counterClockwise);
// The part of interval inside [a, b], bounds included; 0 when it has no
// length.
int clip_arc(const ARC_CLIP_STRUCT* interval, double a, double b, ARC_CLIP_STRUCT* out);
// Cuts the segment to rect (first corner the smaller X and Y), in place.
// False when no part of it with a length lies in the rectangle.
bool clip_rect_line(RECT_DOUBLE rect, double& X1, double& Y1, double& X2, double& Y2);

namespace meridal {
// The selection limits the programs: the user drew windows, or the
// mechanical layers serve as regions and gave polygons.
bool RegionSelectionActive();
}

class Tarray;
// The list being filled with cut entry points (8-byte records: X and Y as
// 32-bit floats, key = Y bits << 32 | X bits); null while none is filled.
// The program set creates and frees it.
extern Tarray* ArrayCutDrillHelper_Ex;
// Records a cut entry point (machine inches) once; nothing without a list.
void Add2ArrayCutDrillHelper(double x, double y);

#pragma once
// The writers of a copper layer's forced-insulation polylines and their
// cutting order.
//
// Threads: main thread, one program at a time.

#include <cstdint>
#include <vector>

class CNCVector;

namespace meridal {

struct POLYLINE_ENDS {
    double x1, y1; // first point
    double x2, y2; // last point
};
struct NEAREST_END {
    int32_t index;
    bool fromLast; // cut from the last point backwards
};
// From (px, py): repeatedly the polyline with the strictly nearest end,
// scanning from the last remaining entry to the first (first point before
// last point); (px, py) ends at the last cut point.
std::vector<NEAREST_END> OrderNearestEnd(const std::vector<POLYLINE_ENDS>& ends, double& px,
                                         double& py);

// The standard writer (whole polylines, the machining regions decide) and
// the machining-window writer; true when at least one polyline was cut.
bool ForcedInsulationStd(CNCVector* layer, bool bottom, int continuation);
bool ForcedInsulationClip(CNCVector* layer, bool bottom, int continuation);
void InstallForcedInsulationWriters();

} // namespace meridal

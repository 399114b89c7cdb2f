#pragma once
// The nearest-first order of the path programs: from the current point, the
// usable contour whose first point is strictly nearest, the highest index
// winning ties.
//
// Thread safety: pure functions.

#include <cstdint>
#include <vector>

namespace meridal {

struct ORDER_CANDIDATE {
    double x, y;   // first point, layer pixels
    double nx, ny; // where the search goes on after it: the first point of a
                   // closed contour, the last point of an open one
    bool usable;
};

// The usable candidates' indices in writing order, starting from (px, py),
// which ends as the point after the last one.
std::vector<int32_t> OrderNearestFirst(const std::vector<ORDER_CANDIDATE>& candidates, double& px,
                                       double& py);

} // namespace meridal

// Installed by the forced-insulation module: its two writers of a layer's
// forced-insulation paths. Empty entries write nothing.
class CNCVector;
struct FORCED_INSULATION_WRITERS {
    bool (*Std)(CNCVector* layer, bool bottom, int continuation) = nullptr;
    bool (*Clip)(CNCVector* layer, bool bottom, int continuation) = nullptr;
};
namespace meridal {
FORCED_INSULATION_WRITERS& ForcedInsulationWriters();
}

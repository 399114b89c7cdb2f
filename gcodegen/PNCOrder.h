#pragma once
// The nearest-first order of a polyline drawing's program: from the current
// point, the polyline with the strictly nearest free end (its first point,
// or the last point of an open one, which is then cut backwards); on a tie
// the polyline later in the list wins.
//
// Thread safety: pure functions.

#include <cstdint>
#include <vector>

namespace meridal {

struct PNC_ORDER_CANDIDATE {
    uint64_t key;  // the polyline's key in its set
    double fx, fy; // first point, layer dots
    double lx, ly; // last point, layer dots (open polylines)
    bool hasFirst;
    bool hasLast;  // open and its last point can be read
};

struct PNC_ORDER_STEP {
    uint64_t key;
    bool reversed; // entered from its last point
};

// The writing order from (px, py) in layer dots.
std::vector<PNC_ORDER_STEP> OrderPNCNearestFirst(const std::vector<PNC_ORDER_CANDIDATE>& cand,
                                                 double px, double py);

} // namespace meridal

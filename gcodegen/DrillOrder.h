#pragma once
// Nearest-first order of the holes of one drill tool: starting at the machine
// origin, the next hole is always the nearest one not yet drilled.
//
// Thread safety: pure functions; any thread.

#include <cstdint>
#include <vector>

namespace meridal {

struct WALK_POINT {
    double x, y; // machine inches
};

// How the distance between two holes is compared.
enum class WalkPrecision : uint8_t {
    Single, // squared distance in float: the drilling program's rule
    Double, // squared distance in double: the marking program's rule
};

// Visiting order (indices into points). Holes are ranked by their distance
// from the origin (floor(r x 1e6), then index); of two equally near holes the
// one ranked first wins. The scan from the current hole stops on each side
// as soon as the radii alone prove that no farther-ranked hole can be nearer,
// so the result equals NearestFirstWalkExhaustive with originOrder set.
std::vector<int32_t> NearestFirstWalk(const std::vector<WALK_POINT>& points,
                                      WalkPrecision precision);

// The same walk by scanning every remaining hole each step: the reference of
// the tests and the benchmark, and the countersink program's order (with
// originOrder false: ties go to the hole collected first).
std::vector<int32_t> NearestFirstWalkExhaustive(const std::vector<WALK_POINT>& points,
                                                WalkPrecision precision, bool originOrder);

} // namespace meridal

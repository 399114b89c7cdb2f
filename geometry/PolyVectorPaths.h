#pragma once
// Types of the conversion of polygon paths into tool-path contours, and the
// nesting order of a path set that the conversion and the layer export share.

#include <clipper.hpp>
#include <cstdint>

#include "geometry/PolyEngine.h"

struct DOUBLE_POINT {
    double x, y; // layer pixels
};
static_assert(sizeof(DOUBLE_POINT) == 16);

// Nesting record of one path.
struct PATH_Z_ORDER {
    int32_t Depth;    // paths that strictly contain the path's first point
    int32_t Reserved;
    Rectangle Box;    // path units; all zero for an empty path
};
static_assert(sizeof(PATH_Z_ORDER) == 40);

// Depth of every path of the set: the number of other paths whose box meets
// its box and which hold its first point strictly inside. *records gets one
// record per path (accounted heap, the caller frees it with __farfree_Ex2;
// null for an empty set), *maxDepth the largest depth. False when memory is
// short (then *records is null).
// Threads: any; touches only its arguments.
bool CalcPaths_Z_order(const ClipperLib::Paths& paths, PATH_Z_ORDER** records, int32_t* maxDepth);

namespace meridal {
// The nesting depth of every path (the rule of CalcPaths_Z_order) into
// depths (paths.size() entries), counted on the merge workers (RunPieces);
// false when memory is short.
bool PathNestingDepths(const ClipperLib::Paths& paths, int32_t* depths, int32_t* zmax);
} // namespace meridal

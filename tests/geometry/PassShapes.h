/*
 * Builds Clipper paths from coordinates in layer units and turns results back into values that a
 * test can compare. Square and Circle make their points through P, which scales, rounds to whole
 * path units and puts the arc id into Z, so equal input gives equal points. AreaOf takes the scale
 * out again, and the two readers at the end unpack contour records and their elements.
 */
#pragma once
// Hand-made path sets in layer units for the pass and conversion tests, and
// readers of the element streams they produce.

#include <clipper.hpp>
#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "foundation/Tarray.h"
#include "geometry/CNCVector.h"

namespace meridal::test {

inline ClipperLib::IntPoint P(double x, double y, uint32_t arcId = 0) {
    return ClipperLib::IntPoint(static_cast<ClipperLib::cInt>(std::llround(x * kPathUnitsPerLayerUnit)),
                                static_cast<ClipperLib::cInt>(std::llround(y * kPathUnitsPerLayerUnit)),
                                ZOfArcId(arcId));
}

// Axis-parallel square, counter-clockwise (positive area) unless cw.
inline ClipperLib::Path Square(double x0, double y0, double x1, double y1, bool cw = false) {
    // The path starts at (x0, y0), but once reversed it starts at (x0, y1), which matters where
    // the first point is looked at.
    ClipperLib::Path p{P(x0, y0), P(x1, y0), P(x1, y1), P(x0, y1)};
    if (cw)
        ClipperLib::ReversePath(p);
    return p;
}

// n points on a circle, counter-clockwise from angle a0, tagged with arcId.
inline ClipperLib::Path Circle(double cx, double cy, double r, int n, uint32_t arcId,
                               double a0 = 0) {
    ClipperLib::Path p;
    for (int i = 0; i < n; ++i) {
        // The first point is not repeated at the end: n = 4 gives 0, 90, 180 and 270 degrees past
        // a0.
        const double a = a0 + 2 * 3.14159265358979323846 * i / n;
        p.push_back(P(cx + r * std::cos(a), cy + r * std::sin(a), arcId));
    }
    return p;
}

inline double AreaOf(const ClipperLib::Paths& paths) {
    double a = 0;
    for (const auto& p : paths)
        a += ClipperLib::Area(p);
    return a / (kPathUnitsPerLayerUnit * kPathUnitsPerLayerUnit);
}

struct Element {
    uint16_t tag;
    LINE_INFO_STRUCT line;
    ARC_INFO_STRUCT arc;
};

inline std::vector<Element> Elements(const POLYLINE_VECTOR_STRUCT& c) {
    std::vector<Element> out;
    int32_t at = 0;
    for (int32_t i = 0; i < c.Count && at >= 0; ++i) {
        Element e{};
        at = ReadElement(c.Stream, c.StreamLength, at, &e.tag, &e.line, &e.arc);
        if (at < 0)
            break;
        out.push_back(e);
    }
    return out;
}

inline std::vector<POLYLINE_VECTOR_STRUCT> Contours(Tarray* list) {
    std::vector<POLYLINE_VECTOR_STRUCT> out;
    if (!list)
        return out;
    for (int32_t i = 0; i < list->count; ++i)
        out.push_back(*static_cast<POLYLINE_VECTOR_STRUCT*>(list->GetDataPtr(i)));
    return out;
}

} // namespace meridal::test

#pragma once
// Which pixels a shape covers: those whose centres lie inside it. Pixel i
// spans [i, i + 1), so its centre is i + 0.5, and a shape of whole dots on
// whole-dot coordinates covers exactly its own area. Shared by the aperture
// grids and the strokes drawn straight into the layer bitmap, so that a flash
// and a stroke of the same size agree to the pixel.

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace meridal {

// The x interval, on the horizontal line at height y, of the points within r
// of the segment (x1, y1)-(x2, y2) (a disk when the ends coincide); false when
// the line misses them.
bool CapsuleSpan(double y, double x1, double y1, double x2, double y2, double r, double& lo,
                 double& hi);

// The crossings of the horizontal line at height y with the closed polygon of
// n vertices, sorted. Each edge is half-open in y, so a vertex on the line
// counts once and a horizontal edge not at all.
void PolygonCrossings(const double* xs, const double* ys, size_t n, double y,
                      std::vector<double>& out);

// A pixel is sampled a hair right of and below its centre: a centre lying
// exactly on a shape's left or top edge is inside, one on its right or bottom
// edge outside. A shape of whole dots placed on whole dots therefore covers
// exactly its area, the same however its size was rounded in the file.
inline constexpr double kTieBreak = 1e-7;

// First and last pixel whose sampling point lies in [lo, hi].
inline double FirstCentre(double lo) {
    return std::ceil(lo - 0.5 - kTieBreak);
}
inline double LastCentre(double hi) {
    return std::floor(hi - 0.5 - kTieBreak);
}
// The height at which row v is sampled.
inline double RowSample(double v) {
    return v + 0.5 + kTieBreak;
}

// Calls span(row, first, last) for each run of pixels of rows rowFirst ..
// rowLast whose sampling points lie inside the polygon (even-odd rule).
template <typename Span>
void PolygonSpans(const double* xs, const double* ys, size_t n, double rowFirst, double rowLast,
                  Span&& span) {
    if (n < 3)
        return;
    std::vector<double> cross;
    for (double row = rowFirst; row <= rowLast; row += 1) {
        PolygonCrossings(xs, ys, n, RowSample(row), cross);
        for (size_t i = 0; i + 1 < cross.size(); i += 2) {
            const double first = FirstCentre(cross[i]);
            const double last = LastCentre(cross[i + 1]);
            if (first <= last)
                span(row, first, last);
        }
    }
}

} // namespace meridal

/*
 * Intersects one sampling row with a polygon's edges, giving PolygonSpans the sorted x values it
 * pairs into runs.
 */
#include "gerber/CoverSpans.h"

namespace meridal {

void PolygonCrossings(const double* xs, const double* ys, size_t n, double y,
                      std::vector<double>& out) {
    out.clear();
    for (size_t i = 0; i < n; ++i) {
        const size_t j = i + 1 == n ? 0 : i + 1;
        const double ya = ys[i], yb = ys[j];
        if (ya == yb)
            continue;
        const double lo = std::min(ya, yb), hi = std::max(ya, yb);
        if (y < lo || y >= hi)
            continue;
        // The divisor is nonzero because level edges were skipped; edge (0,0)-(4,8) at y = 2 gives
        // 1.
        out.push_back(xs[i] + (y - ya) * (xs[j] - xs[i]) / (yb - ya));
    }
    std::sort(out.begin(), out.end());
}

} // namespace meridal

#include "gerber/CoverSpans.h"

namespace meridal {

bool CapsuleSpan(double y, double x1, double y1, double x2, double y2, double r, double& lo,
                 double& hi) {
    lo = HUGE_VAL;
    hi = -HUGE_VAL;
    // The two end disks.
    for (int k = 0; k < 2; ++k) {
        const double cx = k ? x2 : x1, cy = k ? y2 : y1;
        const double ey = y - cy;
        const double w2 = r * r - ey * ey;
        if (w2 >= 0) {
            const double w = std::sqrt(w2);
            lo = std::min(lo, cx - w);
            hi = std::max(hi, cx + w);
        }
    }
    // The band between them: 0 <= (p - p1).d <= |d|^2 and |(p - p1) x d| <=
    // r |d|, each linear in x along the line.
    const double dx = x2 - x1, dy = y2 - y1;
    const double len2 = dx * dx + dy * dy;
    if (len2 > 0) {
        const double len = std::sqrt(len2);
        const double ey = y - y1;
        double a = -HUGE_VAL, b = HUGE_VAL;
        auto limit = [&](double k, double c0, double from, double to) {
            // from <= k x' + c0 <= to, x' = x - x1
            if (k == 0) {
                if (c0 < from || c0 > to) {
                    a = HUGE_VAL;
                    b = -HUGE_VAL;
                }
                return;
            }
            double u = (from - c0) / k, v = (to - c0) / k;
            if (u > v)
                std::swap(u, v);
            a = std::max(a, u);
            b = std::min(b, v);
        };
        limit(dx, ey * dy, 0, len2);
        limit(dy, -ey * dx, -r * len, r * len);
        if (a <= b) {
            lo = std::min(lo, x1 + a);
            hi = std::max(hi, x1 + b);
        }
    }
    return lo <= hi;
}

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
        out.push_back(xs[i] + (y - ya) * (xs[j] - xs[i]) / (yb - ya));
    }
    std::sort(out.begin(), out.end());
}

} // namespace meridal

#include "gcodegen/DrillOrder.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace meridal {

namespace {

constexpr double kBucketsPerInch = 1e6;

struct Ranked {
    double bucket; // floor(r x 1e6); +inf for a point that is not finite
    int32_t index;
};

double BucketOf(const WALK_POINT& p) {
    const double r = std::sqrt(p.x * p.x + p.y * p.y);
    if (!std::isfinite(r))
        return std::numeric_limits<double>::infinity();
    return std::floor(r * kBucketsPerInch);
}

std::vector<Ranked> RankByOrigin(const std::vector<WALK_POINT>& points) {
    std::vector<Ranked> ranked(points.size());
    for (size_t i = 0; i < points.size(); ++i)
        ranked[i] = {BucketOf(points[i]), static_cast<int32_t>(i)};
    std::sort(ranked.begin(), ranked.end(), [](const Ranked& a, const Ranked& b) {
        return a.bucket != b.bucket ? a.bucket < b.bucket : a.index < b.index;
    });
    return ranked;
}

// Squared distance by the chosen rule. The differences are taken in double
// first, so that single precision loses nothing to the size of coordinates.
double Dist2(const WALK_POINT& a, double cx, double cy, WalkPrecision precision) {
    const double dx = a.x - cx;
    const double dy = a.y - cy;
    if (precision == WalkPrecision::Single) {
        const float fx = static_cast<float>(dx);
        const float fy = static_cast<float>(dy);
        return static_cast<double>(fx * fx + fy * fy);
    }
    return dx * dx + dy * dy;
}

// The best distance a walk starts from, squared inches.
constexpr double kStartBest = 1e32;

} // namespace

std::vector<int32_t> NearestFirstWalkExhaustive(const std::vector<WALK_POINT>& points,
                                                WalkPrecision precision, bool originOrder) {
    std::vector<int32_t> order;
    order.reserve(points.size());
    std::vector<int32_t> rest;
    rest.reserve(points.size());
    if (originOrder) {
        for (const Ranked& r : RankByOrigin(points))
            rest.push_back(r.index);
    } else {
        for (size_t i = 0; i < points.size(); ++i)
            rest.push_back(static_cast<int32_t>(i));
    }
    const double start = originOrder ? kStartBest : 1e128;
    double cx = 0.0;
    double cy = 0.0;
    while (!rest.empty()) {
        double best = start;
        size_t pick = 0; // a point no distance can be computed for still gets its turn
        for (size_t i = 0; i < rest.size(); ++i) {
            const double d2 = Dist2(points[static_cast<size_t>(rest[i])], cx, cy, precision);
            if (d2 < best) {
                best = d2;
                pick = i;
            }
        }
        const int32_t chosen = rest[pick];
        rest.erase(rest.begin() + static_cast<std::ptrdiff_t>(pick));
        order.push_back(chosen);
        cx = points[static_cast<size_t>(chosen)].x;
        cy = points[static_cast<size_t>(chosen)].y;
    }
    return order;
}

std::vector<int32_t> NearestFirstWalk(const std::vector<WALK_POINT>& points,
                                      WalkPrecision precision) {
    const std::vector<Ranked> ranked = RankByOrigin(points);
    const int32_t n = static_cast<int32_t>(ranked.size());
    std::vector<int32_t> order;
    order.reserve(ranked.size());
    // The remaining holes as a doubly linked list in rank order; -1 ends it.
    std::vector<int32_t> next(ranked.size());
    std::vector<int32_t> prev(ranked.size());
    for (int32_t i = 0; i < n; ++i) {
        next[static_cast<size_t>(i)] = i + 1 < n ? i + 1 : -1;
        prev[static_cast<size_t>(i)] = i - 1;
    }
    int32_t head = n > 0 ? 0 : -1;
    // The scan starts beside the current hole in rank order and runs outwards.
    int32_t up = head;
    int32_t down = -1;
    double cx = 0.0;
    double cy = 0.0;
    double rc = 0.0;
    // The radii of two ranks differ from the true distances by at most one
    // bucket, and a float distance by a few parts in 1e7: the margin keeps
    // every pruned hole strictly farther than the best one.
    auto beyond = [](double gap, double best) {
        return gap > std::sqrt(best) * (1.0 + 1e-6) + 1e-12;
    };
    const double start = kStartBest;
    while (head >= 0) {
        double best = start;
        int32_t pick = -1;
        for (int32_t k = up; k >= 0; k = next[static_cast<size_t>(k)]) {
            const Ranked& h = ranked[static_cast<size_t>(k)];
            if (pick >= 0 && beyond(h.bucket / kBucketsPerInch - rc, best))
                break;
            const double d2 = Dist2(points[static_cast<size_t>(h.index)], cx, cy, precision);
            if (d2 < best || (d2 == best && pick >= 0 && k < pick)) {
                best = d2;
                pick = k;
            }
        }
        for (int32_t k = down; k >= 0; k = prev[static_cast<size_t>(k)]) {
            const Ranked& h = ranked[static_cast<size_t>(k)];
            if (pick >= 0 && beyond(rc - (h.bucket + 1.0) / kBucketsPerInch, best))
                break;
            const double d2 = Dist2(points[static_cast<size_t>(h.index)], cx, cy, precision);
            if (d2 < best || (d2 == best && (pick < 0 || k < pick))) {
                best = d2;
                pick = k;
            }
        }
        if (pick < 0)
            pick = down >= 0 ? down : up; // no finite distance: take a neighbour
        const size_t p = static_cast<size_t>(pick);
        // Unlink the chosen hole; the next scan starts at its neighbours.
        down = prev[p];
        up = next[p];
        if (down >= 0)
            next[static_cast<size_t>(down)] = up;
        else
            head = up;
        if (up >= 0)
            prev[static_cast<size_t>(up)] = down;
        const WALK_POINT& c = points[static_cast<size_t>(ranked[p].index)];
        order.push_back(ranked[p].index);
        cx = c.x;
        cy = c.y;
        rc = std::sqrt(cx * cx + cy * cy);
        if (!std::isfinite(rc))
            rc = 0.0;
    }
    return order;
}

} // namespace meridal

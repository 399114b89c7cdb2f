/*
 * Cuts tool-path lines and arcs to a rectangular window and judges how a layer box lies against
 * it. For an arc, CalcArcClip finds where the full circle crosses the window edges, keeps the
 * spans whose middle is inside and intersects them with the sweep through clip_arc;
 * OptimizeArcClip then puts the pieces in writing order. Lines are cut in place by clip_rect_line.
 * FitInClipWindow works from the shared CRS.Rect, and Add2ArrayCutDrillHelper fills the shared
 * entry point list while one exists.
 */
#include "gcodegen/VectorClip.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <numbers>
#include <vector>

#include "foundation/Tarray.h"
#include "geometry/CNCVector.h"

// Windows drawn by the user count whatever the switches say; polygons count when at least one of
// the two mechanical-layer switches is on.
bool meridal::RegionSelectionActive() {
    return CNCSelect && (CNCSelect->UserRectCount() > 0 ||
                         ((fUseMechanicalLayerAsRegion || fUseMechanicalLayerAsRegionCutout) &&
                          CNCSelect->RegionPolygonCount() > 0));
}
Tarray* ArrayCutDrillHelper_Ex = nullptr;

namespace {

constexpr double kTwoPi = 2.0 * std::numbers::pi;
// Crossings closer than this are one point (a corner, or a tangent touch).
constexpr double kSamePoint = 1e-9; // inches
// Pieces shorter than this are dropped: their ends would coincide and read
// as a full circle.
constexpr double kMinPiece = 1e-9;   // radians
constexpr double kJoinPieces = 1e-10; // radians

// fmod keeps the sign of its argument, so a negative remainder is moved up one turn: -pi/2 becomes
// 3 pi/2.
double Normalised(double a) {
    a = std::fmod(a, kTwoPi);
    return a < 0 ? a + kTwoPi : a;
}

struct Window {
    double x1, y1, x2, y2;
    bool Inside(double x, double y, double slack = 0) const {
        return x >= x1 - slack && x <= x2 + slack && y >= y1 - slack && y <= y2 + slack;
    }
};

Window Normalise(const RECT_DOUBLE& r) {
    return {std::min(r.x1, r.x2), std::min(r.y1, r.y2), std::max(r.x1, r.x2),
            std::max(r.y1, r.y2)};
}

} // namespace

void Add2ArrayCutDrillHelper(double x, double y) {
    Tarray* list = ArrayCutDrillHelper_Ex;
    if (!list)
        return;
    const float point[2] = {static_cast<float>(x), static_cast<float>(y)};
    // The key is made from the values after rounding to float, so points that differ by less than
    // float precision share one key.
    const uint64_t key = (static_cast<uint64_t>(std::bit_cast<uint32_t>(point[1])) << 32) |
                         std::bit_cast<uint32_t>(point[0]);
    list->Lock();
    list->Insert(key, point);
    list->UnLock();
}

// Takes the later start and the earlier end of the two ranges: interval 1..3 against 2..5 gives
// 2..3. An interval whose End is below its Start is read as passing through angle 0, so 3
// pi/2..pi/2 becomes 3 pi/2..5 pi/2. out is left untouched when 0 is returned.
int clip_arc(const ARC_CLIP_STRUCT* interval, double a, double b, ARC_CLIP_STRUCT* out) {
    if (!interval || !out)
        return 0;
    const double c = interval->Start;
    double d = interval->End;
    if (c > d)
        d += kTwoPi;
    const double lo = std::max(a, c);
    const double hi = std::min(b, d);
    // The negated comparison also turns away a length that is NaN.
    if (!(hi - lo > kMinPiece))
        return 0;
    out->Start = lo;
    out->End = hi;
    out->Large = hi - lo > std::numbers::pi;
    out->Orientation = interval->Orientation;
    return 1;
}

// pieces needs room for kMaxArcClipPieces entries. Example: the window 0..2 by 0..2 and a circle
// of radius 1 about the origin cross at angles 0 and pi/2. The middle pi/4 is inside and 5 pi/4 is
// not, so the inside span is 0..pi/2, and a sweep of pi/4..pi returns pi/4..pi/2.
int CalcArcClip(const RECT_DOUBLE* window, double start, double end, double cx, double cy,
                double r, bool /*large*/, ARC_CLIP_STRUCT* pieces) {
    if (!window || !pieces || !(r > 0))
        return 0;
    const Window w = Normalise(*window);
    if (!(w.x2 > w.x1) || !(w.y2 > w.y1))
        return 0;

    // Where the circle crosses the window's edges, as angles.
    std::vector<double> angles;
    angles.reserve(8);
    auto add = [&](double x, double y) {
        if (!w.Inside(x, y, kSamePoint))
            return;
        angles.push_back(Normalised(std::atan2(y - cy, x - cx)));
    };
    for (double ey : {w.y1, w.y2}) {
        const double h = r * r - (ey - cy) * (ey - cy);
        // At h == 0 the circle merely touches the edge line, which is no reason to split it there.
        if (h > 0) {
            const double dx = std::sqrt(h);
            add(cx - dx, ey);
            add(cx + dx, ey);
        }
    }
    for (double ex : {w.x2, w.x1}) {
        const double h = r * r - (ex - cx) * (ex - cx);
        if (h > 0) {
            const double dy = std::sqrt(h);
            add(ex, cy - dy);
            add(ex, cy + dy);
        }
    }
    std::sort(angles.begin(), angles.end());
    const int n = static_cast<int>(angles.size());
    // A crossing at a corner is found on both edges.
    int m = 0;
    // Dividing by r turns the distance kSamePoint into an angle on this circle. The angles must be
    // sorted by now, since each is compared with the last one kept.
    for (int i = 0; i < n; ++i)
        if (m == 0 || angles[i] - angles[m - 1] > kSamePoint / r)
            angles[m++] = angles[i];
    // One point can show up on both sides of angle 0, for example as 1e-12 and 2 pi - 1e-12; the
    // one near the full turn is dropped.
    if (m > 1 && angles[0] + kTwoPi - angles[m - 1] <= kSamePoint / r)
        --m;

    // The spans between crossings alternate in and out; test each span's
    // middle (a touch at a corner may leave two inside spans side by side).
    ARC_CLIP_STRUCT inside[9];
    int k = 0;
    auto midInside = [&](double a, double b) {
        const double mid = (a + b) / 2;
        return w.Inside(cx + r * std::cos(mid), cy + r * std::sin(mid), kSamePoint);
    };
    // Without crossings the circle is wholly inside or wholly outside, so testing the point at
    // angle 0 decides for all of it.
    if (m == 0) {
        if (midInside(0, 0))
            inside[k++] = {0, kTwoPi, true, false};
    } else {
        for (int i = 0; i < m; ++i) {
            const double a = angles[i];
            // The last span closes the circle and may end past 2 pi: crossings at pi/2 and 3 pi/2
            // give the spans pi/2..3 pi/2 and 3 pi/2..5 pi/2.
            const double b = i + 1 < m ? angles[i + 1] : angles[0] + kTwoPi;
            if (midInside(a, b))
                inside[k++] = {a, b, b - a > std::numbers::pi, false};
        }
    }

    // Each inside span against the sweep, and against the sweep one turn on.
    ARC_CLIP_STRUCT found[kMaxArcClipPieces];
    int f = 0;
    // A span adds up to three pieces. There are at most eight spans, so 24 of the 32 places
    // suffice.
    for (int i = 0; i < k && f + 3 <= kMaxArcClipPieces; ++i) {
        ARC_CLIP_STRUCT out;
        if (clip_arc(&inside[i], start, end, &out))
            found[f++] = out;
        // Meets spans that run past 2 pi: span 3 pi/2..5 pi/2 and sweep 0..pi overlap once the
        // sweep is raised to 2 pi..3 pi, and the piece 2 pi..5 pi/2 is brought back to 0..pi/2.
        if (clip_arc(&inside[i], start + kTwoPi, end + kTwoPi, &out)) {
            out.Start -= kTwoPi;
            out.End -= kTwoPi;
            found[f++] = out;
        }
        // Meets sweeps that run past 2 pi: for sweep 3 pi/2..5 pi/2 the span 0..pi/2 is raised to
        // 2 pi..5 pi/2 and found there.
        ARC_CLIP_STRUCT shifted = inside[i];
        shifted.Start += kTwoPi;
        shifted.End += kTwoPi;
        if (inside[i].End <= kTwoPi && clip_arc(&shifted, start, end, &out))
            found[f++] = out;
    }
    std::sort(found, found + f,
              [](const ARC_CLIP_STRUCT& a, const ARC_CLIP_STRUCT& b) { return a.Start < b.Start; });
    int count = 0;
    for (int i = 0; i < f; ++i) {
        // Touching or overlapping pieces become one, so 0..1 and 1..2 turn into 0..2 and the tool
        // isn't lifted between them. This relies on the sort by Start, and Large has to be worked
        // out again for the longer piece.
        if (count > 0 && found[i].Start - pieces[count - 1].End < kJoinPieces) {
            pieces[count - 1].End = std::max(pieces[count - 1].End, found[i].End);
            pieces[count - 1].Large = pieces[count - 1].End - pieces[count - 1].Start >
                                      std::numbers::pi;
            continue;
        }
        pieces[count++] = found[i];
    }
    return count;
}

void OptimizeArcClip(double /*start*/, double /*end*/, double /*cx*/, double /*cy*/,
                     double /*r*/, ARC_CLIP_STRUCT* pieces, int count, bool counterClockwise) {
    if (!pieces || count < 2)
        return;
    // The pieces come ordered along the sweep; a clockwise arc meets them
    // from the sweep's end.
    std::sort(pieces, pieces + count,
              [](const ARC_CLIP_STRUCT& a, const ARC_CLIP_STRUCT& b) { return a.Start < b.Start; });
    // Only the order is reversed; Start stays below End within a piece, so the caller must itself
    // run a clockwise piece from End to Start.
    if (!counterClockwise)
        std::reverse(pieces, pieces + count);
}

// Collects where the segment meets the four edges and moves the outer ends there: (-5, 5) to (5,
// 5) in the square 0..10 becomes (0, 5) to (5, 5). The corners of rect are used as given, not
// sorted, and the coordinates stay unchanged when it returns false.
bool clip_rect_line(RECT_DOUBLE rect, double& X1, double& Y1, double& X2, double& Y2) {
    const Window w{rect.x1, rect.y1, rect.x2, rect.y2};
    const bool startIn = w.Inside(X1, Y1);
    const bool endIn = w.Inside(X2, Y2);
    if (startIn && endIn)
        return true;
    const double minX = std::min(X1, X2), maxX = std::max(X1, X2);
    const double minY = std::min(Y1, Y2), maxY = std::max(Y1, Y2);
    double hx[4], hy[4];
    int hits = 0;
    auto hit = [&](double x, double y) {
        if (!w.Inside(x, y, kSamePoint))
            return;
        // The slanted case below intersects the endless line, so points beyond the segment's own
        // ends are dropped here.
        if (x < minX - kSamePoint || x > maxX + kSamePoint || y < minY - kSamePoint ||
            y > maxY + kSamePoint)
            return;
        // A point accepted through the slack is pulled onto the edge, which keeps the result
        // within the window.
        x = std::clamp(x, w.x1, w.x2);
        y = std::clamp(y, w.y1, w.y2);
        // A line through a corner meets two edges there: one point.
        for (int i = 0; i < hits; ++i)
            if (std::fabs(hx[i] - x) <= kSamePoint && std::fabs(hy[i] - y) <= kSamePoint)
                return;
        hx[hits] = x;
        hy[hits] = y;
        ++hits;
    };
    if (X1 == X2) {
        hit(X1, w.y1);
        hit(X1, w.y2);
    } else if (Y1 == Y2) {
        hit(w.x2, Y1);
        hit(w.x1, Y1);
    } else {
        const double k = (Y2 - Y1) / (X2 - X1);
        const double b = Y1 - k * X1;
        hit((w.y1 - b) / k, w.y1);
        hit((w.y2 - b) / k, w.y2);
        hit(w.x2, k * w.x2 + b);
        hit(w.x1, k * w.x1 + b);
    }
    double sx = X1, sy = Y1, ex = X2, ey = Y2;
    // One meeting point replaces the end that lies outside. With both ends outside it is a touched
    // corner, and nothing is cut.
    if (hits == 1) {
        if (startIn) {
            ex = hx[0];
            ey = hy[0];
        } else if (endIn) {
            sx = hx[0];
            sy = hy[0];
        } else {
            return false;
        }
    } else if (hits == 2) {
        // Keep the segment's own direction, so the cut runs as computed.
        const bool swap = std::hypot(hx[0] - X1, hy[0] - Y1) > std::hypot(hx[1] - X1, hy[1] - Y1);
        sx = hx[swap ? 1 : 0];
        sy = hy[swap ? 1 : 0];
        ex = hx[swap ? 0 : 1];
        ey = hy[swap ? 0 : 1];
    } else {
        return false;
    }
    // A segment that only touches the window leaves nothing to cut.
    if (std::fabs(ex - sx) <= kSamePoint && std::fabs(ey - sy) <= kSamePoint)
        return false;
    X1 = sx;
    Y1 = sy;
    X2 = ex;
    Y2 = ey;
    return true;
}

WindowFit FitInClipWindow(const CNCVector& layer, double minX, double minY, double maxX,
                          double maxY) {
    double xs[4] = {minX, maxX, maxX, minX};
    double ys[4] = {minY, minY, maxY, maxY};
    double bx1 = 1e300, by1 = 1e300, bx2 = -1e300, by2 = -1e300;
    // All four corners are taken through, since after a turn or a mirrored axis a different corner
    // may be the lowest or highest.
    for (int i = 0; i < 4; ++i) {
        layer.GCodeRotate(xs[i], ys[i]);
        const double mx = layer.GCodeMachineX(xs[i]), my = layer.GCodeMachineY(ys[i]);
        bx1 = std::min(bx1, mx);
        bx2 = std::max(bx2, mx);
        by1 = std::min(by1, my);
        by2 = std::max(by2, my);
    }
    const double wx1 = std::min(CRS.Rect.x1, CRS.Rect.x2), wx2 = std::max(CRS.Rect.x1, CRS.Rect.x2);
    const double wy1 = std::min(CRS.Rect.y1, CRS.Rect.y2), wy2 = std::max(CRS.Rect.y1, CRS.Rect.y2);
    // Must come before the overlap test, which an inside box passes too. A box that merely touches
    // the window counts as crossing.
    if (bx1 >= wx1 && bx2 <= wx2 && by1 >= wy1 && by2 <= wy2)
        return WindowFit::Inside;
    if (bx1 <= wx2 && bx2 >= wx1 && by1 <= wy2 && by2 >= wy1)
        return WindowFit::Crossing;
    return WindowFit::Outside;
}

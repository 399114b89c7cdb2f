#include "geometry/PolyEngine.h"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <vector>

#include "foundation/Tarray.h"
#include "geometry/CNCVector.h"

using namespace ClipperLib;

std::atomic<double> arc_precision_detection{0.1};

void SetArcPrecisionDetection(double value) {
    if (!(value >= 0.1))
        value = 0.1;
    if (value > 0.5)
        value = 0.5;
    arc_precision_detection = value;
}

namespace meridal {

bool ToPathUnits(double v, cInt* out) {
    const double p = std::floor(v * kPathUnitsPerLayerUnit + 0.5);
    if (!(std::fabs(p) <= kPathCoordinateLimit))
        return false;
    *out = static_cast<cInt>(p);
    return true;
}

int RawSegmentCount(double r, double t) {
    if (!(r > 1.1 * t))
        return 0;
    const double n = std::numbers::pi / std::acos((r - t) / r) + 3;
    // A huge radius makes the ratio 1 and the count infinite; every use clamps it.
    if (!(n < 1.0e9))
        return 1000000000;
    return static_cast<int>(n) & ~1;
}

int FullCircleSegments(double r, double t) {
    const int n = RawSegmentCount(r, t);
    if (n == 0)
        return 0;
    return n > 499 ? 499 : std::max(n, 6);
}

int HalfCircleSegments(double r, double t) {
    const int n = RawSegmentCount(r, t);
    if (n == 0)
        return 0;
    return n > 499 ? 249 : std::max(n, 6) / 2;
}

int RegionArcSegments(double r, double t) {
    const int n = RawSegmentCount(r, t);
    if (n == 0)
        return 0;
    return std::clamp(n, 6, 499);
}

int RimSegments(double r, double t) {
    const int n = RawSegmentCount(r, t);
    if (n == 0)
        return 0;
    return n > 1000 ? 1000 : std::max(n, 6);
}

int CapSegments(double r, double t) {
    const int n = RawSegmentCount(r, t);
    if (n == 0)
        return 0;
    return std::clamp(n, 6, 499) / 2;
}

double OrientationSum(const POLY_DOUBLE_POINT* points, int count) {
    double s = 0;
    for (int i = 0; i < count; ++i) {
        const POLY_DOUBLE_POINT& a = points[i];
        const POLY_DOUBLE_POINT& b = points[(i + 1) % count];
        s += (a.PointX + b.PointX) * (a.PointY - b.PointY);
    }
    return s;
}

Tarray* NewArcRegistry() {
    // Arcs are registered under the keys 1, 2, 3 ... in turn and never
    // removed: the registry keeps no index beside them (a panel's passes
    // register over half a million arcs, the index alone megabytes of them).
    auto* registry = new Tarray(sizeof(POLY_ARC_STRUCT), 1, 5000);
    registry->SequentialKeys();
    return registry;
}

} // namespace meridal

namespace {
// Working lists of the cleaning; a shape of more points than this (a large
// region) gets its own, so that no thread keeps megabytes for good.
constexpr size_t kScratchKeptPoints = 1 << 14;
struct Scratch {
    std::vector<IntPoint> pts;
    std::vector<int> next, prev;
    std::vector<uint8_t> marked;
};
} // namespace

void CleanPolygon(const Path& in, Path& out, double distance) {
    const int n = static_cast<int>(in.size());
    if (n == 0) {
        out.clear();
        return;
    }
    // The walk cleans every shape of a layer, most of them a few dozen
    // points: the working lists are kept per thread rather than taken from
    // and given back to the heap four times a shape, which between the
    // shapes' own lasting paths cost more than the cleaning.
    thread_local Scratch scratch;
    Scratch local;
    Scratch& s = static_cast<size_t>(n) <= kScratchKeptPoints ? scratch : local;
    s.pts.assign(in.begin(), in.end());
    s.next.resize(static_cast<size_t>(n));
    s.prev.resize(static_cast<size_t>(n));
    s.marked.assign(static_cast<size_t>(n), 0);
    std::vector<IntPoint>& pts = s.pts;
    std::vector<int>& next = s.next;
    std::vector<int>& prev = s.prev;
    std::vector<uint8_t>& marked = s.marked;
    for (int i = 0; i < n; ++i) {
        next[i] = (i + 1) % n;
        prev[i] = (i + n - 1) % n;
    }
    auto dist2 = [&](int a, int b) {
        const double dx = static_cast<double>(pts[a].X) - static_cast<double>(pts[b].X);
        const double dy = static_cast<double>(pts[a].Y) - static_cast<double>(pts[b].Y);
        return dx * dx + dy * dy;
    };
    const double d2 = distance * distance;
    int count = n;
    int cur = 0;
    while (!marked[cur] && next[cur] != prev[cur]) {
        const int a = prev[cur];
        const int b = cur;
        const int nx = next[cur];
        const double an = dist2(a, nx);
        const double ab = dist2(a, b);
        if (an < d2 && (ab < d2 / 5 || an > ab + dist2(b, nx))) {
            next[a] = nx;
            prev[nx] = a;
            marked[a] = 0;
            if (meridal::ArcIdOf(pts[b]) > meridal::ArcIdOf(pts[a]))
                pts[a].Z = (pts[a].Z & 0xFFFFFFFFLL) | meridal::ZOfArcId(meridal::ArcIdOf(pts[b]));
            --count;
            cur = a;
        } else {
            marked[b] = 1;
            cur = nx;
        }
    }
    if (count < 3) {
        out.clear();
        return;
    }
    out.resize(static_cast<size_t>(count));
    for (int i = 0; i < count; ++i) {
        out[static_cast<size_t>(i)] = pts[cur];
        cur = next[cur];
    }
}

void CleanPolygon(Path& path, double distance) {
    Path out;
    ::CleanPolygon(path, out, distance);
    path.swap(out);
}

void CleanPolygons(Paths& paths, double distance) {
    for (Path& p : paths)
        ::CleanPolygon(p, distance);
}

void AddPaths2Paths(Paths& target, const Paths& source) {
    target.insert(target.end(), source.begin(), source.end());
}

bool IsPolygonCCW(const Path& path) { return Area(path) >= 0; }

bool IsPolygonCCW(const POLY_DOUBLE_POINT* points, int count) {
    if (!points || count < 3)
        return false;
    return meridal::OrientationSum(points, count) < 0;
}

void CalcPathRectangle(const Path& path, Rectangle& rect) {
    if (path.empty())
        return;
    Rectangle r{path[0].X, path[0].Y, path[0].X, path[0].Y};
    for (const IntPoint& p : path) {
        r.left = std::min<int64_t>(r.left, p.X);
        r.top = std::min<int64_t>(r.top, p.Y);
        r.right = std::max<int64_t>(r.right, p.X);
        r.bottom = std::max<int64_t>(r.bottom, p.Y);
    }
    rect = r;
}

bool IsCommonPolyVectorRectangle(const Rectangle* a, const Rectangle* b) {
    // Two boxes share a point exactly when their ranges overlap on both axes;
    // this covers corners inside either box and crossing boxes alike.
    return a->left <= b->right && b->left <= a->right && a->top <= b->bottom &&
           b->top <= a->bottom;
}

int32_t CNCVector::PolyVectorRegisterArc(double cx, double cy, double radius) {
    const double t = arc_precision_detection.load();
    if (!ArrayRegisteredArcs || !(radius >= 1.1 * t))
        return 0;
    POLY_ARC_STRUCT a;
    a.CenterX = cx;
    a.CenterY = cy;
    a.ArcRadius = radius;
    a.InnerSq = (radius - t - 0.0195) * (radius - t - 0.0195);
    a.OuterSq = (radius + 0.0195) * (radius + 0.0195);
    const double chord = 2 * radius * std::acos((radius - t) / radius) * 1.01;
    a.ChordSq = chord * chord;
    ArrayRegisteredArcs->Lock();
    // A dense panel registers hundreds of thousands of arcs: growing by a
    // fixed step would copy the whole registry thousands of times.
    if (ArrayRegisteredArcs->count / 4 > ArrayRegisteredArcs->growStep)
        ArrayRegisteredArcs->growStep = ArrayRegisteredArcs->count / 4;
    const uint64_t key = static_cast<uint64_t>(ArrayRegisteredArcs->count) + 1;
    const int r = ArrayRegisteredArcs->Insert(key, &a);
    ArrayRegisteredArcs->UnLock();
    return r == 0 ? 0 : static_cast<int32_t>(key);
}

bool CNCVector::PolyVectorCheckArc(uint32_t id, double x, double y, double& chordSq) {
    if (!ArrayRegisteredArcs || id == 0)
        return false;
    POLY_ARC_STRUCT a;
    ArrayRegisteredArcs->Lock();
    const bool found = id <= static_cast<uint32_t>(ArrayRegisteredArcs->count) &&
                       ArrayRegisteredArcs->GetFromKey2(id, &a) != 0;
    ArrayRegisteredArcs->UnLock();
    if (!found)
        return false;
    const double d = (x - a.CenterX) * (x - a.CenterX) + (y - a.CenterY) * (y - a.CenterY);
    if (a.InnerSq <= d && d < a.OuterSq) {
        chordSq = a.ChordSq;
        return true;
    }
    return false;
}

bool CNCVector::PolyVectorisEqualArcs(uint32_t a, uint32_t b) {
    if (!ArrayRegisteredArcs || a == 0 || b == 0)
        return false;
    if (a == b)
        return true;
    POLY_ARC_STRUCT ra, rb;
    ArrayRegisteredArcs->Lock();
    const bool found =
        ArrayRegisteredArcs->GetFromKey2(a, &ra) != 0 && ArrayRegisteredArcs->GetFromKey2(b, &rb) != 0;
    ArrayRegisteredArcs->UnLock();
    return found && ra.CenterX == rb.CenterX && ra.CenterY == rb.CenterY &&
           ra.ArcRadius == rb.ArcRadius;
}

bool CNCVector::PolyVectorGetArc(uint32_t id, POLY_ARC_STRUCT* out) {
    if (!ArrayRegisteredArcs || !out)
        return false;
    ArrayRegisteredArcs->Lock();
    const bool found = ArrayRegisteredArcs->GetFromKey2(id, out) != 0;
    ArrayRegisteredArcs->UnLock();
    return found;
}

void CNCVector::PolyVectorClear() {
    PolyVectorInfo.Engine.Clear();
    PolyVectorInfo.Polygons.clear();
    PolyVectorInfo.Kept.clear();
    PolyVectorInfo.IntersectionPaths.clear();
    PolyVectorInfo.ForcedPaths.clear();
    PolyVectorInfo.SparePaths.clear();
    PolyVectorInfo.ProblemPaths.clear();
}

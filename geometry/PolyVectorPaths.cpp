// Polygon paths to tool-path contours: orientation by nesting and cutting
// direction, and the re-fitting of the registered arcs the paths were built
// from.

#include "geometry/PolyVectorPaths.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>
#include <numbers>
#include <vector>

#include "foundation/DebugLog.h"
#include "foundation/FarMalloc.h"
#include "foundation/Tarray.h"
#include "foundation/Utils.h"
#include "geometry/CNCVector.h"
#include "geometry/GeometryAlloc.h"
#include "geometry/GeometrySettings.h"
#include "geometry/PolygonMerge.h"
#include "desk/BatchDraw.h"
#include "platform/Clock.h"

using namespace ClipperLib;

namespace meridal {

namespace {
// Paths whose depths one worker counts at a time.
constexpr size_t kNestingPathsPerPiece = 512;
} // namespace

// Sets depths[i] to the number of other paths that hold path i's first point strictly inside, and
// *zmax to the largest such count. depths must have room for one entry per path. Only the first
// vertex is tested, so the result describes nesting for paths that do not cross. Empty paths get
// depth 0 and never contain anything. Running out of memory returns false, and depths may then be
// partly filled.
bool PathNestingDepths(const Paths& paths, int32_t* depths, int32_t* zmax) {
    *zmax = 0;
    const size_t n = paths.size();
    if (n == 0)
        return true;
    try {
        std::vector<Rectangle> boxes(n, Rectangle{0, 0, 0, 0});
        double minX = 1e300, minY = 1e300, maxX = -1e300, maxY = -1e300;
        for (size_t i = 0; i < n; ++i) {
            depths[i] = 0;
            if (paths[i].empty())
                continue;
            CalcPathRectangle(paths[i], boxes[i]);
            minX = std::min(minX, static_cast<double>(boxes[i].left));
            minY = std::min(minY, static_cast<double>(boxes[i].top));
            maxX = std::max(maxX, static_cast<double>(boxes[i].right));
            maxY = std::max(maxY, static_cast<double>(boxes[i].bottom));
        }
        // The limits are still crossed only when every path was empty; by then the loop has set
        // all depths to 0.
        if (minX > maxX)
            return true;
        // A grid of about one cell per path; each box is listed in the cells
        // it covers, and boxes covering many cells are checked for every point.
        const int32_t g = static_cast<int32_t>(std::clamp(std::sqrt(static_cast<double>(n)), 1.0, 2048.0));
        // The floor of 1.0 keeps the divisions below defined when all the points share one X or
        // one Y.
        const double cw = std::max((maxX - minX) / g, 1.0), ch = std::max((maxY - minY) / g, 1.0);
        // The clamp is needed for the far edge: x == maxX divides to about g, one past the last
        // column. Boxes and points must go through the same function, or a point could land in a
        // cell where its enclosing box is not listed.
        auto cellX = [&](double x) { return std::clamp(static_cast<int32_t>((x - minX) / cw), 0, g - 1); };
        auto cellY = [&](double y) { return std::clamp(static_cast<int32_t>((y - minY) / ch), 0, g - 1); };
        constexpr int64_t kWideBox = 64;
        std::vector<std::vector<int32_t>> cells(static_cast<size_t>(g) * g);
        std::vector<int32_t> wide;
        for (size_t j = 0; j < n; ++j) {
            if (paths[j].empty())
                continue;
            const int32_t x0 = cellX(static_cast<double>(boxes[j].left));
            const int32_t x1 = cellX(static_cast<double>(boxes[j].right));
            const int32_t y0 = cellY(static_cast<double>(boxes[j].top));
            const int32_t y1 = cellY(static_cast<double>(boxes[j].bottom));
            // A box over 8 by 8 cells is still listed cell by cell; one over 9 by 8 cells, 72 in
            // all, goes to the wide list. A path enters either the cells or the wide list, never
            // both, so no container is counted twice.
            if (static_cast<int64_t>(x1 - x0 + 1) * (y1 - y0 + 1) > kWideBox) {
                wide.push_back(static_cast<int32_t>(j));
                continue;
            }
            for (int32_t y = y0; y <= y1; ++y)
                for (int32_t x = x0; x <= x1; ++x)
                    cells[static_cast<size_t>(y) * g + x].push_back(static_cast<int32_t>(j));
        }
        auto test = [&](size_t i, int32_t j) {
            if (static_cast<size_t>(j) == i)
                return;
            const IntPoint& first = paths[i][0];
            const Rectangle& b = boxes[static_cast<size_t>(j)];
            // Containment implies the point lies in j's box, and so that the
            // boxes meet.
            if (first.X < b.left || first.X > b.right || first.Y < b.top || first.Y > b.bottom)
                return;
            if (!IsCommonPolyVectorRectangle(&boxes[i], &b))
                return;
            // PointInPolygon gives 1 for inside and -1 for a point on the border, so a path whose
            // first point merely touches the outline of another is not counted as nested in it.
            if (PointInPolygon(first, paths[static_cast<size_t>(j)]) == 1)
                ++depths[i];
        };
        // Each path's depth is its own: the paths are counted on all the
        // workers, a piece each.
        auto countPiece = [&](int piece) {
            const size_t from = static_cast<size_t>(piece) * kNestingPathsPerPiece;
            const size_t to = std::min(n, from + kNestingPathsPerPiece);
            for (size_t i = from; i < to; ++i) {
                if (paths[i].empty())
                    continue;
                const IntPoint& first = paths[i][0];
                // One cell is enough: a listed box around this point covers the cell the point
                // falls in, and the wide boxes are tried separately.
                const auto& cell =
                    cells[static_cast<size_t>(cellY(static_cast<double>(first.Y))) * g +
                          cellX(static_cast<double>(first.X))];
                for (int32_t j : cell)
                    test(i, j);
                for (int32_t j : wide)
                    test(i, j);
            }
        };
        // The piece count rounds up: 1000 paths make two pieces, 0 to 511 and 512 to 999. The
        // workers share the tables read-only and write separate entries of depths, so the maximum
        // can be taken only after all of them are done.
        RunPieces(static_cast<int>((n + kNestingPathsPerPiece - 1) / kNestingPathsPerPiece),
                  countPiece, false);
        *zmax = *std::max_element(depths, depths + n);
    } catch (const std::bad_alloc&) {
        return false;
    }
    return true;
}

} // namespace meridal

// Builds one record per path, in path order, with its nesting depth and bounding box. On success
// the caller owns *records and releases it with __farfree_Ex2. No paths is a success with a null
// table, so null alone does not mean failure; on failure *records stays null and *maxDepth stays
// 0.
bool CalcPaths_Z_order(const Paths& paths, PATH_Z_ORDER** records, int32_t* maxDepth) {
    *records = nullptr;
    *maxDepth = 0;
    const size_t n = paths.size();
    if (n == 0)
        return true;
    // Keeps the byte count within what the 32-bit size argument of the allocation can carry.
    if (n > 0x7FFFFFF0 / sizeof(PATH_Z_ORDER))
        return false;
    auto* r = static_cast<PATH_Z_ORDER*>(
        meridal::GeometryMalloc(static_cast<uint32_t>(n * sizeof(PATH_Z_ORDER))));
    if (!r)
        return false;
    std::vector<int32_t> depths;
    try {
        depths.resize(n);
    } catch (const std::bad_alloc&) {
        __farfree_Ex2(r);
        return false;
    }
    int32_t zmax = 0;
    if (!meridal::PathNestingDepths(paths, depths.data(), &zmax)) {
        __farfree_Ex2(r);
        return false;
    }
    for (size_t i = 0; i < n; ++i) {
        r[i].Depth = depths[i];
        r[i].Reserved = 0;
        r[i].Box = Rectangle{0, 0, 0, 0};
        CalcPathRectangle(paths[i], r[i].Box);
    }
    *records = r;
    *maxDepth = zmax;
    return true;
}

namespace {

// Holds the MTD lock for a scope, so early returns release it too. The methods below nest: the IPD
// conversion calls the main one, which reaches PolyVectorDrawMoveToVector, and each takes the
// lock. The lock must therefore let the same thread enter again.
struct MTDGuard {
    MTDGuard() { LockMTD(); }
    ~MTDGuard() { UnLockMTD(); }
    MTDGuard(const MTDGuard&) = delete;
    MTDGuard& operator=(const MTDGuard&) = delete;
};

inline double PixelOf(cInt v) { return static_cast<double>(v) / kPathUnitsPerLayerUnit; }

} // namespace

// Replaces the contents of ArrayPolyVectorAll with contours made from the paths. The old contours
// are freed first, so they are gone even when the conversion fails. Each path is turned to its
// wanted direction and written as plain lines for Kind 2, or as lines and arcs otherwise. A path
// that yields no contour is skipped; only an out-of-memory state ends the loop and makes the
// result false.
bool CNCVector::PolyVectorPaths2Vector(Paths& paths, bool reverse) {
    MTDGuard mtd;
    const uint64_t start = meridal::platform::NowMs();
    FreeArrayPolyVectorAll();
    const size_t n = paths.size();
    ArrayPolyVectorAll = new Tarray(sizeof(POLYLINE_VECTOR_STRUCT), 1,
                                    static_cast<int32_t>(std::min<size_t>(n + 1, 0x100000)));
    const int32_t mode = ContourDirectionMode;
    PATH_Z_ORDER* depths = nullptr;
    int32_t maxDepth = 0;
    bool ok = true;
    // The nesting table costs time and memory, so it is built only where depth affects the
    // direction or the visibility. Without it every path counts as depth 0 below.
    if (Kind == 2 || mode != 0) {
        if (!CalcPaths_Z_order(paths, &depths, &maxDepth)) {
            // Without the table the contours would be turned wrong; convert
            // nothing rather than machine against the set direction.
            OutOfMemory = 1;
            ok = false;
            ErrorPrintf("PolyVector[%i]-contour-to-path: out of memory for the nesting table\n",
                        ToolIndex);
        }
    }
    ArrayPolyVectorAll->Lock();
    NewVectorRecord();
    if (ok && !InitVectorRecord()) {
        OutOfMemory = 1;
        ok = false;
    }
    // Runs from the last path to the first, so contours are stored in the reverse of the input
    // order. The index k is handed on with each contour to keep the link to its source path.
    for (size_t k = n; ok && k-- > 0;) {
        const Path& path = paths[k];
        const double a = Area(path);
        const int32_t d = depths ? depths[k].Depth : 0;
        bool flip;
        if (mode == 0) {
            // For Kind 2, outermost paths end with negative area and nested ones with positive
            // area. For other kinds all paths end negative, whatever their depth. The reverse
            // argument has no effect in this mode.
            if (Kind == 2)
                flip = (d > 0 && a < 0) || (d == 0 && a >= 0);
            else
                flip = a >= 0;
        } else {
            // The wanted sign alternates with depth: without reverse, even depths end negative and
            // odd depths positive. A depth 1 path of area -50 gives b = true, so it is flipped to
            // +50; with reverse set it is left at -50.
            const bool b = (d & 1) ? a < 0 : a >= 0;
            flip = b != reverse;
        }
        Path reversed;
        if (flip) {
            // The reversal is made on a copy, so the caller's paths keep their order and the
            // stored index and flip flag still describe them correctly.
            reversed.assign(path.rbegin(), path.rend());
        }
        const Path& use = flip ? reversed : path;
        const int32_t index = static_cast<int32_t>(k);
        if (Kind == 2) {
            // Shows the outermost level and, when there are at least two nested levels, the
            // deepest one. With maxDepth 3, depths 0 and 3 are visible; with maxDepth 1, only
            // depth 0 is.
            const bool visible = d == 0 || (d == maxDepth && maxDepth > 1);
            PolyVectorPath2Vector_LinesOnly(use, visible, d, index, flip);
        } else {
            PolyVectorPath2Vector(use, index, flip);
        }
        if (OutOfMemory)
            ok = false;
    }
    FreeVectorRecord();
    ArrayPolyVectorAll->UnLock();
    if (depths)
        __farfree_Ex2(depths);
    ErrorPrintf("PolyVector[%i]-contour-to-path: [%i ms] (%i)\n", ToolIndex,
                static_cast<int32_t>(meridal::platform::NowMs() - start), static_cast<int32_t>(n));
    return ok;
}

// Runs the same conversion into ArrayPolyVectorAll_IPD by swapping the two lists around the call,
// so the main contours survive. The lock covers both swaps, so code that honours it never sees the
// lists exchanged.
bool CNCVector::PolyVectorPaths2VectorIPD(Paths& paths, bool reverse) {
    MTDGuard mtd;
    std::swap(ArrayPolyVectorAll, ArrayPolyVectorAll_IPD);
    // The conversion frees and remakes what now stands in the main place.
    const bool ok = PolyVectorPaths2Vector(paths, reverse);
    std::swap(ArrayPolyVectorAll, ArrayPolyVectorAll_IPD);
    return ok;
}

namespace {

// Stores the stream as the next contour of ArrayPolyVectorAll with the
// path's own box, visibility and order level.
bool StorePathContour(CNCVector& layer, const Path& path, bool visible, int32_t depth,
                      int32_t sourceIndex, bool reversed) {
    if (layer.VectorRecordItems <= 0)
        return false;
    if (!layer.ArrayPolyVectorAll)
        layer.ArrayPolyVectorAll = new Tarray(sizeof(POLYLINE_VECTOR_STRUCT), 1, 1000);
    Tarray* list = layer.ArrayPolyVectorAll;
    list->Lock();
    // Keys count from 1, so the next free key is count + 1. The list stays locked from here until
    // the new entry has been filled in, or the key could be taken by another contour.
    const uint64_t key = static_cast<uint64_t>(list->count) + 1;
    const bool stored = layer.StoreVectorRecord(key, true, 0, sourceIndex, reversed);
    if (stored) {
        auto* c = static_cast<POLYLINE_VECTOR_STRUCT*>(list->GetDataPtr(key));
        if (c) {
            Rectangle box{0, 0, 0, 0};
            CalcPathRectangle(path, box);
            // Converts to layer units plus offset. The clamp comes before the cast because
            // converting an out-of-range double to int32_t is undefined; x == x is false only for
            // NaN, which becomes 0.
            auto bound = [](cInt v, double offset) {
                const double x = PixelOf(v) + offset;
                return x == x ? static_cast<int32_t>(std::clamp(x, -2147483648.0, 2147483647.0))
                              : 0;
            };
            c->MinX = bound(box.left, layer.OffsetX);
            c->MinY = bound(box.top, layer.OffsetY);
            c->MaxX = bound(box.right, layer.OffsetX);
            c->MaxY = bound(box.bottom, layer.OffsetY);
            c->Mech.Visible = visible ? 1 : 0;
            c->Mech.OrderLevel = depth;
        }
    }
    list->UnLock();
    return stored;
}

} // namespace

// Writes every edge of the path as a line without looking at arc ids, then stores the contour with
// the given visibility and depth.
bool CNCVector::PolyVectorPath2Vector_LinesOnly(const Path& path, bool visible, int32_t depth,
                                                int32_t sourceIndex, bool reversed) {
    NewVectorRecord();
    const size_t n = path.size();
    for (size_t k = 1; k <= n; ++k) {
        const IntPoint& a = path[k - 1];
        // The modulo closes the contour: with k == n the edge runs from the last point back to
        // point 0.
        const IntPoint& b = path[k % n];
        if (!PolyVectorAddLineVector(PixelOf(a.X), PixelOf(a.Y), PixelOf(b.X), PixelOf(b.Y)))
            break;
    }
    if (VectorRecordItems <= 0)
        return false;
    return StorePathContour(*this, path, visible, depth, sourceIndex, reversed);
}

// Rebuilds arcs from a polygon whose points carry arc ids. It walks once around the path, gathers
// consecutive points on the same registered arc in run, and writes each run of three or more as an
// arc and the rest as lines. The contour is stored as not visible, at order level 0.
bool CNCVector::PolyVectorPath2Vector(const Path& path, int32_t sourceIndex, bool reversed) {
    NewVectorRecord();
    const size_t n = path.size();
    if (n == 0)
        return false;
    if (n > (0x7FFFFF00u - 128) / sizeof(DOUBLE_POINT)) {
        OutOfMemory = 1;
        return false;
    }
    // A path lying wholly on one arc puts n + 1 points into run, because the walk visits its start
    // point again at the end. The 128 spare bytes make room for that extra point.
    auto* run = static_cast<DOUBLE_POINT*>(
        meridal::GeometryMalloc(static_cast<uint32_t>(n * sizeof(DOUBLE_POINT) + 128)));
    if (!run) {
        OutOfMemory = 1;
        return false;
    }
    auto pt = [&](size_t i) { return DOUBLE_POINT{PixelOf(path[i].X), PixelOf(path[i].Y)}; };
    auto id = [&](size_t i) { return meridal::ArcIdOf(path[i]); };
    double chord = 0;
    // Registered arcs never change once registered: the last two looked up
    // are kept, so a run costs one registry look-up instead of one per point.
    struct CachedArc {
        uint32_t id = 0;
        bool found = false;
        POLY_ARC_STRUCT arc{};
    } cache[2];
    int cacheNext = 0;
    // Unused slots have id 0, which both callers reject before looking up, so an empty slot is
    // never taken for a hit. Failed look-ups are cached as well, and the two slots are overwritten
    // in turn.
    auto lookUp = [&](uint32_t arcId) -> const CachedArc& {
        for (const CachedArc& c : cache)
            if (c.id == arcId)
                return c;
        CachedArc& c = cache[cacheNext];
        cacheNext ^= 1;
        c.id = arcId;
        c.found = PolyVectorGetArc(arcId, &c.arc);
        return c;
    };
    // Tells whether the point's squared distance from the arc centre lies in the band from InnerSq
    // up to, but not including, OuterSq. chordSq is written only on success.
    auto checkArc = [&](uint32_t arcId, double x, double y, double& chordSq) {
        if (arcId == 0 || !ArrayRegisteredArcs)
            return false;
        const CachedArc& c = lookUp(arcId);
        if (!c.found)
            return false;
        const double d = (x - c.arc.CenterX) * (x - c.arc.CenterX) +
                         (y - c.arc.CenterY) * (y - c.arc.CenterY);
        if (c.arc.InnerSq <= d && d < c.arc.OuterSq) {
            chordSq = c.arc.ChordSq;
            return true;
        }
        return false;
    };
    auto equalArcs = [&](uint32_t a, uint32_t b) {
        if (a == 0 || b == 0 || !ArrayRegisteredArcs)
            return false;
        if (a == b)
            return true;
        // This must be a copy: the second look-up may overwrite the slot that the first one
        // returned.
        const CachedArc ca = lookUp(a);
        const CachedArc& cb = lookUp(b);
        return ca.found && cb.found && ca.arc.CenterX == cb.arc.CenterX &&
               ca.arc.CenterY == cb.arc.CenterY && ca.arc.ArcRadius == cb.arc.ArcRadius;
    };

    // Start where the first point's arc ends, so no run is cut at the seam.
    size_t s = 0;
    // With ids 7, 7, 0, 0, 7 and point 2 off arc 7, the walk starts at 2 and goes 2, 3, 4, 0, 1,
    // 2, so points 4, 0 and 1 form one run. If no point leaves the first arc, s stays 0.
    const uint32_t id0 = id(0);
    for (size_t i = 1; i < n; ++i) {
        const DOUBLE_POINT q = pt(i);
        if (id(i) != id0 && !checkArc(id0, q.x, q.y, chord)) {
            s = i;
            break;
        }
    }
    DOUBLE_POINT segStart = pt(s);
    PolyVectorDrawMoveToVector(segStart.x, segStart.y);
    uint32_t cur = 0;
    double curChord = 0;
    int32_t count = 0;
    bool pending = false;
    if (checkArc(id(s), segStart.x, segStart.y, chord)) {
        cur = id(s);
        curChord = chord;
        run[0] = segStart;
        count = 1;
    } else {
        pending = true;
    }
    DOUBLE_POINT prev = segStart;
    bool ok = true;
    auto line = [&](const DOUBLE_POINT& a, const DOUBLE_POINT& b) {
        if (!PolyVectorAddLineVector(a.x, a.y, b.x, b.y))
            ok = false;
    };
    // Writes the gathered points as one element without resetting the run; the code after each
    // call does that. One or two points cannot define an arc and become a line.
    auto closeRun = [&] {
        if (count >= 3)
            PolyVectorAddArcVector(segStart.x, segStart.y, prev.x, prev.y, count, cur, run, 0);
        else if (count >= 1)
            line(segStart, prev);
        if (OutOfMemory)
            ok = false;
    };
    // Visits the n points after the start, ending on the start itself, which closes the contour.
    for (size_t j = s + 1; j <= s + n && ok; ++j) {
        const size_t at = j % n;
        const DOUBLE_POINT q = pt(at);
        const uint32_t a = id(at);
        double c2 = 0;
        uint32_t cand = a;
        // The current arc is kept as long as the point fits it, even if the point carries another
        // id. This stops a run from breaking where neighbouring arcs share a point.
        if (cur != 0 && (checkArc(cur, q.x, q.y, c2) || equalArcs(a, cur)))
            cand = cur;
        if (cand != 0 && !checkArc(cand, q.x, q.y, c2))
            cand = 0;
        bool change = false;
        // The point is on no arc: the open run ends at prev and a straight line leads on to q.
        if (cand == 0) {
            closeRun();
            line(prev, q);
            count = 0;
            cur = 0;
            pending = false;
            segStart = q;
        } else if (cand == cur) {
            if (pending) {
                line(segStart, prev);
                pending = false;
            }
            const double dx = q.x - prev.x, dy = q.y - prev.y;
            // An edge longer than the arc's chord limit is a straight cut across the arc, not a
            // step along it. It is written as a line, and a new run begins at q, possibly on the
            // same arc.
            if (dx * dx + dy * dy > c2)
                change = true;
            else
                run[count++] = q;
        } else {
            change = true;
        }
        if (change) {
            closeRun();
            line(prev, q);
            run[0] = q;
            count = 1;
            cur = cand;
            curChord = c2;
            pending = false;
            segStart = q;
        }
        prev = q;
    }
    (void)curChord;
    if (ok) {
        // Writes the run still open when the walk returns to the start. After a plain last point
        // count is 0, as its line has already been written.
        if (count > 2) {
            PolyVectorAddArcVector(segStart.x, segStart.y, prev.x, prev.y, count, cur, run, 0);
        } else if (count > 0 || pending) {
            line(segStart, prev);
        }
    }
    __farfree_Ex2(run);
    if (VectorRecordItems <= 0)
        return false;
    return StorePathContour(*this, path, false, 0, sourceIndex, reversed) && !OutOfMemory;
}

// Writes the c points of R, running from (sx, sy) to (ex, ey) on arc arcId, as arc records each
// shorter than half a circle. Longer runs are halved by recursion, with k as the recursion depth.
// Each half has fewer points, so the splitting ends at the latest with two points, which become a
// line.
bool CNCVector::PolyVectorAddArcVector(double sx, double sy, double ex, double ey, int32_t c,
                                       uint32_t arcId, const DOUBLE_POINT* R, int32_t k) {
    if (c < 1 || !R)
        return false;
    const DOUBLE_POINT M = R[c / 2];
    if (!VectorRecord && !InitVectorRecord())
        return false;
    if (VectorRecordSize - VectorRecordLen < kArcElementBytes && !ReAllocVectorRecord()) {
        OutOfMemory = 1;
        return false;
    }
    POLY_ARC_STRUCT reg;
    if (!ArrayRegisteredArcs || arcId == 0)
        return false;
    // The record is copied out under the lock, so the rest works on reg without holding it. Arc
    // ids are keys counted from 1.
    ArrayRegisteredArcs->Lock();
    const bool found = arcId <= static_cast<uint32_t>(ArrayRegisteredArcs->count) &&
                       ArrayRegisteredArcs->GetFromKey2(arcId, &reg) != 0;
    ArrayRegisteredArcs->UnLock();
    if (!found)
        return false;
    const double cx = reg.CenterX, cy = reg.CenterY;
    // Both halves include the middle point so that they join. For c = 7, M is R[3]: the first half
    // takes R[0] to R[3] and the second R[3] to R[6], four points each.
    auto split = [&] {
        const bool first = PolyVectorAddArcVector(sx, sy, M.x, M.y, c / 2 + 1, arcId, R, k + 1);
        const bool second =
            PolyVectorAddArcVector(M.x, M.y, ex, ey, c - c / 2, arcId, R + c / 2, k + 1);
        return first && second;
    };
    double chordLen = std::hypot(ex - sx, ey - sy);
    // Equal ends mean a closed circle, whose chord tells nothing about the sweep, so it is halved
    // first. Beyond depth 2 it is written as lines instead.
    if (c >= 5 && sx == ex && sy == ey) {
        if (k <= 2)
            return split();
        chordLen = 0;
    }
    // A run whose ends nearly meet is followed point by point, since its chord is too short to
    // judge the arc by.
    if (chordLen < 0.5 || c == 2) {
        if (c >= 3) {
            for (int32_t i = 0; i + 1 < c; ++i)
                PolyVectorAddLineVector(R[i].x, R[i].y, R[i + 1].x, R[i + 1].y);
            PolyVectorAddLineVector(R[c - 1].x, R[c - 1].y, ex, ey);
        } else {
            PolyVectorAddLineVector(sx, sy, ex, ey);
        }
        return true;
    }
    const double as = std::atan2(sy - cy, sx - cx);
    const double ae = std::atan2(ey - cy, ex - cx);
    // Brings the angle from start to end into the range 0 to 2 pi, measured in the direction of
    // growing angle.
    double sweep = ae - as;
    if (sweep < 0)
        sweep += 2 * std::numbers::pi;
    const double chord2 = (ex - sx) * (ex - sx) + (ey - sy) * (ey - sy);
    const double mid2 = (M.x - sx) * (M.x - sx) + (M.y - sy) * (M.y - sy) +
                        (ex - M.x) * (ex - M.x) + (ey - M.y) * (ey - M.y);
    // If the squared chord is less than the sum of the squared chords to M, the angle at M is
    // acute and the run covers more than half a circle. With radius 10, a quarter gives 200
    // against about 117 and stays whole; a half gives 400 against 400 and is split. The margins
    // around pi and around equality also split runs too close to a half circle to tell their
    // direction.
    if (chord2 < mid2 || (3.0915926535897933 < sweep && sweep < 3.191592653589793) ||
        std::fabs(chord2 - mid2) < 0.1) {
        if (c == 2) {
            PolyVectorAddLineVector(sx, sy, ex, ey);
            return false;
        }
        return split();
    }
    ARC_INFO_STRUCT arc;
    std::memset(&arc, 0, sizeof arc);
    arc.StartX = sx + OffsetX;
    arc.StartY = sy + OffsetY;
    arc.EndX = ex + OffsetX;
    arc.EndY = ey + OffsetY;
    arc.CenterX = cx + OffsetX;
    arc.CenterY = cy + OffsetY;
    arc.StartAngle = -as;
    arc.EndAngle = -ae;
    // Pieces here are under half a circle, so a sweep of pi or more means the run goes the other
    // way. From 0 to 90 degrees the sweep is 90 and Direction is 1; from 90 to 0 it is 270 and
    // Direction is 0.
    arc.Direction = sweep >= std::numbers::pi ? 0 : 1;
    arc.FullCircle = 0;
    arc.Large = 0;
    arc.Radius = reg.ArcRadius;
    return AddVectorRecord(&arc);
}

// Maps a layer point to screen pixels: rotation about the rotation centre first, then offset, zoom
// and screen origin. The rotation centre is therefore in layer coordinates without the offset.
void CNCVector::LayerToScreen(double x, double y, int32_t& sx, int32_t& sy) const {
    if (Rotated) {
        // Both results need the original x and y, so they go through u and v. With RotCos 0,
        // RotSin 1 and the centre at 0, 0, the point (10, 0) becomes (0, -10).
        const double u = (x - RotCenterX) * RotCos + (y - RotCenterY) * RotSin + RotCenterX;
        const double v = (y - RotCenterY) * RotCos - (x - RotCenterX) * RotSin + RotCenterY;
        x = u;
        y = v;
    }
    auto toInt = [](double v) {
        return v == v ? static_cast<int32_t>(std::clamp(v, -2147483648.0, 2147483647.0)) : 0;
    };
    sx = toInt((x + OffsetX) * DIS.ZoomX + ScreenLayerX);
    // When mirrored, Y is measured back from ScreenLayerYUp: with zoom 2, no offset and
    // ScreenLayerYUp 500, y = 100 lands on 300.
    sy = Mirror ? toInt(ScreenLayerYUp - (y + OffsetY) * DIS.ZoomY)
                : toInt((y + OffsetY) * DIS.ZoomY + ScreenLayerY);
}

void CNCVector::PolyVectorDrawMoveToVector(double x, double y) {
    MTDGuard mtd;
    int32_t sx = 0, sy = 0;
    LayerToScreen(x, y, sx, sy);
    MoveTo_Ex2(sx, sy);
}

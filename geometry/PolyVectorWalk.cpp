// The walk over a layer's Gerber records and the shape builders that turn
// each record into closed polygons for the conversion.

#include <algorithm>
#include <atomic>
#include <cmath>
#include <limits>
#include <numbers>
#include <vector>

#include "foundation/DebugLog.h"
#include "foundation/FarMalloc.h"
#include "foundation/Progress.h"
#include "foundation/Tarray.h"
#include "geometry/CNCVector.h"
#include "geometry/GeometryMessages.h"
#include "gerber/Gerber.h"

namespace {

constexpr double kPi = std::numbers::pi;
// First capacity of the region buffer, points; it doubles as a contour
// needs. Most layers' regions have a few hundred points: 3 MB held through
// the whole walk for the rare large one was the walk's largest block on a
// dense board, alongside the merge's own peak.
constexpr int32_t kRegionBufferPoints = 4096;
// Moire rings drawn at most; a file may ask for billions.
constexpr int32_t kMaxMoireRings = 10000;

using Points = std::vector<POLY_DOUBLE_POINT>;
using Info = CNCVector::POLYVECTOR_INFO_STRUCT;
using PendingRun = Info::PENDING_RUN;

POLY_DOUBLE_POINT Pt(double x, double y, int32_t id = 0) {
    return POLY_DOUBLE_POINT{x, y, id};
}

double NormalizeAngle(double a) {
    a = std::fmod(a, 2 * kPi);
    if (a < 0)
        a += 2 * kPi;
    return a;
}

bool ComputedCcw(const Points& pts) {
    const int n = static_cast<int>(pts.size());
    return n >= 3 && meridal::OrientationSum(pts.data(), n) < 0;
}

// Points of the region contour being gathered; grows on the accounted heap.
class RegionBuffer {
public:
    ~RegionBuffer() { __farfree_Ex1(&points_); }
    bool Init() {
        points_ = static_cast<POLY_DOUBLE_POINT*>(
            __farmalloc(static_cast<uint32_t>(kRegionBufferPoints * sizeof(POLY_DOUBLE_POINT))));
        if (!points_)
            return false;
        capacity_ = kRegionBufferPoints;
        return true;
    }
    bool Add(const POLY_DOUBLE_POINT& p) {
        if (count == capacity_) {
            const int64_t grown = static_cast<int64_t>(capacity_) * 2;
            const int64_t bytes = grown * static_cast<int64_t>(sizeof(POLY_DOUBLE_POINT));
            if (bytes > 0x7FFFFFFF)
                return false;
            auto* p2 =
                static_cast<POLY_DOUBLE_POINT*>(__farrealloc(points_, static_cast<int32_t>(bytes)));
            if (!p2)
                return false;
            points_ = p2;
            capacity_ = static_cast<int32_t>(grown);
        }
        points_[count++] = p;
        return true;
    }
    POLY_DOUBLE_POINT* data() { return points_; }
    const POLY_DOUBLE_POINT& back() const { return points_[count - 1]; }
    const POLY_DOUBLE_POINT& front() const { return points_[0]; }
    int32_t count = 0;

private:
    POLY_DOUBLE_POINT* points_ = nullptr;
    int32_t capacity_ = 0;
};

// Convex hull of points, counter-clockwise (Y up); at least the input's
// extreme points.
Points ConvexHull(Points pts) {
    std::sort(pts.begin(), pts.end(), [](const POLY_DOUBLE_POINT& a, const POLY_DOUBLE_POINT& b) {
        return a.PointX < b.PointX || (a.PointX == b.PointX && a.PointY < b.PointY);
    });
    auto cross = [](const POLY_DOUBLE_POINT& o, const POLY_DOUBLE_POINT& a,
                    const POLY_DOUBLE_POINT& b) {
        return (a.PointX - o.PointX) * (b.PointY - o.PointY) -
               (a.PointY - o.PointY) * (b.PointX - o.PointX);
    };
    Points hull(2 * pts.size());
    size_t k = 0;
    for (size_t i = 0; i < pts.size(); ++i) {
        while (k >= 2 && cross(hull[k - 2], hull[k - 1], pts[i]) <= 0)
            --k;
        hull[k++] = pts[i];
    }
    for (size_t i = pts.size() - 1, lower = k + 1; i-- > 0;) {
        while (k >= lower && cross(hull[k - 2], hull[k - 1], pts[i]) <= 0)
            --k;
        hull[k++] = pts[i];
    }
    hull.resize(k > 0 ? k - 1 : 0);
    return hull;
}

// Registry entries and group shapes room is made for at a walk's start: a
// record adds up to two arcs (a draw's round ends) and a shape. Growing them
// on the way copies each whole (a dense panel's registry holds tens of
// megabytes) into fresh memory, a stall of a tenth of a second or more in the
// middle of the walk with the progress standing still; room never used is
// address space only. Beyond this many records the rest grows as it comes.
constexpr int32_t kReservedRecords = 2000000;
// The part of a group's progress its records' walk takes (see report).
constexpr double kWalkShare = 0.2;
// The part of the whole progress the merge of the groups kept apart takes,
// once the walk keeps them (see report): on a large ODB++ layer it took 3 to
// 8 % of the pass.
constexpr double kKeptShare = 0.1;

} // namespace

int CNCVector::PolyVector(uint64_t progressKey) {
    if (!ArrayVectorInfo || DIS.DPI < 200)
        return 0;
    POLYVECTOR_INFO_STRUCT* p = &PolyVectorInfo;
    p->Engine.Clear();
    p->GroupSpare1.clear();
    p->GroupSpare2.clear();
    p->Polygons.clear();
    p->Kept.clear();
    p->ClearGroups = 0;
    RegionBuffer region;
    if (!region.Init()) {
        ErrorPrintf("Toolpath T%i: %s ('%s')\n", ToolIndex - 1, kGeometryMsgRegionMemory,
                    FileNameShort);
        p->Failure = kGeometryMsgRegionMemory;
        return -1;
    }
    Tarray* list = ArrayVectorInfo;
    list->Lock();
    struct Unlock {
        Tarray* l;
        ~Unlock() { l->UnLock(); }
    } unlock{list};
    const int32_t records = list->count;

    int32_t changes = 0;
    {
        VECTOR_INFO v;
        int32_t previous = 0;
        for (int32_t j = 0; j < records; ++j) {
            if (!list->GetFromIndex(j, &v))
                break;
            if (j == 0 || v.Dark != previous)
                ++changes;
            previous = v.Dark;
        }
    }
    ErrorPrintf("LPD changes: %i\n", changes);
    {
        const int32_t n = std::min(records, kReservedRecords);
        if (ArrayRegisteredArcs) {
            ArrayRegisteredArcs->Lock();
            const int64_t room = int64_t{ArrayRegisteredArcs->count} + 2 * int64_t{n};
            ArrayRegisteredArcs->Reserve(
                static_cast<int32_t>(std::min<int64_t>(room, INT32_MAX / 2)));
            ArrayRegisteredArcs->UnLock();
        }
        p->Group.reserve(static_cast<size_t>(n));
    }
    p->Engine.Clear();
    p->Group.clear();
    p->Pending.clear();
    p->PendingPoints.clear();
    p->PendingRuns.clear();
    p->PendingRunPoints = 0;
    p->GroupSpare1.clear();
    p->GroupSpare2.clear();

    const double t = arc_precision_detection.load();
    int32_t groupDark = 1;
    uint8_t groupClear = 0;
    uint8_t pendingClear = 0;

    auto emitPending = [&](bool cleanup) {
        if (region.count >= 2) {
            const int n = region.count;
            const bool ccw = n >= 3 && meridal::OrientationSum(region.data(), n) < 0;
            PolyVectorPolygon(p, pendingClear != 0, region.data(), n, ccw, 1, cleanup);
        }
        region.count = 0;
    };
    auto add = [&](const POLY_DOUBLE_POINT& q) {
        if (region.Add(q))
            return true;
        ErrorPrintf("Toolpath T%i: %s ('%s')\n", ToolIndex - 1, kGeometryMsgRegionMemory,
                    FileNameShort);
        p->Failure = kGeometryMsgRegionMemory;
        return false;
    };

    // The live percentage moves with the records walked and, while a group
    // is merged, with the merge's pieces: the records of a group count a
    // fifth of their share while they are walked and the rest while merged
    // (about their shares of the time on a dense board, one worker or eight,
    // so that no percent takes much longer than the others; at 15 % the
    // walk's percents took half as long again as the merge's on a large
    // panel, longer still in fresh memory). It only ever rises, whichever
    // thread reports.
    // Once groups are kept apart, the records take the first part of the
    // field and the merge that puts the groups together the rest: the field
    // then stands still until the records catch up with it.
    std::atomic<int> shown{0};
    int32_t groupStart = 0, at = 0;
    std::atomic<bool> keeping{false}, joining{false};
    auto report = [&](double mergeDone) {
        const double share = kWalkShare + (1 - kWalkShare) * mergeDone;
        double walked = (groupStart + (at - groupStart) * share) / std::max(records, 1);
        if (joining.load())
            walked = 1 - kKeptShare + kKeptShare * mergeDone;
        else if (keeping.load())
            walked *= 1 - kKeptShare;
        const int percent = static_cast<int>(99.0 * walked);
        for (int old = shown.load(); percent > old;) {
            if (shown.compare_exchange_weak(old, percent)) {
                SetProgressInfo(progressKey, percent);
                break;
            }
        }
    };
    p->MergeReport = report;
    p->MayKeep = true;
    struct EndReport {
        POLYVECTOR_INFO_STRUCT* p;
        ~EndReport() {
            p->MergeReport = nullptr;
            p->MayKeep = false;
            std::vector<Info::KEPT_GROUP>().swap(p->Kept);
        }
    } endReport{p};
    // The layer's last merge, also at a stop: the groups kept apart are put
    // together (a stopped one declines at once).
    auto joinKept = [&]() {
        if (p->Kept.empty())
            return;
        keeping = true;
        joining = true;
        MergeKeptGroups();
    };
    auto merge = [&](bool dark) {
        Process2017(dark);
        if (!p->Kept.empty())
            keeping = true;
    };

    // A change of polarity merges what was gathered, then starts the next
    // group at record j; false when Stop was pressed meanwhile. A contour
    // still pending (a region followed at once by a region of the other
    // polarity) belongs to the group that ends: it is converted as one of
    // that group's shapes. Taken for a shape of the other polarity, it made
    // the conversion merge what the group held so far with the new polarity,
    // and every dark region before it left the copper.
    auto startGroup = [&](int32_t j, auto dark, auto clear) {
        GroupDark = groupDark != 0;
        GroupClear = groupClear;
        emitPending(true);
        merge(groupDark != 0);
        if (fGlobalCancel.load()) {
            joinKept();
            return false;
        }
        groupStart = j;
        groupDark = dark;
        groupClear = clear;
        region.count = 0;
        return true;
    };
    VECTOR_INFO v, next;
    for (int32_t j = 0; j < records && !p->Failure; ++j) {
        // A stop is looked at between groups and every few hundred records
        // within one, so that a layer of one polarity stops as soon; what was
        // gathered is merged as at a polarity change (a large group's merge
        // declines at once).
        if ((j & 255) == 255 && fGlobalCancel.load()) {
            emitPending(true);
            merge(groupDark != 0);
            joinKept();
            return 1;
        }
        if (!list->GetFromIndex(j, &v))
            break;
        const bool hasNext = j + 1 < records && list->GetFromIndex(j + 1, &next) != 0;
        // The primitives of one macro flash that include exposure off make
        // one image: they clear only what the flash itself drew, never the
        // copper of other objects under it.
        const int32_t flashEnd = MacroFlashEnd(list, j, records, v);
        if (flashEnd > j) {
            if ((v.Dark != groupDark || groupClear != 0) && !startGroup(j, v.Dark, 0))
                return 1;
            GroupDark = v.Dark != 0;
            GroupClear = 0;
            at = j;
            report(0);
            emitPending(true);
            PolyVectorMacroFlash(p, list, j, flashEnd);
            GroupClear = 0;
            j = flashEnd - 1;
            continue;
        }
        at = j;
        report(0);
        if ((v.Dark != groupDark || v.Clear != groupClear) && !startGroup(j, v.Dark, v.Clear))
            return 1;
        GroupDark = v.Dark != 0;
        GroupClear = v.Clear;

        if (v.RegionFlag != 0) {
            if (v.RegionFlag == 128)
                emitPending(true);
            if (v.PlotMode != 0) {
                if (region.count == 0) {
                    if (!add(Pt(v.X1, v.Y1)))
                        break;
                    pendingClear = v.Clear;
                }
                if (!add(Pt(v.X2, v.Y2)))
                    break;
            } else {
                if (region.count == 0)
                    pendingClear = v.Clear;
                const double r = v.Radius;
                double step = std::numeric_limits<double>::infinity();
                if (r > 1.1 * t)
                    step = (v.Y2 - v.X2) / meridal::RegionArcSegments(r, t);
                if (step == 0)
                    continue;
                const int32_t id = PolyVectorRegisterArc(v.X1, v.Y1, r);
                auto at = [&](double a) {
                    return Pt(v.X1 + r * std::cos(a), v.Y1 + r * std::sin(a), id);
                };
                auto addNew = [&](const POLY_DOUBLE_POINT& q) {
                    if (region.count > 0 && region.back().PointX == q.PointX &&
                        region.back().PointY == q.PointY)
                        return true;
                    return add(q);
                };
                bool ok = true;
                if (v.ArcMode == 1) {
                    ok = addNew(at(v.X2));
                    for (int k = 1; ok; ++k) {
                        const double a = v.X2 + k * step;
                        if (!(a < v.Y2))
                            break;
                        ok = addNew(at(a));
                    }
                    ok = ok && addNew(at(v.Y2));
                } else {
                    ok = addNew(at(v.Y2));
                    for (int k = 1; ok; ++k) {
                        const double a = v.Y2 - k * step;
                        if (!(a > v.X2))
                            break;
                        ok = addNew(at(a));
                    }
                    ok = ok && addNew(at(v.X2));
                }
                if (!ok)
                    break;
            }
            if (!(hasNext && next.RegionFlag != 0)) {
                if (region.count >= 2 && region.back().PointX == region.front().PointX &&
                    region.back().PointY == region.front().PointY) {
                    emitPending(true);
                    pendingClear = v.Clear;
                }
            }
            continue;
        }

        emitPending(true);
        // The raster stamps nothing for it (no aperture, or one without a
        // shape), so it makes no polygon either.
        if (!meridal::RecordDrawsShape(v))
            continue;
        const bool special = v.ApertureType >= 3 && v.ApertureType <= 10;
        if (v.PlotMode != 0 && !special) {
            // A hole opens its own pad only: the shapes before it must be
            // in the group to tell the pad's from theirs.
            if (v.HoleParams == 1 || v.HoleParams == 2)
                PolyVectorRealize(p);
            const size_t padStart = p->Group.size();
            if (v.X1 != v.X2 || v.Y1 != v.Y2) {
                PolyVectorOblong(p, &v);
            } else {
                if (v.SizeX > v.SizeY) {
                    PolyVectorOblongX(p, &v);
                } else if (v.SizeX < v.SizeY) {
                    PolyVectorOblongY(p, &v);
                } else if (v.Clear == 0) {
                    PolyVectorCircle(p, &v);
                } else {
                    const double r = v.SizeX / 2 - ToolDiameter;
                    if (r > 0)
                        PolyVectorCircle_Ex(p, v.X1, v.Y1, r, true);
                }
                if (v.HoleParams == 1 || v.HoleParams == 2)
                    PolyVectorPadHole(p, &v, padStart);
            }
        }
        if (v.PlotMode == 0) {
            // Every arc is the outline of a round pen of the aperture's width;
            // other aperture shapes are not stamped at its centre.
            const double r = v.Radius;
            PolyVectorArc(p, v.Clear != 0, v.SizeX, v.X1 + r * std::cos(v.X2),
                          v.Y1 + r * std::sin(v.X2), v.X1 + r * std::cos(v.Y2),
                          v.Y1 + r * std::sin(v.Y2), v.X1, v.Y1, false, false);
        } else if (special) {
            // A rectangle or polygon pad opens its hole as a circle's does.
            const bool holed =
                v.PlotMode == 2 && (v.HoleParams == 1 || v.HoleParams == 2) &&
                (v.ApertureType == GERBER_AP_RECTANGLE || v.ApertureType == GERBER_AP_POLYGON);
            if (holed)
                PolyVectorRealize(p);
            const size_t padStart = p->Group.size();
            PolyVectorSpecial(p, &v);
            if (holed)
                PolyVectorPadHole(p, &v, padStart);
        }
    }
    if (p->Failure)
        return -1;
    // A contour left open at the end is converted without the overlap cleanup.
    emitPending(false);
    at = records;
    // The walk's batch buffers go before the merge that ends it, not after:
    // they would sit beside the merge's peak.
    PolyVectorRealize(p);
    std::vector<Info::PENDING_SHAPE>().swap(p->Pending);
    std::vector<POLY_DOUBLE_POINT>().swap(p->PendingPoints);
    std::vector<PendingRun>().swap(p->PendingRuns);
    merge(groupDark != 0);
    joinKept();
    if (fGlobalCancel.load())
        return 1;
    return p->Failure ? -1 : 0;
}

void CNCVector::PolyVectorCircle_Ex(POLYVECTOR_INFO_STRUCT* p, double cx, double cy, double radius,
                                    bool clear) {
    const double t = arc_precision_detection.load();
    const int32_t id = PolyVectorRegisterArc(cx, cy, radius);
    const int n = meridal::FullCircleSegments(radius, t);
    if (n == 0)
        return;
    const PendingRun run{cx, cy, radius, 0, 0, n, 0, id, Info::RunFullCircle};
    PolyVectorRuns(p, clear, &run, 1, false, false);
}

void CNCVector::PolyVectorCircle(POLYVECTOR_INFO_STRUCT* p, const VECTOR_INFO* v) {
    double cx = v->X1, cy = v->Y1;
    double r = v->SizeX / 2;
    const bool macro = v->ApertureType == GERBER_AP_MACRO_CIRCLE;
    if (macro) {
        cx += v->OffsetX;
        cy += v->OffsetY;
        if (v->Clear)
            r = v->SizeX / 2 - ToolDiameter;
        if (r <= 0.000001)
            return;
    }
    PolyVectorCircle_Ex(p, cx, cy, r, v->Clear != 0);
    if (macro && v->Clear)
        Process2017(false);
}

namespace {
// Half circle of h + 1 points from angle a0 in steps of pi / h around (x, y),
// point (x + r sin a, y + r cos a).
PendingRun HalfCircle(double x, double y, double r, double a0, int h, int32_t id) {
    return PendingRun{x, y, r, a0, 0, h + 1, h, id, Info::RunHalfCircle};
}
} // namespace

void CNCVector::PolyVectorOblongX(POLYVECTOR_INFO_STRUCT* p, const VECTOR_INFO* v) {
    const double t = arc_precision_detection.load();
    const double r = v->SizeY / 2 - (v->Clear ? ToolDiameter : 0);
    if (r <= 0)
        return;
    const double d = (v->SizeX - v->SizeY) / 2;
    int h = meridal::HalfCircleSegments(r, t);
    const int32_t idLeft = h ? PolyVectorRegisterArc(v->X1 - d, v->Y1, r) : 0;
    const int32_t idRight = h ? PolyVectorRegisterArc(v->X1 + d, v->Y1, r) : 0;
    if (h == 0)
        h = 1; // too small for chords: the straight body alone
    const PendingRun runs[] = {HalfCircle(v->X1 - d, v->Y1, r, kPi, h, idLeft),
                               HalfCircle(v->X1 + d, v->Y1, r, 0, h, idRight)};
    PolyVectorRuns(p, v->Clear != 0, runs, 2, true, false);
}

void CNCVector::PolyVectorOblongY(POLYVECTOR_INFO_STRUCT* p, const VECTOR_INFO* v) {
    const double t = arc_precision_detection.load();
    const double r = v->SizeX / 2 - (v->Clear ? ToolDiameter : 0);
    if (r <= 0)
        return;
    const double d = (v->SizeY - v->SizeX) / 2;
    int h = meridal::HalfCircleSegments(r, t);
    const int32_t idFirst = h ? PolyVectorRegisterArc(v->X1, v->Y1 + d, r) : 0;
    const int32_t idSecond = h ? PolyVectorRegisterArc(v->X1, v->Y1 - d, r) : 0;
    if (h == 0)
        h = 1;
    const PendingRun runs[] = {HalfCircle(v->X1, v->Y1 + d, r, 3 * kPi / 2, h, idFirst),
                               HalfCircle(v->X1, v->Y1 - d, r, kPi / 2, h, idSecond)};
    PolyVectorRuns(p, v->Clear != 0, runs, 2, true, false);
}

void CNCVector::PolyVectorOblong(POLYVECTOR_INFO_STRUCT* p, const VECTOR_INFO* v) {
    const double t = arc_precision_detection.load();
    const double r = std::min(v->SizeX, v->SizeY) / 2 - (v->Clear ? ToolDiameter : 0);
    if (r <= 0)
        return;
    if (r <= 1.1 * t) {
        const Points pts = {Pt(v->X1, v->Y1), Pt(v->X2, v->Y2), Pt(v->X1, v->Y1)};
        PolyVectorPolygon(p, v->Clear != 0, pts.data(), static_cast<int>(pts.size()), false, 0,
                          false);
        return;
    }
    const double d = std::atan2(v->Y2 - v->Y1, v->X2 - v->X1);
    const int h = meridal::HalfCircleSegments(r, t);
    const int32_t id1 = PolyVectorRegisterArc(v->X1, v->Y1, r);
    const int32_t id2 = PolyVectorRegisterArc(v->X2, v->Y2, r);
    const PendingRun runs[] = {HalfCircle(v->X1, v->Y1, r, kPi - d, h, id1),
                               HalfCircle(v->X2, v->Y2, r, -d, h, id2)};
    PolyVectorRuns(p, v->Clear != 0, runs, 2, true, false);
}

void CNCVector::PolyVectorArc(POLYVECTOR_INFO_STRUCT* p, bool clear, double width, double sx,
                              double sy, double ex, double ey, double cx, double cy, bool,
                              bool direction) {
    const double t = arc_precision_detection.load();
    const double a = width / 2;
    const double radius = std::hypot(sx - cx, sy - cy);
    double s, e;
    if (sx == ex && sy == ey) {
        s = 0;
        e = 2 * kPi;
    } else {
        s = NormalizeAngle(std::atan2(sy - cy, sx - cx));
        e = NormalizeAngle(std::atan2(ey - cy, ex - cx));
        if (s >= e)
            e += 2 * kPi;
    }
    int m = meridal::RimSegments(radius + a, t);
    if (m == 0)
        m = 1;
    const double rimStep = (e - s) / m;
    const int q = meridal::CapSegments(a, t);
    const double capStep = q ? kPi / q : 0;
    const int32_t idOuter = PolyVectorRegisterArc(cx, cy, radius + a);
    const int32_t idInner = PolyVectorRegisterArc(cx, cy, radius - a);
    const double spx = cx + radius * std::cos(s), spy = cy + radius * std::sin(s);
    const double epx = cx + radius * std::cos(e), epy = cy + radius * std::sin(e);
    const int32_t idStart = PolyVectorRegisterArc(spx, spy, a);
    const int32_t idEnd = PolyVectorRegisterArc(epx, epy, a);
    // Outer rim from the end back to the start, the start's cap, the inner
    // rim forward, the end's cap.
    const PendingRun runs[] = {
        {cx, cy, radius + a, e, rimStep, m + 1, 0, idOuter, Info::RunCosDown},
        {spx, spy, a, s, capStep, q + 1, 0, idStart, Info::RunCosDown},
        {cx, cy, radius - a, s, rimStep, m + 1, 0, idInner, Info::RunCosUp},
        {epx, epy, a, e - kPi, capStep, q + 1, 0, idEnd, Info::RunCosDown}};
    PolyVectorRuns(p, clear, runs, 4, false, direction);
}

void CNCVector::PolyVectorArcSQR(POLYVECTOR_INFO_STRUCT* p, bool clear, double ri, double ris,
                                 double rie, double ro, double ros, double roe, double cx,
                                 double cy, bool, bool) {
    const double t = arc_precision_detection.load();
    const int mo = std::max(1, meridal::RimSegments(ro, t));
    const int mi = std::max(1, meridal::RimSegments(ri, t));
    const int32_t idOuter = PolyVectorRegisterArc(cx, cy, ro);
    const int32_t idInner = PolyVectorRegisterArc(cx, cy, ri);
    Points pts;
    pts.reserve(static_cast<size_t>(mo + mi + 2));
    for (int k = 0; k <= mo; ++k) {
        const double a = ros + k * (roe - ros) / mo;
        pts.push_back(Pt(cx + ro * std::cos(a), cy + ro * std::sin(a), idOuter));
    }
    for (int k = 0; k <= mi; ++k) {
        const double a = rie - k * (rie - ris) / mi;
        pts.push_back(Pt(cx + ri * std::cos(a), cy + ri * std::sin(a), idInner));
    }
    PolyVectorPolygon(p, clear, pts.data(), static_cast<int>(pts.size()), true, 0, false);
}

void CNCVector::PolyVectorRectangle(POLYVECTOR_INFO_STRUCT* p, const VECTOR_INFO* v) {
    const double hx = v->SizeX / 2, hy = v->SizeY / 2;
    Points pts;
    if (v->X1 == v->X2 && v->Y1 == v->Y2) {
        const double x0 = v->X1 - hx, x1 = v->X1 + hx, y0 = v->Y1 - hy, y1 = v->Y1 + hy;
        pts = {Pt(x0, y1), Pt(x1, y1), Pt(x1, y0), Pt(x0, y0), Pt(x0, y1)};
    } else {
        // A rectangle drawn along a line covers the hull of its two end
        // positions, not their bounding box.
        Points corners;
        const double ends[2][2] = {{v->X1, v->Y1}, {v->X2, v->Y2}};
        for (const auto& end : ends) {
            const double x = end[0], y = end[1];
            corners.push_back(Pt(x - hx, y - hy));
            corners.push_back(Pt(x + hx, y - hy));
            corners.push_back(Pt(x + hx, y + hy));
            corners.push_back(Pt(x - hx, y + hy));
        }
        pts = ConvexHull(corners);
        if (pts.empty())
            return;
        pts.push_back(pts.front());
    }
    const int n = static_cast<int>(pts.size());
    if (v->Clear)
        PolyVectorPolygon(p, true, pts.data(), n, false, 2, false);
    else
        PolyVectorPolygon(p, false, pts.data(), n, false, 0, false);
}

namespace {
// What the layer holds while an image is merged alone.
struct Aside {
    ClipperLib::Paths group, polygons;
    std::vector<Info::KEPT_GROUP> kept;
    int32_t clearGroups = 0;
    bool mayKeep = false;
};

// An image merged alone (a pad with its hole, a macro flash with exposure
// off) sets the group and the layer drawn so far aside, and is merged in
// order: its groups are never kept apart, nor counted with the layer's ...
void SetAside(Info* p, Aside& aside) {
    aside.group.swap(p->Group);
    aside.polygons.swap(p->Polygons);
    aside.kept.swap(p->Kept);
    aside.clearGroups = p->ClearGroups;
    aside.mayKeep = p->MayKeep;
    p->MayKeep = false;
}

// ... and, merged, goes back into the group as one shape of the group's
// polarity.
void ReturnImage(Info* p, Aside& aside) {
    ClipperLib::Paths image;
    image.swap(p->Polygons);
    p->Polygons = std::move(aside.polygons);
    p->Group = std::move(aside.group);
    p->Kept = std::move(aside.kept);
    p->ClearGroups = aside.clearGroups;
    p->MayKeep = aside.mayKeep;
    for (ClipperLib::Path& q : image)
        p->Group.push_back(std::move(q));
}
} // namespace

void CNCVector::PolyVectorSpecial(POLYVECTOR_INFO_STRUCT* p, const VECTOR_INFO* v) {
    switch (v->ApertureType) {
    case GERBER_AP_MACRO_CIRCLE:
        PolyVectorCircle(p, v);
        break;
    case GERBER_AP_RECTANGLE:
        PolyVectorRectangle(p, v);
        break;
    case GERBER_AP_THERMAL:
        PolyVectorApertureThermalCross(p, v);
        break;
    case GERBER_AP_POLYGON:
        PolyVectorApertureRegularPolygon(p, v);
        break;
    case GERBER_AP_MACRO_POLYGON:
        PolyVectorApertureSpecialPolygon(p, v);
        break;
    case GERBER_AP_MOIRE:
        PolyVectorApertureMoire(p, v);
        break;
    case GERBER_AP_OUTLINE:
        PolyVectorApertureOutline(p, v);
        break;
    case GERBER_AP_MACRO_LINE:
        PolyVectorMacroLine(p, v);
        break;
    default:
        break;
    }
}

int32_t CNCVector::MacroFlashEnd(Tarray* list, int32_t j, int32_t records, const VECTOR_INFO& v) {
    // A primitive without a shape stays in its flash, drawing nothing.
    auto primitive = [](const VECTOR_INFO& r) {
        return r.MacroCode > 0 && r.PlotMode == 2 && r.RegionFlag == 0 &&
               ((r.ApertureType >= 3 && r.ApertureType <= 10) || !meridal::RecordDrawsShape(r));
    };
    if (!primitive(v) || !meridal::RecordDrawsShape(v))
        return j;
    bool clears = v.Clear != 0;
    int32_t k = j + 1;
    VECTOR_INFO r;
    for (; k < records && list->GetFromIndex(k, &r); ++k) {
        if (!primitive(r) || r.X1 != v.X1 || r.Y1 != v.Y1 || r.Dark != v.Dark)
            break;
        clears |= r.Clear != 0 && meridal::RecordDrawsShape(r);
    }
    return clears && k - j > 1 ? k : j;
}

void CNCVector::PolyVectorMacroFlash(POLYVECTOR_INFO_STRUCT* p, Tarray* list, int32_t from,
                                     int32_t to) {
    // As a pad's hole: the flash is merged alone, each run of primitives of
    // one exposure added to or cut from it in order, and the image goes back
    // into the group as one shape of the group's polarity.
    // Shapes still waiting for their conversion belong to the group set
    // aside, not to the flash.
    PolyVectorRealize(p);
    Aside aside;
    SetAside(p, aside);
    uint8_t current = 0;
    VECTOR_INFO r;
    for (int32_t k = from; k < to && !p->Failure; ++k) {
        if (!list->GetFromIndex(k, &r))
            break;
        if (!meridal::RecordDrawsShape(r))
            continue;
        if (r.Clear != current) {
            Process2017(current == 0);
            current = r.Clear;
        }
        GroupClear = r.Clear;
        PolyVectorSpecial(p, &r);
    }
    Process2017(current == 0);
    ReturnImage(p, aside);
}

void CNCVector::PolyVectorPadHole(POLYVECTOR_INFO_STRUCT* p, const VECTOR_INFO* v,
                                  size_t padStart) {
    // A hole opens its own pad only: copper drawn before under the pad stays,
    // as the rasteriser draws it. So the pad is merged alone, the hole (less
    // the tool on every side) cut from it, and the ring goes back into the
    // group as one shape of the group's polarity. As the picture has it, a
    // hole as wide as its pad, or as high, opens nothing.
    const bool opens = v->HoleParams == 1 ? v->HoleX > 0 && v->HoleX < v->SizeX
                                          : v->HoleX > 0 && v->HoleY > 0 && v->HoleX < v->SizeX &&
                                                v->HoleY < v->SizeY;
    if (!opens)
        return;
    PolyVectorRealize(p);
    if (p->Group.size() <= padStart)
        return;
    ClipperLib::Paths pad(p->Group.begin() + static_cast<std::ptrdiff_t>(padStart), p->Group.end());
    p->Group.resize(padStart);
    Aside aside;
    SetAside(p, aside);
    p->Group = std::move(pad);
    Process2017(true);
    if (v->HoleParams == 1) {
        const double r = v->HoleX / 2 - ToolDiameter / 2;
        if (r > 0)
            PolyVectorCircle_Ex(p, v->X1, v->Y1, r, true);
    } else {
        const double hx = (v->HoleX - ToolDiameter) / 2, hy = (v->HoleY - ToolDiameter) / 2;
        if (hx > 0 && hy > 0) {
            const double x0 = v->X1 - hx, x1 = v->X1 + hx, y0 = v->Y1 - hy, y1 = v->Y1 + hy;
            const Points pts = {Pt(x0, y1), Pt(x1, y1), Pt(x1, y0), Pt(x0, y0), Pt(x0, y1)};
            PolyVectorPolygon(p, true, pts.data(), 5, false, 0, false);
        }
    }
    Process2017(false);
    ReturnImage(p, aside);
}

void CNCVector::PolyVectorApertureRegularPolygon(POLYVECTOR_INFO_STRUCT* p, const VECTOR_INFO* v) {
    const int n = std::min(v->Vertices, 100);
    if (n <= 0)
        return;
    const double cx = v->X1 + (v->ApertureType == GERBER_AP_MACRO_POLYGON ? v->OffsetX : 0);
    const double cy = v->Y1 + (v->ApertureType == GERBER_AP_MACRO_POLYGON ? v->OffsetY : 0);
    const double r = v->Radius < 1 ? 0.5 : v->Radius / 2;
    Points pts;
    for (int k = 0; k < n; ++k) {
        const double a = 2 * kPi * k / n - v->Rotation;
        pts.push_back(Pt(cx + r * std::cos(a), cy + r * std::sin(a)));
    }
    pts.push_back(pts.front());
    PolyVectorPolygon(p, v->Clear != 0, pts.data(), static_cast<int>(pts.size()), ComputedCcw(pts),
                      1, false);
}

void CNCVector::PolyVectorApertureSpecialPolygon(POLYVECTOR_INFO_STRUCT* p, const VECTOR_INFO* v) {
    PolyVectorApertureRegularPolygon(p, v);
    if (v->Clear)
        Process2017(false);
}

void CNCVector::PolyVectorApertureOutline(POLYVECTOR_INFO_STRUCT* p, const VECTOR_INFO* v) {
    if (!v->OutlinePoints)
        return;
    const int n = std::min(v->OutlineCount, 1024);
    if (n <= 0)
        return;
    Points pts;
    for (int k = 0; k < n; ++k)
        pts.push_back(Pt(v->X1 + v->OutlinePoints[2 * k], v->Y1 + v->OutlinePoints[2 * k + 1]));
    pts.push_back(pts.front());
    PolyVectorPolygon(p, v->Clear != 0, pts.data(), static_cast<int>(pts.size()), ComputedCcw(pts),
                      1, false);
    if (v->Clear)
        Process2017(false);
}

void CNCVector::PolyVectorMacroLine(POLYVECTOR_INFO_STRUCT* p, const VECTOR_INFO* v) {
    Points pts;
    for (int k = 0; k < 4; ++k)
        pts.push_back(Pt(v->X1 + v->CornerX[k], v->Y1 + v->CornerY[k]));
    pts.push_back(pts.front());
    PolyVectorPolygon(p, v->Clear != 0, pts.data(), 5, ComputedCcw(pts), 1, false);
    if (v->Clear)
        Process2017(false);
}

void CNCVector::PolyVectorApertureThermalCross(POLYVECTOR_INFO_STRUCT* p, const VECTOR_INFO* v) {
    const double T = ToolDiameter;
    const double w = v->HoleY;
    if (w + T < 0.00001)
        return;
    const double m = (v->Radius - w) / 2;
    const double h = (w + T) / 2;
    const double ri = m - h, ro = m + h;
    if (ri < 0.000001 || ro < 0.000001)
        return;
    const double cx = v->X1 + v->OffsetX, cy = v->Y1 + v->OffsetY;
    // The gaps shrink by the tool; once the tool fills them the grown ring is
    // closed.
    const double g = v->CornerX[0] - T;
    if (g <= 0) {
        PolyVectorArc(p, false, w + T, cx + m, cy, cx + m, cy, cx, cy, false, false);
        return;
    }
    if (g >= 2 * ro || g >= 2 * ri)
        return;
    const double b = v->Rotation * (-kPi / 180) + kPi / 4;
    const double ao = std::asin(g / (2 * ro)), ai = std::asin(g / (2 * ri));
    const double so = (kPi / 2 - 2 * ao) / 2, si = (kPi / 2 - 2 * ai) / 2;
    for (int k = 0; k < 4; ++k) {
        const double phi = b + k * kPi / 2;
        PolyVectorArcSQR(p, false, ri, phi - si, phi + si, ro, phi - so, phi + so, cx, cy, false,
                         true);
    }
}

void CNCVector::PolyVectorApertureMoire(POLYVECTOR_INFO_STRUCT* p, const VECTOR_INFO* v) {
    const double T = ToolDiameter;
    const double px = v->X1 + v->OffsetX, py = v->Y1 + v->OffsetY;
    double r = (v->Radius - v->HoleX) / 2;
    const double ringStep = v->HoleX + v->HoleY;
    for (int32_t i = 0; i < v->Vertices && i < kMaxMoireRings && r >= 0; ++i) {
        PolyVectorArc(p, false, T + v->HoleX, px + r, py, px + r, py, px, py, false, false);
        if (!(ringStep > 0))
            break; // rings that do not shrink would repeat the first forever
        r -= ringStep;
    }
    const double L = v->CornerY[0] / 2 + T / 2;
    const double W = v->CornerX[0] / 2 + T / 2;
    const double base = v->Rotation * kPi / 180;
    for (const double angle : {base, base + kPi / 2}) {
        Points pts;
        const double corners[4][2] = {{-L, -W}, {L, -W}, {L, W}, {-L, W}};
        const double c = std::cos(angle), s = std::sin(angle);
        for (const auto& k : corners) {
            if (angle == 0)
                pts.push_back(Pt(px + k[0], py + k[1]));
            else
                pts.push_back(Pt(px + k[0] * c - k[1] * s, py + k[0] * s + k[1] * c));
        }
        pts.push_back(pts.front());
        PolyVectorPolygon(p, false, pts.data(), 5, true, 0, false);
    }
}

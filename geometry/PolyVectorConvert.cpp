// Shapes to integer paths, orientation and growth, and the merge of a
// polarity group into the layer polygons.

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <exception>
#include <numbers>

#include "foundation/DebugLog.h"
#include "foundation/Progress.h"
#include "foundation/Translate.h"
#include "geometry/CNCVector.h"
#include "geometry/GeometryMessages.h"
#include "geometry/PolygonMerge.h"
#include "platform/Clock.h"

using namespace ClipperLib;

namespace {

constexpr double kPi = std::numbers::pi;

// Points to a closed path: the ccw order taken backwards, consecutive
// duplicates skipped, the first point repeated at the end when the last
// differs. False when a coordinate is out of range.
bool ToPath(const POLY_DOUBLE_POINT* points, int count, bool ccw, Path& path) {
    path.clear();
    path.reserve(static_cast<size_t>(count) + 1);
    for (int k = 0; k < count; ++k) {
        const POLY_DOUBLE_POINT& q = points[ccw ? count - 1 - k : k];
        IntPoint p;
        if (!meridal::ToPathUnits(q.PointX, &p.X) || !meridal::ToPathUnits(q.PointY, &p.Y))
            return false;
        p.Z = meridal::ZOfArcId(static_cast<uint32_t>(q.ArcId));
        if (!path.empty() && path.back().X == p.X && path.back().Y == p.Y)
            continue;
        path.push_back(p);
    }
    if (!path.empty() && (path.back().X != path.front().X || path.back().Y != path.front().Y))
        path.push_back(path.front());
    return true;
}

cInt GrowDistance(double toolDiameter, int growSteps) {
    return static_cast<cInt>(std::floor(toolDiameter * 0.5 * kPathUnitsPerLayerUnit * growSteps + 0.5));
}

void Offset(const Path& path, double delta, double arcTolerance, Paths& out) {
    ClipperOffset offset(kMiterLimit, arcTolerance);
    offset.AddPath(path, jtRound, etClosedPolygon);
    out.clear();
    offset.Execute(out, delta);
}

// The parts of a self-overlapping contour covered twice or more, grown or
// shrunk by delta and reversed, so that the positive-fill merge opens them.
void OverlapHoles(const Path& path, double delta, Paths& group) {
    Clipper clipper;
    clipper.AddPath(path, ptSubject, true);
    Paths once;
    clipper.Execute(ctUnion, once, pftNegative, pftPositive);
    // The signed area of the contour sums each covered part times its
    // winding. With no part wound the other way, it equals the covered area
    // exactly when nothing is covered twice; the second union, whose edges
    // all coincide with the contour's and which costs the library time
    // quadratic in the points, is then not needed.
    Paths positive;
    clipper.Execute(ctUnion, positive, pftPositive, pftPositive);
    if (positive.empty()) {
        double covered = 0;
        for (const Path& p : once)
            covered += Area(p);
        const double signedArea = Area(path);
        if (std::fabs(covered + signedArea) <= 1e-9 * std::fabs(signedArea))
            return;
    }
    clipper.AddPaths(once, ptSubject, true);
    Paths twice;
    clipper.Execute(ctUnion, twice, pftNegative, pftPositive);
    for (const Path& p : twice) {
        Paths grown;
        Offset(p, delta, kBuildArcTolerance, grown);
        for (Path& g : grown) {
            ReversePath(g);
            group.push_back(std::move(g));
        }
    }
}

// Growth of a cleaned path by grow steps x half the tool (inward for a clear
// shape); grow steps 0 only turn it to a non-negative area.
void GrowInto(Path& path, bool clear, int growSteps, double toolDiameter, Paths& out) {
    if (growSteps == 0) {
        if (Area(path) < 0)
            ReversePath(path);
        out.push_back(path);
        return;
    }
    const double d = static_cast<double>(GrowDistance(toolDiameter, growSteps));
    Paths grown;
    Offset(path, clear ? -d : d, kBuildArcTolerance, grown);
    for (Path& g : grown)
        out.push_back(std::move(g));
}

// The negative image's growth: what the file clears is copper, so the growth
// turns round.
void GrowNegativeInto(Path& path, double halfDiameter, bool clear, int growSteps, Paths& out) {
    if (growSteps == 0) {
        out.push_back(path);
        return;
    }
    const double d = std::floor(growSteps * halfDiameter + 0.5);
    Paths grown;
    Offset(path, clear ? d : -d, kIsolationArcTolerance, grown);
    for (Path& g : grown)
        out.push_back(std::move(g));
}

using PendingShape = CNCVector::POLYVECTOR_INFO_STRUCT::PENDING_SHAPE;
using PendingRun = CNCVector::POLYVECTOR_INFO_STRUCT::PENDING_RUN;
using Info = CNCVector::POLYVECTOR_INFO_STRUCT;

// The points of runs, each by its builder's formula written as the builder
// wrote it (the same operations in the same order give the same doubles).
void ExpandRuns(const PendingRun* runs, int count, bool close, bool reverse,
                std::vector<POLY_DOUBLE_POINT>& out) {
    out.clear();
    for (int i = 0; i < count; ++i) {
        const PendingRun& r = runs[i];
        for (int k = 0; k < r.Count; ++k) {
            double a = 0;
            switch (r.Kind) {
            case Info::RunFullCircle: a = 2 * kPi * k / r.Count; break;
            case Info::RunHalfCircle: a = r.Base + k * kPi / r.Divisions; break;
            case Info::RunCosUp: a = r.Base + k * r.Step; break;
            case Info::RunCosDown: a = r.Base - k * r.Step; break;
            }
            if (r.Kind == Info::RunFullCircle || r.Kind == Info::RunHalfCircle)
                out.push_back({r.X + r.R * std::sin(a), r.Y + r.R * std::cos(a), r.ArcId});
            else
                out.push_back({r.X + r.R * std::cos(a), r.Y + r.R * std::sin(a), r.ArcId});
        }
    }
    if (close && !out.empty())
        out.push_back(out.front());
    if (reverse)
        std::reverse(out.begin(), out.end());
}

// False when a coordinate is out of range.
bool ConvertShape(const PendingShape& s, const POLY_DOUBLE_POINT* points, const PendingRun* runs,
                  double toolDiameter, Paths& out) {
    Path path;
    // A shape of runs has no points in the batch's buffer, which is empty
    // (its data null) when the batch holds only such shapes: no pointer into
    // it is formed for them.
    const POLY_DOUBLE_POINT* from = nullptr;
    if (s.Runs > 0) {
        thread_local std::vector<POLY_DOUBLE_POINT> made;
        ExpandRuns(runs + s.First, s.Runs, s.Close, s.Reverse, made);
        from = made.data();
    } else {
        from = points + s.First;
    }
    if (!ToPath(from, s.Count, s.Ccw, path))
        return false;
    if (!s.Negative) {
        ::CleanPolygon(path, kConversionCleanDistance);
        if (path.size() < 3)
            return true;
    } else if (path.empty()) {
        return true;
    }
    if (s.Cleanup) {
        const double d = static_cast<double>(GrowDistance(toolDiameter, s.GrowSteps));
        OverlapHoles(path, s.Clear ? d : -d, out);
    }
    if (s.Negative) {
        GrowNegativeInto(path, toolDiameter * 0.5 * kPathUnitsPerLayerUnit, s.Clear, s.GrowSteps,
                         out);
    } else if (s.GrowSteps == 0) {
        if (Area(path) < 0)
            ReversePath(path);
        out.push_back(std::move(path));
    } else {
        GrowInto(path, s.Clear, s.GrowSteps, toolDiameter, out);
    }
    return true;
}

// Pending shapes converted in one batch, so that a dense layer's shapes are
// converted on all workers while its records are still walked. A batch also
// ends at a number of points that keeps the points' buffer small: it is
// filled again for every batch, and a dense board would otherwise hold tens
// of megabytes of points besides their paths. The walk's progress stands
// still while a batch is converted: on one worker, in a pass's first run
// (fresh memory), a batch of this size takes about a tenth of a second.
constexpr size_t kPendingBatch = 8192;
constexpr size_t kPendingBatchPoints = size_t{1} << 16;
// Shapes one worker converts at a time.
constexpr size_t kShapesPerPiece = 256;

// Clear groups a layer may have and still be merged in order. Real Gerber
// files have at most a few; an ODB++ layer has one for every run of negative
// features, thousands on a large board.
constexpr int32_t kClearGroupsInOrder = 16;
// Points of a kept dark group and its cuts from which the cut is split over
// the workers alone; below, one library call does it, beside other such cuts.
constexpr size_t kKeptPiecePoints = 60000;

using Box = meridal::PathExtent;

} // namespace

void CNCVector::PolyVectorRealize(POLYVECTOR_INFO_STRUCT* p) {
    std::vector<PendingShape>& pending = p->Pending;
    if (pending.empty())
        return;
    const size_t pieces = (pending.size() + kShapesPerPiece - 1) / kShapesPerPiece;
    std::vector<Paths> converted(pieces);
    // Out-of-range flags per piece: the walk learns of such a shape here, and
    // the pass fails as it would have at the shape itself.
    std::vector<uint8_t> outOfRange(pieces, 0);
    const double tool = ToolDiameter;
    const POLY_DOUBLE_POINT* points = p->PendingPoints.data();
    const PendingRun* runs = p->PendingRuns.data();
    meridal::RunPieces(static_cast<int>(pieces), [&](int k) {
        const size_t piece = static_cast<size_t>(k);
        const size_t first = piece * kShapesPerPiece;
        const size_t last = std::min(first + kShapesPerPiece, pending.size());
        for (size_t i = first; i < last; ++i) {
            if (!ConvertShape(pending[i], points, runs, tool, converted[piece])) {
                outOfRange[piece] = 1;
                return;
            }
        }
    }, false);
    pending.clear();
    p->PendingPoints.clear();
    p->PendingRuns.clear();
    p->PendingRunPoints = 0;
    if (std::find(outOfRange.begin(), outOfRange.end(), 1) != outOfRange.end()) {
        if (!p->Failure)
            p->Failure = kGeometryMsgRange;
        return;
    }
    for (Paths& piece : converted)
        for (Path& q : piece)
            p->Group.push_back(std::move(q));
}

void CNCVector::PolyVectorPolygon(POLYVECTOR_INFO_STRUCT* p, bool clear,
                                  const POLY_DOUBLE_POINT* points, int count, bool ccw,
                                  int growSteps, bool cleanup) {
    if (count <= 0 || !points || p->Failure)
        return;
    if (!PolyVectorFlag) {
        PolyVectorPolygon_Negative(p, clear, points, count, ccw, growSteps, cleanup);
        return;
    }
    // A shape of the group's own polarity merges with the group whatever it
    // becomes: its conversion can wait for the batch.
    if (clear == (GroupClear != 0)) {
        Defer(p, points, count, {0, count, ccw, clear, false, cleanup, growSteps});
        return;
    }
    Path path;
    if (!ToPath(points, count, ccw, path)) {
        p->Failure = kGeometryMsgRange;
        return;
    }
    PolyVectorRealize(p);
    ::CleanPolygon(path, kConversionCleanDistance);
    if (path.size() < 3)
        return;
    if (clear != (GroupClear != 0) && GroupClear)
        Process2017(false);
    if (cleanup) {
        const double d = static_cast<double>(GrowDistance(ToolDiameter, growSteps));
        OverlapHoles(path, clear ? d : -d, p->Group);
    }
    PolyVectorPolygon_EX(p, clear, growSteps, path);
    if (clear != (GroupClear != 0) && clear)
        Process2017(false);
}

void CNCVector::PolyVectorPolygon_EX(POLYVECTOR_INFO_STRUCT* p, bool clear, int growSteps,
                                     Path& path) {
    PolyVectorRealize(p);
    GrowInto(path, clear, growSteps, ToolDiameter, p->Group);
}

void CNCVector::PolyVectorPolygon_Negative(POLYVECTOR_INFO_STRUCT* p, bool clear,
                                           const POLY_DOUBLE_POINT* points, int count, bool ccw,
                                           int growSteps, bool cleanup) {
    StencilOffsetValid = Negative;
    if (growSteps == 0)
        growSteps = 2;
    // No polarity flushes here: every shape's conversion can wait.
    Defer(p, points, count, {0, count, ccw, clear, true, cleanup, growSteps});
}

void CNCVector::Defer(POLYVECTOR_INFO_STRUCT* p, const POLY_DOUBLE_POINT* points, int count,
                      POLYVECTOR_INFO_STRUCT::PENDING_SHAPE shape) {
    shape.First = p->PendingPoints.size();
    p->PendingPoints.insert(p->PendingPoints.end(), points, points + count);
    p->Pending.push_back(shape);
    if (p->Pending.size() >= kPendingBatch ||
        p->PendingPoints.size() + p->PendingRunPoints >= kPendingBatchPoints)
        PolyVectorRealize(p);
}

void CNCVector::PolyVectorRuns(POLYVECTOR_INFO_STRUCT* p, bool clear, const PendingRun* runs,
                               int count, bool close, bool reverse) {
    int points = 0;
    for (int i = 0; i < count; ++i)
        points += runs[i].Count;
    if (close && points > 0)
        ++points;
    if (points <= 0 || p->Failure)
        return;
    if (PolyVectorFlag && clear == (GroupClear != 0)) {
        PendingShape shape{p->PendingRuns.size(), points, reverse, clear, false, false, 0};
        shape.Runs = count;
        shape.Close = close;
        shape.Reverse = reverse;
        p->PendingRuns.insert(p->PendingRuns.end(), runs, runs + count);
        p->PendingRunPoints += static_cast<size_t>(points);
        p->Pending.push_back(shape);
        if (p->Pending.size() >= kPendingBatch ||
            p->PendingPoints.size() + p->PendingRunPoints >= kPendingBatchPoints)
            PolyVectorRealize(p);
        return;
    }
    std::vector<POLY_DOUBLE_POINT> made;
    ExpandRuns(runs, count, close, reverse, made);
    PolyVectorPolygon(p, clear, made.data(), points, reverse, 0, false);
}

void CNCVector::PolyVectorPolygon_Negative_EX(POLYVECTOR_INFO_STRUCT* p, double halfDiameter,
                                              bool clear, int growSteps, Path& path) {
    PolyVectorRealize(p);
    GrowNegativeInto(path, halfDiameter, clear, growSteps, p->Group);
}

void CNCVector::Process2017(bool dark) {
    POLYVECTOR_INFO_STRUCT& p = PolyVectorInfo;
    // Each merge into Polygons costs the whole layer built so far: a layer
    // of thousands of polarity changes (an ODB++ layer's negative features)
    // took time quadratic in its size. Past a few clear groups, empty ones
    // too (a clear line thinner than the tool), every later group is kept
    // apart and the groups are put together once at the walk's end, each
    // dark group cut only by the later clear groups that reach it. A layer
    // of fewer clear groups is merged in order, ring for ring as always.
    if (!dark && p.MayKeep && p.ClearGroups <= kClearGroupsInOrder)
        ++p.ClearGroups;
    PolyVectorRealize(&p);
    if (p.Failure) {
        // The pass fails: nothing of it is kept, so nothing needs merging.
        Paths().swap(p.Group);
        return;
    }
    if (p.Group.empty())
        return;
    p.Engine.Clear();
    if (!dark && p.Polygons.empty() && p.Kept.empty()) {
        // Nothing to cut from: the difference is empty whatever the group
        // holds, so neither union is needed. A dark group on empty polygons
        // still takes both: the second union gives the same rings in another
        // order, starting at other points, and the pass's later steps give a
        // different result on a real board without it.
        p.Group.clear();
        p.GroupSpare1.clear();
        p.GroupSpare2.clear();
        if (p.MergeReport)
            p.MergeReport(1.0);
        return;
    }
    const bool keep = p.MayKeep && p.ClearGroups > kClearGroupsInOrder;
    // The group's own overlaps first, then the group against what the layer
    // holds; each step is split over the workers and reports to the pass,
    // the first with three quarters of the share: on a dense board it takes
    // about three times as long as the second. A group kept apart has the
    // first step alone.
    auto half = [&p, keep](int step) {
        return [&p, step, keep](int done, int total) {
            const double part = static_cast<double>(done) / total;
            if (p.MergeReport)
                p.MergeReport(keep ? part : step == 0 ? 0.75 * part : 0.75 + 0.25 * part);
        };
    };
    Paths merged;
    if (meridal::SplitExecute(ctUnion, {{&p.Group, ptSubject}}, merged, half(0))) {
        // The shapes are in the merged set now; a dense layer's copper is
        // not kept twice.
        Paths().swap(p.Group);
        if (keep) {
            if (p.Kept.empty() && !p.Polygons.empty())
                p.Kept.push_back({std::move(p.Polygons), true});
            p.Polygons.clear();
            if (!merged.empty())
                p.Kept.push_back({std::move(merged), dark});
        } else if (dark) {
            meridal::SplitExecute(ctUnion, {{&merged, ptSubject}, {&p.Polygons, ptSubject}},
                                  p.Polygons, half(1));
        } else {
            meridal::SplitExecute(ctDifference, {{&merged, ptClip}, {&p.Polygons, ptSubject}},
                                  p.Polygons, half(1));
        }
    }
    p.Engine.Clear();
    p.Group.clear();
    p.GroupSpare1.clear();
    p.GroupSpare2.clear();
}

void CNCVector::MergeKeptGroups() {
    POLYVECTOR_INFO_STRUCT& p = PolyVectorInfo;
    std::vector<POLYVECTOR_INFO_STRUCT::KEPT_GROUP> kept;
    kept.swap(p.Kept);
    if (kept.empty() || p.Failure)
        return;
    const size_t n = kept.size();
    std::vector<Box> groupBox(n);
    std::vector<std::vector<Box>> ringBox(n);
    meridal::RunPieces(
        static_cast<int>(n),
        [&](int k) {
            const size_t g = static_cast<size_t>(k);
            Box all;
            for (const Path& ring : kept[g].Rings) {
                Box b;
                b.Add(ring);
                all.Add(b);
                if (!kept[g].Dark)
                    ringBox[g].push_back(b);
            }
            groupBox[g] = all;
        },
        false);

    // Every dark group's cuts: the rings of later clear groups whose boxes
    // meet its box. Within that box they cover, with a positive fill, just
    // what those groups cover: a ring left out lies wholly outside it, and so
    // do its holes and the islands in them; a ring taken has its enclosing
    // rings taken too, their boxes holding its box.
    struct Piece {
        size_t group;
        std::vector<size_t> groups;    // the clear groups that reach it
        std::vector<const Path*> cuts; // their rings that reach it
        size_t points;                 // its own and its cuts'
    };
    std::vector<Piece> pieces;
    std::vector<size_t> darks;
    size_t work = 0;
    for (size_t i = 0; i < n; ++i) {
        if (!kept[i].Dark)
            continue;
        darks.push_back(i);
        Piece piece{i, {}, {}, 0};
        for (size_t j = i + 1; j < n; ++j) {
            if (kept[j].Dark || !groupBox[j].Meets(groupBox[i]))
                continue;
            piece.groups.push_back(j);
            for (size_t r = 0; r < kept[j].Rings.size(); ++r) {
                if (ringBox[j][r].Meets(groupBox[i])) {
                    piece.cuts.push_back(&kept[j].Rings[r]);
                    piece.points += kept[j].Rings[r].size();
                }
            }
        }
        if (piece.cuts.empty())
            continue;
        for (const Path& ring : kept[i].Rings)
            piece.points += ring.size();
        work += piece.points;
        pieces.push_back(std::move(piece));
    }
    std::vector<Box>().swap(groupBox);
    std::vector<std::vector<Box>>().swap(ringBox);
    size_t unionPoints = 0;
    for (size_t i : darks)
        for (const Path& ring : kept[i].Rings)
            unionPoints += ring.size();
    // The union's share of the work counts its points as cut points; both
    // steps cost about the same per point.
    work += unionPoints;
    std::atomic<size_t> done{0};
    auto report = [&](size_t extra) {
        if (p.MergeReport && work > 0)
            p.MergeReport(static_cast<double>(done.load() + extra) / static_cast<double>(work));
    };
    // What is left at a stop: the first group, cut or not.
    auto stopped = [&]() { p.Polygons = std::move(kept.front().Rings); };

    // A large piece is split over the workers on its own, the others run
    // side by side, one per worker at a time; which way a piece goes depends
    // on its points alone, so the rings do not depend on the workers.
    std::vector<size_t> small;
    for (size_t k = 0; k < pieces.size(); ++k) {
        Piece& piece = pieces[k];
        if (piece.points < kKeptPiecePoints) {
            small.push_back(k);
            continue;
        }
        // Whole groups, not copies of their rings: the rings out of reach
        // change nothing.
        std::vector<meridal::MergeInput> inputs;
        inputs.push_back({&kept[piece.group].Rings, ptSubject});
        for (size_t j : piece.groups)
            inputs.push_back({&kept[j].Rings, ptClip});
        Paths& rings = kept[piece.group].Rings;
        const size_t base = done.load();
        if (!meridal::SplitExecute(ctDifference, inputs, rings, [&](int d, int total) {
                report(piece.points * static_cast<size_t>(d) / static_cast<size_t>(total));
            })) {
            stopped();
            return;
        }
        done.store(base + piece.points);
    }
    const int smallCount = static_cast<int>(small.size());
    const int ran = meridal::RunPieces(
        smallCount,
        [&](int k) {
            Piece& piece = pieces[small[static_cast<size_t>(k)]];
            Paths& rings = kept[piece.group].Rings;
            Clipper c;
            c.AddPaths(rings, ptSubject, true);
            for (const Path* ring : piece.cuts)
                c.AddPath(*ring, ptClip, true);
            Paths out;
            c.Execute(ctDifference, out, pftPositive, pftPositive);
            rings.swap(out);
            done.fetch_add(piece.points);
        },
        true, [&](int, int) { report(0); });
    if (ran < smallCount) {
        stopped();
        return;
    }
    std::vector<Piece>().swap(pieces);
    for (POLYVECTOR_INFO_STRUCT::KEPT_GROUP& g : kept)
        if (!g.Dark)
            Paths().swap(g.Rings);

    std::vector<meridal::MergeInput> inputs;
    for (size_t i : darks)
        if (!kept[i].Rings.empty())
            inputs.push_back({&kept[i].Rings, ptSubject});
    if (inputs.size() == 1) {
        for (size_t i : darks)
            if (!kept[i].Rings.empty())
                p.Polygons = std::move(kept[i].Rings);
    } else if (!inputs.empty()) {
        const size_t base = done.load();
        if (!meridal::SplitExecute(ctUnion, inputs, p.Polygons, [&](int d, int total) {
                report(unionPoints * static_cast<size_t>(d) / static_cast<size_t>(total));
            })) {
            stopped();
            return;
        }
        done.store(base + unionPoints);
    }
    report(0);
}

bool CNCVector::PolyVectorProcess(unsigned char* progress) {
    const uint64_t start = meridal::platform::NowMs();
    const uint64_t key = get_tty_key2();
    SetProgressInfo(key, 0);
    if (progress)
        *progress = 0;

    const double d = ToolDiameter <= 0.1 ? 0.0 : ToolDiameter;
    char diameter[64];
    if (meridal::ViewIsMetricUnits())
        std::snprintf(diameter, sizeof diameter, "%.3f mm", std::floor(d * 25.4 + 0.5) / 1000);
    else
        std::snprintf(diameter, sizeof diameter, "%.2f", std::floor(d * 1000 + 0.5) / 1000);
    char keyText[17];
    DumpProgress("%s T%i(%s) ... %s%s ('%s')\n", GetTranslateText("[S655]", "Toolpath").c_str(),
                 ToolIndex - 1, diameter, "\x04\x04\x04\x04", Key2Type2Ascii(key, keyText),
                 FileNameShort);
    SetProgressInfo(key, 0);

    PolyVectorClear();
    PolyVectorInfo.Failure = nullptr;
    int result = -1;
    try {
        result = PolyVector(key);
    } catch (const std::exception& e) {
        // The clipping library refuses coordinates beyond its range by throwing.
        ErrorPrintf("Toolpath T%i: %s (%s)\n", ToolIndex - 1, e.what(), FileNameShort);
        PolyVectorInfo.Failure = kGeometryMsgRange;
        result = -1;
    }
    if (result < 0) {
        if (!PolyVectorInfo.Failure)
            PolyVectorInfo.Failure = kGeometryMsgFailed;
        ErrorPrintf("Toolpath T%i failed: %s ('%s')\n", ToolIndex - 1, PolyVectorInfo.Failure,
                    FileNameShort);
        PolyVectorInfo.Engine.Clear();
        PolyVectorInfo.Polygons.clear();
        PolyVectorInfo.Group.clear();
        std::vector<POLYVECTOR_INFO_STRUCT::KEPT_GROUP>().swap(PolyVectorInfo.Kept);
    }
    // The batch buffers are needed again only by the next pass.
    std::vector<PendingShape>().swap(PolyVectorInfo.Pending);
    std::vector<POLY_DOUBLE_POINT>().swap(PolyVectorInfo.PendingPoints);
    std::vector<PendingRun>().swap(PolyVectorInfo.PendingRuns);
    PolyVectorInfo.PendingRunPoints = 0;
    if (progress)
        *progress = 100;
    if (fGlobalCancel.load()) {
        SetProgressInfo(key, "Cancelled", 2);
    } else {
        SetProgressInfo(key, 100, static_cast<double>(meridal::platform::NowMs() - start));
    }
    return result >= 0;
}

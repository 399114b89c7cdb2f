// Intersection of consecutive passes, whole-set offsets and the filters for
// paths too short to machine.

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <exception>
#include <mutex>
#include <new>
#include <ranges>
#include <stdexcept>
#include <vector>

#include "foundation/DebugLog.h"
#include "foundation/FarMalloc.h"
#include "foundation/Progress.h"
#include "geometry/CNCVector.h"
#include "geometry/GeometryAlloc.h"
#include "geometry/PolygonMerge.h"
#include "platform/Clock.h"

using namespace ClipperLib;

namespace {

constexpr uint32_t kClipTagBase = 1000000000u;
constexpr uint32_t kOffsetTagBase = 500000000u;
constexpr double kIntersectionArcTolerance = 31750;

struct PathBox {
    int32_t depth;
    int32_t hasBox;
    Rectangle box;
};

struct LevelEntry {
    int32_t depth;
    uint8_t outer; // the source path's area was non-negative
    uint8_t reserved[3];
};

inline uint32_t TagOf(const IntPoint& p) {
    return static_cast<uint32_t>(static_cast<uint64_t>(p.Z) & 0xFFFFFFFFu);
}
inline void SetTag(IntPoint& p, uint32_t tag) {
    p.Z = static_cast<cInt>((static_cast<uint64_t>(p.Z) & 0xFFFFFFFF00000000ull) | tag);
}

int32_t ElapsedMs(uint64_t since) {
    return static_cast<int32_t>(meridal::platform::NowMs() - since);
}

// Depth of each path: the other paths whose box meets its box and which hold
// its first point strictly inside (a point on the boundary does not count).
// boxes has room for paths.size() entries. The largest depth, or -1 when
// memory is short.
int32_t NestingDepths(const Paths& paths, PathBox* boxes) {
    const size_t n = paths.size();
    std::vector<int32_t> depths;
    try {
        depths.resize(n);
    } catch (const std::bad_alloc&) {
        return -1;
    }
    int32_t zmax = 0;
    if (!meridal::PathNestingDepths(paths, depths.data(), &zmax))
        return -1;
    for (size_t i = 0; i < n; ++i) {
        boxes[i].depth = depths[i];
        boxes[i].hasBox = paths[i].empty() ? 0 : 1;
        boxes[i].box = Rectangle{0, 0, 0, 0};
        CalcPathRectangle(paths[i], boxes[i].box);
    }
    return zmax;
}

// Progress of one call: key, byte and the last value shown.
struct PassProgress {
    uint64_t key;
    unsigned char* byte;
    void Report(int value) {
        if (byte)
            *byte = static_cast<unsigned char>(value);
        SetProgressInfo(key, value);
    }
};

PassProgress StartPass(const char* label, const char* fileName, unsigned char* byte) {
    PassProgress p{get_tty_key2(), byte};
    p.Report(0);
    char keyText[17];
    DumpProgress("%s ... %s%s ('%s')\n", label ? label : "", "\x04\x04\x04\x04",
                 Key2Type2Ascii(p.key, keyText), fileName);
    SetProgressInfo(p.key, 0);
    return p;
}

void EndPass(PassProgress& p, uint64_t start) {
    if (p.byte)
        *p.byte = 100;
    if (fGlobalCancel.load())
        SetProgressInfo(p.key, "Cancelled", 2);
    else
        SetProgressInfo(p.key, 100, static_cast<double>(meridal::platform::NowMs() - start));
}

bool Cancelled() {
    return fGlobalCancel.load();
}

// More source paths than a nesting table, or a level table of three entries
// a path, can hold in one allocation.
constexpr size_t kMostNestedPaths = 0x7FFFFFF0 / sizeof(PathBox);
constexpr size_t kMostLevelledPaths =
    std::min(kMostNestedPaths, 0x7FFFFFF0 / (3 * sizeof(LevelEntry)));

// Tags each point of the clip paths with its path's number, so that a result
// running along two of them can be told (RunsAlongTwoClipPaths).
void TagClipPaths(Paths& clip) {
    for (size_t i = 0; i < clip.size(); ++i)
        for (IntPoint& q : clip[i])
            SetTag(q, kClipTagBase + static_cast<uint32_t>(i) + 1);
}

// The nesting table of a pass's source paths (freed by the caller with
// __farfree_Ex2) and their deepest level in zmax; null, with the reason
// logged under label, for more than most paths or when memory is short.
// since: when the nesting began, for the log.
PathBox* NestingTable(const Paths& source, size_t most, const char* label, int32_t toolIndex,
                      uint64_t since, PassProgress& pp, int32_t& zmax) {
    const size_t n = source.size();
    if (n > most) {
        ErrorPrintf("%s: too many paths (%zu)\n", label ? label : "", n);
        return nullptr;
    }
    auto* boxes = static_cast<PathBox*>(
        meridal::GeometryMalloc(static_cast<uint32_t>((n + 1) * sizeof(PathBox))));
    if (!boxes) {
        ErrorPrintf("%s: out of memory for the nesting table\n", label ? label : "");
        return nullptr;
    }
    zmax = NestingDepths(source, boxes);
    if (zmax < 0) {
        __farfree_Ex2(boxes);
        ErrorPrintf("%s: out of memory for the nesting table\n", label ? label : "");
        return nullptr;
    }
    ErrorPrintf("PolyVector[%i]-sort_poly_order: [%i ms] (%i) z_max=%i\n", toolIndex,
                ElapsedMs(since), static_cast<int32_t>(n), zmax);
    pp.Report(5);
    return boxes;
}

// The offset contours of one source path into out: an outer contour (area
// not negative) shrinks by d2, a hole grows by d1 (layer units). True for an
// outer contour.
bool OffsetSourcePath(ClipperOffset& offset, const Path& path, double d2, double d1, Paths& out) {
    offset.Clear();
    offset.AddPath(path, jtRound, etClosedPolygon);
    const bool outer = Area(path) >= 0;
    const double delta = outer ? -(d2 * kPathUnitsPerLayerUnit) : kPathUnitsPerLayerUnit * d1;
    offset.Execute(out, delta);
    return outer;
}

// Tags an offset contour with its number k (from 1, in the source's order)
// and turns it: outer contours become clockwise; holes turn against their
// source.
void NumberAndTurn(Path& path, uint32_t k, bool outer) {
    for (IntPoint& q : path)
        SetTag(q, kOffsetTagBase + k);
    const bool own = Area(path) >= 0;
    if (own || !outer)
        ReversePath(path);
}

// One level of an intersection, filled from the deepest: the offset contours
// of members at that level or deeper are added, outer ones to P and holes to
// Q; P's clip paths are subtracted, then Q's holes, into R. between() runs
// after each of the first three steps; when it answers false (a cancel) the
// level stops there and the answer is false.
template <typename Members, typename Between>
bool IntersectLevel(Clipper& P, Clipper& Q, const Paths& work, const LevelEntry* levels,
                    const Members& members, int32_t level, Paths& R, Between between) {
    for (const auto w : members) {
        if (levels[w].depth < level)
            continue;
        if (levels[w].outer)
            P.AddPath(work[w], ptSubject, true);
        else
            Q.AddPath(work[w], ptClip, true);
    }
    if (!between())
        return false;
    P.Execute(ctDifference, R, pftNegative, pftPositive);
    if (!between())
        return false;
    Q.AddPaths(R, ptSubject, true);
    if (!between())
        return false;
    Q.Execute(ctDifference, R, pftPositive, pftNegative);
    return true;
}

// The end of a pass that did not fail: its time and result count logged, its
// progress closed. False when it was cancelled.
bool FinishPass(PassProgress& pp, uint64_t start, int32_t toolIndex, const Paths& result) {
    ErrorPrintf("PolyVector[%i]-intersection: [%i ms] (%i)\n", toolIndex, ElapsedMs(start),
                static_cast<int32_t>(result.size()));
    EndPass(pp, start);
    return !Cancelled();
}

} // namespace

bool CNCVector::PolyVectorIntersection(Paths& clip, Paths& source, Paths& result, double d2,
                                       double d1, const char* label, unsigned char* progress) {
    const uint64_t start = meridal::platform::NowMs();
    PassProgress pp = StartPass(label, FileNameShort, progress);
    result.clear();
    Clipper P, Q;

    TagClipPaths(clip);
    const uint64_t tagged = meridal::platform::NowMs();

    const size_t n = source.size();
    int32_t zmax = 0;
    PathBox* boxes = NestingTable(source, kMostLevelledPaths, label, ToolIndex, tagged, pp, zmax);
    if (!boxes)
        return false;

    size_t levelCapacity = 3 * n + 1;
    auto* levels = static_cast<LevelEntry*>(
        meridal::GeometryMalloc(static_cast<uint32_t>(levelCapacity * sizeof(LevelEntry))));
    if (!levels) {
        __farfree_Ex2(boxes);
        ErrorPrintf("%s: out of memory for the level table\n", label ? label : "");
        return false;
    }
    size_t levelCount = 0;
    Paths work;
    bool ok = true;
    try {
        ClipperOffset offset(kMiterLimit, kIntersectionArcTolerance);
        uint32_t k = 0;
        for (size_t j = 0; j < n && ok; ++j) {
            Paths out;
            const bool outer = OffsetSourcePath(offset, source[j], d2, d1, out);
            for (Path& path : out) {
                ++k;
                if (levelCount == levelCapacity) {
                    const size_t grown = levelCapacity + std::max<size_t>(n, 1);
                    if (grown > 0x7FFFFFF0 / sizeof(LevelEntry)) {
                        ok = false;
                        break;
                    }
                    auto* bigger = static_cast<LevelEntry*>(meridal::GeometryRealloc(
                        levels, static_cast<int32_t>(grown * sizeof(LevelEntry))));
                    if (!bigger) {
                        ok = false;
                        break;
                    }
                    levels = bigger;
                    levelCapacity = grown;
                }
                levels[levelCount].depth = boxes[j].depth;
                levels[levelCount].outer = outer ? 1 : 0;
                ++levelCount;
                NumberAndTurn(path, k, outer);
                work.push_back(std::move(path));
            }
        }
        if (!ok) {
            ErrorPrintf("%s: out of memory for the level table\n", label ? label : "");
        } else {
            pp.Report(30);
            if (!Cancelled())
                P.AddPaths(clip, ptClip, true);
            pp.Report(35);
            const float step = static_cast<float>(16 / (zmax + 1));
            float p = 35;
            auto advance = [&] {
                p += step;
                pp.Report(static_cast<int>(std::floor(p + 0.5f)));
            };
            auto between = [&] {
                if (Cancelled())
                    return false;
                advance();
                return true;
            };
            Paths R;
            for (int32_t level = zmax; level >= 0; --level) {
                if (Cancelled())
                    break;
                if (!IntersectLevel(P, Q, work, levels, std::views::iota(size_t{0}, levelCount),
                                    level, R, between))
                    break;
                if (Cancelled())
                    break;
                for (Path& r : R)
                    result.push_back(std::move(r));
                R.clear();
                advance();
            }
        }
    } catch (const std::exception& e) {
        ErrorPrintf("PolyVector[%i]-intersection: %s ('%s')\n", ToolIndex, e.what(), FileNameShort);
        ok = false;
    }
    __farfree_Ex2(levels);
    __farfree_Ex2(boxes);
    if (!ok)
        return false;
    return FinishPass(pp, start, ToolIndex, result);
}

namespace {

using Box = meridal::PathExtent;

struct UnionFind {
    std::vector<uint32_t> up;
    explicit UnionFind(size_t n) : up(n) {
        for (size_t i = 0; i < n; ++i)
            up[i] = static_cast<uint32_t>(i);
    }
    uint32_t Find(uint32_t i) {
        while (up[i] != i) {
            up[i] = up[up[i]];
            i = up[i];
        }
        return i;
    }
    void Join(uint32_t a, uint32_t b) {
        a = Find(a);
        b = Find(b);
        if (a != b)
            up[std::max(a, b)] = std::min(a, b);
    }
};

// Joins every two paths whose extents meet: a sweep along x, holding the
// extents that still reach the current left edge.
void JoinMeetingBoxes(const std::vector<Box>& boxes, UnionFind& sets) {
    std::vector<uint32_t> order;
    order.reserve(boxes.size());
    for (size_t i = 0; i < boxes.size(); ++i)
        if (!boxes[i].Empty())
            order.push_back(static_cast<uint32_t>(i));
    std::sort(order.begin(), order.end(), [&](uint32_t a, uint32_t b) {
        return boxes[a].left < boxes[b].left || (boxes[a].left == boxes[b].left && a < b);
    });
    std::vector<uint32_t> open;
    for (uint32_t i : order) {
        const Box& b = boxes[i];
        size_t kept = 0;
        for (uint32_t j : open) {
            if (boxes[j].right < b.left)
                continue; // ends before every later box begins
            open[kept++] = j;
            if (b.top <= boxes[j].bottom && boxes[j].top <= b.bottom)
                sets.Join(i, j);
        }
        open.resize(kept);
        open.push_back(i);
    }
}

// The clip paths that may reach into a region, found through a grid of
// cells over the clip set's extent.
class ClipGrid {
public:
    ClipGrid(const std::vector<Box>& boxes) : boxes_(boxes) {
        for (const Box& b : boxes)
            all_.Add(b);
        if (all_.Empty())
            return;
        cells_ =
            static_cast<int>(std::clamp(std::sqrt(static_cast<double>(boxes.size())), 1.0, 512.0));
        const double w = static_cast<double>(all_.right - all_.left) + 1;
        const double h = static_cast<double>(all_.bottom - all_.top) + 1;
        cellW_ = w / cells_;
        cellH_ = h / cells_;
        grid_.resize(static_cast<size_t>(cells_) * cells_);
        for (size_t i = 0; i < boxes.size(); ++i) {
            if (boxes[i].Empty())
                continue;
            int x0, y0, x1, y1;
            Cells(boxes[i], x0, y0, x1, y1);
            for (int y = y0; y <= y1; ++y)
                for (int x = x0; x <= x1; ++x)
                    grid_[static_cast<size_t>(y) * cells_ + x].push_back(static_cast<uint32_t>(i));
        }
    }

    // The clip paths whose extent meets b, in ascending order.
    std::vector<uint32_t> Meeting(const Box& b) const {
        std::vector<uint32_t> out;
        if (all_.Empty() || !all_.Meets(b))
            return out;
        int x0, y0, x1, y1;
        Cells(b, x0, y0, x1, y1);
        for (int y = y0; y <= y1; ++y)
            for (int x = x0; x <= x1; ++x)
                for (uint32_t i : grid_[static_cast<size_t>(y) * cells_ + x])
                    if (boxes_[i].Meets(b))
                        out.push_back(i);
        std::sort(out.begin(), out.end());
        out.erase(std::unique(out.begin(), out.end()), out.end());
        return out;
    }

private:
    int Cell(cInt v, cInt origin, double size) const {
        const double c = std::floor(static_cast<double>(v - origin) / size);
        return static_cast<int>(std::clamp(c, 0.0, static_cast<double>(cells_ - 1)));
    }
    void Cells(const Box& b, int& x0, int& y0, int& x1, int& y1) const {
        x0 = Cell(b.left, all_.left, cellW_);
        x1 = Cell(b.right, all_.left, cellW_);
        y0 = Cell(b.top, all_.top, cellH_);
        y1 = Cell(b.bottom, all_.top, cellH_);
    }

    const std::vector<Box>& boxes_;
    Box all_;
    int cells_ = 0;
    double cellW_ = 1, cellH_ = 1;
    std::vector<std::vector<uint32_t>> grid_;
};

// A clip path reaching out of a region's extent, for that region
// (ReduceOutside).
void ReduceToBox(const Path& in, const Box& b, Path& out) {
    meridal::ReduceOutside(
        in,
        [&](const IntPoint& p) {
            return p.X < b.left ? 1 : p.X > b.right ? 2 : p.Y < b.top ? 3 : p.Y > b.bottom ? 4 : 0;
        },
        out);
}

// Source paths offset per worker piece.
constexpr size_t kOffsetsPerPiece = 64;
// A source path of this many points or more is offset as a piece of its
// own: one such path (a pour's outline) can take longer than all the others
// together.
constexpr size_t kOwnPiecePoints = 2048;

// Source paths [from, to) offset by one worker; points: theirs together.
struct OffsetPiece {
    size_t from, to;
    size_t points;
};

// The offset pieces of a source set, the most points first: the workers
// take them in this order, so the longest start at once and run beside the
// rest instead of alone at the end. Each path's offset is its own, so the
// order changes no result.
std::vector<OffsetPiece> PlanOffsets(const Paths& source) {
    std::vector<OffsetPiece> pieces;
    const size_t n = source.size();
    for (size_t j = 0; j < n;) {
        OffsetPiece p{j, j, 0};
        while (p.to < n && p.to - p.from < kOffsetsPerPiece) {
            const size_t size = source[p.to].size();
            if (size >= kOwnPiecePoints && p.to > p.from)
                break; // it starts a piece of its own
            ++p.to;
            p.points += size;
            if (size >= kOwnPiecePoints)
                break;
        }
        pieces.push_back(p);
        j = p.to;
    }
    std::stable_sort(pieces.begin(), pieces.end(), [](const OffsetPiece& a, const OffsetPiece& b) {
        return a.points > b.points;
    });
    return pieces;
}

// A region's extent is widened by this many path units before the clip
// paths are cut down to it, so that no chord of a cut-down path lies on the
// region's own edges.
constexpr cInt kRegionMargin = 64;
// A region of this many points of offset contours or more is computed in
// strips on all the workers.
constexpr size_t kSplitRegionPoints = 60000;
// A smaller region goes in strips too when it holds more than half of one
// worker's share of the work: alone on one worker it would keep the others
// waiting at the end. Its strips are one worker's share of its points, no
// fewer than this.
constexpr size_t kLeastStripPoints = 2000;
// The shares above are those of this many workers, whatever the number that
// runs them: the strips decide the rings' order and start points, and a
// program must not change with the machine it is made on.
constexpr size_t kPlannedWorkers = 6;

} // namespace

bool CNCVector::PolyVectorIntersectionByRegion(Paths& clip, Paths& source, Paths& result, double d2,
                                               double d1, const char* label,
                                               unsigned char* progress) {
    const uint64_t start = meridal::platform::NowMs();
    PassProgress pp = StartPass(label, FileNameShort, progress);
    result.clear();

    TagClipPaths(clip);
    std::vector<Box> clipBoxes(clip.size());
    for (size_t i = 0; i < clip.size(); ++i)
        clipBoxes[i].Add(clip[i]);
    const uint64_t tagged = meridal::platform::NowMs();

    const size_t n = source.size();
    int32_t zmax = 0;
    PathBox* boxes = NestingTable(source, kMostLevelledPaths, label, ToolIndex, tagged, pp, zmax);
    if (!boxes)
        return false;

    bool ok = true;
    try {
        // The offsets on the workers, each source path's apart; then numbered
        // and turned in the source's order, as one walk over them does.
        std::vector<Paths> offsets(n);
        const std::vector<OffsetPiece> pieces = PlanOffsets(source);
        const int offsetPieces = static_cast<int>(pieces.size());
        auto offsetPiece = [&](int piece) {
            ClipperOffset offset(kMiterLimit, kIntersectionArcTolerance);
            const OffsetPiece& p = pieces[static_cast<size_t>(piece)];
            for (size_t j = p.from; j < p.to; ++j)
                OffsetSourcePath(offset, source[j], d2, d1, offsets[j]);
        };
        if (meridal::RunPieces(offsetPieces, offsetPiece, true) < offsetPieces)
            throw std::runtime_error("stopped");
        std::vector<LevelEntry> levels;
        std::vector<Box> workBoxes;
        Paths work;
        uint32_t k = 0;
        for (size_t j = 0; j < n; ++j) {
            const bool outer = Area(source[j]) >= 0;
            for (Path& path : offsets[j]) {
                ++k;
                Box b;
                b.Add(path);
                levels.push_back({boxes[j].depth, static_cast<uint8_t>(outer ? 1 : 0), {}});
                NumberAndTurn(path, k, outer);
                work.push_back(std::move(path));
                workBoxes.push_back(b);
            }
            Paths().swap(offsets[j]);
        }
        pp.Report(30);

        // Regions: the work paths whose extents meet, directly or through
        // others. Apart, no region's paths reach another's, so each one's
        // levels give the rings that one call over all of them gives there.
        UnionFind sets(work.size());
        JoinMeetingBoxes(workBoxes, sets);
        struct Region {
            std::vector<uint32_t> members; // ascending
            Box box;
            int32_t zmax = 0;
            size_t points = 0;
            std::vector<Paths> byLevel; // index: level
        };
        std::vector<Region> regions;
        std::vector<int32_t> regionOf(work.size(), -1);
        for (size_t w = 0; w < work.size(); ++w) {
            const uint32_t root = sets.Find(static_cast<uint32_t>(w));
            if (regionOf[root] < 0) {
                regionOf[root] = static_cast<int32_t>(regions.size());
                regions.emplace_back();
            }
            Region& r = regions[static_cast<size_t>(regionOf[root])];
            r.members.push_back(static_cast<uint32_t>(w));
            r.box.Add(workBoxes[w]);
            r.zmax = std::max(r.zmax, levels[w].depth);
            r.points += work[w].size();
        }
        const ClipGrid grid(clipBoxes);
        pp.Report(35);

        std::vector<size_t> weight(regions.size());
        size_t allWork = 0;
        for (size_t r = 0; r < regions.size(); ++r) {
            weight[r] = regions[r].points + 1;
            allWork += weight[r];
        }
        // The largest regions first, so that none is left to run alone at
        // the end while the other workers wait.
        std::vector<uint32_t> largestFirst(regions.size());
        for (size_t r = 0; r < regions.size(); ++r)
            largestFirst[r] = static_cast<uint32_t>(r);
        std::stable_sort(largestFirst.begin(), largestFirst.end(),
                         [&](uint32_t a, uint32_t b) { return weight[a] > weight[b]; });
        // The clip paths reaching a region, those reaching out of its
        // widened extent cut down to it.
        auto regionClip = [&](const Region& reg) {
            Box wide = reg.box;
            wide.left -= kRegionMargin;
            wide.top -= kRegionMargin;
            wide.right += kRegionMargin;
            wide.bottom += kRegionMargin;
            Paths out;
            for (uint32_t i : grid.Meeting(wide)) {
                const Box& b = clipBoxes[i];
                out.emplace_back();
                if (b.left >= wide.left && b.right <= wide.right && b.top >= wide.top &&
                    b.bottom <= wide.bottom)
                    out.back() = clip[i];
                else
                    ReduceToBox(clip[i], wide, out.back());
            }
            return out;
        };
        // A region as the one call computes it: the same clipping objects,
        // filled level by level.
        auto wholeRegion = [&](Region& reg) {
            Clipper P, Q;
            P.AddPaths(regionClip(reg), ptClip, true);
            reg.byLevel.resize(static_cast<size_t>(reg.zmax) + 1);
            Paths R;
            for (int32_t level = reg.zmax; level >= 0; --level) {
                if (Cancelled())
                    return false;
                if (!IntersectLevel(P, Q, work, levels.data(), reg.members, level, R,
                                    [] { return !Cancelled(); }))
                    return false;
                reg.byLevel[static_cast<size_t>(level)].swap(R);
                R.clear();
            }
            return true;
        };
        // A large region (a board whose nets the first pass joins into one
        // piece of copper) as the same regions in strips on the workers. The
        // outer contours, all turned clockwise and filled where negative,
        // become counter-clockwise and filled where positive; so do the
        // holes, each added again at every level as in the one call. The
        // regions subtracted from at a level are those of that level only:
        // each level's include the deeper ones'. So the levels stand apart,
        // and those of all large regions run side by side, each in strips:
        // one level's strips alone were too few to keep the workers busy.
        // A level's inputs are what the levels from the deepest down to it
        // add, in that order: the outer contours of each level, and at each
        // level again the holes at it or deeper. A region too large to leave
        // to one worker while the rest wait goes in strips as well; the
        // others then run side by side, whole.
        std::atomic<size_t> workDone{0};
        struct SplitRegion {
            uint32_t region;
            size_t stripPoints;
            Paths clipPaths;
            std::vector<Paths> outersAt, holesFrom; // index: level
        };
        struct LevelTask {
            size_t split;
            int32_t level;
            size_t points;
        };
        std::vector<SplitRegion> splits;
        std::vector<uint32_t> small;
        for (uint32_t r : largestFirst) {
            const Region& reg = regions[r];
            size_t stripPoints = 0;
            if (reg.points < kSplitRegionPoints) {
                if (2 * kPlannedWorkers * weight[r] <= allWork) {
                    small.push_back(r);
                    continue;
                }
                stripPoints = std::max(kLeastStripPoints, reg.points / kPlannedWorkers);
            }
            splits.push_back({r, stripPoints, {}, {}, {}});
        }
        std::vector<LevelTask> tasks;
        for (size_t t = 0; t < splits.size(); ++t) {
            SplitRegion& sr = splits[t];
            Region& reg = regions[sr.region];
            const size_t levelCount = static_cast<size_t>(reg.zmax) + 1;
            reg.byLevel.resize(levelCount);
            sr.clipPaths = regionClip(reg);
            sr.outersAt.resize(levelCount);
            sr.holesFrom.resize(levelCount);
            size_t points = 0;
            for (const Path& q : sr.clipPaths)
                points += q.size();
            for (int32_t level = reg.zmax; level >= 0; --level) {
                const size_t at = static_cast<size_t>(level);
                for (uint32_t w : reg.members) {
                    if (levels[w].depth < level || (levels[w].outer && levels[w].depth != level))
                        continue;
                    Paths& to = levels[w].outer ? sr.outersAt[at] : sr.holesFrom[at];
                    to.emplace_back(work[w].rbegin(), work[w].rend());
                    points += work[w].size();
                }
                tasks.push_back({t, level, points});
            }
        }
        // The levels with the most points first; the order changes no result.
        std::stable_sort(tasks.begin(), tasks.end(), [](const LevelTask& a, const LevelTask& b) {
            return a.points > b.points;
        });
        // Each level's share of its region's work, by the part of its two
        // merges done; the sum only grows.
        std::mutex progressLock;
        std::vector<double> levelPart(tasks.size(), 0);
        double splitDone = 0;
        int splitReported = -1;
        auto levelProgress = [&](size_t t, double part) {
            const uint32_t r = splits[tasks[t].split].region;
            const double share =
                static_cast<double>(weight[r]) / static_cast<double>(regions[r].zmax + 1);
            std::lock_guard<std::mutex> lock(progressLock);
            if (part <= levelPart[t])
                return;
            splitDone += (part - levelPart[t]) * share;
            levelPart[t] = part;
            const int value =
                35 + static_cast<int>(64.0 * splitDone /
                                      static_cast<double>(std::max<size_t>(allWork, 1)));
            if (value > splitReported) {
                splitReported = value;
                pp.Report(value);
            }
        };
        std::atomic<bool> levelStopped{false};
        auto runLevel = [&](int piece) {
            const size_t t = static_cast<size_t>(piece);
            const LevelTask& task = tasks[t];
            const SplitRegion& sr = splits[task.split];
            Paths R;
            std::vector<meridal::MergeInput> outers, holes{{&R, ptSubject}};
            for (int32_t level = regions[sr.region].zmax; level >= task.level; --level) {
                outers.push_back({&sr.outersAt[static_cast<size_t>(level)], ptSubject});
                holes.push_back({&sr.holesFrom[static_cast<size_t>(level)], ptClip});
            }
            outers.push_back({&sr.clipPaths, ptClip});
            auto half = [&](double from) {
                return
                    [&, from](int done, int total) { levelProgress(t, from + 0.5 * done / total); };
            };
            Paths& out = regions[sr.region].byLevel[static_cast<size_t>(task.level)];
            if (!meridal::SplitExecute(ctDifference, outers, R, half(0), sr.stripPoints) ||
                !meridal::SplitExecute(ctDifference, holes, out, half(0.5), sr.stripPoints)) {
                levelStopped.store(true);
                return;
            }
            levelProgress(t, 1);
        };
        const int levelCount = static_cast<int>(tasks.size());
        if (meridal::RunPieces(levelCount, runLevel, true) < levelCount || levelStopped.load())
            throw std::runtime_error("stopped");
        for (const SplitRegion& sr : splits)
            workDone.fetch_add(weight[sr.region]);
        decltype(splits)().swap(splits);
        auto runRegion = [&](int piece) {
            const uint32_t r = small[static_cast<size_t>(piece)];
            if (wholeRegion(regions[r]))
                workDone.fetch_add(weight[r]);
        };
        auto regionDone = [&](int, int) {
            pp.Report(35 + static_cast<int>(64.0 * static_cast<double>(workDone.load()) /
                                            static_cast<double>(std::max<size_t>(allWork, 1))));
        };
        const int count = static_cast<int>(small.size());
        meridal::RunPieces(count, runRegion, true, regionDone);
        // Level by level from the deepest, as one call appends them.
        for (int32_t level = zmax; level >= 0; --level)
            for (Region& reg : regions)
                if (level <= reg.zmax)
                    for (Path& r : reg.byLevel[static_cast<size_t>(level)])
                        result.push_back(std::move(r));
    } catch (const std::exception& e) {
        if (!Cancelled()) {
            ErrorPrintf("PolyVector[%i]-intersection: %s ('%s')\n", ToolIndex, e.what(),
                        FileNameShort);
            ok = false;
        }
    }
    __farfree_Ex2(boxes);
    if (!ok)
        return false;
    return FinishPass(pp, start, ToolIndex, result);
}

bool CNCVector::PolyVectorIntersection4(Paths& clip, Paths& source, Paths& result,
                                        const char* label, unsigned char* progress) {
    const uint64_t start = meridal::platform::NowMs();
    PassProgress pp = StartPass(label, FileNameShort, progress);
    result.clear();
    Clipper P, Q;
    const uint64_t sorted = meridal::platform::NowMs();
    const size_t n = source.size();
    int32_t zmax = 0;
    PathBox* boxes = NestingTable(source, kMostNestedPaths, label, ToolIndex, sorted, pp, zmax);
    if (!boxes)
        return false;
    bool ok = true;
    try {
        pp.Report(30);
        if (!Cancelled())
            P.AddPaths(clip, ptClip, true);
        pp.Report(35);
        const float step = static_cast<float>(16 / (zmax + 1));
        float p = 35;
        auto advance = [&] {
            p += step;
            pp.Report(static_cast<int>(std::floor(p + 0.5f)));
        };
        Paths R;
        for (int32_t level = zmax; level >= 0; --level) {
            if (Cancelled())
                break;
            for (size_t w = 0; w < n; ++w) {
                if (boxes[w].depth < level)
                    continue;
                if (Area(source[w]) >= 0)
                    P.AddPath(source[w], ptSubject, true);
                else
                    Q.AddPath(source[w], ptClip, true);
            }
            if (Cancelled())
                break;
            advance();
            P.Execute(ctDifference, R, pftPositive, pftPositive);
            if (Cancelled())
                break;
            advance();
            Q.AddPaths(R, ptSubject, true);
            if (Cancelled())
                break;
            advance();
            Q.Execute(ctDifference, R, pftPositive, pftNegative);
            if (Cancelled())
                break;
            for (Path& r : R)
                result.push_back(std::move(r));
            R.clear();
            advance();
        }
    } catch (const std::exception& e) {
        ErrorPrintf("PolyVector[%i]-intersection: %s ('%s')\n", ToolIndex, e.what(), FileNameShort);
        ok = false;
    }
    __farfree_Ex2(boxes);
    if (!ok)
        return false;
    return FinishPass(pp, start, ToolIndex, result);
}

bool CNCVector::PolyVectorOffset3(int32_t pass, Paths& source, Paths& result, double d) {
    const uint64_t start = meridal::platform::NowMs();
    const double D = std::trunc(std::floor(d * kPathUnitsPerLayerUnit + 0.5));
    try {
        ClipperOffset offset(kMiterLimit, 63500);
        offset.AddPaths(source, jtRound, etClosedPolygon);
        if (pass > 0) {
            offset.Execute(result, D);
        } else {
            Paths temporary;
            offset.Execute(temporary, D);
            Clipper c;
            c.AddPaths(temporary, ptClip, true);
            c.Execute(ctUnion, result, pftPositive, pftPositive);
        }
    } catch (const std::exception& e) {
        ErrorPrintf("PolyVectorOffset3[pass%i]: %s ('%s')\n", pass, e.what(), FileNameShort);
        result.clear();
    }
    ErrorPrintf("PolyVectorOffset3[pass%i]-offset: [%i ms] (%i)\n", pass, ElapsedMs(start),
                static_cast<int32_t>(result.size()));
    return !result.empty();
}

bool CNCVector::RunsAlongTwoClipPaths(const Path& path) {
    uint32_t firstClipTag = 0;
    for (const IntPoint& q : path) {
        const uint32_t tag = TagOf(q);
        if (tag < kClipTagBase)
            continue;
        if (firstClipTag == 0)
            firstClipTag = tag;
        else if (tag != firstClipTag)
            return true;
    }
    return false;
}

bool CNCVector::IsPolyVectorPathIsUseless(const Path& path, double length) {
    if (RunsAlongTwoClipPaths(path))
        return false;
    const size_t n = path.size();
    if (n < 2)
        return false;
    double sum = 0;
    for (size_t i = 0; i < n; ++i) {
        const IntPoint& a = path[i == 0 ? n - 1 : i - 1];
        const IntPoint& b = path[i];
        sum += std::hypot(static_cast<double>(b.X - a.X), static_cast<double>(b.Y - a.Y));
        if (sum > length)
            return false;
    }
    return true;
}

bool CNCVector::IsPolyVectorPathsIsUseless(const Paths& source, Paths& target, double length) {
    for (const Path& p : source)
        if (!IsPolyVectorPathIsUseless(p, length))
            target.push_back(p);
    return target.empty();
}

bool CNCVector::IsShortPolyPath(const Path& path, double length) {
    const size_t n = path.size();
    if (n == 0)
        return false;
    const double limit = kPathUnitsPerLayerUnit * length;
    const double segmentLimit = 0.1989436788648692 * kPathUnitsPerLayerUnit * length;
    double sum = 0;
    for (size_t i = 0; i < n; ++i) {
        const IntPoint& a = path[i == 0 ? n - 1 : i - 1];
        const IntPoint& b = path[i];
        const double s = std::hypot(static_cast<double>(b.X - a.X), static_cast<double>(b.Y - a.Y));
        if (s > segmentLimit)
            return false;
        sum += s;
        if (sum > limit)
            return false;
    }
    return true;
}

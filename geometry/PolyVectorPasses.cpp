// Intersection of consecutive passes, whole-set offsets and the filters for
// paths too short to machine.

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <exception>
#include <new>
#include <vector>

#include "foundation/DebugLog.h"
#include "foundation/FarMalloc.h"
#include "foundation/Progress.h"
#include "geometry/CNCVector.h"
#include "geometry/GeometryAlloc.h"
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

bool Cancelled() { return fGlobalCancel.load(); }

} // namespace

bool CNCVector::PolyVectorIntersection(Paths& clip, Paths& source, Paths& result, double d2,
                                       double d1, const char* label, unsigned char* progress) {
    const uint64_t start = meridal::platform::NowMs();
    PassProgress pp = StartPass(label, FileNameShort, progress);
    result.clear();
    Clipper P, Q;

    for (size_t i = 0; i < clip.size(); ++i)
        for (IntPoint& q : clip[i])
            SetTag(q, kClipTagBase + static_cast<uint32_t>(i) + 1);
    const uint64_t tagged = meridal::platform::NowMs();

    const size_t n = source.size();
    if (n > 0x7FFFFFF0 / (3 * sizeof(LevelEntry)) || n > 0x7FFFFFF0 / sizeof(PathBox)) {
        ErrorPrintf("%s: too many paths (%zu)\n", label ? label : "", n);
        return false;
    }
    auto* boxes = static_cast<PathBox*>(
        meridal::GeometryMalloc(static_cast<uint32_t>((n + 1) * sizeof(PathBox))));
    if (!boxes) {
        ErrorPrintf("%s: out of memory for the nesting table\n", label ? label : "");
        return false;
    }
    const int32_t zmax = NestingDepths(source, boxes);
    if (zmax < 0) {
        __farfree_Ex2(boxes);
        ErrorPrintf("%s: out of memory for the nesting table\n", label ? label : "");
        return false;
    }
    ErrorPrintf("PolyVector[%i]-sort_poly_order: [%i ms] (%i) z_max=%i\n", ToolIndex,
                ElapsedMs(tagged), static_cast<int32_t>(n), zmax);
    pp.Report(5);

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
            offset.Clear();
            offset.AddPath(source[j], jtRound, etClosedPolygon);
            const bool outer = Area(source[j]) >= 0;
            const double delta = outer ? -(d2 * kPathUnitsPerLayerUnit) : kPathUnitsPerLayerUnit * d1;
            Paths out;
            offset.Execute(out, delta);
            for (Path& path : out) {
                ++k;
                for (IntPoint& q : path)
                    SetTag(q, kOffsetTagBase + k);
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
                // Outer contours become clockwise; holes turn against their
                // source.
                const bool own = Area(path) >= 0;
                if (own || !outer)
                    ReversePath(path);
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
            Paths R;
            for (int32_t level = zmax; level >= 0; --level) {
                if (Cancelled())
                    break;
                for (size_t w = 0; w < levelCount; ++w) {
                    if (levels[w].depth < level)
                        continue;
                    if (levels[w].outer)
                        P.AddPath(work[w], ptSubject, true);
                    else
                        Q.AddPath(work[w], ptClip, true);
                }
                if (Cancelled())
                    break;
                advance();
                P.Execute(ctDifference, R, pftNegative, pftPositive);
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
        }
    } catch (const std::exception& e) {
        ErrorPrintf("PolyVector[%i]-intersection: %s ('%s')\n", ToolIndex, e.what(), FileNameShort);
        ok = false;
    }
    __farfree_Ex2(levels);
    __farfree_Ex2(boxes);
    if (!ok)
        return false;
    ErrorPrintf("PolyVector[%i]-intersection: [%i ms] (%i)\n", ToolIndex, ElapsedMs(start),
                static_cast<int32_t>(result.size()));
    EndPass(pp, start);
    return !Cancelled();
}

bool CNCVector::PolyVectorIntersection4(Paths& clip, Paths& source, Paths& result,
                                        const char* label, unsigned char* progress) {
    const uint64_t start = meridal::platform::NowMs();
    PassProgress pp = StartPass(label, FileNameShort, progress);
    result.clear();
    Clipper P, Q;
    const uint64_t sorted = meridal::platform::NowMs();
    const size_t n = source.size();
    if (n > 0x7FFFFFF0 / sizeof(PathBox)) {
        ErrorPrintf("%s: too many paths (%zu)\n", label ? label : "", n);
        return false;
    }
    auto* boxes = static_cast<PathBox*>(
        meridal::GeometryMalloc(static_cast<uint32_t>((n + 1) * sizeof(PathBox))));
    if (!boxes) {
        ErrorPrintf("%s: out of memory for the nesting table\n", label ? label : "");
        return false;
    }
    const int32_t zmax = NestingDepths(source, boxes);
    if (zmax < 0) {
        __farfree_Ex2(boxes);
        ErrorPrintf("%s: out of memory for the nesting table\n", label ? label : "");
        return false;
    }
    ErrorPrintf("PolyVector[%i]-sort_poly_order: [%i ms] (%i) z_max=%i\n", ToolIndex,
                ElapsedMs(sorted), static_cast<int32_t>(n), zmax);
    pp.Report(5);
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
    ErrorPrintf("PolyVector[%i]-intersection: [%i ms] (%i)\n", ToolIndex, ElapsedMs(start),
                static_cast<int32_t>(result.size()));
    EndPass(pp, start);
    return !Cancelled();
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

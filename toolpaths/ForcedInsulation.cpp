#include "toolpaths/ForcedInsulation.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <unordered_set>
#include <vector>

#include "foundation/BusyCursor.h"
#include "foundation/Console.h"
#include "foundation/DebugLog.h"
#include "foundation/FarMalloc.h"
#include "foundation/Progress.h"
#include "foundation/Tarray.h"
#include "foundation/Utils.h"
#include "geometry/CNCVector.h"
#include "geometry/GeometryAlloc.h"
#include "geometry/InsulationSettings.h"
#include "geometry/PolyEngine.h"
#include "geometry/PolygonMerge.h"
#include "settings/MachineSettings.h"
#include "platform/Clock.h"
#include "project/CNCObj.h"
#include "project/CNCObject.h"
#include "project/ContentJobs.h"
#include "project/JobTools.h"
#include "toolpaths/InfoText.h"
#include "toolpaths/IsolationJobs.h"
#include "toolpaths/JobSystem.h"
#include "toolpaths/JobLogEntry.h"
#include "toolpaths/JobTools.h"
#include "toolpaths/Voronoi.h"

using namespace ClipperLib;

namespace {

constexpr uint32_t kOutlineTag = 1000000000u;

bool Cancelled() {
    return fGlobalCancel.load(std::memory_order_acquire);
}

uint32_t TagOf(const IntPoint& p) {
    return static_cast<uint32_t>(static_cast<uint64_t>(p.Z) & 0xFFFFFFFFu);
}

// The diagram's units: quarter layer pixels.
constexpr double kSamplesPerPixel = 4.0;

// A path coordinate in units of 1/scale layer pixel, rounded.
double ScaledCoordinate(cInt v, double scale) {
    return std::floor(static_cast<double>(v) * scale / kPathUnitsPerLayerUnit + 0.5);
}

double ToolSize(const CNCVector* layer) {
    return layer->ToolDiameter + 0.001;
}

template <typename F, typename... A> void Call(const F& f, A... a) {
    if (f)
        f(a...);
}

} // namespace

int32_t* CNCVector::PolyVectorProcessVoronoiPath(const Path& path, int32_t& count, double scale) {
    count = 0;
    const size_t n = path.size();
    if (n == 0 || n > 0x10000000)
        return nullptr;
    size_t capacity = n * 2 + 1000;
    auto* buffer = static_cast<int32_t*>(
        meridal::GeometryMalloc(static_cast<uint32_t>(capacity * sizeof(int32_t))));
    if (!buffer)
        return nullptr;
    size_t used = 0;
    auto room = [&](size_t ints) {
        while (used + ints > capacity) {
            const size_t grown = capacity + std::max<size_t>(1000, ints);
            if (grown * sizeof(int32_t) > 0x7FFFFFF0)
                return false;
            auto* bigger = static_cast<int32_t*>(
                meridal::GeometryRealloc(buffer, static_cast<int32_t>(grown * sizeof(int32_t))));
            if (!bigger)
                return false;
            buffer = bigger;
            capacity = grown;
        }
        return true;
    };
    // A point where the first-pass path meets an outline carries no tag,
    // yet it lies on that outline: it ends the run before it, or else starts
    // the run after it, so that the outline's piece up to it is sampled.
    auto runTagAt = [&](size_t i) {
        const uint32_t tag = TagOf(path[i]);
        if (tag != 0)
            return tag;
        const uint32_t before = TagOf(path[(i + n - 1) % n]);
        if (before >= kOutlineTag)
            return before;
        const uint32_t after = TagOf(path[(i + 1) % n]);
        return after >= kOutlineTag ? after : 0u;
    };
    size_t start = 0;
    for (size_t i = 0; i < n; ++i)
        if (runTagAt(i) < kOutlineTag) {
            start = i;
            break;
        }
    uint32_t runTag = 0;
    int32_t px = 0, py = 0;
    for (size_t k = 0; k <= n; ++k) {
        const IntPoint& q = path[(start + k) % n];
        const uint32_t tag = runTagAt((start + k) % n);
        if (tag < kOutlineTag) {
            runTag = 0;
            continue;
        }
        const double fx = ScaledCoordinate(q.X, scale);
        const double fy = ScaledCoordinate(q.Y, scale);
        if (!(std::fabs(fx) < 1e9) || !(std::fabs(fy) < 1e9))
            continue;
        const int32_t x = static_cast<int32_t>(fx), y = static_cast<int32_t>(fy);
        if (tag != runTag) {
            runTag = tag;
            if (!room(2)) {
                __farfree_Ex2(buffer);
                return nullptr;
            }
            buffer[used++] = x;
            buffer[used++] = y;
            px = x;
            py = y;
            continue;
        }
        // Unit steps: the longer axis moves one a step, the other follows in
        // 15-bit fixed point.
        const int64_t dx = static_cast<int64_t>(x) - px, dy = static_cast<int64_t>(y) - py;
        const int64_t steps = std::max(std::llabs(dx), std::llabs(dy));
        if (steps == 0)
            continue;
        if (!room(static_cast<size_t>(steps) * 2)) {
            __farfree_Ex2(buffer);
            return nullptr;
        }
        const bool alongX = std::llabs(dx) >= std::llabs(dy);
        const int64_t inc = (alongX ? dy : dx) * 32768 / steps;
        const int64_t dir = (alongX ? dx : dy) > 0 ? 1 : -1;
        int64_t acc = 0;
        const int32_t x0 = px, y0 = py;
        for (int64_t s = 1; s <= steps; ++s) {
            acc += inc;
            int32_t sx, sy;
            if (alongX) {
                sx = static_cast<int32_t>(x0 + dir * s);
                sy = static_cast<int32_t>(y0 + (acc >> 15));
            } else {
                sy = static_cast<int32_t>(y0 + dir * s);
                sx = static_cast<int32_t>(x0 + (acc >> 15));
            }
            buffer[used++] = sx;
            buffer[used++] = sy;
            px = sx;
            py = sy;
        }
    }
    if (used == 0) {
        __farfree_Ex2(buffer);
        return nullptr;
    }
    count = static_cast<int32_t>(used / 2);
    return buffer;
}

namespace {

// One problem path's lines: its diagram's chains as drawn points, each with
// its length, or nothing when the path gets no diagram.
struct VoronoiPathLines {
    bool processed = false;
    std::vector<VORONOI_POLYLINE_RC> lines;
    std::vector<double> lengths;
};

void FreeLines(VoronoiPathLines& r) {
    for (VORONOI_POLYLINE_RC& rc : r.lines)
        __farfree_Ex2(rc.points);
    r.lines.clear();
}

} // namespace

void CNCVector::PolyVectorVoronoi() {
    meridal::JobLogEntry log("Process FI", FileNameShort);
    const uint64_t start = meridal::platform::NowMs();
    ProcessedProblemPaths.clear();
    FreeForcedInsulation();
    ArrayForcedInsulation = new Tarray(sizeof(VORONOI_POLYLINE_RC), 1, 1000);
    const Paths& paths = PolyVectorInfo.ProblemPaths;
    const double toolWidth = DIS.ToolWidth2;
    const double dpi = DIS.DPI > 0 ? DIS.DPI : 1000.0;
    // Each path's diagram is its own: a large layer has thousands of them,
    // seconds on one thread. They are made on the workers, then stored in the
    // paths' order, as one walk over them stores them.
    std::vector<VoronoiPathLines> made(paths.size());
    auto makePath = [&](int k) {
        const Path& path = paths[static_cast<size_t>(k)];
        VoronoiPathLines& r = made[static_cast<size_t>(k)];
        // Only a gap between two different copper outlines gets a line.
        if (!CNCVector::RunsAlongTwoClipPaths(path))
            return;
        int32_t count = 0;
        int32_t* samples = PolyVectorProcessVoronoiPath(path, count, kSamplesPerPixel);
        if (!samples)
            return;
        // The samples go to the diagram as they are: a run that turns back
        // over a position it met (a sharp corner on the quarter-pixel grid)
        // would, without the repeat, jump there and start a new outline
        // piece, and the two halves of one outline would get a line between
        // them. The diagram takes each position once.
        std::unordered_set<uint64_t> seen;
        for (int32_t i = 0; i < count && seen.size() < 4; ++i)
            seen.insert(static_cast<uint32_t>(samples[2 * i]) |
                        (static_cast<uint64_t>(static_cast<uint32_t>(samples[2 * i + 1])) << 32));
        if (seen.size() < 4) {
            __farfree_Ex2(samples);
            return;
        }
        r.processed = true;
        // The gap's own outline, in the samples' units, for the diagram's
        // inside test.
        std::vector<int32_t> gap;
        gap.reserve(2 * path.size());
        for (const IntPoint& q : path)
            for (const cInt v : {q.X, q.Y})
                gap.push_back(static_cast<int32_t>(
                    std::clamp(ScaledCoordinate(v, kSamplesPerPixel), -1e9, 1e9)));
        TVoronoi diagram(toolWidth, dpi);
        diagram.Process(samples, count, gap.data(), static_cast<int32_t>(path.size()));
        __farfree_Ex2(samples);
        auto& chains = diagram.Chains();
        for (auto it = chains.rbegin(); it != chains.rend(); ++it) {
            const TVoronoi::Chain& c = it->second;
            auto* pts = static_cast<float*>(
                meridal::GeometryMalloc(static_cast<uint32_t>(c.size() * 2 * sizeof(float))));
            if (!pts)
                continue;
            double length = 0;
            for (size_t k = 0; k < c.size(); ++k) {
                pts[2 * k] = static_cast<float>(VoronoiPointX(c[k]) * 0.25 + VoronoiOffsetX);
                pts[2 * k + 1] = static_cast<float>(VoronoiPointY(c[k]) * 0.25 + VoronoiOffsetY);
                if (k > 0)
                    length +=
                        std::hypot(pts[2 * k] - pts[2 * k - 2], pts[2 * k + 1] - pts[2 * k - 1]);
            }
            r.lines.push_back({static_cast<int32_t>(c.size()), pts});
            r.lengths.push_back(length);
        }
    };
    const int count = static_cast<int>(paths.size());
    int done = 0;
    try {
        done = meridal::RunPieces(count, makePath, true);
    } catch (...) {
        for (VoronoiPathLines& r : made)
            FreeLines(r);
        throw;
    }
    // The workers take the paths in order and end each one taken, so a stop
    // leaves the first ones made: their lines are kept, as a walk stopped
    // there keeps them.
    for (int k = 0; k < done; ++k) {
        VoronoiPathLines& r = made[static_cast<size_t>(k)];
        if (r.processed)
            ProcessedProblemPaths.push_back(paths[static_cast<size_t>(k)]);
        for (size_t j = 0; j < r.lines.size(); ++j) {
            Tarray* list = ArrayForcedInsulation;
            list->Lock();
            const int stored = list->Insert(static_cast<uint64_t>(list->count) + 1, &r.lines[j]);
            list->UnLock();
            if (!stored) {
                __farfree_Ex2(r.lines[j].points);
                continue;
            }
            ForcedInsulationLength += r.lengths[j];
        }
        r.lines.clear();
    }
    ErrorPrintf("PolyVector[%i]-voronoi : %i ms\n", ToolIndex,
                static_cast<int32_t>(meridal::platform::NowMs() - start));
    log.End();
}

void DesignRulesViolationForcedInsulation(CNCObject* c) {
    if (Cancelled() || !c)
        return;
    CNCVector* copper = c->Vector1;
    CNCVector* pass = c->Vector2;
    if (!copper || !pass || !c->Vector1Ready || !c->Vector2Ready)
        return;
    if (!c->Vector1Changed && !c->Gerber2Changed && c->ForcedInsulationReady)
        return;
    // The raster check of the first pass: what the pass cut through becomes
    // the copper layer's warnings. It runs whatever the traced contours
    // count: a merge and a split in one layer leave the counts equal. The
    // old warnings go first, here, before the gap search writes the problem
    // paths that the clearing reads.
    copper->ClearWarnings();
    const double d = (ToolSize(pass) + tool_offset_limit_mil) * 0.5;
    c->ForcedInsulationReady = 0;
    uint8_t progress = 0;
    // The outline tags go into a copy: the copper polygons are read by the
    // other jobs of the content.
    Paths outlines = copper->PolyVectorInfo.Polygons;
    // The raster check works on the copper's picture, traced contours and
    // warnings, the gaps on its outlines and problem paths: the two run side
    // by side, the gaps region by region on the other workers. Both end
    // before the cut lines, whose length the raster check empties.
    meridal::RunPieces(
        2,
        [&](int piece) {
            if (piece == 1) {
                copper->PolyVectorIntersectionByRegion(outlines, pass->PolyVectorInfo.Polygons,
                                                       copper->PolyVectorInfo.ProblemPaths, d, d,
                                                       "DRV&FI", &progress);
            } else {
                int refs = 0;
                c->CalcConflicts_Pro(c->ObjectType, refs);
            }
        },
        false);
    c->Progress[4].store(progress, std::memory_order_release);
    copper->VoronoiOffsetX = copper->OffsetX;
    copper->VoronoiOffsetY = copper->OffsetY;
    if (!Cancelled())
        copper->PolyVectorVoronoi();
    if (Cancelled()) {
        copper->PolyVectorInfo.ProblemPaths.clear();
        copper->ProcessedProblemPaths.clear();
        return;
    }
    c->ForcedInsulationReady = 1;
}

IPD_PARAMS CalcIPDParams(double s) {
    static constexpr double kSpikeLimit[3] = {1.0, 2.0, 3.0};
    const int size = std::clamp(IPDSettings.size, 0, 2);
    IPD_PARAMS p{};
    p.m = std::min(tool_offset_limit_mil, 2.5 * arc_precision_detection.load());
    p.spike = std::min(std::min(IPDSettings.factor * s, IPDSettings.min + IPDSettings.max) + p.m,
                       kSpikeLimit[size]);
    p.inner = IPDSettings.min + p.m;
    p.outer = IPDSettings.max + p.m;
    return p;
}

void InsulationIPD(int i, CNCObject* c) {
    if (!c || i < 0 || i > kPassCount)
        return;
    char diameter[64], label[96];
    CNCVector::GetToolDiameterString(diameter, sizeof diameter, GTS.InsulateToolPx[i]);
    std::snprintf(label, sizeof label, "T%i(%s)", i + 1, diameter);
    if (Cancelled())
        return;
    CNCVector* layer = i == 0 ? c->Vector2 : c->Vector3[i - 1];
    if (!layer)
        return;
    const bool passReady = i == 0 ? c->Vector2Ready : c->Insulation3Ready[i - 1];
    const bool clipped = i < kPassCount && c->IntersectionReady[i];
    if (!passReady && !clipped)
        return;
    const Paths& source =
        clipped ? layer->PolyVectorInfo.IntersectionPaths : layer->PolyVectorInfo.Polygons;
    const double s = ToolSize(layer);
    std::atomic<uint8_t>& cell = c->Progress[95 + i];
    char head[160];
    std::snprintf(head, sizeof head, "IPD %s", label);
    meridal::JobLogEntry log(head, c->ShortName);
    const IPD_PARAMS p = CalcIPDParams(s);
    const double sign = clipped ? -1.0 : 1.0;
    cell = 1;
    Paths cleaned, o1, o2, o3, result;
    if (!Cancelled()) {
        CleanPolygons(source, cleaned, 19050);
        cell = 2;
        layer->PolyVectorOffset3(i, cleaned, o1, 0.5 * (s - p.inner) * sign);
    }
    cell = 25;
    if (!Cancelled())
        layer->PolyVectorOffset3(i, o1, o2, 0.5 * (p.inner + p.outer) * sign);
    cell = 50;
    if (!Cancelled()) {
        char isLabel[128];
        std::snprintf(isLabel, sizeof isLabel, "IPD IS %s", label);
        const double d = p.inner + p.outer + p.spike;
        if (clipped) {
            layer->PolyVectorOffset3(i, o2, o3, d);
            cell = 60;
            layer->PolyVectorIntersection4(o3, o1, result, isLabel, nullptr);
        } else {
            layer->PolyVectorIntersection(o1, o2, result, d, d, isLabel, nullptr);
        }
    }
    cell = 95;
    if (!Cancelled())
        layer->PolyVectorPaths2VectorIPD(result, c->Layer == 1);
    cell = 100;
    log.End();
}

namespace meridal {

FORCED_INSULATION_HOOKS& ForcedInsulationHooks() {
    static FORCED_INSULATION_HOOKS hooks;
    return hooks;
}

void InstallForcedInsulationJobs() {
    auto& h = ContentJobHooks();
    h.Bodies[2] = [](CNCObject* c, int) { DesignRulesViolationForcedInsulation(c); };
    for (int i = 0; i <= kPassCount; ++i)
        h.Bodies[85 + i] = [](CNCObject* c, int tool) { InsulationIPD(tool, c); };
}

} // namespace meridal

namespace {

bool InCNCMode() {
    return fModeNC.load() != 0;
}

void RepaintWhenConflicts() {
    const auto& f = meridal::ForcedInsulationHooks();
    if (f.ConflictCount && f.ConflictCount() != 0)
        Call(meridal::MainCommandsHooks().InvalidateSurface);
}

} // namespace

void TntSpeedButtonProblemDetectorClick() {
    if (InCNCMode())
        return;
    const auto& f = meridal::ForcedInsulationHooks();
    fCalcProblems = !fCalcProblems;
    if (f.SetProblemDetectorButton)
        f.SetProblemDetectorButton(fCalcProblems);
    if (fCalcProblems) {
        DoCalculate(true);
    } else if (f.SetForcedInsulationButton) {
        f.SetForcedInsulationButton(fCalcForcedInsulation);
    }
    RepaintWhenConflicts();
    Call(meridal::MainCommandsHooks().UpdateTextInfo);
}

void ShowDesignRuleSwitches() {
    const auto& f = meridal::ForcedInsulationHooks();
    if (f.SetProblemDetectorButton)
        f.SetProblemDetectorButton(fCalcProblems);
    if (f.SetForcedInsulationButton)
        f.SetForcedInsulationButton(fCalcForcedInsulation);
}

void TntSpeedButtonForcedInsulationClick() {
    if (InCNCMode())
        return;
    const auto& f = meridal::ForcedInsulationHooks();
    fCalcForcedInsulation = !fCalcForcedInsulation;
    if (f.SetForcedInsulationButton)
        f.SetForcedInsulationButton(fCalcForcedInsulation);
    RepaintWhenConflicts();
    Call(meridal::MainCommandsHooks().UpdateTextInfo);
}

void InsulationproblemDetector1Click() {
    if (InCNCMode())
        return;
    if (fInsulationProblemDetector) {
        fInsulationProblemDetector = false;
    } else {
        fInsulationProblemDetector = true;
        CursorWAIT();
        int outdated = 0;
        const int32_t stamp = ++dwUniqueCncObjectID;
        for (int32_t k = 0; k < cncObjs_Items && k < kMaxCNCObjs; ++k) {
            CNCObject* c = lpCNCObjs[k] ? lpCNCObjs[k]->Content : nullptr;
            if (!c || c->unique_count_id == stamp)
                continue;
            c->unique_count_id = stamp;
            outdated += c->Calculate(true) ? 1 : 0;
        }
        if (outdated > 0)
            DoCalculate(true);
        CursorARROW();
    }
    Call(meridal::MainCommandsHooks().InvalidateSurface);
    Call(meridal::MainCommandsHooks().UpdateTextInfo);
}

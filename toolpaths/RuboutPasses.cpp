// The polygon rubout of one content: the area to clear and, in four waves of
// content jobs, what every tool of the working rubout list can reach, what
// the next wider tool leaves to it, its border contours and its hatching.
//
// The insulation passes' polygons are the copper grown by half the pass's
// tool, so a tool centre may go wherever they are not.

#include "toolpaths/RuboutPasses.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "foundation/DebugLog.h"
#include "foundation/Progress.h"
#include "foundation/Tarray.h"
#include "foundation/Utils.h"
#include "geometry/CNCVector.h"
#include "geometry/PolyEngine.h"
#include "platform/Clock.h"
#include "project/CNCObjGroup.h"
#include "project/CNCObject.h"
#include "project/ContentJobs.h"
#include "project/JobTools.h"
#include "toolpaths/IsolationJobs.h"
#include "toolpaths/JobLogEntry.h"
#include "toolpaths/MainCommands.h"
#include "tooltables/JobSwitches.h"
#include "tooltables/RuboutToolTable.h"

using namespace ClipperLib;

namespace {

constexpr double kUnits = 25400.0;
constexpr double kClean = 12700.0;   // 0.5 px
constexpr double kPrecisionPct = 100.0;
// Extra margin in mil for the growth in passes 2 and 3; half of it goes to each side, 0.33 px at
// 1000 dpi.
constexpr double kOffsetLimitMil = 0.66;

bool Cancelled() {
    return fGlobalCancel.load(std::memory_order_acquire);
}

// A content without a resolution counts as 1000 dpi, where one pixel is one mil; this also keeps
// the conversions back to mil from dividing by zero.
double Dpi(const CNCObject* c) {
    return c->DIS.DPI > 0 ? c->DIS.DPI : 1000.0;
}

// Works on a copy, so the polygons of the layers and insulation passes passed in stay as they are.
Paths Clean(Paths p, double distance = kClean) {
    ::CleanPolygons(p, distance);
    return p;
}

Paths Offset(CNCVector* layer, const Paths& source, double d) {
    if (source.empty())
        return {};
    Paths in = source, out;
    layer->PolyVectorOffset3(0, in, out, d);
    return out;
}

// The offset that keeps a tool off the copper. The all-purpose offset
// approximates its round corners with chords up to 2.5 px inside the arc, so
// a tool centre could come that much nearer to a copper corner than its
// radius; here the corners follow the polygon arc tolerance (a tenth of a
// pixel by default) and the chords lose no more than that.
Paths KeepOutOffset(const Paths& source, double d) {
    if (source.empty())
        return {};
    Paths grown, out;
    try {
        const double tolerance =
            std::clamp(arc_precision_detection.load(std::memory_order_relaxed), 0.1, 0.5) * kUnits;
        ClipperOffset offset(2.0, tolerance);
        offset.AddPaths(source, jtRound, etClosedPolygon);
        // ClipperOffset takes path units, so the pixel distance is scaled and rounded: 9.75 px
        // become 247650. The union that follows merges outlines that overlap after growing.
        offset.Execute(grown, std::floor(d * kUnits + 0.5));
        Clipper c;
        c.AddPaths(grown, ptClip, true);
        c.Execute(ctUnion, out, pftPositive, pftPositive);
    } catch (const std::exception& e) {
        ErrorPrintf("Rubout offset: %s\n", e.what());
        out.clear();
    }
    return out;
}

// One closed-polygon operation with a fill rule for each side. strict asks Clipper for strictly
// simple output, at some cost in time. An exception is logged and yields an empty result.
Paths Run(ClipType op, const Paths& subject, const Paths& clip, PolyFillType sf = pftPositive,
          PolyFillType cf = pftPositive, bool strict = false) {
    Paths out;
    try {
        Clipper c;
        c.StrictlySimple(strict);
        c.AddPaths(subject, ptSubject, true);
        c.AddPaths(clip, ptClip, true);
        c.Execute(op, out, sf, cf);
    } catch (const std::exception& e) {
        ErrorPrintf("Rubout clipping: %s\n", e.what());
        out.clear();
    }
    return out;
}

// Reversing a path changes the sign of its winding. The passes use this to take one set away from
// another inside a single clipping, and to store sets that are read later with negative filling.
void ReverseAll(Paths& p) {
    for (Path& q : p)
        ReversePath(q);
}

// Waits until no job of the content is started and unfinished.
void WaitContentJobs(CNCObject* c) {
    for (;;) {
        meridal::NoteJobSignals();
        bool busy = false;
        for (int i = 0; i < meridal::kUsedJobSlots; ++i) {
            const CNCOBJECT_JOB& j = c->Jobs[i];
            if (j.ThreadHandle == 0 && j.Started.load(std::memory_order_acquire) &&
                !j.Finished.load(std::memory_order_acquire)) {
                busy = true;
                break;
            }
        }
        if (!busy)
            return;
        // Whatever ends the wait, all slots are scanned again, so only the started and finished
        // flags decide when the loop is left.
        meridal::WaitJobSignal(50);
    }
}

// Only the first two waves stagger their starts; the last two start every job
// at once, which keeps a run on many workers from waiting on the spacing.
void StartWave(CNCObject* c, int first, int count, bool downward, int spacingMs) {
    // Each wave reads what the previous one left in its own slot and often in the neighbouring
    // one, so StartWave returns only after the content's jobs have finished. A count of zero
    // starts nothing.
    for (int n = 0; n < count; ++n) {
        const int t = downward ? count - 1 - n : n;
        cncObject_MultiThread_Proc(c, first + t);
        if (spacingMs > 0 && n + 1 < count)
            meridal::platform::SleepMs(spacingMs);
    }
    WaitContentJobs(c);
}

// "<what> T<n>(<diameter>)" of a log-pane line; px at the content's resolution.
void ToolHead(char* out, size_t size, const char* what, int n, double px, double dpi) {
    char diameter[64];
    CNCVector::GetToolDiameterString(diameter, sizeof diameter, px * 1000.0 / dpi);
    std::snprintf(out, size, "%s T%i(%s)", what, n, diameter);
}

void SetPercent(CNCObject* c, int percent) {
    if (c->MTPS)
        c->MTPS->percent = percent;
}

} // namespace

namespace meridal {

// The count is capped at the slots available. The table is unlocked again before a caller uses the
// number, so a later RuboutTool may still fail and its result has to be checked.
int RuboutToolCount() {
    Tarray* list = ArrayRuboutToolTable;
    if (!list)
        return 0;
    list->Lock();
    const int n = std::min(list->count, kRuboutSlots);
    list->UnLock();
    return n;
}

bool RuboutTool(int t, RUBOUT_TOOL_TABLE* out) {
    Tarray* list = ArrayRuboutToolTable;
    if (!list || t < 0 || t >= kRuboutSlots)
        return false;
    list->Lock();
    const bool ok = t < list->count && list->GetFromIndex(t, out);
    list->UnLock();
    return ok;
}

// Overlap of neighbouring passes in pixels, from the diameter d and the wanted overlap R. With R =
// 3, d = 20 gives 3 and d = 10 gives 2.5; d = 4 fails the first two tests and gives 0.4 d = 1.6.
// The result never exceeds 0.4 d for a positive d, so the line spacing stays at least 0.6 d.
double RuboutOverlap(double d, double R) {
    if (0.25 * d > R)
        return R;
    if (0.25 * d > 1.0)
        return 0.25 * d;
    if (R >= 2.6)
        return 0.4 * d;
    if (R >= 1.8)
        return 0.35 * d;
    return 0.3 * d;
}

double MilToPx(double mil, double dpi) {
    return mil * dpi / 1000.0;
}

// Assigns each wave its own block of job numbers, one number per tool. The procedures add the
// block's base themselves when they report progress, so the index handed to them has to be the
// tool's index, not the job number.
void InstallRuboutJobs() {
    auto& h = ContentJobHooks();
    for (int t = 0; t < kRuboutSlots; ++t) {
        h.Bodies[17 + t] = [](CNCObject* c, int i) { c->PolyRuboutProc1(i); };
        h.Bodies[34 + t] = [](CNCObject* c, int i) { c->PolyRuboutProc2(i); };
        h.Bodies[51 + t] = [](CNCObject* c, int i) { c->PolyRuboutProc3(i); };
        h.Bodies[68 + t] = [](CNCObject* c, int i) { c->PolyRuboutProc4(i); };
    }
    h.ProcessRubout = [](CNCObject* c, unsigned long run) { return c->PolyVectorRubout(run); };
}

} // namespace meridal

// Runs the whole rubout of this content and returns when the last wave has ended. A repeated call
// with the same run number returns true at once; without a ready Vector2 it returns false and
// changes nothing.
bool CNCObject::PolyVectorRubout(unsigned long run) {
    if (static_cast<int32_t>(run) == RuboutSessionId)
        return true;
    CNCVector* layer = Vector2;
    if (!layer || !Vector2Ready)
        return false;
    const uint64_t start = meridal::platform::NowMs();
    const double dpi = Dpi(this);
    SetPercent(this, 0);
    for (int i = 17; i <= 84; ++i)
        Progress[i].store(0, std::memory_order_release);
    // The results of the previous run go first, since the jobs below add to the contour lists and
    // would otherwise mix two runs.
    layer->ClearPolyRubout();
    for (auto& p : RuboutPaths)
        p.clear();
    for (auto& e : RuboutPass)
        e = {};
    RuboutPass0Done = 0;
    RuboutLastInsulationTool = 0;
    const int count = meridal::RuboutToolCount();
    RuboutWidestRubout = 0;
    for (int t = count - 1; t >= 0; --t) {
        RUBOUT_TOOL_TABLE tool{};
        if (meridal::RuboutTool(t, &tool))
            RuboutWidestRubout = std::max(RuboutWidestRubout, tool.diameter);
    }

    // The rectangles in the layer's path units.
    Paths rects;
    cInt bx0 = 0, by0 = 0, bx1 = 0, by1 = 0;
    // Turns inches into path units relative to the layer's offset, which is in pixels. At 1000 dpi
    // and an offset of 100, 1.5 inch is 1400 px or 35560000 units. Clamping comes before the cast
    // because converting a double beyond the integer's range is undefined.
    auto unit = [&](double v, double offset) {
        const double u = std::trunc(kUnits * (v * dpi - offset));
        return static_cast<cInt>(std::clamp(u, -4.0e15, 4.0e15));
    };
    for (int i = 0; i < std::min(RuboutRectCount, 256); ++i) {
        const RUBOUT_RECT& r = RuboutRect[i];
        const cInt x1 = unit(r.x0, layer->OffsetX), y1 = unit(r.y0, layer->OffsetY);
        const cInt x2 = unit(r.x1, layer->OffsetX), y2 = unit(r.y1, layer->OffsetY);
        // This order gives a positive winding only if x0 < x1 and y0 < y1. The rectangles must
        // therefore arrive normalised, or positive filling drops them; the overall bounds below
        // rely on the same.
        rects.push_back({{x1, y1}, {x2, y1}, {x2, y2}, {x1, y2}, {x1, y1}});
        if (i == 0 || x1 < bx0)
            bx0 = x1;
        if (i == 0 || y1 < by0)
            by0 = y1;
        if (i == 0 || x2 > bx1)
            bx1 = x2;
        if (i == 0 || y2 > by1)
            by1 = y2;
    }

    Paths& area = layer->PolyVectorInfo.RuboutArea;
    {
        // The state is remembered so that the unlock below matches the lock even if the flag
        // changes meanwhile.
        const bool locked = fInitializedLockID.load();
        if (locked)
            LockID(0);
        CNCObject* region = FindRuboutRegionCNCObjectForRubout(this, Layer == 1 ? 21 : 9);
        CNCObject* mech = FindMechanicalCNCObjectForRubout(this);
        if (!region && (!mech || !fUseMechanicalRuboutRegions)) {
            // With neither a region layer nor a mechanical outline in use, the area is simply the
            // rectangles, with overlaps merged.
            area = Run(ctUnion, rects, {}, pftPositive, pftNegative);
        } else {
            Paths subjects;
            CNCVector* outline = mech ? mech->Vector2 : nullptr;
            if (fUseMechanicalRuboutRegions && outline && outline->ArrayPolyVectorAll) {
                const Paths& polys = outline->PolyVectorInfo.Polygons;
                Tarray* list = outline->ArrayPolyVectorAll;
                list->Lock();
                POLYLINE_VECTOR_STRUCT c;
                // SourceIndex points into the mechanical layer's polygons and is checked against
                // their number before use; hidden entries contribute nothing.
                for (int32_t i = 0; i < list->count; ++i)
                    if (list->GetFromIndex(i, &c) && c.Mech.Visible && c.Mech.SourceIndex >= 0 &&
                        static_cast<size_t>(c.Mech.SourceIndex) < polys.size())
                        subjects.push_back(polys[static_cast<size_t>(c.Mech.SourceIndex)]);
                list->UnLock();
            }
            // Without a usable mechanical outline, the bounding box of all rectangles stands in
            // for it.
            if (subjects.empty())
                subjects.push_back({{bx0, by0}, {bx1, by0}, {bx1, by1}, {bx0, by1}, {bx0, by0}});
            Paths limit;
            bool saved = false;
            CNCVector* base = region ? region->Vector1 : nullptr;
            if (base) {
                // With normal polarity the outlines become a limit of their own and only the
                // region polygons remain as subjects; the result is cut to the limit afterwards.
                // Otherwise both go into the same clipping together.
                if (fNormalRuboutRegionPolarity) {
                    limit = Run(ctUnion, subjects, {}, pftPositive, pftNegative);
                    subjects.clear();
                    saved = true;
                }
                if (!base->RegionPathsOrdered) {
                    base->SetPathsOrder(base->PolyVectorInfo.Polygons);
                    base->RegionPathsOrdered = 1;
                }
                // Each path is copied, because reversing it in place would alter the region layer
                // itself.
                for (Path p : base->PolyVectorInfo.Polygons) {
                    if (fNormalRuboutRegionPolarity && p.size() >= 3)
                        ReversePath(p);
                    subjects.push_back(std::move(p));
                }
            }
            // The rectangles either select the parts of the region to clear or, with
            // fExcludeRuboutRegions, are cut out of it.
            area = Run(fExcludeRuboutRegions ? ctDifference : ctIntersection, subjects, rects);
            if (saved)
                area = Run(ctIntersection, area, limit);
        }
        if (locked)
            UnLockID(0);
    }
    // A finely divided outline (hundreds of thousands of points, as arcs
    // of a mechanical layer give) makes every later offset crawl; points
    // closer than 1/8 px change nothing a tool could follow.
    ::CleanPolygons(area, kClean / 4);

    // The insulation passes that back rubout tools.
    RuboutWidestInsulation = 0;
    // Pass 0 counts even when it is not enabled, in line with RuboutPass[0], which is filled
    // unconditionally below.
    for (int j = 7; j >= 0; --j)
        if (GTS.InsulateEnabled[j] || j == 0) {
            const double d = meridal::MilToPx(GTS.InsulateToolMil[j], dpi);
            if (d > RuboutWidestInsulation)
                RuboutWidestInsulation = d;
        }
    // These entries point at the layers' own polygons and are not copies, so those polygons must
    // not change until the waves have finished.
    RuboutPass[0] = {&layer->PolyVectorInfo.Polygons, meridal::MilToPx(GTS.InsulateToolMil[0], dpi)};
    for (int j = 1; j < 8; ++j)
        if (Vector3[j - 1] && GTS.InsulateEnabled[j])
            RuboutPass[j] = {&Vector3[j - 1]->PolyVectorInfo.Polygons,
                             meridal::MilToPx(GTS.InsulateToolMil[j], dpi)};
    for (int t = 0; t < count; ++t) {
        RUBOUT_TOOL_TABLE tool{};
        if (!meridal::RuboutTool(t, &tool))
            continue;
        layer->PolyVectorInfo.Rubout[t].RuboutDiameter = tool.diameter * dpi;
        layer->PolyVectorInfo.Rubout[t].RuboutReach = tool.diameter * dpi;
        // Insulation pass t is paired with rubout tool t. The last tool that has such a pass is
        // remembered, because the tools without one build their keep-out from its polygons.
        if (RuboutPass[t].Polygons)
            RuboutLastInsulationTool = t;
    }

    // Pass 0: an insulation rubout clears only a band round the copper.
    if (!fProcessFullRubout && ObjectType == 2 && !area.empty()) {
        const double W = InsulationRuboutWidth > 0 ? InsulationRuboutWidth * dpi
                                                   : RuboutWidestInsulation;
        RuboutInsulationWidth = W;
        // The polygons are already grown by half the tool of pass 0, so only the rest of W is
        // still missing. With W = 24 and a diameter of 8, M is 20, and 4 + 20 gives 24 px from the
        // copper. A negative M leaves the area uncut.
        const double M = W - 0.5 * RuboutPass[0].Diameter;
        if (M >= 0) {
            const uint64_t t0 = meridal::platform::NowMs();
            char diameter[64], head[128];
            CNCVector::GetToolDiameterString(diameter, sizeof diameter, W * 1000.0 / dpi);
            std::snprintf(head, sizeof head, "Insulation Rubout pass 0 (%s)", diameter);
            meridal::JobLogEntry log(head, ShortName);
            // Looks for an insulation pass at least as wide as the band. Its polygons lie half a
            // diameter from the copper, and growing them by the other half gives the far edge of
            // that pass: for 24 px, 12 + 12.25 = 24.25 px.
            int k = -1;
            for (int j = 0; j < 7; ++j)
                if (RuboutPass[j].Polygons && RuboutPass[j].Diameter >= W) {
                    k = j;
                    break;
                }
            if (k >= 0) {
                log.Progress(20);
                const Paths band =
                    Offset(layer, *RuboutPass[k].Polygons, RuboutPass[k].Diameter * 0.5 + 0.25);
                log.Progress(50);
                area = Clean(Run(ctIntersection, area, band), 3175);
                log.Progress(95);
                // Tells the fourth wave that the width limit is already in the area. In the other
                // branch it stays 0, so the hatching applies the limit itself.
                RuboutPass0Done = 1;
            } else {
                log.Progress(20);
                Paths band = Clean(Offset(layer, layer->PolyVectorInfo.Polygons, M), 3175);
                log.Progress(25);
                band.insert(band.end(), layer->PolyVectorInfo.Polygons.begin(),
                            layer->PolyVectorInfo.Polygons.end());
                area = Run(ctIntersection, area, band);
                log.Progress(50);
            }
            log.End();
            ErrorPrintf("Insulation rubout pass0: [%i ms] (%i)\n",
                        static_cast<int>(meridal::platform::NowMs() - t0),
                        static_cast<int>(area.size()));
        }
    } else {
        RuboutInsulationWidth = InsulationRuboutWidth > 0 ? InsulationRuboutWidth * dpi
                                                          : RuboutWidestInsulation;
    }

    ErrorPrintf("RUBOUT #1\n");
    StartWave(this, 17, count, true, 20);
    SetPercent(this, 25);
    for (int i = 17; i <= 33; ++i)
        Progress[i] = 100;
    ErrorPrintf("RUBOUT #2\n");
    // Slot t is compared with slot t + 1, so the last tool has no job here. The maximum keeps an
    // empty tool list from giving a negative count.
    StartWave(this, 34, std::max(0, count - 1), false, 20);
    SetPercent(this, 50);
    for (int i = 34; i <= 50; ++i)
        Progress[i] = 100;
    ErrorPrintf("RUBOUT #3\n");
    StartWave(this, 51, count, false, 0);
    SetPercent(this, 75);
    for (int i = 51; i <= 67; ++i)
        Progress[i] = 100;
    ErrorPrintf("RUBOUT #4\n");
    StartWave(this, 68, count, false, 0);

    const bool cancelled = Cancelled();
    // Keeps a recalculation pending, since this run's result is incomplete.
    if (cancelled)
        ++NeedRuboutReCalc;
    // The working polygons are read up to the end of the fourth wave and can only be dropped once
    // it has been waited for.
    layer->ClearPolyRuboutPolygonesOnly();
    for (auto& p : RuboutPaths)
        p.clear();
    SetPercent(this, 100);
    for (int i = 68; i <= 84; ++i)
        Progress[i] = 100;
    ErrorPrintf("RUBOUT END\n");
    // A cancelled run leaves partial contours behind; they are neither shown
    // nor written, and the next run must not take them for finished.
    RuboutSessionId = cancelled ? -1 : static_cast<int32_t>(run);
    ErrorPrintf("Rubout of '%s': [%i ms]\n", ShortName,
                static_cast<int>(meridal::platform::NowMs() - start));
    return true;
}

// Computes where the centre of tool t may go: far enough inside the area and outside the keep-out
// round the copper. It also leaves in RuboutPaths the part of that region along the area's border,
// from which pass 3 makes contours.
void CNCObject::PolyRuboutProc1(int t) {
    RUBOUT_TOOL_TABLE tool{};
    CNCVector* layer = Vector2;
    if (Cancelled() || !layer || !meridal::RuboutTool(t, &tool))
        return;
    const double dpi = Dpi(this);
    char head[128];
    ToolHead(head, sizeof head, "Rubout pass 1", t + 1, tool.diameter * dpi, dpi);
    meridal::JobLogEntry log(head, ShortName);
    Progress[17 + t] = 0;
    POLY_RUBOUT_STRUCT& slot = layer->PolyVectorInfo.Rubout[t];
    const double m = tool.diameter * dpi;
    slot.RuboutDiameter = m;
    slot.RuboutReach = m + 1.0;
    const Paths& area = layer->PolyVectorInfo.RuboutArea;
    // Shrinking by half the diameter keeps the edge of the tool inside the area while its centre
    // runs along the border.
    Paths O = Clean(Offset(layer, area, -0.5 * m));
    if (Cancelled())
        return;
    Paths P;
    if (RuboutPass[t].Polygons) {
        slot.RuboutReach = m;
        P = Clean(*RuboutPass[t].Polygons);
    } else {
        const int L = RuboutLastInsulationTool;
        const double w = RuboutPass[L].Diameter;
        const Paths base = RuboutPass[L].Polygons ? Clean(*RuboutPass[L].Polygons) : Paths{};
        // The base already lies w / 2 from the copper, so the sum is at least (m + 1) / 2. With w
        // = 20 and m = 60 it grows by 20.5, for 30.5 px in all; with m = 30 the first term wins
        // and it grows by 9.75.
        const double grow = 0.5 * std::max(w - 0.5, m + 1 - w * kPrecisionPct / 100.0);
        P = Clean(KeepOutOffset(base, grow));
    }
    if (fFishTailFix)
        ClearShortPaths(P, m * 2.5132741228718345);
    if (Cancelled())
        return;
    Progress[17 + t] = 50;
    slot.OffsetPaths = Clean(Run(ctDifference, O, P));
    Progress[17 + t] = 75;
    if (Cancelled())
        return;
    // R lies a full diameter inside the area. Reversed and added to it, R brings the winding to
    // zero where they overlap, so positive filling leaves only a strip. For m = 10 the allowed
    // centres in that strip lie 5 to 10 px from the border.
    Paths R = Clean(Offset(layer, O, -0.5 * slot.RuboutDiameter));
    ReverseAll(R);
    Paths subjects = R;
    subjects.insert(subjects.end(), area.begin(), area.end());
    RuboutPaths[t] = Run(ctIntersection, subjects, slot.OffsetPaths);
    ReverseAll(RuboutPaths[t]);
    Progress[17 + t] = 100;
}

// Leaves to tool t only those centres from which it clears something that tool t + 1 cannot. It
// needs OffsetPaths and RuboutReach of both slots, hence a completed first wave.
void CNCObject::PolyRuboutProc2(int t) {
    CNCVector* layer = Vector2;
    if (Cancelled() || !layer || t < 0 || t + 1 >= kRuboutSlots)
        return;
    POLY_RUBOUT_STRUCT& slot = layer->PolyVectorInfo.Rubout[t];
    const POLY_RUBOUT_STRUCT& next = layer->PolyVectorInfo.Rubout[t + 1];
    // A smaller tool whose centre is within half the difference of the diameters clears nothing
    // new. For reaches of 31 and 21 px at 1000 dpi the growth is 0.5 * (10 + 0.66) = 5.33 px.
    const double grow = 0.5 * (next.RuboutReach - slot.RuboutReach * kPrecisionPct / 100.0 +
                               meridal::MilToPx(kOffsetLimitMil, Dpi(this)));
    char head[128];
    ToolHead(head, sizeof head, "Rubout pass 2", t + 2, next.RuboutDiameter, Dpi(this));
    meridal::JobLogEntry log(head, ShortName);
    Progress[34 + t] = 0;
    const Paths covered = Clean(Offset(layer, next.OffsetPaths, grow));
    Progress[34 + t] = 50;
    if (Cancelled())
        return;
    slot.AreaPaths = Run(ctDifference, slot.OffsetPaths, covered);
    Progress[34 + t] = 100;
}

void CNCObject::PolyRuboutProc3(int t) {
    CNCVector* layer = Vector2;
    const int count = meridal::RuboutToolCount();
    if (Cancelled() || !layer || t < 0 || t >= count)
        return;
    POLY_RUBOUT_STRUCT& slot = layer->PolyVectorInfo.Rubout[t];
    char head[128];
    ToolHead(head, sizeof head, "Rubout pass 3", t + 1, slot.RuboutDiameter, Dpi(this));
    meridal::JobLogEntry log(head, ShortName);
    Progress[51 + t] = 0;
    // The last tool has no successor to subtract, so its whole border strip is used. Tools wider
    // than every insulation pass add nothing here; the fourth wave draws their border.
    if (t == count - 1) {
        if (RuboutWidestInsulation >= slot.RuboutDiameter)
            layer->PolyRubout2Paths(RuboutPaths[t], &slot.RuboutContours, true);
    } else {
        const POLY_RUBOUT_STRUCT& next = layer->PolyVectorInfo.Rubout[t + 1];
        const double grow = 0.5 * (next.RuboutDiameter -
                                   slot.RuboutDiameter * kPrecisionPct / 100.0 +
                                   meridal::MilToPx(kOffsetLimitMil, Dpi(this)));
        // The remaining sets run negatively (reversed); grown, the next one
        // is turned back so that it grows outward.
        Paths next_ = RuboutPaths[t + 1];
        ReverseAll(next_);
        Paths G = Offset(layer, next_, grow);
        Progress[51 + t] = 50;
        if (Cancelled())
            return;
        // The subject is stored reversed and is read with negative filling, while G was turned
        // back and needs positive filling. Swapping the rules would empty one of the operands.
        G = Run(ctDifference, RuboutPaths[t], G, pftNegative, pftPositive, true);
        if (slot.RuboutDiameter <= RuboutWidestInsulation)
            layer->PolyRubout2Paths(G, &slot.RuboutContours, true);
    }
    Progress[51 + t] = 100;
}

void CNCObject::PolyRuboutProc4(int t) {
    RUBOUT_TOOL_TABLE tool{};
    CNCVector* layer = Vector2;
    const int count = meridal::RuboutToolCount();
    if (Cancelled() || !layer || !meridal::RuboutTool(t, &tool))
        return;
    POLY_RUBOUT_STRUCT& slot = layer->PolyVectorInfo.Rubout[t];
    const double d = tool.diameter * Dpi(this);
    // The second wave has no job for the last tool, so its AreaPaths is never filled and it takes
    // its full centre region. Both are handed over by reference and may be changed by the
    // hatching.
    Paths& source = t == count - 1 ? slot.OffsetPaths : slot.AreaPaths;
    CalcPolyRuboutContours(t, d, source, RuboutWidestRubout, d > RuboutWidestInsulation);
    Progress[68 + t] = 100;
}

/*
 * Builds the polygons and tool-centre paths of each isolation pass, then clips each pass against
 * its next wider neighbour. PassJob fills a layer's Polygons and raises its ready flag.
 * InsulationIntersection reads the polygons of two adjacent passes and stores the clipped paths in
 * the narrower layer, and CalcCornerPrecision turns those into that layer's vectors. The changed
 * and ready flags carry state between rounds: finished work is skipped, while a job stopped midway
 * leaves its ready flag at 0 so that the next round repeats it.
 */
#include "toolpaths/IsolationJobs.h"

#include <algorithm>
#include <cstdio>

#include "foundation/Progress.h"
#include "geometry/CNCVector.h"
#include "geometry/PolyEngine.h"
#include "project/CNCObject.h"
#include "project/JobTools.h"

bool fFishTailFix = true;

namespace {

bool Cancelled() {
    return fGlobalCancel.load(std::memory_order_acquire);
}

// The size a layer was prepared with, pixels.
double ToolSize(const CNCVector* layer) {
    return layer->ToolDiameter + 0.001;
}

// One pass job: layer, its changed and ready flags, its progress entry.
void PassJob(CNCObject* c, CNCVector* layer, AtomicFlag& changed, AtomicFlag& ready, int entry,
             bool furtherPass, bool convert) {
    if (Cancelled() || !layer)
        return;
    // Skipped only when the inputs are unchanged and the last run finished; an unchanged layer
    // whose last run was stopped is still calculated.
    if (!changed && ready)
        return;
    layer->SetDIS(&c->DIS, kPassLayerIndex);
    // Drops before the polygons are rewritten and rises again only at the end, so a half-built set
    // is not taken for a finished one.
    ready = 0;
    uint8_t progress = 0;
    layer->PolyVectorProcess(&progress);
    c->Progress[entry].store(progress, std::memory_order_release);
    ClipperLib::Paths& paths = layer->PolyVectorInfo.Polygons;
    // Short loops go before the conversion, so the vectors are made without them. With a
    // ToolDiameter of 10 the limit is 2.5133 * 10.001, about 25.1 pixels.
    if (furtherPass && fFishTailFix)
        ClearShortPaths(paths, 2.5132741228718345 * ToolSize(layer));
    if (convert)
        layer->PolyVectorPaths2Vector(paths, c->Layer == 1);
    if (Cancelled()) {
        paths.clear();
        return;
    }
    changed = 0;
    ready = 1;
}

} // namespace

void ClearShortPaths(ClipperLib::Paths& paths, double length) {
    // Survivors are copied rather than moved, since paths must stay whole in case nothing is
    // dropped.
    ClipperLib::Paths kept;
    kept.reserve(paths.size());
    bool dropped = false;
    for (auto& path : paths) {
        if (CNCVector::IsShortPolyPath(path, length))
            dropped = true;
        else
            kept.push_back(path);
    }
    if (dropped)
        paths = std::move(kept);
}

void InsulationVector1(CNCObject* c) {
    PassJob(c, c->Vector1, c->Vector1Changed, c->Vector1Ready, 2, false, false);
}

void InsulationVector2(CNCObject* c) {
    PassJob(c, c->Vector2, c->Vector2Changed, c->Vector2Ready, 3, false, true);
}

void InsulationVector3(int p, CNCObject* c) {
    if (p < 0 || p >= kPassCount)
        return;
    PassJob(c, c->Vector3[p], c->Vector3Changed[p], c->Insulation3Ready[p], 6 + p, true, true);
}

void InsulationIntersection(int p, CNCObject* c) {
    if (p < 0 || p >= kPassCount || Cancelled())
        return;
    CNCVector* w = c->Vector3[p];
    // Job p pairs Vector3[p] with the next narrower layer: Vector2 for p = 0, Vector3[1] for p =
    // 2. The result is stored in the narrower one.
    CNCVector* n = p == 0 ? c->Vector2 : c->Vector3[p - 1];
    const bool nReady = p == 0 ? c->Vector2Ready : c->Insulation3Ready[p - 1];
    if (!w || !n || !nReady || !c->Insulation3Ready[p])
        return;
    const bool nRebuilt = p == 0 ? c->Gerber2Changed : c->Gerber3Changed[p - 1];
    if (!nRebuilt && !c->Gerber3Changed[p] && c->IntersectionReady[p])
        return;
    // With no enabled wider tool there is nothing to clip against: an empty result counts as
    // finished.
    if (!GTS.InsulateEnabled[p + 1] || GTS.InsulateToolPx[p + 1] <= GTS.InsulateToolPx[p]) {
        n->PolyVectorInfo.IntersectionPaths.clear();
        c->IntersectionReady[p] = 1;
        return;
    }
    char a[64], b[64], label[160];
    if (p == 0) {
        CNCVector::GetToolDiameterString(a, sizeof a, GTS.InsulateToolPx[1]);
        std::snprintf(label, sizeof label, "Insulation IS T0&T%i(%s)", 1, a);
    } else {
        CNCVector::GetToolDiameterString(a, sizeof a, GTS.InsulateToolPx[p]);
        CNCVector::GetToolDiameterString(b, sizeof b, GTS.InsulateToolPx[p + 1]);
        std::snprintf(label, sizeof label, "Insulation IS T%i(%s)&T%i(%s)", p, a, p + 1, b);
    }
    // Half the difference of the two tool sizes plus a small allowance. Sizes 20.001 and 10.001
    // with an arc precision of 0.1 give 0.5 * (10 + 0.25) = 5.125; from 0.196 upwards the
    // allowance stays at 0.49.
    const double d = 0.5 * (ToolSize(w) - ToolSize(n) * tool_path_precision_pct / 100.0 +
                            std::min(tool_offset_limit_mil, 2.5 * arc_precision_detection.load()));
    c->IntersectionReady[p] = 0;
    uint8_t progress = 0;
    ClipperLib::Paths& result = n->PolyVectorInfo.IntersectionPaths;
    // The intersection writes path tags into its clip set. The narrower
    // pass's polygons are at the same time the source set of the neighbouring
    // intersection job, which runs alongside; the tags go into a copy.
    ClipperLib::Paths clip = n->PolyVectorInfo.Polygons;
    w->PolyVectorIntersectionByRegion(clip, w->PolyVectorInfo.Polygons, result, d, d, label,
                                      &progress);
    c->Progress[20 + p].store(progress, std::memory_order_release);
    // Stop is tested after each of the two long steps. If it came, the result is emptied and
    // IntersectionReady stays 0.
    if (!Cancelled()) {
        c->CalcCornerPrecision(p);
        if (!Cancelled()) {
            c->IntersectionReady[p] = 1;
            return;
        }
    }
    result.clear();
}

bool CNCObject::CalcCornerPrecision(int i) {
    if (i < 0 || i >= kPassCount)
        return false;
    CNCVector* layer = i == 0 ? Vector2 : Vector3[i - 1];
    if (!layer)
        return false;
    ClipperLib::Paths& clipped = layer->PolyVectorInfo.IntersectionPaths;
    if (corner_precision_coef > 0.01) {
        // The clipped set stays whole, so a later change of precision filters
        // again from all of it.
        ClipperLib::Paths kept;
        CNCVector::IsPolyVectorPathsIsUseless(
            clipped, kept, corner_precision_coef * GTS.InsulateToolMil[0] * 25400.0);
        layer->PolyVectorPaths2Vector(kept, Layer == 1);
    } else {
        layer->PolyVectorPaths2Vector(clipped, Layer == 1);
    }
    return true;
}

bool CNCObject::ChangeCornerPrecision() {
    int sum = 0;
    // Only the filtering and conversion are repeated, from the stored clipped paths, so pairs
    // without a finished intersection are left out.
    for (int i = kPassCount - 1; i >= 0; --i)
        if (Vector3[i] && Vector2 && Vector2Ready && Insulation3Ready[i] && IntersectionReady[i])
            sum += CalcCornerPrecision(i) ? 1 : 0;
    return sum > 0;
}

/*
 * Turns the user's rectangles and the mechanical outlines into integer polygons that decide which
 * points are machined, and draws those polygons over the desk. AddRect, Undo and Redo change the
 * active count and then call UpdateRegions, which erases the outlines, rebuilds Regions and
 * Exclusions with Clipper and draws them again; IsInSide and Draw only read the result. Both union
 * passes select by winding direction, so the orientation of a path matters. Drawing is tied to the
 * one current object through CNCSelect and fCNCSelectShown. TRectSelect is a separate list tested
 * directly in inches.
 */
#include "project/CNCSelect.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "foundation/Tarray.h"
#include "geometry/CNCVector.h"
#include "geometry/PolyEngine.h"
#include "desk/BatchDraw.h"
#include "desk/DrawInfo.h"
#include "project/CNCObj.h"
#include "project/CNCObject.h"
#include "project/Undo.h"

using namespace ClipperLib;

TCNCSelect* CNCSelect = nullptr;
bool fCNCSelectShown = false;
bool fUseMechanicalLayerAsRegion = false;
bool fUseMechanicalLayerAsRegionCutout = false;
TRectSelect* lpRectSelect = nullptr;

namespace {

// Showing and erasing must use the same colour, because a second identical Draw is what removes
// the outlines.
constexpr uint32_t kLime = 0x00FF00;

template <typename F> void Call(const F& f) {
    if (f)
        f();
}

// Polygon units per inch, with 1000 DPI used when none is set: one inch is then 25,400,000 units.
double Scale() {
    return (::DIS.DPI > 0 ? ::DIS.DPI : 1000.0) * 25400.0;
}

// Limiting to 4.0e18 keeps the value inside both the 64-bit cast and the coordinate range Clipper
// accepts, about 4.6e18.
cInt Unit(double v) {
    const double u = std::trunc(v * Scale());
    return static_cast<cInt>(std::clamp(u, -4.0e18, 4.0e18));
}

// Corners (3,1) and (1,2) become 1, 1, 3, 2. The winding of the region paths and the inside test
// of TRectSelect both rely on this order.
RECT_DOUBLE Normalised(const RECT_DOUBLE& r) {
    return {std::min(r.x1, r.x2), std::min(r.y1, r.y2), std::max(r.x1, r.x2),
            std::max(r.y1, r.y2)};
}

// The point held in 64 bits: a point 100 inches out is 2.54e9 units.
IntPoint Rounded(double x, double y) {
    const double s = Scale();
    auto r = [](double v) {
        // Only NaN differs from itself; casting it to an integer would be undefined, so it becomes
        // 0.
        if (!(v == v))
            return cInt(0);
        return static_cast<cInt>(std::floor(std::clamp(v, -4.0e18, 4.0e18) + 0.5));
    };
    return IntPoint(r(x * s), r(y * s));
}

// The regions of the mechanical outlines on the program's side.
void AddMechanicalRegions(Clipper& c, Paths& exclusions, int side) {
    for (int32_t i = 0; i < cncObjs_Items && i < kMaxCNCObjs; ++i) {
        CNCObj* o = lpCNCObjs[i];
        if (!o || o->ObjectType != 5 || !o->Visible || !o->Content || !o->Content->Vector2)
            continue;
        // The object is put on the program's side while its outlines are read and gets its own
        // layer back at the end of the pass.
        const int32_t layer = o->Layer;
        if (layer != side)
            o->SetLayer(side);
        o->SetDIS(&::DIS);
        CNCVector* cut = o->Content->Vector2;
        const Paths& polygons = cut->PolyVectorInfo.Polygons;
        Tarray* list = cut->ArrayPolyVectorAll;
        if (list) {
            list->Lock();
            POLYLINE_VECTOR_STRUCT v;
            for (int32_t k = 0; k < list->count; ++k) {
                if (!list->GetFromIndex(k, &v) || !v.Mech.Visible || v.Mech.SourceIndex < 0 ||
                    static_cast<size_t>(v.Mech.SourceIndex) >= polygons.size())
                    continue;
                Path cleaned;
                ::CleanPolygon(polygons[static_cast<size_t>(v.Mech.SourceIndex)], cleaned, 990.6);
                if (cleaned.size() < 3)
                    continue;
                // A CutToolWidth of 100 gives r = 1,270,000 units. ClipperOffset turns a lone
                // clockwise path round before offsetting, so the sign passed below alone decides:
                // counterclockwise outlines shrink by half the tool width, others grow.
                const double r = o->DIS.CutToolWidth * 0.5 * 25400.0;
                const bool ccw = IsPolygonCCW(cleaned);
                Paths grown;
                ClipperOffset offset(2, 0.25 * 127000);
                offset.AddPath(cleaned, jtRound, etClosedPolygon);
                offset.Execute(grown, ccw ? -r : r);
                for (const Path& g : grown) {
                    Path region;
                    cut->BuildRegion(g, region);
                    if (region.size() < 3)
                        continue;
                    // A region wound opposite to its outline joins the union; one wound the same
                    // way becomes an exclusion.
                    if (IsPolygonCCW(region) != ccw)
                        c.AddPath(region, ptSubject, true);
                    else
                        exclusions.push_back(std::move(region));
                }
            }
            list->UnLock();
        }
        if (layer != side)
            o->SetLayer(layer);
    }
}

} // namespace

namespace meridal {
CNCSELECT_HOOKS& CNCSelectHooks() {
    static CNCSELECT_HOOKS hooks;
    return hooks;
}

} // namespace meridal

bool TCNCSelect::AddRect(const RECT_DOUBLE* r) {
    if (!r || Count > 127)
        return false;
    // Undo lowers Count but leaves the rectangle in its slot for Redo, so adding after an undo
    // overwrites the first undone rectangle.
    Rects[Count++] = Normalised(*r);
    MaxCount = std::max(MaxCount, Count);
    Undo_Store(20, false);
    UpdateRegions();
    return true;
}

bool TCNCSelect::UpdateRegions() {
    // The shown outlines are taken away while they are still the ones drawn.
    if (CNCSelect == this)
        HideCNCSelect();
    Exclusions.clear();
    Regions.clear();
    // On this return the outlines stay erased and both lists are empty.
    if (!fUseMechanicalLayerAsRegion && Count == 0 && !fUseMechanicalLayerAsRegionCutout)
        return false;
    const auto& h = meridal::CNCSelectHooks();
    Call(h.busyCursor);
    try {
        Clipper c;
        for (int32_t i = 0; i < Count && i < 128; ++i) {
            const RECT_DOUBLE& r = Rects[i];
            const cInt x0 = Unit(r.x1), y0 = Unit(r.y1), x1 = Unit(r.x2), y1 = Unit(r.y2);
            // With Y upwards this path runs clockwise, thanks to the normalised corners. Swapping
            // one axis would wind it positively, and pftNegative would drop it.
            Path p{{x0, y0}, {x0, y1}, {x1, y1}, {x1, y0}, {x0, y0}};
            Regions.push_back(p);
            c.AddPath(p, ptSubject, true);
        }
        const int side = h.currentProgramSide ? h.currentProgramSide() : -1;
        if (fUseMechanicalLayerAsRegion && side >= 0)
            AddMechanicalRegions(c, Exclusions, side);
        // Replaces the raw rectangles in Regions with their union, in which outer paths and holes
        // wind in opposite directions.
        c.Execute(ctUnion, Regions, pftNegative, pftPositive);
        // Holes left between regions (a ring of rectangles) are filled.
        c.Clear();
        // Turning the outer paths clockwise gives them the same winding as the holes. Inside a
        // hole the count is then -1 - 1 = -2, still negative, so the second union fills it.
        for (Path& p : Regions) {
            if (IsPolygonCCW(p))
                ReversePath(p);
            c.AddPath(p, ptSubject, true);
        }
        c.Execute(ctUnion, Regions, pftNegative, pftPositive);
    } catch (const std::exception&) {
        // After a failure IsInSide admits no point, but the steps below still run and restore the
        // cursor.
        Regions.clear();
    }
    if (CNCSelect == this)
        ShowCNCSelect();
    Call(h.arrowCursor);
    return true;
}

bool TCNCSelect::Undo() {
    if (Count < 1)
        return false;
    --Count;
    // Regions must be current before regenerate runs, because the writers test their points
    // against them.
    UpdateRegions();
    Call(meridal::CNCSelectHooks().regenerate);
    return true;
}

bool TCNCSelect::Redo() {
    if (Count >= MaxCount)
        return false;
    ++Count;
    Redo_Store(20, false);
    UpdateRegions();
    Call(meridal::CNCSelectHooks().regenerate);
    return true;
}

bool TCNCSelect::IsInSide(double x, double y) {
    const IntPoint p = Rounded(x, y);
    // Exclusions come first, so a cutout wins over a region covering it. PointInPolygon gives 1
    // inside, 0 outside and -1 on the edge, so an edge point neither excludes nor admits.
    if (fUseMechanicalLayerAsRegionCutout)
        for (size_t i = Exclusions.size(); i-- > 0;)
            if (PointInPolygon(p, Exclusions[i]) == 1)
                return false;
    for (size_t i = Regions.size(); i-- > 0;)
        if (PointInPolygon(p, Regions[i]) == 1)
            return true;
    return false;
}

bool TCNCSelect::Draw(uint32_t colour) {
    const DRAW_INFO_STRUCT& d = ::DIS;
    // Desk height in polygon units, used to flip Y. Dividing by 25400 gives desk pixels: X =
    // 50,800,000 at ZoomX 0.5 lands 1000 pixels right of the scrolled origin.
    const double top = d.DeskHeight * d.DPI * 25400.0;
    std::vector<DRAW_POINT> points;
    auto outline = [&](const Path& path, uint32_t c) {
        if (path.size() < 2)
            return;
        points.clear();
        for (const IntPoint& q : path) {
            DRAW_POINT s{};
            meridal::ScreenCoord(
                std::floor(q.X * d.ZoomX / 25400.0 + d.ScreenLeft + d.ScrollX + 0.5), s.x);
            meridal::ScreenCoord(
                std::floor((top - q.Y) * d.ZoomY / 25400.0 + d.ScreenTop + d.ScrollY + 0.5), s.y);
            points.push_back(s);
        }
        // Clipper's result paths do not repeat their first point, so the outline is closed here.
        points.push_back(points.front());
        DrawSelectionPolygone(points.data(), static_cast<int32_t>(points.size()), c);
    };
    for (const Path& p : Regions)
        outline(p, colour);
    if (fUseMechanicalLayerAsRegionCutout)
        for (const Path& p : Exclusions)
            outline(p, colour ^ 0xFFFFFFu);
    return true;
}

TCNCSelect* NewCNCSelect() {
    FreeCNCSelect();
    CNCSelect = new TCNCSelect();
    fCNCSelectShown = false;
    return CNCSelect;
}

void FreeCNCSelect() {
    // Erasing redraws the object's own polygons, so it has to come before the delete.
    HideCNCSelect();
    delete CNCSelect;
    CNCSelect = nullptr;
    fCNCSelectShown = false;
}

void HideCNCSelect() {
    // An installed hook takes over completely, and fCNCSelectShown is then not touched here.
    if (const auto& hide = meridal::CNCSelectHooks().hide) {
        hide();
        return;
    }
    if (CNCSelect && fCNCSelectShown) {
        CNCSelect->Draw(kLime);
        fCNCSelectShown = false;
    }
}

void ShowCNCSelect() {
    if (const auto& show = meridal::CNCSelectHooks().show) {
        show();
        return;
    }
    // The flag keeps drawing and erasing in strict alternation; a second Draw while shown would
    // wipe the outlines.
    if (CNCSelect && !fCNCSelectShown) {
        CNCSelect->Draw(kLime);
        fCNCSelectShown = true;
    }
}

bool TRectSelect::AddRect(const RECT_DOUBLE* r) {
    if (!r || Count > 127)
        return false;
    Rects[Count++] = Normalised(*r);
    MaxCount = std::max(MaxCount, Count);
    return true;
}

bool TRectSelect::IsInSide(double x, double y) const {
    // Needs x1 <= x2 and y1 <= y2, which AddRect ensures; with no rectangles no point is inside.
    for (int32_t i = 0; i < Count && i < 128; ++i) {
        const RECT_DOUBLE& r = Rects[i];
        if (x >= r.x1 && x <= r.x2 && y >= r.y1 && y <= r.y2)
            return true;
    }
    return false;
}

TRectSelect* NewRectSelect() {
    FreeRectSelect();
    lpRectSelect = new TRectSelect();
    return lpRectSelect;
}

void FreeRectSelect() {
    delete lpRectSelect;
    lpRectSelect = nullptr;
}

// Drawing of the objects a layer refers to: breakout tabs, holes and slots,
// pick-and-place parts and a loaded program's moves.
#include <algorithm>
#include <cmath>

#include "foundation/Tarray.h"
#include "geometry/CNCVector.h"
#include "gerber/Drill.h"
#include "interpreter/CanonRecords.h"
#include "desk/BatchDraw.h"

namespace {

// The same bit as in LayerDraw.cpp; the two definitions must be changed together.
constexpr uint32_t kThinLines = 0x4000;

bool GlobalThin() {
    return (::DIS.DisplayFlags & kThinLines) != 0;
}

int32_t Nearest(double v) {
    int32_t r = 0;
    meridal::ScreenCoord(v, r);
    return r;
}

} // namespace

// Has two uses. A negative index draws all tabs; an index of 0 or more draws nothing and asks the
// view to repaint the area of that tab.
bool CNCVector::DrawTabs(int32_t index) {
    if (!ArrayTabs)
        return false;
    const int32_t count = ArrayTabs->count;
    const double dpi = DIS.DPI;
    const auto& hooks = meridal::LayerDrawHooks();
    const bool invalidate = index >= 0;
    // With 5 tabs, index 2 covers tab 2 alone, while 7 is past the end and repaints the areas of
    // all five. With no tabs last is -1 and the loop does not run.
    const int32_t first = invalidate && index < count ? index : 0;
    const int32_t last = invalidate && index < count ? index : count - 1;
    TAB_INFO_STRUCT tab;
    for (int32_t i = first; i <= last; ++i) {
        if (!ArrayTabs->GetFromIndex(i, &tab))
            continue;
        const bool cutTool = tab.ToolId == 9;
        double w = 0;
        if (invalidate) {
            // Half the side of the repaint area, made generous so that the whole gap and the
            // tool's stroke fall inside: at 1000 DPI with a 0.02 tab and a tool width of 10 it is
            // 20 + 10 + 1 = 31.
            w = dpi * BreakoutTabSize + (cutTool ? DIS.CutToolWidth : DIS.ToolWidth) + 1.0;
        } else if (BitmapMode == 1 && !cutTool) {
            // Half the side of the drawn mark, which spans two thirds of the tool width or of the
            // tab, whichever is smaller. At 1000 DPI, a width of 10 against a tab of 0.02 gives 10
            // * 0.5 * 0.6666 = 3.333.
            w = std::min(DIS.ToolWidth / dpi, BreakoutTabSize) * dpi * 0.5 * 0.6666;
        } else {
            w = std::min(DIS.CutToolWidth / dpi, BreakoutTabSize) * dpi * 0.5 * 0.6666;
        }
        if (BitmapMode == 1 && ScaleX != 0)
            w /= ScaleX;
        const double x = tab.PX * dpi, y = tab.PY * dpi;
        if (invalidate) {
            tagRECT r = {static_cast<int32_t>(std::clamp(x - w, -1e9, 1e9)),
                         static_cast<int32_t>(std::clamp(y - w, -1e9, 1e9)),
                         static_cast<int32_t>(std::clamp(x + w, -1e9, 1e9)),
                         static_cast<int32_t>(std::clamp(y + w, -1e9, 1e9))};
            RotateRect(&r);
            tagRECT s;
            if (!LayerPoint(r.left, r.top, s.left, s.top) ||
                !LayerPoint(r.right, r.bottom, s.right, s.bottom))
                continue;
            // A mirrored layer turns top and bottom round, so the edges are put in order before
            // the rectangle is handed on.
            if (s.left > s.right)
                std::swap(s.left, s.right);
            if (s.top > s.bottom)
                std::swap(s.top, s.bottom);
            if (hooks.InvalidateScreenRect)
                hooks.InvalidateScreenRect(s);
            continue;
        }
        // Corners 0 and 1 lie opposite each other, as do 2 and 3, so the two lines below form an
        // X.
        double cx[4] = {x + w, x - w, x + w, x - w};
        double cy[4] = {y + w, y - w, y - w, y + w};
        int32_t sx[4], sy[4];
        bool ok = true;
        for (int k = 0; k < 4; ++k) {
            RotatePointAbs(cx[k], cy[k]);
            // Once one corner fails, the rest are not mapped and their sx and sy stay unset, so
            // the tab has to be skipped.
            ok = ok && LayerPoint(std::trunc(cx[k]), std::trunc(cy[k]), sx[k], sy[k]);
        }
        if (!ok)
            continue;
        SetCurrentPenColor(0x0000FF);
        SetCurrentPenWidth(GlobalThin() ? 0 : 2);
        MoveTo_Ex2(sx[0], sy[0]);
        LineTo_Ex2(sx[1], sy[1]);
        MoveTo_Ex2(sx[2], sy[2]);
        LineTo_Ex2(sx[3], sy[3]);
    }
    return true;
}

void CNCVector::DrawDrill() {
    if (!Drill || !Drill->Holes)
        return;
    const uint32_t flags = static_cast<uint32_t>(DIS.DisplayFlags);
    uint32_t c = meridal::ColorByKey(Drill->Countersink ? "Countersink" : "Drill");
    // With 0x40000 the holes are painted in the desktop colour, as if cut out of the layer.
    if (flags & 0x40000)
        c = meridal::ColorByKey("Desktop");
    const auto& hooks = meridal::LayerDrawHooks();
    // Selected holes show in their own colour. Drawing changes no G-code state.
    const bool selection = hooks.HoleSelectionCount && hooks.HoleSelectionCount() > 0;
    const uint32_t point = meridal::ColorByKey("Drill point");
    const double dpi = DIS.DPI;
    DRILL_INFO h;
    for (int32_t i = 0; Drill->Holes->GetFromIndex(i, &h); ++i) {
        if (h.State)
            continue;
        double x1 = h.StartX * dpi, y1 = h.StartY * dpi, x2 = h.EndX * dpi, y2 = h.EndY * dpi;
        RotatePoint(x1, y1);
        RotatePoint(x2, y2);
        int32_t a = 0, b = 0, e = 0, f = 0;
        // A hole is left out as a whole when either end cannot be mapped.
        if (!WalkPoint(x1, y1, a, b) || !WalkPoint(x2, y2, e, f))
            continue;
        const uint32_t colour = selection && h.Selected ? 0x00A0FF : c;
        // The diameter is in inches: 0.04 at 1000 DPI and PenScale 0.5 gives a pen 20 pixels wide.
        // When start and end coincide, the stroke below is a dot of that size; otherwise it is a
        // slot.
        const int32_t p = std::max(0, Nearest(dpi * h.Diameter * DIS.PenScale));
        if (!(flags & 0x20000)) {
            SetCurrentPenColor(colour);
            SetCurrentPenWidth(GlobalThin() ? 0 : p);
            MoveTo_Ex2(a, b);
            LineTo_Ex2(e, f);
        }
        if (flags & 0x10) {
            // With 0x20000 the filled hole above is not drawn, so the cross takes over its colour,
            // selection included, and is 3 pixels wide to stand out.
            SetCurrentPenColor((flags & 0x20000) ? colour : point);
            SetCurrentPenWidth((flags & 0x20000) && !GlobalThin() ? 3 : 0);
            // The arms reach just past the hole's edge: a 20-pixel hole has a radius of 10 and
            // arms of 11.
            const int32_t j = p / 2 + 1;
            auto cross = [&](int32_t x, int32_t y) {
                MoveTo_Ex2(x - j, y);
                LineTo_Ex2(x + j, y);
                MoveTo_Ex2(x, y - j);
                LineTo_Ex2(x, y + j);
            };
            cross(a, b);
            if (h.Slot) {
                MoveTo_Ex2(a, b);
                LineTo_Ex2(e, f);
                cross(e, f);
            }
        }
    }
}

// Replays the program's records in order with one pen. Moves store just their target, so the pen
// position carries over from record to record; nothing is drawn if the hook is empty or refuses.
void CNCVector::DrawGCode() {
    if (!GCode)
        return;
    GCODE_DRAW_DATA data;
    const auto& hooks = meridal::LayerDrawHooks();
    if (!hooks.GetGCodeDrawData || !hooks.GetGCodeDrawData(GCode, &data) || !data.Records)
        return;
    const double dpi = DIS.DPI;
    const bool cnc = meridal::ViewIsCNCLayout();
    const uint32_t traverse = meridal::ColorByKey("Traverse");
    const uint32_t feed = meridal::ColorByKey("Feed");
    // True until a record has placed the pen; the first move must place it before a line can start
    // from it.
    bool first = true;
    auto point = [&](double x, double y, int32_t& sx, int32_t& sy) {
        x *= dpi;
        y *= dpi;
        RotatePoint(x, y);
        return WalkPoint(x, y, sx, sy);
    };
    CMD_MERID_PARAMS_STRUCT r;
    for (int32_t i = 0; i < data.Records->count; ++i) {
        if (!data.Records->GetFromIndex(i, &r))
            continue;
        int32_t sx = 0, sy = 0, ex = 0, ey = 0;
        switch (r.code) {
        case meridal::kCodeStraightTraverse: {
            SetCurrentPenColor(traverse);
            SetCurrentPenWidth(0);
            if (!point(r.value[0], r.value[1], sx, sy))
                break;
            // Compared in the program's own inches, before scaling and rotation, since the window
            // is given in them. Traverses show as lines only in the CNC layout and when their
            // target is inside the window; the others just move the pen.
            const bool inside = r.value[0] >= data.MinX && r.value[0] <= data.MaxX &&
                                r.value[1] >= data.MinY && r.value[1] <= data.MaxY;
            if (!cnc || !inside) {
                MoveTo_Ex2(sx, sy);
            } else {
                if (first)
                    MoveTo_Ex2(sx, sy);
                LineTo_Ex2(sx, sy);
            }
            first = false;
            break;
        }
        case meridal::kCodeStraightFeed:
            SetCurrentPenColor(feed);
            SetCurrentPenWidth(0);
            if (point(r.value[0], r.value[1], sx, sy)) {
                if (first)
                    MoveTo_Ex2(sx, sy);
                LineTo_Ex2(sx, sy);
                first = false;
            }
            break;
        case meridal::kCodeArcFeedLine:
            SetCurrentPenColor(feed);
            SetCurrentPenWidth(0);
            if (point(r.value[0], r.value[1], sx, sy) && point(r.value[2], r.value[3], ex, ey)) {
                // This record holds both of its ends, so it does not rely on where the pen was.
                MoveTo_Ex2(sx, sy);
                LineTo_Ex2(ex, ey);
                first = false;
            }
            break;
        case meridal::kCodeArcFeed: {
            SetCurrentPenColor(feed);
            SetCurrentPenWidth(0);
            // The order is start, end, centre, as in the Arc_Ex calls below.
            double p[3][2] = {
                {r.value[0], r.value[1]}, {r.value[2], r.value[3]}, {r.value[4], r.value[5]}};
            double s[3][2];
            for (int k = 0; k < 3; ++k) {
                double x = p[k][0] * dpi, y = p[k][1] * dpi;
                RotatePoint(x, y);
                s[k][0] = x * DIS.ZoomX + ScreenLayerX;
                s[k][1] = Mirror ? ScreenLayerYUp - y * DIS.ZoomY : y * DIS.ZoomY + ScreenLayerY;
            }
            // Mirroring reverses the turning sense, as in DrawArcAIS. Direction 1 on a mirrored
            // layer becomes -1, so the ends are exchanged; a direction of 0 takes that branch with
            // or without Mirror.
            const int32_t dir = Mirror ? -r.direction : r.direction;
            if (dir <= 0)
                Arc_Ex(s[1][0], s[1][1], s[0][0], s[0][1], s[2][0], s[2][1], false, false);
            else
                Arc_Ex(s[0][0], s[0][1], s[1][0], s[1][1], s[2][0], s[2][1], false, true);
            first = false;
            break;
        }
        default:
            break;
        }
    }
}

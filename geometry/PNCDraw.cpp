// A polyline drawing on the view: each polyline as a tool-width track or an
// outline, through the batched drawing. Main thread.
#include <algorithm>
#include <cmath>

#include "foundation/ColorMap.h"
#include "foundation/Tarray.h"
#include "geometry/CNCVector.h"
#include "geometry/PNCClass.h"
#include "desk/BatchDraw.h"

namespace {

// Draws the polylines of a PNC set on the view. DrawPNCClassContours picks a pen for each polyline
// and passes its stream to DrawPNCClassRecords, which decodes the elements in order, turns inches
// into rotated dots with PNCPointToDots and draws lines and arcs. The pen position carries from
// one element to the next, so the elements must be drawn in stream order. SetPNCTextMirror has to
// run before any point is converted, because the conversion reads the two members it sets.
int32_t NearestInt(double v) { return static_cast<int32_t>(std::floor(v + 0.5)); }

} // namespace

// Both members are cleared first, so a set without text, or a view that is not mirrored, keeps its
// Y values.
void CNCVector::SetPNCTextMirror() {
    PNCTextMirror = 0;
    PNCTextMirrorSum = 0;
    // Vector text stays readable on the mirrored view: it is mirrored about
    // its own horizontal centre line.
    if (PNCClass && PNCClass->HasText() && Mirror == 1) {
        PNCTextMirror = 1;
        // Mirroring is sum minus y, which swaps the two extents. With MinY -2, MaxY -1 and 1000
        // DPI the sum is -3000, so y -2000 becomes -1000 and the reverse.
        PNCTextMirrorSum = (PNCClass->MinY + PNCClass->MaxY) * DIS.DPI;
    }
}

// Converts in place. Scaling comes before the mirror because the sum is in dots, and rotation
// comes last because the mirror line is horizontal only in the unrotated drawing.
void CNCVector::PNCPointToDots(double& x, double& y) const {
    x *= DIS.DPI;
    y *= DIS.DPI;
    if (PNCTextMirror)
        y = PNCTextMirrorSum - y;
    RotatePointAbs(x, y);
}

// Draws from the current pen position; x1 and y1 are not used, so the caller must have placed the
// pen. When LayerPoint refuses the end, the pen stays where it was.
void CNCVector::DrawPNCLineLIS_Ex(const PNCCLASS_LINE_INFO_STRUCT* line) {
    int32_t sx = 0, sy = 0;
    if (LayerPoint(line->x2, line->y2, sx, sy))
        LineTo_Ex2(sx, sy);
}

bool CNCVector::DrawPNCArcAIS(const PNCCLASS_ARC_INFO_STRUCT* a) {
    if (ClipRectValid) {
        const double r = a->Radius;
        const tagRECT box = {static_cast<int32_t>(std::clamp(a->StartX - r, -1e9, 1e9)),
                             static_cast<int32_t>(std::clamp(a->StartY - r, -1e9, 1e9)),
                             static_cast<int32_t>(std::clamp(a->StartX + r, -1e9, 1e9)),
                             static_cast<int32_t>(std::clamp(a->StartY + r, -1e9, 1e9))};
        const bool overlaps = box.left <= ClipRect.right && box.right >= ClipRect.left &&
                              box.top <= ClipRect.bottom && box.bottom >= ClipRect.top;
        if (!overlaps)
            return false;
    }
    // Maps dots to screen in doubles. With ZoomY 0.5, y 100 lands at ScreenLayerY + 50, or at
    // ScreenLayerYUp - 50 when mirrored.
    auto scr = [this](double x, double y, double& ox, double& oy) {
        ox = x * DIS.ZoomX + ScreenLayerX;
        oy = Mirror ? ScreenLayerYUp - y * DIS.ZoomY : y * DIS.ZoomY + ScreenLayerY;
    };
    double sx, sy, ex, ey, cx, cy;
    scr(a->StartX, a->StartY, sx, sy);
    scr(a->EndX, a->EndY, ex, ey);
    scr(a->CenterX, a->CenterY, cx, cy);
    if (a->FullCircle) {
        // The colour set here stays for later elements of the same polyline; DrawPNCClassContours
        // sets it again for the next one.
        if (!(DIS.DisplayFlags & 0x2000))
            SetCurrentPenColor(0x00FF00);
        // The start is passed as both ends, so the stored end of a full circle has no effect.
        Arc_Ex(sx, sy, sx, sy, cx, cy, false, true);
        return true;
    }
    // On screen the arc runs toward increasing angle from start to end
    // when its direction byte is set; the mirrored view turns it round.
    if ((a->Direction != 0) != (Mirror != 0))
        Arc_Ex(sx, sy, ex, ey, cx, cy, false, true);
    else
        Arc_Ex(ex, ey, sx, sy, cx, cy, false, false);
    return true;
}

void CNCVector::DrawPNCClassRecords(const uint8_t* stream, uint32_t length, int32_t count,
                                    bool closed) {
    if (!stream || count <= 0)
        return;
    uint32_t at = 0;
    int32_t firstX = 0, firstY = 0;
    int32_t drawn = 0;
    for (int32_t i = 0; i < count; ++i) {
        uint16_t tag = 0;
        PNCCLASS_LINE_INFO_STRUCT line;
        PNCCLASS_ARC_INFO_STRUCT arc;
        const int64_t next = meridal::ReadPNCElement(stream, length, at, &tag, &line, &arc);
        // Without a next offset the walk cannot find another element, so it stops and keeps what
        // is already drawn.
        if (next < 0)
            break;
        at = static_cast<uint32_t>(next);
        if (tag == kPNCElementLine) {
            PNCPointToDots(line.x1, line.y1);
            PNCPointToDots(line.x2, line.y2);
            // Only the first element places the pen. Later ones continue from the previous end,
            // which relies on the elements of a polyline meeting.
            if (drawn == 0 && LayerPoint(line.x1, line.y1, firstX, firstY))
                MoveTo_Ex2(firstX, firstY);
            DrawPNCLineLIS_Ex(&line);
        } else {
            PNCPointToDots(arc.StartX, arc.StartY);
            PNCPointToDots(arc.EndX, arc.EndY);
            PNCPointToDots(arc.CenterX, arc.CenterY);
            // Rotation and mirroring keep lengths, so the radius needs only the scale.
            arc.Radius *= DIS.DPI;
            if (drawn == 0 && LayerPoint(arc.StartX, arc.StartY, firstX, firstY))
                MoveTo_Ex2(firstX, firstY);
            // A rejected arc draws nothing, so the pen is moved to its end. Otherwise the next
            // line would start at the arc's start and cut across.
            if (!DrawPNCArcAIS(&arc)) {
                int32_t ex = 0, ey = 0;
                if (LayerPoint(arc.EndX, arc.EndY, ex, ey))
                    MoveTo_Ex2(ex, ey);
            }
        }
        ++drawn;
    }
    // A single element gets no closing line, since for a line it would only retrace it.
    if (closed && drawn > 1)
        LineTo_Ex2(firstX, firstY);
    EndDraw(false);
}

void CNCVector::DrawPNCClassContours(bool toolMode) {
    if (!PNCClass || !PNCClass->ArrayPolylines)
        return;
    SetPNCTextMirror();
    const uint32_t first = meridal::ColorByKey("Tool path Top");
    const uint32_t second = meridal::ColorByKey("Tool path Bottom");
    const uint32_t third = meridal::ColorByKey("Tool path 4");
    const uint32_t fourth = meridal::ColorByKey("Tool path 5");
    const uint32_t flags = static_cast<uint32_t>(DIS.DisplayFlags);
    // Rounds to the nearest whole width, 12.5 to 13, and turns a negative product into 0, the
    // width outlines use.
    const int32_t toolWidth = std::max(0, NearestInt(DIS.ToolWidth * DIS.ZoomX));
    Tarray* list = PNCClass->ArrayPolylines;
    // The record is copied into r but its Stream still points to bytes the list owns, so the lock
    // is held until the last polyline is drawn.
    list->Lock();
    for (int32_t i = 0; i < list->count; ++i) {
        POLYLINE_PNCCLASS_STRUCT r{};
        if (!list->GetFromIndex(i, &r))
            continue;
        uint32_t colour;
        int32_t width = 0;
        if (toolMode) {
            if (flags & 0x40000)
                colour = 0x008080;
            else if (flags & 0x1000)
                colour = color_map[0].color;
            else if (Mirror != 0)
                colour = second;
            else
                colour = first;
            if ((r.Mode == 1 || r.Mode == 2) && !(flags & 0x4000))
                width = toolWidth;
        } else if (flags & 0x40000) {
            colour = 0x008080;
        } else if ((flags & 0xB000) == 0xB000) {
            colour = r.Closed ? first : second;
        } else {
            colour = r.Closed ? third : fourth;
        }
        SetCurrentPenColor(colour);
        SetCurrentPenWidth(width);
        DrawPNCClassRecords(r.Stream, r.StreamLength, r.Count, r.Closed != 0);
    }
    list->UnLock();
}

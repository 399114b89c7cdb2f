// Rubout contours of the first-pass layer: conversion from polygon paths,
// their length, their drawing, the screen form of a rubout rectangle and the
// view-to-layer transform of the rectangle tools.

#include <algorithm>
#include <cmath>
#include <cstring>

#include "foundation/FarMalloc.h"
#include "foundation/Tarray.h"
#include "geometry/CNCVector.h"
#include "desk/BatchDraw.h"

namespace {
// Must stay equal to the factor the paths were built with, kPathUnitsPerLayerUnit, or contours
// come out at the wrong size.
constexpr double kUnits = 25400.0;
constexpr uint32_t kThinLines = 0x4000;
constexpr uint32_t kOutlineMode = 0x40000;

// Halves round up, so 2.5 gives 3 and -2.5 gives -2. NaN gives 0, and the clamp keeps the
// conversion within int32_t, where an overflowing cast would be undefined.
int32_t RoundPx(double v) {
    if (!(v == v))
        return 0;
    return static_cast<int32_t>(std::floor(std::clamp(v, -1.0e9, 1.0e9) + 0.5));
}

uint32_t Channel(uint32_t c, int shift) {
    return (c >> shift) & 0xFF;
}

// Colour m of n slots between the pair; withWidth chooses the wide ramp,
// the hairline ramp is darker so that it shows on top of the wide paths.
uint32_t SlotColour(uint32_t first, uint32_t second, int m, int n, bool withWidth) {
    // Each 8-bit channel is interpolated on its own, and the two ramps run in opposite directions.
    // With a = 0, b = 200 and n = 3, the wide ramp gives 150, 100, 50 for m = 0, 1, 2; the
    // hairline ramp gives 50, 100, 150, then 18, 68, 118 after the darkening. Dividing by n + 1
    // keeps both ends of the pair out of the ramp.
    uint32_t out = 0;
    for (int shift = 0; shift <= 16; shift += 8) {
        const double a = Channel(first, shift), b = Channel(second, shift);
        double v = withWidth ? std::floor(b - (m + 1) * (b - a) / (n + 1) + 0.5)
                             : std::floor(b - (n - m) * (b - a) / (n + 1) + 0.5);
        int c = static_cast<int>(std::clamp(v, 0.0, 255.0));
        if (!withWidth)
            c = c <= 32 ? 0 : c - 32;
        out |= static_cast<uint32_t>(c) << shift;
    }
    return out;
}
} // namespace

// The records own their point buffers, so these are freed before the array itself. The caller's
// pointer is nulled, which makes a second call do nothing.
void CNCVector::FreeRuboutContours(Tarray*& list) {
    if (!list)
        return;
    list->Lock();
    CONTOUR_STRUCT2D c;
    for (int32_t i = 0; i < list->count; ++i)
        if (list->GetFromIndex(i, &c) && c.points)
            __farfree_Ex2(c.points);
    list->UnLock();
    delete list;
    list = nullptr;
}

// An empty path counts as success and adds no record. The new buffer belongs to the list only once
// Insert has succeeded; until then this function must free it.
bool CNCVector::PolyRubout2Path(const ClipperLib::Path& path, Tarray* list, bool closed) {
    const size_t n = path.size();
    if (n == 0)
        return true;
    if (!list)
        return false;
    const size_t total = n + (closed ? 1 : 0);
    // At 16 bytes a point, this limit keeps the byte count within the allocator's 32-bit argument
    // and the point count within int32_t.
    if (total > 0x7FFFFFF)
        return false;
    auto* points = static_cast<CONTOUR_POINT2D*>(
        __farmalloc(static_cast<uint32_t>(total * sizeof(CONTOUR_POINT2D))));
    if (!points)
        return false;
    double x0 = 1e300, y0 = 1e300, x1 = -1e300, y1 = -1e300;
    for (size_t i = 0; i < n; ++i) {
        const double x = static_cast<double>(path[i].X) / kUnits;
        const double y = static_cast<double>(path[i].Y) / kUnits;
        points[i] = {x, y};
        x0 = std::min(x0, x);
        y0 = std::min(y0, y);
        x1 = std::max(x1, x);
        y1 = std::max(y1, y);
    }
    // With the first point repeated, the length and the drawing get the closing segment from their
    // ordinary loops.
    if (closed)
        points[n] = points[0];
    CONTOUR_STRUCT2D c;
    c.points = points;
    c.count = static_cast<int32_t>(total);
    // The points stay relative to the layer origin; only the box takes the offsets. The greatest y
    // goes into top, as the record requires.
    c.left = RoundPx(x0 + OffsetX);
    c.top = RoundPx(y1 + OffsetY);
    c.right = RoundPx(x1 + OffsetX);
    c.bottom = RoundPx(y0 + OffsetY);
    if (!list->Insert(static_cast<uint64_t>(list->count) + 1, &c)) {
        __farfree_Ex2(points);
        return false;
    }
    return true;
}

bool CNCVector::PolyRubout2Paths(const ClipperLib::Paths& paths, Tarray** list, bool closed) {
    if (!list)
        return false;
    // An existing list is appended to. If a later path fails, the records already inserted stay in
    // the list, which the caller still has to free.
    if (!*list) {
        *list = new Tarray(sizeof(CONTOUR_STRUCT2D), 1,
                           static_cast<int32_t>(std::min<size_t>(paths.size() + 1, 1 << 20)));
        if (!IsValidArray(*list)) {
            delete *list;
            *list = nullptr;
            return false;
        }
    }
    // Paths are inserted last to first, so the keys run against the order of the input.
    for (size_t i = paths.size(); i-- > 0;)
        if (!PolyRubout2Path(paths[i], *list, closed))
            return false;
    return true;
}

// Sums the straight distances between neighbouring points, in layer units. Gaps between contours
// are not counted, and a contour of one point adds nothing.
double CNCVector::CalcPolyRuboutToolPath(Tarray* list) {
    if (!list)
        return 0;
    double sum = 0;
    list->Lock();
    CONTOUR_STRUCT2D c;
    for (int32_t i = 0; i < list->count; ++i) {
        if (!list->GetFromIndex(i, &c) || !c.points || c.count < 2)
            continue;
        for (int32_t k = 1; k < c.count; ++k)
            sum += std::hypot(c.points[k].x - c.points[k - 1].x, c.points[k].y - c.points[k - 1].y);
    }
    list->UnLock();
    return sum;
}

void CNCVector::DrawPolyRubout(int32_t withWidth) {
    int n = 0;
    // Counting stops at the first slot without a finished run, so a valid slot after a gap is not
    // drawn. The count also sets the spacing of the colour ramp.
    while (n < kRuboutSlots && PolyVectorInfo.Rubout[n].ContoursValid)
        ++n;
    if (n == 0)
        return;
    const uint32_t flags = static_cast<uint32_t>(DIS.DisplayFlags);
    uint32_t first = meridal::ColorByKey(DIS.Side == 0 ? "Rubout Top from" : "Rubout Bottom from");
    uint32_t second = meridal::ColorByKey(DIS.Side == 0 ? "Rubout Top to" : "Rubout Bottom to");
    // Equal ends make the ramp flat, so all slots share one colour in this mode.
    if (flags & kOutlineMode)
        first = second = 0x8080;
    const bool wide = withWidth != 0;
    StartDraw(false);
    for (int m = 0; m < n; ++m) {
        const POLY_RUBOUT_STRUCT& slot = PolyVectorInfo.Rubout[m];
        Tarray* list = slot.RuboutContours;
        if (!list)
            continue;
        SetCurrentPenColor(SlotColour(first, second, m, n, wide));
        const bool thin = (::DIS.DisplayFlags & kThinLines) != 0;
        // Width 0 selects the hairline; otherwise the tool diameter is scaled by the zoom.
        SetCurrentPenWidth(wide && !thin ? RoundPx(slot.RuboutDiameter * DIS.ZoomX) : 0);
        list->Lock();
        CONTOUR_STRUCT2D c;
        for (int32_t i = 0; i < list->count; ++i) {
            if (!list->GetFromIndex(i, &c) || !c.points || c.count < 1)
                continue;
            if (ClipRectValid) {
                // Removes the offsets to get back to layer pixels and swaps top and bottom,
                // because the stored box holds the greatest y in top while the clip test needs the
                // smallest there.
                tagRECT box = {c.left - RoundPx(OffsetX), c.bottom - RoundPx(OffsetY),
                               c.right - RoundPx(OffsetX), c.top - RoundPx(OffsetY)};
                if (Rotated)
                    RotateRect(&box);
                if (box.right < ClipRect.left || box.left > ClipRect.right ||
                    box.bottom < ClipRect.top || box.top > ClipRect.bottom)
                    continue;
            }
            int32_t sx = 0, sy = 0;
            LayerToScreen(c.points[0].x, c.points[0].y, sx, sy);
            MoveTo_Ex2(sx, sy);
            for (int32_t k = 1; k < c.count; ++k) {
                LayerToScreen(c.points[k].x, c.points[k].y, sx, sy);
                AppendDrawPoint(sx, sy);
            }
        }
        list->UnLock();
    }
    EndDraw(false);
}

// Writes five points, so corners must have room for them; the fifth repeats the first to close the
// outline.
bool CNCVector::CalcScreen_iRectRotate(DRAW_POINT* corners, const RUBOUT_RECT* r) const {
    if (!corners || !r)
        return false;
    const double dpi = DIS.DPI > 0 ? DIS.DPI : 1000.0;
    const double sx = ScaleX > 0 ? ScaleX : 1.0, sy = ScaleY > 0 ? ScaleY : 1.0;
    const double xs[4] = {r->x0, r->x1, r->x1, r->x0};
    const double ys[4] = {r->y0, r->y0, r->y1, r->y1};
    for (int i = 0; i < 4; ++i) {
        // Rectangles are kept in the content's frame, the layer's pixels plus
        // its image offset; the layer turns about its own centre.
        double x = xs[i] * dpi / sx - OffsetX, y = ys[i] * dpi / sy - OffsetY;
        // This is the opposite turn to the one in Screen2ObjectXY; the two must change together.
        // With cosine 0 and sine 1, a point 10 right of the centre goes to 10 below it in y, (10,
        // 0) to (0, -10), and the other function brings it back.
        if (Rotated) {
            const double u = (x - RotCenterX) * RotCos + (y - RotCenterY) * RotSin + RotCenterX;
            const double v = (y - RotCenterY) * RotCos - (x - RotCenterX) * RotSin + RotCenterY;
            x = u;
            y = v;
        }
        // The fraction is dropped with the offset added back, so corners snap to whole desk pixels
        // before the zoom.
        x = std::trunc(x + OffsetX);
        y = std::trunc(y + OffsetY);
        corners[i].x = RoundPx(x * DIS.ZoomX + ScreenLayerX);
        corners[i].y = Mirror ? RoundPx(ScreenLayerYUp - y * DIS.ZoomY)
                              : RoundPx(ScreenLayerY + y * DIS.ZoomY);
    }
    corners[4] = corners[0];
    return true;
}

// Gives the upright box around the turned corners, which is larger than the rectangle itself at
// oblique angles.
bool CNCVector::CalcScreen_iRect(tagRECT* out, const RUBOUT_RECT* r) const {
    DRAW_POINT p[5];
    if (!out || !CalcScreen_iRectRotate(p, r))
        return false;
    out->left = out->right = p[0].x;
    out->top = out->bottom = p[0].y;
    for (int i = 1; i < 4; ++i) {
        out->left = std::min(out->left, p[i].x);
        out->right = std::max(out->right, p[i].x);
        out->top = std::min(out->top, p[i].y);
        out->bottom = std::max(out->bottom, p[i].y);
    }
    return true;
}

void CNCVector::Screen2ObjectXY(double& x, double& y) const {
    // The inverse of the contours' drawing (and of LayerToScreen):
    // a view point to layer pixels as the contours, tabs and rubout regions
    // hold them, the layer offset included. The points the hit tests compare
    // with are those drawn; a point without the offset lands as far off as
    // the image's margin (a click on an outline's bottom edge near its top).
    const double zx = DIS.ZoomX != 0 ? DIS.ZoomX : 1.0;
    const double zy = DIS.ZoomY != 0 ? DIS.ZoomY : 1.0;
    x = (x - ScreenLayerX) / zx;
    y = Mirror ? (ScreenLayerYUp - y) / zy : (y - ScreenLayerY) / zy;
    // Drawing turns first and zooms afterwards, so the turn is undone last. The point already
    // includes the layer offset here, so the centre needs it too.
    if (Rotated) {
        const double cx = RotCenterX + OffsetX, cy = RotCenterY + OffsetY;
        const double dx = x - cx, dy = y - cy;
        x = cx + dx * RotCos - dy * RotSin;
        y = cy + dy * RotCos + dx * RotSin;
    }
}

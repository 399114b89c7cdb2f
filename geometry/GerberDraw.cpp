// The Gerber record walk of a layer and its screen back end: record order,
// the Erased mark, rotation, region gathering, culling, and the drawing of
// each aperture type through the batched pen.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "foundation/ColorMap.h"
#include "foundation/FarMalloc.h"
#include "foundation/Tarray.h"
#include "geometry/CNCVector.h"
#include "foundation/DebugLog.h"
#include "geometry/GerberWalk.h"
#include "geometry/LayerDraw.h"
#include "geometry/PolyEngine.h"
#include "desk/BatchDraw.h"

namespace {

// Counted in points, not bytes.
constexpr int32_t kRegionPoints = 128000; // the region buffer's first size

// Test settings of the region buffer (SetRegionBufferLimits).
int32_t regionFirstSize = 0;              // 0: kRegionPoints
int32_t regionFailedGrowths = 0;          // the next growths that fail
constexpr int32_t kOutlineScratch = 1024; // outline points copied per record
constexpr uint32_t kThinLines = 0x4000;
constexpr uint32_t kToolPathsShown = 0x2000;
constexpr uint32_t kNoGerber = 0x40000;

// The region polygon being gathered, in the back end's space. The buffer
// grows past its first size; when growing fails the region is finished with
// what was gathered and the rest of it is skipped, so nothing is ever written
// past the buffer.
struct RegionBuffer {
    // Null after a failed Allocate; the walk then passes over region records, so Add is never
    // called without a buffer.
    DOUBLE_POINT* points = nullptr; // accounted heap
    int32_t size = 0, count = 0;
    bool clear = false;
    bool skipRest = false;
    // Stays set for the rest of the walk, so the back end hears of a truncated region once,
    // however many there are.
    bool reported = false;
    int32_t first = 0; // index of the region's first record
    ~RegionBuffer() { __farfree_Ex1(&points); }
    bool Allocate() {
        const int32_t first = regionFirstSize > 0 ? regionFirstSize : kRegionPoints;
        points = static_cast<DOUBLE_POINT*>(__farmalloc(first * sizeof(DOUBLE_POINT)));
        if (!points)
            return false;
        std::memset(points, 0, first * sizeof(DOUBLE_POINT));
        size = first;
        return true;
    }
    // False when the point was dropped because the buffer could not grow.
    bool Add(double x, double y) {
        // The point is dropped here too, but the failure was already returned by the call that set
        // skipRest.
        if (skipRest)
            return true;
        // A point equal to the one before it adds no edge. The comparison is exact, which suits
        // back ends that deliver whole pixels.
        if (count > 0 && points[count - 1].x == x && points[count - 1].y == y)
            return true;
        if (count >= size) {
            // Grows by half: 128000 points become 192001. The extra one makes even a buffer of
            // size 1 grow, to 2.
            const int64_t grown = int64_t(size) + size / 2 + 1;
            const bool refused = regionFailedGrowths > 0;
            if (refused)
                --regionFailedGrowths;
            // The limit keeps the byte count within int32_t, the type the reallocation is given.
            // points is replaced only on success, so the points gathered so far remain usable.
            void* p = !refused && grown < (INT32_MAX / int64_t(sizeof(DOUBLE_POINT)))
                          ? __farrealloc(points, static_cast<int32_t>(grown * sizeof(DOUBLE_POINT)))
                          : nullptr;
            if (!p) {
                skipRest = true;
                return false;
            }
            points = static_cast<DOUBLE_POINT*>(p);
            size = static_cast<int32_t>(grown);
        }
        points[count++] = {x, y};
        return true;
    }
};

} // namespace

void meridal::SetRegionBufferLimits(int32_t firstSize, int32_t failedGrowths) {
    regionFirstSize = std::max(firstSize, 0);
    regionFailedGrowths = std::max(failedGrowths, 0);
}

// Colour a is for normal shapes and b for clear ones. Fewer than one point draws nothing, which
// callers rely on when every corner was refused by WalkPoint.
void Polygon_Ex3(bool clear, uint32_t a, uint32_t b, const DRAW_POINT* points, int32_t n) {
    if (!points || n < 1)
        return;
    EndDraw(false);
    if (!clear) {
        SetCurrentBrushColor(a);
        SetCurrentPenWidth(0);
        SetCurrentPenColor(a);
        CurrentCanvas()->Polygon(points, n);
    } else if (!fMergePenDraw) {
        SetCurrentBrushColor(b);
        SetCurrentPenColor(b);
        SetCurrentPenWidth(0);
        CurrentCanvas()->Polygon(points, n);
    } else {
        // Transparent drawing: the clear shape inverts what lies under it.
        SetCurrentBrushColor(a);
        SetCurrentPenWidth(0);
        SetCurrentPenColor(b);
        InvalidatePenCache();
        SetCurrentPenMode(pmXor);
        CurrentCanvas()->Polygon(points, n);
        // The mode goes back to pmMerge and not to a saved value, because this branch runs only
        // while fMergePenDraw is set.
        SetCurrentPenMode(pmMerge);
    }
}

// Layer pixels to screen pixels: offset first, then zoom, then origin. On a mirrored layer y is
// subtracted from its own origin, ScreenOriginYUp, and so runs the other way. When false is
// returned sx may already be written, so callers must not use either value.
bool CNCVector::WalkPoint(double x, double y, int32_t& sx, int32_t& sy) const {
    const double vx = (x + OffsetX) * DIS.ZoomX + ScreenOriginX;
    const double vy = Mirror ? ScreenOriginYUp - (y + OffsetY) * DIS.ZoomY
                             : (y + OffsetY) * DIS.ZoomY + ScreenOriginY;
    return meridal::ScreenCoordTrunc(vx, sx) && meridal::ScreenCoordTrunc(vy, sy);
}

// Pen width on screen for a width in layer pixels. The thin-line bit is read from the global DIS,
// while the scale comes from the layer's own DIS; DrawVectors depends on this when it clears the
// bit for filled drawing.
int32_t CNCVector::WalkPen(double w, double widen) const {
    if (::DIS.DisplayFlags & kThinLines)
        return 0;
    int32_t p = 0;
    if (!meridal::ScreenCoord((w + widen) * DIS.PenScale, p))
        return 0;
    return std::max(p, 0);
}

// Turns a point about the rotation centre and leaves it alone on a layer that is not Rotated. The
// turn lowers the angle of a point: with RotCos 0 and RotSin 1 the offset (1, 0) becomes (0, -1).
// Angles stored in records must therefore go down by RotAngle to match.
void CNCVector::RotatePoint(double& x, double& y) const {
    if (!Rotated)
        return;
    const double dx = x - RotCenterX, dy = y - RotCenterY;
    x = RotCenterX + RotCos * dx + RotSin * dy;
    y = RotCenterY + RotCos * dy - RotSin * dx;
}

// Turns v in place, so that most drawing methods can treat it like a record of an unrotated layer.
// The outline points are written through the pointer, so the caller has to supply its own copy of
// them. The call matters on unrotated layers as well: rectangles leave it as four-corner records.
void CNCVector::RotateGerberRecord(VECTOR_INFO& v) const {
    auto rot = [this](double& x, double& y) { RotatePoint(x, y); };
    if (v.PlotMode == 0) {
        rot(v.X1, v.Y1);
        // An arc keeps its centre in X1, Y1 and its two end angles in X2, Y2, so only the centre
        // is turned as a point.
        v.X2 -= RotAngle;
        v.Y2 -= RotAngle;
        return;
    }
    switch (v.ApertureType) {
    case GERBER_AP_MACRO_CIRCLE: {
        // The offset is folded into the centre before turning and then zeroed, because the drawing
        // adds it again.
        double x = v.X1 + v.OffsetX, y = v.Y1 + v.OffsetY;
        rot(x, y);
        v.X1 = v.X2 = x;
        v.Y1 = v.Y2 = y;
        v.OffsetX = v.OffsetY = 0;
        return;
    }
    case GERBER_AP_RECTANGLE: {
        // The rectangle and its stroke become one box around the middle of the stroke. A 4 by 2
        // rectangle drawn from (0, 0) to (10, 0) gives centre (5, 0) and corners at x -7 and 7, y
        // -1 and 1. This is exact for flashes and for strokes along an axis; a diagonal stroke
        // would get the surrounding box, which is why a back end can decline the turn in
        // TurnRecord.
        const double hw = v.SizeX / 2, hh = v.SizeY / 2;
        const double dx = std::fabs(v.X2 - v.X1) / 2, dy = std::fabs(v.Y2 - v.Y1) / 2;
        const double cx[4] = {-hw - dx, dx + hw, dx + hw, -hw - dx};
        const double cy[4] = {-hh - dy, -hh - dy, dy + hh, dy + hh};
        std::memcpy(v.CornerX, cx, sizeof cx);
        std::memcpy(v.CornerY, cy, sizeof cy);
        v.X1 = v.X2 = (v.X1 + v.X2) / 2;
        v.Y1 = v.Y2 = (v.Y1 + v.Y2) / 2;
        v.ApertureType = GERBER_AP_MACRO_LINE;
        [[fallthrough]];
    }
    case GERBER_AP_MACRO_LINE: {
        // The corners are relative to the centre, so the unturned centre is kept: each corner is
        // made absolute with it, turned, and stored relative to the turned centre.
        const double ax = v.X1, ay = v.Y1;
        rot(v.X1, v.Y1);
        for (int k = 0; k < 4; ++k) {
            double x = ax + v.CornerX[k], y = ay + v.CornerY[k];
            rot(x, y);
            v.CornerX[k] = x - v.X1;
            v.CornerY[k] = y - v.Y1;
        }
        v.X2 = v.X1;
        v.Y2 = v.Y1;
        return;
    }
    case GERBER_AP_POLYGON:
        rot(v.X1, v.Y1);
        // Rotation goes up here because DrawApertureRegularPolygon subtracts it, which lowers the
        // vertex angles as RotatePoint does.
        v.Rotation += RotAngle;
        v.X2 = v.X1;
        v.Y2 = v.Y1;
        return;
    case GERBER_AP_MACRO_POLYGON: {
        double x = v.X1 + v.OffsetX, y = v.Y1 + v.OffsetY;
        rot(x, y);
        v.X1 = v.X2 = x;
        v.Y1 = v.Y2 = y;
        v.OffsetX = v.OffsetY = 0;
        v.Rotation += RotAngle;
        return;
    }
    case GERBER_AP_OUTLINE:
        if (!v.OutlinePoints)
            return;
        {
            const double ax = v.X1, ay = v.Y1;
            rot(v.X1, v.Y1);
            // Runs to OutlineCount inclusive, so the array must hold one point more than the
            // count.
            for (int32_t k = 0; k <= v.OutlineCount; ++k) {
                double x = ax + v.OutlinePoints[2 * k], y = ay + v.OutlinePoints[2 * k + 1];
                rot(x, y);
                v.OutlinePoints[2 * k] = x - v.X1;
                v.OutlinePoints[2 * k + 1] = y - v.Y1;
            }
            v.X2 = v.X1;
            v.Y2 = v.Y1;
        }
        return;
    default:
        rot(v.X1, v.Y1);
        rot(v.X2, v.Y2);
        return;
    }
}

void CNCVector::SetColor_BrushPen(bool clear, bool flash) {
    const uint32_t c = clear ? meridal::ColorByKey("Desktop")
                             : (flash ? FlashColors[DIS.Side & 3] : LayerColors[DIS.Side & 3]);
    // The index is masked with 3, so Side selects one of four colours whatever its other bits are.
    SetCurrentPenColor(c);
    SetCurrentBrushColor(c);
}

// Draws nothing when either end cannot be converted; the line is not shortened to the usable part.
void CNCVector::WalkLine(double x1, double y1, double x2, double y2) {
    int32_t a = 0, b = 0, c = 0, d = 0;
    if (!WalkPoint(x1, y1, a, b) || !WalkPoint(x2, y2, c, d))
        return;
    MoveTo_Ex2(a, b);
    LineTo_Ex2(c, d);
}

void CNCVector::WalkArc(const VECTOR_INFO& v, const VECTOR_INFO& orig) {
    // On a rotated layer the ends come from the stored record, then turned.
    const VECTOR_INFO& src = Rotated ? orig : v;
    double sx = src.X1 + src.Radius * std::cos(src.X2), sy = src.Y1 + src.Radius * std::sin(src.X2);
    double ex = src.X1 + src.Radius * std::cos(src.Y2), ey = src.Y1 + src.Radius * std::sin(src.Y2);
    double cx = src.X1, cy = src.Y1;
    if (Rotated) {
        RotatePoint(sx, sy);
        RotatePoint(ex, ey);
        RotatePoint(cx, cy);
    }
    auto scr = [this](double x, double y, double& ox, double& oy) {
        ox = (x + OffsetX) * DIS.ZoomX + ScreenOriginX;
        oy = Mirror ? ScreenOriginYUp - (y + OffsetY) * DIS.ZoomY
                    : (y + OffsetY) * DIS.ZoomY + ScreenOriginY;
    };
    double a = 0, b = 0, c = 0, d = 0, e = 0, f = 0;
    scr(sx, sy, a, b);
    scr(ex, ey, c, d);
    scr(cx, cy, e, f);
    // Flipping y reverses the sense of the sweep, so the two ends change places on a mirrored
    // layer.
    if (Mirror)
        Arc_Ex(c, d, a, b, e, f, false, true);
    else
        Arc_Ex(a, b, c, d, e, f, false, false);
}

// True when the record lies outside ClipRect and need not be drawn. The box is compared in layer
// pixels with the offset added, before zoom. Without a valid clip rectangle, and for aperture
// types 5 to 10, nothing is culled.
bool CNCVector::CullRecord(const VECTOR_INFO& v, bool fill) const {
    if (!ClipRectValid || (v.ApertureType >= 5 && v.ApertureType <= 10))
        return false;
    double mx = 0, my = 0, x0 = 0, y0 = 0, x1 = 0, y1 = 0;
    if (v.PlotMode == 0) {
        // An arc is judged by its whole circle around the centre, whatever part of it is drawn.
        mx = 2 * v.SizeX + v.SizeX / 2 + v.Radius;
        my = 2 * v.SizeX + v.SizeY / 2 + v.Radius;
        x0 = x1 = v.X1;
        y0 = y1 = v.Y1;
    } else {
        mx = v.SizeX / 2;
        my = v.SizeY / 2;
        x0 = std::min(v.X1, v.X2);
        x1 = std::max(v.X1, v.X2);
        y0 = std::min(v.Y1, v.Y2);
        y1 = std::max(v.Y1, v.Y2);
    }
    if (Rotated) {
        mx *= 2;
        my *= 2;
    }
    double grow = 0;
    if (fill)
        grow = std::floor(std::max(v.SizeX, v.SizeY) + 0.5) + 1;
    const double l = std::ceil(x0 - mx + OffsetX - 0.5) - grow;
    const double r = std::ceil(x1 + mx + OffsetX - 0.5) + grow;
    const double t = std::ceil(y0 - my + OffsetY - 0.5) - grow;
    const double b = std::ceil(y1 + my + OffsetY - 0.5) + grow;
    // Comparisons with NaN are false and would let the record through, so a box that is not finite
    // is culled here.
    if (!(std::isfinite(l) && std::isfinite(r) && std::isfinite(t) && std::isfinite(b)))
        return true;
    return r < ClipRect.left || l > ClipRect.right || b < ClipRect.top || t > ClipRect.bottom;
}

// Draws one record filled. v is the record after any turning, orig the same record before it;
// shapes whose extent depends on direction are built from orig and then turned point by point.
// widen is added to the widths of strokes, dots and arcs, not to polygons or holes.
void CNCVector::DrawRecordFill(const VECTOR_INFO& v, const VECTOR_INFO& orig, double widen) {
    const uint32_t desktop = meridal::ColorByKey("Desktop");
    const uint32_t layer = LayerColors[DIS.Side & 3];
    const uint32_t flash = FlashColors[DIS.Side & 3];
    if (v.PlotMode == 0) {
        SetCurrentPenColor(layer);
        SetCurrentPenWidth(WalkPen(v.SizeX, widen));
        WalkArc(v, orig);
        return;
    }
    const bool isFlash = v.PlotMode == 2;
    const uint32_t colour = v.Clear ? desktop : (isFlash ? flash : layer);
    const int32_t type = v.ApertureType;
    // The hole of a standard pad, drawn over it.
    const auto drawHole = [&] {
        // HoleParams 2 is a box of HoleX by HoleY, 1 a round hole drawn as a dot of diameter
        // HoleX. Both are painted in the desktop colour, so the pad has to be drawn first.
        if (v.HoleParams == 2) {
            int32_t x0 = 0, y0 = 0, x1 = 0, y1 = 0;
            if (WalkPoint(v.X1 - v.HoleX / 2, v.Y1 - v.HoleY / 2, x0, y0) &&
                WalkPoint(v.X1 + v.HoleX / 2, v.Y1 + v.HoleY / 2, x1, y1)) {
                const DRAW_POINT p[5] = {{x0, y0}, {x1, y0}, {x1, y1}, {x0, y1}, {x0, y0}};
                Polygon_Ex3(false, desktop, desktop, p, 5);
            }
        } else if (v.HoleParams == 1) {
            SetCurrentPenColor(desktop);
            SetCurrentPenWidth(WalkPen(v.HoleX, 0));
            WalkLine(v.X1, v.Y1, v.X1, v.Y1);
        }
    };
    if (type <= 2 || type > 10) {
        SetCurrentPenColor(colour);
        // Equal ends mean there is no stroke; such a record is drawn as a pad even when it is not
        // a flash.
        const bool stroke = v.X1 != v.X2 || v.Y1 != v.Y2;
        if (stroke && !isFlash) {
            SetCurrentPenWidth(WalkPen(std::min(v.SizeX, v.SizeY), widen));
            WalkLine(v.X1, v.Y1, v.X2, v.Y2);
        } else {
            // Obrounds are a line of the smaller size; circles a dot.
            double ax = orig.X1, ay = orig.Y1, bx = orig.X2, by = orig.Y2;
            if (v.SizeX > v.SizeY) {
                // The line is shortened by half the pen at each end so that the round caps reach
                // the full size. A 4 by 2 pad at (0, 0) has e = 1 and runs from (-1, 0) to (1, 0)
                // with a pen 2 wide.
                const double e = (v.SizeX - v.SizeY) / 2;
                ax -= e;
                bx += e;
                SetCurrentPenWidth(WalkPen(v.SizeY, widen));
            } else if (v.SizeY > v.SizeX) {
                const double e = (v.SizeY - v.SizeX) / 2;
                ay -= e;
                by += e;
                SetCurrentPenWidth(WalkPen(v.SizeX, widen));
            } else {
                SetCurrentPenWidth(WalkPen(v.SizeY, widen));
            }
            // The ends were lengthened along the unturned axes, so they are turned only now and
            // the long side follows the layer.
            if (Rotated) {
                RotatePoint(ax, ay);
                RotatePoint(bx, by);
            } else if (v.SizeX == v.SizeY) {
                ax = v.X1, ay = v.Y1, bx = v.X2, by = v.Y2;
            }
            WalkLine(ax, ay, bx, by);
            drawHole();
        }
        return;
    }
    SetCurrentPenColor(colour);
    switch (type) {
    case GERBER_AP_MACRO_CIRCLE:
        SetCurrentPenWidth(WalkPen(v.SizeX, widen));
        WalkLine(v.X1 + v.OffsetX, v.Y1 + v.OffsetY, v.X1 + v.OffsetX, v.Y1 + v.OffsetY);
        break;
    case GERBER_AP_RECTANGLE: {
        // A rectangle stroked along a diagonal covers the hull of the
        // rectangle at both ends, not the box around them.
        double px[8], py[8];
        const double hw = orig.SizeX / 2, hh = orig.SizeY / 2;
        const double ex[2] = {orig.X1, orig.X2}, ey[2] = {orig.Y1, orig.Y2};
        for (int e = 0; e < 2; ++e)
            for (int k = 0; k < 4; ++k) {
                // Corners 0 to 3 go around the rectangle at the first end, 4 to 7 around the one
                // at the second end.
                px[e * 4 + k] = ex[e] + ((k == 1 || k == 2) ? hw : -hw);
                py[e * 4 + k] = ey[e] + (k >= 2 ? hh : -hh);
            }
        // Convex hull (monotone chain) of the eight corners.
        int idx[8] = {0, 1, 2, 3, 4, 5, 6, 7};
        std::sort(idx, idx + 8,
                  [&](int a, int b) { return px[a] < px[b] || (px[a] == px[b] && py[a] < py[b]); });
        int hull[17];
        int h = 0;
        auto cross = [&](int o, int a, int b) {
            return (px[a] - px[o]) * (py[b] - py[o]) - (py[a] - py[o]) * (px[b] - px[o]);
        };
        for (int i = 0; i < 8; ++i) {
            // A corner that does not make a strict turn is removed, which also disposes of
            // duplicates and of points on a straight edge.
            while (h >= 2 && cross(hull[h - 2], hull[h - 1], idx[i]) <= 0)
                --h;
            hull[h++] = idx[i];
        }
        // The second pass goes back along the other side. The bound lower protects the chain
        // already built, and the pass ends at the starting corner, so the hull comes out closed. A
        // 2 by 2 square stroked from (0, 0) to (10, 10) gives six corners and the first one again,
        // h = 7.
        for (int i = 6, lower = h + 1; i >= 0; --i) {
            while (h >= lower && cross(hull[h - 2], hull[h - 1], idx[i]) <= 0)
                --h;
            hull[h++] = idx[i];
        }
        DRAW_POINT pts[17];
        int32_t n = 0;
        for (int i = 0; i < h; ++i) {
            double x = px[hull[i]], y = py[hull[i]];
            RotatePoint(x, y);
            // A refused corner leaves n as it is, so the next one overwrites its slot and the
            // polygon is drawn from the remaining corners.
            if (WalkPoint(x, y, pts[n].x, pts[n].y))
                ++n;
        }
        SetCurrentPenWidth(0);
        Polygon_Ex3(v.Clear, flash, desktop, pts, n);
        if (isFlash)
            drawHole();
        break;
    }
    case GERBER_AP_THERMAL:
        DrawApertureThermalCross(&v);
        break;
    case GERBER_AP_POLYGON:
        DrawApertureRegularPolygon(&v);
        if (isFlash)
            drawHole();
        break;
    case GERBER_AP_MACRO_POLYGON:
        DrawApertureSpecialPolygon(&v);
        break;
    case GERBER_AP_MOIRE:
        DrawApertureMoire(&v);
        break;
    case GERBER_AP_OUTLINE:
        DrawApertureOutline(&v);
        break;
    case GERBER_AP_MACRO_LINE: {
        SetCurrentPenWidth(0);
        DRAW_POINT p[5];
        int32_t n = 0;
        // k % 4 takes the first corner again at the end to close the shape.
        for (int k = 0; k <= 4; ++k)
            if (WalkPoint(v.X1 + v.CornerX[k % 4], v.Y1 + v.CornerY[k % 4], p[n].x, p[n].y))
                ++n;
        Polygon_Ex3(v.Clear, flash, desktop, p, n);
        break;
    }
    default:
        break;
    }
}

// Draws a record as hairlines: the path itself, then a cross of the aperture's size at each
// different end. Region records get the path only, in their own colour.
void CNCVector::DrawRecordOutline(const VECTOR_INFO& v, const VECTOR_INFO& orig) {
    SetCurrentPenWidth(0);
    const int32_t type = v.ApertureType;
    if (v.PlotMode != 0 && (type <= 2 || type > 10)) {
        SetCurrentPenColor(meridal::ColorByKey(v.RegionFlag ? "Polygon fill" : "Non polygon fill"));
        WalkLine(v.X1, v.Y1, v.X2, v.Y2);
    }
    if (v.PlotMode == 0) {
        SetCurrentPenColor(LayerColors[DIS.Side & 3]);
        WalkArc(v, orig);
    }
    if (v.RegionFlag)
        return;
    if (type == GERBER_AP_MACRO_LINE && Rotated)
        return;
    SetCurrentPenColor(
        meridal::ColorByKey(type >= 1 && type <= 10 ? "Gerber vector" : "Tool path top 2"));
    auto crossAt = [&](double x, double y, double ox, double oy) {
        // Arms computed on the stored record, then turned with the layer.
        double ax = ox - orig.SizeX / 2, bx = ox + orig.SizeX / 2;
        double cy = oy - orig.SizeY / 2, dy = oy + orig.SizeY / 2;
        // The arms are the full SizeX and SizeY long and meet at the record's point. On an
        // unrotated layer they are replaced by values taken from v.
        double p[4][2] = {{ax, oy}, {bx, oy}, {ox, cy}, {ox, dy}};
        if (!Rotated) {
            p[0][0] = x - v.SizeX / 2, p[0][1] = y;
            p[1][0] = x + v.SizeX / 2, p[1][1] = y;
            p[2][0] = x, p[2][1] = y - v.SizeY / 2;
            p[3][0] = x, p[3][1] = y + v.SizeY / 2;
        } else {
            for (auto& q : p)
                RotatePoint(q[0], q[1]);
        }
        WalkLine(p[0][0], p[0][1], p[1][0], p[1][1]);
        WalkLine(p[2][0], p[2][1], p[3][0], p[3][1]);
    };
    crossAt(v.X1, v.Y1, orig.X1, orig.Y1);
    if (v.PlotMode != 0 && (v.X1 != v.X2 || v.Y1 != v.Y2))
        crossAt(v.X2, v.Y2, orig.X2, orig.Y2);
}

// Walks the records in stored order and hands them to the back end, one by one or gathered into
// region polygons. Each record is prepared, kept as orig, turned if need be, and then either added
// to the open region or passed to Record. The order must hold, because a clear shape acts on what
// was drawn before it.
void meridal::WalkGerberRecords(CNCVector& layer, GerberWalkBackEnd& be) {
    Tarray* records = layer.ArrayVectorInfo;
    if (!records)
        return;
    const bool gather = be.GatherRegions();
    RegionBuffer region;
    if (gather)
        region.Allocate();
    const bool closeOnReturn = be.CloseOnReturn();
    int32_t last = -1; // index of the last region record gathered
    // Hands over the gathered polygon and empties the buffer for the next one. A single point is
    // dropped. Calling it with nothing gathered does no harm, so the walk may call it at every
    // possible end of a region. The buffer keeps its grown size.
    auto emitRegion = [&] {
        if (region.count >= 2)
            be.Region(region.points, region.count, region.clear, region.first, last);
        region.count = 0;
        region.skipRest = false;
    };
    auto add = [&](double x, double y) {
        double ox = 0, oy = 0;
        // A point the back end refuses is left out, and the polygon joins its neighbours directly.
        if (!be.RegionPoint(x, y, ox, oy))
            return;
        if (!region.Add(ox, oy) && !region.reported) {
            region.reported = true;
            be.RegionTruncated();
        }
    };
    auto closed = [&] {
        return closeOnReturn && region.count > 1 &&
               region.points[region.count - 1].x == region.points[0].x &&
               region.points[region.count - 1].y == region.points[0].y;
    };
    // Copies of outline points to turn; grows with the longest outline.
    static thread_local std::vector<double> scratch(2 * kOutlineScratch);
    VECTOR_INFO v;
    const bool passOver = be.PassOverMarked();
    const int32_t n = records->count;
    for (int32_t i = 0; i < n; ++i) {
        if (!records->GetFromIndex(i, &v))
            break;
        if (v.Erased && passOver)
            continue;
        be.Prepare(v);
        // Taken after Prepare, so orig contains the back end's changes but not the rotation.
        VECTOR_INFO orig = v;
        // Rectangles come through here on unrotated layers too, because RotateGerberRecord turns
        // them into four-corner records.
        if (layer.Rotated || v.ApertureType == GERBER_AP_RECTANGLE) {
            if (v.OutlinePoints) {
                // The stored record is never touched. Should the copy not
                // grow, the outline is taken with its first points.
                int32_t pts = std::max(v.OutlineCount + 1, 0);
                if (scratch.size() < 2 * static_cast<size_t>(pts)) {
                    try {
                        scratch.resize(2 * static_cast<size_t>(pts));
                    } catch (const std::bad_alloc&) {
                        ErrorPrintf("%s: an outline of %i points is cut to %i\n", layer.FileName,
                                    pts, static_cast<int>(scratch.size() / 2));
                    }
                    pts = std::min(pts, static_cast<int32_t>(scratch.size() / 2));
                }
                // v is a plain copy whose pointer still leads to the stored outline. It is moved
                // to the scratch copy before turning; orig keeps pointing to the unturned points.
                std::memcpy(scratch.data(), v.OutlinePoints, sizeof(double) * 2 * pts);
                v.OutlinePoints = scratch.data();
                v.OutlineCount = std::max(pts - 1, 0);
            }
            if (be.TurnRecord(v))
                layer.RotateGerberRecord(v);
        }
        if (v.RegionFlag && gather) {
            if (!region.points)
                continue;
            // The flag value 128 starts a new contour, so whatever was gathered before it is
            // finished first.
            if (v.RegionFlag == 128)
                emitRegion();
            if (region.count == 0) {
                // Polarity and first index come from the record that opens the region; later
                // records do not change them.
                region.clear = v.Clear;
                region.first = i;
            }
            last = i;
            if (v.PlotMode == 0) {
                const double t = arc_precision_detection.load();
                const double r = v.Radius;
                // Also catches NaN. Arcs this small against the tolerance add no points, and the
                // limit keeps the argument of acos below positive.
                if (!(r > 1.1 * t) || !std::isfinite(r))
                    continue;
                // acos((r - t) / r) is half the angle of a chord that strays from the circle by t,
                // so the quotient is the chord count of a full circle. With r = 100 and t = 0.5
                // that is 31.4, and adding 3 and truncating gives 34. The count is applied to the
                // arc's own sweep, so a partial arc gets shorter chords than the tolerance asks
                // for.
                double steps = std::trunc(M_PI / std::acos((r - t) / r) + 3);
                int32_t s = std::isfinite(steps) ? static_cast<int32_t>(std::min(steps, 1e6)) : 6;
                s &= ~1;
                s = std::clamp(s, 6, 499);
                const double step = (v.Y2 - v.X2) / s;
                if (step == 0 || !std::isfinite(step))
                    continue;
                auto at = [&](double a) { add(v.X1 + r * std::cos(a), v.Y1 + r * std::sin(a)); };
                if (v.ArcMode == 1) {
                    int32_t k = 0;
                    // Each angle is computed from k and not by repeated addition, so rounding
                    // errors do not pile up. The exact end angle is added after the loop, and k <=
                    // s bounds the loop should rounding keep a from reaching the end.
                    for (double a = v.X2; a < v.Y2 && k <= s; a = v.X2 + (++k) * step)
                        at(a);
                    at(v.Y2);
                } else {
                    int32_t k = 0;
                    // The other direction begins at Y2 and runs down to X2, so the points follow
                    // on from the previous record.
                    for (double a = v.Y2; a > v.X2 && k <= s; a = v.Y2 - (++k) * step)
                        at(a);
                    at(v.X2);
                }
            } else {
                // Only the first line of a region adds its start; later ones are taken to begin
                // where the previous record ended.
                if (region.count == 0)
                    add(v.X1, v.Y1);
                add(v.X2, v.Y2);
            }
            if (closed())
                emitRegion();
            continue;
        }
        // A record outside any region finishes the open one first, so that the polygon is drawn
        // before it.
        if (gather)
            emitRegion();
        be.Record(i, v, orig);
    }
    // The last region may have no record behind it to finish it.
    if (gather)
        emitRegion();
}

namespace {

// The screen back end of the walk.
class DrawBackEnd final : public GerberWalkBackEnd {
public:
    DrawBackEnd(CNCVector& layer, bool fill, double widen,
                void (CNCVector::*fillRecord)(const VECTOR_INFO&, const VECTOR_INFO&, double),
                void (CNCVector::*outlineRecord)(const VECTOR_INFO&, const VECTOR_INFO&),
                bool (CNCVector::*cull)(const VECTOR_INFO&, bool) const,
                bool (CNCVector::*point)(double, double, int32_t&, int32_t&) const)
        : layer_(layer), fill_(fill), widen_(widen), fillRecord_(fillRecord),
          outlineRecord_(outlineRecord), cull_(cull), point_(point) {}
    // Only filled drawing needs polygons. Otherwise region records reach Record one at a time and
    // are drawn as lines.
    bool GatherRegions() const override { return fill_; }
    bool TurnRecord(const VECTOR_INFO& v) const override {
        // A diagonal rectangle stroke keeps its own shape on screen.
        return !(v.ApertureType == GERBER_AP_RECTANGLE && v.PlotMode == 1 && v.X1 != v.X2 &&
                 v.Y1 != v.Y2 && !v.RegionFlag && fill_);
    }
    bool RegionPoint(double x, double y, double& ox, double& oy) override {
        int32_t sx = 0, sy = 0;
        if (!(layer_.*point_)(x, y, sx, sy))
            return false;
        // The whole pixels are stored as doubles, so neighbouring points that fall on one pixel
        // compare equal and are gathered once.
        ox = sx;
        oy = sy;
        return true;
    }
    void Region(const DOUBLE_POINT* p, int32_t n, bool clear, int32_t, int32_t) override {
        // The buffer is a member, so its memory is used again for the following regions.
        screen_.resize(n);
        for (int32_t k = 0; k < n; ++k)
            screen_[k] = {static_cast<int32_t>(p[k].x), static_cast<int32_t>(p[k].y)};
        Polygon_Ex3(clear, layer_.LayerColors[layer_.DIS.Side & 3], meridal::ColorByKey("Desktop"),
                    screen_.data(), n);
    }
    void Record(int32_t, const VECTOR_INFO& v, const VECTOR_INFO& orig) override {
        if ((layer_.*cull_)(v, fill_))
            return;
        if (fill_)
            (layer_.*fillRecord_)(v, orig, widen_);
        else
            (layer_.*outlineRecord_)(v, orig);
    }

private:
    CNCVector& layer_;
    bool fill_;
    double widen_;
    void (CNCVector::*fillRecord_)(const VECTOR_INFO&, const VECTOR_INFO&, double);
    void (CNCVector::*outlineRecord_)(const VECTOR_INFO&, const VECTOR_INFO&);
    bool (CNCVector::*cull_)(const VECTOR_INFO&, bool) const;
    bool (CNCVector::*point_)(double, double, int32_t&, int32_t&) const;
    std::vector<DRAW_POINT> screen_;
};

} // namespace

// Mode 0x10000 draws filled shapes, any other value outlines. Nothing is drawn without records or
// while the layer's kNoGerber bit is set.
void CNCVector::DrawVectors(unsigned long mode) {
    if (!ArrayVectorInfo || (DIS.DisplayFlags & kNoGerber))
        return;
    const bool fill = mode == 0x10000;
    double widen = 0;
    // Filled drawing needs real pen widths, so the thin-line bit is cleared in the global DIS
    // during the walk. The saved flags must be put back afterwards, since the change is visible to
    // all users of that global.
    const int32_t savedFlags = ::DIS.DisplayFlags;
    if (fill) {
        ::DIS.DisplayFlags &= ~kThinLines;
        widen = (savedFlags & kToolPathsShown) ? 0.1 : 0;
    } else {
        SetCurrentPenColor(meridal::ColorByKey("Gerber vector"));
    }
    DrawBackEnd be(*this, fill, widen, &CNCVector::DrawRecordFill, &CNCVector::DrawRecordOutline,
                   &CNCVector::CullRecord, &CNCVector::WalkPoint);
    meridal::WalkGerberRecords(*this, be);
    if (fill)
        ::DIS.DisplayFlags = savedFlags;
}

// Fills a box given relative to (cx, cy) and turned by a about that point, in the same sense as
// RotatePoint. Angle 0 skips the turn, so the corners stay exact.
void CNCVector::FillTurnedBar(double cx, double cy, double x0, double y0, double x1, double y1,
                              double a, bool clear) {
    const double ca = std::cos(a), sa = std::sin(a);
    const double c[4][2] = {{x0, y0}, {x1, y0}, {x1, y1}, {x0, y1}};
    DRAW_POINT p[5];
    int32_t n = 0;
    for (int k = 0; k <= 4; ++k) {
        double x = c[k % 4][0], y = c[k % 4][1];
        if (a != 0) {
            const double u = x * ca + y * sa, w = y * ca - x * sa;
            x = u;
            y = w;
        }
        if (WalkPoint(cx + x, cy + y, p[n].x, p[n].y))
            ++n;
    }
    Polygon_Ex3(clear, FlashColors[DIS.Side & 3], meridal::ColorByKey("Desktop"), p, n);
}

void CNCVector::DrawApertureRegularPolygon(const VECTOR_INFO* v) {
    // The limit of 100 leaves room in p for the closing point, which repeats the first vertex.
    const int32_t n = std::clamp(v->Vertices, 0, 100);
    if (n < 1)
        return;
    // Radius holds a diameter here. With 4 vertices, Radius 10 and Rotation 0 the corners are (5,
    // 0), (0, 5), (-5, 0) and (0, -5). Very small polygons are drawn with a radius of half a
    // pixel.
    const double r = v->Radius < 1 ? 0.5 : v->Radius / 2;
    DRAW_POINT p[101];
    int32_t m = 0;
    for (int32_t k = 0; k <= n; ++k) {
        const double a = 2 * M_PI * (k % n) / n - v->Rotation;
        if (WalkPoint(v->X1 + r * std::cos(a), v->Y1 + r * std::sin(a), p[m].x, p[m].y))
            ++m;
    }
    SetCurrentPenWidth(0);
    Polygon_Ex3(v->Clear, FlashColors[DIS.Side & 3], meridal::ColorByKey("Desktop"), p, m);
}

void CNCVector::DrawApertureSpecialPolygon(const VECTOR_INFO* v) {
    // The offset is applied to a copy because v is not to be changed. A turned record arrives with
    // the offset already folded in and zeroed, so it is not added twice.
    VECTOR_INFO c = *v;
    c.X1 += c.OffsetX;
    c.Y1 += c.OffsetY;
    DrawApertureRegularPolygon(&c);
}

void CNCVector::DrawApertureOutline(const VECTOR_INFO* v) {
    if (!v->OutlinePoints)
        return;
    const int32_t n = std::clamp(v->OutlineCount, 0, kOutlineScratch);
    if (n < 1)
        return;
    std::vector<DRAW_POINT> p;
    p.reserve(n + 1);
    for (int32_t k = 0; k <= n; ++k) {
        DRAW_POINT q;
        // The closing point is read from index 0 and not from the stored point after the last.
        const int32_t i = k % n;
        if (WalkPoint(v->X1 + v->OutlinePoints[2 * i], v->Y1 + v->OutlinePoints[2 * i + 1], q.x,
                      q.y))
            p.push_back(q);
    }
    SetCurrentPenWidth(0);
    Polygon_Ex3(v->Clear, FlashColors[DIS.Side & 3], meridal::ColorByKey("Desktop"), p.data(),
                static_cast<int32_t>(p.size()));
}

void CNCVector::DrawApertureThermalCross(const VECTOR_INFO* v) {
    const double cx = v->X1 + v->OffsetX, cy = v->Y1 + v->OffsetY;
    // The pen is centred on this radius, so the ring ends at the outer edge: Radius 10 and HoleY 2
    // give r = 4 and a ring from 3 to 5.
    const double r = (v->Radius - v->HoleY) / 2;
    SetCurrentPenColor(FlashColors[DIS.Side & 3]);
    SetCurrentPenWidth(WalkPen(v->HoleY, 0));
    double sx = 0, sy = 0, ox = 0, oy = 0;
    sx = (cx + r + OffsetX) * DIS.ZoomX + ScreenOriginX;
    ox = (cx + OffsetX) * DIS.ZoomX + ScreenOriginX;
    sy = Mirror ? ScreenOriginYUp - (cy + OffsetY) * DIS.ZoomY
                : (cy + OffsetY) * DIS.ZoomY + ScreenOriginY;
    oy = sy;
    Arc_Ex(sx, sy, sx, sy, ox, oy, false, true);
    SetCurrentPenWidth(0);
    const double g = v->CornerX[0] / 2;
    // Rotation is in degrees for this aperture, while RotAngle is in radians. The layer's turn is
    // added here because RotateGerberRecord leaves Rotation alone for this type.
    double base = v->Rotation * M_PI / 180 + (Rotated ? RotAngle : 0);
    for (int k = 0; k < 4; ++k)
        FillTurnedBar(cx, cy, 0, -g, v->Radius / 2, g, k * M_PI / 2 + base, true);
}

void CNCVector::DrawApertureMoire(const VECTOR_INFO* v) {
    const double cx = v->X1 + v->OffsetX, cy = v->Y1 + v->OffsetY;
    const uint32_t flash = FlashColors[DIS.Side & 3];
    SetCurrentPenColor(flash);
    SetCurrentPenWidth(WalkPen(v->HoleX, 0));
    const double ox = (cx + OffsetX) * DIS.ZoomX + ScreenOriginX;
    const double oy = Mirror ? ScreenOriginYUp - (cy + OffsetY) * DIS.ZoomY
                             : (cy + OffsetY) * DIS.ZoomY + ScreenOriginY;
    double r = (v->Radius - v->HoleX) / 2;
    // One ring and one gap. With Radius 20, HoleX 2 and HoleY 3 the rings have radii 9 and 4; the
    // next would be -1, so the loop ends even if Vertices asks for more.
    const double shrink = v->HoleX + v->HoleY;
    for (int32_t i = 0; i < std::min(v->Vertices, 1000) && r >= 0; ++i) {
        const double sx = ox + r * DIS.ZoomX;
        Arc_Ex(sx, oy, sx, oy, ox, oy, false, true);
        // Without a positive step the radius would never fall and the same ring would be drawn
        // again, so one is enough.
        if (!(shrink > 0))
            break;
        r -= shrink;
    }
    SetCurrentPenWidth(0);
    const double a = v->Rotation * M_PI / 180 + (Rotated ? RotAngle : 0);
    const double len = v->CornerY[0] / 2, th = v->CornerX[0] / 2;
    // The cross hair: CornerY[0] is the length of each bar and CornerX[0] its thickness, the
    // second bar a quarter turn from the first.
    FillTurnedBar(cx, cy, -len, -th, len, th, a, false);
    FillTurnedBar(cx, cy, -len, -th, len, th, a + M_PI / 2, false);
}

// The coloured preview of a drawing: every contour in the colour of its
// layer's role, drill and countersink circles in theirs, painted with
// one-pixel solid pens and no antialiasing.

#include <QPainter>
#include <QPen>
#include <algorithm>
#include <cmath>

#include "foundation/ColorMap.h"
#include "importers/DxfDrawing.h"
#include "desk/Canvas.h"

namespace {

constexpr double kPi = 3.14159265358979323846;
constexpr int kMaxArcSegments = 1000;
constexpr uint32_t kWhite = 16777215;
constexpr uint32_t kGrey = 8421504;

// Entries without a name are passed over first, as a string_view cannot be built from a null
// pointer.
uint32_t MechanicalOutside() {
    for (const COLOR_MAP_ENTRY& e : color_map)
        if (e.name && std::string_view(e.name) == "Mechanical outside")
            return e.color;
    return 0xDFDFDF;
}

// Maps drawing units to pixels: shift by the lower left corner, scale, round to the nearest pixel,
// then add the centring margin. Screen rows count downwards, so y is taken from the height: with
// height 100, scale 2, y0 0 and voff 0, y = 10 lands on row 80.
struct View {
    QPainter* p;
    double scale, x0, y0;
    int height;
    double hoff, voff;
    QPoint At(double x, double y) const {
        return QPoint(static_cast<int>(std::floor((x - x0) * scale + 0.5) + hoff),
                      static_cast<int>(height - std::floor((y - y0) * scale + 0.5) - voff));
    }
};

// One arc as a polyline; (fx, fy) and (sx, sy) in counter-clockwise order.
void Arc_Ex(const View& v, QPoint& pen, double fx, double fy, double sx, double sy, double cx,
            double cy, bool large, bool direction) {
    const double r = (std::hypot(fx - cx, fy - cy) + std::hypot(sx - cx, sy - cy)) / 2;
    double a0 = 0, a1 = 2 * kPi;
    if (!(fx == sx && fy == sy)) {
        const double c = std::hypot(sx - fx, sy - fy);
        // Law of cosines: m is the cosine of the angle between the two points seen from the
        // centre. Rounding can push it just past -1 or 1, where acos gives NaN, so the ends are
        // pinned to pi and 0.
        const double m = 1 - c * c / (2 * r * r);
        double a = m > 0.9999999999999 ? 0 : (m < -0.999999999999 ? kPi : std::acos(m));
        if (large)
            a = 2 * kPi - a;
        // The chord's direction turned back a quarter gives the middle of the counter-clockwise
        // arc. From (1, 0) to (0, 1) about the origin the chord points at 135 degrees, so b is 45,
        // and with a = 90 the arc runs from 0 to 90.
        double b = std::atan2(sy - fy, sx - fx) - kPi / 2;
        if (b < 0)
            b += 2 * kPi;
        a0 = b - a / 2;
        a1 = b + a / 2;
        if (a0 < 0)
            a0 += 2 * kPi;
        if (a1 < 0)
            a1 += 2 * kPi;
        if (a1 <= a0)
            a1 += 2 * kPi;
    }
    // One segment per 5 pixels of radius plus 10, so a radius of 100 pixels gives 30. The clamp
    // must precede the cast: a double beyond int's range has no defined conversion.
    const double segs = std::floor(v.scale * r / 5 + 0.5) + 10;
    const int n = static_cast<int>(std::clamp(std::isfinite(segs) ? segs : 10.0, 1.0,
                                              static_cast<double>(kMaxArcSegments)));
    // A clockwise arc walks the same angles backwards, so that the last point, handed back through
    // pen, is where the contour goes on.
    const double from = direction ? a0 : a1, step = (direction ? 1 : -1) * (a1 - a0) / n;
    QPolygon poly;
    poly.reserve(n + 1);
    for (int i = 0; i <= n; ++i) {
        const double ang = from + step * i;
        poly << v.At(cx + r * std::cos(ang), cy + r * std::sin(ang));
    }
    v.p->drawPolyline(poly);
    pen = poly.back();
}

} // namespace

bool DXF_CClass::Draw(QPainter* canvas, int width, int height, const DxfRoleMap& layerColours,
                      const DxfRoleMap& holes, const DxfRoleMap& countersinks,
                      const DxfRoleMap& programLayers, bool flag, const DxfRoleMap* infoLayers) {
    if (minX > maxX)
        ComputeExtents();
    const double w = maxX - minX, h = maxY - minY;
    if (!canvas || !(std::max(w, h) > 0))
        return false;
    View v{canvas, 1.0, minX, minY, height, 0, 0};
    // Leaves 16 pixels a side along the tighter direction. A 10 by 5 drawing on 232 by 232 pixels
    // gets min(20, 40) = 20, hoff 16 and voff 66. A flat drawing keeps scale 1, which avoids
    // dividing by nearly nothing.
    if (w > 1e-05 && h > 1e-05)
        v.scale = std::min((width - 32) / w, (height - 32) / h);
    v.hoff = std::max(0.0, (width - w * v.scale) / 2);
    v.voff = std::max(0.0, (height - h * v.scale) / 2);
    canvas->save();
    canvas->setRenderHint(QPainter::Antialiasing, false);
    QPen pen(TColorToQColor(MechanicalOutside()));
    pen.setWidth(1);
    pen.setStyle(Qt::SolidLine);
    canvas->setPen(pen);
    const bool greyOpen = !infoLayers && !flag;
    auto setColour = [&](uint32_t colour) {
        if (pen.color() != TColorToQColor(colour)) {
            pen.setColor(TColorToQColor(colour));
            canvas->setPen(pen);
        }
    };
    for (const DXF_ARRAY_ITEM& c : contours_) {
        if (c.elements.empty())
            continue;
        uint32_t colour = kWhite;
        uint32_t layer = kDxfNoLayer - 1; // none current
        bool haveLayer = false;
        QPoint at;
        for (size_t k = 0; k < c.elements.size(); ++k) {
            const DxfElement& e = c.elements[k];
            // The maps are searched again when the layer changes; programLayers overrides
            // layerColours, and infoLayers overrides both.
            if (!haveLayer || e.layer != layer) {
                haveLayer = true;
                layer = e.layer;
                if (auto it = layerColours.find(e.layer); it != layerColours.end())
                    colour = static_cast<uint32_t>(it->second.colour);
                if (auto it = programLayers.find(e.layer); it != programLayers.end())
                    colour = static_cast<uint32_t>(it->second.colour);
                if (infoLayers)
                    if (auto it = infoLayers->find(e.layer); it != infoLayers->end())
                        colour = static_cast<uint32_t>(it->second.colour);
            }
            // Only layerColours decides visibility: a layer found in the other maps alone is not
            // painted. Hidden elements still move at, so the next visible one starts where they
            // ended.
            const bool shown = layerColours.count(e.layer) != 0;
            const uint32_t drawColour = greyOpen && !c.closed ? kGrey : colour;
            if (e.kind == kDxfVertex) {
                const QPoint p = v.At(e.x, e.y);
                if (shown) {
                    setColour(drawColour);
                    canvas->drawLine(k == 0 ? p : at, p);
                }
                at = p;
            } else if (e.kind == kDxfCircle) {
                if (!shown) {
                    at = v.At(e.x + e.radius, e.y);
                    continue;
                }
                uint32_t cc = drawColour;
                uint64_t rk = 0;
                // These colours go by radius and layer together and replace even the grey of an
                // open contour; a key in both maps counts as a hole.
                if (e.layer != kDxfNoLayer && DxfRadiusKey(e.radius, rk)) {
                    const uint64_t key = DxfLayerCircleKey(rk, e.layer);
                    if (auto it = holes.find(key); it != holes.end())
                        cc = static_cast<uint32_t>(it->second.colour);
                    else if (auto it2 = countersinks.find(key); it2 != countersinks.end())
                        cc = static_cast<uint32_t>(it2->second.colour);
                }
                setColour(cc);
                const double px = e.x + e.radius, py = e.y;
                Arc_Ex(v, at, px, py, px, py, e.x, e.y, true, true);
            } else {
                double ex, ey, xx, xy;
                DxfArcEntry(e, ex, ey);
                DxfArcExit(e, xx, xy);
                if (!shown) {
                    at = v.At(xx, xy);
                    continue;
                }
                setColour(drawColour);
                const QPoint p = v.At(ex, ey);
                canvas->drawLine(k == 0 ? p : at, p);
                at = p;
                // Arc_Ex takes its points in counter-clockwise order, so a clockwise arc passes
                // its exit first, and false makes the walk end there.
                if (e.direction)
                    Arc_Ex(v, at, ex, ey, xx, xy, e.x, e.y, e.large, true);
                else
                    Arc_Ex(v, at, xx, xy, ex, ey, e.x, e.y, e.large, false);
            }
        }
    }
    canvas->restore();
    return true;
}

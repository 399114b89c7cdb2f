// The print back end of the record walk. Strokes are round-ended solid pens,
// filled shapes carry a one-unit outline of their own colour, and the points
// of consecutive draws are gathered into one polyline so that a long track
// costs one recorded primitive rather than one per segment. Strokes of one
// colour are held back and recorded together, one pen change per width:
// opaque strokes of one colour paint the same pixels in any order, and a
// recording that changed its pen for each pad and track between them would
// be several times larger and slower to make and to play.
#include "output/GerberPrint.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <map>

#include <QPainter>
#include <QPainterPath>
#include <QPen>

#include "foundation/Tarray.h"
#include "geometry/CNCVector.h"
#include "geometry/GerberWalk.h"
#include "geometry/PNCClass.h"
#include "geometry/PolyEngine.h"
#include "desk/DrawInfo.h"
#include "output/FlashHole.h"
#include "settings/MachineSettings.h"
#include "settings/SettingsGlobals.h"
#include "tooltables/ToolDepth.h"

namespace meridal {
bool GerberPrint_Negative = false;
bool GerberPrint_Mirror = false;
std::unique_ptr<GerberPrintMetafile> GerberPrint_HEMF;
} // namespace meridal

using P = meridal::GerberLayerPrinter;

namespace {

// Arc tolerance of printed arcs, inches.
constexpr double kPrintArcError = 0.00001;
// Device coordinates beyond this are not drawn: they cannot come from a desk.
constexpr double kMaxDevice = 1e9;

struct Recorder {
    std::unique_ptr<meridal::GerberPrintMetafile> meta;
    QPainter painter;
    int32_t penColor = -1;   // 1 dark, 0 light, -1 not set
    int32_t brushColor = -1;
    double penWidth = -1.0;  // dots of the view
    int32_t penWidthReal = 1; // device units
    QColor penReal{Qt::black};
    QColor brushReal{Qt::black};
    double dpi = 10000.0;
    std::vector<QPointF> line; // the polyline being gathered
    QPointF current;
    // Finished polylines of the pen colour, by pen width: their points one
    // after the other and the number of points of each.
    struct Strokes {
        std::vector<QPointF> points;
        std::vector<int> counts;
    };
    std::map<int32_t, Strokes> held;
    double minX = 0, minY = 0, maxX = 0, maxY = 0;
    bool any = false;

    bool Open() const { return meta && painter.isActive(); }

    void Grow(double x0, double y0, double x1, double y1) {
        if (!any) {
            minX = x0, minY = y0, maxX = x1, maxY = y1;
            any = true;
            return;
        }
        minX = std::min(minX, x0), minY = std::min(minY, y0);
        maxX = std::max(maxX, x1), maxY = std::max(maxY, y1);
    }

    QPen Pen() const {
        return QPen(penReal, penWidthReal, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
    }

    // Ends the gathered polyline and holds it back; a polyline that never
    // leaves its first point is a round dot of the pen width.
    void Flush() {
        if (line.size() >= 2 && Open()) {
            const double h = penWidthReal / 2.0;
            bool dot = true;
            double x0 = line[0].x(), y0 = line[0].y(), x1 = x0, y1 = y0;
            for (const QPointF& p : line) {
                dot = dot && p == line[0];
                x0 = std::min(x0, p.x()), y0 = std::min(y0, p.y());
                x1 = std::max(x1, p.x()), y1 = std::max(y1, p.y());
            }
            Grow(x0 - h, y0 - h, x1 + h, y1 + h);
            // The dot is the round cap of a stroke too short to see: one
            // recorded polyline, where an ellipse (or a point, which a
            // recording turns into one) costs a pen and a brush change
            // before it and after it.
            if (dot)
                line[1] = line[0] + QPointF(1.0 / 64, 0);
            const size_t n = dot ? 2 : line.size();
            Strokes& s = held[penWidthReal];
            s.points.insert(s.points.end(), line.begin(), line.begin() + static_cast<std::ptrdiff_t>(n));
            s.counts.push_back(static_cast<int>(n));
        }
        line.clear();
    }

    // Records the held strokes in the pen colour; before the colour changes
    // and before anything else is drawn over them.
    void Emit() {
        if (held.empty())
            return;
        if (Open()) {
            for (const auto& [width, s] : held) {
                painter.setPen(QPen(penReal, width, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
                const QPointF* p = s.points.data();
                for (int n : s.counts) {
                    painter.drawPolyline(p, n);
                    p += n;
                }
            }
            painter.setPen(Pen());
        }
        held.clear();
    }
};

Recorder& Rec() {
    static Recorder r;
    return r;
}

QColor Real(bool dark) {
    const bool black = dark != meridal::GerberPrint_Negative;
    return black ? QColor(Qt::black) : QColor(Qt::white);
}

double Dpi(const CNCVector& l) { return l.DIS.DPI > 0 ? l.DIS.DPI : 1000.0; }

// Inches to device units.
bool Device(double x, double y, QPointF& out) {
    const double dx = std::floor(x * meridal::GerberPrint_DPI_X + 0.5);
    double dy = std::floor(y * meridal::GerberPrint_DPI_Y + 0.5);
    if (meridal::GerberPrint_Mirror)
        dy = -dy;
    if (!(std::fabs(dx) < kMaxDevice && std::fabs(dy) < kMaxDevice))
        return false;
    out = QPointF(dx, dy);
    return true;
}

// The walk's back end: regions become filled polygons, records go to the
// layer printer.
class PrintBackEnd final : public GerberWalkBackEnd {
public:
    explicit PrintBackEnd(P& printer) : p_(printer) {}
    bool CloseOnReturn() const override { return true; }
    bool RegionPoint(double x, double y, double& ox, double& oy) override {
        ox = p_.CalcScreen_X_GerberPrint(x);
        oy = p_.CalcScreen_Y_GerberPrint(y);
        return std::isfinite(ox) && std::isfinite(oy);
    }
    void Region(const DOUBLE_POINT* points, int32_t n, bool clear, int32_t, int32_t) override {
        p_.Polygon_Ex3_GerberPrint(clear, true, false, points, n);
    }
    void Record(int32_t, const VECTOR_INFO& v, const VECTOR_INFO& orig) override {
        p_.Record(v, orig);
    }

private:
    P& p_;
};

// Points on a whole printed circle of radius r (dots at dpi): no chord
// leaves it by more than the print's arc tolerance.
int32_t PrintCirclePoints(double r, double dpi) {
    const double ri = r / dpi;
    if (!(ri > kPrintArcError))
        return 12;
    return std::clamp(static_cast<int32_t>(std::ceil(M_PI / std::acos(1 - kPrintArcError / ri))),
                      12, 2000);
}

// Points from angle a0 to a1 on a printed circle (dots), both ends included.
void PrintArcPoints(std::vector<DOUBLE_POINT>& out, double cx, double cy, double r, double a0,
                    double a1, double dpi) {
    meridal::ArcPoints(out, cx, cy, r, a0, a1,
                       [dpi](double radius) { return PrintCirclePoints(radius, dpi); });
}

} // namespace

bool meridal::GerberPrintStart(QPaintDevice*) {
    Recorder& r = Rec();
    if (r.painter.isActive())
        r.painter.end();
    r.penColor = r.brushColor = -1;
    r.penWidth = -1.0;
    r.penWidthReal = 1;
    r.penReal = r.brushReal = QColor(Qt::black);
    r.dpi = std::max(GerberPrint_DPI_X, GerberPrint_DPI_Y);
    r.line.clear();
    r.held.clear();
    r.any = false;
    r.meta = std::make_unique<GerberPrintMetafile>();
    if (!r.painter.begin(&r.meta->picture)) {
        r.meta.reset();
        return false;
    }
    r.painter.setRenderHint(QPainter::Antialiasing, false);
    r.painter.setPen(r.Pen());
    r.painter.setBrush(r.brushReal);
    return true;
}

bool meridal::GerberPrintRecording() { return Rec().Open(); }

void meridal::GerberPrintEnd() {
    Recorder& r = Rec();
    r.Flush();
    r.Emit();
    r.penColor = r.brushColor = -1;
    r.penWidth = -1.0;
    r.penReal = r.brushReal = QColor(Qt::black);
    if (!r.meta)
        return;
    if (r.painter.isActive())
        r.painter.end();
    if (r.any) {
        QRect b;
        // Edges rounded alike, so that a one-unit pen spans one unit.
        auto edge = [](double v) { return static_cast<int>(std::floor(v + 0.5)); };
        b.setCoords(edge(r.minX), edge(r.minY), edge(r.maxX), edge(r.maxY));
        r.meta->bounds = b;
        r.meta->empty = false;
        r.meta->picture.setBoundingRect(b);
    }
    GerberPrint_HEMF = std::move(r.meta);
}

int32_t meridal::GerberPrintArcSegments(double r, double a0, double a1, double dpi) {
    int32_t v = 0;
    if (r * dpi > arc_precision_detection.load() * 1.1 && r > kPrintArcError) {
        const double k = std::trunc(M_PI / std::acos((r - kPrintArcError) / r) + 3);
        int32_t kk = std::isfinite(k) ? static_cast<int32_t>(std::min(k, 1e6)) : 6;
        kk &= ~1;
        v = std::clamp(kk, 6, 499);
    }
    double f = std::fabs(a1 - a0) / (2 * M_PI);
    if (f >= 1.001)
        f -= 1;
    else if (f <= 0.001)
        f = 1.0;
    return static_cast<int32_t>(std::floor(v * f + 0.5)) + 3;
}

void meridal::PlayGerberPrint(QPainter& painter, const GerberPrintMetafile& m,
                              const QRectF& target) {
    if (m.empty)
        return;
    const QRect& b = m.bounds;
    const double bw = std::max(1, b.right() - b.left());
    const double bh = std::max(1, b.bottom() - b.top());
    painter.save();
    painter.translate(target.left(), target.top());
    painter.scale(target.width() / bw, target.height() / bh);
    painter.translate(-b.left(), -b.top());
    // Playing scales a picture by the device's resolution over the one it
    // was recorded at; the units here are the recording's own.
    if (const QPaintDevice* d = painter.device()) {
        const double dx = d->logicalDpiX(), dy = d->logicalDpiY();
        if (dx > 0 && dy > 0)
            painter.scale(m.picture.logicalDpiX() / dx, m.picture.logicalDpiY() / dy);
    }
    painter.drawPicture(0, 0, m.picture);
    painter.restore();
}

int32_t meridal::GerberPrint(CNCVector& layer, unsigned long reserved) {
    GerberLayerPrinter p(layer);
    return p.GerberPrint(reserved);
}

// ---- mappings and primitives ----

double P::CalcScreen_X_GerberPrint(double x) const {
    return (x + L.OffsetX + L.DIS.ObjectX) / Dpi(L);
}

double P::CalcScreen_Y_GerberPrint(double y) const {
    // Record Y grows downward from the desk's top; inches grow upward from
    // the desk's lower edge, lifted by its bottom margin and centre line.
    const double dpi = Dpi(L);
    return (L.DIS.DeskHeight * dpi - (y + L.OffsetY) - L.DIS.ObjectY) / dpi +
           Desk_Offset_Y_Bottom + CentralLineOffsetY;
}

void P::RotateLayerPoint(double& x, double& y) const {
    L.RotatePoint(x, y);
}

void P::SetPenColor_GerberPrint(bool dark) {
    Recorder& r = Rec();
    const int32_t d = dark ? 1 : 0;
    if (d == r.penColor)
        return;
    r.Flush();
    r.Emit();
    r.penColor = d;
    r.penReal = Real(dark);
    if (r.Open())
        r.painter.setPen(r.Pen());
}

void P::SetBrushColor_GerberPrint(bool dark) {
    Recorder& r = Rec();
    const int32_t d = dark ? 1 : 0;
    if (d == r.brushColor)
        return;
    r.Flush();
    r.brushColor = d;
    r.brushReal = Real(dark);
    if (r.Open())
        r.painter.setBrush(r.brushReal);
}

void P::SetPenWidth_GerberPrint(double w) {
    Recorder& r = Rec();
    if (w == r.penWidth)
        return;
    r.Flush();
    r.penWidth = w;
    if (!(w > 0))
        w = 0;
    const double view = ::DIS.DPI > 0 ? ::DIS.DPI : 1000.0;
    const double d = std::floor(w / view * r.dpi + 0.5);
    // Widths beyond any sheet (or not numbers) fall back to one unit.
    r.penWidthReal = d >= 1 && d < kMaxDevice ? static_cast<int32_t>(d) : 1;
    if (r.Open())
        r.painter.setPen(r.Pen());
}

void P::SetColor_BrushPen_GerberPrint(bool clear, bool) {
    SetBrushColor_GerberPrint(!clear);
    SetPenColor_GerberPrint(!clear);
}

void P::MoveTo_Ex2_GerberPrint(double x, double y) {
    Recorder& r = Rec();
    r.Flush();
    QPointF p;
    if (!Device(x, y, p))
        return;
    r.current = p;
    r.line.push_back(p);
}

void P::LineTo_Ex2_GerberPrint(double x, double y) {
    Recorder& r = Rec();
    QPointF p;
    if (!Device(x, y, p)) {
        r.Flush();
        return;
    }
    if (r.line.empty())
        r.line.push_back(r.current);
    r.line.push_back(p);
    r.current = p;
}

void P::Polygon_Ex3_GerberPrint(bool a, bool b, bool c, const DOUBLE_POINT* points, int32_t n) {
    if (!points || n < 2)
        return;
    const bool dark = a ? c : b;
    SetBrushColor_GerberPrint(dark);
    SetPenWidth_GerberPrint(0);
    SetPenColor_GerberPrint(dark);
    Recorder& r = Rec();
    r.Flush();
    std::vector<QPointF> q;
    q.reserve(static_cast<size_t>(n));
    double x0 = 0, y0 = 0, x1 = 0, y1 = 0;
    for (int32_t k = 0; k < n; ++k) {
        QPointF p;
        if (!Device(points[k].x, points[k].y, p))
            return;
        if (k == 0)
            x0 = x1 = p.x(), y0 = y1 = p.y();
        x0 = std::min(x0, p.x()), y0 = std::min(y0, p.y());
        x1 = std::max(x1, p.x()), y1 = std::max(y1, p.y());
        q.push_back(p);
    }
    if (!r.Open())
        return;
    r.Grow(x0 - 0.5, y0 - 0.5, x1 + 0.5, y1 + 0.5);
    r.Emit();
    r.painter.drawPolygon(q.data(), static_cast<int>(q.size()), Qt::OddEvenFill);
}

void P::FillDots(const std::vector<DOUBLE_POINT>& outline, bool dark,
                 const std::vector<DOUBLE_POINT>* hole, bool holeInside) {
    auto map = [this](const std::vector<DOUBLE_POINT>& dots) {
        std::vector<DOUBLE_POINT> p(dots.size());
        for (size_t k = 0; k < dots.size(); ++k)
            p[k] = {CalcScreen_X_GerberPrint(dots[k].x), CalcScreen_Y_GerberPrint(dots[k].y)};
        return p;
    };
    const std::vector<DOUBLE_POINT> out = map(outline);
    if (!hole) {
        Polygon_Ex3_GerberPrint(!dark, true, false, out.data(), static_cast<int32_t>(out.size()));
        return;
    }
    SetBrushColor_GerberPrint(dark);
    SetPenWidth_GerberPrint(0);
    SetPenColor_GerberPrint(dark);
    Recorder& r = Rec();
    r.Flush();
    QPainterPath rings[2];
    double x0 = 0, y0 = 0, x1 = 0, y1 = 0;
    bool first = true;
    for (int k = 0; k < 2; ++k) {
        const std::vector<DOUBLE_POINT> inches = k == 0 ? out : map(*hole);
        QPolygonF poly;
        for (const DOUBLE_POINT& d : inches) {
            QPointF p;
            if (!Device(d.x, d.y, p))
                return;
            if (first)
                x0 = x1 = p.x(), y0 = y1 = p.y(), first = false;
            x0 = std::min(x0, p.x()), y0 = std::min(y0, p.y());
            x1 = std::max(x1, p.x()), y1 = std::max(y1, p.y());
            poly << p;
        }
        rings[k].addPolygon(poly);
        rings[k].closeSubpath();
    }
    if (!r.Open() || first)
        return;
    // A hole inside its outline is left out by the odd-even rule; one that
    // reaches past it would print the part outside, so it is taken away.
    QPainterPath path = rings[0];
    if (holeInside) {
        path.addPath(rings[1]);
        path.setFillRule(Qt::OddEvenFill);
    } else {
        path = rings[0].subtracted(rings[1]);
    }
    r.Grow(x0 - 0.5, y0 - 0.5, x1 + 0.5, y1 + 0.5);
    r.Emit();
    r.painter.drawPath(path);
}

void P::Arc_Ex_GerberPrint(double sx, double sy, double ex, double ey, double cx, double cy, bool,
                           bool ccw) {
    double r = 0, a0 = 0, a1 = 0;
    if (sx != ex || sy != ey) {
        r = (std::hypot(sx - cx, sy - cy) + std::hypot(ex - cx, ey - cy)) / 2;
        if (!(r > 1e-6)) {
            MoveTo_Ex2_GerberPrint(sx, sy);
            LineTo_Ex2_GerberPrint(ex, ey);
            return;
        }
        a0 = std::atan2(sy - cy, sx - cx);
        a1 = std::atan2(ey - cy, ex - cx);
        if (a0 < 0)
            a0 += 2 * M_PI;
        if (a1 < 0)
            a1 += 2 * M_PI;
        if (a1 <= a0)
            a1 += 2 * M_PI;
    } else {
        r = std::hypot(sx - cx, sy - cy);
        if (!(r >= 1e-6)) {
            MoveTo_Ex2_GerberPrint(cx, cy);
            LineTo_Ex2_GerberPrint(cx, cy);
            return;
        }
        a0 = 0;
        a1 = 2 * M_PI;
    }
    if (!std::isfinite(r) || !std::isfinite(a0) || !std::isfinite(a1))
        return;
    const int32_t m = GerberPrintArcSegments(r, a0, a1, Dpi(L));
    const double step = (a1 - a0) / m;
    if (ccw) {
        MoveTo_Ex2_GerberPrint(cx + r * std::cos(a0), cy + r * std::sin(a0));
        for (int32_t k = 1; k <= m; ++k)
            LineTo_Ex2_GerberPrint(cx + r * std::cos(a0 + k * step), cy + r * std::sin(a0 + k * step));
    } else {
        MoveTo_Ex2_GerberPrint(cx + r * std::cos(a1), cy + r * std::sin(a1));
        for (int32_t k = 1; k <= m; ++k)
            LineTo_Ex2_GerberPrint(cx + r * std::cos(a1 - k * step), cy + r * std::sin(a1 - k * step));
    }
}

// ---- shapes ----

void P::DrawApertureRegularPolygon_GerberPrint(const VECTOR_INFO* v) {
    const int32_t n = std::min(v->Vertices, 100);
    if (n < 1)
        return;
    const double r = v->Radius < 1 ? 0.5 : v->Radius / 2;
    std::vector<DOUBLE_POINT> p;
    for (int32_t k = 0; k <= n; ++k) {
        const double a = 2 * M_PI * (k % n) / n - v->Rotation;
        p.push_back({v->X1 + r * std::cos(a), v->Y1 + r * std::sin(a)});
    }
    FillDots(p, !v->Clear);
}

void P::DrawApertureSpecialPolygon_GerberPrint(const VECTOR_INFO* v) {
    VECTOR_INFO c = *v;
    c.X1 += c.OffsetX;
    c.Y1 += c.OffsetY;
    DrawApertureRegularPolygon_GerberPrint(&c);
}

void P::DrawApertureOutline_GerberPrint(const VECTOR_INFO* v) {
    if (!v->OutlinePoints)
        return;
    const int32_t n = std::min(v->OutlineCount, 1024);
    if (n < 1)
        return;
    std::vector<DOUBLE_POINT> p;
    for (int32_t k = 0; k <= n; ++k) {
        const int32_t i = k % n;
        p.push_back({v->X1 + v->OutlinePoints[2 * i], v->Y1 + v->OutlinePoints[2 * i + 1]});
    }
    FillDots(p, !v->Clear);
}

namespace {

// A bar from (x0, y0) to (x1, y1) in its own frame, turned by a and placed
// at (cx, cy), dots, first corner repeated.
std::vector<DOUBLE_POINT> TurnedBar(double cx, double cy, double x0, double y0, double x1,
                                    double y1, double a) {
    const double ca = std::cos(a), sa = std::sin(a);
    const double c[4][2] = {{x0, y0}, {x1, y0}, {x1, y1}, {x0, y1}};
    std::vector<DOUBLE_POINT> p;
    for (int k = 0; k <= 4; ++k) {
        const double x = c[k % 4][0], y = c[k % 4][1];
        p.push_back({cx + x * ca + y * sa, cy + y * ca - x * sa});
    }
    return p;
}

} // namespace

void P::DrawApertureMoire_GerberPrint(const VECTOR_INFO* v) {
    const double cx = v->X1 + v->OffsetX, cy = v->Y1 + v->OffsetY;
    double r = (v->Radius - v->HoleX) / 2;
    const double shrink = v->HoleX + v->HoleY;
    SetPenColor_GerberPrint(true);
    SetPenWidth_GerberPrint(v->HoleX);
    const double mx = CalcScreen_X_GerberPrint(cx), my = CalcScreen_Y_GerberPrint(cy);
    for (int32_t i = 0; i < std::min(v->Vertices, 1000) && r >= 0; ++i) {
        const double px = CalcScreen_X_GerberPrint(cx + r);
        Arc_Ex_GerberPrint(px, my, px, my, mx, my, false, false);
        if (!(shrink > 0))
            break;
        r -= shrink;
    }
    const double a = v->Rotation * M_PI / 180 + (L.Rotated ? L.RotAngle : 0);
    const double len = v->CornerY[0] / 2, th = v->CornerX[0] / 2;
    FillDots(TurnedBar(cx, cy, -len, -th, len, th, a), true);
    FillDots(TurnedBar(cx, cy, -len, -th, len, th, a + M_PI / 2), true);
}

void P::DrawApertureThermalCross_GerberPrint(const VECTOR_INFO* v) {
    // Four ring segments between the gaps: the gaps stay open over whatever
    // lies beneath, and the ring keeps the polarity in force.
    const double cx = v->X1 + v->OffsetX, cy = v->Y1 + v->OffsetY;
    const double ro = v->Radius / 2, ri = std::max(0.0, ro - v->HoleY);
    const double g = std::max(0.0, v->CornerX[0] / 2);
    if (!(ro > 0) || !(g < ro * M_SQRT1_2))
        return;
    const double dpi = Dpi(L);
    const double base = v->Rotation * M_PI / 180 + (L.Rotated ? L.RotAngle : 0);
    const double ca = std::cos(base), sa = std::sin(base);
    for (int q = 0; q < 4; ++q) {
        std::vector<DOUBLE_POINT> local;
        const double q0 = q * M_PI / 2, q1 = q0 + M_PI / 2;
        const double ao = std::asin(g / ro);
        PrintArcPoints(local, 0, 0, ro, q0 + ao, q1 - ao, dpi);
        if (ri > 0 && g < ri * M_SQRT1_2) {
            const double ai = std::asin(g / ri);
            PrintArcPoints(local, 0, 0, ri, q1 - ai, q0 + ai, dpi);
        } else {
            const double m = q0 + M_PI / 4;
            local.push_back({g * M_SQRT2 * std::cos(m), g * M_SQRT2 * std::sin(m)});
        }
        local.push_back(local.front());
        std::vector<DOUBLE_POINT> p;
        for (const DOUBLE_POINT& k : local)
            p.push_back({cx + k.x * ca + k.y * sa, cy + k.y * ca - k.x * sa});
        FillDots(p, v->Dark != 0);
    }
}

// ---- records ----

namespace {

// A flash whose hole the reader opens: its outline less the hole, turned
// with the layer, in the record's polarity.
void HoledFlash(P& l, const VECTOR_INFO& v, const VECTOR_INFO& orig) {
    const double dpi = Dpi(l.L);
    std::vector<DOUBLE_POINT> outline, hole;
    if (!meridal::FlashHoleRings(
            orig, [dpi](double r) { return PrintCirclePoints(r, dpi); }, outline, hole))
        return;
    const bool inside = meridal::FlashHoleInside(orig, outline);
    for (std::vector<DOUBLE_POINT>* ring : {&outline, &hole})
        for (DOUBLE_POINT& q : *ring)
            l.RotateLayerPoint(q.x, q.y);
    l.FillDots(outline, !v.Clear, &hole, inside);
}

void MoveDots(P& l, double x, double y) {
    l.MoveTo_Ex2_GerberPrint(l.CalcScreen_X_GerberPrint(x), l.CalcScreen_Y_GerberPrint(y));
}
void LineDots(P& l, double x, double y) {
    l.LineTo_Ex2_GerberPrint(l.CalcScreen_X_GerberPrint(x), l.CalcScreen_Y_GerberPrint(y));
}

void BasicRecord(P& l, const VECTOR_INFO& v, const VECTOR_INFO& orig) {
    const bool stroke = v.X1 != v.X2 || v.Y1 != v.Y2;
    if (stroke && v.PlotMode != 2) {
        l.SetPenWidth_GerberPrint(std::min(v.SizeX, v.SizeY));
        MoveDots(l, v.X1, v.Y1);
        LineDots(l, v.X2, v.Y2);
        return;
    }
    double ax = orig.X1, ay = orig.Y1, bx = orig.X2, by = orig.Y2;
    double d = v.SizeX;
    if (v.SizeX > v.SizeY) {
        const double e = (v.SizeX - v.SizeY) / 2;
        ax -= e;
        bx += e;
        d = v.SizeY;
    } else if (v.SizeY > v.SizeX) {
        const double e = (v.SizeY - v.SizeX) / 2;
        ay -= e;
        by += e;
        d = v.SizeX;
    }
    l.RotateLayerPoint(ax, ay);
    l.RotateLayerPoint(bx, by);
    l.SetPenWidth_GerberPrint(d);
    MoveDots(l, ax, ay);
    LineDots(l, bx, by);
}

} // namespace

void P::Record(const VECTOR_INFO& v, const VECTOR_INFO& orig) {
    const int32_t type = v.ApertureType;
    if (v.PlotMode == 0) {
        // The arc takes the record's polarity like every other stroke.
        SetPenColor_GerberPrint(!v.Clear);
        SetPenWidth_GerberPrint(v.SizeX);
        const double r = v.Radius;
        const double sx = v.X1 + r * std::cos(v.X2), sy = v.Y1 + r * std::sin(v.X2);
        const double ex = v.X1 + r * std::cos(v.Y2), ey = v.Y1 + r * std::sin(v.Y2);
        // The inch mapping flips Y: from the end angle round to the start
        // traces the record's arc.
        Arc_Ex_GerberPrint(CalcScreen_X_GerberPrint(ex), CalcScreen_Y_GerberPrint(ey),
                           CalcScreen_X_GerberPrint(sx), CalcScreen_Y_GerberPrint(sy),
                           CalcScreen_X_GerberPrint(v.X1), CalcScreen_Y_GerberPrint(v.Y1), false,
                           true);
        return;
    }
    SetPenColor_GerberPrint(!v.Clear);
    // A circle, obround, rectangle or polygon whose hole the reader opens,
    // turned or not.
    if (meridal::FlashOpensHole(orig)) {
        HoledFlash(*this, v, orig);
        return;
    }
    if (type <= GERBER_AP_OBROUND || type > GERBER_AP_MACRO_LINE) {
        BasicRecord(*this, v, orig);
        return;
    }
    switch (type) {
    case GERBER_AP_MACRO_CIRCLE:
        SetPenWidth_GerberPrint(v.SizeX);
        MoveDots(*this, v.X1 + v.OffsetX, v.Y1 + v.OffsetY);
        LineDots(*this, v.X1 + v.OffsetX, v.Y1 + v.OffsetY);
        break;
    case GERBER_AP_RECTANGLE:
        SetPenWidth_GerberPrint(0);
        SetColor_BrushPen_GerberPrint(v.Clear, false);
        break;
    case GERBER_AP_MACRO_LINE: {
        std::vector<DOUBLE_POINT> p;
        for (int k = 0; k <= 4; ++k)
            p.push_back({v.X1 + v.CornerX[k % 4], v.Y1 + v.CornerY[k % 4]});
        FillDots(p, !v.Clear);
        break;
    }
    case GERBER_AP_THERMAL:
        DrawApertureThermalCross_GerberPrint(&v);
        break;
    case GERBER_AP_POLYGON:
        DrawApertureRegularPolygon_GerberPrint(&v);
        break;
    case GERBER_AP_MACRO_POLYGON:
        DrawApertureSpecialPolygon_GerberPrint(&v);
        break;
    case GERBER_AP_MOIRE:
        DrawApertureMoire_GerberPrint(&v);
        break;
    case GERBER_AP_OUTLINE:
        DrawApertureOutline_GerberPrint(&v);
        break;
    default:
        break;
    }
}

int32_t P::GerberPrint(unsigned long reserved) {
    if (!L.ArrayVectorInfo || L.ArrayVectorInfo->count == 0)
        return L.PNCClass ? GerberPrint_PNCClass(reserved) : 0;
    // A recording that no page took is not kept waiting.
    GerberPrint_HEMF.reset();
    int32_t count = 0;
    VECTOR_INFO v;
    for (int32_t i = 0; i < L.ArrayVectorInfo->count; ++i) {
        if (!L.ArrayVectorInfo->GetFromIndex(i, &v))
            break;
        if (!v.Erased)
            ++count;
    }
    PrintBackEnd be(*this);
    meridal::WalkGerberRecords(L, be);
    Rec().Flush();
    return count;
}

int32_t P::GerberPrint_PNCClass(unsigned long) {
    if (!L.PNCClass || !L.PNCClass->ArrayPolylines)
        return 0;
    // Vector text on the bottom of a machine layout stays readable: it is
    // mirrored about its own horizontal centre line.
    const uint8_t savedMirror = L.PNCTextMirror;
    const double savedSum = L.PNCTextMirrorSum;
    L.PNCTextMirror = L.PNCClass->HasText() && fModeNC.load() != 0 && L.DIS.Side == 1;
    L.PNCTextMirrorSum = L.PNCTextMirror ? (L.PNCClass->MinY + L.PNCClass->MaxY) * Dpi(L) : 0;
    Tarray* list = L.PNCClass->ArrayPolylines;
    int32_t written = 0;
    list->Lock();
    for (int32_t i = 0; i < list->count; ++i) {
        POLYLINE_PNCCLASS_STRUCT r{};
        if (!list->GetFromIndex(i, &r))
            continue;
        written += Gerberprint_PNCClassRecord(&r);
    }
    list->UnLock();
    Rec().Flush();
    L.PNCTextMirror = savedMirror;
    L.PNCTextMirrorSum = savedSum;
    return written;
}

// Arc elements print as well: left out, every curved stretch of a drawing
// came out of the printer as a gap, while the desk and the programs show it
// whole. A polyline that starts with an arc starts at the arc's start point.
int32_t P::Gerberprint_PNCClassRecord(const POLYLINE_PNCCLASS_STRUCT* r) {
    if (!r || !r->Stream || r->Count <= 0)
        return 0;
    SetPenColor_GerberPrint(true);
    SetPenWidth_GerberPrint(L.DIS.ToolWidth);
    uint32_t at = 0;
    double fx = 0, fy = 0;
    int32_t n = 0;
    for (int32_t k = 0; k < r->Count; ++k) {
        uint16_t tag = 0;
        PNCCLASS_LINE_INFO_STRUCT line;
        PNCCLASS_ARC_INFO_STRUCT arc;
        const int64_t next = meridal::ReadPNCElement(r->Stream, r->StreamLength, at, &tag, &line, &arc);
        if (next < 0)
            break;
        at = static_cast<uint32_t>(next);
        if (tag == kPNCElementLine) {
            L.PNCPointToDots(line.x1, line.y1);
            L.PNCPointToDots(line.x2, line.y2);
            if (n == 0) {
                fx = line.x1, fy = line.y1;
                MoveDots(*this, fx, fy);
            }
            LineDots(*this, line.x2, line.y2);
        } else {
            L.PNCPointToDots(arc.StartX, arc.StartY);
            L.PNCPointToDots(arc.EndX, arc.EndY);
            L.PNCPointToDots(arc.CenterX, arc.CenterY);
            if (n == 0)
                fx = arc.StartX, fy = arc.StartY;
            const double sx = CalcScreen_X_GerberPrint(arc.StartX);
            const double sy = CalcScreen_Y_GerberPrint(arc.StartY);
            const double ex = CalcScreen_X_GerberPrint(arc.EndX);
            const double ey = CalcScreen_Y_GerberPrint(arc.EndY);
            const double cx = CalcScreen_X_GerberPrint(arc.CenterX);
            const double cy = CalcScreen_Y_GerberPrint(arc.CenterY);
            // Counter-clockwise in layer dots (Y down) is clockwise in
            // inches; the text mirror turns the sense once more.
            const bool upInDots = (arc.Direction != 0) != (L.PNCTextMirror != 0);
            if (arc.FullCircle)
                Arc_Ex_GerberPrint(sx, sy, sx, sy, cx, cy, false, true);
            else if (!upInDots)
                Arc_Ex_GerberPrint(sx, sy, ex, ey, cx, cy, false, true);
            else
                Arc_Ex_GerberPrint(ex, ey, sx, sy, cx, cy, false, false);
            LineDots(*this, arc.EndX, arc.EndY);
        }
        ++n;
    }
    if (r->Closed && n > 0)
        LineDots(*this, fx, fy);
    return n;
}

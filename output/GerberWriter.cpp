// The RS-274X back end of the Gerber record walk: what each record kind and
// aperture shape becomes in the body of a file (polarity, aperture choice,
// moves, draws, flashes, arcs and regions), in inches of the desk or of the
// layer's own frame, shifted and scaled by the export origin and scale.
#include <algorithm>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <vector>

#include "foundation/DebugLog.h"
#include "foundation/Tarray.h"
#include "geometry/CNCVector.h"
#include "geometry/ElementStream.h"
#include "geometry/GerberWalk.h"
#include "geometry/PNCClass.h"
#include "geometry/PolyEngine.h"
#include "gcodegen/DrillData.h"
#include "gerber/Gerber.h"
#include "output/ExportSettings.h"
#include "output/FlashHole.h"
#include "output/GerberWriter.h"

namespace gerber_writer {

void Append(std::string& text, const char* format, ...) __attribute__((format(printf, 2, 3)));
void Append(std::string& text, const char* format, ...) {
    char line[256];
    va_list args;
    va_start(args, format);
    const int n = std::vsnprintf(line, sizeof line, format, args);
    va_end(args);
    if (n > 0)
        text.append(line, std::min<size_t>(static_cast<size_t>(n), sizeof line - 1));
    text.append("\r\n");
}

// Chords of an arc of radius r (dots) at the arc precision, 6 .. 499; 0 when
// the arc is too small for intermediate steps.
int32_t ArcChords(double r) {
    const double t = arc_precision_detection.load();
    if (!(r > 1.1 * t) || !std::isfinite(r))
        return 0;
    const double k = std::trunc(M_PI / std::acos((r - t) / r) + 3);
    int32_t s = std::isfinite(k) ? static_cast<int32_t>(std::min(k, 1e6)) : 6;
    s &= ~1;
    return std::clamp(s, 6, 499);
}

void RegionLines(std::string& text, const std::vector<std::pair<int64_t, int64_t>>& p) {
    if (p.empty())
        return;
    Append(text, "G36*");
    Append(text, "X%05iY%05iD02*", static_cast<int>(p[0].first), static_cast<int>(p[0].second));
    for (size_t k = 1; k < p.size(); ++k) {
        const auto [x, y] = p[k];
        const auto [lx, ly] = p[k - 1];
        if (x != lx && y != ly)
            Append(text, "X%05iY%05iD01*", static_cast<int>(x), static_cast<int>(y));
        else if (y != ly)
            Append(text, "Y%05iD01*", static_cast<int>(y));
        else if (x != lx)
            Append(text, "X%05iD01*", static_cast<int>(x));
    }
    Append(text, "D02*");
    Append(text, "G37*");
}

int32_t ChordSegments(double r, double a0, double a1) {
    const int32_t v = ArcChords(r);
    double f = std::fabs(a1 - a0) / (2 * M_PI);
    if (f >= 1.001)
        f -= 1;
    else if (f <= 0.001)
        f = 1.0;
    return static_cast<int32_t>(std::floor(v * f + 0.5)) + 3;
}

} // namespace gerber_writer

using gerber_writer::Append;
using W = meridal::GerberLayerWriter;

namespace {

constexpr double kMaxArcError = 0.0001;    // inches

// The export back end of the walk.
class ExportBackEnd final : public GerberWalkBackEnd {
public:
    explicit ExportBackEnd(W& layer) : layer_(layer) {}
    bool CloseOnReturn() const override { return true; }
    // The reader grew every aperture size for its picture; the file gets the
    // sizes of the source. Line and outline primitives keep their own.
    void Prepare(VECTOR_INFO& v) const override {
        const double g = layer_.L.RecordSizeGrowth;
        if (g == 0 || v.ApertureType == GERBER_AP_MACRO_LINE || v.ApertureType == GERBER_AP_OUTLINE)
            return;
        if (v.SizeX != 0 && v.SizeY != 0) {
            v.SizeX -= g;
            v.SizeY -= g;
        }
    }
    // A rectangle flash of an unturned layer is written as a rectangle
    // aperture; every other rectangle as its corners.
    bool TurnRecord(const VECTOR_INFO& v) const override {
        return !meridal::GerberExportRectangleFlash(layer_, v) && !RectangleStroke(v);
    }
    // A rectangle drawn from one point to another sweeps a hexagon; turned
    // as one record it would be the box around both ends.
    static bool RectangleStroke(const VECTOR_INFO& v) {
        return v.ApertureType == GERBER_AP_RECTANGLE && v.PlotMode == 1 && v.RegionFlag == 0 &&
               (v.X1 != v.X2 || v.Y1 != v.Y2);
    }
    bool RegionPoint(double x, double y, double& ox, double& oy) override {
        ox = layer_.CalcScreen_X_GerberExport(x);
        oy = layer_.CalcScreen_Y_GerberExport(y);
        return true;
    }
    void Region(const DOUBLE_POINT* p, int32_t n, bool clear, int32_t, int32_t) override {
        Flush();
        layer_.WriteWindowed([&] { layer_.Polygon_Ex3_GerberExport(clear, true, false, p, n); });
    }
    void Record(int32_t index, const VECTOR_INFO& v, const VECTOR_INFO& orig) override {
        if (index < macroEnd_) {
            meridal::GerberExportMacroShapes(layer_, v);
            return;
        }
        Flush();
        Tarray* list = layer_.L.ArrayVectorInfo;
        // The primitives of a macro flash make one image: written as one
        // aperture macro flashed once, exposure-off primitives clear only
        // what it draws, and the flash reads back as the one flash it was.
        const int32_t end = list && layer_.GES.Table ? FlashEnd(list, index, orig) : index;
        if (end > index) {
            macroEnd_ = end;
            first_ = v;
            layer_.Capture = &shapes_;
            meridal::GerberExportMacroShapes(layer_, v);
            return;
        }
        layer_.WriteWindowed([&] { meridal::GerberExportRecord(layer_, v, orig); });
    }
    // Writes a gathered macro flash.
    void Flush() {
        if (!layer_.Capture)
            return;
        layer_.Capture = nullptr;
        macroEnd_ = -1;
        layer_.WriteWindowed([&] {
            // Gathering rewrites the shapes: each try gets its own.
            std::vector<W::MACRO_SHAPE> shapes = shapes_;
            meridal::GerberExportMacroFlash(layer_, first_, shapes);
        });
        shapes_.clear();
    }
    void RegionTruncated() override {
        ErrorPrintf("GerberExport: %s: a region is too large; its remaining points are skipped\n",
                    layer_.L.FileName);
    }

private:
    // One past the last primitive of the macro flash that begins at index
    // (the records that follow at its point with its layer polarity); index
    // when the record is no macro primitive.
    // A flash that clears nothing is gathered only when every reader keeps
    // its primitives as written: circles at equal scales, lines, polygons
    // and outlines of at most 48 vertices (gerbv keeps 102 numbers of a
    // primitive). Thermals and moirés keep their own forms then.
    static int32_t FlashEnd(Tarray* list, int32_t index, const VECTOR_INFO& v) {
        auto primitive = [](const VECTOR_INFO& r) {
            return r.MacroCode > 0 && r.PlotMode == 2 && r.RegionFlag == 0 &&
                   r.ApertureType >= 3 && r.ApertureType <= 10;
        };
        auto plain = [](const VECTOR_INFO& r) {
            switch (r.ApertureType) {
            case GERBER_AP_MACRO_CIRCLE:
                return GerberExport_ScaleX == GerberExport_ScaleY;
            case GERBER_AP_MACRO_LINE:
                return true;
            case GERBER_AP_POLYGON:
            case GERBER_AP_MACRO_POLYGON:
                return r.Vertices <= kMacroOutlineVertices;
            case GERBER_AP_OUTLINE:
                return r.OutlineCount <= kMacroOutlineVertices;
            default:
                return false;
            }
        };
        if (!primitive(v))
            return index;
        bool clears = v.Clear != 0, fits = plain(v);
        int32_t k = index + 1;
        VECTOR_INFO r;
        for (; k < list->count && list->GetFromIndex(k, &r); ++k) {
            if (!primitive(r) || r.X1 != v.X1 || r.Y1 != v.Y1 || r.Dark != v.Dark)
                break;
            clears |= r.Clear != 0;
            fits &= plain(r);
        }
        return clears || fits ? k : index;
    }
    static constexpr int32_t kMacroOutlineVertices = 48;
    W& layer_;
    int32_t macroEnd_ = -1;
    VECTOR_INFO first_{};
    std::vector<W::MACRO_SHAPE> shapes_;
};

} // namespace

double meridal::GerberLayerWriter::CalcScreen_X_GerberExport(double x) const {
    const double dpi = L.DIS.DPI > 0 ? L.DIS.DPI : 1000;
    if (GES.Local)
        return (GES.Flags & 1) ? -x / dpi : x / dpi;
    return (x + L.OffsetX + L.DIS.ObjectX) / dpi;
}

double meridal::GerberLayerWriter::CalcScreen_Y_GerberExport(double y) const {
    const double dpi = L.DIS.DPI > 0 ? L.DIS.DPI : 1000;
    if (GES.Local)
        return (GES.Flags & 2) ? y / dpi : -y / dpi;
    return L.DIS.DeskHeight - (y + L.OffsetY + L.DIS.ObjectY) / dpi;
}

void meridal::GerberLayerWriter::GerberExportFree() {
    GerberApertureTable* table = GES.Table;
    const bool local = GES.Local;
    const uint32_t flags = GES.Flags;
    GES = GERBER_EXPORT_STATE{};
    Window.clear();
    GES.Table = table;
    GES.Local = local;
    GES.Flags = flags;
}

namespace meridal {

bool GerberOutputCoordinate(double v, double origin, double scale, int64_t& out) {
    const double o = std::floor((v - origin) * scale * 100000 + 0.5);
    if (!(o >= INT32_MIN && o <= INT32_MAX)) {
        out = 0;
        return false;
    }
    out = static_cast<int64_t>(o);
    return true;
}

bool SurfaceTransActive() {
    const SURFACE_TRANS_HOOKS& s = SurfaceTransHooks();
    return s.IsEnabled && s.CalcXY && s.IsEnabled();
}

void SurfaceTransPoint(double& x, double& y) {
    double tx = x, ty = y;
    if (SurfaceTransHooks().CalcXY && SurfaceTransHooks().CalcXY(&tx, &ty)) {
        x = tx;
        y = ty;
    }
}

} // namespace meridal

namespace {

// A point in inches to output units; a coordinate that does not fit fails
// the layer (once, with a log line) and is written as 0.
void ToOutput(W& l, double x, double y, int64_t& ox, int64_t& oy) {
    const bool okX = meridal::GerberOutputCoordinate(x, GerberExport_OriginX, GerberExport_ScaleX, ox);
    const bool okY = meridal::GerberOutputCoordinate(y, GerberExport_OriginY, GerberExport_ScaleY, oy);
    if ((!okX || !okY) && !l.GES.Failed) {
        l.GES.Failed = true;
        ErrorPrintf("GerberExport: %s: a coordinate does not fit the file format\n", l.L.FileName);
    }
}

void SetPolarity(W& l, bool dark) {
    if (l.GES.SwapPolarity)
        dark = !dark;
    const int32_t p = dark ? 1 : 0;
    if (l.GES.Polarity == p)
        return;
    l.GES.Polarity = p;
    l.GES.HasLast = false;
    if (!l.Collect)
        Append(l.GES.Text, dark ? "%%LPD*%%" : "%%LPC*%%");
}

void WriteMove(W& l, int64_t x, int64_t y, int dcode) {
    GERBER_EXPORT_STATE& s = l.GES;
    const bool dx = !s.HasLast || x != s.LastX, dy = !s.HasLast || y != s.LastY;
    const int xi = static_cast<int>(x), yi = static_cast<int>(y);
    if (dx && !dy)
        Append(s.Text, "X%05iD%02i*", xi, dcode);
    else if (dy && !dx)
        Append(s.Text, "Y%05iD%02i*", yi, dcode);
    else
        Append(s.Text, "X%05iY%05iD%02i*", xi, yi, dcode);
    s.HasLast = true;
    s.LastX = x;
    s.LastY = y;
}

double LayerDpi(const W& l) { return l.L.DIS.DPI > 0 ? l.L.DIS.DPI : 1000; }

// Clipping units: a ten-millionth of an inch, clamped so that no input can
// leave the range the clipper works in.
constexpr double kClipUnits = 1e7;
// What lies this close outside the window counts as inside (inches): far
// below the file's resolution.
constexpr double kWindowTolerance = 2e-6;

ClipperLib::cInt ClipUnit(double v) {
    const double u = v * kClipUnits;
    if (!std::isfinite(u))
        return 0;
    return static_cast<ClipperLib::cInt>(std::llround(std::clamp(u, -4e17, 4e17)));
}

ClipperLib::IntPoint ClipPoint(const DOUBLE_POINT& p) {
    ClipperLib::IntPoint q;
    q.X = ClipUnit(p.x);
    q.Y = ClipUnit(p.y);
    return q;
}

// A hole joined into its outline along a cut from the nearest outline
// vertex, so that outline and hole make one region that leaves the hole
// open over whatever lies beneath.
void JoinHole(ClipperLib::Path& outline, const ClipperLib::Path& hole) {
    if (hole.empty() || outline.empty())
        return;
    size_t best = 0;
    double bestDistance = 1e300;
    for (size_t k = 0; k < outline.size(); ++k) {
        const double dx = static_cast<double>(outline[k].X - hole[0].X);
        const double dy = static_cast<double>(outline[k].Y - hole[0].Y);
        if (dx * dx + dy * dy < bestDistance) {
            bestDistance = dx * dx + dy * dy;
            best = k;
        }
    }
    ClipperLib::Path joined(outline.begin(), outline.begin() + static_cast<ptrdiff_t>(best) + 1);
    joined.insert(joined.end(), hole.begin(), hole.end());
    joined.push_back(hole.front());
    joined.insert(joined.end(), outline.begin() + static_cast<ptrdiff_t>(best), outline.end());
    outline = std::move(joined);
}

// Turns a closed ring to start at a point it passes only once: a region read
// back ends where it first returns to its first point, and a joined hole
// passes two points twice.
void StartOnce(ClipperLib::Path& ring) {
    std::vector<std::pair<ClipperLib::cInt, ClipperLib::cInt>> sorted;
    sorted.reserve(ring.size());
    for (const ClipperLib::IntPoint& q : ring)
        sorted.emplace_back(q.X, q.Y);
    std::sort(sorted.begin(), sorted.end());
    for (size_t k = 0; k < ring.size(); ++k) {
        const std::pair<ClipperLib::cInt, ClipperLib::cInt> q{ring[k].X, ring[k].Y};
        const auto [lo, hi] = std::equal_range(sorted.begin(), sorted.end(), q);
        if (hi - lo == 1) {
            std::rotate(ring.begin(), ring.begin() + static_cast<ptrdiff_t>(k), ring.end());
            return;
        }
    }
}

// The areas of a clipping result (inches) as regions of one polarity: each
// outline with its holes joined into it, islands in a hole on their own.
void WriteTree(W& l, const ClipperLib::PolyTree& tree, bool dark) {
    std::vector<const ClipperLib::PolyNode*> outlines(tree.Childs.begin(), tree.Childs.end());
    while (!outlines.empty()) {
        const ClipperLib::PolyNode* node = outlines.back();
        outlines.pop_back();
        ClipperLib::Path ring = node->Contour;
        for (const ClipperLib::PolyNode* hole : node->Childs) {
            JoinHole(ring, hole->Contour);
            outlines.insert(outlines.end(), hole->Childs.begin(), hole->Childs.end());
        }
        if (ring.size() < 3)
            continue;
        if (!node->Childs.empty())
            StartOnce(ring);
        std::vector<DOUBLE_POINT> p;
        p.reserve(ring.size() + 1);
        for (const ClipperLib::IntPoint& q : ring)
            p.push_back({q.X / kClipUnits, q.Y / kClipUnits});
        p.push_back(p.front());
        l.Polygon_Ex3_GerberExport(!dark, true, false, p.data(), static_cast<int32_t>(p.size()));
    }
}

// Chords for an arc of radius r (inches) over a sweep, so that no chord
// leaves the arc by more than a hundred-thousandth of an inch.
int32_t SweepChords(double r, double sweep) {
    if (!(r > 1e-5) || !std::isfinite(r) || !std::isfinite(sweep))
        return 4;
    const double step = 2 * std::acos(1 - 1e-5 / r);
    return static_cast<int32_t>(std::clamp(std::ceil(std::fabs(sweep) / step), 4.0, 2000.0));
}

// A stroke of the selected round aperture through points (inches).
void CollectStroke(W& l, std::vector<DOUBLE_POINT> points) {
    W::CLIP_PIECE piece;
    piece.Dark = l.GES.Polarity == 1;
    piece.Stroke = true;
    piece.Width = std::max(0.0, l.GES.Diameter) / LayerDpi(l);
    piece.Points = std::move(points);
    l.Collect->push_back(std::move(piece));
}

// The arc the native form writes: counter-clockwise from S to E, or from E
// to S when not ccw; S = E is a full circle.
void CollectArc(W& l, double sx, double sy, double ex, double ey, double cx, double cy, bool ccw) {
    const bool full = sx == ex && sy == ey;
    if (!ccw) {
        std::swap(sx, ex);
        std::swap(sy, ey);
    }
    const double r = std::hypot(sx - cx, sy - cy);
    const double a0 = std::atan2(sy - cy, sx - cx);
    double a1 = std::atan2(ey - cy, ex - cx);
    if (full)
        a1 = a0 + 2 * M_PI;
    else
        while (a1 <= a0)
            a1 += 2 * M_PI;
    std::vector<DOUBLE_POINT> p;
    const int32_t n = SweepChords(r, a1 - a0);
    for (int32_t k = 0; k <= n; ++k) {
        const double a = a0 + (a1 - a0) * k / n;
        p.push_back({cx + r * std::cos(a), cy + r * std::sin(a)});
    }
    p.back() = {ex, ey};
    CollectStroke(l, std::move(p));
    l.GES.PenX = ex;
    l.GES.PenY = ey;
    l.GES.FlashPending = 0;
}

// The area a macro flash draws: its shapes in order, exposure on adding,
// off taking away, in the polarity the flash is written with.
void CollectMacroFlash(W& l, const VECTOR_INFO& first, const std::vector<W::MACRO_SHAPE>& shapes) {
    l.SetColor_BrushPen_GerberExport(first.Dark == 0);
    ClipperLib::Paths area;
    for (const W::MACRO_SHAPE& s : shapes) {
        ClipperLib::Path one;
        if (s.Circle) {
            const double r = s.D / 2;
            const int32_t n = SweepChords(r, 2 * M_PI);
            for (int32_t k = 0; k < n; ++k)
                one.push_back(ClipPoint({s.X + r * std::cos(2 * M_PI * k / n),
                                         s.Y + r * std::sin(2 * M_PI * k / n)}));
        } else {
            for (const DOUBLE_POINT& q : s.Points)
                one.push_back(ClipPoint(q));
        }
        if (one.size() < 3)
            continue;
        try {
            ClipperLib::Clipper c;
            c.AddPaths(area, ClipperLib::ptSubject, true);
            c.AddPath(one, ClipperLib::ptClip, true);
            ClipperLib::Paths out;
            c.Execute(s.On ? ClipperLib::ctUnion : ClipperLib::ctDifference, out,
                      ClipperLib::pftNonZero, ClipperLib::pftNonZero);
            area = std::move(out);
        } catch (const ClipperLib::clipperException&) {
        }
    }
    W::CLIP_PIECE piece;
    piece.Dark = l.GES.Polarity == 1;
    piece.Area = std::move(area);
    l.Collect->push_back(std::move(piece));
}

// Layer dots to inches, and straight to a move or draw.
double X(const W& l, double x) { return l.CalcScreen_X_GerberExport(x); }
double Y(const W& l, double y) { return l.CalcScreen_Y_GerberExport(y); }

// The D-code of a macro or shape aperture of the file (text in inches of
// the file), added on first use, so that flashes of one shape share it; -1
// without a table.
int32_t ShapeAperture(W& l, uint64_t kind, const std::string& text) {
    // A record being tried takes its drawn form, and adds no aperture.
    if (!l.GES.Table || l.Collect)
        return -1;
    GerberApertureTable& table = *l.GES.Table;
    uint64_t key = kind | (std::hash<std::string>{}(text) & 0x7FFFFFFFull);
    for (;;) {
        auto it = table.find(key);
        if (it == table.end()) {
            GERBER_EXPORT_APERTURE_STRUCT a;
            a.Kind = kind;
            a.DCode = static_cast<int32_t>(table.size()) + 10;
            a.Macro = text;
            a.Dpi = LayerDpi(l);
            return table.emplace(key, a).first->second.DCode;
        }
        if (it->second.Macro == text)
            return it->second.DCode;
        key = kind | ((key + 1) & 0x7FFFFFFFull);
    }
}

// One flash of a macro or shape aperture at (x, y) inches, both coordinates
// written, as every flash.
void FlashShape(W& l, int32_t dcode, double x, double y) {
    if (l.GES.ShapeDCode != dcode) {
        Append(l.GES.Text, "G54D%02i*", dcode);
        l.GES.ShapeDCode = dcode;
        l.GES.Diameter = -1; // the next round aperture is selected again
    }
    if (meridal::SurfaceTransActive())
        meridal::SurfaceTransPoint(x, y);
    int64_t ox = 0, oy = 0;
    ToOutput(l, x, y, ox, oy);
    l.GES.HasLast = false;
    WriteMove(l, ox, oy, 3);
    l.GES.FlashPending = 0;
}

// A standard shape's size in inches of the file, as "%.5f".
std::string Inches(double v) {
    char t[48];
    std::snprintf(t, sizeof t, "%.5f", std::isfinite(v) ? v : 0.0);
    return t;
}

// An obround flash of an unturned layer at equal scales as an obround
// aperture; false when it has to be drawn.
bool ObroundFlash(W& l, const VECTOR_INFO& v, const VECTOR_INFO& orig) {
    if (l.L.Rotated || GerberExport_ScaleX != GerberExport_ScaleY || !(v.SizeX > 0) ||
        !(v.SizeY > 0))
        return false;
    const double k = GerberExport_ScaleX / LayerDpi(l);
    const int32_t d = ShapeAperture(l, GERBER_EXPORT_APERTURE_STRUCT::kShape,
                                    "O," + Inches(v.SizeX * k) + "X" + Inches(v.SizeY * k));
    if (d < 0)
        return false;
    FlashShape(l, d, X(l, orig.X1), Y(l, orig.Y1));
    return true;
}

// A regular polygon flash at equal scales as a polygon aperture (3 to 12
// vertices, as every reader takes them); false when it has to be a region.
bool PolygonFlash(W& l, const VECTOR_INFO& v) {
    const int32_t n = std::min(v.Vertices, 100);
    if (v.PlotMode != 2 || n < 3 || n > 12 || GerberExport_ScaleX != GerberExport_ScaleY)
        return false;
    // The first vertex as the region form places it, mapped to the file:
    // its direction is the aperture's rotation whatever the mapping mirrors.
    const double r = v.Radius < 1 ? 0.5 : v.Radius / 2;
    const double cx = X(l, v.X1), cy = Y(l, v.Y1);
    const double vx = X(l, v.X1 + r * std::cos(-v.Rotation)) - cx;
    const double vy = Y(l, v.Y1 + r * std::sin(-v.Rotation)) - cy;
    double deg = std::atan2(vy, vx) * 180 / M_PI;
    if (!std::isfinite(deg))
        return false;
    deg = std::fmod(deg + 360, 360.0 / n);
    char rot[48] = "";
    if (std::fabs(deg) >= 0.0005 && std::fabs(deg - 360.0 / n) >= 0.0005)
        std::snprintf(rot, sizeof rot, "X%.3f", deg);
    const double d = 2 * r / LayerDpi(l) * GerberExport_ScaleX;
    const int32_t code = ShapeAperture(l, GERBER_EXPORT_APERTURE_STRUCT::kShape,
                                       "P," + Inches(d) + "X" + std::to_string(n) + rot);
    if (code < 0)
        return false;
    FlashShape(l, code, cx, cy);
    return true;
}

void MoveDots(W& l, double x, double y) { l.MoveTo_Ex2_GerberExport(X(l, x), Y(l, y)); }
void LineDots(W& l, double x, double y) { l.LineTo_Ex2_GerberExport(X(l, x), Y(l, y)); }

// Sign of the determinant of the dots-to-inches mapping: 1 keeps the turning
// sense of the record frame, -1 reverses it.
int MappingSense(const W& l) {
    if (!l.GES.Local)
        return -1;
    const int sx = (l.GES.Flags & 1) ? -1 : 1;
    const int sy = (l.GES.Flags & 2) ? 1 : -1;
    return sx * sy;
}

// Region in dots: mapped, closed by the caller.
void RegionDots(W& l, const std::vector<DOUBLE_POINT>& dots, bool clear) {
    std::vector<DOUBLE_POINT> p(dots.size());
    for (size_t k = 0; k < dots.size(); ++k)
        p[k] = {X(l, dots[k].x), Y(l, dots[k].y)};
    l.Polygon_Ex3_GerberExport(clear, true, false, p.data(), static_cast<int32_t>(p.size()));
}

// Points of a whole circle of radius r (dots) in the file: as many as an arc
// of that radius takes, at least 12.
int32_t FileCirclePoints(double r) {
    return std::max(gerber_writer::ArcChords(r), 12);
}

// Points of a circle of radius r about (cx, cy), dots, from angle a0 in the
// given sense, the first point repeated at the end.
void CirclePoints(std::vector<DOUBLE_POINT>& out, double cx, double cy, double r, double a0,
                  bool reverse) {
    const int32_t n = FileCirclePoints(r);
    for (int32_t k = 0; k <= n; ++k) {
        const double a = a0 + (reverse ? -1 : 1) * 2 * M_PI * k / n;
        out.push_back({cx + r * std::cos(a), cy + r * std::sin(a)});
    }
}

// Points from angle a0 to a1 on a circle (dots), both ends included.
void FileArcPoints(std::vector<DOUBLE_POINT>& out, double cx, double cy, double r, double a0,
                   double a1) {
    meridal::ArcPoints(out, cx, cy, r, a0, a1, FileCirclePoints);
}

// A flash with a hole: one region whose outline runs in to the hole along a
// cut and round the hole the other way, so the hole is open whatever lies
// beneath and the pad keeps the record's polarity. A hole that reaches past
// its flash leaves the flash less the hole: the regions that remain.
void HoledFlash(W& l, const VECTOR_INFO& v, const VECTOR_INFO& orig) {
    std::vector<DOUBLE_POINT> outline, hole;
    if (!meridal::FlashHoleRings(orig, FileCirclePoints, outline, hole))
        return;
    const bool inside = meridal::FlashHoleInside(orig, outline);
    for (std::vector<DOUBLE_POINT>* ring : {&outline, &hole})
        for (DOUBLE_POINT& q : *ring) {
            l.RotateLayerPoint(q.x, q.y);
            q = {X(l, q.x), Y(l, q.y)};
        }
    if (inside) {
        // Round the outline, in along the ray, round the hole, back out,
        // starting one point past the ray: a region read back ends where it
        // first returns to its first point, so that point is passed once.
        std::vector<DOUBLE_POINT> ring(outline.begin() + 1, outline.end());
        ring.insert(ring.end(), hole.begin(), hole.end());
        ring.push_back(outline.front());
        ring.push_back(ring.front());
        l.Polygon_Ex3_GerberExport(v.Clear, true, false, ring.data(),
                                   static_cast<int32_t>(ring.size()));
        return;
    }
    ClipperLib::Path pad, cut;
    for (const DOUBLE_POINT& q : outline)
        pad.push_back(ClipPoint(q));
    for (const DOUBLE_POINT& q : hole)
        cut.push_back(ClipPoint(q));
    ClipperLib::PolyTree tree;
    try {
        ClipperLib::Clipper c;
        c.AddPath(pad, ClipperLib::ptSubject, true);
        c.AddPath(cut, ClipperLib::ptClip, true);
        c.Execute(ClipperLib::ctDifference, tree, ClipperLib::pftNonZero, ClipperLib::pftNonZero);
    } catch (const ClipperLib::clipperException&) {
        return;
    }
    WriteTree(l, tree, !v.Clear);
}

void BasicRecord(W& l, const VECTOR_INFO& v, const VECTOR_INFO& orig) {
    const bool stroke = v.X1 != v.X2 || v.Y1 != v.Y2;
    if (stroke && v.PlotMode != 2) {
        l.SetPenWidth_GerberExport(std::min(v.SizeX, v.SizeY));
        MoveDots(l, v.X1, v.Y1);
        LineDots(l, v.X2, v.Y2);
        return;
    }
    if (v.PlotMode == 2 && v.SizeX != v.SizeY) {
        if (v.ApertureType == GERBER_AP_OBROUND && ObroundFlash(l, v, orig))
            return;
        // Drawn as the stroke of its round ends: one draw, no flash.
        l.GES.FlashPending = 0;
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
    l.SetPenWidth_GerberExport(d);
    MoveDots(l, ax, ay);
    // A round flash is the flash alone: a draw on the same spot would read
    // back as a second record (a second hole in a drill conversion).
    if (v.PlotMode == 2 && v.SizeX == v.SizeY)
        return;
    LineDots(l, bx, by);
}

void ArcRecord(W& l, const VECTOR_INFO& v) {
    const double r = v.Radius;
    const double sx = v.X1 + r * std::cos(v.X2), sy = v.Y1 + r * std::sin(v.X2);
    double ex = v.X1 + r * std::cos(v.Y2), ey = v.Y1 + r * std::sin(v.Y2);
    // A whole turn ends where it starts, exactly: it is a full circle.
    if (std::fabs(std::fabs(v.Y2 - v.X2) - 2 * M_PI) < 1e-9) {
        ex = sx;
        ey = sy;
    }
    l.SetPenWidth_GerberExport(v.SizeX);
    // The record sweeps from its first angle up to its second in the record
    // frame; the mapping keeps or reverses that sense.
    if (MappingSense(l) > 0)
        l.Arc_Ex_GerberExport(X(l, sx), Y(l, sy), X(l, ex), Y(l, ey), X(l, v.X1), Y(l, v.Y1),
                              false, true);
    else
        l.Arc_Ex_GerberExport(X(l, ex), Y(l, ey), X(l, sx), Y(l, sy), X(l, v.X1), Y(l, v.Y1),
                              false, true);
}

} // namespace

void meridal::GerberLayerWriter::RotateLayerPoint(double& x, double& y) const {
    L.RotatePoint(x, y);
}

namespace {

// The convex hull of points, counter-clockwise in the record frame.
std::vector<DOUBLE_POINT> ConvexHull(std::vector<DOUBLE_POINT> p) {
    std::sort(p.begin(), p.end(), [](const DOUBLE_POINT& a, const DOUBLE_POINT& b) {
        return a.x < b.x || (a.x == b.x && a.y < b.y);
    });
    auto cross = [](const DOUBLE_POINT& o, const DOUBLE_POINT& a, const DOUBLE_POINT& b) {
        return (a.x - o.x) * (b.y - o.y) - (a.y - o.y) * (b.x - o.x);
    };
    std::vector<DOUBLE_POINT> h(2 * p.size());
    size_t k = 0;
    for (size_t i = 0; i < p.size(); ++i) {
        while (k >= 2 && cross(h[k - 2], h[k - 1], p[i]) <= 0)
            --k;
        h[k++] = p[i];
    }
    for (size_t i = p.size() - 1, t = k + 1; i-- > 0;) {
        while (k >= t && cross(h[k - 2], h[k - 1], p[i]) <= 0)
            --k;
        h[k++] = p[i];
    }
    h.resize(k > 0 ? k - 1 : 0);
    return h;
}

// The shapes written as one region in the record's polarity: polygons,
// outlines and the four corners of a line primitive.
void RegionShape(W& l, const VECTOR_INFO& v) {
    switch (v.ApertureType) {
    case GERBER_AP_POLYGON:
        l.DrawApertureRegularPolygon_GerberExport(&v);
        break;
    case GERBER_AP_MACRO_POLYGON:
        l.DrawApertureSpecialPolygon_GerberExport(&v);
        break;
    case GERBER_AP_OUTLINE:
        l.DrawApertureOutline_GerberExport(&v);
        break;
    case GERBER_AP_MACRO_LINE: {
        std::vector<DOUBLE_POINT> p;
        for (int k = 0; k <= 4; ++k)
            p.push_back({v.X1 + v.CornerX[k % 4], v.Y1 + v.CornerY[k % 4]});
        RegionDots(l, p, v.Clear);
        break;
    }
    default:
        break;
    }
}

} // namespace

void meridal::GerberExportRecord(W& l, const VECTOR_INFO& v, const VECTOR_INFO& orig) {
    const int32_t type = v.ApertureType;
    // A record drawn with no aperture (one the file never defined), or with
    // one that has no shape, draws nothing, so it writes nothing either.
    if (!meridal::RecordDrawsShape(v))
        return;
    // A circle, obround, rectangle or polygon whose hole the reader opens,
    // turned or not.
    if (meridal::FlashOpensHole(orig)) {
        l.SetColor_BrushPen_GerberExport(v.Clear);
        HoledFlash(l, v, orig);
        l.GES.FlashPending = 0;
        return;
    }
    const bool basic = type <= 2 || type > 10 || type == GERBER_AP_RECTANGLE;
    if (type == GERBER_AP_RECTANGLE && v.PlotMode == 1 && (v.X1 != v.X2 || v.Y1 != v.Y2)) {
        // The area the rectangle sweeps: the hull of its two end positions.
        l.SetColor_BrushPen_GerberExport(v.Clear);
        const double hw = v.SizeX / 2, hh = v.SizeY / 2;
        std::vector<DOUBLE_POINT> p;
        for (const auto& [x, y] : {std::pair{orig.X1, orig.Y1}, std::pair{orig.X2, orig.Y2}})
            for (const auto& [dx, dy] : {std::pair{-hw, -hh}, {hw, -hh}, {hw, hh}, {-hw, hh}})
                p.push_back({x + dx, y + dy});
        std::vector<DOUBLE_POINT> hull = ConvexHull(p);
        if (hull.size() < 3)
            return;
        hull.push_back(hull.front());
        for (DOUBLE_POINT& q : hull)
            l.RotateLayerPoint(q.x, q.y);
        RegionDots(l, hull, v.Clear);
        return;
    }
    if (type == GERBER_AP_RECTANGLE && v.PlotMode != 0) {
        // Only a rectangle flash the walk left unturned arrives as such.
        l.SetColor_BrushPen_GerberExport(v.Clear);
        const double sx = GerberExport_ScaleX / LayerDpi(l), sy = GerberExport_ScaleY / LayerDpi(l);
        const int32_t d = meridal::GerberExportRectangleFlash(l, v)
                              ? ShapeAperture(l, GERBER_EXPORT_APERTURE_STRUCT::kShape,
                                              "R," + Inches(v.SizeX * sx) + "X" + Inches(v.SizeY * sy))
                              : -1;
        if (d >= 0) {
            FlashShape(l, d, X(l, orig.X1), Y(l, orig.Y1));
        } else {
            VECTOR_INFO t = v;
            l.L.RotateGerberRecord(t);
            RegionShape(l, t);
        }
        return;
    }
    if (v.PlotMode == 0) {
        // An arc keeps its record's polarity: one drawn under clear polarity
        // takes copper away in the source, and written dark it would add it.
        l.SetColor_BrushPen_GerberExport(v.Clear);
        ArcRecord(l, v);
        return;
    }
    if (basic && type != GERBER_AP_RECTANGLE) {
        l.GES.FlashPending = v.PlotMode == 2 ? 1 : 0;
        l.SetColor_BrushPen_GerberExport(v.Clear);
        BasicRecord(l, v, orig);
        return;
    }
    // A macro primitive's own flag is its exposure: under clear polarity an
    // exposed primitive clears.
    VECTOR_INFO m = v;
    if (v.MacroCode > 0 && (type == GERBER_AP_MACRO_CIRCLE || type == GERBER_AP_MACRO_POLYGON ||
                            type == GERBER_AP_OUTLINE || type == GERBER_AP_MACRO_LINE))
        m.Clear = (v.Clear != 0) != (v.Dark == 0);
    l.SetColor_BrushPen_GerberExport(m.Clear);
    switch (type) {
    case GERBER_AP_MACRO_CIRCLE:
        l.SetPenWidth_GerberExport(m.SizeX);
        MoveDots(l, m.X1 + m.OffsetX, m.Y1 + m.OffsetY);
        LineDots(l, m.X1 + m.OffsetX, m.Y1 + m.OffsetY);
        break;
    case GERBER_AP_THERMAL:
        l.DrawApertureThermalCross_GerberExport(&m);
        break;
    case GERBER_AP_MOIRE:
        l.DrawApertureMoire_GerberExport(&m);
        break;
    case GERBER_AP_POLYGON:
        if (!PolygonFlash(l, m))
            RegionShape(l, m);
        break;
    default:
        RegionShape(l, m);
        break;
    }
}

bool meridal::GerberExportRectangleFlash(const W& l, const VECTOR_INFO& v) {
    return v.ApertureType == GERBER_AP_RECTANGLE && v.PlotMode == 2 && v.RegionFlag == 0 &&
           v.X1 == v.X2 && v.Y1 == v.Y2 && !l.L.Rotated && l.GES.Table && v.SizeX > 0 &&
           v.SizeY > 0 && std::isfinite(v.SizeX) && std::isfinite(v.SizeY);
}

void meridal::GerberLayerWriter::SetColor_BrushPen_GerberExport(bool clear) {
    const int32_t p = clear ? 0 : 1;
    if (GES.Fill != p) {
        GES.Fill = p;
        GES.HasLast = false;
    }
    SetPolarity(*this, !clear);
}

void meridal::GerberLayerWriter::SetPenWidth_GerberExport(double d) {
    if (d == GES.Diameter)
        return;
    if (!(d > 0))
        d = 0;
    d = std::min(d, 4.0e7); // a key of 32 bits
    if (Collect) {
        GES.Diameter = d;
        GES.ShapeDCode = -1;
        return;
    }
    const uint64_t key = 0x100000000ull | static_cast<uint32_t>(std::floor(d * 100 + 0.5));
    int32_t dcode = 10;
    if (GES.Table) {
        auto it = GES.Table->find(key);
        if (it == GES.Table->end()) {
            GERBER_EXPORT_APERTURE_STRUCT a;
            a.Width = a.Height = d;
            a.DCode = static_cast<int32_t>(GES.Table->size()) + 10;
            a.Dpi = L.DIS.DPI > 0 ? L.DIS.DPI : 1000;
            it = GES.Table->emplace(key, a).first;
        }
        dcode = it->second.DCode;
    }
    Append(GES.Text, "G54D%02i*", dcode);
    GES.HasLast = false;
    GES.Diameter = d;
    GES.ShapeDCode = -1;
}

void meridal::GerberLayerWriter::MoveTo_Ex2_GerberExport(double x, double y) {
    GES.PenX = x;
    GES.PenY = y;
    if (Collect) {
        if (GES.FlashPending == 1)
            CollectStroke(*this, {{x, y}});
        GES.FlashPending = 0;
        return;
    }
    if (meridal::SurfaceTransActive())
        meridal::SurfaceTransPoint(x, y);
    int64_t ox = 0, oy = 0;
    ToOutput(*this, x, y, ox, oy);
    int dcode = 2;
    if (GES.FlashPending == 1) {
        GES.HasLast = false;
        dcode = 3;
    }
    WriteMove(*this, ox, oy, dcode);
    GES.FlashPending = 0;
}

void meridal::GerberLayerWriter::LineTo_Ex2_GerberExport_Ex(double x, double y) {
    if (Collect) {
        CollectStroke(*this, {{GES.PenX, GES.PenY}, {x, y}});
        GES.PenX = x;
        GES.PenY = y;
        return;
    }
    if (meridal::SurfaceTransActive())
        meridal::SurfaceTransPoint(x, y);
    int64_t ox = 0, oy = 0;
    ToOutput(*this, x, y, ox, oy);
    WriteMove(*this, ox, oy, 1);
}

namespace {

// Distance of q from the line through a and b (from their midpoint when
// they are too close to give a direction).
double LineDistance(const DOUBLE_POINT& q, const DOUBLE_POINT& a, const DOUBLE_POINT& b) {
    const double dx = b.x - a.x, dy = b.y - a.y, d2 = dx * dx + dy * dy;
    if (d2 < 1e-10)
        return std::hypot(q.x - (a.x + b.x) / 2, q.y - (a.y + b.y) / 2);
    return std::fabs((q.x - a.x) * dy - (q.y - a.y) * dx) / std::sqrt(d2);
}

DOUBLE_POINT Corrected(DOUBLE_POINT p) {
    meridal::SurfaceTransPoint(p.x, p.y);
    return p;
}

// The points of a straight line from p0 to p1 (inches, uncorrected) that
// keep the corrected line within the error: the corrected points where the
// correction bends it, and the corrected end. keep gets each of them.
template <class Keep>
void SubdividedLine(DOUBLE_POINT p0, DOUBLE_POINT p1, Keep keep) {
    const double len = std::hypot(p1.x - p0.x, p1.y - p0.y);
    double steps = std::floor(len / meridal::kGerberSurfaceTransStep + 0.5);
    // A line too long for its points to be counted is written as its end.
    if (!(steps >= 1) || steps > 1e6)
        steps = 1;
    const int32_t n = static_cast<int32_t>(steps);
    const double dx = (p1.x - p0.x) / n, dy = (p1.y - p0.y) / n;
    DOUBLE_POINT anchor = Corrected(p0);
    for (int32_t i = 1; i < n; ++i) {
        const DOUBLE_POINT q = {p0.x + i * dx, p0.y + i * dy};
        const DOUBLE_POINT tq = Corrected(q);
        const DOUBLE_POINT next = Corrected({q.x + dx, q.y + dy});
        if (LineDistance(tq, anchor, next) >= meridal::kSurfaceTransMaxLineError) {
            keep(tq);
            anchor = tq;
        }
    }
    keep(Corrected(p1));
}

} // namespace

void meridal::GerberLayerWriter::LineTo_Ex2_GerberExport(double x, double y) {
    if (!meridal::SurfaceTransActive() || Collect) {
        LineTo_Ex2_GerberExport_Ex(x, y);
    } else {
        // The corrected points are written as they are.
        SubdividedLine({GES.PenX, GES.PenY}, {x, y}, [&](const DOUBLE_POINT& q) {
            int64_t ox = 0, oy = 0;
            ToOutput(*this, q.x, q.y, ox, oy);
            WriteMove(*this, ox, oy, 1);
        });
    }
    GES.PenX = x;
    GES.PenY = y;
}

void meridal::GerberLayerWriter::Polygon_Ex3_GerberExport(bool a, bool b, bool c, const DOUBLE_POINT* p,
                                         int32_t n) {
    if (!p || n < 3)
        return;
    if (Capture) {
        Capture->push_back({CaptureOn, false, 0, 0, 0, std::vector<DOUBLE_POINT>(p, p + n)});
        return;
    }
    if (Collect) {
        SetColor_BrushPen_GerberExport(!(a ? c : b));
        CLIP_PIECE piece;
        piece.Dark = GES.Polarity == 1;
        piece.Points.assign(p, p + n);
        Collect->push_back(std::move(piece));
        return;
    }
    if (meridal::SurfaceTransActive()) {
        GerberExport_SurfaceTrans_Polygon(a, b, c, p, n);
        return;
    }
    const bool dark = a ? c : b;
    SetColor_BrushPen_GerberExport(!dark);
    std::vector<std::pair<int64_t, int64_t>> out(static_cast<size_t>(n));
    for (int32_t k = 0; k < n; ++k)
        ToOutput(*this, p[k].x, p[k].y, out[k].first, out[k].second);
    gerber_writer::RegionLines(GES.Text, out);
    GES.HasLast = false;
}

void meridal::GerberLayerWriter::Arc_Ex_GerberExport(double sx, double sy, double ex, double ey, double cx,
                                    double cy, bool, bool ccw) {
    if (Collect) {
        CollectArc(*this, sx, sy, ex, ey, cx, cy, ccw);
        return;
    }
    const bool surface = meridal::SurfaceTransActive();
    bool roundAfterCorrection = false;
    if (surface && sx == ex && sy == ey) {
        // A full circle that the correction only moves stays a circle.
        const double r = static_cast<float>(std::hypot(sx - cx, sy - cy));
        DOUBLE_POINT c = Corrected({cx, cy});
        const DOUBLE_POINT ring[4] = {{cx - r, cy}, {cx + r, cy}, {cx, cy - r}, {cx, cy + r}};
        roundAfterCorrection = true;
        for (int k = 0; k < 4 && roundAfterCorrection; ++k) {
            const DOUBLE_POINT t = Corrected(ring[k]);
            const double e = std::fabs(std::hypot(t.x - c.x, t.y - c.y) - r);
            roundAfterCorrection = k == 0 ? e <= kMaxArcError : e < kMaxArcError;
        }
        if (roundAfterCorrection) {
            const DOUBLE_POINT s0 = Corrected({sx, sy});
            sx = ex = s0.x;
            sy = ey = s0.y;
            cx = c.x;
            cy = c.y;
        }
    }
    if (GerberExport_ScaleX != GerberExport_ScaleY || (surface && !roundAfterCorrection)) {
        // Unequal scales turn circles into ellipses: written as chords.
        const bool full = sx == ex && sy == ey;
        double r = 0, a0 = 0, a1 = 0;
        if (!full) {
            r = (std::hypot(sx - cx, sy - cy) + std::hypot(ex - cx, ey - cy)) / 2;
            if (r <= 1e-6) {
                MoveTo_Ex2_GerberExport(sx, sy);
                LineTo_Ex2_GerberExport(ex, ey);
                return;
            }
            a0 = std::atan2(sy - cy, sx - cx);
            a1 = std::atan2(ey - cy, ex - cx);
            if (a0 < 0)
                a0 += 2 * M_PI;
            if (a1 < 0)
                a1 += 2 * M_PI;
            if (a0 >= a1)
                a1 += 2 * M_PI;
        } else {
            r = std::hypot(sx - cx, sy - cy);
            if (r < 1e-6) {
                MoveTo_Ex2_GerberExport(cx, cy);
                LineTo_Ex2_GerberExport(cx, cy);
                return;
            }
            a0 = 0;
            a1 = 2 * M_PI;
        }
        const double dpi = L.DIS.DPI > 0 ? L.DIS.DPI : 1000;
        int32_t vv = 0;
        if (r * dpi > arc_precision_detection.load() * 1.1) {
            const double k = std::trunc(M_PI / std::acos((r - kMaxArcError) / r) + 3);
            int32_t kk = std::isfinite(k) ? static_cast<int32_t>(std::min(k, 1e6)) : 6;
            kk &= ~1;
            vv = std::clamp(kk, 6, 499);
        }
        double f = std::fabs(a1 - a0) / (2 * M_PI);
        if (f >= 1.001)
            f -= 1;
        else if (f <= 0.001)
            f = 1.0;
        const int32_t m = static_cast<int32_t>(std::floor(vv * f + 0.5)) + 3;
        const double step = (a1 - a0) / m;
        if (ccw) {
            MoveTo_Ex2_GerberExport(cx + r * std::cos(a0), cy + r * std::sin(a0));
            for (int32_t k = 1; k <= m; ++k)
                LineTo_Ex2_GerberExport(cx + r * std::cos(a0 + k * step),
                                        cy + r * std::sin(a0 + k * step));
        } else {
            MoveTo_Ex2_GerberExport(cx + r * std::cos(a1), cy + r * std::sin(a1));
            for (int32_t k = 1; k <= m; ++k)
                LineTo_Ex2_GerberExport(cx + r * std::cos(a1 - k * step),
                                        cy + r * std::sin(a1 - k * step));
        }
        return;
    }
    int dstart = 2;
    if (GES.FlashPending == 1) {
        GES.HasLast = false;
        dstart = 3;
    }
    if (!ccw) {
        std::swap(sx, ex);
        std::swap(sy, ey);
    }
    int64_t Sx = 0, Sy = 0, Ex = 0, Ey = 0, Cx = 0, Cy = 0;
    ToOutput(*this, sx, sy, Sx, Sy);
    ToOutput(*this, ex, ey, Ex, Ey);
    ToOutput(*this, cx, cy, Cx, Cy);
    const int64_t i = Cx - Sx, j = Cy - Sy;
    if (!(i >= INT32_MIN && i <= INT32_MAX && j >= INT32_MIN && j <= INT32_MAX) && !GES.Failed) {
        GES.Failed = true;
        ErrorPrintf("GerberExport: %s: an arc does not fit the file format\n", L.FileName);
    }
    Append(GES.Text, "G01X%05iY%05iD%02i*", static_cast<int>(Sx), static_cast<int>(Sy), dstart);
    Append(GES.Text, "G03X%05iY%05iI%05iJ%05iD01*", static_cast<int>(Ex), static_cast<int>(Ey),
           static_cast<int>(i), static_cast<int>(j));
    Append(GES.Text, "G01*");
    // The pen is where the arc ended.
    GES.HasLast = true;
    GES.LastX = Ex;
    GES.LastY = Ey;
    GES.PenX = ex;
    GES.PenY = ey;
    GES.FlashPending = 0;
}

void meridal::GerberLayerWriter::DrawApertureRegularPolygon_GerberExport(const VECTOR_INFO* v) {
    const int32_t n = std::min(v->Vertices, 100);
    if (n < 1)
        return;
    const double r = v->Radius < 1 ? 0.5 : v->Radius / 2;
    std::vector<DOUBLE_POINT> p;
    for (int32_t k = 0; k <= n; ++k) {
        const double a = 2 * M_PI * (k % n) / n - v->Rotation;
        p.push_back({v->X1 + r * std::cos(a), v->Y1 + r * std::sin(a)});
    }
    RegionDots(*this, p, v->Clear);
}

void meridal::GerberLayerWriter::DrawApertureSpecialPolygon_GerberExport(const VECTOR_INFO* v) {
    VECTOR_INFO c = *v;
    c.X1 += c.OffsetX;
    c.Y1 += c.OffsetY;
    DrawApertureRegularPolygon_GerberExport(&c);
}

void meridal::GerberLayerWriter::DrawApertureOutline_GerberExport(const VECTOR_INFO* v) {
    if (!v->OutlinePoints)
        return;
    // Every vertex: the record holds them all, and a longer outline is no
    // reason to write another shape.
    const int32_t n = v->OutlineCount;
    if (n < 1)
        return;
    std::vector<DOUBLE_POINT> p;
    for (int32_t k = 0; k <= n; ++k) {
        const int32_t i = k % n;
        p.push_back({v->X1 + v->OutlinePoints[2 * i], v->Y1 + v->OutlinePoints[2 * i + 1]});
    }
    RegionDots(*this, p, v->Clear);
}

namespace {

// A bar from (x0, y0) to (x1, y1) in its own frame, turned by a and placed
// at (cx, cy), as a closed region.
void TurnedBar(W& l, double cx, double cy, double x0, double y0, double x1, double y1,
               double a, bool clear) {
    const double ca = std::cos(a), sa = std::sin(a);
    const double c[4][2] = {{x0, y0}, {x1, y0}, {x1, y1}, {x0, y1}};
    std::vector<DOUBLE_POINT> p;
    for (int k = 0; k <= 4; ++k) {
        const double x = c[k % 4][0], y = c[k % 4][1];
        p.push_back({cx + x * ca + y * sa, cy + y * ca - x * sa});
    }
    RegionDots(l, p, clear);
}

} // namespace

void meridal::GerberLayerWriter::DrawApertureMoire_GerberExport(const VECTOR_INFO* v) {
    const double cx = v->X1 + v->OffsetX, cy = v->Y1 + v->OffsetY;
    double r = (v->Radius - v->HoleX) / 2;
    const double shrink = v->HoleX + v->HoleY;
    SetPenWidth_GerberExport(v->HoleX);
    // Rings and bars in the record's polarity, not always dark: a moiré
    // flashed under clear polarity clears, as the source draws it.
    for (int32_t i = 0; i < std::min(v->Vertices, 1000) && r >= 0; ++i) {
        SetColor_BrushPen_GerberExport(v->Clear);
        const double px = X(*this, cx + r), py = Y(*this, cy);
        Arc_Ex_GerberExport(px, py, px, py, X(*this, cx), Y(*this, cy), false, false);
        if (!(shrink > 0))
            break;
        r -= shrink;
    }
    const double a = v->Rotation * M_PI / 180 + (L.Rotated ? L.RotAngle : 0);
    const double len = v->CornerY[0] / 2, th = v->CornerX[0] / 2;
    TurnedBar(*this, cx, cy, -len, -th, len, th, a, v->Clear);
    TurnedBar(*this, cx, cy, -len, -th, len, th, a + M_PI / 2, v->Clear);
}

void meridal::GerberLayerWriter::DrawApertureThermalCross_GerberExport(const VECTOR_INFO* v) {
    // Four ring segments between the gaps, so the gaps stay open over
    // whatever lies beneath and the ring keeps the record's polarity.
    const double cx = v->X1 + v->OffsetX, cy = v->Y1 + v->OffsetY;
    const double ro = v->Radius / 2, ri = std::max(0.0, ro - v->HoleY);
    const double g = std::max(0.0, v->CornerX[0] / 2);
    if (!(ro > 0) || g >= ro * M_SQRT1_2)
        return;
    const double base = v->Rotation * M_PI / 180 + (L.Rotated ? L.RotAngle : 0);
    const double ca = std::cos(base), sa = std::sin(base);
    for (int q = 0; q < 4; ++q) {
        std::vector<DOUBLE_POINT> local;
        const double q0 = q * M_PI / 2, q1 = q0 + M_PI / 2;
        const double ao = std::asin(g / ro);
        FileArcPoints(local, 0, 0, ro, q0 + ao, q1 - ao);
        if (ri > 0 && g < ri * M_SQRT1_2) {
            const double ai = std::asin(g / ri);
            FileArcPoints(local, 0, 0, ri, q1 - ai, q0 + ai);
        } else {
            // The gap edges meet before the inner circle.
            const double m = q0 + M_PI / 4;
            local.push_back({g * M_SQRT2 * std::cos(m), g * M_SQRT2 * std::sin(m)});
        }
        local.push_back(local.front());
        std::vector<DOUBLE_POINT> p;
        for (const DOUBLE_POINT& k : local)
            p.push_back({cx + k.x * ca + k.y * sa, cy + k.y * ca - k.x * sa});
        // The ring takes the layer polarity in force: an exposure-off
        // thermal on a pad draws as the readers draw it.
        RegionDots(*this, p, v->Dark == 0);
    }
}

int32_t meridal::GerberLayerWriter::GerberExport(GerberApertureTable* table, uint32_t flags) {
    GES.Table = table;
    GES.Flags = flags;
    if (!L.ArrayVectorInfo || L.ArrayVectorInfo->count == 0) {
        if (L.PNCClass)
            return GerberExport_PNCClass(flags);
        return GerberExport_RasterContours(flags);
    }
    GerberExportFree();
    if (meridal::SurfaceTransActive()) {
        const int32_t n =
            GerberExport_SurfaceTrans_Paths(L.PolyVectorInfo.Polygons, L.ImagePositive == 0);
        if (n != 0)
            return n;
    }
    // A negative layer in a desk-wide file, which is positive: written
    // inverted, its records on a dark extent with their polarity exchanged.
    if (!GES.Local && L.ImagePositive == 0 && meridal::GerberExportNegativeExtent(*this, {})) {
        GES.Inverted = true;
        GES.SwapPolarity = true;
    } else {
        Window.clear();
    }
    ExportBackEnd be(*this);
    int32_t count = 0;
    VECTOR_INFO v;
    for (int32_t i = 0; i < L.ArrayVectorInfo->count; ++i) {
        if (!L.ArrayVectorInfo->GetFromIndex(i, &v))
            break;
        if (!v.Erased)
            ++count;
    }
    meridal::WalkGerberRecords(L, be);
    be.Flush();
    return count;
}

namespace {

// Chords from angle a0 to a1 about (cx, cy), radius r, all in dots, by the
// writer's arc rule; the start point is where the pen already is.
void ChordArc(W& l, double cx, double cy, double r, double a0, double a1) {
    const int32_t m = gerber_writer::ChordSegments(r, a0, a1);
    for (int32_t k = 1; k <= m; ++k) {
        const double a = a0 + (a1 - a0) * k / m;
        LineDots(l, cx + r * std::cos(a), cy + r * std::sin(a));
    }
}

// Angle of the sweep from start to end, taken upward (up) or downward.
double SweepEnd(double a0, double a1, bool up, bool full) {
    if (full)
        return up ? a0 + 2 * M_PI : a0 - 2 * M_PI;
    if (up) {
        while (a1 <= a0)
            a1 += 2 * M_PI;
    } else {
        while (a1 >= a0)
            a1 -= 2 * M_PI;
    }
    return a1;
}

} // namespace

int32_t meridal::GerberLayerWriter::GerberExport_PNCClass(unsigned long) {
    if (!L.PNCClass || !L.PNCClass->ArrayPolylines)
        return 0;
    GerberExportFree();
    L.SetPNCTextMirror();
    Tarray* list = L.PNCClass->ArrayPolylines;
    int32_t written = 0;
    list->Lock();
    for (int32_t i = 0; i < list->count; ++i) {
        POLYLINE_PNCCLASS_STRUCT r{};
        if (!list->GetFromIndex(i, &r) || !r.Stream || r.Count <= 0)
            continue;
        SetColor_BrushPen_GerberExport(false);
        SetPenWidth_GerberExport(L.DIS.ToolWidth);
        uint32_t at = 0;
        double fx = 0, fy = 0;
        int32_t n = 0;
        for (int32_t k = 0; k < r.Count; ++k) {
            uint16_t tag = 0;
            PNCCLASS_LINE_INFO_STRUCT line;
            PNCCLASS_ARC_INFO_STRUCT arc;
            const int64_t next = meridal::ReadPNCElement(r.Stream, r.StreamLength, at, &tag, &line,
                                                         &arc);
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
                // An arc is written as its chords: left out, the drawing's
                // outline would open wherever it bends round.
                L.PNCPointToDots(arc.StartX, arc.StartY);
                L.PNCPointToDots(arc.EndX, arc.EndY);
                L.PNCPointToDots(arc.CenterX, arc.CenterY);
                if (n == 0) {
                    fx = arc.StartX, fy = arc.StartY;
                    MoveDots(*this, fx, fy);
                }
                const double rr = std::hypot(arc.StartX - arc.CenterX, arc.StartY - arc.CenterY);
                const double a0 = std::atan2(arc.StartY - arc.CenterY, arc.StartX - arc.CenterX);
                const double a1 = std::atan2(arc.EndY - arc.CenterY, arc.EndX - arc.CenterX);
                // The text mirror turns the sense of every arc round.
                const bool up = (arc.Direction != 0) != (L.PNCTextMirror != 0);
                ChordArc(*this, arc.CenterX, arc.CenterY, rr, a0,
                         SweepEnd(a0, a1, up, arc.FullCircle != 0));
                LineDots(*this, arc.EndX, arc.EndY);
            }
            ++n;
        }
        if (r.Closed && n > 0)
            LineDots(*this, fx, fy);
        written += n;
    }
    list->UnLock();
    return written;
}

int32_t meridal::GerberLayerWriter::GerberExport_RasterContours(unsigned long) {
    Tarray* list = L.ArrayPolyVectorAll;
    if (!list)
        return 0;
    GerberExportFree();
    int32_t written = 0;
    list->Lock();
    for (int32_t i = 0; i < list->count; ++i) {
        POLYLINE_VECTOR_STRUCT c{};
        if (!list->GetFromIndex(i, &c) || !c.Stream || c.Count <= 0 || !c.Mech.Visible)
            continue;
        SetColor_BrushPen_GerberExport(false);
        SetPenWidth_GerberExport(c.Mech.ToolId == 9 ? L.DIS.CutToolWidth : L.DIS.ToolWidth);
        int32_t at = 0, n = 0;
        double fx = 0, fy = 0;
        for (int32_t k = 0; k < c.Count; ++k) {
            uint16_t tag = 0;
            LINE_INFO_STRUCT line;
            ARC_INFO_STRUCT arc;
            const int32_t next = meridal::ReadElement(c.Stream, c.StreamLength, at, &tag, &line, &arc);
            if (next < 0)
                break;
            at = next;
            double sx = tag == kElementLine ? line.x1 : arc.StartX;
            double sy = tag == kElementLine ? line.y1 : arc.StartY;
            RotateLayerPoint(sx, sy);
            if (n == 0) {
                fx = sx, fy = sy;
                MoveDots(*this, fx, fy);
            }
            if (tag == kElementLine) {
                double ex = line.x2, ey = line.y2;
                RotateLayerPoint(ex, ey);
                LineDots(*this, ex, ey);
                ++written;
            } else {
                // Arcs as chords, for the same reason as in a drawing: a
                // contour with a gap is no outline of the cut.
                double ex = arc.EndX, ey = arc.EndY, cx = arc.CenterX, cy = arc.CenterY;
                RotateLayerPoint(ex, ey);
                RotateLayerPoint(cx, cy);
                const double a0 = std::atan2(sy - cy, sx - cx);
                const double a1 = std::atan2(ey - cy, ex - cx);
                ChordArc(*this, cx, cy, std::hypot(sx - cx, sy - cy), a0,
                         SweepEnd(a0, a1, arc.Direction != 0, arc.FullCircle != 0));
                LineDots(*this, ex, ey);
            }
            ++n;
        }
        if (c.Closed && n > 1)
            LineDots(*this, fx, fy);
    }
    list->UnLock();
    return written;
}

namespace {

// Nesting depths of a path set; empty when memory is short.
std::vector<int32_t> Depths(const ClipperLib::Paths& paths, int32_t& deepest) {
    deepest = 0;
    std::vector<int32_t> d(paths.size(), 0);
    if (!paths.empty() && !meridal::PathNestingDepths(paths, d.data(), &deepest))
        d.clear();
    return d;
}

} // namespace

// The dark extent under a negative image: the layer picture (pixels are
// records shifted by the layer offset), or the box of its paths when it has
// none.
bool meridal::GerberExportNegativeExtent(W& l, const ClipperLib::Paths& paths) {
    double x0 = -l.L.OffsetX, y0 = -l.L.OffsetY;
    double x1 = l.L.Width - l.L.OffsetX, y1 = l.L.Height - l.L.OffsetY;
    if (!(l.L.Width > 0 && l.L.Height > 0)) {
        x0 = y0 = 1e300;
        x1 = y1 = -1e300;
        for (const ClipperLib::Path& p : paths)
            for (const ClipperLib::IntPoint& q : p) {
                const double x = q.X / kPathUnitsPerLayerUnit, y = q.Y / kPathUnitsPerLayerUnit;
                x0 = std::min(x0, x), x1 = std::max(x1, x);
                y0 = std::min(y0, y), y1 = std::max(y1, y);
            }
        if (x0 > x1)
            return false;
    }
    std::vector<DOUBLE_POINT> p = {{x0, y0}, {x1, y0}, {x1, y1}, {x0, y1}, {x0, y0}};
    for (DOUBLE_POINT& q : p) {
        l.RotateLayerPoint(q.x, q.y);
        q = {X(l, q.x), Y(l, q.y)};
    }
    // Corrected when the correction runs, as every region.
    l.Polygon_Ex3_GerberExport(false, true, false, p.data(), static_cast<int32_t>(p.size()));
    l.Window = p;
    return true;
}


int32_t meridal::GerberLayerWriter::GerberExport_SurfaceTrans_Paths(const ClipperLib::Paths& paths,
                                                                    bool invert) {
    int32_t deepest = 0;
    const std::vector<int32_t> depth = Depths(paths, deepest);
    if (depth.empty())
        return 0;
    int32_t written = 0;
    if (invert) {
        meridal::GerberExportNegativeExtent(*this, paths);
        GES.Inverted = true;
        ++written;
    }
    for (int32_t z = 0; z <= deepest; ++z)
        for (size_t k = paths.size(); k-- > 0;)
            if (depth[k] == z)
                written += GerberExport_SurfaceTrans_Path(paths[k], z, invert);
    return written;
}

int32_t meridal::GerberLayerWriter::GerberExport_SurfaceTrans_Optimized(uint32_t flags,
                                                                        int32_t depth) {
    GES.Flags = flags;
    const ClipperLib::Paths& paths = L.PolyVectorInfo.Polygons;
    int32_t deepest = 0;
    const std::vector<int32_t> z = Depths(paths, deepest);
    if (z.empty() || depth > deepest)
        return 0;
    // No image polarity mid-file: a negative image is written inverted.
    const bool invert = L.ImagePositive == 0;
    int32_t written = 0;
    if (invert && depth == 0) {
        meridal::GerberExportNegativeExtent(*this, paths);
        ++written;
    }
    for (size_t k = paths.size(); k-- > 0;)
        if (z[k] == depth)
            written += GerberExport_SurfaceTrans_Path(paths[k], depth, invert);
    return written;
}

int32_t meridal::GerberLayerWriter::GerberExport_SurfaceTrans_Path(const ClipperLib::Path& path,
                                                                   int32_t depth, bool invert) {
    ClipperLib::Path clean;
    ::CleanPolygon(path, clean, 2476.5);
    if (clean.size() < 3)
        return 0;
    // A negative layer is drawn only inside its picture: its paths are cut
    // to it, as its records are.
    if (invert && L.Width > 0 && L.Height > 0) {
        const double u = kPathUnitsPerLayerUnit;
        const ClipperLib::cInt x0 = static_cast<ClipperLib::cInt>(-L.OffsetX * u);
        const ClipperLib::cInt y0 = static_cast<ClipperLib::cInt>(-L.OffsetY * u);
        const ClipperLib::cInt x1 = static_cast<ClipperLib::cInt>((L.Width - L.OffsetX) * u);
        const ClipperLib::cInt y1 = static_cast<ClipperLib::cInt>((L.Height - L.OffsetY) * u);
        const bool inside = std::all_of(clean.begin(), clean.end(), [&](const ClipperLib::IntPoint& q) {
            // Two units of slack: a cut piece's rounded corners pass.
            return q.X >= x0 - 2 && q.X <= x1 + 2 && q.Y >= y0 - 2 && q.Y <= y1 + 2;
        });
        if (!inside) {
            ClipperLib::Path window(4);
            window[0].X = x0, window[0].Y = y0;
            window[1].X = x1, window[1].Y = y0;
            window[2].X = x1, window[2].Y = y1;
            window[3].X = x0, window[3].Y = y1;
            ClipperLib::Paths cut;
            try {
                ClipperLib::Clipper c;
                c.AddPath(clean, ClipperLib::ptSubject, true);
                c.AddPath(window, ClipperLib::ptClip, true);
                c.Execute(ClipperLib::ctIntersection, cut, ClipperLib::pftNonZero,
                          ClipperLib::pftNonZero);
            } catch (const ClipperLib::clipperException&) {
                cut.clear();
            }
            int32_t written = 0;
            // A cut piece lies inside: it takes the plain way.
            for (const ClipperLib::Path& piece : cut)
                written += GerberExport_SurfaceTrans_Path(piece, depth, invert);
            return written > 0 ? 1 : 0;
        }
    }
    std::vector<DOUBLE_POINT> p;
    p.reserve(clean.size() + 1);
    for (const ClipperLib::IntPoint& q : clean) {
        double x = q.X / kPathUnitsPerLayerUnit, y = q.Y / kPathUnitsPerLayerUnit;
        RotateLayerPoint(x, y);
        p.push_back({X(*this, x), Y(*this, y)});
    }
    p.push_back(p.front());
    // Even depths are copper, odd ones its holes; the other way round under
    // a negative image.
    const bool hole = ((depth & 1) != 0) != invert;
    GerberExport_SurfaceTrans_Polygon(hole, true, false, p.data(), static_cast<int32_t>(p.size()));
    return 1;
}

void meridal::GerberLayerWriter::GerberExport_SurfaceTrans_Polygon(bool a, bool b, bool c,
                                                                   const DOUBLE_POINT* p, int32_t n) {
    if (!p || n < 3)
        return;
    SetColor_BrushPen_GerberExport(!(a ? c : b));
    std::vector<std::pair<int64_t, int64_t>> out;
    out.reserve(static_cast<size_t>(n));
    auto keep = [&](const DOUBLE_POINT& q) {
        int64_t ox = 0, oy = 0;
        ToOutput(*this, q.x, q.y, ox, oy);
        out.emplace_back(ox, oy);
    };
    keep(Corrected(p[0]));
    for (int32_t k = 1; k < n; ++k)
        SubdividedLine(p[k - 1], p[k], keep);
    gerber_writer::RegionLines(GES.Text, out);
    GES.HasLast = false;
}

namespace {

// The rings of a moiré as outlines with their inner edge cut in, and its
// cross-hair bars, for a macro flash.
void MoireShapes(W& l, const VECTOR_INFO& v) {
    const double cx = v.X1 + v.OffsetX, cy = v.Y1 + v.OffsetY;
    const double th = v.HoleX, shrink = v.HoleX + v.HoleY;
    double r = (v.Radius - th) / 2;
    for (int32_t i = 0; i < std::min(v.Vertices, 1000) && r >= 0 && th > 0; ++i) {
        std::vector<DOUBLE_POINT> ring;
        CirclePoints(ring, cx, cy, r + th / 2, 0, false);
        if (r - th / 2 > 0) {
            CirclePoints(ring, cx, cy, r - th / 2, 0, true);
            ring.push_back(ring.front());
        }
        RegionDots(l, ring, false);
        if (!(shrink > 0))
            break;
        r -= shrink;
    }
    const double a = v.Rotation * M_PI / 180 + (l.L.Rotated ? l.L.RotAngle : 0);
    const double len = v.CornerY[0] / 2, bar = v.CornerX[0] / 2;
    TurnedBar(l, cx, cy, -len, -bar, len, bar, a, false);
    TurnedBar(l, cx, cy, -len, -bar, len, bar, a + M_PI / 2, false);
}

// A number of a macro primitive.
void MacroNumber(std::string& text, double v) {
    char n[40];
    std::snprintf(n, sizeof n, ",%.6f", std::isfinite(v) ? v : 0.0);
    text += n;
}

} // namespace

void meridal::GerberExportMacroShapes(W& l, const VECTOR_INFO& v) {
    if (!l.Capture)
        return;
    const bool on = v.Clear == 0;
    l.CaptureOn = on;
    switch (v.ApertureType) {
    case GERBER_AP_MACRO_CIRCLE: {
        const double dpi = l.L.DIS.DPI > 0 ? l.L.DIS.DPI : 1000;
        W::MACRO_SHAPE c;
        c.On = on;
        c.Circle = true;
        c.X = X(l, v.X1 + v.OffsetX);
        c.Y = Y(l, v.Y1 + v.OffsetY);
        c.D = std::max(0.0, v.SizeX) / dpi;
        l.Capture->push_back(c);
        break;
    }
    case GERBER_AP_THERMAL:
        l.CaptureOn = true; // a thermal has no exposure of its own
        l.DrawApertureThermalCross_GerberExport(&v);
        break;
    case GERBER_AP_MOIRE:
        l.CaptureOn = true;
        MoireShapes(l, v);
        break;
    default:
        RegionShape(l, v);
        break;
    }
    l.CaptureOn = true;
}

void meridal::GerberExportMacroFlash(W& l, const VECTOR_INFO& first,
                                     std::vector<W::MACRO_SHAPE>& shapes) {
    if (l.Collect) {
        CollectMacroFlash(l, first, shapes);
        return;
    }
    const double fx = X(l, first.X1), fy = Y(l, first.Y1);
    const double sx = GerberExport_ScaleX, sy = GerberExport_ScaleY;
    const double dpi = l.L.DIS.DPI > 0 ? l.L.DIS.DPI : 1000;

    // The primitives relative to the flash point, in inches of the file.
    std::string text;
    for (W::MACRO_SHAPE& s : shapes) {
        if (s.Circle && sx == sy) {
            text += s.On ? "1,1" : "1,0";
            MacroNumber(text, s.D * sx);
            MacroNumber(text, (s.X - fx) * sx);
            MacroNumber(text, (s.Y - fy) * sy);
            text += "*\r\n";
            continue;
        }
        if (s.Circle) {
            // Unequal scales make an ellipse: its outline.
            std::vector<DOUBLE_POINT> dots;
            CirclePoints(dots, 0, 0, s.D / 2 * dpi, 0, false);
            for (const DOUBLE_POINT& q : dots)
                s.Points.push_back({s.X + q.x / dpi, s.Y + q.y / dpi});
        }
        std::vector<DOUBLE_POINT>& p = s.Points;
        // A repeated vertex is no vertex.
        p.erase(std::unique(p.begin(), p.end(),
                            [](const DOUBLE_POINT& a, const DOUBLE_POINT& b) {
                                return a.x == b.x && a.y == b.y;
                            }),
                p.end());
        if (!p.empty() && (p.back().x != p.front().x || p.back().y != p.front().y))
            p.push_back(p.front());
        if (p.size() < 4)
            continue;
        text += s.On ? "4,1," : "4,0,";
        text += std::to_string(p.size() - 1);
        for (size_t k = 0; k < p.size(); ++k) {
            // Short lines: some readers keep a line buffer.
            if (k % 4 == 0)
                text += "\r\n";
            MacroNumber(text, (p[k].x - fx) * sx);
            MacroNumber(text, (p[k].y - fy) * sy);
        }
        text += ",0*\r\n";
    }
    if (text.empty())
        return;
    const int32_t d = ShapeAperture(l, GERBER_EXPORT_APERTURE_STRUCT::kMacro, text);
    if (d < 0)
        return;
    // The flash takes the layer polarity in force; the macro's own
    // exposures do the rest.
    l.SetColor_BrushPen_GerberExport(first.Dark == 0);
    FlashShape(l, d, fx, fy);
}

namespace {

// Whether a point (inches) lies inside the convex window at least margin
// from each of its edges.
bool InsideWindow(const std::vector<DOUBLE_POINT>& w, const DOUBLE_POINT& q, double margin) {
    double area = 0;
    for (size_t k = 0; k + 1 < w.size(); ++k)
        area += w[k].x * w[k + 1].y - w[k + 1].x * w[k].y;
    const double sense = area >= 0 ? 1 : -1;
    for (size_t k = 0; k + 1 < w.size(); ++k) {
        const double ex = w[k + 1].x - w[k].x, ey = w[k + 1].y - w[k].y;
        const double len = std::hypot(ex, ey);
        if (!(len > 0))
            continue;
        const double d = sense * (ex * (q.y - w[k].y) - ey * (q.x - w[k].x)) / len;
        if (!(d >= margin - kWindowTolerance))
            return false;
    }
    return true;
}

bool PieceInside(const std::vector<DOUBLE_POINT>& w, const W::CLIP_PIECE& piece) {
    const double margin = piece.Stroke ? piece.Width / 2 : 0;
    for (const DOUBLE_POINT& q : piece.Points)
        if (!InsideWindow(w, q, margin))
            return false;
    for (const ClipperLib::Path& path : piece.Area)
        for (const ClipperLib::IntPoint& q : path)
            if (!InsideWindow(w, {q.X / kClipUnits, q.Y / kClipUnits}, 0))
                return false;
    return true;
}

// The area of a piece in clipping units.
ClipperLib::Paths PieceArea(const W::CLIP_PIECE& piece) {
    ClipperLib::Paths area;
    if (piece.Stroke) {
        if (!(piece.Width > 0) || piece.Points.empty())
            return area;
        ClipperLib::Path line;
        for (const DOUBLE_POINT& q : piece.Points)
            line.push_back(ClipPoint(q));
        ClipperLib::ClipperOffset offset(2, 1e-5 * kClipUnits);
        offset.AddPath(line, ClipperLib::jtRound, ClipperLib::etOpenRound);
        offset.Execute(area, piece.Width / 2 * kClipUnits);
        return area;
    }
    if (!piece.Area.empty())
        return piece.Area;
    ClipperLib::Path poly;
    for (const DOUBLE_POINT& q : piece.Points)
        poly.push_back(ClipPoint(q));
    area.push_back(std::move(poly));
    return area;
}

} // namespace

void meridal::GerberLayerWriter::WriteWindowed(const std::function<void()>& write) {
    if (Window.size() < 4 || Collect || Capture) {
        write();
        return;
    }
    // A dry run gathers what the record draws; the state it leaves is put
    // back, so the real run writes as if it had not happened.
    std::vector<CLIP_PIECE> pieces;
    std::string text = std::move(GES.Text);
    GES.Text.clear();
    const GERBER_EXPORT_STATE saved = GES;
    Collect = &pieces;
    write();
    Collect = nullptr;
    GES = saved;
    GES.Text = std::move(text);
    if (std::all_of(pieces.begin(), pieces.end(),
                    [&](const CLIP_PIECE& p) { return PieceInside(Window, p); })) {
        write();
        return;
    }
    ClipperLib::Path window;
    for (size_t k = 0; k + 1 < Window.size(); ++k)
        window.push_back(ClipPoint(Window[k]));
    // The pieces are written in the polarity the file gives them.
    const bool swap = GES.SwapPolarity;
    GES.SwapPolarity = false;
    for (const CLIP_PIECE& piece : pieces) {
        ClipperLib::PolyTree tree;
        try {
            const ClipperLib::Paths area = PieceArea(piece);
            if (area.empty())
                continue;
            ClipperLib::Clipper c;
            c.AddPaths(area, ClipperLib::ptSubject, true);
            c.AddPath(window, ClipperLib::ptClip, true);
            c.Execute(ClipperLib::ctIntersection, tree, ClipperLib::pftNonZero,
                      ClipperLib::pftNonZero);
        } catch (const ClipperLib::clipperException&) {
            continue;
        }
        WriteTree(*this, tree, piece.Dark);
    }
    GES.SwapPolarity = swap;
    GES.FlashPending = 0;
}

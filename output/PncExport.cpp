// The polyline (PNC) back end of the Gerber record walk: the centre lines of
// draws, round flashes as points, arcs as chains of short lines and regions
// as closed polylines, in the layer's own frame with Y up.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "foundation/Files.h"
#include "foundation/Tarray.h"
#include "geometry/CNCVector.h"
#include "geometry/GerberWalk.h"
#include "output/FlashHole.h"
#include "output/PncExport.h"

namespace {

// Collects the text of one walk. Record values arrive in layer units and are divided by res_ with
// Y negated. Region points are written as they come, so their scaling is done in RegionPoint. The
// layer is held by reference and must outlive this object.
class PncBackEnd final : public GerberWalkBackEnd {
public:
    explicit PncBackEnd(CNCVector& layer) : l_(layer) {
        // A resolution of zero or less is replaced by 1000, since every coordinate is divided by
        // it.
        res_ = layer.DIS.DPI > 0 ? layer.DIS.DPI : 1000;
    }
    bool CloseOnReturn() const override { return true; }
    bool RegionPoint(double x, double y, double& ox, double& oy) override {
        ox = x / res_;
        oy = -y / res_;
        return true;
    }
    void Region(const DOUBLE_POINT* p, int32_t n, bool, int32_t, int32_t) override {
        Path(p, n);
    }
    void Record(int32_t, const VECTOR_INFO& v, const VECTOR_INFO& orig) override {
        if (v.PlotMode == 0) {
            // In an arc record X1, Y1 is the centre, and X2 and Y2 are the start and end angles in
            // radians. Negating Y reverses the turning direction, so the ends are swapped to keep
            // the arc counterclockwise: 0 to 90 degrees in the record is written as 270 to 360.
            const double ex = v.X1 + v.Radius * std::cos(v.Y2), ey = v.Y1 + v.Radius * std::sin(v.Y2);
            const double sx = v.X1 + v.Radius * std::cos(v.X2), sy = v.Y1 + v.Radius * std::sin(v.X2);
            meridal::PNC_WRITER::Arc(w_, ex / res_, -ey / res_, sx / res_, -sy / res_, v.X1 / res_,
                                     -v.Y1 / res_, true);
            return;
        }
        // Types up to 2 and above 10 go on to be written as centre lines or points; types 3 to 10
        // leave with at most a hole.
        const int32_t type = v.ApertureType;
        // A rectangle or polygon writes nothing of itself, but the hole the
        // reader opens in it, as a circle's.
        if (!(type <= 2 || type > 10)) {
            Hole(orig);
            return;
        }
        if (v.X1 != v.X2 || v.Y1 != v.Y2) {
            Dots({{v.X1, v.Y1}, {v.X2, v.Y2}});
        } else if (v.SizeX == v.SizeY) {
            // The point is given twice because Path ignores anything shorter than two points.
            Dots({{v.X1, v.Y1}, {v.X1, v.Y1}});
        } else {
            // An oblong flash becomes the centre line a round pen of its smaller size would
            // follow. With sizes 60 by 20, d is 20 and the ends lie 20 either side of the centre;
            // the pen adds 10 at each end, making 60. The ends are offset first and turned
            // afterwards, so the line follows the layer's rotation.
            double ax = orig.X1, ay = orig.Y1, bx = orig.X1, by = orig.Y1;
            if (v.SizeX > v.SizeY) {
                const double d = (v.SizeX - v.SizeY) / 2;
                ax -= d, bx += d;
            } else {
                const double d = (v.SizeY - v.SizeX) / 2;
                ay -= d, by += d;
            }
            Turn(ax, ay);
            Turn(bx, by);
            Dots({{ax, ay}, {bx, by}});
        }
        Hole(orig);
    }
    std::string& Text() { return w_.Text; }

private:
    void Turn(double& x, double& y) const { l_.RotatePoint(x, y); }
    // The hole of a flash, where the reader opens one: a rectangular hole's
    // closed outline, turned with the layer; a round hole its centre.
    void Hole(const VECTOR_INFO& orig) {
        if (!meridal::FlashOpensHole(orig))
            return;
        const double x = orig.X1, y = orig.Y1;
        if (orig.HoleParams == 2) {
            const double hw = orig.HoleX / 2, hh = orig.HoleY / 2;
            // The first corner is repeated because Path does not close an outline by itself.
            std::vector<DOUBLE_POINT> p = {{x - hw, y - hh},
                                           {x + hw, y - hh},
                                           {x + hw, y + hh},
                                           {x - hw, y + hh},
                                           {x - hw, y - hh}};
            for (DOUBLE_POINT& q : p)
                Turn(q.x, q.y);
            Dots(std::move(p));
        } else {
            double cx = x, cy = y;
            Turn(cx, cy);
            Dots({{cx, cy}, {cx, cy}});
        }
    }
    void Path(const DOUBLE_POINT* p, int32_t n) { meridal::PNC_WRITER::Path(w_, p, n); }
    // Takes the points by value because it scales them in place, from layer units to inches with Y
    // up.
    void Dots(std::vector<DOUBLE_POINT> p) {
        for (DOUBLE_POINT& q : p)
            q = {q.x / res_, -q.y / res_};
        Path(p.data(), static_cast<int32_t>(p.size()));
    }
    CNCVector& l_;
    double res_ = 1000;
    meridal::PNC_WRITER w_;
};

void Line(std::string& text, double x, double y) {
    char buf[96];
    const int n = std::snprintf(buf, sizeof buf, "X%.5fY%.5f\r\n", x, y);
    // snprintf returns the length the full text would have had, so the count is capped at what the
    // buffer really holds.
    if (n > 0)
        text.append(buf, static_cast<size_t>(std::min<int>(n, sizeof buf - 1)));
}

} // namespace

namespace meridal {

void PNC_WRITER::Point(PNC_WRITER& w, double x, double y) {
    // The comparison is exact: a start that differs in the last bit opens a new polyline even if
    // it prints alike. A new polyline at (1, 2) writes "U" and then the point twice; a continued
    // one writes the point once.
    if (x != w.LastX || y != w.LastY) {
        w.Text += "U\r\n";
        Line(w.Text, x, y);
    }
    Line(w.Text, x, y);
    w.LastX = x;
    w.LastY = y;
}

void PNC_WRITER::Path(PNC_WRITER& w, const DOUBLE_POINT* p, int32_t n) {
    if (!p || n < 2)
        return;
    Point(w, p[0].x, p[0].y);
    for (int32_t k = 1; k < n; ++k)
        Line(w.Text, p[k].x, p[k].y);
    // Remembering the end lets a following path that starts there join on without a "U".
    w.LastX = p[n - 1].x;
    w.LastY = p[n - 1].y;
}

void PNC_WRITER::Arc(PNC_WRITER& w, double sx, double sy, double ex, double ey, double mx,
                     double my, bool ccw) {
    double r = 0, a0 = 0, a1 = 0;
    // Equal start and end mean a full circle, handled in the else branch.
    if (sx != ex || sy != ey) {
        // The mean of both distances is used, since the ends need not lie equally far from the
        // centre. A radius too small to give usable angles becomes a straight line.
        r = (std::hypot(sx - mx, sy - my) + std::hypot(ex - mx, ey - my)) / 2;
        if (r <= 0.0001) {
            Point(w, sx, sy);
            Line(w.Text, ex, ey);
            w.LastX = ex, w.LastY = ey;
            return;
        }
        a0 = std::atan2(sy - my, sx - mx);
        a1 = std::atan2(ey - my, ex - mx);
        if (a0 < 0)
            a0 += 2 * M_PI;
        if (a1 < 0)
            a1 += 2 * M_PI;
        // The end angle must lie beyond the start for the sweep to be positive: from 270 to 0
        // degrees becomes 270 to 360.
        if (a0 >= a1)
            a1 += 2 * M_PI;
    } else {
        r = std::hypot(sx - mx, sy - my);
        if (!(r >= 0.0001)) {
            Point(w, mx, my);
            Line(w.Text, mx, my);
            return;
        }
        a0 = 0;
        a1 = 2 * M_PI;
    }
    // One chord per 0.005 in of radius and 11 more; a radius that no file
    // can hold is cut off rather than looped over.
    const double steps = std::floor(std::min(r, 1e4) / 0.005 + 0.5) + 11;
    const int32_t n = static_cast<int32_t>(steps);
    const double step = (a1 - a0) / n;
    const double from = ccw ? a0 : a1, sign = ccw ? 1 : -1;
    double x = mx + r * std::cos(from), y = my + r * std::sin(from);
    Point(w, x, y);
    for (int32_t k = 1; k <= n; ++k) {
        // The angle is computed afresh from k rather than summed, so rounding does not build up
        // along the arc.
        const double a = from + sign * k * step;
        x = mx + r * std::cos(a), y = my + r * std::sin(a);
        Line(w.Text, x, y);
    }
    w.LastX = x, w.LastY = y;
}

} // namespace meridal

bool meridal::ExportPNC(CNCVector& layer, const char* path) {
    if (!path || !layer.ArrayVectorInfo || layer.ArrayVectorInfo->count == 0)
        return false;
    PncBackEnd be(layer);
    WalkGerberRecords(layer, be);
    const std::string& text = be.Text();
    // Save2File takes a 32-bit length, hence the upper limit. A layer of rectangle flashes without
    // holes yields no text, so false is returned and no file is written.
    if (text.empty() || text.size() > 0x7FFFFFFF)
        return false;
    return Save2File(path, text.data(), static_cast<int32_t>(text.size()));
}

#include "output/FlashHole.h"

#include <algorithm>
#include <cmath>

namespace {

// The flash's width and height, dots: a polygon's diameter both ways.
void FlashSize(const VECTOR_INFO& v, double& w, double& h) {
    if (v.ApertureType == GERBER_AP_POLYGON) {
        w = h = v.Radius;
        return;
    }
    w = v.SizeX;
    h = v.SizeY;
}

// A whole circle of radius r about (cx, cy), dots, from angle 0 with
// increasing (sense 1) or decreasing (-1) angle, closed by its first point.
void Circle(std::vector<DOUBLE_POINT>& out, double cx, double cy, double r, int sense,
            const meridal::CirclePointCount& perCircle) {
    const int32_t n = std::max(perCircle(r), 3);
    for (int32_t k = 0; k < n; ++k) {
        const double a = sense * 2 * M_PI * k / n;
        out.push_back({cx + r * std::cos(a), cy + r * std::sin(a)});
    }
    const DOUBLE_POINT first = out[out.size() - static_cast<size_t>(n)];
    out.push_back(first);
}

// A regular polygon as the back ends draw it (vertex k at angle
// 2 pi k / n - rotation), from where the ray at angle 0 crosses its edge.
void Polygon(std::vector<DOUBLE_POINT>& out, const VECTOR_INFO& v) {
    const int32_t n = std::min(v.Vertices, 100);
    const double r = v.Radius < 1 ? 0.5 : v.Radius / 2;
    const double x = v.X1, y = v.Y1;
    auto vertex = [&](int32_t k) {
        const double a = 2 * M_PI * (k % n) / n - v.Rotation;
        return DOUBLE_POINT{x + r * std::cos(a), y + r * std::sin(a)};
    };
    // The vertex just below the ray (the largest angle short of a turn);
    // the next one lies on or above it.
    int32_t below = 0;
    double largest = -1;
    for (int32_t k = 0; k < n; ++k) {
        double b = std::fmod(2 * M_PI * k / n - v.Rotation, 2 * M_PI);
        if (b < 0)
            b += 2 * M_PI;
        if (b > largest) {
            largest = b;
            below = k;
        }
    }
    const DOUBLE_POINT a = vertex(below), b = vertex(below + 1);
    const double t = b.y != a.y ? std::clamp((y - a.y) / (b.y - a.y), 0.0, 1.0) : 0.0;
    const DOUBLE_POINT start = {a.x + t * (b.x - a.x), y};
    out.push_back(start);
    for (int32_t k = 1; k <= n; ++k) {
        const DOUBLE_POINT p = vertex(below + k);
        if (p.x != out.back().x || p.y != out.back().y)
            out.push_back(p);
    }
    out.push_back(start);
}

} // namespace

void meridal::ArcPoints(std::vector<DOUBLE_POINT>& out, double cx, double cy, double r, double a0,
                        double a1, const CirclePointCount& perCircle) {
    const double share = std::fabs(a1 - a0) / (2 * M_PI);
    const int32_t n =
        std::max<int32_t>(2, static_cast<int32_t>(std::ceil(std::max(perCircle(r), 3) * share)));
    for (int32_t k = 0; k <= n; ++k) {
        const double a = a0 + (a1 - a0) * k / n;
        out.push_back({cx + r * std::cos(a), cy + r * std::sin(a)});
    }
}

bool meridal::FlashOpensHole(const VECTOR_INFO& v) {
    const int32_t t = v.ApertureType;
    if (v.PlotMode != 2 || v.MacroCode > 0 ||
        !(t == GERBER_AP_CIRCLE || t == GERBER_AP_OBROUND || t == GERBER_AP_RECTANGLE ||
          t == GERBER_AP_POLYGON))
        return false;
    if (t == GERBER_AP_POLYGON && std::min(v.Vertices, 100) < 3)
        return false;
    double w = 0, h = 0;
    FlashSize(v, w, h);
    if (!(w > 0 && h > 0 && std::isfinite(w) && std::isfinite(h)))
        return false;
    if (v.HoleParams == 1)
        return v.HoleX > 0 && v.HoleX < w;
    if (v.HoleParams == 2)
        return v.HoleX > 0 && v.HoleY > 0 && v.HoleX < w && v.HoleY < h;
    return false;
}

bool meridal::FlashHoleRings(const VECTOR_INFO& v, const CirclePointCount& perCircle,
                             std::vector<DOUBLE_POINT>& outline, std::vector<DOUBLE_POINT>& hole) {
    outline.clear();
    hole.clear();
    if (!FlashOpensHole(v))
        return false;
    const double x = v.X1, y = v.Y1;
    double w = 0, h = 0;
    FlashSize(v, w, h);
    if (v.ApertureType == GERBER_AP_RECTANGLE) {
        const double hw = w / 2, hh = h / 2;
        outline = {{x + hw, y},      {x + hw, y + hh}, {x - hw, y + hh},
                   {x - hw, y - hh}, {x + hw, y - hh}, {x + hw, y}};
    } else if (v.ApertureType == GERBER_AP_POLYGON) {
        Polygon(outline, v);
    } else if (w == h) {
        Circle(outline, x, y, w / 2, 1, perCircle);
    } else if (w > h) {
        // Round ends left and right, the straight sides between them.
        const double e = (w - h) / 2, r = h / 2;
        meridal::ArcPoints(outline, x + e, y, r, 0, M_PI / 2, perCircle);
        meridal::ArcPoints(outline, x - e, y, r, M_PI / 2, 3 * M_PI / 2, perCircle);
        meridal::ArcPoints(outline, x + e, y, r, 3 * M_PI / 2, 2 * M_PI, perCircle);
        outline.back() = outline.front();
    } else {
        // Round ends above and below; the ray leaves through the right side.
        const double e = (h - w) / 2, r = w / 2;
        outline.push_back({x + r, y});
        meridal::ArcPoints(outline, x, y + e, r, 0, M_PI, perCircle);
        meridal::ArcPoints(outline, x, y - e, r, M_PI, 2 * M_PI, perCircle);
        outline.push_back(outline.front());
    }
    if (v.HoleParams == 2) {
        const double hw = v.HoleX / 2, hh = v.HoleY / 2;
        hole = {{x + hw, y},      {x + hw, y - hh}, {x - hw, y - hh},
                {x - hw, y + hh}, {x + hw, y + hh}, {x + hw, y}};
    } else {
        Circle(hole, x, y, v.HoleX / 2, -1, perCircle);
    }
    return true;
}

bool meridal::FlashHoleInside(const VECTOR_INFO& v, const std::vector<DOUBLE_POINT>& outline) {
    if (outline.size() < 4 || !FlashOpensHole(v))
        return false;
    double twiceArea = 0;
    for (size_t k = 0; k + 1 < outline.size(); ++k)
        twiceArea += outline[k].x * outline[k + 1].y - outline[k + 1].x * outline[k].y;
    const double sense = twiceArea > 0 ? 1 : -1;
    const double x = v.X1, y = v.Y1, hw = v.HoleX / 2, hh = v.HoleY / 2;
    // The outline is convex: the hole lies inside when it lies on the inner
    // side of every edge, a round one by more than its radius.
    for (size_t k = 0; k + 1 < outline.size(); ++k) {
        const DOUBLE_POINT a = outline[k], b = outline[k + 1];
        const double ex = b.x - a.x, ey = b.y - a.y, len = std::hypot(ex, ey);
        if (!(len > 0))
            continue;
        auto inward = [&](double qx, double qy) {
            return sense * (ex * (qy - a.y) - ey * (qx - a.x)) / len;
        };
        if (v.HoleParams == 1) {
            if (!(inward(x, y) > hw))
                return false;
            continue;
        }
        for (const double cx : {x - hw, x + hw})
            for (const double cy : {y - hh, y + hh})
                if (!(inward(cx, cy) > 0))
                    return false;
    }
    return true;
}

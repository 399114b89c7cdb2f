/*
 * Collects the numbers of one spline and turns them into a polyline with the Cox-de Boor
 * recurrence. Start comes first: it sets the expected counts and empties the lists that
 * AddControlPoint and AddKnot then fill. Complete compares the lists with those counts, but
 * toPoints does not ask it and evaluates whatever has arrived.
 */
#include "importers/DxfSpline.h"

#include <algorithm>
#include <cmath>

bool CDXF_Spline::Start(int deg, int knots, int controls, int f) {
    if (deg < 1 || deg > kDxfMaxSplineDegree || controls < 0 || controls > kDxfMaxSplinePoints ||
        knots < 0 || knots > kDxfMaxSplinePoints + kDxfMaxSplineDegree + 1)
        return false;
    degree = deg;
    knotCount = knots;
    controlCount = controls;
    flags = f;
    closed = (f & 1) != 0;
    points_.clear();
    weights_.clear();
    knots_.clear();
    return true;
}

void CDXF_Spline::AddControlPoint(double x, double y, double z, double w) {
    // Surplus points are dropped together with their weights, so both lists keep one length and
    // toPoints can index them alike.
    if (static_cast<int>(points_.size()) >= controlCount)
        return;
    points_.push_back({x, y, z});
    weights_.push_back(w);
}

void CDXF_Spline::AddKnot(double value) {
    if (static_cast<int>(knots_.size()) < knotCount)
        knots_.push_back(value);
}

bool CDXF_Spline::Complete() const {
    return static_cast<int>(points_.size()) == controlCount &&
           static_cast<int>(knots_.size()) == knotCount;
}

std::vector<dxfPoint> CDXF_Spline::toPoints() const {
    const int n = static_cast<int>(points_.size());
    if (n == 0)
        return {};
    const int k = std::min(degree + 1, n); // order
    const int m = n + k;
    // x[1..m], index 0 unused.
    std::vector<double> x(m + 1, 0.0);
    bool fileKnots = static_cast<int>(knots_.size()) == m && k == degree + 1;
    if (fileKnots) {
        // The negated comparison also turns down a NaN knot, which a plain less-than test would
        // let through.
        for (int i = 1; i < m; ++i)
            if (!(knots_[i] >= knots_[i - 1]))
                fileKnots = false;
        if (fileKnots && !(knots_[n] > knots_[k - 1]))
            fileKnots = false;
    }
    if (fileKnots) {
        for (int i = 1; i <= m; ++i)
            x[i] = knots_[i - 1];
    } else {
        // Knots rise by 1 only between the repeated ends: 5 points of order 3 give 0, 0, 0, 1, 2,
        // 3, 3, 3.
        for (int i = 2; i <= m; ++i)
            x[i] = x[i - 1] + ((i > k && i < n + 2) ? 1.0 : 0.0);
    }
    const bool rational = std::all_of(weights_.begin(), weights_.end(),
                                      [](double w) { return w > 0 && std::isfinite(w); });
    const double t0 = x[k], t1 = x[n + 1];
    const int p = 5 * n;
    std::vector<dxfPoint> out;
    out.reserve(p);
    std::vector<double> N(m + 1);
    for (int q = 0; q < p; ++q) {
        double t = p > 1 ? t0 + (t1 - t0) * q / (p - 1) : t1;
        if (t1 - t < 5e-06)
            t = t1;
        std::fill(N.begin(), N.end(), 0.0);
        // Order 1: the one span holding t, the last span for the end.
        int span = k;
        // Spans are half open, so t1 lies in none of them; stopping at n gives it the last one.
        while (span < n && !(t < x[span + 1]))
            ++span;
        N[span] = 1.0;
        for (int o = 2; o <= k; ++o) {
            // Works in place: i ascends, so N[i + 1] still holds the previous order when N[i] is
            // overwritten. Repeated knots make a zero-width span, whose term counts as 0 instead
            // of dividing by zero.
            for (int i = 1; i <= m - o; ++i) {
                double d = 0, e = 0;
                if (N[i] != 0 && x[i + o - 1] != x[i])
                    d = (t - x[i]) * N[i] / (x[i + o - 1] - x[i]);
                if (N[i + 1] != 0 && x[i + o] != x[i + 1])
                    e = (x[i + o] - t) * N[i + 1] / (x[i + o] - x[i + 1]);
                N[i] = d + e;
            }
            N[m - o + 1] = 0;
        }
        double sum = 0;
        for (int i = 1; i <= n; ++i)
            sum += N[i] * (rational ? weights_[i - 1] : 1.0);
        dxfPoint pt;
        if (sum != 0) {
            for (int i = 1; i <= n; ++i) {
                const double f = N[i] * (rational ? weights_[i - 1] : 1.0) / sum;
                pt.x += f * points_[i - 1].x;
                pt.y += f * points_[i - 1].y;
                pt.z += f * points_[i - 1].z;
            }
        }
        out.push_back(pt);
    }
    return out;
}

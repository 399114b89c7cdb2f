#pragma once
// A DXF SPLINE collected from its head, control points and knots, evaluated
// as a (rational) B-spline into 5 points per control point. The file's knots
// are used when there are n + order non-decreasing ones spanning a range, its
// weights when all are positive; otherwise an open uniform knot vector and
// weight 1: the knots and weights are what the drawing's curve is, and a
// uniform vector draws another curve through the same control points.
// Fewer control points than the order lower the degree to n - 1, the curve
// those points can make, rather than collapsing it into its last point.
//
// Threads: any (no shared state).

#include <cstdint>
#include <vector>

#include "importers/DxfDrawing.h"

class CDXF_Spline {
public:
    // False when the head's counts are beyond the caps (nothing collected).
    bool Start(int degree, int knotCount, int controlCount, int flags);
    void AddControlPoint(double x, double y, double z, double weight);
    void AddKnot(double value);
    bool Complete() const;
    // The evaluated points (5 n), empty without control points.
    std::vector<dxfPoint> toPoints() const;

    int controlCount = 0;
    int knotCount = 0;
    int degree = 0;
    int flags = 0;
    bool closed = false;

private:
    std::vector<dxfPoint> points_;
    std::vector<double> weights_;
    std::vector<double> knots_;
};

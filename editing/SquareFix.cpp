/*
 * Works out the angle error between two machine axes from two measured diagonals of a rectangle
 * and writes each step to a console text. The lengths are checked first; only plausible diagonals
 * reach the angle formula.
 */
#include "editing/SquareFix.h"

#include <cmath>
#include <cstdio>

double square_fix_coordinates[8] = {};

namespace meridal {

namespace {

std::string Format(const char* format, double a, double b, double c, const char* d) {
    char line[200];
    std::snprintf(line, sizeof line, format, a, b, c, d);
    return line;
}

// A whole multiple of 1e-8 inch, truncated toward zero. Done in double:
// a 32-bit integer would overflow beyond ±21.47 inches.
double Cut(double v) {
    return std::trunc(v * 1e8) / 1e8;
}

} // namespace

SQUARE_FIX_RESULT CalcSquareAngle(const double c[8]) {
    SQUARE_FIX_RESULT r;
    char line[200];
    const char* names[] = {"[a1]", "[a2]", "[b1]", "[b2]"};
    for (int i = 0; i < 4; ++i) {
        std::snprintf(line, sizeof line, "%s %.6f %.6f\r\n", names[i], c[2 * i], c[2 * i + 1]);
        r.console += line;
    }
    const double dx1 = c[2] - c[0], dy1 = c[3] - c[1], d1 = std::sqrt(dx1 * dx1 + dy1 * dy1);
    r.console += Format("dx1 = %.6f, dy1 = %.6f, D1 = %.6f  %s\r\n", dx1, dy1, d1, d1 < 0.1 ? "err" : "");
    const double dx2 = c[6] - c[4], dy2 = c[7] - c[5], d2 = std::sqrt(dx2 * dx2 + dy2 * dy2);
    r.console += Format("dx2 = %.6f, dy2 = %.6f, D2 = %.6f  %s\r\n", dx2, dy2, d2, d2 < 0.1 ? "err" : "");
    // Equal diagonals mean square axes. A difference above 0.05 inch, which is 1270 um, is taken
    // for a wrong measurement, not for skew.
    const double dd = std::fabs(d1 - d2);
    std::snprintf(line, sizeof line, "dD = %.6f (%.2f um)  %s\r\n", dd, dd * 25.4 * 1000,
                  dd > 0.05 ? "err" : "");
    r.console += line;
    double t[8];
    for (int i = 0; i < 8; ++i)
        t[i] = Cut(c[i]);
    const double ax = t[2] - t[0], ay = t[3] - t[1], bx = t[6] - t[4], by = t[7] - t[5];
    // The sine of the skew is the difference of the squared diagonals over this denominator. With
    // a = (4, 3) and b = (4, -2.99) that is 0.0599 / -47.92 = -0.00125, so alpha is about -0.0716
    // degrees and the text shows about 0.0716.
    const double den = 2 * (bx * by - ax * ay);
    r.angleText = "-";
    if (std::fabs(den) <= 1e-18 || d1 < 0.1 || d2 < 0.1 || dd > 0.05) {
        r.console += "err: invalid coordinates\r\n";
    } else {
        const double s = ((ax * ax + ay * ay) - bx * bx - by * by) / den;
        // Outside -1 to 1 asin would return NaN, so the text stays "-" and ok stays false.
        if (std::fabs(s) <= 1) {
            const double alpha = std::asin(s) * 180 / M_PI;
            std::snprintf(line, sizeof line, "%.6f", -(std::floor(alpha * 32767 + 0.5) / 32767));
            // Rounded to steps of 1/32767 degree and with the sign turned. The text is filled even
            // when the angle is beyond 0.95 degrees and ok is false.
            r.angleText = line;
            r.ok = std::fabs(alpha) <= 0.95;
            std::snprintf(line, sizeof line, "calculated angle = %s  %s\r\n", r.angleText.c_str(),
                          r.ok ? "" : "err");
            r.console += line;
        }
    }
    r.console += "\r\n";
    return r;
}

} // namespace meridal

#pragma once
// Which pixels a shape covers: those whose centres lie inside it. Pixel i
// spans [i, i + 1), so its centre is i + 0.5, and a shape of whole dots on
// whole-dot coordinates covers exactly its own area. Shared by the aperture
// grids and the strokes drawn straight into the layer bitmap, so that a flash
// and a stroke of the same size agree to the pixel.

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

namespace meridal {

// The points within r of the segment (x1, y1)-(x2, y2) (a disk when the ends
// coincide), with what every row of it needs worked out once: a stroke of
// many rows pays for its length and its squares once, not per row.
struct Capsule {
    Capsule(double x1, double y1, double x2, double y2, double r)
        : x1(x1), y1(y1), x2(x2), y2(y2), r2(r * r), dx(x2 - x1), dy(y2 - y1),
          len2(dx * dx + dy * dy), rLen(len2 > 0 ? r * std::sqrt(len2) : 0),
          invDx(dx != 0 ? 1 / dx : 0), invDy(dy != 0 ? 1 / dy : 0) {}
    // The x interval on the horizontal line at height y; false when the line
    // misses the capsule.
    // Inlined into the loops over a stroke's rows, which call it millions of
    // times for a large layer: the band's two divisions a row are products
    // with the stroke's own reciprocals.
    [[gnu::always_inline]] bool Span(double y, double& lo, double& hi) const {
        lo = HUGE_VAL;
        hi = -HUGE_VAL;
        // The two end disks.
        for (int k = 0; k < 2; ++k) {
            const double cx = k ? x2 : x1, cy = k ? y2 : y1;
            const double ey = y - cy;
            const double w2 = r2 - ey * ey;
            if (w2 >= 0) {
                const double w = std::sqrt(w2);
                lo = std::min(lo, cx - w);
                hi = std::max(hi, cx + w);
            }
        }
        // The band between them: 0 <= (p - p1).d <= |d|^2 and |(p - p1) x d| <=
        // r |d|, each linear in x along the line.
        if (len2 > 0) {
            const double ey = y - y1;
            double a = -HUGE_VAL, b = HUGE_VAL;
            auto limit = [&](double k, double inv, double c0, double from, double to) {
                // from <= k x' + c0 <= to, x' = x - x1
                if (k == 0) {
                    if (c0 < from || c0 > to) {
                        a = HUGE_VAL;
                        b = -HUGE_VAL;
                    }
                    return;
                }
                double u = (from - c0) * inv, v = (to - c0) * inv;
                if (u > v)
                    std::swap(u, v);
                a = std::max(a, u);
                b = std::min(b, v);
            };
            limit(dx, invDx, ey * dy, 0, len2);
            limit(dy, invDy, -ey * dx, -rLen, rLen);
            if (a <= b) {
                lo = std::min(lo, x1 + a);
                hi = std::max(hi, x1 + b);
            }
        }
        return lo <= hi;
    }

    double x1, y1, x2, y2;
    double r2;           // r squared
    double dx, dy;       // the segment
    double len2;         // its length squared
    double rLen;         // r times its length
    double invDx, invDy; // 1 / dx, 1 / dy; 0 for a zero component
};

// The crossings of the horizontal line at height y with the closed polygon of
// n vertices, sorted. Each edge is half-open in y, so a vertex on the line
// counts once and a horizontal edge not at all.
void PolygonCrossings(const double* xs, const double* ys, size_t n, double y,
                      std::vector<double>& out);

// A pixel is sampled a hair right of and below its centre: a centre lying
// exactly on a shape's left or top edge is inside, one on its right or bottom
// edge outside. A shape of whole dots placed on whole dots therefore covers
// exactly its area, the same however its size was rounded in the file.
inline constexpr double kTieBreak = 1e-7;

// std::floor and std::ceil, exact to the sign of a zero, in a few
// instructions: a processor without SSE4.1 has no instruction for either,
// and every row of every stroke asks for both.
inline double Floor(double v) {
    if (!(std::fabs(v) < 0x1p52))
        return std::floor(v); // whole already, or not a number
    const double t = static_cast<double>(static_cast<int64_t>(v));
    const double f = t > v ? t - 1 : t;
    return f == 0 ? std::copysign(0.0, v) : f;
}
inline double Ceil(double v) {
    if (!(std::fabs(v) < 0x1p52))
        return std::ceil(v);
    const double t = static_cast<double>(static_cast<int64_t>(v));
    const double c = t < v ? t + 1 : t;
    return c == 0 ? std::copysign(0.0, v) : c;
}

// First and last pixel whose sampling point lies in [lo, hi].
inline double FirstCentre(double lo) {
    return Ceil(lo - 0.5 - kTieBreak);
}
inline double LastCentre(double hi) {
    return Floor(hi - 0.5 - kTieBreak);
}
// The height at which row v is sampled.
inline double RowSample(double v) {
    return v + 0.5 + kTieBreak;
}

// Sets (or clears) bits x1..x2 of a 1-bit row, bit 7 of a byte leftmost;
// 0 <= x1 <= x2 inside the row.
inline void SetRowBits(uint8_t* row, int64_t x1, int64_t x2, bool set) {
    const int64_t b1 = x1 >> 3;
    const int64_t b2 = x2 >> 3;
    const uint8_t first = static_cast<uint8_t>(0xFFu >> (x1 & 7));
    const uint8_t last = static_cast<uint8_t>(0xFF00u >> ((x2 & 7) + 1));
    if (b1 == b2) {
        const uint8_t m = first & last;
        row[b1] = set ? row[b1] | m : row[b1] & static_cast<uint8_t>(~m);
        return;
    }
    row[b1] = set ? row[b1] | first : row[b1] & static_cast<uint8_t>(~first);
    // A pen's span covers a byte or two between its ends: a call of the
    // library's fill would cost more than the bytes.
    const int64_t middle = b2 - b1 - 1;
    const uint8_t fill = set ? 0xFF : 0x00;
    if (middle > 2) {
        std::memset(row + b1 + 1, fill, static_cast<size_t>(middle));
    } else if (middle > 0) {
        row[b1 + 1] = fill;
        row[b2 - 1] = fill;
    }
    row[b2] = set ? row[b2] | last : row[b2] & static_cast<uint8_t>(~last);
}

// Calls span(row, first, last) for each run of pixels of rows rowFirst ..
// rowLast whose sampling points lie inside the polygon (even-odd rule).
template <typename Span>
void PolygonSpans(const double* xs, const double* ys, size_t n, double rowFirst, double rowLast,
                  Span&& span) {
    if (n < 3)
        return;
    std::vector<double> cross;
    for (double row = rowFirst; row <= rowLast; row += 1) {
        PolygonCrossings(xs, ys, n, RowSample(row), cross);
        for (size_t i = 0; i + 1 < cross.size(); i += 2) {
            const double first = FirstCentre(cross[i]);
            const double last = LastCentre(cross[i + 1]);
            if (first <= last)
                span(row, first, last);
        }
    }
}

} // namespace meridal

/*
 * Stateless helpers that turn widths, tool types, unit codes and polygons into plain results.
 * Input outside the handled ranges gets a fallback value, and only the stencil depth logs it. The
 * stencil depth and the image index both test bit 0x80000 of a tool type.
 */
#include "foundation/MachiningCalc.h"

#include <cmath>
#include <numbers>

#include "foundation/DebugLog.h"

double CalcFrezenkDepthZ(double width, double angle) {
    // The negated range test also sends a NaN angle to 0. At 90 degrees the half-angle tangent is
    // 1, so a width of 0.5 gives 0.25.
    if (!(angle > 0.0 && angle < 180.0))
        return 0.0;
    return width / (2.0 * std::tan(angle * std::numbers::pi / 180.0 * 0.5));
}

double CalcStencilZmil(double width, double tipWidth, uint32_t toolType, double offset,
                       double depth) {
    if (toolType & 0x80000u) {
        const uint32_t angle = toolType & 0xFFu;
        if (angle >= 1 && angle <= 179) {
            const double cut = std::fmax(width - tipWidth, 0.0);
            return cut / (2.0 * std::tan(angle * std::numbers::pi / 180.0 * 0.5)) + offset;
        }
        ErrorPrintf("V tool type 0x%X has no usable angle; the stencil depth is offset + depth\r\n",
                    toolType);
    }
    return offset + depth;
}

double get_dxf_units_scale(int32_t code) {
    switch (code) {
    case 2:
        return 12.000024015748032; // the US survey foot
    case 4:
        return 1.0 / 25.4;
    case 5:
        return 1.0 / 2.54;
    case 6:
        return 39.37007874015748;
    case 7:
        return 39370.07874015748;
    case 8:
        return 0.000001;
    case 9:
        return 0.001;
    case 10:
        return 36.0;
    case 12:
        return 3.937007874015748e-08;
    case 13:
        return 3.9370078740157485e-05;
    case 14:
        return 3.937007874015748;
    default:
        return 1.0;
    }
}

int is_point_in_polygone_float(const float* points, int32_t count, float x, float y) {
    if (!points || count < 3)
        return 0;
    bool inside = false;
    // Starting from the last point makes the first pass test the closing edge.
    float x1 = points[2 * (count - 1)];
    float y1 = points[2 * (count - 1) + 1];
    for (int32_t i = 0; i < count; ++i) {
        const float x2 = points[2 * i];
        const float y2 = points[2 * i + 1];
        if (x == x2 && y == y2)
            return 0;
        // A vertical edge is never inside the half-open x range, so a point
        // on it would count by the edges beside it; the boundary is outside.
        if (x1 == x2 && x == x2 && y >= std::fmin(y1, y2) && y <= std::fmax(y1, y2))
            return 0;
        // An edge spans x from its left end, excluded, to its right end, included, so a vertex
        // between two edges that run on in x is counted once.
        if ((x > x2) != (x > x1)) {
            const bool firstLeft = x1 < x2;
            const double xl = firstLeft ? x1 : x2, yl = firstLeft ? y1 : y2;
            const double xr = firstLeft ? x2 : x1, yr = firstLeft ? y2 : y1;
            const double m = (y - yl) * (xr - xl);
            const double o = (x - xl) * (yr - yl);
            if (std::fabs(m - o) < 1e-10)
                return 0;
            // The point has a smaller y than the edge at this x, so only edges on the larger-y
            // side toggle the parity.
            if (m < o)
                inside = !inside;
        }
        x1 = x2;
        y1 = y2;
    }
    return inside ? 1 : 0;
}

char GetVeZEvedadName(int32_t drive) {
    if (drive >= 0 && drive <= 2)
        return static_cast<char>('X' + drive);
    // Drive 3 gives 65, which is 'A'.
    return static_cast<char>(drive + 62);
}

int32_t GetImageListIndexTOOL(uint32_t toolType) {
    if (toolType & 0x80000u)
        return 3;
    // From here the whole value is compared, so 0x10000 with another bit set ends at -1.
    if (toolType == 0x10000u)
        return 2;
    if (toolType == 0x20000u)
        return 0;
    if (toolType == 0x100000u)
        return 1;
    return -1;
}

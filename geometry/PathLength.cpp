// Tool-path lengths of a layer, for the job summary and run-time estimates.

#include <climits>
#include <cmath>
#include <numbers>

#include "foundation/Tarray.h"
#include "geometry/CNCVector.h"
#include "geometry/ElementStream.h"
#include "geometry/PNCClass.h"


// Adds up the lengths of a layer's contours. The overload without arguments uses the PNC set when
// there is one; otherwise it walks ArrayPolyVectorAll under its lock and passes each stream to
// this overload, which sums straight distances and arc sweeps times radius, then the closing gap.
double CNCVector::CalcPathLength(const uint8_t* stream, uint32_t count, bool closed,
                                 int32_t length) {
    constexpr double twoPi = 2 * std::numbers::pi;
    double sum = 0;
    bool haveFirst = false;
    double firstX = 0, firstY = 0, lastX = 0, lastY = 0;
    int32_t at = 0;
    for (uint32_t i = 0; i < count; ++i) {
        uint16_t tag = 0;
        LINE_INFO_STRUCT line{};
        ARC_INFO_STRUCT arc{};
        const int32_t next = meridal::ReadElement(stream, length, at, &tag, &line, &arc);
        if (next < 0)
            break;
        at = next;
        if (tag == kElementLine) {
            sum += std::hypot(line.x2 - line.x1, line.y2 - line.y1);
            if (!haveFirst) {
                firstX = line.x1;
                firstY = line.y1;
                haveFirst = true;
            }
            lastX = line.x2;
            lastY = line.y2;
        } else if (tag == kElementArc) {
            double sweep = twoPi;
            if (!arc.FullCircle) {
                // The sweep runs toward increasing angle. From 6.0 to 0.5 radians the difference
                // is -5.5, and one added turn gives about 0.78. Equal angles give 0 unless
                // FullCircle is set.
                sweep = arc.EndAngle - arc.StartAngle;
                for (int k = 0; k < 2 && sweep > twoPi; ++k)
                    sweep -= twoPi;
                if (sweep < 0)
                    sweep += twoPi;
            }
            sum += sweep * arc.Radius;
            if (!haveFirst) {
                firstX = arc.StartX;
                firstY = arc.StartY;
                haveFirst = true;
            }
            lastX = arc.EndX;
            lastY = arc.EndY;
        }
    }
    // Closed contours do not store their last side: three stored sides of a square of 10 give 30,
    // and this adds 10. When the ends already meet it adds 0.
    if (closed && count >= 2 && haveFirst)
        sum += std::hypot(firstX - lastX, firstY - lastY);
    return sum;
}

double CNCVector::CalcPathLength() {
    if (PNCClass) {
        // The set measures in inches; DPI brings the result to dots.
        return PNCClass->CalcPathLength() * DIS.DPI;
    }
    Tarray* list = ArrayPolyVectorAll;
    if (!list)
        return 0;
    double sum = 0;
    list->Lock();
    for (int32_t i = 0; i < list->count; ++i) {
        POLYLINE_VECTOR_STRUCT c{};
        if (!list->GetFromIndex(i, &c) || !c.Stream)
            continue;
        // Hidden contours of this kind are left out of the total.
        if (Kind == 2 && !c.Mech.Visible)
            continue;
        sum +=
            CalcPathLength(c.Stream, static_cast<uint32_t>(c.Count), c.Closed != 0, c.StreamLength);
    }
    list->UnLock();
    return sum;
}

/*
 * Walks the encoded element stream of each contour in a layer and adds up paths, lines, arcs and
 * their length. Pixel lengths are divided by the layer's DPI, or by 1000 when none is set, to give
 * inches.
 */
#include "project/PassStats.h"

#include <cmath>
#include <numbers>

#include "foundation/Tarray.h"
#include "geometry/CNCVector.h"

PASS_STATS MeasureToolPaths(const CNCVector* layer) {
    PASS_STATS r;
    Tarray* list = layer ? layer->ArrayPolyVectorAll : nullptr;
    if (!list)
        return r;
    const double dpi = layer->DIS.DPI > 0 ? layer->DIS.DPI : 1000.0;
    for (int32_t i = 0; i < list->count; ++i) {
        const auto* c = static_cast<const POLYLINE_VECTOR_STRUCT*>(list->GetDataPtr(i));
        if (!c)
            continue;
        ++r.Paths;
        int32_t at = 0;
        // The value returned by ReadElement is the offset of the next element; a negative one ends
        // this contour, and what was counted before it stays.
        for (int32_t k = 0; k < c->Count && at >= 0; ++k) {
            uint16_t tag = 0;
            LINE_INFO_STRUCT line{};
            ARC_INFO_STRUCT arc{};
            at = meridal::ReadElement(c->Stream, c->StreamLength, at, &tag, &line, &arc);
            if (at < 0)
                break;
            if (tag == kElementLine) {
                ++r.Lines;
                r.LengthInch += std::hypot(line.x2 - line.x1, line.y2 - line.y1) / dpi;
            } else {
                ++r.Arcs;
                const double s = std::atan2(arc.StartY - arc.CenterY, arc.StartX - arc.CenterX);
                const double e = std::atan2(arc.EndY - arc.CenterY, arc.EndX - arc.CenterX);
                // With Direction set, a start at 3.0 and an end at -3.0 give -6.0, which one turn
                // raises to about 0.283 radians.
                double sweep = arc.Direction ? e - s : s - e;
                while (sweep < 0)
                    sweep += 2 * std::numbers::pi;
                if (sweep == 0) // start = end: a full circle
                    sweep = 2 * std::numbers::pi;
                r.LengthInch += arc.Radius * sweep / dpi;
            }
        }
    }
    return r;
}

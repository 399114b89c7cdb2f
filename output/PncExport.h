#pragma once
// The polyline (PNC) text of a layer's records: "U" ends a polyline, each
// "X%.5fY%.5f" line is a point in inches, Y up (CNCVector::ExportPNC).

#include <cstdint>
#include <string>

#include "geometry/PolyVectorPaths.h"

class CNCVector;

namespace meridal {

// The layer's Gerber records as a polyline file; false when the layer has
// no records, nothing to write, or the file cannot be written.
bool ExportPNC(CNCVector& layer, const char* path);

struct PNC_WRITER {
    std::string Text;
    double LastX = -1e20, LastY = -1e20; // inches; none written yet
    // A point that starts a polyline unless it continues the last one; it is
    // written once more in every case.
    static void Point(PNC_WRITER& w, double x, double y);
    // A path: the point write of its first point, then the others.
    static void Path(PNC_WRITER& w, const DOUBLE_POINT* points, int32_t n);
    // An arc from start to end about the centre (inches) as short lines.
    static void Arc(PNC_WRITER& w, double sx, double sy, double ex, double ey, double mx,
                    double my, bool ccw);
};

} // namespace meridal

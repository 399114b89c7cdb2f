#pragma once
// A traced bitmap layer written as RS-274X regions nested by containment:
// outlines dark, holes clear, islands dark again. Main thread.

#include <clipper.hpp>
#include <cstdint>
#include <string>
#include <vector>

#include "geometry/ElementStream.h"

class CNCVector;

namespace meridal {
// The RS-274X file of the layer's traced contours; true when written.
bool ExportBitmap2Gerber(CNCVector& layer, const char* path, bool positive, bool mirror);
// The closed traced contours as paths of whole dots; false when none.
bool ExportBitmapCreatePaths(CNCVector& layer, ClipperLib::Paths& paths);
bool ExportBitmapVectorRecord2Path(CNCVector& layer, const POLYLINE_VECTOR_STRUCT& contour,
                                   ClipperLib::Path& path);
// One region of a path in dots, scaled by fx, fy to inches; false below three
// points or for a point that does not fit the format.
bool ExportBitmap2GerberPath(const ClipperLib::Path& path, bool dark, std::string& text, double fx,
                             double fy);
// Nesting depth of every path (1 for a path inside no other) by the first
// point of each; the deepest depth, at least 1.
int32_t BitmapPathDepths(const ClipperLib::Paths& paths, std::vector<int32_t>& depth);
} // namespace meridal

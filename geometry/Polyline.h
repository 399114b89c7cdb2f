#pragma once
// POLYLINE_STRUCT: one traced pixel contour, stored by value in a layer's
// contour lists; the record owns its point buffer.

#include <cstdint>

struct POLYLINE_STRUCT {
    int32_t Count;       // points in the chain
    int32_t Reserved0;
    int32_t* Points;     // Count (x, y) pairs in layer pixels; accounted heap, owned
    int32_t PointBytes;  // the tracer's byte counter when the contour was made
    int32_t MinX, MinY;  // bounding box, layer pixels
    int32_t MaxX, MaxY;
    uint8_t Closed;
    uint8_t Orientation; // 1 after insertion
    uint8_t Reserved1[18];
};
static_assert(sizeof(POLYLINE_STRUCT) == 56);

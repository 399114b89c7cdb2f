#pragma once
// Plain records of the forced-insulation lines: the chains of the Voronoi
// engine and the polylines a layer keeps of them.

#include <cstdint>
#include <cstring>

// A position packed into 64 bits: the bits of x (float) in the low half, of
// y in the high half. Chains are keyed by the packed position of their last
// point.
inline uint64_t VoronoiPackPoint(float x, float y) {
    uint32_t bx, by;
    std::memcpy(&bx, &x, 4);
    std::memcpy(&by, &y, 4);
    return static_cast<uint64_t>(bx) | (static_cast<uint64_t>(by) << 32);
}
inline float VoronoiPointX(uint64_t p) {
    const uint32_t b = static_cast<uint32_t>(p);
    float x;
    std::memcpy(&x, &b, 4);
    return x;
}
inline float VoronoiPointY(uint64_t p) {
    const uint32_t b = static_cast<uint32_t>(p >> 32);
    float y;
    std::memcpy(&y, &b, 4);
    return y;
}

// One chain of the engine: count packed positions (quarter pixels).
struct VORONOI_POLYLINE {
    int32_t count;
    uint64_t* points;
};

// One forced-insulation polyline of a layer: count (x, y) pairs in layer
// pixels; the record owns its points (accounted heap).
struct VORONOI_POLYLINE_RC {
    int32_t count;
    float* points;
};

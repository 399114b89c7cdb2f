#pragma once
// Scan-line fill of a closed polygon of integer points into a raster in
// memory, by the even-odd rule: an edge covers rows y1 to y2 - 1 (top
// inclusive, bottom exclusive) and each span ends before its right x. Either
// bits of a 1-bit image are set (leftmost pixel = most significant bit) or one
// byte per pixel is written.
//
// Everything is clipped to width x height: rows above or below the image are
// skipped without being walked and spans are cut at both sides, so a polygon
// that strays outside never writes outside the image.
//
// Thread safety: no shared state; any thread, on an image it owns.

#include <cstdint>

// One point in pixels.
struct POLYFILL_POINT {
    int32_t x;
    int32_t y;
};
static_assert(sizeof(POLYFILL_POINT) == 8);

// Where and how a fill writes.
struct DRAWROW_INFO_STRUCT {
    bool bitMode;        // set bits rather than write bytes
    uint8_t value;       // the byte written in byte mode, 0 or 1
    uint8_t* image;      // row y starts at image + y * bytesPerRow; not owned
    int32_t bytesPerRow; //
    int32_t width;       // pixels per row that may be written
    int32_t height;      // rows that may be written
};

// Fills in bit mode; true.
bool bitmap_polyfill(uint8_t* image, int32_t bytesPerRow, int32_t width, int32_t height,
                     const POLYFILL_POINT* points, int32_t count);
// Fills in the given mode; in byte mode each covered pixel's byte becomes 1
// when value is non-zero, else 0. True.
bool bitmap_polyfill_ex(uint8_t* image, int32_t bytesPerRow, int32_t width, int32_t height,
                        const POLYFILL_POINT* points, int32_t count, bool bitMode, int32_t value);
// The fill itself; nothing for fewer than 3 points or when the edge tables
// cannot be allocated (logged).
void GdFillPoly(int32_t count, const POLYFILL_POINT* points, const DRAWROW_INFO_STRUCT* target);
// Sets pixels x1 to x2 (inclusive) of row y, clipped to the image.
void drawrow(int32_t x1, int32_t x2, int32_t y, const DRAWROW_INFO_STRUCT* target);

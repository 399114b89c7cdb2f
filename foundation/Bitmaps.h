#pragma once
// Bitmap operations the raster work needs again and again. Bitmaps are QImage:
// 1-bit ones are Format_Mono with the colour table black (index 0), white
// (index 1), rows top-down, first pixel in the most significant bit, each row
// padded with zero bits to a multiple of 32 bits: the program's packed 1-bit
// row format, byte for byte.
//
// Thread safety: QImage is not shared here; any thread may call these on
// images it owns. RotateBitMap reads the colour map, which the main thread
// writes.

#include <cstdint>
#include <memory>

#include <QImage>

namespace meridal {
// Pixels; left and top inclusive, right and bottom exclusive.
struct PixelRect {
    int32_t left;
    int32_t top;
    int32_t right;
    int32_t bottom;
};
} // namespace meridal

// A width x height 1-bit bitmap holding a copy of dataSize bytes of packed rows
// (planes and bitsPerPixel have no effect). Null, logged, when the image's row
// size for that width differs from rowSize, when width or height is not
// positive, when rows is null while dataSize is positive, or when memory runs
// out. Bytes beyond the image are not copied; bytes the data does not reach
// are 0 (black).
std::unique_ptr<QImage> CreateBitmap_My(int32_t width, int32_t height, int32_t planes,
                                        int32_t bitsPerPixel, const void* rows, int32_t dataSize,
                                        int32_t rowSize);

// Cuts *rect (clipped in place to the bitmap) out of a 1-bit bitmap into packed
// rows of ((right - left) + 31) / 32 * 4 bytes each. *block is a new block of
// the accounted heap that the caller releases with __farfree_Ex1. False when
// the bitmap is missing or not 1-bit, the clipped rectangle is empty, or memory
// runs out.
bool CreateBitMapRect(const QImage* bitmap, meridal::PixelRect* rect, uint8_t** block,
                      int32_t* width, int32_t* height, int32_t* rowSize);

// The bitmap rotated by angle (radians) as a new Format_RGB32 image large
// enough for every source pixel; what no source pixel reaches has the colour
// of the colour map's entry 0. Null for a missing or empty bitmap or when
// memory runs out.
std::unique_ptr<QImage> RotateBitMap(const QImage* bitmap, double angle);

// Half-pixel correction of a round raster pen of penSize pixels at resolution
// dpi: 499.99 / resolution when floor(penSize + 0.5) is odd, else 0; halved
// above 1001 dpi.
double CalcToolDiameterCorrection(double penSize, double resolution);

#pragma once
// Raster work several subsystems share: short multi-line texts as monochrome
// bitmaps in the built-in 8 x 16 console font, one-pixel erosion of a 1-bit
// raster (the memory a raster may take: foundation/RasterMemory.h).
//
// 1-bit rasters: rows of bytes, top row first, leftmost pixel in the most
// significant bit, each row padded to the stride given.
//
// Thread safety: CreateTextBitmapBW and FilterBitmap keep no state.

#include <cstdint>
#include <memory>

#include <QImage>

#include "foundation/RasterMemory.h"

// 256 glyphs of 8 x 16 pixels, 16 bytes each (one per row, top first, most
// significant bit leftmost): ASCII at 0x20-0x7E, the DOS Cyrillic letters at
// 0x80-0xAF, box drawing at 0xB0-0xDF, Greek and mathematical signs at
// 0xE0-0xFF; 0x01, 0x02 and 0x03 are the delta, degree and angle signs.
extern const uint8_t CyrFontTable16[256 * 16];
// 0x80 >> x and its complement: pixel x of a byte, leftmost first.
extern const uint8_t mask_byte_bits[8];
extern const uint8_t mask_byte_bits_inv[8];

// The text (UTF-8; lines end with CR LF, CR or LF) as a 1-bit bitmap of
// 8 x longest-line pixels by 16 x lines + 4 rows; line k fills rows 2 + 16k to
// 17 + 16k and each character's glyph is the low byte of its UTF-16 code unit.
// Set bits show white. Null for an empty text or when memory runs out.
std::unique_ptr<QImage> CreateTextBitmapBW(const char* text);

// Erodes the raster by one pixel in place: a set pixel whose left, right,
// upper or lower neighbour is clear becomes clear. A border of two pixels is
// never changed. False (raster unchanged) for a null raster, a width wider than
// the stride, or when no memory is left for the working copy.
bool FilterBitmap(int32_t width, int32_t rows, int32_t bytesPerRow, uint8_t* raster);

/*
 * Builds, cuts and turns QImage pictures and works out a small correction for pen widths. The
 * 1-bit functions share one layout: the leftmost pixel is the highest bit of a byte, and rows are
 * padded to four bytes. Failures come back as a null pointer or false. The functions do not call
 * each other; rotation also reads the first entry of the global colour map for its background.
 */
#include "foundation/Bitmaps.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "foundation/ColorMap.h"
#include "foundation/DebugLog.h"
#include "foundation/FarMalloc.h"

std::unique_ptr<QImage> CreateBitmap_My(int32_t width, int32_t height, int32_t /*planes*/,
                                        int32_t /*bitsPerPixel*/, const void* rows,
                                        int32_t dataSize, int32_t rowSize) {
    if (width <= 0 || height <= 0 || dataSize < 0 || (!rows && dataSize > 0)) {
        ErrorPrintf("CreateBitmap_My: bad arguments %i x %i, %i bytes\r\n", width, height,
                    dataSize);
        return nullptr;
    }
    auto image = std::make_unique<QImage>(width, height, QImage::Format_Mono);
    if (image->isNull()) {
        ErrorPrintf("CreateBitmap_My: no memory for %i x %i\r\n", width, height);
        return nullptr;
    }
    // QImage pads each row to four bytes, so a width of 33 needs a rowSize of 8. Any other value
    // would shear the picture in the single copy below, so it is refused.
    if (image->bytesPerLine() != rowSize) {
        ErrorPrintf("CreateBitmap_My: row size %i, expected %i\r\n", rowSize,
                    int(image->bytesPerLine()));
        return nullptr;
    }
    // A 0 bit is black and a 1 bit white, so rows missing from the data come out black.
    image->setColorTable({qRgb(0, 0, 0), qRgb(255, 255, 255)});
    const auto size = static_cast<size_t>(image->sizeInBytes());
    uint8_t* bits = image->bits();
    size_t n = static_cast<size_t>(dataSize);
    if (n > size) {
        // The data claims more than the image holds; the rest would land in
        // foreign memory.
        ErrorPrintf("CreateBitmap_My: %i bytes for an image of %zu, rest ignored\r\n", dataSize,
                    size);
        n = size;
    }
    if (n)
        std::memcpy(bits, rows, n);
    // Only what the data leaves out is cleared: a layer's picture is written
    // whole, and clearing it first would touch every page twice.
    std::memset(bits + n, 0, size - n);
    return image;
}

// Copies the part of rect that lies inside the bitmap into a new block from __farmalloc, which the
// caller then owns. The block and the sizes are set only on success, but rect is already clamped
// when an empty cut returns false.
bool CreateBitMapRect(const QImage* bitmap, meridal::PixelRect* rect, uint8_t** block,
                      int32_t* width, int32_t* height, int32_t* rowSize) {
    if (!bitmap || bitmap->isNull() || !rect || !block || !width || !height || !rowSize)
        return false;
    QImage converted;
    const QImage* src = bitmap;
    if (bitmap->format() == QImage::Format_MonoLSB) {
        converted = bitmap->convertToFormat(QImage::Format_Mono);
        src = &converted;
    } else if (bitmap->format() != QImage::Format_Mono) {
        ErrorPrintf("CreateBitMapRect: not a 1-bit bitmap (format %i)\r\n", int(bitmap->format()));
        return false;
    }
    rect->left = std::max(rect->left, 0);
    rect->top = std::max(rect->top, 0);
    rect->right = std::min(rect->right, int32_t(src->width()));
    rect->bottom = std::min(rect->bottom, int32_t(src->height()));
    // Taken in 64 bits, since the difference of two extreme 32-bit edges would overflow.
    const int64_t w = int64_t{rect->right} - rect->left;
    const int64_t h = int64_t{rect->bottom} - rect->top;
    if (w <= 0 || h <= 0)
        return false;
    // Rounds up to whole 32-bit words: 32 pixels take 4 bytes, 33 take 8.
    const int64_t outRow = (w + 31) / 32 * 4;
    const uint64_t total = uint64_t(outRow) * uint64_t(h);
    // The allocator takes a 32-bit size, so the total plus its overhead must stay within that
    // range.
    if (total > 0xFFFFFFFFull - meridal::kFarMallocOverhead)
        return false;
    auto* out = static_cast<uint8_t*>(__farmalloc(static_cast<uint32_t>(total)));
    if (!out) {
        ErrorPrintf("CreateBitMapRect: no memory for %llu bytes\r\n",
                    static_cast<unsigned long long>(total));
        return false;
    }
    // The loop only sets bits, so the zeros and the row padding must be there beforehand.
    std::memset(out, 0, total);
    for (int64_t r = 0; r < h; ++r) {
        const uchar* s = src->constScanLine(int(rect->top + r));
        uint8_t* d = out + r * outRow;
        for (int64_t i = 0; i < w; ++i) {
            const int64_t x = rect->left + i;
            // Bits are moved one by one because the cut may start inside a byte: source x 10 is
            // byte 1, mask 0x20, and with left at 10 it lands in byte 0, mask 0x80.
            if (s[x >> 3] & (0x80 >> (x & 7)))
                d[i >> 3] |= static_cast<uint8_t>(0x80 >> (i & 7));
        }
    }
    *block = out;
    *width = static_cast<int32_t>(w);
    *height = static_cast<int32_t>(h);
    *rowSize = static_cast<int32_t>(outRow);
    return true;
}

// Turns the picture by angle, in radians, counter-clockwise on the screen for positive values. The
// result grows to hold the turned corners: 3 x 2 pixels turned by a quarter become 2 wide and 3
// high.
std::unique_ptr<QImage> RotateBitMap(const QImage* bitmap, double angle) {
    if (!bitmap || bitmap->isNull())
        return nullptr;
    QImage src =
        bitmap->format() == QImage::Format_RGB32 || bitmap->format() == QImage::Format_ARGB32
            ? *bitmap
            : bitmap->convertToFormat(QImage::Format_RGB32);
    if (src.isNull())
        return nullptr;
    const int w = src.width();
    const int h = src.height();
    const double s = std::sin(angle);
    const double c = std::cos(angle);
    auto rowOf = [&](double x, double y) { return std::floor(c * y - s * x + 0.5); };
    auto colOf = [&](double x, double y) { return std::floor(s * y + c * x + 0.5); };
    // Bounds from the corner pixels, rounded as the pixels are, so a turn by 0
    // keeps the size and every source pixel finds its place.
    const double cx[4] = {0, double(w - 1), 0, double(w - 1)};
    const double cy[4] = {0, 0, double(h - 1), double(h - 1)};
    double minRow = rowOf(0, 0), maxRow = minRow, minCol = colOf(0, 0), maxCol = minCol;
    for (int i = 1; i < 4; ++i) {
        minRow = std::min(minRow, rowOf(cx[i], cy[i]));
        maxRow = std::max(maxRow, rowOf(cx[i], cy[i]));
        minCol = std::min(minCol, colOf(cx[i], cy[i]));
        maxCol = std::max(maxCol, colOf(cx[i], cy[i]));
    }
    const double outW = maxCol - minCol + 1;
    const double outH = maxRow - minRow + 1;
    // Checked while still double, because converting a larger value to int is undefined.
    if (outW > INT32_MAX || outH > INT32_MAX)
        return nullptr;
    auto out = std::make_unique<QImage>(int(outW), int(outH), QImage::Format_RGB32);
    if (out->isNull()) {
        ErrorPrintf("RotateBitMap: no memory for %i x %i\r\n", int(outW), int(outH));
        return nullptr;
    }
    // COLORREF is 0x00BBGGRR; the image wants 0xAARRGGBB.
    const uint32_t bg = color_map[0].color;
    // Target pixels that no source pixel reaches keep this colour.
    out->fill(qRgb(int(bg & 0xFF), int((bg >> 8) & 0xFF), int((bg >> 16) & 0xFF)));
    const int W = out->width();
    const int H = out->height();
    // Fetched once, since every call of bits() checks whether the image data is shared.
    uchar* outBits = out->bits();
    const qsizetype outLine = out->bytesPerLine();
    for (int y = 0; y < h; ++y) {
        const auto* line = reinterpret_cast<const QRgb*>(src.constScanLine(y));
        for (int x = 0; x < w; ++x) {
            // Subtracting the minimum moves the turned picture, which may have negative
            // coordinates, to start at 0.
            const double row = rowOf(x, y) - minRow;
            const double col = colOf(x, y) - minCol;
            if (row < 0 || col < 0 || row >= H || col >= W)
                continue;
            // Where two source pixels round to the same place, the later one stays. The top byte
            // is set to opaque.
            reinterpret_cast<QRgb*>(outBits + qsizetype(row) * outLine)[int(col)] =
                line[x] | 0xFF000000u;
        }
    }
    return out;
}

// Only pen sizes that round to an odd number get a correction: size 3 at resolution 1000 gives
// 0.49999, size 4 gives 0. Above 1001 the value is halved, so size 3 at 2000 gives about 0.125.
// The resolution must not be zero.
double CalcToolDiameterCorrection(double penSize, double resolution) {
    double correction = 0;
    if (static_cast<int64_t>(std::floor(penSize + 0.5)) % 2 != 0)
        correction = 499.99 / resolution;
    if (resolution > 1001)
        correction /= 2;
    return correction;
}

/*
 * Draws text as a one-bit-per-pixel image from a fixed 8 by 16 font, and strips edge pixels from
 * the set areas of such rasters. For drawing, the text is split into lines, the longest line and
 * the number of lines fix the size, and the glyph bytes go into a zeroed buffer from which the
 * image is made. The filter reads the caller's raster, writes to a scratch copy and copies the
 * result back at the end. The two jobs are independent, but both check sizes in 64 bits before
 * they allocate.
 */
#include "foundation/TextBitmaps.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>
#include <string_view>
#include <vector>

#include <QString>
#include <unistd.h>

#include "foundation/Bitmaps.h"
#include "foundation/DebugLog.h"
#include "foundation/FarMalloc.h"

const uint8_t mask_byte_bits[8] = {0x80, 0x40, 0x20, 0x10, 0x08, 0x04, 0x02, 0x01};
const uint8_t mask_byte_bits_inv[8] = {0x7F, 0xBF, 0xDF, 0xEF, 0xF7, 0xFB, 0xFD, 0xFE};

namespace {

// Lines as a string list takes them: CR LF, CR or LF end a line, and a final
// line end adds no empty line.
std::vector<QString> SplitLines(std::string_view text) {
    std::vector<QString> lines;
    size_t start = 0;
    size_t i = 0;
    while (i < text.size()) {
        if (text[i] == '\r' || text[i] == '\n') {
            lines.push_back(QString::fromUtf8(text.data() + start, qsizetype(i - start)));
            // CR LF is taken as one line end, while two line ends in a row give an empty line:
            // "a\r\n\nb" becomes "a", "" and "b".
            if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n')
                ++i;
            start = ++i;
        } else {
            ++i;
        }
    }
    if (start < text.size())
        lines.push_back(QString::fromUtf8(text.data() + start, qsizetype(text.size() - start)));
    return lines;
}

} // namespace

std::unique_ptr<QImage> CreateTextBitmapBW(const char* text) {
    if (!text)
        return nullptr;
    const std::vector<QString> lines = SplitLines(text);
    int64_t longest = 0;
    for (const QString& line : lines)
        longest = std::max<int64_t>(longest, line.size());
    // A character is 8 pixels wide and so one byte; rows are padded to four bytes. Five characters
    // give a width of 40 and a stride of 8.
    const int64_t stride = (longest + 3) / 4 * 4;
    const int64_t width = 8 * longest;
    // Two blank rows lie above the first line and two below the last, so two lines need 36 rows.
    const int64_t height = 16 * int64_t(lines.size()) + 4;
    const int64_t bytes = stride * height;
    if (longest == 0)
        return nullptr;
    if (width > INT32_MAX || bytes > INT32_MAX) {
        ErrorPrintf("CreateTextBitmapBW: text of %lld x %zu characters is too large\r\n",
                    static_cast<long long>(longest), lines.size());
        return nullptr;
    }
    auto* buffer = static_cast<uint8_t*>(__farmalloc(static_cast<uint32_t>(bytes)));
    if (!buffer)
        return nullptr;
    std::memset(buffer, 0, static_cast<uint32_t>(bytes));
    for (size_t k = 0; k < lines.size(); ++k) {
        const QString& line = lines[k];
        uint8_t* top = buffer + (2 + 16 * int64_t(k)) * stride;
        for (qsizetype j = 0; j < line.size(); ++j) {
            // The mask keeps the index between 0 and 255, with 16 bytes per glyph: 'A' (0x41)
            // starts at offset 1040.
            const uint8_t* glyph = CyrFontTable16 + 16 * (line[j].unicode() & 0xFF);
            for (int r = 0; r < 16; ++r)
                top[r * stride + j] = glyph[r];
        }
    }
    auto bitmap = CreateBitmap_My(int32_t(width), int32_t(height), 1, 1, buffer, int32_t(bytes),
                                  int32_t(stride));
    __farfree_Ex1(&buffer);
    return bitmap;
}

bool FilterBitmap(int32_t width, int32_t rows, int32_t bytesPerRow, uint8_t* raster) {
    if (!raster || width < 0 || rows < 0 || bytesPerRow < 0 ||
        int64_t{width} > int64_t{bytesPerRow} * 8) {
        ErrorPrintf("FilterBitmap: bad raster %i x %i, %i bytes per row\r\n", width, rows,
                    bytesPerRow);
        return false;
    }
    // Nothing lies inside the two-pixel border: width 4 would give columns 2 to 1, while width 5
    // leaves column 2.
    if (width <= 4 || rows <= 4)
        return true;
    const uint64_t total = uint64_t(rows) * uint64_t(bytesPerRow);
    if (total > 0xFFFFFFFFull - meridal::kFarMallocOverhead) {
        ErrorPrintf("FilterBitmap: raster of %llu bytes is too large\r\n",
                    static_cast<unsigned long long>(total));
        return false;
    }
    auto* out = static_cast<uint8_t*>(__farmalloc(static_cast<uint32_t>(total)));
    if (!out) {
        ErrorPrintf("FilterBitmap: no memory for %llu bytes\r\n",
                    static_cast<unsigned long long>(total));
        return false;
    }
    // The copy supplies the border and the padding unchanged. Results go to it alone, so a cleared
    // pixel doesn't affect the neighbours tested after it.
    std::memcpy(out, raster, total);
    // Byte-wise: each bit keeps its value only where the pixel and its four
    // neighbours are set; pixels outside columns 2 to width - 3 keep theirs.
    const int32_t lastX = width - 3;
    for (int32_t y = 2; y <= rows - 3; ++y) {
        const uint8_t* up = raster + size_t(y - 1) * bytesPerRow;
        const uint8_t* in = raster + size_t(y) * bytesPerRow;
        const uint8_t* down = raster + size_t(y + 1) * bytesPerRow;
        uint8_t* o = out + size_t(y) * bytesPerRow;
        for (int32_t b = 0; b <= (lastX >> 3); ++b) {
            const uint8_t v = in[b];
            // An all-zero byte has nothing to clear, and the copy already holds it.
            if (!v)
                continue;
            const uint8_t prev = b > 0 ? in[b - 1] : 0;
            const uint8_t next = b + 1 < bytesPerRow ? in[b + 1] : 0;
            // The highest bit is the leftmost pixel, so neighbours cross byte borders: the left
            // one of pixel 8 is the lowest bit of byte 0.
            const auto left = static_cast<uint8_t>((v >> 1) | (prev << 7));
            const auto right = static_cast<uint8_t>((v << 1) | (next >> 7));
            const auto keep = static_cast<uint8_t>(v & left & right & up[b] & down[b]);
            // For width 20 the last column is 17: byte 0 gets the mask 0x3F, byte 1 gets 0xFF and
            // byte 2 gets 0xC0.
            const int32_t from = std::max(2, b * 8) - b * 8;
            const int32_t to = std::min(lastX, b * 8 + 7) - b * 8;
            const auto mask = static_cast<uint8_t>((0xFFu >> from) & (0xFFu << (7 - to)) & 0xFFu);
            o[b] = static_cast<uint8_t>((v & ~mask) | (keep & mask));
        }
    }
    std::memcpy(raster, out, total);
    __farfree_Ex1(&out);
    return true;
}

/*
 * Streams a 1-bit raster into a PNG file through zlib. WriteMonoPng checks the arguments, writes
 * the signature and the header chunks, then copies rows in batches to deflate, whose output leaves
 * as consecutive IDAT chunks before the closing IEND. PngFile frames each chunk but neither owns
 * nor closes the file. The flag ok carries the first failure past the remaining steps to the
 * common cleanup, which closes the file and removes it if anything went wrong.
 */
#include "foundation/MonoPng.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <new>
#include <vector>

#include <zlib.h>

namespace meridal {
namespace {

// PNG stores its integers high byte first, whatever the machine's order: 3937 becomes 00 00 0F 61.
void PutBe32(uint8_t* p, uint32_t v) {
    p[0] = static_cast<uint8_t>(v >> 24);
    p[1] = static_cast<uint8_t>(v >> 16);
    p[2] = static_cast<uint8_t>(v >> 8);
    p[3] = static_cast<uint8_t>(v);
}

class PngFile {
public:
    explicit PngFile(std::FILE* f) : f_(f) {}
    // The length field counts the data alone, while the checksum covers type and data. Data may be
    // null when size is 0, as for IEND.
    bool Chunk(const char type[4], const uint8_t* data, size_t size) {
        uint8_t head[8];
        PutBe32(head, static_cast<uint32_t>(size));
        std::memcpy(head + 4, type, 4);
        uLong crc = crc32(0, reinterpret_cast<const Bytef*>(type), 4);
        // crc32 takes a 32-bit length; chunks here stay far below that.
        if (size)
            crc = crc32(crc, data, static_cast<uInt>(size));
        uint8_t tail[4];
        PutBe32(tail, static_cast<uint32_t>(crc));
        return std::fwrite(head, 1, 8, f_) == 8 &&
               (size == 0 || std::fwrite(data, 1, size, f_) == size) &&
               std::fwrite(tail, 1, 4, f_) == 4;
    }

private:
    std::FILE* f_;
};

} // namespace

bool WriteMonoPng(const std::string& path, const uint8_t* rows, int64_t width, int64_t height,
                  int64_t rowBytes, std::string* why) {
    std::string local;
    std::string& reason = why ? *why : local;
    // Bytes that hold pixels, rounded up: a width of 10 uses 2. The rest of rowBytes is padding
    // and is not written.
    const int64_t used = (width + 7) / 8;
    if (!rows || width <= 0 || height <= 0 || width > 0x7FFFFFFF || height > 0x7FFFFFFF ||
        rowBytes < used) {
        reason = "bad picture size";
        return false;
    }
    // Opening empties an existing file, so the argument checks come first and bad arguments leave
    // it untouched.
    std::FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) {
        reason = std::strerror(errno);
        return false;
    }
    PngFile png(f);
    static const uint8_t kSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    bool ok = std::fwrite(kSignature, 1, 8, f) == 8;
    uint8_t ihdr[13];
    PutBe32(ihdr, static_cast<uint32_t>(width));
    PutBe32(ihdr + 4, static_cast<uint32_t>(height));
    ihdr[8] = 1;  // bits a pixel
    ihdr[9] = 3;  // palette colours
    ihdr[10] = 0; // deflate
    ihdr[11] = 0; // adaptive filtering (every row uses filter 0, none)
    ihdr[12] = 0; // not interlaced
    static const uint8_t kPalette[6] = {0, 0, 0, 0xFF, 0xFF, 0xFF};
    uint8_t phys[9];
    PutBe32(phys, 3937); // 100 dots per inch, in dots per metre
    PutBe32(phys + 4, 3937);
    phys[8] = 1;
    ok = ok && png.Chunk("IHDR", ihdr, sizeof ihdr) &&
         png.Chunk("PLTE", kPalette, sizeof kPalette) && png.Chunk("pHYs", phys, sizeof phys);

    z_stream z{};
    if (ok && deflateInit(&z, Z_BEST_SPEED) != Z_OK) {
        reason = "out of memory";
        std::fclose(f);
        std::remove(path.c_str());
        return false;
    }
    // Rows go to the compressor in batches, each row behind its filter byte.
    const size_t line = static_cast<size_t>(used) + 1;
    // About 256 KB of rows at a time. A width of 10 gives lines of 3 bytes and 87,381 rows a
    // batch; a line longer than the batch size still gets one row.
    const size_t batchRows = std::max<size_t>(1, (size_t{1} << 18) / line);
    std::vector<uint8_t> in;
    std::vector<uint8_t> out(size_t{1} << 17);
    // Repeats while deflate fills the whole output buffer, since more may be pending. A call that
    // makes nothing writes no chunk, and only Z_STREAM_ERROR counts as a compressor failure:
    // Z_BUF_ERROR just means there was nothing left to do.
    const auto drain = [&](int flush) {
        do {
            z.next_out = out.data();
            z.avail_out = static_cast<uInt>(out.size());
            const int r = deflate(&z, flush);
            if (r == Z_STREAM_ERROR)
                return false;
            const size_t made = out.size() - z.avail_out;
            if (made && !png.Chunk("IDAT", out.data(), made))
                return false;
        } while (z.avail_out == 0);
        return true;
    };
    try {
        in.resize(batchRows * line);
    } catch (const std::bad_alloc&) {
        ok = false;
        reason = "out of memory";
    }
    for (int64_t y = 0; ok && y < height;) {
        const int64_t n = std::min<int64_t>(static_cast<int64_t>(batchRows), height - y);
        uint8_t* p = in.data();
        for (int64_t i = 0; i < n; ++i, ++y, p += line) {
            p[0] = 0;
            std::memcpy(p + 1, rows + y * rowBytes, static_cast<size_t>(used));
            // Bits right of the last pixel stay clear, whatever the source holds.
            if (width % 8)
                p[used] &= static_cast<uint8_t>(0xFF00 >> (width % 8));
        }
        z.next_in = in.data();
        z.avail_in = static_cast<uInt>(static_cast<size_t>(n) * line);
        ok = drain(Z_NO_FLUSH);
    }
    ok = ok && drain(Z_FINISH);
    // Runs after failures as well, to release the compressor's memory.
    deflateEnd(&z);
    ok = ok && png.Chunk("IEND", nullptr, 0);
    if (!ok && reason.empty())
        reason = std::strerror(errno ? errno : EIO);
    // Closing flushes buffered bytes, so it can fail although every fwrite succeeded. An earlier
    // reason is kept.
    if (std::fclose(f) != 0 && ok) {
        ok = false;
        reason = std::strerror(errno);
    }
    if (!ok)
        std::remove(path.c_str());
    return ok;
}

} // namespace meridal

/*
 * Supplies an encoder and a decoder that undo each other, and registers the two as the project
 * compressor. Both return 1 on success and 0 on failure, and set the output pointer and size only
 * on success, when the caller takes over a __farmalloc buffer. The decoder finds its check values
 * by counting back from the end of the stream, so the size passed in must be exact.
 */
#pragma once
// The in-memory compressor's stream format (raw deflate, then CRC-32 and the
// uncompressed length, little-endian) written straight with zlib, so that the
// container is tested without the foundation's compressor.

#include <cstdint>
#include <cstring>

#include <zlib.h>

#include "foundation/FarMalloc.h"
#include "project/CNCProjectClass.h"

namespace meridal::test {

inline void PutLE32(uint8_t* p, uint32_t v) {
    for (int i = 0; i < 4; ++i)
        p[i] = static_cast<uint8_t>(v >> (8 * i));
}

// The casts come before the shifts because p[3] << 24 on a plain int could reach the sign bit.
inline uint32_t GetLE32(const uint8_t* p) {
    return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 |
           static_cast<uint32_t>(p[2]) << 16 | static_cast<uint32_t>(p[3]) << 24;
}

inline int ZlibEncode(const void* bytes, uint32_t count, uint8_t** out, uint32_t* outSize) {
    z_stream z{};
    // Negative window bits make zlib write bare deflate data without its own header and checksum;
    // the decoder has to pass -15 as well.
    if (deflateInit2(&z, Z_BEST_COMPRESSION, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY) != Z_OK)
        return 0;
    // The bound covers the worst case for these settings, so one deflate call with Z_FINISH has
    // room to end; the 8 extra bytes are for the trailer.
    const uLong bound = deflateBound(&z, count);
    auto* buffer = static_cast<uint8_t*>(__farmalloc(static_cast<uint32_t>(bound + 8)));
    if (!buffer) {
        deflateEnd(&z);
        return 0;
    }
    z.next_in = static_cast<Bytef*>(const_cast<void*>(bytes));
    z.avail_in = count;
    z.next_out = buffer;
    z.avail_out = static_cast<uInt>(bound);
    const int rc = deflate(&z, Z_FINISH);
    const uint32_t packed = static_cast<uint32_t>(z.total_out);
    deflateEnd(&z);
    if (rc != Z_STREAM_END) {
        __farfree_Ex1(&buffer);
        return 0;
    }
    PutLE32(buffer + packed,
            static_cast<uint32_t>(::crc32(0UL, static_cast<const Bytef*>(bytes), count)));
    PutLE32(buffer + packed + 4, count);
    *out = buffer;
    *outSize = packed + 8;
    return 1;
}

inline int ZlibDecode(const void* stream, uint32_t size, uint8_t** out, uint32_t* outSize) {
    if (size < 8)
        return 0;
    const auto* s = static_cast<const uint8_t*>(stream);
    // In a 20-byte stream the packed data fills bytes 0 to 11, the CRC starts at 12 and the length
    // at 16.
    const uint32_t expected = GetLE32(s + size - 4);
    const uint32_t crc = GetLE32(s + size - 8);
    auto* buffer = static_cast<uint8_t*>(__farmalloc(expected + 1));
    if (!buffer)
        return 0;
    z_stream z{};
    if (inflateInit2(&z, -15) != Z_OK) {
        __farfree_Ex1(&buffer);
        return 0;
    }
    z.next_in = const_cast<Bytef*>(s);
    z.avail_in = size - 8;
    z.next_out = buffer;
    z.avail_out = expected + 1;
    const int rc = inflate(&z, Z_FINISH);
    const uint32_t got = static_cast<uint32_t>(z.total_out);
    inflateEnd(&z);
    // Reaching the stream's end is not enough: data that unpacks to another length or checksum
    // than the trailer records is refused too.
    if (rc != Z_STREAM_END || got != expected || ::crc32(0UL, buffer, got) != crc) {
        __farfree_Ex1(&buffer);
        return 0;
    }
    *out = buffer;
    *outSize = got;
    return 1;
}

inline void InstallZlibCompressor() {
    SetProjectCompressor({&ZlibEncode, &ZlibDecode});
}

} // namespace meridal::test

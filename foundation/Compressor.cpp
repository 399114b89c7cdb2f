/*
 * Compresses and expands memory blocks with zlib's raw Deflate, and stores one such stream in a
 * file behind an envelope. The encoder appends a CRC and a length, which the decoder checks before
 * it hands anything back. Saving encodes, puts the envelope in front and writes the whole image
 * atomically; loading checks the sizes, then the stream checksum, and only then expands. Results
 * are blocks of the accounted heap that pass to the caller; working blocks are freed here.
 */
#include "foundation/Compressor.h"

#include <algorithm>
#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

#include "foundation/AtomicSave.h"
#include "foundation/Checksum.h"
#include "foundation/DebugLog.h"
#include "foundation/FarMalloc.h"

namespace {

constexpr uint64_t kLargest = meridal::kREVid32Largest;
constexpr uint32_t kTrailer = 8;
// Deflate expands at most about 1032 : 1, so a size hint beyond that is a lie.
constexpr uint64_t kMostExpansion = 1032;
// Left over beyond this many bytes, a finished block is cut to its size.
constexpr uint64_t kSlackKept = 65536;

// Writing byte by byte keeps the format independent of the machine's byte order and lets the
// trailer start at an odd address.
void PutLe32(unsigned char* p, uint32_t v) {
    p[0] = static_cast<unsigned char>(v);
    p[1] = static_cast<unsigned char>(v >> 8);
    p[2] = static_cast<unsigned char>(v >> 16);
    p[3] = static_cast<unsigned char>(v >> 24);
}

uint32_t GetLe32(const unsigned char* p) {
    return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 |
           static_cast<uint32_t>(p[2]) << 16 | static_cast<uint32_t>(p[3]) << 24;
}

uint32_t Crc(const void* data, uint64_t size) {
    return static_cast<uint32_t>(
        crc32_z(0L, static_cast<const Bytef*>(data), static_cast<z_size_t>(size)));
}

// Resizes a block of the accounted heap to size bytes (64-bit: the largest
// result plus its zero byte does not fit the signed size of __farrealloc).
// Null when refused; p is then still the caller's.
char* Resize(char* p, uint64_t size, uint64_t keep) {
    // The heap's own overhead has to fit into the 32-bit size as well.
    if (size > 0xFFFFFFFFull - meridal::kFarMallocOverhead)
        return nullptr;
    if (size <= 0x7FFFFFFFull)
        return static_cast<char*>(__farrealloc(p, static_cast<int32_t>(size)));
    // Above 2^31 - 1 bytes the block is moved by hand. The old one is freed only after the copy,
    // so a refused allocation leaves p valid.
    auto* q = static_cast<char*>(__farmalloc(static_cast<uint32_t>(size)));
    if (q && p) {
        std::memcpy(q, p, std::min(keep, size));
        __farfree_Ex1(&p);
    }
    return q;
}

// Cuts a finished block down when much of it was left unused.
char* Trim(char* p, uint64_t capacity, uint64_t used) {
    // A small remainder is not worth another reallocation, and a size above 2^31 - 1 cannot be
    // passed to __farrealloc.
    if (capacity - used <= kSlackKept || used > 0x7FFFFFFFull)
        return p;
    char* q = static_cast<char*>(__farrealloc(p, static_cast<int32_t>(used)));
    // A refused cut is no error: the larger block still holds the data.
    return q ? q : p;
}

// The result is false each time, so a caller can log and fail in one statement.
bool Refuse(const char* what, uint64_t size) {
    ErrorPrintf("%s: %llu bytes, more than the %llu a block may hold\r\n", what,
                static_cast<unsigned long long>(size), static_cast<unsigned long long>(kLargest));
    return false;
}

} // namespace

// On failure *output and *outputSize keep the caller's values, whereas the decoder clears them
// first.
int REVid32Encode(const void* input, uint32_t size, char** output, uint32_t* outputSize) {
    if (!output || !outputSize || (!input && size))
        return 0;
    if (size > kLargest)
        return Refuse("REVid32Encode", size);
    z_stream zs{};
    // Window bits of -15 select raw Deflate with a 32 KB window and no zlib header; the decoder
    // has to use the same value.
    if (deflateInit2(&zs, 1, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY) != Z_OK)
        return 0;
    // One block large enough for the worst case, so deflate finishes in one call.
    const uint64_t capacity = static_cast<uint64_t>(deflateBound(&zs, size)) + kTrailer + 1;
    char* out = Resize(nullptr, capacity, 0);
    if (!out) {
        deflateEnd(&zs);
        return 0;
    }
    zs.next_in = static_cast<Bytef*>(const_cast<void*>(input));
    zs.avail_in = size;
    zs.next_out = reinterpret_cast<Bytef*>(out);
    // The trailer and the closing zero are left out of the room given to deflate, so there is
    // space for them behind even the longest stream.
    zs.avail_out = static_cast<uInt>(capacity - kTrailer - 1);
    const int rc = deflate(&zs, Z_FINISH);
    const uint64_t n = zs.total_out;
    deflateEnd(&zs);
    // Any other code means the stream is incomplete, so the block is dropped.
    if (rc != Z_STREAM_END) {
        __farfree_Ex1(&out);
        return 0;
    }
    auto* trailer = reinterpret_cast<unsigned char*>(out + n);
    // Empty data may come with a null pointer; its CRC is 0 and the input is not touched.
    PutLe32(trailer, size ? Crc(input, size) : 0);
    PutLe32(trailer + 4, size);
    out[n + kTrailer] = 0;
    const uint64_t total = n + kTrailer;
    *output = Trim(out, capacity, total + 1);
    *outputSize = static_cast<uint32_t>(total);
    return 1;
}

int REVid32Decode(const void* input, uint32_t size, char** output, uint32_t* outputSize,
                  uint32_t expectedSize) {
    if (!output || !outputSize)
        return 0;
    *output = nullptr;
    *outputSize = 0;
    if (!input && size)
        return 0;
    if (size > kLargest)
        return Refuse("REVid32Decode", size);
    // The default expected size of 0xFFFFFFFF is cut to the largest block here, so the output has
    // a limit even when the caller knows no size.
    const uint64_t limit = std::min<uint64_t>(expectedSize, kLargest);
    const auto* in = static_cast<const unsigned char*>(input);

    // The trailer's length (when nothing follows the stream) or the caller's
    // size sizes the first block; neither is trusted beyond what Deflate can
    // produce from this input.
    uint64_t guess = expectedSize != meridal::kREVid32AnySize ? expectedSize
                     : size >= kTrailer                       ? GetLe32(in + size - 4)
                                                              : 0;
    // With 100 input bytes the first block gets at most 100 * 1032 + 1024 = 104224 bytes, whatever
    // the hint says. A hint that is too small only costs a regrowth.
    guess = std::min({guess, limit, static_cast<uint64_t>(size) * kMostExpansion + 1024});
    // A zero hint starts with 4096 bytes so that inflate has room to write. If the limit itself is
    // 0, the guess stays 0 and the loop goes straight to the probe byte.
    if (guess == 0)
        guess = std::min<uint64_t>(limit, 4096);

    z_stream zs{};
    if (inflateInit2(&zs, -15) != Z_OK)
        return 0;
    zs.next_in = const_cast<Bytef*>(in);
    zs.avail_in = size;
    char* out = nullptr;
    uint64_t capacity = 0; // data bytes; the block holds one more for the zero
    bool ok = false;
    for (;;) {
        const uint64_t total = zs.total_out;
        // Reached when the probe byte of the pass before was filled but the stream had not ended.
        if (total > limit) {
            ErrorPrintf("REVid32Decode: the data grows past %llu bytes\r\n",
                        static_cast<unsigned long long>(limit));
            break;
        }
        unsigned char probe = 0;
        if (total == limit) {
            // Room is used up: one more byte of output means too much data.
            zs.next_out = &probe;
            // When the output is exactly full, inflate may still have to read the end marker. The
            // probe gives it room to go on, and a correct stream then finishes without writing to
            // it.
            zs.avail_out = 1;
        } else {
            if (total == capacity) {
                // Grows by half but by at least 64 KB, and not past the limit: 4096 becomes 69632,
                // then 135168.
                const uint64_t grown =
                    capacity == 0
                        ? guess
                        : std::min(limit, std::max(capacity + capacity / 2, capacity + 65536));
                // The extra byte is for the closing zero. If the block is refused, out keeps the
                // old one, which is freed behind the loop.
                char* moved = Resize(out, grown + 1, capacity);
                if (!moved)
                    break;
                out = moved;
                capacity = grown;
            }
            zs.next_out = reinterpret_cast<Bytef*>(out + total);
            // One call gets at most 2^30 bytes of room; the loop comes round again for the rest.
            zs.avail_out = static_cast<uInt>(std::min<uint64_t>(capacity - total, 1u << 30));
        }
        const int rc = inflate(&zs, Z_NO_FLUSH);
        if (rc == Z_STREAM_END) {
            // The end can arrive in the same call that filled the probe byte, so the limit is
            // tested once more.
            ok = zs.total_out <= limit;
            if (!ok)
                ErrorPrintf("REVid32Decode: the data grows past %llu bytes\r\n",
                            static_cast<unsigned long long>(limit));
            break;
        }
        // Z_BUF_ERROR: no progress was possible, with room to write that means
        // the input ended before the final block.
        if (rc != Z_OK)
            break;
    }
    const uint64_t total = zs.total_out;
    // inflate stops right behind the final block, so the trailer is read from there and not from
    // the end of the input.
    const unsigned char* trailer = zs.next_in;
    const uint32_t left = zs.avail_in;
    inflateEnd(&zs);
    if (ok && left >= kTrailer) {
        ok = GetLe32(trailer) == (total ? Crc(out, total) : 0u) &&
             GetLe32(trailer + 4) == static_cast<uint32_t>(total);
    } else {
        ok = false;
    }
    // Valid empty data succeeds with the null and 0 set at the start; a block allocated for the
    // guess is freed here in that case too.
    if (!ok || total == 0) {
        __farfree_Ex1(&out);
        return ok ? 1 : 0;
    }
    // The block holds capacity + 1 bytes, so this index is valid even when the data fills the
    // capacity.
    out[total] = 0;
    *output = Trim(out, capacity + 1, total + 1);
    *outputSize = static_cast<uint32_t>(total);
    return 1;
}

bool SaveFileREVid32(const char* fileName, const void* data, uint32_t size) {
    if (!fileName || !*fileName || !data || size == 0)
        return false;
    char* stream = nullptr;
    uint32_t streamSize = 0;
    if (!REVid32Encode(data, size, &stream, &streamSize))
        return false;
    const uint64_t total = static_cast<uint64_t>(streamSize) + meridal::kREVid32Envelope;
    // Envelope and stream are joined in one block because the atomic save takes a single range of
    // bytes.
    char* image = Resize(nullptr, total, 0);
    bool ok = false;
    if (image) {
        auto* header = reinterpret_cast<unsigned char*>(image);
        PutLe32(header + 0, size);
        PutLe32(header + 4, streamSize);
        // The sum covers the compressed bytes, so loading can detect damage before it expands
        // anything.
        PutLe32(header + 8, CalcCheckSum32(stream, static_cast<int32_t>(streamSize)));
        PutLe32(header + 12, 0);
        std::memcpy(image + meridal::kREVid32Envelope, stream, streamSize);
        ok = meridal::SaveBytesAtomically(fileName, image, total);
    }
    __farfree_Ex1(&image);
    __farfree_Ex1(&stream);
    return ok;
}

bool LoadFileREVid32(const char* fileName, char** output, uint32_t* outputSize) {
    if (!output || !outputSize)
        return false;
    *output = nullptr;
    *outputSize = 0;
    if (!fileName || !*fileName)
        return false;
    const int fd = open(fileName, O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        ErrorPrintf("LoadFileREVid32: %s: %s\r\n", fileName, std::strerror(errno));
        return false;
    }
    struct stat st {};
    // The size reported for a pipe or device does not tell how many bytes can be read, so only
    // regular files go on.
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ErrorPrintf("LoadFileREVid32: %s: not a regular file\r\n", fileName);
        close(fd);
        return false;
    }
    const uint64_t fileSize = static_cast<uint64_t>(st.st_size);
    if (fileSize < meridal::kREVid32Envelope) {
        ErrorPrintf("LoadFileREVid32: %s: %llu bytes are too few for a container\r\n", fileName,
                    static_cast<unsigned long long>(fileSize));
        close(fd);
        return false;
    }
    // This limit also keeps the stream size within the signed length that CalcCheckSum32 takes
    // below.
    if (fileSize - meridal::kREVid32Envelope > kLargest) {
        ErrorPrintf("LoadFileREVid32: %s: %llu bytes, more than a container may hold\r\n", fileName,
                    static_cast<unsigned long long>(fileSize));
        close(fd);
        return false;
    }
    char* image = Resize(nullptr, fileSize + 1, 0);
    uint64_t got = 0;
    // read may deliver less than asked, so it is repeated until the file is complete. An
    // interrupted call is retried; an error or an early end leaves got short, which is reported
    // below.
    while (image && got < fileSize) {
        const ssize_t n = read(fd, image + got, static_cast<size_t>(fileSize - got));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        got += static_cast<uint64_t>(n);
    }
    close(fd);
    bool ok = false;
    if (image && got == fileSize) {
        const auto* header = reinterpret_cast<const unsigned char*>(image);
        const uint32_t plainSize = GetLe32(header);
        const uint32_t streamSize = GetLe32(header + 4);
        const char* stream = image + meridal::kREVid32Envelope;
        // The order matters: the checksum runs over streamSize bytes, so that number must first
        // agree with what was read into the image.
        if (streamSize != fileSize - meridal::kREVid32Envelope)
            ErrorPrintf("LoadFileREVid32: %s: the stream size %u does not match the file\r\n",
                        fileName, streamSize);
        else if (GetLe32(header + 8) != CalcCheckSum32(stream, static_cast<int32_t>(streamSize)))
            ErrorPrintf("LoadFileREVid32: %s: the checksum does not match\r\n", fileName);
        else if (!REVid32Decode(stream, streamSize, output, outputSize, plainSize))
            ErrorPrintf("LoadFileREVid32: %s: the compressed data is damaged\r\n", fileName);
        else
            ok = true;
    } else if (image) {
        ErrorPrintf("LoadFileREVid32: %s: read %llu of %llu bytes\r\n", fileName,
                    static_cast<unsigned long long>(got),
                    static_cast<unsigned long long>(fileSize));
    }
    __farfree_Ex1(&image);
    return ok;
}

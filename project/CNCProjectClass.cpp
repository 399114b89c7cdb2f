/*
 * Builds and reads one byte buffer of tagged, length-prefixed fields. The add methods encode their
 * value and pass it to AppendField, which gets room from Reserve and writes behind the bytes in
 * use. The getters with a tag go through Find, which scans forward from startOffset and leaves
 * nextOffset behind the match, so a reader walks repeated records by getting a field and then
 * calling Skip. Compressed fields also use a compressor held in one slot that all containers
 * share.
 */
#include "project/CNCProjectClass.h"

#include <algorithm>
#include <climits>
#include <utility>
#include <cstring>

#include "foundation/Checksum.h"
#include "foundation/Compressor.h"
#include "foundation/DebugLog.h"
#include "foundation/FarMalloc.h"

namespace meridal {
namespace {
// The REVid32 compressor unless a test installs another one.
ProjectCompressor DefaultCompressor() {
    return ProjectCompressor{
        [](const void* bytes, uint32_t count, uint8_t** out, uint32_t* outSize) {
            return REVid32Encode(bytes, count, reinterpret_cast<char**>(out), outSize);
        },
        [](const void* stream, uint32_t size, uint8_t** out, uint32_t* outSize) {
            return REVid32Decode(stream, size, reinterpret_cast<char**>(out), outSize);
        }};
}

// The function-local static is built on first use, so the default is in place whichever caller
// comes first.
ProjectCompressor& CompressorSlot() {
    static ProjectCompressor compressor = DefaultCompressor();
    return compressor;
}
} // namespace

void SetProjectCompressor(ProjectCompressor compressor) {
    // Only encode decides. A compressor with encode but no decode is installed as it is, and
    // GetZipField then returns 0.
    CompressorSlot() = compressor.encode ? std::move(compressor) : DefaultCompressor();
}

const ProjectCompressor& GetProjectCompressor() {
    return CompressorSlot();
}
} // namespace meridal

using meridal::kProjectFieldHeader;
using meridal::kProjectZipHeader;

namespace {

uint32_t ReadU32(const uint8_t* p) {
    // Reading byte by byte needs no alignment, which matters because fields are not padded: after
    // an 11-byte string field the next header starts at an odd offset. Bytes 08 01 00 00 give
    // 0x108, or 264.
    return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 |
           static_cast<uint32_t>(p[2]) << 16 | static_cast<uint32_t>(p[3]) << 24;
}

void WriteU32(uint8_t* p, uint32_t v) {
    p[0] = static_cast<uint8_t>(v);
    p[1] = static_cast<uint8_t>(v >> 8);
    p[2] = static_cast<uint8_t>(v >> 16);
    p[3] = static_cast<uint8_t>(v >> 24);
}

uint64_t ReadU64(const uint8_t* p) {
    return static_cast<uint64_t>(ReadU32(p)) | static_cast<uint64_t>(ReadU32(p + 4)) << 32;
}

void WriteU64(uint8_t* p, uint64_t v) {
    WriteU32(p, static_cast<uint32_t>(v));
    WriteU32(p + 4, static_cast<uint32_t>(v >> 32));
}

// Containers stay below 2 GiB so that every offset fits the signed offsets.
constexpr uint64_t kMaxContainer = INT32_MAX - 1024;

} // namespace

CNCProjectClass::CNCProjectClass(int32_t start) : startOffset(start) {}

CNCProjectClass::~CNCProjectClass() {
    if (data)
        __farfree_Ex1(&data);
    length = 0;
}

bool CNCProjectClass::Reserve(uint64_t extra) {
    // Example: 12 more bytes in an empty container need 13, and the first block is asked for with
    // 13 + 4096 = 4109. When a later append needs 5000 and does not fit, 5000 + 1250 + 144 = 6394
    // are requested.
    const uint64_t needed = static_cast<uint64_t>(length) + extra + 1; // and the NUL
    if (needed > kMaxContainer)
        return false;
    const uint64_t usable = data ? __fargetsize(data) : 0;
    const uint64_t capacity = usable > 32 ? usable - 32 : 0;
    if (data && needed <= capacity)
        return true;
    // First growth leaves room for small fields; later ones a quarter more.
    uint64_t grown = data ? needed + needed / 4 + 144 : needed + 4096;
    // Near the limit the spare room is dropped. needed has already passed the limit, so the cast
    // to a signed size below cannot overflow.
    if (grown > kMaxContainer)
        grown = needed;
    // The result goes into a local first, so data keeps its old pointer when the call fails.
    void* bigger = __farrealloc(data, static_cast<int32_t>(grown));
    if (!bigger)
        return false;
    data = static_cast<uint8_t*>(bigger);
    return true;
}

// head and body must not point into this container, because Reserve may move the block before they
// are copied. For the same reason a pointer from Find does not outlive an append.
int CNCProjectClass::AppendField(uint32_t tag, const void* head, uint32_t headLength,
                                 const void* body, uint32_t bodyLength) {
    const uint64_t fieldLength =
        static_cast<uint64_t>(kProjectFieldHeader) + headLength + bodyLength;
    if (fieldLength > UINT32_MAX || !Reserve(fieldLength)) {
        ErrorPrintf("CNCProjectClass: no room for field %08X of %llu bytes\n", tag,
                    static_cast<unsigned long long>(fieldLength));
        return 0;
    }
    // Taken only after Reserve, which may have replaced data.
    uint8_t* at = data + length;
    WriteU32(at, tag);
    WriteU32(at + 4, static_cast<uint32_t>(fieldLength));
    // Plain fields pass a null body with length 0, and memcpy must not be given a null pointer
    // even for zero bytes.
    if (headLength)
        std::memcpy(at + kProjectFieldHeader, head, headLength);
    if (bodyLength)
        std::memcpy(at + kProjectFieldHeader + headLength, body, bodyLength);
    length += static_cast<uint32_t>(fieldLength);
    // This NUL is not counted in length, so the next append overwrites it.
    data[length] = 0;
    return 1;
}

int CNCProjectClass::AddIntegerField(uint32_t tag, int32_t value) {
    uint8_t bytes[4];
    WriteU32(bytes, static_cast<uint32_t>(value));
    return AppendField(tag, bytes, 4, nullptr, 0);
}

int CNCProjectClass::AddDoubleField(uint32_t tag, double value) {
    uint64_t bits;
    static_assert(sizeof bits == sizeof value);
    // Copying the bit pattern keeps values such as -0.0 exact.
    std::memcpy(&bits, &value, sizeof bits);
    uint8_t bytes[8];
    WriteU64(bytes, bits);
    return AppendField(tag, bytes, 8, nullptr, 0);
}

int CNCProjectClass::AddStringField(uint32_t tag, const char* text) {
    if (!text || !*text)
        return 0;
    // "AB" gives 3 bytes of data and a field of 11.
    const size_t n = std::strlen(text) + 1; // with its NUL
    if (n > kMaxContainer)
        return 0;
    return AppendField(tag, text, static_cast<uint32_t>(n), nullptr, 0);
}

int CNCProjectClass::AddMemoryField(uint32_t tag, const void* bytes, int32_t n) {
    if (!bytes || n <= 0)
        return 0;
    return AppendField(tag, bytes, static_cast<uint32_t>(n), nullptr, 0);
}

int CNCProjectClass::AddZipField(uint32_t tag, const void* bytes, uint32_t n) {
    const auto& compressor = meridal::GetProjectCompressor();
    if (!bytes || n == 0 || !compressor.encode)
        return 0;
    uint8_t* packed = nullptr;
    uint32_t c = 0;
    if (!compressor.encode(bytes, n, &packed, &c) || !packed) {
        if (packed)
            __farfree_Ex1(&packed);
        return 0;
    }
    int ok = 0;
    if (c <= INT32_MAX) {
        // The head holds the unpacked size, the packed size, the checksum of the packed bytes and
        // a zero. 1000 bytes packed to 400 make a field of 8 + 16 + 400 = 424.
        uint8_t head[kProjectZipHeader];
        WriteU32(head, n);
        WriteU32(head + 4, c);
        WriteU32(head + 8, CalcCheckSum32(packed, static_cast<int32_t>(c)));
        WriteU32(head + 12, 0);
        ok = AppendField(tag, head, kProjectZipHeader, packed, c);
    }
    // AppendField has copied the stream, so the block is freed whether or not the append worked.
    __farfree_Ex1(&packed);
    return ok;
}

const uint8_t* CNCProjectClass::Find(uint32_t tag, uint32_t* dataLength) {
    // A negative start must be refused here: -1 cast to 64 bits plus the header size wraps to 7
    // and would pass the loop's test.
    if (!data || startOffset < 0)
        return nullptr;
    uint64_t offset = static_cast<uint64_t>(startOffset);
    while (offset + kProjectFieldHeader <= length) {
        const uint64_t fieldLength = ReadU32(data + offset + 4);
        // A length of 0 would keep the scan at the same offset forever.
        if (fieldLength < kProjectFieldHeader)
            return nullptr;
        if (ReadU32(data + offset) == tag) {
            // Only a matching field needs this test; another field that runs past the end carries
            // offset beyond length and ends the loop.
            if (offset + fieldLength > length || offset + fieldLength > INT32_MAX)
                return nullptr;
            nextOffset = static_cast<int32_t>(offset + fieldLength);
            *dataLength = static_cast<uint32_t>(fieldLength - kProjectFieldHeader);
            return data + offset + kProjectFieldHeader;
        }
        offset += fieldLength;
    }
    return nullptr;
}

int32_t CNCProjectClass::GetIntegerField(uint32_t tag, int32_t defaultValue) {
    uint32_t n = 0;
    const uint8_t* p = Find(tag, &n);
    // Find has already moved nextOffset, so Skip passes a field that is too short as well.
    if (!p || n < 4)
        return defaultValue;
    return static_cast<int32_t>(ReadU32(p));
}

double CNCProjectClass::GetDoubleField(uint32_t tag, double defaultValue) {
    uint32_t n = 0;
    const uint8_t* p = Find(tag, &n);
    if (!p || n < 8)
        return defaultValue;
    const uint64_t bits = ReadU64(p);
    double value;
    std::memcpy(&value, &bits, sizeof value);
    return value;
}

int CNCProjectClass::GetStringField(uint32_t tag, char* buffer, int32_t size) {
    uint32_t n = 0;
    const uint8_t* p = Find(tag, &n);
    if (!p)
        return 0;
    // Without a buffer the call only tells whether the field exists.
    if (!buffer || size <= 0)
        return 1;
    // The last byte within the limit is kept for the NUL. "ABCDE" read into a buffer of 4 gives
    // "ABC"; data stored without a NUL loses its last byte.
    const uint64_t limit = std::min<uint64_t>(static_cast<uint64_t>(size), n);
    uint64_t i = 0;
    // limit 0 (a field of length 8) reads as an empty text.
    while (limit > 0 && i + 1 < limit && p[i] != 0) {
        buffer[i] = static_cast<char>(p[i]);
        ++i;
    }
    buffer[i] = 0;
    return 1;
}

int CNCProjectClass::GetMemoryField(uint32_t tag, uint8_t** out, uint32_t* outLength) {
    uint32_t n = 0;
    const uint8_t* p = Find(tag, &n);
    if (!p || !out || n > INT32_MAX)
        return 0;
    void* copy = CopyMemoryBlock(p, static_cast<int32_t>(n));
    if (!copy)
        return 0;
    *out = static_cast<uint8_t*>(copy);
    if (outLength)
        *outLength = n;
    return 1;
}

int CNCProjectClass::GetZipField(uint32_t tag, uint8_t** out, uint32_t* outLength) {
    uint32_t n = 0;
    const uint8_t* p = Find(tag, &n);
    const auto& compressor = meridal::GetProjectCompressor();
    if (!p || !out || n < kProjectZipHeader || !compressor.decode)
        return 0;
    const uint32_t unzipped = ReadU32(p);
    const uint32_t packedSize = ReadU32(p + 4);
    const uint32_t sum = ReadU32(p + 8);
    const uint8_t* packed = p + kProjectZipHeader;
    // The stream must fill the rest of the field exactly: with 416 data bytes the packed size has
    // to be 400.
    if (packedSize != n - kProjectZipHeader || packedSize > INT32_MAX)
        return 0;
    if (CalcCheckSum32(packed, static_cast<int32_t>(packedSize)) != sum)
        return 0;
    // The stream ends with the CRC-32 and the length it decodes to; the
    // decoder allocates that length, so it must be the announced size and
    // within the limit before anything is decoded.
    if (unzipped > meridal::kProjectMaxUnzipped || packedSize < 8 ||
        ReadU32(packed + packedSize - 4) != unzipped)
        return 0;
    uint8_t* result = nullptr;
    uint32_t size = 0;
    if (!compressor.decode(packed, packedSize, &result, &size) || !result) {
        if (result)
            __farfree_Ex1(&result);
        return 0;
    }
    if (size != unzipped) {
        __farfree_Ex1(&result);
        return 0;
    }
    *out = result;
    if (outLength)
        *outLength = size;
    return 1;
}

// Checks the header alone, so a tag can be returned for a field whose data Find would refuse as
// too long. A field tagged 0 looks the same as the end.
uint32_t CNCProjectClass::GetFirstBlockType() const {
    if (!data || startOffset < 0)
        return 0;
    const uint64_t offset = static_cast<uint64_t>(startOffset);
    if (offset + kProjectFieldHeader > length)
        return 0;
    if (ReadU32(data + offset + 4) < kProjectFieldHeader)
        return 0;
    return ReadU32(data + offset);
}

void CNCProjectClass::Skip() {
    // Fields lying before the one found are passed over too. Without a new successful search, a
    // second call changes nothing.
    startOffset = nextOffset;
}

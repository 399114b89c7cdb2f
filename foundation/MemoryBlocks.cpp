/*
 * Combines byte blocks with AND, OR and NOT, tests packed footprints against raster rows, and
 * reduces pixels to grey values or sums. The plain block calls drop non-positive counts before
 * widening them to unsigned, then use either the Asm_x64 routines or the local AND loop. The _C
 * routines walk a strided destination beside a source without gaps.
 */
#include "foundation/MemoryBlocks.h"

#include <cstring>

#include "foundation/BlockMemory.h"

void invert_memory_block(void* block, int32_t count) {
    if (block && count > 0)
        Asm_x64::invert_memory_block_x64(block, static_cast<uint32_t>(count));
}

void OR_memory_blocks(void* destination, const void* source, int32_t count) {
    if (count > 0)
        Asm_x64::OR_memory_blocks_x64(destination, source, static_cast<uint64_t>(count));
}

namespace {
// count / 4 32-bit words, then the count mod 4 single bytes.
void AndWordsThenBytes(void* destination, const void* source, uint64_t count) {
    auto* d = static_cast<uint8_t*>(destination);
    const auto* s = static_cast<const uint8_t*>(source);
    uint64_t i = 0;
    for (; i + 4 <= count; i += 4) {
        uint32_t a, b;
        std::memcpy(&a, d + i, 4);
        std::memcpy(&b, s + i, 4);
        a &= b;
        std::memcpy(d + i, &a, 4);
    }
    for (; i < count; ++i)
        d[i] &= s[i];
}
} // namespace

void AND_memory_blocks(void* destination, const void* source, int32_t count) {
    if (count > 0)
        AndWordsThenBytes(destination, source, static_cast<uint64_t>(count));
}

void AND_memory_blocks_BYTE(void* destination, const void* source, int32_t count) {
    auto* d = static_cast<uint8_t*>(destination);
    const auto* s = static_cast<const uint8_t*>(source);
    for (int32_t i = 0; i < count; ++i)
        d[i] &= s[i];
}

void OR_memory_blocks_BYTE(void* destination, const void* source, int32_t count) {
    auto* d = static_cast<uint8_t*>(destination);
    const auto* s = static_cast<const uint8_t*>(source);
    for (int32_t i = 0; i < count; ++i)
        d[i] |= s[i];
}

void AND_memory_blocks_DWORD(void* destination, const void* source, int32_t words) {
    if (words > 0)
        AndWordsThenBytes(destination, source, uint64_t(uint32_t(words)) * 4);
}

void OR_memory_blocks_DWORD(void* destination, const void* source, int32_t words) {
    if (words > 0)
        Asm_x64::OR_memory_blocks_x64(destination, source, uint64_t(uint32_t(words)) * 4);
}

void GRB2Gray2(const uint8_t* pixels, uint16_t* grey, int32_t count) {
    for (int32_t i = 0; i < count; ++i, pixels += 3)
        grey[i] = static_cast<uint16_t>(77 * pixels[0] + 150 * pixels[1] + 29 * pixels[2]);
}

void GRB2Gray2BYTE(const uint8_t* pixels, uint8_t* grey, int32_t count) {
    // The weights add up to 256, so the shift brings full white, 65,280, to 255. Pixel bytes 10,
    // 20, 30 give 770 + 3000 + 870 = 4640, stored as 18.
    for (int32_t i = 0; i < count; ++i, pixels += 3)
        grey[i] = static_cast<uint8_t>((77 * pixels[0] + 150 * pixels[1] + 29 * pixels[2]) >> 8);
}

uint32_t CalcSum16(const uint16_t* values, int32_t count) {
    uint32_t sum = 0;
    for (int32_t i = 0; i < count; ++i)
        sum += values[i];
    return sum;
}

// Only the destination skips by stride. With rowBytes 2, stride 10 and 3 rows, six source bytes in
// a row land at offsets 0, 1, 10, 11, 20 and 21.
void OR_memory_blocks_C(uint8_t* destination, const uint8_t* source, int32_t rowBytes,
                        int32_t stride, int32_t rows) {
    for (int32_t r = 0; r < rows; ++r, destination += stride)
        for (int32_t i = 0; i < rowBytes; ++i)
            destination[i] |= *source++;
}

// Passes when no set source bit meets a set destination bit, stopping at the first clash. An empty
// footprint passes.
int check_memory_blocks_C(const uint8_t* destination, const uint8_t* source, int32_t rowBytes,
                          int32_t stride, int32_t rows) {
    for (int32_t r = 0; r < rows; ++r, destination += stride)
        for (int32_t i = 0; i < rowBytes; ++i, ++source)
            if (destination[i] & *source)
                return 0;
    return 1;
}

// Passes when every set source bit is also set in the destination: over 0x0F, source 0x05 passes,
// while 0x15 fails because bit 4 is missing.
int check_inv_memory_blocks_C(const uint8_t* destination, const uint8_t* source, int32_t rowBytes,
                              int32_t stride, int32_t rows) {
    for (int32_t r = 0; r < rows; ++r, destination += stride)
        for (int32_t i = 0; i < rowBytes; ++i, ++source)
            if ((destination[i] & *source) != *source)
                return 0;
    return 1;
}

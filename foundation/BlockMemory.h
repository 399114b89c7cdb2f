#pragma once
// Raw memory routines: the copy, move and fill the whole program uses, and the
// row-wise bit operations with which the 1-bit raster pen stamps a footprint
// into a monochrome bitmap or tests a footprint against it.
//
// Row routines take (destination, source, stride or packed width-and-stride,
// rows). The destination row r starts at destination + r * stride; the source
// (footprint) is packed, row r at source + r * width * word size. The packed
// argument holds the width in words in bits 63..32 and the destination stride
// in bytes in bits 30..0; bit 31 is ignored. Neither pointer needs alignment.
// All operations are bitwise, so a DWORD or WORD member gives the same bytes as
// the byte-by-byte operation over width * 4 or width * 2 bytes.
//
// The check routines return 1 when the footprint passes and 0 at the first
// footprint bit that fails:
//   check_memory_blocks_*     fails where a footprint bit meets a set pixel;
//   check_inv_memory_blocks_* fails where a footprint bit meets a clear pixel.
//
// A row count or width of 0 does nothing (the checks then return 1).
// Thread safety: no state; any thread, on blocks it owns.

#include <cstdint>

namespace Asm_x64 {

// Copies count bytes upward; the blocks must not overlap.
void memcpy_x64(void* destination, const void* source, uint64_t count);
// Copies count bytes, correct for overlapping blocks; returns destination.
void* memmove_x64(void* destination, const void* source, uint64_t count);
// Fills count bytes with the low byte of value; returns destination.
void* memset_x64(void* destination, uint64_t value, uint64_t count);
// destination[i] |= source[i] for i below count.
void OR_memory_blocks_x64(void* destination, const void* source, uint64_t count);
// Complements every bit of count bytes; nothing for a count of 0.
void invert_memory_block_x64(void* block, uint32_t count);

// Packs a footprint width (words) and a destination stride (bytes) for the
// generic members.
constexpr uint64_t PackWidthStride(uint32_t widthWords, uint32_t strideBytes) {
    return (uint64_t{widthWords} << 32) | (strideBytes & 0x7FFFFFFFu);
}

#define MERIDAL_ROW_FAMILY(prefix, result)                                                         \
    result prefix##DWORDx1_x64(void* d, const void* s, uint64_t stride, uint64_t rows);            \
    result prefix##DWORDx2_x64(void* d, const void* s, uint64_t stride, uint64_t rows);            \
    result prefix##DWORDx3_x64(void* d, const void* s, uint64_t stride, uint64_t rows);            \
    result prefix##DWORDx4_x64(void* d, const void* s, uint64_t stride, uint64_t rows);            \
    result prefix##DWORDx5_x64(void* d, const void* s, uint64_t stride, uint64_t rows);            \
    result prefix##DWORDx6_x64(void* d, const void* s, uint64_t stride, uint64_t rows);            \
    result prefix##DWORDx7_x64(void* d, const void* s, uint64_t stride, uint64_t rows);            \
    result prefix##DWORDx8_x64(void* d, const void* s, uint64_t stride, uint64_t rows);            \
    result prefix##DWORD_x64(void* d, const void* s, uint64_t widthStride, uint64_t rows);         \
    result prefix##WORDx1_x64(void* d, const void* s, uint64_t stride, uint64_t rows);             \
    result prefix##WORD_x64(void* d, const void* s, uint64_t widthStride, uint64_t rows);

// destination word |= source word.
MERIDAL_ROW_FAMILY(OR_memory_blocks_, void)
// 1 when no footprint bit lies on a set destination bit, else 0.
MERIDAL_ROW_FAMILY(check_memory_blocks_, uint64_t)
// 1 when every footprint bit lies on a set destination bit, else 0.
MERIDAL_ROW_FAMILY(check_inv_memory_blocks_, uint64_t)

#undef MERIDAL_ROW_FAMILY

} // namespace Asm_x64

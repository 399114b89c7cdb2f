/*
 * Provides byte-block copy, move, fill and invert, plus bitwise tests and merges of a packed
 * footprint against rows of a larger bitmap. An exported row routine passes its arguments to
 * FixedRows when the width is part of its name, or to Rows when the width arrives packed with the
 * stride. Both walk the rows and hand each one to Row, which applies an operation type word by
 * word. A false result from the operation ends the whole walk, which is how the checks stop at the
 * first failing word.
 */
#include "foundation/BlockMemory.h"

#include <cstddef>
#include <cstring>

namespace {

// Unaligned word access; compilers turn these into single loads and stores.
template <typename W> inline W Load(const uint8_t* p) {
    // Going through a local copy keeps odd addresses and byte buffers within the language rules;
    // casting p to a W pointer would break both alignment and aliasing.
    W w;
    std::memcpy(&w, p, sizeof w);
    return w;
}
template <typename W> inline void Store(uint8_t* p, W w) {
    std::memcpy(p, &w, sizeof w);
}

// One operation applied to a row of n bytes as 8-byte words, then the 4-, 2-
// and 1-byte tail. With a constant n the loops unroll and the tail vanishes.
struct OrOp {
    // The constant true means Row and Rows run to the end for a merge; only the checks can stop
    // early.
    template <typename W> static inline bool Apply(uint8_t* d, const uint8_t* s) {
        Store<W>(d, Load<W>(d) | Load<W>(s));
        return true;
    }
};
// Passes while the two words share no set bit: destination 0110 with footprint 1001 gives 0 and
// passes, with footprint 0010 it gives 0010 and fails.
struct CheckOp {
    template <typename W> static inline bool Apply(uint8_t* d, const uint8_t* s) {
        return (Load<W>(d) & Load<W>(s)) == 0;
    }
};
// Passes when masking the destination with the footprint returns the footprint unchanged:
// destination 0110 holds 0010, but not 0011, whose lowest bit meets a clear pixel.
struct CheckInvOp {
    template <typename W> static inline bool Apply(uint8_t* d, const uint8_t* s) {
        const W src = Load<W>(s);
        return (Load<W>(d) & src) == src;
    }
};

// Covers exactly n bytes without touching one beyond them, so neighbouring pixels and block ends
// stay untouched. For n = 15 the steps are 8, 4, 2 and 1 bytes; for n = 28 they are three times 8,
// then 4.
template <typename Op> inline bool Row(uint8_t* d, const uint8_t* s, size_t n) {
    size_t i = 0;
    for (; i + 8 <= n; i += 8)
        if (!Op::template Apply<uint64_t>(d + i, s + i))
            return false;
    // Fewer than 8 bytes remain here, so each smaller word size is needed at most once.
    if (i + 4 <= n) {
        if (!Op::template Apply<uint32_t>(d + i, s + i))
            return false;
        i += 4;
    }
    if (i + 2 <= n) {
        if (!Op::template Apply<uint16_t>(d + i, s + i))
            return false;
        i += 2;
    }
    if (i < n)
        return Op::template Apply<uint8_t>(d + i, s + i);
    return true;
}

// The two pointers advance differently: the destination by the bitmap's stride, the source by the
// footprint's own row size, because footprint rows lie back to back.
template <typename Op>
inline bool Rows(void* dv, const void* sv, size_t rowBytes, uint64_t stride, uint64_t rows) {
    auto* d = static_cast<uint8_t*>(dv);
    const auto* s = static_cast<const uint8_t*>(sv);
    for (uint64_t r = 0; r < rows; ++r, d += stride, s += rowBytes)
        if (!Row<Op>(d, s, rowBytes))
            return false;
    return true;
}

// Same walk as Rows, but with the row size as a template argument, so that Row sees a constant n.
template <typename Op, size_t RowBytes>
inline bool FixedRows(void* dv, const void* sv, uint64_t stride, uint64_t rows) {
    auto* d = static_cast<uint8_t*>(dv);
    const auto* s = static_cast<const uint8_t*>(sv);
    for (uint64_t r = 0; r < rows; ++r, d += stride, s += RowBytes)
        if (!Row<Op>(d, s, RowBytes))
            return false;
    return true;
}

// A packed value of 0x0000000300000050 holds a width of 3 words and a stride of 80 bytes.
inline uint64_t WidthOf(uint64_t packed) {
    return packed >> 32;
}
inline uint64_t StrideOf(uint64_t packed) {
    return packed & 0x7FFFFFFFu;
}

} // namespace

namespace Asm_x64 {

void memcpy_x64(void* destination, const void* source, uint64_t count) {
    // memmove: a caller that lets the blocks overlap still gets the bytes it
    // meant rather than undefined behaviour.
    if (count)
        std::memmove(destination, source, count);
}

void* memmove_x64(void* destination, const void* source, uint64_t count) {
    // A count of 0 returns before the library call, so the pointers are not used at all in that
    // case.
    if (count && destination != source)
        std::memmove(destination, source, count);
    return destination;
}

// Only the low byte counts: a value of 0x1FF fills with 0xFF.
void* memset_x64(void* destination, uint64_t value, uint64_t count) {
    if (count)
        std::memset(destination, static_cast<uint8_t>(value), count);
    return destination;
}

void OR_memory_blocks_x64(void* destination, const void* source, uint64_t count) {
    Row<OrOp>(static_cast<uint8_t*>(destination), static_cast<const uint8_t*>(source), count);
}

void invert_memory_block_x64(void* block, uint32_t count) {
    auto* p = static_cast<uint8_t*>(block);
    uint32_t i = 0;
    for (; i + 8 <= count; i += 8)
        Store<uint64_t>(p + i, ~Load<uint64_t>(p + i));
    // The up to seven bytes left after the 8-byte words are inverted singly.
    for (; i < count; ++i)
        p[i] = static_cast<uint8_t>(~p[i]);
}

// The cast serves both result kinds: it discards the bool for void and turns it into 1 or 0 for
// uint64_t. The stride is passed on whole here, without the 31-bit mask of the packed form.
#define MERIDAL_FIXED(prefix, result, op, n, bytes)                                                \
    result prefix##n##_x64(void* d, const void* s, uint64_t stride, uint64_t rows) {               \
        return static_cast<result>(FixedRows<op, bytes>(d, s, stride, rows));                      \
    }

// Generates one family of eleven routines. The packed members multiply the width by the word size,
// so a width of 3 means 12 bytes per row for DWORD and 6 for WORD.
#define MERIDAL_ROW_FAMILY(prefix, result, op)                                                     \
    MERIDAL_FIXED(prefix##DWORD, result, op, x1, 4)                                                \
    MERIDAL_FIXED(prefix##DWORD, result, op, x2, 8)                                                \
    MERIDAL_FIXED(prefix##DWORD, result, op, x3, 12)                                               \
    MERIDAL_FIXED(prefix##DWORD, result, op, x4, 16)                                               \
    MERIDAL_FIXED(prefix##DWORD, result, op, x5, 20)                                               \
    MERIDAL_FIXED(prefix##DWORD, result, op, x6, 24)                                               \
    MERIDAL_FIXED(prefix##DWORD, result, op, x7, 28)                                               \
    MERIDAL_FIXED(prefix##DWORD, result, op, x8, 32)                                               \
    MERIDAL_FIXED(prefix##WORD, result, op, x1, 2)                                                 \
    result prefix##DWORD_x64(void* d, const void* s, uint64_t widthStride, uint64_t rows) {        \
        return static_cast<result>(                                                                \
            Rows<op>(d, s, WidthOf(widthStride) * 4, StrideOf(widthStride), rows));                \
    }                                                                                              \
    result prefix##WORD_x64(void* d, const void* s, uint64_t widthStride, uint64_t rows) {         \
        return static_cast<result>(                                                                \
            Rows<op>(d, s, WidthOf(widthStride) * 2, StrideOf(widthStride), rows));                \
    }

MERIDAL_ROW_FAMILY(OR_memory_blocks_, void, OrOp)
MERIDAL_ROW_FAMILY(check_memory_blocks_, uint64_t, CheckOp)
MERIDAL_ROW_FAMILY(check_inv_memory_blocks_, uint64_t, CheckInvOp)

#undef MERIDAL_ROW_FAMILY
#undef MERIDAL_FIXED

} // namespace Asm_x64

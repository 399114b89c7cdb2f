/*
 * Compares the block OR, check, invert, move, set and copy routines with plain byte loops or the
 * standard library. The row routines are listed in two tables built by macros, and one test runs
 * every entry over random rows, with Reference giving the expected result. Source rows lie packed
 * one after another, while destination rows start a stride apart. The buffers have spare bytes
 * around the touched range and are mostly compared whole, so a write outside the range is noticed
 * too. Fixed random seeds make a failure repeatable.
 */
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "foundation/BlockMemory.h"
#include "foundation/MemoryBlocks.h"

using namespace Asm_x64;

namespace {

using OrFn = void (*)(void*, const void*, uint64_t, uint64_t);
using CheckFn = uint64_t (*)(void*, const void*, uint64_t, uint64_t);

enum class Kind { Or, Check, CheckInv };

// One routine under test. Just one of orFn and checkFn is set, since the OR routines return
// nothing and the checks return a result, so they can't share a pointer type.
struct RowMember {
    const char* name;
    Kind kind;
    int wordBytes;  // 4 for the DWORD members, 2 for the WORD members
    int fixedWidth; // words per row fixed by the name; 0 for the generic members
    OrFn orFn;
    CheckFn checkFn;
};

// ORFN and CHECKFN aren't parameters: they are looked up where the macro is used, so each table
// must define them before it expands FAMILY. The name is put together from the same two pieces as
// the function, which keeps the trace text and the call in step.
#define FIXED(prefix, kind, suffix, bytes, width)                                                  \
    RowMember {                                                                                    \
#prefix #suffix "_x64", kind, bytes, width, ORFN(prefix##suffix##_x64),                    \
            CHECKFN(prefix##suffix##_x64)                                                          \
    }
// Eleven members per prefix: eight fixed DWORD widths, the generic DWORD, one fixed WORD width and
// the generic WORD. A width of 0 marks the generic ones.
#define FAMILY(prefix, kind)                                                                       \
    FIXED(prefix, kind, DWORDx1, 4, 1), FIXED(prefix, kind, DWORDx2, 4, 2),                        \
        FIXED(prefix, kind, DWORDx3, 4, 3), FIXED(prefix, kind, DWORDx4, 4, 4),                    \
        FIXED(prefix, kind, DWORDx5, 4, 5), FIXED(prefix, kind, DWORDx6, 4, 6),                    \
        FIXED(prefix, kind, DWORDx7, 4, 7), FIXED(prefix, kind, DWORDx8, 4, 8),                    \
        FIXED(prefix, kind, DWORD, 4, 0), FIXED(prefix, kind, WORDx1, 2, 1),                       \
        FIXED(prefix, kind, WORD, 2, 0)

#define ORFN(f) f
#define CHECKFN(f) nullptr
const RowMember kOrMembers[] = {FAMILY(OR_memory_blocks_, Kind::Or)};
#undef ORFN
#undef CHECKFN
#define ORFN(f) nullptr
#define CHECKFN(f) f
const RowMember kCheckMembers[] = {FAMILY(check_memory_blocks_, Kind::Check),
                                   FAMILY(check_inv_memory_blocks_, Kind::CheckInv)};
#undef ORFN
#undef CHECKFN
#undef FAMILY
#undef FIXED

std::vector<RowMember> AllMembers() {
    std::vector<RowMember> all(std::begin(kOrMembers), std::end(kOrMembers));
    all.insert(all.end(), std::begin(kCheckMembers), std::end(kCheckMembers));
    return all;
}

// The byte-by-byte meaning of one call: OR rows in place, or the check result.
uint64_t Reference(Kind kind, std::vector<uint8_t>& dst, size_t offset, const uint8_t* src,
                   size_t rowBytes, size_t stride, size_t rows) {
    // Check fails on a bit set in both blocks, CheckInv on a source bit missing from the
    // destination. With d = 0x0F and s = 0x18, d & s is 0x08: Check returns 0 as it isn't zero,
    // CheckInv returns 0 as it differs from 0x18. For Or the returned 1 has no meaning; the result
    // is in dst.
    for (size_t r = 0; r < rows; ++r)
        for (size_t i = 0; i < rowBytes; ++i) {
            uint8_t& d = dst[offset + r * stride + i];
            const uint8_t s = src[r * rowBytes + i];
            if (kind == Kind::Or)
                d |= s;
            else if (kind == Kind::Check && (d & s))
                return 0;
            else if (kind == Kind::CheckInv && (d & s) != s)
                return 0;
        }
    return 1;
}

TEST(BlockMemory, EveryRowMemberMatchesTheByteReference) {
    const auto members = AllMembers();
    // 11 OR members plus 2 * 11 checks. Adjust this when FAMILY gains or loses a member.
    ASSERT_EQ(members.size(), 33u);
    std::mt19937 rng(1234);
    const int genericWidths[] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 17};
    for (const RowMember& m : members) {
        std::vector<int> widths;
        // A fixed member has a single valid width; a generic one runs from 1 to 9 words and at 17,
        // which covers the fixed widths and goes beyond them.
        if (m.fixedWidth)
            widths.push_back(m.fixedWidth);
        else
            widths.assign(std::begin(genericWidths), std::end(genericWidths));
        for (int width : widths) {
            for (int trial = 0; trial < 40; ++trial) {
                SCOPED_TRACE(std::string(m.name) + " width " + std::to_string(width) + " trial " +
                             std::to_string(trial));
                const size_t rowBytes = size_t(width) * size_t(m.wordBytes);
                const size_t rows = 1 + rng() % 6;
                // 0 to 4 gap bytes follow each destination row. They hold random data that must
                // survive the call.
                const size_t stride = rowBytes + rng() % 5;
                const size_t offset = rng() % 8; // no alignment anywhere
                std::vector<uint8_t> src(rowBytes * rows + 1);
                // Every fourth trial has mostly zero bytes with a lone bit here and there; trials
                // 1, 9, 17 and so on start from an all-zero source.
                const bool sparse = trial % 4 == 0;
                for (auto& b : src)
                    b = sparse ? uint8_t(rng() % 16 == 0 ? 1u << (rng() % 8) : 0) : uint8_t(rng());
                if (trial % 8 == 1)
                    std::fill(src.begin(), src.end(), 0);
                // The 8 bytes at the end, like those before offset, belong to no row. The
                // comparison of the whole vector finds a routine that writes there.
                std::vector<uint8_t> dst(offset + stride * rows + 8);
                for (auto& b : dst)
                    b = uint8_t(rng());
                // Make the checks pass most of the time, then break one bit in
                // some trials, the last footprint byte among them.
                for (size_t r = 0; r < rows; ++r)
                    for (size_t i = 0; i < rowBytes; ++i) {
                        uint8_t& d = dst[offset + r * stride + i];
                        const uint8_t s = src[r * rowBytes + i];
                        // Clearing the source's bits makes Check pass, setting them makes CheckInv
                        // pass. OR needs no preparation.
                        if (m.kind == Kind::Check)
                            d &= uint8_t(~s);
                        else if (m.kind == Kind::CheckInv)
                            d |= s;
                    }
                // Every third trial makes the checks fail at one known bit, in turn at the very
                // last byte and at a random one. The last byte shows whether a routine stops short
                // of the end.
                if (trial % 3 == 2) {
                    const size_t at =
                        trial % 6 == 2 ? rows * rowBytes - 1 : rng() % (rows * rowBytes);
                    src[at] |= 0x01;
                    // A packed source position becomes row and column: with 8-byte rows and a
                    // stride of 10, byte 19 is row 2, column 3, so offset + 23. The bit is set in
                    // the source, then set in the destination to break Check or cleared to break
                    // CheckInv.
                    uint8_t& d = dst[offset + (at / rowBytes) * stride + at % rowBytes];
                    d = m.kind == Kind::CheckInv ? uint8_t(d & ~0x01) : uint8_t(d | 0x01);
                }
                // Reference changes this copy only for OR. For the checks it stays equal to dst,
                // which makes the comparison after the call a test that nothing was written.
                std::vector<uint8_t> expectDst = dst;
                const uint64_t expect =
                    Reference(m.kind, expectDst, offset, src.data(), rowBytes, stride, rows);
                // Fixed members take the plain stride. Generic ones take width and stride in one
                // value, the width counted in words, not bytes. Odd trials also set bit 31 of it,
                // and the result must be the same as without.
                uint64_t third = stride;
                if (!m.fixedWidth)
                    third = PackWidthStride(uint32_t(width), uint32_t(stride)) |
                            (trial % 2 ? 0x80000000u : 0u);
                if (m.orFn) {
                    m.orFn(dst.data() + offset, src.data(), third, rows);
                    EXPECT_EQ(dst, expectDst);
                } else {
                    EXPECT_EQ(m.checkFn(dst.data() + offset, src.data(), third, rows), expect);
                    EXPECT_EQ(dst, expectDst); // checks never write
                }
            }
        }
    }
}

TEST(BlockMemory, ChecksPassAnAllZeroFootprintWhateverTheDestinationHolds) {
    // 32 bytes is the widest fixed row, eight DWORDs; three rows are checked.
    uint8_t zeros[32 * 3] = {};
    for (uint8_t fill : {0x00, 0xFF, 0x5A}) {
        uint8_t dst[64 * 3];
        std::memset(dst, fill, sizeof dst);
        for (const RowMember& m : kCheckMembers) {
            // The generic width of 8 words is 32 bytes for the DWORD members and 16 for the WORD
            // ones, so both stay within zeros.
            const uint64_t third = m.fixedWidth ? 64 : PackWidthStride(8, 64);
            EXPECT_EQ(m.checkFn(dst, zeros, third, 3), 1u) << m.name << " fill " << int(fill);
        }
    }
}

TEST(BlockMemory, MoveMatchesTheStandardMoveForOverlapsBothWays) {
    for (uint64_t count : {0, 1, 7, 8, 9, 20}) {
        // Negative shifts move down and positive ones up. With 20 bytes every shift overlaps, so
        // copying in the wrong direction would overwrite source bytes before they are read. The
        // farthest byte written is 20 + 9 + 19 = 48, inside the 64.
        for (int shift : {-5, -1, 0, 1, 3, 9}) {
            uint8_t mine[64], theirs[64];
            for (int i = 0; i < 64; ++i)
                mine[i] = theirs[i] = uint8_t(i * 7 + 1);
            void* r = memmove_x64(mine + 20 + shift, mine + 20, count);
            std::memmove(theirs + 20 + shift, theirs + 20, count);
            EXPECT_EQ(r, mine + 20 + shift);
            EXPECT_EQ(0, std::memcmp(mine, theirs, 64)) << "count " << count << " shift " << shift;
        }
    }
}

TEST(BlockMemory, SetAndCopyTouchExactlyCountBytes) {
    for (uint64_t count : {0, 1, 19, 20, 21, 33}) {
        uint8_t buf[48];
        std::memset(buf, 0xEE, sizeof buf);
        // Only the low byte of the value may be used, so 0x1234 fills with 0x34. The start is
        // returned for a count of 0 too.
        EXPECT_EQ(memset_x64(buf + 3, 0x1234, count), buf + 3);
        for (uint64_t i = 0; i < sizeof buf; ++i)
            EXPECT_EQ(buf[i], (i >= 3 && i < 3 + count) ? 0x34 : 0xEE) << count << " at " << i;

        uint8_t src[48], dst[48];
        // No source byte is 0, so each copied byte stands out from the zeroed destination.
        for (int i = 0; i < 48; ++i)
            src[i] = uint8_t(i + 1);
        std::memset(dst, 0, sizeof dst);
        memcpy_x64(dst + 1, src, count);
        for (uint64_t i = 0; i < sizeof dst; ++i)
            EXPECT_EQ(dst[i], (i >= 1 && i < 1 + count) ? src[i - 1] : 0) << count << " at " << i;
    }
}

TEST(BlockMemory, BlockOrAndInvertCoverEveryByte) {
    uint8_t a[23], b[23];
    for (int i = 0; i < 23; ++i) {
        a[i] = uint8_t(i * 37);
        b[i] = uint8_t(0x81 >> (i % 8));
    }
    uint8_t orig[23];
    std::memcpy(orig, a, sizeof a);
    // Odd start and a length of 21, which is no multiple of 2, 4 or 8: a routine working in larger
    // units must finish the tail byte by byte or in smaller steps. Bytes 0 and 22 must stay.
    OR_memory_blocks_x64(a + 1, b, 21);
    for (int i = 0; i < 23; ++i)
        EXPECT_EQ(a[i], (i >= 1 && i < 22) ? uint8_t(orig[i] | b[i - 1]) : orig[i]);
    // Back to the first contents, so that the inversion is judged without the OR before it.
    std::memcpy(a, orig, sizeof a);
    invert_memory_block_x64(a + 2, 19);
    for (int i = 0; i < 23; ++i)
        EXPECT_EQ(a[i], (i >= 2 && i < 21) ? uint8_t(~orig[i]) : orig[i]);
}

TEST(MemoryBlocks, AndOfSevenBytesChangesExactlySeven) {
    uint8_t d[10], s[10];
    std::memset(d, 0xFF, sizeof d);
    std::memset(s, 0x0F, sizeof s);
    AND_memory_blocks(d + 1, s, 7);
    for (int i = 0; i < 10; ++i)
        EXPECT_EQ(d[i], (i >= 1 && i < 8) ? 0x0F : 0xFF) << i;
}

TEST(MemoryBlocks, ByteAndWordFormsAndNonPositiveCounts) {
    uint8_t d[12], s[12];
    for (int i = 0; i < 12; ++i) {
        d[i] = 0xF0;
        s[i] = uint8_t(0x3C);
    }
    // A count of zero or below must do nothing. Taken as unsigned, -1 would run far past the 12
    // bytes.
    OR_memory_blocks_BYTE(d, s, 0);
    AND_memory_blocks_BYTE(d, s, -3);
    OR_memory_blocks_DWORD(d, s, -1);
    AND_memory_blocks_DWORD(d, s, 0);
    invert_memory_block(d, 0);
    OR_memory_blocks(d, s, -1);
    for (uint8_t v : d)
        EXPECT_EQ(v, 0xF0);
    // The BYTE form counts bytes and the DWORD forms count groups of four. 0xF0 | 0x3C is 0xFC and
    // 0xF0 & 0x3C is 0x30; byte 3 lies between the ranges and keeps 0xF0.
    OR_memory_blocks_BYTE(d, s, 3);
    AND_memory_blocks_DWORD(d + 4, s, 1);
    OR_memory_blocks_DWORD(d + 8, s, 1);
    const uint8_t expect[12] = {0xFC, 0xFC, 0xFC, 0xF0, 0x30, 0x30,
                                0x30, 0x30, 0xFC, 0xFC, 0xFC, 0xFC};
    EXPECT_EQ(0, std::memcmp(d, expect, 12));
}

TEST(MemoryBlocks, InvertTwiceRestores) {
    std::vector<uint8_t> v(1001);
    for (size_t i = 0; i < v.size(); ++i)
        v[i] = uint8_t(i * 13);
    const auto orig = v;
    // Bytes 1 to 999 are inverted; the first and the last of the 1001 stay.
    invert_memory_block(v.data() + 1, 999);
    EXPECT_EQ(v[0], orig[0]);
    EXPECT_EQ(v[1], uint8_t(~orig[1]));
    EXPECT_EQ(v[1000], orig[1000]);
    invert_memory_block(v.data() + 1, 999);
    EXPECT_EQ(v, orig);
}

TEST(MemoryBlocks, GreyWeightsAndSumWrap) {
    const uint8_t px[] = {255, 255, 255, 0, 0, 0, 1, 2, 3, 255, 0, 0};
    uint16_t g16[4];
    uint8_t g8[4];
    GRB2Gray2(px, g16, 4);
    GRB2Gray2BYTE(px, g8, 4);
    // The weights add up to 256, so white gives 255 * 256 = 65280, which still fits 16 bits. Pixel
    // 1, 2, 3 gives 77 + 300 + 87 = 464, and the byte form keeps 464 >> 8 = 1.
    EXPECT_EQ(g16[0], 65280);
    EXPECT_EQ(g16[1], 0);
    EXPECT_EQ(g16[2], 77 + 300 + 87);
    EXPECT_EQ(g16[3], 77 * 255);
    EXPECT_EQ(g8[0], 255);
    EXPECT_EQ(g8[2], (77 + 300 + 87) >> 8);
    EXPECT_EQ(g8[3], (77 * 255) >> 8);

    std::vector<uint16_t> many(70000, 65535);
    // 70000 * 65535 = 4587450000 exceeds 32 bits once, leaving 292482704.
    EXPECT_EQ(CalcSum16(many.data(), 70000), uint32_t(uint64_t(70000) * 65535 % (1ull << 32)));
    EXPECT_EQ(CalcSum16(many.data(), 0), 0u);
}

TEST(MemoryBlocks, PlainLoopFormsAgreeWithTheRowRoutines) {
    std::mt19937 rng(7);
    for (int trial = 0; trial < 50; ++trial) {
        const int rowBytes = 8, stride = 11, rows = 4;
        std::vector<uint8_t> src(rowBytes * rows), dst(stride * rows);
        for (auto& b : src)
            b = rng() % 5 == 0 ? uint8_t(rng()) : 0;
        for (auto& b : dst)
            b = uint8_t(rng());
        // Taken before the OR below, so that both OR forms start from the same destination. The
        // checks can run on dst itself as they leave it alone.
        auto copy = dst;
        EXPECT_EQ(uint64_t(check_memory_blocks_C(dst.data(), src.data(), rowBytes, stride, rows)),
                  check_memory_blocks_DWORDx2_x64(dst.data(), src.data(), stride, rows));
        EXPECT_EQ(
            uint64_t(check_inv_memory_blocks_C(dst.data(), src.data(), rowBytes, stride, rows)),
            check_inv_memory_blocks_DWORDx2_x64(dst.data(), src.data(), stride, rows));
        OR_memory_blocks_C(dst.data(), src.data(), rowBytes, stride, rows);
        // Four WORDs make the same 8 bytes as rowBytes and as the DWORDx2 members above. The 3 gap
        // bytes of each row are compared as well.
        OR_memory_blocks_WORD_x64(copy.data(), src.data(), PackWidthStride(4, stride), rows);
        EXPECT_EQ(dst, copy);
    }
}

} // namespace

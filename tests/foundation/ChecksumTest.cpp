/*
 * Pins the byte sums, the CRCs and the rounded mean to fixed numbers. Short inputs make the sums
 * easy to follow by hand, the digits 1 to 9 give the well-known CRC check values, and lengths of
 * zero or below must yield zero.
 */
#include <cstring>
#include <vector>

#include <gtest/gtest.h>

#include "foundation/Checksum.h"

namespace {

TEST(Checksum, DocumentedValues) {
    const char* abc = "abc";
    EXPECT_EQ(CalcChkSum32(abc, 3), 294);
    EXPECT_EQ(CalcCheckSum16bit(abc, 3), 294);
    const uint8_t zero = 0;
    const uint8_t ff = 0xFF;
    // These three values fit a byte sum plus 256 times the sum of the complements: abc gives 294 +
    // 471 * 256 = 0x1D826.
    EXPECT_EQ(CalcCheckSum32(&zero, 1), 0xFF00u);
    EXPECT_EQ(CalcCheckSum32(&ff, 1), 0x00FFu);
    EXPECT_EQ(CalcCheckSum32(abc, 3), 0x1D826u);
    // 300 * 255 = 76500, which wraps at 65536 to 10964.
    const std::vector<uint8_t> many(300, 0xFF);
    EXPECT_EQ(CalcCheckSum16bit(many.data(), 300), 10964);
}

TEST(Checksum, NegativeOrZeroLengthReadsNothing) {
    // A null pointer proves nothing is read.
    EXPECT_EQ(CalcChkSum32(nullptr, -5), 0);
    EXPECT_EQ(CalcCheckSum32(nullptr, -5), 0u);
    EXPECT_EQ(CalcChkSum32("x", 0), 0);
    EXPECT_EQ(CalcCheckSum32("x", -1), 0u);
    EXPECT_EQ(calc_crc("x", -1), 0u);
    EXPECT_EQ(chksum_crc32("x", 0), 0u);
}

TEST(Checksum, StandardCheckValues) {
    const char* check = "123456789";
    EXPECT_EQ(chksum_crc32(check, 9), 0xCBF43926u);
    EXPECT_EQ(crc32(0, check, 9), 0xCBF43926u);
    // Incremental use continues where the last call stopped.
    EXPECT_EQ(crc32(crc32(0, check, 4), check + 4, 5), 0xCBF43926u);
    EXPECT_EQ(calc_crc(check, 9), 0xBB3Du);
    // crc32_le leaves the start value and final step to the caller.
    EXPECT_EQ(~crc32_le(0xFFFFFFFFu, check, 9), 0xCBF43926u);
}

TEST(Checksum, TableMatchesTheConstantOne) {
    chksum_crc32gentab();
    EXPECT_TRUE(f_crc_tab);
    EXPECT_EQ(crc_tab[0], 0u);
    EXPECT_EQ(crc_tab[1], 0x77073096u);
    EXPECT_EQ(crc_tab[255], 0x2D02EF8Du);
}

TEST(Checksum, RoundedMeanOfWords) {
    const uint16_t words[] = {1, 2};
    EXPECT_EQ(CalcSum16_Ex(words, 2), 2); // 1.5 rounds up
    // The sum 199999000 needs more than 16 bits; divided by 200000 it is 999.995, so truncation
    // would give 999.
    std::vector<uint16_t> big(200000, 1000);
    big[0] = 0;
    EXPECT_EQ(CalcSum16_Ex(big.data(), static_cast<uint32_t>(big.size())), 1000);
}

} // namespace

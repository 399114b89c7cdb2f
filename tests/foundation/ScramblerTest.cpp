// The byte scrambler on random buffers in both modes.
#include <random>
#include <vector>

#include <gtest/gtest.h>

#include "foundation/Scrambler.h"

namespace {

// Scrambles seeded random buffers in place and checks the result by comparing copies of the same
// input. One pass must repeat exactly from call to call, and a second pass must bring the input
// back, so the one function both scrambles and restores. Mode 0 treats control bytes as data,
// while mode 2 leaves them alone. The last test covers lengths and pointers that give the
// scrambler nothing to do.
std::vector<uint8_t> RandomBytes(std::mt19937& rng, size_t n) {
    std::vector<uint8_t> v(n);
    for (auto& b : v)
        b = static_cast<uint8_t>(rng());
    return v;
}

TEST(Scrambler, TwiceRestoresKeepsTheTopBitsAndChangesEveryByte) {
    std::mt19937 rng(1234);
    for (int mode : {0, 2}) {
        for (size_t n : {1u, 31u, 32u, 33u, 1000u, 40000u}) {
            const std::vector<uint8_t> input = RandomBytes(rng, n);
            std::vector<uint8_t> once = input;
            ENCODE_encode_Ex(once.data(), static_cast<int32_t>(once.size()), mode);
            std::vector<uint8_t> again = input;
            ENCODE_encode_Ex(again.data(), static_cast<int32_t>(again.size()), mode);
            EXPECT_EQ(once, again) << "no state carries over between calls";
            for (size_t i = 0; i < n; ++i) {
                // The mask 0xE0 covers the top three bits, so scrambling may move a byte only
                // within its block of 32: 0x41 stays in 0x40 to 0x5F. A byte below 32 thus stays
                // below 32, and mode 2 skips the same positions on the second pass.
                ASSERT_EQ(once[i] & 0xE0, input[i] & 0xE0) << "byte " << i;
                const bool passes = mode == 2 && input[i] < 32;
                ASSERT_EQ(once[i] == input[i], passes) << "mode " << mode << " byte " << i;
            }
            std::vector<uint8_t> twice = once;
            ENCODE_encode_Ex(twice.data(), static_cast<int32_t>(twice.size()), mode);
            EXPECT_EQ(twice, input) << "mode " << mode << " length " << n;
        }
    }
}

TEST(Scrambler, TextModeScramblesAsIfControlBytesWereAbsent) {
    std::mt19937 rng(99);
    std::vector<uint8_t> text;
    for (int i = 0; i < 500; ++i)
        text.push_back(static_cast<uint8_t>(32 + rng() % 95));
    std::vector<uint8_t> withLines;
    for (size_t i = 0; i < text.size(); ++i) {
        withLines.push_back(text[i]);
        // A line break follows each full run of 17 characters, which makes 29 breaks in 500.
        if (i % 17 == 16) {
            withLines.push_back('\r');
            withLines.push_back('\n');
        }
    }
    ENCODE_encode_Ex(text.data(), static_cast<int32_t>(text.size()), 2);
    ENCODE_encode_Ex(withLines.data(), static_cast<int32_t>(withLines.size()), 2);
    std::vector<uint8_t> stripped;
    for (uint8_t b : withLines)
        if (b >= 32)
            stripped.push_back(b);
        else
            EXPECT_TRUE(b == '\r' || b == '\n');
    // Equality holds only if a skipped byte does not advance the scrambler's position.
    EXPECT_EQ(stripped, text);
    // Mode 0 treats the same bytes as data.
    std::vector<uint8_t> lines = {'\r', '\n', 0, 31};
    ENCODE_encode_Ex(lines.data(), 4, 0);
    EXPECT_NE(lines, (std::vector<uint8_t>{'\r', '\n', 0, 31}));
}

TEST(Scrambler, EmptyAndNegativeLengthsDoNothing) {
    uint8_t b[2] = {'A', 'B'};
    EXPECT_EQ(ENCODE_encode_Ex(b, 0, 0), 0);
    EXPECT_EQ(ENCODE_encode_Ex(b, -5, 0), 0);
    EXPECT_EQ(ENCODE_encode_Ex(nullptr, 5, 0), 0);
    EXPECT_EQ(b[0], 'A');
    EXPECT_EQ(ENCODE_setup(), 1);
}

} // namespace

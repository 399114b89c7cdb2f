#include <cstring>
#include <random>
#include <vector>

#include <gtest/gtest.h>

#include "LogCapture.h"
#include "foundation/TextBitmaps.h"

namespace {

const uint8_t* Glyph(int code) {
    return CyrFontTable16 + 16 * code;
}

// Row r of the bitmap, byte column j.
uint8_t ByteAt(const QImage& im, int r, int j) {
    return im.constScanLine(r)[j];
}

void ExpectLine(const QImage& im, int line, const std::vector<int>& codes) {
    for (size_t j = 0; j < codes.size(); ++j)
        for (int r = 0; r < 16; ++r)
            EXPECT_EQ(ByteAt(im, 2 + 16 * line + r, int(j)), Glyph(codes[j])[r])
                << "line " << line << " char " << j << " row " << r;
}

TEST(TextBitmaps, SingleLineOfFiveCharacters) {
    auto im = CreateTextBitmapBW("Hello");
    ASSERT_TRUE(im);
    EXPECT_EQ(im->format(), QImage::Format_Mono);
    EXPECT_EQ(im->width(), 40);
    EXPECT_EQ(im->height(), 20);
    EXPECT_EQ(im->bytesPerLine(), 8);
    ExpectLine(*im, 0, {'H', 'e', 'l', 'l', 'o'});
    for (int r : {0, 1, 18, 19})
        for (int j = 0; j < 8; ++j)
            EXPECT_EQ(ByteAt(*im, r, j), 0) << r;
    for (int r = 2; r < 18; ++r)
        for (int j = 5; j < 8; ++j)
            EXPECT_EQ(ByteAt(*im, r, j), 0); // padding of the stride
    // Set bits show white.
    EXPECT_EQ(im->colorTable()[1], qRgb(255, 255, 255));
}

TEST(TextBitmaps, LineEndsAndEmptyLines) {
    struct Case {
        const char* text;
        int lines;
        int width;
    };
    const Case cases[] = {
        {"ab\r\n\r\nc", 3, 16}, {"ab\n\ncde", 3, 24}, {"a\rb", 2, 8},
        {"x\r\n", 1, 8},        {"\nx", 2, 8},        {"abcd\r\n\n\r\n", 3, 32},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        auto im = CreateTextBitmapBW(c.text);
        ASSERT_TRUE(im);
        EXPECT_EQ(im->height(), 16 * c.lines + 4);
        EXPECT_EQ(im->width(), c.width);
    }
    auto im = CreateTextBitmapBW("ab\r\n\r\nc");
    ExpectLine(*im, 0, {'a', 'b'});
    ExpectLine(*im, 1, {0, 0});
    ExpectLine(*im, 2, {'c', 0});
    EXPECT_FALSE(CreateTextBitmapBW(""));
    EXPECT_FALSE(CreateTextBitmapBW(nullptr));
}

TEST(TextBitmaps, MeasurementSignsAndWideCharacters) {
    // Bytes 1, 2, 3: delta, degree and angle of the measurement read-out.
    auto im = CreateTextBitmapBW("\x01"
                                 "5\x02\x03");
    ASSERT_TRUE(im);
    ExpectLine(*im, 0, {1, '5', 2, 3});
    // A character outside Latin-1 counts as one UTF-16 unit; its glyph is the
    // low byte of that unit (U+0416 -> 0x16).
    auto wide = CreateTextBitmapBW("\xD0\x96z");
    ASSERT_TRUE(wide);
    EXPECT_EQ(wide->width(), 16);
    ExpectLine(*wide, 0, {0x16, 'z'});
}

bool GlyphEmpty(int code) {
    for (int r = 0; r < 16; ++r)
        if (Glyph(code)[r])
            return false;
    return true;
}

TEST(TextBitmaps, FontTableHasItsCodePageLayout) {
    EXPECT_TRUE(GlyphEmpty(0x00));
    EXPECT_TRUE(GlyphEmpty(0x20));
    EXPECT_TRUE(GlyphEmpty(0xFF));
    for (int c = 0x01; c <= 0xFE; ++c) {
        if (c != 0x20) {
            EXPECT_FALSE(GlyphEmpty(c)) << std::hex << c;
        }
    }
    // Box drawing: the light vertical (0xB3) runs through the whole cell, the
    // full block (0xDB) fills it.
    for (int r = 0; r < 16; ++r) {
        EXPECT_NE(Glyph(0xB3)[r], 0) << r;
        EXPECT_EQ(Glyph(0xDB)[r], 0xFF) << r;
    }
    // Cyrillic capitals differ from the Latin look-alikes only where they must:
    // A (0x80) looks like A, Zhe (0x86) does not look like anything Latin.
    EXPECT_EQ(0, std::memcmp(Glyph(0x80), Glyph('A'), 16));
    EXPECT_NE(0, std::memcmp(Glyph(0x86), Glyph('X'), 16));
    // The degree sign sits high, the underscore low.
    EXPECT_EQ(Glyph(0x02)[14], 0);
    EXPECT_EQ(Glyph('_')[2], 0);
    EXPECT_EQ(mask_byte_bits[0], 0x80);
    EXPECT_EQ(mask_byte_bits[7], 0x01);
    for (int i = 0; i < 8; ++i)
        EXPECT_EQ(uint8_t(mask_byte_bits[i] ^ mask_byte_bits_inv[i]), 0xFF);
}

// Pixel-by-pixel erosion as the rule states it.
std::vector<uint8_t> ErodeReference(const std::vector<uint8_t>& in, int width, int rows,
                                    int stride) {
    auto bit = [&](int x, int y) { return (in[size_t(y) * stride + x / 8] >> (7 - x % 8)) & 1; };
    std::vector<uint8_t> out = in;
    for (int y = 2; y <= rows - 3; ++y)
        for (int x = 2; x <= width - 3; ++x)
            if (bit(x, y) && (!bit(x - 1, y) || !bit(x + 1, y) || !bit(x, y - 1) || !bit(x, y + 1)))
                out[size_t(y) * stride + x / 8] &= uint8_t(~(0x80 >> (x % 8)));
    return out;
}

TEST(TextBitmaps, ErosionMatchesTheRuleOnRandomRasters) {
    std::mt19937 rng(99);
    for (int width : {5, 8, 13, 16, 31, 40, 67}) {
        const int stride = (width + 7) / 8 + int(rng() % 3);
        const int rows = 5 + int(rng() % 9);
        std::vector<uint8_t> raster(size_t(stride) * rows);
        for (auto& b : raster)
            b = uint8_t(rng() | rng()); // dense, so some pixels survive
        const auto expect = ErodeReference(raster, width, rows, stride);
        ASSERT_TRUE(FilterBitmap(width, rows, stride, raster.data()));
        EXPECT_EQ(raster, expect) << "width " << width;
    }
}

TEST(TextBitmaps, ErosionOfSquaresPixelsAndLines) {
    const int w = 24, h = 20, stride = 3;
    std::vector<uint8_t> r(stride * h, 0);
    auto set = [&](int x, int y) { r[y * stride + x / 8] |= uint8_t(0x80 >> (x % 8)); };
    auto get = [&](int x, int y) { return (r[y * stride + x / 8] >> (7 - x % 8)) & 1; };
    for (int y = 4; y < 14; ++y)
        for (int x = 5; x < 15; ++x)
            set(x, y);
    set(19, 3);                  // isolated pixel
    for (int y = 2; y < 18; ++y) // line one pixel wide
        set(21, y);
    set(0, 0); // in the border
    ASSERT_TRUE(FilterBitmap(w, h, stride, r.data()));
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const bool inner = x >= 6 && x < 14 && y >= 5 && y < 13;
            EXPECT_EQ(get(x, y), inner || (x == 0 && y == 0)) << x << "," << y;
        }
}

TEST(TextBitmaps, ErosionRefusesBadRasters) {
    meridal::test::LogCapture log;
    std::vector<uint8_t> r(4 * 10, 0xFF);
    EXPECT_FALSE(FilterBitmap(10, 10, 4, nullptr));
    EXPECT_FALSE(FilterBitmap(40, 10, 4, r.data())); // wider than its rows
    EXPECT_FALSE(FilterBitmap(8, -1, 4, r.data()));
    EXPECT_TRUE(FilterBitmap(4, 10, 4, r.data())); // too narrow: nothing to do
    for (uint8_t b : r)
        EXPECT_EQ(b, 0xFF);
    EXPECT_NE(log.Text().find("FilterBitmap"), std::string::npos);
}

meridal::MemoryFacts g_facts;
meridal::MemoryFacts Facts() {
    return g_facts;
}

struct FactsScope {
    FactsScope(uint64_t physical, uint64_t held) {
        g_facts = {physical, held};
        meridal::SetMemoryFactsSource(&Facts);
    }
    ~FactsScope() { meridal::SetMemoryFactsSource(nullptr); }
};

TEST(TextBitmaps, MaxDpiKeepsLowersOrFloorsTheResolution) {
    meridal::test::LogCapture log;
    {
        FactsScope facts(8000000000ull, 0); // budget 4.8e9 bytes
        EXPECT_EQ(CalcMaxDPI(10.0, 1000, 300), 1000);
        // Need 2.4e10: sqrt(0.2) * 1000 = 447 -> 400.
        EXPECT_EQ(CalcMaxDPI(10000.0, 1000, 300), 400);
        EXPECT_EQ(CalcMaxDPI(10000.0, 1000, 750), 750);
        EXPECT_EQ(CalcMaxDPI(4, 50.0, 50.0, 1000, 100), 400); // 4 layers of 50 x 50 inches
    }
    EXPECT_NE(log.Text().find("new_dpi = 400.000000\n"), std::string::npos);
    {
        // Held memory counts one and a half times: 1e9 - 1.5 * 5e8 = 2.5e8,
        // then 60 %: 1.5e8. Need at 1000 dpi for 100 sq in: 2.4e8.
        FactsScope facts(1000000000ull, 500000000ull);
        EXPECT_EQ(CalcMaxDPI(100.0, 1000, 100), 800); // sqrt(0.625) = 0.79
    }
    {
        // Under 2e8 left: a fixed 1.2e8.
        FactsScope facts(150000000ull, 0);
        EXPECT_EQ(CalcMaxDPI(50.0, 1000, 100), 1000); // need 1.2e8 fits exactly
        EXPECT_EQ(CalcMaxDPI(200.0, 1000, 100), 500);
    }
    {
        // Budget capped at 1.6e10 however much memory there is.
        FactsScope facts(1000000000000ull, 0);
        EXPECT_EQ(CalcMaxDPI(6666.0, 1000, 100), 1000);
        EXPECT_EQ(CalcMaxDPI(26666.0, 1000, 100), 500); // need 6.4e10: sqrt(0.25)
    }
}

TEST(TextBitmaps, MaxDpiReadsTheRealMemoryByDefault) {
    // A tiny raster fits on any computer.
    EXPECT_EQ(CalcMaxDPI(0.01, 1200, 100), 1200);
}

} // namespace

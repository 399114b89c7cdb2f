#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "foundation/PolyFill.h"

namespace {

constexpr uint8_t kGuard = 0xA5;
constexpr int kGuardBytes = 64;

// A 1-bit image with guard bytes on both sides of its rows.
struct BitImage {
    int width, height, stride;
    std::vector<uint8_t> buf;
    BitImage(int w, int h, int s)
        : width(w), height(h), stride(s), buf(size_t(s) * h + 2 * kGuardBytes, 0) {
        std::fill(buf.begin(), buf.begin() + kGuardBytes, kGuard);
        std::fill(buf.end() - kGuardBytes, buf.end(), kGuard);
    }
    uint8_t* image() { return buf.data() + kGuardBytes; }
    bool Pixel(int x, int y) const {
        return buf[kGuardBytes + size_t(y) * stride + x / 8] & (0x80 >> (x % 8));
    }
    bool GuardsIntact() const {
        for (int i = 0; i < kGuardBytes; ++i)
            if (buf[i] != kGuard || buf[buf.size() - 1 - i] != kGuard)
                return false;
        return true;
    }
    // Rows as text, '#' for a set pixel, over the whole stride.
    std::vector<std::string> Rows() const {
        std::vector<std::string> rows;
        for (int y = 0; y < height; ++y) {
            std::string r;
            for (int x = 0; x < stride * 8; ++x)
                r += Pixel(x, y) ? '#' : '.';
            rows.push_back(r);
        }
        return rows;
    }
    bool Fill(const std::vector<POLYFILL_POINT>& pts) {
        return bitmap_polyfill(image(), stride, width, height, pts.data(), int32_t(pts.size()));
    }
};

int CountRow(const BitImage& im, int y) {
    int n = 0;
    for (int x = 0; x < im.stride * 8; ++x)
        n += im.Pixel(x, y);
    return n;
}

TEST(PolyFill, TriangleFillsTopInclusiveBottomAndRightExclusive) {
    BitImage im(16, 8, 2);
    EXPECT_TRUE(im.Fill({{0, 0}, {4, 0}, {0, 4}}));
    const int expect[] = {4, 3, 2, 1, 0, 0};
    for (int y = 0; y < 6; ++y) {
        EXPECT_EQ(CountRow(im, y), expect[y]) << "row " << y;
        for (int x = 0; x < expect[y]; ++x)
            EXPECT_TRUE(im.Pixel(x, y));
    }
}

TEST(PolyFill, SquareSetsExactlyTheFirstByteOfEightRows) {
    BitImage im(32, 12, 4);
    im.Fill({{0, 0}, {8, 0}, {8, 8}, {0, 8}});
    for (int y = 0; y < 12; ++y)
        for (int b = 0; b < 4; ++b)
            EXPECT_EQ(im.image()[y * 4 + b], (b == 0 && y < 8) ? 0xFF : 0x00) << y << "," << b;
    EXPECT_TRUE(im.GuardsIntact());
}

TEST(PolyFill, DegenerateInputFillsNothing) {
    BitImage im(16, 8, 2);
    im.Fill({{0, 0}, {9, 5}});
    im.Fill({{0, 3}, {9, 3}, {4, 3}, {1, 3}});
    im.Fill({});
    EXPECT_TRUE(bitmap_polyfill(im.image(), 2, 16, 8, nullptr, 5));
    for (int y = 0; y < 8; ++y)
        EXPECT_EQ(CountRow(im, y), 0);
}

TEST(PolyFill, StarIsFilledEvenOddWithAnEmptyCentre) {
    BitImage im(64, 64, 8);
    // A pentagram through the five points of a regular pentagon, centre (32, 32).
    im.Fill({{32, 2}, {50, 56}, {3, 22}, {61, 22}, {14, 56}});
    EXPECT_FALSE(im.Pixel(32, 34)); // centre pentagon crossed twice
    EXPECT_TRUE(im.Pixel(32, 10));  // top point
    EXPECT_TRUE(im.Pixel(10, 24));  // left arm
    EXPECT_TRUE(im.Pixel(54, 24));  // right arm
}

TEST(PolyFill, SeparatePartsWithEmptyRowsBetweenAreBothFilled) {
    BitImage im(16, 20, 2);
    im.Fill({{2, 1}, {6, 1}, {6, 4}, {2, 4}, {2, 1}, {2, 12}, {6, 12}, {6, 15}, {2, 15}, {2, 12}});
    for (int y = 0; y < 20; ++y) {
        const bool inside = (y >= 1 && y < 4) || (y >= 12 && y < 15);
        EXPECT_EQ(CountRow(im, y), inside ? 4 : 0) << "row " << y;
    }
}

TEST(PolyFill, ByteModeWritesOneOrZero) {
    std::vector<uint8_t> map(10 * 6, 7);
    const POLYFILL_POINT sq[] = {{1, 1}, {5, 1}, {5, 4}, {1, 4}};
    EXPECT_TRUE(bitmap_polyfill_ex(map.data(), 10, 10, 6, sq, 4, false, 42));
    for (int y = 0; y < 6; ++y)
        for (int x = 0; x < 10; ++x)
            EXPECT_EQ(map[y * 10 + x], (x >= 1 && x < 5 && y >= 1 && y < 4) ? 1 : 7);
    bitmap_polyfill_ex(map.data(), 10, 10, 6, sq, 4, false, 0);
    EXPECT_EQ(map[1 * 10 + 1], 0);
    EXPECT_EQ(map[3 * 10 + 4], 0);
    EXPECT_EQ(map[0], 7);
}

// The same polygon filled into a big image far from its borders, then cut to
// the window the small image sees: what a clipped fill must produce.
std::vector<std::string> CroppedReference(const std::vector<POLYFILL_POINT>& pts, int width,
                                          int height, int stride) {
    constexpr int kOff = 256;
    BitImage big(1024, 1024, 128);
    std::vector<POLYFILL_POINT> shifted;
    for (const auto& p : pts)
        shifted.push_back({p.x + kOff, p.y + kOff});
    big.Fill(shifted);
    std::vector<std::string> rows;
    for (int y = 0; y < height; ++y) {
        std::string r;
        for (int x = 0; x < stride * 8; ++x)
            r += (x < width && big.Pixel(x + kOff, y + kOff)) ? '#' : '.';
        rows.push_back(r);
    }
    return rows;
}

TEST(PolyFill, PolygonsPartlyOutsideAreClippedAndNothingOutsideIsWritten) {
    // Slopes are powers of two, so stepping down from the top and jumping in at
    // row 0 give the same x values; all fit the reference image unclipped.
    const std::vector<std::vector<POLYFILL_POINT>> cases = {
        {{-20, -10}, {70, -10}, {70, 40}, {-20, 40}}, // covers the whole image
        {{-16, 8}, {8, -16}, {32, 8}, {8, 32}},       // diamond over the top-left corner
        {{20, -30}, {60, 10}, {20, 50}},              // triangle over the right edge
        {{-40, 3}, {-8, 3}, {-8, 9}, {-40, 9}},       // entirely left of the image
        {{5, 25}, {9, 25}, {9, 300}, {5, 300}},       // entirely below
    };
    for (size_t i = 0; i < cases.size(); ++i) {
        SCOPED_TRACE("case " + std::to_string(i));
        BitImage im(40, 20, 8); // 40 pixels used of 64 per row
        im.Fill(cases[i]);
        EXPECT_TRUE(im.GuardsIntact());
        EXPECT_EQ(im.Rows(), CroppedReference(cases[i], 40, 20, 8));
    }
    const std::string full = std::string(40, '#') + std::string(24, '.');
    BitImage whole(40, 20, 8);
    whole.Fill(cases[0]);
    EXPECT_EQ(whole.Rows(), std::vector<std::string>(20, full));

    // Far larger than the image: only its rows are visited.
    BitImage huge(40, 20, 8);
    huge.Fill({{-100000000, -100000000}, {100000000, -100000000}, {0, 100000000}});
    EXPECT_EQ(huge.Rows(), std::vector<std::string>(20, full));
    EXPECT_TRUE(huge.GuardsIntact());
    BitImage strip(40, 20, 8);
    strip.Fill({{10, -1000}, {12, -1000}, {12, 1000}, {-1000, 1000}});
    EXPECT_EQ(strip.Rows(),
              std::vector<std::string>(20, std::string(12, '#') + std::string(52, '.')));
    EXPECT_TRUE(strip.GuardsIntact());
}

TEST(PolyFill, ByteModeIsClippedToo) {
    std::vector<uint8_t> buf(16 + 8 * 5 + 16, 9);
    const POLYFILL_POINT tri[] = {{-10, -10}, {30, -10}, {3, 20}};
    bitmap_polyfill_ex(buf.data() + 16, 8, 6, 5, tri, 3, false, 1);
    for (int i = 0; i < 16; ++i) {
        EXPECT_EQ(buf[i], 9);
        EXPECT_EQ(buf[buf.size() - 1 - i], 9);
    }
    for (int y = 0; y < 5; ++y) {
        EXPECT_EQ(buf[16 + y * 8 + 0], 1);
        EXPECT_EQ(buf[16 + y * 8 + 6], 9); // beyond the width
        EXPECT_EQ(buf[16 + y * 8 + 7], 9);
    }
}

TEST(PolyFill, DrawRowClipsAndIncludesItsLastPixel) {
    BitImage im(20, 3, 4);
    DRAWROW_INFO_STRUCT t{true, 1, im.image(), 4, 20, 3};
    drawrow(-5, 9, 1, &t);
    drawrow(15, 40, 2, &t);
    drawrow(0, 5, 3, &t);
    drawrow(0, 5, -1, &t);
    EXPECT_EQ(im.Rows()[0], std::string(32, '.'));
    EXPECT_EQ(im.Rows()[1], std::string(10, '#') + std::string(22, '.'));
    EXPECT_EQ(im.Rows()[2], std::string(15, '.') + std::string(5, '#') + std::string(12, '.'));
    EXPECT_TRUE(im.GuardsIntact());
}

} // namespace

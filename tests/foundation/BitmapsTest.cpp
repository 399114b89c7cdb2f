/*
 * Checks the one-bit bitmap builder, the rectangle cut, the rotation and the tool diameter
 * correction against results worked out separately. Pattern supplies repeatable row bytes,
 * CreateBitmap_My turns them into an image, and Bit reads the same bytes directly, so the image
 * and the cut-out block are compared with the input itself. One-bit rows are padded to 32 bits,
 * and several tests check the padding along with the pixels. The rotation tests take their
 * background from the global color_map, which one of them changes for a moment.
 */
#include <cmath>
#include <numbers>
#include <vector>

#include <gtest/gtest.h>

#include "foundation/Bitmaps.h"
#include "foundation/ColorMap.h"
#include "foundation/FarMalloc.h"

namespace {

// A linear congruential generator with a fixed start gives the same bytes on every run. Each byte
// comes from bits 16 to 23 because the low bits of such a generator repeat after a few steps.
std::vector<uint8_t> Pattern(size_t n) {
    std::vector<uint8_t> v(n);
    uint32_t s = 12345;
    for (auto& b : v) {
        s = s * 1103515245u + 12345u;
        b = uint8_t(s >> 16);
    }
    return v;
}

// The leftmost pixel is the top bit of a byte: x = 9 reads byte 1 with mask 0x40. Keep x below
// rowSize * 8, as a larger x reads into the next row.
bool Bit(const std::vector<uint8_t>& rows, int rowSize, int x, int y) {
    return rows[size_t(y) * rowSize + x / 8] & (0x80 >> (x % 8));
}

TEST(Bitmaps, CreateBitmapHoldsThePackedRowsWithBlackZeroWhiteOne) {
    const auto rows = Pattern(8 * 3);
    auto bmp = CreateBitmap_My(33, 3, 1, 1, rows.data(), int32_t(rows.size()), 8);
    ASSERT_TRUE(bmp);
    EXPECT_EQ(bmp->format(), QImage::Format_Mono);
    EXPECT_EQ(bmp->width(), 33);
    EXPECT_EQ(bmp->height(), 3);
    ASSERT_EQ(bmp->colorTable().size(), 2);
    EXPECT_EQ(bmp->colorTable()[0], qRgb(0, 0, 0));
    EXPECT_EQ(bmp->colorTable()[1], qRgb(255, 255, 255));
    for (int y = 0; y < 3; ++y)
        for (int x = 0; x < 33; ++x) {
            // The index shows the stored bit and the next check the colour it maps to, so inverted
            // data and a swapped colour table are told apart.
            EXPECT_EQ(bmp->pixelIndex(x, y), Bit(rows, 8, x, y) ? 1 : 0);
            EXPECT_EQ(bmp->pixel(x, y), Bit(rows, 8, x, y) ? qRgb(255, 255, 255) : qRgb(0, 0, 0));
        }
}

TEST(Bitmaps, CreateBitmapRefusesAWrongRowSizeAndBadArguments) {
    const auto rows = Pattern(64);
    EXPECT_FALSE(CreateBitmap_My(33, 3, 1, 1, rows.data(), 12, 4)); // 33 pixels need 8 bytes
    EXPECT_FALSE(CreateBitmap_My(32, 3, 1, 1, rows.data(), 12, 8)); // 32 pixels take 4
    EXPECT_FALSE(CreateBitmap_My(0, 3, 1, 1, rows.data(), 12, 4));
    EXPECT_FALSE(CreateBitmap_My(8, -1, 1, 1, rows.data(), 12, 4));
    EXPECT_FALSE(CreateBitmap_My(8, 3, 1, 1, nullptr, 12, 4));
    EXPECT_TRUE(CreateBitmap_My(8, 3, 1, 1, nullptr, 0, 4));
}

TEST(Bitmaps, CreateBitmapCopiesNoMoreThanTheImageAndClearsTheRest) {
    const auto rows = Pattern(4096);
    // Data larger than the 4 x 3 image: only 12 bytes are taken.
    auto big = CreateBitmap_My(20, 3, 1, 1, rows.data(), 4096, 4);
    ASSERT_TRUE(big);
    // The comparison includes the 12 padding bits of each 20-pixel row: the rows are expected as
    // whole bytes, with nothing masked off.
    EXPECT_EQ(0, std::memcmp(big->constBits(), rows.data(), 12));
    // Data for one row only: the others stay black.
    auto part = CreateBitmap_My(20, 3, 1, 1, rows.data(), 4, 4);
    ASSERT_TRUE(part);
    EXPECT_EQ(0, std::memcmp(part->constBits(), rows.data(), 4));
    for (int i = 4; i < 12; ++i)
        EXPECT_EQ(part->constBits()[i], 0);
}

// Owns the block a cut delivers and releases it on leaving the scope, also when an ASSERT returns
// early. After a failed cut the pointer is still null. Don't copy a Cut: both copies would release
// the same block.
struct Cut {
    uint8_t* block = nullptr;
    int32_t width = 0, height = 0, rowSize = 0;
    ~Cut() { __farfree_Ex1(&block); }
};

TEST(Bitmaps, RectangleCutIsClippedAndMatchesThePixels) {
    const auto rows = Pattern(12 * 10);
    auto bmp = CreateBitmap_My(90, 10, 1, 1, rows.data(), int32_t(rows.size()), 12);
    ASSERT_TRUE(bmp);
    // The first rectangle overhangs on the left, top and bottom. The second is 33 pixels wide and
    // starts at bit 3 of a byte, so its bits must be shifted. The third ends exactly at the
    // bitmap's right edge.
    const meridal::PixelRect cases[] = {{-5, -3, 38, 50}, {3, 2, 36, 7}, {57, 0, 90, 1}};
    const meridal::PixelRect clipped[] = {{0, 0, 38, 10}, {3, 2, 36, 7}, {57, 0, 90, 1}};
    for (int i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        // A copy, because the call writes the clipped rectangle back into its argument.
        meridal::PixelRect r = cases[i];
        Cut cut;
        ASSERT_TRUE(
            CreateBitMapRect(bmp.get(), &r, &cut.block, &cut.width, &cut.height, &cut.rowSize));
        EXPECT_EQ(r.left, clipped[i].left);
        EXPECT_EQ(r.top, clipped[i].top);
        EXPECT_EQ(r.right, clipped[i].right);
        EXPECT_EQ(r.bottom, clipped[i].bottom);
        EXPECT_EQ(cut.width, r.right - r.left);
        EXPECT_EQ(cut.height, r.bottom - r.top);
        // Width 38 gives (38 + 31) / 32 * 4 = 8 bytes; width 33 gives 8 as well.
        EXPECT_EQ(cut.rowSize, (cut.width + 31) / 32 * 4);
        std::vector<uint8_t> out(cut.block, cut.block + size_t(cut.rowSize) * cut.height);
        for (int y = 0; y < cut.height; ++y)
            for (int x = 0; x < cut.rowSize * 8; ++x) {
                // Beyond the cut's width the expected bit is 0. The test on x comes first so that
                // Bit isn't asked for source bits outside the rectangle.
                const bool expect = x < cut.width && Bit(rows, 12, r.left + x, r.top + y);
                ASSERT_EQ(Bit(out, cut.rowSize, x, y), expect) << x << "," << y;
            }
    }
    // 33 pixels wide: 8-byte rows whose last 31 bits are zero (checked above
    // for the 33-pixel case 2); a rectangle wholly outside fails.
    meridal::PixelRect outside{100, 0, 120, 5};
    Cut none;
    EXPECT_FALSE(CreateBitMapRect(bmp.get(), &outside, &none.block, &none.width, &none.height,
                                  &none.rowSize));
    EXPECT_EQ(none.block, nullptr);
    QImage colour(8, 8, QImage::Format_RGB32);
    // This rectangle fits the 8 x 8 image exactly, so the two refusals below come from the colour
    // format and the null bitmap, not from clipping.
    meridal::PixelRect r{0, 0, 8, 8};
    EXPECT_FALSE(
        CreateBitMapRect(&colour, &r, &none.block, &none.width, &none.height, &none.rowSize));
    EXPECT_FALSE(
        CreateBitMapRect(nullptr, &r, &none.block, &none.width, &none.height, &none.rowSize));
}

// Red follows x and green follows y, so each pixel of the small source has its own colour and a
// misplaced one shows up.
QImage Numbered(int w, int h) {
    QImage im(w, h, QImage::Format_RGB32);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            im.setPixel(x, y, qRgb(x * 10, y * 10, 77));
    return im;
}

TEST(Bitmaps, RotationByZeroCopiesAndByAQuarterTurnSwapsTheSides) {
    const QImage src = Numbered(7, 4);
    auto same = RotateBitMap(&src, 0.0);
    ASSERT_TRUE(same);
    EXPECT_EQ(same->format(), QImage::Format_RGB32);
    EXPECT_EQ(same->size(), src.size());
    EXPECT_EQ(*same, src);

    auto turned = RotateBitMap(&src, std::numbers::pi / 2);
    ASSERT_TRUE(turned);
    EXPECT_EQ(turned->width(), 4);
    EXPECT_EQ(turned->height(), 7);
    // The turn is counterclockwise: the top right source pixel (6, 0) lands at (0, 0), and the top
    // left one (0, 0) at (0, 6).
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 7; ++x)
            EXPECT_EQ(turned->pixel(y, 6 - x), src.pixel(x, y)) << x << "," << y;
}

TEST(Bitmaps, RotationFillsWhatNoPixelReachesWithTheDesktopColour) {
    const uint32_t saved = color_map[0].color;
    color_map[0].color = 0x00C08040; // blue C0, green 80, red 40
    QImage src(20, 20, QImage::Format_RGB32);
    src.fill(qRgb(1, 2, 3));
    auto r = RotateBitMap(&src, std::numbers::pi / 4);
    // Restored before the first ASSERT, which would otherwise leave the changed colour behind for
    // later tests when it returns early.
    color_map[0].color = saved;
    ASSERT_TRUE(r);
    // The diagonal of a 20-pixel square is about 28.3; the range leaves room for rounding. The
    // turned square touches the sides near their middles, so the corners show background.
    EXPECT_GE(r->width(), 27);
    EXPECT_LE(r->width(), 30);
    EXPECT_EQ(r->pixel(0, 0), qRgb(0x40, 0x80, 0xC0));
    EXPECT_EQ(r->pixel(r->width() - 1, r->height() - 1), qRgb(0x40, 0x80, 0xC0));
    EXPECT_EQ(r->pixel(r->width() / 2, r->height() / 2), qRgb(1, 2, 3));
    EXPECT_FALSE(RotateBitMap(nullptr, 1.0));
    const QImage empty;
    EXPECT_FALSE(RotateBitMap(&empty, 1.0));
}

TEST(Bitmaps, RotationAcceptsAOneBitBitmap) {
    // One white pixel followed by a black one; the half turn must swap them and keep the size at 2
    // x 1, although the sine of the double nearest pi isn't exactly 0.
    const uint8_t rows[4] = {0x80, 0, 0, 0};
    auto mono = CreateBitmap_My(2, 1, 1, 1, rows, 4, 4);
    ASSERT_TRUE(mono);
    auto r = RotateBitMap(mono.get(), std::numbers::pi);
    ASSERT_TRUE(r);
    EXPECT_EQ(r->size(), QSize(2, 1));
    EXPECT_EQ(r->pixel(1, 0), qRgb(255, 255, 255));
    EXPECT_EQ(r->pixel(0, 0), qRgb(0, 0, 0));
}

TEST(Bitmaps, ToolDiameterCorrection) {
    // 499.99 / 1000 = 0.49999. EXPECT_DOUBLE_EQ allows only a few units in the last place, so a
    // result rounded to 0.5 fails.
    EXPECT_DOUBLE_EQ(CalcToolDiameterCorrection(3.2, 1000), 0.49999);
    EXPECT_DOUBLE_EQ(CalcToolDiameterCorrection(4.0, 1000), 0.0);
    EXPECT_DOUBLE_EQ(CalcToolDiameterCorrection(3.0, 2000), 0.1249975);
    EXPECT_DOUBLE_EQ(CalcToolDiameterCorrection(2.5, 1000), 0.49999); // floor(3.0) is odd
    EXPECT_DOUBLE_EQ(CalcToolDiameterCorrection(1.0, 1001), 499.99 / 1001);
}

} // namespace

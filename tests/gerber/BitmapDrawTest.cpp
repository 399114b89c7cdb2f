// The circular pen: its shape, clipping at the frame, and the fast word-wise
// stamps and tests against the pixel-by-pixel ones.

#include <cstdint>
#include <vector>

#include <gtest/gtest.h>

#include "gerber/BitmapDraw.h"

namespace {

// A picture of one bit per pixel, the leftmost pixel in the top bit, with rows padded to whole
// 32-bit words: a width of 40 gives (40 + 31) / 32 * 4 = 8 bytes. The member order matters, since
// bits is sized from rowBytes.
struct Picture {
    Picture(int32_t w, int32_t h, uint8_t fill = 0)
        : width(w), height(h), rowBytes((w + 31) / 32 * 4),
          bits(static_cast<size_t>(rowBytes) * h, fill) {}
    bool Get(int32_t x, int32_t y) const {
        // For x = 10 this is byte 1 of the row and mask 0x20.
        return (bits[static_cast<size_t>(y) * rowBytes + (x >> 3)] & (0x80 >> (x & 7))) != 0;
    }
    void Put(int32_t x, int32_t y, bool v) {
        uint8_t& b = bits[static_cast<size_t>(y) * rowBytes + (x >> 3)];
        b = v ? b | (0x80 >> (x & 7)) : b & ~(0x80 >> (x & 7));
    }
    // The pen is given a pointer into bits, so the picture must outlive it.
    TBitmapDraw Pen() { return TBitmapDraw(bits.data(), width, height, rowBytes, bits.size()); }
    int32_t width, height, rowBytes;
    std::vector<uint8_t> bits;
};

// Diameters 0 and 1 are raised to 2. A pen of 5 has radius (5 - 1) / 2 = 2 and one span per row,
// from -2 to 2.
TEST(BitmapDraw, PenShape) {
    Picture p(64, 64);
    TBitmapDraw pen = p.Pen();
    for (int d : {0, 1}) {
        ASSERT_TRUE(pen.SetPen(d));
        EXPECT_EQ(pen.PenDiameter(), 2) << d;
    }
    ASSERT_TRUE(pen.SetPen(5));
    EXPECT_DOUBLE_EQ(pen.PenRadius(), 2.0);
    ASSERT_EQ(pen.Spans().size(), 5u);
    for (int i = 0; i < 5; ++i)
        EXPECT_EQ(pen.Spans()[i].dy, i - 2);
}

// Draws on and beside the edges with each stamp and a diagonal line; the outermost row or column
// on every side must stay clear.
TEST(BitmapDraw, FrameIsNeverWritten) {
    Picture p(64, 40);
    TBitmapDraw pen = p.Pen();
    ASSERT_TRUE(pen.SetPen(9));
    for (int32_t x : {0, 1, 2, 62, 63})
        for (int32_t y : {0, 1, 39}) {
            pen.SetPixel_Flash(x, y);
            pen.SetPixel_Flash_Fast(x, y);
            pen.SetPixel_Dir(x, y);
        }
    pen.DrawLine2(0, 0, 63, 39);
    for (int32_t x = 0; x < 64; ++x) {
        EXPECT_FALSE(p.Get(x, 0));
        EXPECT_FALSE(p.Get(x, 39));
    }
    for (int32_t y = 0; y < 40; ++y) {
        EXPECT_FALSE(p.Get(0, y));
        EXPECT_FALSE(p.Get(63, y));
    }
    // Proves that something was drawn, as a pen that draws nothing would also leave the frame
    // clear.
    EXPECT_TRUE(p.Get(1, 1));
}

// The inverse test asks whether a clear pixel lies under the pen. At x = 4 a pen of 10 comes up to
// the left edge, where the fast version answers true without finding one; callers must not take
// the two as equal there.
TEST(BitmapDraw, InvFastAnswersTrueAtTheMargin) {
    Picture p(64, 64, 0xFF); // all set: the slow test finds no clear pixel
    TBitmapDraw pen = p.Pen();
    ASSERT_TRUE(pen.SetPen(10));
    EXPECT_FALSE(pen.Check_Pixel_Flash_Inv(4, 30));
    EXPECT_TRUE(pen.Check_Pixel_Flash_Inv_Fast(4, 30));
    EXPECT_FALSE(pen.Check_Pixel_Flash_Inv_Fast(30, 30));
}

TEST(BitmapDraw, LineToItselfIsOnePen) {
    Picture a(64, 64), b(64, 64);
    TBitmapDraw pa = a.Pen(), pb = b.Pen();
    ASSERT_TRUE(pa.SetPen(7));
    ASSERT_TRUE(pb.SetPen(7));
    pa.DrawLine2(30, 31, 30, 31);
    pb.SetPixel_Dir(30, 31);
    pb.SetPixel_Flash(30, 31);
    EXPECT_EQ(a.bits, b.bits);
    // A longer line covers both end pens.
    Picture c(64, 64), d(64, 64);
    TBitmapDraw pc = c.Pen(), pd = d.Pen();
    pc.SetPen(7);
    pd.SetPen(7);
    pc.DrawLine2(10, 10, 50, 30);
    pd.SetPixel_Flash(10, 10);
    pd.SetPixel_Flash(50, 30);
    // Checks that every pixel of the end pens is also in the line; the line may hold more.
    for (size_t i = 0; i < c.bits.size(); ++i)
        EXPECT_EQ(c.bits[i] & d.bits[i], d.bits[i]);
}

// Fast and slow agree for every pen and bit phase: the stamp, and both tests
// with a single pixel placed on and just beyond every span end.
TEST(BitmapDraw, FastEqualsSlow) {
    for (int d = 2; d <= 60; ++d) {
        for (int phase = 0; phase < 8; ++phase) {
            // 96 is a multiple of 8, so the phases put the centre on each bit of a byte. The
            // widest pen reaches about 30 pixels, far from the edges, where the fast inverse test
            // would differ.
            const int32_t x = 96 + phase, y = 80;
            Picture slow(224, 160), fast(224, 160);
            TBitmapDraw ps = slow.Pen(), pf = fast.Pen();
            ASSERT_TRUE(ps.SetPen(d));
            ASSERT_TRUE(pf.SetPen(d));
            ps.SetPixel_Flash(x, y);
            pf.SetPixel_Flash_Fast(x, y);
            ASSERT_EQ(slow.bits, fast.bits) << "pen " << d << " phase " << phase;

            // Only places where a wrong mask would show are probed: each span's last pixel and the
            // one beyond it, then the rows and the columns' full width just outside the pen.
            std::vector<std::pair<int32_t, int32_t>> probes;
            const int32_t h = d / 2 + 2;
            for (const auto& s : ps.Spans())
                for (int32_t dx : {-s.dx - 1, -s.dx, s.dx, s.dx + 1})
                    probes.push_back({x + dx, y + s.dy});
            for (int32_t dx = -h; dx <= h; ++dx)
                for (int32_t dy : {-h, h})
                    probes.push_back({x + dx, y + dy});
            // Opposite backgrounds for the two tests: one set pixel in an empty picture, and one
            // clear pixel in a full one.
            Picture one(224, 160), hole(224, 160, 0xFF);
            TBitmapDraw po = one.Pen(), ph = hole.Pen();
            po.SetPen(d);
            ph.SetPen(d);
            for (const auto& [px, py] : probes) {
                one.Put(px, py, true);
                hole.Put(px, py, false);
                ASSERT_EQ(po.Check_Pixel_Flash(x, y), po.Check_Pixel_Flash_Fast(x, y))
                    << "pen " << d << " phase " << phase << " at " << px - x << "," << py - y;
                ASSERT_EQ(ph.Check_Pixel_Flash_Inv(x, y), ph.Check_Pixel_Flash_Inv_Fast(x, y))
                    << "pen " << d << " phase " << phase << " at " << px - x << "," << py - y;
                // The pixel is under the pen exactly when the stamp covers it.
                ASSERT_EQ(po.Check_Pixel_Flash(x, y), slow.Get(px, py));
                // Undone after each probe so that the next stands alone; this also makes repeated
                // probes harmless.
                one.Put(px, py, false);
                hole.Put(px, py, true);
            }
        }
    }
}

} // namespace

/*
 * Draws and tests a round pen on a caller-supplied bitmap of one bit per pixel, where the leftmost
 * pixel of a byte is its high bit. SetPen turns a diameter into an outline ring, a list of
 * horizontal spans and eight pre-shifted stamps, and the drawing and checking calls then read
 * these. The span path clips pixel by pixel; the fast path combines a whole stamp with the bitmap
 * and is used when the pen lies fully inside the margin. Drawing leaves the one-pixel frame around
 * the picture untouched. Without a valid bitmap or a built pen, drawing does nothing and the
 * checks return false.
 */
#include "gerber/BitmapDraw.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>

#include "foundation/BlockMemory.h"
#include "foundation/FarMalloc.h"

namespace {
constexpr double kPi = 3.14159265358979323846;

using RowOp = void (*)(void*, const void*, uint64_t, uint64_t);
using RowCheck = uint64_t (*)(void*, const void*, uint64_t, uint64_t);

// The word routine for a stamp row of `words` words of `bits` bits; the
// generic members take the width packed with the stride.
struct RowRoutines {
    RowOp orRow;
    RowCheck check;
    RowCheck checkInv;
    // Tells the caller how to build the stride argument: when true, the word count must be packed
    // in with it, otherwise the plain bytes per row is passed.
    bool packed;
};

// Fixed-width routines cover 32-bit rows up to eight words, which is a pen of 248: (248 + 7) / 32
// + 1 = 8. A pen of 249 needs nine words and takes the generic, packed routines.
RowRoutines Routines(int32_t bits, int32_t words) {
    using namespace Asm_x64;
    if (bits == 16) {
        if (words == 1)
            return {OR_memory_blocks_WORDx1_x64, check_memory_blocks_WORDx1_x64,
                    check_inv_memory_blocks_WORDx1_x64, false};
        return {OR_memory_blocks_WORD_x64, check_memory_blocks_WORD_x64,
                check_inv_memory_blocks_WORD_x64, true};
    }
    switch (words) {
    case 1:
        return {OR_memory_blocks_DWORDx1_x64, check_memory_blocks_DWORDx1_x64,
                check_inv_memory_blocks_DWORDx1_x64, false};
    case 2:
        return {OR_memory_blocks_DWORDx2_x64, check_memory_blocks_DWORDx2_x64,
                check_inv_memory_blocks_DWORDx2_x64, false};
    case 3:
        return {OR_memory_blocks_DWORDx3_x64, check_memory_blocks_DWORDx3_x64,
                check_inv_memory_blocks_DWORDx3_x64, false};
    case 4:
        return {OR_memory_blocks_DWORDx4_x64, check_memory_blocks_DWORDx4_x64,
                check_inv_memory_blocks_DWORDx4_x64, false};
    case 5:
        return {OR_memory_blocks_DWORDx5_x64, check_memory_blocks_DWORDx5_x64,
                check_inv_memory_blocks_DWORDx5_x64, false};
    case 6:
        return {OR_memory_blocks_DWORDx6_x64, check_memory_blocks_DWORDx6_x64,
                check_inv_memory_blocks_DWORDx6_x64, false};
    case 7:
        return {OR_memory_blocks_DWORDx7_x64, check_memory_blocks_DWORDx7_x64,
                check_inv_memory_blocks_DWORDx7_x64, false};
    case 8:
        return {OR_memory_blocks_DWORDx8_x64, check_memory_blocks_DWORDx8_x64,
                check_inv_memory_blocks_DWORDx8_x64, false};
    default:
        return {OR_memory_blocks_DWORD_x64, check_memory_blocks_DWORD_x64,
                check_inv_memory_blocks_DWORD_x64, true};
    }
}
} // namespace

TBitmapDraw::TBitmapDraw(uint8_t* pixels, int32_t width, int32_t height, int32_t bytesPerRow,
                         int64_t size)
    : pixels_(pixels), width_(width), height_(height), bytesPerRow_(bytesPerRow), size_(size) {
    // A row must hold the full width in bits and all rows must fit in size; 13 bytes per row is
    // enough for 100 pixels, 12 is not. The products are widened to 64 bits so that large pictures
    // don't overflow the test.
    valid_ = pixels != nullptr && width > 0 && height > 0 &&
             static_cast<int64_t>(bytesPerRow) * 8 >= width &&
             static_cast<int64_t>(bytesPerRow) * height <= size;
    lastRow_ = height - 1;
    lastColumn_ = width - 1;
}

// Only the stamps are freed; the pixel buffer remains the caller's.
TBitmapDraw::~TBitmapDraw() {
    FreeFastStamps();
}

void TBitmapDraw::FreeFastStamps() {
    for (uint8_t*& s : fastStamps_)
        __farfree_Ex1(&s);
    stampSize_ = 0;
}

bool TBitmapDraw::SetPen(int32_t diameter) {
    if (diameter < 2)
        diameter = 2;
    // An unchanged pen costs nothing. After a failed build penDiameter_ is 0, which never matches
    // here, so asking for the same pen again retries.
    if (diameter == penDiameter_)
        return true;
    return NewAperture(diameter);
}

// Drops the old pen first and sets penDiameter_ again only at the very end, so a failure at any
// step leaves no pen instead of a half-built one.
bool TBitmapDraw::NewAperture(int32_t d) {
    outline_.clear();
    spans_.clear();
    inner_.clear();
    FreeFastStamps();
    penDiameter_ = 0;
    // A pen wider than the picture can never stamp through the fast path and
    // would only cost memory.
    d = std::clamp(d, 2, 1 << 16);
    half_ = d / 2;
    // Distance from the centre to the outermost pixel centre: a pen of 5 gives 2.0. A pen of 2
    // would give 0.5, which is raised to 1.0.
    radius_ = std::max(1.0, d * 0.5 - 0.5);
    const double r = radius_;
    // The angular step is small enough that neighbouring samples lie well under a pixel apart, so
    // no ring pixel or span row is jumped over. A pen of 10 gives about 0.025 radians, or 0.11
    // pixel at radius 4.5.
    const double s = std::asin(1.0 / d) / 4;
    try {
        auto ring = [&](double radius, std::vector<PenPoint>& out) {
            for (int64_t k = 0;; ++k) {
                const double a = static_cast<double>(k) * s;
                // Runs slightly past the full circle so that the ring closes. Only consecutive
                // repeats are dropped, so the starting point can appear again at the end.
                if (a > 2 * kPi + s)
                    break;
                const PenPoint p{static_cast<int32_t>(std::floor(radius * std::cos(a) + 0.5)),
                                 static_cast<int32_t>(std::floor(radius * std::sin(a) + 0.5))};
                if (out.empty() || out.back().dx != p.dx || out.back().dy != p.dy)
                    out.push_back(p);
            }
        };
        ring(r, outline_);
        // Walks the right half of the circle from lowest to highest dy. As dy never decreases,
        // comparing with the last span is enough to keep one per row. The stored dx is the half
        // width, mirrored to the left when the span is used.
        for (int64_t k = 0;; ++k) {
            const double a = 1.5 * kPi + static_cast<double>(k) * s;
            if (a > 2.5 * kPi)
                break;
            const int32_t dy = static_cast<int32_t>(std::floor(r * std::sin(a) + 0.5));
            const int32_t dx = static_cast<int32_t>(std::floor(r * std::cos(a) + 0.5));
            if (spans_.empty() || spans_.back().dy != dy)
                spans_.push_back({dx, dy});
        }
        ring(r - 1, inner_);
    } catch (const std::bad_alloc&) {
        outline_.clear();
        spans_.clear();
        inner_.clear();
        return false;
    }

    wordBits_ = d + 8 <= 16 ? 16 : 32;
    // The highest bit a stamp row can use is 7 for the shift plus d for the pen. A pen of 8
    // reaches bit 15 and fits one 16-bit word; a pen of 24 reaches bit 31 and fits one 32-bit
    // word; a pen of 25 needs two.
    stampWords_ = (d + 7) / wordBits_ + 1;
    stampHalf_ = d / 2;
    // Rows -half..+half: an even pen's spans reach one row below d rows.
    stampRows_ = 2 * stampHalf_ + 1;
    stampSize_ = stampRows_ * stampWords_ * wordBits_ / 8;
    const int32_t rowBytes = stampWords_ * wordBits_ / 8;
    // p is the bit position of the pen's left edge within its first byte and i is the centre's
    // bit. Filing the stamp under i % 8 lets callers look it up by x & 7. With half 3 and x = 10,
    // the left edge is pixel 7, so p = 7, i = 10 and the slot is 2.
    for (int32_t p = 0; p < 8; ++p) {
        const int32_t i = p + stampHalf_;
        uint8_t*& stamp = fastStamps_[i % 8];
        stamp = static_cast<uint8_t*>(__farmalloc(static_cast<uint32_t>(stampSize_ + 8)));
        if (!stamp) {
            FreeFastStamps();
            outline_.clear();
            spans_.clear();
            inner_.clear();
            return false;
        }
        // Whole words are ORed into the picture, so any bit outside the disc must be zero or it
        // would be drawn.
        std::memset(stamp, 0, static_cast<size_t>(stampSize_) + 8);
        for (const PenSpan& sp : spans_) {
            uint8_t* row = stamp + (stampHalf_ + sp.dy) * rowBytes;
            for (int32_t b = i - sp.dx; b <= i + sp.dx; ++b)
                row[b >> 3] |= static_cast<uint8_t>(0x80u >> (b & 7));
        }
    }
    firstRow_ = stampHalf_ + spans_.front().dy;
    lastRow16_ = stampHalf_ + spans_.back().dy;
    for (const PenSpan& sp : spans_) {
        firstRow_ = std::min(firstRow_, stampHalf_ + sp.dy);
        lastRow16_ = std::max(lastRow16_, stampHalf_ + sp.dy);
    }
    const RowRoutines routines = Routines(wordBits_, stampWords_);
    orRow_ = routines.orRow;
    checkRow_ = routines.check;
    checkInvRow_ = routines.checkInv;
    stampStride_ = routines.packed ? Asm_x64::PackWidthStride(static_cast<uint32_t>(stampWords_),
                                                              static_cast<uint32_t>(bytesPerRow_))
                                   : static_cast<uint64_t>(bytesPerRow_);
    penDiameter_ = d;
    return true;
}

// Visits the pen's pixels row by row, clipped to columns 1 to width - 2 and rows 1 to height - 2.
// The callback gets the byte and the pixel's mask; returning true stops the walk and becomes the
// result. Coordinates are widened so that a centre far outside cannot overflow.
template <typename F> bool TBitmapDraw::ForFlash(int32_t x, int32_t y, F f) const {
    if (!valid_ || penDiameter_ == 0)
        return false;
    for (const PenSpan& sp : spans_) {
        const int64_t row = static_cast<int64_t>(y) + sp.dy;
        if (row < 1 || row > height_ - 2)
            continue;
        const int64_t left = std::max<int64_t>(1, static_cast<int64_t>(x) - sp.dx);
        const int64_t right = std::min<int64_t>(static_cast<int64_t>(x) + sp.dx, width_ - 2);
        uint8_t* line = pixels_ + row * bytesPerRow_;
        for (int64_t c = left; c <= right; ++c) {
            if (f(line + (c >> 3), static_cast<uint8_t>(0x80u >> (c & 7))))
                return true;
        }
    }
    return false;
}

void TBitmapDraw::SetPixel_Flash(int32_t x, int32_t y) {
    ForFlash(x, y, [](uint8_t* b, uint8_t m) {
        *b |= m;
        return false;
    });
}

void TBitmapDraw::ClrPixel_Flash(int32_t x, int32_t y) {
    ForFlash(x, y, [](uint8_t* b, uint8_t m) {
        *b &= static_cast<uint8_t>(~m);
        return false;
    });
}

bool TBitmapDraw::Check_Pixel_Flash(int32_t x, int32_t y) const {
    return ForFlash(x, y, [](const uint8_t* b, uint8_t m) { return (*b & m) != 0; });
}

// True when some pen pixel is clear. Pixels clipped away are not counted, so a pen entirely off
// the picture gives false.
bool TBitmapDraw::Check_Pixel_Flash_Inv(int32_t x, int32_t y) const {
    return ForFlash(x, y, [](const uint8_t* b, uint8_t m) { return (*b & m) == 0; });
}

// True when the pen's full square stays off the frame: with width 100 and half 4, x may run from 5
// to 94. It also keeps x - half positive, which the byte offset in the fast calls relies on.
bool TBitmapDraw::InsideMargin(int32_t x, int32_t y) const {
    return half_ < x && static_cast<int64_t>(x) + half_ < width_ - 1 && half_ < y &&
           static_cast<int64_t>(y) + half_ < height_ - 1;
}

void TBitmapDraw::SetPixel_Flash_Fast(int32_t x, int32_t y) {
    if (!valid_ || penDiameter_ == 0)
        return;
    if (!InsideMargin(x, y)) {
        SetPixel_Flash(x, y);
        return;
    }
    uint8_t* start =
        pixels_ + static_cast<int64_t>(y - stampHalf_) * bytesPerRow_ + ((x - stampHalf_) >> 3);
    // start is rounded down to a whole byte, and the stamp chosen by x & 7 holds the remaining
    // shift.
    const uint8_t* stamp = fastStamps_[x & 7];
    if (wordBits_ == 16 && stampWords_ == 1) {
        // Small pens: two bytes a row, cheaper in place than through a call.
        // Rows the pen leaves empty (the top one of an even pen) are skipped.
        start += static_cast<int64_t>(firstRow_) * bytesPerRow_;
        stamp += 2 * firstRow_;
        for (int32_t r = firstRow_; r <= lastRow16_; ++r, start += bytesPerRow_, stamp += 2) {
            start[0] |= stamp[0];
            start[1] |= stamp[1];
        }
        return;
    }
    orRow_(start, stamp, stampStride_, static_cast<uint64_t>(stampRows_));
}

bool TBitmapDraw::Check_Pixel_Flash_Fast(int32_t x, int32_t y) const {
    if (!valid_ || penDiameter_ == 0)
        return false;
    if (!InsideMargin(x, y))
        return Check_Pixel_Flash(x, y);
    uint8_t* start =
        pixels_ + static_cast<int64_t>(y - stampHalf_) * bytesPerRow_ + ((x - stampHalf_) >> 3);
    // The word routine answers 1 when nothing collides.
    return checkRow_(start, fastStamps_[x & 7], stampStride_, static_cast<uint64_t>(stampRows_)) ==
           0;
}

bool TBitmapDraw::Check_Pixel_Flash_Inv_Fast(int32_t x, int32_t y) const {
    if (!valid_ || penDiameter_ == 0)
        return false;
    // Unlike the span version, a pen that touches the margin counts as not covered, without
    // looking at the pixels.
    if (!InsideMargin(x, y))
        return true;
    uint8_t* start =
        pixels_ + static_cast<int64_t>(y - stampHalf_) * bytesPerRow_ + ((x - stampHalf_) >> 3);
    // 1 when every pen pixel lies on a set pixel.
    return checkInvRow_(start, fastStamps_[x & 7], stampStride_,
                        static_cast<uint64_t>(stampRows_)) == 0;
}

// Sets only the ring, not the interior, which keeps repeated calls along a line cheap. Near the
// border each point is clipped on its own.
void TBitmapDraw::SetPixel_Dir(int32_t x, int32_t y) {
    if (!valid_ || penDiameter_ == 0)
        return;
    if (x - half_ > 0 && static_cast<int64_t>(x) + half_ < width_ - 1 && y - half_ > 0 &&
        static_cast<int64_t>(y) + half_ < height_ - 1) {
        for (const PenPoint& p : outline_)
            SetBit(x + p.dx, y + p.dy);
        return;
    }
    for (const PenPoint& p : outline_) {
        const int64_t px = static_cast<int64_t>(x) + p.dx;
        const int64_t py = static_cast<int64_t>(y) + p.dy;
        if (px >= 1 && px <= width_ - 2 && py >= 1 && py <= height_ - 2)
            SetBit(static_cast<int32_t>(px), static_cast<int32_t>(py));
    }
}

// Steps one pixel at a time along the longer axis, drawing the ring at each centre that lies on
// the picture, and stamps full discs at the ends.
void TBitmapDraw::DrawLine2(int32_t x1, int32_t y1, int32_t x2, int32_t y2) {
    if (!valid_ || penDiameter_ == 0)
        return;
    const int64_t dx = static_cast<int64_t>(x2) - x1;
    const int64_t dy = static_cast<int64_t>(y2) - y1;
    const bool xMajor = std::llabs(dx) >= std::llabs(dy);
    const int64_t steps = xMajor ? std::llabs(dx) : std::llabs(dy);
    const int64_t minor = xMajor ? dy : dx;
    // Minor-axis movement per step with 15 fraction bits. From (0,0) to (10,5) it is 16384, so
    // step 3 gives 49152 >> 15 = 1 and the point (3,1). A zero-length line avoids the division and
    // takes a single step.
    const int64_t slope = steps ? minor * 32768 / steps : 0;
    const int64_t dir = (xMajor ? dx : dy) < 0 ? -1 : 1;
    for (int64_t k = 0; k <= steps; ++k) {
        const int64_t off = (k * slope) >> 15;
        const int64_t px = xMajor ? x1 + dir * k : x1 + off;
        const int64_t py = xMajor ? y1 + off : y1 + dir * k;
        if (px >= 0 && px <= lastColumn_ && py >= 0 && py <= lastRow_)
            SetPixel_Dir(static_cast<int32_t>(px), static_cast<int32_t>(py));
    }
    // The discs fill the ends and use the exact coordinates. The truncated slope can stop short:
    // over 3 steps with a rise of 1 it is 10922, and 32766 >> 15 is still 0.
    SetPixel_Flash(x1, y1);
    if (x1 != x2 || y1 != y2)
        SetPixel_Flash(x2, y2);
}

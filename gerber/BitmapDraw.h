#pragma once
// TBitmapDraw: a circular pen that stamps, tests and draws lines in a 1-bit
// picture owned by somebody else. Rows run from the top down, bit 7 of a byte
// is the leftmost pixel, a set bit is copper (or paint).
//
// The clipped operations never write the outermost rows and columns, so the
// picture's frame stays clear for the contour tracer. The fast stamp and tests
// OR or AND pre-shifted copies of the pen (one per bit phase) word by word.
//
// Threads: one object is used by one thread at a time; it shares nothing.

#include <cstdint>
#include <vector>

class TBitmapDraw {
public:
    // Binds to the caller's picture: width x height pixels, bytesPerRow bytes a
    // row, size bytes in all. The buffer stays the caller's. Valid when pixels
    // is not null and the sizes fit each other.
    TBitmapDraw(uint8_t* pixels, int32_t width, int32_t height, int32_t bytesPerRow, int64_t size);
    ~TBitmapDraw();
    TBitmapDraw(const TBitmapDraw&) = delete;
    TBitmapDraw& operator=(const TBitmapDraw&) = delete;

    // Keeps the pen when the diameter (pixels) is unchanged, else builds a new
    // one; false when memory is short.
    bool SetPen(int32_t diameter);
    // Builds the pen of the given diameter (pixels, at least 2); false when
    // memory is short (then there is no pen).
    bool NewAperture(int32_t diameter);

    // Filled pen centred at (x, y), clipped to rows and columns 1..size-2.
    void SetPixel_Flash(int32_t x, int32_t y);
    void ClrPixel_Flash(int32_t x, int32_t y);
    // The same pixels as SetPixel_Flash, through the pre-shifted stamps.
    void SetPixel_Flash_Fast(int32_t x, int32_t y);
    // True when a set pixel lies under the filled pen.
    bool Check_Pixel_Flash(int32_t x, int32_t y) const;
    bool Check_Pixel_Flash_Fast(int32_t x, int32_t y) const;
    // True when a clear pixel lies under the filled pen; the fast one also
    // answers true, without looking, when the pen reaches the margin.
    bool Check_Pixel_Flash_Inv(int32_t x, int32_t y) const;
    bool Check_Pixel_Flash_Inv_Fast(int32_t x, int32_t y) const;
    // Sets the pixels of the pen's outline at (x, y).
    void SetPixel_Dir(int32_t x, int32_t y);
    // A stroke of the pen's width from (x1, y1) to (x2, y2).
    void DrawLine2(int32_t x1, int32_t y1, int32_t x2, int32_t y2);

    struct PenPoint {
        int32_t dx;
        int32_t dy;
    };
    struct PenSpan {
        int32_t dx; // half-width of the row, pixels
        int32_t dy; // row relative to the centre
    };

    bool Valid() const { return valid_; }
    int32_t PenDiameter() const { return penDiameter_; }
    double PenRadius() const { return radius_; } // pixels
    int32_t Half() const { return half_; }
    const std::vector<PenSpan>& Spans() const { return spans_; }
    const std::vector<PenPoint>& Outline() const { return outline_; }
    const std::vector<PenPoint>& InnerOutline() const { return inner_; }

private:
    // Visits the clipped pixels of the filled pen; stops when f returns true
    // and answers whether it did.
    template <typename F> bool ForFlash(int32_t x, int32_t y, F f) const;
    bool InsideMargin(int32_t x, int32_t y) const;
    void FreeFastStamps();
    void SetBit(int32_t x, int32_t y) {
        pixels_[static_cast<int64_t>(y) * bytesPerRow_ + (x >> 3)] |=
            static_cast<uint8_t>(0x80u >> (x & 7));
    }

    uint8_t* pixels_ = nullptr; // not owned
    int32_t width_ = 0;
    int32_t height_ = 0;
    int32_t bytesPerRow_ = 0;
    int64_t size_ = 0; // bytes
    bool valid_ = false;
    int32_t penDiameter_ = 0; // pixels, 0 = no pen yet
    double radius_ = 0;       // pixels
    std::vector<PenPoint> outline_;
    std::vector<PenSpan> spans_;
    std::vector<PenPoint> inner_;
    int32_t lastRow_ = -1;
    int32_t lastColumn_ = -1;
    int32_t half_ = 1;
    int32_t stampWords_ = 0;
    int32_t stampRows_ = 0;
    int32_t stampSize_ = 0;       // bytes of one stamp
    uint8_t* fastStamps_[8] = {}; // accounted heap, owned
    int32_t wordBits_ = 16;
    int32_t stampHalf_ = 0;
    // Word routines for the stamp's row width, chosen with the pen.
    using RowOp = void (*)(void*, const void*, uint64_t, uint64_t);
    using RowCheck = uint64_t (*)(void*, const void*, uint64_t, uint64_t);
    RowOp orRow_ = nullptr;
    RowCheck checkRow_ = nullptr;
    RowCheck checkInvRow_ = nullptr;
    uint64_t stampStride_ = 0; // the routines' stride argument
    int32_t firstRow_ = 0;     // stamp rows the spans reach
    int32_t lastRow16_ = 0;
};

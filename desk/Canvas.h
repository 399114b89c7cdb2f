#pragma once
// TCanvas: the target every pass of the view draws on. It wraps a QPainter on
// a caller's QImage (Format_RGB32) with the pen and brush state the drawing
// code sets: colour, width, raster mode and brush, and a clip rectangle.
// A canvas without an image is a recording canvas: it keeps every polyline
// and polygon with its pen instead of painting, so that tests can check the
// screen points a drawer produced.
//
// Thread safety: one thread draws on a canvas at a time (the main thread, or
// a worker holding LockMTD).

#include <QColor>
#include <QPainter>
#include <QRect>
#include <QString>
#include <cstdint>
#include <memory>
#include <vector>

struct DRAW_POINT {
    int32_t x, y; // screen pixels
};

// Raster modes of the pen, as the inverted overlays and the transparent
// copper drawing need them.
enum : uint8_t {
    pmCopy = 0,   // plain paint
    pmMerge = 1,  // source OR destination (transparent copper)
    pmNotXor = 2, // NOT (source XOR destination): drawn twice, gone
    pmXor = 3,    // source XOR destination
};

// One polyline or filled polygon as it reached a recording canvas.
struct DRAWN_POLYLINE {
    uint32_t Color = 0;    // TColor 0x00BBGGRR
    int32_t Width = 0;     // pen width, screen pixels (0 = one-pixel pen)
    bool MergePen = false; // drawn with the merge-pen raster mode
    uint8_t Mode = pmCopy;
    bool Filled = false; // a polygon filled with BrushColor
    uint32_t BrushColor = 0;
    std::vector<DRAW_POINT> Points;
};

// TColor (0x00BBGGRR) as a Qt colour; the one conversion the painter uses.
QColor TColorToQColor(uint32_t color);

class TCanvas {
public:
    // A recording canvas.
    TCanvas();
    // A canvas on image (not owned; must outlive the canvas or a later SetTarget).
    explicit TCanvas(QImage* image);
    ~TCanvas();
    TCanvas(const TCanvas&) = delete;
    TCanvas& operator=(const TCanvas&) = delete;

    // Points the canvas at another image (null: recording). The clip is removed.
    void SetTarget(QImage* image);
    QImage* Target() const { return image_; }
    bool IsRecording() const { return image_ == nullptr; }

    // Pen and brush; each takes effect at the next drawing.
    void SetPenColor(uint32_t color);
    void SetPenWidth(int32_t width);
    void SetPenMode(uint8_t mode);
    void SetPenDashed(bool dashed);
    void SetBrushColor(uint32_t color);
    uint32_t PenColor() const { return penColor_; }
    int32_t PenWidth() const { return penWidth_; }
    uint8_t PenMode() const { return penMode_; }
    uint32_t BrushColor() const { return brushColor_; }

    // Clip to r (null: the whole image). ClipBox answers the clip, or the
    // whole image (the recording canvas: a huge rectangle).
    void SetClipRect(const QRect* r);
    QRect ClipBox() const;

    // A polyline of n points with the pen; a run whose points all coincide is
    // a dot of the pen's width.
    void Polyline(const DRAW_POINT* points, int32_t n);
    // A closed polygon filled with the brush and outlined with the pen.
    void Polygon(const DRAW_POINT* points, int32_t n);
    // Fills r with color, plain paint.
    void FillRect(const QRect& r, uint32_t color);
    // Text whose top-left corner is (x, y), turned counter-clockwise by
    // angle degrees about it, in the default UI font at pixel height h,
    // colour color, transparent background.
    void TextOut(int32_t x, int32_t y, const QString& text, int32_t h, double angle,
                 uint32_t color);
    // Size of text at pixel height h.
    QSize TextExtent(const QString& text, int32_t h) const;

    // Recording canvas: what was drawn since the last clear.
    std::vector<DRAWN_POLYLINE> Recorded;
    uint64_t Operations = 0; // drawing calls that reached the canvas

private:
    void Begin();
    void ApplyPen();
    void ApplyMode();

    QImage* image_ = nullptr;
    std::unique_ptr<QPainter> painter_;
    uint32_t penColor_ = 0;
    int32_t penWidth_ = 1;
    uint8_t penMode_ = pmCopy;
    bool dashed_ = false;
    uint32_t brushColor_ = 0xFFFFFF;
    bool penDirty_ = true;
};

#include "desk/Canvas.h"

#include <QFont>
#include <QFontMetrics>
#include <QGuiApplication>
#include <QPolygon>
#include <algorithm>
#include <climits>
#include <cmath>

QColor TColorToQColor(uint32_t color) {
    return QColor(static_cast<int>(color & 0xFF), static_cast<int>((color >> 8) & 0xFF),
                  static_cast<int>((color >> 16) & 0xFF));
}

namespace {

constexpr int32_t kMaxPenWidth = 1 << 15; // pixels

QPainter::CompositionMode ModeOf(uint8_t mode) {
    switch (mode) {
    case pmMerge:
        return QPainter::RasterOp_SourceOrDestination;
    case pmNotXor:
        return QPainter::RasterOp_NotSourceXorDestination;
    case pmXor:
        return QPainter::RasterOp_SourceXorDestination;
    default:
        return QPainter::CompositionMode_SourceOver;
    }
}

bool AllSame(const DRAW_POINT* p, int32_t n) {
    for (int32_t i = 1; i < n; ++i)
        if (p[i].x != p[0].x || p[i].y != p[0].y)
            return false;
    return true;
}

// The corners of a closed outline of four sides that runs along the axes
// (either way round), with at least one pixel between opposite sides.
bool AxisRectOutline(const DRAW_POINT* p, int32_t n, QRect& r) {
    if (n != 5)
        return false;
    for (int32_t i = 0; i < 4; ++i)
        if (p[i].x != p[i + 1].x && p[i].y != p[i + 1].y)
            return false;
    const int32_t x0 = std::min(p[0].x, p[2].x), x1 = std::max(p[0].x, p[2].x);
    const int32_t y0 = std::min(p[0].y, p[2].y), y1 = std::max(p[0].y, p[2].y);
    if (x1 - x0 < 2 || y1 - y0 < 2)
        return false;
    for (int32_t i = 0; i < 4; ++i)
        if ((p[i].x != x0 && p[i].x != x1) || (p[i].y != y0 && p[i].y != y1))
            return false;
    r = QRect(QPoint(x0, y0), QPoint(x1, y1));
    return true;
}

QPolygon ToPolygon(const DRAW_POINT* p, int32_t n) {
    QPolygon poly(n);
    for (int32_t i = 0; i < n; ++i)
        poly.setPoint(i, p[i].x, p[i].y);
    return poly;
}

QFont UiFont(int32_t h) {
    QFont f = QGuiApplication::instance() ? QGuiApplication::font() : QFont();
    f.setPixelSize(h > 0 ? h : 1);
    return f;
}

} // namespace

TCanvas::TCanvas() = default;

TCanvas::TCanvas(QImage* image) {
    SetTarget(image);
}

TCanvas::~TCanvas() {
    if (painter_)
        painter_->end();
}

void TCanvas::SetTarget(QImage* image) {
    if (painter_) {
        painter_->end();
        painter_.reset();
    }
    image_ = image && !image->isNull() ? image : nullptr;
    penDirty_ = true;
}

void TCanvas::Begin() {
    if (painter_ || !image_)
        return;
    painter_ = std::make_unique<QPainter>(image_);
    painter_->setRenderHint(QPainter::Antialiasing, false);
    penDirty_ = true;
}

void TCanvas::SetPenColor(uint32_t color) {
    if (color != penColor_)
        penDirty_ = true;
    penColor_ = color;
}

void TCanvas::SetPenWidth(int32_t width) {
    // A pen wider than any screen comes only from damaged sizes; it would
    // make the painter stroke for a very long time.
    width = std::clamp(width, 0, kMaxPenWidth);
    if (width != penWidth_)
        penDirty_ = true;
    penWidth_ = width;
}

void TCanvas::SetPenMode(uint8_t mode) {
    if (mode != penMode_)
        penDirty_ = true;
    penMode_ = mode;
}

void TCanvas::SetPenDashed(bool dashed) {
    if (dashed != dashed_)
        penDirty_ = true;
    dashed_ = dashed;
}

void TCanvas::SetBrushColor(uint32_t color) {
    brushColor_ = color;
}

void TCanvas::ApplyMode() {
    painter_->setCompositionMode(ModeOf(penMode_));
}

void TCanvas::ApplyPen() {
    Begin();
    if (!painter_ || !penDirty_)
        return;
    QPen pen(TColorToQColor(penColor_));
    // A width of 0 or 1 is the one-pixel pen; wider pens are round like the
    // window system's geometric pens.
    pen.setWidth(penWidth_ <= 1 ? 0 : penWidth_);
    pen.setCosmetic(penWidth_ <= 1);
    pen.setCapStyle(Qt::RoundCap);
    pen.setJoinStyle(Qt::RoundJoin);
    if (dashed_)
        pen.setStyle(Qt::DashLine);
    painter_->setPen(pen);
    ApplyMode();
    penDirty_ = false;
}

void TCanvas::SetClipRect(const QRect* r) {
    Begin();
    if (!painter_)
        return;
    if (r)
        painter_->setClipRect(*r);
    else
        painter_->setClipping(false);
}

QRect TCanvas::ClipBox() const {
    if (!image_)
        return QRect(QPoint(INT_MIN / 2, INT_MIN / 2), QPoint(INT_MAX / 2, INT_MAX / 2));
    if (painter_ && painter_->hasClipping())
        return painter_->clipBoundingRect().toAlignedRect() & image_->rect();
    return image_->rect();
}

void TCanvas::Polyline(const DRAW_POINT* points, int32_t n) {
    if (!points || n < 1)
        return;
    ++Operations;
    if (!image_) {
        DRAWN_POLYLINE line;
        line.Color = penColor_;
        line.Width = penWidth_;
        line.Mode = penMode_;
        line.MergePen = penMode_ == pmMerge;
        line.Points.assign(points, points + n);
        Recorded.push_back(std::move(line));
        return;
    }
    ApplyPen();
    if (!painter_)
        return;
    if (n == 1 || AllSame(points, n)) {
        // A zero-length line is a dot of the pen's width.
        if (penWidth_ <= 1) {
            painter_->drawPoint(points[0].x, points[0].y);
        } else {
            // A disc of the pen's diameter: the pixels whose centres lie
            // within it, row by row, in the pen's raster mode.
            const double r = penWidth_ * 0.5;
            const double cx = points[0].x + 0.5, cy = points[0].y + 0.5;
            const QColor colour = TColorToQColor(penColor_);
            for (int32_t j = static_cast<int32_t>(std::floor(cy - r));
                 j <= static_cast<int32_t>(std::ceil(cy + r)); ++j) {
                const double d = j + 0.5 - cy;
                if (std::fabs(d) > r)
                    continue;
                const double h = std::sqrt(r * r - d * d);
                const int32_t x0 = static_cast<int32_t>(std::ceil(cx - h - 0.5));
                const int32_t x1 = static_cast<int32_t>(std::floor(cx + h - 0.5));
                if (x1 >= x0)
                    painter_->fillRect(x0, j, x1 - x0 + 1, 1, colour);
            }
        }
        return;
    }
    const bool closed = n > 3 && points[0].x == points[n - 1].x && points[0].y == points[n - 1].y;
    QRect box;
    if (closed && (penMode_ == pmNotXor || penMode_ == pmXor) && penWidth_ <= 1 && !dashed_ &&
        AxisRectOutline(points, n, box)) {
        // The selection frames and the rubber band are drawn this way on every
        // drag step. Qt hands a raster-op fill of many rows to its thread
        // pool, whose hand-over costs far more than the few pixels of a frame,
        // so the sides go as fills of at most 64 rows: the same pixels, each
        // touched once.
        const QColor colour = TColorToQColor(penColor_);
        painter_->fillRect(QRect(box.left(), box.top(), box.width(), 1), colour);
        painter_->fillRect(QRect(box.left(), box.bottom(), box.width(), 1), colour);
        for (int32_t y = box.top() + 1; y < box.bottom(); y += 64) {
            const int32_t rows = std::min<int32_t>(64, box.bottom() - y);
            painter_->fillRect(QRect(box.left(), y, 1, rows), colour);
            painter_->fillRect(QRect(box.right(), y, 1, rows), colour);
        }
        return;
    }
    if (closed && (penMode_ == pmNotXor || penMode_ == pmXor)) {
        // An inverted outline must touch its closing corner once, or drawing
        // it would leave that pixel as it was.
        painter_->setBrush(Qt::NoBrush);
        painter_->drawPolygon(ToPolygon(points, n - 1));
        return;
    }
    painter_->drawPolyline(ToPolygon(points, n));
}

void TCanvas::Polygon(const DRAW_POINT* points, int32_t n) {
    if (!points || n < 1)
        return;
    ++Operations;
    if (!image_) {
        DRAWN_POLYLINE line;
        line.Color = penColor_;
        line.Width = penWidth_;
        line.Mode = penMode_;
        line.MergePen = penMode_ == pmMerge;
        line.Filled = true;
        line.BrushColor = brushColor_;
        line.Points.assign(points, points + n);
        Recorded.push_back(std::move(line));
        return;
    }
    ApplyPen();
    if (!painter_)
        return;
    painter_->setBrush(TColorToQColor(brushColor_));
    painter_->drawPolygon(ToPolygon(points, n), Qt::WindingFill);
    painter_->setBrush(Qt::NoBrush);
}

void TCanvas::FillRect(const QRect& r, uint32_t color) {
    ++Operations;
    Begin();
    if (!painter_)
        return;
    painter_->save();
    painter_->setCompositionMode(QPainter::CompositionMode_Source);
    painter_->fillRect(r, TColorToQColor(color));
    painter_->restore();
}

void TCanvas::TextOut(int32_t x, int32_t y, const QString& text, int32_t h, double angle,
                      uint32_t color) {
    ++Operations;
    Begin();
    if (!painter_)
        return;
    painter_->save();
    painter_->setCompositionMode(QPainter::CompositionMode_SourceOver);
    painter_->setFont(UiFont(h));
    painter_->setPen(TColorToQColor(color));
    painter_->translate(x, y);
    painter_->rotate(-angle);
    const QFontMetrics fm(painter_->font());
    painter_->drawText(0, fm.ascent(), text);
    painter_->restore();
}

QSize TCanvas::TextExtent(const QString& text, int32_t h) const {
    const QFontMetrics fm(UiFont(h));
    return QSize(fm.horizontalAdvance(text), fm.height());
}

/*
 * Paints a picture of the tool in the material, with dimension lines and a caption. For each paint
 * the box fetches the tool's values through its input callback, adds its own size and has
 * ToolDrawing turn them into pixel positions. The scaled callback sees that geometry before
 * PaintToolDrawing draws it from back to front.
 */
#include "tooltables/ui/ToolDrawingBox.h"

#include <QPainter>
#include <QPainterPath>

#include "desk/Canvas.h"

namespace meridal {
namespace {

constexpr uint32_t kOrange = 30960; // the copper and the sheet

QPolygonF Polygon(const std::vector<DrawingPoint>& points) {
    QPolygonF p;
    for (const auto& pt : points)
        p << QPointF(pt.x, pt.y);
    return p;
}

// dir must have length 1 for the head to keep its size. A tip at (10, 20) with dir (1, 0) gets its
// rear corners at (6, 22) and (6, 18).
void Arrow(QPainter& p, QPointF tip, QPointF dir) {
    // Heads 4 pixels long and 4 wide.
    const QPointF n(-dir.y(), dir.x());
    QPolygonF head;
    head << tip << tip - dir * 4 + n * 2 << tip - dir * 4 - n * 2;
    p.drawPolygon(head);
}

void Dimension(QPainter& p, const DrawingDimension& dim) {
    const QColor red(Qt::red);
    p.setPen(red);
    p.setBrush(red);
    const QPointF a(dim.a.x, dim.a.y), b(dim.b.x, dim.b.y);
    p.drawLine(a, b);
    // The heads point away from each other, outwards, as long as a lies left of b, or above it
    // when vertical.
    const QPointF dir = dim.vertical ? QPointF(0, 1) : QPointF(1, 0);
    Arrow(p, a, -dir);
    Arrow(p, b, dir);
    p.setPen(dim.orange ? TColorToQColor(kOrange) : QColor(Qt::black));
    p.setBackgroundMode(Qt::TransparentMode);
    const QString text = QString::fromUtf8(dim.label.c_str());
    const QFontMetrics fm = p.fontMetrics();
    if (dim.vertical) {
        p.drawText(QPointF(a.x() + 10, (a.y() + b.y()) / 2 + fm.ascent() / 2.0), text);
    } else {
        // Centres the label over the line: from x = 100 to 200, a text 30 pixels wide starts at
        // 135.
        const double x = (a.x() + b.x()) / 2 - fm.horizontalAdvance(text) / 2.0;
        p.drawText(QPointF(x, a.y() - 3), text);
    }
}

} // namespace

void PaintToolDrawing(QPainter& p, const ToolDrawingGeometry& g, const QSize& size,
                      bool stencil) {
    const QColor orange = TColorToQColor(kOrange);
    p.fillRect(QRect(QPoint(0, 0), size), Qt::white);
    const QRectF band(0, g.bandTop, size.width(), g.bandBottom - g.bandTop);
    if (stencil) {
        p.fillRect(QRectF(0, band.top(), g.toolLeft, band.height()), orange);
        p.fillRect(QRectF(g.toolRight, band.top(), size.width() - g.toolRight, band.height()),
                   QBrush(orange, Qt::DiagCrossPattern));
    } else {
        p.fillRect(band, orange);
    }
    // The cut interrupts the band; the tool fills it.
    const QPolygonF tool = Polygon(g.tool);
    QPainterPath toolPath;
    toolPath.addPolygon(tool);
    toolPath.closeSubpath();
    // White goes down first because a pattern brush paints only its lines, and the orange band
    // would show between them.
    p.fillPath(toolPath, Qt::white);
    p.fillPath(toolPath, QBrush(QColor(0, 0, 128), Qt::DiagCrossPattern));
    p.setPen(QPen(QColor(0, 0, 255), 1));
    p.setBrush(Qt::NoBrush);
    p.drawPolygon(tool);
    p.setPen(QPen(QColor(0, 160, 0), 1));
    p.drawLine(QPointF(g.toolLeft, g.bandTop), QPointF(g.toolRight, g.bandTop));
    p.setPen(QPen(Qt::red, 1));
    p.drawLine(QPointF(g.leaderFrom.x, g.leaderFrom.y), QPointF(g.leaderTo.x, g.leaderTo.y));
    for (const auto& dim : g.dimensions)
        Dimension(p, dim);

    const QFontMetrics fm = p.fontMetrics();
    const QString caption = QString::fromUtf8(g.caption.c_str());
    const QString warn = g.warn ? QStringLiteral("!!!") : QString();
    const QString tail = QString::fromUtf8(g.captionTail.c_str());
    // The caption is drawn in pieces because only the warning is red, but measured as a whole so
    // that it stays centred.
    const int total = fm.horizontalAdvance(caption + warn + tail);
    double x = (size.width() - total) / 2.0;
    const double y = 2 + fm.ascent();
    p.setPen(Qt::black);
    p.drawText(QPointF(x, y), caption);
    x += fm.horizontalAdvance(caption);
    if (g.warn) {
        p.setPen(Qt::red);
        p.drawText(QPointF(x, y), warn);
        x += fm.horizontalAdvance(warn);
        p.setPen(Qt::black);
    }
    p.drawText(QPointF(x, y), tail);
}

ToolDrawingBox::ToolDrawingBox(QWidget* parent) : QWidget(parent) {
    setMinimumSize(300, 200);
}

// The size is set after the callback has run, so whatever width and height it returns are
// replaced.
ToolDrawingGeometry ToolDrawingBox::Current() const {
    ToolDrawingInput in = input ? input() : ToolDrawingInput{};
    in.width = width();
    in.height = height();
    return ToolDrawing(in);
}

void ToolDrawingBox::paintEvent(QPaintEvent*) {
    last_ = Current();
    if (scaled)
        scaled(last_);
    QPainter p(this);
    // input runs a second time here, so it should only read values and give the same answer within
    // one paint.
    PaintToolDrawing(p, last_, size(), input && input().stencil);
}

} // namespace meridal

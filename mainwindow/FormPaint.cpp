/*
 * Keeps a widget's picture in one off-screen image and copies parts of it to the window. The
 * invalidating methods collect areas in pending_; RunPendingPaint, reached from paintEvent and
 * UpdateWindow, fits the image to the widget, empties the region and hands its bounding rectangle
 * to OnPaint. Scrolling moves pixels inside the image and marks only what the move left undrawn.
 * Canvas may point at Image, so EnsureImage and ScrollDC detach it before they replace or shift
 * the pixels.
 */
#include "mainwindow/FormPaint.h"

#include <QMouseEvent>
#include <QPainter>
#include <cstring>

TFormPaint::TFormPaint(QWidget* owner, uint32_t colour) : QWidget(owner), Colour(colour) {
    setObjectName("FormPaint");
    // Promises Qt that the paint event covers its whole area, so Qt does not erase the background
    // first and cause flicker.
    setAttribute(Qt::WA_OpaquePaintEvent);
    setAttribute(Qt::WA_NoSystemBackground);
    setCursor(Qt::CrossCursor);
    setMouseTracking(true);
    setFocusPolicy(Qt::StrongFocus);
}

void TFormPaint::FormShow() {
    Image.fill(TColorToQColor(Colour));
}

void TFormPaint::EnsureImage() {
    // A widget of zero size would give a null image, on which a QPainter cannot work.
    const QSize s = size().expandedTo(QSize(1, 1));
    if (Image.size() == s)
        return;
    QImage next(s, QImage::Format_RGB32);
    next.fill(TColorToQColor(Colour));
    if (!Image.isNull()) {
        QPainter p(&next);
        p.drawImage(0, 0, Image);
    }
    // Remembers whether the canvas was attached, so that a canvas without a target does not gain
    // one through a resize.
    const bool wasOn = Canvas.Target() != nullptr;
    Canvas.SetTarget(nullptr);
    Image = next;
    if (wasOn)
        Canvas.SetTarget(&Image);
    pending_ += QRect(QPoint(0, 0), s);
}

void TFormPaint::Invalidate() {
    pending_ += rect();
    update();
}

void TFormPaint::InvalidateImageRect(const QRect& r) {
    pending_ += r.normalized() & rect();
}

void TFormPaint::InvalidateRect(const QRect& r) {
    InvalidateImageRect(r);
    update(r);
}

void TFormPaint::RunPendingPaint() {
    EnsureImage();
    if (pending_.isEmpty())
        return;
    const QRect clip = pending_.boundingRect() & Image.rect();
    // Emptied before OnPaint runs, so that areas the handler itself invalidates stay pending for
    // the next pass.
    pending_ = QRegion();
    if (clip.isEmpty() || !OnPaint)
        return;
    OnPaint(clip);
}

void TFormPaint::UpdateWindow() {
    RunPendingPaint();
    repaint();
}

QRect TFormPaint::MovePixels(const QRect& r, int32_t dx, int32_t dy) {
    const QRect all = Image.rect();
    const QRect src = r.normalized() & all;
    const QRect dst = src.translated(dx, dy) & all;
    if (!dst.isEmpty()) {
        const int32_t w = dst.width();
        // The source column follows from the clipped target: in an image 100 wide, dx = 30 gives
        // columns 30..99 read from 0, and dx = -30 gives 0..69 read from 30. Within a row the two
        // ranges may overlap, hence memmove.
        const int32_t x0 = dst.left() - dx;
        auto copyRow = [&](int32_t y) {
            auto* to = reinterpret_cast<uint32_t*>(Image.scanLine(y)) + dst.left();
            const auto* from = reinterpret_cast<const uint32_t*>(Image.constScanLine(y - dy)) + x0;
            std::memmove(to, from, size_t(w) * sizeof(uint32_t));
        };
        // Rows are copied away from the direction of the move so that no
        // source row is overwritten before it is read.
        if (dy > 0)
            for (int32_t y = dst.bottom(); y >= dst.top(); --y)
                copyRow(y);
        else
            for (int32_t y = dst.top(); y <= dst.bottom(); ++y)
                copyRow(y);
    }
    return dst;
}

QRect TFormPaint::ScrollDC(int32_t dx, int32_t dy) {
    EnsureImage();
    if (dx == 0 && dy == 0)
        return {};
    Canvas.SetTarget(nullptr);
    const QRect all = Image.rect();
    // The pixels move in place; the uncovered strip shows the background
    // until it is painted.
    MovePixels(all, dx, dy);
    // QRect's union is a bounding rectangle, so a move along both axes makes the strip cover the
    // whole image, which is then cleared and repainted.
    QRect strip;
    if (dx > 0)
        strip = QRect(0, 0, dx, all.height());
    else if (dx < 0)
        strip = QRect(all.width() + dx, 0, -dx, all.height());
    if (dy > 0)
        strip |= QRect(0, 0, all.width(), dy);
    else if (dy < 0)
        strip |= QRect(0, all.height() + dy, all.width(), -dy);
    strip &= all;
    {
        QPainter p(&Image);
        p.fillRect(strip, TColorToQColor(Colour));
    }
    pending_ += strip;
    return strip;
}

void TFormPaint::ScrollWindow(int32_t dx, int32_t dy, const QRegion& changed) {
    // The window system moves what the window shows, as the picture moved;
    // what it cannot move it asks to be painted.
    scroll(dx, dy);
    repaint(changed);
}

void TFormPaint::ScrollRectDC(const QRect& r, int32_t dx, int32_t dy) {
    EnsureImage();
    const QRect all = Image.rect();
    const QRect dst = MovePixels(r, dx, dy);
    // What must be redrawn is the old place and the new place, less the pixels that did arrive;
    // moving a rectangle right by 4 inside the image leaves its first 4 columns stale.
    const QRegion stale = (QRegion(r.normalized()) + QRegion(r.normalized().translated(dx, dy))) -
                          QRegion(dst);
    for (const QRect& part : stale & QRegion(all))
        pending_ += part;
    // Only the rectangle and its moved copy changed; asking for the whole
    // surface would copy every pixel of it to the window on each drag step.
    update(QRegion(r.normalized()) + QRegion(r.normalized().translated(dx, dy)));
}

void TFormPaint::paintEvent(QPaintEvent* e) {
    // Pending areas are drawn into the image first, so the copy below already shows them.
    RunPendingPaint();
    QPainter p(this);
    const QRect r = e->rect() & Image.rect();
    p.drawImage(r.topLeft(), Image, r);
}

void TFormPaint::resizeEvent(QResizeEvent*) {
    EnsureImage();
}

void TFormPaint::mousePressEvent(QMouseEvent* e) {
    if (MouseDown)
        MouseDown(e);
}
void TFormPaint::mouseMoveEvent(QMouseEvent* e) {
    if (MouseMove)
        MouseMove(e);
}
void TFormPaint::mouseReleaseEvent(QMouseEvent* e) {
    if (MouseUp)
        MouseUp(e);
}
void TFormPaint::mouseDoubleClickEvent(QMouseEvent* e) {
    if (DblClick)
        DblClick(e);
}
void TFormPaint::enterEvent(QEnterEvent*) {
    if (MouseEnter)
        MouseEnter();
}
void TFormPaint::leaveEvent(QEvent*) {
    if (MouseLeave)
        MouseLeave();
}

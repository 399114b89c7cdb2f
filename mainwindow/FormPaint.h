#pragma once
// TFormPaint: the drawing surface of the desk. One persistent RGB32 image of
// the surface's size is the target of every drawing pass; the paint event
// only copies it. Invalidations collect a repaint region that is painted
// into the image (clipped to it) before the copy; overlays change the image
// and ask only for the copy.
//
// Thread safety: main thread only.

#include <QImage>
#include <QRegion>
#include <QWidget>
#include <cstdint>
#include <functional>

#include "desk/Canvas.h"
#include "desk/DeskSurface.h"

class TFormPaint : public QWidget, public meridal::DeskSurface {
    Q_OBJECT
public:
    TFormPaint(QWidget* owner, uint32_t colour);

    // The image every pass draws on, and the canvas on it.
    QImage Image;
    TCanvas Canvas;
    uint32_t Colour = 0; // TColor of the desk background
    QImage& SurfaceImage() override { return Image; }
    TCanvas& SurfaceCanvas() override { return Canvas; }
    // The paint handler: draws the given screen rectangle into Image.
    std::function<void(const QRect& clip)> OnPaint;

    // Repaints everything / a rectangle at the next paint.
    void Invalidate() override;
    void InvalidateRect(const QRect& r);
    // Repaints a rectangle of the image at the next paint without asking the
    // window for it: for callers that copy the result to the window
    // themselves (a scroll moves the window's pixels first).
    void InvalidateImageRect(const QRect& r);
    // Paints what is pending now and copies the image to the screen.
    void UpdateWindow();
    // Runs the paint handler for the pending region; the screen copy is
    // separate (tests call this on their own).
    void RunPendingPaint();
    bool HasPendingPaint() const { return !pending_.isEmpty(); }
    // Moves the image's pixels by (dx, dy); the uncovered strip (returned) is
    // invalidated, the window left as it is.
    QRect ScrollDC(int32_t dx, int32_t dy);
    // Moves what the window shows by (dx, dy), as ScrollDC moved the image,
    // and copies the changed part of the image to it at once.
    void ScrollWindow(int32_t dx, int32_t dy, const QRegion& changed);
    // Moves the pixels of r by (dx, dy) inside the image; what the move
    // uncovered, and what came from outside the image, is invalidated.
    void ScrollRectDC(const QRect& r, int32_t dx, int32_t dy);
    // Makes sure the image has the widget's size (content kept where it fits).
    void EnsureImage();

    // Events of the surface that the main window handles.
    std::function<void(QMouseEvent*)> MouseDown, MouseMove, MouseUp, DblClick;
    std::function<void()> MouseEnter, MouseLeave;

    // Progress and other members that do nothing here.
    void InitProgress() {}
    void HideProgress() {}
    void FormShow();

protected:
    void paintEvent(QPaintEvent* e) override;
    void resizeEvent(QResizeEvent* e) override;
    void mousePressEvent(QMouseEvent* e) override;
    void mouseMoveEvent(QMouseEvent* e) override;
    void mouseReleaseEvent(QMouseEvent* e) override;
    void mouseDoubleClickEvent(QMouseEvent* e) override;
    void enterEvent(QEnterEvent* e) override;
    void leaveEvent(QEvent* e) override;

private:
    // Moves the pixels of r by (dx, dy) inside the image; the moved area.
    QRect MovePixels(const QRect& r, int32_t dx, int32_t dy);
    QRegion pending_;
};

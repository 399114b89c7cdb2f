/*
 * Draws a reduced picture of the whole desk into an image the caller supplies. Background and
 * white border go down first, then the visible placements' thumbnails in index order, and last the
 * red frame from PanoramaFrame, so it stays on top. Placements come through DeskPlacementHooks in
 * surface pixels; the origin and desk size in DIS turn them into box coordinates. Keyed clears
 * each thumbnail's key colour so that what lies beneath shows through.
 */
#include "mainwindow/draw/Panorama.h"

#include <QImage>
#include <QPainter>
#include <QTransform>
#include <algorithm>
#include <cmath>

#include "mainwindow/draw/Canvas.h"
#include "mainwindow/draw/DeskPaint.h"
#include "mainwindow/draw/DrawInfo.h"
#include "mainwindow/draw/ViewTransform.h"

namespace {

// A thumbnail with its key colour made transparent: black as it is, white
// once rotated (the rotation fills the corners white).
QImage Keyed(const QImage& thumb, double angle) {
    QImage img = thumb.convertToFormat(QImage::Format_ARGB32);
    QRgb key = qRgb(0, 0, 0);
    if (angle != 0) {
        QImage filled(img.size(), QImage::Format_ARGB32);
        filled.fill(Qt::white);
        {
            QPainter p(&filled);
            p.drawImage(0, 0, img);
        }
        QTransform t;
        t.rotateRadians(-angle);
        // Fast transformation picks whole source pixels; smoothing would blend edge colours that
        // no longer match the key exactly and would leave a fringe.
        img = filled.transformed(t, Qt::FastTransformation);
        QImage white(img.size(), QImage::Format_ARGB32);
        white.fill(Qt::white);
        QPainter p(&white);
        p.drawImage(0, 0, img);
        p.end();
        img = white;
        key = qRgb(255, 255, 255);
    }
    for (int y = 0; y < img.height(); ++y) {
        auto* line = reinterpret_cast<QRgb*>(img.scanLine(y));
        for (int x = 0; x < img.width(); ++x)
            if ((line[x] & 0xFFFFFF) == (key & 0xFFFFFF))
                line[x] = 0;
    }
    return img;
}

} // namespace

namespace meridal {

void PaintPanorama(QImage& box, int32_t w, int32_t h, uint32_t background) {
    // A box without pixels or a desk without a screen size leaves the image untouched, which also
    // keeps the divisions below from dividing by zero.
    if (box.isNull() || DIS.DeskWidthScreen <= 0 || DIS.DeskHeightScreen <= 0)
        return;
    const int bw = box.width(), bh = box.height();
    QPainter p(&box);
    p.fillRect(box.rect(), TColorToQColor(background));
    p.setPen(Qt::white);
    p.setBrush(Qt::NoBrush);
    p.drawRect(0, 0, bw - 1, bh - 1);
    // Each axis has its own scale: a box 200 wide for a desk of 1000 pixels gives 0.2, so a
    // placement at 300 that is 50 wide lands at 60, 10 wide.
    const double sx = double(bw) / DIS.DeskWidthScreen;
    const double sy = double(bh) / DIS.DeskHeightScreen;
    const auto& hooks = DeskPlacementHooks();
    if (hooks.Count && hooks.Get && hooks.Thumbnail) {
        const int32_t n = hooks.Count();
        for (int32_t i = 0; i < n; ++i) {
            DESK_PLACEMENT pl;
            if (!hooks.Get(i, &pl) || !pl.Exists || !pl.Visible)
                continue;
            // The thumbnail is borrowed from the placement; Keyed alters only its own copy.
            const QImage* thumb = hooks.Thumbnail(i);
            if (!thumb || thumb->isNull())
                continue;
            // Surface pixels back to the desk picture, then into the box.
            const QRect r = pl.ScreenRect.translated(-DIS.ScreenLeft, -DIS.ScreenTop);
            const QRectF target(r.left() * sx, r.top() * sy, (r.width()) * sx, (r.height()) * sy);
            if (target.width() <= 0 || target.height() <= 0)
                continue;
            p.drawImage(target, Keyed(*thumb, pl.Angle));
        }
    }
    const PANORAMA_FRAME f = PanoramaFrame(w, h, bw, bh);
    p.setPen(Qt::red);
    // A stroked rectangle covers its size plus the pen: the last pixels
    // drawn are right - 1 and bottom - 1.
    p.drawRect(f.left, f.top, std::max(0, f.right - 1 - f.left), std::max(0, f.bottom - 1 - f.top));
}

} // namespace meridal

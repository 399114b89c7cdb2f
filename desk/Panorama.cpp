#include "desk/Panorama.h"

#include <QImage>
#include <QPainter>
#include <QTransform>
#include <algorithm>
#include <cmath>
#include <vector>

#include "desk/Canvas.h"
#include "desk/DeskPaint.h"
#include "desk/DrawInfo.h"
#include "desk/ViewTransform.h"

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

// One thumbnail as it was drawn: where, which picture, at what angle.
struct DRAWN_THUMB {
    double x, y, w, h;
    qint64 image; // the thumbnail's cache key: it changes with every change of its pixels
    double angle;
    bool operator==(const DRAWN_THUMB&) const = default;
};

// The panorama without its view frame, and everything it was drawn from. A
// scroll moves only the frame, and keying and scaling every thumbnail again
// made each scroll step's panorama paint cost more than the step itself.
struct PANORAMA_LAYER {
    QSize size;
    QImage::Format format = QImage::Format_Invalid;
    uint32_t background = 0;
    int32_t deskWidth = 0, deskHeight = 0;
    std::vector<DRAWN_THUMB> thumbs;
    QImage picture;
};

PANORAMA_LAYER& CachedLayer() {
    static PANORAMA_LAYER layer;
    return layer;
}

} // namespace

namespace meridal {

void PaintPanorama(QImage& box, int32_t w, int32_t h, uint32_t background) {
    if (box.isNull() || DIS.DeskWidthScreen <= 0 || DIS.DeskHeightScreen <= 0)
        return;
    const int bw = box.width(), bh = box.height();
    const double sx = double(bw) / DIS.DeskWidthScreen;
    const double sy = double(bh) / DIS.DeskHeightScreen;
    std::vector<DRAWN_THUMB> thumbs;
    std::vector<const QImage*> images;
    const auto& hooks = DeskPlacementHooks();
    if (hooks.Count && hooks.Get && hooks.Thumbnail) {
        const int32_t n = hooks.Count();
        for (int32_t i = 0; i < n; ++i) {
            DESK_PLACEMENT pl;
            if (!hooks.Get(i, &pl) || !pl.Exists || !pl.Visible)
                continue;
            const QImage* thumb = hooks.Thumbnail(i);
            if (!thumb || thumb->isNull())
                continue;
            // Surface pixels back to the desk picture, then into the box.
            const QRect r = pl.ScreenRect.translated(-DIS.ScreenLeft, -DIS.ScreenTop);
            const DRAWN_THUMB d{r.left() * sx, r.top() * sy, r.width() * sx, r.height() * sy,
                                thumb->cacheKey(), pl.Angle};
            if (d.w <= 0 || d.h <= 0)
                continue;
            thumbs.push_back(d);
            images.push_back(thumb);
        }
    }
    PANORAMA_LAYER& layer = CachedLayer();
    if (layer.picture.isNull() || layer.size != box.size() || layer.format != box.format() ||
        layer.background != background || layer.deskWidth != DIS.DeskWidthScreen ||
        layer.deskHeight != DIS.DeskHeightScreen || layer.thumbs != thumbs) {
        QPainter p(&box);
        p.fillRect(box.rect(), TColorToQColor(background));
        p.setPen(Qt::white);
        p.setBrush(Qt::NoBrush);
        p.drawRect(0, 0, bw - 1, bh - 1);
        for (size_t i = 0; i < thumbs.size(); ++i) {
            const DRAWN_THUMB& d = thumbs[i];
            p.drawImage(QRectF(d.x, d.y, d.w, d.h), Keyed(*images[i], d.angle));
        }
        p.end();
        layer.size = box.size();
        layer.format = box.format();
        layer.background = background;
        layer.deskWidth = DIS.DeskWidthScreen;
        layer.deskHeight = DIS.DeskHeightScreen;
        layer.thumbs = std::move(thumbs);
        layer.picture = box.copy();
    } else {
        QPainter p(&box);
        p.setCompositionMode(QPainter::CompositionMode_Source);
        p.drawImage(0, 0, layer.picture);
    }
    const PANORAMA_FRAME f = PanoramaFrame(w, h, bw, bh);
    QPainter p(&box);
    p.setPen(Qt::red);
    // A stroked rectangle covers its size plus the pen: the last pixels
    // drawn are right - 1 and bottom - 1.
    p.drawRect(f.left, f.top, std::max(0, f.right - 1 - f.left), std::max(0, f.bottom - 1 - f.top));
}

} // namespace meridal

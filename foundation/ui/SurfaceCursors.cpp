#include "foundation/ui/SurfaceCursors.h"

#include <QBitmap>
#include <QPainter>
#include <QPen>

namespace {

QCursor OwnCursor(bool filled) {
    QBitmap shape(32, 32), mask(32, 32);
    shape.fill(Qt::color0);
    mask.fill(Qt::color0);
    for (QBitmap* b : {&shape, &mask}) {
        QPainter p(b);
        p.setPen(Qt::color1);
        p.drawLine(15, 0, 15, 31);
        p.drawLine(0, 15, 31, 15);
        if (filled)
            p.fillRect(18, 18, 8, 8, Qt::color1);
        else
            p.drawRect(18, 18, 10, 8);
    }
    return QCursor(shape, mask, 15, 15);
}

// The region cursor of the preview window: a cross with a dashed frame, a
// bar through the frame when the region is excluded.
QCursor RegionCursor(bool exclude) {
    QBitmap shape(32, 32), mask(32, 32);
    shape.fill(Qt::color0);
    mask.fill(Qt::color0);
    for (QBitmap* b : {&shape, &mask}) {
        QPainter p(b);
        p.setPen(QPen(Qt::color1, 1, Qt::DashLine));
        p.drawRect(18, 18, 11, 9);
        p.setPen(Qt::color1);
        p.drawLine(15, 0, 15, 31);
        p.drawLine(0, 15, 31, 15);
        if (exclude)
            p.drawLine(20, 22, 27, 22);
    }
    return QCursor(shape, mask, 15, 15);
}

} // namespace

// The cursor of a cursor id of the surface.
QCursor CursorForId(int32_t id) {
    switch (id) {
    case 11002:
        return QCursor(Qt::PointingHandCursor);
    case 11004:
        return QCursor(Qt::ArrowCursor);
    case 11005:
        return OwnCursor(true);
    case 11007:
        return RegionCursor(false);
    case 11008:
        return RegionCursor(true);
    case 11009:
        return OwnCursor(false);
    default:
        return QCursor(Qt::CrossCursor);
    }
}

#include "tooltables/ui/SettingPictures.h"

#include "foundation/Translate.h"

#include <QComboBox>
#include <QPainter>
#include <QPainterPath>

namespace meridal {

QComboBox* TranslatedList(QWidget* parent, const char* name, std::initializer_list<ListRow> rows) {
    auto* box = new QComboBox(parent);
    box->setObjectName(name);
    for (const ListRow& r : rows)
        box->addItem(GetTranslateString(r.id, r.english));
    return box;
}

namespace {

const QColor kBoard(40, 110, 60);
const QColor kCopper(200, 130, 50);
const QColor kPath(30, 30, 30);
const QColor kMark(220, 30, 30);
const QColor kHatch(90, 90, 200);

// Parallel lines across r, every step pixels.
void Hatch(QPainter& p, const QRectF& r, qreal step) {
    p.save();
    p.setClipRect(r);
    p.setPen(QPen(kHatch, 1));
    for (qreal x = r.left(); x <= r.right(); x += step)
        p.drawLine(QPointF(x, r.top()), QPointF(x, r.bottom()));
    p.restore();
}

void ProblemsAndForced(QPainter& p, const QRectF& r, int image) {
    // Two pads too close for the tool: the check marks the gap, the forced
    // insulation cuts through it.
    const qreal h = r.height() * 0.5;
    const QRectF left(r.left() + 6, r.center().y() - h / 2, r.width() * 0.35, h);
    const QRectF right(r.right() - 6 - r.width() * 0.35, left.top(), r.width() * 0.35, h);
    p.setPen(QPen(kPath, 1.5));
    p.setBrush(kCopper);
    p.drawRect(left);
    p.drawRect(right);
    const QPointF gapTop((left.right() + right.left()) / 2, left.top() - 4);
    const QPointF gapBottom(gapTop.x(), left.bottom() + 4);
    if (image >= 1) {
        p.setPen(QPen(kMark, 2));
        p.setBrush(Qt::NoBrush);
        p.drawEllipse(QRectF(gapTop.x() - 6, r.center().y() - 6, 12, 12));
    }
    if (image >= 2) {
        p.setPen(QPen(kPath, 2, Qt::DashLine));
        p.drawLine(gapTop, gapBottom);
    }
}

void Spikes(QPainter& p, const QRectF& r, int image) {
    // A track's isolation outline with a spike; removing spikes cuts it back
    // the more, the larger the size chosen.
    const qreal y = r.center().y() + 6;
    QPainterPath outline;
    outline.moveTo(r.left() + 4, y);
    const qreal tip = image == 0 ? 22 : 22 - 5 * image;
    outline.lineTo(r.center().x() - 8, y);
    outline.lineTo(r.center().x(), y - tip);
    outline.lineTo(r.center().x() + 8, y);
    outline.lineTo(r.right() - 4, y);
    p.setPen(QPen(kCopper, 5));
    p.drawLine(QPointF(r.left() + 4, y + 6), QPointF(r.right() - 4, y + 6));
    p.setPen(QPen(kPath, 1.5));
    p.setBrush(Qt::NoBrush);
    p.drawPath(outline);
    if (image == 0) {
        p.setPen(QPen(kMark, 2));
        p.drawEllipse(QPointF(r.center().x(), y - tip), 4, 4);
    }
}

void RuboutType(QPainter& p, const QRectF& r, int image) {
    // A pad; the full rubout clears all copper around it, the insulation
    // rubout a band along its outline.
    const QRectF pad(r.center().x() - 12, r.center().y() - 8, 24, 16);
    Hatch(p, image == 1 ? r.adjusted(3, 3, -3, -3) : pad.adjusted(-9, -9, 9, 9), 3);
    p.setPen(QPen(kPath, 1.5));
    p.setBrush(kCopper);
    p.drawRect(pad);
}

void MechanicalRubout(QPainter& p, const QRectF& r, int image) {
    // The board's outline: without the limit the whole area is cleared;
    // with it only inside, and the excluded region stays.
    const QRectF outline = r.adjusted(8, 7, -8, -7);
    Hatch(p, image == 0 ? r.adjusted(2, 2, -2, -2) : outline, 3);
    const QRectF region(outline.center().x() - 8, outline.center().y() - 7, 16, 14);
    if (image == 2)
        p.fillRect(region, Qt::white);
    p.setPen(QPen(kBoard, 2));
    p.setBrush(Qt::NoBrush);
    p.drawRect(outline);
    if (image == 2) {
        p.setPen(QPen(kMark, 1.5, Qt::DashLine));
        p.drawRect(region);
    }
}

} // namespace

SettingPicture::SettingPicture(QWidget* parent, Kind kind, int width, int height)
    : QWidget(parent), kind_(kind) {
    setFixedSize(width, height);
}

void SettingPicture::SetImage(int image) {
    if (image == image_)
        return;
    image_ = image;
    update();
}

void SettingPicture::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF r = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    p.fillRect(r, Qt::white);
    p.setPen(QPen(QColor(160, 160, 160), 1));
    p.drawRect(r);
    switch (kind_) {
    case Kind::ProblemsAndForced:
        ProblemsAndForced(p, r, image_);
        break;
    case Kind::Spikes:
        Spikes(p, r, image_);
        break;
    case Kind::RuboutType:
        RuboutType(p, r, image_);
        break;
    case Kind::MechanicalRubout:
        MechanicalRubout(p, r, image_);
        break;
    }
}

} // namespace meridal

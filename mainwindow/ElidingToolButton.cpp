#include "mainwindow/ElidingToolButton.h"

#include <QStyleOptionToolButton>
#include <QStylePainter>

#include <algorithm>

namespace meridal {

void ElidingToolButton::paintEvent(QPaintEvent*) {
    QStylePainter painter(this);
    QStyleOptionToolButton option;
    initStyleOption(&option);
    // What the frame, margins and icon take is what the whole caption's size
    // hint asks beyond the caption itself.
    const QFontMetrics& metrics = fontMetrics();
    const int frame = sizeHint().width() - metrics.horizontalAdvance(option.text);
    const int room = width() - frame;
    if (room < metrics.horizontalAdvance(option.text))
        option.text = metrics.elidedText(option.text, Qt::ElideRight, std::max(0, room));
    painter.drawComplexControl(QStyle::CC_ToolButton, option);
}

} // namespace meridal

/*
 * Draws the tool grids' cells and header captions by hand, with colours taken from the skin. The
 * cell painter asks the view for its current row at paint time, so picking needs no state per
 * cell. The header reserves height for two lines, then splits the model's caption at the newline
 * when it paints. Setting the sort mark only stores it and requests a repaint; no rows are sorted
 * here.
 */
#include "tooltables/ui/ToolGridPainting.h"

#include <QAbstractItemView>
#include <QPainter>
#include <QPolygon>

#include "foundation/ui/SkinColors.h"

namespace meridal {

QColor SkinColor(int which) {
    const uint32_t c = GetSkinColor(which); // 0x00BBGGRR
    // Red sits in the lowest byte, so 0x00FF8000 gives red 0, green 128, blue 255.
    return QColor(static_cast<int>(c & 0xFF), static_cast<int>((c >> 8) & 0xFF),
                  static_cast<int>((c >> 16) & 0xFF));
}

void ToolGridDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option,
                             const QModelIndex& index) const {
    const auto* view = qobject_cast<const QAbstractItemView*>(option.widget);
    // Only the row is compared, so a picked row is coloured in whichever column is painted.
    // Without an item view in the option, no row counts as current.
    const bool current = view && view->currentIndex().row() == index.row();
    QColor back = SkinColor(index.column() == 0 ? 2 : 1);
    QColor text = Qt::black;
    // Picking wins over the model's colour: a red text turns yellow while its row is picked.
    if (picking_ && current) {
        back = Qt::blue;
        text = Qt::yellow;
    } else if (const QVariant fore = index.data(Qt::ForegroundRole); fore.canConvert<QColor>()) {
        text = fore.value<QColor>();
    }
    painter->save();
    painter->fillRect(option.rect, back);
    painter->setPen(text);
    const QRect r = option.rect.adjusted(5, 4, 0, 0);
    painter->drawText(r, Qt::AlignLeft | Qt::AlignTop | Qt::TextSingleLine,
                      index.data(Qt::DisplayRole).toString());
    painter->restore();
}

ToolGridHeader::ToolGridHeader(QWidget* parent) : QHeaderView(Qt::Horizontal, parent) {
    setSectionsClickable(true);
    setHighlightSections(false);
    setDefaultAlignment(Qt::AlignCenter);
}

void ToolGridHeader::SetSortMark(int column, bool descending) {
    sortColumn_ = column;
    descending_ = descending;
    viewport()->update();
}

QSize ToolGridHeader::sectionSizeFromContents(int logicalIndex) const {
    QSize s = QHeaderView::sectionSizeFromContents(logicalIndex);
    // A font 16 pixels high gives at least 38; paintSection's inset of 2 at top and bottom leaves
    // 34 for the two lines.
    s.setHeight(std::max(s.height(), 2 * fontMetrics().height() + 6));
    return s;
}

void ToolGridHeader::paintSection(QPainter* painter, const QRect& rect, int logicalIndex) const {
    painter->save();
    painter->fillRect(rect, SkinColor(2));
    painter->setPen(Qt::gray);
    painter->drawRect(rect.adjusted(0, 0, -1, -1));
    QRect text = rect.adjusted(2, 2, -2, -2);
    if (logicalIndex == sortColumn_) {
        // Our own arrow: a small filled triangle, up for ascending.
        const int size = 7;
        const int x = rect.left() + 4;
        const int y = rect.center().y();
        QPolygon arrow;
        if (descending_)
            arrow << QPoint(x, y - size / 2) << QPoint(x + size, y - size / 2)
                  << QPoint(x + size / 2, y + size / 2);
        else
            arrow << QPoint(x, y + size / 2) << QPoint(x + size, y + size / 2)
                  << QPoint(x + size / 2, y - size / 2);
        painter->setBrush(Qt::black);
        painter->setPen(Qt::NoPen);
        painter->drawPolygon(arrow);
        // The caption is centred in what remains right of the arrow: with the section at 100, the
        // arrow spans 104 to 111 and the text area starts at 113.
        text.setLeft(x + size + 2);
    }
    // The arrow left the painter without a pen, and text needs one to appear.
    painter->setPen(Qt::black);
    const QString caption =
        model() ? model()->headerData(logicalIndex, Qt::Horizontal, Qt::DisplayRole).toString()
                : QString();
    const QStringList lines = caption.split('\n');
    // A caption such as "T\n" has an empty second line and is centred as a single line.
    if (lines.size() >= 2 && !lines[1].isEmpty()) {
        const int h = text.height() / 2;
        painter->drawText(QRect(text.left(), text.top(), text.width(), h),
                          Qt::AlignHCenter | Qt::AlignBottom, lines[0]);
        painter->drawText(QRect(text.left(), text.top() + h, text.width(), text.height() - h),
                          Qt::AlignHCenter | Qt::AlignTop, lines[1]);
    } else {
        painter->drawText(text, Qt::AlignCenter, lines.value(0));
    }
    painter->restore();
}

} // namespace meridal

/*
 * Lays out child items left to right and starts a new row when the next one no longer fits.
 * Measuring and placing share one walk, Arrange: heightForWidth runs it without moving anything,
 * setGeometry runs it again to position the items, so the reported height matches the rows drawn.
 * Hidden items, those whose isEmpty() is true, take neither space nor a gap. The layout owns its
 * items until takeAt hands one out.
 */
#include "foundation/ui/WrapLayout.h"

#include <QStyle>
#include <QWidget>

#include <algorithm>
#include <vector>

namespace meridal {

WrapLayout::WrapLayout(QWidget* parent) : QLayout(parent) {}

// The items are deleted here because the base destructor can no longer reach this class's takeAt;
// the loop ends when takeAt(0) returns null.
WrapLayout::~WrapLayout() {
    while (QLayoutItem* item = takeAt(0))
        delete item;
}

void WrapLayout::addItem(QLayoutItem* item) {
    items_.append(item);
}

int WrapLayout::count() const {
    return static_cast<int>(items_.size());
}

QLayoutItem* WrapLayout::itemAt(int index) const {
    return index >= 0 && index < items_.size() ? items_.at(index) : nullptr;
}

QLayoutItem* WrapLayout::takeAt(int index) {
    return index >= 0 && index < items_.size() ? items_.takeAt(index) : nullptr;
}

Qt::Orientations WrapLayout::expandingDirections() const {
    return {};
}

bool WrapLayout::hasHeightForWidth() const {
    return true;
}

int WrapLayout::heightForWidth(int width) const {
    // Arrange reads only the position and width of the area, so a zero height does no harm.
    return Arrange(QRect(0, 0, width, 0), false);
}

QSize WrapLayout::minimumSize() const {
    QSize size;
    for (const QLayoutItem* item : items_)
        if (!item->isEmpty())
            size = size.expandedTo(item->minimumSize().expandedTo(item->sizeHint()));
    const QMargins m = contentsMargins();
    return size + QSize(m.left() + m.right(), m.top() + m.bottom());
}

QSize WrapLayout::sizeHint() const {
    int width = 0, height = 0, shown = 0;
    for (const QLayoutItem* item : items_) {
        if (item->isEmpty())
            continue;
        const QSize s = item->sizeHint();
        width += s.width() + (shown++ ? HorizontalGap() : 0);
        height = std::max(height, s.height());
    }
    const QMargins m = contentsMargins();
    return QSize(width + m.left() + m.right(), height + m.top() + m.bottom());
}

void WrapLayout::setGeometry(const QRect& rect) {
    QLayout::setGeometry(rect);
    Arrange(rect, true);
}

int WrapLayout::Arrange(const QRect& rect, bool place) const {
    const QRect area = rect.marginsRemoved(contentsMargins());
    const int gapX = HorizontalGap(), gapY = VerticalGap();
    // One row at a time: its items, then each centred on the row's height.
    std::vector<QLayoutItem*> row;
    int y = area.y(), rowWidth = 0, rowHeight = 0;
    auto finishRow = [&] {
        int x = area.x();
        for (QLayoutItem* item : row) {
            // An item wider than the area is cut to its width. Heights of 20 and 30 in one row put
            // the lower item 5 pixels down.
            const QSize s = item->sizeHint().boundedTo(QSize(area.width(), rowHeight));
            if (place)
                item->setGeometry(QRect(QPoint(x, y + (rowHeight - s.height()) / 2), s));
            x += s.width() + gapX;
        }
        if (!row.empty())
            y += rowHeight + gapY;
        row.clear();
        rowWidth = rowHeight = 0;
    };
    for (QLayoutItem* item : items_) {
        if (item->isEmpty())
            continue;
        const QSize s = item->sizeHint();
        // The first item of a row is accepted whatever its width, so no row is left empty. With
        // width 100 and gap 6, items of 40 and 50 take 96; a third of 30 would need 132 and wraps.
        if (!row.empty() && rowWidth + gapX + s.width() > area.width())
            finishRow();
        rowWidth += (row.empty() ? 0 : gapX) + s.width();
        rowHeight = std::max(rowHeight, s.height());
        row.push_back(item);
    }
    // Must be read before finishRow clears the row: it tells whether a trailing gapY has to be
    // taken off again. With no visible item the result is just the top and bottom margins.
    const bool any = !row.empty() || y > area.y();
    finishRow();
    const QMargins m = contentsMargins();
    return (any ? y - gapY : y) - rect.y() + m.bottom();
}

int WrapLayout::HorizontalGap() const {
    if (spacing() >= 0)
        return spacing();
    // A negative spacing() means none was set, so the style decides; 6 pixels stand in when there
    // is no parent or the style gives a negative value.
    const QWidget* w = parentWidget();
    const int gap =
        w ? w->style()->pixelMetric(QStyle::PM_LayoutHorizontalSpacing, nullptr, w) : -1;
    return gap >= 0 ? gap : 6;
}

int WrapLayout::VerticalGap() const {
    if (spacing() >= 0)
        return spacing();
    const QWidget* w = parentWidget();
    const int gap = w ? w->style()->pixelMetric(QStyle::PM_LayoutVerticalSpacing, nullptr, w) : -1;
    return gap >= 0 ? gap : 6;
}

} // namespace meridal

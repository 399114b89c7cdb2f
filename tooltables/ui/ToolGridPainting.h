#pragma once
// The look the tool grids share: cells painted in the skin's face colour
// (column 0 and the header in its shadow colour) with the text 5 pixels in
// and 4 down, a picked row yellow on blue, red text where a model asks for
// it (Qt::ForegroundRole), and two-line header captions (name over unit,
// centred) with an optional sort arrow at the left.
//
// Thread safety: user-interface thread.

#include <QHeaderView>
#include <QStyledItemDelegate>

namespace meridal {

// The skin colour (1 face, 2 shadow) as a QColor.
QColor SkinColor(int which);

class ToolGridDelegate : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;
    // In picking mode the current row is drawn yellow on blue.
    void SetPicking(bool on) { picking_ = on; }
    void paint(QPainter* painter, const QStyleOptionViewItem& option,
               const QModelIndex& index) const override;

private:
    bool picking_ = false;
};

// Header captions come from the model's DisplayRole as "name\nunit".
class ToolGridHeader : public QHeaderView {
public:
    explicit ToolGridHeader(QWidget* parent);
    // The column with the sort arrow (-1 none) and its direction.
    void SetSortMark(int column, bool descending);
    int SortMarkColumn() const { return sortColumn_; }

protected:
    void paintSection(QPainter* painter, const QRect& rect, int logicalIndex) const override;
    QSize sectionSizeFromContents(int logicalIndex) const override;

private:
    int sortColumn_ = -1;
    bool descending_ = false;
};

} // namespace meridal

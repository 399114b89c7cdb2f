#pragma once
// The list box of project tools (rows whose text is the project tool id in
// decimal) and the drawing of one row: tool-holder picture, tool name, two
// description lines and the value columns (speed, feed, plunge, tool number,
// depth) from the row's right edge.
//
// Thread safety: user-interface thread only.

#include <cstdint>
#include <functional>

#include <QStyledItemDelegate>

class QListWidget;
class QPainter;
class QRect;

// Replaces the rows with the ids of the current project's tools and selects
// the first row.
void FillListBoxProjectTools(QListWidget* list);
// The id of a row (-2: the selected row); 0 when there is no such row.
uint32_t GetToolID(QListWidget* list, int row);

// Widths and heights of the value columns; a width of 0 leaves a column out.
struct PROJECT_TOOL_COLUMNS {
    int depthW = 0, depthH = 0;
    int slotW = 0, slotH = 0;
    int speedW = 0, speedH = 0;
    int feedW = 0, feedH = 0;
    int plungeW = 0, plungeH = 0;
};

// Draws row (-2: the selected row) of list into rect; the pictures are the
// program's own tool-holder drawings.
void ListBoxProjectTools_DrawItem(QPainter* painter, QListWidget* list, int row, const QRect& rect,
                                  bool selected, const PROJECT_TOOL_COLUMNS& columns);

namespace meridal {
// Draws the rows of a project-tool list through ListBoxProjectTools_DrawItem
// with the columns that columns() gives at paint time.
class ProjectToolsDelegate : public QStyledItemDelegate {
public:
    ProjectToolsDelegate(QListWidget* list, std::function<PROJECT_TOOL_COLUMNS()> columns);
    void paint(QPainter* painter, const QStyleOptionViewItem& option,
               const QModelIndex& index) const override;
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;

private:
    QListWidget* list_;
    std::function<PROJECT_TOOL_COLUMNS()> columns_;
};
} // namespace meridal

#pragma once
// The list box of project tools (rows whose text is the project tool id in
// decimal) and the drawing of one row: tool-holder picture, tool name, two
// description lines and the value columns (speed, feed, plunge, tool number,
// depth) from the row's right edge.
//
// Thread safety: user-interface thread only.

#include <cstdint>
#include <functional>
#include <initializer_list>
#include <string>
#include <vector>

#include <QStyledItemDelegate>

class QComboBox;
class QListWidget;
class QString;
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
// The editors of a project-tool row.
// A typed or chosen depth in inches: a bracketed text (the job default)
// reads 0, else mil or mm by the unit mode.
double ReadProjectToolDepth(const QString& text);
// Clears box and fills it with the tool's default text (when not empty),
// then a standard list.
void FillComboWithDefault(QComboBox* box, const QString& defaultText,
                          const std::vector<std::string>& list);
// The four value editors of a project-tool row and the texts they showed
// when the row's tool was loaded (depth, speed, plunge rate, feed rate).
struct PROJECT_TOOL_EDITORS {
    QComboBox* depth = nullptr;
    QComboBox* speed = nullptr;
    QComboBox* plunge = nullptr;
    QComboBox* feed = nullptr;
};
// Keeps what the editors show now in loaded[4] (after a tool was loaded).
void RememberProjectToolTexts(const PROJECT_TOOL_EDITORS& editors, QString* loaded);
// How the speed, plunge and feed editors are read back: through the value
// lists (a list text gives its row's value; a typed number is snapped to a
// row within 0.05 and held to the machine's limits), or as typed (only the
// unit shown converted to inch/min; a bracketed default reads 0).
enum class ProjectToolRates { FromLists, AsTyped };
// Stores into the tool behind id only the values whose text the user changed
// since; only a changed depth spreads to like tools (with spreadDepth).
// Looking at a row thus changes no tool. False when id names no tool.
bool StoreProjectToolEdits(uint32_t id, const PROJECT_TOOL_EDITORS& editors, const QString* loaded,
                           bool spreadDepth, ProjectToolRates rates = ProjectToolRates::FromLists);

// Lays the boxes, given from the right, right-aligned over the current row
// of list and vertically centred. A box shows only while it lies inside the
// list (wholeInside) or its top does. Returns the list's top row; -1, with
// every box hidden, when no row is current.
int PlaceComboBoxesOnRow(QListWidget* list, std::initializer_list<QComboBox*> fromRight,
                         bool wholeInside);

// Draws the rows of a project-tool list through ListBoxProjectTools_DrawItem
// with the columns that columns() gives at paint time.
class ProjectToolsDelegate : public QStyledItemDelegate {
public:
    ProjectToolsDelegate(QListWidget* list, std::function<PROJECT_TOOL_COLUMNS()> columns);
    void paint(QPainter* painter, const QStyleOptionViewItem& option,
               const QModelIndex& index) const override;
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    // The row's name and both description lines whole: the value boxes laid
    // over the selected row, and a narrow window, cover their ends.
    bool helpEvent(QHelpEvent* event, QAbstractItemView* view, const QStyleOptionViewItem& option,
                   const QModelIndex& index) override;

private:
    QListWidget* list_;
    std::function<PROJECT_TOOL_COLUMNS()> columns_;
};
} // namespace meridal

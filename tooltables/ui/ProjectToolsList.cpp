/*
 * Fills, draws and edits the list of project tools. Rows hold only a tool id as text; drawing,
 * tooltips and storing turn it back into a number and fetch the tool's current data by that id, so
 * a repaint shows stored changes without refilling the list. For editing, value boxes are placed
 * over the current row, their texts are remembered after loading, and a later store compares
 * against those texts to write only what differs. The remembering must therefore come after the
 * boxes are filled and before the user types.
 */
#include "tooltables/ui/ProjectToolsList.h"

#include <algorithm>
#include <charconv>
#include <string>
#include <utility>

#include <QComboBox>
#include <QAbstractItemView>
#include <QFontMetrics>
#include <QHelpEvent>
#include <QListWidget>
#include <QPainter>
#include <QPainterPath>
#include <QToolTip>

#include "tooltables/NumberText.h"
#include "tooltables/ProjectTools.h"
#include "tooltables/ValueLists.h"
#include "tooltables/ui/ValueComboBoxes.h"

namespace {

constexpr int kPictureWidth = 24;
constexpr int kPictureHeight = 32;
constexpr int kNoSlotPicture = 28; // the picture of a tool without a changer slot

// The tool-holder picture: a collet over a shank, numbered by the changer
// slot; the picture of a tool without a slot is drawn grey and unnumbered.
void DrawToolHolder(QPainter* p, int x, int y, int image) {
    // The saved state keeps the antialiasing, pen and brush set here from reaching the row's
    // texts, which the same painter draws next.
    p->save();
    p->setRenderHint(QPainter::Antialiasing, true);
    const bool slot = image != kNoSlotPicture;
    const QColor body = slot ? QColor(70, 90, 160) : QColor(140, 140, 140);
    p->setPen(QPen(body.darker(150), 1));
    p->setBrush(body);
    QPainterPath collet;
    collet.moveTo(x + 2, y + 2);
    collet.lineTo(x + kPictureWidth - 2, y + 2);
    collet.lineTo(x + kPictureWidth - 6, y + 16);
    collet.lineTo(x + 6, y + 16);
    collet.closeSubpath();
    p->drawPath(collet);
    p->setBrush(body.lighter(140));
    p->drawRect(QRectF(x + kPictureWidth / 2.0 - 2, y + 16, 4, kPictureHeight - 18));
    if (slot) {
        p->setPen(Qt::white);
        p->drawText(QRect(x, y + 2, kPictureWidth, 14), Qt::AlignCenter, QString::number(image));
    }
    p->restore();
}

// Draws one value column, centred vertically in the row. A height of 0 or less takes the full row
// height; in a row 38 high, a height of 24 starts 7 pixels below the row's top. The background is
// filled first so that a long description running under the column is covered.
void DrawCell(QPainter* p, const QRect& row, int left, int width, int height, const QColor& bg,
              const QColor& fg, const char* text) {
    const int h = height > 0 ? height : row.height();
    const QRect cell(left, row.top() + (row.height() - h) / 2, width, h);
    p->fillRect(cell, bg);
    p->setPen(fg);
    // Lowering only the top edge by 4 moves the centred text down by 2 pixels.
    p->drawText(cell.adjusted(0, 4, 0, 0), Qt::AlignLeft | Qt::AlignVCenter,
                QString::fromUtf8(text));
}

} // namespace

void FillListBoxProjectTools(QListWidget* list) {
    if (!list)
        return;
    list->setUpdatesEnabled(false);
    list->clear();
    for (const uint32_t id : meridal::ProjectToolIds())
        list->addItem(QString::number(id));
    // An empty project leaves no current row, and GetToolID then answers 0 for the selected row.
    if (list->count() > 0)
        list->setCurrentRow(0);
    list->setUpdatesEnabled(true);
}

uint32_t GetToolID(QListWidget* list, int row) {
    if (!list)
        return 0;
    // With nothing selected currentRow gives -1, which the range check below turns into 0.
    if (row == -2)
        row = list->currentRow();
    if (row < 0 || row >= list->count())
        return 0;
    const std::string text = list->item(row)->text().toStdString();
    uint32_t id = 0;
    const auto r = std::from_chars(text.data(), text.data() + text.size(), id);
    // Text that doesn't start with a number, or one too large for 32 bits, gives 0, the same
    // answer as a missing row.
    return r.ec == std::errc() ? id : 0;
}

void ListBoxProjectTools_DrawItem(QPainter* p, QListWidget* list, int row, const QRect& rect,
                                  bool selected, const PROJECT_TOOL_COLUMNS& c) {
    if (!p || !list)
        return;
    const uint32_t id = GetToolID(list, row);
    const QColor bg = selected ? QColor(86, 118, 243) : list->palette().color(QPalette::Base);
    const QColor fg = selected ? QColor(Qt::yellow) : QColor(Qt::black);
    p->save();
    // Filled before the lookup, so a row whose id names no tool still gets its background and
    // selection colour.
    p->fillRect(rect, bg);
    MAIN_TOOL_TABLE_STRUCT tool{};
    int32_t slot = 0;
    if (!GetToolProperties(id, &tool, slot, nullptr)) {
        p->restore();
        return;
    }
    DrawToolHolder(p, rect.left() + 2, rect.top() + 3, slot != 0 ? slot : kNoSlotPicture);
    const int textLeft = rect.left() + 2 + kPictureWidth + 8;
    const QFontMetrics fm(p->font());
    p->setPen(fg);
    p->drawText(QPoint(textLeft, rect.top() + 6 + fm.ascent()),
                QString::fromUtf8(meridal::ProjectToolName(id).c_str()));
    // The tool's two text lines, in a column past the widest name.
    const int descLeft = textLeft + fm.horizontalAdvance(QStringLiteral("Marking Drill T0")) + 14;
    p->drawText(QPoint(descLeft, rect.top() + 1 + fm.ascent()),
                QString::fromUtf8(meridal::ToolDescription(&tool, 1).c_str()));
    p->drawText(QPoint(descLeft, rect.top() + 1 + fm.height() + fm.ascent()),
                QString::fromUtf8(meridal::ToolDescription(&tool, 2).c_str()));

    const QColor maroon(128, 0, 0), navy(0, 0, 128);
    // One buffer serves all the value columns, since each text is drawn before the next is
    // formatted.
    char text[64];
    // QRect::right() is the last pixel inside, hence the 1. Each column's left edge is this value
    // less its own width, the widths of the columns to its right and a margin of 4. With right
    // 600, depth 80, slot 40 and plunge 60 wide, depth starts at 516, slot at 476 and plunge at
    // 416. A column left out has width 0 and so takes no room.
    const int right = rect.right() + 1;
    if (c.speedW > 0)
        DrawCell(p, rect, right - (c.depthW + c.slotW + c.speedW + c.feedW + c.plungeW) - 4,
                 c.speedW, c.speedH, bg, maroon, SetComboBoxSpeedRPM_Str_Ex(text, tool.speed, id));
    if (c.feedW > 0)
        DrawCell(p, rect, right - (c.depthW + c.slotW + c.feedW + c.plungeW) - 4, c.feedW, c.feedH,
                 bg, maroon, SetComboBoxFeedRate_Str_Ex(text, tool.FeedRate, id));
    if (c.plungeW > 0)
        DrawCell(p, rect, right - (c.depthW + c.slotW + c.plungeW) - 4, c.plungeW, c.plungeH, bg,
                 maroon, SetComboBoxPlungeRate_Str_Ex(text, tool.PlungeRate, id));
    if (c.slotW > 0) {
        const std::string t = "T" + std::to_string(meridal::ShownToolNumber(id));
        DrawCell(p, rect, right - (c.depthW + c.slotW) - 4, c.slotW, c.slotH, bg, navy, t.c_str());
    }
    if (c.depthW > 0)
        DrawCell(p, rect, right - c.depthW - 4, c.depthW, c.depthH, bg, maroon,
                 SetComboBoxPenetrationDepth_Str_Ex(text, tool.PDZ, id));
    p->restore();
}

namespace meridal {

ProjectToolsDelegate::ProjectToolsDelegate(QListWidget* list,
                                           std::function<PROJECT_TOOL_COLUMNS()> columns)
    : QStyledItemDelegate(list), list_(list), columns_(std::move(columns)) {}

void ProjectToolsDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option,
                                 const QModelIndex& index) const {
    const bool selected = (option.state & QStyle::State_Selected) != 0;
    // Without a columns function all widths are 0, and only the picture, name and description are
    // drawn.
    ListBoxProjectTools_DrawItem(painter, list_, index.row(), option.rect, selected,
                                 columns_ ? columns_() : PROJECT_TOOL_COLUMNS{});
}

bool ProjectToolsDelegate::helpEvent(QHelpEvent* event, QAbstractItemView* view,
                                     const QStyleOptionViewItem& option, const QModelIndex& index) {
    if (!event || event->type() != QEvent::ToolTip || !index.isValid())
        return QStyledItemDelegate::helpEvent(event, view, option, index);
    const uint32_t id = GetToolID(list_, index.row());
    MAIN_TOOL_TABLE_STRUCT tool{};
    int32_t slot = 0;
    if (!GetToolProperties(id, &tool, slot, nullptr))
        return QStyledItemDelegate::helpEvent(event, view, option, index);
    QString text = QString::fromUtf8(meridal::ProjectToolName(id).c_str());
    // Blank description lines are skipped, so the tooltip has no empty lines.
    for (int line : {1, 2}) {
        const QString part =
            QString::fromUtf8(meridal::ToolDescription(&tool, line).c_str()).trimmed();
        if (!part.isEmpty())
            text += QLatin1Char('\n') + part;
    }
    QToolTip::showText(event->globalPos(), text, view);
    return true;
}

QSize ProjectToolsDelegate::sizeHint(const QStyleOptionViewItem& option, const QModelIndex&) const {
    const QFontMetrics fm(option.font);
    // The row must hold the picture with 6 pixels to spare and two text lines with 8. A font
    // height of 13 needs 34, so the picture's 38 wins; a height of 18 gives 44.
    return QSize(200, std::max(kPictureHeight + 6, 2 * fm.height() + 8));
}

} // namespace meridal

namespace meridal {

namespace {
// The number an editor holds in the unit it shows; text that is no number,
// such as a bracketed default, reads 0 (the job's default).
double TypedNumber(const QString& text) {
    const std::string s = text.trimmed().toStdString();
    // Only a bracket at the start marks a default: "(0.063)" reads 0, while "0.063" goes on to be
    // parsed.
    if (s.empty() || s[0] == '(')
        return 0;
    return LeadingNumber(s.c_str());
}
} // namespace

double ReadProjectToolDepth(const QString& text) {
    return GetComboBoxPenetrationDepth_Ex2(TypedNumber(text));
}

void FillComboWithDefault(QComboBox* box, const QString& defaultText,
                          const std::vector<std::string>& list) {
    box->clear();
    // With a default text the standard list starts at index 1, without one at index 0.
    if (!defaultText.isEmpty())
        box->addItem(defaultText);
    for (const std::string& t : list)
        box->addItem(QString::fromUtf8(t.c_str()));
}

// The order depth, speed, plunge, feed is the one StoreProjectToolEdits compares by, and loaded
// needs room for all four.
void RememberProjectToolTexts(const PROJECT_TOOL_EDITORS& e, QString* loaded) {
    loaded[0] = e.depth->currentText();
    loaded[1] = e.speed->currentText();
    loaded[2] = e.plunge->currentText();
    loaded[3] = e.feed->currentText();
}

// Works on one copy of the tool that gathers the changes, writing it back after each changed
// field. When no text differs nothing is written, yet the result is still true because the tool
// exists. The remembered texts aren't updated here, so a second call without
// RememberProjectToolTexts stores the same edits again.
bool StoreProjectToolEdits(uint32_t id, const PROJECT_TOOL_EDITORS& e, const QString* loaded,
                           bool spreadDepth, ProjectToolRates rates) {
    MAIN_TOOL_TABLE_STRUCT t{};
    int32_t slot = 0;
    if (!GetToolProperties(id, &t, slot, nullptr))
        return false;
    if (e.depth->currentText() != loaded[0]) {
        t.PDZ = ReadProjectToolDepth(e.depth->currentText());
        // Depth has a write of its own because it alone may spread; the writes below pass false,
        // so a new speed or rate stays with this tool.
        SetToolProperties(id, &t, spreadDepth);
    }
    const bool typed = rates == ProjectToolRates::AsTyped;
    double v = 0;
    if (e.speed->currentText() != loaded[1]) {
        if (typed)
            v = GetComboBoxSpeedRPM_Ex(TypedNumber(e.speed->currentText()));
        else
            GetComboBoxSpeedRPM(e.speed, &v);
        t.speed = v;
        SetToolProperties(id, &t, false);
    }
    if (e.plunge->currentText() != loaded[2]) {
        if (typed)
            v = GetComboBoxPlungeRate_Ex(TypedNumber(e.plunge->currentText()));
        else
            GetComboBoxPlungeRate(e.plunge, &v);
        t.PlungeRate = v;
        SetToolProperties(id, &t, false);
    }
    if (e.feed->currentText() != loaded[3]) {
        if (typed)
            v = GetComboBoxFeedRate_Ex(TypedNumber(e.feed->currentText()));
        else
            GetComboBoxFeedRate(e.feed, &v);
        t.FeedRate = v;
        SetToolProperties(id, &t, false);
    }
    return true;
}

// Uses the same margin of 4 as the drawn columns. With the row ending at 600 and boxes 80 and 60
// wide, they land at 516 and 456. Positions are in viewport coordinates, so the boxes line up only
// if their parent has that origin. The row moves with scrolling, which makes a new call necessary
// after it.
int PlaceComboBoxesOnRow(QListWidget* list, std::initializer_list<QComboBox*> fromRight,
                         bool wholeInside) {
    const int row = list->currentRow();
    if (row < 0 || row >= list->count()) {
        for (QComboBox* box : fromRight)
            box->hide();
        return -1;
    }
    const QRect r = list->visualItemRect(list->item(row));
    const int viewHeight = list->viewport()->height();
    int sum = 0;
    for (QComboBox* box : fromRight) {
        sum += box->width();
        const int top = r.top() + (r.height() - box->height()) / 2;
        box->move(r.right() + 1 - sum - 4, top);
        // In a view 100 high, a box 24 high at top 80 would end at 104: it is hidden with
        // wholeInside and shown without. A box starting above the view is hidden either way.
        box->setVisible(top >= 0 &&
                        (wholeInside ? top + box->height() < viewHeight : top < viewHeight));
    }
    const QModelIndex topIndex = list->indexAt(QPoint(1, 1));
    // The top row lets a caller notice that the list has scrolled since the last placing.
    return topIndex.isValid() ? topIndex.row() : -1;
}

} // namespace meridal

/*
 * Edits eight tool slots in an array that the caller owns and that must outlive the dialog;
 * changes are written into it directly. Selecting a row first stores the editor's tool into its
 * slot, then loads the newly selected one. Edits made in between arrive as queued signals that
 * store the tool and repaint the list. The rows are painted from the array each time, so a repaint
 * is enough to show a change. A derived class supplies the Set command, which the editor's close
 * request runs.
 */
#include "tooltables/ui/ToolSlotsDialog.h"

#include <cmath>
#include <cstdio>

#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>
#include <QStyledItemDelegate>
#include <QVBoxLayout>

#include "foundation/Translate.h"
#include "settings/SettingsGlobals.h"
#include "tooltables/NumberText.h"
#include "tooltables/ProjectTools.h"
#include "tooltables/ToolDepth.h"
#include "tooltables/ToolSettingsRules.h"
#include "tooltables/ui/FrameSingleTool.h"

namespace meridal {
namespace {

// Used for both the delegate's size hint and the list's fixed height, so that eight rows fit
// without scrolling: 8 * 30 + 4 = 244 pixels. Change the height here only.
constexpr int kRowHeight = 30;

std::string DiameterColumn(double inches) {
    if (ModeUnits == 1)
        return FixedText(std::floor(inches * 25.4 * 1000.0 + 0.5) / 1000.0, 3) + " mm";
    return FixedText(std::floor(inches * 1000.0 * 10.0 + 0.5) / 10.0, 1) + " mil";
}

// Hands the painting to the dialog, which has the slot records; the item's own text is not drawn.
// The delegate is a child of the list and the list a child of the dialog, so host_ stays valid
// while rows are painted.
class SlotDelegate : public QStyledItemDelegate {
public:
    SlotDelegate(QObject* parent, const ToolSlotsDialog* host)
        : QStyledItemDelegate(parent), host_(host) {}
    void paint(QPainter* painter, const QStyleOptionViewItem& option,
               const QModelIndex& index) const override {
        host_->DrawRow(*painter, option.rect, index.row(),
                       (option.state & QStyle::State_Selected) != 0);
    }
    QSize sizeHint(const QStyleOptionViewItem&, const QModelIndex&) const override {
        return {200, kRowHeight};
    }

private:
    const ToolSlotsDialog* host_;
};

} // namespace

ToolSlotList::ToolSlotList(QWidget* parent, ToolSlotsDialog* host)
    : QListWidget(parent), host_(host) {}

void ToolSlotList::mousePressEvent(QMouseEvent* event) {
    // Must be read before the base class handles the press, because selecting a row runs
    // Synchronise and changes the shown slot. With slot 2 shown, a press on row 5 passes 2 here
    // while shown_ becomes 5, so the press selects and does not toggle.
    const int before = host_->ShownSlot();
    QListWidget::mousePressEvent(event);
    host_->ListBoxToolsMouseDown(static_cast<int>(event->position().x()), before);
}

void ToolSlotList::mouseDoubleClickEvent(QMouseEvent* event) {
    QListWidget::mouseDoubleClickEvent(event);
    host_->ListBoxToolsDblClick();
}

ToolSlotsDialog::ToolSlotsDialog(QWidget* owner, int32_t kind, int32_t jobMode,
                                 MAIN_TOOL_TABLE_STRUCT_EX* slotSet, const QString& heading)
    : QDialog(owner), slots_(slotSet), jobMode_(jobMode) {
    setModal(true);
    setWindowFlags(windowFlags() & ~Qt::WindowContextHelpButtonHint);
    auto* top = new QHBoxLayout(this);
    auto* left = new QVBoxLayout;
    auto* headRow = new QHBoxLayout;
    TntLabel2 = new QLabel(heading, this);
    TntLabel2->setObjectName("TntLabel2");
    TntLabelPenetrationDepth = new QLabel(
        ModeUnits == 1 ? GetTranslateString("[S306]", "Penetration Depth [mm]:")
                       : GetTranslateString("[S305]", "Penetration Depth [mil]:"),
        this);
    TntLabelPenetrationDepth->setObjectName("TntLabelPenetrationDepth");
    headRow->addWidget(TntLabel2);
    headRow->addStretch(1);
    headRow->addWidget(TntLabelPenetrationDepth);
    left->addLayout(headRow);
    ListBoxTools = new ToolSlotList(this, this);
    ListBoxTools->setObjectName("ListBoxTools");
    ListBoxTools->setItemDelegate(new SlotDelegate(ListBoxTools, this));
    ListBoxTools->setFixedHeight(8 * kRowHeight + 4);
    ListBoxTools->setMinimumWidth(520);
    QFont bold = ListBoxTools->font();
    bold.setBold(true);
    ListBoxTools->setFont(bold);
    left->addWidget(ListBoxTools);
    Settings = new QVBoxLayout;
    left->addLayout(Settings);
    left->addStretch(1);
    top->addLayout(left, 1);
    FrameSingleTool1 = new TFrameSingleTool(this);
    FrameSingleTool1->Init_Ex(kind);
    top->addWidget(FrameSingleTool1);

    // The items only provide eight rows to select; their texts are never painted.
    for (int i = 0; i < 8; ++i)
        ListBoxTools->addItem(QString::number(i));
    ListBoxTools->setCurrentRow(0);
    // The row handler is not connected yet, so the first slot has to be loaded by an explicit
    // call.
    Synchronise();

    // Queued, as the editor's notices arrive after its own handling ends.
    connect(FrameSingleTool1, &TFrameSingleTool::settingsChanged, this,
            [this] {
                StoreShown();
                ListBoxTools->viewport()->update();
            },
            Qt::QueuedConnection);
    connect(FrameSingleTool1, &TFrameSingleTool::diameterChanged, this,
            [this] {
                StoreShown();
                ListBoxTools->viewport()->update();
            },
            Qt::QueuedConnection);
    connect(FrameSingleTool1, &TFrameSingleTool::closeRequested, this, [this] { SetCommand(); },
            Qt::QueuedConnection);
    connect(ListBoxTools, &QListWidget::currentRowChanged, this, [this](int row) {
        // Row -1 means that nothing is current and leaves the editor as it is. A row already shown
        // is not loaded again.
        if (row >= 0 && row != shown_)
            Synchronise();
    });
}

// The editor's own ToolIndex picks the destination, not the list's selection, which may already
// have moved on when this runs. An index outside 0 to 7 means that no slot is being edited, and
// nothing is stored.
void ToolSlotsDialog::StoreShown() {
    if (FrameSingleTool1->ToolIndex >= 0 && FrameSingleTool1->ToolIndex < 8)
        FrameSingleTool1->Get(&slots_[FrameSingleTool1->ToolIndex]);
}

void ToolSlotsDialog::Synchronise() {
    // Storing has to come before loading, or the edits to the previous slot would be lost. Going
    // from slot 2 to slot 5 writes slots_[2], then shows slots_[5].
    StoreShown();
    int row = ListBoxTools->currentRow();
    if (row < 0 || row > 7)
        row = 0;
    shown_ = row;
    FrameSingleTool1->Set(&slots_[row], row);
}

void ToolSlotsDialog::ListBoxToolsMouseDown(int x, int shownBefore) {
    const int row = ListBoxTools->currentRow();
    if (row != shown_)
        Synchronise();
    // A press on another row only selects it.
    if (row == shown_ && row == shownBefore && row >= 0 && x >= 4 && x <= 22) {
        slots_[row].enabled = !slots_[row].enabled;
        ListBoxTools->viewport()->update();
    }
}

// A double click stands for the editor's select button and does nothing while that button is
// hidden or disabled.
void ToolSlotsDialog::ListBoxToolsDblClick() {
    if (FrameSingleTool1->TntSpeedButtonSelect->isVisible() &&
        FrameSingleTool1->TntSpeedButtonSelect->isEnabled())
        FrameSingleTool1->TntSpeedButtonSelectClick();
}

QString ToolSlotsDialog::DepthText(int row) const {
    if (row < 0 || row > 7)
        return {};
    // The depth the programs cut: the tool's override when it has one, else
    // what the job gives it (a bare override of 0 would read "0.0 mil" while
    // the programs cut the job's depth). Asked of a copy: the rule may note
    // the depth in the record it reads.
    GcodeModeScope mode(jobMode_);
    MAIN_TOOL_TABLE_STRUCT tool = slots_[row].tool;
    // The depth is in inches, as DiameterColumn expects: 0.063 reads "63.0 mil" or "1.600 mm".
    const double depth = Get_ToolATC_PenetrationDepth(&tool, -1, nullptr);
    return QString::fromUtf8(DiameterColumn(depth).c_str());
}

void ToolSlotsDialog::DrawRow(QPainter& p, const QRect& rect, int row, bool selected) const {
    if (row < 0 || row > 7)
        return;
    const MAIN_TOOL_TABLE_STRUCT_EX& slot = slots_[row];
    QColor text;
    if (selected) {
        p.fillRect(rect, QColor(86, 118, 243));
        text = slot.enabled ? QColor(255, 255, 0) : QColor(Qt::white);
    } else {
        p.fillRect(rect, ListBoxTools->palette().base());
        text = slot.enabled ? QColor(Qt::black) : QColor(192, 192, 192);
    }
    // On/off picture of our own: a lamp, lit when the slot takes part.
    const QRect lamp(rect.left() + 6, rect.top() + 5, 16, 20);
    p.setPen(QColor(60, 60, 60));
    p.setBrush(slot.enabled ? QColor(40, 200, 40) : QColor(170, 170, 170));
    p.drawRoundedRect(lamp, 4, 4);
    // Tool-holder picture: no changer slot in this system, the plain holder.
    const QRect holder(lamp.right() + 8, rect.top() + 5, 12, 20);
    p.setBrush(QColor(120, 120, 140));
    p.drawRect(holder);

    // The descriptions show the job's defaults; the G-code mode of the
    // program writer is put back afterwards.
    GcodeModeScope mode(jobMode_);
    p.setPen(text);
    const QFontMetrics fm = p.fontMetrics();
    // In a row starting at x 0, the lamp covers 6 to 21, the holder 29 to 40, and the text begins
    // at 48.
    int x = holder.right() + 8;
    const int baseline = rect.top() + 6 + fm.ascent();
    p.drawText(x, baseline, QStringLiteral("T%1:").arg(row));
    // Advances by a fixed sample, not by the drawn label, so the columns line up in all rows.
    x += fm.horizontalAdvance(QStringLiteral("T0: "));
    const int column = fm.horizontalAdvance(QStringLiteral("0.000 mm  "));
    const QString diameter = QString::fromUtf8(DiameterColumn(slot.tool.Diameter).c_str());
    // Right-aligns the diameter: its own width plus two spaces is taken off the column's end, so
    // the units stand under each other.
    p.drawText(x + column - fm.horizontalAdvance(diameter + "  "), baseline, diameter);
    x += column + 16;
    QFont small = p.font();
    small.setBold(false);
    p.setFont(small);
    const QFontMetrics sm = p.fontMetrics();
    const std::string line1 = ToolDescription2(&slot.tool, 1);
    const std::string line2 = ToolDescription2(&slot.tool, 2);
    p.drawText(x, rect.top() + 2 + sm.ascent(), QString::fromUtf8(line1.c_str()));
    p.drawText(x, rect.top() + 2 + sm.height() + sm.ascent(), QString::fromUtf8(line2.c_str()));
    // Starts the depth under its heading, which ends at the right of the row above the list. With
    // a viewport of 518 and a heading text of 150 pixels, that is 518 + 2 - 150 = 370. The label's
    // font is measured, as the heading is drawn in it.
    const int depthX = ListBoxTools->viewport()->width() + 2 -
                       TntLabelPenetrationDepth->fontMetrics().horizontalAdvance(
                           TntLabelPenetrationDepth->text());
    // The descriptions switched the painter to a lighter font; the depth goes back to the list's
    // bold one, which the baseline was computed for.
    p.setFont(ListBoxTools->font());
    p.drawText(depthX, baseline, DepthText(row));
}

} // namespace meridal

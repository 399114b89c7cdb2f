/*
 * Edits a private copy of the drill tool table in a grid, with one set of editor widgets laid over
 * the current row. Selecting or scrolling leads to DrawGridClick_Ex, which places the editors and
 * loads the row; editor signals lead to Edited, which writes the copy and counts the change.
 * Closing in done carries counted changes to the shared table. Three flags keep this consistent:
 * loading_ mutes editor signals, busy_ stops re-entry, and lastEdited_ names the row the editors
 * belong to. Form rows count from 1, array and model rows from 0.
 */
#include "tooltables/ui/FormDrillToolTable.h"

#include <cstring>

#include <QAbstractTableModel>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPushButton>
#include <QScrollBar>
#include <QTableView>
#include <QToolButton>
#include <QVBoxLayout>

#include "foundation/AskBox.h"
#include "foundation/Tarray.h"
#include "foundation/Translate.h"
#include "foundation/ui/FormBounds.h"
#include "appcore/BoardJobParams.h"
#include "appcore/Priority.h"
#include "settings/DrillToolTableGlobal.h"
#include "project/JobTools.h"
#include "tooltables/DiameterLists.h"
#include "tooltables/DrillToolTable.h"
#include "tooltables/MainToolTableRows.h"
#include "tooltables/ToolDialogRules.h"
#include "tooltables/ToolTypes.h"
#include "tooltables/ui/FormToolTable.h"
#include "tooltables/ui/ToolGridPainting.h"
#include "tooltables/ui/ValueComboBoxes.h"
#include "foundation/ui/TranslateControls.h"

TFormDrillToolTable* FormDrillToolTable = nullptr;

namespace meridal {
namespace {

constexpr int kMaxColumns = 9;
// Pixel widths by column. The first eight add up to 676 and the depth column brings the total to
// 740; the constructor derives the fixed dialog width from this sum.
constexpr int kWidths[kMaxColumns] = {36, 70, 115, 81, 76, 70, 73, 155, 64};
constexpr int kRowHeight = 25;

QString Tr(const char* id, const char* english) {
    return GetTranslateString(id, english);
}

// A tool picture of our own: a shank and a fluted body, grey when off.
class ToolPicture : public QWidget {
public:
    ToolPicture(QWidget* parent, bool vTool) : QWidget(parent), vTool_(vTool) {
        setFixedSize(40, 20);
    }
    void SetLit(bool lit) {
        lit_ = lit;
        update();
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const QColor c = lit_ ? QColor(40, 40, 40) : QColor(170, 170, 170);
        const int y = height() / 2;
        p.fillRect(QRect(2, y - 4, 16, 8), c);
        p.setPen(QPen(c, 2));
        QPolygon body;
        // The V tool is drawn as a triangle ending in a point, the other as a straight body with a
        // short tip.
        if (vTool_)
            body << QPoint(18, y - 4) << QPoint(36, y) << QPoint(18, y + 4);
        else
            body << QPoint(18, y - 3) << QPoint(34, y - 3) << QPoint(37, y) << QPoint(34, y + 3)
                 << QPoint(18, y + 3);
        p.drawPolygon(body);
    }

private:
    bool vTool_;
    bool lit_ = true;
};

} // namespace

// One shared instance, created on first use. An empty hook is allowed: the marking drill button
// then just refreshes the labels.
DRILL_TOOL_TABLE_DIALOG_HOOKS& DrillToolTableDialogHooks() {
    static DRILL_TOOL_TABLE_DIALOG_HOOKS hooks;
    return hooks;
}

// A read-only view of the form's row copy. It does not own the array and announces no inserted or
// removed rows, so the row count must stay fixed while the grid is shown. Edits go straight into
// the array, after which RowChanged or AllChanged must be called to repaint.
class DrillRowsModel : public QAbstractTableModel {
public:
    DrillRowsModel(Tarray* rows, int columns, QObject* parent)
        : QAbstractTableModel(parent), rows_(rows), columns_(columns) {}
    int rowCount(const QModelIndex& parent) const override {
        return parent.isValid() || !rows_ ? 0 : rows_->count;
    }
    int columnCount(const QModelIndex& parent) const override {
        return parent.isValid() ? 0 : columns_;
    }
    const DRILL_TOOL_INFO* At(int row) const {
        return rows_ ? static_cast<const DRILL_TOOL_INFO*>(rows_->GetDataPtr(row)) : nullptr;
    }
    QVariant data(const QModelIndex& index, int role) const override {
        const DRILL_TOOL_INFO* r = index.isValid() ? At(index.row()) : nullptr;
        if (!r)
            return {};
        // Column 1 turns red when the row's tool is too wide for its hole.
        if (role == Qt::ForegroundRole && index.column() == 1 && DrillToolTooWide(*r))
            return QColor(Qt::red);
        if (role != Qt::DisplayRole)
            return {};
        return QString::fromUtf8(DrillToolCellText(*r, index.column(), index.row() + 1).c_str());
    }
    QVariant headerData(int section, Qt::Orientation o, int role) const override {
        if (o != Qt::Horizontal || role != Qt::DisplayRole)
            return {};
        // A unit goes on a second header line; a column without one gets a single line.
        const auto [name, unit] = DrillToolHeader(section);
        return QString::fromUtf8((unit.empty() ? name : name + "\n" + unit).c_str());
    }
    void RowChanged(int row) { emit dataChanged(index(row, 0), index(row, columns_ - 1)); }
    void AllChanged() {
        // An empty table has no last row to build an index from, so no signal is sent.
        if (rowCount({}) > 0)
            emit dataChanged(index(0, 0), index(rowCount({}) - 1, columns_ - 1));
    }

private:
    Tarray* rows_;
    int columns_;
};

} // namespace meridal

using namespace meridal;

TFormDrillToolTable::TFormDrillToolTable(QWidget* owner) : QDialog(owner) {
    setObjectName("FormDrillToolTable");
    setWindowTitle(Tr("[15.001T]", "Drill Tool Table"));
    setModal(true);
    // 1
    set_cnc_Peck_RouteDepth(1);

    // 3: the private copy; a row without a tool gets a drill bit of its hole.
    rows_ = ArrayDrillToolTable ? CopyArray(ArrayDrillToolTable) : nullptr;
    // Without a shared table, or if copying gives nothing, an empty one is created, so the other
    // methods can use rows_ without a null test.
    if (!rows_)
        rows_ = NewDrillToolTable(kDrillToolTableGrowStep);
    bool countersink = false;
    for (int32_t i = 0; i < rows_->count; ++i) {
        auto* row = static_cast<DRILL_TOOL_INFO*>(rows_->GetDataPtr(i));
        if (!row)
            continue;
        // A tool filled in here counts as a change, so it reaches the shared table on closing even
        // if the user edits nothing.
        if (GiveDrillRowDefaultTool(row))
            ++changes_;
        countersink = countersink || row->tool.CounterSink != 0;
    }
    // 4
    columns_ = countersink ? 9 : 8;

    auto* layout = new QVBoxLayout(this);
    DrawGrid = new QTableView(this);
    DrawGrid->setObjectName("DrawGrid");
    DrawGrid->setHorizontalHeader(new ToolGridHeader(DrawGrid));
    // The model has to be set before the column widths, because the header has no sections to size
    // until then. The column count is fixed here for the life of the dialog.
    model_ = new DrillRowsModel(rows_, columns_, this);
    DrawGrid->setModel(model_);
    DrawGrid->setItemDelegate(new ToolGridDelegate(DrawGrid));
    DrawGrid->setSelectionBehavior(QAbstractItemView::SelectRows);
    DrawGrid->setSelectionMode(QAbstractItemView::SingleSelection);
    DrawGrid->setEditTriggers(QAbstractItemView::NoEditTriggers);
    DrawGrid->verticalHeader()->hide();
    DrawGrid->verticalHeader()->setDefaultSectionSize(kRowHeight);
    DrawGrid->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    DrawGrid->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    int gridWidth = 0;
    for (int c = 0; c < columns_; ++c) {
        DrawGrid->setColumnWidth(c, kWidths[c]);
        gridWidth += kWidths[c];
    }
    layout->addWidget(DrawGrid, 1);

    // The editors are children of the viewport, so the cell rectangles from visualRect can be used
    // as their geometry without conversion.
    QWidget* port = DrawGrid->viewport();
    TntSpeedButtonSelect = new QToolButton(port);
    TntSpeedButtonSelect->setObjectName("TntSpeedButtonSelect");
    const auto combo = [port](const char* name, bool editable) {
        auto* box = new QComboBox(port);
        box->setObjectName(name);
        box->setEditable(editable);
        if (editable)
            box->setCompleter(nullptr);
        return box;
    };
    ComboBoxDiameter = combo("ComboBoxDiameter", true);
    ComboBoxType = combo("ComboBoxType", false);
    ComboBoxFrezenk = combo("ComboBoxFrezenk", false);
    ComboBoxSpeedRPM = combo("ComboBoxSpeedRPM", true);
    ComboBoxPlungeRate = combo("ComboBoxPlungeRate", true);
    ComboBoxFeedRate = combo("ComboBoxFeedRate", true);
    EditComment = new QLineEdit(port);
    EditComment->setObjectName("EditComment");
    EditComment->setMaxLength(255);
    EditZ = new QLineEdit(port);
    EditZ->setObjectName("EditZ");

    // 5
    for (const COMBOBOX_LOOKUP_RECORD* r = cblt_Type_Drill; r->text; ++r)
        ComboBoxType->addItem(QString::fromUtf8(r->text), r->code);
    // The tool code is stored as item data, which lets LoadEditors find an entry by code and
    // Edited read the code back whatever the text says.
    for (const COMBOBOX_LOOKUP_RECORD* r = cblt_Type_Frezenk; r->text; ++r)
        ComboBoxFrezenk->addItem(QString::fromUtf8(r->text), r->code);
    FillComboBoxFeedRate(ComboBoxFeedRate, -1, false);
    FillComboBoxPlungeRate(ComboBoxPlungeRate, -1, false);
    FillComboBoxSpeedRPM(ComboBoxSpeedRPM, -1, false);
    FillComboBoxDiameter(ComboBoxDiameter);

    auto* tools = new QGridLayout;
    TntSpeedButtonDefaultDrillRouter = new QPushButton(Tr("[15.003T]", "Select default router tool"), this);
    TntSpeedButtonDefaultDrillRouter->setObjectName("TntSpeedButtonDefaultDrillRouter");
    TntSpeedButtonDefaultDrillRouter->setToolTip(Tr(
        "[15.003H]",
        "Select the default router tool used for drilling (usually for holes with diameters > 2mm)"));
    TntSpeedButtonApply = new QPushButton(Tr("[15.005T]", "Apply default router tool"), this);
    TntSpeedButtonApply->setObjectName("TntSpeedButtonApply");
    TntSpeedButtonApply->setToolTip(Tr(
        "[15.005H]", "Apply the default router tool for all holes with the same or larger diameter."));
    TntSpeedButtonResetDrillTools = new QPushButton(Tr("[15.004T]", "Reset drill table"), this);
    TntSpeedButtonResetDrillTools->setObjectName("TntSpeedButtonResetDrillTools");
    TntSpeedButtonResetDrillTools->setToolTip(
        Tr("[15.004H]", "Reset the drill tools to default diameters"));
    TntSpeedButtonToolTable = new QPushButton(Tr("[15.006T]", "Select"), this);
    TntSpeedButtonToolTable->setObjectName("TntSpeedButtonToolTable");
    TntSpeedButtonToolTable->setToolTip(Tr("[15.006H]", "Select tool from tool table"));
    TntLabel1 = new QLabel(Tr("[15.008T]", "default router:"), this);
    TntLabel1->setObjectName("TntLabel1");
    TntLabelDefaultRouter = new QLabel(this);
    TntLabelDefaultRouter->setObjectName("TntLabelDefaultRouter");
    PaintBoxDefRouter = new ToolPicture(this, false);
    PaintBoxDefRouter->setObjectName("PaintBoxDefRouter");
    TntCheckBoxSpotDrill = new QCheckBox(Tr("[15.010T]", "Enable Marking Drill "), this);
    TntCheckBoxSpotDrill->setObjectName("TntCheckBoxSpotDrill");
    TntSpeedButtonSpotDrill = new QPushButton(Tr("[15.009T]", "Marking Drill Tool"), this);
    TntSpeedButtonSpotDrill->setObjectName("TntSpeedButtonSpotDrill");
    TntSpeedButtonSpotDrill->setToolTip(Tr("[15.009H]", "Select Marking Drill Tool"));
    TntLabelSpotDrillInfo = new QLabel(this);
    TntLabelSpotDrillInfo->setObjectName("TntLabelSpotDrillInfo");
    PaintBoxSpotDrill = new ToolPicture(this, true);
    PaintBoxSpotDrill->setObjectName("PaintBoxSpotDrill");
    // Stops Enter, pressed while typing in an editor, from clicking one of these buttons.
    for (QPushButton* b : {TntSpeedButtonDefaultDrillRouter, TntSpeedButtonApply,
                           TntSpeedButtonResetDrillTools, TntSpeedButtonToolTable,
                           TntSpeedButtonSpotDrill})
        b->setAutoDefault(false);
    tools->addWidget(TntLabel1, 0, 0);
    tools->addWidget(PaintBoxDefRouter, 0, 1);
    tools->addWidget(TntLabelDefaultRouter, 0, 2, 1, 3);
    tools->addWidget(TntSpeedButtonDefaultDrillRouter, 1, 0, 1, 2);
    tools->addWidget(TntSpeedButtonApply, 1, 2);
    tools->addWidget(TntSpeedButtonResetDrillTools, 1, 3);
    tools->addWidget(TntSpeedButtonToolTable, 1, 4);
    tools->addWidget(TntCheckBoxSpotDrill, 2, 0);
    tools->addWidget(PaintBoxSpotDrill, 2, 1);
    tools->addWidget(TntLabelSpotDrillInfo, 2, 2, 1, 2);
    tools->addWidget(TntSpeedButtonSpotDrill, 2, 4);
    layout->addLayout(tools);
    // 2
    TntCheckBoxSpotDrill->setChecked(fSpotDrillEnabled != 0);

    // The width follows the columns; only the height may change.
    const int width = gridWidth + DrawGrid->verticalScrollBar()->sizeHint().width() +
                      2 * DrawGrid->frameWidth() + layout->contentsMargins().left() +
                      layout->contentsMargins().right();
    // Equal minimum and maximum lock the width. The vertical scroll bar is permanently on, so its
    // width is part of the sum.
    setMinimumWidth(width);
    setMaximumWidth(width);
    setMinimumHeight(128);
    resize(width, 400);

    // Connected after the boxes are filled, so filling them does not count as editing. The number
    // names the grid column; -3 marks the countersink type box, which shares column 3 with the
    // ordinary type box.
    connect(ComboBoxDiameter, &QComboBox::currentTextChanged, this, [this] { Edited(2); });
    connect(ComboBoxType, &QComboBox::currentIndexChanged, this, [this] { Edited(3); });
    connect(ComboBoxFrezenk, &QComboBox::currentIndexChanged, this, [this] { Edited(-3); });
    connect(ComboBoxSpeedRPM, &QComboBox::currentTextChanged, this, [this] { Edited(4); });
    connect(ComboBoxPlungeRate, &QComboBox::currentTextChanged, this, [this] { Edited(5); });
    connect(ComboBoxFeedRate, &QComboBox::currentTextChanged, this, [this] { Edited(6); });
    connect(EditComment, &QLineEdit::textChanged, this, [this] { Edited(7); });
    connect(EditZ, &QLineEdit::textChanged, this, [this] { Edited(8); });
    // A new current row reloads the editors, while scrolling only moves them and so leaves
    // half-typed text alone.
    connect(DrawGrid->selectionModel(), &QItemSelectionModel::currentRowChanged, this,
            [this] { DrawGridClick_Ex(false, false); });
    connect(DrawGrid->verticalScrollBar(), &QScrollBar::valueChanged, this,
            [this] { DrawGridClick_Ex(true, false); });
    connect(TntSpeedButtonSelect, &QToolButton::clicked, this,
            [this] { TntSpeedButtonToolTableClick(); });
    connect(TntSpeedButtonToolTable, &QPushButton::clicked, this,
            [this] { TntSpeedButtonToolTableClick(); });
    connect(TntSpeedButtonDefaultDrillRouter, &QPushButton::clicked, this,
            [this] { TntSpeedButtonDefaultDrillRouterClick(); });
    connect(TntSpeedButtonApply, &QPushButton::clicked, this, [this] { TntSpeedButtonApplyClick(); });
    connect(TntSpeedButtonResetDrillTools, &QPushButton::clicked, this,
            [this] { TntSpeedButtonResetDrillToolsClick(); });
    connect(TntSpeedButtonSpotDrill, &QPushButton::clicked, this,
            [this] { TntSpeedButtonSpotDrillClick(); });
    // Toggling only refreshes the controls; the setting itself is stored in done.
    connect(TntCheckBoxSpotDrill, &QCheckBox::toggled, this, [this] { UpdateButtons(); });

    // 6
    HideEditors();
    lastEdited_ = -1;
    UpdateButtons();
    // Saved bounds are read last among the size settings, so they can replace the default height
    // of 400.
    ReadDefaultBounds(this, "Drill Tool Table", false);
    TranslateControls(this, true);
}

// The global is cleared only if it still points here, so another instance's pointer survives. The
// row copy belongs to the form and is freed here.
TFormDrillToolTable::~TFormDrillToolTable() {
    if (FormDrillToolTable == this)
        FormDrillToolTable = nullptr;
    delete rows_;
}

int32_t TFormDrillToolTable::RowCount() const {
    return rows_->count;
}

// Takes a row from 1 to RowCount() and does not check it; row 1 is array index 0.
const DRILL_TOOL_INFO& TFormDrillToolTable::Row(int32_t row) const {
    return *static_cast<const DRILL_TOOL_INFO*>(rows_->GetDataPtr(row - 1));
}

// Valid only while lastEdited_ is at least 1; Edited checks this before calling.
DRILL_TOOL_INFO& TFormDrillToolTable::EditedRow() {
    return *static_cast<DRILL_TOOL_INFO*>(rows_->GetDataPtr(lastEdited_ - 1));
}

// Returns 0 when no cell is current, which callers test as "no row".
int32_t TFormDrillToolTable::CurrentRow() const {
    const QModelIndex i = DrawGrid->currentIndex();
    return i.isValid() ? i.row() + 1 : 0;
}

void TFormDrillToolTable::SetCurrentRow(int32_t row) {
    // Rows out of range are ignored. Column 1 is made current because column 0 is the one from
    // which DrawGridClick_Ex opens the tool table.
    if (row >= 1 && row <= RowCount())
        DrawGrid->setCurrentIndex(model_->index(row - 1, 1));
}

void TFormDrillToolTable::RowChanged(int32_t row) {
    if (row >= 1 && row <= RowCount())
        model_->RowChanged(row - 1);
}

// Rebuilds button states, labels and pictures from the global router and marking drill tools, so
// it must run after either of them changes.
void TFormDrillToolTable::UpdateButtons() {
    const bool valid = DefaultRouterValid(default_drill_router_mtt);
    TntSpeedButtonDefaultDrillRouter->setEnabled(RowCount() > 0);
    TntSpeedButtonApply->setEnabled(valid);
    TntLabelDefaultRouter->setEnabled(valid);
    TntLabelDefaultRouter->setText(QString::fromUtf8(DefaultRouterInfo(default_drill_router_mtt).c_str()));
    static_cast<ToolPicture*>(PaintBoxDefRouter)->SetLit(valid);
    const bool spot = TntCheckBoxSpotDrill->isChecked();
    TntSpeedButtonSpotDrill->setEnabled(spot);
    TntLabelSpotDrillInfo->setEnabled(spot);
    TntLabelSpotDrillInfo->setText(QString::fromUtf8(SpotDrillInfo(mtts_spotdrill_tool).c_str()));
    static_cast<ToolPicture*>(PaintBoxSpotDrill)->SetLit(spot);
    // The select button is visible only while the editors are on a row, so its visibility tells
    // whether there is a row to choose a tool for.
    TntSpeedButtonToolTable->setEnabled(TntSpeedButtonSelect->isVisible() &&
                                        TntSpeedButtonSelect->isEnabled());
}

void TFormDrillToolTable::HideEditors() {
    for (QWidget* w : std::initializer_list<QWidget*>{
             TntSpeedButtonSelect, ComboBoxDiameter, ComboBoxType, ComboBoxFrezenk,
             ComboBoxSpeedRPM, ComboBoxPlungeRate, ComboBoxFeedRate, EditComment, EditZ})
        w->hide();
}

// Fills the editors from a row, numbered from 1. Setting them fires the same signals as typing, so
// loading_ is held throughout; without it each assignment would come back through Edited as a user
// change.
void TFormDrillToolTable::LoadEditors(int32_t row) {
    DRILL_TOOL_INFO& r = *static_cast<DRILL_TOOL_INFO*>(rows_->GetDataPtr(row - 1));
    MAIN_TOOL_TABLE_STRUCT& t = r.tool;
    loading_ = true;
    TntSpeedButtonSelect->setText(QString(" #%1").arg(row));
    TntSpeedButtonSelect->raise();
    const QString diameter = QString::fromUtf8(DrillToolCellText(r, 2, row).c_str());
    // A diameter missing from the list gives index -1, and the text set next still shows it. The
    // order matters, since selecting an entry replaces the text.
    ComboBoxDiameter->setCurrentIndex(ComboBoxDiameter->findText(diameter));
    ComboBoxDiameter->setEditText(diameter);
    QComboBox* type = t.CounterSink ? ComboBoxFrezenk : ComboBoxType;
    if (const int i = type->findData(t.Type); i >= 0)
        type->setCurrentIndex(i);
    SetComboBoxSpeedRPM(ComboBoxSpeedRPM, t.speed);
    SetComboBoxPlungeRate(ComboBoxPlungeRate, t.PlungeRate, -1);
    // A drill bit has no feed, so a leftover value is zeroed in the copy. This is not counted as a
    // change by itself.
    if (t.Type == kToolTypeDrillBit)
        t.FeedRate = 0;
    ComboBoxFeedRate->setEnabled(t.Type != kToolTypeDrillBit);
    SetComboBoxFeedRate(ComboBoxFeedRate, t.FeedRate, -1);
    // The comment may fill its array without a terminator, so its length is bounded first. Going
    // through a string also avoids copying the array onto itself.
    SetToolComment(t, std::string(t.Comment, strnlen(t.Comment, sizeof t.Comment)));
    EditComment->setText(QString::fromUtf8(t.Comment));
    EditZ->setText(QString::fromUtf8(DrillToolCellText(r, 8, row).c_str()));
    loading_ = false;
}

// Places the editors on the current row and loads them. With reposition set, the same row is only
// moved and not reloaded. With openToolTable set, the tool table opens if the current cell is in
// column 0.
void TFormDrillToolTable::DrawGridClick_Ex(bool reposition, bool openToolTable) {
    // 1
    UpdateButtons();
    // Steps below can fire the scroll or selection signals connected to this method, or open
    // another dialog; the flag makes such nested calls return early.
    if (busy_)
        return;
    busy_ = true;
    const int32_t row = CurrentRow();
    // 2
    if (row < 1) {
        HideEditors();
        UpdateButtons();
        busy_ = false;
        return;
    }
    // 3, 4
    QWidget* editors[kMaxColumns] = {TntSpeedButtonSelect, nullptr,        ComboBoxDiameter,
                                     nullptr,              ComboBoxSpeedRPM, ComboBoxPlungeRate,
                                     ComboBoxFeedRate,     EditComment,    EditZ};
    const bool countersink = Row(row).tool.CounterSink != 0;
    // Column 3 has two editors, and the row's countersink flag decides which one is placed and
    // shown. Column 1 has none, as the hole is not editable here.
    editors[3] = countersink ? ComboBoxFrezenk : ComboBoxType;
    // Stops at the columns in use, so the depth field is not placed when the table has no
    // countersink rows.
    for (int c = 0; c < columns_; ++c) {
        if (!editors[c])
            continue;
        const QRect cell = DrawGrid->visualRect(model_->index(row - 1, c));
        editors[c]->setGeometry(cell.adjusted(2, 2, -2, -2));
    }
    if (!reposition || row != lastEdited_) {
        // The row being left is repainted, so its cells show the values just edited.
        if (lastEdited_ >= 1)
            RowChanged(lastEdited_);
        LoadEditors(row);
    }
    // 5
    for (QWidget* w : std::initializer_list<QWidget*>{TntSpeedButtonSelect, ComboBoxDiameter, ComboBoxSpeedRPM,
                       ComboBoxPlungeRate, ComboBoxFeedRate, EditComment})
        w->show();
    ComboBoxFrezenk->setVisible(countersink);
    EditZ->setVisible(countersink && columns_ == 9);
    ComboBoxType->setVisible(!countersink);
    // Set again here because UpdateButtons ran at the top, when the select button could still be
    // hidden.
    TntSpeedButtonToolTable->setEnabled(TntSpeedButtonSelect->isEnabled());
    lastEdited_ = row;
    // 6
    if (openToolTable && DrawGrid->currentIndex().column() == 0 && ChooseTool(row))
        LoadEditors(row);
    // 7
    DrawGrid->horizontalScrollBar()->setValue(0);
    busy_ = false;
}

// The picker works on a copy, so cancelling it or refusing the question leaves the row as it was.
// The result tells the caller whether the editors need reloading.
bool TFormDrillToolTable::ChooseTool(int32_t row) {
    DRILL_TOOL_INFO& r = *static_cast<DRILL_TOOL_INFO*>(rows_->GetDataPtr(row - 1));
    MAIN_TOOL_TABLE_STRUCT tool = r.tool;
    if (r.tool.CounterSink) {
        if (!PickFromToolTable(this, kToolTableFilterVTools, &tool))
            return false;
        // Assigning the picked tool overwrites the whole structure, so the countersink flag and
        // depth of the hole are saved first and put back before the new type is applied.
        const int32_t countersink = r.tool.CounterSink;
        const double z = r.tool.Z;
        r.tool = tool;
        r.tool.CounterSink = countersink;
        r.tool.Z = z;
        SetCountersinkTool(&r, tool.Type);
    } else {
        if (!PickFromToolTable(this, 12, &tool))
            return false;
        // An empty question means the tool fits. Otherwise an answer other than yes drops the
        // choice.
        const std::string question = DrillToolTooWideQuestion(r, tool);
        if (!question.empty() &&
            Ask(GetTranslateText("[S520]", "Meridal -> Warning!").c_str(), question.c_str(),
                kAskYesNo | kAskIconInformation) != kAnswerYes)
            return false;
        r.tool = tool;
    }
    ++changes_;
    RowChanged(row);
    return true;
}

// Writes one editor's content to the row the editors were loaded from, which is lastEdited_ and
// not the grid's current row. During a row change the two can differ. Paths that return early
// neither count a change nor repaint.
void TFormDrillToolTable::Edited(int32_t column) {
    if (loading_ || lastEdited_ < 1 || lastEdited_ > RowCount())
        return;
    DRILL_TOOL_INFO& r = EditedRow();
    MAIN_TOOL_TABLE_STRUCT& t = r.tool;
    double v = 0;
    switch (column) {
    case 2:
        t.Diameter = GetComboBoxDiameter(ComboBoxDiameter);
        break;
    case 3: {
        const QVariant code = ComboBoxType->currentData();
        // Ignores the ordinary type box on a countersink row, where it is hidden; the case for -3
        // makes the opposite test.
        if (!code.isValid() || t.CounterSink)
            return;
        t.Type = code.toInt();
        if (t.Type == kToolTypeDrillBit)
            t.FeedRate = 0;
        ComboBoxFeedRate->setEnabled(t.Type != kToolTypeDrillBit);
        // The feed box is refilled by code, so its signal is muted; otherwise Edited would be
        // entered again for column 6.
        loading_ = true;
        SetComboBoxFeedRate(ComboBoxFeedRate, t.FeedRate, -1);
        loading_ = false;
        break;
    }
    case -3: {
        const QVariant code = ComboBoxFrezenk->currentData();
        if (!code.isValid() || !t.CounterSink)
            return;
        SetCountersinkTool(&r, code.toInt());
        loading_ = true;
        // Changing the countersink tool can alter the depth, so the depth field is refreshed,
        // muted for the same reason.
        EditZ->setText(QString::fromUtf8(DrillToolCellText(r, 8, lastEdited_).c_str()));
        loading_ = false;
        break;
    }
    case 4:
        GetComboBoxSpeedRPM(ComboBoxSpeedRPM, &v);
        t.speed = v;
        break;
    case 5:
        GetComboBoxPlungeRate(ComboBoxPlungeRate, &v);
        t.PlungeRate = v;
        break;
    case 6:
        GetComboBoxFeedRate(ComboBoxFeedRate, &v);
        t.FeedRate = v;
        break;
    case 7:
        SetToolComment(t, EditComment->text().toStdString());
        break;
    case 8:
        t.Z = DrillDepthRead(EditZ->text().toStdString());
        break;
    default:
        return;
    }
    ++changes_;
    RowChanged(lastEdited_);
}

void TFormDrillToolTable::TntSpeedButtonToolTableClick() {
    const int32_t row = CurrentRow();
    if (row < 1)
        return;
    // Moves to column 0, since DrawGridClick_Ex opens the tool table only from there. The row
    // stays the same, so no row-change signal follows and the method is called directly.
    DrawGrid->setCurrentIndex(model_->index(row - 1, 0));
    DrawGridClick_Ex(false, true);
}

// The picker starts from the present default router, or from an empty tool if that is not valid. A
// valid choice goes straight into the global, so it persists however the dialog is closed.
void TFormDrillToolTable::TntSpeedButtonDefaultDrillRouterClick() {
    MAIN_TOOL_TABLE_STRUCT tool = DefaultRouterValid(default_drill_router_mtt)
                                      ? default_drill_router_mtt
                                      : MAIN_TOOL_TABLE_STRUCT{};
    if (PickFromToolTable(this, kToolTableFilterCutRouters, &tool) && DefaultRouterValid(tool))
        default_drill_router_mtt = tool;
    UpdateButtons();
}

void TFormDrillToolTable::TntSpeedButtonApplyClick() {
    // A snapshot of the rows is taken because the apply call reports only how many were changed,
    // not which. Comparing against it limits repainting to rows that differ.
    std::vector<DRILL_TOOL_INFO> before;
    for (int32_t i = 1; i <= RowCount(); ++i)
        before.push_back(Row(i));
    if (ApplyDefaultDrillRouter(rows_, default_drill_router_mtt) > 0) {
        ++changes_;
        for (int32_t i = 1; i <= RowCount(); ++i) {
            if (std::memcmp(&before[static_cast<size_t>(i - 1)], &Row(i), sizeof(DRILL_TOOL_INFO)) == 0)
                continue;
            RowChanged(i);
            // The editors cover the grid cells of the current row, so they must be reloaded or
            // they would still show the old tool.
            if (i == CurrentRow())
                LoadEditors(i);
        }
    }
    UpdateButtons();
}

void TFormDrillToolTable::TntSpeedButtonResetDrillToolsClick() {
    ResetDrillToolRows(rows_);
    // Adds the row count, so resetting an empty table does not register as a change.
    changes_ += RowCount();
    model_->AllChanged();
    if (CurrentRow() >= 1)
        LoadEditors(CurrentRow());
}

void TFormDrillToolTable::TntSpeedButtonSpotDrillClick() {
    if (const auto& setup = DrillToolTableDialogHooks().spotDrillSetup)
        setup(this);
    UpdateButtons();
}

// QDialog's accept and reject both end here, so edits are stored whichever way the dialog closes;
// there is no path that discards them.
void TFormDrillToolTable::done(int r) {
    // 1
    fSpotDrillEnabled = TntCheckBoxSpotDrill->isChecked() ? 1 : 0;
    // 2
    if (changes_ != 0 && ArrayDrillToolTable) {
        QApplication::setOverrideCursor(Qt::WaitCursor);
        // Bounded by both counts, so a difference in size between the copy and the shared table
        // cannot index past either one.
        for (int32_t i = 0; i < rows_->count && i < ArrayDrillToolTable->count; ++i)
            ArrayDrillToolTable->SetFromIndex(i, rows_->GetDataPtr(i));
        // Numbering comes after the copy because it works on the shared table's new contents.
        // Clearing the counter next keeps a second call from writing again.
        NumberDrillToolRows(ArrayDrillToolTable);
        changes_ = 0;
        QApplication::restoreOverrideCursor();
    }
    // 3
    WriteDefaultBounds(this, "Drill Tool Table");
    QDialog::done(r);
}

// The inner block destroys the form before the pop-up count is lowered, so the count covers its
// whole lifetime. The result is true whether or not something was edited.
bool ShowDrillToolTable(QWidget* owner, int32_t, void*) {
    SetPopUpWindowCountPP();
    {
        TFormDrillToolTable form(owner);
        FormDrillToolTable = &form;
        form.exec();
        FormDrillToolTable = nullptr;
    }
    SetPopUpWindowCountMM();
    return true;
}

/*
 * Edits the rubout tools in a grid whose current row is covered by real edit controls. The
 * constructor copies the table into rows_, which RuboutRowsModel only displays; Edited, PickTool
 * and the add and delete handlers change it. DrawGridClick_Ex moves the controls onto the current
 * row and loads them, and loaded_ remembers the row that their edits go to. changes_ counts the
 * edits, and done writes the width and rebuilds the table only if there were some.
 * ShowRuboutToolTable runs the dialog and reports whether anything was counted.
 */
#include "tooltables/ui/FormRuboutToolTable2.h"

#include <cstring>

#include <QAbstractTableModel>
#include <QComboBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QSignalBlocker>
#include <QTableView>
#include <QToolButton>
#include <QVBoxLayout>

#include "foundation/Translate.h"
#include "foundation/ui/FormBounds.h"
#include "appcore/BoardJobParams.h"
#include "appcore/Priority.h"
#include "settings/SettingsGlobals.h"
#include "tooltables/DiameterLists.h"
#include "tooltables/RuboutToolTable.h"
#include "tooltables/ToolTypes.h"
#include "tooltables/ui/ToolGridPainting.h"
#include "tooltables/ui/ValueComboBoxes.h"
#include "foundation/ui/TranslateControls.h"

namespace meridal {

std::function<bool(QWidget*, int32_t, MAIN_TOOL_TABLE_STRUCT*)>& ShowToolTableSelectHook() {
    static std::function<bool(QWidget*, int32_t, MAIN_TOOL_TABLE_STRUCT*)> hook;
    return hook;
}

namespace {

// The column numbers 0 to 6 are shared by data, headerData, Edited, the signal connections and the
// editor array in DrawGridClick_Ex, so a new or moved column has to be changed in all of them.
constexpr int kColumns = 7;
constexpr int kColumnWidths[kColumns] = {37, 120, 103, 81, 76, 70, 180};
constexpr int kRowHeight = 25;
constexpr int kMaxToolRows = 7; // eight grid rows with the header
constexpr int32_t kStubEndMill = 0x10000;

QString Tr(const char* id, const char* english) {
    return GetTranslateString(id, english);
}

// The lookup table ends at an entry without text. A code that is not in it gives an empty string,
// so the Type cell stays blank.
const char* TypeName(int32_t type) {
    for (const COMBOBOX_LOOKUP_RECORD* r = cblt_Type_Rubout; r && r->text; ++r)
        if (r->code == type)
            return r->text;
    return "";
}

// Parentheses would end a G-code comment early.
void FilterComment(char* text) {
    // Each parenthesis becomes one blank, so the length stays the same and the text can be changed
    // in place.
    for (char* p = text; *p; ++p)
        if (*p == '(' || *p == ')')
            *p = ' ';
}

} // namespace

// Shows the dialog's rows without owning them: it keeps a pointer to the vector, which has to
// outlive its use. Because the vector is changed from outside, the dialog must announce it, with
// BeginReset and EndReset around adding or deleting a row and RowChanged after a change within
// one.
class RuboutRowsModel : public QAbstractTableModel {
public:
    explicit RuboutRowsModel(std::vector<RUBOUT_TOOL_TABLE>* rows, QObject* parent)
        : QAbstractTableModel(parent), rows_(rows) {}
    int rowCount(const QModelIndex& parent) const override {
        return parent.isValid() ? 0 : static_cast<int>(rows_->size());
    }
    int columnCount(const QModelIndex& parent) const override {
        return parent.isValid() ? 0 : kColumns;
    }
    QVariant data(const QModelIndex& index, int role) const override {
        if (role != Qt::DisplayRole || !index.isValid() ||
            index.row() >= static_cast<int>(rows_->size()))
            return {};
        const MAIN_TOOL_TABLE_STRUCT& t = (*rows_)[static_cast<size_t>(index.row())].tool;
        char text[64] = {};
        switch (index.column()) {
        case 0:
            return QString(" #%1").arg(index.row() + 1);
        case 1:
            return QString::fromUtf8(RuboutDiameterText(t.Diameter).c_str());
        case 2:
            return QString::fromUtf8(TypeName(t.Type));
        case 3:
            return QString::fromUtf8(GetComboBoxSpeedRPM_Str(nullptr, 3, t.speed, text));
        case 4:
            return QString::fromUtf8(GetComboBoxPlungeRate_Str(nullptr, 3, t.PlungeRate, text));
        case 5:
            return QString::fromUtf8(GetComboBoxFeedRate_Str(nullptr, t.Type, 3, t.FeedRate, text));
        case 6:
            // strnlen stops at the end of the field, since a comment that fills it has no closing
            // zero.
            return QString::fromUtf8(std::string(t.Comment, strnlen(t.Comment, sizeof t.Comment)).c_str());
        default:
            return {};
        }
    }
    QVariant headerData(int section, Qt::Orientation o, int role) const override {
        if (o != Qt::Horizontal || role != Qt::DisplayRole)
            return {};
        const bool mm = ModeUnits == 1;
        switch (section) {
        case 1:
            return Tr("[S215]", "Diameter") + "\n" + (mm ? Tr("[S216]", "[mm]") : Tr("[S217]", "[in]"));
        case 2:
            return Tr("[S222]", "Type");
        case 3:
            return Tr("[S223]", "Speed") + "\n" + Tr("[S224]", "[rpm]");
        case 4:
            return Tr("[S225]", "Plunge rate") + "\n" +
                   (mm ? Tr("[S226]", "[mm/s]") : Tr("[S227]", "[in/m]"));
        case 5:
            return Tr("[S228]", "Feed rate") + "\n" +
                   (mm ? Tr("[S226]", "[mm/s]") : Tr("[S227]", "[in/m]"));
        case 6:
            return Tr("[S231]", "Comment");
        default:
            return QString();
        }
    }
    // Qt keeps the reset calls protected, so these pass them on to the dialog. A reset clears the
    // view's current row, which the callers then select again.
    void BeginReset() { beginResetModel(); }
    void EndReset() { endResetModel(); }
    void RowChanged(int row) {
        emit dataChanged(index(row, 0), index(row, kColumns - 1));
    }

private:
    std::vector<RUBOUT_TOOL_TABLE>* rows_;
};

} // namespace meridal

using meridal::RuboutRowsModel;
using namespace meridal;

TFormRuboutToolTable2::TFormRuboutToolTable2(QWidget* owner) : QDialog(owner) {
    setObjectName("FormRuboutToolTable2");
    setWindowTitle(meridal::Tr("[16.001T]", "Rubout tools"));
    setModal(true);
    resize(674, 314);
    setMinimumSize(674, 200);
    setMaximumWidth(674);
    // 2: a pass cuts to the rubout job's depth while the dialog shows its tools.
    set_cnc_Peck_RouteDepth(3);

    // 4: the rows, copies of the table's records.
    rows_ = meridal::RuboutToolTableRows();
    for (RUBOUT_TOOL_TABLE& r : rows_) {
        // A record whose tool has neither diameter nor type takes the record's own diameter and
        // the stub end mill type. A tool with a type but no diameter is left as it is.
        if (r.tool.Diameter <= 0 && r.tool.Type == 0) {
            r.tool.Diameter = r.diameter;
            r.tool.Type = kStubEndMill;
        }
    }

    auto* layout = new QVBoxLayout(this);
    DrawGrid = new QTableView(this);
    DrawGrid->setObjectName("DrawGrid");
    // 5: the look of every tool grid, cells in the skin's colours.
    DrawGrid->setHorizontalHeader(new ToolGridHeader(DrawGrid));
    model_ = new RuboutRowsModel(&rows_, this);
    DrawGrid->setModel(model_);
    DrawGrid->setItemDelegate(new ToolGridDelegate(DrawGrid));
    DrawGrid->setSelectionBehavior(QAbstractItemView::SelectRows);
    DrawGrid->setSelectionMode(QAbstractItemView::SingleSelection);
    DrawGrid->setEditTriggers(QAbstractItemView::NoEditTriggers);
    DrawGrid->verticalHeader()->hide();
    DrawGrid->verticalHeader()->setDefaultSectionSize(kRowHeight);
    DrawGrid->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    for (int c = 0; c < kColumns; ++c)
        DrawGrid->setColumnWidth(c, kColumnWidths[c]);
    layout->addWidget(DrawGrid, 1);

    // 3, 6: the editors, children of the grid's viewport so they scroll with it.
    QWidget* port = DrawGrid->viewport();
    TntSpeedButtonSelect = new QToolButton(port);
    TntSpeedButtonSelect->setObjectName("TntSpeedButtonSelect");
    ComboBoxDiameter = new QComboBox(port);
    ComboBoxDiameter->setObjectName("ComboBoxDiameter");
    ComboBoxDiameter->setEditable(true);
    ComboBoxDiameter->setMaxVisibleItems(20);
    for (const std::string& t : meridal::DiameterListTexts())
        ComboBoxDiameter->addItem(QString::fromUtf8(t.c_str()));
    ComboBoxType = new QComboBox(port);
    ComboBoxType->setObjectName("ComboBoxType");
    // The type code travels as item data: LoadEditors finds the row by it and Edited reads it
    // back, so the order of the list does not matter.
    for (const COMBOBOX_LOOKUP_RECORD* r = cblt_Type_Rubout; r && r->text; ++r)
        ComboBoxType->addItem(QString::fromUtf8(r->text), r->code);
    ComboBoxSpeedRPM = new QComboBox(port);
    ComboBoxSpeedRPM->setObjectName("ComboBoxSpeedRPM");
    ComboBoxSpeedRPM->setEditable(true);
    FillComboBoxSpeedRPM(ComboBoxSpeedRPM, 3, false);
    ComboBoxPlungeRate = new QComboBox(port);
    ComboBoxPlungeRate->setObjectName("ComboBoxPlungeRate");
    ComboBoxPlungeRate->setEditable(true);
    FillComboBoxPlungeRate(ComboBoxPlungeRate, -1, false);
    ComboBoxFeedRate = new QComboBox(port);
    ComboBoxFeedRate->setObjectName("ComboBoxFeedRate");
    ComboBoxFeedRate->setEditable(true);
    FillComboBoxFeedRate(ComboBoxFeedRate, -1, false);
    EditComment = new QLineEdit(port);
    EditComment->setObjectName("EditComment");
    EditComment->setMaxLength(255);

    auto* buttons = new QHBoxLayout;
    SpeedButtonAdd = new QPushButton(meridal::Tr("[16.002T]", "Add"), this);
    SpeedButtonAdd->setObjectName("SpeedButtonAdd");
    SpeedButtonAdd->setToolTip("Add tool");
    SpeedButtonDel = new QPushButton(meridal::Tr("[16.003T]", "Delete"), this);
    SpeedButtonDel->setObjectName("SpeedButtonDel");
    SpeedButtonDel->setToolTip("Delete tool");
    SpeedButtonSelect = new QPushButton(meridal::Tr("[16.005T]", "Select"), this);
    SpeedButtonSelect->setObjectName("SpeedButtonSelect");
    SpeedButtonSelect->setToolTip("Select tool");
    for (QPushButton* b : {SpeedButtonAdd, SpeedButtonDel, SpeedButtonSelect})
        buttons->addWidget(b);
    buttons->addStretch(1);
    // The insulation rubout width.
    const bool mm = ModeUnits == 1;
    TntLabelInsulationRuboutWidth = new QLabel(
        meridal::Tr("[16.004T]", "Insulation rubout width") + " " +
            (mm ? meridal::Tr("[S216]", "[mm]") : meridal::Tr("[S217]", "[in]")) + ":",
        this);
    TntLabelInsulationRuboutWidth->setObjectName("TntLabelInsulationRuboutWidth");
    ComboBoxInsulationRuboutWidth = new QComboBox(this);
    ComboBoxInsulationRuboutWidth->setObjectName("ComboBoxInsulationRuboutWidth");
    ComboBoxInsulationRuboutWidth->setEditable(true);
    for (const std::string& t : meridal::InsulationRuboutWidthItems(mm))
        ComboBoxInsulationRuboutWidth->addItem(QString::fromUtf8(t.c_str()));
    if (InsulationRuboutWidth <= 0.001)
        ComboBoxInsulationRuboutWidth->setCurrentIndex(0);
    else
        ComboBoxInsulationRuboutWidth->setEditText(
            QString::fromUtf8(meridal::InsulationRuboutWidthText(InsulationRuboutWidth, mm).c_str()));
    buttons->addWidget(TntLabelInsulationRuboutWidth);
    buttons->addWidget(ComboBoxInsulationRuboutWidth);
    layout->addLayout(buttons);

    // Edits reach the loaded row at once; loading the editors is no edit.
    connect(ComboBoxDiameter, &QComboBox::currentTextChanged, this, [this] { Edited(1); });
    connect(ComboBoxType, &QComboBox::currentIndexChanged, this, [this] { Edited(2); });
    connect(ComboBoxSpeedRPM, &QComboBox::currentTextChanged, this, [this] { Edited(3); });
    connect(ComboBoxPlungeRate, &QComboBox::currentTextChanged, this, [this] { Edited(4); });
    connect(ComboBoxFeedRate, &QComboBox::currentTextChanged, this, [this] { Edited(5); });
    connect(EditComment, &QLineEdit::textChanged, this, [this] { Edited(6); });
    // Only counted here; done reads the width from the box when the dialog closes.
    connect(ComboBoxInsulationRuboutWidth, &QComboBox::currentTextChanged, this,
            [this] { ++changes_; });
    connect(SpeedButtonAdd, &QPushButton::clicked, this, [this] { SpeedButtonAddClick(); });
    connect(SpeedButtonDel, &QPushButton::clicked, this, [this] { SpeedButtonDelClick(); });
    connect(SpeedButtonSelect, &QPushButton::clicked, this, [this] { SpeedButtonSelectClick(); });
    connect(TntSpeedButtonSelect, &QToolButton::clicked, this,
            [this] { DrawGridClick_Ex(false, true); });
    // The view got this selection model with setModel above. Another setModel would replace it and
    // lose this connection.
    connect(DrawGrid->selectionModel(), &QItemSelectionModel::currentRowChanged, this,
            [this] { DrawGridClick_Ex(false, false); });
    // Scrolling moves the cells, so the controls are placed again, but without a reload that would
    // overwrite half-typed text.
    connect(DrawGrid->verticalScrollBar(), &QScrollBar::valueChanged, this,
            [this] { DrawGridClick_Ex(true, false); });

    // 7
    HideEditors();
    loaded_ = -1;
    UpdateButtonStatus();
    ReadDefaultBounds(this, "Rubout Tools", false);
    // Closing an untouched dialog must rebuild nothing, so whatever the setup counted is dropped.
    changes_ = 0;
    TranslateControls(this, true);
}

TFormRuboutToolTable2::~TFormRuboutToolTable2() = default;

int32_t TFormRuboutToolTable2::SelectedRow() const {
    const QModelIndex i = DrawGrid->currentIndex();
    return i.isValid() ? i.row() : -1;
}

void TFormRuboutToolTable2::SelectRow(int32_t row) {
    DrawGrid->setCurrentIndex(model_->index(row, 1));
}

void TFormRuboutToolTable2::HideEditors() {
    for (QWidget* w : std::initializer_list<QWidget*>{TntSpeedButtonSelect, ComboBoxDiameter,
                                                      ComboBoxType, ComboBoxSpeedRPM,
                                                      ComboBoxPlungeRate, ComboBoxFeedRate,
                                                      EditComment})
        w->hide();
}

// Select stays available without a current row as long as a row can be added, because
// SpeedButtonSelectClick then adds one. With all seven rows in use and none current it is off.
void TFormRuboutToolTable2::UpdateButtonStatus() {
    const bool del = SelectedRow() >= 0;
    const bool add = static_cast<int>(rows_.size()) < kMaxToolRows;
    SpeedButtonDel->setEnabled(del);
    SpeedButtonAdd->setEnabled(add);
    SpeedButtonSelect->setEnabled(del || add);
}

// Fills the controls from a row, which must exist. loading_ makes Edited ignore the signals this
// sets off; without it, showing a row would count as editing one.
void TFormRuboutToolTable2::LoadEditors(int32_t row) {
    const MAIN_TOOL_TABLE_STRUCT& t = rows_[static_cast<size_t>(row)].tool;
    loading_ = true;
    TntSpeedButtonSelect->setText(QString(" #%1").arg(row + 1));
    SetComboBoxDiameter(ComboBoxDiameter, t.Diameter);
    ComboBoxDiameter->setEditText(QString::fromUtf8(meridal::RuboutDiameterText(t.Diameter).c_str()));
    // findData gives -1 for a type code that is not listed, which leaves the list without a
    // selection and the record's code untouched.
    ComboBoxType->setCurrentIndex(ComboBoxType->findData(t.Type));
    SetComboBoxSpeedRPM(ComboBoxSpeedRPM, t.speed);
    SetComboBoxPlungeRate(ComboBoxPlungeRate, t.PlungeRate, -1);
    SetComboBoxFeedRate(ComboBoxFeedRate, t.FeedRate, -1);
    // One byte longer than the field, so the copy ends in a zero even when the comment fills it.
    char comment[sizeof t.Comment + 1] = {};
    std::memcpy(comment, t.Comment, sizeof t.Comment);
    EditComment->setText(QString::fromUtf8(comment));
    FilterComment(rows_[static_cast<size_t>(row)].tool.Comment);
    loading_ = false;
}

// Puts the controls over the current row, or hides them if there is none. keepEdits leaves their
// contents alone while the row is still the loaded one; pick also opens the tool selection for the
// row.
void TFormRuboutToolTable2::DrawGridClick_Ex(bool keepEdits, bool pick) {
    UpdateButtonStatus();
    // A call that arrives while another is still running, for example from a selection signal,
    // only refreshes the buttons.
    if (busy_)
        return;
    busy_ = true;
    const int32_t row = SelectedRow();
    const bool reload = !keepEdits || row != loaded_;
    bool picked = false;
    for (;;) {
        if (row >= 0) {
            QWidget* editors[kColumns] = {TntSpeedButtonSelect, ComboBoxDiameter, ComboBoxType,
                                          ComboBoxSpeedRPM,     ComboBoxPlungeRate, ComboBoxFeedRate,
                                          EditComment};
            for (int c = 0; c < kColumns; ++c) {
                // visualRect is relative to the viewport, the controls' parent, so it can be used
                // as it is. The inset of 2 on every side makes a 100 by 24 cell a 96 by 20
                // control.
                const QRect cell = DrawGrid->visualRect(model_->index(row, c));
                editors[c]->setGeometry(cell.adjusted(2, 2, -2, -2));
            }
            if (reload || picked) {
                if (loaded_ >= 0 && loaded_ < static_cast<int32_t>(rows_.size()))
                    model_->RowChanged(loaded_);
                LoadEditors(row);
            }
            for (QWidget* w : editors)
                w->show();
            // Set only after LoadEditors: until here loaded_ still names the old row, and loading_
            // alone keeps the new contents from being written into it.
            loaded_ = row;
        }
        // The loop runs at most twice. A successful pick goes round once more to reload the
        // controls, and picked keeps the second round from opening the selection again.
        if (pick && !picked && row >= 0 && PickTool(row)) {
            picked = true;
            continue; // the editors again, from the picked tool
        }
        break;
    }
    if (row < 0)
        HideEditors();
    busy_ = false;
    DrawGrid->horizontalScrollBar()->setValue(0);
}

bool TFormRuboutToolTable2::PickTool(int32_t row) {
    const auto& show = meridal::ShowToolTableSelectHook();
    // The selection works on a copy, so a pick that returns false leaves the row as it was.
    // Without an installed hook every pick ends that way.
    MAIN_TOOL_TABLE_STRUCT tool = rows_[static_cast<size_t>(row)].tool;
    if (!show || !show(this, 2, &tool))
        return false;
    rows_[static_cast<size_t>(row)].tool = tool; // the record diameter stays
    ++changes_;
    model_->RowChanged(row);
    return true;
}

// Writes one control's value into the loaded row and redraws it. Signals are ignored during
// loading and when no valid row is loaded.
void TFormRuboutToolTable2::Edited(int32_t column) {
    if (loading_ || loaded_ < 0 || loaded_ >= static_cast<int32_t>(rows_.size()))
        return;
    MAIN_TOOL_TABLE_STRUCT& t = rows_[static_cast<size_t>(loaded_)].tool;
    double v = 0;
    switch (column) {
    case 1:
        t.Diameter = meridal::RuboutDiameterRead(ComboBoxDiameter->currentText().toStdString());
        break;
    case 2: {
        const QVariant code = ComboBoxType->currentData();
        if (code.isValid())
            t.Type = code.toInt();
        break;
    }
    case 3:
        GetComboBoxSpeedRPM(ComboBoxSpeedRPM, &v);
        t.speed = v;
        break;
    case 4:
        GetComboBoxPlungeRate(ComboBoxPlungeRate, &v);
        t.PlungeRate = v;
        break;
    case 5:
        GetComboBoxFeedRate(ComboBoxFeedRate, &v);
        t.FeedRate = v;
        break;
    case 6: {
        const std::string text = EditComment->text().toStdString().substr(0, 255);
        // The whole field is cleared first, or the tail of a longer old comment would stay: "fine"
        // over "roughing" would read "finehing".
        std::memset(t.Comment, 0, sizeof t.Comment);
        std::memcpy(t.Comment, text.data(), text.size());
        FilterComment(t.Comment);
        break;
    }
    default:
        return;
    }
    ++changes_;
    model_->RowChanged(loaded_);
}

void TFormRuboutToolTable2::SpeedButtonAddClick() {
    if (static_cast<int>(rows_.size()) >= kMaxToolRows)
        return;
    // A row left at diameter 0 is dropped when the table is rebuilt; adding
    // alone is no change.
    model_->BeginReset();
    rows_.push_back(RUBOUT_TOOL_TABLE{});
    model_->EndReset();
    SelectRow(static_cast<int32_t>(rows_.size()) - 1);
    DrawGridClick_Ex(false, false);
    UpdateButtonStatus();
}

void TFormRuboutToolTable2::SpeedButtonDelClick() {
    const int32_t row = SelectedRow();
    if (row >= 0 && row < static_cast<int32_t>(rows_.size())) {
        model_->BeginReset();
        rows_.erase(rows_.begin() + row);
        model_->EndReset();
        // Set before SelectRow, whose signal reloads the controls: the old number would now mean a
        // different row or none.
        loaded_ = -1;
        // The row that moves up becomes current, or else the new last one: of four rows, deleting
        // #2 selects the new #2, deleting #4 selects #3. When no row is left, DrawGridClick_Ex
        // finds none and hides the controls.
        if (!rows_.empty())
            SelectRow(std::min<int32_t>(row, static_cast<int32_t>(rows_.size()) - 1));
        DrawGridClick_Ex(false, false);
        DrawGrid->viewport()->update();
        ++changes_;
    }
    UpdateButtonStatus();
}

// Picks a tool for the loaded row, or adds a row first when none is loaded and there is room. If
// the pick then fails, the added row stays in the grid, empty.
void TFormRuboutToolTable2::SpeedButtonSelectClick() {
    int32_t row = loaded_;
    if (row < 0 || row >= static_cast<int32_t>(rows_.size())) {
        if (static_cast<int>(rows_.size()) >= kMaxToolRows)
            return;
        SpeedButtonAddClick();
        row = static_cast<int32_t>(rows_.size()) - 1;
    }
    if (PickTool(row))
        DrawGridClick_Ex(false, false);
}

// Qt leads accepting, rejecting and the window's close button through here. With nothing counted
// the width and the table are left alone; the window's bounds are saved either way.
void TFormRuboutToolTable2::done(int r) {
    // Every way of closing applies what was changed.
    if (changes_ != 0) {
        InsulationRuboutWidth = meridal::ParseInsulationRuboutWidth(
            ComboBoxInsulationRuboutWidth->currentText().toStdString(), ModeUnits == 1);
        meridal::RebuildRuboutToolTable(rows_);
    }
    WriteDefaultBounds(this, "Rubout Tools");
    QDialog::done(r);
}

TFormRuboutToolTable2* FormRuboutToolTable2 = nullptr;

// True if anything was counted, even when the user put the old value back, since each change of a
// text counts. Adding an empty row and nothing else gives false.
bool ShowRuboutToolTable(QWidget* owner) {
    SetPopUpWindowCountPP();
    bool changed = false;
    {
        TFormRuboutToolTable2 form(owner);
        FormRuboutToolTable2 = &form;
        form.exec();
        changed = form.Changes() != 0;
        FormRuboutToolTable2 = nullptr;
    }
    SetPopUpWindowCountMM();
    return changed;
}

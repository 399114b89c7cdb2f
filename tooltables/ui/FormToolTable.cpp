/*
 * Edits a table of tool records in a modal dialog, or lets the user pick one of them. rows_ is the
 * shared state: the grid's model reads it through a pointer, Edited writes the overlaid editors'
 * values into it, Sort reorders it, and done hands it back to the file together with the rows the
 * filter left out. DrawGridClick is the hub that places the editors and loads them from the
 * current row. Two flags, constructing_ and loading_, keep values set by code from counting as
 * user edits. Row numbers in the dialog are 1-based and those of the model 0-based, so conversions
 * by one occur throughout.
 */
#include "tooltables/ui/FormToolTable.h"

#include <cstdio>
#include <cstring>

#include <QAbstractTableModel>
#include <QApplication>
#include <QComboBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPushButton>
#include <QScrollBar>
#include <QTableView>
#include <QVBoxLayout>

#include "foundation/AskBox.h"
#include "foundation/DebugLog.h"
#include "foundation/Translate.h"
#include "foundation/ui/FormBounds.h"
#include "appcore/Priority.h"
#include "tooltables/DiameterLists.h"
#include "tooltables/ToolTable.h"
#include "tooltables/ToolTypes.h"
#include "tooltables/ui/FormRuboutToolTable2.h"
#include "tooltables/ui/ToolGridPainting.h"
#include "tooltables/ui/ValueComboBoxes.h"
#include "foundation/ui/TranslateControls.h"

TFormToolTable* FormToolTable = nullptr;

namespace meridal {
namespace {

// The hidden column 8 is included, so the column numbers stay the same in kWidths, in the editors
// array of DrawGridClick and in the cases of Edited.
constexpr int kColumns = 10;
// The widths add up to 830, which leaves 30 of kFormWidth for the margins and the permanent scroll
// bar. Hiding column 8 changes nothing in the sum, because column 9 is widened to 58 + 123 = 181.
constexpr int kWidths[kColumns] = {36, 111, 100, 121, 77, 82, 72, 50, 58, 123};
constexpr int kRowHeight = 25;
constexpr int kFormWidth = 860;

QString Tr(const char* id, const char* english) {
    return GetTranslateString(id, english);
}

} // namespace

// A read-only view of the dialog's own vector, not a copy of it. The model can't notice a change
// to the rows, so whoever changes them must call Reset when rows are added, removed or moved, or
// RowChanged when the values of one row change.
class ToolTableRowsModel : public QAbstractTableModel {
public:
    ToolTableRowsModel(const std::vector<MAIN_TOOL_TABLE_STRUCT>* rows, QObject* parent)
        : QAbstractTableModel(parent), rows_(rows) {}
    int rowCount(const QModelIndex& parent) const override {
        return parent.isValid() ? 0 : static_cast<int>(rows_->size());
    }
    int columnCount(const QModelIndex& parent) const override {
        return parent.isValid() ? 0 : kColumns;
    }
    QVariant data(const QModelIndex& index, int role) const override {
        // The row is checked against the vector itself, because the vector is changed first and
        // Reset is called afterwards.
        if (role != Qt::DisplayRole || !index.isValid() ||
            index.row() >= static_cast<int>(rows_->size()))
            return {};
        // The text function takes a 1-based tool number: model row 0 is passed on as 1.
        return QString::fromUtf8(ToolTableCellText((*rows_)[static_cast<size_t>(index.row())],
                                                   index.column(), index.row() + 1)
                                     .c_str());
    }
    QVariant headerData(int section, Qt::Orientation o, int role) const override {
        if (o != Qt::Horizontal || role != Qt::DisplayRole)
            return {};
        const auto [name, unit] = ToolTableHeader(section);
        return QString::fromUtf8((unit.empty() ? name : name + "\n" + unit).c_str());
    }
    // Nothing stands between begin and end because the vector has already changed by then. A model
    // reset makes the view forget its current index without a currentRowChanged signal, so callers
    // set the current row again and refresh the editors themselves.
    void Reset() {
        beginResetModel();
        endResetModel();
    }
    // Takes the 0-based model row, unlike most row arguments of the dialog; callers subtract 1.
    void RowChanged(int row) { emit dataChanged(index(row, 0), index(row, kColumns - 1)); }

private:
    const std::vector<MAIN_TOOL_TABLE_STRUCT>* rows_;
};

class ToolTableHeaderView : public ToolGridHeader {
public:
    using ToolGridHeader::ToolGridHeader;
};

bool PickFromToolTable(QWidget* owner, int32_t mode, MAIN_TOOL_TABLE_STRUCT* tool) {
    if (const auto& hook = ShowToolTableSelectHook())
        return hook(owner, mode, tool);
    return ShowToolTable(owner, mode, tool, nullptr, 0);
}

} // namespace meridal

using namespace meridal;

// The order of the steps matters. The file, filter, limit and sort fields must be set before
// LoadRows uses them, and the boxes are filled before their signals are connected. constructing_
// stays true until the widgets are complete, so that DrawGridClick stops after updating the
// buttons and Edited ignores what it receives.
TFormToolTable::TFormToolTable(QWidget* owner, int32_t mode, const MAIN_TOOL_TABLE_STRUCT* tool,
                               const char* file, double limit)
    : QDialog(owner) {
    setObjectName("FormToolTable");
    setWindowTitle(Tr("[10.001T]", "Tool Table"));
    setModal(true);
    resize(kFormWidth, 354);
    setMinimumSize(kFormWidth, 200);
    setMaximumWidth(kFormWidth);

    // 2
    limit_ = limit;
    // A null and an empty name both mean the main table; any other name is cut to 260 characters.
    file_ = file && *file ? std::string(file).substr(0, 260) : MainToolTablePath();
    sortColumn_ = sort_tooltable_field;
    sortDescending_ = sort_tooltable_descending;
    mode_ = mode;
    // A picker is any nonzero mode; whether the user may go on to edit from it is one bit within
    // that same value.
    selecting_ = mode != 0;
    editInSelect_ = (mode & kToolTableEditInSelect) != 0;
    filter_ = ToolTableFilter(mode);

    auto* layout = new QVBoxLayout(this);
    DrawGrid = new QTableView(this);
    DrawGrid->setObjectName("DrawGrid");
    header_ = new ToolTableHeaderView(DrawGrid);
    DrawGrid->setHorizontalHeader(header_);
    model_ = new ToolTableRowsModel(&rows_, this);
    DrawGrid->setModel(model_);
    auto* delegate = new ToolGridDelegate(DrawGrid);
    delegate->SetPicking(selecting_);
    DrawGrid->setItemDelegate(delegate);
    DrawGrid->setSelectionBehavior(QAbstractItemView::SelectRows);
    DrawGrid->setSelectionMode(QAbstractItemView::SingleSelection);
    DrawGrid->setEditTriggers(QAbstractItemView::NoEditTriggers);
    DrawGrid->verticalHeader()->hide();
    DrawGrid->verticalHeader()->setDefaultSectionSize(kRowHeight);
    DrawGrid->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    for (int c = 0; c < kColumns; ++c)
        DrawGrid->setColumnWidth(c, kWidths[c]);
    // Column 8 is hidden; the comment takes its room.
    DrawGrid->setColumnWidth(9, kWidths[8] + kWidths[9]);
    DrawGrid->setColumnHidden(8, true);
    // Two objects are watched: the grid for key presses, the header's viewport for presses of the
    // other mouse buttons.
    DrawGrid->installEventFilter(this);
    header_->viewport()->installEventFilter(this);
    layout->addWidget(DrawGrid, 1);

    // The editors are children of the viewport, so the rectangles from visualRect fit them without
    // conversion and the viewport clips them when their row scrolls out.
    QWidget* port = DrawGrid->viewport();
    const auto combo = [port](const char* name, bool editable) {
        auto* box = new QComboBox(port);
        box->setObjectName(name);
        box->setEditable(editable);
        box->setMaxVisibleItems(24);
        // An editable QComboBox completes typed text from its list by default, which could replace
        // the value being typed with a list entry.
        if (editable)
            box->setCompleter(nullptr);
        QFont f = box->font();
        f.setBold(true);
        box->setFont(f);
        return box;
    };
    ComboBoxDiameter = combo("ComboBoxDiameter", true);
    ComboBoxType = combo("ComboBoxType", false);
    ComboBoxOperation = combo("ComboBoxOperation", false);
    ComboBoxSpeedRPM = combo("ComboBoxSpeedRPM", true);
    ComboBoxPlungeRate = combo("ComboBoxPlungeRate", true);
    ComboBoxFeedRate = combo("ComboBoxFeedRate", true);
    ComboBoxToolTip = combo("ComboBoxToolTip", true);
    EditComment = new QLineEdit(port);
    EditComment->setObjectName("EditComment");
    EditComment->setMaxLength(255);
    // 4: the grid's texts in the editors' bold font, so a row reads the same
    // with and without its editors over it.
    DrawGrid->setFont(ComboBoxType->font());

    auto* buttons = new QHBoxLayout;
    SpeedButtonAdd = new QPushButton(Tr("[10.002T]", "Add"), this);
    SpeedButtonAdd->setObjectName("SpeedButtonAdd");
    SpeedButtonAdd->setToolTip(Tr("[10.002H]", "Add tool"));
    SpeedButtonDel = new QPushButton(Tr("[10.003T]", "Delete"), this);
    SpeedButtonDel->setObjectName("SpeedButtonDel");
    SpeedButtonDel->setToolTip(Tr("[10.003H]", "Delete tool"));
    SpeedButtonSelect = new QPushButton(Tr("[10.004T]", "Select"), this);
    SpeedButtonSelect->setObjectName("SpeedButtonSelect");
    SpeedButtonSelect->setToolTip(Tr("[10.004H]", "Select tool"));
    for (QPushButton* b : {SpeedButtonAdd, SpeedButtonDel, SpeedButtonSelect}) {
        // Push buttons in a QDialog are auto-default unless told otherwise, and Enter in an editor
        // would then press one of them.
        b->setAutoDefault(false);
        buttons->addWidget(b);
    }
    buttons->addStretch(1);
    layout->addLayout(buttons);
    // Editing shows Add and Delete, picking shows Select, and a picker that may edit shows Add as
    // well. SwitchToEditMode changes this later, and done reads the visibility of Select to decide
    // whether closing picks a tool.
    SpeedButtonDel->setVisible(!selecting_);
    SpeedButtonAdd->setVisible(!selecting_ || editInSelect_);
    SpeedButtonSelect->setVisible(selecting_);

    // 3
    LoadRows();

    // 5
    for (const COMBOBOX_LOOKUP_RECORD* r = cblt_Type; r->text; ++r)
        ComboBoxType->addItem(QString::fromUtf8(r->text), r->code);
    FillComboBoxFeedRate(ComboBoxFeedRate, -1, false);
    FillComboBoxPlungeRate(ComboBoxPlungeRate, -1, false);
    FillComboBoxSpeedRPM(ComboBoxSpeedRPM, -1, false);
    FillComboBoxToolTip(ComboBoxToolTip);
    FillComboBoxDiameter(ComboBoxDiameter);

    // The number passed to Edited is the grid column of the box and chooses the record field to
    // write.
    connect(ComboBoxDiameter, &QComboBox::currentTextChanged, this, [this] { Edited(1); });
    connect(ComboBoxType, &QComboBox::currentIndexChanged, this, [this] { Edited(2); });
    connect(ComboBoxOperation, &QComboBox::currentIndexChanged, this, [this] { Edited(3); });
    connect(ComboBoxSpeedRPM, &QComboBox::currentTextChanged, this, [this] { Edited(4); });
    connect(ComboBoxPlungeRate, &QComboBox::currentTextChanged, this, [this] { Edited(5); });
    connect(ComboBoxFeedRate, &QComboBox::currentTextChanged, this, [this] { Edited(6); });
    connect(ComboBoxToolTip, &QComboBox::currentTextChanged, this, [this] { Edited(7); });
    connect(EditComment, &QLineEdit::textChanged, this, [this] { Edited(9); });
    connect(SpeedButtonAdd, &QPushButton::clicked, this, [this] { SpeedButtonAddClick(); });
    connect(SpeedButtonDel, &QPushButton::clicked, this, [this] { SpeedButtonDelClick(); });
    connect(SpeedButtonSelect, &QPushButton::clicked, this, [this] { SpeedButtonSelectClick(); });
    // A new current row loads the editors in full, while scrolling, connected below, only moves
    // them.
    connect(DrawGrid->selectionModel(), &QItemSelectionModel::currentRowChanged, this,
            [this] { DrawGridClick(false); });
    connect(DrawGrid, &QTableView::doubleClicked, this, [this] { DrawGridDblClick(); });
    connect(DrawGrid->verticalScrollBar(), &QScrollBar::valueChanged, this,
            [this] { DrawGridClick(true); });
    connect(header_, &QHeaderView::sectionPressed, this,
            [this](int column) { HeaderPressed(column); });

    // 6
    HideEditors();
    UpdateButtons();

    // 7
    ReadDefaultBounds(this, "Tool Table", false);
    // Cleared before the caller's tool is looked up, since SetCurrentRow has to load the editors
    // for that row.
    constructing_ = false;
    if (tool && !rows_.empty()) {
        // The match is a 0-based index, negative when there is none; SetCurrentRow counts from 1.
        const int32_t row = BestMatchingToolRow(rows_, *tool);
        if (row >= 0)
            SetCurrentRow(row + 1);
    }
    TranslateControls(this, true);
}

TFormToolTable::~TFormToolTable() {
    if (FormToolTable == this)
        FormToolTable = nullptr;
}

// The file's content arrives in three parts: the rows the filter admits, the rows it hides, and
// the sections beyond them. The last two are kept untouched so that done can pass them back when
// saving. A problem or refused entries lead to a warning, after which whatever was loaded is still
// shown.
void TFormToolTable::LoadRows() {
    changes_ = 0;
    ToolTableLoad load = LoadToolTableRows(file_.c_str(), filter_, limit_);
    if (!load.problem.empty()) {
        const std::string text = file_ +
                                 (load.problemLine > 0 ? " " + GetTranslateText("[S652]", "line") +
                                                             " " + std::to_string(load.problemLine)
                                                       : "") +
                                 ": " + load.problem;
        Ask(GetTranslateText("[S520]", "Meridal -> Warning!").c_str(), text.c_str(),
            kAskOk | kAskIconWarning);
    }
    if (load.refusedCount > 0) {
        const std::string text = file_ + ":\n" + ToolTableRefusalText(load);
        Ask(GetTranslateText("[S520]", "Meridal -> Warning!").c_str(), text.c_str(),
            kAskOk | kAskIconWarning);
    }
    rows_ = std::move(load.shown);
    hidden_ = std::move(load.hidden);
    beyond_ = std::move(load.beyond);
    // Needed even though Sort follows, because Sort resets the model only when a row has moved.
    model_->Reset();
    // The stored order, which is no edit of the user's.
    if (sortColumn_ >= 1 && sortColumn_ < kColumns)
        Sort(false);
    header_->SetSortMark(sortColumn_, sortDescending_);
}

// counts tells a sort asked for by the user from the one done on loading. The moved rows are added
// to changes_ in the first case, so that done writes the new order to the file. If nothing moved,
// the model is left alone and the current row survives.
void TFormToolTable::Sort(bool counts) {
    const int32_t moved = SortToolRows(rows_, sortColumn_, sortDescending_);
    if (counts)
        changes_ += moved;
    if (moved == 0)
        return;
    for (size_t i = 0; i < rows_.size(); ++i) {
        const auto& t = rows_[i];
        // The comment may fill its array without a terminating zero, hence the bounded length; the
        // same care is taken in LoadEditors.
        const std::string comment(t.Comment, strnlen(t.Comment, sizeof t.Comment));
        ErrorPrintf("Tool %i, d=%f, Type=%X, comment=%s\n", static_cast<int>(i + 1), t.Diameter,
                    static_cast<unsigned>(t.Type), comment.c_str());
    }
    model_->Reset();
}

void TFormToolTable::HeaderPressed(int32_t column) {
    if (!IsSortableToolColumn(column))
        return;
    // A new column keeps the direction in force: after a descending sort by column 2, a press on
    // column 4 sorts descending by 4, and a second press on 4 turns it ascending.
    if (column == sortColumn_)
        sortDescending_ = !sortDescending_;
    sortColumn_ = column;
    sortPressed_ = true;
    const int32_t row = CurrentRow();
    // A copy, not a reference, because Sort moves other records into this place.
    const MAIN_TOOL_TABLE_STRUCT current = row > 0 ? Row(row) : MAIN_TOOL_TABLE_STRUCT{};
    Sort(true);
    header_->SetSortMark(sortColumn_, sortDescending_);
    // lastEdited_ names a position, which may hold another tool after the sort; -1 makes the next
    // DrawGridClick load the editors afresh.
    lastEdited_ = -1;
    if (row > 0) {
        // The current tool stays current in its new place.
        for (size_t i = 0; i < rows_.size(); ++i)
            if (std::memcmp(&rows_[i], &current, sizeof current) == 0) {
                // The whole records are compared, so with identical duplicates the first one
                // becomes current, which shows the same values.
                SetCurrentRow(static_cast<int32_t>(i) + 1);
                break;
            }
    }
    DrawGridClick(false);
    DrawGrid->viewport()->update();
}

int32_t TFormToolTable::CurrentRow() const {
    const QModelIndex i = DrawGrid->currentIndex();
    return i.isValid() ? i.row() + 1 : 0;
}

// A row outside 1 to RowCount() is ignored, so an empty table needs no check by the caller.
void TFormToolTable::SetCurrentRow(int32_t row) {
    if (row < 1 || row > RowCount())
        return;
    DrawGrid->setCurrentIndex(model_->index(row - 1, 1));
    // Called directly as well, since setCurrentIndex sends no row change when the row is already
    // current.
    DrawGridClick(false);
}

void TFormToolTable::UpdateButtons() {
    const bool onRow = CurrentRow() > 0;
    SpeedButtonDel->setEnabled(onRow);
    SpeedButtonSelect->setEnabled(onRow);
    SpeedButtonAdd->setEnabled(true);
}

void TFormToolTable::HideEditors() {
    for (QWidget* w : std::initializer_list<QWidget*>{
             ComboBoxDiameter, ComboBoxType, ComboBoxOperation, ComboBoxSpeedRPM,
             ComboBoxPlungeRate, ComboBoxFeedRate, ComboBoxToolTip, EditComment})
        w->hide();
}

std::string TFormToolTable::GetComboBoxDiameter_Str(int32_t row) const {
    return DiameterText(Row(row).Diameter);
}

void TFormToolTable::GetComboBoxDiameter(int32_t row) {
    // The leading :: reaches the free function that parses the box; without it the name would mean
    // this method.
    rows_[static_cast<size_t>(row - 1)].Diameter = ::GetComboBoxDiameter(ComboBoxDiameter);
}

void TFormToolTable::FillOperations(int32_t row) {
    // The operations the row's type admits; a row whose operation is not
    // among them takes the first one offered.
    MAIN_TOOL_TABLE_STRUCT& t = rows_[static_cast<size_t>(row - 1)];
    // Clearing and refilling the box changes its current index, which signals Edited(3), so
    // callers hold loading_ true around this method.
    ComboBoxOperation->clear();
    const auto offered = OperationsOfferedForType(t.Type);
    int index = -1;
    for (size_t i = 0; i < offered.size(); ++i) {
        ComboBoxOperation->addItem(QString::fromUtf8(offered[i].text), offered[i].code);
        if (offered[i].code == t.Operation && index < 0)
            index = static_cast<int>(i);
    }
    // The replacement operation goes straight into the row but is not counted in changes_. If the
    // type offers no operations, the index stays -1 and the stored operation is kept.
    if (index < 0 && !offered.empty()) {
        index = 0;
        t.Operation = offered[0].code;
    }
    ComboBoxOperation->setCurrentIndex(index);
}

void TFormToolTable::LoadEditors(int32_t row) {
    MAIN_TOOL_TABLE_STRUCT& t = rows_[static_cast<size_t>(row - 1)];
    // Each setter below can fire a change signal; without the flag, merely visiting a row would
    // count as an edit and cause a save on closing.
    loading_ = true;
    const QString diameter = QString::fromUtf8(GetComboBoxDiameter_Str(row).c_str());
    // A diameter missing from the list gives index -1, and the edit text set next still shows it.
    ComboBoxDiameter->setCurrentIndex(ComboBoxDiameter->findText(diameter));
    ComboBoxDiameter->setEditText(diameter);
    // The type is looked up by the text its cell shows (column 2), not by its code.
    ComboBoxType->setCurrentIndex(
        ComboBoxType->findText(QString::fromUtf8(ToolTableCellText(t, 2, row).c_str())));
    FillOperations(row);
    SetComboBoxSpeedRPM(ComboBoxSpeedRPM, t.speed);
    SetComboBoxPlungeRate(ComboBoxPlungeRate, t.PlungeRate, -1);
    if (t.Type == kToolTypeDrillBit)
        t.FeedRate = 0;
    SetComboBoxFeedRate(ComboBoxFeedRate, t.FeedRate, -1);
    SetComboBoxToolTip(ComboBoxToolTip, t.ToolTip);
    // The comment is first copied with a bounded length and stored back through SetToolComment,
    // since the next line reads it as a plain C string.
    SetToolComment(t, std::string(t.Comment, strnlen(t.Comment, sizeof t.Comment)));
    EditComment->setText(QString::fromUtf8(t.Comment));
    loading_ = false;
}

// Brings buttons and editors in line with the current row. In a picker, or without a current row,
// the editors are hidden. Otherwise they are placed over the row's cells first and then, unless
// this is a mere move over the same row, loaded with its values.
void TFormToolTable::DrawGridClick(bool reposition) {
    UpdateButtons();
    if (constructing_)
        return;
    const int32_t row = CurrentRow();
    if (selecting_ || row < 1) {
        HideEditors();
        DrawGrid->viewport()->update();
        return;
    }
    // Indexed by grid column; null marks the columns without an editor, the tool number and the
    // hidden column 8.
    QWidget* editors[kColumns] = {nullptr,           ComboBoxDiameter, ComboBoxType,
                                  ComboBoxOperation, ComboBoxSpeedRPM, ComboBoxPlungeRate,
                                  ComboBoxFeedRate,  ComboBoxToolTip,  nullptr,
                                  EditComment};
    for (int c = 1; c < kColumns; ++c) {
        if (!editors[c])
            continue;
        const QRect cell = DrawGrid->visualRect(model_->index(row - 1, c));
        editors[c]->setGeometry(cell.adjusted(2, 2, -2, -2));
    }
    // On scrolling over an unchanged row the texts are left as they are, and only the operation
    // list is rebuilt.
    if (row != lastEdited_ || !reposition) {
        // The row left behind is repainted from its record. The range check covers a lastEdited_
        // of -1 and a row that no longer exists.
        if (lastEdited_ > 0 && lastEdited_ <= RowCount())
            model_->RowChanged(lastEdited_ - 1);
        LoadEditors(row);
    } else {
        loading_ = true;
        FillOperations(row);
        loading_ = false;
    }
    ComboBoxFeedRate->setEnabled(Row(row).Type != kToolTypeDrillBit);
    lastEdited_ = row;
    for (QWidget* w : editors)
        if (w)
            w->show();
    // Comes after the loop, which shows each editor regardless of the tool type; the tip box then
    // goes away again for tools that are not V tools.
    ComboBoxToolTip->setVisible(IsVTool(Row(row).Type));
    DrawGrid->horizontalScrollBar()->setValue(0);
}

void TFormToolTable::Edited(int32_t column) {
    if (loading_ || constructing_ || lastEdited_ < 1 || lastEdited_ > RowCount())
        return;
    // The editors belong to the row they were last laid over, so the value goes there rather than
    // to the grid's current row.
    const int32_t row = lastEdited_;
    MAIN_TOOL_TABLE_STRUCT& t = rows_[static_cast<size_t>(row - 1)];
    double v = 0;
    switch (column) {
    case 1:
        GetComboBoxDiameter(row);
        break;
    case 2: {
        const QVariant code = ComboBoxType->currentData();
        // A box without a current entry has no data; the row then stays as it is and nothing is
        // counted.
        if (!code.isValid())
            return;
        t.Type = code.toInt();
        // The admitted operations depend on the type, so the list is rebuilt here. The flag keeps
        // this and the feed rate update from coming back as edits of columns 3 and 6, which leaves
        // one counted change for the whole step.
        loading_ = true;
        FillOperations(row);
        if (t.Type == kToolTypeDrillBit)
            t.FeedRate = 0;
        SetComboBoxFeedRate(ComboBoxFeedRate, t.FeedRate, -1);
        loading_ = false;
        ComboBoxFeedRate->setEnabled(t.Type != kToolTypeDrillBit);
        ComboBoxToolTip->setVisible(IsVTool(t.Type));
        break;
    }
    case 3: {
        const QVariant code = ComboBoxOperation->currentData();
        if (!code.isValid())
            return;
        t.Operation = code.toInt();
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
        GetComboBoxToolTip(ComboBoxToolTip, &v);
        t.ToolTip = v;
        break;
    case 9:
        SetToolComment(t, EditComment->text().toStdString());
        break;
    default:
        return;
    }
    // Counts signals, not changed cells: typing 120 into an empty box adds three. What matters to
    // done is whether the count is zero.
    ++changes_;
    model_->RowChanged(row - 1);
}

// From here on closing saves the changes, because done tests selecting_. With keepSelect the
// Select button stays visible, so closing also still picks the current row. The callers run
// DrawGridClick afterwards to bring up the editors.
void TFormToolTable::SwitchToEditMode(bool keepSelect) {
    selecting_ = false;
    SpeedButtonDel->setVisible(true);
    SpeedButtonAdd->setVisible(true);
    SpeedButtonSelect->setVisible(keepSelect);
    static_cast<ToolGridDelegate*>(DrawGrid->itemDelegate())->SetPicking(false);
}

// Adds a zeroed record at the end and makes it current. Growing the vector can move its records in
// memory, so no reference to a row may be held across this call.
void TFormToolTable::AppendRow() {
    rows_.push_back(MAIN_TOOL_TABLE_STRUCT{});
    model_->Reset();
    lastEdited_ = -1;
    DrawGrid->setCurrentIndex(model_->index(RowCount() - 1, 0));
    DrawGridClick(false);
}

void TFormToolTable::SpeedButtonAddClick() {
    if (selecting_)
        SwitchToEditMode(editInSelect_);
    // A new empty row alone is no change.
    AppendRow();
}

void TFormToolTable::SpeedButtonDelClick() {
    const int32_t row = CurrentRow();
    if (row < 1 || rows_.empty())
        return;
    rows_.erase(rows_.begin() + (row - 1));
    model_->Reset();
    lastEdited_ = -1;
    if (!rows_.empty())
        DrawGrid->setCurrentIndex(model_->index(std::min(row, RowCount()) - 1, 1));
    DrawGridClick(false);
    DrawGrid->viewport()->update();
    ++changes_;
}

void TFormToolTable::SpeedButtonSelectClick() {
    const int32_t row = CurrentRow();
    if (row < 1)
        return;
    // The tool is copied before the dialog closes, and selected_ is set before accept so that done
    // does not pick a second time.
    selection_ = Row(row);
    selected_ = true;
    accept();
}

// In a picker that may edit, a double click starts editing and keeps Select; in a plain picker it
// selects the tool. Once editing, it does nothing more.
void TFormToolTable::DrawGridDblClick() {
    if (editInSelect_ && selecting_) {
        SwitchToEditMode(true);
        lastEdited_ = -1;
        DrawGridClick(false);
    } else if (selecting_ && SpeedButtonSelect->isEnabled()) {
        SpeedButtonSelectClick();
    }
}

bool TFormToolTable::eventFilter(QObject* watched, QEvent* event) {
    if (watched == header_->viewport() && event->type() == QEvent::MouseButtonPress) {
        // The header reports presses of the left button only; the others
        // sort as well.
        const auto* press = static_cast<QMouseEvent*>(event);
        // A left press is passed on and sorts through sectionPressed. The other buttons sort here
        // and the event ends, so no press sorts twice.
        if (press->button() != Qt::LeftButton) {
            const int column = header_->logicalIndexAt(press->position().toPoint());
            if (column >= 0)
                HeaderPressed(column);
            return true;
        }
    }
    if (watched == DrawGrid && event->type() == QEvent::KeyPress) {
        const auto* key = static_cast<QKeyEvent*>(event);
        const bool enter = key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter;
        // Enter or Down on the last row works like Add. The key is consumed even when no row is
        // added, as under a new row whose operation is still 0, so empty rows can't pile up.
        if ((enter || key->key() == Qt::Key_Down) && CurrentRow() == RowCount() && RowCount() > 0) {
            // A further row only below a tool that has an operation.
            if (Row(RowCount()).Operation != 0) {
                rows_.push_back(MAIN_TOOL_TABLE_STRUCT{});
                model_->Reset();
                lastEdited_ = -1;
                DrawGrid->setCurrentIndex(model_->index(RowCount() - 1, 0));
                DrawGridClick(false);
            }
            return true;
        }
        if (enter)
            return true; // never the dialog's default button
    }
    return QDialog::eventFilter(watched, event);
}

// Select, Escape and closing the window all end here, the latter two through reject. A dialog
// switched from picking to editing with Select kept does both steps: it picks the current row and
// saves. QDialog::done comes last because it hides the dialog, after which isVisible would be
// false for the Select button.
void TFormToolTable::done(int r) {
    // 1: closing a picker picks the current row.
    if (!selected_ && SpeedButtonSelect->isVisible() && SpeedButtonSelect->isEnabled() &&
        CurrentRow() > 0) {
        selection_ = Row(CurrentRow());
        selected_ = true;
    }
    // 2
    if (!selecting_ && (changes_ != 0 || sortPressed_)) {
        // The sort order is remembered for the next opening only after a header press, not when
        // the table was merely edited.
        if (sortPressed_) {
            sort_tooltable_field = sortColumn_;
            sort_tooltable_descending = sortDescending_;
        }
        if (changes_ != 0) {
            QApplication::setOverrideCursor(Qt::WaitCursor);
            // The hidden rows and further sections go along with the shown ones, so that saving a
            // filtered table does not hand over just the visible part.
            const bool saved = SaveToolTableRows(file_.c_str(), rows_, hidden_, beyond_);
            changes_ = 0;
            // Runs after the save so that the table in memory is read from the newly written file.
            // The wait cursor is taken back before a warning can open.
            LoadArrayMainToolTable();
            QApplication::restoreOverrideCursor();
            if (!saved) {
                const std::string text = GetTranslateText(
                    "[S557]",
                    "The tool table \"%s\" could not be written; it keeps its previous tools.",
                    {file_});
                Ask(GetTranslateText("[S520]", "Meridal -> Warning!").c_str(), text.c_str(),
                    kAskOk | kAskIconWarning);
            }
        }
    }
    // 3
    WriteDefaultBounds(this, "Tool Table");
    QDialog::done(r);
}

bool ShowToolTable(QWidget* owner, int32_t mode, MAIN_TOOL_TABLE_STRUCT* tool, const char* file,
                   double limit) {
    SetPopUpWindowCountPP();
    bool picked = false;
    {
        TFormToolTable form(owner, mode, tool, file, limit);
        FormToolTable = &form;
        form.exec();
        // Without a tool to fill there is nothing to report as picked, and the result then depends
        // on mode alone.
        picked = form.Selected() && tool;
        if (picked)
            *tool = form.Selection();
        FormToolTable = nullptr;
    }
    SetPopUpWindowCountMM();
    return picked ? true : mode == 0;
}

/*
 * Lets the user check and correct how a drill file is read before it is imported. The constructor
 * parses the file once through ProcessDrill and shows the format, the tool rows and the raw text.
 * From then on rows_ holds the tool data and the option controls hold the format; Format()
 * collects the latter again on demand. The grid model only displays rows_, while one set of editor
 * widgets is laid over the current row by PlaceEditors and written back by Edited. OK parses the
 * file afresh with the format and rows as they then stand, and RunExcellonImportDialog hands that
 * reader to the caller.
 */
#include "importui/ui/FormImportExcellon.h"

#include <cstring>
#include <fstream>
#include <sstream>

#include <QAbstractTableModel>
#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollBar>
#include <QTabWidget>
#include <QTableView>
#include <QToolButton>
#include <QVBoxLayout>

#include "foundation/AskBox.h"
#include "foundation/BusyCursor.h"
#include "foundation/DebugLog.h"
#include "foundation/Tarray.h"
#include "foundation/Translate.h"
#include "gerber/Drill.h"
#include "appcore/Priority.h"
#include "project/ProjectCommands.h"
#include "tooltables/DiameterLists.h"
#include "tooltables/DrillToolTable.h"
#include "tooltables/MainToolTableRows.h"
#include "tooltables/ToolDialogRules.h"
#include "tooltables/ToolTypes.h"
#include "tooltables/ui/FormToolTable.h"
#include "tooltables/ui/ToolGridPainting.h"
#include "tooltables/ui/ValueComboBoxes.h"
#include "foundation/ui/TranslateControls.h"

namespace meridal {
namespace {

constexpr int kColumns = 8;
// The widths add up to 731 for eight columns and to 671 without the last one, which is shown only
// when some row has a countersink.
constexpr int kWidths[kColumns] = {36, 101, 70, 74, 76, 70, 244, 60};
constexpr int kRowHeight = 25;
constexpr int kFormWidth = 759;
constexpr int kFormHeight = 643;

QString Tr(const char* id, const char* english) {
    return GetTranslateString(id, english);
}

// A text file for the pages; empty when it cannot be read.
QString FileText(const std::string& path) {
    // A path that is empty or cannot be opened gives an empty page, not an error; ProcessDrill
    // reports a failed reading itself.
    if (path.empty())
        return {};
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return {};
    std::ostringstream text;
    text << in.rdbuf();
    // Latin-1 turns each byte into one character, so no byte can fail to decode. The explicit
    // length keeps the conversion from stopping at a zero byte.
    return QString::fromLatin1(text.str().c_str(), static_cast<qsizetype>(text.str().size()));
}

// The slash stays on the result: "/jobs/a/x.drl" gives "/jobs/a/". A bare "x.drl" gives an empty
// string, and DrillDefsClick then does nothing.
std::string FolderOf(const std::string& path) {
    const size_t slash = path.find_last_of('/');
    return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

// Counts bytes, not characters: 260 bytes pass unchanged, and of 300 the last 40 are dropped.
std::string Cut260(const std::string& s) {
    return s.size() > 260 ? s.substr(0, 260) : s;
}

// The table ends at the record whose text is null. The result is the position of the first match,
// or -1. The constructor fills the type lists in table order, so the position also serves as the
// combo box index.
int CodeIndex(const COMBOBOX_LOOKUP_RECORD* table, int32_t code) {
    for (int i = 0; table[i].text; ++i)
        if (table[i].code == code)
            return i;
    return -1;
}

// Brackets a wait cursor around a scope, however it ends.
struct WaitCursor {
    WaitCursor() { CursorWAIT(); }
    ~WaitCursor() { CursorARROW(); }
    // A copy would call CursorARROW a second time for a single CursorWAIT.
    WaitCursor(const WaitCursor&) = delete;
    WaitCursor& operator=(const WaitCursor&) = delete;
};

} // namespace

// Grid row r (1-based, r = model row + 1) is rows[r]; rows[0] is the header.
class ExcellonRowsModel : public QAbstractTableModel {
public:
    // Keeps pointers to the dialog's rows and to the dialog, no copies. Whoever changes the rows
    // or the unit therefore has to call Reset, RowChanged or AllChanged, or the view goes on
    // showing old text.
    ExcellonRowsModel(const ExcellonRows* rows, const TFormImportExcellon* form, QObject* parent)
        : QAbstractTableModel(parent), rows_(rows), form_(form) {}
    int rowCount(const QModelIndex& parent) const override {
        // The header entry is not counted: five entries in rows_ make four grid rows. The empty
        // test keeps the subtraction from giving -1, and a valid parent has no children because
        // this is a table.
        return parent.isValid() || rows_->empty() ? 0 : static_cast<int>(rows_->size()) - 1;
    }
    int columnCount(const QModelIndex& parent) const override {
        return parent.isValid() ? 0 : form_->GridColumns();
    }
    QVariant data(const QModelIndex& index, int role) const override {
        if (!index.isValid() || role != Qt::DisplayRole)
            return {};
        const size_t r = static_cast<size_t>(index.row()) + 1;
        if (r >= rows_->size())
            return {};
        return QString::fromUtf8(ExcellonCellText((*rows_)[r], index.column(), index.row() + 1,
                                                  form_->Format().inch)
                                     .c_str());
    }
    QVariant headerData(int section, Qt::Orientation o, int role) const override {
        if (o != Qt::Horizontal || role != Qt::DisplayRole)
            return {};
        // ExcellonHeader is passed the inverse of the inch flag, whereas ExcellonCellText in
        // data() is passed the flag itself.
        const auto [name, unit] = ExcellonHeader(section, !form_->Format().inch);
        return QString::fromUtf8((unit.empty() ? name : name + "\n" + unit).c_str());
    }
    // Called after rows_ has been replaced. The reset also clears the view's current index, so
    // EditedRow finds no row until one becomes current again.
    void Reset() {
        beginResetModel();
        endResetModel();
    }
    // Takes the model row, one less than the grid row. A row out of range is ignored, including
    // the -1 of an invalid index.
    void RowChanged(int row) {
        if (row >= 0 && row < rowCount({}))
            emit dataChanged(index(row, 0), index(row, columnCount({}) - 1));
    }
    void AllChanged() {
        emit headerDataChanged(Qt::Horizontal, 0, columnCount({}) - 1);
        if (rowCount({}) > 0)
            emit dataChanged(index(0, 0), index(rowCount({}) - 1, columnCount({}) - 1));
    }

private:
    const ExcellonRows* rows_;
    const TFormImportExcellon* form_;
};

} // namespace meridal

using namespace meridal;

// The order matters: the widgets and lists come first, then the signals, then the editor state,
// and only then ProcessDrill, which uses all of them. The file has thus been read before the
// dialog is first shown.
TFormImportExcellon::TFormImportExcellon(QWidget* owner, const char* drillFile,
                                         const char* infoFile, TDrill* given, bool boardValid,
                                         const DRAW_DIMENSIONS* board, bool autoMode)
    : QDialog(owner) {
    setObjectName("FormImportExcellon");
    setWindowTitle(Tr("[18.001T]", "Import Drill/Excellon file"));
    setModal(true);
    setWindowFlags(Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::WindowSystemMenuHint |
                   Qt::WindowCloseButtonHint);
    setFixedSize(kFormWidth, kFormHeight);

    // 2
    if (board && boardValid) {
        // The dimensions are copied. boardValid_ is set only when the caller gives a board and
        // also declares it valid; it decides below whether auto detection can be pressed.
        board_ = *board;
        boardValid_ = true;
    }
    // 3
    drillFile_ = Cut260(drillFile ? drillFile : "");
    infoFile_ = Cut260(infoFile ? infoFile : "");
    folder_ = FolderOf(drillFile_);
    given_ = given;
    autoMode_ = autoMode;
    // The header entry alone makes a grid without rows, so the model has something valid to count
    // before the file is read.
    rows_.assign(1, DRILL_TOOL_INFO{});

    auto* top = new QHBoxLayout;
    // The buttons start as children of the dialog, but adding them to a group box's layout moves
    // them into that box. Radio buttons exclude each other per parent, so units, type and zero
    // suppression each keep a choice of their own.
    const auto radio = [this](const char* name, const char* id, const char* english) {
        auto* b = new QRadioButton(Tr(id, english), this);
        b->setObjectName(name);
        return b;
    };
    auto* units = meridal::WithName(new QGroupBox(Tr("[18.002T]", "Units"), this), "TntGroupBoxUnits");
    TntRadioButtonUnitsInch = radio("TntRadioButtonUnitsInch", "[18.003T]", "English [INCH]");
    TntRadioButtonUnitsMetric = radio("TntRadioButtonUnitsMetric", "[18.004T]", "Metric [MM]");
    auto* unitsLayout = new QVBoxLayout(units);
    unitsLayout->addWidget(TntRadioButtonUnitsInch);
    unitsLayout->addWidget(TntRadioButtonUnitsMetric);
    auto* type = meridal::WithName(new QGroupBox(Tr("[18.005T]", "Type"), this), "TntGroupBoxType");
    TntRadioButtonTypeAbs = radio("TntRadioButtonTypeAbs", "[18.006T]", "Absolute");
    TntRadioButtonTypeInc = radio("TntRadioButtonTypeInc", "[18.007T]", "Incremental");
    auto* typeLayout = new QVBoxLayout(type);
    typeLayout->addWidget(TntRadioButtonTypeAbs);
    typeLayout->addWidget(TntRadioButtonTypeInc);
    auto* digits = meridal::WithName(new QGroupBox(Tr("[18.008T]", "Digits"), this), "TntGroupBoxDigits");
    TntComboBoxDigitsInt = new QComboBox(this);
    TntComboBoxDigitsInt->setObjectName("TntComboBoxDigitsInt");
    // Entry i reads "i", here and in the decimal list, so Format() can take the current index as
    // the number of digits.
    for (int i = 0; i <= 5; ++i)
        TntComboBoxDigitsInt->addItem(QString::number(i));
    TntComboBoxDigitsDec = new QComboBox(this);
    TntComboBoxDigitsDec->setObjectName("TntComboBoxDigitsDec");
    for (int i = 0; i <= 6; ++i)
        TntComboBoxDigitsDec->addItem(QString::number(i));
    auto* digitsLayout = new QGridLayout(digits);
    digitsLayout->addWidget(meridal::WithName(new QLabel(Tr("[18.009T]", "Integer:"), this), "TntLabelInteger"), 0, 0);
    digitsLayout->addWidget(TntComboBoxDigitsInt, 0, 1);
    digitsLayout->addWidget(meridal::WithName(new QLabel(Tr("[18.010T]", "Decimal:"), this), "TntLabelDecimal"), 1, 0);
    digitsLayout->addWidget(TntComboBoxDigitsDec, 1, 1);
    auto* zeros = meridal::WithName(new QGroupBox(Tr("[18.011T]", "Zero suppression"), this), "TntGroupBoxZeroSuppression");
    TntRadioButtonLZ = radio("TntRadioButtonLZ", "[18.012T]", "Leading Zero");
    TntRadioButtonTZ = radio("TntRadioButtonTZ", "[18.013T]", "Trailing Zero");
    TntRadioButtonNZ = radio("TntRadioButtonNZ", "[18.014T]", "None");
    auto* zerosLayout = new QVBoxLayout(zeros);
    zerosLayout->addWidget(TntRadioButtonLZ);
    zerosLayout->addWidget(TntRadioButtonTZ);
    zerosLayout->addWidget(TntRadioButtonNZ);
    auto* mirror = new QGroupBox(Tr("[18.015T]", "Coordinates"), this);
    TntGroupBoxMirror = mirror;
    mirror->setObjectName("TntGroupBoxMirror");
    // A caption names the axis mirrored about: mirroring X is about Y.
    TntCheckBoxMirrorX = new QCheckBox(Tr("[18.016T]", "Mirror Y"), this);
    TntCheckBoxMirrorX->setObjectName("TntCheckBoxMirrorX");
    TntCheckBoxMirrorY = new QCheckBox(Tr("[18.017T]", "Mirror X"), this);
    TntCheckBoxMirrorY->setObjectName("TntCheckBoxMirrorY");
    auto* mirrorLayout = new QVBoxLayout(mirror);
    mirrorLayout->addWidget(TntCheckBoxMirrorX);
    mirrorLayout->addWidget(TntCheckBoxMirrorY);
    for (QWidget* g : std::initializer_list<QWidget*>{units, type, digits, zeros, mirror})
        top->addWidget(g);

    auto* buttons = new QVBoxLayout;
    TntButtonOK = new QPushButton(Tr("[18.018T]", "OK"), this);
    TntButtonOK->setObjectName("TntButtonOK");
    TntButtonAutoDetect = new QPushButton("Auto detect", this);
    TntButtonAutoDetect->setObjectName("TntButtonAutoDetect");
    TntButtonDrillDefs = new QPushButton(Tr("[18.019T]", "Drill defs"), this);
    TntButtonDrillDefs->setObjectName("TntButtonDrillDefs");
    TntButtonDrillDefs->setToolTip(Tr("[18.020T]", "Import Drill definitions (proteus)"));
    for (QPushButton* b : {TntButtonOK, TntButtonAutoDetect, TntButtonDrillDefs}) {
        // Push buttons in a QDialog are auto default; without this, Enter typed in one of the
        // grid's line edits could press OK.
        b->setAutoDefault(false);
        buttons->addWidget(b);
    }
    buttons->addStretch(1);
    top->addLayout(buttons);

    DrawGrid = new QTableView(this);
    DrawGrid->setObjectName("DrawGrid");
    DrawGrid->setHorizontalHeader(new ToolGridHeader(DrawGrid));
    model_ = new ExcellonRowsModel(&rows_, this, this);
    DrawGrid->setModel(model_);
    DrawGrid->setItemDelegate(new ToolGridDelegate(DrawGrid));
    DrawGrid->setSelectionBehavior(QAbstractItemView::SelectRows);
    DrawGrid->setSelectionMode(QAbstractItemView::SingleSelection);
    // Cells are not edited through the view; the editor widgets laid over the current row do that.
    DrawGrid->setEditTriggers(QAbstractItemView::NoEditTriggers);
    DrawGrid->verticalHeader()->hide();
    DrawGrid->verticalHeader()->setDefaultSectionSize(kRowHeight);
    DrawGrid->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    DrawGrid->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    for (int c = 0; c < kColumns; ++c)
        DrawGrid->setColumnWidth(c, kWidths[c]);

    // 4: the row button and the editors live in the grid.
    QWidget* port = DrawGrid->viewport();
    // The button and the editors are children of the viewport, so the rectangles from visualRect
    // can be used as their geometry without conversion, and the grid clips them at its edge.
    TntSpeedButtonSelect = new QToolButton(port);
    TntSpeedButtonSelect->setObjectName("TntSpeedButtonSelect");
    TntSpeedButtonSelect->setText("#0");
    // Parked left of the visible area until PlaceEditors gives it a cell.
    TntSpeedButtonSelect->move(-2 * TntSpeedButtonSelect->sizeHint().width(), 0);
    const auto combo = [port](const char* name, bool editable) {
        auto* box = new QComboBox(port);
        box->setObjectName(name);
        box->setEditable(editable);
        // An editable combo box has a completer by default, which would extend a half-typed value
        // to an entry of the list. Removing it keeps the number as typed.
        if (editable)
            box->setCompleter(nullptr);
        return box;
    };
    ComboBoxType = combo("ComboBoxType", false);
    ComboBoxFrezenk = combo("ComboBoxFrezenk", false);
    ComboBoxDiameter = combo("ComboBoxDiameter", true);
    ComboBoxDiameter->setMaxVisibleItems(20);
    ComboBoxSpeedRPM = combo("ComboBoxSpeedRPM", true);
    ComboBoxPlungeRate = combo("ComboBoxPlungeRate", true);
    ComboBoxFeedRate = combo("ComboBoxFeedRate", true);
    EditComment = new QLineEdit(port);
    EditComment->setObjectName("EditComment");
    EditComment->setMaxLength(255);
    EditZ = new QLineEdit(port);
    EditZ->setObjectName("EditZ");

    PageControl = new QTabWidget(this);
    PageControl->setObjectName("PageControl");
    const auto page = [this](const char* name) {
        auto* memo = new QPlainTextEdit(this);
        memo->setObjectName(name);
        memo->setReadOnly(true);
        memo->setLineWrapMode(QPlainTextEdit::NoWrap);
        return memo;
    };
    MemoDrillInfo = page("MemoDrillInfo");
    MemoDrill = page("MemoDrill");
    PageControl->addTab(MemoDrillInfo, Tr("[18.021T]", "Drill Info file"));
    PageControl->addTab(MemoDrill, Tr("[18.022T]", "Drill file"));

    LabelReading = new QLabel(this);
    LabelReading->setObjectName("LabelReading");
    LabelReading->setWordWrap(true);
    // The messages carry file names; as plain text, characters such as "<" are not taken for
    // markup.
    LabelReading->setTextFormat(Qt::PlainText);
    LabelReading->setTextInteractionFlags(Qt::TextSelectableByMouse);
    LabelReading->hide();

    auto* layout = new QVBoxLayout(this);
    layout->addLayout(top);
    layout->addWidget(LabelReading);
    layout->addWidget(meridal::WithName(new QLabel(Tr("[18.023T]", "Tool table:"), this), "TntLabelToolTable"));
    layout->addWidget(DrawGrid, 3);
    layout->addWidget(PageControl, 2);

    // 6
    for (const COMBOBOX_LOOKUP_RECORD* r = cblt_Type_Drill; r->text; ++r)
        ComboBoxType->addItem(QString::fromUtf8(r->text), r->code);
    // The V types in table order, so a position in the table is a position
    // in the list and a picked V tool can be shown by its name.
    for (const COMBOBOX_LOOKUP_RECORD* r = cblt_Type_Frezenk; r->text; ++r)
        ComboBoxFrezenk->addItem(QString::fromUtf8(r->text), r->code);
    FillComboBoxFeedRate(ComboBoxFeedRate, -1, false);
    FillComboBoxPlungeRate(ComboBoxPlungeRate, -1, false);
    FillComboBoxSpeedRPM(ComboBoxSpeedRPM, -1, false);
    for (const COMBOBOX_LOOKUP_RECORD_DOUBLE* r = cblt_Diameter; r && r->text; ++r)
        ComboBoxDiameter->addItem(QString::fromUtf8(r->text));

    // Connected after the lists are filled, so filling them does not reach Edited. The number is
    // the grid column; -2 stands for the V type list, which shares column 2 with ComboBoxType.
    connect(ComboBoxDiameter, &QComboBox::currentTextChanged, this, [this] { Edited(1); });
    connect(ComboBoxType, &QComboBox::currentIndexChanged, this, [this] { Edited(2); });
    connect(ComboBoxFrezenk, &QComboBox::currentIndexChanged, this, [this] { Edited(-2); });
    connect(ComboBoxSpeedRPM, &QComboBox::currentTextChanged, this, [this] { Edited(3); });
    connect(ComboBoxPlungeRate, &QComboBox::currentTextChanged, this, [this] { Edited(4); });
    connect(ComboBoxFeedRate, &QComboBox::currentTextChanged, this, [this] { Edited(5); });
    connect(EditComment, &QLineEdit::textChanged, this, [this] { Edited(6); });
    connect(EditZ, &QLineEdit::textChanged, this, [this] { Edited(7); });
    // Both signals are needed: clicked covers a click on the row that is already current, and
    // currentRowChanged covers the keyboard and SetCurrentRow.
    connect(DrawGrid, &QTableView::clicked, this, [this] { DrawGridClick(false); });
    connect(DrawGrid->selectionModel(), &QItemSelectionModel::currentRowChanged, this,
            [this] { DrawGridClick(false); });
    // Cell rectangles are relative to the viewport and shift with scrolling, so the editors are
    // placed anew at each step.
    connect(DrawGrid->verticalScrollBar(), &QScrollBar::valueChanged, this, [this] {
        if (editorRow_ >= 1)
            PlaceEditors(editorRow_);
    });
    connect(TntSpeedButtonSelect, &QToolButton::clicked, this, [this] {
        // The button sits on editorRow_, which need not be the current row. Making its column 0
        // current first is required, because DrawGridClick opens the tool table only from there.
        SetCurrentRow(editorRow_, 0);
        DrawGridClick(true);
    });
    connect(TntButtonOK, &QPushButton::clicked, this, [this] { OkClick(); });
    connect(TntButtonAutoDetect, &QPushButton::clicked, this, [this] { AutoDetectClick(); });
    connect(TntButtonDrillDefs, &QPushButton::clicked, this, [this] { DrillDefsClick(); });
    // A change of unit alters only the way values are shown and typed; the numbers in rows_ are
    // not converted. The editors are reloaded because the diameter text depends on the unit. The
    // clicked signal comes from the user only, so ShowFormat refreshes the model itself.
    for (QRadioButton* b : {TntRadioButtonUnitsInch, TntRadioButtonUnitsMetric})
        connect(b, &QRadioButton::clicked, this, [this] {
            model_->AllChanged();
            if (editorRow_ >= 1)
                PlaceEditors(editorRow_);
        });

    // 2, 7, 8
    TntButtonAutoDetect->setEnabled(boardValid_);
    EditorVisible(false, false);
    // -1 means that no row has editors. RowsChanged reads this, so it must be set before
    // ProcessDrill runs.
    editorRow_ = -1;
    TntButtonDrillDefs->setEnabled(given_ != nullptr);
    // Disabled boxes still carry their state: ShowFormat sets them and Format() reads them, so
    // mirroring in a shown format still reaches the final parse.
    TntGroupBoxMirror->setEnabled(false);
    // 9
    ProcessDrill();
    // 10
    if (given_) {
        // The format and tools of the given reader replace those just read from the file, but only
        // in the controls and the grid; drill_ remains the reader made by ProcessDrill.
        ShowFormat(FormatOfReader(*given_));
        RowsFromToolTable(given_->Tools, rows_);
        RowsChanged();
    }
    // 11
    TntCheckBoxMirrorX->setEnabled(false);
    TntCheckBoxMirrorY->setEnabled(false);
    // Puts the middle of the dialog on the middle of the owner's frame. With the owner's middle at
    // (960, 540) and the dialog's at (379, 321), the dialog moves to (581, 219).
    if (owner)
        move(owner->frameGeometry().center() - rect().center());
    TranslateControls(this, true);
}

TFormImportExcellon::~TFormImportExcellon() = default;

// Passes ownership to the caller and leaves drill_ null, so a second call returns null.
std::unique_ptr<TDrill> TFormImportExcellon::TakeDrill() {
    return std::move(drill_);
}

ExcellonFormat TFormImportExcellon::Format() const {
    ExcellonFormat f;
    f.inch = TntRadioButtonUnitsInch->isChecked();
    // The letters run against the captions: the "Trailing Zero" button gives 'L', "Leading Zero"
    // gives 'T', and "None" gives 0. ShowFormat goes the other way through ZeroButtonOf, so the
    // two have to be changed together.
    f.zeros = TntRadioButtonTZ->isChecked()   ? 'L'
              : TntRadioButtonLZ->isChecked() ? 'T'
                                              : 0;
    f.absolute = TntRadioButtonTypeAbs->isChecked();
    f.integers = TntComboBoxDigitsInt->currentIndex();
    f.decimals = TntComboBoxDigitsDec->currentIndex();
    f.mirrorX = TntCheckBoxMirrorX->isChecked();
    f.mirrorY = TntCheckBoxMirrorY->isChecked();
    return f;
}

// Sets the controls from a format without touching rows_. Setting buttons in code emits no clicked
// signal, hence the explicit AllChanged at the end for headers and cells. Open editors are not
// reloaded here; RowsChanged does that.
void TFormImportExcellon::ShowFormat(const ExcellonFormat& f) {
    TntRadioButtonUnitsInch->setChecked(f.inch);
    TntRadioButtonUnitsMetric->setChecked(!f.inch);
    switch (ZeroButtonOf(f.zeros)) {
    case ZeroButton::Leading:
        TntRadioButtonLZ->setChecked(true);
        break;
    case ZeroButton::Trailing:
        TntRadioButtonTZ->setChecked(true);
        break;
    default:
        TntRadioButtonNZ->setChecked(true);
        break;
    }
    TntRadioButtonTypeAbs->setChecked(f.absolute);
    TntRadioButtonTypeInc->setChecked(!f.absolute);
    TntComboBoxDigitsInt->setCurrentIndex(IntegerDigitsEntry(f.integers));
    TntComboBoxDigitsDec->setCurrentIndex(DecimalDigitsEntry(f.decimals));
    TntCheckBoxMirrorX->setChecked(f.mirrorX);
    TntCheckBoxMirrorY->setChecked(f.mirrorY);
    model_->AllChanged();
}

// Tab 0 is the info file and tab 1 the drill file. Hiding the first also selects the second, so
// the page in front is one that exists.
void TFormImportExcellon::ShowInfoPage(bool visible) {
    PageControl->setTabVisible(0, visible);
    if (!visible)
        PageControl->setCurrentIndex(1);
}

// An empty message hides the label, so a reading without remarks takes no space.
void TFormImportExcellon::ShowReading(const std::string& message, bool error) {
    LabelReading->setText(QString::fromUtf8(message.c_str()));
    LabelReading->setStyleSheet(error ? "color: #b00000;" : "");
    LabelReading->setVisible(!message.empty());
}

// To be called whenever rows_ has been refilled. The column count is settled before the reset
// because the view asks for it again then, and the widths are set once more for a column that has
// just come back. Editors on a row that no longer exists are hidden: with five entries the rows
// are 1 to 4, so an editorRow_ of 5 is dropped.
void TFormImportExcellon::RowsChanged() {
    columns_ = RowsHaveCountersink(rows_) ? 8 : 7;
    model_->Reset();
    for (int c = 0; c < kColumns; ++c)
        DrawGrid->setColumnWidth(c, kWidths[c]);
    if (editorRow_ >= GridRows()) {
        EditorVisible(false, false);
        editorRow_ = -1;
    } else if (editorRow_ >= 1) {
        PlaceEditors(editorRow_);
    }
}

// Replaces drill_ with a new reader and refills the whole dialog from it. A failed opening does
// not end the method: rows, format and pages are still filled from whatever the reader holds, and
// only the result and the red message tell of the failure.
bool TFormImportExcellon::ProcessDrill() {
    WaitCursor wait;
    // 1
    drill_ = std::make_unique<TDrill>(drillFile_.c_str(), 0);
    // 2
    const bool infoExists = !infoFile_.empty() && std::ifstream(infoFile_).good();
    ShowInfoPage(infoExists);
    // 3
    if (!infoFile_.empty())
        drill_->ProcessDrillInfo(infoFile_.c_str());
    // 4
    bool ok = false;
    if (drill_->Open()) {
        ok = drill_->Process(true);
        drill_->Close();
        ShowReading(ExcellonReadingMessage(drillFile_, drill_->Diagnostics),
                    ExcellonMessageHasError(drill_->Diagnostics));
    } else {
        ShowReading(drillFile_ + ": the file cannot be read", true);
    }
    // 5
    RowsFromToolTable(drill_->Tools, rows_);
    RowsChanged();
    // 6
    ExcellonFormat f = FormatOfReader(*drill_);
    // 7
    const DigitGuess guess = GuessDigits(*drill_);
    // The guess replaces only the two digit counts, and only when it differs; the rest of the
    // format stays as the reader reported it.
    if (guess.changed) {
        f.integers = guess.integers;
        f.decimals = guess.decimals;
    }
    ShowFormat(f);
    // 8
    MemoDrill->setPlainText(FileText(drillFile_));
    MemoDrillInfo->setPlainText(FileText(infoFile_));
    return ok;
}

// Tries formats on the file and applies the best record. A negative index means none was chosen,
// and the dialog then stays as it is. The result is true in both cases, so it does not tell
// whether a format was found.
bool TFormImportExcellon::FormatAutoDetect() {
    ExcellonSource source;
    ReadExcellonSource(drillFile_, infoFile_, source);
    std::vector<DRILL_EXCELLON_AUTODETECT_STRUCT> records;
    const int best = DetectExcellonFormat(source, boardValid_, board_, &records);
    if (best >= 0) {
        DRILL_EXCELLON_AUTODETECT_STRUCT& r = records[static_cast<size_t>(best)];
        SetDrill(source, r);
        // The line goes through "%s" so that a percent sign in it is not taken as a format
        // directive.
        ErrorPrintf("%s", ExcellonBestLine(best, r).c_str());
    }
    return true;
}

// Starts from the format on screen, lets SetDrillRows work on it together with rows_, and shows
// the outcome. Without source bytes it returns false and refreshes neither controls nor grid nor
// message.
bool TFormImportExcellon::SetDrill(const ExcellonSource& source,
                                   DRILL_EXCELLON_AUTODETECT_STRUCT& record) {
    ExcellonFormat f = Format();
    std::vector<DrillDiagnostic> findings;
    const bool ok = SetDrillRows(source, record, f, rows_, &findings);
    if (!source.bytes)
        return false;
    // The format goes first, since RowsChanged may reload open editors and their diameter text
    // uses the unit selected here.
    ShowFormat(f);
    RowsChanged();
    ShowReading(ExcellonReadingMessage(drillFile_, findings), ExcellonMessageHasError(findings));
    return ok;
}

void TFormImportExcellon::UpdateToolTable(Tarray* tools, int unitChange) {
    // The qualifier is needed: inside the class the plain name finds this method and hides the
    // function of the namespace.
    meridal::UpdateToolTable(rows_, tools, unitChange);
}

// Parses the file again with the format and rows now on screen, which is how edits made in the
// grid reach the result. The old reader is released first. okPressed_ is set whatever accepted_
// says; accepted_ only selects the dialog's result code. The inner scope restores the cursor
// before the dialog closes.
void TFormImportExcellon::OkClick() {
    {
        WaitCursor wait;
        drill_.reset();
        // 2, 3, 4
        drill_ = ExcellonFinalParse(drillFile_, infoFile_, Format(), rows_, &accepted_);
        okPressed_ = true;
    }
    // 5
    done(accepted_ ? QDialog::Accepted : QDialog::Rejected);
}

void TFormImportExcellon::AutoDetectClick() {
    WaitCursor wait;
    FormatAutoDetect();
}

// Lets the user pick a report file and adds its definitions to the existing reader. The report's
// text is shown in any case once a file is chosen, but the grid is refilled only if the report was
// recognised and its tool count fits.
void TFormImportExcellon::DrillDefsClick() {
    if (!drill_ || folder_.empty())
        return;
    FileChooserRequest r;
    r.kind = FileChooserRequest::Open;
    r.title = GetTranslateText("[S587]", "Drill defs");
    r.filterName = "All files";
    r.patterns = {"*.*"};
    r.folder = folder_;
    std::vector<std::string> chosen;
    auto& chooser = GetProjectCommandHooks().chooser;
    // A chooser that is not set, a cancelled choice and an empty selection all end here, before
    // infoFile_ is changed.
    if (!chooser || !chooser(r, chosen) || chosen.empty())
        return;
    WaitCursor wait;
    infoFile_ = Cut260(chosen.front());
    if (infoFile_.empty())
        return;
    const bool found = drill_->ProcessDrillInfo(infoFile_.c_str());
    if (!drill_->ReportFindings().empty())
        ShowReading(ExcellonReadingMessage(infoFile_, drill_->ReportFindings()), true);
    MemoDrillInfo->setPlainText(FileText(infoFile_));
    PageControl->setTabVisible(0, true);
    PageControl->setCurrentIndex(0);
    // Only a report of this very file: its tool count must be the grid's.
    if (found && drill_->Tools->count + 1 == GridRows()) {
        RowsFromToolTable(drill_->Tools, rows_);
        RowsChanged();
    }
}

// Takes a grid row, so row 3 selects model row 2. The header row 0 and rows outside the grid are
// ignored.
void TFormImportExcellon::SetCurrentRow(int32_t row, int32_t column) {
    if (row >= 1 && row < GridRows())
        DrawGrid->setCurrentIndex(model_->index(row - 1, column));
}

// The type cell has two editors: the V type list for a countersink row and the drill type list for
// the others. The depth editor appears only with a countersink.
void TFormImportExcellon::EditorVisible(bool visible, bool countersink) {
    for (QWidget* w : std::initializer_list<QWidget*>{ComboBoxDiameter, ComboBoxPlungeRate,
                                                      ComboBoxFeedRate, ComboBoxSpeedRPM,
                                                      EditComment, TntSpeedButtonSelect})
        w->setVisible(visible);
    ComboBoxFrezenk->setVisible(visible && countersink);
    EditZ->setVisible(visible && countersink);
    ComboBoxType->setVisible(visible && !countersink);
}

// Goes by the view's current index, not by editorRow_. The pointer leads into rows_ and must not
// be kept beyond a refill of it. Null means that no valid row is current.
DRILL_TOOL_INFO* TFormImportExcellon::EditedRow() {
    const QModelIndex i = DrawGrid->currentIndex();
    const int32_t row = i.isValid() ? i.row() + 1 : -1;
    if (row < 1 || row >= GridRows())
        return nullptr;
    return &rows_[static_cast<size_t>(row)];
}

// Moves the editors onto a grid row and loads its values. The row must lie between 1 and
// GridRows() - 1, because rows_ is indexed without a check.
void TFormImportExcellon::PlaceEditors(int32_t row) {
    const DRILL_TOOL_INFO& r = rows_[static_cast<size_t>(row)];
    const MAIN_TOOL_TABLE_STRUCT& t = r.tool;
    const bool countersink = t.CounterSink != 0;
    QWidget* editors[kColumns] = {TntSpeedButtonSelect, ComboBoxDiameter,
                                  countersink ? static_cast<QWidget*>(ComboBoxFrezenk)
                                              : static_cast<QWidget*>(ComboBoxType),
                                  ComboBoxSpeedRPM,     ComboBoxPlungeRate,
                                  ComboBoxFeedRate,     EditComment,
                                  EditZ};
    for (int c = 0; c < kColumns; ++c) {
        // With seven columns the index for the last one is invalid and its rectangle empty; EditZ
        // is then hidden below for a row without countersink. The button fills its cell, while the
        // other editors leave two pixels on each side: 100 by 24 becomes 96 by 20.
        const QRect cell = DrawGrid->visualRect(model_->index(row - 1, c));
        editors[c]->setGeometry(c == 0 ? cell : cell.adjusted(2, 2, -2, -2));
    }
    // The setters below fire the same signals as typing does. While loading_ is set, Edited
    // ignores them; otherwise loading a row would write half-loaded values back into it.
    loading_ = true;
    TntSpeedButtonSelect->setText(QString(" #%1").arg(row));
    TntSpeedButtonSelect->raise();
    // The row left behind is repainted so that its cells show what was edited there. editorRow_
    // still holds the old row here and is updated last for that reason.
    if (editorRow_ >= 1 && editorRow_ != row && editorRow_ < GridRows())
        model_->RowChanged(editorRow_ - 1);
    const QString diameter =
        QString::fromUtf8(ExcellonCellText(r, 1, row, Format().inch).c_str());
    // A diameter missing from the list gives index -1, which empties the text, so the exact text
    // has to be set afterwards.
    ComboBoxDiameter->setCurrentIndex(ComboBoxDiameter->findText(diameter));
    ComboBoxDiameter->setEditText(diameter);
    QComboBox* typeBox = countersink ? ComboBoxFrezenk : ComboBoxType;
    const int index = CodeIndex(countersink ? cblt_Type_Frezenk : cblt_Type_Drill, t.Type);
    if (index >= 0)
        typeBox->setCurrentIndex(index);
    else if (countersink)
        ComboBoxFrezenk->setCurrentIndex(-1);
    SetComboBoxSpeedRPM(ComboBoxSpeedRPM, t.speed);
    SetComboBoxPlungeRate(ComboBoxPlungeRate, t.PlungeRate, -1);
    // Drill bits carry no feed rate. The reference t points to this same row, so the zero stored
    // here is also what the feed box shows below.
    if (t.Type == kToolTypeDrillBit)
        rows_[static_cast<size_t>(row)].tool.FeedRate = 0;
    ComboBoxFeedRate->setEnabled(t.Type != kToolTypeDrillBit);
    SetComboBoxFeedRate(ComboBoxFeedRate, t.FeedRate, -1);
    // SetToolComment works on a copy, so merely showing a row does not change its stored comment.
    // strnlen limits the read to the array in case it has no terminating zero.
    MAIN_TOOL_TABLE_STRUCT shown = t;
    SetToolComment(shown, std::string(t.Comment, strnlen(t.Comment, sizeof t.Comment)));
    EditComment->setText(QString::fromUtf8(shown.Comment));
    // The depth is formatted with the inch flag fixed to true, here and in Edited, so the unit
    // buttons do not change its text; DrillDepthRead takes no unit either.
    EditZ->setText(QString::fromUtf8(ExcellonCellText(r, 7, row, true).c_str()));
    loading_ = false;
    EditorVisible(true, countersink);
    editorRow_ = row;
}

// Brings the editors to the current row and, when called by the row button, opens the tool table
// for it. After a successful pick the editors are placed a second time to load the new tool.
void TFormImportExcellon::DrawGridClick(bool fromButton) {
    if (busy_)
        return;
    // Changes of the current row and dialogs opened by PickTool can lead back here through
    // signals; busy_ turns such nested calls away. Each way out has to clear it.
    busy_ = true;
    const QModelIndex current = DrawGrid->currentIndex();
    const int32_t row = current.isValid() ? current.row() + 1 : 0;
    // 1
    if (row < 1 || row >= GridRows()) {
        EditorVisible(false, false);
        busy_ = false;
        return;
    }
    // 2, 3
    PlaceEditors(row);
    // 4
    if (fromButton && current.column() == 0 && PickTool(row))
        PlaceEditors(row);
    // 5
    DrawGrid->horizontalScrollBar()->setValue(0);
    busy_ = false;
}

// Returns true only when the row has been changed. The choice is made on a copy, so cancelling the
// table or answering no leaves the row untouched.
bool TFormImportExcellon::PickTool(int32_t row) {
    DRILL_TOOL_INFO& r = rows_[static_cast<size_t>(row)];
    MAIN_TOOL_TABLE_STRUCT tool = r.tool;
    if (r.tool.CounterSink) {
        if (!PickFromToolTable(this, kToolTableFilterVTools, &tool))
            return false;
        // Countersink and depth belong to the hole, not to the tool picked, so they are carried
        // over the assignment. The hole's own diameter is kept as well, unlike in the other
        // branch.
        const int32_t countersink = r.tool.CounterSink;
        const double z = r.tool.Z;
        r.tool = tool;
        r.tool.CounterSink = countersink;
        r.tool.Z = z;
        // The list shows the picked type when it has it; otherwise the type
        // stays as picked and the depth follows the picked angle.
        const int index = CodeIndex(cblt_Type_Frezenk, tool.Type);
        loading_ = true;
        ComboBoxFrezenk->setCurrentIndex(index);
        loading_ = false;
        // Only a V type whose low byte is not zero goes to SetCountersinkTool; with a zero low
        // byte the row keeps the depth saved above.
        if (IsVTool(r.tool.Type) && (r.tool.Type & 0xFF) != 0)
            SetCountersinkTool(&r, r.tool.Type);
    } else {
        if (!PickFromToolTable(this, 12, &tool))
            return false;
        // An empty question means there is nothing to confirm. Otherwise only a yes lets the tool
        // in.
        const std::string question = ExcellonTooWideQuestion(r.diameter, tool);
        if (!question.empty() &&
            ProjectBox(question.c_str(), GetTranslateText("[S520]", "Meridal -> Warning!").c_str(),
                       kAskYesNo | kAskIconInformation) != kAnswerYes)
            return false;
        r.tool = tool;
        // The row's diameter follows the tool's, the same pair that Edited keeps equal when a
        // diameter is typed.
        r.diameter = tool.Diameter;
    }
    model_->RowChanged(row - 1);
    return true;
}

// Writes one editor's value into the current row at each change, without waiting for Enter or a
// change of focus. A type without a valid code returns early and leaves the row and its display
// alone.
void TFormImportExcellon::Edited(int32_t column) {
    if (loading_)
        return;
    DRILL_TOOL_INFO* r = EditedRow();
    if (!r)
        return;
    MAIN_TOOL_TABLE_STRUCT& t = r->tool;
    double v = 0;
    switch (column) {
    case 1:
        // The typed number is read in the unit selected at the moment, matching the text
        // PlaceEditors put there.
        v = ExcellonDiameterRead(ComboBoxDiameter->currentText().toStdString(), Format().inch);
        r->diameter = v;
        t.Diameter = v;
        break;
    case 2: {
        const int i = CodeIndex(cblt_Type_Drill, ComboBoxType->currentData().toInt());
        // Data of an empty selection converts to 0, which could match a real code, so its validity
        // is tested too.
        if (i < 0 || !ComboBoxType->currentData().isValid())
            return;
        t.Type = cblt_Type_Drill[i].code;
        if (t.Type == kToolTypeDrillBit)
            t.FeedRate = 0;
        ComboBoxFeedRate->setEnabled(t.Type != kToolTypeDrillBit);
        loading_ = true;
        SetComboBoxFeedRate(ComboBoxFeedRate, t.FeedRate, -1);
        loading_ = false;
        break;
    }
    case -2: {
        const QVariant code = ComboBoxFrezenk->currentData();
        if (!code.isValid())
            return;
        SetCountersinkTool(r, code.toInt());
        // The new V type may change the depth, so its text is refreshed; without loading_ this
        // would come back as an edit of column 7.
        loading_ = true;
        EditZ->setText(QString::fromUtf8(ExcellonCellText(*r, 7, 0, true).c_str()));
        loading_ = false;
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
    case 6:
        SetToolComment(t, EditComment->text().toStdString());
        break;
    case 7:
        t.Z = DrillDepthRead(EditZ->text().toStdString());
        break;
    default:
        return;
    }
    model_->RowChanged(DrawGrid->currentIndex().row());
}

void TFormImportExcellon::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    // A dialog can receive several show events, so autoPosted_ lets the automatic run be posted
    // once. It is queued to run from the event loop of exec(), which OkClick then ends through
    // done().
    if (autoMode_ && !autoPosted_) {
        autoPosted_ = true;
        QMetaObject::invokeMethod(this, [this] { OnAutoMode(); }, Qt::QueuedConnection);
    }
}

// Detects the format and presses OK without the user. If the first reading is incomplete or there
// is no reader, it stops and the dialog stays open for manual work. OkClick follows even when
// detection found nothing, using the format already shown.
void TFormImportExcellon::OnAutoMode() {
    update();
    if (!autoMode_ || !drill_ || drill_->Incomplete)
        return;
    {
        WaitCursor wait;
        FormatAutoDetect();
    }
    OkClick();
}

namespace meridal {

// Returns null when the dialog is closed without OK; otherwise the caller owns the reader. The
// inner scope destroys the form before the pop-up count is lowered again, and the reader outlives
// the form because it has been moved out.
std::unique_ptr<TDrill> RunExcellonImportDialog(QWidget* owner, const std::string& drillFile,
                                                const std::string& infoFile, TDrill* given,
                                                bool boardValid, const DRAW_DIMENSIONS& board,
                                                bool autoMode) {
    SetPopUpWindowCountPP();
    std::unique_ptr<TDrill> drill;
    {
        TFormImportExcellon form(owner, drillFile.c_str(), infoFile.c_str(), given, boardValid,
                                 &board, autoMode);
        form.exec();
        // A file without an end code reads in full all the same, and the
        // loader tells what is wrong with a reading: OK is what counts.
        if (form.OkPressed())
            drill = form.TakeDrill();
    }
    SetPopUpWindowCountMM();
    return drill;
}

} // namespace meridal

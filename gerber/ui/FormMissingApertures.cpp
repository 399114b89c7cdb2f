/*
 * Lets the user fill in the shapes and sizes of apertures a Gerber file lacks, and shows the
 * completed file in a preview. completion_ holds the table and the number format; list rows,
 * editors and the row painter all work on that table by row index. Edits go into the table as they
 * are typed, while BuildApertures writes the file and reloads the preview on Enter, on a change of
 * row, after an import or a format change, and on an accepted close. The profile is edited as the
 * copy work_ and written back only on acceptance. Closing passes through done and FormClose.
 */
#include "gerber/ui/FormMissingApertures.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstring>

#include <QComboBox>
#include <QDir>
#include <QEvent>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMessageBox>
#include <QPainter>
#include <QPushButton>
#include <QSplitter>
#include <QStandardItemModel>
#include <QStatusBar>
#include <QStyledItemDelegate>
#include <QVBoxLayout>

#include "foundation/DebugLog.h"
#include "foundation/Files.h"
#include "foundation/Settings.h"
#include "foundation/Translate.h"
#include "foundation/ui/FormBounds.h"
#include "foundation/ui/TextViewer.h"
#include "foundation/ui/TranslateControls.h"
#include "foundation/ui/WidgetFunctions.h"
#include "gerber/Gerber.h"
#include "gerber/ui/FormExtraSettings.h"
#include "gerber/ui/GerberPreview.h"
#include "appcore/Priority.h"
#include "settings/SettingsGlobals.h"

// Start folder of the file choosers. It is static, so each new dialog overwrites the one shared
// value; 261 bytes leave room for 260 and the terminator.
char TFormMissingApertures::szAperturesFolder[261] = {};

namespace {

constexpr const char* kBoundsSection = "Apertures";
constexpr const char* kFallbackList = "Merid-RS274-D.APT";
constexpr int kDesignWidth = 900;
constexpr int kDesignHeight = 600;
constexpr int kDesignBottom = 250; // PanelBottom's designed height
constexpr int kRowHeight = 22;
const QColor kSelectedBack(86, 118, 243);
const QColor kSelectedText(255, 255, 0);

struct Section {
    const char* id;
    const char* name;
    int width, min, max;
};
// The resize handler clamps to the min and max given here. The value columns follow two fixed
// ones, so value k, counted from 1, belongs to section k + 1.
const Section kSections[6] = {
    {"[S765]", "D code", 50, 30, 80},    {"[S766]", "Shape", 120, 100, 200},
    {"[S767]", "Param1", 130, 100, 200}, {"[S768]", "Param2", 130, 100, 200},
    {"[S769]", "Param3", 125, 100, 200}, {"[S770]", "Param4", 125, 100, 200}};

// Copies with truncation and always terminates: 300 bytes into a 261-byte field keep 260. A size
// of 0 would wrap size - 1 round, so out needs at least one byte.
void CopyField(char* out, size_t size, const std::string& text) {
    const size_t n = std::min(text.size(), size - 1);
    std::memcpy(out, text.data(), n);
    out[n] = 0;
}

// The longest finite double in this form has a sign, 309 digits, a point and 3 decimals, 314
// characters, so the buffer cannot run out and the error code needs no test. to_chars ignores the
// locale, so the separator stays a point.
std::string Fixed3(double v) {
    char buf[400];
    const auto r = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::fixed, 3);
    return std::string(buf, r.ptr);
}

// A typed value as the C library's atof reads it: 0 when no number.
double TypedNumber(const QString& text) {
    const double v = meridal::LeadingNumber(text.trimmed().toStdString());
    // Infinity and NaN become 0 before they can reach the table; a NaN would also differ from any
    // stored value and count as an edit each time.
    return std::isfinite(v) ? v : 0.0;
}

// Maps value number k, 1 to 4, to its field for reading or writing; any other k lands on Param4.
// Code holding a const entry passes a copy, since the reference is mutable.
double& ParamRef(APERTURE_STRUCT& e, int k) {
    switch (k) {
    case 1:
        return e.Param1;
    case 2:
        return e.Param2;
    case 3:
        return e.Param3;
    default:
        return e.Param4;
    }
}

bool FileExists(const char* path) {
    return path && *path && IsFileNameExist(path) == 1;
}

// Paints a row: D-code, shape and labelled values under their header columns.
class RowDelegate : public QStyledItemDelegate {
public:
    RowDelegate(TFormMissingApertures* form) : QStyledItemDelegate(form), form_(form) {}
    QSize sizeHint(const QStyleOptionViewItem&, const QModelIndex&) const override {
        return QSize(100, kRowHeight);
    }
    void paint(QPainter* p, const QStyleOptionViewItem& option,
               const QModelIndex& index) const override {
        const bool selected = option.state & QStyle::State_Selected;
        p->save();
        p->fillRect(option.rect, selected ? kSelectedBack : option.palette.base().color());
        p->setPen(selected ? kSelectedText : QColor(Qt::black));
        const auto& table = form_->Completion().table;
        // The item's text is its index into the table, not something to display. The table is read
        // at each repaint, so a changed entry needs only a viewport update to show.
        const int entry = index.data().toString().toInt();
        if (entry >= 0 && entry < static_cast<int>(table.size())) {
            const APERTURE_STRUCT& e = table[static_cast<size_t>(entry)];
            const QHeaderView* h = form_->HeaderControlApertures;
            const int base = option.rect.top() + 4 + p->fontMetrics().ascent();
            const int dx = -h->offset();
            // Pads to three digits without cutting: 10 shows as D010 and 1234 as D1234.
            QString code = QString::number(e.DCode).rightJustified(3, '0');
            p->drawText(h->sectionPosition(0) + dx + 4, base, "D" + code);
            p->drawText(h->sectionPosition(1) + dx + 6, base,
                        QString::fromUtf8(meridal::ApertureShapeName(e.Type)) + " ");
            const int n = meridal::ApertureShapeValues(e.Type);
            for (int k = 1; k <= n; ++k) {
                APERTURE_STRUCT copy = e;
                const std::string text = std::string(AIS[e.Type].Labels[k - 1]) + " " +
                                         Fixed3(ParamRef(copy, k));
                p->drawText(h->sectionPosition(k + 1) + dx + 4, base, QString::fromStdString(text));
            }
        }
        p->restore();
    }

private:
    TFormMissingApertures* form_;
};

} // namespace

TFormMissingApertures::TFormMissingApertures(QWidget* owner, Gerber* gerber,
                                             const char* rs274dPath,
                                             EXT_DEF_APP_INFO_STRUCT* profile,
                                             const char* callerFolder)
    : QDialog(owner), gerber_(gerber), profile_(profile) {
    setObjectName("FormMissingApertures");
    setWindowTitle(GetTranslateString("[S764]", "Missing Apertures "));
    resize(kDesignWidth, kDesignHeight);

    // ----- controls -----
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    splitter_ = new QSplitter(Qt::Vertical, this);
    layout->addWidget(splitter_);
    auto* upper = new QWidget(splitter_);
    auto* upperLayout = new QHBoxLayout(upper);
    auto* listArea = new QWidget(upper);
    auto* listLayout = new QVBoxLayout(listArea);
    listLayout->setContentsMargins(0, 0, 0, 0);
    listLayout->setSpacing(0);
    auto* headerModel = new QStandardItemModel(0, 6, this);
    for (int i = 0; i < 6; ++i)
        headerModel->setHorizontalHeaderItem(
            i, new QStandardItem(GetTranslateString(kSections[i].id, kSections[i].name)));
    HeaderControlApertures = new QHeaderView(Qt::Horizontal, listArea);
    HeaderControlApertures->setObjectName("HeaderControlApertures");
    HeaderControlApertures->setModel(headerModel);
    HeaderControlApertures->setSectionsClickable(false);
    HeaderControlApertures->setSectionResizeMode(QHeaderView::Interactive);
    HeaderControlApertures->setStretchLastSection(false);
    for (int i = 0; i < 6; ++i)
        HeaderControlApertures->resizeSection(i, kSections[i].width);
    ListBoxApertures = new QListWidget(listArea);
    ListBoxApertures->setObjectName("ListBoxApertures");
    ListBoxApertures->setItemDelegate(new RowDelegate(this));
    ListBoxApertures->setSelectionMode(QAbstractItemView::SingleSelection);
    ListBoxApertures->setUniformItemSizes(true);
    HeaderControlApertures->setFixedHeight(HeaderControlApertures->fontMetrics().height() + 8);
    listLayout->addWidget(HeaderControlApertures);
    listLayout->addWidget(ListBoxApertures);
    upperLayout->addWidget(listArea, 1);

    // One set of editors serves the whole list: they are siblings of the list in listArea, and
    // SetAperturesType moves them over the current row.
    ComboBoxType = new QComboBox(listArea);
    ComboBoxType->setObjectName("ComboBoxType");
    ComboBoxType->setFixedWidth(100);
    ComboBoxType->installEventFilter(this);
    for (int k = 0; k < 4; ++k) {
        EditP[k] = new QLineEdit(listArea);
        EditP[k]->setObjectName(QString("EditP%1").arg(k + 1));
        EditP[k]->setFixedWidth(60);
        EditP[k]->installEventFilter(this);
        EditP[k]->hide();
        connect(EditP[k], &QLineEdit::textChanged, this, [this, k] { EditChange(k + 1); });
    }
    ComboBoxType->hide();

    auto* buttonPanel = new QWidget(upper);
    auto* buttons = new QVBoxLayout(buttonPanel);
    auto button = [&](const char* name, const QString& text, void (TFormMissingApertures::*f)()) {
        auto* b = new QPushButton(text, buttonPanel);
        b->setObjectName(name);
        // Push buttons in a QDialog are auto-default unless told otherwise, so Enter in an editor
        // could click one.
        b->setAutoDefault(false);
        connect(b, &QPushButton::clicked, this, [this, f] { (this->*f)(); });
        buttons->addWidget(b);
    };
    button("SpeedButtonOK", GetTranslateString("[S771]", "OK"),
           &TFormMissingApertures::SpeedButtonOKClick);
    button("SpeedButtonCANCEL", GetTranslateString("[S772]", "Cancel"),
           &TFormMissingApertures::SpeedButtonCANCELClick);
    button("SpeedButtonImportApertures", GetTranslateString("[S773]", "Import Apertures"),
           &TFormMissingApertures::SpeedButtonImportAperturesClick);
    button("SpeedButtonExportApertures", GetTranslateString("[S774]", "Export Apertures"),
           &TFormMissingApertures::SpeedButtonExportAperturesClick);
    button("SpeedButtonViewApertureFile", GetTranslateString("[S775]", "View Apertures"),
           &TFormMissingApertures::SpeedButtonViewApertureFileClick);
    button("SpeedButtonExtraSettings", GetTranslateString("[S776]", "Extra Settings"),
           &TFormMissingApertures::SpeedButtonExtraSettingsClick);
    buttons->addStretch();
    upperLayout->addWidget(buttonPanel);

    PanelBottom = new QWidget(splitter_);
    PanelBottom->setObjectName("PanelBottom");
    auto* bottomLayout = new QVBoxLayout(PanelBottom);
    bottomLayout->setContentsMargins(0, 0, 0, 0);
    PanelSimpleView = new QWidget(PanelBottom);
    PanelSimpleView->setObjectName("PanelSimpleView");
    PanelSimpleView->installEventFilter(this);
    StatusBar = new QStatusBar(PanelBottom);
    StatusBar->setSizeGripEnabled(false);
    StatusBar->setAutoFillBackground(true);
    const int widths[4] = {110, 210, 240, 500};
    for (int i = 0; i < 4; ++i) {
        StatusPanels[i] = new QLabel(StatusBar);
        StatusPanels[i]->setFixedWidth(widths[i]);
        StatusBar->addWidget(StatusPanels[i]);
    }
    bottomLayout->addWidget(PanelSimpleView, 1);
    bottomLayout->addWidget(StatusBar);
    splitter_->addWidget(upper);
    splitter_->addWidget(PanelBottom);
    // The stored split decides, not the controls' wishes: a part may get small.
    upper->setMinimumHeight(1);
    PanelBottom->setMinimumHeight(1);

    connect(ListBoxApertures, &QListWidget::currentRowChanged, this,
            [this] { ListBoxAperturesClick(); });
    connect(ComboBoxType, &QComboBox::currentIndexChanged, this, [this] { ComboBoxTypeChange(); });
    connect(HeaderControlApertures, &QHeaderView::sectionResized, this,
            [this](int section, int, int size) {
                // The sections keep their designed ranges.
                const int s = std::clamp(size, kSections[section].min, kSections[section].max);
                // resizeSection emits sectionResized again, and that nested call, now with a size
                // in range, moves the editors. Dragging D code to 20 thus ends at 30.
                if (s != size) {
                    HeaderControlApertures->resizeSection(section, s);
                    return;
                }
                SetAperturesType(ListBoxApertures->currentRow(), ComboBoxType->currentIndex());
                ListBoxApertures->viewport()->update();
            });

    // ----- construction steps -----
    TranslateControls(this, true);
    SetControlStyleOpaque(this);
    // The dialog itself paints no pixels of its own: its background must be
    // drawn, or its free areas show whatever the buffer held.
    setAttribute(Qt::WA_OpaquePaintEvent, false);
    Accepted = 0;
    editCount_ = 0;
    ResultFileName[0] = 0;
    // A negative previous row keeps the first ListBoxAperturesClick from building before the user
    // has edited anything.
    previousRow_ = -2;

    if (gerber_)
        completion_.Start(*gerber_, rs274dPath ? rs274dPath : "");
    else
        completion_.sourcePath = rs274dPath ? rs274dPath : "";
    if (callerFolder)
        callerFolder_ = callerFolder;
    // A defined profile replaces the format held in completion_, so this has to come after Start.
    // From here on work_ takes the changes and the caller's profile stays as it was until OK.
    if (profile_ && profile_->Defined) {
        completion_.format.Inch = profile_->Inch != 0;
        completion_.format.Absolute = profile_->Absolute != 0;
        completion_.format.IntDigits = profile_->IntDigits;
        completion_.format.DecDigits = profile_->DecDigits;
        completion_.format.ZeroOmission = profile_->ZeroOmission;
        work_ = *profile_;
    }
    char sourceFolder[261] = {};
    GetPathFromFileName(sourceFolder, completion_.sourcePath.c_str(), sizeof sourceFolder);
    std::string remembered = sourceFolder;
    if (!callerFolder_.empty())
        remembered = callerFolder_;
    CopyField(szAperturesFolder, sizeof szAperturesFolder, remembered);
    ErrorPrintf("path=%s\n", szAperturesFolder);

    auto& hooks = meridal::GetGerberUiHooks();
    // The preview is optional: with no hook there is no paint window, and the code that uses it
    // tests for that.
    if (hooks.createPreview)
        paintView_ = hooks.createPreview(PanelSimpleView, StatusBar);
    if (paintView_) {
        // The form owns the view and the window only borrows it, hence the Remove before each
        // reset.
        view_ = paintView_->Load(completion_.sourcePath);
        if (view_)
            paintView_->Add(view_.get(), 0);
    }

    for (size_t i = 0; i < completion_.table.size(); ++i)
        ListBoxApertures->addItem(QString::number(static_cast<int>(i)));
    {
        // Filling the list would otherwise fire ComboBoxTypeChange. The entries follow AIS, which
        // makes the combo index, the shape number in Type and the AIS index the same value.
        const QSignalBlocker block(ComboBoxType);
        ComboBoxType->clear();
        for (int s = 0; s < kApertureShapeCount; ++s)
            ComboBoxType->addItem(QString::fromUtf8(AIS[s].Name));
    }
    if (ListBoxApertures->count() > 0) {
        // The row is selected silently because the explicit ListBoxAperturesClick further down
        // loads it once the sizes are set.
        const QSignalBlocker block(ListBoxApertures);
        ListBoxApertures->setCurrentRow(0);
    }
    editCount_ = 0;
    RepaintRow();

    ReadDefaultBounds(this, kBoundsSection, false);
    // The ratio is the lower part's share of the dialog height, so it is applied after
    // ReadDefaultBounds. At height 600 the default gives 250 below and 350 above; a stored 0.9 is
    // cut to 0.8, giving 480 and 120.
    double ratio = GetDouble_INI(kBoundsSection, "Split",
                                 static_cast<double>(kDesignBottom) / kDesignHeight);
    if (!(ratio >= 0.2)) // NaN too
        ratio = 0.2;
    ratio = std::min(ratio, 0.8);
    const int bottom = static_cast<int>(std::floor(height() * ratio + 0.5));
    splitter_->setSizes({std::max(0, height() - bottom), bottom});

    ListBoxAperturesClick();
    if (paintView_) {
        paintView_->PanToFit();
        paintView_->Redraw();
        paintView_->UpdateMouseInfo();
    }
    ShowDimensions();
    // Queued, so the import starts from the event loop after construction; an import that ends in
    // accept can close the dialog only once exec is running.
    QMetaObject::invokeMethod(this, [this] { On_WM_AUTOIMPORTAPPERTURES(); },
                              Qt::QueuedConnection);
}

TFormMissingApertures::~TFormMissingApertures() {
    // The window never owns a view: take it out before either goes.
    if (paintView_ && view_)
        paintView_->Remove(view_.get());
    view_.reset();
    paintView_.reset();
}

// Divides by the dialog height, as the constructor multiplies by it, so the ratio reproduces the
// split. The fallback 0 is raised to 0.2 at the next opening.
double TFormMissingApertures::SplitRatio() const {
    const QList<int> sizes = splitter_->sizes();
    const int total = height();
    return total > 0 && sizes.size() == 2 ? static_cast<double>(sizes[1]) / total : 0.0;
}

// ----- table operations -----

bool TFormMissingApertures::ImportApertures(const char* path, bool showError) {
    // A negative result means an invalid file, 0 a valid one that brought nothing, and a positive
    // one that entries were taken. The caller gets true only for the last.
    const int found = completion_.ImportApertures(path);
    // The other two outcomes both return false, so this flag lets the import button tell them
    // apart.
    lastImportInvalid_ = found < 0;
    if (found < 0) {
        if (showError) {
            const std::string text =
                GetTranslateString("[S777]", "Invalid aperture file: '%s'").toStdString();
            // The path is put in by hand rather than through a printf format, so a translated text
            // without %s is shown as it is and percent signs in the path stay literal.
            const size_t at = text.find("%s");
            const std::string shown = at == std::string::npos
                                          ? text
                                          : text.substr(0, at) + (path ? path : "") +
                                                text.substr(at + 2);
            const std::string title = GetTranslateText("[S624]", "Meridal -> Error!");
            const char* caption = title.c_str();
            if (auto& box = meridal::GetGerberUiHooks().errorBox; box)
                box(this, shown.c_str(), caption);
            else
                QMessageBox::critical(this, caption, QString::fromStdString(shown));
        }
        return false;
    }
    if (found > 0)
        BuildApertures();
    // The -1 makes ListBoxAperturesClick skip its build for pending edits and only reload the
    // editors, which still show the values from before the import.
    previousRow_ = -1;
    ListBoxAperturesClick();
    ListBoxApertures->viewport()->update();
    FitAndRedraw();
    return found > 0;
}

bool TFormMissingApertures::ExportApertures(const char* path) {
    return completion_.ExportApertures(path);
}

// Writes the completed file and, on success, swaps the preview to it. If nothing is written the
// old view and ResultFileName stay. With a preview window the name changes only when the new file
// also loads, without one as soon as it is written.
void TFormMissingApertures::BuildApertures() {
    ++buildCount_;
    const meridal::Rs274xWrite r = completion_.Build();
    if (r == meridal::Rs274xWrite::Written && paintView_) {
        if (view_) {
            paintView_->Remove(view_.get());
            view_.reset();
        }
        // One that does not load is gone at once; a later build tries again.
        view_ = paintView_->Load(completion_.outputPath);
        if (view_) {
            paintView_->Add(view_.get(), 0);
            paintView_->Redraw();
            CopyField(ResultFileName, sizeof ResultFileName, completion_.outputPath);
        }
    } else if (r == meridal::Rs274xWrite::Written) {
        CopyField(ResultFileName, sizeof ResultFileName, completion_.outputPath);
    }
    ShowDimensions();
}

// ----- rows and editors -----

void TFormMissingApertures::ListBoxAperturesClick() {
    // Leaving an edited row triggers a build, so several edits to one row can share it. Edits in
    // row 2 followed by a click on row 5 build once, then GetParameters loads row 5 and sets the
    // count back to 0.
    const int32_t r = ListBoxApertures->currentRow();
    if (r != previousRow_ && previousRow_ >= 0 && editCount_ != 0)
        BuildApertures();
    previousRow_ = r;
    GetParameters(r);
}

// Loads row r into the shape list and value editors; an index outside the table, such as -1 for no
// selection, hides them all.
void TFormMissingApertures::GetParameters(int32_t r) {
    const auto& table = completion_.table;
    if (r < 0 || r >= static_cast<int32_t>(table.size())) {
        ComboBoxType->hide();
        for (QLineEdit* e : EditP)
            e->hide();
        return;
    }
    const APERTURE_STRUCT& entry = table[static_cast<size_t>(r)];
    {
        const QSignalBlocker block(ComboBoxType);
        ComboBoxType->setCurrentIndex(entry.Type);
    }
    ComboBoxType->show();
    const int n = meridal::ApertureShapeValues(entry.Type);
    APERTURE_STRUCT copy = entry;
    for (int k = 1; k <= n; ++k) {
        // Signals are blocked because the text is rounded: a stored 0.12345 shows as 0.123, and
        // EditChange would write the shorter value back into the table.
        const QSignalBlocker block(EditP[k - 1]);
        EditP[k - 1]->setText(QString::fromStdString(Fixed3(ParamRef(copy, k))));
    }
    SetAperturesType(r, entry.Type);
    // What has just been loaded is no edit; ComboBoxTypeChange, which reloads after a real one,
    // saves the count around its call.
    editCount_ = 0;
    RepaintRow();
}

// Shows as many value editors as the shape has values and places them over the row. With row out
// of range only the visibility changes.
void TFormMissingApertures::SetAperturesType(int32_t row, int32_t shape) {
    if (shape < 0)
        shape = 0;
    const int n = meridal::ApertureShapeValues(shape);
    for (int k = 0; k < 4; ++k)
        EditP[k]->setVisible(k < n);
    if (row < 0 || row >= ListBoxApertures->count())
        return;
    const QRect rowRect = ListBoxApertures->visualItemRect(ListBoxApertures->item(row));
    // visualItemRect is in viewport coordinates while the editors are children of listArea, so the
    // offsets of viewport and list are added.
    const int top = rowRect.top() + ListBoxApertures->viewport()->y() + ListBoxApertures->y() + 2;
    const int left = ListBoxApertures->x() - HeaderControlApertures->offset();
    ComboBoxType->move(left + HeaderControlApertures->sectionPosition(1) + 6, top);
    ComboBoxType->raise();
    const QFontMetrics fm(ListBoxApertures->font());
    for (int k = 1; k <= n; ++k) {
        // The editor starts after the label that RowDelegate paints. With the designed widths and
        // no scrolling, value 1 has its section at 50 + 120 = 170, so a 40-pixel label puts the
        // editor at 216.
        const int labelWidth = fm.horizontalAdvance(QString::fromUtf8(AIS[shape].Labels[k - 1]));
        EditP[k - 1]->move(left + HeaderControlApertures->sectionPosition(k + 1) + 6 + labelWidth,
                           top);
        EditP[k - 1]->raise();
    }
}

void TFormMissingApertures::RepaintRow() {
    // Repaints the whole visible list, not one row; Qt merges repeated update calls into one
    // paint.
    ListBoxApertures->viewport()->update();
}

void TFormMissingApertures::ComboBoxTypeChange() {
    const int32_t r = ListBoxApertures->currentRow();
    auto& table = completion_.table;
    // isVisibleTo asks whether the control itself is hidden, so the test also works before the
    // dialog is on screen.
    if (r < 0 || r >= static_cast<int32_t>(table.size()) || !ComboBoxType->isVisibleTo(this))
        return;
    const int shape = ComboBoxType->currentIndex();
    APERTURE_STRUCT& e = table[static_cast<size_t>(r)];
    if (shape >= 0 && shape != e.Type) {
        e.Type = shape;
        ++editCount_;
    }
    // Loading the row's values clears the count; the shape change keeps it.
    const int32_t count = editCount_;
    GetParameters(r);
    editCount_ = count;
    RepaintRow();
}

void TFormMissingApertures::EditChange(int k) {
    const int32_t r = ListBoxApertures->currentRow();
    auto& table = completion_.table;
    if (k < 1 || k > 4 || r < 0 || r >= static_cast<int32_t>(table.size()) ||
        !EditP[k - 1]->isVisibleTo(this))
        return;
    const double v = TypedNumber(EditP[k - 1]->text());
    double& stored = ParamRef(table[static_cast<size_t>(r)], k);
    // Only a changed number counts as an edit: going from 0.5 to 0.50 leaves the count alone.
    if (v != stored) {
        stored = v;
        ++editCount_;
    }
    RepaintRow();
}

void TFormMissingApertures::EditKeyEnter() {
    if (editCount_ != 0)
        BuildApertures();
}

bool TFormMissingApertures::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::KeyPress) {
        const int key = static_cast<QKeyEvent*>(event)->key();
        if ((key == Qt::Key_Return || key == Qt::Key_Enter) &&
            (watched == ComboBoxType || std::find(std::begin(EditP), std::end(EditP), watched) !=
                                            std::end(EditP))) {
            EditKeyEnter();
            return true; // consumed: Enter must not press OK
        }
    }
    if (watched == PanelSimpleView && event->type() == QEvent::Resize)
        FitPreviewToPanel();
    return QDialog::eventFilter(watched, event);
}

// ----- preview and status -----

void TFormMissingApertures::FitPreviewToPanel() {
    // The preview widget is put in no layout here, so its geometry has to be set by hand on show
    // and on each panel resize.
    if (paintView_ && paintView_->Widget())
        paintView_->Widget()->setGeometry(PanelSimpleView->rect());
}

void TFormMissingApertures::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    FitPreviewToPanel();
}

void TFormMissingApertures::FitAndRedraw() {
    if (paintView_) {
        paintView_->PanToFit();
        paintView_->Redraw();
    }
}

QString TFormMissingApertures::DimensionText() const {
    return StatusPanels[3]->text();
}

void TFormMissingApertures::ShowDimensions() {
    if (!view_ || view_->Resolution() <= 0) {
        StatusPanels[3]->clear();
        return;
    }
    double w = view_->ExtentX() / view_->Resolution(); // inches
    double h = view_->ExtentY() / view_->Resolution();
    if (ModeUnits == 1) {
        w = std::floor(w * 25.4 * 1000 + 0.5) / 1000;
        h = std::floor(h * 25.4 * 1000 + 0.5) / 1000;
        StatusPanels[3]->setText(QString::fromStdString(Fixed3(w) + " x " + Fixed3(h) + " mm"));
    } else {
        StatusPanels[3]->setText(QString::fromStdString(Fixed3(w) + "\" x " + Fixed3(h) + "\""));
    }
}

// ----- buttons -----

void TFormMissingApertures::SpeedButtonOKClick() {
    // The copy in work_ is completed and handed over before accept, because accept runs FormClose
    // at once, which may still change the name and then writes the profile again.
    if (profile_) {
        work_.Inch = completion_.format.Inch ? 1 : 0;
        work_.Absolute = completion_.format.Absolute ? 1 : 0;
        work_.IntDigits = completion_.format.IntDigits;
        work_.DecDigits = completion_.format.DecDigits;
        work_.ZeroOmission = completion_.format.ZeroOmission;
        work_.Defined = 1;
        *profile_ = work_;
    }
    Accepted = 1;
    accept();
}

void TFormMissingApertures::On_WM_AUTOCLOSE() {
    SpeedButtonOKClick();
}

// With Accepted at 0 FormClose stores only the window bounds and split. ResultFileName is not
// cleared, so the outcome is told by Accepted and not by that name.
void TFormMissingApertures::SpeedButtonCANCELClick() {
    Accepted = 0;
    reject();
}

// Sets the working folder of the whole process. The button handlers call it before and after a
// chooser, so a folder change made in between does not last when a caller folder is known.
void TFormMissingApertures::EnterCallerFolder() {
    if (!callerFolder_.empty())
        QDir::setCurrent(QString::fromStdString(callerFolder_));
}

std::string TFormMissingApertures::Choose(bool save, const char* title, const char* filterName,
                                          std::vector<std::string> patterns) {
    meridal::GerberFileRequest r;
    r.save = save;
    r.title = title;
    r.filterName = filterName;
    r.patterns = std::move(patterns);
    r.defaultExt = "APT";
    r.folder = szAperturesFolder;
    // No installed chooser gives an empty path, which the button handlers treat like a cancelled
    // choice.
    if (auto& chooser = meridal::GetGerberUiHooks().chooser; chooser)
        return chooser(r);
    return {};
}

void TFormMissingApertures::SpeedButtonImportAperturesClick() {
    EnterCallerFolder();
    const std::string path =
        Choose(false, "Import Apertures", "Apertures", {"*.APT", "*.APP"});
    if (!path.empty()) {
        ImportApertures(path.c_str(), true);
        // The name is remembered even when a valid list brought no entry; FormClose later exports
        // to it, and an automatic import takes its path from the same field.
        if (!lastImportInvalid_)
            CopyField(work_.Name, sizeof work_.Name, path.substr(0, 259));
        FitAndRedraw();
    }
    EnterCallerFolder();
}

void TFormMissingApertures::SpeedButtonExportAperturesClick() {
    EnterCallerFolder();
    const std::string path = Choose(true, "Export Apertures (274-D)", "Apertures", {"*.APT"});
    if (!path.empty())
        ExportApertures(path.c_str());
    EnterCallerFolder();
}

void TFormMissingApertures::SpeedButtonViewApertureFileClick() {
    EnterCallerFolder();
    const std::string path =
        Choose(false, "View Apertures", "Apertures", {"*.APT", "*.APP"});
    if (!path.empty())
        ShowNotepad(this, path.c_str(), true);
    EnterCallerFolder();
}

void TFormMissingApertures::SpeedButtonExtraSettingsClick() {
    SetPopUpWindowCountPP();
    {
        TFormExtraSettings dialog(this, gerber_);
        // The dialog's constructor took the format from gerber_; the one in completion_ may since
        // have come from the profile or an earlier change, so it replaces those values and Update
        // shows them.
        dialog.Inch = completion_.format.Inch ? 1 : 0;
        dialog.Absolute = completion_.format.Absolute ? 1 : 0;
        dialog.IntDigits = completion_.format.IntDigits;
        dialog.DecDigits = completion_.format.DecDigits;
        dialog.ZeroOmission = completion_.format.ZeroOmission;
        dialog.Update();
        dialog.exec();
        if (dialog.Accepted) {
            completion_.format.Inch = dialog.Inch != 0;
            completion_.format.Absolute = dialog.Absolute != 0;
            completion_.format.IntDigits = dialog.IntDigits;
            completion_.format.DecDigits = dialog.DecDigits;
            completion_.format.ZeroOmission = dialog.ZeroOmission;
            BuildApertures();
        }
        FitAndRedraw();
    }
    SetPopUpWindowCountMM();
}

// ----- automatic import and closing -----

void TFormMissingApertures::On_WM_AUTOIMPORTAPPERTURES() {
    // Needs a profile and a remembered list that still exists. An invalid list stays silent, since
    // the user did not ask for this import.
    if (!profile_ || !work_.Name[0] || !FileExists(work_.Name))
        return;
    if (!ImportApertures(work_.Name, false))
        return;
    FitAndRedraw();
    // Only a list that defines every missing D-code completes the file by
    // itself; otherwise the user sees the rows still undefined.
    if (completion_.UndefinedCount() == 0)
        QMetaObject::invokeMethod(this, [this] { On_WM_AUTOCLOSE(); }, Qt::QueuedConnection);
}

// Accept, reject, Escape and the close button arrive here. FormClose goes first, while the dialog
// is still open and its bounds and split can be read.
void TFormMissingApertures::done(int result) {
    FormClose();
    QDialog::done(result);
}

void TFormMissingApertures::FormClose() {
    if (Accepted) {
        // Builds regardless of editCount_, so edits in the row still being edited reach the file.
        BuildApertures();
        if (profile_) {
            // The export goes to the remembered list itself. If that does not exist, the fallback
            // name in the caller's folder takes its place and goes into the profile; with no
            // caller folder either, nothing is exported.
            if (FileExists(work_.Name)) {
                ExportApertures(work_.Name);
            } else if (!callerFolder_.empty()) {
                CopyField(work_.Name, sizeof work_.Name, callerFolder_ + "/" + kFallbackList);
                ExportApertures(work_.Name);
            }
            *profile_ = work_;
        }
    }
    // The window's place and split are stored after Cancel too.
    WriteDefaultBounds(this, kBoundsSection);
    SetDouble_INI(kBoundsSection, "Split", SplitRatio());
}

/*
 * Asks for a Gerber folder, a CAD profile, a paste technology and a layer count on four stacked
 * pages of one modal dialog. ShowFormWizard runs it and returns the mode word worked out from the
 * answers, or 0 unless the user finished the last page. The folder page works on files_: a
 * listing, a sort or a clearing changes files_ first and then RefreshFiles resets the table model.
 * A choice in the path list and type-ahead in the table are not acted on at once but by the timer.
 * Closing stops that timer and clears files_, so the answers are collected before the dialog is
 * accepted.
 */
#include "importui/ui/FormWizard.h"

#include <QButtonGroup>
#include <QCloseEvent>
#include <QComboBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QRadioButton>
#include <QStackedWidget>
#include <QTableView>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>
#include <new>

#include "foundation/DebugLog.h"
#include "foundation/Files.h"
#include "foundation/ui/FolderDialogs.h"
#include "foundation/ui/MainWindowWidget.h"
#include "importui/GerberBrowser.h"
#include "importui/ImportWizard.h"
#include "importui/ui/FolderFilesModel.h"
#include "importui/ui/PathBoxKeys.h"
#include "appcore/Priority.h"
#include "platform/Clock.h"
#include "project/ImportCommands.h"
#include "foundation/ui/TranslateControls.h"

namespace {

using meridal::FolderFileList;

constexpr int kColumnWidths[4] = {310, 142, 80, 40};
// The header knows only one minimum for all sections, so it gets the smallest of these, 40; the 60
// of the first column is enforced by the sectionResized handler.
constexpr int kColumnMinimum[4] = {60, 40, 40, 40};
// Upper bound, roughly, on how long a path picked from the list waits before it is listed.
constexpr int kTimerMs = 100;

QLabel* CentredLabel(const char* name, const char* text, QWidget* parent) {
    auto* label = new QLabel(text, parent);
    label->setObjectName(QString::fromLatin1(name));
    label->setAlignment(Qt::AlignCenter);
    label->setWordWrap(true);
    return label;
}

// The group is exclusive by default, so checking one choice unchecks the others; none is checked
// until a caller does so.
QRadioButton* Choice(const char* name, const char* text, QWidget* parent, QVBoxLayout* layout,
                     QButtonGroup* group) {
    auto* b = new QRadioButton(text, parent);
    b->setObjectName(name);
    group->addButton(b);
    layout->addWidget(b);
    return b;
}

} // namespace

TFormWizard::TFormWizard(QWidget* owner)
    : QDialog(owner, Qt::Dialog | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                         Qt::WindowCloseButtonHint) {
    setObjectName("FormWizard");
    setWindowTitle("Gerbers Import");
    // The window's 600 x 520 to 1024 x 800 less its frame, starting at the
    // smallest client area.
    setMinimumSize(584, 485);
    // The frame allowance is 16 by 35: 1024 - 16 = 1008 and 800 - 35 = 765, just as 600 - 16 = 584
    // and 520 - 35 = 485 above.
    setMaximumSize(1008, 765);
    resize(584, 485);

    auto* root = new QVBoxLayout(this);
    PageControl = new QStackedWidget(this);
    PageControl->setObjectName("PageControl");
    // The order of these four calls gives the page numbers 0 to 3, which go to WizardNextEnabled
    // and are compared with kWizardPages. Moving a page means changing those too.
    PageControl->addWidget(BuildFolderPage());
    PageControl->addWidget(BuildProfilePage());
    PageControl->addWidget(BuildPastePage());
    PageControl->addWidget(BuildLayerPage());
    root->addWidget(PageControl, 1);
    auto* bar = new QHBoxLayout;
    TntSpeedButtonPrev = new QPushButton("Prev", this);
    TntSpeedButtonPrev->setObjectName("TntSpeedButtonPrev");
    TntSpeedButtonNext = new QPushButton("Next", this);
    TntSpeedButtonNext->setObjectName("TntSpeedButtonNext");
    // Enter belongs to the path box and the file list, never to "Next".
    TntSpeedButtonPrev->setAutoDefault(false);
    TntSpeedButtonNext->setAutoDefault(false);
    connect(TntSpeedButtonPrev, &QPushButton::clicked, this, [this] { TntSpeedButtonPrevClick(); });
    connect(TntSpeedButtonNext, &QPushButton::clicked, this, [this] { TntSpeedButtonNextClick(); });
    bar->addWidget(TntSpeedButtonPrev);
    bar->addStretch(1);
    bar->addWidget(TntSpeedButtonNext);
    root->addLayout(bar);
    Timer1 = new QTimer(this);
    Timer1->setInterval(kTimerMs);
    connect(Timer1, &QTimer::timeout, this, [this] { Timer1Timer(); });
    // No opaque style here: the form would stop painting its background,
    // and the gaps around the short pages would show stale pixels.

    FillGerberImportProfiles(szLastGerberImportProfile);
    // Must follow the creation of both buttons and all pages, because ListFolder writes to the
    // path box and ends in UpdateButtonStatus, which uses them.
    ListFolder(meridal::WizardStartFolder());
    // Nothing reads the paste page yet: only stencils are offered.
    RadioButtonStencil->setChecked(true);
    RadioButtonDispenser->setEnabled(false);
    ShowLayerChoice();
    PageControl->setCurrentIndex(0);
    UpdateButtonStatus();
    if (owner)
        move(owner->frameGeometry().center() - rect().center());
    Timer1->start();
    // Runs last, when the controls and their English texts are in place.
    TranslateControls(this, true);
}

TFormWizard::~TFormWizard() {
    // Covers a form that is destroyed without having been closed; after FormClose the second stop
    // does nothing.
    Timer1->stop();
}

// Fills in no path itself: a text change here would call UpdateButtonStatus before the Prev and
// Next buttons exist.
QWidget* TFormWizard::BuildFolderPage() {
    auto* page = new QWidget(this);
    page->setObjectName("TabSheetFolder");
    auto* layout = new QVBoxLayout(page);
    layout->addWidget(
        CentredLabel("TntLabelSelectFolder", "Please, select the folder where your gerber & drill files are located:", page));
    auto* row = new QHBoxLayout;
    TntSpeedButtonSelectFolder = new QToolButton(page);
    TntSpeedButtonSelectFolder->setObjectName("TntSpeedButtonSelectFolder");
    TntSpeedButtonSelectFolder->setText("...");
    connect(TntSpeedButtonSelectFolder, &QToolButton::clicked, this,
            [this] { TntSpeedButtonSelectFolderClick(); });
    ComboBoxPath = new QComboBox(page);
    ComboBoxPath->setObjectName("ComboBoxPath");
    ComboBoxPath->setEditable(true);
    // Keeps Qt from adding typed text to the list by itself when Enter is pressed.
    ComboBoxPath->setInsertPolicy(QComboBox::NoInsert);
    ComboBoxPath->setMaxVisibleItems(32);
    meridal::WatchPathBoxKeys(ComboBoxPath, this);
    // This signal comes only from a choice by the user, so the text that ListFolder sets does not
    // start another listing.
    connect(ComboBoxPath, qOverload<int>(&QComboBox::activated), this,
            [this](int) { ComboBoxPathCloseUp(); });
    // Fires for typing and for setEditText alike, so Next follows the path text at each change.
    connect(ComboBoxPath, &QComboBox::editTextChanged, this, [this] { UpdateButtonStatus(); });
    row->addWidget(TntSpeedButtonSelectFolder);
    row->addWidget(ComboBoxPath, 1);
    layout->addLayout(row);

    ListBoxFiles = new QTableView(page);
    ListBoxFiles->setObjectName("ListBoxFiles");
    // The model is handed files_ once, here; later changes to files_ show only after RefreshFiles.
    filesModel_ = new FolderFilesModel(files_, ListBoxFiles);
    ListBoxFiles->setModel(filesModel_);
    ListBoxFiles->setSelectionBehavior(QAbstractItemView::SelectRows);
    ListBoxFiles->setSelectionMode(QAbstractItemView::SingleSelection);
    ListBoxFiles->setEditTriggers(QAbstractItemView::NoEditTriggers);
    ListBoxFiles->setShowGrid(false);
    ListBoxFiles->verticalHeader()->setVisible(false);
    ListBoxFiles->verticalHeader()->setDefaultSectionSize(22);
    QPalette white = ListBoxFiles->palette();
    white.setColor(QPalette::Base, Qt::white);
    ListBoxFiles->setPalette(white);
    QHeaderView* header = ListBoxFiles->horizontalHeader();
    header->setSectionsClickable(true);
    header->setSortIndicatorShown(true);
    header->setMinimumSectionSize(*std::min_element(std::begin(kColumnMinimum), std::end(kColumnMinimum)));
    for (int c = 0; c < 4; ++c)
        ListBoxFiles->setColumnWidth(c, kColumnWidths[c]);
    // Dragging the first column to 50 passes the header's limit of 40 but is set back to 60 here.
    // That call emits the signal again with 60, which is no longer below the minimum, so it ends
    // there.
    connect(header, &QHeaderView::sectionResized, this, [this](int c, int, int width) {
        if (c >= 0 && c < 4 && width < kColumnMinimum[c])
            ListBoxFiles->setColumnWidth(c, kColumnMinimum[c]);
    });
    // Qt's own sorting stays off; the click goes to files_, which holds the rows.
    connect(header, &QHeaderView::sectionClicked, this,
            [this](int k) { HeaderControlFilesSectionClick(k); });
    connect(ListBoxFiles, &QTableView::clicked, this,
            [this](const QModelIndex& i) { ListBoxFilesClick(i.row()); });
    connect(ListBoxFiles, &QTableView::doubleClicked, this,
            [this](const QModelIndex& i) { ListBoxFilesDblClick(i.row()); });
    // Set on the table and not on its viewport, since eventFilter compares the watched object with
    // ListBoxFiles and key presses arrive at the table.
    ListBoxFiles->installEventFilter(this);
    layout->addWidget(ListBoxFiles, 1);
    return page;
}

QWidget* TFormWizard::BuildProfilePage() {
    auto* page = new QWidget(this);
    page->setObjectName("TabSheetCADFilter");
    auto* layout = new QVBoxLayout(page);
    layout->addWidget(CentredLabel("TntLabelSelectCAD", "Please, select the CAD system your files come from. "
                                   "If it is not listed, select \"Default\".",
                                   page));
    layout->addWidget(meridal::WithName(new QLabel("CAD Profile:", page), "TntLabelCADProfile"));
    ListBoxGerberImportProfiles = new QListWidget(page);
    ListBoxGerberImportProfiles->setObjectName("ListBoxGerberImportProfiles");
    ListBoxGerberImportProfiles->setUniformItemSizes(true);
    layout->addWidget(ListBoxGerberImportProfiles, 1);
    return page;
}

QWidget* TFormWizard::BuildPastePage() {
    auto* page = new QWidget(this);
    page->setObjectName("TabSheetPnP");
    auto* layout = new QVBoxLayout(page);
    layout->addWidget(meridal::WithName(new QLabel("What kind of technology will you use for the solder paste?", page), "TntLabelWhatKindOfTechnologyWillYouUseForTheSold"));
    auto* group = new QButtonGroup(page);
    RadioButtonStencil = Choice("RadioButtonStencil", "Stencil", page, layout, group);
    RadioButtonDispenser = Choice("RadioButtonDispenser", "Dispenser", page, layout, group);
    layout->addStretch(1);
    return page;
}

QWidget* TFormWizard::BuildLayerPage() {
    auto* page = new QWidget(this);
    page->setObjectName("TabSheetPCBLayers");
    auto* layout = new QVBoxLayout(page);
    layout->addWidget(meridal::WithName(new QLabel("How many layers does your PCB design have?", page), "TntLabelHowManyLayersDoesYourPCBDesignHave"));
    auto* group = new QButtonGroup(page);
    // The doubled ampersand shows as a single one; one alone would mark a shortcut letter.
    RadioButtonDualLayer = Choice("RadioButtonDualLayer", "Dual Layer PCB Design (Top && Bottom)",
                                  page, layout, group);
    RadioButtonSingleLayer = Choice("RadioButtonSingleLayer",
                                    "Single Layer PCB Design (Top or Bottom)", page, layout, group);
    layout->addStretch(1);
    return page;
}

// ---------------------------------------------------------------------------
// Pages and values

void TFormWizard::ShowLayerChoice() {
    // Both lines are needed: the checked button of an exclusive group ignores setChecked(false).
    // With fWizardDualLayers false and Dual checked, this line does nothing and the next one
    // checks Single, which unchecks Dual.
    RadioButtonDualLayer->setChecked(fWizardDualLayers);
    RadioButtonSingleLayer->setChecked(!fWizardDualLayers);
}

// Has to be called after each page change, since nothing connects the page index to the buttons;
// path changes arrive through the box's signal.
void TFormWizard::UpdateButtonStatus() {
    const int page = PageControl->currentIndex();
    TntSpeedButtonNext->setEnabled(
        meridal::WizardNextEnabled(page, ComboBoxPath->currentText().toStdString()));
    TntSpeedButtonPrev->setEnabled(page > 0);
}

void TFormWizard::TntSpeedButtonNextClick() {
    const int page = PageControl->currentIndex();
    // Repeats the test behind the button's enabled state, so the page is left only if its answer
    // holds at the moment of the click.
    if (!meridal::WizardNextEnabled(page, ComboBoxPath->currentText().toStdString()))
        return;
    if (page + 1 < meridal::kWizardPages) {
        PageControl->setCurrentIndex(page + 1);
        UpdateButtonStatus();
        return;
    }
    // Must come before accept, which runs done and so FormClose; that clears files_, from which
    // the folder is read.
    GetValues();
    // Set only here, so a dialog left by Escape or the close button gives no mode.
    finished_ = true;
    accept();
}

void TFormWizard::TntSpeedButtonPrevClick() {
    const int page = PageControl->currentIndex();
    if (page > 0)
        PageControl->setCurrentIndex(page - 1);
    UpdateButtonStatus();
}

void TFormWizard::GetValues() {
    meridal::WizardAnswers answers;
    QListWidgetItem* profile = ListBoxGerberImportProfiles->currentItem();
    // A list can have a current item that is not selected; it then counts as no choice and the
    // profile name stays empty.
    answers.profileSelected = profile && profile->isSelected();
    if (answers.profileSelected)
        answers.profile = profile->text().toStdString();
    // Taken from the listing, not from the text in the path box.
    answers.folder = files_.GivenFolder();
    answers.singleLayer = RadioButtonSingleLayer->isChecked();
    // The qualifier is needed: a plain GetValues would name this member function.
    mode_ = meridal::GetValues(answers);
    ShowLayerChoice();
}

void TFormWizard::FillGerberImportProfiles(const std::string& select) {
    ListBoxGerberImportProfiles->clear();
    const std::vector<std::string> names = meridal::WizardProfileNames();
    for (const std::string& name : names) {
        auto* item = new QListWidgetItem(QString::fromStdString(name), ListBoxGerberImportProfiles);
        item->setSizeHint(QSize(0, 16));
    }
    // The items were added in the order of names to an emptied list, so the index found is also
    // the row. A negative one leaves the list without a choice.
    const int row = meridal::WizardProfileSelection(names, select);
    if (row >= 0)
        ListBoxGerberImportProfiles->setCurrentRow(row);
}

// ---------------------------------------------------------------------------
// Folder page

void TFormWizard::ListFolder(const std::string& folder) {
    // Keeps the user from clicking or typing in the wizard while files_ is being filled.
    setEnabled(false);
    try {
        // A failure is only logged, so the form is enabled again in either case and then shows
        // whatever files_ holds.
        files_.Fill(folder, "*.*");
    } catch (const std::exception& e) {
        ErrorPrintf("Import wizard: listing %s failed: %s\n", folder.c_str(), e.what());
    }
    setEnabled(true);
    ComboBoxPath->setEditText(QString::fromStdString(files_.FolderText()));
    RefreshFiles();
    // Needed besides the box's signal, which does not come when the new text equals the old.
    UpdateButtonStatus();
}

void TFormWizard::RefreshFiles() {
    filesModel_->Reset(ListBoxFiles);
}

void TFormWizard::ListBoxFilesClick(int row) {
    // Also turns away -1, the row of an invalid index.
    if (row < 0 || row >= int(files_.Entries().size()))
        return;
    files_.selectedRow = row;
    // A click on a folder selects it but leaves clickedFile_ at the last file clicked.
    if (!files_.IsFolderRow(row))
        clickedFile_ = files_.PathOf(row);
}

// Serves both the double click and Enter on a folder row, so it records the row itself.
void TFormWizard::ListBoxFilesDblClick(int row) {
    ListBoxFilesClick(row);
    // Held in a string of its own because ListFolder refills the entries; empty means the row
    // opens nothing.
    const std::string target = files_.OpenTarget(row);
    if (!target.empty())
        ListFolder(target);
}

void TFormWizard::HeaderControlFilesSectionClick(int section) {
    files_.HeaderClick(section);
    RefreshFiles();
}

void TFormWizard::ComboBoxPathKeyPress() {
    // The limit counts UTF-8 bytes, not characters.
    const std::string text = ComboBoxPath->currentText().toStdString().substr(0, meridal::kWizardPathMax);
    // With an empty target nothing is listed and the typed text stays in the box.
    const std::string target = files_.PathBoxTarget(text);
    // A folder is listed as it was typed: that text is what the browser
    // will start from.
    if (!target.empty())
        ListFolder(IsValidPath(text.c_str()) ? text : target);
}

// Only leaves a note for Timer1Timer, so the listing, which rewrites the box's text, does not run
// inside the box's own signal. A choice made while files_ is busy is dropped.
void TFormWizard::ComboBoxPathCloseUp() {
    if (!files_.busy)
        pending_ = true;
}

void TFormWizard::TntSpeedButtonSelectFolderClick() {
    char chosen[1024] = {};
    if (SelectFolderDialogNew(this, this, "Select Folder ... ", files_.Folder().c_str(), chosen,
                              sizeof chosen, false))
        ListFolder(chosen);
}

void TFormWizard::Timer1Timer() {
    if (closing_)
        return;
    if (pending_) {
        // Cleared before the listing starts, so one choice leads to one listing at most.
        pending_ = false;
        if (!files_.busy)
            ComboBoxPathKeyPress();
    }
    // Looks up the letters that eventFilter passed to KeyPress; both use the same clock. A
    // negative row means there is nothing to select on this tick.
    const int row = files_.DelayedFindFile(meridal::platform::NowMs());
    if (row >= 0) {
        ListBoxFiles->selectRow(row);
        // Selecting a row from code does not emit clicked, so the selection is recorded by hand.
        ListBoxFilesClick(row);
    }
}

bool TFormWizard::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::KeyPress) {
        auto* key = static_cast<QKeyEvent*>(event);
        const bool enter = key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter;
        // Returning true here keeps Enter from travelling on to the dialog.
        if (meridal::IsPathBoxEnter(ComboBoxPath, watched, event)) {
            ComboBoxPathKeyPress();
            return true;
        }
        if (watched == ListBoxFiles) {
            if (enter) {
                const int row = ListBoxFiles->currentIndex().row();
                if (files_.IsFolderRow(row))
                    ListBoxFilesDblClick(row);
                // Enter is consumed on a file row too, where it does nothing.
                return true;
            }
            const QString text = key->text();
            // Accepts printable ASCII, 32 to 126: "a" (97) and the space go to the search, while
            // Escape (27), Delete (127), arrow keys without text and accented letters are left to
            // Qt. Consuming the key also keeps the table's own keyboard search out.
            if (text.size() == 1 && text[0].unicode() >= 32 && text[0].unicode() < 127) {
                files_.KeyPress(char(text[0].unicode()), meridal::platform::NowMs());
                return true;
            }
        }
    }
    return QDialog::eventFilter(watched, event);
}

// ---------------------------------------------------------------------------
// Closing

void TFormWizard::FormClose() {
    // Closing by the window button comes here twice, from closeEvent and again from done, as
    // QDialog::closeEvent rejects the dialog. The flag is not reset, so a form serves for one
    // showing.
    if (closing_)
        return;
    closing_ = true;
    Timer1->stop();
    files_.clear_ff();
    // Must follow the clearing, so the table does not go on showing rows that files_ no longer
    // has.
    RefreshFiles();
}

// Accepting and rejecting both pass through here, so the clean-up happens whichever way the dialog
// ends.
void TFormWizard::done(int result) {
    FormClose();
    QDialog::done(result);
}

void TFormWizard::closeEvent(QCloseEvent* event) {
    FormClose();
    QDialog::closeEvent(event);
}

namespace meridal {

int ShowFormWizard(QWidget* owner) {
    // Paired with SetPopUpWindowCountMM below, which is reached after a normal end and after
    // running out of memory; the form is destroyed by then.
    SetPopUpWindowCountPP();
    int mode = 0;
    try {
        TFormWizard form(owner);
        form.exec();
        if (form.Finished())
            mode = form.ModeWord();
    } catch (const std::bad_alloc&) {
        ErrorPrintf("Import wizard: out of memory\n");
        mode = 0;
    }
    SetPopUpWindowCountMM();
    return mode;
}

void InstallImportWizard() {
    // The main window is asked for at each run of the command, not at installation, so it need not
    // exist yet when this is called.
    GetImportCommandHooks().wizard = [] { return ShowFormWizard(MainWindowWidget()); };
}

} // namespace meridal

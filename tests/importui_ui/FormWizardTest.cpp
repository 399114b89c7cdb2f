// The import wizard's window: pages and buttons, the folder page (sorting
// by its header, type-ahead on the manual clock, the path box, opening
// folders), the profile list, and what finishing or closing it leaves in
// the settings.

#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>
#include <QHeaderView>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QRadioButton>
#include <QStackedWidget>
#include <QTableView>
#include <QTest>
#include <QTimer>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <sys/time.h>

#include "importui/GerberBrowser.h"
#include "importui/ui/FormWizard.h"
#include "platform/Clock.h"
#include "project/ImportCommands.h"
#include "project/ProjectCommands.h"
#include "foundation/Settings.h"
#include "tests/foundation/FilesSandbox.h"
#include "tests/foundation_ui/ModalDriver.h"
#include "tests/importui_ui/UiTestApp.h"

namespace form_wizard_test {

namespace fs = std::filesystem;

// Where the program looks for profiles (the sandbox's program folder).
std::string DataFolder() {
    // Lets the program expand a plain file name and keeps the folder part, so the tests write
    // profiles where the program will look. The probe file need not exist, because only its path
    // is used.
    char probe[512] = {};
    MakeFullPathName_Ex(probe, sizeof probe, "probe");
    return fs::path(probe).parent_path().string();
}
using meridal::test::FilesSandbox;

void Touch(const std::string& path, size_t bytes, time_t mtime) {
    // The temporary stream is closed at the end of this statement, before the times are set. A
    // write after that would replace the chosen time with the current one.
    std::ofstream(path, std::ios::binary) << std::string(bytes, 'x');
    struct timeval t[2] = {{mtime, 0}, {mtime, 0}};
    ::utimes(path.c_str(), t);
}

// Reads column 0 row by row from the model behind the view, so the result is the order the user
// sees after sorting.
std::vector<std::string> Names(TFormWizard& form) {
    std::vector<std::string> names;
    QAbstractItemModel* m = form.ListBoxFiles->model();
    for (int r = 0; r < m->rowCount(); ++r)
        names.push_back(m->index(r, 0).data().toString().toStdString());
    return names;
}

// Clicks the header itself, 5 pixels inside the section, so the sort runs through the same path as
// a user's click. sectionViewportPosition allows for horizontal scrolling.
void ClickHeader(TFormWizard& form, int section) {
    QHeaderView* h = form.ListBoxFiles->horizontalHeader();
    QTest::mouseClick(h->viewport(), Qt::LeftButton, {},
                      QPoint(h->sectionViewportPosition(section) + 5, h->height() / 2));
}

// Return sent to the line edit is what commits the path. Setting the text alone leaves the listed
// folder as it is.
void TypePath(TFormWizard& form, const std::string& text) {
    form.ComboBoxPath->setEditText(QString::fromStdString(text));
    QTest::keyClick(form.ComboBoxPath->lineEdit(), Qt::Key_Return);
}

// Has to be called before ShowFormWizard, which blocks until the wizard closes; the action runs
// while it is open. Locals captured by reference are still alive then, because the blocking call
// is made in the same scope.
void OnWizard(std::function<void(TFormWizard*)> act) {
    meridal::test::OnModal<TFormWizard>(std::move(act));
}

// Gives each test its own folder tree and profile files inside the sandbox, and sets the global
// settings the wizard reads and writes to a known state.
class FormWizardTest : public ::testing::Test {
protected:
    void SetUp() override {
        meridal::test::PreviewTestApp();
        boards = box.Root() + "/boards";
        fs::create_directories(boards + "/Zed");
        fs::create_directories(boards + "/sub");
        // Sizes, times and extensions all differ among the files, so a sort by one of them has a
        // single right order with no ties. The mixed letter case shows how names and extensions
        // are compared.
        Touch(boards + "/b.gtl", 3000, 3000);
        Touch(boards + "/a.GBL", 10, 1000);
        Touch(boards + "/c.drl", 2000, 2000);
        Touch(boards + "/gt-board.txt", 0, 5000);
        Touch(boards + "/noext", 1, 4000);
        const std::string data = DataFolder();
        fs::create_directories(data);
        for (const char* name : {"Altium", "Default", "KiCad"})
            std::ofstream(data + "/" + name + ".CGIC") << "[GerberImport]\n";
        std::snprintf(szGerberBrowserPath, sizeof szGerberBrowserPath, "%s", boards.c_str());
        // Left empty so that the browser path decides the starting folder. The project folder
        // comes into play when that path is empty.
        szProjectFolder[0] = 0;
        szLastGerberImportProfile[0] = 0;
        fWizardDualLayers = true;
    }
    void TearDown() override {
        szGerberBrowserPath[0] = 0;
        szLastGerberImportProfile[0] = 0;
        fWizardDualLayers = true;
        // The type-ahead test switches to the manual clock, which moves only when told to, so real
        // time is brought back for the tests that follow.
        meridal::platform::SetClockMode(meridal::platform::ClockMode::Real);
    }
    FilesSandbox box;
    std::string boards;
};

TEST_F(FormWizardTest, PagesFromFolderToLayersAndTheirButtons) {
    TFormWizard form(nullptr);
    EXPECT_EQ(form.windowTitle(), "Gerbers Import");
    EXPECT_EQ(form.PageControl->currentIndex(), 0);
    EXPECT_EQ(form.CurrentFolder(), boards);
    EXPECT_EQ(form.ComboBoxPath->currentText().toStdString(), boards);
    EXPECT_EQ(form.ComboBoxPath->count(), 0) << "the wizard keeps no folder history";
    EXPECT_FALSE(form.TntSpeedButtonPrev->isEnabled());
    EXPECT_TRUE(form.TntSpeedButtonNext->isEnabled());
    const int widths[4] = {310, 142, 80, 40};
    for (int c = 0; c < 4; ++c)
        EXPECT_EQ(form.ListBoxFiles->columnWidth(c), widths[c]) << c;

    // A text that is no folder holds the user on the first page.
    for (const std::string& bad : {boards + "/b.gtl", boards + "/missing", std::string()}) {
        // Editing the text is enough to switch the Next button; no Return is needed.
        form.ComboBoxPath->setEditText(QString::fromStdString(bad));
        EXPECT_FALSE(form.TntSpeedButtonNext->isEnabled()) << bad;
        // A disabled button ignores click(), so the page must stay at 0.
        form.TntSpeedButtonNext->click();
        EXPECT_EQ(form.PageControl->currentIndex(), 0) << bad;
    }
    form.ComboBoxPath->setEditText(QString::fromStdString(boards));
    ASSERT_TRUE(form.TntSpeedButtonNext->isEnabled());

    // Next stays enabled on page 3, the last one, because there it finishes the wizard.
    for (int page = 1; page < 4; ++page) {
        form.TntSpeedButtonNext->click();
        EXPECT_EQ(form.PageControl->currentIndex(), page);
        EXPECT_TRUE(form.TntSpeedButtonPrev->isEnabled());
        EXPECT_TRUE(form.TntSpeedButtonNext->isEnabled());
    }
    form.TntSpeedButtonPrev->click();
    EXPECT_EQ(form.PageControl->currentIndex(), 2);
    EXPECT_TRUE(form.RadioButtonStencil->isChecked());
    EXPECT_FALSE(form.RadioButtonDispenser->isEnabled());
    form.TntSpeedButtonNext->click();
    EXPECT_TRUE(form.RadioButtonDualLayer->isChecked()) << "from \"WizDualLayer\"";
    // In a Qt button text a double ampersand shows as one; a single one would mark a shortcut
    // letter.
    EXPECT_EQ(form.RadioButtonDualLayer->text(), "Dual Layer PCB Design (Top && Bottom)");
    // Reaching the last page is not finishing; that takes one more click on Next.
    EXPECT_FALSE(form.Finished());
}

TEST_F(FormWizardTest, FinishingReturnsTheModeWord) {
    struct Case {
        bool profile; // "Default" selected, or none and no name kept
        bool single;
        // The mode is a sum: 1 for a selected profile and 2 for a single layer. Both give 3 and
        // neither gives 0, the value a wizard closed early returns too.
        int mode;
    } cases[] = {{true, true, 3}, {false, true, 2}, {true, false, 1}, {false, false, 0}};
    for (const Case& c : cases) {
        // Finishing stores the profile name, so without this reset one round would decide the
        // selection of the next.
        szLastGerberImportProfile[0] = 0;
        OnWizard([&](TFormWizard* w) {
            // With no name kept the list starts on "Default", so the profile cases need no
            // selection here.
            if (!c.profile)
                w->ListBoxGerberImportProfiles->clearSelection();
            (c.single ? w->RadioButtonSingleLayer : w->RadioButtonDualLayer)->setChecked(true);
            // Three clicks lead from page 0 to page 3, and the fourth finishes.
            for (int page = 0; page < 4; ++page)
                w->TntSpeedButtonNext->click();
        });
        EXPECT_EQ(meridal::ShowFormWizard(nullptr), c.mode) << c.profile << c.single;
        EXPECT_STREQ(szLastGerberImportProfile, c.profile ? "Default" : "");
        EXPECT_EQ(fWizardDualLayers, !c.single);
        EXPECT_EQ(std::string(szGerberBrowserPath), boards);
    }
}

TEST_F(FormWizardTest, ClosingBeforeTheLastPageReturnsZeroAndChangesNoSetting) {
    const std::string other = boards + "/sub";
    std::snprintf(szLastGerberImportProfile, sizeof szLastGerberImportProfile, "%s", "Altium");
    // Closes the wizard from each of the four pages in turn, after changing the folder, the
    // profile and the layer choice.
    for (int page = 0; page < 4; ++page) {
        OnWizard([&](TFormWizard* w) {
            TypePath(*w, other); // a new folder listed
            // Row 2 is "KiCad" and the kept name is "Altium", so a choice that leaked into the
            // settings would be noticed.
            w->ListBoxGerberImportProfiles->setCurrentRow(2);
            w->RadioButtonSingleLayer->setChecked(true);
            for (int p = 0; p < page; ++p)
                w->TntSpeedButtonNext->click();
            w->close();
        });
        EXPECT_EQ(meridal::ShowFormWizard(nullptr), 0) << page;
        EXPECT_EQ(std::string(szGerberBrowserPath), boards) << page;
        EXPECT_STREQ(szLastGerberImportProfile, "Altium");
        EXPECT_TRUE(fWizardDualLayers);
    }
}

TEST_F(FormWizardTest, CancelledWizardKeepsTheOpenFolderAsItsStart) {
    szGerberBrowserPath[0] = 0;
    std::snprintf(szProjectFolder, sizeof szProjectFolder, "%s", boards.c_str());
    // Cancelling still stores the folder the wizard had opened with, because no browser path was
    // set. In the test above a path was set already, and it stays even though another folder was
    // listed.
    OnWizard([](TFormWizard* w) { w->reject(); });
    EXPECT_EQ(meridal::ShowFormWizard(nullptr), 0);
    EXPECT_EQ(std::string(szGerberBrowserPath), boards);
    szProjectFolder[0] = 0;
}

TEST_F(FormWizardTest, ProfileListSelectsTheLastNameOrFallsBack) {
    struct Case {
        const char* last;
        std::vector<const char*> remove;
        const char* selected;
    } cases[] = {
        {"kicad", {}, "KiCad"},
        {"Eagle", {}, "Default"},
        {"Eagle", {"Default"}, "Altium"}, // neither: the first listed
    };
    for (const Case& c : cases) {
        // A removed profile stays removed for later rounds, so the case without "Default" has to
        // come last.
        for (const char* name : c.remove)
            fs::remove(DataFolder() + "/" + name + ".CGIC");
        std::snprintf(szLastGerberImportProfile, sizeof szLastGerberImportProfile, "%s", c.last);
        // The list is read straight after construction, so the files and the kept name must be in
        // place before this line.
        TFormWizard form(nullptr);
        ASSERT_NE(form.ListBoxGerberImportProfiles->currentItem(), nullptr) << c.last;
        EXPECT_EQ(form.ListBoxGerberImportProfiles->currentItem()->text().toStdString(), c.selected);
    }
}

TEST_F(FormWizardTest, HeaderSortsFoldersFirstAndDescendingIsTheExactReverse) {
    TFormWizard form(nullptr);
    form.show();
    // The starting order is by name with "..", then the folders, then the files. "Zed" comes
    // before "sub" because capitals have the lower character codes.
    EXPECT_EQ(Names(form), (std::vector<std::string>{"..", "Zed", "sub", "a.GBL", "b.gtl", "c.drl",
                                                     "gt-board.txt", "noext"}));
    ClickHeader(form, 2);
    ClickHeader(form, 2); // the same column again: descending
    EXPECT_TRUE(form.Files().Descending());
    EXPECT_EQ(form.ListBoxFiles->horizontalHeader()->sortIndicatorOrder(), Qt::DescendingOrder);
    // Ascending by size the files would run 0, 1, 10, 2000 and 3000 bytes after the folders.
    // Descending turns the whole list round, so the folders move to the end and ".." comes last.
    EXPECT_EQ(Names(form), (std::vector<std::string>{"b.gtl", "c.drl",
                                                     "a.GBL", "noext", "gt-board.txt", "sub",
                                                     "Zed", ".."}))
        << "files largest first, then the folders";
    ClickHeader(form, 3); // another column keeps the direction
    EXPECT_TRUE(form.Files().Descending());
    // The first click on column 3 kept the descending order, so this second one turns it to
    // ascending.
    ClickHeader(form, 3);
    EXPECT_FALSE(form.Files().Descending());
    EXPECT_EQ(form.ListBoxFiles->horizontalHeader()->sortIndicatorSection(), 3);
    // ".." has the extension "." and so comes after the folders without one.
    EXPECT_EQ(Names(form), (std::vector<std::string>{"Zed", "sub", "..", "noext", "c.drl", "a.GBL",
                                                     "b.gtl", "gt-board.txt"}))
        << "files grouped by upper-case extension, each group by name";
}

TEST_F(FormWizardTest, TypeAheadWaitsOnTheManualClockAndWraps) {
    // Time now stands still at 50000 ms until the test advances it, so the key delay can be
    // checked to the millisecond.
    meridal::platform::SetClockMode(meridal::platform::ClockMode::Manual, 50000);
    TFormWizard form(nullptr);
    form.Timer1->stop(); // the test steps the timer itself
    form.show();
    const int last = int(Names(form).size()) - 1;
    // The search starts from the last row, "noext", while the match is one row above it, so it can
    // be reached only by wrapping round.
    form.ListBoxFiles->selectRow(last);
    form.ListBoxFilesClick(last);
    // Capitals are typed on purpose: they must find "gt-board.txt" regardless of case. "b.gtl" has
    // the same letters, but not at its start.
    QTest::keyClicks(form.ListBoxFiles, "GT");
    meridal::platform::AdvanceManualClock(150);
    form.Timer1Timer();
    EXPECT_EQ(form.Files().selectedRow, last) << "not yet: the last key is only 150 ms old";
    // The search waits until more than 150 ms have passed since the last key, so 150 is too early
    // and 151 is enough.
    meridal::platform::AdvanceManualClock(1);
    form.Timer1Timer();
    const int row = form.Files().selectedRow;
    // A row of -1 turned into size_t would index far outside the list, so the test stops here
    // first.
    ASSERT_GE(row, 0);
    EXPECT_EQ(Names(form)[size_t(row)], "gt-board.txt") << "found after wrapping to the top";
    EXPECT_EQ(form.ClickedFile(), boards + "/gt-board.txt");
    EXPECT_EQ(form.ListBoxFiles->currentIndex().row(), row);
}

TEST_F(FormWizardTest, PathBoxAndOpeningFoldersListThem) {
    TFormWizard form(nullptr);
    form.show();
    // A file's path lists its folder; the folder as typed is what is kept.
    TypePath(form, boards + "/sub/");
    EXPECT_EQ(form.CurrentFolder(), boards + "/sub/");
    EXPECT_EQ(form.ComboBoxPath->currentText().toStdString(), boards + "/sub");
    // The path of an existing file is accepted, and its parent folder is the one listed.
    TypePath(form, boards + "/c.drl");
    EXPECT_EQ(form.CurrentFolder(), boards);
    TypePath(form, boards + "/missing/deeper");
    EXPECT_EQ(form.CurrentFolder(), boards) << "no usable folder: nothing happens";

    // Enter on a file only selects it; on a folder it opens it.
    const auto names = Names(form);
    // The names were read in row order, so the offset found here is also the row in the view.
    const int file = int(std::find(names.begin(), names.end(), "b.gtl") - names.begin());
    form.ListBoxFiles->setFocus();
    form.ListBoxFiles->selectRow(file);
    QTest::keyClick(form.ListBoxFiles, Qt::Key_Return);
    EXPECT_EQ(form.CurrentFolder(), boards);
    const int zed = int(std::find(names.begin(), names.end(), "Zed") - names.begin());
    form.ListBoxFiles->selectRow(zed);
    QTest::keyClick(form.ListBoxFiles, Qt::Key_Return);
    EXPECT_EQ(form.CurrentFolder(), boards + "/Zed");
    // "Zed" is empty, so the way back up is its sole entry, at row 0.
    EXPECT_EQ(Names(form), (std::vector<std::string>{".."}));
    // ".." by double click goes back up.
    const QRect r = form.ListBoxFiles->visualRect(form.ListBoxFiles->model()->index(0, 0));
    // A plain click comes first, as it does in a real double click, so the row is already selected
    // when the double click arrives.
    QTest::mouseClick(form.ListBoxFiles->viewport(), Qt::LeftButton, {}, r.center());
    QTest::mouseDClick(form.ListBoxFiles->viewport(), Qt::LeftButton, {}, r.center());
    EXPECT_EQ(form.CurrentFolder(), boards);
    // Opening a folder must leave the form enabled for the next action.
    EXPECT_TRUE(form.isEnabled());
}

} // namespace form_wizard_test

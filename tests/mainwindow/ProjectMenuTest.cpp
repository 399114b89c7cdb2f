// The window side of the project commands: the File menu's items and the
// project buttons reach their hooks, the recent items follow the list, and
// the dialog filters match both letter cases.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include <QAction>
#include <QToolButton>

#include "mainwindow/FormCNC.h"
#include "mainwindow/ProjectMenu.h"
#include "appcore/HandOver.h"
#include "appcore/ModuleHooks.h"
#include "appcore/SettingsRows.h"
#include "tests/foundation/FilesSandbox.h"

namespace {

using meridal::test::FilesSandbox;

class ProjectMenuTest : public ::testing::Test {
protected:
    ProjectMenuTest() {
        meridal::ResetSettingsRows();
        meridal::GetModuleHooks() = {};
        meridal::ResetHandOver();
        auto& h = meridal::GetProjectMenuHooks();
        h = {};
        // The lambdas capture the fixture, so the table must be cleared before the fixture is
        // gone; the destructor does that once the window is deleted.
        h.openRecent = [this](int tag) { log.push_back("recent " + std::to_string(tag)); };
        h.openProject = [this] { log.push_back("open"); };
        h.importProject = [this] { log.push_back("import"); };
        h.saveAsButton = [this] { log.push_back("save as button"); };
        h.saveAsMenu = [this] { log.push_back("save as menu"); };
        h.importGerberDrill = [this] { log.push_back("gerber and drill"); };
        form = new TFormCNC;
    }
    ~ProjectMenuTest() override {
        delete form;
        meridal::GetProjectMenuHooks() = {};
        meridal::GetModuleHooks() = {};
        meridal::ResetSettingsRows();
    }
    // As a member, the sandbox exists before the constructor body makes the window and outlasts
    // the delete in the destructor body.
    FilesSandbox box;
    TFormCNC* form = nullptr;
    std::vector<std::string> log;
};

TEST_F(ProjectMenuTest, RecentItemsFollowTheListAndCarryTheirTags) {
    // The reference is taken once and read again after each rebuild, so a rebuild has to update
    // these same eight actions rather than fill another list.
    const auto& items = meridal::RecentMenuItems();
    ASSERT_EQ(items.size(), 8u);
    for (QAction* a : items)
        EXPECT_FALSE(a->isVisible());
    EXPECT_EQ(items[0]->objectName(), "File11");
    EXPECT_EQ(items[7]->objectName(), "File81");

    // Two captions for eight items show the first two and leave the third hidden. In Qt menu text
    // "&2" marks a shortcut key and "&&" draws one ampersand; the caption must be stored
    // unchanged.
    meridal::RebuildRecentMenuItems({"&1: Recent Project", "&2: /p/R&&D.MDJ"});
    EXPECT_TRUE(items[0]->isVisible());
    EXPECT_EQ(items[1]->text(), "&2: /p/R&&D.MDJ");
    EXPECT_FALSE(items[2]->isVisible());
    // Tags count from one: the item at index 1 logs "recent 2".
    items[1]->trigger();
    meridal::RebuildRecentMenuItems({});
    EXPECT_FALSE(items[0]->isVisible());
    // A single entry also shows that neither rebuild ran the command.
    EXPECT_EQ(log, std::vector<std::string>{"recent 2"});
}

TEST_F(ProjectMenuTest, ButtonsAndMenuItemsReachTheirCommands) {
    // The wiring is under test, not the states: an empty desk disables Save As.
    for (QToolButton* b : {form->TntSpeedButtonOpenProject, form->TntSpeedButtonImportProject,
                           form->TntSpeedButtonSaveAsProject})
        b->setEnabled(true);
    // A missing item is passed over here because the later loop looks it up again and fails with
    // its name.
    for (const char* name : {"SaveAsProject1", "ImportGerberDrillExporer1"})
        if (auto* a = form->findChild<QAction*>(name))
            a->setEnabled(true);
    // Each picture button's tip names what its click runs.
    const struct {
        QToolButton* button;
        const char* tip;
        const char* runs;
    } buttons[] = {
        {form->TntSpeedButtonOpenProject, "Open Meridal Project file", "open"},
        {form->TntSpeedButtonImportProject, "Import Meridal Project file", "import"},
        {form->TntSpeedButtonSaveAsProject, "Save As Meridal Project file", "save as button"}};
    for (const auto& b : buttons) {
        EXPECT_EQ(b.button->toolTip().toStdString(), b.tip);
        b.button->click();
        // Calling back() on an empty vector is undefined, so a click that reached no hook must
        // stop the test here.
        ASSERT_FALSE(log.empty());
        EXPECT_EQ(log.back(), b.runs) << b.tip;
    }
    EXPECT_EQ(form->TntSpeedButtonCNCMachine->toolTip(), "CNC Mode");
    for (const char* name : {"SaveAsProject1", "ImportGerberDrillExporer1"}) {
        auto* a = form->findChild<QAction*>(name);
        ASSERT_NE(a, nullptr) << name;
        a->trigger();
    }
    // The button and the menu item for Save As have separate hooks, so both entries must appear.
    // Comparing the whole log also catches a command that ran twice.
    EXPECT_EQ(log, (std::vector<std::string>{"open", "import", "save as button", "save as menu",
                                             "gerber and drill"}));
}

// Each pattern yields its upper-case form, then its lower-case one, whatever case it came in:
// "*.Gz" gives "*.GZ *.gz". A bare "*" has no letters and is listed once. With an empty
// description the text starts with "Files".
TEST(FileDialogFilterTest, PatternsMatchBothLetterCases) {
    struct Case {
        std::vector<std::string> patterns;
        const char* expect;
    } cases[] = {
        {{"*.MDJ"}, "Files (*.MDJ *.mdj)"},
        {{"*.PLT", "*.HGL", "*"}, "Files (*.PLT *.plt *.HGL *.hgl *)"},
        {{"*.zip", "*.Gz"}, "Files (*.ZIP *.zip *.GZ *.gz)"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(meridal::FileDialogFilter("", c.patterns), c.expect);
    EXPECT_EQ(meridal::FileDialogFilter("Meridal Project files", {"*.MDJ"}),
              "Meridal Project files (*.MDJ *.mdj)");
}

} // namespace

// "Open Drill/Gerber" with the import wizard switched on: the user picks the
// folder, the CAD profile and the layer count in the wizard, and the import
// browser then opens on that folder with the profile applied.
#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QRadioButton>
#include <QStackedWidget>
#include <QTest>
#include <QTimer>
#include <QToolButton>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "gerber/ExcellonDefaults.h"
#include "importui/GerberBrowser.h"
#include "importui/ui/ExcellonImportInstall.h"
#include "importui/ui/FormGerberBrowser.h"
#include "importui/ui/FormImportExcellon.h"
#include "importui/ui/FormWizard.h"
#include "mainwindow/FormCNC.h"
#include "appcore/HandOver.h"
#include "appcore/ModuleHooks.h"
#include "appcore/SettingsRows.h"
#include "mainwindow/entry/window/GerberBrowserBindings.h"
#include "project/CNCObj.h"
#include "project/ImportCommands.h"
#include "project/ObjectLoader.h"
#include "project/ProjectCommands.h"
#include "tests/foundation/FilesSandbox.h"
#include "tests/foundation_ui/ModalDriver.h"
#include "tests/mainwindow/FirstStartSandbox.h"
#include "tests/mainwindow/KeysOnAnXServer.h"
#include "tests/mainwindow/ScreenshotCheck.h"
#include "toolpaths/JobSystem.h"

namespace import_wizard_window_test {

namespace fs = std::filesystem;
using meridal::test::Example;
using meridal::test::FilesSandbox;

// Runs the real main window and the real import dialogs on a sandboxed program folder. SetUp
// resets the process-wide state, installs the hooks that the program entry would and switches the
// wizard on. A test queues its dialog handlers with OnModal first and then calls
// ImportDrillGerber_New2(), during which they run. The settings and hooks are globals that outlive
// a test, so TearDown puts them back.
class ImportWizardWindowTest : public ::testing::Test {
protected:
    // The order matters: the loader hooks are saved before they are changed, and the folders and
    // path settings are ready before the window is built.
    void SetUp() override {
        meridal::ResetSettingsRows();
        meridal::GetModuleHooks() = {};
        meridal::ResetHandOver();
        savedLoader_ = meridal::ObjectLoaderHooks();
        // A fatal failure inside a helper only leaves that helper. The wrapper makes SetUp stop as
        // well, before it builds on a folder that was not prepared.
        ASSERT_NO_FATAL_FAILURE(meridal::test::MakeInstalledProgram(box));
        board = box.Root() + "/board";
        fs::create_directories(board);
        for (const char* name : {"tiny-top.gtl", "tiny-bottom.gbl", "tiny-outline.gko", "tiny.drl"})
            fs::copy_file(Example(name), board + "/" + name);
        // No import folder yet: the wizard starts in the general open folder.
        szGerberBrowserPath[0] = 0;
        // The root is one level above the board folder, so a test can tell the wizard's start
        // folder from one chosen later.
        std::snprintf(szProjectFolder, sizeof szProjectFolder, "%s", box.Root().c_str());
        szLastGerberImportProfile[0] = 0;
        // Starts as true so that the closing test, which picks the single layer, can see whether
        // the choice was stored.
        fWizardDualLayers = true;
        meridal::test::InstallEntryToolLoads();
        form = new TFormCNC;
        form->show();
        // Delivers the events that show() left in the queue before the hooks below are replaced.
        QCoreApplication::processEvents();
        auto& loader = meridal::ObjectLoaderHooks();
        loader.WaitWorkers = [] { WaitMultiThread(); };
        // Nobody could answer a real box here. Its text is recorded as a failure, and the OK
        // answer lets the import run on to its end.
        loader.MessageBox = [](const char* text, const char* caption, uint32_t) {
            ADD_FAILURE() << caption << ": " << text;
            return kIdOk;
        };
        InstallCNCObjs();
        // What the program entry installs, the settings rows included.
        meridal::InstallExcellonImportDialog();
        meridal::InstallGerberBrowserBindings();
        fUseImportWizard = true;
    }
    void TearDown() override {
        // Undoes SetUp in reverse: the object table goes before the window that was created ahead
        // of it.
        UnInstallCNCObjs();
        delete form;
        meridal::ObjectLoaderHooks() = savedLoader_;
        meridal::GetProjectCommandHooks() = {};
        meridal::GetImportCommandHooks().browser = nullptr;
        meridal::GetImportCommandHooks().wizard = nullptr;
        meridal::GetImportCommandHooks().excellonDialog = nullptr;
        meridal::GetBrowserExcellonDialog() = nullptr;
        meridal::GetModuleHooks() = {};
        meridal::ResetSettingsRows();
        szGerberBrowserPath[0] = 0;
        szProjectFolder[0] = 0;
        szLastGerberImportProfile[0] = 0;
        fUseImportWizard = false;
        // An import takes over the drill file's number format as the next
        // import's default; later tests start from the documented one.
        DrillDefs = ExcellonDefaults{};
        fWizardDualLayers = true;
    }

    FilesSandbox box;
    std::string board;
    // Null until SetUp has built the window. GoogleTest runs TearDown after a failed or skipped
    // SetUp too, and deleting null does nothing.
    TFormCNC* form = nullptr;
    meridal::OBJECT_LOADER_HOOKS savedLoader_;
};

using meridal::test::OnModal;

// Selects a profile as a user would, with a mouse click. The name must match exactly one entry;
// otherwise the assertion leaves this function without a click, and the caller goes on.
void ClickProfile(TFormWizard* w, const char* name) {
    const auto found = w->ListBoxGerberImportProfiles->findItems(name, Qt::MatchExactly);
    ASSERT_EQ(found.size(), 1) << name;
    QListWidget* list = w->ListBoxGerberImportProfiles;
    // The rectangle is in viewport coordinates, so the click has to go to the viewport and not to
    // the list itself.
    const QRect r = list->visualItemRect(found.front());
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, r.center());
}

// Counts the slots in use, as entries below cncObjs_Items may be null: three slots with an empty
// middle one give 2.
size_t Placements() {
    size_t n = 0;
    for (int i = 0; i < cncObjs_Items; ++i)
        n += lpCNCObjs[i] != nullptr;
    return n;
}

TEST_F(ImportWizardWindowTest, WizardLeadsIntoTheBrowserWithTheProfileApplied) {
    // Expectations inside a handler that never runs cannot fail; these flags prove that both
    // dialogs came up.
    bool wizardSeen = false, browserSeen = false;
    OnModal<TFormWizard>([&](TFormWizard* w) {
        wizardSeen = true;
        EXPECT_EQ(w->CurrentFolder(), box.Root());
        EXPECT_EQ(w->PageControl->currentIndex(), 0);
        // Selects the old path so that the typed text replaces it instead of being added to it.
        w->ComboBoxPath->lineEdit()->selectAll();
        QTest::keyClicks(w->ComboBoxPath->lineEdit(), QString::fromStdString(board + "/tiny.drl"));
        EXPECT_FALSE(w->TntSpeedButtonNext->isEnabled()) << "a file is no folder";
        QTest::keyClick(w->ComboBoxPath->lineEdit(), Qt::Key_Return);
        EXPECT_EQ(w->CurrentFolder(), board) << "the file's folder is listed";
        ASSERT_TRUE(w->TntSpeedButtonNext->isEnabled());
        // Every page's buttons show their captions.
        auto captions = [w](const char* picture) {
            EXPECT_TRUE(meridal::test::SaveScreenshot(w, picture));
            // Compares the list itself, not its size, so that a failure prints the entries found.
            EXPECT_EQ(meridal::test::ButtonsWithoutCaptionPixels(w, w->grab().toImage()),
                      std::vector<std::string>{})
                << picture;
        };
        captions("import-wizard-folder");
        QTest::mouseClick(w->TntSpeedButtonNext, Qt::LeftButton);
        ASSERT_EQ(w->PageControl->currentIndex(), 1);
        ClickProfile(w, "Default");
        // Two clicks lead from page 1 to page 3; the page between is left as it stands.
        QTest::mouseClick(w->TntSpeedButtonNext, Qt::LeftButton);
        QTest::mouseClick(w->TntSpeedButtonNext, Qt::LeftButton);
        ASSERT_EQ(w->PageControl->currentIndex(), 3);
        QTest::mouseClick(w->RadioButtonDualLayer, Qt::LeftButton);
        captions("import-wizard-layers");
        // Queued before the last Next below, because that click ends the wizard and leads into the
        // browser.
        OnModal<TFormGerberBrowser>([&](TFormGerberBrowser* b) {
            browserSeen = true;
            EXPECT_EQ(b->Model().Folder().Folder(), board);
            // The wizard's profile is applied as soon as the browser runs; its
            // drill dialog answers by itself.
            QTRY_VERIFY_WITH_TIMEOUT(b->Model().Roles().drillCount == 1, 60000);
            EXPECT_GE(b->Model().Roles().top, 0);
            EXPECT_GE(b->Model().Roles().bottom, 0);
            EXPECT_EQ(b->Model().mode & 2, 0) << "a two-layer design";
            ASSERT_TRUE(b->TntSpeedButtonExport->isEnabled());
            // The export ends the browser with success, which makes ImportDrillGerber_New2()
            // return true.
            b->TntSpeedButtonExport->click();
        });
        QTest::mouseClick(w->TntSpeedButtonNext, Qt::LeftButton);
    });
    ASSERT_TRUE(ImportDrillGerber_New2());
    EXPECT_TRUE(wizardSeen);
    EXPECT_TRUE(browserSeen);
    // The board folder holds four files: two copper layers, the outline and the drill file.
    EXPECT_EQ(Placements(), 4u);
    EXPECT_STREQ(szLastGerberImportProfile, "Default");
    EXPECT_EQ(std::string(szGerberBrowserPath), board);
    EXPECT_TRUE(fWizardDualLayers);
}

TEST_F(ImportWizardWindowTest, ClosingTheWizardStillOpensTheBrowserWithoutAProfile) {
    std::string shown;
    // No valid result of the browser: the 0 expected below can only come from its handler.
    int mode = -1;
    OnModal<TFormWizard>([&](TFormWizard* w) {
        // Three clicks reach the layer page without a profile being picked. The single layer is
        // then chosen, but the wizard is closed instead of finished.
        QTest::mouseClick(w->TntSpeedButtonNext, Qt::LeftButton);
        QTest::mouseClick(w->TntSpeedButtonNext, Qt::LeftButton);
        QTest::mouseClick(w->TntSpeedButtonNext, Qt::LeftButton);
        QTest::mouseClick(w->RadioButtonSingleLayer, Qt::LeftButton);
        // Has to be queued before w->close(), since closing the wizard opens the browser too.
        OnModal<TFormGerberBrowser>([&](TFormGerberBrowser* b) {
            shown = b->Model().Folder().Folder();
            mode = b->Model().mode;
            b->reject();
        });
        w->close();
    });
    EXPECT_FALSE(ImportDrillGerber_New2());
    EXPECT_EQ(mode, 0);
    EXPECT_EQ(shown, box.Root()) << "the wizard's start folder";
    EXPECT_EQ(std::string(szGerberBrowserPath), box.Root());
    EXPECT_TRUE(fWizardDualLayers) << "the layer choice was not taken";
    EXPECT_EQ(Placements(), 0u);
}

// The wizard's path box typed into on a real window system, where the keys
// reach the focused box: Enter lists the folder typed, or a typed file's
// folder.
class OnAnXServerImportWizard : public ImportWizardWindowTest {
protected:
    // The skip returns before the base class builds its window, and GoogleTest then leaves out the
    // test body.
    void SetUp() override {
        if (!meridal::test::RealXServer())
            GTEST_SKIP() << "needs a real X server (the test command runs it on Xvfb)";
        ImportWizardWindowTest::SetUp();
    }
};

TEST_F(OnAnXServerImportWizard, AFolderTypedIntoThePathBoxIsListed) {
    OnModal<TFormWizard>([&](TFormWizard* w) {
        w->activateWindow();
        // A window system grants the focus some time after it is asked for; keys sent earlier
        // could miss the box.
        ASSERT_TRUE(QTest::qWaitForWindowActive(w));
        ASSERT_NO_FATAL_FAILURE(meridal::test::TypeIntoPathBox(w->ComboBoxPath, board));
        EXPECT_EQ(w->CurrentFolder(), board);
        // Going back to the root makes the next step count: without it the board folder would
        // already be listed before the file is typed.
        ASSERT_NO_FATAL_FAILURE(meridal::test::TypeIntoPathBox(w->ComboBoxPath, box.Root()));
        EXPECT_EQ(w->CurrentFolder(), box.Root());
        ASSERT_NO_FATAL_FAILURE(
            meridal::test::TypeIntoPathBox(w->ComboBoxPath, board + "/tiny.drl"));
        EXPECT_EQ(w->CurrentFolder(), board) << "the file's folder";
        EXPECT_TRUE(w->TntSpeedButtonNext->isEnabled());
        OnModal<TFormGerberBrowser>([](TFormGerberBrowser* b) { b->reject(); });
        w->close();
    });
    EXPECT_FALSE(ImportDrillGerber_New2());
}

} // namespace import_wizard_window_test

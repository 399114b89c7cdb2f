// The main window with the language texts, its console and the progress
// window: the texts of the chosen language, the console in its panel, the
// window disabled while a computation shows progress, and the close.
#include <gtest/gtest.h>

#include <cstring>

#include <QApplication>
#include <QMenuBar>
#include <QToolButton>

#include "foundation/Progress.h"
#include "foundation/Translate.h"
#include "foundation/ui/FormProcess.h"
#include "foundation/ui/TTYWindow.h"
#include "mainwindow/FormCNC.h"
#include "appcore/CloseQuery.h"
#include "appcore/ModuleHooks.h"
#include "appcore/SettingsRows.h"
#include "tests/foundation/FilesSandbox.h"

using meridal::test::FilesSandbox;

namespace {

// The language prefix, the hooks, the settings rows and the end-of-program flag belong to the
// whole process, so each test starts from known values and the destructor puts them back for the
// next one. The window is left for the test to build, which lets a test write the settings file
// first.
class FormCNCFoundationTest : public ::testing::Test {
protected:
    FormCNCFoundationTest() {
        meridal::ResetSettingsRows();
        meridal::GetModuleHooks() = {};
        Idle_Loop_Counter = 0;
        std::strcpy(szLangPrefix, "EN");
        InstallTntFormList();
    }
    ~FormCNCFoundationTest() override {
        // The window goes first, while the form list and the sandbox still exist; deleting null is
        // harmless when a test stopped before building it.
        delete form;
        CloseFormProcess();
        UnInstallTntFormList();
        std::strcpy(szLangPrefix, "EN");
        fTerminateApplication = false;
        meridal::GetModuleHooks() = {};
        meridal::ResetSettingsRows();
    }
    FilesSandbox box;
    TFormCNC* form = nullptr;
};

TEST_F(FormCNCFoundationTest, TheChosenLanguageTranslatesTheWindow) {
    // The language is taken up while the window is built, so the file has to be there before the
    // constructor runs.
    FilesSandbox::Write(GetFileNameINI(), "[SettingsMERIDAL]\r\nLanguage=JP\r\n");
    form = new TFormCNC;
    EXPECT_TRUE(IsLanguage("JP"));
    EXPECT_EQ(form->TntSpeedButtonOpenProject->text(), QString::fromUtf8("開く"));
    EXPECT_EQ(form->TntSpeedButtonCNCMachine->text(), QString::fromUtf8("エクスポート"));
    EXPECT_EQ(form->Language1->text(), QString::fromUtf8("言語"));
    EXPECT_EQ(form->windowTitle(), "Meridal");
}

TEST_F(FormCNCFoundationTest, AnUnsupportedLanguageKeepsEnglish) {
    FilesSandbox::Write(GetFileNameINI(), "[SettingsMERIDAL]\r\nLanguage=XX\r\n");
    form = new TFormCNC;
    EXPECT_TRUE(IsLanguage("EN"));
    EXPECT_EQ(form->TntSpeedButtonOpenProject->text(), "Open");
    EXPECT_EQ(form->TntSpeedButtonOpenProject->toolTip(), "Open Meridal Project file");
    EXPECT_EQ(form->TntSpeedButtonCNCMachine->text(), "Export");
}

TEST_F(FormCNCFoundationTest, TheConsoleLivesInItsPanelUntilTheClose) {
    form = new TFormCNC;
    // Keeps a copy of the handle: the close sets the global to 0, and the checks after it need the
    // old value to show that a stale handle is refused.
    const TTYHandle console = hWndTTY;
    ASSERT_NE(console, 0u);
    EXPECT_EQ(GetTTYWidget(console)->parentWidget(), form->PanelTTY);
    EXPECT_GT(DumpMessageTTY(console, "Homing %s\n", "X"), 0);
    QApplication::sendPostedEvents();
    form->close();
    EXPECT_EQ(hWndTTY.load(), 0u);
    EXPECT_FALSE(IsTTYWindow(console));
    EXPECT_FALSE(fInitializedTTY);
    EXPECT_EQ(DumpMessageTTY(console, "late\n"), 0);
}

TEST_F(FormCNCFoundationTest, AComputationDisablesTheWindowButNotItsStopButton) {
    form = new TFormCNC;
    form->show();
    ASSERT_TRUE(ShowFormProcess(form));
    EXPECT_FALSE(form->centralWidget()->isEnabled());
    EXPECT_FALSE(form->menuBar()->isEnabled());
    EXPECT_TRUE(FormProcess->TntSpeedButtonCancel->isEnabled());
    // In Qt a click on a disabled button does nothing, so the flag also proves that the button
    // works while the window is disabled.
    FormProcess->TntSpeedButtonCancel->click();
    EXPECT_TRUE(fGlobalCancel);
    fGlobalCancel = false; // no computation ran: later tests start uncancelled
    HideFormProcess();
    EXPECT_TRUE(form->centralWidget()->isEnabled());
    form->close();
    EXPECT_EQ(FormProcess, nullptr) << "the close destroys the progress window";
    EXPECT_EQ(hWndTTYProgress.load(), 0u);
}

} // namespace

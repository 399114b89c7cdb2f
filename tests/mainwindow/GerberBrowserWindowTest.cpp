// "Open Drill/Gerber" through the import browser on the example board: the
// user clicks the files, gives them roles from the "Layer" menu (or applies
// a profile) and presses "Import"; the board lands on the desk.
#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QListWidget>
#include <QMenu>
#include <QPushButton>
#include <QTableView>
#include <QTest>
#include <QTimer>
#include <QToolButton>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>

#include "gerber/Drill.h"
#include "importui/GerberBrowser.h"
#include "importui/ui/ExcellonImportInstall.h"
#include "importui/ui/FormGerberBrowser.h"
#include "importui/ui/FormImportExcellon.h"
#include "importui/ui/FormPaintView.h"
#include "importui/ui/GerberBrowserInstall.h"
#include "mainwindow/FormCNC.h"
#include "mainwindow/core/HandOver.h"
#include "mainwindow/core/ModuleHooks.h"
#include "mainwindow/core/SettingsRows.h"
#include "project/CNCObj.h"
#include "project/ImportCommands.h"
#include "project/ObjectLoader.h"
#include "project/ProjectCommands.h"
#include "tests/foundation/FilesSandbox.h"
#include "tests/mainwindow/FirstStartSandbox.h"
#include "toolpaths/JobSystem.h"

namespace gerber_browser_window_test {

namespace fs = std::filesystem;
using meridal::test::Example;
using meridal::test::FilesSandbox;

class GerberBrowserWindowTest : public ::testing::Test {
protected:
    void SetUp() override {
        meridal::ResetSettingsRows();
        meridal::GetModuleHooks() = {};
        meridal::ResetHandOver();
        savedLoader_ = meridal::ObjectLoaderHooks();
        ASSERT_NO_FATAL_FAILURE(meridal::test::MakeInstalledProgram(box));
        board = box.Root() + "/board";
        fs::create_directories(board);
        for (const char* name : {"tiny-top.gtl", "tiny-bottom.gbl", "tiny-outline.gko", "tiny.drl"})
            fs::copy_file(Example(name), board + "/" + name);
        std::snprintf(szGerberBrowserPath, sizeof szGerberBrowserPath, "%s", board.c_str());
        meridal::test::InstallEntryToolLoads();
        form = new TFormCNC;
        form->show();
        QCoreApplication::processEvents();
        auto& loader = meridal::ObjectLoaderHooks();
        loader.WaitWorkers = [] { WaitMultiThread(); };
        loader.MessageBox = [](const char* text, const char* caption, uint32_t) {
            ADD_FAILURE() << caption << ": " << text;
            return kIdOk;
        };
        InstallCNCObjs();
        // What the program entry installs.
        meridal::InstallExcellonImportDialog();
        meridal::InstallGerberBrowser();
    }
    void TearDown() override {
        UnInstallCNCObjs();
        delete form;
        meridal::ObjectLoaderHooks() = savedLoader_;
        meridal::GetProjectCommandHooks() = {};
        meridal::GetImportCommandHooks().browser = nullptr;
        meridal::GetImportCommandHooks().excellonDialog = nullptr;
        meridal::GetBrowserExcellonDialog() = nullptr;
        meridal::GetModuleHooks() = {};
        meridal::ResetSettingsRows();
        szGerberBrowserPath[0] = 0;
    }

    FilesSandbox box;
    std::string board;
    TFormCNC* form = nullptr;
    meridal::OBJECT_LOADER_HOOKS savedLoader_;
};

// Runs act on the first modal window of type T; gives up after a few seconds
// so that a window that never opens fails the test instead of hanging it.
template <typename T> void OnModal(std::function<void(T*)> act) {
    auto* timer = new QTimer;
    auto tries = std::make_shared<int>(0);
    QObject::connect(timer, &QTimer::timeout, [timer, tries, act] {
        auto* f = dynamic_cast<T*>(QApplication::activeModalWidget());
        if (!f && ++*tries < 250)
            return;
        timer->stop();
        timer->deleteLater();
        if (f)
            act(f);
    });
    timer->start(20);
}

void ClickFile(TFormGerberBrowser* b, const char* name) {
    const int row = b->Model().Folder().RowOf(name);
    ASSERT_GE(row, 0) << name;
    QTableView* view = b->ListBoxFiles;
    view->scrollTo(view->model()->index(row, 0));
    const QRect r = view->visualRect(view->model()->index(row, 0));
    QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, r.center());
}

void Layer(TFormGerberBrowser* b, const char* action) {
    auto* a = b->MenuLayer->findChild<QAction*>(action);
    if (!a)
        for (QAction* x : b->MenuLayer->actions())
            if (x->objectName() == action)
                a = x;
    ASSERT_NE(a, nullptr) << action;
    a->trigger();
}

size_t PlacementsOf(const std::string& name) {
    size_t n = 0;
    for (int i = 0; i < cncObjs_Items; ++i)
        if (lpCNCObjs[i] && lpCNCObjs[i]->Content &&
            fs::path(lpCNCObjs[i]->Content->FileName).filename() == name)
            ++n;
    return n;
}

TEST_F(GerberBrowserWindowTest, RolesByHandImportTheBoard) {
    bool seen = false;
    OnModal<TFormGerberBrowser>([&](TFormGerberBrowser* b) {
        seen = true;
        EXPECT_EQ(b->windowTitle(), "Gerber & Drill Import");
        EXPECT_EQ(b->Model().Folder().Folder(), board);
        EXPECT_FALSE(b->TntSpeedButtonExport->isEnabled());
        ClickFile(b, "tiny-top.gtl");
        Layer(b, "Top1");
        ClickFile(b, "tiny-bottom.gbl");
        Layer(b, "Bottom1");
        ClickFile(b, "tiny-outline.gko");
        Layer(b, "Mechanical1");
        ASSERT_EQ(b->ListBoxLayers->count(), 3);
        EXPECT_TRUE(b->ListBoxLayers->item(0)->text().contains("Top"));
        EXPECT_EQ(b->FormPaintView->Count(), 3) << "the role files overlaid";
        // The drill's "Top" runs the Excellon dialog; the user accepts it.
        OnModal<TFormImportExcellon>([](TFormImportExcellon* e) { e->TntButtonOK->click(); });
        ClickFile(b, "tiny.drl");
        Layer(b, "Top1");
        EXPECT_EQ(b->Model().Roles().drillCount, 1);
        ASSERT_TRUE(b->TntSpeedButtonExport->isEnabled());
        b->TntSpeedButtonExport->click();
    });
    ASSERT_TRUE(ImportDrillGerber_New2());
    EXPECT_TRUE(seen);
    EXPECT_EQ(cncObjs_Items, 4);
    for (const char* name : {"tiny-top.gtl", "tiny-bottom.gbl", "tiny-outline.gko", "tiny.drl"})
        EXPECT_EQ(PlacementsOf(name), 1u) << name;
    EXPECT_EQ(std::string(szGerberBrowserPath), board) << "the folder is remembered";
}

TEST_F(GerberBrowserWindowTest, ProfileAssignsTheRolesAndTheDrillDialogRunsByItself) {
    OnModal<TFormGerberBrowser>([&](TFormGerberBrowser* b) {
        const int index = b->ComboBoxGerberImportProfiles->findText("Default");
        ASSERT_GE(index, 0);
        b->ComboBoxGerberImportProfiles->setCurrentIndex(index);
        b->TntSpeedButtonApplyProfile->click();
        const auto& r = b->Model().Roles();
        EXPECT_GE(r.top, 0);
        EXPECT_GE(r.bottom, 0);
        EXPECT_EQ(r.mechCount, 1);
        EXPECT_EQ(r.drillCount, 1);
        b->TntSpeedButtonExport->click();
    });
    ASSERT_TRUE(ImportDrillGerber_New2());
    EXPECT_EQ(cncObjs_Items, 4);
    EXPECT_STREQ(szLastGerberImportProfile, "Default");
}

TEST_F(GerberBrowserWindowTest, AConvertedFolderIsOfferedOnce) {
    const std::string converted = box.Root() + "/converted";
    fs::create_directories(converted);
    fs::copy_file(Example("tiny-top.gtl"), converted + "/tiny-top.gtl");
    fGerberBrowserPreset = true;
    const std::string kept = szGerberBrowserPath;
    std::snprintf(szGerberBrowserPath, sizeof szGerberBrowserPath, "%s", converted.c_str());
    std::string shown;
    OnModal<TFormGerberBrowser>([&](TFormGerberBrowser* b) {
        shown = b->Model().Folder().Folder();
        b->reject();
    });
    EXPECT_FALSE(ImportDrillGerber_New2());
    EXPECT_EQ(shown, converted);
    EXPECT_FALSE(fGerberBrowserPreset);
    EXPECT_EQ(cncObjs_Items, 0);
}

} // namespace gerber_browser_window_test

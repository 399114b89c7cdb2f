// A page printed into the virtual printer's spool folder reaches the desk:
// the window's construction makes the folder and starts the watcher, the
// heartbeat's printer step loads the page, the close stops the watcher.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QThread>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "foundation/Console.h"
#include "importers/PageQueue.h"
#include "importers/SpoolWatcher.h"
#include "mainwindow/FormCNC.h"
#include "appcore/ModuleHooks.h"
#include "appcore/SettingsRows.h"
#include "appcore/UiStateProvider.h"
#include "mainwindow/entry/window/PrinterBindings.h"
#include "project/CNCObj.h"
#include "project/ObjectLoader.h"
#include "project/ProjectCommands.h"
#include "tests/foundation/FilesSandbox.h"

namespace {

using namespace meridal;

class PrinterWindowTest : public ::testing::Test {
protected:
    void SetUp() override {
        ResetSettingsRows();
        GetModuleHooks() = {};
        savedCommands_ = GetProjectCommandHooks();
        savedLoader_ = ObjectLoaderHooks();
        // Box answers are recorded, never shown.
        boxes.clear();
        ObjectLoaderHooks().MessageBox = [](const char* text, const char*, uint32_t) {
            boxes.push_back(text);
            return kIdOk;
        };
        InstallPrinterBindings();
        GetModuleHooks().meridPrinterTimerProc = [] { MeridPrinter_TimerProc(); };
        InstallCNCObjs();
        form = new TFormCNC;
    }
    void TearDown() override {
        // The close stops the watcher and frees the queue with its pages.
        form->FormClose();
        EXPECT_FALSE(PrintSpoolRunning());
        EXPECT_EQ(GetArrayBitmapQueueItems(), 0);
        delete form;
        // The close marks the process as ending: later tests start afresh.
        fTerminateApplication = false;
        UnInstallCNCObjs();
        GetProjectCommandHooks() = savedCommands_;
        ObjectLoaderHooks() = savedLoader_;
        GetModuleHooks() = {};
        ResetSettingsRows();
        nPrinterInputMode = 0;
    }
    // Runs the heartbeat until pred holds or ms of real time have passed.
    template <typename P> bool RunUntil(P pred, int ms) {
        QElapsedTimer t;
        t.start();
        while (!pred() && t.elapsed() < ms) {
            form->Timer1Timer();
            QCoreApplication::processEvents();
            QThread::msleep(20);
        }
        return pred();
    }
    static void WritePbm(const std::string& path, int w, int h, int x0, int y0, int side) {
        std::ofstream out(path, std::ios::binary);
        out << "P4\n" << w << " " << h << "\n";
        const int bpr = (w + 7) / 8;
        std::string row(bpr, '\0');
        for (int y = 0; y < h; ++y) {
            std::fill(row.begin(), row.end(), '\0');
            if (y >= y0 && y < y0 + side)
                for (int x = x0; x < x0 + side; ++x)
                    row[x / 8] = static_cast<char>(row[x / 8] | (0x80 >> (x % 8)));
            out << row;
        }
    }

    test::FilesSandbox box;
    TFormCNC* form = nullptr;
    static inline std::vector<std::string> boxes;
    ProjectCommandHooks savedCommands_;
    OBJECT_LOADER_HOOKS savedLoader_;
};

TEST_F(PrinterWindowTest, PageDroppedIntoTheSpoolFolderAppearsOnTheDesk) {
    ASSERT_TRUE(form->fEnableMeridPrinter);
    ASSERT_TRUE(PrintSpoolRunning());
    const std::string spool = SpoolFolderPath();
    ASSERT_EQ(spool, box.DataFolder() + "/spool");
    WritePbm(spool + "/job 1.pbm", 400, 300, 100, 50, 200);

    ASSERT_TRUE(RunUntil([] { return cncObjs_Items == 1; }, 60000))
        << "the page did not reach the desk";
    CNCObj* obj = lpCNCObjs[0];
    ASSERT_NE(obj, nullptr);
    ASSERT_NE(obj->Content, nullptr);
    // A 0.2-inch square at 1000 dpi, cropped with its margins.
    EXPECT_GE(obj->Content->ImageWidth, 200);
    EXPECT_LE(obj->Content->ImageWidth, 256);
    EXPECT_GE(obj->Content->ImageHeight, 200);
    EXPECT_LE(obj->Content->ImageHeight, 210);
    EXPECT_TRUE(boxes.empty());
    // Taken and deleted; nothing failed, and nothing else is left behind.
    EXPECT_FALSE(std::ifstream(spool + "/job 1.pbm").good());
    EXPECT_EQ(GetArrayBitmapQueueItems(), 0);
    std::vector<std::string> left;
    for (const auto& e : std::filesystem::directory_iterator(spool))
        if (e.path().filename() != "failed")
            left.push_back(e.path().filename().string() + " (" +
                           std::to_string(e.is_regular_file() ? e.file_size() : 0) + " bytes)");
    EXPECT_EQ(left, std::vector<std::string>{}) << "files left in the spool folder";
}

TEST_F(PrinterWindowTest, MenuChoosesWhatAPageBecomesAndCopperIsNotSupportedYet) {
    RunMenuCommand("GerberNegative1");
    EXPECT_EQ(nPrinterInputMode, 2);
    EXPECT_EQ(SettingInt(nullptr, "PDI"), 2);
    ASSERT_TRUE(PrintSpoolRunning());
    WritePbm(SpoolFolderPath() + "/neg.pbm", 64, 64, 8, 8, 32);
    ASSERT_TRUE(RunUntil([] { return cncObjs_Items == 1; }, 60000));
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_NE(boxes[0].find("not supported yet"), std::string::npos) << boxes[0];
    RunMenuCommand("Engraving1");
    EXPECT_EQ(SettingInt(nullptr, "PDI"), 0);
}

} // namespace

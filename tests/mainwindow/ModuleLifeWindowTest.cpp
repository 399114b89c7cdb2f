// The main window with the program entry's start-up, close and loading
// bindings: the tool-change script from the data folder, the mirrored desk,
// the paint state in CNC mode, the profile balloon of an import, one undo
// record for a bitmap import, drawing a placement at once and its repaint
// request, the quiet resolution change and the output dialog's close.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QImage>
#include <QLayout>
#include <QTimer>
#include <QToolButton>
#include <cstring>
#include <string>
#include <vector>

#include "foundation/ConfigProfiles.h"
#include "foundation/Console.h"
#include "foundation/Files.h"
#include "geometry/LayerDraw.h"
#include "machine/MachineHooks.h"
#include "machine/MachinePanel.h"
#include "machine/ProgramThread.h"
#include "machine/ToolChange.h"
#include "machine/ui/MachineWindow.h"
#include "mainwindow/entry/window/MachineWindowBindings.h"
#include "machine/ui/PanelNC.h"
#include "mainwindow/FormCNC.h"
#include "mainwindow/FormPaint.h"
#include "appcore/CloseQuery.h"
#include "appcore/HandOver.h"
#include "appcore/MessageMap.h"
#include "appcore/ModuleHooks.h"
#include "appcore/SettingsRows.h"
#include "desk/DeskExtents.h"
#include "desk/DeskPaint.h"
#include "desk/DrawInfo.h"
#include "mainwindow/entry/DeskBindings.h"
#include "mainwindow/entry/window/ModuleLifeWindow.h"
#include "settings/MachineSettings.h"
#include "desk/ViewState.h"
#include "output/ui/FormOutput.h"
#include "project/CNCObj.h"
#include "project/ObjectLoader.h"
#include "project/ProjectFile.h"
#include "project/Undo.h"
#include "tests/foundation/FilesSandbox.h"
#include "tests/project/ContentFixture.h"
#include "toolpaths/JobSystem.h"
#include "tooltables/ToolDepth.h"

namespace {

using meridal::test::FilesSandbox;

// The path climbs two levels from the test data root, so the examples folder has to keep its place
// relative to that root. Nothing here checks that the file exists.
std::string ExampleFile(const char* name) {
    return std::string(TEST_DATA_ROOT) + "/../../examples/tiny-board/" + name;
}

// One call of the popup hook, recorded instead of shown. The hook's two unnamed integers are
// dropped.
struct Balloon {
    std::string text;
    int ms;
};

// The window's hooks are process-wide, so SetUp copies them and TearDown writes the copies back.
// The window itself waits for Build, which lets a test put files or extra bindings in place before
// start-up.
class ModuleLifeWindowTest : public ::testing::Test {
protected:
    void SetUp() override {
        meridal::ResetSettingsRows();
        meridal::GetModuleHooks() = {};
        meridal::ResetHandOver();
        Idle_Loop_Counter = 0;
        // A window closed by an earlier test leaves the ending flag set.
        fTerminateApplication = false;
        // These copies have to be taken before the installs below; taken later, they would hold
        // this window's bindings and TearDown would restore those.
        savedLoader_ = meridal::ObjectLoaderHooks();
        savedProject_ = meridal::GetProjectHooks();
        savedObj_ = meridal::CNCObjHooks();
        savedView_ = meridal::ViewHooks();
        savedDesk_ = meridal::DeskHooks();
        savedSettings_ = meridal::GetSettingsHooks();
        savedMargins_ = meridal::GetDeskMargins();
        meridal::InstallModuleLifeWindow();
        meridal::InstallToolPathJobs();
        // Set after the installs so that this is the wait in force when a test imports.
        meridal::ObjectLoaderHooks().WaitWorkers = [] { WaitMultiThread(); };
        meridal::test::SetInsulationTools({8, 16});
        // The balloon test expects this very name in its text.
        std::snprintf(szCurrentConfigProfile, sizeof szCurrentConfigProfile, "%s", "Default.mpf");
    }
    // The window goes first, while the hooks and placements it was built with are still in place.
    // A test that closes its window leaves the object for this delete; one that deletes it has to
    // null the pointer.
    void TearDown() override {
        delete form;
        UnInstallCNCObjs();
        UnInstallToolChangeScript();
        // The paint test ends with the mode at 1 and the reload test ends with the quiet flag set,
        // so both are cleared for the next test.
        fModeNC = 0;
        fQuietProfileLoad = false;
        fTerminateApplication = false;
        meridal::DeskPlacementHooks() = {};
        meridal::LayerDrawHooks() = {};
        meridal::ObjectLoaderHooks() = savedLoader_;
        meridal::GetProjectHooks() = savedProject_;
        meridal::CNCObjHooks() = savedObj_;
        meridal::ViewHooks() = savedView_;
        meridal::DeskHooks() = savedDesk_;
        meridal::GetSettingsHooks() = savedSettings_;
        meridal::GetDeskMargins() = savedMargins_;
        meridal::GetModuleHooks() = {};
        meridal::ResetSettingsRows();
    }
    // The fixed surface size gives the drawing checks the same image area on each run. The popup
    // recorder is assigned last, so neither the window's start-up nor the desk bindings can
    // replace it.
    void Build() {
        form = new TFormCNC;
        form->PanelPaint->setFixedSize(800, 600);
        form->resize(1400, 1000);
        form->show();
        form->layout()->activate();
        QCoreApplication::processEvents();
        InstallCNCObjs();
        meridal::InstallDeskBindings();
        meridal::GetMainWindowActions().popup = [this](const std::string& text, int, int ms, int) {
            balloons.push_back({text, ms});
        };
    }
    // Imports the top copper alone: the other layer paths are null and the zeroed drill array
    // holds only empty strings.
    bool ImportTop() {
        const std::string top = ExampleFile("tiny-top.gtl");
        char drills[kImportDrillFiles][kImportPathSize] = {};
        SPECIAL_OBJECT_OFFSET_STRUCT pos;
        return ImportGerberCAM350(false, false, top.c_str(), nullptr, nullptr, nullptr, drills,
                                  nullptr, nullptr, nullptr, 0, &pos, 0, nullptr, nullptr);
    }
    // Asks the program's own path function for the place, so a test writes where that function
    // points instead of assuming a folder.
    std::string DataFile(const char* name) {
        char path[1024] = {};
        MakeFullPathName_Ex(path, sizeof path, name);
        return path;
    }
    // Surface pixels of a rectangle that differ from the desk colour.
    int Drawn(const QRect& r) {
        const QImage& image = form->fmPaint->Image;
        // The corner pixel stands for the empty desk, so the count means something only while
        // nothing is painted at (0, 0).
        const QRgb background = image.pixel(0, 0);
        int n = 0;
        // QRect's right and bottom belong to the rectangle, hence the inclusive bounds. Clamping
        // keeps pixel() inside the image: a rectangle from (-5, -5) to (3, 3) scans 0 to 3 both
        // ways, 16 pixels, and one wholly outside counts 0.
        for (int y = std::max(r.top(), 0); y <= std::min(r.bottom(), image.height() - 1); ++y)
            for (int x = std::max(r.left(), 0); x <= std::min(r.right(), image.width() - 1); ++x)
                n += image.pixel(x, y) != background;
        return n;
    }

    // As a member it is constructed before SetUp and destroyed after TearDown, so it spans both.
    FilesSandbox box;
    TFormCNC* form = nullptr;
    std::vector<Balloon> balloons;
    meridal::OBJECT_LOADER_HOOKS savedLoader_;
    meridal::ProjectHooks savedProject_;
    meridal::CNCOBJ_HOOKS savedObj_;
    MAINWINDOW_VIEW_HOOKS savedView_;
    meridal::DESK_HOOKS savedDesk_;
    meridal::SettingsHooks savedSettings_;
    meridal::DeskMargins savedMargins_;
};

TEST_F(ModuleLifeWindowTest, StartUpLoadsTheScriptAndMirrorsTheDeskCloseFreesTheScript) {
    // Written before Build, because the script is loaded while the window starts.
    FilesSandbox::Write(DataFile("ToolChange.GMC"), "G00 Z0.4\r\nM00\r\n");
    Build();
    // Two file lines become three: an opening marker is put in front, the line ends are dropped
    // and each line is indented by two spaces.
    EXPECT_EQ(meridal::LoadedToolChangeScript(),
              (std::vector<std::string>{"  (* Tool Change Begin *)", "  G00 Z0.4", "  M00"}));
    // The desk keeps its margins around the usable area, and the mirrored
    // height is what a fresh calculation gives.
    const meridal::DeskMargins& m = meridal::GetDeskMargins();
    EXPECT_DOUBLE_EQ(m.left, Desk_Offset_X_Left);
    EXPECT_GT(m.left, 0.0);
    EXPECT_NEAR(DIS.DeskWidth, m.left + m.right + DeskWidth_in, 1e-9);
    // Recalculating on a copy leaves DIS as start-up made it; otherwise the values would be
    // compared with themselves.
    DRAW_INFO_STRUCT fresh = DIS;
    Calc_Mirror_DeckHeight(&fresh);
    EXPECT_EQ(DIS.MirrorDeskHeightInch, fresh.MirrorDeskHeightInch);
    EXPECT_EQ(DIS.MirrorDeskHeightSteps, fresh.MirrorDeskHeightSteps);
    EXPECT_GT(DIS.MirrorDeskHeightSteps, 0);

    // Closed but not deleted, so the script is seen to go before TearDown uninstalls it anyway.
    form->close();
    EXPECT_TRUE(meridal::LoadedToolChangeScript().empty());
}

TEST_F(ModuleLifeWindowTest, PaintStateFollowsCNCMode) {
    Build();
    // Going 1, 0, 1 covers both directions, so a state that is set once and then sticks fails.
    for (int32_t mode : {1, 0, 1}) {
        fModeNC = mode;
        form->FormPaintPaint(QRect(0, 0, 20, 20));
        EXPECT_EQ(meridal::DeskPaintState().CNCMode, mode == 1);
    }
}

TEST_F(ModuleLifeWindowTest, PlainImportShowsTheProfileBalloonAndAQuietReloadDoesNot) {
    Build();
    ASSERT_TRUE(ImportTop());
    ASSERT_EQ(balloons.size(), 1u);
    EXPECT_EQ(balloons[0].text, "Current profile: Default.mpf ");
    EXPECT_EQ(balloons[0].ms, 2000);

    // The resolution change reloads the desk with the quiet flag.
    fQuietProfileLoad = true;
    ASSERT_TRUE(ImportTop());
    EXPECT_EQ(balloons.size(), 1u);
    // The project's reloading answer follows the quiet flag, which is still set at this point.
    EXPECT_TRUE(meridal::GetProjectHooks().isReloading());
}

TEST_F(ModuleLifeWindowTest, ImportedPlacementIsDrawnAtOnceAndAsksForItsRepaint) {
    Build();
    ASSERT_TRUE(ImportTop());
    ASSERT_EQ(cncObjs_Items, 1);
    CNCObj* obj = lpCNCObjs[0];
    lpCNCObjs[0]->Calculate();
    // The calculation may still be running on worker threads, so it is waited for before the
    // placement is measured and drawn.
    WaitMultiThread();
    tagRECT r{};
    obj->SetDIS(&DIS);
    ASSERT_TRUE(obj->GetScreenRect_Ex(r, 0, 0, false));
    const QRect area(QPoint(r.left, r.top), QPoint(r.right, r.bottom));
    // Wipes whatever the import has already painted, so pixels counted after the draw call can
    // only come from that call.
    form->fmPaint->Image.fill(form->fmPaint->Image.pixel(0, 0));
    ASSERT_EQ(Drawn(area), 0);
    meridal::ObjectLoaderHooks().DrawCNCObj(obj);
    EXPECT_GT(Drawn(area), 0) << "drawn without waiting for the event loop";
    EXPECT_FALSE(form->fmPaint->HasPendingPaint());

    meridal::CNCObjHooks().InvalidateCNCObj(obj);
    EXPECT_TRUE(form->fmPaint->HasPendingPaint());
    // Uses up the first request; left pending, it would hide whether the second call was refused.
    form->fmPaint->RunPendingPaint();
    ++Idle_Loop_Counter;
    meridal::CNCObjHooks().InvalidateCNCObj(obj);
    EXPECT_FALSE(form->fmPaint->HasPendingPaint()) << "not during a long operation";
    --Idle_Loop_Counter;
}

TEST_F(ModuleLifeWindowTest, BitmapImportStoresOneUndoRecordOfType12) {
    Build();
    ASSERT_TRUE(Install_Undo());
    const std::string path = box.Root() + "/logo.bmp";
    QImage picture(64, 48, QImage::Format_Mono);
    picture.fill(0);
    // Forty steps stay inside the 48-pixel height, the shorter side.
    for (int i = 0; i < 40; ++i)
        picture.setPixel(i, i, 1);
    ASSERT_TRUE(picture.save(QString::fromStdString(path), "BMP"));
    const int32_t before = dwUndoCount;
    BITMAP_IMPORT_PARAMS params;
    params.DpiX = params.DpiY = 500;
    EXPECT_TRUE(ImportBitmap(path.c_str(), 0, &params));
    ASSERT_EQ(dwUndoCount, before + 1);
    // The newest record sits at count minus one; the assertion above guarantees there is one.
    EXPECT_EQ(lpUndoRecords[dwUndoCount - 1]->Type, 12);
    UnInstall_Undo();
}

TEST_F(ModuleLifeWindowTest, ResolutionChangeKeeps1000DPIAndEndsQuiet) {
    Build();
    // Starts away from 1000, so the expected value has to be written by the call and cannot just
    // be left over.
    DIS.DPI = 2000;
    meridal::GetProjectHooks().setTargetDPI_Ex2(2000);
    EXPECT_EQ(DIS.DPI, 1000.0);
    EXPECT_FALSE(fQuietProfileLoad) << "the quiet flag is put back after the change";
    EXPECT_FALSE(meridal::GetProjectHooks().isReloading());
}

TEST_F(ModuleLifeWindowTest, CloseOfTheSecondaryWindowsEndsTheOutputDialog) {
    Build();
    bool wasOpen = false;
    // Queued before the dialog opens, because ShowFormOutput returns only once the dialog has
    // ended; the callback runs in the dialog's own event loop.
    QTimer::singleShot(0, [&] {
        wasOpen = GetFormOutput() != nullptr;
        meridal::GetModuleHooks().closeSecondaryWindows();
    });
    EXPECT_FALSE(ShowFormOutput(form));
    EXPECT_TRUE(wasOpen);
    EXPECT_EQ(GetFormOutput(), nullptr);
}

TEST_F(ModuleLifeWindowTest, MachineMessagesReachTheWindowsConsole) {
    Build();
    ASSERT_NE(hWndTTY.load(), 0u);
    DumpMessageTTY("Program Time: %u sec\n", 7u);
    std::string text;
    // The message reaches the console through the event loop, perhaps not in the first pass. Up to
    // 100 passes are made, stopping once the line is found, and assign() rereads the whole text
    // each time.
    for (int i = 0; i < 100 && text.find("Program Time: 7 sec") == std::string::npos; ++i) {
        QCoreApplication::processEvents();
        if (const NEWTTYINFOSTRUCT* info = GetTTYInfo(hWndTTY.load()); info && info->text)
            text.assign(info->text, static_cast<size_t>(info->length));
    }
    EXPECT_NE(text.find("Program Time: 7 sec"), std::string::npos);
}

// The operator's answer to the tool-change prompt gives the Tool Change
// button back when no program runs.
TEST_F(ModuleLifeWindowTest, ToolChangePromptEnablesThePanelsButtonAgain) {
    // Both installs come before Build, so the panel's bindings are known when the window is
    // created.
    meridal::InstallMachineWindow();
    meridal::InstallMachineWindowBindings();
    Build();
    TPanelNC* panel = meridal::GetPanelNC();
    ASSERT_NE(panel, nullptr);
    ASSERT_NE(panel->TntSpeedButtonToolChange, nullptr);
    // Disabled first, so the enabled state checked later must come from the message.
    meridal::GetToolChangeHooks().enableToolChangeButton(false);
    EXPECT_FALSE(panel->TntSpeedButtonToolChange->isEnabled());
    // Without a controller the prompt shows no box.
    meridal::GetToolChangeHooks().controllerPresent = [] { return false; };
    CNCMachine_ToolChange = 3;
    meridal::On_WM_TOOLCHANGE_MESSAGE();
    EXPECT_TRUE(panel->TntSpeedButtonToolChange->isEnabled());
    EXPECT_EQ(CurrentSelectedTool, 3);
    // The window is deleted before the panel and its hooks are reset, and the pointer is nulled
    // because TearDown deletes it again.
    delete form;
    form = nullptr;
    // TearDown does not restore the tool numbers or the machine hooks, so this test does it
    // itself.
    CNCMachine_ToolChange = -1;
    CurrentSelectedTool = 0;
    meridal::GetMachinePanel().Reset();
    meridal::GetMachinePanelHooks() = {};
    meridal::GetToolChangeHooks() = {};
}

} // namespace

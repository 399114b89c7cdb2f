// The main window in this process: construction order through the module
// hooks, the desk's drawing info, the heartbeat enabled last, the drive
// panel, the close's order and what it leaves behind.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include <sys/stat.h>

#include <QAction>
#include <QApplication>
#include <QLabel>
#include <QComboBox>
#include <QFrame>
#include <QTimer>
#include <QToolButton>

#include "foundation/Console.h"
#include "foundation/Files.h"
#include "foundation/SingleInstance.h"
#include "mainwindow/FormCNC.h"
#include "desk/ViewState.h"
#include "appcore/CloseQuery.h"
#include "appcore/HandOver.h"
#include "appcore/MessageMap.h"
#include "appcore/Messages.h"
#include "appcore/ModuleHooks.h"
#include "appcore/SettingsRows.h"
#include "appcore/SpindlePathRing.h"
#include "desk/ViewModes.h"
#include "desk/ViewTransform.h"
#include "foundation/Settings.h"
#include "settings/SettingsGlobals.h"
#include "tests/foundation/FilesSandbox.h"

using meridal::test::FilesSandbox;

namespace {

// Puts the process-wide state the window works with back to its start before and after each test,
// and deletes the window even when a failed check ended the test early. A test that builds several
// windows has to set form to null after each delete, because the destructor deletes it again.
class FormCNCTest : public ::testing::Test {
protected:
    FormCNCTest() {
        meridal::ResetSettingsRows();
        meridal::GetModuleHooks() = {};
        meridal::ResetHandOver();
        Idle_Loop_Counter = 0;
    }
    ~FormCNCTest() override {
        delete form;
        // The close marks the whole process as ending, which silences the
        // consoles and notices of every later test in this process.
        fTerminateApplication = false;
        // The recording hooks hold a pointer to this test object; clearing them keeps a window of
        // a later test from calling into an object that is gone.
        meridal::GetModuleHooks() = {};
        meridal::ResetSettingsRows();
    }
    // Every hook records its name and whether the heartbeat already ran.
    void RecordAll() {
        auto& h = meridal::GetModuleHooks();
        // Turns a name into a hook. The closure stores only the pointer to the name, which is
        // enough because the names are string literals, and its own copy of this, so it still
        // works after RecordAll has returned.
        auto rec = [this](const char* name) {
            return [this, name] {
                calls.push_back(name);
                // Asks the global FormCNC and not the member form: while the constructor runs, the
                // new expression has not returned and form is still null. The two null tests let a
                // hook run before the window or its timer exists.
                if (FormCNC && FormCNC->Timer1 && FormCNC->Timer1->isActive())
                    timerEarly = true;
            };
        };
        h.resetGCodeCoordinateSystem = rec("resetGCodeCoordinateSystem");
        h.installPopupHint = rec("installPopupHint");
        h.installUndo = rec("installUndo");
        h.switchNCToCAM = rec("switchNCToCAM");
        h.installCNCObjs = rec("installCNCObjs");
        h.initDriveFrames = rec("initDriveFrames");
        h.calcMirrorDeckHeight = rec("calcMirrorDeckHeight");
        h.installDrivers = rec("installDrivers");
        h.installMdQOLV = rec("installMdQOLV");
        h.readMdQOLVData2 = rec("readMdQOLVData2");
        h.updateRegistrationPinsPosition = rec("updateRegistrationPinsPosition");
        h.loadToolTables = rec("loadToolTables");
        h.loadSingleTools = rec("loadSingleTools");
        h.installArrayRuboutToolTable = rec("installArrayRuboutToolTable");
        h.installMarkers = rec("installMarkers");
        h.installSim = rec("installSim");
        h.installToolChangeScript = rec("installToolChangeScript");
        h.setCurrentToolDiameters = rec("setCurrentToolDiameters");
        h.buildTreeViewObjects = rec("buildTreeViewObjects");
        h.drawFirstOverlays = rec("drawFirstOverlays");
        h.saveRuboutToolTableNew = rec("saveRuboutToolTableNew");
        // Written out because this hook has to return a bool, which the closures made by rec do
        // not.
        h.installMeridPrinter = [this] {
            calls.push_back("installMeridPrinter");
            return false;
        };
        h.loadRecentMenuItems = rec("loadRecentMenuItems");
        h.drillToolTableChanged = rec("drillToolTableChanged");
        h.showStencilButtonsOff = rec("showStencilButtonsOff");
        // From here on come the hooks of the close. The construction test compares the whole list
        // of calls, so one of these called too early would fail it. The order of the assignments
        // has no effect; the lists in the tests decide.
        h.closeSecondaryWindows = rec("closeSecondaryWindows");
        h.freeCNCPrograms = rec("freeCNCPrograms");
        h.closeLateWindows = rec("closeLateWindows");
        h.stopCNCMachine = rec("stopCNCMachine");
        h.shutDownCNCMachine = rec("shutDownCNCMachine");
        h.saveSingleTools = rec("saveSingleTools");
        h.autoSaveLastProject = rec("autoSaveLastProject");
        h.saveRecentMenuItems = rec("saveRecentMenuItems");
        h.uninstallCNCObjs = rec("uninstallCNCObjs");
        h.uninstallSurfaceTrans = rec("uninstallSurfaceTrans");
        h.uninstallSim = rec("uninstallSim");
        h.uninstallMdQOLV = rec("uninstallMdQOLV");
        h.freeToolChangeScript = rec("freeToolChangeScript");
        h.uninstallPrintSpool = rec("uninstallPrintSpool");
        h.freeCNCSelect = rec("freeCNCSelect");
        h.uninstallPopupHint = rec("uninstallPopupHint");
        h.freeSpindlePath = rec("freeSpindlePath");
        h.saveToolTables = rec("saveToolTables");
        h.uninstallToolTables = rec("uninstallToolTables");
        h.uninstallUndo = rec("uninstallUndo");
        h.uninstallApertures = rec("uninstallApertures");
        h.freeCalc = rec("freeCalc");
    }
    FilesSandbox box;
    TFormCNC* form = nullptr;
    std::vector<std::string> calls;
    bool timerEarly = false;
};

TEST_F(FormCNCTest, ConstructionCallsTheModulesInOrderAndStartsTheHeartbeatLast) {
    RecordAll();
    form = new TFormCNC;
    EXPECT_EQ(FormCNC, form);
    // Compares the complete list, so a missing, repeated, extra or swapped call fails. A new hook
    // call in the constructor has to be added here at its place.
    EXPECT_EQ(calls, (std::vector<std::string>{"resetGCodeCoordinateSystem",
                                               "installPopupHint",
                                               "installUndo",
                                               "switchNCToCAM",
                                               "installCNCObjs",
                                               "initDriveFrames",
                                               "calcMirrorDeckHeight",
                                               "installDrivers",
                                               "installMdQOLV",
                                               "readMdQOLVData2",
                                               "updateRegistrationPinsPosition",
                                               "loadToolTables",
                                               "loadSingleTools",
                                               "installArrayRuboutToolTable",
                                               "installMarkers",
                                               "installSim",
                                               "installToolChangeScript",
                                               "setCurrentToolDiameters",
                                               "buildTreeViewObjects",
                                               "drawFirstOverlays",
                                               "saveRuboutToolTableNew",
                                               "installMeridPrinter",
                                               "loadRecentMenuItems",
                                               "drillToolTableChanged",
                                               "showStencilButtonsOff"}));
    EXPECT_FALSE(timerEarly);
    EXPECT_TRUE(form->Timer1->isActive());
    // QTimer counts in milliseconds, so the heartbeat comes about 20 times a second.
    EXPECT_EQ(form->Timer1->interval(), 50);
    EXPECT_GE(iUpdateButtonStatus, 0);
    EXPECT_NE(ArrayDrillToolTable, nullptr);
    EXPECT_NE(fifo_Pixel3D, nullptr);
}

TEST_F(FormCNCTest, ConstructionRegistersTheProjectFileTypeInTheUsersDataFolder) {
    form = new TFormCNC;
    const std::string data = box.Root() + "/home/.local/share";
    EXPECT_TRUE(FilesSandbox::Exists(data + "/applications/meridal.desktop"));
    EXPECT_TRUE(FilesSandbox::Exists(data + "/mime/packages/meridal-mdj.xml"));
}

TEST_F(FormCNCTest, ControlsCarryTheirNames) {
    form = new TFormCNC;
    // findChild goes by the Qt object name, not by the C++ member, so this fails when a control
    // exists but was not given its name.
    auto* exportButton = form->findChild<QToolButton*>("TntSpeedButtonCNCMachine");
    ASSERT_NE(exportButton, nullptr);
    EXPECT_EQ(exportButton->text(), "Export");
    for (const char* name : {"PanelPaint", "PanelTTY", "ComboBoxView2", "PanelNC_L", "PanelFIFO",
                             "FormPaint", "PaintBoxPanorame", "PanelVeZEvedad"})
        EXPECT_NE(form->findChild<QWidget*>(name), nullptr) << name;
    EXPECT_EQ(form->windowTitle(), "Meridal");
    // The program icon on the window and on the application.
    EXPECT_FALSE(form->windowIcon().isNull());
    // QIcon has no comparison operator; equal cache keys show that window and application share
    // the same icon.
    EXPECT_EQ(QApplication::windowIcon().cacheKey(), form->windowIcon().cacheKey());
    EXPECT_FALSE(form->CNC1->isVisible());
    // The position in the combo is the draw mode number itself, so reordering the entries would
    // change what each one selects.
    EXPECT_EQ(form->ComboBoxView2->currentIndex(), form->current_draw_mode);
}

TEST_F(FormCNCTest, DeskDrawInfoAndInitialZoom) {
    // The file asks for 2000, yet the DPI below has to be 1000: this value must not reach the
    // desk's drawing info.
    FilesSandbox::Write(GetFileNameINI(), "[SettingsMERIDAL]\r\nRaster[DPI]=2000\r\n");
    form = new TFormCNC;
    const DRAW_INFO_STRUCT& d = DIS;
    EXPECT_EQ(d.DPI, 1000.0);
    // 1000 / 28.8 is about 34.72; had the 2000 from the file been used, it would be about 69.44.
    EXPECT_NEAR(form->initialZoom, 1000 / 28.8, 1e-9);
    EXPECT_NEAR(d.DeskWidth, meridal::kDeskWidth600mm, 1e-12);
    EXPECT_NEAR(d.DeskHeight, meridal::kDeskDepth500mm, 1e-12);
    // Ten thousand steps to one unit of depth, rounded to the nearest step by adding a half before
    // the floor: a depth of 1.23456 would give 12345.6, then 12346.1, then 12346.
    EXPECT_EQ(d.DeskHeightSteps,
              static_cast<int32_t>(std::floor(10000 * meridal::kDeskDepth500mm + 0.5)));
    EXPECT_EQ(d.DeskZ, 0.94);
    EXPECT_EQ(d.DisplayFlags, 0x12000);
    EXPECT_EQ(d.ToolWidth, 8.0);
    EXPECT_EQ(d.CutToolWidth, 62.5);
    EXPECT_EQ(d.StencilOffset, 2.0);
    EXPECT_EQ(d.SurfaceWindow, form);
}

// The view's rows reach the window and the close writes them back as they
// are; the read-only zoom limit stays in the file as the user wrote it.
TEST_F(FormCNCTest, ViewSettingsReachTheWindowAndAreKept) {
    FilesSandbox::Write(GetFileNameINI(), "[SettingsMERIDAL]\r\nMaxZoom=5000\r\nAngularGrig=0\r\n"
                                          "AngularGrig[deg]=30\r\nShowOrigin2=1\r\n");
    form = new TFormCNC;
    EXPECT_EQ(MaxAllowedZoomFactor, 5000);
    ASSERT_GT(form->ComboBoxZoom->count(), 0);
    // The limit read from the file also closes the zoom list, so the last entry and the clamping
    // of typed text have to agree on 5000.
    EXPECT_EQ(form->ComboBoxZoom->itemText(form->ComboBoxZoom->count() - 1).trimmed(), "5000%");
    EXPECT_EQ(meridal::ClampedZoomText("9000"), 5000);
    EXPECT_FALSE(form->fRotateAngleGrid);
    EXPECT_EQ(form->RotateAngleGridStep, 30);
    EXPECT_EQ(fShowOrigin, 1);
    form->close();
    // The fallback -1 is none of the expected values, so a row missing from the file fails the
    // check instead of passing by its default.
    EXPECT_EQ(GetDouble_INI("MaxZoom", -1), 5000);
    EXPECT_EQ(GetInt_INI("AngularGrig", -1), 0);
    EXPECT_EQ(GetDouble_INI("AngularGrig[deg]", -1), 30);
    EXPECT_EQ(GetInt_INI("ShowOrigin2", -1), 1);
    delete form;
    form = nullptr;
    // The rows keep the window's last values once it is gone.
    EXPECT_EQ(meridal::SettingReal(nullptr, "AngularGrig[deg]"), 30);

    // A value that is not wholly a number is refused for its default; one
    // beyond the row's range is clamped.
    struct Case {
        // The same text goes into all four rows at once, so each row shows how it treats the same
        // bad input.
        const char* value;
        int32_t zoom;
        double step;
    } cases[] = {
        {"90000", 20000, 45}, {"1", 4000, 5},       {"garbage", 20000, 15},
        {"", 4000, 5},        {"1e999", 20000, 15}, {"-1e300", 4000, 5},
    };
    // The step tells refused from clamped, which the zoom cannot, since its default and its upper
    // limit are both 20000. 90000 is clamped to a step of 45, while garbage gives the default 15.
    // 1e999 is too large for a double and is refused like garbage, so 15 and not 45; -1e300 is
    // still a finite number and is clamped to 4000 and 5.
    for (const Case& c : cases) {
        // The rows outlive the window, as the check above shows, so without this a case would
        // start with the values of the one before.
        meridal::ResetSettingsRows();
        FilesSandbox::Write(GetFileNameINI(), std::string("[SettingsMERIDAL]\nMaxZoom=") + c.value +
                                                  "\nAngularGrig[deg]=" + c.value +
                                                  "\nAngularGrig=" + c.value +
                                                  "\nShowOrigin2=" + c.value + "\n");
        form = new TFormCNC;
        EXPECT_EQ(MaxAllowedZoomFactor, c.zoom) << c.value;
        EXPECT_EQ(form->RotateAngleGridStep, c.step) << c.value;
        EXPECT_LE(fShowOrigin, 1) << c.value;
        form->close();
        // The step row is written back with the value in use, so the file now holds the clamped or
        // default number and not the text the case wrote.
        EXPECT_EQ(GetDouble_INI("AngularGrig[deg]", -1), c.step) << c.value;
        char back[32] = {};
        GetString_INI("MaxZoom", back, sizeof back, "<lost>");
        EXPECT_EQ(std::string(back), c.value) << "a read-only row is left as written";
        delete form;
        form = nullptr;
    }
    // The fixture does not reset these two globals, and the last case leaves 4000 in the zoom
    // limit.
    MaxAllowedZoomFactor = 20000;
    fShowOrigin = 0;
}

TEST_F(FormCNCTest, DrivePanelGrowsOnlyForAFourthAxis) {
    form = new TFormCNC;
    const int three = form->PanelVeZEvedad->height();
    // isHidden reports whether the frame itself was hidden. isVisible would be false in both
    // halves of the test, because the window is not shown.
    EXPECT_TRUE(form->FrameVeZEvedadA->isHidden());
    delete form;
    form = nullptr;
    // Makes the second window take its axis count from the file written next and not from the rows
    // the first one left.
    meridal::ResetSettingsRows();
    FilesSandbox::Write(GetFileNameINI(), "[SettingsMERIDAL]\r\nMaxVeZEvedads=4\r\n");
    form = new TFormCNC;
    EXPECT_FALSE(form->FrameVeZEvedadA->isHidden());
    // The panel grows by exactly the height of the added frame, measured against the three-axis
    // panel above.
    EXPECT_EQ(form->PanelVeZEvedad->height(), three + form->FrameVeZEvedadA->height());
}

TEST_F(FormCNCTest, ImportProfilesAlreadyThereAreKept) {
    FilesSandbox::Write(box.Program() + "/KiCAD.CGIC", "new");
    FilesSandbox::Write(box.Program() + "/OrCAD.CGIC", "new");
    box.SetProgram(box.Root() + "/ro");
    FilesSandbox::Write(box.Program() + "/KiCAD.CGIC", "shipped");
    // Write permission is taken away only after the shipped profile is in place. The name should
    // then resolve to a path outside this folder, and that is where the user's own copy is put.
    chmod(box.Program().c_str(), 0555);
    FilesSandbox::Forget();
    char target[512];
    MakeFullPathName_Ex(target, sizeof target, "KiCAD.CGIC");
    const std::string kept = target;
    if (kept.find("/ro/") != std::string::npos)
        GTEST_SKIP() << "the program folder stays writable for the super-user";
    // The three texts differ, so the read after construction tells whether the user's copy
    // survived or was replaced by "new" or "shipped".
    FilesSandbox::Write(kept, "mine");
    form = new TFormCNC;
    EXPECT_EQ(FilesSandbox::Read(kept), "mine");
    // Without write permission on the folder its files could not be deleted afterwards.
    chmod(box.Program().c_str(), 0755);
}

TEST_F(FormCNCTest, CloseRunsTheModulesInOrderAndLeavesNoTemporaryFiles) {
    form = new TFormCNC;
    // Set after construction, so the list holds only what the heartbeat and the close call.
    RecordAll();
    char own[512] = {};
    ASSERT_TRUE(__GetTempPath_Ex2(own, sizeof own, "~work"));
    // Puts a file into the work folder, so the close has to remove the contents before the folder
    // itself can go.
    FilesSandbox::Write(std::string(own) + "/~x.tmp", "x");
    // The file name is made from the same number, 0x1234, that the message below carries; that
    // number is the link between the two. The path inside ends with an explicit zero byte.
    const std::string handOver = meridal::HandOverFileName(0x1234);
    FilesSandbox::Write(handOver, std::string("/nowhere") + '\0');
    MESSAGE_RECORD m{3234, 0, 0x1234, 0};
    meridal::DispatchMainMessage(m);
    // Calls the heartbeat by hand, since the test does not run the event loop that would let the
    // timer fire.
    form->Timer1Timer();
    form->close();
    EXPECT_FALSE(form->isVisible());
    // The order matters where one step needs what a later one takes away: the tool tables are
    // saved before they are uninstalled, and the machine is stopped before it is shut down.
    EXPECT_EQ(calls, (std::vector<std::string>{"closeSecondaryWindows", "freeCNCPrograms",
                                               "closeLateWindows",      "stopCNCMachine",
                                               "shutDownCNCMachine",    "saveSingleTools",
                                               "autoSaveLastProject",   "saveRecentMenuItems",
                                               "uninstallCNCObjs",      "uninstallSurfaceTrans",
                                               "uninstallSim",          "uninstallMdQOLV",
                                               "freeToolChangeScript",  "uninstallPrintSpool",
                                               "freeCNCSelect",         "uninstallPopupHint",
                                               "freeSpindlePath",       "saveToolTables",
                                               "uninstallToolTables",   "uninstallUndo",
                                               "uninstallApertures",    "freeCalc"}));
    EXPECT_EQ(IsFileNameExist(own), 0);
    EXPECT_EQ(IsFileNameExist(handOver.c_str()), 0);
    EXPECT_EQ(ArrayDrillToolTable, nullptr);
    EXPECT_EQ(fifo_Pixel3D, nullptr);
    // The fallback is 1, so the 0 can only come from a row that is in the file.
    EXPECT_EQ(GetInt_INI("FirstStart", 1), 0) << "the settings were written";
}

TEST_F(FormCNCTest, CloseWhileTheProgramThreadRunsKeepsItsPrograms) {
    form = new TFormCNC;
    RecordAll();
    auto& h = meridal::GetModuleHooks();
    // Both answers are needed: the program reports that it is running, and the wait for its thread
    // reports that it did not end.
    h.isProgramRunning = [] { return true; };
    h.joinProgramThread = [](uint32_t) { return false; };
    form->close();
    // A thread that still runs may be reading the programs or talking to the machine, so the close
    // has to leave both in place. The stop request must still go out, exactly once.
    EXPECT_EQ(std::count(calls.begin(), calls.end(), "freeCNCPrograms"), 0);
    EXPECT_EQ(std::count(calls.begin(), calls.end(), "shutDownCNCMachine"), 0);
    EXPECT_EQ(std::count(calls.begin(), calls.end(), "stopCNCMachine"), 1);
}

TEST_F(FormCNCTest, MessagesReachTheWindowOnlyWhileItLives) {
    EXPECT_FALSE(FormCNC_PostMessage(3328, 0, 0));
    form = new TFormCNC;
    // Posting only puts the message in the queue, so it succeeds although the same message, when
    // sent further down, sets no result.
    EXPECT_TRUE(FormCNC_PostMessage(3328, 0, 0));
    EXPECT_TRUE(FormCNC_SendMessage(3233, 0, 0));
    EXPECT_FALSE(FormCNC_SendMessage(3328, 0, 0)) << "no result set";
    delete form;
    form = nullptr;
    EXPECT_FALSE(FormCNC_PostMessage(3328, 0, 0));
    EXPECT_EQ(GetFormCNC(), nullptr);
    // Runs the queue after the window is gone: the message posted while it lived must not reach
    // the deleted object.
    QApplication::processEvents();
}

// The unit chosen from the menu is the one the close leaves in the settings
// file, whichever the start read; the start shows the unit read.
TEST_F(FormCNCTest, TheUnitChosenIsTheOneTheCloseWrites) {
    struct Case {
        int read;
        const char* chosen;
        int written;
    };
    // The first two cases switch the unit in either direction, 0 to 1 and 1 to 0. The third picks
    // the unit already in use, which must not toggle it.
    for (const Case c : {Case{0, "mm1", 1}, Case{1, "mil1", 0}, Case{1, "mm1", 1}}) {
        SCOPED_TRACE(std::to_string(c.read) + " " + c.chosen);
        FilesSandbox::Write(GetFileNameINI(),
                            "[SettingsMERIDAL]\r\nUnits[mm]=" + std::to_string(c.read) + "\r\n");
        form = new TFormCNC;
        EXPECT_EQ(ModeUnits, c.read);
        EXPECT_EQ(form->StatusPanels[3]->text(), c.read ? "[mm]" : "[in]");
        form->findChild<QAction*>(c.chosen)->trigger();
        form->close();
        EXPECT_EQ(GetInt_INI("Units[mm]", -1), c.written);
        delete form;
        form = nullptr;
        // Each pass closes a window, which marks the process as ending; the fixture clears that
        // only after the whole test, too late for the next pass.
        fTerminateApplication = false;
        meridal::ResetSettingsRows();
    }
}

// A zoom asked for by message 3355 (sub-command 4) is shown in the combo and
// applied from there, inside the first zoom entry and the largest allowed zoom.
TEST_F(FormCNCTest, AZoomByMessageIsKeptInsideTheZoomList) {
    struct Case {
        const char* file;
        int64_t asked;
        double applied;
    };
    // 400 lies inside the range and is kept. 30000 comes down to 20000, or to 5000 where the file
    // sets that limit. 5 and -7 both rise to 12, the first zoom entry.
    for (const Case c : {Case{"", 400, 400}, Case{"", 30000, 20000}, Case{"", 5, 12},
                         Case{"", -7, 12}, Case{"MaxZoom=5000\r\n", 30000, 5000}}) {
        SCOPED_TRACE(std::to_string(c.asked) + " " + c.file);
        FilesSandbox::Write(GetFileNameINI(), std::string("[SettingsMERIDAL]\r\n") + c.file);
        form = new TFormCNC;
        // Gives the window a fixed size and lets Qt settle the layout before the zoom is asked
        // for.
        form->resize(1000, 700);
        form->show();
        QApplication::processEvents();
        EXPECT_FALSE(FormCNC_SendMessage(3355, 4, c.asked)) << "no result set";
        EXPECT_NEAR(form->GetZoom_Ex(), c.applied, 1e-6);
        // Reads the number in front of the percent sign, so "400%" gives 400. Text that is no
        // number gives 0, which none of the cases expects.
        EXPECT_EQ(form->ComboBoxZoom->currentText().trimmed().section('%', 0, 0).toDouble(),
                  c.applied);
        delete form;
        form = nullptr;
        fTerminateApplication = false;
        meridal::ResetSettingsRows();
    }
}

TEST_F(FormCNCTest, ProgressComesToTheTopOnlyWhileTheWindowIsDisabled) {
    form = new TFormCNC;
    int raised = 0;
    meridal::GetModuleHooks().formProgressToTop = [&] { ++raised; };
    form->FormActivate();
    form->FormDeactivate();
    EXPECT_EQ(raised, 0);
    form->setEnabled(false); // a long computation runs
    // Activating and deactivating each raise the progress window once while the main window is
    // disabled, hence the count of 2 below.
    form->FormActivate();
    form->FormDeactivate();
    EXPECT_EQ(raised, 2);
}

TEST_F(FormCNCTest, MenuCommandsOpenTheirWindows) {
    form = new TFormCNC;
    std::vector<std::string> opened;
    auto& h = meridal::GetModuleHooks();
    // Only these two hooks are recorded. The last four commands run with the hooks the fixture
    // emptied, so here they have to return without a crash and add nothing to the list.
    h.showCalc = [&] { opened.push_back("calc"); };
    h.showFormAbout = [&] { opened.push_back("about"); };
    form->Calculator1Click(); // through the calculator button's click
    form->AboutMerid1Click();
    form->Setup2Click();
    form->CheckforUpdates1Click();
    form->VeZEvedadsSetup1Click();
    form->ZaZAVSetup1Click();
    EXPECT_EQ(opened, (std::vector<std::string>{"calc", "about"}));
}

} // namespace

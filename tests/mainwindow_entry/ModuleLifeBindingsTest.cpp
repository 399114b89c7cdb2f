// The start-up and close steps, desk queries, project tools, machine side
// and utilities as the program entry binds them: each hook reaches its owner
// and gives the owner's answer.

#include <cmath>
#include <string>

#include <gtest/gtest.h>

#include "foundation/BusyCursor.h"
#include "foundation/Console.h"
#include "foundation/Files.h"
#include "foundation/Settings.h"
#include "foundation/Utils.h"
#include "gcodegen/GCodeSettings.h"
#include "geometry/LayerDraw.h"
#include "machine/MachineHooks.h"
#include "machine/MachinePanel.h"
#include "machine/ProgramThread.h"
#include "machine/ToolChange.h"
#include "appcore/CloseQuery.h"
#include "appcore/MessageMap.h"
#include "appcore/ModuleHooks.h"
#include "appcore/SettingsRows.h"
#include "desk/DeskExtents.h"
#include "desk/DrawInfo.h"
#include "mainwindow/entry/ModuleLifeBindings.h"
#include "settings/MachineSettings.h"
#include "settings/SettingsGlobals.h"
#include "desk/ViewState.h"
#include "project/ImportCommands.h"
#include "project/JobTools.h"
#include "project/ProjectFile.h"
#include "tests/foundation/FilesSandbox.h"
#include "tests/foundation/LogCapture.h"
#include "tests/project/CommandsFixture.h"
#include "toolpaths/JobTools.h"
#include "toolpaths/MainCommands.h"
#include "tooltables/JobSwitches.h"
#include "tooltables/ToolDepth.h"

namespace meridal::test {
namespace {

// Every table the bindings fill, kept and put back around each test.
struct SavedHooks {
    // The initialisers copy the tables at the moment the struct is built, so it has to be built
    // before the bindings are installed. A table newly filled by the bindings needs a member here
    // and a line in Restore.
    ModuleHooks module = GetModuleHooks();
    MAINWINDOW_VIEW_HOOKS view = ViewHooks();
    DESK_HOOKS desk = DeskHooks();
    SettingsHooks settings = GetSettingsHooks();
    LAYER_DRAW_HOOKS layer = LayerDrawHooks();
    ProjectHooks project = GetProjectHooks();
    ImportCommandHooks import = GetImportCommandHooks();
    MachinePanelHooks panel = GetMachinePanelHooks();
    MachineHooks machine = GetMachineHooks();
    UtilsHooks utils = GetUtilsHooks();
    DeskMargins margins = GetDeskMargins();
    // Writes through the references that the accessors return, so the global tables themselves are
    // replaced, including entries a test has overridden.
    void Restore() const {
        GetModuleHooks() = module;
        ViewHooks() = view;
        DeskHooks() = desk;
        GetSettingsHooks() = settings;
        LayerDrawHooks() = layer;
        GetProjectHooks() = project;
        GetImportCommandHooks() = import;
        GetMachinePanelHooks() = panel;
        GetMachineHooks() = machine;
        GetUtilsHooks() = utils;
        GetDeskMargins() = margins;
    }
};

// Each test runs with the program's own bindings installed and calls them through the global hook
// tables, then compares the answer with the owner's function or state. The sandbox is a member, so
// it exists before SetUp runs and outlasts TearDown.
class ModuleLifeBindingsTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The copy comes first; after the install it would hold the new bindings and restore
        // nothing.
        saved_ = std::make_unique<SavedHooks>();
        InstallModuleLifeBindings();
    }
    void TearDown() override {
        UnInstallToolChangeScript();
        fModeNC = 0;
        ModeUnits = 0;
        fQUENBY = false;
        fCutDrillHelperEnabled = false;
        saved_->Restore();
    }
    // Gives the full path that the program's own path function builds for a data file. The buffer
    // starts zeroed, so the result is empty if nothing is written to it.
    std::string DataFile(const char* name) {
        char path[1024] = {};
        MakeFullPathName_Ex(path, sizeof path, name);
        return path;
    }
    FilesSandbox box;
    std::unique_ptr<SavedHooks> saved_;
};

TEST_F(ModuleLifeBindingsTest, TheToolChangeScriptFileIsLoadedAtStartAndFreedAtClose) {
    auto& hooks = GetModuleHooks();
    hooks.installToolChangeScript();
    EXPECT_TRUE(LoadedToolChangeScript().empty()) << "no file: the built-in script";
    const std::string file = DataFile("ToolChange.GMC");
    ASSERT_FALSE(file.empty());
    // The input mixes an indented line, a blank line and plain lines. Loading drops the blank one
    // and the line ends, gives each remaining line an indent of two spaces and puts a heading line
    // in front, so three commands become four lines.
    FilesSandbox::Write(file, "  G00 Z0.3\r\n\r\nG00 X-2 Y0\r\nM00\r\n");
    hooks.installToolChangeScript();
    EXPECT_EQ(LoadedToolChangeScript(),
              (std::vector<std::string>{"  (* Tool Change Begin *)", "  G00 Z0.3", "  G00 X-2 Y0",
                                        "  M00"}));
    hooks.freeToolChangeScript();
    EXPECT_TRUE(LoadedToolChangeScript().empty()) << "closing frees the file's lines";
}

TEST_F(ModuleLifeBindingsTest, MirroredDeskFollowsTheCentreLineOffset) {
    SetDouble_INI("CentralLineOffsetY[inch]", 0.25);
    DIS.DPI = 1000;
    DIS.DeskWidth = 30;
    DIS.DeskHeight = 12;
    GetModuleHooks().calcMirrorDeckHeight();
    // A second copy is cleared and computed by the owner directly, so equal values show that the
    // hook ran the same calculation and did not leave old numbers.
    DRAW_INFO_STRUCT fresh = DIS;
    fresh.MirrorDeskHeightInch = fresh.MirrorDeskHeight = 0;
    fresh.MirrorDeskHeightSteps = 0;
    Calc_Mirror_DeckHeight(&fresh);
    EXPECT_EQ(DIS.MirrorDeskHeightInch, fresh.MirrorDeskHeightInch);
    EXPECT_EQ(DIS.MirrorDeskHeightSteps, fresh.MirrorDeskHeightSteps);
    // The depth of 12 plus twice 0.25 gives 12.5.
    EXPECT_DOUBLE_EQ(DIS.MirrorDeskHeightInch, 12.5) << "twice the offset above the desk depth";
    EXPECT_DOUBLE_EQ(CentralLineOffsetY, 0.25);

    // The desk rows of the settings file recompute it.
    DIS.DeskHeight = 10;
    // The offset is still 0.25, so the new depth of 10 gives 10.5.
    GetSettingsHooks().deskExtentsChanged();
    EXPECT_DOUBLE_EQ(DIS.MirrorDeskHeightInch, 10.5);
    SetDouble_INI("CentralLineOffsetY[inch]", 0.0);
}

TEST_F(ModuleLifeBindingsTest, ViewQueriesAnswerTheModeUnitsAndCentreLine) {
    struct Case {
        int32_t modeNC;
        int32_t units;
        bool cnc;
        bool metric;
    };
    // The four cases combine both settings, which shows that each answer follows its own setting
    // and ignores the other.
    for (const Case& c : {Case{0, 0, false, false}, Case{1, 0, true, false},
                          Case{0, 1, false, true}, Case{1, 1, true, true}}) {
        fModeNC = c.modeNC;
        ModeUnits = c.units;
        EXPECT_EQ(ViewIsCNCLayout(), c.cnc) << c.modeNC;
        EXPECT_EQ(ViewIsMetricUnits(), c.metric) << c.units;
    }
    SetDouble_INI("CentralLineOffsetY[inch]", -0.5);
    EXPECT_DOUBLE_EQ(ViewCenterLineOffsetInch(), -0.5);
    SetDouble_INI("CentralLineOffsetY[inch]", 0.0);
}

TEST_F(ModuleLifeBindingsTest, DeskMarginsFollowTheExtensionKeys) {
    SetDouble_INI("ExtendedDesk[in]", 7.0);
    SetDouble_INI("ExtendedDeskHeight[in]", 1.0);
    // The keys are read first, then the settings hook is run, and only after that are the margins
    // compared. With keys of 7 and 1 the left and right margins come to 8.5 and 7.5 and the bottom
    // to 1.75.
    Read_Desk_Offset();
    GetSettingsHooks().updateDeskOffsetYTop();
    const DeskMargins& m = GetDeskMargins();
    EXPECT_DOUBLE_EQ(m.left, 8.5);
    EXPECT_DOUBLE_EQ(m.right, 7.5);
    EXPECT_DOUBLE_EQ(m.top, 0.75);
    EXPECT_DOUBLE_EQ(m.bottom, 1.75);
    EXPECT_DOUBLE_EQ(ViewBottomDeskOffsetInch(), 1.75);
    SetDouble_INI("ExtendedDesk[in]", 4.0);
    SetDouble_INI("ExtendedDeskHeight[in]", 0.0);
    // Read once more so that the values in memory follow the keys just written and the wide
    // margins do not carry over.
    Read_Desk_Offset();
}

TEST_F(ModuleLifeBindingsTest, LayerDrawingAndImportReadTheirSwitches) {
    // The diameter stays the same in both checks, so the change from 0 to 0.04 comes from the
    // switch alone.
    mtts_cutdrillhelper_tool.Diameter = 0.04;
    fCutDrillHelperEnabled = false;
    EXPECT_EQ(LayerDrawHooks().CutDrillHelperDiameter(), 0.0) << "helper off";
    fCutDrillHelperEnabled = true;
    EXPECT_EQ(LayerDrawHooks().CutDrillHelperDiameter(), 0.04);

    fQUENBY = false;
    EXPECT_FALSE(GetImportCommandHooks().isLaserMode());
    fQUENBY = true;
    EXPECT_TRUE(GetImportCommandHooks().isLaserMode()) << "the laser rapid-move mode";
}

TEST_F(ModuleLifeBindingsTest, MachineMessagesReachTheDebugLogWithoutAConsole) {
    // The capture has to exist before the message is sent.
    LogCapture log;
    hWndTTY = 0;
    DumpMessageTTY("Program Time: %u sec\n", 12u);
    EXPECT_NE(log.Text().find("Program Time: 12 sec"), std::string::npos);
}

TEST_F(ModuleLifeBindingsTest, TimerResolutionRoundTripsThroughTheSettingsFile) {
    struct Case {
        int32_t stored;
        uint32_t used;
    };
    // Values are held between 500 and 10000: 300 is raised and 20000 is lowered. Zero is an
    // exception and stays zero instead of being raised to 500.
    for (const Case& c : {Case{300, 500}, Case{20000, 10000}, Case{0, 0}, Case{1000, 1000}}) {
        SetInt_INI("WinSysTimer", "Res[ns]", c.stored);
        // Reset in each round, so a value left by the previous case cannot pass for the result.
        dwMeridSystemTimerResolution = 1000;
        InstallSystemTimerResolution();
        EXPECT_EQ(dwMeridSystemTimerResolution, c.used) << c.stored;
        // A marker that no case expects: finding the used value afterwards proves that the
        // uninstall step wrote it. The limited number is written back, so a stored 300 becomes 500
        // in the file.
        SetInt_INI("WinSysTimer", "Res[ns]", -7);
        UnInstallSystemTimerResolution();
        EXPECT_EQ(GetInt_INI("WinSysTimer", "Res[ns]", -1), static_cast<int32_t>(c.used))
            << c.stored;
    }
    dwMeridSystemTimerResolution = 1000;
}

TEST_F(ModuleLifeBindingsTest, ANewProgressTableReleasesTheOldOneAndOneCursorLevel) {
    // Two levels are taken because each of the two allocations below gives one back: 2, then 1,
    // then 0.
    CursorWAIT();
    CursorWAIT();
    ASSERT_TRUE(MultiThreadAllocMTPS_Ex(4));
    EXPECT_EQ(iCursorWAIT, 1);
    EXPECT_EQ(ItemsgMTPS.load(), 4);
    ASSERT_TRUE(MultiThreadAllocMTPS_Ex(2));
    // The count is that of the new table alone, 2 and not 4 plus 2.
    EXPECT_EQ(ItemsgMTPS.load(), 2);
    EXPECT_EQ(iCursorWAIT, 0);
    MultiThreadFreeMTPS_Ex();
    EXPECT_EQ(ItemsgMTPS.load(), 0);
}

// On the manual clock any wait would move it on: it stands still.
TEST_F(ModuleLifeBindingsTest, CloseWithNoProgramNeitherWaitsNorKeepsTheMachineObjects) {
    platform::SetClockMode(platform::ClockMode::Manual, 5000);
    EXPECT_TRUE(GetModuleHooks().joinProgramThread(2000));
    EXPECT_EQ(platform::NowMs(), 5000u);
    // The clock mode is global, so real time is restored as soon as the time check is done.
    platform::SetClockMode(platform::ClockMode::Real);
    GetModuleHooks().shutDownCNCMachine();
    EXPECT_EQ(GetArrayProcessedGCodes(), nullptr);
}

// A program thread that does not end: the close waits for it 2 s of clock
// time, no longer, and the window stays in CNC mode with the program's
// objects; once it has ended the wait returns at once.
TEST_F(ModuleLifeBindingsTest, CloseWaitsAtMostTwoSecondsForARunningProgram) {
    platform::SetClockMode(platform::ClockMode::Manual, 5000);
    // No thread is started; these three globals alone make the program look as if it were running.
    fProgramThread_Started = true;
    fProgramThread_Stopped = false;
    GProgramThreadCount = 1;
    auto& hooks = GetModuleHooks();
    const uint64_t start = platform::NowMs();
    // On the manual clock the wait itself moves the time on, so exactly 2000 ms pass on that clock
    // without the test really waiting.
    EXPECT_FALSE(hooks.joinProgramThread(kProgramThreadJoinMs));
    EXPECT_EQ(platform::NowMs() - start, 2000u);

    // The close in CNC mode with the controller gone: stop, wait, keep.
    bool left = false;
    // These replace the installed bindings for the rest of the test. The last one refers to a
    // local variable, so it must not be called after the test; TearDown puts the saved table back.
    hooks.isModeNC = [] { return true; };
    hooks.isProgramRunning = [] { return IsGProgramActive(); };
    hooks.isEmergencyStop = [] { return true; };
    hooks.leaveCNCMode = [&] { left = true; };
    const uint64_t before = platform::NowMs();
    EXPECT_FALSE(FormCloseQuery());
    EXPECT_FALSE(left) << "CNC mode is kept while the program runs";
    // The upper limit adds up to 150 + 31 * 50 + 2000 = 3700 ms. The lower one shows that the full
    // wait for the program is included.
    EXPECT_LE(platform::NowMs() - before, 150u + 31u * 50u + 2000u);
    EXPECT_GE(platform::NowMs() - before, 2000u);

    fProgramThread_Stopped = true;
    GProgramThreadCount = 0;
    const uint64_t after = platform::NowMs();
    EXPECT_TRUE(hooks.joinProgramThread(kProgramThreadJoinMs));
    EXPECT_EQ(platform::NowMs(), after);
    // The query still answers false here, although it leaves CNC mode: this call changes the mode
    // and does not let the window close.
    EXPECT_FALSE(FormCloseQuery());
    EXPECT_TRUE(left) << "an ended program lets the window leave CNC mode";
    fProgramThread_Started = false;
    GetMessageMapState() = {};
    platform::SetClockMode(platform::ClockMode::Real);
}

// An opened project brings its tools to the desk; an imported one keeps the
// desk's; a project of another working resolution goes through the
// resolution setter.
class ProjectToolsTest : public CommandsFixture {
protected:
    // The recorder is set after the bindings are installed, so it is the setter in force when a
    // project opens. It only notes the resolution, and the desk's DPI stays as the test set it.
    void SetUp() override {
        CommandsFixture::SetUp();
        saved_ = std::make_unique<SavedHooks>();
        InstallModuleLifeBindings();
        GetProjectHooks().setTargetDPI_Ex2 = [this](double dpi) { resolutions.push_back(dpi); };
    }
    // Undone in the reverse order of SetUp. Restoring the tables also removes the recorder, which
    // points to this fixture.
    void TearDown() override {
        saved_->Restore();
        CommandsFixture::TearDown();
    }
    std::unique_ptr<SavedHooks> saved_;
    std::vector<double> resolutions;
};

TEST_F(ProjectToolsTest, OpeningSetsTheDeskToolSizesAndCaptions) {
    GTS.InsulateToolMil[0] = 10;
    GTS.CutToolMil = 40;
    ::DIS.DPI = 2000;
    const std::string saved = SavedProject("tools");
    ::DIS.DPI = 1000;
    // The desk gets sizes other than the saved ones, so the values expected after opening can only
    // come from the project file.
    GTS.InsulateToolMil[0] = 8;
    GTS.CutToolMil = 62.5;
    ::DIS.ToolWidth2 = 8;
    ::DIS.ToolWidth = 8;
    ::DIS.CutToolWidth2 = 62.5;

    choices = {saved};
    EXPECT_TRUE(OpenProject_Ex(false));
    EXPECT_EQ(::DIS.ToolWidth2, 10.0);
    // At 1000 dots an inch one mil is one dot, so 10 mil give 10.
    EXPECT_EQ(::DIS.ToolWidth, 10.0) << "dots at 1000 DPI";
    EXPECT_EQ(::DIS.CutToolWidth2, 40.0);
    EXPECT_NE(GetInsulateToolCaption().find("10.00"), std::string::npos)
        << GetInsulateToolCaption();
    EXPECT_EQ(resolutions, std::vector<double>{2000.0});

    // An import keeps the desk's tools.
    ::DIS.ToolWidth2 = 8;
    // Set back to 8, since the opening above brought in 10 and the import has to be seen leaving
    // the desk's size alone.
    GTS.InsulateToolMil[0] = 8;
    choices = {saved};
    EXPECT_TRUE(OpenProject_Ex(true));
    EXPECT_EQ(::DIS.ToolWidth2, 8.0);
    // Still the single entry from the opening: the import did not call the setter, although the
    // file was saved at 2000 DPI.
    EXPECT_EQ(resolutions.size(), 1u);
}

} // namespace
} // namespace meridal::test

// The rows the program entry binds: a value in the settings file reaches the
// owner's variable, and the variable's value reaches the file at close.
#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <cstdint>
#include <functional>
#include <string>

#include "foundation/Settings.h"
#include "geometry/InsulationSettings.h"
#include "geometry/PolyEngine.h"
#include "gerber/CNCGerber.h"
#include "appcore/SettingsRows.h"
#include "mainwindow/entry/SettingsBindings.h"
#include "desk/DrawInfo.h"
#include "settings/MachineSettings.h"
#include "project/ImportCommands.h"
#include "project/JobTools.h"
#include "project/ProjectCommands.h"
#include "toolpaths/JobTools.h"
#include "tests/foundation/FilesSandbox.h"

using meridal::test::FilesSandbox;

namespace {

// Drives settings rows through a full cycle: write a settings file, bind the rows, read them into
// the owners' variables, change those, save, and look at the file again. Most tests are tables
// whose lambdas fetch a variable as a double, so that one loop can check flags, integers and
// atomics alike. Within a loop, Reset() drops the rows of the previous case and
// BindModuleSettings() makes them anew before ReadINI(). The variables are globals that Reset()
// does not restore, so a value can carry over from one case to the next until a read or an
// assignment replaces it.
struct BindingCase {
    const char* section; // as in the file
    const char* key;
    const char* stored;               // the file's value
    std::function<double()> variable; // the owner's variable
    double read;                      // what the variable holds after ReadINI
    std::function<void()> change;     // the program changes the variable
    double written;                   // what WriteINI leaves in the file
};

// Starts and ends each test with empty row and hook tables, since both are shared by the whole
// process.
class SettingsBindingsTest : public ::testing::Test {
protected:
    SettingsBindingsTest() { Reset(); }
    ~SettingsBindingsTest() override { Reset(); }
    // Static and free of the sandbox, so the loops can also call it between two cases; the
    // settings file itself is not touched.
    static void Reset() {
        meridal::ResetSettingsRows();
        meridal::GetSettingsHooks() = {};
        meridal::SetSettingsProcessorCount(0);
    }
    FilesSandbox box;
};

// Two rows do not read back as stored: 12700.4 becomes the whole number 12700, and an AccScale of
// 3 is raised to 10. The later change to 7 is still written as 7, so that lower limit acts on the
// read and not on the write.
TEST_F(SettingsBindingsTest, EachBoundRowReadsIntoItsVariableAndWritesItBack) {
    const BindingCase cases[] = {
        {"SettingsMERIDAL", "arc_precision", "0.249", [] { return arc_precision_detection.load(); },
         0.249, [] { SetArcPrecisionDetection(0.1745); }, 0.1745},
        {"SettingsMERIDAL", "crnr_precision", "0.35", [] { return corner_precision_coef; }, 0.35,
         [] { corner_precision_coef = 0.7; }, 0.7},
        {"SettingsMERIDAL", "ITO", "1", [] { return InsulationToolsOrderAscending ? 1.0 : 0.0; }, 1,
         [] { InsulationToolsOrderAscending = false; }, 0},
        {"IPD", "min", "1.5", [] { return IPDSettings.min; }, 1.5, [] { IPDSettings.min = 0.5; },
         0.5},
        {"IPD", "max", "3", [] { return IPDSettings.max; }, 3, [] { IPDSettings.max = 2.5; }, 2.5},
        {"IPD", "size", "2", [] { return double(IPDSettings.size); }, 2,
         [] { IPDSettings.size = 1; }, 1},
        {"SettingsMERIDAL", "GerberBorder[in]", "0.3", [] { return GerberExtraBoarder.load(); },
         0.3, [] { GerberExtraBoarder = 0.05; }, 0.05},
        {"SettingsMERIDAL", "MachineResolution[DPI]", "12700.4",
         [] { return double(MachineResolution); }, 12700, [] { MachineResolution = 8000; }, 8000},
        {"KinematicsMERIDAL", "Accel", "2000000", [] { return double(CNC_Accel); }, 2000000,
         [] { CNC_Accel = 1000000; }, 1000000},
        {"KinematicsMERIDAL", "AccScale", "3", [] { return double(CNC_AScale); }, 10,
         [] { CNC_AScale = 7; }, 7},
    };
    for (const BindingCase& c : cases) {
        Reset();
        // Binding has to come before ReadINI(), which can only fill variables whose rows are known
        // by then.
        meridal::BindModuleSettings();
        const std::string file =
            std::string("[") + c.section + "]\n" + c.key + "=" + c.stored + "\n";
        FilesSandbox::Write(GetFileNameINI(), file);
        ReadINI();
        EXPECT_DOUBLE_EQ(c.variable(), c.read) << c.key;
        // The new value differs from the one just read, so a save that merely kept the file's old
        // text would fail the check below.
        c.change();
        WriteINI();
        // The fallback of -1 is no case's written value, so a missing row cannot pass for a saved
        // one.
        EXPECT_DOUBLE_EQ(GetDouble_INI(GetFileNameINI(), c.section, c.key, -1), c.written) << c.key;
    }
}

// The machine rows are read and saved by the machine-settings pair.
TEST_F(SettingsBindingsTest, MachineRowsReadIntoTheMachineVariablesAndWriteThemBack) {
    meridal::BindModuleSettings();
    FilesSandbox::Write(GetFileNameINI(),
                        "[HomeMERIDAL]\npos_Z[in]=0.125\n[PerlantoMERIDAL]\nJogRateSPS=12345\n");
    // This pair stands in for ReadINI() and WriteINI(), which are not called here at all.
    ReadCNCMachineSettings();
    EXPECT_DOUBLE_EQ(Home_Position_Z_in, 0.125);
    EXPECT_EQ(Jog_RateSPS, 12345);
    // Both variables move away from the file's values, so the save must take them from memory:
    // 0.125 becomes 0.25 and 12345 becomes 777.
    Home_Position_Z_in = 0.25;
    Jog_RateSPS = 777;
    SaveCNCMachineSettings();
    EXPECT_DOUBLE_EQ(GetDouble_INI(GetFileNameINI(), "HomeMERIDAL", "pos_Z[in]", -1), 0.25);
    EXPECT_DOUBLE_EQ(GetDouble_INI(GetFileNameINI(), "PerlantoMERIDAL", "JogRateSPS", -1), 777);
}

// A default-section row's stored text and what its variable reads.
struct ReadCase {
    const char* key;
    const char* stored;
    std::function<double()> variable;
    // Where a test also saves, this is the value looked for in the file too, so a stored value out
    // of range is replaced there by its limit.
    double expected;
};

TEST_F(SettingsBindingsTest, OutOfRangeValuesTakeTheLimits) {
    // Values past a limit stop at it: 0.9 gives 0.5, -1 gives 0, and 1e12 gives the largest 32-bit
    // integer instead of overflowing. Text that is no number gives 0.1 for arc_precision. A
    // resolution of 0.6 gives 1, so fractions are rounded and not cut off.
    const ReadCase cases[] = {
        {"arc_precision", "0.9", [] { return arc_precision_detection.load(); }, 0.5},
        {"arc_precision", "abc", [] { return arc_precision_detection.load(); }, 0.1},
        {"crnr_precision", "-1", [] { return corner_precision_coef; }, 0},
        {"GerberBorder[in]", "7", [] { return GerberExtraBoarder.load(); }, 0.5},
        {"MachineResolution[DPI]", "1e12", [] { return double(MachineResolution); },
         double(INT32_MAX)},
        {"MachineResolution[DPI]", "-5", [] { return double(MachineResolution); }, 0},
        {"MachineResolution[DPI]", "0.6", [] { return double(MachineResolution); }, 1},
    };
    for (const ReadCase& c : cases) {
        Reset();
        meridal::BindModuleSettings();
        FilesSandbox::Write(GetFileNameINI(),
                            std::string("[SettingsMERIDAL]\n") + c.key + "=" + c.stored + "\n");
        ReadINI();
        EXPECT_DOUBLE_EQ(c.variable(), c.expected) << c.key << "=" << c.stored;
    }
}

// The folders of the project and import dialogs, the end mill's depth and the
// drawing sizes of the route and cut tools.
struct TextCase {
    const char* key;
    // Points straight at the owner's buffer, with no copy. The folder test writes to it with a
    // size of 261 bytes, so a buffer listed here must be at least that large.
    char* variable;
};
// A folder row added to the bindings needs an entry here to be covered by both the round trip and
// the length check for bad values.
const TextCase kFolders[] = {
    {"OpenPath", szProjectFolder}, {"OpenPathDXF", szDXFFolder}, {"OpenPathCAM", szCAM350Folder},
    {"PathHPGL", szHPGLFolder},    {"ODBFILE", szODBZipFolder},  {"ODBFOLDER", szODBFolder},
};

TEST_F(SettingsBindingsTest, DialogFoldersReadIntoTheirVariablesAndWriteBack) {
    for (const TextCase& c : kFolders) {
        Reset();
        meridal::BindModuleSettings();
        // The key is part of the path, so a row bound to the wrong buffer shows up: OpenPathDXF
        // must read back as a path ending in OpenPathDXF.
        const std::string stored = std::string("/home/user/boards/") + c.key;
        FilesSandbox::Write(GetFileNameINI(), std::string("[SettingsMERIDAL]\n") + c.key + "=" +
                                                  stored + "\nCVR=1\nMaxDPI=12000\n");
        ReadINI();
        EXPECT_EQ(std::string(c.variable), stored) << c.key;
        // Saving before any change shows that a read followed by a close leaves the folder as it
        // was.
        WriteINI();
        // Larger than the 261 bytes used for the folder variables, so the text read back is not
        // cut short.
        char back[300] = {};
        GetString_INI(GetFileNameINI(), "SettingsMERIDAL", c.key, back, sizeof back, "?");
        EXPECT_EQ(std::string(back), stored) << c.key << " written back unchanged";
        // A folder the dialog stored is what the close keeps.
        std::snprintf(c.variable, 261, "/tmp/chosen");
        WriteINI();
        GetString_INI(GetFileNameINI(), "SettingsMERIDAL", c.key, back, sizeof back, "?");
        EXPECT_EQ(std::string(back), "/tmp/chosen") << c.key;
        // Rows without a reader of their own stay as they were.
        EXPECT_EQ(GetInt_INI("CVR", -1), 1);
        EXPECT_EQ(GetInt_INI("MaxDPI", -1), 12000);
    }
}

TEST_F(SettingsBindingsTest, ADialogStartsInTheBoundFolderAndTheCloseKeepsTheChosenOne) {
    meridal::BindModuleSettings();
    FilesSandbox::Write(GetFileNameINI(), "[SettingsMERIDAL]\nPathHPGL=/plots/old\n");
    ReadINI();
    std::string startedIn;
    auto& hooks = meridal::GetProjectCommandHooks();
    const auto saved = hooks.chooser;
    hooks.chooser = [&](const meridal::FileChooserRequest& r, std::vector<std::string>& out) {
        startedIn = r.folder;
        out = {"/plots/new/board.plt"};
        return true;
    };
    // The test creates no such plot file; the folder is taken from the chosen path, so
    // /plots/new/board.plt leaves /plots/new.
    ImportHPGL1Click();
    hooks.chooser = saved;
    EXPECT_EQ(startedIn, "/plots/old");
    WriteINI();
    char back[300] = {};
    GetString_INI(GetFileNameINI(), "SettingsMERIDAL", "PathHPGL", back, sizeof back, "?");
    EXPECT_EQ(std::string(back), "/plots/new");
}

TEST_F(SettingsBindingsTest, ToolSizesAndTheEndMillDepthRoundTripWithinTheirLimits) {
    // The lower limits sit 0.0001 below a round figure: a route tool of 0.5 is raised to 1.1799
    // and a cut tool of -3 to 2.9989. The upper limit shows with 1e300, which comes down to 250.
    const ReadCase cases[] = {
        {"EndMillDepth[mil]", "4.25", [] { return DefaultEndMillCuttingDepth; }, 4.25},
        {"RouteTool[mil]", "10", [] { return DIS.ToolWidth2; }, 10},
        {"RouteTool[mil]", "0.5", [] { return DIS.ToolWidth2; }, 1.18 - 0.0001},
        {"RouteTool[mil]", "1e300", [] { return DIS.ToolWidth2; }, 250},
        {"CutTool[mil]", "31.25", [] { return DIS.CutToolWidth2; }, 31.25},
        {"CutTool[mil]", "-3", [] { return DIS.CutToolWidth2; }, 2.999 - 0.0001},
    };
    for (const ReadCase& c : cases) {
        Reset();
        meridal::BindModuleSettings();
        FilesSandbox::Write(GetFileNameINI(),
                            std::string("[SettingsMERIDAL]\n") + c.key + "=" + c.stored + "\n");
        ReadINI();
        EXPECT_DOUBLE_EQ(c.variable(), c.expected) << c.key << "=" << c.stored;
        WriteINI();
        // The limited value is what gets saved, so the next start reads a number already in range.
        EXPECT_DOUBLE_EQ(GetDouble_INI(GetFileNameINI(), "SettingsMERIDAL", c.key, -1), c.expected)
            << c.key;
    }
    // The diameter commands' sizes are what the close writes.
    Reset();
    ReadINI();
    DIS.ToolWidth2 = 12;
    DIS.CutToolWidth2 = 40;
    WriteINI();
    EXPECT_DOUBLE_EQ(GetDouble_INI("RouteTool[mil]", -1), 12);
    EXPECT_DOUBLE_EQ(GetDouble_INI("CutTool[mil]", -1), 40);
    EXPECT_DOUBLE_EQ(DIS.ToolWidth, 8) << "the pen follows the read, not the later command";
}

// Garbage, empty and huge values of the bound rows load within the limits,
// and every row is written back.
TEST_F(SettingsBindingsTest, BadValuesLoadWithinTheLimitsAndNoRowIsLost) {
    const char* keys[] = {"OpenPath",          "OpenPathDXF",    "OpenPathCAM",
                          "PathHPGL",          "ODBFILE",        "ODBFOLDER",
                          "EndMillDepth[mil]", "RouteTool[mil]", "CutTool[mil]"};
    // Far longer than a folder buffer, and as a number far above the largest tool size, so one
    // text tries both kinds of row.
    const std::string huge(5000, '9');
    // The same text goes to folders and numbers alike: plain words, nothing at all, too many
    // digits, a number too large for a double, and one that is not a number.
    for (const std::string& bad :
         {std::string("garbage"), std::string(), huge, std::string("-1e999"), std::string("nan")}) {
        Reset();
        meridal::BindModuleSettings();
        std::string file = "[SettingsMERIDAL]\n";
        for (const char* k : keys)
            file += std::string(k) + "=" + bad + "\n";
        FilesSandbox::Write(GetFileNameINI(), file);
        ReadINI();
        // The huge text has to be cut to fit, with its closing zero still inside the buffer.
        for (const TextCase& c : kFolders)
            EXPECT_LT(std::strlen(c.variable), 260u) << c.key;
        EXPECT_TRUE(std::isfinite(DefaultEndMillCuttingDepth));
        // These are wider than the exact limits tested above. A NaN fails every such comparison,
        // so it cannot slip through either.
        EXPECT_GE(DIS.ToolWidth2, 1.0);
        EXPECT_LE(DIS.ToolWidth2, 250.0);
        EXPECT_GE(DIS.CutToolWidth2, 2.0);
        EXPECT_LE(DIS.CutToolWidth2, 250.0);
        WriteINI();
        for (const char* k : keys) {
            // Sixteen bytes are enough, because only the presence of the row matters: a long value
            // may be cut, while the fallback text still fits whole.
            char back[16] = {};
            GetString_INI(GetFileNameINI(), "SettingsMERIDAL", k, back, sizeof back, "<lost>");
            EXPECT_STRNE(back, "<lost>") << k << " with " << bad.substr(0, 10);
        }
    }
}

TEST_F(SettingsBindingsTest, TheDepthLimiterIsOneFlagClearedByEveryRead) {
    meridal::BindModuleSettings();
    // Set before the read, so that finding it false afterwards shows the read cleared it, even
    // though the file says 1.
    fDepthLimiter = true;
    FilesSandbox::Write(GetFileNameINI(), "[SettingsMERIDAL]\nDepthLimiter=1\n");
    ReadINI();
    EXPECT_FALSE(IsDepthLimiter());
    // The cleared flag replaces the stored 1, so a limiter found in an earlier session does not
    // survive a read and a save.
    WriteINI();
    EXPECT_EQ(GetInt_INI("DepthLimiter", -1), 0);
    fDepthLimiter = true; // the machine side found one
    WriteINI();
    EXPECT_EQ(GetInt_INI("DepthLimiter", -1), 1);
}

} // namespace

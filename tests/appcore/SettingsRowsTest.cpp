// The settings file contents: limits, special reads and writes, bindings and
// what survives a read and a write.
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "desk/ViewState.h"
#include "appcore/BoardJobSettings.h"
#include "tests/foundation/LogCapture.h"
#include "tests/appcore/CoreFixture.h"

using meridal::SettingInt;
using meridal::SettingReal;
using meridal::SettingText;
using meridal::test::FilesSandbox;

namespace {

// Writes small settings files into a sandbox, runs ReadINI and WriteINI over them, and checks the
// rows, the variables bound to them and the file that results. Rows are looked up by section and
// key, where a null section stands for [SettingsMERIDAL]. Tests that go through several files call
// Clean and FilesSandbox::Forget in between, so that one case does not carry into the next. The
// later tests cover the order of the hooks, the desk sizes derived from the rows, and writes that
// the file system refuses.
class SettingsRowsTest : public meridal::test::CoreTest {};

// One settings file, the row to look at after the read, and the value that row must then hold.
struct LimitCase {
    const char* name;
    const char* file;    // settings file contents
    const char* section; // row looked at
    const char* key;
    double expected;
    // Matters to the thread cases: a request for 300 threads ends at 8 with 8 processors, but at
    // 44, not 64, with 64 processors.
    int processors = 8;
};

TEST_F(SettingsRowsTest, LimitsAndAdjustments) {
    // An out-of-range value may be moved to the nearest limit (90 degrees becomes 45, 1 becomes 5)
    // or replaced outright (a 2 inch tab becomes 0.02). Skin agrees with a remainder modulo 10: 23
    // gives 3 and -3 gives 7. The home_z speed of 5000 comes down to the home_xy value of 2500,
    // not to the StartSPS of 3000. MTDI reads 0.0001 lower than the file says, so 1.0 gives
    // 0.9999.
    const LimitCase cases[] = {
        {"AngleAbove", "[SettingsMERIDAL]\nAngularGrig[deg]=90\n", nullptr, "AngularGrig[deg]", 45},
        {"AngleBelow", "[SettingsMERIDAL]\nAngularGrig[deg]=1\n", nullptr, "AngularGrig[deg]", 5},
        {"MaxDPILow", "[SettingsMERIDAL]\nMaxDPI=4000\n", nullptr, "MaxDPI", 8000},
        {"MaxDPIHigh", "[SettingsMERIDAL]\nMaxDPI=20000\n", nullptr, "MaxDPI", 16000},
        {"ThreadsZero", "[SettingsMERIDAL]\nMultithreading2=0\n", nullptr, "Multithreading2", 1},
        {"ThreadsMany", "[SettingsMERIDAL]\nMultithreading2=300\n", nullptr, "Multithreading2", 44,
         64},
        {"ThreadsFew", "[SettingsMERIDAL]\nMultithreading2=300\n", nullptr, "Multithreading2", 8,
         8},
        {"BorderAbsent", "", nullptr, "Border[in]", 0.10},
        {"HomeZ",
         "[KinematicsMERIDAL]\nStartSPS=3000\n[HomeMERIDAL]\nhome_xy[sps]=2500\nhome_z[sps]=5000\n",
         "HomeMERIDAL", "home_z[sps]", 2500},
        {"MTDIRead", "[SettingsMERIDAL]\nMTDI[mil]=1.0\n", nullptr, "MTDI[mil]", 0.9999},
        {"MTDIAbsent", "", nullptr, "MTDI[mil]", 1.1799},
        {"UnitsTwo", "[SettingsMERIDAL]\nUnits[mm]=2\n", nullptr, "Units[mm]", 0},
        {"SpindleFail", "[SettingsMERIDAL]\nSF[ms]=5\n", nullptr, "SF[ms]", 20},
        {"RasterForced", "[SettingsMERIDAL]\nRaster[DPI]=2000\n", nullptr, "Raster[DPI]", 1000},
        {"SkinNegative", "[SettingsMERIDAL]\nSkin=-3\n", nullptr, "Skin", 7},
        {"SkinLarge", "[SettingsMERIDAL]\nSkin=23\n", nullptr, "Skin", 3},
        {"TabInches", "[SettingsMERIDAL]\nBreakoutTab[in]=0.05\n", nullptr, "BreakoutTab[in]",
         0.05},
        {"TabTooBig", "[SettingsMERIDAL]\nBreakoutTab[in]=2\n", nullptr, "BreakoutTab[in]", 0.02},
        {"TabZero", "[SettingsMERIDAL]\nBreakoutTab[in]=0\n", nullptr, "BreakoutTab[in]", 0.02},
        // Not read at all, so the default stands (see SettingsFileBadInput).
        {"NotANumber", "[SettingsMERIDAL]\nAngularGrig[deg]=abc\n", nullptr, "AngularGrig[deg]", 15},
        {"Huge", "[SettingsMERIDAL]\narc_precision=1e999\n", nullptr, "arc_precision", 0.1},
        {"MouseWheelNeg", "[SettingsMERIDAL]\nMouseWheel=-0\n", nullptr, "MouseWheel", 1},
        {"T0", "[SettingsMERIDAL]\nT0=-1\n", nullptr, "T0", 0},
        {"CDM", "[SettingsMERIDAL]\nCDM=0\n", nullptr, "CDM", 1},
        {"IPDSize", "[IPD]\nsize=5\n", "IPD", "size", 1},
        {"ToolTestL", "[TOOLTEST]\nD[in]=0.04\nL[in]=0.01\n", "TOOLTEST", "L[in]", 0.16},
        {"CentralLine", "[SettingsMERIDAL]\nCentralLineOffsetY[inch]=5\n", nullptr,
         "CentralLineOffsetY[inch]", -3},
        {"IRZero", "[SettingsMERIDAL]\nIRoffsetY=0\n", nullptr, "IRoffsetY", -2.087},
        {"AccScaleIgnored", "[KinematicsMERIDAL]\nAccScale=3\n", "KinematicsMERIDAL", "AccScale",
         10},
        {"MaxPWM", "[PerlantoMERIDAL]\nmaxPWM=0.5\n", "PerlantoMERIDAL", "maxPWM", 1},
    };
    for (const LimitCase& c : cases) {
        Clean();
        FilesSandbox::Forget();
        // The processor count has to be set before ReadINI, because the thread count is limited by
        // it.
        meridal::SetSettingsProcessorCount(c.processors);
        FilesSandbox::Write(Ini(), c.file);
        ReadINI();
        // The two lookups are added so that one table can serve real and integer rows. This works
        // only while the lookup of the wrong type gives 0.
        EXPECT_NEAR(SettingReal(c.section, c.key) + SettingInt(c.section, c.key), c.expected, 1e-9)
            << c.name;
    }
}

// Settings files a hand or an old tool made: what the read takes, and each
// finding by line. A value that is not wholly a number is not cut at its
// first odd character: the row keeps its default. Lines may end in a CR alone.
TEST_F(SettingsRowsTest, SettingsFileBadInput) {
    struct Case {
        const char* name;
        const char* file;
        const char* key; // of the default section
        double expected;
        // The exact texts in file order; an empty list means that the file must be read without
        // complaint.
        std::vector<std::string> findings;
    };
    const Case cases[] = {
        {"Letters after the number", "[SettingsMERIDAL]\nCutTool[mil]=50abc\n", "CutTool[mil]", 62.5,
         {"line 2: [SettingsMERIDAL] CutTool[mil] '50abc' is not a number; the default is used"}},
        {"Decimal comma", "[SettingsMERIDAL]\nRouteTool[mil]=1,5\n", "RouteTool[mil]", 8,
         {"line 2: [SettingsMERIDAL] RouteTool[mil] '1,5' is not a number; the default is used"}},
        {"Integer with a point", "[SettingsMERIDAL]\n\nUnits[mm]=1.0\n", "Units[mm]", 0,
         {"line 3: [SettingsMERIDAL] Units[mm] '1.0' is not a number; the default is used"}},
        {"Whole numbers", "[SettingsMERIDAL]\nCutTool[mil]= 40.5 \nUnits[mm]=+1\n",
         "CutTool[mil]", 40.5, {}},
        {"Section given twice",
         "[SettingsMERIDAL]\nCutTool[mil]=40\n[TOOLTEST]\nD[in]=0.04\n[settingsmeridal]\n"
         "CutTool[mil]=30\n",
         "CutTool[mil]", 40,
         {"line 5: section [SettingsMERIDAL] is given again (first on line 1); the keys under "
          "it are not read"}},
        {"CR line ends", "[SettingsMERIDAL]\rRouteTool[mil]=9\rCutTool[mil]=40\r", "CutTool[mil]",
         40, {}},
        {"CR line ends, finding", "[SettingsMERIDAL]\r\rCutTool[mil]=4O\r", "CutTool[mil]", 62.5,
         {"line 3: [SettingsMERIDAL] CutTool[mil] '4O' is not a number; the default is used"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Clean();
        FilesSandbox::Forget();
        FilesSandbox::Write(Ini(), c.file);
        ReadINI();
        EXPECT_NEAR(SettingReal(nullptr, c.key) + SettingInt(nullptr, c.key), c.expected, 1e-9);
        EXPECT_EQ(meridal::SettingsFileFindings(), c.findings);
        // Taking the notice also empties it, so the text is kept here for the several checks
        // below.
        const std::string notice = meridal::TakeSettingsFileNotice();
        if (c.findings.empty()) {
            EXPECT_EQ(notice, "");
            continue;
        }
        EXPECT_NE(notice.find("The settings file '" + Ini() + "'"), std::string::npos) << notice;
        for (const std::string& f : c.findings)
            EXPECT_NE(notice.find(f), std::string::npos) << notice;
        // Told once, though the machine settings read the file again.
        ReadCNCMachineSettings();
        EXPECT_EQ(meridal::TakeSettingsFileNotice(), "");
    }
}

// The thickness of 0.5 is raised to the lower limit of 1.0, and the switch comes out as 0 although
// the file sets it to 1. The two rows therefore cannot be limited independently of each other.
TEST_F(SettingsRowsTest, ExtraInsulationBelowOneSwitchesThePassOff) {
    FilesSandbox::Write(Ini(), "[SettingsMERIDAL]\nExtraInsulation=1\nExtraInsulation[mil]=0.5\n");
    ReadINI();
    EXPECT_EQ(SettingReal(nullptr, "ExtraInsulation[mil]"), 1.0);
    EXPECT_EQ(SettingInt(nullptr, "ExtraInsulation"), 0);
}

// The row holds 0.10 but the file receives 0.25, so the write adds 0.15 and the read must take it
// off again. If only one side did its part, the border would drift by 0.15 with each read and
// write.
TEST_F(SettingsRowsTest, BorderIsWrittenAsTheSumAndReadsBack) {
    ReadINI();
    EXPECT_NEAR(SettingReal(nullptr, "Border[in]"), 0.10, 1e-12);
    WriteINI();
    // The fallback values in these calls differ from the expected ones, 1 against 0 or 7 against 0
    // for example, so a key that was not written fails its check.
    EXPECT_EQ(GetDouble_INI("Border[in]", 0.0), 0.25);
    EXPECT_EQ(GetInt_INI("FirstStart", 1), 0);
    EXPECT_EQ(GetDouble_INI("Raster[DPI]", 0.0), 1000.0);
    EXPECT_EQ(GetInt_INI("DepthLimiter", 7), 0);
    char acc[16];
    // The result is the length of the text, so 0 with an empty fallback means that the file holds
    // nothing under this key.
    EXPECT_EQ(GetString_INI("Acc[G]", acc, sizeof acc, ""), 0) << "not written while -1";
    ReadINI();
    EXPECT_NEAR(SettingReal(nullptr, "Border[in]"), 0.10, 1e-12);
}

// Notes the number and the text of every row after a first read, then writes, cleans and reads
// again and compares row by row. A row that is written in one form and read in another would show
// up here.
TEST_F(SettingsRowsTest, DefaultsWrittenThenReadGiveTheSameValues) {
    ReadINI();
    std::vector<std::pair<std::string, double>> before;
    std::vector<std::string> texts;
    meridal::ForEachSettingRow([&](const meridal::SettingRowInfo& r) {
        before.emplace_back(std::string(r.section) + "/" + r.key,
                            SettingReal(r.section, r.key) + SettingInt(r.section, r.key));
        texts.push_back(SettingText(r.section, r.key));
    });
    WriteINI();
    Clean();
    ReadINI();
    // Rows are matched by position, which relies on ForEachSettingRow visiting them in the same
    // order both times.
    size_t i = 0;
    meridal::ForEachSettingRow([&](const meridal::SettingRowInfo& r) {
        // The close marks the first start done.
        if (std::string(r.key) == "FirstStart") {
            EXPECT_EQ(SettingInt(r.section, r.key), 0);
            // The early return must still count this row, or each later row would be compared with
            // the values of its neighbour.
            ++i;
            return;
        }
        EXPECT_NEAR(SettingReal(r.section, r.key) + SettingInt(r.section, r.key), before[i].second,
                    1e-6)
            << before[i].first;
        EXPECT_EQ(SettingText(r.section, r.key), texts[i]) << before[i].first;
        ++i;
    });
}

// The write has to change the existing file key by key. If it built the file anew from the bound
// rows, MyOwnKey, the [Elsewhere] section and the values given for ODBFILE and DMQRscale would be
// lost.
TEST_F(SettingsRowsTest, UnknownKeysAndUnboundRowsSurviveAReadAndAWrite) {
    FilesSandbox::Write(Ini(),
                        "[SettingsMERIDAL]\nMyOwnKey=keep me\nODBFILE=/x/y.tgz\nDMQRscale=5\n"
                        "[Elsewhere]\nA=1\n");
    ReadINI();
    WriteINI();
    char buf[64];
    GetString_INI("MyOwnKey", buf, sizeof buf, "");
    EXPECT_STREQ(buf, "keep me");
    GetString_INI("ODBFILE", buf, sizeof buf, "");
    EXPECT_STREQ(buf, "/x/y.tgz");
    EXPECT_EQ(GetInt_INI("DMQRscale", 0), 5);
    EXPECT_EQ(GetInt_INI("Elsewhere", "A", 0), 1);
}

TEST_F(SettingsRowsTest, ReadOnlyRowsAreNeverWritten) {
    // The file starts out empty, so anything found under these keys afterwards could only have
    // come from WriteINI.
    FilesSandbox::Write(Ini(), "");
    ReadINI();
    WriteINI();
    char buf[16];
    for (const char* key : {"MaxZoom", "DumpTTY", "PPC", "T0", "MaxVeZEvedads", "SufSnnn"})
        EXPECT_EQ(GetString_INI(key, buf, sizeof buf, ""), 0) << key;
}

// A binding works in both directions. Follow skin: it is 0 at first, becomes 9 from the row when
// bound and 4 from the file on ReadINI, is set to 2 by the test, and WriteINI then stores that 2.
TEST_F(SettingsRowsTest, BoundVariablesAreReadAndWritten) {
    int32_t skin = 0;
    bool sleep = true;
    double zoom = 0;
    char machine[64] = "";
    ASSERT_TRUE(meridal::BindSetting(nullptr, "Skin", &skin));
    EXPECT_EQ(skin, 9) << "takes the row's value";
    ASSERT_TRUE(meridal::BindSetting("PowerOptions", "EnableSystemSleep", &sleep));
    EXPECT_FALSE(sleep);
    ASSERT_TRUE(meridal::BindSetting(nullptr, "MaxZoom", &zoom));
    ASSERT_TRUE(meridal::BindSetting(nullptr, "MachineModel", machine, sizeof machine));
    // An unknown key and a variable of the wrong type are both refused with false; MaxZoom is a
    // real row and skin an integer.
    EXPECT_FALSE(meridal::BindSetting(nullptr, "NoSuchKey", &skin));
    EXPECT_FALSE(meridal::BindSetting(nullptr, "MaxZoom", &skin)) << "type must match";
    FilesSandbox::Write(Ini(), "[SettingsMERIDAL]\nSkin=4\nMaxZoom=100\nMachineModel=MDX 40\n"
                               "[PowerOptions]\nEnableSystemSleep=1\n");
    ReadINI();
    EXPECT_EQ(skin, 4);
    EXPECT_TRUE(sleep);
    // The file says 100, so the bound variable receives the value after limiting and not the
    // number as written.
    EXPECT_EQ(zoom, 4000);
    EXPECT_STREQ(machine, "MDX 40");
    skin = 2;
    WriteINI();
    EXPECT_EQ(GetInt_INI("Skin", 0), 2);
}

// Two keys feed the one variable Stencil_Tickness. With 6 in [PCBStencil] alone it becomes 6; once
// [Stencil] gives 5 as well, 5 wins. The write then puts 5 under both keys, so they agree from
// there on.
TEST_F(SettingsRowsTest, StencilThicknessSharesTwoKeysAndTheStencilSectionWins) {
    FilesSandbox::Write(Ini(), "[PCBStencil]\nThickness=6\n");
    ReadINI();
    EXPECT_EQ(Stencil_Tickness, 6.0) << "the board block alone";
    Clean();
    FilesSandbox::Forget();
    FilesSandbox::Write(Ini(), "[PCBStencil]\nThickness=6\n[Stencil]\nTickness[mil]=5\n");
    ReadINI();
    EXPECT_EQ(Stencil_Tickness, 5.0);
    WriteINI();
    EXPECT_EQ(GetDouble_INI("PCBStencil", "Thickness", 0.0), 5.0);
    EXPECT_EQ(GetDouble_INI("Stencil", "Tickness[mil]", 0.0), 5.0);
}

TEST_F(SettingsRowsTest, HooksRunAtTheirPlaces) {
    // Each hook appends its name, so this list shows the order in which ReadINI runs them. That
    // order is the rule being checked; the order of the assignments below has no bearing on it.
    std::vector<std::string> calls;
    auto& h = meridal::GetSettingsHooks();
    h.readDataMatrixQR = [&] { calls.push_back("qr"); };
    h.loadPrintSettings = [&] { calls.push_back("print"); };
    h.loadCloningSettings = [&] { calls.push_back("clone"); };
    h.readGCodeSettings = [&] { calls.push_back("gcode"); };
    h.initDoubleFormatSetupMaxRate = [&] { calls.push_back("maxrate"); };
    h.showConfigProfile = [&](const char* p) { calls.push_back(std::string("profile ") + p); };
    h.readDXFColors = [&] { calls.push_back("dxf"); };
    h.updateDeskOffsetYTop = [&] { calls.push_back("desktop"); };
    ReadINI();
    // No test file names a profile here, and the profile hook is still called, with Default.mpf.
    EXPECT_EQ(calls, (std::vector<std::string>{"print", "dxf", "qr", "clone", "gcode", "maxrate",
                                               "profile Default.mpf", "desktop"}));
}

TEST_F(SettingsRowsTest, DeskExtentsFollowTheDeskRows) {
    auto& m = meridal::GetDeskMargins();
    // GetDeskMargins returns a reference to shared state, so all margins are cleared before two of
    // them are set.
    m = {};
    m.left = 0.5;
    m.right = 0.25;
    FilesSandbox::Write(Ini(), "[SettingsMERIDAL]\nDeskWidth[in]=10\nDeskHeight[in]=8\n"
                               "MachineResolution[DPI]=20000\nRaster[DPI]=2000\n");
    ReadINI();
    const DRAW_INFO_STRUCT& d = DIS;
    // Raster[DPI] is forced from 2000 to 1000, and the pixel sizes use the forced value. The width
    // is 10 + 0.5 + 0.25 = 10.75 inches, which makes 10750 pixels. The height has no margins and
    // stays 8 inches, which at the machine resolution of 20000 makes 160000 steps.
    EXPECT_EQ(d.DPI, 1000.0);
    EXPECT_EQ(d.DeskWidth, 10.75);
    EXPECT_EQ(d.DeskHeight, 8.0);
    EXPECT_EQ(d.DeskHeightSteps, 160000);
    EXPECT_EQ(d.DeskWidthPx, 10750.0);
    EXPECT_EQ(d.ToolWidth, 8.0);
}

// The hook accepts only "de", so the "xx" in the file is read as an empty text. With translation
// off the write leaves the old "xx" in the file rather than storing that empty text; with
// translation on it stores the current language.
TEST_F(SettingsRowsTest, LanguageIsWrittenOnlyWithTranslationOn) {
    auto& h = meridal::GetSettingsHooks();
    h.isSupportedLanguage = [](const char* code) { return std::strcmp(code, "de") == 0; };
    FilesSandbox::Write(Ini(), "[SettingsMERIDAL]\nLanguage=xx\n");
    ReadINI();
    EXPECT_EQ(SettingText(nullptr, "Language"), "");
    h.translationEnabled = [] { return false; };
    WriteINI();
    char buf[16];
    GetString_INI("Language", buf, sizeof buf, "");
    EXPECT_STREQ(buf, "xx");
    h.translationEnabled = [] { return true; };
    h.currentLanguage = [] { return std::string("de"); };
    WriteINI();
    GetString_INI("Language", buf, sizeof buf, "");
    EXPECT_STREQ(buf, "de");
}

TEST_F(SettingsRowsTest, AnUnwritableSettingsFileIsLoggedAndTheWriteCompletes) {
    meridal::test::LogCapture log;
    ReadINI();
    const std::string ini = Ini();
    FilesSandbox::Write(ini, "[SettingsMERIDAL]\nSkin=1\n");
    // Both the folder and the file lose their write permission, because a read-only file can still
    // be replaced through a writable folder.
    chmod(box.Program().c_str(), 0500);
    chmod(ini.c_str(), 0400);
    WriteINI();
    // The permissions are restored before any check or skip can leave the test, so that the
    // sandbox can be used and removed again.
    chmod(box.Program().c_str(), 0755);
    chmod(ini.c_str(), 0600);
    // Permission bits do not hold back the super-user, whose write succeeds, so the checks below
    // would not apply.
    if (geteuid() == 0)
        GTEST_SKIP() << "the super-user writes anyway";
    EXPECT_NE(log.Text().find(ini), std::string::npos);
    EXPECT_EQ(GetInt_INI("Skin", 0), 1) << "the old file stays whole";
}

TEST_F(SettingsRowsTest, ASettingsPathThatCannotBeWrittenIsLoggedEvenForTheSuperUser) {
    // A folder where the file should be refuses the write to every user.
    meridal::test::LogCapture log;
    ReadINI();
    const std::string ini = Ini();
    // A file of this name would make mkdir fail. The result is ignored because there may be no
    // file to remove.
    std::remove(ini.c_str());
    ASSERT_EQ(mkdir(ini.c_str(), 0700), 0);
    WriteINI();
    EXPECT_NE(log.Text().find(ini), std::string::npos);
    rmdir(ini.c_str());
}

} // namespace

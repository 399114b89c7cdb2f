// The board job block: reading with its ceilings and defaults, writing, and
// the profile saves of the settings dialog.
#include <cstring>
#include <string>

#include "foundation/ColorMap.h"
#include "foundation/ConfigProfiles.h"
#include "appcore/BoardJobSettings.h"
#include "tests/appcore/CoreFixture.h"

using meridal::test::FilesSandbox;

namespace {

// Runs each test from the built-in configuration with a fixed rapid height and a profile path
// inside the sandbox. The job settings are process-wide globals, so the destructor puts back the
// configuration, the rapid height and the profile hooks; otherwise a test would start from the
// values of the one before it.
class BoardJobSettingsTest : public meridal::test::CoreTest {
protected:
    BoardJobSettingsTest() {
        SetDefaultConfig();
        // In machine steps: 1500 is 0.15 in at 10000 steps per inch.
        HomeZ_position = 1500;
        Stencil_Tickness = 4.0;
        profile = box.Root() + "/p.mpf";
    }
    ~BoardJobSettingsTest() override {
        SetDefaultConfig();
        HomeZ_position = 1500;
        meridal::GetConfigProfileHooks() = {};
    }
    std::string profile;
};

TEST_F(BoardJobSettingsTest, ReadingAppliesCeilingsAndDefaults) {
    // Differs from the default of 0.08 on purpose, to show which of the two the reader falls back
    // on when the key is missing.
    cnc_PenetrationDepth[1] = 0.5;
    FilesSandbox::Write(profile, "[PCBRoute]\nFeedRate=300\nPlungeRate=500\nPeckRoute=1\n"
                                 "PeckStep=0.01\n[PCBDrill]\nG82_DWELL[s]=0.0005\n"
                                 "[PCBCut]\nPeckCut=1\nPeckStep=0.02\n");
    ReadPCBCNCSettings(profile.c_str());
    // 300 and 500 both lie above the ceiling and are cut to 240.
    EXPECT_EQ(cnc_FeedRate[0], 240.0);
    EXPECT_EQ(cnc_PlungeRate[0], 240.0);
    // PeckRoute=1 in the file is not taken over: the flag and its step both read as 0.
    EXPECT_EQ(cnc_PeckRoute, 0);
    EXPECT_EQ(cnc_PeckRouteStep, 0.0);
    // The cut keeps its passes: a board outline is cut through in steps.
    EXPECT_TRUE(cnc_PeckCut);
    EXPECT_EQ(cnc_PeckCutStep, 0.02);
    // A dwell of 0.0005 s is too short to count and becomes 0; the 7 s of the second file is cut
    // to 5.
    EXPECT_EQ(cnc_Drill_DWELL, 0.0);
    EXPECT_EQ(cnc_PenetrationDepth[1], 0.08) << "built-in default, not the current value";
    EXPECT_EQ(HomeZ_position, 1500) << "no Global section keeps the rapid height";

    FilesSandbox::Write(profile, "[Global]\nRapidHeight=0.2\n[PCBDrill]\nG82_DWELL[s]=7\n");
    ReadPCBCNCSettings(profile.c_str());
    // 0.2 in times 10000 steps per inch.
    EXPECT_EQ(HomeZ_position, 2000);
    EXPECT_EQ(cnc_Drill_DWELL, 5.0);
}

TEST_F(BoardJobSettingsTest, RapidHeightsBelowTheSurfaceAreRaised) {
    FilesSandbox::Write(profile, "[Global]\nRapidHeight=-1\n[PCBCut]\nRapidHeight=-1\n"
                                 "[PCBRoute]\nRapidHeight=99\n[PCBRubout]\nRapidHeight=junk\n");
    ReadPCBCNCSettings(profile.c_str());
    EXPECT_EQ(HomeZ_position, 1) << "0.0001 in at 10000 steps per inch";
    // The lower limit is just above zero, so -1 becomes 0.0001, and so does "junk", which holds no
    // number. 99 is cut to 5.0. Index 1 has no section in this file and gets the default 0.15, so
    // a missing key and an unreadable one end differently.
    EXPECT_EQ(cnc_RapidHeight[2], 0.0001);
    EXPECT_EQ(cnc_RapidHeight[0], 5.0);
    EXPECT_EQ(cnc_RapidHeight[3], 0.0001);
    EXPECT_EQ(cnc_RapidHeight[1], 0.15);
}

TEST_F(BoardJobSettingsTest, WrittenBlockReadsBackAndKeepsOtherKeys) {
    FilesSandbox::Write(profile, "[PCBCut]\nMine=1\n");
    cnc_FeedRate[2] = 12.5;
    cnc_SpindleDrillRPM[1] = 45000;
    cnc_Drill_DWELL = 1.5;
    Stencil_Tickness = 5;
    HomeZ_position = 1234;
    SavePCBCNCSettings(profile.c_str());
    const std::string text = FilesSandbox::Read(profile);
    // 1234 steps divided by 10000 steps per inch, written with six decimals.
    EXPECT_NE(text.find("RapidHeight=0.123400"), std::string::npos);
    EXPECT_NE(text.find("Mine=1"), std::string::npos);
    EXPECT_NE(text.find("[PCBDrill]"), std::string::npos);
    EXPECT_NE(text.find("SpindleRPM=45000.000000"), std::string::npos);
    EXPECT_NE(text.find("PeckStencil=0"), std::string::npos);
    // Back to the defaults before reading, so that the values checked below have to come from the
    // file.
    SetDefaultConfig();
    Stencil_Tickness = 4;
    ReadPCBCNCSettings(profile.c_str());
    EXPECT_EQ(cnc_FeedRate[2], 12.5);
    EXPECT_EQ(cnc_SpindleDrillRPM[1], 45000.0);
    EXPECT_EQ(cnc_Drill_DWELL, 1.5);
    EXPECT_EQ(Stencil_Tickness, 5.0);
    EXPECT_EQ(HomeZ_position, 1234);
}

TEST_F(BoardJobSettingsTest, SavingAProfileByComboText) {
    std::vector<std::string> shown;
    meridal::GetConfigProfileHooks().setConfigProfile = [&](const char* n) { shown.push_back(n); };
    EXPECT_FALSE(SaveCurrentConfigProfile(""));
    // The colon is replaced by a dash and the extension is added; the hook and the current profile
    // name both receive this file name, not the typed text.
    ASSERT_TRUE(SaveCurrentConfigProfile("my:prof"));
    char path[512];
    MakeFullPathName_Ex(path, sizeof path, "my-prof.mpf");
    EXPECT_EQ(IsFileNameExist(path), 1);
    EXPECT_STREQ(szCurrentConfigProfile, "my-prof.mpf");
    EXPECT_EQ(shown, (std::vector<std::string>{"my-prof.mpf"}));
    // A profile loads back through the profile layer.
    meridal::GetConfigProfileHooks().readPCBCNCSettings = [](const char* p) {
        ReadPCBCNCSettings(p);
    };
    // Changed after the save, so the 15.0 below can only come from the loaded profile.
    cnc_FeedRate[0] = 1;
    EXPECT_TRUE(LoadConfigProfiles("my-prof.mpf"));
    EXPECT_EQ(cnc_FeedRate[0], 15.0);
}

TEST_F(BoardJobSettingsTest, SavingAColourProfile) {
    EXPECT_FALSE(SaveColorMapProfile(""));
    SetDefaultColorMap();
    color_map[0].color = 0x102030;
    ASSERT_TRUE(SaveColorMapProfile("Dark"));
    EXPECT_STREQ(szCurrentColorProfile, "Dark");
    char path[512];
    MakeFullPathName_Ex(path, sizeof path, "Dark.cpf");
    // Drops the changed colour from memory, so that the comparison proves it went through the
    // file.
    SetDefaultColorMap();
    LoadColorMap_Ex(path);
    EXPECT_EQ(color_map[0].color, 0x102030u);
    SetDefaultColorMap();
    // The fixture does not restore the profile name, so the test does it here.
    std::strcpy(szCurrentColorProfile, "Default.cpf");
}

} // namespace

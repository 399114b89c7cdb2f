// The export dialog's rules without a window: HPGL lists, names, extension,
// offsets and the choice and checks of the export folder.

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include <sys/stat.h>

#include "foundation/Settings.h"
#include "gcodegen/ProgramFiles.h"
#include "appcore/SettingsRows.h"
#include "output/OutputSettings.h"
#include "platform/Folders.h"
#include "tests/foundation/FilesSandbox.h"

namespace meridal::test {
namespace {

TEST(HPGLListsTest, ResolutionRowIsTheLastWithinOneUnit) {
    struct Case {
        double units;
        const char* text;
    };
    const Case cases[] = {
        {1016.3, "0.025 mm"}, {1016, "0.025 mm"}, {1000, "1.0 mil"}, {1000.9, "1.0 mil"},
        {25400, "0.001 mm"},  {5, "1.0 mil"},     {3000, "1.0 mil"}, {1e7 + 0.5, "0.0001 mil"},
    };
    for (const Case& c : cases)
        EXPECT_STREQ(cblt_HPGL_Res[HPGL_ResRow(c.units)].text, c.text) << c.units;
    EXPECT_EQ(HPGL_ResOfRow(5, 7), 1016);
    EXPECT_EQ(HPGL_ResOfRow(-1, 7), 7);
    EXPECT_EQ(HPGL_ResOfRow(9, 7), 7);
}

TEST(HPGLListsTest, DrillFormatRowByFlagWord) {
    EXPECT_EQ(HPGL_DrillFormatRow(0x8000000), 0);
    EXPECT_EQ(HPGL_DrillFormatRow(0x40000000), 5);
    EXPECT_EQ(HPGL_DrillFormatRow(0x10000000), 8);
    EXPECT_EQ(HPGL_DrillFormatRow(0x1234), 0);
    EXPECT_EQ(HPGL_DrillFormatOfRow(3, 1), 0x100000u);
    EXPECT_EQ(HPGL_DrillFormatOfRow(-1, 1), 1u);
    EXPECT_EQ(HPGL_DrillFormatOfRow(9, 1), 1u);
}

TEST(ExportNamesTest, ExtensionIsTrimmedUndottedAndCleaned) {
    const std::pair<const char*, const char*> cases[] = {
        {". NC ", "NC"},
        {".GNC", "GNC"},
        {"  .G", "G"},
        {"TXT", "TXT"},
        {"..x", ".x"},
        {".a/b*", "a~b~"},
        {".", ""},
        {"   ", ""},
        {".0123456789012345678901234567890123456789", "0123456789012345678901234567890"},
    };
    for (const auto& [typed, stored] : cases)
        EXPECT_EQ(ExportExtension(typed), stored) << typed;
}

TEST(ExportNamesTest, ProjectNameWithoutFolderAndExtension) {
    std::string name = "kept";
    EXPECT_FALSE(ExportNameFromProject("", &name));
    EXPECT_FALSE(ExportNameFromProject("/work/", &name));
    EXPECT_EQ(name, "kept");
    EXPECT_TRUE(ExportNameFromProject("/work/Merid.MDJ", &name));
    EXPECT_EQ(name, ""); // the untitled project
    EXPECT_TRUE(ExportNameFromProject("/work/v1.2/my board.MDJ", &name));
    EXPECT_EQ(name, "my board");
    EXPECT_TRUE(ExportNameFromProject("/work/a?b.MDJ", &name));
    EXPECT_EQ(name, "a~b");
}

TEST(ExportNamesTest, OffsetsReadTheLeadingNumber) {
    EXPECT_EQ(ReadOffset("12abc", false), 12);
    EXPECT_EQ(ReadOffset("garbage", false), 0);
    EXPECT_EQ(ReadOffset("", false), 0);
    EXPECT_EQ(ReadOffset(" -0.5", false), -0.5);
    EXPECT_DOUBLE_EQ(ReadOffset("25.4", true), 1.0);
    EXPECT_EQ(OffsetText(0.5, false), "0.50000");
    EXPECT_EQ(OffsetText(0.5, true), "12.70000");
}

class ExportFolderTest : public ::testing::Test {
protected:
    void SetUp() override { ActiveUAC = 0; }
    void TearDown() override { ActiveUAC = 0; }
    // A folder that exists but takes no file, for root as well: the write
    // probe's name is taken by a folder.
    std::string ReadOnlyFolder(const std::string& name) {
        const std::string f = box.Root() + "/" + name;
        mkdir(f.c_str(), 0755);
        mkdir((f + "/testtest.WRTST").c_str(), 0755);
        return f;
    }
    FilesSandbox box;
};

TEST_F(ExportFolderTest, UsableStoredFolderStays) {
    const std::string f = box.Root() + "/out";
    mkdir(f.c_str(), 0755);
    EXPECT_EQ(ChooseExportFolder(f), f);
}

TEST_F(ExportFolderTest, ReadOnlyStoredFolderGoesToExportInTheProgramFolder) {
    EXPECT_EQ(ChooseExportFolder(ReadOnlyFolder("ro")), box.Program() + "/Export");
    EXPECT_TRUE(IsValidPath((box.Program() + "/Export").c_str()));
    EXPECT_EQ(ChooseExportFolder(""), box.Program() + "/Export");
}

TEST_F(ExportFolderTest, ReadOnlyProgramFolderFallsBackToTheDataFolder) {
    FilesSandbox::Write(box.Root() + "/file", "x");
    box.SetProgram(box.Root() + "/file/bin"); // no folder can be made there, even by root
    const std::string chosen = ChooseExportFolder(ReadOnlyFolder("ro"));
    EXPECT_EQ(chosen, box.DataFolder() + "/Export");
    EXPECT_TRUE(IsValidPath(chosen.c_str()));
}

TEST_F(ExportFolderTest, PerUserModeRefusesSystemFolders) {
    const std::string sys = box.Root() + "/usr/share/out";
    [[maybe_unused]] int r = std::system(("mkdir -p '" + sys + "'").c_str());
    platform::SetSystemPrefixes({box.Root() + "/usr"});
    EXPECT_TRUE(IsExportFolderAccepted(sys));
    ActiveUAC = 1;
    EXPECT_FALSE(IsExportFolderAccepted(sys));
    // The data folder is the writable program folder here.
    EXPECT_EQ(ChooseExportFolder(sys), box.Program() + "/Export");
}

TEST_F(ExportFolderTest, LongPathsAreKeptWholeOrRefusedNeverCut) {
    // A real folder deeper than 260 characters is accepted and kept.
    std::string deep = box.Root();
    while (deep.size() < 400)
        deep += "/abcdefghijklmnopqrstuvwxyz0123456789";
    [[maybe_unused]] int r = std::system(("mkdir -p '" + deep + "'").c_str());
    EXPECT_TRUE(IsExportFolderAccepted(deep));
    EXPECT_EQ(ChooseExportFolder(deep), deep);
    EXPECT_EQ(CheckExportFolder(deep), ExportFolderState::Ok);
    // A text that fills the whole setting may be a cut path: never used.
    const std::string full(sizeof szLiteOutputPath - 1, 'a');
    EXPECT_FALSE(IsExportFolderAccepted(full));
    EXPECT_EQ(CheckExportFolder(full), ExportFolderState::Invalid);
    EXPECT_EQ(ChooseExportFolder(full), box.Program() + "/Export");
}

TEST_F(ExportFolderTest, FolderChecks) {
    EXPECT_FALSE(IsExportFolderAccepted(""));
    EXPECT_FALSE(IsExportFolderAccepted(box.Root() + "/missing"));
    EXPECT_TRUE(IsExportFolderAccepted(box.Root()));
    EXPECT_EQ(CheckExportFolder(""), ExportFolderState::Invalid);
    // One missing level is made.
    EXPECT_EQ(CheckExportFolder(box.Root() + "/new"), ExportFolderState::Ok);
    EXPECT_TRUE(IsValidPath((box.Root() + "/new").c_str()));
    EXPECT_EQ(CheckExportFolder(box.Root() + "/a/b/c"), ExportFolderState::Invalid);
    EXPECT_EQ(CheckExportFolder(ReadOnlyFolder("ro")), ExportFolderState::ReadOnly);
}

// The job offset of the dialog comes from the settings file and goes back
// to it unchanged; a value no number reads as 0, one too large for a double
// keeps the built-in 0.
TEST(OutputOffsetSettingsTest, OffsetsRoundTripThroughTheSettingsFile) {
    FilesSandbox box;
    struct Case {
        const char* stored;
        double read;
    } cases[] = {{"0.5", 0.5}, {"-1.25", -1.25}, {"garbage", 0}, {"", 0}, {"1e999", 0}};
    for (const Case& c : cases) {
        ResetSettingsRows();
        BindOutputSettings();
        FilesSandbox::Write(GetFileNameINI(), std::string("[SettingsMERIDAL]\nOriginX=") +
                                                  c.stored + "\nOriginY=" + c.stored + "\n");
        ReadINI();
        EXPECT_DOUBLE_EQ(Gcode_LS_offset_X_inch, c.read) << c.stored;
        EXPECT_DOUBLE_EQ(Gcode_LS_offset_Y_inch, c.read) << c.stored;
        WriteINI();
        EXPECT_DOUBLE_EQ(GetDouble_INI("OriginX", -7), c.read) << c.stored;
        EXPECT_DOUBLE_EQ(GetDouble_INI("OriginY", -7), c.read) << c.stored;
    }
    // What the dialog's Export stored is what the close keeps.
    Gcode_LS_offset_X_inch = 0.75;
    WriteINI();
    EXPECT_DOUBLE_EQ(GetDouble_INI("OriginX", -7), 0.75);
    ResetSettingsRows();
    Gcode_LS_offset_X_inch = Gcode_LS_offset_Y_inch = 0;
}

} // namespace
} // namespace meridal::test

// Configuration profiles: listing, name test, loading by name.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "foundation/ConfigProfiles.h"
#include "foundation/Settings.h"
#include "tests/foundation/FilesSandbox.h"

using meridal::test::FilesSandbox;

namespace {

class ConfigProfilesTest : public ::testing::Test {
protected:
    // The hooks record what a load reports: the full path for reading the settings, the bare file
    // name for display.
    void SetUp() override {
        std::strcpy(szCurrentConfigProfile, "Default.mpf");
        auto& hooks = meridal::GetConfigProfileHooks();
        hooks.readPCBCNCSettings = [this](const char* p) { read.push_back(p); };
        hooks.setConfigProfile = [this](const char* n) { shown.push_back(n); };
    }
    void TearDown() override {
        // The hooks capture this fixture, so they must be gone before it is destroyed; a later
        // load would otherwise call into a dead object.
        meridal::GetConfigProfileHooks() = {};
        std::strcpy(szCurrentConfigProfile, "Default.mpf");
    }
    // Goes through MakeFullPathName_Ex, so the test files land where the loader looks for a name
    // without a folder.
    std::string Data(const char* name) {
        char buf[512];
        MakeFullPathName_Ex(buf, sizeof buf, name);
        return buf;
    }
    FilesSandbox box;
    std::vector<std::string> read, shown;
};

TEST_F(ConfigProfilesTest, NameTest) {
    // The extension counts without case, but a name must stand before it: nothing between a slash
    // or colon and .mpf is refused.
    struct Case {
        const char* text;
        bool profile;
    } cases[] = {
        {"Mill.mpf", true},  {"Mill.MPF", true}, {"dir/Mill.mpf", true}, {".mpf", false},
        {"dir/.mpf", false}, {"Mill.", false},   {"Mill", false},        {"Mill.cpf", false},
        {"", false},         {"a:.mpf", false},  {"x.mpf.bak", false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(IsConfigProfilesFileName(c.text), c.profile) << c.text;
}

TEST_F(ConfigProfilesTest, ListingHoldsOnlyProfileFiles) {
    EXPECT_TRUE(meridal::ListConfigProfiles().empty());
    FilesSandbox::Write(Data("B.mpf"), "[Global]\n");
    FilesSandbox::Write(Data("A.mpf"), "[Global]\n");
    FilesSandbox::Write(Data("C.cpf"), "");
    // A folder with a profile's extension must not be listed.
    MakeDir(Data("D.mpf").c_str());
    auto names = meridal::ListConfigProfiles();
    // Makes the comparison independent of the listing's order; index 1 below relies on it.
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"A.mpf", "B.mpf"}));
    EXPECT_EQ(meridal::FindConfigProfile(names, "b.MPF"), 1);
    EXPECT_EQ(meridal::FindConfigProfile(names, "Z.mpf"), -1);
}

TEST_F(ConfigProfilesTest, LoadingByNameAndByComboText) {
    FilesSandbox::Write(Data("Mill.mpf"), "[Global]\nRapidHeight=0.2\n");
    EXPECT_FALSE(LoadConfigProfiles("Missing.mpf"));
    EXPECT_FALSE(LoadConfigProfiles(""));
    // A failed load changes nothing: the current name stays and no hook runs.
    EXPECT_STREQ(szCurrentConfigProfile, "Default.mpf");
    EXPECT_TRUE(read.empty());

    EXPECT_TRUE(LoadConfigProfilesText("Mill"));
    EXPECT_STREQ(szCurrentConfigProfile, "Mill.mpf");
    ASSERT_EQ(read.size(), 1u);
    EXPECT_EQ(read[0], Data("Mill.mpf"));
    EXPECT_EQ(shown, (std::vector<std::string>{"Mill.mpf"}));
    // No Mill.txt was written; the load succeeds because the given extension gives way to .mpf.
    EXPECT_TRUE(LoadConfigProfilesText("Mill.txt"));
    EXPECT_FALSE(LoadConfigProfilesText(""));
}

TEST_F(ConfigProfilesTest, LongNamesAreStoredCut) {
    const std::string name = std::string(70, 'p') + ".mpf";
    FilesSandbox::Write(Data(name.c_str()), "");
    EXPECT_TRUE(LoadConfigProfiles(name.c_str()));
    // The file is found by all 74 characters; only the stored name is cut to 63.
    EXPECT_EQ(std::string(szCurrentConfigProfile), name.substr(0, 63));
}

} // namespace

// The import wizard's rules without its window: the profile it selects, the
// folder it starts in, when "Next" may be pressed and what finishing it
// leaves in the settings.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "importui/GerberBrowser.h"
#include "importui/ImportWizard.h"
#include "project/ImportCommands.h"
#include "project/ProjectCommands.h"
#include "foundation/Settings.h"
#include "tests/foundation/FilesSandbox.h"

namespace import_wizard_test {

namespace fs = std::filesystem;

// Where the program looks for profiles (the sandbox's program folder).
std::string DataFolder() {
    char probe[512] = {};
    MakeFullPathName_Ex(probe, sizeof probe, "probe");
    return fs::path(probe).parent_path().string();
}
using meridal::test::FilesSandbox;

class ImportWizard : public ::testing::Test {
protected:
    void SetUp() override {
        szGerberBrowserPath[0] = 0;
        szProjectFolder[0] = 0;
        szLastGerberImportProfile[0] = 0;
        fWizardDualLayers = true;
    }
    void TearDown() override { SetUp(); }
    FilesSandbox box;
};

TEST_F(ImportWizard, ProfileSelectionFallsBackToDefaultThenTheFirst) {
    const std::vector<std::string> withDefault = {"Altium", "Default", "KiCad"};
    const std::vector<std::string> without = {"Zuken", "Altium", "KiCad"};
    struct Case {
        const std::vector<std::string>* names;
        const char* wanted;
        int row;
    } cases[] = {
        {&withDefault, "KiCad", 2},
        {&withDefault, "kicad", 2}, // letter case ignored
        {&withDefault, "Eagle", 1}, // not listed: "Default"
        {&withDefault, "", 1},
        {&without, "Eagle", 0}, // no "Default" either: the first listed
        {&without, "ALTIUM", 1},
    };
    for (const Case& c : cases)
        EXPECT_EQ(meridal::WizardProfileSelection(*c.names, c.wanted), c.row) << c.wanted;
    EXPECT_EQ(meridal::WizardProfileSelection({}, "Default"), -1);
}

TEST_F(ImportWizard, ProfileNamesOf128CharactersOrMoreAreNotListed) {
    const std::string data = DataFolder();
    fs::create_directories(data);
    const std::string longest(127, 'p'), tooLong(128, 'q');
    for (const std::string& name : {longest, tooLong, std::string("Default"), std::string(200, 'r')})
        std::ofstream(data + "/" + name + ".CGIC") << "[GerberImport]\n";
    fs::create_directories(data + "/Folder.CGIC"); // a folder is no profile
    std::ofstream(data + "/notes.txt") << "x";
    EXPECT_EQ(meridal::WizardProfileNames(), (std::vector<std::string>{"Default", longest}));
}

TEST_F(ImportWizard, StartFolderTakesTheOpenFolderWhenTheImportFolderIsEmpty) {
    std::snprintf(szProjectFolder, sizeof szProjectFolder, "%s", "/boards/open");
    EXPECT_EQ(meridal::WizardStartFolder(), "/boards/open");
    EXPECT_STREQ(szGerberBrowserPath, "/boards/open") << "kept for the browser, even on cancel";
    std::snprintf(szProjectFolder, sizeof szProjectFolder, "%s", "/elsewhere");
    EXPECT_EQ(meridal::WizardStartFolder(), "/boards/open");

    // A longer open folder is cut to what the import folder keeps.
    szGerberBrowserPath[0] = 0;
    const std::string deep = "/" + std::string(259, 'd');
    std::snprintf(szProjectFolder, sizeof szProjectFolder, "%s", deep.c_str());
    EXPECT_EQ(meridal::WizardStartFolder(), deep.substr(0, 259));
}

TEST_F(ImportWizard, NextOnTheFolderPageNeedsAnExistingFolder) {
    const std::string folder = box.Root() + "/boards";
    fs::create_directories(folder);
    std::ofstream(folder + "/top.gtl") << "G04*";
    struct Case {
        int page;
        std::string text;
        bool enabled;
    } cases[] = {
        {0, folder, true},
        {0, folder + "/", true},
        {0, folder + "/top.gtl", false},
        {0, folder + "/missing", false},
        {0, "", false},
        // Only the first 259 characters count: a folder name hidden past
        // them does not make the text valid.
        {0, folder + std::string(300, '/') + "x", true},
        {1, "", true},
        {3, folder + "/top.gtl", true},
    };
    for (const Case& c : cases)
        EXPECT_EQ(meridal::WizardNextEnabled(c.page, c.text), c.enabled)
            << c.page << " " << c.text.substr(0, 80);
}

TEST_F(ImportWizard, FinishingGivesTheModeWordAndStoresTheAnswers) {
    struct Case {
        const char* kept; // the profile name from before
        bool selected;
        const char* profile;
        bool single;
        int mode;
        const char* storedProfile;
    } cases[] = {
        {"", true, "KiCad", true, 3, "KiCad"},
        {"", false, "", true, 2, ""},
        {"Altium", false, "", false, 1, "Altium"}, // a name kept from before counts
        {"", false, "", false, 0, ""},
        {"Altium", true, "Eagle", false, 1, "Eagle"},
    };
    for (const Case& c : cases) {
        std::snprintf(szLastGerberImportProfile, sizeof szLastGerberImportProfile, "%s", c.kept);
        fWizardDualLayers = c.single; // the opposite of the answer
        meridal::WizardAnswers a;
        a.profileSelected = c.selected;
        a.profile = c.profile;
        a.folder = "/boards/job/";
        a.singleLayer = c.single;
        EXPECT_EQ(meridal::GetValues(a), c.mode) << c.profile << c.single;
        EXPECT_STREQ(szLastGerberImportProfile, c.storedProfile);
        EXPECT_EQ(fWizardDualLayers, !c.single);
        EXPECT_STREQ(szGerberBrowserPath, "/boards/job/") << "the folder as it was listed";
    }
    // Over-long answers are cut to what the settings keep.
    meridal::WizardAnswers a;
    a.profileSelected = true;
    a.profile = std::string(200, 'n');
    a.folder = "/" + std::string(400, 'f');
    meridal::GetValues(a);
    EXPECT_EQ(std::string(szLastGerberImportProfile), a.profile.substr(0, 127));
    EXPECT_EQ(std::string(szGerberBrowserPath), a.folder.substr(0, 259));
}

} // namespace import_wizard_test

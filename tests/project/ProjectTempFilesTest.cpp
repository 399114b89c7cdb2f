// What project loads and saves leave behind: the source names a re-save
// records, the folders of the private temporary folder, and the temporary
// file of a save that was killed.

#include <dirent.h>

#include <string>
#include <vector>

#include "foundation/Files.h"
#include "project/EmbeddedFiles.h"
#include "project/ProjectCompare.h"
#include "tests/foundation/KilledSave.h"
#include "tests/project/DeskFixture.h"

using namespace meridal;
using namespace meridal::test;

namespace {

// The folders a project operation made in the private temporary folder.
std::vector<std::string> ProjectFolders() {
    char base[512];
    if (!__GetTempPath_Ex(base, sizeof base, nullptr))
        return {};
    return TempFilesIn(base, [](const std::string& name) {
        return name.size() > 1 && name[0] == '~' && name.rfind("~Undo", 0) != 0;
    });
}

class ProjectTempFiles : public DeskFixture {
protected:
    bool Load(const std::string& path) {
        EmptyProjectDesk();
        ResetDrillToolTable();
        return LoadProject_Ex3(path.c_str(), false);
    }
};

TEST_F(ProjectTempFiles, ReSavingKeepsTheSourceNamesTheProjectWasLoadedWith) {
    const std::string top = Path("top.gbr");
    const std::string drill = Path("holes.drl");
    AddGerber("top.gbr");
    AddDrill("holes.drl");
    ASSERT_TRUE(SaveProject_Ex2(Path("first.MDJ").c_str(), false));
    ASSERT_TRUE(Load(Path("first.MDJ")));
    ASSERT_TRUE(SaveProject_Ex2(Path("second.MDJ").c_str(), false));
    ASSERT_TRUE(Load(Path("second.MDJ")));
    ASSERT_TRUE(SaveProject_Ex2(Path("third.MDJ").c_str(), false));

    const std::string second = FilesSandbox::Read(Path("second.MDJ"));
    const std::string third = FilesSandbox::Read(Path("third.MDJ"));
    // Two saves of one loaded project hold the same fields...
    std::string where;
    EXPECT_TRUE(CompareProjectImages(reinterpret_cast<const uint8_t*>(second.data()),
                                     static_cast<uint32_t>(second.size()),
                                     reinterpret_cast<const uint8_t*>(third.data()),
                                     static_cast<uint32_t>(third.size()), &where))
        << where;
    // ...and record the user's files, not their copies in the temporary folder.
    char temp[512];
    ASSERT_TRUE(__GetTempPath_Ex(temp, sizeof temp, nullptr));
    EXPECT_EQ(second.find(temp), std::string::npos);
    for (const std::string& source : {top, drill})
        EXPECT_NE(second.find(source), std::string::npos) << source;
    // The copy loads whole again.
    ASSERT_TRUE(Load(Path("third.MDJ")));
    EXPECT_EQ(cncObjs_Items, 2);
}

TEST_F(ProjectTempFiles, LoadAndSaveFoldersDoNotPileUp) {
    AddGerber("top.gbr");
    AddDrill("holes.drl");
    const std::string path = Path("p.MDJ");
    ASSERT_TRUE(SaveProject_Ex2(path.c_str(), false));
    for (int i = 0; i < 6; ++i) {
        ASSERT_TRUE(Load(path));
        ASSERT_TRUE(SaveProject_Ex2(path.c_str(), false));
        ASSERT_TRUE(SaveProject_Ex2(Path("copy.MDJ").c_str(), false));
    }
    // Only the folder the placements on the desk were loaded from is left.
    EXPECT_EQ(ProjectFolders().size(), 1u);
    EXPECT_EQ(LoadFolderCount(), 1);
    // A desk emptied and a failed load leave none.
    EmptyProjectDesk();
    FilesSandbox::Write(Path("bad.MDJ"), "not a project");
    EXPECT_FALSE(Load(Path("bad.MDJ")));
    EXPECT_TRUE(ProjectFolders().empty());
    // At exit the whole private folder goes.
    ASSERT_TRUE(Load(path));
    ClearTempFiles_Ex1();
    EXPECT_TRUE(ProjectFolders().empty());
}

TEST_F(ProjectTempFiles, AKilledSaveLeavesTheOldProjectAndTheNextSaveClearsItsFile) {
    // Large enough that a kill often lands between writing and renaming.
    auto bytes = [](int n) {
        std::string s = "project " + std::to_string(n) + "\n";
        s.resize(256 << 10, static_cast<char>('A' + n % 26));
        return s;
    };
    const std::string path = Path("killed.MDJ");
    KilledSaveCase c;
    c.save = [&](int n) {
        const std::string b = bytes(n);
        return WriteProjectFile(path.c_str(), b.data(), b.size(), nullptr, 0);
    };
    c.whole = [&] {
        const std::string b = FilesSandbox::Read(path);
        return b.size() == (256u << 10) && b == bytes(std::stoi(b.substr(8)));
    };
    ASSERT_TRUE(c.save(0));
    c.folder = sandbox.Root();
    c.isTemp = [](const std::string& name) { return name.rfind(".~", 0) == 0; };
    int leftBehind = 0;
    KillWhileSaving(c, 50, 42u, &leftBehind);
    EXPECT_GT(leftBehind, 0) << "no kill landed between writing and renaming";
}

} // namespace

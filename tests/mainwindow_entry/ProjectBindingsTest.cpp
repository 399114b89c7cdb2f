// A project handed over by a second start, from message 3234 to the
// heartbeat: imported into a desk with placements, opened on an empty one;
// empty paths, missing files and folders are ignored; CNC mode only beeps.

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "foundation/AskBox.h"
#include "foundation/Files.h"
#include "appcore/HandOver.h"
#include "appcore/ModuleHooks.h"
#include "mainwindow/entry/ProjectBindings.h"
#include "platform/Platform.h"
#include "tests/project/CommandsFixture.h"

namespace meridal::test {
namespace {

class HandOverReceptionTest : public CommandsFixture {
protected:
    void SetUp() override {
        CommandsFixture::SetUp();
        ResetHandOver();
        saved = GetModuleHooks();
        InstallProjectBindings();
        GetModuleHooks().isModeNC = [this] { return modeNC; };
        platform::SetBeepHook([this](unsigned) { ++beeps; });
    }
    void TearDown() override {
        platform::SetBeepHook({});
        GetModuleHooks() = saved;
        ResetHandOver();
        CommandsFixture::TearDown();
    }
    // What a second start leaves: the path and its zero byte in "~%X.opn".
    void HandOver(uint32_t t, const std::string& path) {
        const std::string file = HandOverFileName(t);
        ASSERT_FALSE(file.empty());
        ASSERT_TRUE(Save2File(file.c_str(), path.c_str(), static_cast<int32_t>(path.size() + 1)));
    }
    // The message handler, then one heartbeat; true when a project was opened.
    bool Deliver(uint32_t t, const std::string& path) {
        HandOver(t, path);
        ReceiveHandOver(t, modeNC);
        return ProcessAutoOpenProject();
    }
    ModuleHooks saved;
    int beeps = 0;
};

TEST_F(HandOverReceptionTest, EmptyDeskOpensAndDeskWithPlacementsImports) {
    const std::string project = SavedProject("handed");
    EXPECT_TRUE(Deliver(0x1A2B, project));
    EXPECT_EQ(cncObjs_Items, 1);
    EXPECT_EQ(ProjectChanged, 0);
    EXPECT_FALSE(FilesSandbox::Exists(HandOverFileName(0x1A2B))) << "the file is used up";

    EXPECT_TRUE(Deliver(0x1A2C, project));
    EXPECT_EQ(cncObjs_Items, 2);
    EXPECT_GT(ProjectChanged, 0) << "an import is unsaved work";
    EXPECT_EQ(lpUndoRecords[dwUndoCount - 1]->Type, 2);
}

TEST_F(HandOverReceptionTest, NothingUsableIsIgnored) {
    const std::string project = SavedProject("handed");
    struct Case {
        const char* name;
        std::string path;
        bool told; // a name the user gave is said to be no file
    } cases[] = {
        {"empty path", "", false},
        {"missing file", Path("gone.MDJ"), true},
        {"a folder", sandbox.Root(), true},
    };
    std::vector<std::string> asked;
    SetAskFunction([&asked](const char* caption, const char* text, uint32_t) {
        asked.push_back(std::string(caption) + "|" + text);
        return kAnswerOk;
    });
    uint32_t t = 0x100;
    for (const Case& c : cases) {
        asked.clear();
        EXPECT_FALSE(Deliver(++t, c.path)) << c.name;
        EXPECT_EQ(cncObjs_Items, 0) << c.name;
        EXPECT_FALSE(ProcessAutoOpenProject()) << c.name;
        EXPECT_EQ(asked.size(), c.told ? 1u : 0u) << c.name;
        if (c.told && asked.size() == 1) {
            EXPECT_EQ(asked[0], "Meridal -> Warning!|The project file '" + c.path +
                                    "' that Meridal was started with does not exist; nothing "
                                    "was opened.");
        }
    }
    SetAskFunction(nullptr);
    EXPECT_EQ(beeps, 0);

    modeNC = true;
    EXPECT_FALSE(Deliver(++t, project));
    EXPECT_EQ(beeps, 1) << "CNC mode: a beep, nothing else";
    EXPECT_EQ(cncObjs_Items, 0);
}

TEST_F(HandOverReceptionTest, CloseAndStartUpStepsReachTheRecentList) {
    auto& m = GetModuleHooks();
    AddGerber("a.gbr");
    ASSERT_TRUE(m.autoSaveLastProject && m.saveRecentMenuItems && m.loadRecentMenuItems);
    m.autoSaveLastProject();
    m.saveRecentMenuItems();
    ClearRecentList();
    m.loadRecentMenuItems();
    EXPECT_EQ(std::string(RecentEntry(0)), AutoSaveProjectPath("Meridal"));
    EXPECT_EQ(m.projectChanged(), ProjectChanged);
    m.clearProjectChanged();
    EXPECT_EQ(ProjectChanged, 0);
}

} // namespace
} // namespace meridal::test

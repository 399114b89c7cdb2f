// The project commands of the main window: the recent list, New, Open,
// Import, Save As, recent entries with unsaved work, the automatic save and
// the project rectangle.

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "foundation/Settings.h"
#include "project/ProjectCommands.h"
#include "project/RecentProjects.h"
#include "tests/project/CommandsFixture.h"

namespace meridal::test {
namespace {

// Runs the recent list and the project commands against a file sandbox, with scripted replies in
// place of dialogs. For the commands, choices supplies file names and answers supplies replies to
// questions, while requests and boxes record what the user would have seen. Results are read from
// shared globals: the placement count, ProjectChanged, the undo count and the recent entries.
// Replies must therefore be queued before the command that uses them. The last tests check the
// project rectangle, first as plain arithmetic and then on real placements.
class RecentListTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The list is emptied before the hook is installed, so this clearing is not counted as a
        // rebuild.
        ClearRecentList();
        GetRecentHooks().rebuildMenu = [this](const std::vector<std::string>& c) {
            captions = c;
            ++rebuilds;
        };
    }
    void TearDown() override {
        // The hook holds a pointer to this fixture, so it is removed before the list is cleared
        // and before the fixture is destroyed.
        GetRecentHooks() = RecentHooks{};
        ClearRecentList();
    }
    static std::vector<std::string> List() {
        std::vector<std::string> v;
        for (int32_t i = 0; i < RecentCount(); ++i)
            v.push_back(RecentEntry(i));
        return v;
    }
    FilesSandbox sandbox;
    std::vector<std::string> captions;
    int rebuilds = 0;
};

TEST_F(RecentListTest, AddMovesToTopDropsTheOldestAndLeavesTheTopAlone) {
    for (const char* p : {"/p/a.MDJ", "/p/b.MDJ", "/p/c.MDJ"})
        AddRecentFile(p, true);
    const int before = rebuilds;
    EXPECT_TRUE(AddRecentFile("/p/c.MDJ", true));
    EXPECT_EQ(rebuilds, before) << "the top entry again: the menu is not rebuilt";
    EXPECT_EQ(List(), (std::vector<std::string>{"/p/c.MDJ", "/p/b.MDJ", "/p/a.MDJ"}));

    // An entry that is already listed moves to the top and is not added twice, so the count stays
    // at 3.
    EXPECT_TRUE(AddRecentFile("/p/a.MDJ", true)); // the third entry
    EXPECT_EQ(List(), (std::vector<std::string>{"/p/a.MDJ", "/p/c.MDJ", "/p/b.MDJ"}));

    // The list is now a, c, b. Six more paths make nine, one over the limit of 8, so b drops off
    // the end; the next add then pushes out c.
    for (int i = 0; i < 6; ++i)
        AddRecentFile(("/q/" + std::to_string(i) + ".MDJ").c_str(), true);
    ASSERT_EQ(RecentCount(), 8);
    AddRecentFile("/q/ninth.MDJ", true);
    EXPECT_EQ(RecentCount(), 8);
    EXPECT_EQ(std::string(RecentEntry(0)), "/q/ninth.MDJ");
    for (const std::string& e : List())
        EXPECT_NE(e, "/p/b.MDJ") << "the oldest falls off";
    EXPECT_EQ(captions.size(), 8u);
    EXPECT_EQ(captions[0], "&1: /q/ninth.MDJ");
}

// The first two pairs are a path and its extension in both orders, which a comparison over the
// shorter length would confuse. The third pair differs only in case.
TEST_F(RecentListTest, EntriesAreWholePathsComparedByteForByte) {
    // Each pair names two different files; neither may stand for the other.
    const std::pair<const char*, const char*> pairs[] = {
        {"/p/x.MDJ", "/p/x.MDJ.bak"},
        {"/p/x.MDJ.bak", "/p/x.MDJ"},
        {"/p/A.MDJ", "/p/a.MDJ"},
    };
    for (auto [first, second] : pairs) {
        ClearRecentList();
        AddRecentFile(first, true);
        AddRecentFile(second, true);
        EXPECT_EQ(List(), (std::vector<std::string>{second, first})) << first << " / " << second;
        EXPECT_TRUE(DelRecentFile(second));
        EXPECT_EQ(List(), (std::vector<std::string>{first}));
        // Deleting again must fail and not remove the similar path that is still listed.
        EXPECT_FALSE(DelRecentFile(second));
    }
}

TEST_F(RecentListTest, CaptionsDoubleAmpersandsAndNameTheAutomaticSave) {
    const std::string autoSave = AutoSaveProjectPath("Meridal");
    ASSERT_FALSE(autoSave.empty());
    EXPECT_EQ(autoSave, sandbox.DataFolder() + "/AutoSave/Meridal.MDJ");
    AddRecentFile("/p/R&D board.MDJ", true);
    AddRecentFile(autoSave.c_str(), true);
    ASSERT_EQ(captions.size(), 2u);
    // The automatic save is recognised by its path and gets a fixed caption. In other paths an
    // ampersand is doubled, because a single one in a menu caption marks the shortcut key.
    EXPECT_EQ(captions[0], "&1: Recent Project");
    EXPECT_EQ(captions[1], "&2: /p/R&&D board.MDJ");
}

TEST_F(RecentListTest, SettingsRoundTripSkipsShortEntriesAndRefusesOverlongPaths) {
    // Entries 0 to 4 get values, with entry 3 too short to be a path, and 5 to 7 are empty.
    // Loading keeps four of them and closes the gap, so positions in the list need not match the
    // key numbers.
    for (int i = 0; i < 8; ++i) {
        const std::string key = "File" + std::to_string(i);
        const std::string value = i == 3 ? "x" : "/r/" + std::to_string(i) + ".MDJ";
        SetString_INI("Recent", key.c_str(), i < 5 ? value.c_str() : "");
    }
    LoadRecentMenuItems();
    EXPECT_EQ(List(), (std::vector<std::string>{"/r/0.MDJ", "/r/1.MDJ", "/r/2.MDJ", "/r/4.MDJ"}));
    EXPECT_EQ(captions.size(), 4u);

    // With the leading slash the path is one character longer than kProjectPathMax. It is refused
    // whole, not cut, and the list stays as it was.
    const std::string tooLong = "/" + std::string(kProjectPathMax, 'n');
    EXPECT_FALSE(AddRecentFile(tooLong.c_str(), true));
    EXPECT_EQ(RecentCount(), 4);

    SaveRecentMenuItems();
    ClearRecentList();
    LoadRecentMenuItems();
    EXPECT_EQ(List(), (std::vector<std::string>{"/r/0.MDJ", "/r/1.MDJ", "/r/2.MDJ", "/r/4.MDJ"}));
    char text[64] = {};
    GetString_INI("Recent", "File7", text, sizeof text, "unset");
    // An unused slot must read as present but empty; the default text would mean that the key is
    // missing.
    EXPECT_STREQ(text, "");
}

using ProjectCommandsTest = CommandsFixture;

TEST_F(ProjectCommandsTest, NewOnEmptyDeskKeepsDrillTableAndSurfaceTransformation) {
    ASSERT_NE(ArrayDrillToolTable, nullptr);
    uint8_t row[512] = {};
    ArrayDrillToolTable->Insert(7, row);
    int machiningLeft = 0;
    GetProjectCommandHooks().leaveMachiningWindowMode = [&] { ++machiningLeft; };
    EXPECT_TRUE(NewProject_Ex());
    // Leaving the machining mode happens even when the desk is empty and there is nothing else to
    // reset.
    EXPECT_EQ(machiningLeft, 1);
    EXPECT_EQ(ArrayDrillToolTable->count, 1);
    EXPECT_EQ(surfaceRemoved, 0);
    EXPECT_TRUE(boxes.empty());

    // With placements the desk, the table and the transformation go.
    AddGerber("n.gbr");
    // Adding the placement marked the project as changed. Resetting the count keeps New from
    // having unsaved work to ask about.
    ProjectChanged = 0;
    EXPECT_TRUE(NewProject_Ex());
    EXPECT_EQ(cncObjs_Items, 0);
    EXPECT_EQ(ArrayDrillToolTable->count, 0);
    EXPECT_EQ(surfaceRemoved, 1);
    // New leaves an undo record on top, so dwUndoCount is at least 1 here and the index is valid.
    EXPECT_EQ(lpUndoRecords[dwUndoCount - 1]->Type, 16);
}

TEST_F(ProjectCommandsTest, OpenRecentWithUnsavedWorkAsksAndOnlyNoOrASaveGoesOn) {
    const std::string saved = SavedProject("saved");
    AddRecentFile(saved.c_str(), true);
    TwoUnsavedPlacements();

    answers = {kAnswerCancel};
    // The command counts entries from 1 while RecentEntry counts from 0, so this opens the top
    // entry.
    EXPECT_FALSE(OpenRecentProject(1));
    EXPECT_EQ(cncObjs_Items, 2);
    EXPECT_EQ(ProjectChanged, 5);

    // Yes, then the Save As dialog is cancelled: nothing is replaced.
    answers = {kAnswerYes};
    choices = {""};
    EXPECT_FALSE(OpenRecentProject(1));
    EXPECT_EQ(cncObjs_Items, 2);
    EXPECT_EQ(ProjectChanged, 5);

    // Yes, then the save fails: nothing is replaced and the failed name
    // leaves the recent list.
    const std::string unwritable = Path("missing-folder/x.MDJ");
    AddRecentFile(unwritable.c_str(), true);
    // The saved project is added last to put it at the top, where OpenRecentProject(1) finds it.
    // The unwritable name below it is the one that the failed save removes.
    AddRecentFile(saved.c_str(), true);
    answers = {kAnswerYes};
    choices = {unwritable};
    EXPECT_FALSE(OpenRecentProject(1));
    EXPECT_EQ(cncObjs_Items, 2);
    EXPECT_EQ(ProjectChanged, 5);
    EXPECT_EQ(RecentCount(), 1);
    EXPECT_EQ(std::string(RecentEntry(0)), saved);

    answers = {kAnswerNo};
    EXPECT_TRUE(OpenRecentProject(1));
    EXPECT_EQ(cncObjs_Items, 1);
    EXPECT_EQ(ProjectChanged, 0);
    EXPECT_STREQ(szCurrentProjectPath, saved.c_str());
}

TEST_F(ProjectCommandsTest, SaveAsSavesAtomicallyAndClearsTheCountOnlyOnSuccess) {
    TwoUnsavedPlacements();
    // Gives undo something to lose, so the check after the cancelled dialog means something.
    Undo_Store(1, false);
    const int32_t undo = dwUndoCount;

    choices = {""};
    TntSpeedButtonSaveAsProjectClick();
    EXPECT_EQ(ProjectChanged, 5);
    EXPECT_EQ(dwUndoCount, undo) << "a cancelled Save As keeps undo";

    const std::string path = Path("work.MDJ");
    choices = {path};
    TntSpeedButtonSaveAsProjectClick();
    EXPECT_TRUE(FilesSandbox::Exists(path));
    EXPECT_EQ(ProjectChanged, 0);
    // A successful save also empties the undo records, unlike the cancelled one before it.
    EXPECT_EQ(dwUndoCount, 0);
    EXPECT_EQ(std::string(RecentEntry(0)), path);
    EXPECT_EQ(std::string(szProjectFolder), sandbox.Root());
    ASSERT_FALSE(requests.empty());
    EXPECT_EQ(requests.back().kind, FileChooserRequest::Save);
    EXPECT_EQ(requests.back().defaultExt, "MDJ");
    EXPECT_EQ(requests.back().patterns, std::vector<std::string>{"*.MDJ"});

    // A name longer than the path records is refused with a box naming it.
    const std::string tooLong = sandbox.Root() + "/" + std::string(kProjectPathMax, 'l');
    choices = {tooLong};
    // The count is set to a known non-zero value to show that a refused name does not clear it.
    ProjectChanged = 3;
    EXPECT_FALSE(SaveAsProject());
    EXPECT_EQ(ProjectChanged, 3);
    ASSERT_FALSE(boxes.empty());
    EXPECT_NE(boxes.back().text.find(tooLong), std::string::npos);
}

TEST_F(ProjectCommandsTest, OpenReplacesTheDeskAndImportAddsToItKeepingTheCount) {
    const std::string saved = SavedProject("board");
    TwoUnsavedPlacements();
    const int32_t undo = dwUndoCount;

    choices = {saved};
    // Passing true imports: the one saved placement joins the two on the desk. The import adds one
    // undo record and keeps the earlier ones.
    EXPECT_TRUE(OpenProject_Ex(true));
    EXPECT_EQ(cncObjs_Items, 3);
    EXPECT_GT(ProjectChanged, 0) << "the merged desk is unsaved work";
    ASSERT_EQ(dwUndoCount, undo + 1);
    EXPECT_EQ(lpUndoRecords[dwUndoCount - 1]->Type, 2);
    EXPECT_EQ(requests.back().title, "Import Meridal Project");
    EXPECT_TRUE(boxes.empty()) << "an import replaces nothing, so nothing is asked";

    // Open with unsaved work: No replaces the desk.
    answers = {kAnswerNo};
    choices = {saved};
    EXPECT_TRUE(OpenProject_Ex(false));
    EXPECT_EQ(cncObjs_Items, 1);
    EXPECT_EQ(ProjectChanged, 0);
    EXPECT_EQ(requests.back().title, "Open Meridal Project");

    // A cancelled dialog changes nothing.
    ProjectChanged = 2;
    choices = {""};
    // A cancelled dialog also returns true, so the result alone does not tell whether a project
    // was loaded.
    EXPECT_TRUE(OpenProject_Ex(false));
    EXPECT_EQ(cncObjs_Items, 1);
    EXPECT_EQ(ProjectChanged, 2);
}

TEST_F(ProjectCommandsTest, AProjectThatFailsToLoadIsReportedAndLeavesTheRecentList) {
    // Forty identical bytes form no valid project, so the load fails although the file exists and
    // can be read.
    const std::string broken = Write("broken.MDJ", std::string(40, '\x07'));
    AddRecentFile(broken.c_str(), true);
    EXPECT_FALSE(OpenRecentProject(1));
    EXPECT_EQ(RecentCount(), 0);
    EXPECT_FALSE(boxes.empty()) << "the failure is shown to the user";
}

TEST_F(ProjectCommandsTest, CloseAutoSavesPlacementsAndTheNextStartListsItFirst) {
    EXPECT_FALSE(AutoSaveLastProject("Meridal")) << "no placements, no automatic save";
    const std::string path = AutoSaveProjectPath("Meridal");
    EXPECT_FALSE(FilesSandbox::Exists(path));

    AddRecentFile("/p/older.MDJ", true);
    AddGerber("a.gbr");
    EXPECT_TRUE(AutoSaveLastProject("Meridal"));
    EXPECT_TRUE(FilesSandbox::Exists(path));
    // Searching backwards from position 0 can only match at the start, which makes this a test for
    // the folder as a prefix.
    EXPECT_EQ(path.rfind(sandbox.DataFolder(), 0), 0u) << "not in the per-copy temporary folder";
    SaveRecentMenuItems();

    // Clearing and reloading stands in for the next program start, so the order checked below
    // comes from the stored settings and not from memory.
    ClearRecentList();
    std::vector<std::string> captions;
    GetRecentHooks().rebuildMenu = [&](const std::vector<std::string>& c) { captions = c; };
    LoadRecentMenuItems();
    // The hook refers to the local captions by reference and must be removed before they go out of
    // scope.
    GetRecentHooks() = RecentHooks{};
    ASSERT_EQ(RecentCount(), 2);
    EXPECT_EQ(std::string(RecentEntry(0)), path);
    EXPECT_EQ(captions[0], "&1: Recent Project");
}

TEST_F(ProjectCommandsTest, HandedOverProjectIsImportedIntoAFullDeskAndOpenedOnAnEmptyOne) {
    const std::string saved = SavedProject("handed");
    EXPECT_TRUE(OpenHandedOverProject(saved));
    EXPECT_EQ(cncObjs_Items, 1);
    EXPECT_EQ(ProjectChanged, 0);
    // The same file now meets a desk that is not empty, so it is added to it, and the result
    // counts as unsaved work.
    EXPECT_TRUE(OpenHandedOverProject(saved));
    EXPECT_EQ(cncObjs_Items, 2) << "imported beside the first";
    EXPECT_GT(ProjectChanged, 0);
    EXPECT_FALSE(OpenHandedOverProject(""));
    EXPECT_EQ(cncObjs_Items, 2);
}

TEST_F(ProjectCommandsTest, CommandsAreRefusedInCNCMode) {
    modeNC = true;
    AddGerber("a.gbr");
    AddRecentFile(Path("x.MDJ").c_str(), true);
    // Names are queued for the dialogs so that a command that wrongly went ahead would find one to
    // use; the empty requests list shows that no dialog was opened.
    choices = {Path("x.MDJ"), Path("x.MDJ"), Path("x.MDJ")};
    const int before = buttonUpdates;
    NewProject1Click();
    OpenProject1Click();
    ImportProject1Click();
    SaveAsProject1Click();
    EXPECT_FALSE(OpenRecentProject(1));
    EXPECT_TRUE(requests.empty());
    EXPECT_EQ(cncObjs_Items, 1);
    // The four click handlers refresh the buttons even though they are refused, while
    // OpenRecentProject does not, which gives 4 and not 5.
    EXPECT_EQ(buttonUpdates - before, 4);
}

TEST(ProjectWindowTest, RectangleIsInInchesMeasuredUpFromTheDeskBottom) {
    struct Case {
        const char* name;
        std::vector<DOUBLE_RECT> rects;
        bool found;
        double expect[4];
    };
    // The rectangles are left, top, right, bottom in desk units, at 1000 per inch on a desk 10
    // inches high. The first gives left 1, top 10 - 2 = 8, right 3 and bottom 10 - 5 = 5. With
    // nothing visible the call reports false but still fills in values.
    const Case cases[] = {
        {"one placement", {{1000, 2000, 3000, 5000}}, true, {1, 8, 3, 5}},
        {"union of two", {{1000, 2000, 3000, 5000}, {500, 4000, 2000, 6000}}, true, {0.5, 8, 3, 4}},
        {"none visible", {}, false, {0, 10, 0, 10}},
    };
    for (const Case& c : cases) {
        // Starting from -1 shows up any value that the call leaves unwritten.
        double r[4] = {-1, -1, -1, -1};
        EXPECT_EQ(ProjectWindowFromRects(c.rects, 1000, 10, r), c.found) << c.name;
        for (int i = 0; i < 4; ++i)
            EXPECT_DOUBLE_EQ(r[i], c.expect[i]) << c.name << " value " << i;
    }
}

TEST_F(ProjectCommandsTest, ProjectWindowTakesOnlyVisiblePlacements) {
    double r[4] = {};
    EXPECT_FALSE(GetProjectWindow(r));
    EXPECT_DOUBLE_EQ(r[1], ::DIS.DeskHeight);
    CNCObj* a = AddGerber("a.gbr");
    DOUBLE_RECT d;
    ASSERT_TRUE(a->GetRect(&d));
    EXPECT_TRUE(GetProjectWindow(r));
    EXPECT_DOUBLE_EQ(r[0], d.left / ::DIS.DPI);
    EXPECT_DOUBLE_EQ(r[3], ::DIS.DeskHeight - d.bottom / ::DIS.DPI);
    // Hiding the only placement must give the same result as an empty desk.
    a->Visible = 0;
    EXPECT_FALSE(GetProjectWindow(r));
}

} // namespace
} // namespace meridal::test

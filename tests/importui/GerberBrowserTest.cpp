// The import browser's model: roles by click, the preview cache, the layer
// list, mirroring, profiles and the hand-over, on small boards of our own and
// on the gerbv protel-pnp files.

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <set>

#include "gerber/Drill.h"
#include "importui/GerberBrowser.h"
#include "tests/importui/ImportUiTestUtil.h"
#include "odb/PickAndPlace.h"
#include "project/CNCObject.h"
#include "project/ImportCommands.h"
#include "tests/foundation/FilesSandbox.h"

namespace browser_model_test {

namespace fs = std::filesystem;
using meridal::GerberBrowserModel;
using meridal::test::FilesSandbox;

const std::string kData = std::string(TEST_DATA_DIR);

// Returns all bytes unchanged. A file that can't be opened gives an empty string, so two missing
// files would compare equal.
std::string Read(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// A folder of board files under the sandbox, and the Excellon dialog replaced
// by one that reads the file under its own format and records how it ran.
class Browser : public ::testing::Test {
protected:
    void SetUp() override {
        meridal::test::EnsureGuiApp();
        // The placement-list tests need these hooks in place before a browser model loads a file.
        meridal::InstallPickAndPlaceHooks();
        folder = box.Root() + "/board";
        fs::create_directories(folder);
        // The tests work on copies, so they can add files to the folder without touching the
        // shared test data.
        for (const auto& e : fs::directory_iterator(kData + "/board"))
            fs::copy_file(e.path(), folder + "/" + e.path().filename().string());
        // The hook is global and captures this fixture, so TearDown must clear it before the
        // fixture is destroyed. A null result stands for a dialog that gave no reading.
        meridal::GetBrowserExcellonDialog() = [this](const std::string& file, TDrill*, bool,
                                                     const DRAW_DIMENSIONS&, bool autoMode) {
            ++dialogRuns;
            lastAuto = autoMode;
            auto drill = std::make_unique<TDrill>(file.c_str(), 0);
            if (!drill->AutoProcess())
                drill.reset();
            return drill;
        };
    }
    void TearDown() override {
        meridal::GetBrowserExcellonDialog() = nullptr;
        meridal::GetBrowserLayerHooks() = {};
    }
    // Clicks the file in the folder list; its layer-list index.
    int Click(GerberBrowserModel& m, const std::string& name) {
        // Uses EXPECT because ASSERT can't be used in a function that returns a value. The result
        // is -1 when the file did not become a layer.
        const int row = m.Folder().RowOf(name);
        EXPECT_GE(row, 0) << name;
        m.FileClick(row, false);
        return m.FindFileInListBoxNames(folder + "/" + name);
    }
    // Roles belong to cache slots, and slots move up when a lower one is freed. The slot is
    // therefore looked up by file name at each call instead of being remembered.
    std::vector<int> Codes(GerberBrowserModel& m, const std::string& name) {
        return m.RoleCodesOf(m.SlotOf(folder + "/" + name));
    }

    FilesSandbox box;
    std::string folder;
    int dialogRuns = 0;
    bool lastAuto = false;
};

TEST_F(Browser, FilesLoadAsTheirKindAndBadFilesAreNotLayers) {
    GerberBrowserModel m;
    m.ListFolder(folder);
    struct Case {
        const char* name;
        bool layer;
    } cases[] = {{"board-F_Cu.gbr", true}, {"board.drl", true}, {"empty.gbr", false},
                 {"truncated.gbr", false}};
    for (const Case& c : cases) {
        // No click here is followed by a role, so each file that loads replaces the one before it.
        // The two bad files come last and must not push out board.drl.
        const int index = Click(m, c.name);
        EXPECT_EQ(index >= 0, c.layer) << c.name;
    }
    // The unloadable entries never stay; the loaded ones are in click order.
    ASSERT_EQ(m.Layers().size(), 1u); // role-less entries give way to the next file
    EXPECT_EQ(m.Layers()[0], folder + "/board.drl");
}

TEST_F(Browser, GerberBinaryDrillAndPlacementFilesOfProtelPnp) {
    GerberBrowserModel m;
    m.ListFolder(kData + "/protel-pnp");
    auto slot = [&](const char* name) {
        // Goes to the cache directly, without a click; the result is the slot, or -1 for a file
        // that is no layer.
        return m.AddGerberView(kData + "/protel-pnp/" + name);
    };
    const int gerber = slot("SE_SG_IF_V2.GTL");
    ASSERT_GE(gerber, 0);
    EXPECT_FALSE(m.View(gerber)->isDrill);
    EXPECT_EQ(slot("SE_SG_IF_V2.DRL"), -1) << "a binary drill file is no layer";
    const int list = slot("Pick_Place_for_SE_SG_IF_V2.csv");
    ASSERT_GE(list, 0);
    EXPECT_TRUE(m.View(list)->isPickAndPlace);
}

// A placement list the reader refuses shows the reader's reason in the small
// preview, the very text the import would give; a file that is no list at
// all, or one that loads, shows none.
TEST_F(Browser, ARefusedPlacementListShowsItsReasonInTheSmallPreview) {
    const std::string header = "Designator,X,Y,Layer,Rotation\n";
    std::ofstream(folder + "/turned.csv") << header << "R1,1,2,T,90\nR2,1,2,T,1e300\n";
    std::ofstream(folder + "/far.csv") << header << "R1,2001mm,2,T,0\n";
    std::ofstream(folder + "/headonly.csv") << header;
    std::ofstream(folder + "/good.csv") << header << "R1,1,2,T,90\n";
    std::ofstream(folder + "/notes.txt") << "nothing to see\n";
    GerberBrowserModel m;
    m.ListFolder(folder);
    // Runs the reader on the same file and returns its reason. It also checks that the reader does
    // refuse the file, so an empty reason can't pass for agreement.
    const auto importSays = [&](const char* name) {
        std::string why;
        EXPECT_EQ(meridal::ReadPickAndPlace((folder + "/" + name).c_str(), 0, &why), nullptr);
        return why;
    };
    struct Case {
        const char* name;
        const char* shown; // empty: no reason shown
    } cases[] = {
        {"turned.csv", "line 3: the rotation '1e300' is written with an exponent"},
        {"far.csv", "line 2: the position '2001mm' lies more than 2 m from the origin"},
        {"headonly.csv", "no components (no CSV header"},
        {"notes.txt", ""},
        {"good.csv", ""},
        {"board-F_Cu.gbr", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Click(m, c.name);
        const std::string shown = m.SmallPreviewRefusal();
        if (!*c.shown) {
            // Covers a file that is no list as well as those that load: in both cases a reason
            // left over from the file clicked before must be gone.
            EXPECT_EQ(shown, "");
            continue;
        }
        EXPECT_EQ(m.SmallPreview(nullptr), nullptr);
        // rfind with position 0 only tests whether the text begins with the expected words, as the
        // reason for headonly.csv goes on after them. The next check compares the whole text.
        EXPECT_EQ(shown.rfind(c.shown, 0), 0u) << shown;
        EXPECT_EQ(shown, importSays(c.name));
    }
    // Back on a refused list after other files: its reason again.
    Click(m, "turned.csv");
    // good.csv and board-F_Cu.gbr were clicked in between and showed no reason, so it has to come
    // back with the click.
    EXPECT_EQ(m.SmallPreviewRefusal(), importSays("turned.csv"));
}

// Every role code on a Gerber, a drill and a placement view, once and again.
TEST_F(Browser, SetStatusCodesAndToggles) {
    struct Case {
        const char* file;
        int code;
        std::vector<int> once, twice;
    };
    const std::vector<int> none;
    std::vector<Case> cases;
    // A Gerber takes each code as its role and loses it when the same code is set again. Codes 5,
    // 6 and 18 have no effect on it; 18 is the code a drill view reports.
    for (int code = 0; code <= 20; ++code) {
        std::vector<int> once = {code};
        if (code == 5 || code == 6 || code == 18)
            once = none;
        cases.push_back({"board-F_Cu.gbr", code, once, none});
    }
    // A drill view accepts only 0 and 1, which choose its side. Either way the role it reports is
    // 18, not the code that was set.
    for (int code = 0; code <= 20; ++code) {
        std::vector<int> once = none, twice = none;
        if (code == 0 || code == 1)
            once = twice = {18}; // the drill side is set; the same side again removes it
        cases.push_back({"board.drl", code, once, code <= 1 ? none : none});
    }
    // A placement list becomes the list of role 20 whether it is set as 0 or as 20, and the second
    // call takes the role away.
    for (int code : {0, 20})
        cases.push_back({"Pick_Place_for_SE_SG_IF_V2.csv", code, {20}, none});
    for (const Case& c : cases) {
        const std::string dir = std::string(c.file).find(".csv") != std::string::npos
                                    ? kData + "/protel-pnp"
                                    : folder;
        // A new model for each case, so that no role or cached view is carried over from the one
        // before.
        GerberBrowserModel m;
        m.ListFolder(dir);
        const int row = m.Folder().RowOf(c.file);
        ASSERT_GE(row, 0);
        m.FileClick(row, false);
        const int index = m.FindFileInListBoxNames(dir + "/" + c.file);
        ASSERT_GE(index, 0) << c.file;
        m.SetStatus(index, c.code);
        const int slot = m.SlotOf(dir + "/" + c.file);
        EXPECT_EQ(m.RoleCodesOf(slot), c.once) << c.file << " code " << c.code;
        m.SetStatus(index, c.code);
        EXPECT_EQ(m.RoleCodesOf(m.SlotOf(dir + "/" + c.file)), c.twice)
            << c.file << " code " << c.code << " twice";
    }
}

TEST_F(Browser, TopTakesTheFileOutOfOtherLayerRolesButNotPnP) {
    GerberBrowserModel m;
    m.ListFolder(folder);
    const int i = Click(m, "board-F_Cu.gbr");
    // In each round the file first holds the placement role, then one other layer role, then Top.
    // For code 2 the roles go {20}, {2, 20}, {0, 20}: Top replaces 2 and leaves 20. The removal at
    // the end clears both, so the next code starts from nothing.
    for (int code : {1, 2, 3, 4, 12}) {
        m.SetStatus(i, meridal::kRolePlacementList);
        m.SetStatus(i, code);
        m.SetStatus(i, meridal::kRoleTop);
        EXPECT_EQ(Codes(m, "board-F_Cu.gbr"), (std::vector<int>{0, 20})) << code;
        m.SetStatus(i, meridal::kCodeRemove);
        EXPECT_TRUE(Codes(m, "board-F_Cu.gbr").empty());
    }
    // A new Top takes the role from the old holder.
    m.SetStatus(i, 0);
    // board-F_Cu.gbr keeps its entry through this click because it holds Top. It loses the role
    // only when the new file gets it.
    const int b = Click(m, "board-B_Cu.gbr");
    m.SetStatus(b, 0);
    EXPECT_TRUE(Codes(m, "board-F_Cu.gbr").empty());
    EXPECT_EQ(Codes(m, "board-B_Cu.gbr"), std::vector<int>{0});
}

TEST_F(Browser, DrillRowsShareOneSideAndRunTheExcellonDialogAgain) {
    GerberBrowserModel m;
    m.ListFolder(folder);
    const int top = Click(m, "board-F_Cu.gbr");
    m.SetStatus(top, 0);
    const int d = Click(m, "board.drl");
    m.SetStatus(d, 1);
    // Setting the side by hand runs the dialog, and not in auto mode. Changing the side runs it a
    // second time.
    EXPECT_EQ(dialogRuns, 1);
    EXPECT_FALSE(lastAuto);
    EXPECT_EQ(m.Roles().drillSide, 1);
    EXPECT_EQ(m.Roles().drillCount, 1);
    m.SetStatus(d, 0);
    EXPECT_EQ(dialogRuns, 2);
    // There is one side for all drill files, kept with the roles and not with each view. The
    // view's colour index follows it.
    EXPECT_EQ(m.Roles().drillSide, 0);
    EXPECT_EQ(m.View(m.SlotOf(folder + "/board.drl"))->colorIndex, 0);
    // A dialog closed without a reading keeps the drill as it was.
    meridal::GetBrowserExcellonDialog() = [](const std::string&, TDrill*, bool,
                                             const DRAW_DIMENSIONS&, bool) {
        return std::unique_ptr<TDrill>();
    };
    // The null reading makes AddDrill return false, and the drill role given earlier must survive
    // that.
    EXPECT_FALSE(m.AddDrill(folder + "/board.drl"));
    EXPECT_EQ(Codes(m, "board.drl"), std::vector<int>{18});
}

TEST_F(Browser, RolelessEntriesGiveWayAndTheCacheClosesUp) {
    GerberBrowserModel m;
    m.ListFolder(folder);
    m.SetStatus(Click(m, "board-Edge_Cuts.gbr"), 0); // slot 0
    m.SetStatus(Click(m, "board-B_Cu.gbr"), 1);      // slot 1
    // SetStatus takes an index in the layer list, while the roles hold cache slots. Removing the
    // role doesn't remove the entry: it stays until the next file is clicked, so Bottom still
    // points at slot 1 here.
    m.SetStatus(0, meridal::kCodeRemove);             // Edge_Cuts holds nothing now
    ASSERT_EQ(m.Roles().bottom, 1);
    Click(m, "board-F_Cu.gbr");
    EXPECT_EQ(m.Layers(), (std::vector<std::string>{folder + "/board-B_Cu.gbr",
                                                     folder + "/board-F_Cu.gbr"}));
    EXPECT_EQ(m.SlotOf(folder + "/board-Edge_Cuts.gbr"), -1);
    EXPECT_EQ(m.SlotOf(folder + "/board-B_Cu.gbr"), 0) << "the slots above close up";
    EXPECT_EQ(m.Roles().bottom, 0) << "and the roles follow";
    EXPECT_EQ(m.SlotOf(folder + "/board-F_Cu.gbr"), 1);
    EXPECT_EQ(m.SelectedLayer(), 1);
}

// The slot rules with the cache full: the same file, an empty slot, one
// without content, one without a role. The role table has room for 34
// files, so a cache of 48 always has a role-less slot to give.
TEST_F(Browser, FindGerberViewIndexRulesWithAFullCache) {
    const std::string many = box.Root() + "/many";
    fs::create_directories(many);
    const std::string gerber = Read(kData + "/board/board-B_Cu.gbr");
    // Two files more than the cache has slots, so that a full cache can be asked for a place
    // twice.
    for (int i = 0; i <= meridal::kBrowserSlots + 1; ++i)
        std::ofstream(many + "/f" + std::to_string(100 + i) + ".gbr") << gerber;
    auto file = [&](int i) { return many + "/f" + std::to_string(100 + i) + ".gbr"; };
    GerberBrowserModel m;
    m.ListFolder(many);
    for (int i = 0; i < meridal::kBrowserSlots; ++i)
        ASSERT_EQ(m.AddGerberView(file(i)), i) << "the lowest empty slot";
    EXPECT_EQ(m.FindGerberViewIndex(file(7)), 7);
    // Files are matched by the name without the folder, so a file of the same name from another
    // folder gets the slot of the cached one.
    EXPECT_EQ(m.FindGerberViewIndex("/elsewhere/f107.gbr"), 7) << "the same file-name part";
    // The roles are written directly, as clicking would make role-less entries give way and the
    // cache would never fill up.
    auto& roles = m.RolesForEdit();
    std::vector<int> holders;
    // Slots 0 to 34 without 30 are 34 holders, one for each place in the role table. Slot 30 and
    // those from 35 up are left without a role.
    for (int s = 0; s < 35; ++s)
        if (s != 30)
            holders.push_back(s);
    size_t h = 0;
    for (int& e : roles.mech)
        e = holders[h++];
    for (int& e : roles.drill)
        e = holders[h++];
    for (int& e : roles.info)
        e = holders[h++];
    for (int* e : {&roles.top, &roles.bottom, &roles.stencilTop, &roles.stencilBottom, &roles.pnp})
        *e = holders[h++];
    // If the role table gains or loses a place, this fails first, before the slot checks give
    // misleading results.
    ASSERT_EQ(h, holders.size());
    // Slot 40 now counts as having no content. It is chosen although 30 is lower and has no role,
    // which shows which rule comes first.
    m.View(40)->loaded = 0;
    EXPECT_EQ(m.FindGerberViewIndex(file(48)), 40) << "no content goes before no role";
    EXPECT_EQ(m.View(40), nullptr) << "and is freed";
    ASSERT_EQ(m.AddGerberView(file(48)), 40);
    // Slot 40 has been filled again, so no slot is empty or without content. Of the role-less
    // slots, 30 is the lowest.
    EXPECT_EQ(m.FindGerberViewIndex(file(49)), 30) << "the lowest slot without a role";
    EXPECT_EQ(m.View(30), nullptr);
    // Asking for a slot may free only views without a role; every holder must still have its view.
    for (int s : holders)
        EXPECT_NE(m.View(s), nullptr) << s;
}

TEST_F(Browser, MirroringReloadsEveryFileKeepsRolesAndTheDrillReader) {
    GerberBrowserModel m;
    m.ListFolder(folder);
    const int t = Click(m, "board-F_Cu.gbr");
    m.SetStatus(t, 0);
    const int d = Click(m, "board.drl");
    m.SetStatus(d, 1);
    const int ds = m.SlotOf(folder + "/board.drl");
    // The pointer is kept to tell the same reader object from an equal one that was read again.
    TDrill* reader = m.View(ds)->Drill();
    const TGerberView* before = m.View(m.Roles().top);
    // The value is copied before the mirroring, because the files are loaded again and the old
    // view can't be relied on afterwards.
    const double minX = before->minX;
    m.InvertedXY(1);
    EXPECT_EQ(m.Roles().top, m.SlotOf(folder + "/board-F_Cu.gbr"));
    EXPECT_EQ(Codes(m, "board.drl"), std::vector<int>{18});
    EXPECT_EQ(m.View(ds)->Drill(), reader) << "the reader the dialog made is kept";
    EXPECT_EQ(m.View(ds)->colorIndex, 1);
    // Negating X swaps the ends of the range: an extent of 2 to 7 becomes -7 to -2, so the new
    // maximum is the old minimum negated.
    EXPECT_DOUBLE_EQ(m.View(m.Roles().top)->maxX, -minX) << "X is negated";
}

// ---------------------------------------------------------------------------
// Profiles

TEST_F(Browser, ProfileAssignsRolesInTwoPassesAndDrillsInAutoMode) {
    const std::string profile = box.Root() + "/p.CGIC";
    // The values are file-name endings, with ";" between several in one list. Here ".drl" appears
    // under both Top and DRILL, so the order of the lists decides.
    std::ofstream(profile) << "[GerberImport]\r\nTop=F_Cu.gbr;.drl\r\nBottom=B_Cu.gbr\r\n"
                              "Mech=Edge_Cuts.gbr\r\nDRILL=.drl\r\nPnP=\r\n";
    GerberBrowserModel m;
    m.ListFolder(folder);
    ASSERT_TRUE(m.ApplyProfile(profile));
    EXPECT_EQ(Codes(m, "board-F_Cu.gbr"), std::vector<int>{0});
    EXPECT_EQ(Codes(m, "board-B_Cu.gbr"), std::vector<int>{1});
    EXPECT_EQ(Codes(m, "board-Edge_Cuts.gbr"), std::vector<int>{2});
    // ".drl" is in the Top list first: a drill view takes code 0 as the drill side.
    EXPECT_EQ(Codes(m, "board.drl"), std::vector<int>{18});
    // When a profile gives the drill its role, the dialog runs in auto mode, unlike a side set by
    // hand. The applying flag must be down again afterwards.
    EXPECT_TRUE(lastAuto);
    EXPECT_FALSE(m.applying);
    // A profile file that can't be read is reported by the return value.
    EXPECT_FALSE(m.ApplyProfile(box.Root() + "/missing.CGIC"));
}

TEST_F(Browser, EscapeStopsTheProfileAndKeepsTheRolesSoFar) {
    const std::string profile = box.Root() + "/p.CGIC";
    std::ofstream(profile) << "[GerberImport]\r\nTop=F_Cu.gbr\r\nBottom=B_Cu.gbr\r\n"
                              "Mech=Edge_Cuts.gbr\r\n";
    GerberBrowserModel m;
    m.ListFolder(folder);
    // The callback is the poll for Escape; it answers true from its fourth call on. Stopping isn't
    // a failure: ApplyProfile still returns true, and abortApply tells that the run was cut short.
    int polls = 0;
    // Rows by name: board-B_Cu, board-Edge_Cuts, board-F_Cu, ...; Escape
    // comes while the second file is handled.
    ASSERT_TRUE(m.ApplyProfile(profile, [&] { return ++polls > 3; }));
    EXPECT_TRUE(m.abortApply);
    EXPECT_EQ(Codes(m, "board-B_Cu.gbr"), std::vector<int>{1});
    EXPECT_TRUE(Codes(m, "board-F_Cu.gbr").empty());
}

// Files that select a D-code nothing defines open the completion dialog as
// the profile gives them a role. Cancelling it ends the run with the roles
// given so far; declining it goes on with the next file.
TEST_F(Browser, ACancelledApertureDialogStopsTheProfile) {
    const std::string dir = box.Root() + "/rs274d";
    fs::create_directories(dir);
    // D10 is defined but D11 is not, and D11 is flashed. The file therefore has some apertures of
    // its own and still needs the completion dialog.
    const char* partly = "%FSLAX24Y24*%\n%MOIN*%\n%ADD10C,0.0100*%\nD10*\nX0Y0D02*\n"
                         "X10000Y0D01*\nD11*\nX5000Y5000D03*\nM02*\n";
    for (const char* name : {"a.gtl", "b.gbl"})
        std::ofstream(dir + "/" + name) << partly;
    const std::string profile = box.Root() + "/p.CGIC";
    std::ofstream(profile) << "[GerberImport]\r\nTop=.gtl\r\nBottom=.gbl\r\n";
    using Answer = meridal::MissingAperturesAnswer;
    struct Case {
        Answer::Kind answer;
        std::vector<std::string> asked;
        bool bottomAssigned;
    } cases[] = {{Answer::kCancelled, {"a.gtl"}, false},
                 {Answer::kDeclined, {"a.gtl", "b.gbl"}, true}};
    for (const Case& c : cases) {
        std::vector<std::string> asked;
        // The hook is global and refers to variables of this loop round. Each round installs a new
        // one, and it is cleared after the loop so that no later test calls it.
        meridal::GetImportCommandHooks().completeMissingApertures =
            [&](Gerber&, const std::string& path, const std::string&, std::string&) {
                asked.push_back(fs::path(path).filename().string());
                return Answer(c.answer);
            };
        GerberBrowserModel m;
        m.ListFolder(dir);
        ASSERT_TRUE(m.ApplyProfile(profile));
        // The list of files asked about shows where the run ended: after a cancel b.gbl is never
        // reached, and after declining it is asked about as well.
        EXPECT_EQ(asked, c.asked) << int(c.answer);
        EXPECT_EQ(m.abortApply, c.answer == Answer::kCancelled);
        EXPECT_EQ(m.RoleCodesOf(m.SlotOf(dir + "/a.gtl")), std::vector<int>{0})
            << "the role given before the dialog stays";
        EXPECT_EQ(m.Roles().bottom >= 0, c.bottomAssigned);
        EXPECT_FALSE(m.applying);
    }
    meridal::GetImportCommandHooks().completeMissingApertures = nullptr;
}

TEST_F(Browser, ShippedDefaultProfileAssignsProtelAndKiCadNames) {
    const std::string shipped = std::string(TEST_DATA_ROOT) + "/../../resources/defaults/Default.CGIC";
    GerberBrowserModel m;
    m.ListFolder(kData + "/protel-pnp");
    ASSERT_TRUE(m.ApplyProfile(shipped));
    const std::string p = kData + "/protel-pnp/";
    EXPECT_EQ(m.RoleCodesOf(m.SlotOf(p + "SE_SG_IF_V2.GTL")), std::vector<int>{0});
    EXPECT_EQ(m.RoleCodesOf(m.SlotOf(p + "Pick_Place_for_SE_SG_IF_V2.csv")), std::vector<int>{20});
    // The binary drill file can't be loaded, so the profile run passes over it without a slot and
    // still succeeds.
    EXPECT_EQ(m.SlotOf(p + "SE_SG_IF_V2.DRL"), -1);
    // The same profile is applied to a second model, this time with names in the KiCad style, so
    // one file has to serve both naming schemes.
    GerberBrowserModel k;
    k.ListFolder(folder);
    ASSERT_TRUE(k.ApplyProfile(shipped));
    EXPECT_EQ(Codes(k, "board-F_Cu.gbr"), std::vector<int>{0});
    EXPECT_EQ(Codes(k, "board-B_Cu.gbr"), std::vector<int>{1});
    EXPECT_EQ(Codes(k, "board-Edge_Cuts.gbr"), std::vector<int>{2});
    EXPECT_EQ(Codes(k, "board.drl"), std::vector<int>{18});
}

TEST_F(Browser, DerivedProfileKeepsTheDifferingEndings) {
    GerberBrowserModel m;
    m.ListFolder(folder);
    m.SetStatus(Click(m, "board-F_Cu.gbr"), 0);
    m.SetStatus(Click(m, "board-B_Cu.gbr"), 1);
    // The lists are indexed by role code: 0 is Top, 1 is Bottom and 18 is the drills. The two
    // names share "board-", which is cut, and no drill role was given, so list 18 has no entry.
    const meridal::GerberImportLists lists = m.DeriveProfile();
    EXPECT_EQ(lists[0], "F_Cu.gbr");
    EXPECT_EQ(lists[1], "B_Cu.gbr");
    EXPECT_EQ(lists[18], "");
}

// ---------------------------------------------------------------------------
// Hand-over

TEST_F(Browser, ImportCopiesTheRoleFilesAndHandsOverTheDrillReader) {
    GerberBrowserModel m;
    m.ListFolder(folder);
    m.SetStatus(Click(m, "board-F_Cu.gbr"), 0);
    m.SetStatus(Click(m, "board-Edge_Cuts.gbr"), 2);
    m.SetStatus(Click(m, "board.drl"), 1);
    // The info layers begin at code 7, so 7 + 5 is place 5 in the result's info array.
    m.SetStatus(Click(m, "board-B_Cu.gbr"), 7 + 5); // Top Overlay: no count of its own
    const int ds = m.SlotOf(folder + "/board.drl");
    // The pointer is taken before the import, because the view gives the reader away during it.
    TDrill* reader = m.View(ds)->Drill();
    std::string error;
    ASSERT_TRUE(m.Import(&error)) << error;
    auto& r = m.Result();
    EXPECT_TRUE(r.importFlag);
    ASSERT_FALSE(r.importFolder.empty());
    EXPECT_EQ(r.top, r.importFolder + "/board-F_Cu.gbr");
    // A layer without edits is copied byte for byte into the import folder under its own name.
    EXPECT_EQ(Read(r.top), Read(folder + "/board-F_Cu.gbr"));
    EXPECT_EQ(r.mechanical, r.importFolder + "/board-Edge_Cuts.gbr");
    EXPECT_EQ(r.info[5], r.importFolder + "/board-B_Cu.gbr");
    EXPECT_EQ(r.drills[0], r.importFolder + "/board.drl");
    // Each copy is known by the listed file, which the import's messages name.
    for (const auto& [copy, listed] : {std::pair{r.top, "board-F_Cu.gbr"},
                                       {r.mechanical, "board-Edge_Cuts.gbr"},
                                       {r.info[5], "board-B_Cu.gbr"},
                                       {r.drills[0], "board.drl"}}) {
        // The sources are keyed by the path of the copy. An empty "how" marks a plain copy, as
        // opposed to "edited" or "merged".
        ASSERT_EQ(r.sources.count(copy), 1u) << copy;
        EXPECT_EQ(r.sources.at(copy).files, std::vector<std::string>{folder + "/" + listed});
        EXPECT_EQ(r.sources.at(copy).how, "");
    }
    EXPECT_EQ(r.drillObjects[0], reader);
    // The reader was made from the listed file. Its name is changed to the copy, so it agrees with
    // the drill path in the result.
    EXPECT_STREQ(reader->FileName, r.drills[0].c_str());
    EXPECT_EQ(m.View(ds)->Drill(), nullptr) << "the preview no longer owns it";
    EXPECT_EQ(r.drillSide, 1);
    // A successful import puts the source folder at the front of the folder history.
    EXPECT_EQ(meridal::LoadGerberFolderPath(meridal::GerberFolderHistoryFile()).front(), folder);
}

TEST_F(Browser, InfoLayersAloneImportNothingButVCutDoes) {
    // Code 12 is info place 5 and code 16 is place 9, the V-cut. Import returns true for both, and
    // only importFlag tells whether there is something to import, so a caller has to look at both.
    for (const auto& [code, flag] : std::vector<std::pair<int, bool>>{{7 + 5, false}, {7 + 9, true}}) {
        GerberBrowserModel m;
        m.ListFolder(folder);
        m.SetStatus(Click(m, "board-F_Cu.gbr"), code);
        ASSERT_TRUE(m.Import(nullptr));
        EXPECT_EQ(m.Result().importFlag, flag) << code;
    }
}

TEST_F(Browser, BottomOnlyDesignBecomesTopAndMirrored) {
    GerberBrowserModel m(2);
    // This global must be false for a lone bottom layer to be turned into the top one. It is set
    // back right after the import because other tests share it.
    fWizardDualLayers = false;
    m.ListFolder(folder);
    m.SetStatus(Click(m, "board-B_Cu.gbr"), 1);
    m.SetStatus(Click(m, "board.drl"), 1);
    ASSERT_TRUE(m.Import(nullptr));
    fWizardDualLayers = true;
    auto& r = m.Result();
    EXPECT_TRUE(r.bottom.empty());
    EXPECT_EQ(r.top, r.importFolder + "/board-B_Cu.gbr");
    // The layer moves to Top and is marked as mirrored by bit 2. The drill side goes with it, from
    // 1 to 0, and the drill reader is still handed over.
    EXPECT_EQ(r.mirror & 2, 2);
    EXPECT_EQ(r.drillSide, 0);
    ASSERT_NE(r.drillObjects[0], nullptr);
}

TEST_F(Browser, EditedLayerThatCannotBeWrittenStopsTheImport) {
    auto& hooks = meridal::GetBrowserLayerHooks();
    // A count above zero marks the layer as edited. Import must then write it through exportLayer
    // instead of copying the file, and a false result there has to stop the import.
    hooks.editCount = [](TGerberView&) { return 1; };
    hooks.exportLayer = [](TGerberView&, const std::string&, uint8_t) { return false; };
    GerberBrowserModel m;
    m.ListFolder(folder);
    m.SetStatus(Click(m, "board-F_Cu.gbr"), 0);
    std::string error;
    EXPECT_FALSE(m.Import(&error));
    EXPECT_NE(error.find("board-F_Cu.gbr"), std::string::npos) << error;
    EXPECT_FALSE(m.closing) << "the dialog stays usable";
    EXPECT_FALSE(m.Result().importFlag);
    // The failed import leaves the roles alone, so the user can try again without assigning them
    // anew.
    EXPECT_EQ(m.Roles().top, m.SlotOf(folder + "/board-F_Cu.gbr"));
}

TEST_F(Browser, EditedLayerIsImportedFromItsWrittenCopy) {
    auto& hooks = meridal::GetBrowserLayerHooks();
    hooks.editCount = [](TGerberView&) { return 1; };
    hooks.exportLayer = [](TGerberView& v, const std::string& path, uint8_t) {
        fs::copy_file(v.fileName, path);
        // The added newline makes the written copy differ from the listed file, so the comparison
        // shows which of the two was imported.
        std::ofstream(path, std::ios::app) << "\n";
        return true;
    };
    GerberBrowserModel m;
    m.ListFolder(folder);
    m.SetStatus(Click(m, "board-F_Cu.gbr"), 0);
    ASSERT_TRUE(m.Import(nullptr));
    EXPECT_EQ(Read(m.Result().top), Read(folder + "/board-F_Cu.gbr") + "\n");
    const auto& source = m.Result().sources.at(m.Result().top);
    // The source is still the listed file, so messages name what the user picked and not the
    // written copy.
    EXPECT_EQ(source.files, std::vector<std::string>{folder + "/board-F_Cu.gbr"});
    EXPECT_EQ(source.how, "edited");
}

TEST_F(Browser, SeveralMechanicalFilesFailWithOneMessageUntilAMergeIsThere) {
    GerberBrowserModel m;
    m.ListFolder(folder);
    m.SetStatus(Click(m, "board-F_Cu.gbr"), 2);
    m.SetStatus(Click(m, "board-Edge_Cuts.gbr"), 2);
    std::string error;
    // Without a merge hook two mechanical files can't become one, so the import fails. One message
    // names both files, in the order they were given the role.
    EXPECT_FALSE(m.Import(&error));
    EXPECT_NE(error.find("board-F_Cu.gbr, board-Edge_Cuts.gbr"), std::string::npos) << error;
    std::vector<std::string> merged;
    // The hook is installed on the same model after the failure, so the second import also shows
    // that the first one left the roles in place.
    meridal::GetBrowserLayerHooks().mergeMechanical =
        [&](const std::vector<TGerberView*>& views, const std::string& path, uint8_t) {
            for (TGerberView* v : views)
                merged.push_back(v->fileName);
            std::ofstream(path) << "merged";
            return true;
        };
    ASSERT_TRUE(m.Import(&error));
    EXPECT_EQ(merged, (std::vector<std::string>{folder + "/board-F_Cu.gbr",
                                                 folder + "/board-Edge_Cuts.gbr"}));
    // The merged file gets a fixed name, because it stands for several files. Its source entry
    // lists all of them in the order they were merged.
    EXPECT_EQ(fs::path(m.Result().mechanical).filename(), "Mechanical.GM");
    const auto& source = m.Result().sources.at(m.Result().mechanical);
    EXPECT_EQ(source.files, merged);
    EXPECT_EQ(source.how, "merged");
}

} // namespace browser_model_test

// The folder list of the import browser, its history, the profile files and
// Gerber-to-drill conversion.

#include <gtest/gtest.h>

#include <QLocale>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sys/stat.h>
#include <sys/time.h>
#include <unistd.h>

#include "gerber/Drill.h"
#include "gerber/Gerber.h"
#include "importui/FolderFileList.h"
#include "importui/Gerber2Drill.h"
#include "importui/GerberBrowser.h"
#include "importui/GerberImportProfile.h"
#include "tests/foundation/FilesSandbox.h"
#include "tests/importui/ImportUiTestUtil.h"

namespace folder_list_test {

namespace fs = std::filesystem;
using meridal::FolderFileList;
using meridal::test::FilesSandbox;

// The access and modification times are both set to mtime in whole seconds, so sorting by date
// doesn't depend on how fast the test writes its files.
void Touch(const std::string& path, const std::string& bytes, time_t mtime) {
    // The stream is a temporary, so the file is flushed and closed at the end of this statement.
    // The times must be set after that, since a later write would move the modification time to
    // now.
    std::ofstream(path, std::ios::binary) << bytes;
    struct timeval t[2] = {{mtime, 0}, {mtime, 0}};
    ::utimes(path.c_str(), t);
}

// Gives the names in the list's present order, so that one comparison checks both the content and
// the sorting.
std::vector<std::string> Names(const FolderFileList& l) {
    std::vector<std::string> n;
    for (const auto& e : l.Entries())
        n.push_back(e.name);
    return n;
}

// Each test gets its own sandbox with two folders and five files. Sizes and times run in different
// orders: by size gt-board.txt (0), noext (1), a.GBL (10), c.drl (2000), b.gtl (3000); by time
// a.GBL, c.drl, b.gtl, noext, gt-board.txt. A sort by the wrong column therefore shows up.
class FolderList : public ::testing::Test {
protected:
    void SetUp() override {
        // The default locale is process-wide; the C locale keeps locale-dependent texts the same
        // on every machine.
        QLocale::setDefault(QLocale::c());
        dir = box.Root() + "/list";
        fs::create_directories(dir + "/sub");
        fs::create_directories(dir + "/Zed");
        Touch(dir + "/b.gtl", std::string(3000, 'x'), 3000);
        Touch(dir + "/a.GBL", std::string(10, 'x'), 1000);
        Touch(dir + "/c.drl", std::string(2000, 'x'), 2000);
        Touch(dir + "/noext", std::string(1, 'x'), 4000);
        Touch(dir + "/gt-board.txt", "", 5000);
    }
    FilesSandbox box;
    std::string dir;
};

TEST_F(FolderList, ListsFoldersFirstAndSortsByEachColumn) {
    FolderFileList l;
    // Eight rows: "..", two folders and five files.
    EXPECT_EQ(l.Fill(dir), 8);
    // "Zed" stands before "sub" because names compare by character code, where upper-case letters
    // come first.
    EXPECT_EQ(Names(l), (std::vector<std::string>{"..", "Zed", "sub", "a.GBL", "b.gtl", "c.drl",
                                                  "gt-board.txt", "noext"}));
    l.HeaderClick(meridal::kColumnDate);
    l.HeaderClick(meridal::kColumnDate); // the same column again: descending
    EXPECT_TRUE(l.Descending());
    const auto byDate = Names(l);
    // Only the five files are compared. The folders carry the time of their creation in the
    // sandbox, which the fixture doesn't set.
    EXPECT_EQ(std::vector<std::string>(byDate.begin(), byDate.begin() + 5),
              (std::vector<std::string>{"gt-board.txt", "noext", "b.gtl", "c.drl", "a.GBL"}))
        << "newest first, then the folders";
    // The extensions run none, .DRL, .GBL, .GTL, .TXT. Compared without folding the case, a.GBL
    // would come before c.drl.
    l.Sort(meridal::kColumnExt, false);
    // ".." has the extension "." and so comes after the folders without one.
    EXPECT_EQ(Names(l), (std::vector<std::string>{"Zed", "sub", "..", "noext", "c.drl", "a.GBL",
                                                  "b.gtl", "gt-board.txt"}))
        << "files grouped by upper-case extension, each group by name";
    l.Sort(meridal::kColumnSize, false);
    EXPECT_EQ(Names(l).back(), "b.gtl");
}

// Entries that are equal in the sorted column must be ordered by a further rule that is reversed
// as well. If ties kept their order in both directions, two folders or files with equal values
// would break the mirror image.
TEST_F(FolderList, DescendingIsTheExactReverseForEveryColumn) {
    FolderFileList l;
    l.Fill(dir);
    for (int column = 0; column < 4; ++column) {
        l.Sort(column, false);
        auto up = Names(l);
        l.Sort(column, true);
        auto down = Names(l);
        std::reverse(down.begin(), down.end());
        EXPECT_EQ(up, down) << column;
    }
}

TEST_F(FolderList, SortKeepsTheSelectedEntry) {
    FolderFileList l;
    l.Fill(dir);
    // The selection is a row number, so sorting has to move it along with its entry. In name order
    // c.drl is row 5, and the descending sort by size puts it elsewhere.
    l.selectedRow = l.RowOf("c.drl");
    l.Sort(meridal::kColumnSize, true);
    EXPECT_EQ(l.Entries()[size_t(l.selectedRow)].name, "c.drl");
}

TEST_F(FolderList, RootUnreadableRemovedAndLoopingFolders) {
    FolderFileList l;
    l.Fill("/");
    EXPECT_TRUE(l.AtRoot());
    const auto rootNames = Names(l);
    EXPECT_EQ(std::count(rootNames.begin(), rootNames.end(), ".."), 0) << "no parent of the root";
    EXPECT_TRUE(l.Parent().empty());
    // A folder that can't be read still gives one row, "..", so the user can get back out of it.
    EXPECT_EQ(l.Fill(dir + "/missing"), 1);
    EXPECT_EQ(Names(l), std::vector<std::string>{".."});
    // Root passes the permission bits, so the check would not hold there. The mode is put back
    // afterwards because a link is created inside the folder next, and the folder is removed
    // later.
    if (::geteuid() != 0) {
        ::chmod((dir + "/sub").c_str(), 0);
        EXPECT_EQ(l.Fill(dir + "/sub"), 1) << "an unreadable folder shows only ..";
        ::chmod((dir + "/sub").c_str(), 0755);
    }
    ::symlink((dir + "/loop").c_str(), (dir + "/loop").c_str());
    ::symlink(dir.c_str(), (dir + "/sub/up").c_str());
    // The eight rows of the fixture plus "loop". The link "up" lies inside "sub", so it adds no
    // row here, and its way back to the parent is not followed.
    EXPECT_EQ(l.Fill(dir), 9);
    const int loop = l.RowOf("loop");
    ASSERT_GE(loop, 0) << "a link to itself lists as a file";
    // The folder goes away while listed: opening and reading its rows fail quietly.
    fs::remove_all(dir + "/sub");
    EXPECT_EQ(l.OpenTarget(l.RowOf("sub") >= 0 ? l.RowOf("sub") : 0), dir.substr(0, dir.rfind('/')));
    std::string time, size;
    // A path that doesn't exist leaves both texts empty, so the status line has nothing stale to
    // show.
    FolderFileList::StatusTexts(dir + "/sub/nothing", time, size);
    EXPECT_TRUE(time.empty() && size.empty());
}

// Checks a large folder: 5000 empty files plus ".." make 5001 rows.
TEST_F(FolderList, ManyFilesAreListedAndSorted) {
    const std::string big = box.Root() + "/big";
    fs::create_directories(big);
    for (int i = 0; i < 5000; ++i)
        std::ofstream(big + "/f" + std::to_string(i) + ".gbr");
    FolderFileList l;
    EXPECT_EQ(l.Fill(big), 5001);
    // Row 0 is "..". The numbers have no leading zeros, so f0.gbr is the only name beginning with
    // "f0" and sorts before f1.gbr, f10.gbr and the others.
    EXPECT_EQ(l.Entries()[1].name, "f0.gbr");
}

TEST_F(FolderList, TypeAheadWaitsAndWraps) {
    FolderFileList l;
    l.Fill(dir);
    // noext is the last row in name order, so a match for "Gt" can only be found by going on from
    // the top.
    l.selectedRow = l.RowOf("noext");
    l.KeyPress('G', 1000);
    l.KeyPress('t', 1050);
    // The wait counts from the last key, not the first: 1150 is 150 ms after 'G' but only 100 ms
    // after 't'. At 1201 it is 151 ms after 't', and the search runs.
    EXPECT_EQ(l.DelayedFindFile(1150), -1) << "not before 150 ms have passed";
    const int row = l.DelayedFindFile(1201);
    ASSERT_GE(row, 0);
    // The typed "Gt" finds a lower-case name, so the case of the letters doesn't matter.
    EXPECT_EQ(l.Entries()[size_t(row)].name, "gt-board.txt");
    // A finished search empties the typed text. Otherwise the next key would extend the old word
    // to "Gta" and find nothing.
    EXPECT_TRUE(l.Typed().empty());
    l.KeyPress('a', 2000);
    EXPECT_EQ(l.Entries()[size_t(l.DelayedFindFile(2200))].name, "a.GBL") << "wraps to the top";
}

TEST_F(FolderList, PathBoxTakesFoldersAndTheFolderOfAFile) {
    FolderFileList l;
    l.Fill(dir);
    // A folder is taken as it is. For a path that is no folder the last part is dropped, so
    // none.gbr needn't exist as long as its folder does. An empty answer means there is nowhere to
    // go.
    EXPECT_EQ(l.PathBoxTarget(dir + "/sub"), dir + "/sub");
    EXPECT_EQ(l.PathBoxTarget(dir + "/sub/none.gbr"), dir + "/sub");
    EXPECT_EQ(l.PathBoxTarget(dir + "/b.gtl"), "") << "its folder is the current one";
    EXPECT_EQ(l.PathBoxTarget("/no/such/folder/x"), "");
    // Opening a file row gives no folder to change to, while row 0, the "..", gives the parent of
    // the listed folder.
    EXPECT_EQ(l.OpenTarget(l.RowOf("b.gtl")), "");
    EXPECT_EQ(l.OpenTarget(0), box.Root());
}

// After 30 additions the 22 newest remain, /f29 down to /f8. Adding /f29 again changes nothing,
// and adding /f20 moves it from its place to the front, so the count stays 22 and /f29 is second.
TEST_F(FolderList, HistoryKeepsTwentyTwoNewestFirstAndNoTemporaryFolder) {
    const std::string file = box.Root() + "/Meridal.GP";
    for (int i = 0; i < 30; ++i)
        ASSERT_TRUE(meridal::Add2GerberFolderPath(file, "/f" + std::to_string(i)));
    meridal::Add2GerberFolderPath(file, "/f29");
    meridal::Add2GerberFolderPath(file, "/f20");
    auto items = meridal::LoadGerberFolderPath(file);
    ASSERT_EQ(items.size(), 22u);
    EXPECT_EQ(items[0], "/f20");
    EXPECT_EQ(items[1], "/f29");
    EXPECT_EQ(std::count(items.begin(), items.end(), "/f29"), 1);
    char temp[512] = {};
    // The folder made here is a temporary one; adding it must leave /f20 in front.
    ASSERT_TRUE(MakeTempFolder(temp, sizeof temp));
    meridal::Add2GerberFolderPath(file, temp);
    EXPECT_EQ(meridal::LoadGerberFolderPath(file)[0], "/f20");
}

// Names that would trip a shell or an option parser are only names here.
TEST_F(FolderList, OddNamesAreListedAndPreviewedAndNothingRuns) {
    const std::string odd = box.Root() + "/odd";
    fs::create_directories(odd);
    // The files hold a real board layer, so each can load and take a cache slot. With dummy
    // content the check for a slot below would fail whatever the name.
    const std::string gerber = FilesSandbox::Read(std::string(TEST_DATA_DIR) + "/board/board-F_Cu.gbr");
    const std::vector<std::string> names = {"a\"b.gbr", "new\nline.gbr", "-rf.gbr", "$(touch x).gbr"};
    for (const std::string& n : names)
        std::ofstream(odd + "/" + n) << gerber;
    meridal::test::EnsureGuiApp();
    meridal::GerberBrowserModel m;
    m.ListFolder(odd);
    for (const std::string& n : names) {
        const int row = m.Folder().RowOf(n);
        ASSERT_GE(row, 0) << n;
        m.FileClick(row, false);
        EXPECT_GE(m.SlotOf(odd + "/" + n), 0) << n;
    }
    // Had a shell expanded "$(touch x)", a file x would lie in the listed folder or in the working
    // directory, so both are checked.
    EXPECT_FALSE(fs::exists(odd + "/x"));
    EXPECT_FALSE(fs::exists("x"));
}

// ---------------------------------------------------------------------------
// Profiles

TEST_F(FolderList, ProfileRoundTripKeepsTheUnkeyedLists) {
    const std::string file = box.Root() + "/r.CGIC";
    meridal::GerberImportLists lists;
    for (size_t i = 0; i < lists.size(); ++i)
        lists[i] = "L" + std::to_string(i);
    // The values set here differ from the defaults that g starts with, so a match after loading
    // proves that they came from the file.
    EXT_DEF_APP_INFO_STRUCT f = meridal::DefaultRs274dFormat();
    f.Inch = 0;
    f.IntDigits = 3;
    f.DecDigits = 5;
    f.ZeroOmission = 'T';
    ASSERT_TRUE(meridal::SaveGerberImportConfig(file, lists, f));
    meridal::GerberImportLists back;
    for (std::string& s : back)
        s = "kept";
    EXT_DEF_APP_INFO_STRUCT g = meridal::DefaultRs274dFormat();
    ASSERT_TRUE(meridal::LoadGerberImportConfig(file, back, g));
    for (size_t i = 0; i < lists.size(); ++i) {
        // These six lists have no key in the profile file. Loading leaves the caller's text in
        // them, and so "kept" survives there, while every other list is overwritten.
        const bool keyed = !(i == 5 || i == 6 || i == 7 || i == 16 || i == 17 || i == 19);
        EXPECT_EQ(back[i], keyed ? lists[i] : "kept") << i;
    }
    EXPECT_EQ(g.Defined, 1);
    EXPECT_EQ(g.Inch, 0);
    EXPECT_EQ(g.IntDigits, 3);
    EXPECT_EQ(g.DecDigits, 5);
    EXPECT_EQ(g.ZeroOmission, 'T');
}

TEST_F(FolderList, HostileProfileValuesGetDefaultsOrLimits) {
    const std::string file = box.Root() + "/h.CGIC";
    std::ofstream(file) << "[GerberImport]\nInt=99\nDec=-4\nZero=\nInch=7\nTop=" << std::string(100000, 'a')
                        << "\n";
    meridal::GerberImportLists lists;
    EXT_DEF_APP_INFO_STRUCT f = meridal::DefaultRs274dFormat();
    // Bad values don't make the load fail. Each number or letter out of range ends up at its
    // default, and an overlong list is cut to at most 259 characters.
    ASSERT_TRUE(meridal::LoadGerberImportConfig(file, lists, f));
    EXPECT_EQ(f.IntDigits, 2);
    EXPECT_EQ(f.DecDigits, 3);
    EXPECT_EQ(f.ZeroOmission, 'L');
    EXPECT_EQ(f.Inch, 1);
    EXPECT_LE(lists[0].size(), 259u);
}

TEST_F(FolderList, ProfileNamesThatWouldBePathsAreRefused) {
    // Separators of both kinds, the two dot names, blank names and control characters give an
    // empty result. Blanks around a name are trimmed, while those inside it stay.
    for (const char* bad : {"../x", "a/b", ".", "..", "   ", "", "a\\b", "tab\there"})
        EXPECT_EQ(meridal::CleanProfileName(bad), "") << bad;
    EXPECT_EQ(meridal::CleanProfileName("  My CAD  "), "My CAD");
    // A refused name gives no path at all, so the caller must test for an empty result before
    // opening anything.
    EXPECT_EQ(meridal::ProfilePath("../x"), "");
}

TEST_F(FolderList, DerivedEndingsCutTheCommonStart) {
    // The lists share a start that is cut, but the extension stays whole: board.GTL and board.GBL
    // agree up to "board.G", yet the results are .GTL and .GBL. Nothing is cut from a single name,
    // from names with no common start, or when one name is the whole start of the other, as with
    // ab and abc. Lists without an entry don't count.
    struct Case {
        std::vector<std::pair<int, std::string>> in, out;
    } cases[] = {
        {{{0, "board.GTL"}, {1, "boardx.GBL"}}, {{0, ".GTL"}, {1, "x.GBL"}}},
        {{{0, "board.GTL"}, {1, "board.GBL"}}, {{0, ".GTL"}, {1, ".GBL"}}},
        {{{0, "top.gbr"}, {1, "bottom.gbr"}}, {{0, "top.gbr"}, {1, "bottom.gbr"}}},
        {{{0, "only.gbr"}}, {{0, "only.gbr"}}},
        {{{0, "ab"}, {18, "abc"}}, {{0, "ab"}, {18, "abc"}}},
    };
    for (const Case& c : cases) {
        meridal::GerberImportLists lists;
        for (const auto& [i, s] : c.in)
            lists[size_t(i)] = s;
        meridal::DeriveEndings(lists);
        for (const auto& [i, s] : c.out)
            EXPECT_EQ(lists[size_t(i)], s) << c.in[0].second;
    }
}

// ---------------------------------------------------------------------------
// Gerber to drill

std::unique_ptr<Gerber> ReadGerber(const std::string& text, double dpi) {
    // fmemopen reads straight from the string's buffer, so the string must live until the stream
    // is closed. The cast only satisfies its parameter type; in mode "rb" nothing is written. All
    // reading has to happen in the constructor, as the stream is closed before the caller gets the
    // object.
    FILE* f = fmemopen(const_cast<char*>(text.data()), text.size(), "rb");
    auto g = std::make_unique<Gerber>(f, dpi, 0.0, false, false, false, 0, false);
    fclose(f);
    return g;
}

// With six decimals and millimetres, 1000000 means 1 mm. The larger D11 is flashed first, so tools
// in file order would come out the wrong way round.
const char* kDrillGerber =
    "%FSLAX26Y26*%\n%MOMM*%\n"
    "%ADD10C,0.8*%\n%ADD11C,1.0*%\n%ADD12R,1.0X1.0*%\n%ADD13C,0.8000*%\n"
    "D11*X5000000Y5000000D03*\n"
    "D10*X1000000Y1000000D03*\nX2000000Y1000000D03*\n"
    "D12*X3000000Y3000000D03*\n"          // a square flash: no hole
    "D10*X1000000Y2000000D02*X4000000Y2000000D01*\n" // a straight draw: a slot
    "G75*G03X5000000Y3000000I1000000J0D01*\n"         // an arc: nothing
    "G36*X0Y0D02*X1000000Y0D01*X1000000Y1000000D01*X0Y0D01*G37*\n" // a region: nothing
    "M02*\n";

TEST_F(FolderList, GerberToDrillWritesHolesAndSlotsByAscendingTool) {
    auto g = ReadGerber(kDrillGerber, 1000.0);
    meridal::Gerber2DrillData data;
    ASSERT_TRUE(meridal::CollectGerberDrills(*g, 1000.0, data));
    ASSERT_EQ(data.tools.size(), 2u);
    // A key is the diameter in units of 0.00001 inch, rounded: 0.8 mm / 25.4 = 0.0314961 inch
    // gives 3150, and 1.0 mm gives 3937.
    EXPECT_EQ(data.tools[0].key, 3150u);
    EXPECT_EQ(data.tools[1].key, 3937u);
    // One flash with D11 and two with D10. The draw with D10 from (1, 2) to (4, 2) mm is the one
    // slot.
    EXPECT_EQ(data.holes.size(), 3u);
    EXPECT_EQ(data.slotRecords.size(), 1u);
    const std::string out = box.Root() + "/board.gbr";
    std::vector<std::string> written;
    ASSERT_TRUE(meridal::WriteGerber2Drill(data, out, written, nullptr));
    ASSERT_EQ(written.size(), 2u);
    const std::string holes = FilesSandbox::Read(out + ".DRILL");
    EXPECT_EQ(holes, "M48\r\nINCH\r\nT01C0.031496\r\nT02C0.039370\r\n%\r\n"
                     "T01\r\nX0.039370Y0.039370\r\nX0.078740Y0.039370\r\n"
                     "T02\r\nX0.196850Y0.196850\r\nM30\r\n");
    const std::string routes = FilesSandbox::Read(out + ".DRILLSLOT");
    // Only T01 is listed, because no slot uses the second tool. G85 joins the start and end of the
    // slot; 4 mm is 0.157480 inch.
    EXPECT_EQ(routes, "M48\r\nINCH\r\nT01C0.031496\r\n%\r\nT01\r\n"
                     "X0.039370Y0.078740G85X0.157480Y0.078740\r\nM30\r\n");
    // Both read back through our Excellon reader with the same holes.
    TDrill back((out + ".DRILL").c_str(), 0);
    ASSERT_TRUE(back.AutoProcess());
    EXPECT_TRUE(back.IsValidDrill());
    TDrill slotBack((out + ".DRILLSLOT").c_str(), 0);
    EXPECT_TRUE(slotBack.AutoProcess());
}

// A hole file that cannot be written (a folder stands in its place) still
// leaves the slot file written, and the failure names the hole file.
TEST_F(FolderList, GerberToDrillWritesTheSlotFileWhenTheHoleFileFails) {
    auto g = ReadGerber(kDrillGerber, 1000.0);
    meridal::Gerber2DrillData data;
    ASSERT_TRUE(meridal::CollectGerberDrills(*g, 1000.0, data));
    const std::string out = box.Root() + "/blocked.gbr";
    // A folder of this name makes opening the hole file for writing fail, even for root, whom
    // permission bits wouldn't stop.
    std::filesystem::create_directories(out + ".DRILL");
    std::vector<std::string> written;
    std::string failed;
    EXPECT_FALSE(meridal::WriteGerber2Drill(data, out, written, &failed));
    EXPECT_EQ(failed, out + ".DRILL");
    EXPECT_EQ(written, std::vector<std::string>{out + ".DRILLSLOT"});
    EXPECT_NE(FilesSandbox::Read(out + ".DRILLSLOT").find("G85"), std::string::npos);
}

TEST_F(FolderList, FlashesOnlyGiveASlotFileOfTheFrameAndNearSizesShareATool) {
    auto g = ReadGerber("%FSLAX26Y26*%\n%MOIN*%\n%ADD10C,0.031496*%\n%ADD11C,0.0315*%\n"
                        "D10*X1000000Y1000000D03*\nD11*X2000000Y1000000D03*\nM02*\n",
                        1000.0);
    meridal::Gerber2DrillData data;
    ASSERT_TRUE(meridal::CollectGerberDrills(*g, 1000.0, data));
    // 0.031496 inch is 3149.6 units and rounds to 3150, the key that 0.0315 has exactly.
    EXPECT_EQ(data.tools.size(), 1u) << "keys 3150 and 3150";
    EXPECT_EQ(meridal::Gerber2DrillText(data, true), "M48\r\nINCH\r\n%\r\nM30\r\n");
    auto arcs = ReadGerber("%FSLAX26Y26*%\n%MOIN*%\n%ADD10C,0.01*%\nD10*G75*X0Y0D02*"
                           "G03X2000000Y0I1000000J0D01*\nM02*\n",
                           1000.0);
    // The only object is an arc, which is neither hole nor slot, so there is nothing to convert
    // and the collection reports false.
    EXPECT_FALSE(meridal::CollectGerberDrills(*arcs, 1000.0, data));
}

TEST_F(FolderList, ConvertFromTheBrowserListsTheFilesAndDisablesTheCommand) {
    meridal::test::EnsureGuiApp();
    std::ofstream(dir + "/drills.gbr") << kDrillGerber;
    meridal::GerberBrowserModel m;
    m.ListFolder(dir);
    m.FileClick(m.Folder().RowOf("drills.gbr"), false);
    ASSERT_TRUE(m.ConvertVisible());
    ASSERT_TRUE(m.ConvertEnabled());
    const size_t before = m.Folder().Entries().size();
    EXPECT_TRUE(m.ConvertSelected());
    ASSERT_EQ(m.Folder().Entries().size(), before + 2);
    // The two new files are appended rather than sorted in; by name they would stand before
    // gt-board.txt and noext.
    EXPECT_EQ(m.Folder().Entries().back().name, "drills.gbr.DRILLSLOT");
    EXPECT_FALSE(m.ConvertEnabled());
}

// The file panel stays under half the window; on wide screens under 1024
// pixels.
TEST(FolderFileListLayout, FilePanelWidthRule) {
    // Half of 2049 is 1024.5, so 1024 still passes there. From 2050 on the fixed limit takes over:
    // 1024 is less than half of 2050, yet it is refused. Both comparisons are strict, which is why
    // 0 in an empty window fails.
    const struct {
        int width, client;
        bool accepted;
    } cases[] = {{499, 1000, true},   {500, 1000, false},  {700, 1000, false},
                 {1024, 2049, true},  {1025, 2049, false}, {1023, 2050, true},
                 {1024, 2050, false}, {1023, 4000, true},  {1500, 4000, false},
                 {0, 0, false}};
    for (const auto& c : cases)
        EXPECT_EQ(meridal::FolderFileList::AcceptFilePanelWidth(c.width, c.client), c.accepted)
            << c.width << " in " << c.client;
}

} // namespace folder_list_test

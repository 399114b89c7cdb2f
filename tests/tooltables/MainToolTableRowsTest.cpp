// The main tool table's rows without windows: filters, the load with its
// hidden tools and the sections after a disabled one, best match, sorting,
// cell texts and the rewrite of the file.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "foundation/IniFile.h"
#include "foundation/Tarray.h"
#include "tests/tooltables/ToolTestUtil.h"
#include "tooltables/MainToolTableRows.h"
#include "tooltables/ToolTable.h"

using meridal::test::FilesSandbox;
using meridal::test::Tool;
namespace m = meridal;

namespace {

// Tables written as text further down give these types in decimal: Type=131072 is kDrill (0x20000)
// and Type=65536 is kEndMill (0x10000). Their numeric order matters as well, because the sort
// tests expect rows of equal diameter to follow it, with kEndMill before kDrill and kV90.
constexpr int32_t kDrill = 0x20000, kEndMill = 0x10000, kRouter = 0x100000, kV90 = 0x8005A;

using meridal::test::ReadAll;

// Gives a test one table path in its own sandbox and two ways to fill it: Write for raw text,
// which may be malformed on purpose, and WriteTools for tools that are written as proper sections.
class MainToolTableRowsTest : public ::testing::Test {
protected:
    // Must stay declared before file, whose initializer calls box.Root(); members are constructed
    // in the order of their declaration.
    FilesSandbox box;
    m::test::SettingsReset reset;
    std::string file = box.Root() + "/t.tbl";

    // The stream is a temporary, so the file is flushed and closed at the end of that statement.
    // The cache is cleared after that, so that a load of the same path sees the new text even when
    // a test writes the file several times.
    void Write(const std::string& text) {
        std::ofstream(file, std::ios::binary) << text;
        m::IniClearCache();
    }
    // A failed ASSERT leaves only this helper, not the calling test, which then runs on and fails
    // at its own checks.
    void WriteTools(const std::vector<MAIN_TOOL_TABLE_STRUCT>& tools) {
        ASSERT_TRUE(m::test::WriteToolFile(file, tools));
    }
};

// A filter value may carry high mode bits. ToolTableFilter has to take 0x8000000 and 0x4000000
// off, alone or together, and leave the low filter number: 16 + 0x4000000 + 0x8000000 gives 16.
TEST(ToolTableFilter, ModeBitsAndFilters) {
    EXPECT_EQ(m::ToolTableFilter(4 + 0x8000000), 4);
    EXPECT_EQ(m::ToolTableFilter(16 + 0x4000000 + 0x8000000), 16);
    // The tools are given as diameter, type and operation bits. Filter 12 is 4 + 8 and shows a
    // tool that has one of these bits, while 64 asks for a router and operation 8 together. Filter
    // 256 looks at the size: with a limit of 0.040 a drill of 0.04009 still passes and one of
    // 0.0402 does not, so a small tolerance lies on top of the limit.
    struct Case {
        int32_t filter;
        MAIN_TOOL_TABLE_STRUCT tool;
        bool shown;
    } cases[] = {
        {0, Tool(0.01, 0, 0), true},
        {16, Tool(0.01, kV90, 1), true},
        {16, Tool(0.01, kEndMill, 1), false},
        {32, Tool(0.01, kEndMill, 0x8), true},
        {32, Tool(0.01, kEndMill, 0x4), false},
        {64, Tool(0.06, kRouter, 0x8), true},
        {64, Tool(0.06, kRouter, 0x4), false},
        {64, Tool(0.06, kEndMill, 0x8), false},
        {256, Tool(0.04009, kDrill, 4), true},
        {256, Tool(0.0402, kDrill, 4), false},
        {256, Tool(0.03, kEndMill, 2), true},
        {256, Tool(0.01, kRouter, 0xC), false},
        {12, Tool(0.01, kRouter, 0x8), true},
        {12, Tool(0.01, kV90, 0x1), false},
    };
    // The last argument, 0.040, is the size limit that the rows of filter 256 are measured
    // against. The router of 0.06 shown under filter 64 proves that the limit does not apply
    // there.
    for (const Case& c : cases)
        EXPECT_EQ(m::ToolTableShows(c.filter, c.tool, 0.040), c.shown)
            << "filter " << c.filter << " d " << c.tool.Diameter;
}

// With filter 4, tools 1 and 3 are shown and tools 2 and 4 are hidden, both lists in the order of
// the file. Nothing may be dropped in the split, since a save writes the file anew from these
// lists.
TEST_F(MainToolTableRowsTest, LoadSplitsShownAndHiddenInFileOrder) {
    WriteTools({Tool(0.01, kDrill, 4), Tool(0.02, kEndMill, 2), Tool(0.03, kDrill, 4),
                Tool(0.04, kEndMill, 1)});
    const m::ToolTableLoad load = m::LoadToolTableRows(file.c_str(), 4, 0);
    ASSERT_EQ(load.shown.size(), 2u);
    EXPECT_DOUBLE_EQ(load.shown[1].Diameter, 0.03);
    ASSERT_EQ(load.hidden.size(), 2u);
    EXPECT_DOUBLE_EQ(load.hidden[0].Diameter, 0.02);
    EXPECT_DOUBLE_EQ(load.hidden[1].Diameter, 0.04);
    // Section numbers start at 1, so after four tools the end is reported at 5, the first number
    // that has no section.
    EXPECT_EQ(load.end, m::ToolTableEnd::Missing);
    EXPECT_EQ(load.endIndex, 5);
}

TEST_F(MainToolTableRowsTest, LoadTellsWhyTheTableEnded) {
    // A negative operation ends the table at its own section. That is a plain end and not a
    // disabled tool, so nothing is collected in beyond.
    Write("[Tool1]\nOperation=4\nDiameter=0.01\n[Tool2]\nOperation=-3\n");
    m::ToolTableLoad load = m::LoadToolTableRows(file.c_str(), 0, 0);
    EXPECT_EQ(load.end, m::ToolTableEnd::Operation);
    EXPECT_EQ(load.endIndex, 2);
    EXPECT_TRUE(load.beyond.empty());

    // Tool2 is disabled and ends the table for the load, but the sections from there on are still
    // gathered as raw keys and values. Tool4 stops that gathering, and so Tool5 is not reached
    // although it has an operation.
    Write("[Tool1]\nOperation=4\n[Tool2]\nEnabled=0\nOperation=4\nComment=kept\n"
          "[Tool3]\nOperation=2\nHole=0.5\nOdd=key\n[Tool4]\nDiameter=1\n[Tool5]\nOperation=1\n");
    load = m::LoadToolTableRows(file.c_str(), 0, 0);
    EXPECT_EQ(load.end, m::ToolTableEnd::Disabled);
    EXPECT_EQ(load.endIndex, 2);
    ASSERT_EQ(load.shown.size(), 1u);
    // Tool2 and Tool3 are kept; Tool4 has no operation and ends the file's tools.
    ASSERT_EQ(load.beyond.size(), 2u);
    // The comparison covers the order of the keys and also a key like Odd that no tool field
    // stands for, because these sections must go back into the file unchanged.
    EXPECT_EQ(load.beyond[1], (m::ToolFileSection{{"Operation", "2"}, {"Hole", "0.5"}, {"Odd", "key"}}));
    // The name of the end reason is a fixed word, so callers can put it into a message.
    EXPECT_STREQ(m::ToolTableEndName(load.end), "disabled");
}

// A file that gives no tool says why when it is no tool table at all; a
// blank file or a table that ends at once is no fault.
TEST_F(MainToolTableRowsTest, AFileThatIsNoToolTableSaysWhy) {
    std::string random = "[Tool1]\n";
    for (int i = 0; i < 512; ++i)
        random += static_cast<char>((i * 97 + 5) % 256);
    // A line of 0 means that there is no single line to blame: either the file has no fault, or
    // the fault lies in what the whole file lacks.
    struct Case {
        const char* name;
        std::string text;
        int32_t line;
        const char* problem; // empty: no fault
    };
    // What counts is whether the file could be a tool table. Text without [Tool1] is a fault, but
    // a file of blank lines and a table whose first operation is -1 are valid empty tables and
    // must not raise a message.
    const Case cases[] = {
        {"random bytes", random, 2, "not a tool table: it holds bytes that are not text"},
        {"text without tools", "hello\n[Settings]\nUnits=1\n", 0,
         "not a tool table: it has no [Tool1] section"},
        {"blank", "\r\n \n", 0, ""},
        {"a table that ends at once", "[Tool1]\nOperation=-1\n", 0, ""},
        {"one tool", "[Tool1]\nOperation=4\nDiameter=0.01\n", 0, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The cases share one path, so it matters that Write also clears the cache; otherwise a
        // case could be answered with the text of the one before.
        Write(c.text);
        const m::ToolTableLoad load = m::LoadToolTableRows(file.c_str(), 0, 0);
        EXPECT_EQ(load.problem, c.problem);
        EXPECT_EQ(load.problemLine, c.line);
    }
    // This path is never written, so the load has to report the failed read and not treat the
    // table as an empty one.
    const std::string missing = box.Root() + "/missing.tbl";
    const m::ToolTableLoad none = m::LoadToolTableRows(missing.c_str(), 0, 0);
    // rfind with position 0 is a test for a prefix. The reason that follows the colon is left
    // open, and it is printed if the check fails.
    EXPECT_EQ(none.problem.rfind("the tool table cannot be read: ", 0), 0u) << none.problem;
}

// Follows a table through load, edit and save. Filter 4 shows Tool1, hides Tool2 and stops at the
// disabled Tool3, so Tool3 and Tool4 travel in beyond. After the new 0.05 tool is added, the file
// must hold 0.01, 0.05, the hidden 0.02 and then the two kept sections.
TEST_F(MainToolTableRowsTest, SaveKeepsHiddenToolsAndSectionsAfterADisabledOne) {
    Write("[Tool1]\nOperation=4\nDiameter=0.01\nType=131072\n"
          "[Tool2]\nOperation=2\nDiameter=0.02\nType=65536\n"
          "[Tool3]\nEnabled=0\nOperation=4\nDiameter=0.03\n"
          "[Tool4]\nOperation=8\nDiameter=0.04\nComment=last\n");
    m::ToolTableLoad load = m::LoadToolTableRows(file.c_str(), 4, 0);
    ASSERT_EQ(load.shown.size(), 1u);
    load.shown.push_back(Tool(0.05, kDrill, 4));
    // The save gets all three lists. Without hidden, the tools that the filter left out would be
    // lost, and without beyond the disabled section and the one after it.
    ASSERT_TRUE(m::SaveToolTableRows(file.c_str(), load.shown, load.hidden, load.beyond));
    // Makes the second load read the file itself and not what the first load left in the cache.
    m::IniClearCache();

    // Filter 0 shows every operation, so the tool that was hidden before now counts among the
    // shown ones.
    const m::ToolTableLoad again = m::LoadToolTableRows(file.c_str(), 0, 0);
    ASSERT_EQ(again.shown.size(), 3u);
    EXPECT_DOUBLE_EQ(again.shown[1].Diameter, 0.05);
    EXPECT_DOUBLE_EQ(again.shown[2].Diameter, 0.02); // the hidden tool follows
    EXPECT_EQ(again.end, m::ToolTableEnd::Disabled);
    // The sections are numbered anew: three tools take 1 to 3, and the disabled one, which was
    // Tool3, becomes Tool4.
    EXPECT_EQ(again.endIndex, 4);
    ASSERT_EQ(again.beyond.size(), 2u);
    EXPECT_EQ(again.beyond[0][0], (std::pair<std::string, std::string>{"Enabled", "0"}));
    EXPECT_EQ(again.beyond[1].back(), (std::pair<std::string, std::string>{"Comment", "last"}));
}

// A save that fails must return false and leave the user's table byte for byte as it was, neither
// emptied nor half written.
TEST_F(MainToolTableRowsTest, FailedSaveKeepsTheOldFile) {
    WriteTools({Tool(0.01, kDrill, 4)});
    const std::string before = ReadAll(file);
    {
        // The limit lives for the inner block, so it is gone again before the file is read back
        // for the comparison.
        m::test::WriteLimit limit;
        EXPECT_FALSE(m::SaveToolTableRows(file.c_str(), {Tool(0.02, kDrill, 4)}, {}, {}));
    }
    EXPECT_EQ(ReadAll(file), before);
}

// Each table of bad/ says on its first line what the load makes of its
// Tool1: "ok", or the line and reason of its refusal. Tool2 (0.125 in) beside
// it always reads, and a rewrite keeps the refused tool as the file held it.
TEST_F(MainToolTableRowsTest, ANumberNoToolCanHoldRefusesItsToolWithItsLine) {
    namespace fs = std::filesystem;
    std::vector<fs::path> files;
    for (const auto& e : fs::directory_iterator(std::string(TEST_DATA_DIR) + "/bad"))
        files.push_back(e.path());
    // The directory iterator gives its entries in no fixed order; sorting makes the order of
    // failures the same on each machine.
    std::sort(files.begin(), files.end());
    // Without this check a missing set of test tables would let the loop below pass without
    // testing anything.
    ASSERT_GE(files.size(), 8u);
    for (const fs::path& path : files) {
        SCOPED_TRACE(path.filename().string());
        const std::string text = ReadAll(path.string());
        // Stops at either \r or \n, so tables with both kinds of line ending give the same
        // expectation.
        std::string expect = text.substr(0, text.find_first_of("\r\n"));
        ASSERT_EQ(expect.rfind("; expect: ", 0), 0u) << expect;
        // Ten is the length of the prefix "; expect: ", which the line before has just confirmed.
        expect.erase(0, 10);
        // The table is copied to the sandbox first, because the rewrite further down must not
        // touch the test data.
        Write(text);
        const m::ToolTableLoad load = m::LoadToolTableRows(file.c_str(), 0, 0);
        EXPECT_TRUE(load.problem.empty()) << load.problem;
        ASSERT_FALSE(load.shown.empty());
        // The last shown tool is Tool2 whether or not Tool1 was read, so this holds for both kinds
        // of table. It shows that a refusal does not end the load.
        EXPECT_DOUBLE_EQ(load.shown.back().Diameter, 0.125);
        if (expect == "ok") {
            EXPECT_EQ(load.shown.size(), 2u);
            EXPECT_EQ(load.refusedCount, 0);
            continue;
        }
        ASSERT_EQ(load.shown.size(), 1u);
        ASSERT_EQ(load.refusals.size(), 1u);
        const auto& [line, why] = load.refusals.front();
        // The line and the reason are joined in the form that the table's first line uses, so both
        // the number and the wording are compared exactly.
        EXPECT_EQ("line " + std::to_string(line) + ": " + why, expect);
        EXPECT_NE(m::ToolTableRefusalText(load).find(expect), std::string::npos);
        // The refusals are not handed to the save, so it has to keep the refused section without
        // help from the caller. The reload proves it by again counting one refused and one good
        // tool.
        ASSERT_TRUE(m::SaveToolTableRows(file.c_str(), load.shown, load.hidden, load.beyond));
        m::IniClearCache();
        const m::ToolTableLoad again = m::LoadToolTableRows(file.c_str(), 0, 0);
        EXPECT_EQ(again.refusedCount, 1);
        EXPECT_EQ(again.shown.size(), 1u);
    }
}

// The same tables read as a tool set's file (the insulation and rubout sets,
// the job tools): a tool the main table refuses is refused by its line as
// well, its slot keeps the tool it had and is disabled, and a rewrite of the
// set keeps the section as the file held it. Before, such a number became 0.
TEST_F(MainToolTableRowsTest, AToolSetRefusesTheSameToolsWithTheirLine) {
    namespace fs = std::filesystem;
    std::vector<fs::path> files;
    for (const auto& e : fs::directory_iterator(std::string(TEST_DATA_DIR) + "/bad"))
        files.push_back(e.path());
    std::sort(files.begin(), files.end());
    for (const fs::path& path : files) {
        SCOPED_TRACE(path.filename().string());
        const std::string text = ReadAll(path.string());
        std::string expect = text.substr(0, text.find_first_of("\r\n"));
        ASSERT_EQ(expect.rfind("; expect: ", 0), 0u) << expect;
        expect.erase(0, 10);
        Write(text);
        m::IniDocument doc;
        std::string why;
        ASSERT_TRUE(m::IniLoadDocument(file, &doc, &why)) << why;
        // Both slots start with a tool of 0.5, a size that differs from the 0.125 expected for
        // slot 2, so it can be told whether a slot was overwritten or left alone.
        MAIN_TOOL_TABLE_STRUCT held[2] = {Tool(0.5, kEndMill, 1), Tool(0.5, kEndMill, 1)};
        const MAIN_TOOL_TABLE_STRUCT before = held[0];
        bool enabled[2] = {true, true};
        bool refused = false;
        m::ReadToolSetTool(doc, file.c_str(), 1, &held[0], &enabled[0], &refused);
        // The refused flag is optional. Slot 2 is read without it, and its good tool must arrive
        // although slot 1 may have been refused just before.
        m::ReadToolSetTool(doc, file.c_str(), 2, &held[1], &enabled[1]);
        EXPECT_TRUE(enabled[1]);
        EXPECT_DOUBLE_EQ(held[1].Diameter, 0.125);
        const auto refusals = m::ToolFileRefusals(file.c_str());
        if (expect == "ok") {
            EXPECT_FALSE(refused);
            EXPECT_TRUE(refusals.empty());
            continue;
        }
        ASSERT_TRUE(refused);
        EXPECT_FALSE(enabled[0]);
        // Compares the whole record and not just the diameter, so a refusal that had already
        // filled in some of the fields would be noticed.
        EXPECT_EQ(std::memcmp(&held[0], &before, sizeof before), 0) << "the slot keeps its tool";
        ASSERT_EQ(refusals.size(), 1u);
        EXPECT_EQ("line " + std::to_string(refusals[0].line) + ": " + refusals[0].why, expect);
        // Taking the notice also empties it. It must name the file as well as the line and reason,
        // since a user may have several tool files; the second call then has nothing to tell.
        const std::string notice = m::TakeToolFileRefusalNotice();
        EXPECT_NE(notice.find(file), std::string::npos) << notice;
        EXPECT_NE(notice.find(expect), std::string::npos) << notice;
        EXPECT_TRUE(m::TakeToolFileRefusalNotice().empty()) << "told once";

        // Saved as the set saves its held: the refused section comes back
        // as the file held it, the other as written.
        std::vector<m::ToolTableEntry> entries = {{1, held[0], -1.0, nullptr, enabled[0]},
                                                  {2, held[1], -1.0, nullptr, enabled[1]}};
        // Slot 1 is still disabled and still holds its earlier tool here, so the save must prefer
        // the refused section for [Tool1] over the record in the entry.
        ASSERT_TRUE(m::SaveToolTableFile(file.c_str(), entries));
        m::IniClearCache();
        m::IniDocument back;
        ASSERT_TRUE(m::IniLoadDocument(file, &back, &why));
        for (const auto& [key, value] : refusals[0].section) {
            const auto held = back.Find("Tool1", key);
            ASSERT_TRUE(held.has_value()) << key;
            EXPECT_EQ(std::string(*held), value) << key;
        }
        // Once the slot holds another tool, the user's tool takes the place
        // and the refused one moves behind the last.
        entries[0].record = Tool(0.03, kEndMill, 1);
        // Enabling the slot along with its new record tells the save that the user has chosen a
        // tool, so [Tool1] now belongs to that tool.
        entries[0].enabled = true;
        ASSERT_TRUE(m::SaveToolTableFile(file.c_str(), entries));
        m::IniClearCache();
        ASSERT_TRUE(m::IniLoadDocument(file, &back, &why));
        MAIN_TOOL_TABLE_STRUCT first{};
        ASSERT_TRUE(m::GetRecordToolTable(back, 1, &first));
        EXPECT_DOUBLE_EQ(first.Diameter, 0.03);
        // Two entries take Tool1 and Tool2, so the refused section is looked for at Tool3 with its
        // keys and values intact.
        for (const auto& [key, value] : refusals[0].section) {
            const auto held = back.Find("Tool3", key);
            ASSERT_TRUE(held.has_value()) << key;
            EXPECT_EQ(std::string(*held), value) << key;
        }
    }
}

// Both numbers are read as thousandths of an inch: 10000 / 1000 = 10.0, the largest size this test
// lets through, and 9.999999 / 1000 = 0.009999999. Small values such as the 0.01 in other tests
// are taken as inches as they stand.
TEST_F(MainToolTableRowsTest, ASaneDiameterAtTheLimitReadsAsTenInches) {
    Write("[Tool1]\nOperation=4\nDiameter=10000\n[Tool2]\nOperation=4\nDiameter=9.999999\n");
    const m::ToolTableLoad load = m::LoadToolTableRows(file.c_str(), 0, 0);
    ASSERT_EQ(load.shown.size(), 2u);
    EXPECT_DOUBLE_EQ(load.shown[0].Diameter, 10.0);
    EXPECT_NEAR(load.shown[1].Diameter, 0.009999999, 1e-12);
}

// The main table of the start leaves a refused tool out and keeps the rest.
TEST_F(MainToolTableRowsTest, TheMainTableLeavesARefusedToolOut) {
    // The start reads its table from this path and takes no path as an argument, so the text has
    // to be written here and not to the fixture's file.
    const std::string table = m::MainToolTablePath();
    std::ofstream(table, std::ios::binary)
        << "[Tool1]\nOperation=4\nDiameter=0.01\n[Tool2]\nOperation=4\nDiameter=nan\n"
           "[Tool3]\nOperation=4\nDiameter=0.03\n";
    m::IniClearCache();
    ASSERT_TRUE(InstallArrayMainToolTable());
    EXPECT_EQ(ArrayMainToolTable->count, 2);
    // Two tools are present but number 2 has no entry, so the third tool was not moved up into the
    // gap.
    EXPECT_LT(ArrayMainToolTable->Find2(2), 0);
    // The table is global; it is removed so that it does not outlive this test.
    UnInstallArrayMainToolTable();
}

// The search goes from strict to loose: the same tool with its comment, then type and operation
// within 0.0002, then the type alone. Within a tier the first row wins, and -1 means that no row
// has the type.
TEST(BestMatchingToolRow, TiersInOrder) {
    auto named = [](double d, int32_t type, int32_t op, const char* comment) {
        MAIN_TOOL_TABLE_STRUCT t = Tool(d, type, op);
        std::strcpy(t.Comment, comment);
        return t;
    };
    const std::vector<MAIN_TOOL_TABLE_STRUCT> rows = {
        named(0.0100, kEndMill, 2, "a"),  // 0
        named(0.0102, kDrill, 8, "x"),    // 1: same type, other operation
        named(0.0102, kDrill, 4, "a"),    // 2: within 0.0002, same type+op
        named(0.0100, kDrill, 4, "b"),    // 3: within 0.0002, same type+op
        named(0.0101, kDrill, 4, "c"),    // 4: exact, comment c
        named(0.0500, kV90, 1, ""),       // 5
    };
    EXPECT_EQ(m::BestMatchingToolRow(rows, named(0.0101, kDrill, 4, "c")), 4);
    // Another comment: the first row of the type and operation within 0.0002.
    EXPECT_EQ(m::BestMatchingToolRow(rows, named(0.0101, kDrill, 4, "other")), 2);
    // No drill has operation 2, so the type alone decides and row 1 is the first drill.
    EXPECT_EQ(m::BestMatchingToolRow(rows, named(0.0101, kDrill, 2, "")), 1);
    // The V tool of 0.05 is 0.01 away from the wanted 0.04 and is still found, so the 0.0002 limit
    // does not bind the loosest tier.
    EXPECT_EQ(m::BestMatchingToolRow(rows, named(0.04, kV90, 2, "")), 5);
    EXPECT_EQ(m::BestMatchingToolRow(rows, named(0.04, kRouter, 8, "")), -1);
    EXPECT_EQ(m::BestMatchingToolRow({}, named(0.04, kRouter, 8, "")), -1);
}

TEST(SortToolRows, VToolAndEndMillOfOneDiameterSortByDiameterThenType) {
    // A V tool's type must not leak into the diameter key.
    std::vector<MAIN_TOOL_TABLE_STRUCT> rows = {Tool(0.0101, kEndMill, 2), Tool(0.0100, kV90, 1),
                                                Tool(0.0100, kEndMill, 2)};
    // Column 1 sorts by diameter and then by type. The two tools of 0.0100 come first, the end
    // mill (0x10000) before the V tool (0x8005A).
    m::SortToolRows(rows, 1, false);
    EXPECT_DOUBLE_EQ(rows[0].Diameter, 0.0100);
    EXPECT_EQ(rows[0].Type, kEndMill);
    EXPECT_EQ(rows[1].Type, kV90);
    EXPECT_DOUBLE_EQ(rows[2].Diameter, 0.0101);
    // Descending turns the type order round as well, so the V tool now stands before the end mill
    // of its size.
    m::SortToolRows(rows, 1, true);
    EXPECT_DOUBLE_EQ(rows[0].Diameter, 0.0101);
    EXPECT_EQ(rows[1].Type, kV90);
}

TEST(SortToolRows, ThreeHundredRowsSortStablyInBothDirections) {
    std::vector<MAIN_TOOL_TABLE_STRUCT> rows;
    for (int i = 0; i < 300; ++i) {
        // Seven diameters and two types give 14 different keys for 300 rows, so about 21 rows
        // share each key and the order among equals is really put to the test.
        MAIN_TOOL_TABLE_STRUCT t = Tool(0.001 * (i % 7 + 1), i % 2 ? kDrill : kEndMill, 4);
        t.ToolID = i; // the original position
        rows.push_back(t);
    }
    for (bool descending : {false, true}) {
        auto sorted = rows;
        m::SortToolRows(sorted, 1, descending);
        for (size_t i = 1; i < sorted.size(); ++i) {
            const auto& a = sorted[i - 1];
            const auto& b = sorted[i];
            // Diameters are compared as whole ten-thousandths, so that noise in the last digits of
            // a double cannot make equal sizes look different.
            const long da = std::lround(a.Diameter * 10000), db = std::lround(b.Diameter * 10000);
            // Equal rows keep their order in both directions, which a descending sort made by
            // reversing the ascending result would break.
            if (da == db && a.Type == b.Type)
                EXPECT_LT(a.ToolID, b.ToolID) << "equal keys keep their order";
            else if (descending)
                EXPECT_TRUE(da > db || (da == db && a.Type > b.Type));
            else
                EXPECT_TRUE(da < db || (da == db && a.Type < b.Type));
        }
    }
}

// SortToolRows returns how many rows changed place, 0 when the order was right already. The checks
// build on each other, since each sort leaves its order to the next.
TEST(SortToolRows, ColumnsAndCountOfMovedRows) {
    std::vector<MAIN_TOOL_TABLE_STRUCT> rows = {Tool(0.02, kDrill, 4), Tool(0.01, kEndMill, 2)};
    rows[0].speed = 1000;
    rows[1].speed = 2000;
    rows[0].FeedRate = 5.04;
    rows[1].FeedRate = 5.06; // 50 and 51 tenths
    EXPECT_EQ(m::SortToolRows(rows, 4, false), 0);
    // Feed rates sort by rounded tenths: 5.04 gives 50 and 5.06 gives 51, so descending swaps the
    // two rows and both count as moved.
    EXPECT_EQ(m::SortToolRows(rows, 6, true), 2);
    EXPECT_DOUBLE_EQ(rows[0].FeedRate, 5.06);
    EXPECT_EQ(m::SortToolRows(rows, 2, false), 0); // end mill below drill already
    EXPECT_EQ(m::SortToolRows(rows, 3, false), 0);
    for (int column : {0, 7, 8, 9})
        EXPECT_EQ(m::SortToolRows(rows, column, false), 0);
}

TEST_F(MainToolTableRowsTest, CellTextsAndComment) {
    MAIN_TOOL_TABLE_STRUCT t = Tool(0.03937, kDrill, 4);
    // The third argument is the number to show; the tool itself does not hold it.
    EXPECT_EQ(m::ToolTableCellText(t, 0, 3), " #3");
    // 0.03937 in is 1.0 mm after rounding, and the inch value is rounded to four places.
    EXPECT_EQ(m::ToolTableCellText(t, 1, 1), "0.0394 (1.0mm)");
    EXPECT_EQ(m::ToolTableCellText(t, 2, 1), "Drill bit");
    EXPECT_EQ(m::ToolTableCellText(t, 3, 1), "Drill");
    // A type or operation without a name gives an empty cell and not a wrong name.
    t.Type = 0x12345;
    t.Operation = 0x40;
    EXPECT_EQ(m::ToolTableCellText(t, 2, 1), "");
    EXPECT_EQ(m::ToolTableCellText(t, 3, 1), "");
    // 303 characters are cut to 255, so the comment ends in its terminator within the record.
    m::SetToolComment(t, std::string(300, 'x') + "(y)");
    EXPECT_EQ(std::strlen(t.Comment), 255u);
    // Parentheses and line breaks each become one space, so a comment cannot break its line in the
    // table file.
    m::SetToolComment(t, "a(b)c\nd");
    EXPECT_STREQ(t.Comment, "a b c d");
    EXPECT_EQ(m::ToolTableCellText(t, 9, 1), "a b c d");
    EXPECT_EQ(m::ToolTableHeader(1), (std::pair<std::string, std::string>{"Diameter", "[in]"}));
    m::test::SettingsReset::Metric();
    EXPECT_EQ(m::ToolTableHeader(5).second, "[mm/s]");
    EXPECT_EQ(m::ToolTableHeader(7).second, "[mm]");
}

TEST_F(MainToolTableRowsTest, HostileFilesLoadWithoutHarm) {
    // 10,000 sections, a very long comment and binary bytes.
    std::string text;
    // i % 90 + 10 runs from 10 to 99 and so has two digits, which gives diameters from 0.010 to
    // 0.099.
    for (int i = 1; i <= 10000; ++i)
        text += "[Tool" + std::to_string(i) + "]\nOperation=4\nDiameter=0.0" +
                std::to_string(i % 90 + 10) + "\nType=131072\n";
    text += "[Tool10001]\nOperation=4\nComment=" + std::string(100000, 'c') + "\n";
    text += "[Tool10002]\nOperation=4\nComment=\x01\x02\xff\xfe(\x7f)\n";
    // The length is given because the text starts with NUL bytes, at which a plain C string would
    // end. The 13 bytes include the literal's closing NUL.
    text += std::string("\0\0\xff garbage\n", 13);
    Write(text);
    const m::ToolTableLoad load = m::LoadToolTableRows(file.c_str(), 4, 0);
    // The two odd sections count as tools too, and the garbage after them costs none. Bytes that
    // are not text are a fault of the whole file only when it gives no tool.
    ASSERT_EQ(load.shown.size(), 10002u);
    EXPECT_EQ(std::strlen(load.shown[10000].Comment), 255u);
    EXPECT_EQ(load.shown[10001].Comment[0], ' ');
    auto rows = load.shown;
    m::SortToolRows(rows, 1, true);
    EXPECT_TRUE(m::SaveToolTableRows(file.c_str(), rows, {}, {}));
}

} // namespace

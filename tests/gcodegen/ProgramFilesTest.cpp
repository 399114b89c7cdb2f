// Program files: merging, the tool numbers of a side's programs, file names,
// the joined side files and failed files.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <tuple>
#include <vector>

#include "foundation/FarMalloc.h"
#include "foundation/Tarray.h"
#include "foundation/TextFields.h"
#include "gcodegen/GCodeSettings.h"
#include "gcodegen/ProgramFiles.h"
#include "gcodegen/ProgramSet.h"
#include "gcodegen/ProgramToolNumbers.h"
#include "settings/DrillToolTableGlobal.h"
#include "project/JobTools.h"
#include "tests/gcodegen/ProgramReader.h"
#include "tooltables/DrillToolTable.h"

namespace meridal::test::program_files_test {
namespace {

namespace fs = std::filesystem;

char* Heap(const std::string& s) {
    auto* p = static_cast<char*>(__farmalloc(static_cast<uint32_t>(s.size() + 1)));
    std::memcpy(p, s.c_str(), s.size() + 1);
    return p;
}

std::string Program(const std::string& body) {
    return "( Meridal v1 )\r\nG90\r\nG20\r\n( **BEGIN** )\r\n" + body +
           "( **END** )\r\nM09\r\nM05\r\nM02\r\n";
}

std::string Read(const fs::path& p) {
    std::ifstream f(p, std::ios::binary);
    std::stringstream s;
    s << f.rdbuf();
    return s.str();
}

size_t Count(const std::string& text, const std::string& word) {
    size_t n = 0;
    for (size_t at = text.find(word); at != std::string::npos; at = text.find(word, at + 1))
        ++n;
    return n;
}

class ProgramFilesTest : public ::testing::Test {
protected:
    void SetUp() override {
        char pattern[] = "/tmp/meridal-files-XXXXXX";
        dir = mkdtemp(pattern);
        std::snprintf(szLiteOutputPath, sizeof szLiteOutputPath, "%s", dir.c_str());
        szLiteOutputName[0] = 0;
        std::strcpy(szGCodeExportFileNameExt, "G");
        fHPGL_Export = false;
        tool_id_zero = 0;
        FreeCNCPrograms();
        ProgramSetHooks() = {};
        ProgramSetHooks().messageBoxNC = [this](const char* text, const char* title) {
            messages.push_back(std::string(title) + "|" + text);
        };
        ResetDrillToolTable();
        savedCut = mtts_cut_tool;
        for (auto& t : mtts_insulate_tool) {
            std::memset(&t, 0, sizeof t);
            t.ToolID = -1;
        }
    }
    void TearDown() override {
        mtts_cut_tool = savedCut;
        FreeCNCPrograms();
        FreeDrillToolTable();
        ProgramSetHooks() = {};
        szLiteOutputPath[0] = 0;
        szLiteOutputName[0] = 0;
        tool_id_zero = 0;
        fs::remove_all(dir);
    }
    // A drill-table row of diameter d whose tool carries toolId.
    static void DrillRow(double d, int32_t toolId) {
        DRILL_TOOL_INFO row{};
        row.diameter = d;
        row.tool.Diameter = d;
        row.tool.Type = 0x20000;
        row.tool.ToolID = toolId;
        uint64_t key = 0;
        DrillToolKey(d, &key);
        ArrayDrillToolTable->Insert(key, &row);
    }
    std::vector<std::string> Files() const {
        std::vector<std::string> out;
        for (const auto& e : fs::directory_iterator(dir))
            out.push_back(e.path().filename().string());
        std::sort(out.begin(), out.end());
        return out;
    }
    std::string dir;
    std::vector<std::string> messages;
    MAIN_TOOL_TABLE_STRUCT savedCut{};
};

TEST_F(ProgramFilesTest, MergeKeepsOneHeaderAndOneEnd) {
    char* merged = nullptr;
    int32_t n = 0;
    // The first program may lack the begin marker; later ones may not.
    ASSERT_TRUE(MergeGcode(&merged, Program("G1 X1\r\n").c_str(), "Insulation Top", n));
    const std::string first(merged, static_cast<size_t>(n));
    EXPECT_FALSE(MergeGcode(&merged, "G1 X9\r\n", "Drill Top", n));
    EXPECT_EQ(std::string(merged, static_cast<size_t>(n)), first);
    ASSERT_TRUE(MergeGcode(&merged, Program("G81 X2\r\n").c_str(), "Drill Top", n));
    ASSERT_TRUE(MergeGcode(&merged, Program("G1 X3\r\n").c_str(), "Cut Top", n));
    EXPECT_FALSE(MergeGcode(&merged, nullptr, "Cut Top", n));
    const std::string text(merged, static_cast<size_t>(n));
    EXPECT_EQ(text, "(*** Insulation Top ***)\r\n( Meridal v1 )\r\nG90\r\nG20\r\n( **BEGIN** )\r\n"
                    "G1 X1\r\n(*** Drill Top ***)\r\nG81 X2\r\n(*** Cut Top ***)\r\nG1 X3\r\n"
                    "( **END** )\r\nM09\r\nM05\r\nM02\r\n");
    __farfree_Ex1(&merged);

    char* alone = nullptr;
    int32_t m = 0;
    ASSERT_TRUE(MergeGcode(&alone, "no markers\r\n", "X", m));
    EXPECT_EQ(std::string(alone, static_cast<size_t>(m)), "(*** X ***)\r\nno markers\r\n");
    __farfree_Ex1(&alone);
}

// Tools of a side as the numbering meets them: program, T as written,
// project tool, ToolID, diameter.
struct ToolCase {
    const char* name;
    std::vector<std::tuple<uint32_t, int32_t, uint32_t, int32_t, double>> tools;
    std::vector<int32_t> expected;
};

TEST_F(ProgramFilesTest, EveryToolOfASideGetsItsOwnNumberAndNeverT0) {
    const ToolCase cases[] = {
        // Insulation slots 1 and 0, drill rows 0 and 1, the cut tool: the
        // writers' numbers T1 T0 | T0 T1 | T0.
        {"writers' numbers",
         {{1, 1, 0x10001, -1, 0.016},
          {1, 0, 0x10000, -1, 0.008},
          {4, 0, 0x100000, -1, 0.035},
          {4, 1, 0x100001, -1, 0.040},
          {16, 0, 0x20000, -1, 0.0625}},
         {1, 2, 3, 4, 5}},
        // A ToolID beats a writer's number; ToolID 0 is no tool number.
        {"ToolIDs first",
         {{1, 1, 0x10001, -1, 0.016}, {4, 0, 0x100000, 1, 0.035}, {4, 1, 0x100001, 0, 0.040}},
         {2, 1, 3}},
        // The swapped drill rows: ToolIDs 1 and 0.
        {"swap", {{4, 0, 0x100000, 1, 0.03}, {4, 1, 0x100001, 0, 0.04}}, {1, 2}},
        // A base of 3 keeps distinct numbers as written.
        {"base", {{4, 3, 0x100000, -1, 0.03}, {4, 4, 0x100001, -1, 0.04}}, {3, 4}},
        // One ToolID for one tool (same type and diameter) in two programs is
        // shared; for another diameter it is not.
        {"same tool",
         {{1, 0, 0x10000, 7, 0.008}, {128, 0, 0x80000, 7, 0.008}, {16, 0, 0x20000, 7, 0.0625}},
         {7, 7, 1}},
        // The same project tool keeps its number in every program.
        {"same project tool", {{4, 2, 0x100000, -1, 0.03}, {512, 2, 0x100000, -1, 0.03}}, {2, 2}},
        // ... also where its writers gave it other numbers (the top side's
        // T0, the bottom side's T3).
        {"same project tool, other numbers",
         {{1, 0, 0x10000, -1, 0.008}, {2, 3, 0x10000, -1, 0.008}, {2, 1, 0x10001, -1, 0.016}},
         {3, 3, 1}},
        // Nothing known: the writers' numbers, clashes to the next free.
        {"unrecorded", {{1, 0, 0, -1, 0}, {512, 0, 0, -1, 0}, {512, 2, 0, -1, 0}}, {1, 3, 2}},
    };
    for (const ToolCase& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<PROGRAM_TOOL> tools;
        for (const auto& [code, written, id, toolId, d] : c.tools) {
            PROGRAM_TOOL t;
            t.code = code;
            t.written = written;
            t.projectId = id;
            t.toolId = toolId;
            t.tool.Diameter = d;
            t.tool.Type = 0x20000;
            t.tool.ToolID = toolId;
            tools.push_back(t);
        }
        EXPECT_EQ(AssignToolNumbers(tools), c.expected);
    }
}

TEST_F(ProgramFilesTest, ToolWordsAreWholeWordsInCodeAndComments) {
    const std::string text = "( *** Hole 0.0320\" T3 DRILL *** )\r\nN3 M05 T3 M06 S20000\r\n"
                             "T4 M06\r\nG81 X2 ( T44 T4x xT5 )\r\n( T0 IPD - Begin )\nT9";
    EXPECT_EQ(ToolWords(text), (std::vector<int32_t>{3, 4, 44, 0, 9}));
    std::string renamed = text;
    // One pass: T3 -> T4 and T4 -> T3 swap instead of running together.
    ASSERT_TRUE(RenameToolWords(renamed, {{3, 4}, {4, 3}, {0, 1}, {9, 10}}));
    EXPECT_EQ(renamed, "( *** Hole 0.0320\" T4 DRILL *** )\r\nN3 M05 T4 M06 S20000\r\n"
                       "T3 M06\r\nG81 X2 ( T44 T4x xT5 )\r\n( T1 IPD - Begin )\nT10");
    std::string same = text;
    EXPECT_FALSE(RenameToolWords(same, {{3, 3}, {7, 8}}));
    EXPECT_EQ(same, text);
}

TEST_F(ProgramFilesTest, StoredProgramsOfASideAreNumberedTogether) {
    mtts_insulate_tool[0].Diameter = 0.008;
    mtts_insulate_tool[1].Diameter = 0.016;
    mtts_cut_tool.Diameter = 0.0625;
    mtts_cut_tool.ToolID = -1;
    DrillRow(0.035, -1);
    DrillRow(0.040, 6); // the user's number for the wide drill
    auto change = [](int t, const char* tool) {
        return "M05 T" + std::to_string(t) + " M06 S20000 ( " + tool + "\" x )\r\n";
    };
    ASSERT_TRUE(StoreProgram(1,
                             Heap(Program(change(1, "0.0160") + "G1 X1\r\n" +
                                          change(0, "0.0080") + "G1 X2\r\n")),
                             {{1, 0x10001}, {0, 0x10000}}));
    ASSERT_TRUE(StoreProgram(4,
                             Heap(Program("( *** Hole 0.0350\" T0 *** )\r\n" +
                                          change(0, "0.0350") + "G81 X1\r\n" +
                                          change(1, "0.0400") + "G81 X2\r\n")),
                             {{0, 0x100000}, {1, 0x100001}}));
    ASSERT_TRUE(StoreProgram(16, Heap(Program(change(0, "0.0625") + "G1 X3\r\n")),
                             {{0, 0x20000}}));
    ASSERT_TRUE(StoreProgram(2, Heap(Program(change(0, "0.0080") + "G1 X4\r\n")),
                             {{0, 0x10000}}));
    NumberProgramSetTools();
    const std::string drill = *ProgramStoreEntry(4);
    EXPECT_NE(drill.find("( *** Hole 0.0350\" T3 *** )\r\nM05 T3 M06"), std::string::npos) << drill;
    EXPECT_NE(drill.find("M05 T6 M06 S20000 ( 0.0400"), std::string::npos) << drill;
    EXPECT_EQ(*ProgramToolIds(4), (TOOL_ID_RECORDS{{3, 0x100000}, {6, 0x100001}}));
    EXPECT_EQ(*ProgramToolIds(1), (TOOL_ID_RECORDS{{1, 0x10001}, {2, 0x10000}}));
    EXPECT_EQ(*ProgramToolIds(16), (TOOL_ID_RECORDS{{4, 0x20000}}));
    // The bottom side's tool keeps the number it has on the top.
    EXPECT_EQ(*ProgramToolIds(2), (TOOL_ID_RECORDS{{2, 0x10000}}));
    const std::string again = drill;
    NumberProgramSetTools();
    EXPECT_EQ(std::string(*ProgramStoreEntry(4)), again);

    // The number each project tool gets, asked of the stored programs; a
    // ToolID given since shows as the next numbering writes it.
    int32_t n = 0;
    EXPECT_TRUE(ProgramToolNumber(0x100001, &n));
    EXPECT_EQ(n, 6);
    EXPECT_TRUE(ProgramToolNumber(0x20000, &n));
    EXPECT_EQ(n, 4);
    EXPECT_FALSE(ProgramToolNumber(0x10005, &n));
    mtts_cut_tool.ToolID = 9;
    EXPECT_TRUE(ProgramToolNumber(0x20000, &n));
    EXPECT_EQ(n, 9);
    mtts_cut_tool.ToolID = -1;

    // Every file, the joined one too, names one tool per number, none T0.
    ASSERT_TRUE(LiteOutputGCode());
    EXPECT_EQ(ExpectOneToolPerNumber(dir), 6);
    EXPECT_EQ(ToolChanges(Read(fs::path(dir) / "Top (All).G")).size(), 5u);
    // Programs gone, no tool has a number of theirs.
    FreeCNCPrograms();
    EXPECT_FALSE(ProgramToolNumber(0x20000, &n));
}

// A rubout program starts with the insulation tool merged into the rubout
// tools; it is that insulation tool, which keeps the number the insulation
// programs give it, in the top and the bottom files alike.
TEST_F(ProgramFilesTest, RuboutsMergedInsulationToolKeepsItsNumberOnBothSides) {
    mtts_insulate_tool[0].Diameter = 0.008;
    mtts_insulate_tool[0].ToolID = -1;
    auto change = [](int t, const char* tool) {
        return "M05 T" + std::to_string(t) + " M06 S20000 ( " + tool + "\" x )\r\n";
    };
    for (const uint32_t side : {0u, 1u}) {
        ASSERT_TRUE(StoreProgram(1 + side, Heap(Program(change(0, "0.0080") + "G1 X1\r\n")),
                                 {{0, 0x10000}}));
        // Rubout tool 0 is the merged insulation tool; tool 1 the rubout
        // table's first entry.
        ASSERT_TRUE(StoreProgram(
            128 << side,
            Heap(Program(change(0, "0.0080") + "G1 X2\r\n" + change(1, "0.0400") + "G1 X3\r\n")),
            {{0, 0x10000}, {1, 0x80000}}));
    }
    NumberProgramSetTools();
    int32_t insulation = 0, rubout = 0;
    ASSERT_TRUE(ProgramToolNumber(0x10000, &insulation));
    ASSERT_TRUE(ProgramToolNumber(0x80000, &rubout));
    EXPECT_NE(insulation, rubout);
    EXPECT_GT(insulation, 0);
    EXPECT_GT(rubout, 0);
    for (const uint32_t code : {1u, 2u})
        EXPECT_EQ(*ProgramToolIds(code), (TOOL_ID_RECORDS{{insulation, 0x10000}})) << code;
    for (const uint32_t code : {128u, 256u}) {
        EXPECT_EQ(*ProgramToolIds(code),
                  (TOOL_ID_RECORDS{{insulation, 0x10000}, {rubout, 0x80000}}))
            << code;
        EXPECT_EQ(ToolWords(*ProgramStoreEntry(code)), (std::vector<int32_t>{insulation, rubout}))
            << code;
    }
}

TEST_F(ProgramFilesTest, SaveWritesTheProgramAsItIs) {
    char* text = Heap("M05 T1 M06 \r\nG81\r\nM05 T2 M06 \r\n");
    int errors = 0;
    bool failed = true;
    char path[kLiteOutputPathSize];
    ASSERT_TRUE(SaveLiteOutputGCode(&text, "Drill (Top)", errors, failed, path));
    EXPECT_FALSE(failed);
    EXPECT_EQ(errors, 0);
    EXPECT_EQ(std::string(path), dir + "/Drill (Top).G");
    EXPECT_EQ(Read(path), "M05 T1 M06 \r\nG81\r\nM05 T2 M06 \r\n");
    __farfree_Ex1(&text);

    char* none = nullptr;
    EXPECT_FALSE(SaveLiteOutputGCode(&none, "X", errors, failed, nullptr));
    EXPECT_FALSE(failed);
    EXPECT_EQ(errors, 0);
}

TEST_F(ProgramFilesTest, OnlyTopInsulationGivesTwoFiles) {
    ASSERT_TRUE(StoreProgram(1, Heap(Program("G1 X1\r\n")), {}));
    // An old file of a program that no longer exists stays as it was.
    std::ofstream(dir + "/Drill (Top).G") << "old";
    EXPECT_TRUE(LiteOutputGCode());
    EXPECT_EQ(Files(),
              (std::vector<std::string>{"Drill (Top).G", "Insulation (Top).G", "Top (All).G"}));
    EXPECT_EQ(Read(dir + "/Drill (Top).G"), "old");
    EXPECT_EQ(Read(dir + "/Insulation (Top).G"), Program("G1 X1\r\n"));
    const std::string all = Read(dir + "/Top (All).G");
    EXPECT_EQ(Count(all, "( **BEGIN** )"), 0u);
    EXPECT_EQ(Count(all, "( **END** )"), 0u);
    EXPECT_EQ(all.find("(*** Insulation Top ***)\r\n"), 0u);
    EXPECT_TRUE(messages.empty());
}

// The joined side files are written without copying the programs; they
// must equal what merging the side's programs in the joined order gives,
// every end and begin marker then taken out.
TEST_F(ProgramFilesTest, JoinedSideFilesEqualTheMergedPrograms) {
    struct Side {
        const char* file;
        std::vector<std::pair<uint32_t, const char*>> order; // code, title
    };
    const Side sides[] = {
        {"Top (All).G",
         {{1, "Insulation Top"},
          {128, "Rubout Top"},
          {8192, "Marking Drill Top"},
          {4, "Drill Top"},
          {512, "Countersink Top"},
          {32768, "Drill EP Top"},
          {16, "Cut Top"}}},
        {"Bottom (All).G",
         {{2, "Insulation Bottom"},
          {256, "Rubout Bottom"},
          {16384, "Marking Drill Bottom"},
          {8, "Drill Bottom"},
          {1024, "Countersink Bottom"},
          {65536, "Drill EP Bottom"},
          {32, "Cut Bottom"}}},
    };
    // Every program of both sides, one without its begin marker (the merge
    // skips it), one with a second marker pair inside, and a stencil program
    // that is never joined.
    std::vector<std::pair<uint32_t, std::string>> texts;
    for (const Side& side : sides)
        for (const auto& [code, title] : side.order)
            texts.push_back({code, Program("( P" + std::to_string(code) + " )\r\nG1 X" +
                                           std::to_string(code % 97) + "\r\n")});
    texts[3].second = "G0 X1\r\n( **END** )\r\nM02\r\n";
    texts[9].second = Program("( **END** )\r\n( **BEGIN** )\r\nG1 Y2\r\n");
    texts.push_back({2048, Program("( stencil )\r\n")});
    for (const auto& [code, text] : texts)
        ASSERT_TRUE(StoreProgram(code, Heap(text), {}));
    EXPECT_TRUE(LiteOutputGCode());
    for (const Side& side : sides) {
        char* merged = nullptr;
        int32_t length = 0;
        for (const auto& [code, title] : side.order)
            for (const auto& [c, text] : texts)
                if (c == code)
                    MergeGcode(&merged, text.c_str(), title, length);
        ASSERT_NE(merged, nullptr);
        while (MacroReplace_Ex(&merged, "( **END** )\r\n", nullptr)) {
        }
        while (MacroReplace_Ex(&merged, "( **BEGIN** )\r\n", nullptr)) {
        }
        EXPECT_EQ(Read(dir + "/" + side.file), std::string(merged)) << side.file;
        __farfree_Ex1(&merged);
    }
}

TEST_F(ProgramFilesTest, JoinedSideFileOrderAndNames) {
    std::strcpy(szLiteOutputName, " Board ");
    for (uint32_t code : {16u, 4u, 1u, 2u, 2048u})
        ASSERT_TRUE(StoreProgram(code, Heap(Program("( P" + std::to_string(code) + " )\r\n")), {}));
    EXPECT_TRUE(LiteOutputGCode());
    EXPECT_EQ(Files(), (std::vector<std::string>{
                           "Board - Bottom (All).G", "Board - Cut (Top).G", "Board - Drill (Top).G",
                           "Board - Insulation (Bottom).G", "Board - Insulation (Top).G",
                           "Board - Stencil (Top).G", "Board - Top (All).G"}));
    const std::string all = Read(dir + "/Board - Top (All).G");
    const size_t ins = all.find("(*** Insulation Top ***)"),
                 drill = all.find("(*** Drill Top ***)"), cut = all.find("(*** Cut Top ***)");
    EXPECT_LT(ins, drill);
    EXPECT_LT(drill, cut);
    EXPECT_EQ(Count(all, "( Meridal v1 )"), 1u);
    EXPECT_EQ(Count(all, "M02"), 1u);
    EXPECT_EQ(all.find("Stencil"), std::string::npos);
    // The files keep CR LF.
    EXPECT_EQ(Count(all, "\n"), Count(all, "\r\n"));

    // Lines and bytes of every file are reported.
    const auto& files = LastLiteOutputFiles();
    ASSERT_EQ(files.size(), 7u);
    EXPECT_EQ(files.front().name, "Board - Insulation (Top).G");
    EXPECT_EQ(files.front().bytes, static_cast<int64_t>(Program("( P1 )\r\n").size()));
    EXPECT_EQ(files.front().lines, 9);
}

TEST_F(ProgramFilesTest, NamesStayInsideTheFolder) {
    std::strcpy(szLiteOutputName, "../x");
    std::strcpy(szGCodeExportFileNameExt, "/nc");
    ASSERT_TRUE(StoreProgram(1, Heap(Program("")), {}));
    EXPECT_TRUE(LiteOutputGCode());
    EXPECT_EQ(Files(),
              (std::vector<std::string>{"..~x - Insulation (Top).~nc", "..~x - Top (All).~nc"}));
}

TEST_F(ProgramFilesTest, FailedFilesAreNamedInOneMessage) {
    for (uint32_t code : {1u, 4u, 16u})
        ASSERT_TRUE(StoreProgram(code, Heap(Program("")), {}));
    // Two targets that cannot be files.
    fs::create_directory(dir + "/Drill (Top).G");
    fs::create_directory(dir + "/Top (All).G");
    EXPECT_FALSE(LiteOutputGCode());
    EXPECT_EQ(Files(), (std::vector<std::string>{"Cut (Top).G", "Drill (Top).G",
                                                 "Insulation (Top).G", "Top (All).G"}));
    ASSERT_EQ(messages.size(), 1u);
    const std::string& m = messages[0];
    EXPECT_EQ(m.rfind("Meridal -> Fatal Error|", 0), 0u);
    EXPECT_NE(m.find("Cannot create the '" + dir + "/Drill (Top).G' file! (Is a directory)\r\n"),
              std::string::npos);
    EXPECT_NE(m.find("Cannot create the '" + dir + "/Top (All).G' file! (Is a directory)\r\n"),
              std::string::npos);
    EXPECT_EQ(Count(m, "Cannot create"), 2u);
    EXPECT_NE(m.find("\r\nInvalid path, access rights or file in use!"), std::string::npos);
    // Nothing loaded is lost.
    EXPECT_NE(lpGCode_TopLayer_Drill, nullptr);

    // A folder that does not exist fails every file.
    messages.clear();
    std::snprintf(szLiteOutputPath, sizeof szLiteOutputPath, "%s/missing", dir.c_str());
    EXPECT_FALSE(LiteOutputGCode());
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(Count(messages[0], "(No such file or directory)"), 4u);
}

TEST_F(ProgramFilesTest, HpglModeWritesNoGCode) {
    ASSERT_TRUE(StoreProgram(1, Heap(Program("")), {}));
    fHPGL_Export = true;
    EXPECT_FALSE(LiteOutputGCode());
    EXPECT_TRUE(Files().empty());
    fHPGL_Export = false;
}

TEST_F(ProgramFilesTest, NothingToWriteIsFalseWithoutMessage) {
    EXPECT_FALSE(LiteOutputGCode());
    EXPECT_TRUE(messages.empty());
    EXPECT_TRUE(Files().empty());
}

} // namespace
} // namespace meridal::test::program_files_test

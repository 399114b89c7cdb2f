// The program set: the code table, the list order, selection, names, sides.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "foundation/FarMalloc.h"
#include "gcodegen/ProgramSet.h"

namespace meridal::test {
namespace {

char* Heap(const char* s) {
    auto* p = static_cast<char*>(__farmalloc(static_cast<uint32_t>(std::strlen(s) + 1)));
    std::strcpy(p, s);
    return p;
}

class ProgramSetTest : public ::testing::Test {
protected:
    void SetUp() override {
        FreeCNCPrograms();
        ProgramSetHooks() = {};
        ProgramSetHooks().setMemoG = [this](const char* t) {
            memo = t ? t : "";
            ++memoSets;
        };
        ProgramSetHooks().isMemoModified = [this] { return modified; };
        ProgramSetHooks().setComboRows = [this](const std::vector<std::string>& r, int sel) {
            comboRows = r;
            comboSelected = sel;
        };
        fDrillFirstOrder = false;
        fFiducialMirror = false;
        CurrentCNCProcess = 0;
    }
    void TearDown() override {
        FreeCNCPrograms();
        FillComboBoxCNCProcess(0);
        ProgramSetHooks() = {};
        fDrillFirstOrder = false;
        CurrentCNCProcess = 0;
    }
    static void Have(std::initializer_list<uint32_t> codes) {
        for (uint32_t c : codes)
            ASSERT_TRUE(StoreProgram(c, Heap(("program " + std::to_string(c)).c_str()), {}));
    }
    std::string memo = "old text";
    int memoSets = 0;
    bool modified = false;
    std::vector<std::string> comboRows;
    int comboSelected = -2;
};

TEST_F(ProgramSetTest, CodeTable) {
    struct Row {
        uint32_t code;
        int side;
        const char* text;
        const char* merged; // null: never joined
        int mirror;         // fiducial mirror after selecting; -1 left alone
    } rows[] = {
        {1, 0, "Insulation (Top)", "Insulation Top", 0},
        {2, 1, "Insulation (Bottom)", "Insulation Bottom", 1},
        {4, 0, "Drill (Top)", "Drill Top", 0},
        {8, 1, "Drill (Bottom)", "Drill Bottom", 1},
        {16, 0, "Cut (Top)", "Cut Top", 0},
        {32, 1, "Cut (Bottom)", "Cut Bottom", 1},
        {128, 0, "Rubout (Top)", "Rubout Top", 0},
        {256, 1, "Rubout (Bottom)", "Rubout Bottom", 1},
        {512, 0, "Countersink (Top)", "Countersink Top", 0},
        {1024, 1, "Countersink (Bottom)", "Countersink Bottom", 1},
        {2048, 0, "Stencil (Top)", nullptr, 0},
        {4096, 1, "Stencil (Bottom)", nullptr, 0},
        {8192, 0, "Marking Drill (Top)", "Marking Drill Top", 0},
        {16384, 1, "Marking Drill (Bottom)", "Marking Drill Bottom", 1},
        {32768, 0, "Drill EP (Top)", "Drill EP Top", 0},
        {65536, 1, "Drill EP (Bottom)", "Drill EP Bottom", 1},
        {131072, 0, "Entire (Top)*", nullptr, -1},
        {262144, 1, "Entire (Bottom)*", nullptr, -1},
    };
    ASSERT_EQ(ProgramCodes().size(), std::size(rows));
    for (const Row& r : rows) {
        SCOPED_TRACE(r.code);
        const PROGRAM_CODE_INFO* c = FindProgramCode(r.code);
        ASSERT_NE(c, nullptr);
        EXPECT_STREQ(c->listText, r.text);
        EXPECT_EQ(c->side, r.side);
        if (r.merged)
            EXPECT_STREQ(c->mergedTitle, r.merged);
        else
            EXPECT_EQ(c->mergedTitle, nullptr);
        CurrentCNCProcess = r.code;
        int side = -1;
        EXPECT_TRUE(GetCurrentSelectedProgramLayer(side));
        EXPECT_EQ(side, r.side);
        for (const bool before : {false, true}) {
            fFiducialMirror = before;
            SelectCNCProcess(r.code, false);
            EXPECT_EQ(fFiducialMirror, r.mirror < 0 ? before : r.mirror == 1);
        }
        // The whole-side codes name no program.
        EXPECT_EQ(ProgramStoreEntry(r.code) == nullptr, r.code >= 131072);
    }
    for (uint32_t bad : {0u, 64u, 3u, 524288u}) {
        CurrentCNCProcess = bad;
        int side = 7;
        EXPECT_FALSE(GetCurrentSelectedProgramLayer(side));
        EXPECT_EQ(side, 7);
        EXPECT_EQ(FindProgramCode(bad), nullptr);
    }
}

TEST_F(ProgramSetTest, EmptyListEmptiesOnlyAnUnmodifiedEditor) {
    FillComboBoxCNCProcess(0);
    EXPECT_TRUE(comboRows.empty());
    EXPECT_EQ(comboSelected, -1);
    EXPECT_EQ(memo, "");
    EXPECT_EQ(ComboBoxCNCProcessIndexes[0], 0u);
    CurrentCNCProcess = 4;
    ComboBoxCNCProcessChange();
    EXPECT_EQ(CurrentCNCProcess, 0u);

    memo = "typed";
    modified = true;
    FillComboBoxCNCProcess(0);
    EXPECT_EQ(memo, "typed");
}

TEST_F(ProgramSetTest, OrderTables) {
    struct Case {
        bool drillFirst;
        std::vector<uint32_t> have;
        std::vector<std::string> rows;
    } cases[] = {
        {true, {1, 4, 8192}, {"Marking Drill (Top)", "Drill (Top)", "Insulation (Top)"}},
        {false, {1, 4, 8192}, {"Insulation (Top)", "Marking Drill (Top)", "Drill (Top)"}},
        // Bottom rows never come before top rows.
        {true, {2, 16, 16384}, {"Cut (Top)", "Marking Drill (Bottom)", "Insulation (Bottom)"}},
        {false,
         {1, 2, 4, 8, 16, 32, 128, 256, 512, 1024, 2048, 4096, 8192, 16384, 32768, 65536},
         {"Insulation (Top)", "Rubout (Top)", "Marking Drill (Top)", "Drill (Top)",
          "Countersink (Top)", "Stencil (Top)", "Drill EP (Top)", "Cut (Top)",
          "Insulation (Bottom)", "Rubout (Bottom)", "Marking Drill (Bottom)", "Drill (Bottom)",
          "Countersink (Bottom)", "Stencil (Bottom)", "Drill EP (Bottom)", "Cut (Bottom)"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.rows.front());
        FreeCNCPrograms();
        fDrillFirstOrder = c.drillFirst;
        for (uint32_t code : c.have)
            Have({code});
        FillComboBoxCNCProcess(0);
        EXPECT_EQ(comboRows, c.rows);
        EXPECT_EQ(ProgramListRows(), c.rows);
        EXPECT_EQ(comboSelected, 0);
        EXPECT_EQ(ComboBoxCNCProcessIndexes[c.rows.size()], 0u);
    }
}

TEST_F(ProgramSetTest, SelectionShowsTheProgramOrNone) {
    Have({1, 4096});
    FillComboBoxCNCProcess(0);
    ComboBoxCNCProcessChange();
    EXPECT_EQ(CurrentCNCProcess, 1u);
    EXPECT_EQ(memo, "program 1");

    SetProgramListSelectedRow(1);
    ComboBoxCNCProcessChange();
    EXPECT_EQ(CurrentCNCProcess, 4096u);
    EXPECT_FALSE(fFiducialMirror);
    int side = -1;
    EXPECT_TRUE(GetCurrentSelectedProgramLayer(side));
    EXPECT_EQ(side, 1);

    // The store was freed under the list.
    FreeCNCPrograms();
    ComboBoxCNCProcessChange();
    EXPECT_EQ(memo, "( none )");

    // A row beyond the list selects nothing.
    FillComboBoxCNCProcess(5);
    EXPECT_EQ(ProgramListSelectedRow(), -1);
}

TEST_F(ProgramSetTest, ProgramNames) {
    Have({1, 16});
    FillComboBoxCNCProcess(0);
    char buf[32] = "untouched";
    EXPECT_FALSE(GetGProgramName(4, buf, sizeof buf));
    EXPECT_STREQ(buf, "untouched");
    ASSERT_TRUE(GetGProgramName(16, buf, 5));
    EXPECT_STREQ(buf, "Cut ");
    ASSERT_TRUE(GetGProgramName(1, buf, sizeof buf));
    EXPECT_STREQ(buf, "Insulation (Top)");
}

} // namespace
} // namespace meridal::test

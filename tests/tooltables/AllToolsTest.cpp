// The save and restore of every tool setting around a temporary change, and
// the dimension texts in both units.
#include <cstring>
#include <memory>

#include <gtest/gtest.h>

#include "foundation/Tarray.h"
#include "settings/SettingsGlobals.h"
#include "project/JobTools.h"
#include "project/ProjectFile.h"
#include "project/ProjectParameters.h"
#include "tooltables/AllTools.h"
#include "tooltables/DiameterLists.h"
#include "tooltables/DrillToolTable.h"

namespace {

// Checks that PushAllTools copies the tool settings, rubout tools and drill table into a save
// area, and that PopAllTools puts them back once and then reports false. The fixture points the
// rubout setting at a table of its own, because the tests clear and refill it, and keeps copies of
// the global tools they change. The main test is a push, a change of everything and a pop. The
// last test needs no fixture and covers the dimension text, whose input is in mils whichever unit
// is shown.
class AllToolsTest : public ::testing::Test {
protected:
    void SetUp() override {
        for (int i = 0; i < 8; ++i)
            savedInsulate[i] = mtts_insulate_tool[i];
        savedCut = mtts_cut_tool;
        savedHelper = mtts_cutdrillhelper_tool;
        savedRubout = meridal::GetProjectHooks().settings.ArrayRuboutToolTable;
        rubout = std::make_unique<Tarray>(sizeof(RUBOUT_TOOL_RECORD), 1, 10);
        // The setting holds a pointer to a pointer, so ruboutPtr has to be a member; a local would
        // dangle once SetUp returns.
        meridal::GetProjectHooks().settings.ArrayRuboutToolTable = &ruboutPtr;
        ruboutPtr = rubout.get();
        ASSERT_TRUE(meridal::ResetDrillToolTable());
        // A set still saved from an earlier test would let the first pop of this one succeed, so
        // the loop runs until a pop finds nothing.
        while (PopAllTools()) {
        }
    }
    void TearDown() override {
        for (int i = 0; i < 8; ++i)
            mtts_insulate_tool[i] = savedInsulate[i];
        mtts_cut_tool = savedCut;
        mtts_cutdrillhelper_tool = savedHelper;
        meridal::GetProjectHooks().settings.ArrayRuboutToolTable = savedRubout;
        meridal::FreeDrillToolTable();
    }
    static void AddRubout(Tarray* t, double d) {
        RUBOUT_TOOL_RECORD r{};
        r.Diameter = d;
        r.Tool.Diameter = d;
        // The cast truncates, so 0.5 is added to round to the nearest tenth of a mil: 0.08 inch
        // gives 800 even if the product falls just under it.
        t->Insert(static_cast<uint64_t>(d * 10000 + 0.5), &r);
    }
    static void AddDrill(double d) {
        DRILL_TOOL_INFO row{};
        row.diameter = d;
        uint64_t key = 0;
        ASSERT_TRUE(meridal::DrillToolKey(d, &key));
        ArrayDrillToolTable->Insert(key, &row);
    }
    std::unique_ptr<Tarray> rubout;
    Tarray* ruboutPtr = nullptr;
    MAIN_TOOL_TABLE_STRUCT savedInsulate[8] = {}, savedCut = {}, savedHelper = {};
    Tarray** savedRubout = nullptr;
};

TEST_F(AllToolsTest, PopWithoutPushChangesNothing) {
    mtts_cut_tool.Diameter = 0.031;
    AddDrill(0.04);
    EXPECT_FALSE(PopAllTools());
    EXPECT_DOUBLE_EQ(mtts_cut_tool.Diameter, 0.031);
    EXPECT_EQ(ArrayDrillToolTable->count, 1);
}

TEST_F(AllToolsTest, EverySettingComesBackOnceAndTheDrillTableHasNoLimit) {
    mtts_insulate_tool[3].Diameter = 0.008;
    mtts_cutdrillhelper_tool.Diameter = 0.0625;
    for (int i = 0; i < 10; ++i)
        AddRubout(rubout.get(), 0.01 * (i + 1));
    for (int i = 0; i < 1500; ++i)
        AddDrill(0.001 * (i + 1));
    PushAllTools();
    EXPECT_EQ(n_mtts_global, 13);
    EXPECT_EQ(n_rtt_global, 8) << "the first eight rubout tools";
    EXPECT_EQ(n_dti_global, 1500) << "the save area grows with the drill table";

    // The operation in between changes everything.
    mtts_insulate_tool[3].Diameter = 0.5;
    mtts_cutdrillhelper_tool.Diameter = 0.5;
    rubout->Clear();
    AddRubout(rubout.get(), 0.25);
    ArrayDrillToolTable->Clear();
    AddDrill(0.3);

    ASSERT_TRUE(PopAllTools());
    EXPECT_DOUBLE_EQ(mtts_insulate_tool[3].Diameter, 0.008);
    EXPECT_DOUBLE_EQ(mtts_cutdrillhelper_tool.Diameter, 0.0625);
    // Ten went in and the save keeps eight, so 0.09 and 0.10 are lost; the 0.25 row added in
    // between is gone too.
    ASSERT_EQ(rubout->count, 8);
    EXPECT_EQ(rubout->GetKey2(7), 800u) << "keys made again from the diameters";
    ASSERT_EQ(ArrayDrillToolTable->count, 1500);
    DRILL_TOOL_INFO last{};
    ArrayDrillToolTable->GetFromIndex(1499, &last);
    EXPECT_DOUBLE_EQ(last.diameter, 1.5);
    EXPECT_EQ(ArrayDrillToolTable->GetKey2(1499), 15000u);
    EXPECT_FALSE(PopAllTools()) << "a second restore finds nothing";
}

TEST(DimensionText, BothUnitsRoundAsShown) {
    char out[64];
    const int32_t saved = ModeUnits;
    ModeUnits = 0;
    EXPECT_STREQ(get_dimension_text(out, "Width", 12.34), "Width: 12.3 mil");
    EXPECT_STREQ(get_dimension_text(out, "Width", 12.36), "Width: 12.4 mil");
    ModeUnits = 1;
    EXPECT_STREQ(get_dimension_text(out, "Width", 1000), "Width: 25.400 mm");
    // 3.9370 mil is 0.0999998 mm, which three decimals show as 0.100.
    EXPECT_STREQ(get_dimension_text(out, "Gap", 3.9370), "Gap: 0.100 mm");
    ModeUnits = saved;
}

} // namespace

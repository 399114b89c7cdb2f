// The desk's hole commands over drill placements: the deletion question,
// and the answered diameter change and deletion with the drill rewrite.
#include <gtest/gtest.h>

#include <cstring>

#include "editing/HoleCommands.h"
#include "foundation/Tarray.h"
#include "geometry/CNCVector.h"
#include "gerber/Drill.h"
#include "output/HoleEditing.h"
#include "project/CNCObject.h"
#include "project/CNCSelect.h"
#include "tests/editing/DeskEditingFixture.h"
#include "tooltables/ToolRecords.h"

namespace meridal::test {
namespace hole_commands_test {

// Runs the hole deletion and diameter commands against drill data built in memory, with the
// dialogs and the drill rewrite replaced by hooks. GiveHoles attaches the drill to a placement,
// SelectEverything fills the global hole selection, and the commands work on both. A test needs
// its hooks and drill in place before it selects, and must select again before a second edit,
// because an edit ends the selection.
class HoleCommandsTest : public DeskEditingTest {
protected:
    void TearDown() override {
        // The hooks hold lambdas that capture a test's locals by reference, so they must be gone
        // before another test can trigger them.
        HoleCommandHooks() = {};
        DrillRewriteHook() = nullptr;
        FreeRectSelect();
        DeskEditingTest::TearDown();
    }
    // Gives the placement's content drill data: holes of 0.03 and 0.04 in.
    TDrill* GiveHoles(CNCObj* obj) {
        CNCObject* c = obj->Content;
        EXPECT_NE(c->Vector1, nullptr);
        auto* d = new TDrill("/boards/holes.drl", 0);
        if (!d->Holes)
            d->Holes = new Tarray(sizeof(DRILL_INFO), 1, 16);
        if (!d->Tools)
            d->Tools = new Tarray(sizeof(DRILL_TOOL_INFO), 1, 16);
        for (int32_t n : {1, 2}) {
            DRILL_TOOL_INFO t;
            std::memset(&t, 0, sizeof t);
            t.number = n;
            t.diameter = n == 1 ? 0.03 : 0.04;
            // Tool n is stored under n + 1, so tools 1 and 2 go in under 2 and 3, while the three
            // holes below go in under 1 to 3.
            d->Tools->Insert(static_cast<uint64_t>(n) + 1, &t);
        }
        for (int32_t i = 0; i < 3; ++i) {
            DRILL_INFO h{};
            // Holes 0 and 1 are 0.03 with tool 1, hole 2 is 0.04 with tool 2, so three holes give
            // two diameters.
            h.Diameter = i == 2 ? 0.04 : 0.03;
            h.StartX = h.EndX = 0.01 * i;
            h.Tool = i == 2 ? 2 : 1;
            d->Holes->Insert(static_cast<uint64_t>(i) + 1, &h);
        }
        // The old drill is deleted before its pointer is overwritten. Afterwards the content and
        // its Vector1 point at the same new object.
        delete c->Drill;
        c->Drill = d;
        c->Vector1->Drill = d;
        return d;
    }
    static void SelectEverything() {
        NewRectSelect();
        const RECT_DOUBLE r{-1e6, -1e6, 1e6, 1e6};
        lpRectSelect->AddRect(&r);
        // A failed ASSERT leaves only this helper, not the test that called it.
        ASSERT_TRUE(HolesSelect(false));
    }
};

TEST_F(HoleCommandsTest, DeletionQuestionCountsEveryHole) {
    Tarray summary(sizeof(HOLE_SUMMARY_ITEM), 1, 16);
    HOLE_SUMMARY_ITEM a{0.03, 2};
    summary.Insert(HoleDiameterKey(0.03), &a);
    const std::string inch = DeleteHolesQuestion(&summary, false);
    // 0.03 inch times 25.4 is 0.762 mm; the flag only swaps which unit leads.
    EXPECT_NE(inch.find("0.0300\" (0.762mm) - #2\n"), std::string::npos) << inch;
    EXPECT_NE(DeleteHolesQuestion(&summary, true).find("0.762mm (0.0300\") - #2\n"),
              std::string::npos);
    // Past 8064 characters the lines stop, the total does not.
    for (int32_t i = 1; i <= 400; ++i) {
        // Diameters run from 0.0301 to 0.0700, each with its own key and one hole, so the total is
        // 2 + 400 = 402.
        HOLE_SUMMARY_ITEM item{0.03 + i * 0.0001, 1};
        summary.Insert(HoleDiameterKey(item.Diameter), &item);
    }
    const std::string long_ = DeleteHolesQuestion(&summary, false);
    EXPECT_LT(long_.size(), 8300u);
    EXPECT_NE(long_.find(" more diameters\n"), std::string::npos);
    // The expected ending is 17 characters long, counting its leading line feed.
    EXPECT_EQ(long_.substr(long_.size() - 17), "\nTotal: 402 holes") << long_.substr(long_.size() - 40);
}

TEST_F(HoleCommandsTest, AnsweredEditsChangeTheHolesAndRewriteTheDrillFiles) {
    CNCObj* obj = Add(1000, 1000);
    TDrill* d = GiveHoles(obj);
    int rewrites = 0, tableChanges = 0;
    DrillRewriteHook() = [&](const char* comment) {
        EXPECT_STREQ(comment, "Meridal Drill Export");
        ++rewrites;
        return true;
    };
    auto& h = HoleCommandHooks();
    h.drillToolTableChanged = [&] { ++tableChanges; };
    // 7 is the No answer; 6, set further down, is the one that lets the deletion go through.
    int answer = 7;
    h.ask = [&](const std::string&, const std::string& caption, uint32_t type) {
        EXPECT_EQ(caption, "Meridal -> Delete!");
        EXPECT_EQ(type, 36u);
        return answer;
    };
    h.askDiameter = [](Tarray* summary, double& diameter) {
        EXPECT_EQ(summary->count, 2);
        diameter = 0.05;
        return true;
    };

    // Nothing selected: nothing is asked.
    EXPECT_FALSE(DeleteSelectedHoles());
    SelectEverything();
    EXPECT_FALSE(DeleteSelectedHoles()) << "answered No";
    EXPECT_EQ(d->Holes->count, 3);
    EXPECT_EQ(rewrites, 0);

    EXPECT_TRUE(ChangeSelectedHolesDiameter());
    EXPECT_EQ(rewrites, 1);
    EXPECT_EQ(tableChanges, 1);
    // Both diameters became 0.05, so the two tools collapse into one.
    EXPECT_EQ(d->Tools->count, 1);
    EXPECT_EQ(lpRectSelect, nullptr) << "the selection ends with the edit";
    EXPECT_EQ(CollectSelectedHoles(nullptr), 0);

    // The holes survived the diameter change, but their selection did not.
    SelectEverything();
    answer = 6;
    EXPECT_TRUE(DeleteSelectedHoles());
    EXPECT_EQ(d->Holes->count, 0);
    EXPECT_EQ(rewrites, 2);
}

} // namespace hole_commands_test
} // namespace meridal::test

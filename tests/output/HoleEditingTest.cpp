// Selecting holes of a drill layer by the hole-selection rectangles, the
// summary by diameter, and the diameter change and deletion with the tool
// list they leave.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <vector>

#include "foundation/Tarray.h"
#include "gcodegen/GCodeSettings.h"
#include "geometry/CNCVector.h"
#include "gerber/Drill.h"
#include "output/HoleEditing.h"
#include "project/CNCSelect.h"
#include "tooltables/ToolRecords.h"

namespace hole_editing_test {

// A drill layer at 1000 dots per inch on a 4-inch desk: a hole at (x, y) of
// the layer lies at machine (x, 4 - y).
struct DrillLayer {
    // The layer only borrows drill, a member of this struct, through its Drill pointer.
    DrillLayer() : drill("/boards/holes.drl", 0) {
        layer = std::make_unique<CNCVector>(1, 0, 0, nullptr, 0, 0, nullptr, "holes.drl", nullptr,
                                            nullptr);
        layer->DIS.DPI = 1000;
        layer->DIS.DeskHeight = 4.0;
        layer->Drill = &drill;
        // The lists are created only where the TDrill constructor left none, so Tool and Hole have
        // something to insert into.
        if (!drill.Holes)
            drill.Holes = new Tarray(sizeof(DRILL_INFO), 1, 16);
        if (!drill.Tools)
            drill.Tools = new Tarray(sizeof(DRILL_TOOL_INFO), 1, 16);
    }
    // Takes the borrowed pointer back before the members are destroyed; layer, declared last, goes
    // first and by then no longer refers to drill.
    ~DrillLayer() { layer->Drill = nullptr; }
    void Tool(int32_t number, double d) {
        DRILL_TOOL_INFO t;
        std::memset(&t, 0, sizeof t);
        t.number = number;
        t.diameter = d;
        // The key is the number plus one, so tool 1 goes in under key 2. The deletion test expects
        // the same relation after renumbering.
        drill.Tools->Insert(static_cast<uint64_t>(number) + 1, &t);
    }
    // Without ex the hole is round: its end equals its start and Slot is 0. Slot follows ex alone,
    // so an upright slot must pass its ex too, even when it equals x.
    void Hole(double d, double x, double y, int32_t tool, double ex = -1, double ey = -1) {
        DRILL_INFO h{};
        h.Diameter = d;
        h.StartX = x;
        h.StartY = y;
        h.EndX = ex < 0 ? x : ex;
        h.EndY = ey < 0 ? y : ey;
        h.Slot = ex < 0 ? 0 : 1;
        h.Tool = tool;
        drill.Holes->Insert(static_cast<uint64_t>(drill.Holes->count) + 1, &h);
    }
    // Copies the records in index order, which lets the tests check the order of the list as well
    // as its contents.
    std::vector<DRILL_TOOL_INFO> Tools() const {
        std::vector<DRILL_TOOL_INFO> out(static_cast<size_t>(drill.Tools->count));
        for (int32_t i = 0; i < drill.Tools->count; ++i)
            drill.Tools->GetFromIndex(i, &out[static_cast<size_t>(i)]);
        return out;
    }
    TDrill drill;
    std::unique_ptr<CNCVector> layer;
};

class HoleEditing : public ::testing::Test {
protected:
    // The offsets and the rectangle list are globals. Zero offsets keep machine positions at (x, 4
    // - y), and a new list keeps one test's rectangles out of the next.
    void SetUp() override {
        Gcode_LS_offset_X = Gcode_LS_offset_Y = 0;
        NewRectSelect();
    }
    void TearDown() override { FreeRectSelect(); }
    // A selection rectangle in machine inches.
    static void Rect(double x1, double y1, double x2, double y2) {
        const RECT_DOUBLE r{x1, y1, x2, y2};
        lpRectSelect->AddRect(&r);
    }
};

TEST_F(HoleEditing, SelectionBySlotEndsAndRepeatedCounts) {
    DrillLayer l;
    l.Tool(1, 0.03);
    l.Hole(0.03, 0.5, 1.0, 1);                // machine (0.5, 3.0): inside
    l.Hole(0.03, 2.0, 1.0, 1);                // outside
    // The start lies at machine (3.0, 2.0) and the end at (0.6, 2.8), within 2.7 to 3.1, so one
    // end inside is enough to select the slot.
    l.Hole(0.03, 3.0, 2.0, 1, 0.6, 1.2);      // slot: start outside, end inside
    Rect(0.4, 2.7, 0.7, 3.1);
    EXPECT_EQ(l.layer->HolesSelect(), 2);
    EXPECT_EQ(l.layer->HolesSelect(), 2) << "counted again, not only newly selected";
    // The cast picks the overload, as a bare nullptr would fit the DRILL_INFO pointer too. Without
    // a list the call still returns the count.
    EXPECT_EQ(l.layer->GetHolesSelect(static_cast<Tarray*>(nullptr)), 2);
    DRILL_INFO first{};
    ASSERT_TRUE(l.layer->GetHolesSelect(&first));
    EXPECT_DOUBLE_EQ(first.StartX, 0.5);
    // The result tells whether anything was selected, so clearing a second time gives false.
    EXPECT_TRUE(l.layer->ClearHolesSelect());
    EXPECT_FALSE(l.layer->ClearHolesSelect());
    EXPECT_FALSE(l.layer->GetHolesSelect(&first));
    // No drill data: every operation answers nothing.
    CNCVector bare(1, 0, 0, nullptr, 0, 0, nullptr, "x", nullptr, nullptr);
    EXPECT_EQ(bare.HolesSelect(), 0);
    EXPECT_EQ(bare.DelHolesSelect(), 0);
}

TEST_F(HoleEditing, SummaryByDiameter) {
    DrillLayer l;
    l.Tool(1, 0.03);
    l.Tool(2, 0.04);
    l.Hole(0.03, 0.5, 1.0, 1);
    l.Hole(0.04, 0.6, 1.0, 2);
    l.Hole(0.03, 0.7, 1.0, 1);
    Rect(0, 0, 4, 4);
    l.layer->HolesSelect();
    Tarray summary(sizeof(HOLE_SUMMARY_ITEM), 1, 10);
    // Returns the number of selected holes, 3, not the number of rows, 2.
    EXPECT_EQ(l.layer->GetHolesSelect(&summary), 3);
    ASSERT_EQ(summary.count, 2);
    HOLE_SUMMARY_ITEM a{}, b{};
    summary.GetFromIndex(0, &a);
    summary.GetFromIndex(1, &b);
    EXPECT_DOUBLE_EQ(a.Diameter, 0.03);
    EXPECT_EQ(a.Count, 2);
    EXPECT_DOUBLE_EQ(b.Diameter, 0.04);
    EXPECT_EQ(b.Count, 1);
}

TEST_F(HoleEditing, NewDiameterKeepsTheToolListConsistent) {
    struct Case {
        const char* name;
        double to;
        std::vector<std::pair<int32_t, double>> tools; // number, diameter
    } cases[] = {
        // Every hole of tool 1 to a size no tool has: tool 3 comes, tool 1 goes.
        {"new size", 0.05, {{2, 0.04}, {3, 0.05}}},
        // To a size tool 2 already has: no tool is added.
        {"existing size", 0.04, {{2, 0.04}}},
    };
    for (const Case& k : cases) {
        DrillLayer l;
        l.Tool(1, 0.03);
        l.Tool(2, 0.04);
        l.Hole(0.03, 0.5, 1.0, 1);
        l.Hole(0.03, 0.6, 1.0, 1);
        l.Hole(0.04, 2.0, 1.0, 2);
        // The rectangle list outlives the loop body, so the second case has this rectangle twice;
        // a hole in both must still count once.
        Rect(0.4, 2.9, 0.7, 3.1);
        ASSERT_EQ(l.layer->HolesSelect(), 2);
        DRILL_INFO model{};
        // Only the diameter is set; the other fields of the model stay zero.
        model.Diameter = k.to;
        // Changing a size leaves the numbers of the remaining tools alone: 2 stays 2 and the new
        // one becomes 3, unlike deletion, which renumbers.
        EXPECT_EQ(l.layer->SetHolesSelect(&model), 2) << k.name;
        const auto tools = l.Tools();
        ASSERT_EQ(tools.size(), k.tools.size()) << k.name;
        for (size_t i = 0; i < tools.size(); ++i) {
            EXPECT_EQ(tools[i].number, k.tools[i].first) << k.name;
            EXPECT_DOUBLE_EQ(tools[i].diameter, k.tools[i].second) << k.name;
        }
        // Only the new size leaves two tools. The second is the added one, whose nested tool
        // record must be filled in as well.
        if (k.tools.size() == 2) {
            EXPECT_EQ(tools[1].tool.Type, 0x20000) << "a drill bit";
            EXPECT_DOUBLE_EQ(tools[1].tool.Diameter, 0.05);
        }
    }
}

TEST_F(HoleEditing, DeletingTheMiddleSizeRenumbersByDiameter) {
    DrillLayer l;
    l.Tool(1, 0.05);
    l.Tool(2, 0.03);
    l.Tool(3, 0.04);
    l.Hole(0.05, 3.0, 1.0, 1);
    l.Hole(0.03, 2.0, 1.0, 2);
    l.Hole(0.04, 0.5, 1.0, 3);
    l.Hole(0.04, 0.6, 1.0, 3);
    Rect(0.4, 2.9, 0.7, 3.1);
    ASSERT_EQ(l.layer->HolesSelect(), 2);
    EXPECT_EQ(l.layer->DelHolesSelect(), 2);
    EXPECT_EQ(l.drill.Holes->count, 2);
    const auto tools = l.Tools();
    ASSERT_EQ(tools.size(), 2u);
    EXPECT_EQ(tools[0].number, 1);
    EXPECT_DOUBLE_EQ(tools[0].diameter, 0.03);
    EXPECT_EQ(tools[1].number, 2);
    EXPECT_DOUBLE_EQ(tools[1].diameter, 0.05);
    // The key follows the new number: tool 2 at index 1 has key 3.
    EXPECT_EQ(l.drill.Tools->GetKey2(1), 3u);
}

} // namespace hole_editing_test

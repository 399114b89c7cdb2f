// The drill tool table: keys, the rebuild from drill layers, the countersink
// default, the default router, the reset and the stored image.

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <initializer_list>
#include <limits>
#include <memory>
#include <vector>

#include "foundation/MachiningCalc.h"
#include "foundation/Tarray.h"
#include "project/DrillRecord.h"
#include "tooltables/DrillToolTable.h"
#include "tooltables/ToolTypes.h"

namespace {

using meridal::DrillToolKey;

// Checks how the drill table is rebuilt from the tool lists of drill layers, and how its rows get,
// lose and store their tools. Rows are keyed by hole diameter in tenths of a mil, so nearly equal
// diameters can share one row, and the row indexes used in the tests follow rising diameter. A
// rebuild has a fixed order: clear the counts, merge the layers, drop what was not counted. A row
// that survives keeps its tool, which the router and reset calls change in place. The last test
// pins down the byte layout of a stored row.
struct LayerTool {
    int32_t number;
    double diameter; // inches
};

// A drill layer's own tool list, keyed by T number + 1 as the reader keeps it.
std::unique_ptr<Tarray> LayerTools(std::initializer_list<LayerTool> tools) {
    auto list = std::make_unique<Tarray>(sizeof(DRILL_TOOL_INFO), 1, 10);
    for (const LayerTool& t : tools) {
        DRILL_TOOL_INFO row{};
        row.diameter = t.diameter;
        row.number = t.number;
        std::snprintf(row.text, sizeof row.text, "T%dC%.4f", t.number, t.diameter);
        list->Insert(static_cast<uint64_t>(t.number) + 1, &row);
    }
    return list;
}

std::unique_ptr<Tarray> NewTable() {
    return std::unique_ptr<Tarray>(meridal::NewDrillToolTable(meridal::kDrillToolTableGrowStep));
}

// One whole rebuild over the given layers (tool list, countersink flag).
void Rebuild(Tarray* table, std::initializer_list<std::pair<Tarray*, bool>> layers) {
    // Counts start at zero so that after the merge only rows some layer still uses have one; the
    // drop then removes the rest. Without the clear, counts would carry over from the last rebuild
    // and a hole size whose layer is gone would keep its row.
    meridal::ClearDrillToolCounts(table);
    for (const auto& [tools, countersink] : layers)
        meridal::MergeDrillLayerTools(table, tools, countersink, "board.drl");
    meridal::DropUnusedDrillTools(table);
}

DRILL_TOOL_INFO Row(Tarray* table, int32_t index) {
    // The result is a copy, so writing to it leaves the table alone; tests that change a stored
    // row go through GetDataPtr.
    DRILL_TOOL_INFO row{};
    EXPECT_TRUE(table->GetFromIndex(index, &row));
    return row;
}

TEST(DrillToolKey, RoundsToTenthsOfAMilAndRefusesBadDiameters) {
    struct Case {
        double diameter;
        bool ok;
        uint64_t key;
    };
    // A key is the diameter times 10000, rounded: 0.03149 gives 314.9 and so 315, and the half at
    // 300.5 goes up to 301. Zero is a valid key, so failure is told by the return value and not by
    // the key.
    const Case cases[] = {
        {0.03149, true, 315},
        {0.03151, true, 315},
        {0.0314, true, 314},
        {0.0316, true, 316},
        {0.03, true, 300},
        {0.03004, true, 300},
        {0.03005, true, 301},
        {0.0, true, 0},
        {-0.001, false, 0},
        {std::numeric_limits<double>::quiet_NaN(), false, 0},
        {std::numeric_limits<double>::infinity(), false, 0},
        {1e300, false, 0},
    };
    for (const Case& c : cases) {
        uint64_t key = 12345;
        EXPECT_EQ(DrillToolKey(c.diameter, &key), c.ok) << c.diameter;
        if (c.ok) {
            EXPECT_EQ(key, c.key) << c.diameter;
        }
    }
}

TEST(DrillToolTable, SharedDiametersMakeOneRowAndCountTheirTools) {
    struct Case {
        const char* name;
        std::vector<LayerTool> tools;
        std::vector<std::pair<double, int32_t>> rows; // hole diameter, count
    };
    const Case cases[] = {
        {"0.03149 and 0.03151 share key 315", {{1, 0.03149}, {2, 0.03151}}, {{0.03149, 2}}},
        {"0.0314 and 0.0316 do not", {{1, 0.0314}, {2, 0.0316}}, {{0.0314, 1}, {0.0316, 1}}},
        {"two T numbers of one diameter",
         {{1, 0.04}, {7, 0.04}, {3, 0.02}},
         {{0.02, 1}, {0.04, 2}}},
        {"bad diameters are skipped",
         {{1, std::numeric_limits<double>::quiet_NaN()}, {2, -0.5}, {3, 0.05}},
         {{0.05, 1}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto layer = std::make_unique<Tarray>(sizeof(DRILL_TOOL_INFO), 1, 10);
        for (const LayerTool& t : c.tools) {
            DRILL_TOOL_INFO row{};
            row.diameter = t.diameter;
            row.number = t.number;
            layer->Insert(static_cast<uint64_t>(t.number) + 1, &row);
        }
        auto table = NewTable();
        Rebuild(table.get(), {{layer.get(), false}});
        ASSERT_EQ(table->count, static_cast<int32_t>(c.rows.size()));
        for (size_t i = 0; i < c.rows.size(); ++i) {
            const DRILL_TOOL_INFO row = Row(table.get(), static_cast<int32_t>(i));
            EXPECT_DOUBLE_EQ(row.diameter, c.rows[i].first);
            // The count is of layer tools, not holes: T1 and T7 at 0.04 make 2. The first diameter
            // merged stays with the row, so 0.03149 is kept when 0.03151 joins it.
            EXPECT_EQ(row.count, c.rows[i].second);
            EXPECT_EQ(row.number, static_cast<int32_t>(i) + 1);
            EXPECT_EQ(row.tool.CounterSink, 0);
        }
    }
}

TEST(DrillToolTable, DroppedRowComesBackWithoutItsTool) {
    auto a = LayerTools({{1, 0.0315}, {2, 0.04}});
    auto b = LayerTools({{1, 0.0787}});
    auto table = NewTable();
    Rebuild(table.get(), {{a.get(), false}, {b.get(), false}});
    ASSERT_EQ(table->count, 3);
    // New rows made by the table carry "no tool id", never T0.
    EXPECT_EQ(Row(table.get(), 2).tool.ToolID, -1);
    EXPECT_EQ(Row(table.get(), 2).tool.TypeID, -1);

    // The user gives the large hole a router; a rebuild keeps it.
    auto* big = static_cast<DRILL_TOOL_INFO*>(table->GetDataPtr(2));
    big->tool.Type = kToolTypeRouterBit;
    big->tool.Diameter = 0.0394;
    Rebuild(table.get(), {{a.get(), false}, {b.get(), false}});
    EXPECT_EQ(Row(table.get(), 2).tool.Type, kToolTypeRouterBit);

    // The layer goes: the row goes with its tool.
    Rebuild(table.get(), {{a.get(), false}});
    ASSERT_EQ(table->count, 2);
    EXPECT_DOUBLE_EQ(Row(table.get(), 1).diameter, 0.04);

    // It comes back: a row without a tool, and the dialog's rule makes it a
    // drill bit of the hole's own size.
    Rebuild(table.get(), {{a.get(), false}, {b.get(), false}});
    ASSERT_EQ(table->count, 3);
    DRILL_TOOL_INFO back = Row(table.get(), 2);
    EXPECT_EQ(back.tool.Type, 0);
    EXPECT_EQ(back.tool.Diameter, 0.0);
    EXPECT_TRUE(meridal::GiveDrillRowDefaultTool(&back));
    EXPECT_EQ(back.tool.Type, kToolTypeDrillBit);
    EXPECT_DOUBLE_EQ(back.tool.Diameter, 0.0787);
    // The first call gave the row a type, so the second finds a tool there and reports no change.
    EXPECT_FALSE(meridal::GiveDrillRowDefaultTool(&back));
}

TEST(DrillToolTable, NewCountersinkRowGetsA90DegreeVTool) {
    auto sink = LayerTools({{1, 0.1}});
    auto table = NewTable();
    Rebuild(table.get(), {{sink.get(), true}});
    ASSERT_EQ(table->count, 1);
    const DRILL_TOOL_INFO row = Row(table.get(), 0);
    EXPECT_EQ(row.tool.Type, kToolTypeV90);
    EXPECT_DOUBLE_EQ(row.tool.Diameter, 0.1);
    // The depth at which a V tool's cone is as wide as the hole is D / (2 tan(angle / 2)); for 0.1
    // inch at 90 degrees the tangent is 1 and Z is 0.05.
    EXPECT_NEAR(row.tool.Z, 0.05, 1e-12);
    EXPECT_NE(row.tool.CounterSink, 0);

    // A V tool of another angle moves the depth with it.
    DRILL_TOOL_INFO v60 = row;
    // The angle is part of the type value. Half of 60 is 30 degrees, so the same 0.1 inch hole now
    // needs a Z of about 0.0866.
    meridal::SetCountersinkTool(&v60, kToolTypeVBit | 60);
    EXPECT_NEAR(v60.tool.Z, 0.1 / (2.0 * std::tan(M_PI / 6.0)), 1e-12);
    // An angle of zero would mean dividing by a zero tangent; the function gives depth 0 instead.
    EXPECT_DOUBLE_EQ(CalcFrezenkDepthZ(0.1, 0.0), 0.0);
}

TEST(DrillToolTable, DefaultRouterChangesOnlyLargeDrillRows) {
    auto drills = LayerTools({{1, 0.0315}, {2, 0.0787}, {3, 0.125}});
    auto sink = LayerTools({{1, 0.2}});
    auto table = NewTable();
    Rebuild(table.get(), {{drills.get(), false}, {sink.get(), true}});
    ASSERT_EQ(table->count, 4);

    MAIN_TOOL_TABLE_STRUCT router{};
    router.Type = kToolTypeRouterBit;
    router.Diameter = 0.0787;
    std::strcpy(router.Comment, "router 2mm");

    MAIN_TOOL_TABLE_STRUCT invalid = router;
    invalid.Type = kToolTypeDrillBit;
    // A drill bit is refused as the default router, and 0 rows are reported as changed.
    EXPECT_EQ(meridal::ApplyDefaultDrillRouter(table.get(), invalid), 0);

    // Holes at least as wide as the router get it: 0.0787 equals its diameter and 0.125 exceeds
    // it, while 0.0315 is too small for it to enter. The 0.2 countersink is wide enough too but
    // keeps its V tool, hence 2.
    EXPECT_EQ(meridal::ApplyDefaultDrillRouter(table.get(), router), 2);
    EXPECT_EQ(Row(table.get(), 0).tool.Type, 0);
    EXPECT_EQ(Row(table.get(), 1).tool.Type, kToolTypeRouterBit);
    EXPECT_EQ(Row(table.get(), 2).tool.Type, kToolTypeRouterBit);
    EXPECT_STREQ(Row(table.get(), 2).tool.Comment, "router 2mm");
    EXPECT_EQ(Row(table.get(), 3).tool.Type, kToolTypeV90); // countersink row kept
}

TEST(DrillToolTable, ResetKeepsTheCountersinkToolCommentAndDepth) {
    auto drills = LayerTools({{1, 0.04}});
    auto sink = LayerTools({{1, 0.1}});
    auto table = NewTable();
    Rebuild(table.get(), {{drills.get(), false}, {sink.get(), true}});
    for (int i = 0; i < 2; ++i) {
        auto* row = static_cast<DRILL_TOOL_INFO*>(table->GetDataPtr(i));
        row->tool.Diameter = 0.5;
        row->tool.FeedRate = 10;
        row->tool.PlungeRate = 20;
        row->tool.speed = 30000;
        std::strcpy(row->tool.Comment, "mine");
        // The drill row gets a type the reset must replace; the countersink row gets a depth other
        // than the 0.05 computed for 0.1 inch, so a recomputed Z would show.
        if (i == 0)
            row->tool.Type = kToolTypeRouterBit;
        else
            row->tool.Z = 0.07;
    }
    meridal::ResetDrillToolRows(table.get());
    const DRILL_TOOL_INFO drill = Row(table.get(), 0);
    EXPECT_EQ(drill.tool.Type, kToolTypeDrillBit);
    EXPECT_DOUBLE_EQ(drill.tool.Diameter, 0.04);
    EXPECT_STREQ(drill.tool.Comment, "");
    const DRILL_TOOL_INFO cs = Row(table.get(), 1);
    EXPECT_EQ(cs.tool.Type, kToolTypeV90);
    EXPECT_STREQ(cs.tool.Comment, "mine");
    EXPECT_DOUBLE_EQ(cs.tool.Z, 0.07);
    for (const DRILL_TOOL_INFO& r : {drill, cs}) {
        EXPECT_EQ(r.tool.FeedRate, 0.0);
        EXPECT_EQ(r.tool.PlungeRate, 0.0);
        EXPECT_EQ(r.tool.speed, 0.0);
    }
}

TEST(DrillToolTable, StoredImageRoundTripsExactly) {
    DRILL_TOOL_INFO row{};
    row.diameter = 0.0315;
    row.number = 3;
    std::strcpy(row.text, "T3C0.0315");
    row.reserved = 0x11223344;
    row.count = 7; // a working value: stored as 0
    row.tool.Diameter = 0.1;
    row.tool.FeedRate = 12.5;
    row.tool.PlungeRate = 30;
    row.tool.speed = 24000;
    row.tool.Type = kToolTypeV90;
    row.tool.Operation = 4;
    std::strcpy(row.tool.Comment, "V bit (90)");
    // Rising byte values make a shifted, swapped or dropped reserved byte show up in the
    // comparisons.
    for (size_t i = 0; i < sizeof row.tool.reserved1; ++i)
        row.tool.reserved1[i] = static_cast<uint8_t>(0xA0 + i);
    row.tool.CounterSink = 1;
    for (size_t i = 0; i < sizeof row.tool.reserved2; ++i)
        row.tool.reserved2[i] = static_cast<uint8_t>(0xB0 + i);
    row.tool.Z = 0.05;
    row.tool.ToolTip = 0.004;
    std::memcpy(row.tool.reserved3, "short text", 11); // a 16-byte text field
    row.tool.PDZ = 0.02;
    row.tool.ToolID = -1;
    row.tool.TypeID = -1;

    // This array is not initialised, nor is the second one below, so the two images can be relied
    // on to match only if the writer also fills the gaps between fields.
    uint8_t image[meridal::kDrillToolImageSize];
    meridal::WriteDrillToolImage(row, image);
    // The offsets every stored record keeps.
    auto f64 = [&](size_t at) {
        double v;
        std::memcpy(&v, image + at, 8);
        return v;
    };
    auto i32 = [&](size_t at) {
        int32_t v;
        std::memcpy(&v, image + at, 4);
        return v;
    };
    EXPECT_EQ(f64(0), 0.0315);
    EXPECT_EQ(i32(8), 3);
    EXPECT_STREQ(reinterpret_cast<const char*>(image + 12), "T3C0.0315");
    EXPECT_EQ(i32(140), 0x11223344);
    EXPECT_EQ(i32(144), 0);
    EXPECT_EQ(f64(152), 0.1);
    // The tool is a record of its own at offset 152, and the second number is the offset inside
    // it, which puts its type at byte 184 of the image.
    EXPECT_EQ(i32(152 + 32), kToolTypeV90);
    EXPECT_STREQ(reinterpret_cast<const char*>(image + 152 + 40), "V bit (90)");
    EXPECT_EQ(i32(152 + 300), 1);
    EXPECT_EQ(f64(152 + 312), 0.05);
    EXPECT_EQ(i32(152 + 352), -1);
    EXPECT_EQ(i32(152 + 356), -1);

    DRILL_TOOL_INFO back{};
    ASSERT_TRUE(meridal::ReadDrillToolImage(image, sizeof image, &back));
    uint8_t again[meridal::kDrillToolImageSize];
    meridal::WriteDrillToolImage(back, again);
    EXPECT_EQ(std::memcmp(image, again, sizeof image), 0);
    // The image holds count 0, so the source row is set to match before the whole structs are
    // compared, reserved bytes included.
    row.count = 0;
    EXPECT_EQ(std::memcmp(&row, &back, sizeof row), 0);
}

} // namespace

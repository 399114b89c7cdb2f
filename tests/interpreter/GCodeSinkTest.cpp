// Array management of the sink and its edge cases.

#include <gtest/gtest.h>

#include "CanonFixture.h"
#include "foundation/FarMalloc.h"

namespace meridal::test {
namespace {

using GCodeSink = CanonTest;

// Drives the sink that turns canonical calls and Merid_ callbacks into records in the global
// ArrayGCodes, and checks the coordinate extents kept beside it. The record tests rely on the
// fixture having an empty array current when they start, so counts and positions are exact.
// Without a current array a call must change nothing, neither the list nor the extents. A taken
// array belongs to the caller until it is given back or deleted.
TEST_F(GCodeSink, NoArrayAppendsNothing) {
    Merid_GCode_UnInstall();
    ASSERT_EQ(ArrayGCodes, nullptr);
    // A value none of the moves below uses, so any update of the minimum would show.
    Merid_GCode_min_x = 7.0;
    SET_FEED_RATE(60);
    STRAIGHT_FEED(1, 2, 3);
    ARC_FEED(0, 1, 0, 0, 1, 0);
    Merid_STRAIGHT_FEED(5, 5, 5);
    Merid_ARC_FEED(false, 1, 1, 0, 0, 0, 0, 1, 0);
    EXPECT_EQ(ArrayGCodes, nullptr);
    // The dropped moves must not count as the first point either, or a later real move would be
    // compared with stale extents.
    EXPECT_TRUE(Merid_GCode_fFirstCoor);
    EXPECT_TRUE(Merid_GCode_fFirstCoorMin);
    EXPECT_EQ(Merid_GCode_min_x, 7.0);
}

TEST_F(GCodeSink, HandOverAndReplace) {
    Merid_DWELL(1.5);
    Tarray* taken = GetArrayGCodes();
    ASSERT_NE(taken, nullptr);
    EXPECT_EQ(ArrayGCodes, nullptr);
    EXPECT_EQ(taken->count, 1);

    // Null frees what is current and installs an empty array.
    SetArrayGCodes(taken);
    EXPECT_EQ(ArrayGCodes, taken);
    SetArrayGCodes(nullptr);
    ASSERT_NE(ArrayGCodes, nullptr);
    EXPECT_EQ(ArrayGCodes->count, 0);
    EXPECT_GE(ArrayGCodes->growStep, kGCodeArrayGrowStep);

    // The penetration depth goes to its own array, with none current.
    Merid_GCode_UnInstall();
    Tarray* own = NewGCodeArray(0);
    ASSERT_NE(own, nullptr);
    Merid_SET_PENETRATION_DEPTH(own, -0.002);
    Merid_SET_PENETRATION_DEPTH(own, -0.004);
    // A null array is skipped without using up a key: the next record is still the third and gets
    // key 3.
    Merid_SET_PENETRATION_DEPTH(nullptr, 1.0);
    Merid_SET_PENETRATION_DEPTH(own, -0.006);
    ASSERT_EQ(own->count, 3);
    for (int32_t i = 0; i < 3; ++i) {
        CMD_MERID_PARAMS_STRUCT r;
        own->GetFromIndex(i, &r);
        EXPECT_EQ(own->GetKey2(i), static_cast<uint64_t>(i + 1));
        EXPECT_EQ(r.code, 126);
        EXPECT_DOUBLE_EQ(r.value[0], -0.002 * (i + 1));
    }
    // This array was never made current, so the test has to free it itself.
    delete own;
}

TEST_F(GCodeSink, CallbacksWriteTheirFields) {
    Merid_CHANGE_TOOL(4);
    Merid_SELECT_TOOL(5);
    Merid_SET_TRAVERSE_RATE(33.0);
    Merid_SET_ORIGIN_OFFSETS(1, 2, 3);
    Merid_FLOOD_ON();
    Merid_FLOOD_OFF();
    Merid_MIST_ON();
    Merid_MIST_OFF();
    Merid_STOP();
    Merid_PROGRAM_STOP();
    Merid_PROGRAM_END();
    char text[] = "message";
    Merid_MESSAGE_MSG(text);
    Merid_SET_DEPTH_E(1.0);
    Merid_SET_DISPENSER_U(2.0);
    const auto recs = Records();
    // Fourteen calls give eleven codes, because the message, depth and dispenser calls at the end
    // leave no record.
    const int32_t codes[] = {108, 109, 121, 120, 111, 110, 114, 113, 115, 116, 117};
    ASSERT_EQ(recs.size(), std::size(codes));
    for (size_t i = 0; i < recs.size(); ++i)
        EXPECT_EQ(recs[i].r.code, codes[i]);
    EXPECT_EQ(recs[0].r.param, 4);
    EXPECT_EQ(recs[1].r.param, 5);
    EXPECT_EQ(recs[2].r.value[0], 33.0);
    EXPECT_EQ(recs[3].r.value[2], 3.0);

    // Canonical calls route to the same records, in inches.
    ClearRecords();
    // Units 2 are millimetres, so the offset of 25.4 below has to arrive as 1.0.
    USE_LENGTH_UNITS(2);
    SET_ORIGIN_OFFSETS(25.4, 0, 0);
    PROGRAM_STOP();
    OPTIONAL_PROGRAM_STOP();
    MESSAGE_MSG("no record");
    COMMENT("no record");
    SET_AUX_OUTPUT_BIT(1);
    CANON_ERROR("bad %s", "thing");
    const auto more = Records();
    ASSERT_EQ(more.size(), 3u);
    EXPECT_EQ(more[0].r.code, 120);
    EXPECT_DOUBLE_EQ(more[0].r.value[0], 1.0);
    EXPECT_EQ(more[1].r.code, 116);
    EXPECT_EQ(more[2].r.code, 116);
}

TEST_F(GCodeSink, ExtentRules) {
    // Values between the ends leave the range; a new low after a new high is
    // still taken.
    Merid_STRAIGHT_FEED(2, 2, 0);
    Merid_STRAIGHT_FEED(3, 1, 0);
    Merid_STRAIGHT_FEED(2.5, 1.5, 0);
    Merid_STRAIGHT_FEED(-1, 4, 0);
    EXPECT_EQ(Merid_GCode_min_x, -1.0);
    EXPECT_EQ(Merid_GCode_max_x, 3.0);
    EXPECT_EQ(Merid_GCode_min_y, 1.0);
    EXPECT_EQ(Merid_GCode_max_y, 4.0);
    EXPECT_EQ(Merid_GCode_min_cx, -1.0);
    EXPECT_EQ(Merid_GCode_min_cy, 1.0);
    // An arc's box is its whole circle.
    Merid_ARC_FEED(false, 1, 10, 0, 10, 1, 11, 1, 0);
    // Centre (10, 1) with radius 1 spans X 9 to 11 and Y 0 to 2; the top at 2 leaves the earlier
    // maximum of 4 alone.
    EXPECT_EQ(Merid_GCode_max_x, 11.0);
    EXPECT_EQ(Merid_GCode_min_y, 0.0);
    EXPECT_EQ(Merid_GCode_max_y, 4.0);
    EXPECT_EQ(Merid_GCode_min_cy, 0.0);
}

} // namespace
} // namespace meridal::test

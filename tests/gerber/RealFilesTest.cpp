// Real layers from public projects, each read once with its counts pinned
// after review, and the geometry of the small regression files.

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "tests/gerber/GerberTestUtil.h"

namespace real_files_test {

namespace {

using meridal::test::ParseFile;

std::string Data(const char* name) {
    return std::string(TEST_DATA_DIR) + "/" + name;
}

constexpr double kMm = 1000 / 25.4; // dots per millimetre at 1000 DPI

// One row of the table: a file with the counts its parse must give. The last field is the number
// of D-codes that MissingDCodes() reports, not a count of missing records.
struct Pinned {
    const char* file;
    int32_t records;
    int32_t apertures;
    int32_t macros;
    size_t missing;
};

// The l1.off row is the one with missing codes: it defines no aperture, yet its 9670 records are
// still expected.
const Pinned kPinned[] = {
    {"6_vbat.gbr", 4920, 255, 0, 0},
    {"SE_SG_IF_V2.GTL", 9722, 68, 0, 0},
    {"aperture_macro_truncated.gbr", 2, 2, 3, 0},
    {"clear_polarity_plane.gbr", 9, 1, 0, 0},
    {"example_am_exposure_modifier.gbr", 3, 2, 1, 0},
    {"example_cutin.gbr", 8, 0, 0, 0},
    {"example_holes_dont_clear.gbr", 2, 2, 0, 0},
    {"example_level_holes.gbr", 10, 0, 0, 0},
    {"example_two_square_boxes.gbr", 8, 1, 0, 0},
    {"fractional_scale.gbr", 2, 1, 0, 0},
    {"full-ex.grb", 24, 4, 1, 0},
    {"l1.off", 9670, 0, 0, 46},
    {"levels_step_and_repeat.gbr", 60, 0, 0, 0},
    {"macro_heavy.gbr", 661, 6, 5, 0},
    {"mixed_coordinates.gbr", 10, 1, 0, 0},
    {"multi-polarity-over-existing.gbr", 10, 4, 0, 0},
    {"region-with-arc-cut-in.gbr", 8, 1, 0, 0},
    {"rs232_cm.top", 130, 24, 0, 0},
    {"step_and_repeat_block.gbr", 24, 1, 0, 0},
    {"test-image-polarity-1.gbx", 2, 1, 0, 0},
    {"test-layer-step-and_repeat-1.gbx", 12, 1, 0, 0},
    {"test-polygon-fill-1.gbx", 15, 1, 0, 0}, // the G03 left modal draws its closing line
    {"thermal.gbr", 7, 3, 2, 0},
    {"unclosed_contour.gbr", 7, 6, 0, 0},
};

// ErrorFlag must stay false for l1.off too, so a missing aperture alone does not fail a parse. The
// strict comparisons of the extent also catch one that has no width or no height.
TEST(GerberRealFiles, PinnedCounts) {
    for (const Pinned& p : kPinned) {
        SCOPED_TRACE(p.file);
        auto g = ParseFile(Data(p.file));
        EXPECT_FALSE(g->ErrorFlag);
        EXPECT_EQ(g->RecordCount(), p.records);
        EXPECT_EQ(g->DefinedApertures, p.apertures);
        EXPECT_EQ(g->DefinedMacros, p.macros);
        EXPECT_EQ(g->MissingDCodes().size(), p.missing);
        EXPECT_LT(g->MinX, g->MaxX);
        EXPECT_LT(g->MinY, g->MaxY);
    }
}

TEST(GerberRealFiles, MixedCoordinates) {
    auto g = ParseFile(Data("mixed_coordinates.gbr"));
    ASSERT_EQ(g->RecordCount(), 10);
    // Left square 0..1 mm, right square 3..4 mm, both 0..1 mm high.
    for (int i = 0; i < 8; ++i) {
        const VECTOR_INFO& r = *g->Record(i);
        // Records 0 to 3 are the sides of the left square and 4 to 7 those of the right one, so
        // the left edge is 0 or 3 mm.
        const double x0 = i < 4 ? 0 : 3;
        for (double x : {r.X1, r.X2})
            EXPECT_TRUE(std::fabs(x - x0 * kMm) < 1e-6 || std::fabs(x - (x0 + 1) * kMm) < 1e-6)
                << i << " " << x;
        // Y is negated on the way in, because rows count downward: a height of 1 mm in the file
        // becomes -39.37 dots.
        for (double y : {r.Y1, r.Y2})
            EXPECT_TRUE(std::fabs(y) < 1e-6 || std::fabs(y + kMm) < 1e-6) << i << " " << y;
    }
    // The last two records are equal arcs 4 mm apart. X1 and Y1 move with the position, while
    // Radius, X2 and Y2 must agree.
    const VECTOR_INFO& a = *g->Record(8);
    const VECTOR_INFO& b = *g->Record(9);
    ASSERT_EQ(a.PlotMode, 0);
    ASSERT_EQ(b.PlotMode, 0);
    EXPECT_NEAR(a.X1, 1 * kMm, 1e-6);
    EXPECT_NEAR(a.Y1, -4 * kMm, 1e-6);
    EXPECT_NEAR(b.X1 - a.X1, 4 * kMm, 1e-6);
    EXPECT_NEAR(b.Y1, a.Y1, 1e-9);
    EXPECT_NEAR(a.Radius, b.Radius, 1e-9);
    EXPECT_NEAR(a.X2, b.X2, 1e-12);
    EXPECT_NEAR(a.Y2, b.Y2, 1e-12);
}

TEST(GerberRealFiles, FractionalScale) {
    auto g = ParseFile(Data("fractional_scale.gbr"));
    ASSERT_EQ(g->RecordCount(), 2);
    EXPECT_NEAR(g->Record(0)->X1, 1 * kMm, 1e-6);
    EXPECT_NEAR(g->Record(0)->Y1, -3 * kMm, 1e-6);
    EXPECT_NEAR(g->Record(1)->X1, 3 * kMm, 1e-6);
    EXPECT_NEAR(g->Record(1)->Y1, -1 * kMm, 1e-6);
}

TEST(GerberRealFiles, TruncatedMacrosLoadTheGoodOnes) {
    auto g = ParseFile(Data("aperture_macro_truncated.gbr"));
    ASSERT_FALSE(g->ErrorFlag);
    ASSERT_EQ(g->RecordCount(), 2);
    const VECTOR_INFO& circle = *g->Record(0);
    EXPECT_EQ(circle.ApertureType, GERBER_AP_MACRO_CIRCLE);
    EXPECT_NEAR(circle.SizeX, 1 * kMm, 1e-6);
    EXPECT_NEAR(circle.X1, 1 * kMm, 1e-6);
    const VECTOR_INFO& triangle = *g->Record(1);
    EXPECT_EQ(triangle.ApertureType, GERBER_AP_OUTLINE);
    EXPECT_EQ(triangle.OutlineCount, 4);
    EXPECT_NEAR(triangle.X1, 4 * kMm, 1e-6);
    ASSERT_NE(triangle.OutlinePoints, nullptr);
    // The points are stored as x, y pairs, so index 2 is the x of the second point and index 5 the
    // y of the third, negative because Y is turned.
    EXPECT_NEAR(triangle.OutlinePoints[2], 1 * kMm, 1e-6);
    EXPECT_NEAR(triangle.OutlinePoints[5], -1 * kMm, 1e-6);
}

TEST(GerberRealFiles, RS274DListsItsMissingCodes) {
    auto g = ParseFile(Data("l1.off"));
    EXPECT_TRUE(g->IsMissingApertures());
    // The list is sorted upward, so front() and back() are the lowest and highest missing codes.
    const std::vector<int32_t> missing = g->MissingDCodes();
    ASSERT_EQ(missing.size(), 46u);
    EXPECT_EQ(missing.front(), 10);
    EXPECT_EQ(missing.back(), 383);
    EXPECT_TRUE(std::is_sorted(missing.begin(), missing.end()));
    EXPECT_EQ(g->ApertureList, nullptr);
}

// Compares two records bit for bit, apart from the outline address, which differs between two
// parses of the same file. The points behind it are compared by content.
bool SameRecord(const VECTOR_INFO& a, const VECTOR_INFO& b) {
    VECTOR_INFO x = a, y = b;
    x.OutlinePoints = y.OutlinePoints = nullptr;
    if (std::memcmp(&x, &y, sizeof x) != 0)
        return false;
    // With either pointer null the records match only if both are null, and the points are not
    // read.
    if (!a.OutlinePoints || !b.OutlinePoints)
        return a.OutlinePoints == b.OutlinePoints;
    // An outline holds OutlineCount + 1 points: a count of 4 means 5 points, 10 doubles, 80 bytes.
    return std::memcmp(a.OutlinePoints, b.OutlinePoints,
                       sizeof(double) * 2 * (static_cast<size_t>(a.OutlineCount) + 1)) == 0;
}

TEST(GerberRealFiles, EightThreadsReadAlike) {
    const std::string path = Data("macro_heavy.gbr");
    auto reference = ParseFile(path);
    ASSERT_EQ(reference->RecordCount(), 661);
    // Sized before the threads start, since each thread holds a reference to its own slot and a
    // growing vector would move the slots.
    std::vector<std::unique_ptr<Gerber>> results(8);
    std::vector<std::thread> threads;
    for (auto& r : results)
        threads.emplace_back([&r, &path] { r = ParseFile(path); });
    // All threads are joined before the first comparison, so no slot is read while it is still
    // being written.
    for (auto& t : threads)
        t.join();
    for (const auto& r : results) {
        ASSERT_EQ(r->RecordCount(), reference->RecordCount());
        for (int32_t i = 0; i < r->RecordCount(); ++i)
            ASSERT_TRUE(SameRecord(*r->Record(i), *reference->Record(i))) << i;
    }
}

} // namespace

} // namespace real_files_test

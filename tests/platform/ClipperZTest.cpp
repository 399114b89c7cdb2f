// Clipper is built with a per-point Z value that carries arc ids and
// attributes through clipping and offsetting; these checks prove the build.

#include <clipper.hpp>
#include <gtest/gtest.h>

namespace {

using namespace ClipperLib;

int g_zFillCalls = 0;

void MarkIntersection(IntPoint&, IntPoint&, IntPoint&, IntPoint&, IntPoint& pt) {
    ++g_zFillCalls;
    pt.Z = -1;
}

Path Square(cInt x, cInt y, cInt size, cInt z) {
    return Path{IntPoint(x, y, z), IntPoint(x + size, y, z), IntPoint(x + size, y + size, z),
                IntPoint(x, y + size, z)};
}

TEST(ClipperZ, UnionKeepsZAndCallsTheFillOnIntersections) {
    g_zFillCalls = 0;
    Clipper c;
    c.ZFillFunction(&MarkIntersection);
    c.AddPath(Square(0, 0, 100, 7), ptSubject, true);
    c.AddPath(Square(50, 50, 100, 9), ptSubject, true);
    Paths out;
    ASSERT_TRUE(c.Execute(ctUnion, out, pftNonZero, pftNonZero));
    ASSERT_EQ(out.size(), 1u);
    EXPECT_GT(g_zFillCalls, 0);
    int seven = 0, nine = 0, filled = 0;
    for (const IntPoint& p : out[0]) {
        seven += p.Z == 7;
        nine += p.Z == 9;
        filled += p.Z == -1;
    }
    EXPECT_EQ(seven, 3);
    EXPECT_EQ(nine, 3);
    EXPECT_EQ(filled, 2);
}

// The offsetter makes new points with Z 0; callers tag offset paths again
// before a union, and the tags then survive it like any other.
TEST(ClipperZ, OffsetPointsAreNewAndTheirTagsSurviveTheNextUnion) {
    ClipperOffset offset;
    offset.AddPath(Square(0, 0, 1000, 42), jtMiter, etClosedPolygon);
    Paths grown;
    offset.Execute(grown, 10);
    ASSERT_EQ(grown.size(), 1u);
    EXPECT_NEAR(Area(grown[0]), 1020.0 * 1020.0, 1.0);
    for (IntPoint& p : grown[0]) {
        EXPECT_EQ(p.Z, 0);
        p.Z = 5;
    }
    g_zFillCalls = 0;
    Clipper c;
    c.ZFillFunction(&MarkIntersection);
    c.AddPaths(grown, ptSubject, true);
    c.AddPath(Square(500, 500, 1000, 9), ptClip, true);
    Paths out;
    ASSERT_TRUE(c.Execute(ctUnion, out, pftNonZero, pftNonZero));
    ASSERT_EQ(out.size(), 1u);
    int five = 0, nine = 0, filled = 0;
    for (const IntPoint& p : out[0]) {
        five += p.Z == 5;
        nine += p.Z == 9;
        filled += p.Z == -1;
    }
    EXPECT_EQ(five, 3);
    EXPECT_EQ(nine, 3);
    EXPECT_EQ(filled, 2);
    EXPECT_GE(g_zFillCalls, 2);
}

} // namespace

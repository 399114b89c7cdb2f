// The machining, unit and geometry calculations, one table each.
#include <cmath>
#include <vector>

#include <gtest/gtest.h>

#include "foundation/MachiningCalc.h"

namespace {

// The depth is half the width divided by the tangent of half the angle: 0.1 at 90 degrees gives
// 0.05 / tan(45) = 0.05, and 0.2 at 60 gives 0.1 / tan(30), about 0.173.
TEST(MachiningCalc, CountersinkAndStencilDepths) {
    struct Depth {
        double width, angle, want;
    };
    // Angles outside (0, 180) give no depth instead of a division by tan(0),
    // an infinite or a negative one.
    for (const Depth& c : {Depth{0.1, 90, 0.05}, Depth{0.2, 60, 0.1 / std::tan(M_PI / 6)},
                           Depth{0.1, 0, 0}, Depth{0.1, 180, 0}, Depth{0.1, 200, 0},
                           Depth{0.1, -30, 0}})
        EXPECT_NEAR(CalcFrezenkDepthZ(c.width, c.angle), c.want, 1e-12)
            << c.width << " at " << c.angle;

    // The low byte of a V code is its angle in degrees, 0x5A for 90 and 0x3C for 60. While that
    // angle is usable the given depth plays no part, which the 99 in those rows would expose. For
    // the other rows the result is offset + depth.
    struct Stencil {
        double width, tip;
        uint32_t type;
        double offset, depth, want;
    };
    const Stencil stencils[] = {
        {10, 2, 0x8005A, 1, 99, 4 + 1},             // V 90: (10 - 2) / 2 + offset
        {10, 2, 0x8003C, 0, 99, 8 / (2 * std::tan(M_PI / 6))}, // V 60
        {10, 12, 0x8005A, 1.5, 99, 1.5},            // width below the tip counts 0
        {10, 2, 0x80000, 1, 3, 4},                  // V code with angle 0: offset + depth
        {10, 2, 0x800B4, 1, 3, 4},                  // 180
        {10, 2, 0x800C8, 1, 3, 4},                  // 200
        {10, 2, 0x10000, 1, 3, 4},                  // end mill ignores width and tip
        {10, 2, 0, 0.5, 0.25, 0.75}};
    for (const Stencil& c : stencils)
        EXPECT_NEAR(CalcStencilZmil(c.width, c.tip, c.type, c.offset, c.depth), c.want, 1e-12)
            << std::hex << c.type;
}

TEST(MachiningCalc, DxfUnitFactors) {
    struct Case {
        int code;
        double want;
    };
    // The factors turn a length into inches: code 4 gives 1 / 25.4, so 25.4 units make 1. Codes 0
    // and -1 leave the length as it is. The comparison is relative to the size of the value,
    // because a fixed tolerance such as 1e-6 would accept a wrong factor for code 12, about
    // 3.9e-08.
    for (const Case& c : {Case{0, 1.0}, Case{1, 1.0}, Case{2, 12.000024015748032},
                          Case{3, 1.0}, Case{4, 1 / 25.4}, Case{5, 1 / 2.54},
                          Case{6, 39.37007874015748}, Case{7, 39370.07874015748},
                          Case{8, 0.000001}, Case{9, 0.001}, Case{10, 36.0}, Case{11, 1.0},
                          Case{12, 3.937007874015748e-08}, Case{13, 3.9370078740157485e-05},
                          Case{14, 3.937007874015748}, Case{15, 1.0}, Case{-1, 1.0}})
        EXPECT_DOUBLE_EQ(get_dxf_units_scale(c.code), c.want) << c.code;
}

TEST(MachiningCalc, PointInPolygonKeepsTheBoundaryOutside) {
    // Points lie flat as x, y pairs, and the count passed with them is in points: 4 for these
    // eight floats.
    const std::vector<float> square = {0, 0, 10, 0, 10, 10, 0, 10};
    struct Case {
        float x, y;
        int want;
    };
    for (const Case& c : {Case{5, 5, 1}, Case{5, 15, 0}, Case{-1, 5, 0}, Case{0, 0, 0},
                          Case{10, 10, 0}, Case{5, 0, 0}, Case{5, 10, 0}, Case{0, 5, 0},
                          Case{10, 5, 0}, Case{9.999f, 5, 1}})
        EXPECT_EQ(is_point_in_polygone_float(square.data(), 4, c.x, c.y), c.want)
            << c.x << "," << c.y;
    // A triangle walked the other way round, and a slanted edge.
    const std::vector<float> triangle = {0, 0, 0, 10, 10, 0};
    // The slanted edge is the line x + y = 10, so (2, 2) with sum 4 is inside, (5, 5) lies on it
    // and (6, 6) with sum 12 is beyond it.
    EXPECT_EQ(is_point_in_polygone_float(triangle.data(), 3, 2, 2), 1);
    EXPECT_EQ(is_point_in_polygone_float(triangle.data(), 3, 5, 5), 0) << "on the slanted edge";
    EXPECT_EQ(is_point_in_polygone_float(triangle.data(), 3, 6, 6), 0);
    EXPECT_EQ(is_point_in_polygone_float(square.data(), 2, 5, 0), 0) << "two points hold nothing";
    EXPECT_EQ(is_point_in_polygone_float(nullptr, 4, 5, 5), 0);
}

TEST(MachiningCalc, AxisLettersAndToolImages) {
    const char letters[] = {'X', 'Y', 'Z', 'A', 'B', 'C'};
    for (int i = 0; i < 6; ++i)
        EXPECT_EQ(GetVeZEvedadName(i), letters[i]) << i;
    struct Image {
        uint32_t type;
        int32_t want;
    };
    // Both V codes, with and without an angle, give image 3, so the angle does not take part in
    // the choice. 0x30000 joins the bits of two types that have images of their own and still
    // gives -1, so the type has to match as a whole.
    for (const Image& c : {Image{0x8005A, 3}, Image{0x80000, 3}, Image{0x10000, 2},
                           Image{0x20000, 0}, Image{0x100000, 1}, Image{0, -1},
                           Image{0x30000, -1}})
        EXPECT_EQ(GetImageListIndexTOOL(c.type), c.want) << std::hex << c.type;
}

} // namespace

// Tool-path length of element streams: lines, arcs with their sweep brought
// into one turn, full circles, and the closing gap of closed contours.

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <numbers>
#include <vector>

#include "geometry/CNCVector.h"
#include "geometry/ElementStream.h"

namespace {

constexpr double kPi = std::numbers::pi;

struct Stream {
    std::vector<uint8_t> bytes;
    uint32_t count = 0;
    void Tag(uint16_t t) {
        bytes.push_back(static_cast<uint8_t>(t & 0xFF));
        bytes.push_back(static_cast<uint8_t>(t >> 8));
    }
    Stream& Line(double x1, double y1, double x2, double y2) {
        LINE_INFO_STRUCT l{x1, y1, x2, y2, 0, 0};
        Tag(kElementLine);
        const auto* p = reinterpret_cast<const uint8_t*>(&l);
        bytes.insert(bytes.end(), p, p + sizeof l);
        ++count;
        return *this;
    }
    Stream& Arc(double r, double a1, double a2, bool full, double sx = 0, double sy = 0,
                double ex = 0, double ey = 0) {
        ARC_INFO_STRUCT a{};
        a.Radius = r;
        a.StartAngle = a1;
        a.EndAngle = a2;
        a.FullCircle = full ? 1 : 0;
        a.StartX = sx;
        a.StartY = sy;
        a.EndX = ex;
        a.EndY = ey;
        Tag(kElementArc);
        const auto* p = reinterpret_cast<const uint8_t*>(&a);
        bytes.insert(bytes.end(), p, p + sizeof a);
        ++count;
        return *this;
    }
    double Length(bool closed) const {
        return CNCVector::CalcPathLength(bytes.data(), count, closed,
                                         static_cast<int32_t>(bytes.size()));
    }
};

TEST(PathLength, ElementsAndClosingGap) {
    EXPECT_DOUBLE_EQ(Stream().Line(0, 0, 3, 4).Length(false), 5.0);
    EXPECT_DOUBLE_EQ(Stream().Line(0, 0, 3, 4).Length(true), 5.0); // one element: no gap
    EXPECT_DOUBLE_EQ(Stream().Line(0, 0, 3, 0).Line(3, 0, 3, 4).Length(true), 12.0);
    EXPECT_DOUBLE_EQ(Stream().Line(0, 0, 3, 0).Line(3, 0, 3, 4).Length(false), 7.0);
    EXPECT_NEAR(Stream().Arc(2, 0, 0, true).Length(false), 4 * kPi, 1e-12);
    EXPECT_NEAR(Stream().Arc(2, 0, kPi / 2, false).Length(false), kPi, 1e-12);
    // A negative sweep is taken the long way round; one above a turn is cut.
    EXPECT_NEAR(Stream().Arc(2, 0, -kPi / 2, false).Length(false), 3 * kPi, 1e-12);
    EXPECT_NEAR(Stream().Arc(1, 0, 4 * kPi + 1, false).Length(false), 1.0, 1e-12);
    // An arc's end points close the contour like a line's.
    EXPECT_NEAR(Stream().Arc(1, 0, kPi, false, 1, 0, -1, 0).Line(-1, 0, -1, 5).Length(true),
                kPi + 5 + std::hypot(2.0, 5.0), 1e-12);
    // A stream shorter than its count ends the walk.
    Stream cut = Stream().Line(0, 0, 1, 0).Line(1, 0, 2, 0);
    cut.bytes.resize(cut.bytes.size() - 4);
    EXPECT_DOUBLE_EQ(cut.Length(false), 1.0);
    EXPECT_EQ(CNCVector::CalcPathLength(nullptr, 3, true, 0), 0.0);
}

} // namespace

// The squareness angle from two diagonals.
#include <gtest/gtest.h>

#include <cmath>

#include "editing/SquareFix.h"

namespace square_fix_test {

// Feeds CalcSquareAngle eight numbers, the x and y of a1, a2, b1 and b2, where a1 to a2 is one
// diagonal and b1 to b2 the other. Each test checks the ok flag, the angle text and the console
// report, since a refused input must also say which step failed.
TEST(SquareFix, ThePerfectRectangleGivesANegativeZero) {
    const double c[8] = {0, 0, 2, 1, 0, 1, 2, 0};
    const auto r = meridal::CalcSquareAngle(c);
    EXPECT_TRUE(r.ok);
    // Equal diagonals give an angle of zero, and the sign is flipped last, so the text carries a
    // minus.
    EXPECT_EQ(r.angleText, "-0.000000");
    EXPECT_EQ(r.console,
              "[a1] 0.000000 0.000000\r\n[a2] 2.000000 1.000000\r\n[b1] 0.000000 1.000000\r\n"
              "[b2] 2.000000 0.000000\r\n"
              "dx1 = 2.000000, dy1 = 1.000000, D1 = 2.236068  \r\n"
              "dx2 = 2.000000, dy2 = -1.000000, D2 = 2.236068  \r\n"
              "dD = 0.000000 (0.00 um)  \r\n"
              "calculated angle = -0.000000  \r\n\r\n");
}

TEST(SquareFix, InvalidMeasurementsAreMarkedAndGiveNoAngle) {
    struct Case {
        const char* name;
        double c[8];
        const char* mark;
    };
    // The first two cases have one diagonal of 0.05 or 0.09 inch. In the third the diagonals are
    // about 2.236 and 2.326, some 0.09 apart.
    const Case cases[] = {
        {"a too short", {0, 0, 0.05, 0, 0, 1, 2, 0}, "D1 = 0.050000  err"},
        {"b too short", {0, 0, 2, 1, 0, 0, 0, 0.09}, "D2 = 0.090000  err"},
        {"lengths differ", {0, 0, 2, 1, 0, 1, 2.1, 0}, "um)  err"},
    };
    for (const Case& c : cases) {
        const auto r = meridal::CalcSquareAngle(c.c);
        EXPECT_FALSE(r.ok) << c.name;
        EXPECT_EQ(r.angleText, "-") << c.name;
        EXPECT_NE(r.console.find(c.mark), std::string::npos) << c.name << r.console;
        EXPECT_NE(r.console.find("err: invalid coordinates\r\n"), std::string::npos) << c.name;
    }
}

TEST(SquareFix, AnAngleBeyondTheLimitIsShownButRefused) {
    // A small parallelogram: its diagonals differ by well under 0.05 inch,
    // its sides stand 1.5 degrees off square.
    const double t = 1.5 * M_PI / 180;
    // The upright side leans by hx, about 0.008 inch, giving diagonals of about 0.430 and 0.419.
    // Longer sides would widen that gap and could trip the length check before the angle limit.
    const double wx = 0.3, hx = 0.3 * std::sin(t), hy = 0.3 * std::cos(t);
    const double c[8] = {0, 0, wx + hx, hy, hx, hy, wx, 0};
    const auto r = meridal::CalcSquareAngle(c);
    EXPECT_FALSE(r.ok);
    // A number is still shown here, unlike the dash for invalid coordinates.
    EXPECT_NE(r.angleText, "-");
    EXPECT_NE(r.console.find("calculated angle = " + r.angleText + "  err"), std::string::npos)
        << r.console;
}

// Far from the origin the cut through an integer would overflow; the result
// matches the calculation in long double.
TEST(SquareFix, CoordinatesOfThirtyInchesGiveTheLongDoubleResult) {
    // Scaled by 1e8, -30 becomes -3e9, which is below the range of a 32-bit integer.
    const double c[8] = {-30, -30, -27.99, -28.99, -30, -28.99, -28, -30};
    long double t[8];
    for (int i = 0; i < 8; ++i)
        t[i] = std::truncl(static_cast<long double>(c[i]) * 1e8L) / 1e8L;
    const long double ax = t[2] - t[0], ay = t[3] - t[1], bx = t[6] - t[4], by = t[7] - t[5];
    // Here a is (2.01, 1.01) and b is (2, -1.01), so s = 0.0401 / -8.1002, about -0.00495, or
    // -0.284 degrees; the text shows it with the sign flipped.
    const long double s = ((ax * ax + ay * ay) - bx * bx - by * by) / (2 * (bx * by - ax * ay));
    const long double alpha = std::asin(s) * 180 / M_PI;
    char expected[64];
    // Adding a half before floor rounds to the nearest 1/32767 of a degree.
    std::snprintf(expected, sizeof expected, "%.6f",
                  static_cast<double>(-(std::floor(alpha * 32767 + 0.5L) / 32767)));
    const auto r = meridal::CalcSquareAngle(c);
    EXPECT_EQ(r.angleText, expected);
    EXPECT_TRUE(r.ok);
}

} // namespace square_fix_test

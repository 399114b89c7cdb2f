// The one rule every reader holds a number to: the reason given for each kind
// of number no board holds, the values at the limits, a unit that would
// overflow the conversion, and the words a number reader must not take.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>

#include "foundation/NumberLimits.h"

namespace number_limits_test {

using meridal::NumberProblem;
using meridal::NumberUse;

TEST(NumberLimits, EachNumberNoBoardHoldsHasItsReason) {
    const double inf = std::numeric_limits<double>::infinity();
    struct Case {
        double value;
        NumberUse use;
        double inchesPerUnit;
        const char* why; // null: taken
    } cases[] = {
        {std::nan(""), NumberUse::ToolSize, 1, "is not a number"},
        {inf, NumberUse::Position, 1, "is infinite"},
        {-inf, NumberUse::Length, 1, "is infinite"},
        {-0.001, NumberUse::ToolSize, 1, "is negative"},
        {-0.001, NumberUse::Length, 1, "is negative"},
        {-50, NumberUse::Position, 1, nullptr},
        {0, NumberUse::ToolSize, 1, nullptr},
        {10, NumberUse::ToolSize, 1, nullptr},
        {10.0001, NumberUse::ToolSize, 1, "is larger than 10 in"},
        {1e20, NumberUse::ToolSize, 1, "is larger than 10 in"},
        {2000 / 25.4, NumberUse::Length, 1, nullptr},
        {2000 / 25.4 + 0.001, NumberUse::Length, 1, "is larger than 2 m"},
        {-2000 / 25.4, NumberUse::Position, 1, nullptr},
        {-2000 / 25.4 - 0.001, NumberUse::Position, 1, "lies more than 2 m from the origin"},
        // Millimetres: 254 mm is 10 in, 2000 mm is 2 m.
        {254, NumberUse::ToolSize, 1 / 25.4, nullptr},
        {254.1, NumberUse::ToolSize, 1 / 25.4, "is larger than 10 in"},
        {2000, NumberUse::Position, 1 / 25.4, nullptr},
        {2001, NumberUse::Position, 1 / 25.4, "lies more than 2 m from the origin"},
        // A unit of light years: the product would overflow, the limit does not.
        {1e300, NumberUse::Position, 3.7e17, "lies more than 2 m from the origin"},
    };
    for (const Case& c : cases) {
        const char* why = NumberProblem(c.value, c.use, c.inchesPerUnit);
        SCOPED_TRACE(c.value);
        if (!c.why)
            EXPECT_EQ(why, nullptr) << why;
        else
            EXPECT_STREQ(why, c.why);
    }
}

TEST(NumberLimits, ExponentsAndWordsForNoNumberAreFound) {
    struct Case {
        const char* text;
        size_t exponent, word;
    } cases[] = {
        {"e5", 2, 0},    {"E-3*", 3, 0}, {"e+12X", 4, 0}, {"e", 0, 0},
        {"eX", 0, 0},    {"nan", 0, 3},  {"-INF", 0, 4},  {"Infinity", 0, 8},
        {"+inf*", 0, 4}, {"in", 0, 0},   {"5", 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(meridal::ExponentLength(c.text, std::strlen(c.text)), c.exponent);
        EXPECT_EQ(meridal::NotFiniteWordLength(c.text, std::strlen(c.text)), c.word);
    }
}

} // namespace number_limits_test

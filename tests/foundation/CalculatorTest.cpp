/*
 * Evaluates text lines with TCalcClass and compares status and value with a table of expected
 * results. Each line goes through the direct and the threaded call on one object, with Check
 * judging both, so a failure in the first must not disturb the second. The other tests cover the
 * length limit, the deepest nesting on the thread, the angle mode, the random function and the
 * variable table. That table is static and shared by all objects, and its test leaves it full for
 * whatever runs later in the process.
 */
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <limits>
#include <string>

#include <gtest/gtest.h>

#include "foundation/Calculator.h"

namespace {

// NaN compares unequal to itself, so Check must look for it with isnan. It can serve as the marker
// because no row expects NaN as a delivered value.
constexpr double kFail = std::numeric_limits<double>::quiet_NaN(); // marks "fails"

struct Case {
    const char* text;
    double expected; // kFail: the line fails and delivers 0
    // True evaluates the line with angles in degrees; most rows leave it out and use radians.
    bool degree = false;
};

// Every case runs through both the direct and the threaded evaluation.
const Case kCases[] = {
    {"2+3*4^2", 50},
    {"8/4/2", 1},
    {"2^3^2", 64},
    {"-2^2", -4},
    {"10*in", 254},
    {"%hff+%b101", 260},
    {"%o17", 15},
    {"'A'", 65},
    {"'a'+1", 98},
    {"'A", kFail},
    {"", 0},
    {"   \t ", 0},
    {"2*-3", kFail},
    {"2*(-3)", -6},
    {"+5", 5},
    {"2e", kFail},
    {"2*e", 5.43656365691809},
    {"1.5e2", 150},
    {".5", 0.5},
    {"PI-pi", 0},
    {"my(0)", 0},
    {"my(12)", 0},
    {"my(13)", kFail},
    {"my(-1)", kFail},
    {"my(0,1)", kFail},
    {"my", kFail},
    {"my(my(0))+my(1)*2", 0},
    {"my(( 1 ))", 0},
    {"sin(my(0))+1", 1},
    {"my(0", kFail},
    {"my('a)", kFail},
    {"\x01"
     "0\x02",
     kFail},
    {"'\x01'", 1},
    {"xx(0)", kFail},
    {"zz", kFail},
    {"1=1", kFail},
    {"1==1", 1},
    {"3=>2", 1},
    {"2<=2", 1},
    {"2=<1", 0},
    {"1!=1", 0},
    {"1&&0", 0},
    {"0||2", 1},
    {"6&3", 2},
    {"6|3", 7},
    {"6~3", 5},
    {"1+2*3==7&&1", 1},
    {"log(-1)", kFail},
    {"log(0)", kFail},
    {"1)+(2", kFail},
    {"(2", kFail},
    {"()", kFail},
    {"2 )", kFail},
    {"((2))", 2},
    {"(1+(2))*3", 9},
    {"  SIN ( 0 ) + 1 ", 1},
    {"sqrt(16)+abs(-3)+int(-1.5)", 5},
    {"fact(5)", 120},
    {"fact(1)", 1},
    {"!(0)+!(3)", 1},
    {"freemem(0)", 1048576},
    {"log10(1000)", 3},
    {"exp(0)", 1},
    {"cosh(0)+sinh(0)+tanh(0)", 1},
    {"1/0", std::numeric_limits<double>::infinity()},
    {"asin(2)", kFail},
    {"10^400", kFail},
    {"(0-8)^0.5", kFail},
    {"fact(1e12)", std::numeric_limits<double>::infinity()},
    {"1e300&1", 1},
    {"(0-1e300)|0", static_cast<double>(std::numeric_limits<int32_t>::min())},
    {"my(1e300)", kFail},
    {"my(0/0)", kFail},
    {"sin(30)", 0.5, true},
    {"cos(60)", 0.5, true},
    {"atan(1)", 45, true},
    {"asin(1)", 90, true},
    {"atan(1)*4-pi", 0},
};

// 15 significant digits hide differences in the last bits, such as a sine of 30 degrees that falls
// just short of 0.5. Near 0 nothing is hidden: a residue like 4e-16 shows as such.
std::string Shown(double v) {
    char text[64];
    std::snprintf(text, sizeof text, "%.15g", v);
    return text;
}

void Check(const Case& c, int status, double value, const char* how) {
    SCOPED_TRACE(std::string(how) + " \"" + c.text + "\"");
    // The marker is tested first. An infinite result, as for 1/0, counts as success with status 1,
    // unlike a failed line, which gives status 0 and value 0.
    if (std::isnan(c.expected)) {
        EXPECT_EQ(status, 0);
        EXPECT_EQ(value, 0.0);
    } else {
        EXPECT_EQ(status, 1);
        if (std::isinf(c.expected))
            EXPECT_EQ(value, c.expected);
        else
            EXPECT_EQ(Shown(value), Shown(c.expected));
    }
}

TEST(Calculator, TableOfLinesDirectAndThreaded) {
    for (const Case& c : kCases) {
        TCalcClass calc(c.degree);
        // Neither call may leave this 123 in place, so rows that expect 0, failing ones included,
        // prove that the value was written.
        double value = 123;
        const int direct = calc.CalcStringText(c.text, &value);
        Check(c, direct, value, "direct");
        EXPECT_EQ(calc.errorCode, 0) << "the reason is not kept: " << c.text;
        value = 123;
        const int threaded = calc.CalcStringText_Threaded(c.text, &value);
        Check(c, threaded, value, "threaded");
    }
}

TEST(Calculator, LengthLimitIs512Characters) {
    TCalcClass calc(false);
    double value = 0;
    // "1+1+...+1" padded with blanks to exactly 512, then one more.
    std::string text = "1";
    while (text.size() + 2 <= 500)
        text += "+1";
    // The loop ends at 499 characters, which hold (499 + 1) / 2 = 250 ones; 13 blanks then fill up
    // to 512.
    const double sum = static_cast<double>((text.size() + 1) / 2);
    text.append(512 - text.size(), ' ');
    ASSERT_EQ(text.size(), 512u);
    EXPECT_EQ(calc.CalcStringText(text.c_str(), &value), 1);
    EXPECT_EQ(value, sum);
    text += ' ';
    EXPECT_EQ(calc.CalcStringText(text.c_str(), &value), 0);
    EXPECT_EQ(value, 0.0);
    // The inner call keeps the reason for the failure, whereas CalcStringText leaves errorCode at
    // 0, as the table test checks.
    EXPECT_EQ(calc.CALC_STRING_const(text.c_str(), &value), 0);
    EXPECT_EQ(calc.errorCode, 39);
    // A null line counts as an empty one: success with value 0.
    EXPECT_EQ(calc.CalcStringText(nullptr, &value), 1);
    EXPECT_EQ(value, 0.0);
}

// The deepest nesting 512 characters allow, on the 128,000-byte thread:
// parentheses and array indexes each as deep as they go.
TEST(Calculator, DeepestNestingFitsTheThreadStack) {
    TCalcClass calc(false);
    // 255 pairs and the digit make 511 characters; one more pair would pass the limit.
    const int parens = 255;
    const std::string groups = std::string(parens, '(') + "7" + std::string(parens, ')');
    ASSERT_LE(groups.size(), 512u);
    double value = 0;
    EXPECT_EQ(calc.CalcStringText_Threaded(groups.c_str(), &value), 1);
    EXPECT_EQ(value, 7);

    // Each level adds 4 characters, so 127 levels give 509. Every element read is 0, which keeps
    // the next index valid.
    std::string arrays = "0";
    while (arrays.size() + 4 <= 512)
        arrays = "my(" + arrays + ")";
    EXPECT_EQ(calc.CalcStringText_Threaded(arrays.c_str(), &value), 1);
    EXPECT_EQ(value, 0);

    // 5 characters a level: 102 levels, 511 characters.
    std::string functions = "1";
    while (functions.size() + 5 <= 512)
        functions = "abs(" + functions + ")";
    EXPECT_EQ(calc.CalcStringText_Threaded(functions.c_str(), &value), 1);
    EXPECT_EQ(value, 1);
}

TEST(Calculator, ModeSwitchAndPlainFunctions) {
    TCalcClass calc(true);
    EXPECT_EQ(calc.angleMode, 2);
    double value = 0;
    ASSERT_EQ(calc.CalcStringText("sin(90)", &value), 1);
    EXPECT_EQ(Shown(value), "1");
    // Switching an existing object must change both the mode and the factor; the same text then
    // gives the sine of 90 radians, about 0.894.
    calc.SetDegree(false);
    EXPECT_EQ(calc.angleMode, 1);
    EXPECT_EQ(calc.angleFactor, 1.0);
    ASSERT_EQ(calc.CalcStringText("sin(90)", &value), 1);
    EXPECT_EQ(Shown(value), Shown(std::sin(90.0)));
    // The plain-argument family gives 0 where the library raises.
    EXPECT_EQ(TCalcClass::cc_log(-1), 0.0);
    EXPECT_EQ(TCalcClass::cc_asin(2), 0.0);
    EXPECT_EQ(TCalcClass::cc_sqrt(9), 3.0);
    EXPECT_EQ(TCalcClass::cc_fact(4), 24.0);
}

// rnd(x) is x times a draw from 0 to 32767, over 32767: it stays within 0..x
// and spreads over it, whatever range the C library's generator has.
TEST(Calculator, RandomStaysWithinItsArgument) {
    TCalcClass calc(false);
    std::srand(7);
    double lowest = 1e300, highest = -1e300;
    for (int i = 0; i < 2000; ++i) {
        double value = -1;
        ASSERT_EQ(calc.CalcStringText("rnd(10)", &value), 1);
        lowest = std::min(lowest, value);
        highest = std::max(highest, value);
        const double plain = TCalcClass::cc_rnd(10);
        ASSERT_GE(plain, 0.0);
        ASSERT_LE(plain, 10.0);
    }
    EXPECT_GE(lowest, 0.0);
    EXPECT_LE(highest, 10.0);
    // With 2000 even draws the chance of missing the lowest or highest tenth is negligible, so
    // these bounds show a generator range scaled wrongly.
    EXPECT_LT(lowest, 1.0);
    EXPECT_GT(highest, 9.0);
}

TEST(Calculator, VariableTableRefusesWhenFull) {
    int added = 0;
    // The same name is added each time and must take a new slot each time. The cap of 100 ends the
    // loop if the table never refuses.
    while (TCalcClass::add_new_variable("v_long_name_cut", added) && added < 100)
        ++added;
    // An upper bound, so it also holds when slots were taken earlier in the process.
    EXPECT_LE(added, 28); // 32 slots, 4 predefined
    EXPECT_FALSE(TCalcClass::add_new_variable("more", 1));
    TCalcClass calc(false);
    double value = 0;
    // Only the first 9 characters count.
    ASSERT_EQ(calc.CalcStringText("v_long_na+1", &value), 1);
    // The entry added first, with value 0, is the one found among the equal names: 0 + 1 = 1.
    EXPECT_EQ(value, 1.0);
}

} // namespace

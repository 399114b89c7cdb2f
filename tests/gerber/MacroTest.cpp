// The macro arithmetic and the apertures macros make.

#include <chrono>
#include <cmath>
#include <cstring>
#include <string>

#include <gtest/gtest.h>

#include "gerber/CalcClassGerber.h"
#include "tests/gerber/GerberTestUtil.h"

namespace {

using meridal::test::ParseText;

TEST(CalcClassGerber, Statements) {
    struct Case {
        const char* text;
        bool ok;
        double value;
    };
    const Case cases[] = {
        {"2^3^2", true, 64}, // left to right
        {"-2^2", true, -4},  // read as 0-2^2
        {"1/0", true, 0},    // division by zero gives 0
        {"$70", false, 0},   // no such variable
        {"$0+1", false, 0},        {"%h1f", true, 31},
        {"%b101+%o17", true, 20},  {"'A'", true, 65},
        {"1e308*10", false, 0},  // not a finite number
        {"fact(171)", false, 0}, // beyond a double, refused before looping
        {"fact(1e300)", false, 0}, {"fact(5)", true, 120},
        {"fact(-3)", true, 1},     {"(1+2", false, 0},
        {"1+2)", false, 0},        {"((1+2)*3)", true, 9},
        {"(-3)*2", true, -6},      {"+4", true, 4},
        {"1.5x2", true, 3}, // x multiplies
        {"2 X 3", true, 6},        {"1+2*3", true, 7},
        {"7-2-1", true, 4},        {"8/2/2", true, 2},
        {"3>2", true, 1},          {"3=<2", true, 0},
        {"2==2&&1", true, 1},      {"0||0", true, 0},
        {"6&3", true, 2},          {"6|3", true, 7},
        {"6~3", true, 5},          {"sqrt(-1)", false, 0}, // outside the domain: no number
        {"sqrt(16)", true, 4},     {"int(2.7)", true, 2},
        {"!(0)", true, 1},         {"abs(0-3)", true, 3},
        {"1.2.3", false, 0},       {"", true, 0}, // only the appended "+0"
        {"1+", false, 0},          {"2e3", true, 2000},
        {"1e400", false, 0},       {"2*-3", false, 0},
        // Prefix forms: the longer name past its prefix, any operand position,
        // names in small letters only.
        {"log10(100)", true, 2},   {"2*sqrt(4)", true, 4},
        {"-sqrt(4)", true, -2},    {"SQRT(4)", false, 0},
        {"2<=2", true, 1},         {"(sin(0))", true, 0},
        // Arithmetic that gives no number anywhere in the statement, even
        // where what follows would make a number of it again.
        {"acos(2)", false, 0},     {"acosh(0.5)", false, 0},
        {"fact(200)-fact(200)", false, 0}, {"0^(0-1)", false, 0},
        {"1/1e400", false, 0},     {"(1e308*10>0)", false, 0},
        {"cot(0)", false, 0},      {"fact(170)>0", true, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        TCalcClassGerber calc(nullptr, 0);
        double v = 99;
        EXPECT_EQ(calc.CalcStringText(c.text, &v), c.ok);
        EXPECT_DOUBLE_EQ(v, c.value);
    }
}

TEST(CalcClassGerber, VariablesAndAssignments) {
    const double init[2] = {0.1, 2};
    TCalcClassGerber calc(init, 2);
    double v = 0;
    EXPECT_TRUE(calc.CalcStringText("$12=3", &v));
    EXPECT_DOUBLE_EQ(calc.Variable(12), 3);
    EXPECT_EQ(calc.LastAssigned(), 12);
    EXPECT_TRUE(calc.CalcStringText("$3=$1x$2+$12", &v));
    EXPECT_DOUBLE_EQ(calc.Variable(3), 3.2);
    EXPECT_DOUBLE_EQ(v, 3.2);
    // A failed assignment stores what the result held when called.
    v = 7;
    EXPECT_FALSE(calc.CalcStringText("$4=$99", &v));
    EXPECT_DOUBLE_EQ(calc.Variable(4), 7);
    EXPECT_DOUBLE_EQ(v, 0);
    // Variable 0 and variables above 64 cannot be assigned.
    EXPECT_FALSE(calc.CalcStringText("$0=1", &v));
    EXPECT_FALSE(calc.CalcStringText("$65=1", &v));
    calc.SetVars(init, 1);
    EXPECT_DOUBLE_EQ(calc.Variable(1), 0.1);
    EXPECT_DOUBLE_EQ(calc.Variable(2), 0);
    EXPECT_DOUBLE_EQ(calc.Variable(12), 0);
}

TEST(CalcClassGerber, LongTextIsCutNotOverrun) {
    std::string big(30000, '(');
    TCalcClassGerber calc(nullptr, 0);
    double v = 1;
    EXPECT_FALSE(calc.CalcStringText(big.c_str(), &v));
    std::string sum;
    for (int i = 0; i < 200; ++i)
        sum += "1+";
    sum += "1";
    // 247 characters are evaluated: 124 ones.
    EXPECT_TRUE(calc.CalcStringText(sum.c_str(), &v));
    EXPECT_DOUBLE_EQ(v, 124);
}

TEST(GerberMacro, CircleVariableClearCircle) {
    auto g = ParseText("%FSLAX24Y24*%\n%MOIN*%\n%AMDONUT*1,1,$1,0,0*$2=$1x0.5*1,0,$2,0,0*%\n"
                       "%ADD10DONUT,0.1*%\nD10*\nX0Y0D03*\n");
    ASSERT_FALSE(g->ErrorFlag);
    const Aperture* a = g->ApertureList;
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(a->DCode, 10);
    EXPECT_EQ(a->Type, GERBER_AP_MACRO_CIRCLE);
    EXPECT_DOUBLE_EQ(a->Param(1), 0.1);
    const Aperture* b = a->NextPrimitive;
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(b->DCode, -1);
    EXPECT_DOUBLE_EQ(b->Param(0), 0);
    EXPECT_DOUBLE_EQ(b->Param(1), 0.05);
    EXPECT_EQ(b->NextPrimitive, nullptr);
    ASSERT_EQ(g->RecordCount(), 2);
    EXPECT_EQ(g->Record(0)->Clear, 0);
    EXPECT_DOUBLE_EQ(g->Record(0)->SizeX, 100);
    EXPECT_EQ(g->Record(1)->Clear, 1);
    EXPECT_DOUBLE_EQ(g->Record(1)->SizeX, 50);
    EXPECT_EQ(g->Record(1)->MacroCode, 1);
    EXPECT_EQ(g->DefinedApertures, 1);
    EXPECT_EQ(g->DefinedMacros, 1);
}

TEST(GerberMacro, ThirtyParametersUseTwentyEight) {
    std::string params;
    for (int i = 1; i <= 30; ++i)
        params += (i > 1 ? "X" : "") + std::to_string(i);
    auto g = ParseText("%FSLAX24Y24*%\n%MOIN*%\n%AMPM*1,1,$28,$29,$30*%\n%ADD10PM," + params +
                       "*%\nD10*\nX0Y0D03*\n");
    const Aperture* a = g->ApertureList;
    ASSERT_NE(a, nullptr);
    EXPECT_DOUBLE_EQ(a->Param(1), 28);
    EXPECT_DOUBLE_EQ(a->Param(2), 0);
    EXPECT_DOUBLE_EQ(a->Param(3), 0);
}

TEST(GerberMacro, CommentsMakeNoTemplate) {
    auto g = ParseText("%FSLAX24Y24*%\n%MOIN*%\n%AMC*0 a comment, with commas*1,1,0.1,0,0*%\n"
                       "%ADD10C*%\nD10*\nX0Y0D03*\n");
    int templates = 0;
    for (const Aperture* t = g->MacroTemplates; t; t = t->Next)
        ++templates;
    EXPECT_EQ(templates, 1);
    ASSERT_EQ(g->RecordCount(), 1);
    EXPECT_EQ(g->MacroTemplates->PrimitiveCode, 1);
}

TEST(GerberMacro, UnknownNameDefinesNothing) {
    auto g = ParseText("%FSLAX24Y24*%\n%MOIN*%\n%ADD10NOPE,1*%\nD10*\nX0Y0D03*\n"
                       "%ADD11C,0.1*%\nD11*\nX0Y0D03*\n");
    EXPECT_EQ(g->RecordCount(), 1);
    EXPECT_EQ(g->MissingDCodes(), std::vector<int32_t>{10});
}

TEST(GerberMacro, PrimitivesRecordTheirFields) {
    // Line 20 from (0,0) to (1,0) 0.1 wide; centre line 21; outline triangle;
    // polygon; thermal; moire; an unknown code.
    auto g = ParseText("%FSLAX24Y24*%\n%MOIN*%\n"
                       "%AMALL*20,1,0.1,0,0,1,0,0*21,0,0.2,0.1,0,0,90*"
                       "4,1,3,0,0,1,0,0,1,0,0,0*5,1,6,0,0,0.5,30*7,0,0,1,0.8,0.1,45*"
                       "6,0,0,1,0.1,0.1,3,0.02,1.2,0*3,1,2*%\n"
                       "%ADD10ALL*%\nD10*\nX10000Y10000D03*\n");
    ASSERT_FALSE(g->ErrorFlag);
    ASSERT_EQ(g->RecordCount(), 7);
    const VECTOR_INFO& line = *g->Record(0);
    EXPECT_EQ(line.ApertureType, GERBER_AP_MACRO_LINE);
    EXPECT_EQ(line.MacroCode, 20);
    EXPECT_EQ(line.Clear, 0);
    EXPECT_NEAR(line.SizeX, 1000, 1e-9);
    EXPECT_NEAR(line.SizeY, 100, 1e-9);
    const VECTOR_INFO& centre = *g->Record(1);
    EXPECT_EQ(centre.Clear, 1);           // exposure 0
    EXPECT_NEAR(centre.SizeX, 100, 1e-9); // turned by 90 degrees
    EXPECT_NEAR(centre.SizeY, 200, 1e-9);
    const VECTOR_INFO& outline = *g->Record(2);
    EXPECT_EQ(outline.ApertureType, GERBER_AP_OUTLINE);
    ASSERT_NE(outline.OutlinePoints, nullptr);
    EXPECT_EQ(outline.OutlineCount, 4);
    EXPECT_NEAR(outline.OutlinePoints[2], 1000, 1e-9);  // (1, 0)
    EXPECT_NEAR(outline.OutlinePoints[5], -1000, 1e-9); // (0, 1) with Y down
    EXPECT_DOUBLE_EQ(outline.OutlinePoints[8], outline.OutlinePoints[0]);
    EXPECT_NEAR(outline.SizeX, 2000, 1e-9);
    const VECTOR_INFO& poly = *g->Record(3);
    EXPECT_EQ(poly.ApertureType, GERBER_AP_MACRO_POLYGON);
    EXPECT_EQ(poly.Vertices, 6);
    EXPECT_NEAR(poly.Rotation, M_PI / 6, 1e-12);
    EXPECT_NEAR(poly.Radius, 500, 1e-9);
    const VECTOR_INFO& thermal = *g->Record(4);
    EXPECT_EQ(thermal.ApertureType, GERBER_AP_THERMAL);
    EXPECT_NEAR(thermal.Radius, 1000, 1e-9);
    EXPECT_NEAR(thermal.HoleX, 800, 1e-9);
    EXPECT_NEAR(thermal.HoleY, 100, 1e-9);
    EXPECT_NEAR(thermal.CornerX[0], 100, 1e-9);
    EXPECT_EQ(thermal.Vertices, 4);
    EXPECT_DOUBLE_EQ(thermal.Rotation, 45);
    const VECTOR_INFO& moire = *g->Record(5);
    EXPECT_EQ(moire.ApertureType, GERBER_AP_MOIRE);
    EXPECT_EQ(moire.Vertices, 3);
    EXPECT_NEAR(moire.CornerY[0], 1200, 1e-9);
    const VECTOR_INFO& unknown = *g->Record(6);
    EXPECT_EQ(unknown.ApertureType, GERBER_AP_UNKNOWN);
    EXPECT_EQ(unknown.MacroCode, 3);
}

// An outline says how many vertices it has: with more or fewer points than
// that, no reading of its values is sure (which is the rotation, which a
// vertex), so the file is refused at the line of the aperture. The rotation
// alone may be left out.
TEST(GerberMacro, OutlineCountMustMatchItsPoints) {
    const struct {
        const char* name;
        const char* macro;
        int32_t vertices; // 0: refused
    } cases[] = {
        {"a thousand million said, four given", "4,1,1000000000,0,0,1,0,1,1,0,0,0", 0},
        {"four said, three given", "4,1,4,0,0,1,0,1,1,0,0,0", 0},
        {"two said, three given", "4,1,2,0,0,1,0,1,1,0,0,0", 0},
        {"not a number said", "4,1,10^400,0,0,1,0,1,1,0,0,0", 0},
        {"three said and given", "4,1,3,0,0,1,0,1,1,0,0,0", 4},
        {"three said and given, no rotation", "4,1,3,0,0,1,0,1,1,0,0", 4},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto g = ParseText(std::string("%FSLAX24Y24*%\n%MOIN*%\n%AMO*") + c.macro +
                           "*%\n%ADD10O*%\nD10*\nX0Y0D03*\nM02*\n");
        if (c.vertices == 0) {
            EXPECT_TRUE(g->ErrorFlag);
            EXPECT_EQ(g->RecordCount(), 0);
            ASSERT_EQ(g->Diagnostics.size(), 1u);
            EXPECT_EQ(g->Diagnostics[0].line, 4);
            EXPECT_EQ(g->Diagnostics[0].subject, "aperture D10 of macro 'O' (line 3)");
            continue;
        }
        ASSERT_FALSE(g->ErrorFlag);
        ASSERT_EQ(g->RecordCount(), 1);
        const VECTOR_INFO& r = *g->Record(0);
        EXPECT_EQ(r.OutlineCount, c.vertices);
        ASSERT_NE(r.OutlinePoints, nullptr);
        EXPECT_DOUBLE_EQ(r.OutlinePoints[2], 1000); // (1, 0) at 1000 DPI, turned by nothing
        EXPECT_DOUBLE_EQ(r.OutlinePoints[8], r.OutlinePoints[0]);
    }
}

// Every primitive a macro aperture makes is held to the widest tool, as a
// standard aperture is: its shape may reach 5 in from the flash point along
// either axis (a 10-in pad), turned as the file turns it, in the file's unit.
// Each kind just inside and just outside, with the line of the %AD named.
TEST(GerberMacro, PrimitivesAreHeldToTheWidestTool) {
    const struct {
        const char* name;
        const char* unit;
        const char* primitive;
        bool refused;
    } cases[] = {
        {"circle of 10 in", "IN", "1,1,10,0,0", false},
        {"circle of 10.01 in", "IN", "1,1,10.01,0,0", true},
        {"small circle 4.99 in off", "IN", "1,1,0.02,0,4.99", false},
        {"small circle 5.01 in off", "IN", "1,1,0.02,0,5.01", true},
        {"small circle turned out of reach", "IN", "1,1,0.02,4.9,4.9,45", true},
        {"circle of 254 mm", "MM", "1,1,254,0,0", false},
        {"circle of 254.5 mm", "MM", "1,1,254.5,0,0", true},
        {"vector line of 10 in", "IN", "20,1,0.1,-5,0,5,0,0", false},
        {"vector line of 10.1 in", "IN", "20,1,0.1,-5.05,0,5.05,0,0", true},
        {"vector line turned upright", "IN", "20,1,0.1,-4.95,0,4.95,0,90", false},
        {"centre line 10 in wide", "IN", "21,1,10,1,0,0,0", false},
        {"centre line 10 in wide, turned upright", "IN", "21,1,10,1,0,0,90", false},
        {"square of 8 in turned by 45 degrees", "IN", "21,1,8,8,0,0,45", true},
        {"centre line off centre", "IN", "21,1,1,1,4.6,0,0", true},
        {"lower-left line", "IN", "22,1,5,1,0,0,0", false},
        {"lower-left line reaching 5.5 in", "IN", "22,1,5,1,0.5,0,0", true},
        {"outline within", "IN", "4,1,3,-5,-5,5,-5,5,5,-5,-5,0", false},
        {"outline with a far vertex", "IN", "4,1,3,-5,-5,5,-5,5,6,-5,-5,0", true},
        {"polygon of 10 in", "IN", "5,1,6,0,0,10,0", false},
        {"polygon of 11 in", "IN", "5,1,6,0,0,11,0", true},
        {"moire with a long cross hair", "IN", "6,0,0,1,0.1,0.1,3,0.01,10.5,0", true},
        {"moire within", "IN", "6,0,0,10,0.1,0.1,3,0.01,10,0", false},
        {"thermal of 10 in", "IN", "7,0,0,10,8,0.1,0", false},
        {"thermal of 12 in", "IN", "7,0,0,12,8,0.1,0", true},
        {"thermal 2 in off", "IN", "7,0,2,7,6,0.1,0", true},
        {"a shape of no size reaches nothing", "IN", "1,1,-20,0,0", false},
        {"an unknown primitive is never drawn", "IN", "9,1,100,0,0", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto g = ParseText(std::string("%FSLAX26Y26*%\n%MO") + c.unit + "*%\n%AMM*1,1,0.01,0,0*" +
                           c.primitive + "*%\n%ADD10M*%\nD10*\nX0Y0D03*\nM02*\n");
        EXPECT_EQ(g->ErrorFlag, c.refused);
        if (!c.refused)
            continue;
        EXPECT_EQ(g->RecordCount(), 0);
        ASSERT_EQ(g->Diagnostics.size(), 1u);
        EXPECT_EQ(g->Diagnostics[0].line, 4);
        EXPECT_STREQ(g->Diagnostics[0].text, kGerberMsgApertureTooWide);
        EXPECT_EQ(g->Diagnostics[0].subject, "aperture D10 of macro 'M' (line 3)");
    }
}

// Sizes given as the aperture's parameters are checked where they are given;
// a value the arithmetic cannot hold is refused as a standard aperture's is.
TEST(GerberMacro, ParametersAreCheckedAtTheirDefinition) {
    const std::string head = "%FSLAX24Y24*%\n%MOIN*%\n%AMPAD*\n1,1,$1,0,0*%\n";
    auto fits = ParseText(head + "%ADD10PAD,10*%\n%ADD11PAD,0.5*%\nD11*\nX0Y0D03*\nM02*\n");
    EXPECT_FALSE(fits->ErrorFlag);
    auto wide = ParseText(head + "%ADD10PAD,0.5*%\n%ADD11PAD,12*%\nD10*\nX0Y0D03*\nM02*\n");
    EXPECT_TRUE(wide->ErrorFlag);
    ASSERT_EQ(wide->Diagnostics.size(), 1u);
    EXPECT_EQ(wide->Diagnostics[0].line, 6);
    EXPECT_EQ(wide->Diagnostics[0].subject, "aperture D11 of macro 'PAD' (line 4)");
    auto infinite = ParseText("%FSLAX24Y24*%\n%MOIN*%\n%AMPAD*1,1,10^400,0,0*%\n%ADD10PAD*%\n"
                              "D10*\nX0Y0D03*\nM02*\n");
    EXPECT_TRUE(infinite->ErrorFlag);
    EXPECT_EQ(infinite->RecordCount(), 0);
    ASSERT_EQ(infinite->Diagnostics.size(), 1u);
    EXPECT_EQ(infinite->Diagnostics[0].line, 4);
    EXPECT_STREQ(infinite->Diagnostics[0].text, kGerberMsgApertureNotFinite);
}

TEST(GerberMacro, ApertureMemoryIsBounded) {
    // One macro of 2,000 primitives, then short definitions that each make
    // 2,000 apertures: the reading stops once the budget is spent.
    std::string macro = "%AMMANY*";
    for (int i = 0; i < 2000; ++i)
        macro += "1,1,0.01,0,0*";
    std::string text = "%FSLAX24Y24*%\n%MOIN*%\n" + macro + "%\n";
    for (int d = 10; d < 60; ++d)
        text += "%ADD" + std::to_string(d) + "MANY*%\n";
    text += "D10*\nX0Y0D03*\n";
    const uint64_t saved = GerberApertureBudget;
    GerberApertureBudget = 4u << 20;
    auto g = ParseText(text);
    GerberApertureBudget = saved;
    EXPECT_TRUE(g->ErrorFlag);
    ASSERT_FALSE(g->Diagnostics.empty());
    EXPECT_STREQ(g->Diagnostics[0].text, kGerberMsgApertureMemory);
    EXPECT_LT(g->DefinedApertures, 50);
    // The template of a long block keeps only the start of its text.
    ASSERT_NE(g->MacroTemplates, nullptr);
    EXPECT_EQ(std::strlen(g->MacroTemplates->Definition), meridal::kDefinitionMax);
}

TEST(GerberMacro, ExposureTwoToggles) {
    // A painted stroke, then three flashes of a circle with exposure 2.
    auto g = ParseText("%FSLAX24Y24*%\n%MOIN*%\n%ADD10C,0.01*%\n%AMT*1,2,0.1,0,0*%\n%ADD11T*%\n"
                       "D10*\nX0Y0D02*\nX100Y0D01*\nD11*\nX0Y0D03*\nX0Y0D03*\nX0Y0D03*\n");
    ASSERT_EQ(g->RecordCount(), 4);
    EXPECT_EQ(g->Record(0)->Clear, 0);
    EXPECT_EQ(g->Record(1)->Clear, 1);
    EXPECT_EQ(g->Record(2)->Clear, 0);
    EXPECT_EQ(g->Record(3)->Clear, 1);
}

// An aperture short of the parameters its shape needs has no shape, as an
// unknown primitive has none: its flash is recorded as one of an unknown
// primitive, of no size under any size option, and widens no extent.
TEST(GerberMacro, AperturesWithoutAShapeRecordNoSize) {
    const struct {
        const char* name;
        const char* definition; // of D10
        int32_t macroCode;
        int32_t completeType; // with the missing parameters added; -1: none
        const char* complete;
    } cases[] = {
        {"macro circle without its centre", "%AMX*1,1,0.5*%\n%ADD10X*%\n", 1,
         GERBER_AP_MACRO_CIRCLE, "%AMX*1,1,0.5,0,0*%\n%ADD10X*%\n"},
        {"rectangle without its height", "%ADD10R,0.5*%\n", 0, GERBER_AP_RECTANGLE,
         "%ADD10R,0.5X0.2*%\n"},
        {"polygon without its diameter", "%ADD10P,*%\n", 0, GERBER_AP_POLYGON, "%ADD10P,0.5X3*%\n"},
        {"circle without its diameter", "%ADD10C,*%\n", 0, GERBER_AP_CIRCLE, "%ADD10C,0.5*%\n"},
        {"outline without its vertices", "%AMX*4,1,3,0,0*%\n%ADD10X*%\n", 4, GERBER_AP_OUTLINE,
         "%AMX*4,1,3,0,0,0.5,0,0.5,0.5,0,0,0*%\n%ADD10X*%\n"},
        {"unknown primitive", "%AMX*9,1,0.5,0,0*%\n%ADD10X*%\n", 9, -1, nullptr},
    };
    auto read = [](const char* definition, bool growthOnly, bool hairline) {
        return ParseText(std::string("%FSLAX24Y24*%\n%MOIN*%\n") + definition +
                             "D10*\nX10000Y0D03*\nM02*\n",
                         1000, 5, 0, growthOnly, hairline);
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        for (const auto& [growthOnly, hairline] :
             {std::pair{false, false}, {true, false}, {false, true}}) {
            auto g = read(c.definition, growthOnly, hairline);
            ASSERT_FALSE(g->ErrorFlag);
            ASSERT_EQ(g->RecordCount(), 1);
            const VECTOR_INFO& r = *g->Record(0);
            EXPECT_EQ(r.ApertureType, GERBER_AP_UNKNOWN);
            EXPECT_EQ(r.MacroCode, c.macroCode);
            EXPECT_EQ(r.SizeX, 0);
            EXPECT_EQ(r.SizeY, 0);
            EXPECT_EQ(r.OffsetX, 0);
            EXPECT_EQ(r.OutlinePoints, nullptr);
            EXPECT_FALSE(meridal::RecordDrawsShape(r));
            EXPECT_EQ(g->MaxX, 1000);
            EXPECT_EQ(g->MinX, 1000);
        }
        if (!c.complete)
            continue;
        auto g = read(c.complete, false, false);
        ASSERT_EQ(g->RecordCount(), 1);
        EXPECT_EQ(g->Record(0)->ApertureType, c.completeType);
        EXPECT_GT(g->Record(0)->SizeX, 5);
        EXPECT_TRUE(meridal::RecordDrawsShape(*g->Record(0)));
        EXPECT_GT(g->MaxX, 1000);
    }
}

// A polygon of fewer than 3 corners is warned of as clamped, and recorded
// and measured as the triangle the warning promises.
TEST(GerberMacro, PolygonOfTwoCornersIsTheClampedTriangle) {
    auto g = ParseText("%FSLAX24Y24*%\n%MOIN*%\n%ADD10P,0.5X2*%\nD10*\nX10000Y0D03*\nM02*\n");
    ASSERT_EQ(g->RecordCount(), 1);
    const VECTOR_INFO& r = *g->Record(0);
    EXPECT_EQ(r.ApertureType, GERBER_AP_POLYGON);
    EXPECT_EQ(r.Vertices, 3);
    EXPECT_EQ(r.SizeX, 500);
    EXPECT_TRUE(meridal::RecordDrawsShape(r));
    EXPECT_GT(g->MaxX, 1000);
}

} // namespace

// A division by zero is counted as 0 and named once with its macro and line;
// nesting past the limit ends the reading with an error, at any depth the
// file gives and without recursing that deep.
TEST(GerberMacro, DivisionByZeroWarnsAndDeepNestingIsRefused) {
    auto nested = [](int depth) {
        return "1,1," + std::string(depth, '(') + "0.01" + std::string(depth, ')') + ",0,0*%\n";
    };
    const std::string header = "%FSLAX24Y24*%\n%MOIN*%\n";
    const struct {
        const char* name;
        std::string text;
        bool error;
        int line;
        const char* message;
    } cases[] = {
        {"division by zero",
         header + "%AMDIV*\n1,1,$1/0,0,0*%\n%ADD10DIV,0.1*%\n%ADD11DIV,0.2*%\nD10*\nX0Y0D03*\nM02*\n",
         false, 4, kGerberMsgMacroDivide},
        {"nesting at the limit", header + "%AMN*\n" + nested(64) + "%ADD10N*%\nD10*\nX0Y0D03*\nM02*\n",
         false, 0, nullptr},
        {"nesting past the limit",
         header + "%AMN*\n" + nested(65) + "%ADD10N*%\nD10*\nX0Y0D03*\nM02*\n", true, 4,
         kGerberMsgMacroNesting},
        {"nesting thousands deep",
         header + "%AMN*\n" + nested(5000) + "%ADD10N*%\nD10*\nX0Y0D03*\nM02*\n", true, 4,
         kGerberMsgMacroNesting},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto g = meridal::test::ParseText(c.text);
        EXPECT_EQ(g->ErrorFlag, c.error);
        if (!c.message) {
            EXPECT_TRUE(g->Diagnostics.empty());
            continue;
        }
        ASSERT_EQ(g->Diagnostics.size(), 1u);
        const GerberDiagnostic& d = g->Diagnostics[0];
        EXPECT_EQ(d.line, c.line);
        EXPECT_STREQ(d.text, c.message);
        EXPECT_EQ(d.severity, c.error ? GERBER_ERROR : GERBER_WARNING);
        EXPECT_EQ(GerberDiagnosticText(d),
                  "line " + std::to_string(c.line) + ": aperture macro '" +
                      (c.error ? "N" : "DIV") + "': " + c.message);
    }
}

// Aperture objects: construction, twins and the measures of each class.

#include <cmath>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/gerber/GerberTestUtil.h"

namespace {

using meridal::test::ParseText;

// One definition puts two nodes in the list: the aperture and, right behind it, a twin with the
// negated D-code and the same parameters. DefinedApertures counts the pair as one.
TEST(GerberAperture, NewApertureAndTwin) {
    auto g = ParseText("%FSLAX24Y24*%\n%MOIN*%\n%ADD10C,0.01*%\nD10*\nX0Y0D03*\n");
    const Aperture* a = g->ApertureList;
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(a->DCode, 10);
    EXPECT_FALSE(a->IsTwin());
    EXPECT_EQ(a->Status, 0);
    EXPECT_EQ(a->LastSet, 0);
    EXPECT_EQ(a->LastX, -10);
    EXPECT_EQ(a->LastY, -10);
    EXPECT_STREQ(a->Description, "standard Circle");
    // Lines count from 1, and the definition stands on the third. The stored text below keeps the
    // opening percent sign and the asterisk but not the closing percent sign.
    EXPECT_EQ(a->SourceLine, 3);
    EXPECT_STREQ(a->Definition, "%ADD10C,0.01*");
    const Aperture* twin = a->Next;
    ASSERT_NE(twin, nullptr);
    EXPECT_EQ(twin->DCode, -10);
    EXPECT_TRUE(twin->IsTwin());
    EXPECT_DOUBLE_EQ(twin->Param(0), 0.01);
    EXPECT_EQ(g->DefinedApertures, 1);
}

TEST(GerberAperture, ClassesKnowTheirType) {
    auto g = ParseText("%FSLAX24Y24*%\n%MOIN*%\n%ADD10O,0.02X0.01*%\n%ADD11R,0.02X0.01*%\n"
                       "%ADD12P,0.02X5*%\nD10*\nX0Y0D03*\nD11*\nX0Y0D03*\nD12*\nX0Y0D03*\n");
    ASSERT_EQ(g->RecordCount(), 3);
    const int types[3] = {GERBER_AP_OBROUND, GERBER_AP_RECTANGLE, GERBER_AP_POLYGON};
    // Compared letter by letter, so "Orbround" is the spelling the class must give.
    const char* names[3] = {"standard Orbround", "standard Rectangle", "standard Polygon"};
    const Aperture* a = g->ApertureList;
    // Steps two nodes at a time to skip each twin. This relies on the list keeping the order of
    // the definitions, the same order in which the flashes make their records.
    for (int i = 0; i < 3; ++i, a = a->Next->Next) {
        ASSERT_NE(a, nullptr);
        EXPECT_EQ(g->Record(i)->ApertureType, types[i]);
        EXPECT_EQ(a->Type, types[i]);
        EXPECT_STREQ(a->Description, names[i]);
        EXPECT_EQ(a->Next->DCode, -a->DCode);
    }
}

// Gives 2101 parameters, one size and 2100 more. The surplus must be dropped without an error or a
// write beyond the array, and the first must survive: 0.01 inch gives a SizeX of 10.
TEST(GerberAperture, ParametersBeyondTheArrayAreNotStored) {
    std::string params = "0.01";
    for (int i = 0; i < 2100; ++i)
        params += "X0.5";
    auto g = ParseText("%FSLAX24Y24*%\n%MOIN*%\n%ADD10C," + params + "*%\nD10*\nX0Y0D03*\n");
    ASSERT_NE(g->ApertureList, nullptr);
    EXPECT_EQ(g->ApertureList->ParamCount, meridal::kApertureMaxParams);
    ASSERT_EQ(g->RecordCount(), 1);
    EXPECT_DOUBLE_EQ(g->Record(0)->SizeX, 10);
}

// A primitive of no known kind has status 2 instead of 0, and both measuring methods give 0 for
// it, even without a Gerber object behind it.
TEST(GerberAperture, UnknownPrimitive) {
    apUnknown u(nullptr);
    EXPECT_EQ(u.Status, 2);
    EXPECT_EQ(u.Type, 0);
    EXPECT_EQ(u.get_space(), 0);
    EXPECT_EQ(u.initalize(true), 0);
}

// Measures in dots, each a class with a given scale, growth and parameters.
TEST(GerberAperture, Measures) {
    struct Case {
        const char* name;
        Aperture* aperture;
        std::initializer_list<double> params;
        double growth;
        double expected;
    };
    // The expected values can be worked out by hand. The 10-dot circle gives 10 / 2 + 1 = 6, and a
    // growth of 2 adds half of itself, making 7. The off-centre macro circle adds its offset: 5 +
    // 5 + 1 = 11. The rectangle gives half its longer side, 3 / 2 = 1.5. The outline gives its
    // farthest coordinate, 9, regardless of sign. Too few parameters give 0.
    const Case cases[] = {
        {"10-dot circle", new apCircle(nullptr), {10}, 0, 6},
        {"circle with growth 2", new apCircle(nullptr), {10}, 2, 7},
        {"circle without parameters", new apCircle(nullptr), {}, 0, 0},
        {"obround 20 x 10", new apOrbround(nullptr), {20, 10}, 0, 11},
        {"macro circle off centre", new apSpecialCircle(nullptr), {1, 10, 5, 0}, 0, 11},
        {"macro circle too few", new apSpecialCircle(nullptr), {1, 10, 5}, 0, 0},
        {"rectangle 3 x 2", new apRectangle(nullptr), {3, 2}, 0, 1.5},
        {"rectangle one parameter", new apRectangle(nullptr), {3}, 0, 0},
        {"regular polygon", new apRegularPolygon(nullptr), {20, 6}, 0, 10},
        // Warned of as clamped to 3: measured as the triangle it is drawn as.
        {"polygon of two vertices", new apRegularPolygon(nullptr), {20, 2}, 0, 10},
        {"polygon without parameters", new apRegularPolygon(nullptr), {}, 0, 0},
        {"macro polygon: whole extent", new apSpecialPolygon(nullptr), {1, 6, 5, 0, 20}, 0, 30},
        {"thermal: whole extent", new apThermalCross(nullptr), {0, 0, 20, 10, 2, 0}, 0, 20},
        {"moire: whole extent", new apMoire(nullptr), {0, 0, 20, 2, 2, 3, 1, 30, 0}, 0, 32},
        {"centre line", new apLineCenter(nullptr), {1, 10, 4, 0, 0, 0}, 0, 5},
        {"vector line", new apLineVector(nullptr), {1, 2, 0, 0, 10, 0, 0}, 0, 10},
        {"lower-left line", new apLineLowwerLeft(nullptr), {1, 10, 4, 0, 0, 0}, 0, 10},
        {"outline", new apOutline(nullptr), {1, 3, 0, 0, 7, 0, 0, -9, 0, 0, 0}, 0, 9},
        {"outline too few", new apOutline(nullptr), {1, 3, 0, 0, 7}, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Aperture* a = c.aperture;
        ASSERT_NE(a, nullptr);
        // A scale of 1 keeps the parameters in dots, so the expected values need no conversion.
        a->Scale = 1;
        a->Growth = c.growth;
        a->DCode = 10;
        const std::vector<double> params(c.params);
        // For the cases without parameters the count is 0 and the pointer may be null; SetParams
        // must accept that.
        ASSERT_TRUE(a->SetParams(params.data(), static_cast<int32_t>(params.size())));
        EXPECT_NEAR(a->get_space(), c.expected, 1e-9);
        // Both methods must agree on the measure, so a change to one class has to keep them in
        // step.
        EXPECT_NEAR(a->initalize(true), c.expected, 1e-9);
        // The table holds objects made with new, and this loop owns them; each is used once and
        // then freed.
        delete a;
    }
}

// The macro's circle has exposure 2, neither plain off (0) nor plain on (1), so evaluating it
// could alter exposure state. Measuring must leave both the layer's LastClear and the aperture's
// ExposureOff as they were.
TEST(GerberAperture, MeasureHasNoSideEffect) {
    auto g = ParseText("%FSLAX24Y24*%\n%MOIN*%\n%AMT*1,2,0.1,0,0*%\n%ADD11T*%\nD11*\nX0Y0D03*\n");
    const uint8_t before = g->LastClear;
    const Aperture* a = g->ApertureList;
    ASSERT_NE(a, nullptr);
    const_cast<Aperture*>(a)->get_space();
    EXPECT_EQ(g->LastClear, before);
    EXPECT_EQ(a->ExposureOff, 0);
}

} // namespace

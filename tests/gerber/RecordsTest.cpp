// The records the reader leaves and the extent of the image.

#include <cmath>

#include <gtest/gtest.h>

#include "tests/gerber/GerberTestUtil.h"

namespace {

using meridal::test::ParseText;

const char* kInch24 = "%FSLAX24Y24*%\n%MOIN*%\n";

TEST(GerberRecords, FlashOfACircle) {
    auto g = ParseText(std::string(kInch24) + "%ADD10C,0.05*%\nD10*\nX10000Y10000D03*\n");
    ASSERT_EQ(g->RecordCount(), 1);
    const VECTOR_INFO& r = *g->Record(0);
    EXPECT_EQ(r.PlotMode, 2);
    EXPECT_EQ(r.ApertureType, 1);
    EXPECT_EQ(r.MacroCode, 0);
    EXPECT_DOUBLE_EQ(r.SizeX, 50);
    EXPECT_DOUBLE_EQ(r.SizeY, 50);
    EXPECT_DOUBLE_EQ(r.X1, 1000);
    EXPECT_DOUBLE_EQ(r.X2, 1000);
    EXPECT_DOUBLE_EQ(r.Y1, -1000);
    EXPECT_DOUBLE_EQ(r.Y2, -1000);
    EXPECT_EQ(r.RegionFlag, 0);
    EXPECT_EQ(r.OutlinePoints, nullptr);
    EXPECT_EQ(r.Erased, 0);
}

TEST(GerberRecords, HoleKeepsItsSizeUnderGrowth) {
    const std::string text = std::string(kInch24) + "%ADD10C,0.05X0.02*%\nD10*\nX0Y0D03*\n";
    auto plain = ParseText(text);
    EXPECT_EQ(plain->Record(0)->HoleParams, 1);
    EXPECT_DOUBLE_EQ(plain->Record(0)->HoleX, 20);
    auto grown = ParseText(text, 1000, 2);
    EXPECT_DOUBLE_EQ(grown->Record(0)->SizeX, 52);
    EXPECT_DOUBLE_EQ(grown->Record(0)->SizeY, 52);
    EXPECT_DOUBLE_EQ(grown->Record(0)->HoleX, 20);
    auto rect = ParseText(std::string(kInch24) + "%ADD10O,0.05X0.03X0.02X0.01*%\nD10*\nX0Y0D03*\n");
    EXPECT_EQ(rect->Record(0)->HoleParams, 2);
    EXPECT_DOUBLE_EQ(rect->Record(0)->HoleY, 10);
}

TEST(GerberRecords, SizeOptions) {
    const std::string text = std::string(kInch24) + "%ADD10R,0.05X0.03*%\nD10*\nX0Y0D03*\n";
    auto growthOnly = ParseText(text, 1000, 3, 0, true, false);
    EXPECT_DOUBLE_EQ(growthOnly->Record(0)->SizeX, 3);
    EXPECT_DOUBLE_EQ(growthOnly->Record(0)->SizeY, 3);
    auto hairline = ParseText(text, 1000, 3, 0, false, true);
    // 0.00025 inch plus the growth, and the growth once more.
    EXPECT_DOUBLE_EQ(hairline->Record(0)->SizeX, 0.25 + 6);
}

TEST(GerberRecords, PolygonArcKeepsTheArcRadius) {
    auto g =
        ParseText(std::string(kInch24) +
                  "%ADD10P,0.1X6*%\nD10*\nX0Y0D03*\nX10000Y0D02*\nG75G03X0Y10000I-10000J0D01*\n");
    ASSERT_EQ(g->RecordCount(), 2);
    EXPECT_DOUBLE_EQ(g->Record(0)->Radius, 100); // flash: the polygon's diameter
    EXPECT_EQ(g->Record(0)->Vertices, 6);
    EXPECT_EQ(g->Record(1)->PlotMode, 0);
    EXPECT_NEAR(g->Record(1)->Radius, 1000, 1e-9); // arc: its own radius
}

TEST(GerberRecords, OffsetYTurnsWithOneMirror) {
    const std::string text =
        std::string(kInch24) + "%AMM*1,1,0.1,0.2,0.3*%\n%ADD10M*%\nD10*\nX0Y0D03*\n";
    auto plain = ParseText(text);
    EXPECT_DOUBLE_EQ(plain->Record(0)->OffsetX, 200);
    EXPECT_DOUBLE_EQ(plain->Record(0)->OffsetY, -300);
    auto mirrored = ParseText(text, 1000, 0, 2);
    EXPECT_DOUBLE_EQ(mirrored->Record(0)->OffsetY, 300);
    auto both = ParseText(text, 1000, 0, 3);
    EXPECT_DOUBLE_EQ(both->Record(0)->OffsetY, -300);
}

TEST(GerberRecords, ArcExtents) {
    // 300 degrees counter-clockwise from 0 to 300 about the origin, r = 1 inch:
    // the extent is the whole circle's box.
    const double a = 300 * M_PI / 180;
    const std::string to = "X" + std::to_string(std::lround(10000 * std::cos(a))) + "Y" +
                           std::to_string(std::lround(10000 * std::sin(a)));
    auto big = ParseText(std::string(kInch24) + "%ADD10C,0.01*%\nD10*\nX10000Y0D02*\nG75G03" + to +
                         "I-10000J0D01*\n");
    ASSERT_EQ(big->RecordCount(), 1);
    const double space = 6; // the 10-dot circle
    EXPECT_NEAR(big->MinX, -1000 - space, 1e-6);
    EXPECT_NEAR(big->MaxX, 1000 + space, 1e-6);
    EXPECT_NEAR(big->MinY, -1000 - space, 1e-6);
    EXPECT_NEAR(big->MaxY, 1000 + space, 1e-6);
    // A quarter from 0 to 90 degrees in the file covers only its quadrant.
    auto quarter = ParseText(std::string(kInch24) +
                             "%ADD10C,0.01*%\nD10*\nX10000Y0D02*\nG75G03X0Y10000I-10000J0D01*\n");
    EXPECT_NEAR(quarter->MinX, 0 - space, 1e-6);
    EXPECT_NEAR(quarter->MaxX, 1000 + space, 1e-6);
    EXPECT_NEAR(quarter->MinY, -1000 - space, 1e-6);
    EXPECT_NEAR(quarter->MaxY, 0 + space, 1e-6);
}

TEST(GerberRecords, ClearPolarityDoesNotWidenTheExtent) {
    // A clear object paints the background's colour: beyond the dark ones it
    // changes nothing, in a negative image as in a positive one.
    for (const char* image : {"", "%IPNEG*%\n"}) {
        SCOPED_TRACE(image);
        auto g = ParseText(std::string(kInch24) + image +
                           "%ADD10C,0.01*%\nD10*\nX0Y0D03*\n%LPC*%\nX50000Y-30000D03*\n");
        ASSERT_EQ(g->RecordCount(), 2);
        EXPECT_NEAR(g->MinX, -6, 1e-6);
        EXPECT_NEAR(g->MaxX, 6, 1e-6);
        EXPECT_NEAR(g->MinY, -6, 1e-6);
        EXPECT_NEAR(g->MaxY, 6, 1e-6);
    }
    // A layer drawn only in clear polarity is still measured.
    auto clear = ParseText(std::string(kInch24) + "%LPC*%\n%ADD10C,0.01*%\nD10*\nX10000Y0D03*\n");
    ASSERT_EQ(clear->RecordCount(), 1);
    EXPECT_NEAR(clear->MinX, 1000 - 6, 1e-6);
    EXPECT_NEAR(clear->MaxX, 1000 + 6, 1e-6);
}

TEST(GerberRecords, ApertureThatFitsTheGridSizesTheExtent) {
    // A shape the draw pass stamps must be inside the picture, whichever way
    // its class measures itself; only one too large for the grid (16,384 dots)
    // is left out. At 2000 DPI, 6 inches fit and 10 do not (a standard
    // aperture is never wider than any tool, 10 in, so only a resolution
    // this fine makes one too large for the grid).
    const struct {
        const char* name;
        const char* fits;
        const char* tooLarge;
    } cases[] = {
        {"circle", "%ADD11C,6*%", "%ADD11C,10*%"},
        {"thermal", "%AMS*7,0,0,6,5,0.5,0*%\n%ADD11S*%", "%AMS*7,0,0,10,9,0.5,0*%\n%ADD11S*%"},
        {"moire", "%AMS*6,0,0,6,0.25,0.25,3,0.05,6,0*%\n%ADD11S*%",
         "%AMS*6,0,0,10,0.25,0.25,3,0.05,10,0*%\n%ADD11S*%"},
        {"macro polygon", "%AMS*5,1,8,0,0,6,0*%\n%ADD11S*%", "%AMS*5,1,8,0,0,10,0*%\n%ADD11S*%"},
    };
    // A small pad half an inch right of the shape keeps the layer drawn
    // either way.
    const std::string flashes = "%ADD10C,0.005*%\nD10*\nX5000Y0D03*\nD11*\nX0Y0D03*\n";
    for (const auto& k : cases) {
        SCOPED_TRACE(k.name);
        auto fits = ParseText(std::string(kInch24) + k.fits + "\n" + flashes, 2000);
        ASSERT_FALSE(fits->ErrorFlag);
        EXPECT_LE(fits->MinX, -6000);
        EXPECT_LE(fits->MinY, -6000);
        EXPECT_GE(fits->MaxX, 6000);
        EXPECT_GE(fits->MaxY, 6000);
        auto tooLarge = ParseText(std::string(kInch24) + k.tooLarge + "\n" + flashes, 2000);
        ASSERT_FALSE(tooLarge->ErrorFlag);
        EXPECT_NEAR(tooLarge->MinX, 1000 - 6, 1e-6);
        EXPECT_NEAR(tooLarge->MaxX, 1000 + 6, 1e-6);
    }
}

TEST(GerberRecords, NoDrawingIsAnError) {
    for (const std::string& text : {std::string(), std::string(kInch24),
                                    std::string(kInch24) + "%ADD10C,0.01*%\nX0Y0D02*\nM02*\n",
                                    std::string(kInch24) + "D11*\nX0Y0D03*\n"}) {
        SCOPED_TRACE(text);
        auto g = ParseText(text);
        EXPECT_TRUE(g->ErrorFlag);
        EXPECT_EQ(g->RecordCount(), 0);
        ASSERT_EQ(g->Diagnostics.size(), 1u);
        EXPECT_STREQ(g->Diagnostics[0].text, kGerberMsgNoDrawing);
    }
}

TEST(GerberRecords, FreeTempObjectsKeepsRecords) {
    auto g = ParseText(std::string(kInch24) +
                       "%AMO*4,1,3,0,0,1,0,0,1,0,0,0*%\n%ADD10O*%\nD10*\nX0Y0D03*\n");
    g->FreeTempObjects();
    EXPECT_EQ(g->ApertureList, nullptr);
    ASSERT_EQ(g->RecordCount(), 1);
    ASSERT_NE(g->Record(0)->OutlinePoints, nullptr);
    EXPECT_DOUBLE_EQ(g->Record(0)->OutlinePoints[2], 1000);
}

} // namespace

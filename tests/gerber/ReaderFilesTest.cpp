// Small files in the shape real CAD tools write them, each read and drawn at
// 1000 DPI: the copper they give is what the format says (the area of the
// drawn geometry), pinned to the pixel.

#include <cmath>
#include <string>

#include <gtest/gtest.h>

#include "foundation/Utils.h"
#include "gerber/CNCGerber.h"
#include "gerber/Gerber.h"

namespace reader_files_test {

namespace {

constexpr double kPi = 3.14159265358979323846;
constexpr double kMm = 1000 / 25.4; // dots per millimetre

struct FileCase {
    const char* file;   // under tests/data/gerber/reader-cases
    int32_t records;
    int64_t pixels;     // pinned
    double area;        // pixels the geometry covers
    double tolerance;   // relative, for the geometry
};

// Line of length l and width w with round ends, in dots.
double Stroke(double l, double w) {
    return l * w + kPi * w * w / 4;
}

const FileCase kCases[] = {
    // The I of MOIN is no incremental flag: one 2-inch line of 10 mil.
    {"fs-and-mo-in-one-block.gbr", 2, 20080, Stroke(2000, 10), 0.002},
    // A comment with digits right after G04 and past 70 characters.
    {"g04-comment-starting-with-digits.gbr", 2, 5981,
     Stroke(10 * kMm, 0.25 * kMm) + Stroke(5 * kMm, 0.25 * kMm) - kPi * 0.25 * kMm * 0.25 * kMm / 4,
     0.03},
    // Comments holding '%': the line after them is drawn.
    {"g04-comment-with-percent.gbr", 1, 4016, Stroke(10 * kMm, 0.25 * kMm), 0.02},
    // A full circle written without X and Y: a ring of 1 inch, 10 mil wide.
    {"full-circle-without-xy.gbr", 1, 31420, kPi * 1000 * 10, 0.002},
    // A 0.02 mm circle with a 0.2 mm pen: a dot of about 0.24 mm.
    {"tiny-pen-circle.gbr", 1, 69, kPi* std::pow(0.12 * kMm, 2), 0.05},
    // The thermal's exposure-off centre leaves the 0.120 in pad under it whole.
    {"macro-exposure-off-thermal-on-pad.gbr", 3, 11304, kPi * 60 * 60, 0.002},
    // A triangle of 0.125 sq in and a 0.4 x 500 dot sliver, never joined.
    {"region-starting-with-tiny-arc.gbr", 7, 125251, 125000 + 200, 0.002},
    // Two dark squares of 1 and 0.5 inch, then a clear 0.2 inch square in the
    // first: the clear region cuts the first square only.
    {"clear-region-after-two-dark-regions.gbr", 12, 1210000, 1210000, 0.002},
    // The last block moves and ends the file at once: one 1-inch line, no
    // warning that the file ends without M02.
    {"gerber-ends-with-d02m02.gbr", 1, 10080, Stroke(1000, 10), 0.002},
    // A 0.44 x 0.25 in rectangle with a round hole of 0.19 in.
    {"gerber-rectangle-aperture-with-hole.gbr", 1, 81628, 440 * 250 - kPi * 95 * 95, 0.002},
};

TEST(GerberReaderFiles, DrawWhatTheFormatSays) {
    InstallLockMT();
    for (const FileCase& c : kCases) {
        SCOPED_TRACE(c.file);
        const std::string path = std::string(TEST_DATA_DIR) + "/reader-cases/" + c.file;
        CNCGerber conv(path.c_str(), false, false);
        ASSERT_TRUE(conv.ParseGerber(1000, 0, false, false, 0)) << conv.Message;
        ASSERT_TRUE(conv.gerber);
        EXPECT_FALSE(conv.gerber->ErrorFlag);
        EXPECT_TRUE(conv.gerber->Diagnostics.empty());
        EXPECT_EQ(conv.gerber->RecordCount(), c.records);
        ASSERT_TRUE(conv.RenderImage(false, false, false)) << conv.Message;
        EXPECT_EQ(conv.SetPixels, c.pixels);
        EXPECT_NEAR(static_cast<double>(conv.SetPixels), c.area, c.area * c.tolerance);
    }
}

// Each standard aperture cuts its hole, round or rectangular, as the format
// draws it: the fixture's comments give each pad's copper.
TEST(GerberReaderFiles, EveryStandardApertureCutsItsHole) {
    InstallLockMT();
    const std::string path = std::string(TEST_DATA_DIR) + "/holes_in_standard_apertures.gbr";
    CNCGerber conv(path.c_str(), false, false);
    ASSERT_TRUE(conv.ParseGerber(1000, 0, false, false, 0)) << conv.Message;
    ASSERT_TRUE(conv.gerber);
    EXPECT_TRUE(conv.gerber->Diagnostics.empty());
    ASSERT_EQ(conv.gerber->RecordCount(), 6);
    struct Hole {
        int32_t params;
        double x, y; // dots
    };
    const Hole holes[6] = {{2, 100, 100}, {2, 200, 100}, {1, 100, 0},
                           {1, 200, 0},   {2, 200, 100}, {0, 0, 0}};
    for (int i = 0; i < 6; ++i) {
        SCOPED_TRACE(i);
        const VECTOR_INFO& r = *conv.gerber->Record(i);
        EXPECT_EQ(r.HoleParams, holes[i].params);
        EXPECT_NEAR(r.HoleX, holes[i].x, 1e-9);
        EXPECT_NEAR(r.HoleY, holes[i].y, 1e-9);
    }
    ASSERT_TRUE(conv.RenderImage(false, false, false)) << conv.Message;
    EXPECT_EQ(conv.SetPixels, 552184);
    EXPECT_NEAR(static_cast<double>(conv.SetPixels), 551989, 551989 * 0.002);
}

TEST(GerberReaderFiles, ALayerThatDrawsNothingIsRefusedByName) {
    const std::string path =
        std::string(TEST_DATA_DIR) + "/reader-cases/gerber-outline-draws-nothing.gbr";
    CNCGerber conv(path.c_str(), false, false);
    EXPECT_FALSE(conv.ParseGerber(1000, 0, false, false, 0));
    ASSERT_TRUE(conv.gerber);
    ASSERT_EQ(conv.gerber->Diagnostics.size(), 1u);
    EXPECT_STREQ(conv.gerber->Diagnostics[0].text, kGerberMsgNoDrawing);
}

// The round pen covers the pixels whose centres lie within half its diameter:
// a 0.15 mm line (5.9 dots) on whole dots is 6 pixels wide, and a slanted
// line covers its own area.
TEST(GerberReaderFiles, RoundPenWidth) {
    InstallLockMT();
    const std::string dir = ::testing::TempDir();
    auto render = [&](const std::string& name, const std::string& body) {
        const std::string path = dir + "/" + name;
        FILE* f = std::fopen(path.c_str(), "wb");
        const std::string text = "%FSLAX46Y46*%\n%MOMM*%\n%ADD10C,0.15*%\nD10*\n" + body + "M02*\n";
        std::fwrite(text.data(), 1, text.size(), f);
        std::fclose(f);
        auto conv = std::make_unique<CNCGerber>(path.c_str(), false, false);
        EXPECT_TRUE(conv->ParseGerber(1000, 0, false, false, 0));
        auto image = conv->RenderImage(false, false, false);
        EXPECT_TRUE(image);
        return std::make_pair(std::move(conv), std::move(image));
    };
    {
        // 10 mm along X at Y = 0.
        auto [conv, image] = render("flat.gbr", "X0Y0D02*\nX10000000Y0D01*\n");
        ASSERT_TRUE(image);
        const int column = image->width() / 2;
        int rows = 0;
        for (int y = 0; y < image->height(); ++y)
            rows += image->pixelIndex(column, y) == 0; // copper is black
        EXPECT_EQ(rows, 6);
    }
    {
        // 30 mm at 30 degrees.
        auto [conv, image] = render("slant.gbr", "X0Y0D02*\nX25980762Y15000000D01*\n");
        ASSERT_TRUE(image);
        const double area = Stroke(30 * kMm, 0.15 * kMm);
        EXPECT_NEAR(static_cast<double>(conv->SetPixels), area, area * 0.01);
    }
}

} // namespace

} // namespace reader_files_test

// The layer polygons that isolation, rubout and export follow and the raster
// that the desk shows must hold the same copper. For every Gerber file of the
// test data (and of the shared real-file collection beside the checkout when
// it is there) the polygons' area without growth is compared with the
// raster's copper pixels at 1000 DPI.

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "foundation/Tarray.h"
#include "gerber/CNCGerber.h"
#include "gerber/Gerber.h"
#include "tests/geometry/GeometryTestUtil.h"

namespace raster_agreement_test {

namespace {

namespace fs = std::filesystem;
using namespace meridal::test;

constexpr double kDpi = 1000;
// Within this share of the raster's copper the two agree: each boundary pixel
// of the raster is in or out by at most its whole area, and at 1000 DPI a
// layer's outline costs well below a percent of its copper.
constexpr double kTolerance = 0.01;

// Names of Gerber layers as the files of the test data are called.
const std::set<std::string>& GerberExtensions() {
    static const std::set<std::string> ext = {".gbr", ".gbx", ".gtl", ".gbl", ".gto", ".gbo",
                                              ".gts", ".gbs", ".gtp", ".gbp", ".gko", ".gm1",
                                              ".top", ".bot", ".grb", ".ger", ".pho", ".art"};
    return ext;
}

// Files whose two renderings differ for a reason of their own, by their path
// below the folder searched, with that reason.
const std::map<std::string, std::string>& Known() {
    const std::string negative =
        "negative image: the polygons hold what the file draws (the clearance the tool "
        "follows), the raster the copper around it";
    const std::string thin =
        "thin strokes (0.05 to 0.25 mm pens) make most of the copper: the raster draws a pen "
        "of whole pixels, the polygons its exact width";
    const std::string few =
        "a few thousand pixels of small round shapes or less: the polygons' chords and the "
        "raster's whole pixels differ by more than a percent";
    const std::string hairline = "hairline boxes of 0.01 in pens: the raster's whole-pixel pen";
    static const std::map<std::string, std::string> known = {
        {"gerber/6_vbat.gbr", negative},
        {"gerbv/6_vbat.gbr", negative},
        {"gerber/test-image-polarity-1.gbx", negative},
        {"gerbv/test-image-polarity-1.gbx", negative},
        {"gerber/example_two_square_boxes.gbr", hairline},
        {"gerbonara/ucamco-spec-examples/example_two_square_boxes.gbr", hairline},
        {"gerber/mixed_coordinates.gbr", thin},
        {"kicad-qa-gerbview/mixed_coordinates.gbr", thin},
        {"gerber/reader-cases/g04-comment-starting-with-digits.gbr", thin},
        {"reader-cases/g04-comment-starting-with-digits.gbr", thin},
        {"gerber/reader-cases/g04-comment-with-percent.gbr", thin},
        {"reader-cases/g04-comment-with-percent.gbr", thin},
        {"gerber/fuzz-regressions/cut-mid-block.gbr", thin},
        {"gerber/malformed/cut-mid-block.gbr", thin},
        {"malformed-made/cut-mid-block.gbr", thin},
        {"geometry/two-round-flashes.gbr", few},
        {"gerber/fractional_scale.gbr", few},
        {"kicad-qa-gerbview/fractional_scale.gbr", few},
        {"gerber/bad/long_block.gbr", few},
        {"gerber/fuzz-regressions/gerber-timeout-604ee162.gbr",
         "apertures larger than the raster draws (16 inches), left out of it only"},
    };
    return known;
}

struct Areas {
    bool read = false; // the reader took the file
    double raster = 0; // copper pixels, square dots
    double polygons = 0;
};

Areas MeasureFile(const fs::path& file) {
    Areas a;
    CNCGerber conv(file.string().c_str(), false, false);
    if (!conv.ParseGerber(kDpi, 0, false, false, 0) || !conv.gerber || conv.gerber->ErrorFlag)
        return a;
    std::unique_ptr<QImage> image = conv.RenderImage(false, false, false);
    if (!image)
        return a;
    a.raster = static_cast<double>(conv.SetPixels);
    std::unique_ptr<Tarray> registry(meridal::NewArcRegistry());
    CNCVector layer(1, 0, 0, nullptr, 0, 0, conv.gerber->Records, file.string().c_str(), nullptr,
                    &conv);
    DRAW_INFO_STRUCT view;
    view.DPI = kDpi;
    layer.SetDIS(&view, kPassLayerIndex);
    layer.PolyVectorInit(0.001, conv.isImagePositive(), 1, registry.get(), false);
    unsigned char progress = 0;
    if (!layer.PolyVectorProcess(&progress))
        return a;
    a.polygons = meridal::test::Measure(layer.PolyVectorInfo.Polygons).area;
    a.read = true;
    return a;
}

std::vector<fs::path> GerberFiles(const fs::path& root) {
    std::vector<fs::path> out;
    for (const auto& e : fs::recursive_directory_iterator(root)) {
        if (!e.is_regular_file())
            continue;
        std::string ext = e.path().extension().string();
        std::transform(ext.begin(), ext.end(), ext.begin(),
                       [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
        if (GerberExtensions().count(ext))
            out.push_back(e.path());
    }
    std::sort(out.begin(), out.end());
    return out;
}

// Every Gerber file below root; returns how many were compared.
int CheckFolder(const fs::path& root) {
    int compared = 0;
    for (const fs::path& file : GerberFiles(root)) {
        const std::string name = fs::relative(file, root).generic_string();
        SCOPED_TRACE(name);
        const Areas a = MeasureFile(file);
        if (!a.read) {
            std::printf("refused   %s\n", name.c_str());
            continue;
        }
        ++compared;
        const double diff = std::fabs(a.polygons - a.raster);
        const bool agree = diff <= kTolerance * a.raster + 1;
        std::printf("%-9s %s raster %.0f polygons %.0f (%+.2f %%)\n", agree ? "agree" : "differ",
                    name.c_str(), a.raster, a.polygons,
                    a.raster > 0 ? 100 * (a.polygons - a.raster) / a.raster : 0.0);
        const auto known = Known().find(name);
        if (known == Known().end()) {
            EXPECT_TRUE(agree) << name << ": polygons " << a.polygons << " raster " << a.raster;
        }
    }
    return compared;
}

} // namespace

TEST(RasterAgreement, EveryGerberFileOfTheTestData) {
    GuiApp();
    EXPECT_GT(CheckFolder(TEST_DATA_ROOT), 40);
}

// An aperture the reader finds without a shape (an unknown primitive, or one
// short of the parameters its shape needs) stamps nothing in the raster, and
// the polygons build nothing for it either; complete, both draw it.
TEST(RasterAgreement, AperturesWithoutAShapeAreLeftOutOfBoth) {
    GuiApp();
    struct Case {
        const char* name;
        const char* shapeless; // definitions of D11
        const char* complete;  // the same made whole; null: none
    };
    const Case cases[] = {
        {"macro circle without its centre", "%AMX*1,1,0.5*%\n%ADD11X*%\n",
         "%AMX*1,1,0.5,0,0*%\n%ADD11X*%\n"},
        {"rectangle without its height", "%ADD11R,0.5*%\n", "%ADD11R,0.5X0.5*%\n"},
        {"outline without its vertices", "%AMX*4,1,3,0,0*%\n%ADD11X*%\n",
         "%AMX*4,1,3,0,0,0.5,0,0.5,0.5,0,0,0*%\n%ADD11X*%\n"},
        {"line without its end", "%AMX*20,1,0.2,0,0*%\n%ADD11X*%\n",
         "%AMX*20,1,0.2,0,0,0.5,0,0*%\n%ADD11X*%\n"},
        {"unknown primitive", "%AMX*9,1,0.5,0,0*%\n%ADD11X*%\n", nullptr},
    };
    const fs::path dir = fs::path(::testing::TempDir()) / "raster_agreement_shapeless";
    fs::create_directories(dir);
    // A pad at (2, 0) that every file draws, and D11 flashed at the origin.
    auto measure = [&](const char* definitions, bool flash) {
        const std::string text = std::string("%FSLAX24Y24*%\n%MOIN*%\n%ADD10C,0.1*%\n") +
                                 definitions + "D10*\nX20000Y0D03*\n" +
                                 (flash ? "D11*\nX0Y0D03*\n" : "") + "M02*\n";
        const fs::path file = dir / "layer.gbr";
        std::FILE* f = std::fopen(file.string().c_str(), "wb");
        std::fwrite(text.data(), 1, text.size(), f);
        std::fclose(f);
        return MeasureFile(file);
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Areas pad = measure(c.shapeless, false);
        const Areas without = measure(c.shapeless, true);
        ASSERT_TRUE(pad.read && without.read);
        ASSERT_GT(pad.raster, 0);
        EXPECT_EQ(without.raster, pad.raster);
        EXPECT_NEAR(without.polygons, pad.polygons, 1e-6 * pad.polygons);
        if (!c.complete)
            continue;
        const Areas whole = measure(c.complete, true);
        ASSERT_TRUE(whole.read);
        EXPECT_GT(whole.raster, pad.raster + 1000);
        EXPECT_NEAR(whole.polygons, whole.raster, kTolerance * whole.raster + 1);
    }
    // A polygon of fewer than three corners is not shapeless: both engines
    // draw the triangle its count is clamped to.
    const Areas two = measure("%ADD11P,0.5X2*%\n", true);
    const Areas three = measure("%ADD11P,0.5X3*%\n", true);
    ASSERT_TRUE(two.read && three.read);
    EXPECT_EQ(two.raster, three.raster);
    EXPECT_NEAR(two.polygons, three.polygons, 1e-6 * three.polygons);
    fs::remove_all(dir);

    // The macro the reader cuts short (its circle keeps an exposure and a
    // diameter summed from a cut expression, no centre): neither draws it.
    const Areas cut =
        MeasureFile(fs::path(TEST_DATA_ROOT) / "gerber/bad/macro_expression_30000.gbr");
    ASSERT_TRUE(cut.read);
    EXPECT_EQ(cut.raster, 0);
    EXPECT_EQ(cut.polygons, 0);
}

TEST(RasterAgreement, EveryGerberFileOfTheSharedCollection) {
    GuiApp();
    const fs::path shared(SHARED_TEST_DATA_ROOT);
    if (!fs::is_directory(shared))
        GTEST_SKIP() << "no shared test data at " << shared;
    EXPECT_GT(CheckFolder(shared), 20);
}

} // namespace raster_agreement_test

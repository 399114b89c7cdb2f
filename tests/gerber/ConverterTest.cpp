// The layer converter: image size and border, copper area, polarity, regions,
// refused sizes and resolutions, damaged input and the real layers.

#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <random>
#include <set>
#include <string>
#include <thread>
#include <tuple>
#include <unistd.h>
#include <vector>

#include <gtest/gtest.h>

#include "foundation/FarMalloc.h"
#include "foundation/TextBitmaps.h"
#include "foundation/Utils.h"
#include "gerber/CNCGerber.h"
#include "gerber/Gerber.h"
#include "tests/gerber/GerberTestUtil.h"

namespace fs = std::filesystem;

namespace {

std::string Data(const std::string& name) {
    return std::string(TEST_DATA_DIR) + "/" + name;
}

class Converter : public meridal::test::TempFolderTest {
public:
    std::string WritePublic(const std::string& name, const std::string& text) {
        return Write(name, text);
    }

protected:
    void SetUp() override {
        InstallLockMT();
        TempFolderTest::SetUp();
    }
};

struct Result {
    bool ok;
    std::unique_ptr<QImage> image;
};

Result Render(CNCGerber& c, double dpi = 1000, double growth = 0, bool growthOnly = false) {
    Result r;
    r.ok = c.ProcessGerber(dpi, growth, &r.image, false, growthOnly, false, 0);
    return r;
}

// Copper of the handed-over picture is index 0 (black).
bool Copper(const QImage& im, int x, int y) {
    return im.pixelIndex(x, y) == 0;
}

const char* kInchSquare = "%FSLAX24Y24*%\n%MOIN*%\nG36*\nX0Y0D02*\nG01*\nX10000D01*\nY10000D01*\n"
                          "X0D01*\nY0D01*\nG37*\nM02*\n";

TEST_F(Converter, OneInchRegion) {
    const std::string path = Write("square.gbr", kInchSquare);
    {
        CNCGerber c(path.c_str(), false, false);
        Result r = Render(c);
        ASSERT_TRUE(r.ok) << c.Message;
        // 1000 dots, the region pen's 1.5 dots each side, 0.15 inch border:
        // floor(1003 + 300 + 4.5) = 1307 rows, 1312 columns (32-pixel rows).
        EXPECT_EQ(r.image->width(), 1312);
        EXPECT_EQ(r.image->height(), 1307);
        EXPECT_EQ(r.image->format(), QImage::Format_Mono);
        EXPECT_NEAR(c.LastArea, 6.45, 0.05);
        EXPECT_TRUE(Copper(*r.image, 656, 653));
        EXPECT_FALSE(Copper(*r.image, 20, 20));
    }
    {
        CNCGerber c(path.c_str(), false, false);
        Result r = Render(c, 1000, 0, true);
        ASSERT_TRUE(r.ok) << c.Message;
        EXPECT_EQ(r.image->width(), 1024);
        EXPECT_EQ(r.image->height(), 1007);
    }
}

TEST_F(Converter, ArcOfOneDotLeavesThePen) {
    // Half circles of radius 1 and 3 dots with a 10-dot pen: even the arc far
    // below the pen's size leaves the pen's footprint, a little more than its
    // disk of 79 pixels.
    auto arc = [](const std::string& end, const std::string& i) {
        return "%FSLAX24Y24*%\n%MOIN*%\n%ADD10C,0.010*%\nD10*\nG75*\nX0Y0D02*\nG02X" + end + "Y0I" +
               i + "J0D01*\nM02*\n";
    };
    CNCGerber one(Write("r1.gbr", arc("20", "10")).c_str(), false, false);
    ASSERT_TRUE(Render(one).ok) << one.Message;
    EXPECT_GT(one.SetPixels, 78);
    EXPECT_LT(one.SetPixels, 130);
    CNCGerber three(Write("r3.gbr", arc("60", "30")).c_str(), false, false);
    ASSERT_TRUE(Render(three).ok) << three.Message;
    EXPECT_GT(three.SetPixels, 100);
}

// A polygon pad whose vertex count is outside 3..100 is warned of as clamped,
// and drawn as the clamped polygon: the same pixels as the count it was
// clamped to, never nothing.
TEST_F(Converter, PolygonPadOfAClampedCountDrawsTheClampedPolygon) {
    auto pad = [this](const std::string& definition) {
        CNCGerber g(Write("polygon.gbr", "%FSLAX24Y24*%\n%MOIN*%\n%ADD10P," + definition +
                                             "*%\nD10*\nX0Y0D03*\nM02*\n")
                        .c_str(),
                    false, false);
        EXPECT_TRUE(Render(g).ok) << g.Message;
        return g.SetPixels;
    };
    const struct {
        const char* given;
        const char* clamped;
    } cases[] = {{"0.1X2", "0.1X3"},
                 {"0.1X0", "0.1X3"},
                 {"0.1", "0.1X3"},
                 {"1X1000000000", "1X100"},
                 {"1X101", "1X100"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.given);
        const int64_t want = pad(c.clamped);
        EXPECT_GT(want, 0);
        EXPECT_EQ(pad(c.given), want);
    }
}

// A rectangle dragged along a slanted line covers the pixels whose centres
// lie in the area it sweeps, not the staircase of stamps at whole pixels.
TEST_F(Converter, RectangleStrokeCoversTheAreaItSweeps) {
    const struct {
        const char* name;
        const char* to;
        double dx, dy; // dots, file axes
    } cases[] = {{"slanted", "X3000Y1000", 300, 100},
                 {"steep back", "X-700Y2300", -70, 230},
                 {"along the rows", "X3000Y0", 300, 0}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string text = std::string("%FSLAX24Y24*%\n%MOIN*%\n%ADD10R,0.020X0.010*%\nD10*\n"
                                             "X0Y0D02*\nG01") +
                                 c.to + "D01*\nM02*\n";
        CNCGerber g(Write("rect.gbr", text).c_str(), false, false);
        ASSERT_TRUE(Render(g).ok) << g.Message;
        // The swept area: points p = s (dx, -dy) + (a, b), 0 <= s <= 1,
        // |a| <= 10, |b| <= 5, in picture axes (rows downward).
        auto inside = [&](double x, double y) {
            const double ex = c.dx, ey = -c.dy;
            double lo = 0, hi = 1;
            for (const auto& [d, p, h] : {std::tuple{ex, x, 10.0}, std::tuple{ey, y, 5.0}}) {
                if (d == 0) {
                    if (std::fabs(p) > h)
                        return false;
                    continue;
                }
                double s1 = (p - h) / d, s2 = (p + h) / d;
                if (s1 > s2)
                    std::swap(s1, s2);
                lo = std::max(lo, s1);
                hi = std::min(hi, s2);
            }
            return lo <= hi;
        };
        int64_t want = 0;
        for (int y = 0; y < 600; ++y)
            for (int x = 0; x < 700; ++x)
                want += inside(x + 0.5 + 1e-7 - g.DrawOffsetX, y + 0.5 + 1e-7 - g.DrawOffsetY);
        EXPECT_EQ(g.SetPixels, want);
        EXPECT_NEAR(static_cast<double>(want),
                    200 + std::fabs(c.dx) * 10 + std::fabs(c.dy) * 20, 30);
    }
}

TEST_F(Converter, ImagesBeyondTheLimitAreRefusedWithoutAllocating) {
    // What the user reads must say why: the refusal names the layer's size.
    const struct {
        const char* name;
        const char* text;
        double dpi;
        bool parses;
        std::string message;
    } cases[] = {
        {"fifty_inches",
         "%FSLAX24Y24*%\n%MOIN*%\n%ADD10C,0.01*%\nD10*\nX0Y0D03*\nX500000Y500000D03*\nM02*\n",
         10000, true,
         std::string(meridal::kGerberMsgTooLarge) + "(a layer of 50.010 x 50.010 in at 10000 DPI)"},
        // An aperture wider than any tool is refused while reading, with
        // the line: no picture is sized around it.
        {"flash_1e9_inches", "%FSLAX24Y24*%\n%MOIN*%\n%ADD10C,1000000000*%\nD10*\nX0Y0D03*\nM02*\n",
         1000, false, std::string("line 3: aperture D10: ") + kGerberMsgApertureTooWide},
        // No board is this large: refused while reading, with the line.
        {"extent_beyond_32_bits",
         "%FSLAX66Y66*%\n%MOIN*%\n%ADD10C,0.01*%\nD10*\nX0Y0D03*\nX999999000000Y0D03*\nM02*\n",
         10000, false,
         std::string("line 6: ") + kGerberMsgLayerTooLarge + " (999999.010 x 0.010 in)"},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(k.name);
        CNCGerber c(Write(std::string(k.name) + ".gbr", k.text).c_str(), false, false);
        const uint64_t before = __AllocatedBytes.load();
        ASSERT_EQ(c.ParseGerber(k.dpi, 0, false, false, 0), k.parses) << c.Message;
        if (k.parses) {
            std::unique_ptr<QImage> image = c.RenderImage(false, false, false);
            EXPECT_EQ(image, nullptr);
        }
        const uint64_t after = __AllocatedBytes.load();
        EXPECT_EQ(c.Message, k.message);
        EXPECT_LT(after, before + 8 * 1024 * 1024);
    }
}

namespace converter_test {
meridal::MemoryFacts OneGigabyteMachine() {
    return {uint64_t{1} << 30, 0};
}
} // namespace converter_test

// A drawing far larger than a board (a 34 x 22 in assembly drawing loaded as
// copper) is weighed against the memory its pictures need before the first
// is made: on a computer that cannot give that memory it is refused at once,
// and the user reads the layer's size; a board, or the same drawing at a
// resolution that fits, is drawn.
TEST_F(Converter, LayersBeyondTheMemoryAreRefusedBeforeTheirRaster) {
    meridal::SetMemoryFactsSource(&converter_test::OneGigabyteMachine);
    const std::string frame = "%FSLAX24Y24*%\n%MOIN*%\n%ADD10C,0.006*%\nD10*\nX0Y0D02*\n"
                              "X340000Y0D01*\nX340000Y220000D01*\nX0Y220000D01*\nX0Y0D01*\nM02*\n";
    const std::string board = "%FSLAX24Y24*%\n%MOIN*%\n%ADD10C,0.006*%\nD10*\nX0Y0D02*\n"
                              "X40000Y0D01*\nX40000Y30000D01*\nM02*\n";
    const struct {
        const char* name;
        const std::string& text;
        double dpi;
        bool drawn;
    } cases[] = {{"assembly", frame, 1000, false},
                 {"assembly_100dpi", frame, 100, true},
                 {"board", board, 1000, true}};
    for (const auto& k : cases) {
        SCOPED_TRACE(k.name);
        CNCGerber c(Write(std::string(k.name) + ".gbr", k.text).c_str(), false, false);
        const uint64_t before = __AllocatedBytes.load();
        const Result r = Render(c, k.dpi);
        EXPECT_EQ(r.ok, k.drawn) << c.Message;
        if (!k.drawn) {
            EXPECT_LT(__AllocatedBytes.load(), before + 8 * 1024 * 1024);
            EXPECT_NE(c.Message.find("the layer is 34.008 x 22.008 in"), std::string::npos)
                << c.Message;
            EXPECT_NE(c.Message.find("at 1000 DPI"), std::string::npos) << c.Message;
            EXPECT_NE(c.Message.find("more than the 0.64 GB"), std::string::npos) << c.Message;
        }
    }
    meridal::SetMemoryFactsSource(nullptr);
}

TEST_F(Converter, NegativeImageStartsSet) {
    CNCGerber c(Data("test-image-polarity-1.gbx").c_str(), false, false);
    Result r = Render(c);
    ASSERT_TRUE(r.ok) << c.Message;
    EXPECT_FALSE(c.isImagePositive());
    // The background is copper and counts; the cross hair is cut out of it.
    const int64_t all = static_cast<int64_t>(r.image->width()) * r.image->height();
    EXPECT_GT(c.SetPixels, all * 9 / 10);
    EXPECT_LT(c.SetPixels, all);
    const int cx = static_cast<int>(std::floor(c.ImageOffsetX + 0.5));
    const int cy = static_cast<int>(std::floor(c.ImageOffsetY + 0.5));
    EXPECT_FALSE(Copper(*r.image, cx, cy));
    EXPECT_TRUE(Copper(*r.image, 10, 10));
}

TEST_F(Converter, ClearRegionIsErasedWhole) {
    const char* text =
        "%FSLAX24Y24*%\n%MOIN*%\n%ADD10R,1.0X1.0*%\nD10*\nX5000Y5000D03*\n%LPC*%\n"
        "G36*\nX2000Y2000D02*\nG01*\nX8000D01*\nY8000D01*\nX2000D01*\nY2000D01*\nG37*\nM02*\n";
    CNCGerber c(Write("clear_region.gbr", text).c_str(), true, false);
    Result r = Render(c);
    ASSERT_TRUE(r.ok) << c.Message;
    auto at = [&](double xIn, double yIn) {
        return Copper(*r.image, static_cast<int>(std::floor(xIn * 1000 + c.ImageOffsetX + 0.5)),
                      static_cast<int>(std::floor(-yIn * 1000 + c.ImageOffsetY + 0.5)));
    };
    EXPECT_FALSE(at(0.5, 0.5));
    EXPECT_FALSE(at(0.21, 0.79));
    EXPECT_TRUE(at(0.1, 0.1));
    EXPECT_TRUE(at(0.9, 0.5));
    // One square inch less the 0.6-inch hole: 0.64 in² = 4.13 cm².
    EXPECT_NEAR(c.LastArea, 4.13, 0.05);
}

TEST_F(Converter, RefusedResolutionAndMissingFile) {
    CNCGerber low(Data("thermal.gbr").c_str(), false, false);
    std::unique_ptr<QImage> image;
    EXPECT_FALSE(low.ProcessGerber(0.5, 0, &image, false, false, false, 0));
    EXPECT_EQ(image, nullptr);
    EXPECT_EQ(low.Message, meridal::kGerberMsgDpi);
    EXPECT_EQ(low.gerber, nullptr); // the file was not even read

    CNCGerber missing((dir_ / "nothing_here.gbr").string().c_str(), false, false);
    EXPECT_FALSE(missing.ProcessGerber(1000, 0, &image, false, false, false, 0));
    EXPECT_EQ(missing.Message.rfind("cannot open input file", 0), 0u) << missing.Message;
}

TEST_F(Converter, GrowthWidensCopper) {
    CNCGerber plain(Data("rs232_cm.top").c_str(), false, false);
    CNCGerber grown(Data("rs232_cm.top").c_str(), false, false);
    ASSERT_TRUE(Render(plain).ok);
    ASSERT_TRUE(Render(grown, 1000, 8).ok);
    EXPECT_GT(grown.SetPixels, plain.SetPixels * 11 / 10);
    // Outline primitives are traced with the growth pen as well.
    CNCGerber macros(Data("macro_heavy.gbr").c_str(), false, false);
    CNCGerber macrosGrown(Data("macro_heavy.gbr").c_str(), false, false);
    ASSERT_TRUE(Render(macros).ok);
    ASSERT_TRUE(Render(macrosGrown, 1000, 6).ok);
    EXPECT_GT(macrosGrown.SetPixels, macros.SetPixels);
}

// The stroke under a flash's hole stays: holes do not clear what is below.
TEST_F(Converter, HolesDoNotClear) {
    CNCGerber c(Data("example_holes_dont_clear.gbr").c_str(), false, false);
    Result r = Render(c);
    ASSERT_TRUE(r.ok) << c.Message;
    const int x = static_cast<int>(std::floor(c.ImageOffsetX + 0.5));
    const int y = static_cast<int>(std::floor(c.ImageOffsetY + 0.5));
    EXPECT_TRUE(Copper(*r.image, x, y));        // stroke through the hole centre
    EXPECT_FALSE(Copper(*r.image, x, y + 150)); // hole, away from the stroke
    EXPECT_TRUE(Copper(*r.image, x, y + 400));  // the ring
}

TEST_F(Converter, BadAndMutatedFilesFailCleanly) {
    std::vector<std::string> files;
    for (const auto& e : fs::directory_iterator(Data("bad")))
        files.push_back(e.path().string());
    for (const std::string& f : files) {
        CNCGerber c(f.c_str(), false, false);
        std::unique_ptr<QImage> image;
        const bool ok = c.ProcessGerber(1000, 0, &image, false, false, false, 0);
        EXPECT_EQ(ok, image != nullptr) << f;
        if (!ok) {
            EXPECT_FALSE(c.Message.empty()) << f;
        }
    }
    std::mt19937 rng(12345);
    const std::string alphabet = "0123456789-.+XYDIJGM*%,ADCROP\n";
    for (const char* name : {"thermal.gbr", "macro_heavy.gbr", "region-with-arc-cut-in.gbr",
                             "example_level_holes.gbr", "full-ex.grb"}) {
        std::ifstream in(Data(name), std::ios::binary);
        const std::string original((std::istreambuf_iterator<char>(in)), {});
        for (int m = 0; m < 12; ++m) {
            std::string text = original;
            std::uniform_int_distribution<size_t> pos(0, text.size() - 1);
            std::uniform_int_distribution<size_t> chr(0, alphabet.size() - 1);
            for (int k = 0; k < 1 + m % 4; ++k)
                text[pos(rng)] = alphabet[chr(rng)];
            const std::string path = Write("mutated.gbr", text);
            CNCGerber c(path.c_str(), false, false);
            std::unique_ptr<QImage> image;
            const bool ok = c.ProcessGerber(100, 0, &image, false, false, false, 0);
            EXPECT_EQ(ok, image != nullptr) << name << " mutation " << m;
            if (!ok) {
                EXPECT_FALSE(c.Message.empty()) << name << " mutation " << m;
            }
        }
    }
}

TEST_F(Converter, ThreadsRenderAlike) {
    std::vector<int64_t> counts(6, -1);
    std::vector<std::thread> threads;
    for (int t = 0; t < 6; ++t) {
        threads.emplace_back([t, &counts] {
            CNCGerber c(Data(t % 2 ? "thermal.gbr" : "rs232_cm.top").c_str(), false, false);
            std::unique_ptr<QImage> image;
            if (c.ProcessGerber(1000, t < 2 ? 0 : 4, &image, false, false, false, 0))
                counts[t] = c.SetPixels;
        });
    }
    for (auto& th : threads)
        th.join();
    for (int t = 0; t < 6; ++t)
        EXPECT_GT(counts[t], 0) << t;
    EXPECT_EQ(counts[2], counts[4]);
    EXPECT_EQ(counts[3], counts[5]);
}


// The picture of a Gerber text at 1000 DPI, drawn whole.
std::unique_ptr<QImage> Picture(Converter& test, const std::string& name, const std::string& text) {
    CNCGerber c(test.WritePublic(name, text).c_str(), false, false);
    Result r = Render(c);
    EXPECT_TRUE(r.ok) << name << ": " << c.Message;
    return std::move(r.image);
}

// Two small pads at fixed corners give every variant of a layer the same
// extent, so their pictures compare pixel by pixel.
const std::string kFramedHeader = "%FSLAX24Y24*%\n%MOIN*%\n%ADD90C,0.01*%\nD90*\n"
                                  "X-10000Y-10000D03*\nX10000Y10000D03*\n";

TEST_F(Converter, StepAndRepeatDrawsAndRecordsAsItsCopiesWrittenOut) {
    // A block of a flash, a stroke, an arc and an outline macro (whose points
    // each copy owns), repeated 24 x 20 times: some 1,900 records, far more
    // than the first blocks of draw-list entries hold.
    const std::string apertures = "%AMTRI*4,1,3,0,0,0.02,0,0,0.02,0,0,0*%\n%ADD10C,0.008*%\n"
                                  "%ADD11R,0.006X0.004*%\n%ADD12TRI*%\nG75*\n";
    auto block = [](int dx, int dy) {
        auto xy = [&](int x, int y) {
            return "X" + std::to_string(x + dx) + "Y" + std::to_string(y + dy);
        };
        return "D10*\n" + xy(0, 0) + "D03*\nD11*\n" + xy(0, 100) + "D02*\nG01*\n" + xy(150, 200) +
               "D01*\n" + xy(300, 0) + "D02*\nG03*\n" + xy(100, 0) + "I-100J0D01*\nG01*\nD12*\n" +
               xy(200, 250) + "D03*\n";
    };
    const int nx = 24, ny = 20, stepX = 400, stepY = 350;
    std::string repeated = kFramedHeader + apertures + "%SRX" + std::to_string(nx) + "Y" +
                           std::to_string(ny) + "I0.04J0.035*%\n" + block(0, 0) + "%SR*%\nM02*\n";
    std::string written = kFramedHeader + apertures;
    for (int iy = 0; iy < ny; ++iy)
        for (int ix = 0; ix < nx; ++ix)
            written += block(ix * stepX, iy * stepY);
    written += "M02*\n";

    auto a = meridal::test::ParseText(repeated);
    auto b = meridal::test::ParseText(written);
    ASSERT_FALSE(a->ErrorFlag);
    ASSERT_FALSE(b->ErrorFlag);
    ASSERT_EQ(a->RecordCount(), 2 + 4 * nx * ny); // the frame, then four a copy
    ASSERT_EQ(a->RecordCount(), b->RecordCount());
    for (int32_t i = 0; i < a->RecordCount(); ++i) {
        VECTOR_INFO x = *a->Record(i), y = *b->Record(i);
        ASSERT_EQ(x.OutlineCount, y.OutlineCount) << i;
        if (x.OutlinePoints) {
            ASSERT_NE(y.OutlinePoints, nullptr) << i;
            for (int k = 0; k < 2 * (x.OutlineCount + 1); ++k)
                ASSERT_NEAR(x.OutlinePoints[k], y.OutlinePoints[k], 1e-6) << i << " point " << k;
        }
        // Coordinates may differ in the last bit (a sum against a parsed number).
        for (double VECTOR_INFO::*f : {&VECTOR_INFO::X1, &VECTOR_INFO::Y1, &VECTOR_INFO::X2,
                                       &VECTOR_INFO::Y2, &VECTOR_INFO::Radius}) {
            ASSERT_NEAR(x.*f, y.*f, 1e-6) << i;
            x.*f = y.*f = 0;
        }
        x.OutlinePoints = y.OutlinePoints = nullptr;
        ASSERT_EQ(std::memcmp(&x, &y, sizeof x), 0) << "record " << i;
    }
    // Every copy owns its outline points.
    std::set<const double*> points;
    for (int32_t i = 0; i < a->RecordCount(); ++i) {
        if (a->Record(i)->OutlinePoints) {
            EXPECT_TRUE(points.insert(a->Record(i)->OutlinePoints).second) << i;
        }
    }
    EXPECT_EQ(points.size(), static_cast<size_t>(nx * ny));

    auto pa = Picture(*this, "repeated.gbr", repeated);
    auto pb = Picture(*this, "written.gbr", written);
    ASSERT_TRUE(pa && pb);
    EXPECT_EQ(*pa, *pb);
}

TEST_F(Converter, MacroFlashesThatClearKeepToTheirOwnPixels) {
    // A ring (a pad with a clearing hole) and a narrower cross with a
    // clearing centre, flashed on rows and columns that overlap: each
    // flash's hole clears only its own pad, and no flash leaves anything
    // of another behind. The layer must equal the union of the layers that
    // hold one flash each.
    const std::string macros = "%AMRING*1,1,0.2,0,0*1,0,0.1,0,0*%\n"
                               "%AMCROSS*21,1,0.12,0.03,0,0,0*21,1,0.03,0.12,0,0,0*1,0,0.02,0,0*%\n"
                               "%ADD20RING*%\n%ADD21CROSS*%\n";
    const std::string flashes[] = {
        "D20*\nX0Y0D03*\n",         "D21*\nX1200Y500D03*\n", "D20*\nX2000Y-400D03*\n",
        "D21*\nX-9000Y9000D03*\n", "D21*\nX500Y-900D03*\n", "D20*\nX-1300Y300D03*\n",
    };
    std::string all = kFramedHeader + macros;
    for (const std::string& f : flashes)
        all += f;
    auto whole = Picture(*this, "all.gbr", all + "M02*\n");
    ASSERT_TRUE(whole);
    QImage expected(whole->size(), QImage::Format_Mono);
    expected.setColorTable(whole->colorTable());
    expected.fill(1); // no copper
    int i = 0;
    for (const std::string& f : flashes) {
        auto one = Picture(*this, "one" + std::to_string(i++) + ".gbr",
                           kFramedHeader + macros + f + "M02*\n");
        ASSERT_TRUE(one);
        ASSERT_EQ(one->size(), whole->size());
        for (int y = 0; y < one->height(); ++y)
            for (int x = 0; x < one->width(); ++x)
                if (Copper(*one, x, y))
                    expected.setPixel(x, y, 0);
    }
    EXPECT_EQ(*whole, expected);
}

TEST_F(Converter, PrimitiveFarFromItsFlashPointDrawsAsThePlainShapeThere) {
    // A macro circle whose centre lies far off the flash point has a grid
    // mostly empty; its pixels are those of a plain circle flashed there.
    struct Case {
        const char* name;
        const char* offset; // the centre, inches
        const char* at;     // the same point in file units
    };
    const Case cases[] = {
        {"right and up", "0.6,0.3", "X6000Y3000"},
        {"left and down", "-0.45,-0.7", "X-4500Y-7000"},
        {"straight up, far", "0,0.95", "X0Y9500"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto macro = Picture(*this, "macro.gbr",
                             kFramedHeader + "%AMOFF*1,1,0.07," + c.offset + "*%\n%ADD30OFF*%\n" +
                                 "D30*\nX0Y0D03*\nM02*\n");
        auto plain = Picture(*this, "plain.gbr",
                             kFramedHeader + "%ADD31C,0.07*%\nD31*\n" + c.at + "D03*\nM02*\n");
        ASSERT_TRUE(macro && plain);
        EXPECT_EQ(*macro, *plain);
    }
}

} // namespace

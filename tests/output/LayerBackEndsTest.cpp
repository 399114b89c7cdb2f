// The other back ends of the record walk: the polyline (PNC) writer, the
// preview's region selection with its undo levels, and the HPGL plots of
// G-code programs.
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <unistd.h>
#include <vector>

#include <gtest/gtest.h>

#include <QImage>

#include "foundation/Tarray.h"
#include "foundation/Utils.h"
#include "gcodegen/ProgramFiles.h"
#include "geometry/CNCVector.h"
#include "gerber/Drill.h"
#include "output/BitmapToGerber.h"
#include "output/GerberSelect.h"
#include "output/HpglExport.h"
#include "output/PncExport.h"
#include "output/OutputSettings.h"
#include "output/ExportSettings.h"
#include "tests/output/ExportTestLayers.h"

namespace layer_back_ends_test {

namespace fs = std::filesystem;

VECTOR_INFO Rec(int32_t mode, double x1, double y1, double x2, double y2, double size) {
    VECTOR_INFO v{};
    v.PlotMode = mode;
    v.X1 = x1, v.Y1 = y1, v.X2 = x2, v.Y2 = y2;
    v.SizeX = v.SizeY = size;
    v.ApertureType = GERBER_AP_CIRCLE;
    v.Dark = 1;
    return v;
}

std::unique_ptr<CNCVector> Layer(const std::vector<VECTOR_INFO>& records) {
    Tarray list(sizeof(VECTOR_INFO), 1, 64);
    for (const VECTOR_INFO& v : records)
        list.Insert(static_cast<uint64_t>(list.count) + 1, &v);
    auto l = std::make_unique<CNCVector>(0, 0, 0, nullptr, 0, 0, &list, "l.gbr", nullptr, nullptr);
    DRAW_INFO_STRUCT view;
    view.DPI = 1000;
    l->SetDIS(&view, 0);
    return l;
}

class BackEnds : public ::testing::Test {
protected:
    void SetUp() override {
        InstallLockMT();
        dir_ = fs::temp_directory_path() / ("meridal_backends_" + std::to_string(::getpid()));
        fs::create_directories(dir_);
    }
    void TearDown() override {
        std::error_code ec;
        fs::remove_all(dir_, ec);
    }
    std::string Path(const std::string& n) const { return (dir_ / n).string(); }
    static std::vector<std::string> Lines(const std::string& path) {
        return export_test_layers::FileLines(path);
    }
    fs::path dir_;
};

TEST_F(BackEnds, PolylinesOfDrawsFlashesAndHoles) {
    VECTOR_INFO holed = Rec(2, 3000, 0, 3000, 0, 50);
    holed.HoleParams = 1;
    holed.HoleX = 20;
    auto l = Layer({Rec(1, 0, 0, 1000, 0, 10), Rec(1, 1000, 0, 1000, 500, 10), holed});
    const std::string p = Path("a.pnc");
    ASSERT_TRUE(meridal::ExportPNC(*l, p.c_str()));
    const std::vector<std::string> want = {
        "U", "X0.00000Y-0.00000", "X0.00000Y-0.00000", "X1.00000Y-0.00000",
        // continues the polyline: no "U"
        "X1.00000Y-0.00000", "X1.00000Y-0.50000",
        // a round flash at a new place, then its round hole
        "U", "X3.00000Y-0.00000", "X3.00000Y-0.00000", "X3.00000Y-0.00000", "X3.00000Y-0.00000",
        "X3.00000Y-0.00000"};
    EXPECT_EQ(Lines(p), want);
}

TEST_F(BackEnds, PolylineCirclesAndEmptyLayers) {
    // A full circle of 0.1 in: its start twice and 31 further lines.
    VECTOR_INFO circle = Rec(0, 0, 0, 0, 2 * M_PI, 10);
    circle.Radius = 100;
    auto l = Layer({circle});
    const std::string p = Path("c.pnc");
    ASSERT_TRUE(meridal::ExportPNC(*l, p.c_str()));
    const auto lines = Lines(p);
    ASSERT_EQ(lines.size(), 1u + 2 + 31);
    EXPECT_EQ(lines[0], "U");
    // Only polygon-aperture flashes: nothing to write, no file.
    VECTOR_INFO poly = Rec(2, 0, 0, 0, 0, 0);
    poly.ApertureType = GERBER_AP_POLYGON;
    poly.Vertices = 6;
    poly.Radius = 50;
    auto none = Layer({poly});
    EXPECT_FALSE(meridal::ExportPNC(*none, Path("none.pnc").c_str()));
    EXPECT_FALSE(fs::exists(Path("none.pnc")));
}

// The Erased marks of a layer, in record order.
std::vector<int> Marks(const CNCVector& l) {
    std::vector<int> m;
    for (int32_t i = 0; i < l.ArrayVectorInfo->count; ++i) {
        VECTOR_INFO v{};
        l.ArrayVectorInfo->GetFromIndex(i, &v);
        m.push_back(v.Erased);
    }
    return m;
}

TEST_F(BackEnds, SelectionMarksWhatLiesWhollyInside) {
    VECTOR_INFO arc = Rec(0, 5000, 0, 0, M_PI, 10); // ends (6, 0) and (4, 0) in, bulge out
    arc.Radius = 1000;
    VECTOR_INFO thermal = Rec(2, 8000, 0, 8000, 0, 0);
    thermal.ApertureType = GERBER_AP_THERMAL;
    thermal.Radius = 100000; // far larger than the rectangle
    VECTOR_INFO pad = Rec(2, 1000, -1000, 1000, -1000, 500);
    pad.ApertureType = GERBER_AP_RECTANGLE;
    std::vector<VECTOR_INFO> recs = {pad, arc, thermal};
    // A region of three edges.
    const double pts[][2] = {{0, 0}, {500, 0}, {500, -500}, {0, 0}};
    for (int k = 0; k < 3; ++k) {
        VECTOR_INFO r = Rec(1, pts[k][0], pts[k][1], pts[k + 1][0], pts[k + 1][1], 0);
        r.RegionFlag = k == 0 ? 128 : 1;
        recs.push_back(r);
    }
    auto l = Layer(recs);
    // The square pad at (1, 1) in, 0.5 in wide: a rectangle covering part of it
    // leaves it; one covering it marks it; shrinking unmarks it again.
    meridal::GerberSelectRecords(*l, 0.8, 0.8, 1.1, 1.1, false);
    EXPECT_EQ(Marks(*l)[0], 0);
    meridal::GerberSelectRecords(*l, -1, -1, 9, 2, false);
    EXPECT_EQ(Marks(*l), (std::vector<int>{1, 1, 1, 1, 1, 1}));
    meridal::GerberSelectRecords(*l, 0.8, 0.8, 1.1, 1.1, false);
    EXPECT_EQ(Marks(*l), (std::vector<int>{0, 0, 0, 0, 0, 0}));
    // Only the arc's ends count; the thermal its centre; a region as a whole.
    meridal::GerberSelectRecords(*l, 3.9, -0.1, 8.1, 0.1, false);
    EXPECT_EQ(Marks(*l), (std::vector<int>{0, 1, 1, 0, 0, 0}));
    meridal::GerberSelectRecords(*l, -0.1, -0.1, 0.6, 0.3, false);
    EXPECT_EQ(Marks(*l), (std::vector<int>{0, 0, 0, 0, 0, 0})) << "the region is partly out";
    meridal::GerberSelectRecords(*l, -0.1, -0.1, 0.6, 0.6, false);
    EXPECT_EQ(Marks(*l), (std::vector<int>{0, 0, 0, 1, 1, 1}));
    // Exclude: around the pad, everything else; the release keeps the pad.
    meridal::GerberSelectRecords(*l, 0.7, 0.7, 1.3, 1.3, true);
    EXPECT_EQ(Marks(*l), (std::vector<int>{0, 1, 1, 1, 1, 1}));
    EXPECT_TRUE(meridal::SelectGerberStoreUndo(*l));
    EXPECT_EQ(l->ArrayVectorInfo->count, 1);
    EXPECT_EQ(meridal::SelectGerberState(*l)->EditCount, 1);
    EXPECT_TRUE(meridal::GerberSelectNeedRedraw(*l));
    EXPECT_TRUE(meridal::SelectGerberRestore(*l));
    EXPECT_EQ(Marks(*l), (std::vector<int>{0, 0, 0, 0, 0, 0})) << "undo clears the marks";
    EXPECT_FALSE(meridal::SelectGerberRestore(*l));
    EXPECT_EQ(meridal::SelectGerberState(*l)->EditCount, 1) << "undo does not lower the edit count";
    // Leaving the tool frees the levels; the deletion is still the layer's
    // edit, which the import writes in place of the file.
    meridal::GerberSelectRecords(*l, 0.7, 0.7, 1.3, 1.3, false);
    EXPECT_TRUE(meridal::SelectGerberStoreUndo(*l));
    meridal::SelectGerberFreeLevels(*l);
    ASSERT_NE(meridal::SelectGerberState(*l), nullptr);
    EXPECT_EQ(meridal::SelectGerberState(*l)->LevelCount, 0);
    EXPECT_EQ(meridal::SelectGerberState(*l)->EditCount, 2);
    EXPECT_FALSE(meridal::SelectGerberRestore(*l));
    EXPECT_EQ(l->ArrayVectorInfo->count, 5);
    meridal::SelectGerberForget(l.get());
}

TEST_F(BackEnds, ThirtyThreeReleasesKeepTheLastThirtyTwoLevels) {
    std::vector<VECTOR_INFO> recs;
    for (int k = 0; k < 40; ++k)
        recs.push_back(Rec(2, k * 1000, 0, k * 1000, 0, 10));
    auto l = Layer(recs);
    // Each release deletes the leftmost pad that is left.
    for (int k = 0; k < 33; ++k) {
        meridal::GerberSelectRecords(*l, k - 0.1, -0.1, k + 0.1, 0.1, false);
        ASSERT_TRUE(meridal::SelectGerberStoreUndo(*l));
    }
    EXPECT_EQ(l->ArrayVectorInfo->count, 7);
    EXPECT_EQ(meridal::SelectGerberState(*l)->LevelCount, 32);
    int undone = 0;
    while (meridal::SelectGerberRestore(*l))
        ++undone;
    EXPECT_EQ(undone, 32);
    EXPECT_EQ(l->ArrayVectorInfo->count, 39) << "the state after the first release";
    // A release that deleted nothing still stores a level; its undo gives
    // the same list back.
    meridal::GerberSelectRecords(*l, 100, 100, 101, 101, false);
    EXPECT_TRUE(meridal::SelectGerberStoreUndo(*l));
    EXPECT_EQ(l->ArrayVectorInfo->count, 39);
    EXPECT_TRUE(meridal::SelectGerberRestore(*l));
    EXPECT_EQ(l->ArrayVectorInfo->count, 39);
}

TEST_F(BackEnds, SlotsAreMarkedOnlyWithBothEnds) {
    const std::string src = Path("s.drl");
    {
        std::ofstream f(src, std::ios::binary);
        f << "M48\nINCH,LZ\nT1C0.04000\n%\nT1\nX010000Y010000\nX010000Y010000G85X030000Y010000\nM30\n";
    }
    TDrill d(src.c_str(), 0);
    ASSERT_TRUE(d.AutoProcess());
    auto l = Layer({});
    l->Drill = &d;
    meridal::GerberSelectRecords(*l, 0.5, 0.5, 2, 1.5, false);
    DRILL_INFO a{}, b{};
    d.Holes->GetFromIndex(0, &a);
    d.Holes->GetFromIndex(1, &b);
    EXPECT_EQ(a.State, 1);
    EXPECT_EQ(b.State, 0) << "the slot's far end is outside";
    EXPECT_TRUE(meridal::SelectGerberStoreUndo(*l));
    EXPECT_EQ(d.Holes->count, 1);
    EXPECT_TRUE(meridal::SelectGerberRestore(*l));
    EXPECT_EQ(d.Holes->count, 2);
    l->Drill = nullptr;
}

// A traced picture: a square ring (outline and hole) with an island inside.
std::unique_ptr<CNCVector> Picture() {
    QImage img(200, 200, QImage::Format_Mono);
    img.setColorTable({0xFF000000u, 0xFFFFFFFFu});
    img.fill(0);
    auto box = [&](int x0, int y0, int x1, int y1, uint v) {
        for (int y = y0; y < y1; ++y)
            for (int x = x0; x < x1; ++x)
                img.setPixel(x, y, v);
    };
    box(20, 20, 180, 180, 1);
    box(50, 50, 150, 150, 0);
    box(80, 80, 120, 120, 1);
    auto l = std::make_unique<CNCVector>(2, 0, 0, &img, 0, 0, nullptr, "pic.png", nullptr, nullptr);
    DRAW_INFO_STRUCT view;
    view.DPI = 1000;
    l->Kind = 2;
    l->BitmapMode = 1;
    l->SetDIS(&view, kPassLayerIndex);
    uint8_t progress = 0;
    l->Process(nullptr, &progress);
    l->Contours2Vectors(0);
    return l;
}

TEST_F(BackEnds, BitmapRegionsNestDarkClearDark) {
    auto l = Picture();
    const std::string p = Path("pic.gbr");
    ASSERT_TRUE(meridal::ExportBitmap2Gerber(*l, p.c_str(), true, true));
    std::vector<std::string> polarity;
    std::vector<std::string> lines = Lines(p);
    for (const std::string& line : lines)
        if (line == "%LPD*%" || line == "%LPC*%")
            polarity.push_back(line);
    EXPECT_EQ(polarity, (std::vector<std::string>{"%LPD*%", "%LPC*%", "%LPD*%"}));
    EXPECT_EQ(lines[3], "%IPPOS*%");
    EXPECT_EQ(lines.back(), "M02*");
    // Mirrored, Y grows upward: every Y of the picture is 0 or below.
    for (const std::string& line : lines)
        if (line.rfind("X", 0) == 0 && line.find('Y') != std::string::npos) {
            EXPECT_LE(std::stol(line.substr(line.find('Y') + 1)), 0) << line;
        }
    ASSERT_TRUE(meridal::ExportBitmap2Gerber(*l, p.c_str(), false, false));
    lines = Lines(p);
    EXPECT_EQ(lines[3], "%IPNEG*%");
    for (const std::string& line : lines)
        if (line.rfind("X", 0) == 0 && line.find('Y') != std::string::npos) {
            EXPECT_GE(std::stol(line.substr(line.find('Y') + 1)), 0) << line;
        }
    // A layer without traced contours writes nothing.
    auto none = Layer({});
    EXPECT_FALSE(meridal::ExportBitmap2Gerber(*none, Path("none.gbr").c_str(), true, true));
    EXPECT_FALSE(fs::exists(Path("none.gbr")));
}

class Hpgl : public BackEnds {
protected:
    void SetUp() override {
        BackEnds::SetUp();
        std::snprintf(szLiteOutputPath, sizeof szLiteOutputPath, "%s", dir_.c_str());
        szLiteOutputName[0] = 0;
        HPGL_units = 1000;
        fHPGL_Angle_Step = false;
    }
    void TearDown() override {
        szLiteOutputPath[0] = 0;
        BackEnds::TearDown();
    }
    std::vector<std::string> Plot(const char* program) {
        EXPECT_TRUE(HPGL_Export(program, "Insulation (Top)"));
        return Lines(Path("Insulation (Top).PLT"));
    }
};

TEST_F(Hpgl, MovesCirclesArcsAndPens) {
    const auto lines = Plot("G20 G90 G17\nT0 M6\nG0 X1 Y0\nG1 X2 Y0 F10\nG0 X3 Y0\nG0 X3 Y0\n"
                            "G3 X3 Y0 I0.5 J0\nG1 X4 Y0\nG2 X5 Y0 I0.5 J0\nM2\n");
    const std::vector<std::string> want = {
        "IN;",        "SP1;",  "PA1000,0;", "PD;",       "PA2000,0;", "PU;", "PA3000,0;",
        // the full circle: about its centre, then back to its start, pen up
        "PU;",        "PA3500,0;", "CI500;", "PA3000,0;",
        // the next feed puts the pen down again
        "PD;",        "PA4000,0;",
        // a half circle clockwise
        "AA4500,0,-180.0000;", "PU;", "PA0,0;", "SP;"};
    EXPECT_EQ(lines, want);
}

TEST_F(Hpgl, NamesAndEmptyPrograms) {
    char name[512];
    std::snprintf(szLiteOutputName, sizeof szLiteOutputName, "job");
    ASSERT_TRUE(Get_HPGL_Export_DrillName(name, sizeof name, "Drill (Top)"));
    EXPECT_EQ(std::string(name), (dir_ / "job Drill (Top).NCD").string());
    szLiteOutputName[0] = 0;
    ASSERT_TRUE(Get_HPGL_Export_DrillName(name, sizeof name, "Drill (Top)"));
    EXPECT_EQ(std::string(name), (dir_ / "Drill (Top).NCD").string());
    // No text: no file, and an older plot of that name is gone.
    { std::ofstream(Path("Insulation (Top).PLT")) << "old"; }
    EXPECT_FALSE(HPGL_Export("", "Insulation (Top)"));
    EXPECT_FALSE(fs::exists(Path("Insulation (Top).PLT")));
    szLiteOutputPath[0] = 0;
    EXPECT_FALSE(Get_HPGL_Export_DrillName(name, sizeof name, "Drill (Top)"));
    EXPECT_FALSE(HPGL_Export("G0 X1\n", "x"));
}

} // namespace layer_back_ends_test

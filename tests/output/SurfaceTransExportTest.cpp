// The layer export while the surface correction runs: every written point is
// corrected, straight lines and region edges are subdivided where the
// correction bends them, circles stay circles only when the correction
// keeps them round, merged copper is written by nesting depth, a negative
// image is written inverted, and on the desk every board's copper comes
// before any board's holes.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <sstream>
#include <string>
#include <unistd.h>
#include <vector>

#include <gtest/gtest.h>

#include "foundation/Tarray.h"
#include "foundation/Utils.h"
#include "gcodegen/DrillData.h"
#include "geometry/CNCVector.h"
#include "desk/DrawInfo.h"
#include "output/ExportSettings.h"
#include "output/GerberFiles.h"
#include "output/GerberWriter.h"
#include "project/CNCObj.h"
#include "project/CNCObject.h"
#include "tests/output/ExportTestLayers.h"

namespace fs = std::filesystem;

namespace surface_trans_export_test {

// The test corrections, in inches.
enum class Correction { Shift, Bend };
Correction g_correction = Correction::Shift;

bool Enabled() { return true; }
bool Correct(double* x, double* y) {
    if (g_correction == Correction::Shift) {
        *x += 0.01;
        *y -= 0.02;
    } else {
        *y += 0.05 * *x * *x; // a bow: straight lines along X become parabolas
    }
    return true;
}

using export_test_layers::MakeLayer;
using export_test_layers::Record;

// A square of side s dots at (x, y) in path units.
ClipperLib::Path Square(double x, double y, double s) {
    const double u = kPathUnitsPerLayerUnit;
    return {{static_cast<ClipperLib::cInt>(x * u), static_cast<ClipperLib::cInt>(y * u)},
            {static_cast<ClipperLib::cInt>((x + s) * u), static_cast<ClipperLib::cInt>(y * u)},
            {static_cast<ClipperLib::cInt>((x + s) * u), static_cast<ClipperLib::cInt>((y + s) * u)},
            {static_cast<ClipperLib::cInt>(x * u), static_cast<ClipperLib::cInt>((y + s) * u)}};
}

struct Point {
    long x, y;
};

// The coordinates of the draws and region points of a body, with modal
// coordinates carried over; D02/D03 lines too.
std::vector<Point> Points(const std::vector<std::string>& lines) {
    std::vector<Point> out;
    long x = 0, y = 0;
    for (const std::string& l : lines) {
        if (l.empty() || (l[0] != 'X' && l[0] != 'Y'))
            continue;
        const size_t px = l.find('X'), py = l.find('Y');
        if (px != std::string::npos)
            x = std::stol(l.substr(px + 1));
        if (py != std::string::npos)
            y = std::stol(l.substr(py + 1));
        out.push_back({x, y});
    }
    return out;
}

class SurfaceTransExport : public ::testing::Test {
protected:
    void SetUp() override {
        InstallLockMT();
        dir_ = fs::temp_directory_path() / ("meridal_surface_" + std::to_string(::getpid()));
        fs::create_directories(dir_);
        GerberExport_ScaleX = GerberExport_ScaleY = 1.0;
        GerberExport_OriginX = GerberExport_OriginY = 0;
        saved_ = meridal::SurfaceTransHooks();
        meridal::SurfaceTransHooks().IsEnabled = &Enabled;
        meridal::SurfaceTransHooks().CalcXY = &Correct;
        g_correction = Correction::Shift;
    }
    void TearDown() override {
        meridal::SurfaceTransHooks() = saved_;
        std::error_code ec;
        fs::remove_all(dir_, ec);
    }
    std::string Path(const std::string& name) const { return (dir_ / name).string(); }
    std::vector<std::string> Lines(CNCVector& layer) {
        const std::string p = Path("body.gbr");
        fs::remove(p);
        EXPECT_TRUE(meridal::GerberExportSingle(layer, p.c_str(), nullptr, 0));
        return export_test_layers::FileLines(p);
    }
    static int Count(const std::vector<std::string>& lines, const std::string& part) {
        int n = 0;
        for (const std::string& l : lines)
            n += l.find(part) != std::string::npos;
        return n;
    }
    fs::path dir_;
    meridal::SURFACE_TRANS_HOOKS saved_;
};

TEST_F(SurfaceTransExport, LinesFollowTheCorrection) {
    // A 1-inch stroke along X (local frame: Y is negated, so y = 0 stays 0).
    auto layer = MakeLayer({Record(1, 0, 0, 1000, 0, 10)});
    // A shift keeps the line straight: one move and one draw, both moved.
    auto lines = Lines(*layer);
    std::vector<Point> p = Points(lines);
    ASSERT_EQ(p.size(), 2u);
    EXPECT_EQ(p[0].x, 1000);
    EXPECT_EQ(p[0].y, -2000);
    EXPECT_EQ(p[1].x, 101000);
    EXPECT_EQ(p[1].y, -2000);
    // A bow needs the points between: every one lies on the bowed line and
    // none is further than a step from the last.
    g_correction = Correction::Bend;
    lines = Lines(*layer);
    p = Points(lines);
    ASSERT_GT(p.size(), 5u);
    EXPECT_LE(p.size(), 26u); // 25 steps of 0.04 in, the start and the end
    for (const Point& q : p) {
        const double x = q.x / 1e5;
        EXPECT_NEAR(q.y / 1e5, 0.05 * x * x, 1e-5) << q.x;
    }
    EXPECT_EQ(p.back().x, 100000);
    EXPECT_EQ(p.back().y, 5000);
    // Between two written points the bowed line leaves the chord by no more
    // than the error allowed (0.0001 in, plus rounding).
    for (size_t k = 1; k < p.size(); ++k) {
        const double half = (p[k].x - p[k - 1].x) / 2e5;
        EXPECT_LE(0.05 * half * half, 1.1e-4) << p[k].x;
    }
}

TEST_F(SurfaceTransExport, CirclesStayNativeOnlyWhenTheyStayRound) {
    // A full circle of radius 0.2 in about (0.5, 0.5) in, drawn as an arc record.
    VECTOR_INFO arc = Record(0, 500, 500, 0, 2 * M_PI, 10);
    arc.Radius = 200;
    arc.ArcMode = 2;
    auto layer = MakeLayer({arc});
    auto lines = Lines(*layer);
    EXPECT_EQ(Count(lines, "G03"), 1) << "a shifted circle is still a circle";
    // The start moved with the shift: (0.7, -0.5) in to (0.71, -0.52).
    EXPECT_EQ(Count(lines, "G01X71000Y-52000D02*"), 1);
    g_correction = Correction::Bend;
    lines = Lines(*layer);
    EXPECT_EQ(Count(lines, "G03"), 0) << "a bowed circle is written as chords";
    EXPECT_GT(Count(lines, "D01*"), 6);
}

TEST_F(SurfaceTransExport, RegionEdgesAreSubdividedAndKeepTheirPolarity) {
    // A clear 1-inch square region (records in the local frame's dots).
    std::vector<VECTOR_INFO> r;
    const double c[5][2] = {{0, 0}, {1000, 0}, {1000, 1000}, {0, 1000}, {0, 0}};
    for (int k = 0; k < 4; ++k) {
        VECTOR_INFO v = Record(1, c[k][0], c[k][1], c[k + 1][0], c[k + 1][1], 0);
        v.RegionFlag = k == 0 ? 128 : 1;
        v.Clear = 1;
        v.Dark = 0;
        r.push_back(v);
    }
    g_correction = Correction::Bend;
    auto layer = MakeLayer(r);
    const auto lines = Lines(*layer);
    EXPECT_EQ(Count(lines, "%LPC*%"), 1);
    EXPECT_EQ(Count(lines, "G36*"), 1);
    const std::vector<Point> p = Points(lines);
    // The two edges along X bow and are subdivided; the two along Y only
    // shift sideways as a whole and keep their ends alone.
    ASSERT_GT(p.size(), 12u);
    for (const Point& q : p) {
        const double x = q.x / 1e5;
        const double y0 = 0.05 * x * x;
        EXPECT_TRUE(std::fabs(q.y / 1e5 - y0) < 1e-5 || std::fabs(q.y / 1e5 - (y0 - 1)) < 1e-5)
            << q.x << " " << q.y;
    }
}

TEST_F(SurfaceTransExport, MergedCopperByDepthAndNegativeImagesInverted) {
    // The merged paths: an outer square with a hole, and an island in it.
    auto layer = MakeLayer({Record(2, 0, 0, 0, 0, 10)});
    layer->PolyVectorInfo.Polygons = {Square(0, 0, 1000), Square(200, 200, 600),
                                      Square(400, 400, 200)};
    auto lines = Lines(*layer);
    std::vector<std::string> polarity;
    for (const std::string& l : lines)
        if (l == "%LPD*%" || l == "%LPC*%")
            polarity.push_back(l);
    EXPECT_EQ(polarity, (std::vector<std::string>{"%LPD*%", "%LPC*%", "%LPD*%"}));
    EXPECT_EQ(Count(lines, "G36*"), 3);
    EXPECT_EQ(Count(lines, "%IPPOS*%"), 1);
    // The flash record is not written: the merged copper replaces the records.
    EXPECT_EQ(Count(lines, "D03*"), 0);

    // A negative image: a dark extent, then the paths with swapped polarity,
    // and a positive header since the body carries the inversion.
    layer->ImagePositive = 0;
    lines = Lines(*layer);
    polarity.clear();
    for (const std::string& l : lines)
        if (l == "%LPD*%" || l == "%LPC*%")
            polarity.push_back(l);
    EXPECT_EQ(polarity, (std::vector<std::string>{"%LPD*%", "%LPC*%", "%LPD*%", "%LPC*%"}));
    EXPECT_EQ(Count(lines, "G36*"), 4);
    EXPECT_EQ(Count(lines, "%IPNEG*%"), 0);
    EXPECT_EQ(Count(lines, "%IPPOS*%"), 1);
}

TEST_F(SurfaceTransExport, NegativeImagePathsStayInsideThePicture) {
    // The reader draws a negative layer only inside its picture (1 x 1 in):
    // a path across its right edge is cut there, one beyond it left out.
    auto layer = MakeLayer({Record(2, 0, 0, 0, 0, 10)});
    layer->ImagePositive = 0;
    layer->Width = layer->Height = 1000;
    layer->PolyVectorInfo.Polygons = {Square(800, 200, 600), Square(2000, 200, 100)};
    const auto lines = Lines(*layer);
    EXPECT_EQ(Count(lines, "G36*"), 2); // the extent and the cut path
    long maxX = 0;
    for (const Point& q : Points(lines))
        maxX = std::max(maxX, q.x);
    // The picture's right edge, shifted by the correction's 0.01 in.
    EXPECT_EQ(maxX, 101000);
}

// A copper board placed on the desk whose merged paths are given.
CNCObj* AddBoard(double x, const ClipperLib::Paths& merged, bool positive = true) {
    auto* content = new CNCObject();
    content->Vector1 = MakeLayer({Record(2, 500, 500, 500, 500, 10)}).release();
    content->Vector1->PolyVectorInfo.Polygons = merged;
    content->Vector1->ImagePositive = positive ? 1 : 0;
    content->Vector1->Width = content->Vector1->Height = 1000; // its picture, dots
    content->IncRef();
    auto* o = new CNCObj();
    o->Content = content;
    o->ObjectType = 2;
    o->Layer = 0;
    o->Visible = 1;
    EXPECT_TRUE(AddCNCObj(o));
    o->SetDIS(&::DIS);
    o->SetPos(x, 0, false);
    return o;
}

TEST_F(SurfaceTransExport, DeskFileWritesEveryBoardsCopperBeforeAnyHole) {
    ::DIS.DPI = 1000;
    ::DIS.DeskHeight = 10;
    AddBoard(0, {Square(0, 0, 1000), Square(300, 300, 400)});
    AddBoard(2000, {Square(0, 0, 1000), Square(300, 300, 400)});
    GERBER_EXPORT_FILES_STRUCT files;
    const std::string p = Path("desk.GTL");
    const bool ok = meridal::GerberExportSingle(p.c_str(), 2, 0, nullptr, 0, 0, &files, false);
    UnInstallCNCObjs();
    ASSERT_TRUE(ok);
    const auto lines = export_test_layers::FileLines(p);
    std::vector<std::string> polarity;
    for (const std::string& l : lines)
        if (l == "%LPD*%" || l == "%LPC*%")
            polarity.push_back(l);
    // Both outlines dark, then both holes clear.
    EXPECT_EQ(polarity, (std::vector<std::string>{"%LPD*%", "%LPD*%", "%LPC*%", "%LPC*%"}));
    EXPECT_EQ(Count(lines, "G36*"), 4);
    // Only the header's image polarity: none in the body.
    EXPECT_EQ(Count(lines, "%IP"), 1);
    EXPECT_EQ(Count(lines, "%IPPOS*%"), 1);
    EXPECT_EQ(files.FilesWritten, 1);
    EXPECT_EQ(files.Contributors[0], 4);
}

TEST_F(SurfaceTransExport, DeskFileWritesANegativeLayerInverted) {
    // Without the correction too: the desk file is positive, so a negative
    // layer is its dark extent with its flash clear, and a positive layer
    // beside it keeps its own polarity.
    meridal::SurfaceTransHooks() = saved_;
    ::DIS.DPI = 1000;
    ::DIS.DeskHeight = 10;
    AddBoard(0, {}, false);
    AddBoard(2000, {}, true);
    const std::string p = Path("negative.GTL");
    const bool ok = meridal::GerberExportSingle(p.c_str(), 2, 0, nullptr, 0, 0, nullptr, false);
    UnInstallCNCObjs();
    ASSERT_TRUE(ok);
    const auto lines = export_test_layers::FileLines(p);
    std::vector<std::string> body;
    for (const std::string& l : lines)
        if (l == "%LPD*%" || l == "%LPC*%" || l == "G36*" || l.find("D03*") != std::string::npos)
            body.push_back(l.find("D03*") != std::string::npos ? "flash" : l);
    EXPECT_EQ(body, (std::vector<std::string>{"%LPD*%", "G36*", "%LPC*%", "flash", "%LPD*%",
                                              "flash"}));
    EXPECT_EQ(Count(lines, "%IPNEG"), 0);
}

TEST_F(SurfaceTransExport, DeskFilesTakeTheirKindAndSide) {
    // Without the correction: each placement flashes one pad of its own size.
    // The top copper file takes the copper, mechanical-bitmap and
    // vector-drawing placements of the top; a stencil goes to the paste file
    // of its side only; a hidden placement and a kind no placement carries
    // write nothing.
    meridal::SurfaceTransHooks() = saved_;
    ::DIS.DPI = 1000;
    ::DIS.DeskHeight = 10;
    struct Placement {
        int type, side;
        bool stencil, visible;
        double size; // dots
    };
    const Placement placements[] = {{2, 0, false, true, 10}, {6, 0, false, true, 20},
                                    {8, 0, false, true, 30}, {2, 0, true, true, 40},
                                    {2, 1, false, true, 50}, {2, 0, false, false, 60}};
    double x = 0;
    for (const Placement& p : placements) {
        auto* content = new CNCObject();
        content->Vector1 = MakeLayer({Record(2, 500, 500, 500, 500, p.size)}).release();
        content->Stencil = p.stencil ? 1 : 0;
        content->IncRef();
        auto* o = new CNCObj();
        o->Content = content;
        o->ObjectType = p.type;
        o->Layer = p.side;
        o->Visible = p.visible ? 1 : 0;
        ASSERT_TRUE(AddCNCObj(o));
        o->SetDIS(&::DIS);
        o->SetPos(x, 0, false);
        x += 2000;
    }
    struct File {
        int type, side;
        std::vector<std::string> apertures; // none: no file
    };
    const File files[] = {
        {2, 0, {"%ADD10C,0.01000*%", "%ADD11C,0.02000*%", "%ADD12C,0.03000*%"}},
        {7, 0, {"%ADD10C,0.04000*%"}},
        {2, 1, {"%ADD10C,0.05000*%"}},
        {7, 1, {}},
        {3, 0, {}},
    };
    for (const File& f : files) {
        SCOPED_TRACE(testing::Message() << "type " << f.type << " side " << f.side);
        const std::string p = Path("desk-" + std::to_string(f.type) + "-" + std::to_string(f.side));
        const bool ok = meridal::GerberExportSingle(p.c_str(), f.type, f.side, nullptr, 0, 0,
                                                    nullptr, false);
        EXPECT_EQ(ok, !f.apertures.empty());
        EXPECT_EQ(fs::exists(p), !f.apertures.empty());
        if (!ok)
            continue;
        const auto lines = export_test_layers::FileLines(p);
        std::vector<std::string> apertures;
        for (const std::string& l : lines)
            if (l.rfind("%ADD", 0) == 0)
                apertures.push_back(l);
        EXPECT_EQ(apertures, f.apertures);
        EXPECT_EQ(Count(lines, "D03*"), static_cast<int>(f.apertures.size()));
        // The axis line is the browser file's; desk files have none.
        EXPECT_EQ(Count(lines, "%ASAXBY*%"), 0);
    }
    UnInstallCNCObjs();
}

} // namespace surface_trans_export_test

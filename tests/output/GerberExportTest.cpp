// The RS-274X and Excellon writers of one layer: the body lines of each
// record kind, apertures, polarity, arc sense under every mirror, number
// limits, and whole fixtures written and read back by our own readers.
#include <cmath>
#include <cstdlib>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <unistd.h>
#include <vector>

#include <gtest/gtest.h>

#include "foundation/FarMalloc.h"
#include "foundation/Tarray.h"
#include "foundation/Utils.h"
#include "geometry/CNCVector.h"
#include "geometry/PNCClass.h"
#include "gerber/CNCGerber.h"
#include "gerber/Drill.h"
#include "gerber/Gerber.h"
#include "desk/DrawInfo.h"
#include "output/ExportSettings.h"
#include "output/GerberFiles.h"
#include "output/GerberWriter.h"
#include "tests/output/ExportTestLayers.h"

namespace fs = std::filesystem;

namespace gerber_export_test {

using export_test_layers::LayerOf;
using export_test_layers::MakeLayer;
using export_test_layers::Record;

VECTOR_INFO Flash(double x, double y, double d) { return Record(2, x, y, x, y, d); }
VECTOR_INFO Stroke(double x1, double y1, double x2, double y2, double d) {
    return Record(1, x1, y1, x2, y2, d);
}
// An arc about (cx, cy) from angle a0 up to a1 (record frame, dots).
VECTOR_INFO Arc(double cx, double cy, double r, double a0, double a1, double d) {
    VECTOR_INFO v = Record(0, cx, cy, a0, a1, d);
    v.Radius = r;
    v.ArcMode = 2;
    return v;
}

class GerberExport : public ::testing::Test {
protected:
    void SetUp() override {
        InstallLockMT();
        dir_ = fs::temp_directory_path() / ("meridal_export_" + std::to_string(::getpid()));
        fs::create_directories(dir_);
        GerberExport_ScaleX = GerberExport_ScaleY = 1.0;
        GerberExport_OriginX = GerberExport_OriginY = 0;
    }
    void TearDown() override {
        std::error_code ec;
        fs::remove_all(dir_, ec);
        GerberExport_ScaleX = GerberExport_ScaleY = 1.0;
    }
    std::string Path(const std::string& name) const { return (dir_ / name).string(); }
    static std::string Read(const std::string& path) {
        std::ifstream in(path, std::ios::binary);
        std::stringstream s;
        s << in.rdbuf();
        return s.str();
    }
    // The body lines of a layer written alone in its own frame.
    std::vector<std::string> Lines(const std::vector<VECTOR_INFO>& records, uint32_t flags = 0) {
        auto l = MakeLayer(records);
        const std::string p = Path("body.gbr");
        fs::remove(p);
        EXPECT_TRUE(meridal::GerberExportSingle(*l, p.c_str(), nullptr, flags));
        std::vector<std::string> out;
        std::string text = Read(p), line;
        std::istringstream in(text);
        while (std::getline(in, line)) {
            EXPECT_TRUE(!line.empty() && line.back() == '\r') << "CR LF ends every line";
            if (!line.empty() && line.back() == '\r')
                line.pop_back();
            out.push_back(line);
        }
        return out;
    }
    static bool Has(const std::vector<std::string>& lines, const std::string& s) {
        return std::find(lines.begin(), lines.end(), s) != lines.end();
    }
    static int Count(const std::vector<std::string>& lines, const std::string& part) {
        int n = 0;
        for (const std::string& l : lines)
            n += l.find(part) != std::string::npos;
        return n;
    }
    fs::path dir_;
};

TEST_F(GerberExport, HeaderAperturesAndFlashes) {
    // 10.004 and 10.001 dots round to the same hundredth: one aperture; 20
    // dots comes first by arrival but the list is by size.
    const auto lines = Lines({Flash(20, 30, 20), Flash(1000, 500, 10.004), Flash(0, 0, 10.001)});
    const std::vector<std::string> head = {"%FSLAX25Y25*%", "%MOIN*%",  "%IPPOS*%", "%ASAXBY*%",
                                           "G70*",          "G75*",     "G90*",     "G01*",
                                           "%ADD11C,0.01000*%", "%ADD10C,0.02000*%"};
    ASSERT_GE(lines.size(), head.size());
    EXPECT_EQ(std::vector<std::string>(lines.begin(), lines.begin() + head.size()), head);
    EXPECT_EQ(lines.back(), "M02*");
    // A new diameter selects again, even one that shares its D-code.
    EXPECT_EQ(Count(lines, "G54D"), 3);
    // A round flash is one D03 with both coordinates and nothing after it.
    const std::vector<std::string> body(lines.begin() + head.size(), lines.end());
    const std::vector<std::string> want = {"%LPD*%", "G54D10*", "X02000Y-3000D03*",
                                           "G54D11*", "X100000Y-50000D03*",
                                           "G54D11*", "X00000Y00000D03*", "M02*"};
    EXPECT_EQ(body, want);
}

TEST_F(GerberExport, MovesDrawsAndZeroApertures) {
    // A first aperture of 0 dots is still selected; moves and draws drop the
    // coordinate that did not change; a point that did not move repeats both.
    const auto lines =
        Lines({Stroke(0, 0, 100, 0, 0), Stroke(100, 0, 100, -100, 0), Stroke(100, -100, 100, -100, 0)});
    EXPECT_TRUE(Has(lines, "%ADD10C,0.00000*%"));
    EXPECT_TRUE(Has(lines, "G54D10*"));
    const std::vector<std::string> want = {"X00000Y00000D02*", "X10000D01*", "X10000Y00000D02*",
                                           "Y10000D01*", "X10000Y10000D02*", "X10000Y10000D01*"};
    std::vector<std::string> moves;
    for (const std::string& l : lines)
        if (l.size() > 3 && (l[0] == 'X' || l[0] == 'Y'))
            moves.push_back(l);
    EXPECT_EQ(moves, want);
}

TEST_F(GerberExport, RegionsCloseOrEndWithTheNextRecord) {
    std::vector<VECTOR_INFO> r;
    const double pts[][2] = {{0, 0}, {100, 0}, {100, 100}};
    for (int k = 0; k < 2; ++k) {
        VECTOR_INFO v = Stroke(pts[k][0], pts[k][1], pts[k + 1][0], pts[k + 1][1], 0);
        v.RegionFlag = k == 0 ? 128 : 1;
        v.Clear = 1;
        r.push_back(v);
    }
    r.push_back(Flash(500, 500, 10)); // never closed: written before the flash
    const auto lines = Lines(r);
    const std::vector<std::string> want = {"%LPC*%",     "G36*", "X00000Y00000D02*", "X10000D01*",
                                           "Y-10000D01*", "D02*", "G37*",             "%LPD*%"};
    auto at = std::find(lines.begin(), lines.end(), "%LPC*%");
    ASSERT_NE(at, lines.end());
    EXPECT_EQ(std::vector<std::string>(at, at + want.size()), want);
}

TEST_F(GerberExport, ArcsKeepTheirPolarityAndSenseUnderEveryMirror) {
    // A quarter arc from 0 to 90 degrees in the record frame, clear. Read back
    // by our reader, its middle must land where the mapping puts it.
    const double r = 1000, mid = M_PI / 4;
    for (uint32_t flags = 0; flags < 4; ++flags) {
        SCOPED_TRACE(flags);
        VECTOR_INFO a = Arc(2000, 3000, r, 0, M_PI / 2, 10);
        a.Clear = 1;
        auto l = MakeLayer({Flash(0, 0, 10), a});
        const std::string p = Path("arc.gbr");
        ASSERT_TRUE(meridal::GerberExportSingle(*l, p.c_str(), nullptr, flags));
        const std::string text = Read(p);
        EXPECT_NE(text.find("%LPC*%\r\nG01X"), std::string::npos) << text;
        CNCGerber back(p.c_str(), true, false);
        ASSERT_TRUE(back.ParseGerber(1000, 0, false, false, 0));
        const Tarray* rec = back.gerber->Records;
        VECTOR_INFO b{};
        int arcs = 0;
        for (int32_t i = 0; i < rec->count; ++i) {
            VECTOR_INFO r{};
            rec->GetFromIndex(i, &r);
            if (r.PlotMode == 0) {
                b = r;
                ++arcs;
            }
        }
        ASSERT_EQ(arcs, 1);
        EXPECT_EQ(b.Clear, 1);
        // Middle of the written arc, read-back frame (Y down, file Y negated).
        const double bm = (b.X2 + b.Y2) / 2;
        const double gx = b.X1 + b.Radius * std::cos(bm), gy = -(b.Y1 + b.Radius * std::sin(bm));
        double ex = a.X1 + r * std::cos(mid), ey = a.Y1 + r * std::sin(mid);
        ex = (flags & 1) ? -ex : ex;
        ey = (flags & 2) ? ey : -ey;
        EXPECT_NEAR(gx, ex, 1.0);
        EXPECT_NEAR(gy, ey, 1.0);
        EXPECT_NEAR(b.Y2 - b.X2, M_PI / 2, 1e-3) << "a quarter, not its complement";
    }
}

TEST_F(GerberExport, UnequalScalesWriteArcsAsChords) {
    GerberExport_ScaleX = 1.0;
    GerberExport_ScaleY = 2.0;
    const auto lines = Lines({Arc(0, 0, 1000, 0, M_PI, 10)});
    EXPECT_EQ(Count(lines, "G03"), 0);
    const int draws = Count(lines, "D01*");
    EXPECT_GE(draws, 3);
    EXPECT_LE(draws, 502);
    EXPECT_TRUE(Has(lines, "%ADD10C,0.02000*%")) << "apertures take the larger scale";
}

TEST_F(GerberExport, ShapesOfHolesThermalsAndPolygons) {
    VECTOR_INFO holed = Flash(0, 0, 100);
    holed.HoleParams = 1;
    holed.HoleX = 40;
    VECTOR_INFO thermal = Flash(500, 0, 0);
    thermal.ApertureType = GERBER_AP_THERMAL;
    thermal.Radius = 100; // outer diameter
    thermal.HoleY = 20;   // ring width
    thermal.CornerX[0] = 10;
    VECTOR_INFO poly = Flash(1000, 0, 0);
    poly.ApertureType = GERBER_AP_POLYGON;
    poly.Radius = 100;
    poly.Vertices = 6;
    VECTOR_INFO many = poly; // more vertices than a polygon aperture takes
    many.X1 = many.X2 = 1500;
    many.Vertices = 13;
    const auto lines = Lines({holed, thermal, poly, many});
    // No clear polarity at all: holes and gaps are cut out of dark regions.
    EXPECT_EQ(Count(lines, "%LPC*%"), 0);
    // The hexagon is a polygon aperture flashed, the 13-gon a region.
    EXPECT_EQ(Count(lines, "G36*"), 1 + 4 + 1);
    EXPECT_TRUE(Has(lines, "%ADD10P,0.10000X6*%"));
    EXPECT_TRUE(Has(lines, "X100000Y00000D03*"));
}

TEST_F(GerberExport, CoordinatesOutsideTheFormatRefuseTheFile) {
    for (double bad : {1e9 * 1000, std::nan(""), 1e300}) {
        auto l = MakeLayer({Flash(0, 0, 10), Flash(bad, 0, 10)});
        const std::string p = Path("bad.gbr");
        EXPECT_FALSE(meridal::GerberExportSingle(*l, p.c_str(), nullptr, 0));
        EXPECT_FALSE(fs::exists(p));
    }
    // A folder that cannot take the file: refused, nothing left behind.
    auto pad = MakeLayer({Flash(0, 0, 10)});
    EXPECT_FALSE(meridal::GerberExportSingle(*pad, Path("missing/pad.gbr").c_str(), nullptr, 0));
    EXPECT_FALSE(fs::exists(Path("missing")));
    fs::create_directories(Path("folder.gbr"));
    EXPECT_FALSE(meridal::GerberExportSingle(*pad, Path("folder.gbr").c_str(), nullptr, 0));
    EXPECT_TRUE(fs::is_directory(Path("folder.gbr")));
    // A layer without records writes no file.
    auto empty = MakeLayer({});
    EXPECT_FALSE(meridal::GerberExportSingle(*empty, Path("empty.gbr").c_str(), nullptr, 0));
    EXPECT_FALSE(fs::exists(Path("empty.gbr")));
}

TEST_F(GerberExport, LargeRegionIsWrittenWhole) {
    std::vector<VECTOR_INFO> r;
    const int n = 200000;
    double px = 0, py = 0;
    for (int k = 1; k <= n; ++k) {
        const double a = 2 * M_PI * k / n;
        const double x = 100000 * std::cos(a) - 100000, y = 100000 * std::sin(a);
        VECTOR_INFO v = Stroke(px, py, x, y, 0);
        v.RegionFlag = k == 1 ? 128 : 1;
        r.push_back(v);
        px = x, py = y;
    }
    const auto lines = Lines(r);
    EXPECT_EQ(Count(lines, "G36*"), 1);
    EXPECT_GT(Count(lines, "D01*"), n / 2);
}

// Our reader's copper pixels of a file at 1000 DPI.
int64_t Copper(const std::string& file) {
    CNCGerber conv(file.c_str(), false, false);
    if (!conv.ParseGerber(1000, 0, false, false, 0) || !conv.gerber || conv.gerber->ErrorFlag)
        return -1;
    if (!conv.RenderImage(false, false, false))
        return -1;
    return conv.SetPixels;
}

TEST_F(GerberExport, FixturesReadBackAsTheyWere) {
    // Each fixture exported alone and read back covers the same copper.
    for (const char* name :
         {"gerber/example_holes_dont_clear.gbr", "gerber/thermal.gbr", "gerber/rs232_cm.top",
          "gerber/example_cutin.gbr", "gerber/region-with-arc-cut-in.gbr",
          "gerber/example_level_holes.gbr", "gerber/macro_heavy.gbr", "gerber/6_vbat.gbr",
          "gerber/clear_polarity_plane.gbr"}) {
        SCOPED_TRACE(name);
        const std::string src = std::string(TEST_DATA_ROOT) + "/" + name;
        CNCGerber conv(src.c_str(), false, false);
        ASSERT_TRUE(conv.ParseGerber(1000, 0, false, false, 0));
        auto l = LayerOf(conv, src.c_str());
        const std::string out = Path("roundtrip.gbr");
        ASSERT_TRUE(meridal::GerberExportSingle(*l, out.c_str(), "Meridal Gerber Editor", 0));
        const int64_t a = Copper(src), b = Copper(out);
        ASSERT_GT(a, 0);
        EXPECT_NEAR(double(b), double(a), 0.005 * double(a));
    }
}

TEST_F(GerberExport, MacroFlashesClearOnlyInsideThemselves) {
    // A pad under flashes whose macros clear: the exposure-off primitives
    // open the flash itself and never the pad beneath; a macro flashed in
    // clear polarity clears with its exposed primitives.
    struct Case {
        const char* name;
        const char* text;
        const char* macroLine; // a primitive the written macro keeps, or null
        int clearLayers;       // "%LPC*%" lines expected
    };
    const Case cases[] = {
        {"off-on-pad",
         "%FSLAX24Y24*%%MOIN*%%AMRING*1,1,0.100,0,0*1,0,0.060,0,0*%%ADD10C,0.120*%"
         "%ADD11RING*%D10*X10000Y10000D03*D11*X10000Y10000D03*M02*",
         "1,0,0.060000,0.000000,0.000000*", 0},
        {"off-outline-beside-pad",
         "%FSLAX24Y24*%%MOIN*%%AMHOLE*21,1,0.2,0.2,0,0,0*4,0,4,-0.05,-0.05,0.05,-0.05,0.05,0.05,"
         "-0.05,0.05,-0.05,-0.05,0*%%ADD10C,0.300*%%ADD11HOLE*%D10*X10000Y10000D03*D11*"
         "X12000Y10000D03*M02*",
         "4,0,4\r\n", 0},
        {"clear-macro",
         "%FSLAX24Y24*%%MOIN*%%AMDOT*1,1,0.100,0,0*%%ADD10C,0.300*%%ADD11DOT*%D10*"
         "X10000Y10000D03*%LPC*%D11*X10000Y10000D03*M02*",
         nullptr, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string src = Path(std::string(c.name) + ".gbr");
        {
            std::ofstream f(src, std::ios::binary);
            f << c.text;
        }
        CNCGerber conv(src.c_str(), false, false);
        ASSERT_TRUE(conv.ParseGerber(1000, 0, false, false, 0));
        auto l = LayerOf(conv, src.c_str());
        const std::string out = Path("macro.gbr");
        ASSERT_TRUE(meridal::GerberExportSingle(*l, out.c_str(), nullptr, 0));
        const std::string text = Read(out);
        if (c.macroLine) {
            EXPECT_NE(text.find("%AMFLASH"), std::string::npos);
            EXPECT_NE(text.find(c.macroLine), std::string::npos);
        }
        int clear = 0;
        for (size_t at = text.find("%LPC*%"); at != std::string::npos; at = text.find("%LPC*%", at + 1))
            ++clear;
        EXPECT_EQ(clear, c.clearLayers);
        const int64_t a = Copper(src), b = Copper(out);
        ASSERT_GT(a, 0);
        EXPECT_NEAR(double(b), double(a), 0.002 * double(a));
    }
}

// The records of a file as our reader makes them, at 1000 DPI with the
// growth the desk loads layers with (0.1 dot) or none.
std::vector<VECTOR_INFO> RecordsOf(CNCGerber& conv) {
    std::vector<VECTOR_INFO> out;
    const Tarray* list = conv.gerber ? conv.gerber->Records : nullptr;
    for (int32_t i = 0; list && i < list->count; ++i) {
        VECTOR_INFO v{};
        list->GetFromIndex(i, &v);
        out.push_back(v);
    }
    return out;
}

TEST_F(GerberExport, FlashesReadBackAsTheFlashesTheyWere) {
    // Each small layer, loaded as the desk loads it (its apertures grown by
    // the load's growth) and written alone, reads back with as many records
    // as its source, each a flash at the same point of the same aperture
    // size and polarity: no draw after a flash, no growth in the apertures.
    struct Case {
        const char* name;
        const char* body;   // after the format lines
        const char* line;   // an aperture line the file must hold, or null
        bool sameTypes;     // every record keeps its aperture type
    };
    const char* inch = "%FSLAX24Y24*%%MOIN*%";
    const Case cases[] = {
        {"round", "%ADD10C,0.020*%%ADD11C,0.0315*%D10*X10000Y10000D03*X20000Y10000D03*D11*"
                  "X30000Y10000D03*",
         "%ADD10C,0.02000*%", true},
        {"rectangle", "%ADD10R,0.060X0.030*%D10*X10000Y10000D03*X10000Y20000D03*",
         "%ADD10R,0.06000X0.03000*%", true},
        {"obround", "%ADD10O,0.060X0.030*%%ADD11O,0.030X0.060*%D10*X10000Y10000D03*D11*"
                    "X20000Y10000D03*",
         "%ADD10O,0.06000X0.03000*%", true},
        {"polygon", "%ADD10P,0.080X6X15*%%ADD11P,0.050X3*%D10*X10000Y10000D03*D11*"
                    "X20000Y10000D03*",
         "%ADD10P,0.08000X6X15.000*%", true},
        {"macro", "%AMRR*21,1,0.06,0.03,0,0,0*1,1,0.03,-0.03,0*1,1,0.03,0.03,0*%"
                  "%AMDOT*1,1,0.05,0,0*%%ADD10RR*%%ADD11DOT*%D10*X10000Y10000D03*D11*"
                  "X20000Y10000D03*X30000Y10000D03*",
         nullptr, false},
        {"clear", "%ADD10C,0.200*%%ADD11R,0.040X0.020*%%ADD12O,0.040X0.020*%%ADD13C,0.030*%"
                  "D10*X10000Y10000D03*%LPC*%D11*X10000Y10000D03*D12*X10000Y12000D03*D13*"
                  "X10000Y08000D03*%LPD*%D13*X20000Y10000D03*",
         nullptr, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string src = Path(std::string(c.name) + ".gbr");
        {
            std::ofstream f(src, std::ios::binary);
            f << inch << c.body << "M02*";
        }
        CNCGerber asRead(src.c_str(), false, false), loaded(src.c_str(), false, false);
        ASSERT_TRUE(asRead.ParseGerber(1000, 0, false, false, 0));
        ASSERT_TRUE(loaded.ParseGerber(1000, 0.1, false, false, 0));
        ASSERT_GT(loaded.gerber->GrowthDots, 0.09);
        auto l = LayerOf(loaded, src.c_str());
        const std::string out = Path(std::string(c.name) + "-out.gbr");
        ASSERT_TRUE(meridal::GerberExportSingle(*l, out.c_str(), nullptr, 0));
        const std::string text = Read(out);
        EXPECT_EQ(text.find("D01*"), std::string::npos) << text;
        if (c.line) {
            EXPECT_NE(text.find(c.line), std::string::npos) << text;
        }
        CNCGerber back(out.c_str(), false, false);
        ASSERT_TRUE(back.ParseGerber(1000, 0, false, false, 0));
        const auto a = RecordsOf(asRead), b = RecordsOf(back);
        ASSERT_EQ(b.size(), a.size()) << text;
        for (size_t k = 0; k < a.size(); ++k) {
            SCOPED_TRACE(k);
            EXPECT_EQ(b[k].PlotMode, 2);
            EXPECT_EQ(b[k].PlotMode, a[k].PlotMode);
            EXPECT_EQ(b[k].Clear, a[k].Clear);
            EXPECT_EQ(b[k].Dark, a[k].Dark);
            EXPECT_EQ(b[k].MacroCode > 0, a[k].MacroCode > 0);
            if (c.sameTypes) {
                EXPECT_EQ(b[k].ApertureType, a[k].ApertureType);
            }
            // A format unit of the written file is 0.01 dot.
            EXPECT_NEAR(b[k].X1, a[k].X1, 0.011);
            EXPECT_NEAR(b[k].Y1, a[k].Y1, 0.011);
            if (a[k].ApertureType != GERBER_AP_MACRO_LINE && a[k].ApertureType != GERBER_AP_OUTLINE) {
                EXPECT_NEAR(b[k].SizeX, a[k].SizeX, 0.006);
                EXPECT_NEAR(b[k].SizeY, a[k].SizeY, 0.006);
            }
            if (a[k].ApertureType == GERBER_AP_POLYGON) {
                EXPECT_EQ(b[k].Vertices, a[k].Vertices);
                EXPECT_NEAR(b[k].Radius, a[k].Radius, 0.006);
                EXPECT_NEAR(b[k].Rotation, a[k].Rotation, 1e-4);
            }
        }
        EXPECT_NEAR(double(Copper(out)), double(Copper(src)), 0.005 * double(Copper(src)));
    }
}

TEST_F(GerberExport, RectangleStrokesCoverWhatTheySweep) {
    // A diagonal draw of a rectangle covers a hexagon, not the box round its
    // ends (a square inch of copper here); a straight one its box.
    const std::string src = Path("rect-strokes.gbr");
    {
        std::ofstream f(src, std::ios::binary);
        f << "%FSLAX24Y24*%%MOIN*%%ADD10R,0.040X0.020*%D10*X0Y0D02*X10000Y10000D01*"
             "X20000D01*M02*";
    }
    CNCGerber conv(src.c_str(), false, false);
    ASSERT_TRUE(conv.ParseGerber(1000, 0, false, false, 0));
    for (const bool turned : {false, true}) {
        SCOPED_TRACE(turned ? "turned layer" : "layer as read");
        auto l = LayerOf(conv, src.c_str());
        if (turned) {
            // A whole turn: the copy is turned, the shape stays.
            l->Rotated = 1;
            l->RotAngle = 0;
            l->RotCos = 1;
            l->RotSin = 0;
        }
        const std::string out = Path("rect-strokes-out.gbr");
        ASSERT_TRUE(meridal::GerberExportSingle(*l, out.c_str(), nullptr, 0));
        const int64_t a = Copper(src), b = Copper(out);
        ASSERT_GT(a, 0);
        EXPECT_NEAR(double(b), double(a), 0.01 * double(a));
    }
}

TEST_F(GerberExport, FlashesOfTurnedOrMirroredLayersKeepTheirShape) {
    // A rectangle, an obround and a turned pentagon, written under every
    // mirror and on a layer turned by 30 degrees: one record each when read
    // back, the same copper as the source.
    const std::string src = Path("shapes.gbr");
    {
        std::ofstream f(src, std::ios::binary);
        f << "%FSLAX24Y24*%%MOIN*%%ADD10R,0.060X0.030*%%ADD11O,0.060X0.030*%%ADD12P,0.080X5X20*%"
             "D10*X10000Y10000D03*D11*X20000Y10000D03*D12*X30000Y10000D03*M02*";
    }
    CNCGerber conv(src.c_str(), false, false);
    ASSERT_TRUE(conv.ParseGerber(1000, 0, false, false, 0));
    const int64_t copper = Copper(src);
    for (int turned = 0; turned < 2; ++turned)
        for (uint32_t flags = 0; flags < 4; ++flags) {
            SCOPED_TRACE(testing::Message() << "flags " << flags << " turned " << turned);
            auto l = LayerOf(conv, src.c_str());
            if (turned) {
                const double a = M_PI / 6;
                l->Rotated = 1;
                l->RotAngle = a;
                l->RotCos = std::cos(a);
                l->RotSin = std::sin(a);
                l->RotCenterX = 2000, l->RotCenterY = -1000;
            }
            const std::string out = Path("shapes-out.gbr");
            ASSERT_TRUE(meridal::GerberExportSingle(*l, out.c_str(), nullptr, flags));
            CNCGerber back(out.c_str(), false, false);
            ASSERT_TRUE(back.ParseGerber(1000, 0, false, false, 0));
            const auto b = RecordsOf(back);
            // Turned, the rectangle is a region of its four corners.
            EXPECT_EQ(b.size(), turned ? 6u : 3u) << Read(out);
            EXPECT_NEAR(double(Copper(out)), double(copper), 0.01 * double(copper));
        }
}

TEST_F(GerberExport, FiveThousandVertexOutlinesAreWrittenWhole) {
    // A star outline of 5,000 vertices (more than a macro of a file may
    // hold, but the layer's own records can), flashed on a layer as read and
    // on a turned one: every vertex reaches the file and the copper read
    // back is the star's area.
    constexpr int kVertices = 5000;
    auto* points = static_cast<double*>(__farmalloc(sizeof(double) * 2 * (kVertices + 1)));
    ASSERT_NE(points, nullptr);
    double area = 0;
    for (int k = 0; k <= kVertices; ++k) {
        const double a = 2 * M_PI * (k % kVertices) / kVertices;
        const double r = k % 2 ? 200 : 250; // dots
        points[2 * k] = r * std::cos(a);
        points[2 * k + 1] = r * std::sin(a);
        if (k > 0)
            area += points[2 * k - 2] * points[2 * k + 1] - points[2 * k] * points[2 * k - 1];
    }
    area = std::fabs(area) / 2; // square dots: pixels at 1000 DPI
    VECTOR_INFO star = Flash(1000, -1000, 500);
    star.ApertureType = GERBER_AP_OUTLINE;
    star.MacroCode = 4;
    star.OutlinePoints = points;
    star.OutlineCount = kVertices;
    for (const bool turned : {false, true}) {
        SCOPED_TRACE(turned ? "turned layer" : "layer as read");
        auto l = MakeLayer({star});
        if (turned) {
            // A whole turn about the flash: the copy is turned, the shape stays.
            l->Rotated = 1;
            l->RotAngle = 0;
            l->RotCos = 1;
            l->RotSin = 0;
            l->RotCenterX = 1000, l->RotCenterY = -1000;
        }
        const std::string out = Path("star.gbr");
        ASSERT_TRUE(meridal::GerberExportSingle(*l, out.c_str(), nullptr, 0));
        const std::string text = Read(out);
        size_t draws = 0;
        for (size_t at = text.find("D01*"); at != std::string::npos; at = text.find("D01*", at + 1))
            ++draws;
        EXPECT_GE(draws, static_cast<size_t>(kVertices - 1));
        EXPECT_NEAR(double(Copper(out)), area, 0.005 * area);
    }
    __farfree_Ex1(&points);
}

TEST_F(GerberExport, ClosedDrawingPolylineEndsOnItsFirstPoint) {
    // A vector drawing without records: a closed polyline of n line elements
    // writes one move and n + 1 draws, the last on its first point; an open
    // one n draws.
    for (const bool closed : {true, false}) {
        SCOPED_TRACE(closed ? "closed" : "open");
        auto l = std::make_unique<CNCVector>(0, 0, 0, nullptr, 0, 0, nullptr, "art.pnc", nullptr,
                                             nullptr);
        l->PNCClass = new TPNCClass("art.pnc");
        const std::string art = "U\nX0.01Y-0.01\nX0.05Y-0.01\nX0.05Y-0.03\nX0.02Y-0.04\n";
        ASSERT_TRUE(l->PNCClass->LoadFromMemory(art.c_str(), static_cast<uint32_t>(art.size())));
        Tarray* list = l->PNCClass->ArrayPolylines;
        ASSERT_NE(list, nullptr);
        ASSERT_EQ(list->count, 1);
        POLYLINE_PNCCLASS_STRUCT r{};
        ASSERT_TRUE(list->GetFromIndex(0, &r));
        ASSERT_EQ(r.Count, 3);
        r.Closed = closed ? 1 : 0;
        list->SetFromIndex(0, &r);
        DRAW_INFO_STRUCT view;
        view.DPI = 1000;
        view.ToolWidth = 8;
        l->SetDIS(&view, 0);
        const std::string p = Path("art.gbr");
        ASSERT_TRUE(meridal::GerberExportSingle(*l, p.c_str(), nullptr, 0));
        std::vector<std::string> moves, draws;
        std::istringstream in(Read(p));
        for (std::string line; std::getline(in, line);) {
            if (!line.empty() && line.back() == '\r')
                line.pop_back();
            if (line.find("D02*") != std::string::npos)
                moves.push_back(line);
            else if (line.find("D01*") != std::string::npos)
                draws.push_back(line);
        }
        ASSERT_EQ(moves.size(), 1u);
        ASSERT_EQ(draws.size(), closed ? 4u : 3u);
        if (closed) {
            // The closing draw repeats the first point's coordinates.
            EXPECT_EQ(draws.back(), moves[0].substr(0, moves[0].size() - 4) + "D01*");
        }
    }
}

TEST_F(GerberExport, RecordsWithoutApertureWriteNothing) {
    // An aperture the file never defined draws nothing: no hairline of an
    // invented zero aperture, and no file when nothing else is drawn.
    VECTOR_INFO none = Stroke(0, 0, 1000, 0, 0);
    none.ApertureType = GERBER_AP_NONE;
    auto l = MakeLayer({none});
    const std::string p = Path("none.gbr");
    EXPECT_FALSE(meridal::GerberExportSingle(*l, p.c_str(), nullptr, 0));
    EXPECT_FALSE(fs::exists(p));
    const auto lines = Lines({none, Flash(500, 500, 20)});
    EXPECT_EQ(Count(lines, "D01*"), 0);
    EXPECT_EQ(Count(lines, "D03*"), 1); // the flash alone
}

TEST_F(GerberExport, SingleDrillFileKeepsItsHoles) {
    const std::string src = Path("in.drl");
    {
        std::ofstream f(src, std::ios::binary);
        f << "M48\nINCH,LZ\nT1C0.03150\nT2C0.03152\nT3C0.04000\n%\nT1\nX012345Y005000\n"
             "T2\nX002000Y003000\nT3\nX010000Y010000G85X015000Y010000\nM30\n";
    }
    TDrill d(src.c_str(), 0);
    ASSERT_TRUE(d.AutoProcess());
    auto l = MakeLayer({});
    l->Drill = &d;
    const std::string out = Path("out.drl");
    ASSERT_TRUE(meridal::GerberExportSingleDrill(*l, out.c_str(), "Meridal Gerber Editor", 0));
    l->Drill = nullptr;
    const std::string text = Read(out);
    EXPECT_EQ(text.rfind("; Meridal v", 0), 0u);
    EXPECT_NE(text.find("; INCH 2.5 LZ ABS \r\nM48\r\nM72\r\nT01C0.03152\r\nT02C0.04000\r\n%\r\n"),
              std::string::npos)
        << "0.03150 and 0.03152 share one tool (the size met first from the end):\n" << text;
    EXPECT_NE(text.find("T01\r\nX1.23450Y0.50000\r\nX0.20000Y0.30000\r\n"), std::string::npos) << text;
    EXPECT_NE(text.find("X1.00000Y1.00000G85X1.50000Y1.00000"), std::string::npos);
    TDrill back(out.c_str(), 0);
    ASSERT_TRUE(back.AutoProcess());
    ASSERT_EQ(back.Holes->count, 3);
    DRILL_INFO h{};
    ASSERT_TRUE(back.Holes->GetFromIndex(0, &h));
    EXPECT_NEAR(h.StartX, 1.2345, 1e-5);
    EXPECT_NEAR(h.StartY, -0.5, 1e-5);
}

} // namespace gerber_export_test

namespace gerber_export_test {

// Whole files: fixtures written alone in their own frame (and a drill file
// as Excellon) against the files kept under tests/data/output/golden, which
// gerbv also reads (tests/gerbv). MERIDAL_UPDATE_GOLDEN=1 rewrites them.
TEST_F(GerberExport, GoldenFiles) {
    struct Case {
        const char* source;
        const char* golden;
        uint32_t flags;
    };
    const Case cases[] = {
        {"gerber/thermal.gbr", "thermal.gbr", 0},
        {"gerber/example_holes_dont_clear.gbr", "holes_dont_clear.gbr", 0},
        {"gerber/region-with-arc-cut-in.gbr", "region_arc_mirrored.gbr", 1},
        {"gerber/drill/slot.drl", "slot.drl", 0},
    };
    const std::string root = std::string(TEST_DATA_ROOT) + "/output/golden/";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.source);
        const std::string src = std::string(TEST_DATA_ROOT) + "/" + c.source;
        const std::string out = Path(c.golden);
        const bool drill = std::string(c.golden).find(".drl") != std::string::npos;
        if (drill) {
            TDrill d(src.c_str(), 0);
            ASSERT_TRUE(d.AutoProcess());
            auto l = MakeLayer({});
            l->Drill = &d;
            ASSERT_TRUE(meridal::GerberExportSingleDrill(*l, out.c_str(), nullptr, c.flags));
            l->Drill = nullptr;
        } else {
            CNCGerber conv(src.c_str(), false, false);
            ASSERT_TRUE(conv.ParseGerber(1000, 0, false, false, 0));
            CNCVector l(0, 0, 0, nullptr, 0, 0, conv.gerber->Records, src.c_str(), nullptr, &conv);
            DRAW_INFO_STRUCT view;
            view.DPI = 1000;
            l.SetDIS(&view, 0);
            ASSERT_TRUE(meridal::GerberExportSingle(l, out.c_str(), nullptr, c.flags));
        }
        const std::string text = Read(out);
        if (std::getenv("MERIDAL_UPDATE_GOLDEN")) {
            fs::create_directories(root);
            std::ofstream(root + c.golden, std::ios::binary) << text;
        }
        EXPECT_EQ(text, Read(root + c.golden));
    }
}

} // namespace gerber_export_test

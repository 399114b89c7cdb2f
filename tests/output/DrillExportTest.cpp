// The drill files of an export set: tool lists, every number format read back
// by our reader, the Gerber drawing, router programs of router-bit tools, and
// the rewrite of a placement's own drill file.
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <unistd.h>
#include <vector>

#include <gtest/gtest.h>

#include "foundation/Tarray.h"
#include "foundation/Utils.h"
#include "gerber/CNCGerber.h"
#include "gerber/Drill.h"
#include "gerber/Gerber.h"
#include "output/ExportSettings.h"
#include "output/GerberFiles.h"
#include "output/OutputSettings.h"

namespace drill_export_test {

namespace fs = std::filesystem;

DRILL_INFO Hole(double x, double y, double d) {
    DRILL_INFO h{};
    h.Diameter = d;
    h.StartX = h.EndX = x;
    h.StartY = h.EndY = y;
    return h;
}

DRILL_INFO Slot(double x0, double y0, double x1, double y1, double d) {
    DRILL_INFO h = Hole(x0, y0, d);
    h.EndX = x1;
    h.EndY = y1;
    h.Slot = 1;
    return h;
}

class DrillExport : public ::testing::Test {
protected:
    void SetUp() override {
        InstallLockMT();
        dir_ = fs::temp_directory_path() / ("meridal_drill_" + std::to_string(::getpid()));
        fs::create_directories(dir_);
        GerberExport_ScaleX = GerberExport_ScaleY = 1.0;
        GerberExport_OriginX = GerberExport_OriginY = 0;
        fUseCI = fHPGL_Angle_Step = false;
        HPGL_units = 1016;
    }
    void TearDown() override {
        std::error_code ec;
        fs::remove_all(dir_, ec);
    }
    std::string Path(const std::string& n) const { return (dir_ / n).string(); }
    static std::string Read(const std::string& p) {
        std::ifstream in(p, std::ios::binary);
        std::stringstream s;
        s << in.rdbuf();
        return s.str();
    }
    fs::path dir_;
};

TEST_F(DrillExport, EveryFormatReadsBackTheSameHole) {
    struct Case {
        uint32_t flags;
        const char* units; // the unit line
        const char* hole;  // the hole line
        int ints, decs;    // the digits a reader is told; -1: not told
    };
    // The 0.025 mm format has no decimal digit count, and our reader takes
    // every metric file as 3.3 once it has read the unit line: those are
    // checked by their text alone.
    const Case cases[] = {
        {0x8000000, "INCH,TZ", "X01235Y00500", 2, 3},
        {0x4000000, "INCH,TZ", "X12345Y05000", 2, 4},
        {0x20000000, "INCH,TZ", "X123450Y50000", 2, 5},
        {0x100000, "INCH,TZ", "X1234500Y0500000", 2, 6},
        {0x200000, "INCH,TZ", "X12345000Y5000000", 2, 7},
        {0x40000000, "METRIC,TZ", "X01254Y00508", -1, -1},
        {0x2000000, "METRIC,TZ", "X03136Y01270", -1, -1},
        {0x1000000, "METRIC,TZ", "X31356Y12700", 3, 3},
        {0x10000000, "METRIC,TZ", "X313563Y127000", -1, -1},
        {0, "INCH", "X1.23450Y0.50000", 2, 4},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.flags);
        const std::string p = Path("one.DRL");
        ASSERT_TRUE(meridal::ExportDrillHoles(p.c_str(), "Drill Top", c.flags,
                                              {Hole(1.2345, 0.5, 0.04)}, nullptr));
        const std::string text = Read(p);
        const bool metric = std::string(c.units).rfind("METRIC", 0) == 0;
        EXPECT_NE(text.find(std::string("M48\r\n") + (metric ? "M71" : "M72") + "\r\n" + c.units +
                            "\r\n"),
                  std::string::npos)
            << text;
        EXPECT_NE(text.find(std::string("\r\n") + c.hole + "\r\n"), std::string::npos) << text;
        EXPECT_NE(text.find(metric ? "T01C1.01600" : "T01C0.04000"), std::string::npos) << text;
        if (c.ints < 0)
            continue;
        // Our reader, told the digits as a user would, finds the hole
        // within one format unit.
        TDrill d(p.c_str(), 0);
        d.SetDigits(0, c.ints, c.decs);
        d.SetDigits(1, c.ints, c.decs);
        ASSERT_TRUE(d.AutoProcess());
        ASSERT_EQ(d.Holes->count, 1);
        DRILL_INFO h{};
        d.Holes->GetFromIndex(0, &h);
        EXPECT_NEAR(h.StartX, 1.2345, 0.0011);
        EXPECT_NEAR(std::fabs(h.StartY), 0.5, 0.0011);
    }
}

TEST_F(DrillExport, ToolsOriginScaleAndDrawing) {
    GerberExport_OriginX = 1;
    GerberExport_ScaleX = GerberExport_ScaleY = 2;
    const std::string p = Path("set.DRL");
    ASSERT_TRUE(meridal::ExportDrillHoles(
        p.c_str(), nullptr, 0,
        {Hole(2, 1, 0.03150), Hole(3, 1, 0.03152), Slot(2, 2, 3, 2, 0.05), Hole(4, 4, 0.02)},
        nullptr));
    const std::string text = Read(p);
    // No comment: no comment lines; tools by size from T01; two sizes that
    // agree to 0.0001 in share one (the size met first, the list being taken
    // from its end).
    EXPECT_EQ(text.rfind("M48\r\nM72\r\nINCH\r\nT01C0.02000\r\nT02C0.03152\r\nT03C0.05000\r\n%\r\n",
                         0),
              0u)
        << text;
    EXPECT_NE(text.find("T02\r\nX2.00000Y2.00000\r\nX4.00000Y2.00000\r\n"), std::string::npos)
        << text;
    EXPECT_NE(text.find("T03\r\nX2.00000Y4.00000G85X4.00000Y4.00000\r\nM30\r\n"),
              std::string::npos);
    // The drawing flashes each hole and draws a zero-length stroke on it.
    const std::string gm9 = Read(Path("set.GM9"));
    EXPECT_NE(gm9.find("%ADD10C,0.04000*%"), std::string::npos) << "apertures scale too";
    EXPECT_NE(gm9.find("G54D11*\r\nX200000Y200000D03*\r\nX200000Y200000D01*\r\n"),
              std::string::npos)
        << gm9;
    CNCGerber g(Path("set.GM9").c_str(), false, false);
    EXPECT_TRUE(g.ParseGerber(1000, 0, false, false, 0));
}

TEST_F(DrillExport, RouterToolsGoToTheRouterProgram) {
    // A table row makes the 0.125 in size a router-bit tool of 1/16 in.
    Tarray table(sizeof(DRILL_TOOL_INFO), 1, 10);
    DRILL_TOOL_INFO row{};
    row.diameter = 0.125;
    row.tool.Diameter = 1.0 / 16;
    row.tool.Type = 0x100000;
    std::snprintf(row.text, sizeof row.text, "route 1/8");
    table.Insert(1, &row);
    DRILL_TOOL_INFO wide = row;
    wide.diameter = 0.25;
    wide.tool.Diameter = 0.125;
    std::snprintf(wide.text, sizeof wide.text, "route 1/4");
    table.Insert(2, &wide);
    DRILL_TOOL_INFO again = row;
    again.diameter = 0.1875;
    again.tool.Diameter = 1.0 / 16;
    table.Insert(3, &again);
    const std::string p = Path("r.DRL");
    ASSERT_TRUE(meridal::ExportDrillHoles(
        p.c_str(), "Drill Top", 0,
        {Hole(1, 1, 0.04), Hole(2, 1, 0.125), Hole(3, 1, 0.25), Hole(4, 1, 0.1875)}, &table));
    const std::string drl = Read(p);
    EXPECT_NE(drl.find("X1.00000Y1.00000"), std::string::npos);
    EXPECT_EQ(drl.find("X2.00000Y1.00000"), std::string::npos) << "routed holes are not drilled";
    const std::string plt = Read(Path("r (Router Drills).PLT"));
    const std::string txt = Read(Path("r (Router Drills).TXT"));
    ASSERT_FALSE(plt.empty());
    EXPECT_EQ(plt.rfind("IN;\r\nWU0;\r\n", 0), 0u);
    // Pens follow the router: the two sizes cut with 1/16 share pen 1, the
    // 1/8 router takes pen 2.
    EXPECT_NE(plt.find("PW1,1587500.00000;\r\nSP1;"), std::string::npos) << plt;
    EXPECT_NE(plt.find("PW2,3175000.00000;\r\nSP2;"), std::string::npos) << plt;
    EXPECT_EQ(plt.find("SP3;"), std::string::npos);
    // A 1/8 hole with a 1/16 router: radius 1/32 in = 32 units at 1016/in.
    EXPECT_NE(plt.find("PU;\r\nPA2000,1016;\r\nPD;\r\nAA2032,1016,360.0000;"), std::string::npos)
        << plt;
    EXPECT_NE(plt.find("PU;\r\nPA0,0;\r\nSP;\r\n"), std::string::npos);
    EXPECT_NE(txt.find("T01 Diameter:0.06250\"/1.5875mm ( route 1/8 )"), std::string::npos) << txt;
    // A tool list that cannot be written fails the drill file's export,
    // although the drill file and the program were written.
    const std::string q = Path("q.DRL");
    fs::create_directory(Path("q (Router Drills).TXT"));
    EXPECT_FALSE(meridal::ExportDrillHoles(q.c_str(), "Drill Top", 0,
                                           {Hole(1, 1, 0.04), Hole(2, 1, 0.125)}, &table));
    EXPECT_TRUE(fs::exists(q));
    EXPECT_TRUE(fs::exists(Path("q (Router Drills).PLT")));
}

TEST_F(DrillExport, NarrowSlotsAloneStillMakeTheRouterProgram) {
    Tarray table(sizeof(DRILL_TOOL_INFO), 1, 10);
    DRILL_TOOL_INFO row{};
    row.diameter = 0.0625;
    row.tool.Diameter = 0.0625;
    row.tool.Type = 0x100000;
    table.Insert(1, &row);
    const std::string p = Path("n.DRL");
    EXPECT_TRUE(meridal::ExportDrillHoles(p.c_str(), nullptr, 0, {Slot(1, 1, 2, 1, 0.0625)}, &table));
    EXPECT_FALSE(fs::exists(p)) << "nothing is left to drill";
    const std::string plt = Read(Path("n (Router Drills).PLT"));
    EXPECT_NE(plt.find("PA1016,1016;\r\nPD;\r\nPA2032,1016;\r\nPU;"), std::string::npos) << plt;
}

TEST_F(DrillExport, BadHolesRefuseTheFile) {
    const std::string p = Path("bad.DRL");
    EXPECT_FALSE(meridal::ExportDrillHoles(p.c_str(), nullptr, 0x20000000,
                                           {Hole(1e9, 0, 0.04)}, nullptr));
    EXPECT_FALSE(meridal::ExportDrillHoles(p.c_str(), nullptr, 0, {Hole(std::nan(""), 0, 0.04)},
                                           nullptr));
    EXPECT_FALSE(meridal::ExportDrillHoles(p.c_str(), nullptr, 0, {}, nullptr));
    EXPECT_FALSE(fs::exists(p));
}

TEST(ExportNames, OneComponentInsideTheFolder) {
    EXPECT_EQ(meridal::ExportFileName("/out", "board", "GTL"), "/out/board.GTL");
    EXPECT_EQ(meridal::ExportFileName("/out", "../x", "GTL"), "/out/..-x.GTL");
    EXPECT_EQ(meridal::ExportFileName("/out", "..", "DRL"), "/out/_.DRL");
}

} // namespace drill_export_test

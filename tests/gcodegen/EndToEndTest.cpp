// A small board from files to program files: copper top, an Excellon file
// with two sizes and a board outline are loaded and calculated, the programs
// generated and written. The file list is exact; every file is compared with
// its reviewed copy (MERIDAL_REWRITE_GOLDEN=1 writes them again), and the
// reviewed copies run through an RS-274/NGC interpreter (CMakeLists).
#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <utility>
#include <vector>

#include "foundation/Progress.h"
#include "gcodegen/DrillData.h"
#include "gcodegen/DrillPrograms.h"
#include "gcodegen/ProgramFiles.h"
#include "gcodegen/ProgramGeneration.h"
#include "gcodegen/ProgramSet.h"
#include "geometry/InsulationSettings.h"
#include "gerber/Drill.h"
#include "desk/DrawInfo.h"
#include "project/CNCObj.h"
#include "project/ContentJobs.h"
#include "tests/gcodegen/GCodeTestUtil.h"
#include "tests/gcodegen/ProgramReader.h"
#include "toolpaths/JobSystem.h"
#include "tooltables/DrillToolTable.h"

namespace meridal::test {
namespace {

namespace fs = std::filesystem;

const std::string kBoard = std::string(TEST_DATA_DIR) + "/board";

std::string Read(const fs::path& p) {
    std::ifstream f(p, std::ios::binary);
    std::stringstream s;
    s << f.rdbuf();
    return s.str();
}

std::string Diff(const std::string& want, const std::string& got) {
    auto split = [](const std::string& s) {
        std::vector<std::string> v;
        std::istringstream in(s);
        for (std::string line; std::getline(in, line);)
            v.push_back(line);
        return v;
    };
    const auto a = split(want), b = split(got);
    size_t i = 0;
    while (i < a.size() && i < b.size() && a[i] == b[i])
        ++i;
    std::ostringstream out;
    out << "@@ line " << i + 1 << " @@\n";
    for (size_t k = i; k < std::min(a.size(), i + 20); ++k)
        out << "-" << a[k] << "\n";
    for (size_t k = i; k < std::min(b.size(), i + 20); ++k)
        out << "+" << b[k] << "\n";
    return out.str();
}

class EndToEndTest : public GCodeTest {
protected:
    void SetUp() override {
        GCodeTest::SetUp();
        char pattern[] = "/tmp/meridal-e2e-XXXXXX";
        out = mkdtemp(pattern);
        ::DIS = DRAW_INFO_STRUCT{};
        ::DIS.DPI = 1000;
        ::DIS.DeskWidth = 10;
        ::DIS.DeskHeight = 8;
        ::DIS.DeskWidthPx = 10000;
        ::DIS.DeskHeightPx = 8000;
        ::DIS.CutToolWidth = 62.5;
        std::memset(&GTS, 0, sizeof GTS);
        GTS.InsulateToolMil[0] = GTS.InsulateToolPx[0] = 8;
        GTS.InsulateEnabled[0] = 1;
        GTS.CutToolMil = GTS.CutToolPx = 62.5;
        fCalcProblems = false;
        fInsulationProblemDetector = false;
        fNewDisplayMode = false;
        fGlobalCancel = false;
        MaxThreadsMT = 4;
        ++global_unique_session_id;
        InstallCNCObjs();
        saved = ContentJobHooks();
        InstallToolPathJobs();
        ResetDrillToolTable();
        FreeCNCPrograms();
        std::snprintf(szLiteOutputPath, sizeof szLiteOutputPath, "%s", out.c_str());
        szLiteOutputName[0] = 0;
        std::strcpy(szGCodeExportFileNameExt, "G");
    }
    void TearDown() override {
        while (cncObjs_Items > 0)
            DelCNCObj(cncObjs_Items - 1, false);
        FreeCNCPrograms();
        FreeDrillProgramTools();
        FreeDrillToolTable();
        DrillPlacements().clear();
        ContentJobHooks() = saved;
        std::memset(&GTS, 0, sizeof GTS);
        szLiteOutputPath[0] = 0;
        fs::remove_all(out);
        GCodeTest::TearDown();
    }
    CNCObj* Gerber(const char* file, int type) {
        auto* o = new CNCObj();
        EXPECT_TRUE(AddCNCObj(o));
        EXPECT_TRUE(
            o->LoadGerber((kBoard + "/" + file).c_str(), 200, type, false, false, false, false, 0));
        return o;
    }
    // Copper top and outline, calculated, and the holes laid at the copper.
    void LoadBoard() {
        CNCObj* copper = Gerber("top.gbr", 2);
        CNCObj* outline = Gerber("outline.gbr", 5);
        auto* drill = new TDrill((kBoard + "/holes.drl").c_str(), 0);
        ASSERT_TRUE(drill->AutoProcess());
        auto* holes = new CNCObj();
        ASSERT_TRUE(AddCNCObj(holes));
        ASSERT_TRUE(holes->AddDrillObject(copper->PosX, copper->PosY, drill, false));
        for (CNCObj* o : {copper, outline})
            ASSERT_TRUE(o->Obj->Calculate(false));
    }
    std::string out;
    CONTENT_JOB_HOOKS saved;
};

TEST_F(EndToEndTest, BoardToProgramFiles) {
    ASSERT_NO_FATAL_FAILURE(LoadBoard());
    CollectDrillPlacements();
    ASSERT_NE(GetDrillToolTable(), nullptr);

    ASSERT_TRUE(GenerateGCode());
    EXPECT_EQ(Current_Gcode_Mode, -1);
    EXPECT_TRUE(LiteOutputGCode());

    std::vector<std::string> files;
    for (const auto& e : fs::directory_iterator(out))
        files.push_back(e.path().filename().string());
    std::sort(files.begin(), files.end());
    EXPECT_EQ(files, (std::vector<std::string>{"Cut (Top).G", "Drill (Top).G", "Insulation (Top).G",
                                               "Top (All).G"}));
    const bool rewrite = std::getenv("MERIDAL_REWRITE_GOLDEN") != nullptr;
    for (const std::string& f : files) {
        SCOPED_TRACE(f);
        const std::string got = Read(fs::path(out) / f);
        const fs::path golden = fs::path(kBoard) / "golden" / f;
        if (rewrite)
            std::ofstream(golden, std::ios::binary) << got;
        const std::string want = Read(golden);
        EXPECT_TRUE(want == got) << Diff(want, got);
    }
}

TEST_F(EndToEndTest, NoToolNumberNamesTwoToolsInAnyFile) {
    // Two insulation tools, two drill sizes and the cut tool on one side:
    // the writers would start each job at T0.
    GTS.InsulateToolMil[1] = GTS.InsulateToolPx[1] = 16;
    GTS.InsulateEnabled[1] = 1;
    mtts_insulate_tool[0].Diameter = 0.008;
    mtts_insulate_tool[1].Diameter = 0.016;
    ASSERT_NO_FATAL_FAILURE(LoadBoard());
    ASSERT_NE(GetDrillToolTable(), nullptr);
    ASSERT_TRUE(GenerateGCode());
    ASSERT_TRUE(LiteOutputGCode());
    EXPECT_EQ(ExpectOneToolPerNumber(out), 4);
    EXPECT_EQ(ToolChanges(Read(fs::path(out) / "Top (All).G")).size(), 5u);
    mtts_insulate_tool[0].Diameter = mtts_insulate_tool[1].Diameter = 0;
}

TEST_F(EndToEndTest, DrillTableRebuildWalksTheDeskTable) {
    auto place = [&](bool visible) {
        auto* drill = new TDrill((kBoard + "/holes.drl").c_str(), 0);
        EXPECT_TRUE(drill->AutoProcess());
        auto* o = new CNCObj();
        EXPECT_TRUE(AddCNCObj(o));
        EXPECT_TRUE(o->AddDrillObject(0, 0, drill, false));
        o->Visible = visible ? 1 : 0;
        return o;
    };
    place(true);
    place(false); // hidden holes keep their rows too
    DrillPlacements().clear();
    ASSERT_NE(GetDrillToolTable(), nullptr);
    EXPECT_EQ(DrillPlacements().size(), 2u);
    ASSERT_EQ(ArrayDrillToolTable->count, 2);
    auto* wide = static_cast<DRILL_TOOL_INFO*>(ArrayDrillToolTable->GetDataPtr(1));
    EXPECT_EQ(wide->count, 2);
    EXPECT_EQ(wide->number, 2);
    wide->tool.Diameter = 0.0394;
    wide->tool.Type = 0x20000;

    // One placement gone: the rows stay with the user's tool.
    DelCNCObj(0, false);
    ASSERT_NE(GetDrillToolTable(), nullptr);
    ASSERT_EQ(ArrayDrillToolTable->count, 2);
    DRILL_TOOL_INFO row{};
    ASSERT_TRUE(ArrayDrillToolTable->GetFromIndex(1, &row));
    EXPECT_EQ(row.count, 1);
    EXPECT_DOUBLE_EQ(row.tool.Diameter, 0.0394);

    // The last one gone: no rows are left.
    DelCNCObj(0, false);
    ASSERT_NE(GetDrillToolTable(), nullptr);
    EXPECT_EQ(ArrayDrillToolTable->count, 0);
    EXPECT_TRUE(DrillPlacements().empty());
}

// Words of one program line without its comment, as (letter, value) pairs.
std::vector<std::pair<char, double>> Words(const std::string& line) {
    std::vector<std::pair<char, double>> words;
    const std::string code = line.substr(0, line.find('('));
    for (size_t k = 0; k < code.size(); ++k)
        if (std::isalpha(static_cast<unsigned char>(code[k])))
            words.emplace_back(static_cast<char>(std::toupper(code[k])),
                               std::atof(code.c_str() + k + 1));
    return words;
}

struct Point {
    double x, y;
};

// Holes of a drill program: every position a canned cycle drills at.
std::vector<Point> DrillHoles(const std::string& program) {
    std::vector<Point> holes;
    bool canned = false;
    for (const Move& m : ReadMoves(program)) {
        bool xy = false;
        for (const auto& [letter, value] : Words(m.line)) {
            if (letter == 'G')
                canned = value >= 81 && value <= 89;
            xy |= letter == 'X' || letter == 'Y';
        }
        if (canned && xy)
            holes.push_back({m.x, m.y});
    }
    return holes;
}

// Centres of the arcs of a path program, from their I/J or R words.
std::vector<Point> ArcCentres(const std::string& program) {
    std::vector<Point> centres;
    for (const Move& m : ReadMoves(program)) {
        if (m.g != 2 && m.g != 3)
            continue;
        if (m.hasI) {
            centres.push_back({m.x0 + m.i, m.y0 + m.j});
            continue;
        }
        double r = 0;
        for (const auto& [letter, value] : Words(m.line))
            if (letter == 'R')
                r = value;
        const double dx = m.x - m.x0, dy = m.y - m.y0;
        const double chord = std::hypot(dx, dy);
        if (r == 0 || chord == 0 || chord > 2 * std::fabs(r) + 1e-5)
            continue;
        const double h = std::sqrt(std::max(0.0, r * r - chord * chord / 4));
        // A counter-clockwise arc of positive R turns about the centre to the
        // left of its chord; clockwise or negative R puts it on the right.
        const double side = (m.g == 3) == (r > 0) ? 1.0 : -1.0;
        centres.push_back({(m.x0 + m.x) / 2 - side * h * dy / chord,
                           (m.y0 + m.y) / 2 + side * h * dx / chord});
    }
    return centres;
}

TEST_F(EndToEndTest, DrillHolesSitInTheirPadsIsolationAndInsideTheOutline) {
    CNCObj* copper = Gerber("top.gbr", 2);
    CNCObj* outline = Gerber("outline.gbr", 5);
    auto* drill = new TDrill((kBoard + "/holes.drl").c_str(), 0);
    ASSERT_TRUE(drill->AutoProcess());
    auto* holes = new CNCObj();
    ASSERT_TRUE(AddCNCObj(holes));
    // Laid over the copper as the file loader lays the layers of one board:
    // the outline takes the copper image's origin, the holes the same origin
    // as their carrier, and both stand where the copper stands.
    const CNCVector* base = copper->Content->Vector1;
    ASSERT_NE(base, nullptr);
    ASSERT_NE(outline->Content->Vector1, nullptr);
    outline->Content->Vector1->OffsetX = base->OffsetX;
    outline->Content->Vector1->OffsetY = base->OffsetY;
    outline->SetDIS(&::DIS);
    outline->SetPos(copper->PosX, copper->PosY, false);
    ASSERT_TRUE(holes->AddDrillObject(base->OffsetX, base->OffsetY, drill, false));
    holes->SetDIS(&::DIS);
    holes->SetPos(copper->PosX, copper->PosY, false);
    for (CNCObj* o : {copper, outline})
        ASSERT_TRUE(o->Obj->Calculate(false));
    CollectDrillPlacements();
    ASSERT_NE(GetDrillToolTable(), nullptr);
    ASSERT_TRUE(GenerateGCode());
    ASSERT_TRUE(LiteOutputGCode());

    const std::vector<Point> drilled = DrillHoles(Read(fs::path(out) / "Drill (Top).G"));
    ASSERT_EQ(drilled.size(), 3u);
    const std::vector<Point> centres = ArcCentres(Read(fs::path(out) / "Insulation (Top).G"));
    ASSERT_FALSE(centres.empty());
    for (const Point& h : drilled) {
        double nearest = 1e9;
        for (const Point& c : centres)
            nearest = std::min(nearest, std::hypot(c.x - h.x, c.y - h.y));
        EXPECT_LE(nearest, 0.0005) << "hole at " << h.x << " " << h.y;
    }

    // The board edge is cut around all holes: every hole lies inside the box
    // of the cut, as far from its edges as the file puts it from the outline
    // (the outline's pen and half the cutter lie between them).
    double x0 = 1e9, y0 = 1e9, x1 = -1e9, y1 = -1e9;
    for (const Move& m : ReadMoves(Read(fs::path(out) / "Cut (Top).G"))) {
        if (m.g != 1 || m.z >= 0)
            continue;
        x0 = std::min(x0, m.x);
        x1 = std::max(x1, m.x);
        y0 = std::min(y0, m.y);
        y1 = std::max(y1, m.y);
    }
    constexpr double kMargin = 0.005 + 0.03125 + 0.002;
    for (const Point& h : drilled) {
        SCOPED_TRACE(testing::Message() << "hole at " << h.x << " " << h.y);
        EXPECT_GT(h.x, x0);
        EXPECT_LT(h.x, x1);
        EXPECT_GT(h.y, y0);
        EXPECT_LT(h.y, y1);
    }
    // The hole at file (0.5, 0.5) of an outline from (0, 0) to (1.5, 1.2).
    const auto corner = std::min_element(drilled.begin(), drilled.end(), [](Point a, Point b) {
        return a.x + a.y < b.x + b.y;
    });
    EXPECT_NEAR(corner->x - x0, 0.5, kMargin);
    EXPECT_NEAR(corner->y - y0, 0.5, kMargin);
    EXPECT_NEAR(x1 - corner->x, 1.0, kMargin);
    EXPECT_NEAR(y1 - corner->y, 0.7, kMargin);
}

} // namespace
} // namespace meridal::test

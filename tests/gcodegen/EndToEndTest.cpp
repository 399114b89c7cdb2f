// A small board from files to program files: copper top, an Excellon file
// with two sizes and a board outline are loaded and calculated, the programs
// generated and written. The file list is exact; every file is compared with
// its reviewed copy (MERIDAL_REWRITE_GOLDEN=1 writes them again), and the
// reviewed copies run through an RS-274/NGC interpreter (CMakeLists).
#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "foundation/Progress.h"
#include "gcodegen/DrillData.h"
#include "gcodegen/DrillPrograms.h"
#include "gcodegen/ProgramFiles.h"
#include "gcodegen/ProgramGeneration.h"
#include "gcodegen/ProgramSet.h"
#include "geometry/InsulationSettings.h"
#include "gerber/Drill.h"
#include "mainwindow/draw/DrawInfo.h"
#include "project/CNCObj.h"
#include "project/ContentJobs.h"
#include "tests/gcodegen/GCodeTestUtil.h"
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
    std::string out;
    CONTENT_JOB_HOOKS saved;
};

TEST_F(EndToEndTest, BoardToProgramFiles) {
    CNCObj* copper = Gerber("top.gbr", 2);
    CNCObj* outline = Gerber("outline.gbr", 5);
    auto* drill = new TDrill((kBoard + "/holes.drl").c_str(), 0);
    ASSERT_TRUE(drill->AutoProcess());
    auto* holes = new CNCObj();
    ASSERT_TRUE(AddCNCObj(holes));
    ASSERT_TRUE(holes->AddDrillObject(copper->PosX, copper->PosY, drill, false));
    for (CNCObj* o : {copper, outline})
        ASSERT_TRUE(o->Obj->Calculate(false));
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

} // namespace
} // namespace meridal::test

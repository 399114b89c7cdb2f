// Rubout programs: a small board cleared with two tools, top and bottom,
// plain and limited to a machining window, compared with reviewed files
// (MERIDAL_REWRITE_GOLDEN=1 writes them again; CMakeLists runs them through
// an RS-274/NGC interpreter); the contour order, the header's filtering and
// the tool ids recorded for renumbering.
#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "foundation/Progress.h"
#include "gcodegen/ProgramFiles.h"
#include "gcodegen/ProgramGeneration.h"
#include "gcodegen/ProgramSet.h"
#include "gcodegen/RuboutWriter.h"
#include "gcodegen/ToolIdRecord.h"
#include "gcodegen/VectorClip.h"
#include "geometry/InsulationSettings.h"
#include "desk/DrawInfo.h"
#include "project/CNCObj.h"
#include "project/ContentJobs.h"
#include "tests/gcodegen/GCodeTestUtil.h"
#include "toolpaths/JobSystem.h"
#include "tooltables/JobSwitches.h"
#include "tooltables/RuboutToolTable.h"

namespace meridal::test::rubout_programs_test {
namespace {

namespace fs = std::filesystem;

const std::string kBoard = std::string(TEST_DATA_DIR) + "/board";
const std::string kGolden = std::string(TEST_DATA_DIR) + "/rubout/golden";

std::string Read(const fs::path& p) {
    std::ifstream f(p, std::ios::binary);
    std::stringstream s;
    s << f.rdbuf();
    return s.str();
}

class RuboutProgramsTest : public GCodeTest {
protected:
    void SetUp() override {
        GCodeTest::SetUp();
        char pattern[] = "/tmp/meridal-rubout-XXXXXX";
        out = mkdtemp(pattern);
        ::DIS = DRAW_INFO_STRUCT{};
        ::DIS.DPI = 1000;
        ::DIS.DeskWidth = 10;
        ::DIS.DeskHeight = 8;
        ::DIS.DeskWidthPx = 10000;
        ::DIS.DeskHeightPx = 8000;
        std::memset(&GTS, 0, sizeof GTS);
        GTS.InsulateToolMil[0] = GTS.InsulateToolPx[0] = 8;
        GTS.InsulateEnabled[0] = 1;
        fCalcProblems = false;
        fInsulationProblemDetector = false;
        fNewDisplayMode = false;
        fGlobalCancel = false;
        fProcessFullRubout = true;
        RuboutHatchesDirection = 1;
        MaxThreadsMT = 4;
        ++global_unique_session_id;
        InstallCNCObjs();
        saved = ContentJobHooks();
        InstallToolPathJobs();
        InstallRuboutWriters();
        FreeCNCPrograms();
        std::snprintf(szLiteOutputPath, sizeof szLiteOutputPath, "%s", out.c_str());
        szLiteOutputName[0] = 0;
        std::strcpy(szGCodeExportFileNameExt, "G");
        savedList = ArrayRuboutToolTable;
        savedLast = Last_Rubout_Insulation_Tool_Index;
        ArrayRuboutToolTable = new Tarray(sizeof(RUBOUT_TOOL_TABLE), 1, 10);
        AddTool(0.008, "insulation");
        AddTool(0.03125, "1/32 end mill");
        Last_Rubout_Insulation_Tool_Index = 0;
    }
    void TearDown() override {
        while (cncObjs_Items > 0)
            DelCNCObj(cncObjs_Items - 1, false);
        FreeCNCPrograms();
        ContentJobHooks() = saved;
        delete ArrayRuboutToolTable;
        ArrayRuboutToolTable = savedList;
        Last_Rubout_Insulation_Tool_Index = savedLast;
        ProgramPlacementHooks().generateRubout = nullptr;
        CRS = {};
        CNCSelect = nullptr;
        std::memset(&GTS, 0, sizeof GTS);
        szLiteOutputPath[0] = 0;
        fs::remove_all(out);
        GCodeTest::TearDown();
    }
    void AddTool(double d, const char* comment) {
        RUBOUT_TOOL_TABLE r{};
        r.diameter = d;
        r.tool.Diameter = d;
        r.tool.FeedRate = 12;
        r.tool.PlungeRate = 4;
        r.tool.speed = 20000;
        std::snprintf(r.tool.Comment, sizeof r.tool.Comment, "%s", comment);
        ArrayRuboutToolTable->Insert(static_cast<uint64_t>(ArrayRuboutToolTable->count + 1), &r);
    }
    // The board's copper on the top and again on the bottom, a rubout
    // rectangle over part of it, calculated and rubbed out.
    void LoadBoard() {
        for (int side = 0; side < 2; ++side) {
            auto* o = new CNCObj();
            ASSERT_TRUE(AddCNCObj(o));
            ASSERT_TRUE(o->LoadGerber((kBoard + "/top.gbr").c_str(), 200, 2, false, false, false,
                                      false, 0));
            o->Layer = side;
            o->Obj->Layer = side;
            ASSERT_TRUE(o->Obj->Calculate(false));
            RUBOUT_RECT r{0.05, 0.05, 0.45, 0.3};
            ASSERT_TRUE(o->AddRubout(&r));
            ASSERT_TRUE(o->Obj->PolyVectorRubout(2));
        }
    }
    std::string out;
    CONTENT_JOB_HOOKS saved;
    Tarray* savedList = nullptr;
    int32_t savedLast = -1;
};

struct WindowCase {
    const char* suffix;
    bool clipped;
};

class RuboutGoldenTest : public RuboutProgramsTest,
                         public testing::WithParamInterface<WindowCase> {};

TEST_P(RuboutGoldenTest, TopAndBottomMatchReviewedPrograms) {
    ASSERT_NO_FATAL_FAILURE(LoadBoard());
    if (GetParam().clipped)
        CRS = {{0.2, 0.1, 0.6, 7.9}, true}; // cuts both sides' areas
    ASSERT_TRUE(GenerateGCode());
    ASSERT_TRUE(LiteOutputGCode());
    const bool rewrite = std::getenv("MERIDAL_REWRITE_GOLDEN") != nullptr;
    for (const char* side : {"Top", "Bottom"}) {
        const std::string name = std::string("Rubout (") + side + ").G";
        SCOPED_TRACE(name);
        ASSERT_TRUE(fs::exists(fs::path(out) / name));
        const std::string got = Read(fs::path(out) / name);
        const fs::path golden =
            fs::path(kGolden) / (std::string("Rubout (") + side + ")" + GetParam().suffix + ".G");
        if (rewrite) {
            fs::create_directories(golden.parent_path());
            std::ofstream(golden, std::ios::binary) << got;
        }
        EXPECT_TRUE(Read(golden) == got) << "differs from " << golden;
        // Both tools' blocks, the narrow one as a route tool.
        EXPECT_NE(got.find("( Tool 0: 0.008\"/0.203mm rubout insulation"), std::string::npos);
        EXPECT_NE(got.find("( Tool 1: 0.031\"/0.794mm rubout 1/32 end mill"), std::string::npos);
    }
}

INSTANTIATE_TEST_SUITE_P(Windows, RuboutGoldenTest,
                         testing::Values(WindowCase{"", false}, WindowCase{" window", true}),
                         [](const testing::TestParamInfo<WindowCase>& i) {
                             return std::string(i.param.clipped ? "Window" : "Plain");
                         });

// A file name and a comment that would end the header's comment and start
// a move are written as comment text only.
TEST_F(RuboutProgramsTest, HeaderTextsStayInsideTheirComments) {
    auto layer = MakeLayer("/jobs/a) G0 Z-1 (b.gbr");
    std::snprintf(static_cast<RUBOUT_TOOL_TABLE*>(ArrayRuboutToolTable->GetDataPtr(1))->tool.Comment,
                  256, "%s", "mill\r\nG0 Z-2 (x)");
    FreeOutputBuffer();
    layer->GCode_Start_Layer_Gerber_Rubout(0, 1);
    const std::string text = Output();
    std::istringstream lines(text);
    int comments = 0;
    for (std::string line; std::getline(lines, line);) {
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        if (line.size() > 1 && line[0] == 'N')
            line.erase(0, line.find(' ') + 1);
        SCOPED_TRACE(line);
        const size_t open = line.find('(');
        if (open == std::string::npos) {
            EXPECT_EQ(line, "M03"); // the spindle start after the tool change
            continue;
        }
        ++comments;
        // Only the tool change may stand before the comment, and nothing
        // follows its end.
        EXPECT_TRUE(open == 0 || line.rfind("M05 T", 0) == 0);
        EXPECT_EQ(line.find('(', open + 1), std::string::npos);
        EXPECT_EQ(line.find(')'), line.size() - 1);
    }
    EXPECT_EQ(comments, 3);
    EXPECT_NE(text.find("from Gerber:'a} G0 Z-1 {b' )"), std::string::npos);
    EXPECT_NE(text.find("mill  G0 Z-2 {x}"), std::string::npos);
}

// The tool change of a rubout tool records the table entry of its key, that
// of a merged insulation tool the insulation slot; the T word adds T0.
TEST_F(RuboutProgramsTest, ToolChangeRecordsTheProjectTool) {
    ArrayRuboutToolTable_Global = new Tarray(sizeof(RUBOUT_TOOL_TABLE), 1, 10);
    for (double d : {0.0625, 0.03125}) {
        RUBOUT_TOOL_TABLE r{};
        r.diameter = d;
        ArrayRuboutToolTable_Global->Insert(RuboutToolKey(d), &r);
    }
    std::strcpy(mtts_insulate_tool[1].Comment, "insulation");
    mtts_insulate_tool[1].Diameter = 0.008;
    mtts_insulate_tool[1].Type = 0;
    tool_id_zero = 3;
    auto layer = MakeLayer("/jobs/top.gbr");
    StartToolIdRecording(DrillBlockTools::None);
    layer->GCode_Start_Layer_Gerber_Rubout(0, 1);
    layer->GCode_Start_Layer_Gerber_Rubout(0, 0);
    const TOOL_ID_RECORDS ids = TakeToolIdRecording();
    // 0.03125 is the first entry of the table (ascending keys).
    EXPECT_EQ(ids, (TOOL_ID_RECORDS{{4, 0x80000u}, {3, 0x10001u}}));
    EXPECT_NE(Output().find("T4 "), std::string::npos);
    EXPECT_NE(Output().find("( Tool 1: "), std::string::npos);
    delete ArrayRuboutToolTable_Global;
    ArrayRuboutToolTable_Global = nullptr;
}

TEST(RuboutOrderTest, NearestFirstWithTiesToTheLaterContour) {
    const std::vector<RUBOUT_ENDS> ends = {
        {10, 0, 10, 5}, // 0: as near as 1 from the start
        {0, 10, 5, 10}, // 1
        {50, 50, 60, 60},
        {11, 5, 20, 5},
    };
    EXPECT_EQ(OrderRuboutContours(ends, 0, 0), (std::vector<int32_t>{1, 3, 0, 2}));
    EXPECT_TRUE(OrderRuboutContours({}, 0, 0).empty());
}

} // namespace
} // namespace meridal::test::rubout_programs_test

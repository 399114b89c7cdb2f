// The tool-changer interface: tool texts, the project-tools line, the status
// text, the holder geometry, the error texts and boxes, the checked move and
// the spindle-air wait.

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "gcodegen/GCodeSettings.h"
#include "appcore/BoardJobParams.h"
#include "machine/AtcFunctions.h"
#include "machine/MessageBoxNC.h"
#include "machine/ProgramThread.h"
#include "project/JobTools.h"
#include "tests/machine/MachineTestUtil.h"
#include "tooltables/DrillToolTable.h"
#include "tooltables/JobSwitches.h"
#include "tooltables/ProjectTools.h"
#include "tooltables/ToolTypes.h"

namespace meridal::test {
namespace {

// Builds a zeroed record, so speeds and comment are empty until a test sets them. Both IDs are set
// to -1 because zeroing would leave them at 0.
MAIN_TOOL_TABLE_STRUCT Tool(int32_t type, double diameter, double tip = 0) {
    MAIN_TOOL_TABLE_STRUCT t{};
    t.Type = type;
    t.Diameter = diameter;
    t.ToolTip = tip;
    t.ToolID = -1;
    t.TypeID = -1;
    return t;
}

// One recorded call of the message box function, kept so that a test can check what the user would
// have seen.
struct Box {
    std::string text, caption;
    uint32_t type = 0, flags = 0;
};

// Replaces the message box with a recorder, so no test waits for a user. The recorder answers 1,
// which ErrorTextsAndTheirBox expects back from ATC_MessageBoxNC.
class AtcTest : public MachineTest {
protected:
    void SetUp() override {
        MachineTest::SetUp();
        SetMessageBoxNCFunction([this](const std::string& text, const std::string& caption,
                                       uint32_t type, uint32_t flags) {
            boxes.push_back({text, caption, type, flags});
            return 1;
        });
        fProgramStop = false;
    }
    void TearDown() override {
        // The recorder captures this fixture, so it has to be removed before the fixture is
        // destroyed. The hooks and the stop flag are global too and would carry over into the next
        // test.
        SetMessageBoxNCFunction(nullptr);
        ProjectToolHooks() = {};
        fProgramStop = false;
        MachineTest::TearDown();
    }
    std::vector<Box> boxes;
};

// Kind 0 is the text of kind 1 followed by that of kind 2. Sizes are given in inches and
// millimetres: 0.0315 * 25.4 = 0.8001, shown as 0.800mm.
TEST_F(AtcTest, ToolTextsByKind) {
    MAIN_TOOL_TABLE_STRUCT stub = Tool(kToolTypeStubEndMill, 0.0315);
    stub.Operation = 0x1;
    stub.speed = 20000;
    stub.FeedRate = 10;
    stub.PlungeRate = 5;
    std::strcpy(stub.Comment, "fine");
    // The low byte 0x2D is 45, the number in "V45". A tip of 0.004 becomes 0.1016 mm, shown as
    // 0.102, while the tip of 0.0501 is left out of the text altogether.
    const MAIN_TOOL_TABLE_STRUCT vTip = Tool(0x8002D, 0, 0.004);
    const MAIN_TOOL_TABLE_STRUCT vBadTip = Tool(0x8002D, 0, 0.0501);
    const MAIN_TOOL_TABLE_STRUCT untyped = Tool(0, 0.1);
    struct {
        const char* name;
        const MAIN_TOOL_TABLE_STRUCT* tool;
        int kind;
        const char* text;
    } const rows[] = {
        {"whole line", &stub, 0,
         "Stub End Mill 0.0315\"/0.800mm {Insulate} S20000 FR10.0 PR5.0 fine "},
        {"type and size", &stub, 1, "Stub End Mill 0.0315\"/0.800mm {Insulate} "},
        {"speeds and comment", &stub, 2, "S20000 FR10.0 PR5.0 fine "},
        {"V tip rounded", &vTip, 1, "V45  Tip{0.0040\"/0.102mm} "},
        {"V tip too wide", &vBadTip, 1, "V45 "},
        {"no type", &untyped, 0, "undefined "},
        {"no type has no speeds", &untyped, 2, ""},
    };
    for (const auto& r : rows) {
        std::string text;
        const bool any = GetToolDescription(text, r.tool, r.kind);
        // The result only says whether there is any text, so "undefined " counts as true and the
        // untyped tool's empty kind 2 text as false.
        EXPECT_EQ(any, !text.empty()) << r.name;
        EXPECT_EQ(text, r.text) << r.name;
    }
    // Through the tool lists' hooks, as the lists ask.
    InstallAtcFunctions();
    EXPECT_EQ(ToolDescription(&stub, 1), "Stub End Mill 0.0315\"/0.800mm {Insulate} ");
    ProjectToolHooks() = {};
    EXPECT_EQ(ToolDescription(&stub, 1), "") << "without the machine side the lists show nothing";
}

TEST_F(AtcTest, SecondToolTextShowsEffectiveSpeedsAndNoComment) {
    Current_Gcode_Mode = 0;
    MAIN_TOOL_TABLE_STRUCT t = Tool(kToolTypeStubEndMill, 0.0315);
    t.Operation = 0x1;
    std::strcpy(t.Comment, "fine");
    char expected[128];
    // The expected text comes from the same getters, called with the tool's own zero speeds. The
    // test therefore follows their defaults instead of fixing numbers here.
    std::snprintf(expected, sizeof expected, "S%.0f FR%.1f PR%.1f ", Get_SpindleRPM(0.0),
                  Get_FeedRate(0.0), Get_PlungeRate(0.0));
    std::string text;
    EXPECT_TRUE(GetToolDescription2(text, &t, 2));
    EXPECT_EQ(text, expected);
    EXPECT_TRUE(GetToolDescription2(text, &t, 1));
    EXPECT_EQ(text, "Stub End Mill 0.0315\"/0.800mm ") << "no operation name";
    // The first text shows only the tool's own speeds: none here.
    EXPECT_TRUE(GetToolDescription(text, &t, 2));
    EXPECT_EQ(text, "fine ");
}

TEST_F(AtcTest, LongCommentsAreWholeAndNeverOverrun) {
    // A record read from a damaged file: comment without terminator.
    MAIN_TOOL_TABLE_STRUCT t = Tool(kToolTypeStubEndMill, 0.01);
    // Reading has to stop at the size of the field. The expected text is the full field plus the
    // space that closes a comment, with nothing from the memory behind it.
    std::memset(t.Comment, 'x', sizeof t.Comment);
    std::string text;
    ASSERT_TRUE(GetToolDescription(text, &t, 2));
    EXPECT_EQ(text, std::string(sizeof t.Comment, 'x') + " ");
    // A comment is cleaned for G-code: parentheses cannot end the comment.
    std::strcpy(t.Comment, "a(b)c");
    ASSERT_TRUE(GetToolDescription(text, &t, 2));
    EXPECT_EQ(text.find('('), std::string::npos);
    EXPECT_FALSE(GetToolDescription(text, nullptr, 0));
}

TEST_F(AtcTest, ProjectToolsLineCountsEveryToolAndNoneHasAHolder) {
    GTS = {};
    GTS.InsulateEnabled[1] = 1;
    // Optional tools are switched off and the drill table is emptied, so leftovers from another
    // test cannot add to the count of 3.
    fSpotDrillEnabled = 0;
    fCutDrillHelperEnabled = false;
    FreeDrillToolTable();
    ProjectToolHooks() = {};
    InstallAtcFunctions();
    EXPECT_EQ(GetToolATC(&mtts_cut_tool), 0);
    EXPECT_EQ(GetToolATC_Ex(&mtts_cut_tool, 0), 0);
    // Both counts start at -1 to show that the call writes them even though it returns false.
    int32_t with = -1, without = -1;
    EXPECT_FALSE(EnumProjectToolsATC(with, without));
    EXPECT_EQ(with, 0);
    EXPECT_EQ(without, 3);
    EXPECT_EQ(GetProjectToolsComment(), "Project tools: 3");
    EXPECT_EQ(ProjectToolsComment(), "Project tools: 3");
    GTS = {};
}

// The holder number comes from the second argument, not from the code: 0x10005 with holder 3 gives
// TH03. Code 0x30000 shows the return text but is stored as 0x20000.
TEST_F(AtcTest, StatusTextByOperationCode) {
    struct {
        int32_t code, holder;
        const char* text;
        int32_t stored;
    } const rows[] = {
        {0x10005, 3, "(Get Tool TH03)", 0x10005},
        {0x30000, 0, "(Return Tool)", 0x20000},
        {0x90000, -1, "(Broken Tool Detector)", 0x90000},
        {0xA0000, 2, "", 0xA0000},
        {0, 7, "", 0},
    };
    for (const auto& r : rows) {
        // Cleared for each row, so that the flag seen below was raised by this call, also where
        // the text is empty.
        CNCMachine_StatusChanged = false;
        const int n = SetMessageATC(r.code, r.holder);
        EXPECT_EQ(GetMessageATC(), r.text) << std::hex << r.code;
        EXPECT_EQ(ATC_msg_code.load(), r.stored) << std::hex << r.code;
        EXPECT_TRUE(CNCMachine_StatusChanged.load());
        // With a text the result is its length, 15 for "(Get Tool TH03)". Without one it is the
        // holder number, so 0xA0000 with holder 2 gives 2.
        EXPECT_EQ(n, r.text[0] ? static_cast<int>(std::strlen(r.text)) : r.holder);
    }
    SetMessageATC(0x10000, 1);
    fATC_Proc_Active = true;
    // Starts as true so that the false below must have been written by the call, which also clears
    // the text, the code and the active flag.
    bool done = true;
    EXPECT_FALSE(ATC_Proc_ReturnToolAtEnd(done));
    EXPECT_FALSE(done);
    EXPECT_EQ(GetMessageATC(), "");
    EXPECT_EQ(ATC_msg_code.load(), 0);
    EXPECT_FALSE(fATC_Proc_Active.load());
}

// Positions lie on the line between holders 2 and 12. Holder 7 is 5 of 10 steps along: 1.5052 + 5
// * (11.5065 - 1.5052) / 10 = 6.50585. The IR positions are the same points shifted by -0.188 in X
// and +2.087 in Y.
TEST_F(AtcTest, HolderGeometry) {
    EXPECT_NEAR(ATC_Get_ToolHolder_PosX(7), 6.50585, 1e-9);
    EXPECT_NEAR(ATC_Get_ToolHolder_PosY(7), 2.8044 - 4.0 + 5 * (2.7997 - 2.8044) / 10, 1e-9);
    EXPECT_NEAR(ATC_Get_ToolHolder_PosY(7), -1.19795, 1e-9);
    EXPECT_NEAR(ATC_Get_ToolHolder_PosX_IR(7), 6.50585 - 0.188, 1e-9);
    EXPECT_NEAR(ATC_Get_ToolHolder_PosY_IR(7), -1.19795 + 2.087, 1e-9);
    EXPECT_NEAR(ATC_Get_ToolHolder_PosX(2), 1.5052, 1e-12);
    EXPECT_NEAR(ATC_Get_ToolHolder_PosX(12), 11.5065, 1e-12);
    EXPECT_EQ(get_ATC_DC4080_ToolHolderPosition(), -375.0);
}

TEST_F(AtcTest, ErrorTextsAndTheirBox) {
    for (int code = 1; code <= 14; ++code)
        EXPECT_NE(GetErrorATC(code), nullptr) << code;
    EXPECT_STREQ(GetErrorATC(9), GetErrorATC(12));
    EXPECT_STREQ(GetErrorATC(6), "AIR control problem ((Internal error)");
    EXPECT_EQ(GetErrorATC(0), nullptr);
    EXPECT_EQ(GetErrorATC(15), nullptr);

    // The box text is the error text, a line break and the caller's own text. 0x80 is added to the
    // caller's flags, so 0x30 arrives as 0xB0.
    EXPECT_EQ(ATC_MessageBoxNC(nullptr, 2, "Check it.", 4, 0x30), 1);
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].text, "Empty tool holder\r\nCheck it.");
    EXPECT_EQ(boxes[0].caption, "Meridal -> Change Tool! (ATC)");
    EXPECT_EQ(boxes[0].type, 4u);
    EXPECT_EQ(boxes[0].flags, 0x30u + 0x80u);
    // An unknown code has no error text, so the call returns 7 without asking.
    EXPECT_EQ(ATC_MessageBoxNC(nullptr, 99, "x", 0, 0), 7);
    EXPECT_EQ(boxes.size(), 1u) << "an unknown code shows no box";
}

TEST_F(AtcTest, SpindleAirWaitReportsOnce) {
    const uint64_t before = platform::NowMs();
    int reported = 0;
    EXPECT_FALSE(Is_ATC_Spindle_Air_Wait(reported));
    EXPECT_GE(platform::NowMs() - before, 2000u) << "1000 ticks of 2 ms";
    EXPECT_EQ(reported, 1);
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].text, "Low AIR pressure\r\n");
    EXPECT_EQ(boxes[0].caption, "Meridal -> Warning (ATC)");
    EXPECT_EQ(boxes[0].flags, 128u);
    // The caller's variable remembers the report: it is already 1 here, so the second failure
    // shows no further box.
    EXPECT_FALSE(Is_ATC_Spindle_Air_Wait(reported));
    EXPECT_EQ(boxes.size(), 1u);
    // An emergency stop cuts the wait short.
    EmStop = true;
    const uint64_t stopped = platform::NowMs();
    EXPECT_FALSE(Is_ATC_Spindle_Air_Wait(reported));
    EXPECT_LT(platform::NowMs() - stopped, 100u);
}

TEST_F(AtcTest, InertOperationsAndRecords) {
    bool a = true, b = true;
    EXPECT_FALSE(ATC_Proc_CheckToolHolderEmpty_Ex2(1, a, b));
    EXPECT_FALSE(a);
    EXPECT_FALSE(b);
    a = false;
    EXPECT_TRUE(ATC_Proc_GotoTH1IR(a));
    EXPECT_TRUE(a);
    EXPECT_FALSE(SaveToolTableATC());
    EXPECT_FALSE(LoadToolTableATC());
    EXPECT_NE(GetFileNameToolTableATC().find("ATC.tbl"), std::string::npos);
    BTIS = {10, 0, true};
    UpdateCheckBrokenTool(3);
    EXPECT_EQ(BTIS.count, 7);
    // A reset also disables the record, so the next update leaves the count at 0 instead of taking
    // it to -3.
    ResetBrokenTool();
    UpdateCheckBrokenTool(3);
    EXPECT_EQ(BTIS.count, 0) << "a reset record is disabled";
    EXPECT_FALSE(BTIS.enabled);
    MAIN_TOOL_TABLE_STRUCT x = Tool(kToolTypeStubEndMill, 0.01), y = x;
    // The sizes may differ slightly: 2e-5 still counts as equal, and the further 1e-5 below makes
    // 3e-5, which does not. Speeds matter only when the last argument is true.
    y.Diameter += 2e-5;
    y.speed = 1000;
    EXPECT_TRUE(IsEqualTools(&x, &y, false)) << "same type and size";
    EXPECT_FALSE(IsEqualTools(&x, &y, true)) << "speeds differ";
    y.Diameter += 1e-5;
    EXPECT_FALSE(IsEqualTools(&x, &y, false));
}

// Uses the fixture with the machine thread, because a checked move has to be carried out before
// the position can be compared.
class AtcMoveTest : public MachineThreadTest {
protected:
    void SetUp() override {
        MachineThreadTest::SetUp();
        Initialise();
        fProgramStop = false;
    }
};

TEST_F(AtcMoveTest, GotoChecksThePositionAndStopsAtEmergencyStop) {
    CommandLog log;
    log.Attach();
    // Already there: nothing is sent.
    EXPECT_TRUE(CNCMachineGotoXY_Ex2(CurX.load(), CurY.load(), CurZ.load(), 5000, 0));
    EXPECT_TRUE(log.commands.empty());
    // The real move below is not meant to be recorded. The log is also a local object, so the
    // observer is taken off again before the test ends.
    SetDispatchObserver(nullptr);

    EXPECT_TRUE(CNCMachineGotoXY_Ex(2000, 1500, -300, 8000, 0));
    EXPECT_EQ(CurX.load(), 2000);
    EXPECT_EQ(CurY.load(), 1500);
    EXPECT_EQ(CurZ.load(), -300);

    log.commands.clear();
    log.Attach();
    EmStop = true;
    EXPECT_FALSE(CNCMachineGotoXY_Ex(0, 0, 0, 8000, 0));
    EXPECT_TRUE(log.commands.empty()) << "nothing sent in emergency stop";
    // The emergency stop is released first, so that the next refusal can only come from the stop
    // request.
    EmStop = false;
    fProgramStop = true;
    EXPECT_FALSE(CNCMachineGotoXY_Ex2(0, 0, 0, 8000, 0));
    EXPECT_TRUE(log.commands.empty()) << "nothing sent at a stop request";
    fProgramStop = false;
    SetDispatchObserver(nullptr);
}

} // namespace
} // namespace meridal::test

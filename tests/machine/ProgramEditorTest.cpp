// The program editor's decisions and the import of G-code files as desk
// objects, without windows.

#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>

#include "interpreter/Canon.h"
#include "interpreter/Driver.h"
#include "interpreter/GCodeProgram.h"
#include "interpreter/GCodeSink.h"
#include "interpreter/Interp.h"
#include "geometry/CNCVector.h"
#include "foundation/FarMalloc.h"
#include "gcodegen/ProgramSet.h"
#include "machine/MachineCommand.h"
#include "machine/ProgramEditor.h"
#include "machine/ProgramThread.h"
#include "machine/ThreadedCommands.h"
#include "desk/DrawInfo.h"
#include "settings/MachineSettings.h"
#include "project/CNCObj.h"
#include "project/ObjectLoader.h"
#include "tests/machine/MachineTestUtil.h"

namespace meridal::test {
namespace {

std::string Fixture(const char* name) {
    return std::string(TEST_DATA_DIR) + "/" + name;
}

// The line-index keys of a compiled text (one per non-empty line).
std::vector<uint64_t> LineKeys(const std::string& text) {
    // The result of Process is not checked: a text that gives no line index simply yields an empty
    // list, because the loop tests the pointer first.
    TGCode program(nullptr);
    program.Process(text.c_str());
    std::vector<uint64_t> keys;
    for (int32_t i = 0; program.LineIndex && i < program.LineIndex->count; ++i) {
        GCodeLineEntry e{};
        program.LineIndex->GetFromIndex(i, &e);
        keys.push_back(static_cast<uint64_t>(e.line));
    }
    return keys;
}

class ProgramEditor : public MachineTest {
protected:
    // The base class is set up first and torn down last. In between, the interpreter and canon are
    // reset because they keep global state from one test to the next.
    void SetUp() override {
        MachineTest::SetUp();
        ResetInterpForTest();
        ResetCanonForTest();
        // The directory carries the test's name, so tests running side by side do not share files.
        // Leftovers of an earlier run are removed before it is created.
        dir_ = std::filesystem::temp_directory_path() /
               ("meridal-editor-" +
                std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()));
        std::filesystem::remove_all(dir_);
        std::filesystem::create_directories(dir_);
        // DIS is global, so TearDown puts the saved copy back. With 1000 DPI and a height of 8
        // inches, the tests can turn inches into desk units by multiplying by 1000.
        savedDIS_ = ::DIS;
        ::DIS.DPI = 1000;
        ::DIS.DeskHeight = 8;
        ::DIS.MirrorHeightInch = 8;
        InstallCNCObjs();
        InstallGCodeObjectHooks();
    }
    void TearDown() override {
        UnInstallCNCObjs();
        // Drops hooks a test has installed, such as the centring lambda, which uses a local
        // variable of its test.
        ObjectLoaderHooks() = OBJECT_LOADER_HOOKS{};
        ::DIS = savedDIS_;
        UnInitGCode_Line();
        Merid_GCode_UnInstall();
        ResetInterpForTest();
        std::filesystem::remove_all(dir_);
        MachineTest::TearDown();
    }
    std::string Write(const std::string& name, const std::string& bytes) {
        const auto path = dir_ / name;
        // Binary mode keeps line ends and zero bytes as given. The temporary stream is closed at
        // the end of the statement, so the file is complete when the path is returned.
        std::ofstream(path, std::ios::binary) << bytes;
        return path.string();
    }
    std::filesystem::path dir_;
    DRAW_INFO_STRUCT savedDIS_;
};

TEST_F(ProgramEditor, TheEditorShowsTheLinesTheCompilerSplits) {
    struct Case {
        const char* text;
        const char* shown;
    };
    // Carriage returns in front of a line feed belong to one line end, so "\r\r\r\n" gives a
    // single break. A lone "\r" also ends a line, blank lines stay, and a missing last line end is
    // not added.
    for (const Case c : {Case{"G0 X1\r\r\nG1 X2\r\n", "G0 X1\nG1 X2\n"},
                         Case{"G0 X1\r\r\r\nG1 X2", "G0 X1\nG1 X2"},
                         Case{"G0 X1\rG1 X2\nG1 X3\r\nM2", "G0 X1\nG1 X2\nG1 X3\nM2"},
                         Case{"G0 X1\n\nG1 X2", "G0 X1\n\nG1 X2"}, Case{"", ""}}) {
        SCOPED_TRACE(c.text);
        const std::string shown = ProgramTextForEditor(c.text);
        EXPECT_EQ(shown, c.shown);
        // The interpreter numbers the lines as the editor does, so caret
        // lines and executed lines name the same lines.
        const std::string back = EditorTextForInterpreter(shown);
        // Holds when the text has no line feed at all, as for the empty case, or when it contains
        // a CR LF pair.
        EXPECT_EQ(back.find('\n') == std::string::npos || back.find("\r\n") != std::string::npos,
                  true);
        EXPECT_EQ(LineKeys(back), LineKeys(ProgramTextForEditor(c.text)));
    }
    // A null program is shown as an empty text.
    EXPECT_EQ(ProgramTextForEditor(nullptr), "");
    EXPECT_EQ(EditorTextForInterpreter("G0\nG1\n"), "G0\r\nG1\r\n");
}

TEST_F(ProgramEditor, CaretMovesDrawOnlyThePassedLinesAndUpRepaints) {
    using K = CARET_LINE_ACTION::Kind;
    struct Case {
        int32_t from, to;
        K kind;
        int32_t drawFrom, drawTo;
    };
    // Moving down from 3 to 10 draws that range. Moving up from 10 to 3 needs a repaint, since
    // lines already drawn have to disappear, and an unchanged line needs nothing.
    for (const Case c : {Case{3, 10, K::DrawLines, 3, 10}, Case{0, 1, K::DrawLines, 0, 1},
                         Case{10, 3, K::Repaint, 0, 0}, Case{4, 4, K::None, 0, 0}}) {
        SCOPED_TRACE(std::to_string(c.from) + " -> " + std::to_string(c.to));
        const CARET_LINE_ACTION a = CaretLineChange(c.from, c.to);
        EXPECT_EQ(a.kind, c.kind);
        // The line range is compared for DrawLines only; the zeros in the other rows are fillers.
        if (c.kind == K::DrawLines) {
            EXPECT_EQ(a.fromLine, c.drawFrom);
            EXPECT_EQ(a.toLine, c.drawTo);
        }
    }
}

TEST_F(ProgramEditor, PopupItemsFollowTextSelectionClipboardAndMachine) {
    // A default input stands for an empty editor, where no item may be enabled.
    MEMO_POPUP_INPUT empty;
    MEMO_POPUP_STATE s = MemoPopupState(empty);
    EXPECT_FALSE(s.copy || s.cut || s.del || s.paste || s.selectAll || s.saveAs || s.gotoFirst ||
                 s.gotoLast || s.runFromCursor || s.runToCursor || s.compile ||
                 s.gotoLastExecuted || s.search || s.runTimeInfoEnabled);

    MEMO_POPUP_INPUT text;
    text.textLength = 20;
    text.modeNC = true;
    text.showRunTimeInfo = true;
    s = MemoPopupState(text);
    EXPECT_TRUE(s.selectAll && s.saveAs && s.gotoFirst && s.gotoLast);
    EXPECT_TRUE(s.runFromCursor && s.runToCursor && s.compile);
    EXPECT_FALSE(s.copy || s.cut || s.del || s.paste);
    // The last executed line is still at its default here, so there is nothing to go to. It is set
    // to 2 further down.
    EXPECT_FALSE(s.gotoLastExecuted);
    EXPECT_FALSE(s.search); // no search dialog yet
    EXPECT_TRUE(s.runTimeInfoVisible && s.runTimeInfoEnabled);

    struct Busy {
        bool running, emStop, paused;
    };
    // Each row sets one of the three flags, so each alone must block running and compiling. Saving
    // stays possible.
    for (const Busy b : {Busy{true, false, false}, Busy{false, true, false},
                         Busy{false, false, true}}) {
        MEMO_POPUP_INPUT in = text;
        in.programActive = b.running;
        in.emStop = b.emStop;
        in.paused = b.paused;
        const MEMO_POPUP_STATE busy = MemoPopupState(in);
        EXPECT_FALSE(busy.runFromCursor || busy.runToCursor || busy.compile);
        EXPECT_TRUE(busy.saveAs);
    }

    MEMO_POPUP_INPUT more = text;
    more.selectionLength = 3;
    more.clipboardHasText = true;
    more.lastProcessedLine = 2;
    more.searchAvailable = true;
    s = MemoPopupState(more);
    EXPECT_TRUE(s.copy && s.cut && s.del && s.paste && s.gotoLastExecuted && s.search);

    // Two characters of text and default flags: the run time item is neither enabled nor visible.
    MEMO_POPUP_INPUT tiny;
    tiny.textLength = 2;
    EXPECT_FALSE(MemoPopupState(tiny).runTimeInfoEnabled);
    EXPECT_FALSE(MemoPopupState(tiny).runTimeInfoVisible);
}

TEST_F(ProgramEditor, MDIEnterAndRunFromOtherWindowsRefuseABusyMachine) {
    struct Case {
        bool running, jogging, homing;
        int32_t queued;
        bool accepted;
    };
    // One queued command is still accepted, three are not. A running program, jogging or homing
    // each refuse the line even with an empty queue.
    for (const Case c : {Case{false, false, false, 0, true}, Case{false, false, false, 1, true},
                         Case{false, false, false, 3, false}, Case{true, false, false, 0, false},
                         Case{false, true, false, 0, false}, Case{false, false, true, 0, false}}) {
        EXPECT_EQ(MDIEnterAccepted(c.running, c.jogging, c.homing, c.queued), c.accepted)
            << c.running << c.jogging << c.homing << " queued " << c.queued;
    }
    // The arguments are paused, e-stop, window present and Run enabled. Each of the next four
    // lines turns one of them the wrong way, and that alone must refuse the run.
    EXPECT_TRUE(CanRunG0(false, false, true, true));
    EXPECT_FALSE(CanRunG0(true, false, true, true));  // paused
    EXPECT_FALSE(CanRunG0(false, true, true, true));  // e-stop
    EXPECT_FALSE(CanRunG0(false, false, false, true)); // no window
    EXPECT_FALSE(CanRunG0(false, false, true, false)); // Run disabled

    // The line is cut at 255 bytes, never inside a character.
    EXPECT_EQ(MDILineText("G0 X1"), "G0 X1");
    const std::string longAscii(300, 'X');
    EXPECT_EQ(MDILineText(longAscii).size(), 255u);
    // 254 letters and two umlauts of two bytes make 258 bytes. A cut at 255 would fall between C3
    // and BC, so the whole character goes and 254 bytes remain.
    std::string umlauts(254, 'X');
    umlauts += "\xC3\xBC\xC3\xBC";
    EXPECT_EQ(MDILineText(umlauts), std::string(254, 'X'));
}

TEST_F(ProgramEditor, TheBalloonGivesThePathInTheDisplayUnit) {
    fShowGCodeRunTimeInfo = true;
    TGCode program(nullptr);
    ASSERT_TRUE(program.Process("G20\r\nG0 X0 Y0 Z0.1\r\nG1 Z-0.01 F10\r\nG1 X1 F20\r\n"
                                "G1 Y1\r\nG0 Z0.1\r\nM2\r\n"));
    ASSERT_TRUE(program.fTimeValid);
    // The expected texts are built from the program's own path length in inches. The test
    // therefore checks the unit and the format, not the length itself.
    const double inches = program.path_feed;
    char mm[64], in[64];
    std::snprintf(mm, sizeof mm, "Tool paths: %.3f mm (#", inches * 25.4);
    std::snprintf(in, sizeof in, "Tool paths: %.3f\" (#", inches);
    const std::string metric = RunTimeInfoText(program, true);
    const std::string imperial = RunTimeInfoText(program, false);
    EXPECT_NE(metric.find(mm), std::string::npos) << metric;
    EXPECT_NE(imperial.find(in), std::string::npos) << imperial;
    // Rounds to whole seconds with halves going up: 12.5 gives 13.
    const int seconds = static_cast<int>(std::floor(program.duration_sec + 0.5));
    EXPECT_NE(metric.find("(" + std::to_string(seconds) + "s)"), std::string::npos) << metric;
    // A result of 0 from rfind with start 0 means that the text begins with these words.
    EXPECT_EQ(metric.rfind("Run time: ", 0), 0u) << metric;

    // A program without moves gives an empty text.
    TGCode nothing(nullptr);
    nothing.Process("( only a comment )\r\n");
    EXPECT_EQ(RunTimeInfoText(nothing, true), "");
}

TEST_F(ProgramEditor, FirstPointIsTheFirstWithBothXAndYSet) {
    TGCode program(nullptr);
    ASSERT_TRUE(program.Process("G20\r\nG0 Z0.1\r\nG0 X0 Y1\r\nG1 X0.5 Y0.25 Z-0.1 F10\r\n"
                                "G1 X1 Y1\r\n"));
    int32_t x = -1, y = -1, z = -1;
    ASSERT_TRUE(GetFirstGcodeXYZ(&program, x, y, z));
    // Coordinates come back in ten-thousandths of an inch, so 0.5 is 5000 and -0.1 is -1000. The
    // earlier point X0 Y1 was passed over because its X is 0.
    EXPECT_EQ(x, 5000);
    EXPECT_EQ(y, 2500);
    EXPECT_EQ(z, -1000);

    // Each point has a zero in X or Y, so none qualifies and the call reports failure, as it does
    // for a null program.
    TGCode onAxis(nullptr);
    onAxis.Process("G20\r\nG0 X0 Y1\r\nG1 X1 Y0 F10\r\n");
    EXPECT_FALSE(GetFirstGcodeXYZ(&onAxis, x, y, z));
    EXPECT_FALSE(GetFirstGcodeXYZ(nullptr, x, y, z));
}

TEST_F(ProgramEditor, AnImportedFileBecomesAProgramObjectAtItsMinimum) {
    int centred = 0;
    // The hook's lambda captures nothing, so it reaches the local counter through this static
    // pointer. Only calls with mode 8 are counted.
    static int* centredAt = nullptr;
    centredAt = &centred;
    ObjectLoaderHooks().CenterObjects = [](int mode, bool, CNCObjGroup*, CNCObj*) {
        if (mode == 8)
            ++*centredAt;
    };
    std::string why;
    CNCObj* obj = nullptr;
    ASSERT_TRUE(ImportGCodeProgram(Fixture("isolation.ngc").c_str(), &why, &obj)) << why;
    ASSERT_NE(obj, nullptr);
    EXPECT_EQ(cncObjs_Items, 1);
    EXPECT_EQ(obj->ObjectType, 4);
    EXPECT_EQ(obj->Layer, 0);
    EXPECT_EQ(centred, 1);
    ASSERT_NE(obj->Content, nullptr);
    const TGCode* program = obj->Content->GCode;
    ASSERT_NE(program, nullptr);
    // The feed moves span X 0.5 .. 1.25 (the full circle round 1.25, 0.5);
    // mirrored about the 8-inch line, Y 0.5 .. 0.9 becomes 7.1 .. 7.5.
    EXPECT_NEAR(program->MinX, 0.5, 1e-9);
    EXPECT_NEAR(program->MaxY, 8 - 0.45, 1e-9);
    // The position is the program's minimum in desk units: 0.5 inch at 1000 DPI is 500.
    EXPECT_DOUBLE_EQ(obj->PosX, program->MinX * 1000);
    EXPECT_DOUBLE_EQ(obj->PosY, program->MinY * 1000);
    // The offset is the negative of the position, -500 for X, so the drawing starts at the
    // object's own origin and the position moves it back into place.
    EXPECT_DOUBLE_EQ(obj->Content->Vector1->OffsetX, -program->MinX * 1000);
    EXPECT_DOUBLE_EQ(obj->Content->Vector1->OffsetY, -program->MinY * 1000);
    // The size in desk units depends on the DPI, so the object gets the display data before its
    // width and height are read.
    obj->SetDIS(&::DIS);
    EXPECT_EQ(obj->GetWidth(), std::lround((program->MaxX - program->MinX) * 1000));
    EXPECT_EQ(obj->GetHeight(), std::lround((program->MaxY - program->MinY) * 1000));
    // The static outlives the local counter and must not keep pointing at it.
    centredAt = nullptr;
}

TEST_F(ProgramEditor, AFileThatCannotBeReadOrStopsWithAnErrorAddsNothing) {
    struct Case {
        std::string path;
        std::string says;
    };
    // Each row names the file and a part of the message expected for it. The binary text is built
    // with an explicit length of 20, because a plain C string would end at its first zero byte.
    const Case cases[] = {
        // An unknown G code on line 4: the route program would cut only part.
        {Write("bad4.ngc", "G20\nG0 X1 Y1\nG1 X2 Y1 F10\nG77 X3\nG1 X3 Y3\nM2\n"),
         "bad4.ngc line 4: Error G"},
        {Write("binary.g", std::string("\x7f" "ELF\x02\x01\x01\0\0\0\0\0\0\0\0\0\x03\0>\0", 20)),
         "binary.g line"},
        {(dir_ / "missing.g").string(), "missing.g: the file cannot be read"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        std::string why;
        EXPECT_FALSE(ImportGCodeProgram(c.path.c_str(), &why));
        EXPECT_NE(why.find(c.says), std::string::npos) << why;
        // A refused import must leave no half-made object on the desk, so the count stays 0
        // through all rows.
        EXPECT_EQ(cncObjs_Items, 0);
    }
}

TEST_F(ProgramEditor, TheActiveProgramIsTheStoredProgramOfTheSelectedKind) {
    // sizeof counts the closing zero, so the heap copy is a complete C string.
    const char text[] = "G20\nM2\n";
    auto* heap = static_cast<char*>(__farmalloc(sizeof text));
    std::memcpy(heap, text, sizeof text);
    ASSERT_TRUE(StoreProgram(4, heap, {}));
    // CurrentCNCProcess is global and is put back after the loop.
    const uint32_t saved = CurrentCNCProcess;
    struct Case {
        uint32_t code;
        const char* expected;
    };
    // 4 holds the program; 8 has no program yet; 3 is no single kind; 0 is
    // no selection.
    for (const Case c : {Case{4, text}, Case{8, nullptr}, Case{3, nullptr}, Case{0, nullptr}}) {
        SCOPED_TRACE(c.code);
        CurrentCNCProcess = c.code;
        const char* active = GetActiveGCodeProgram();
        if (c.expected)
            EXPECT_STREQ(active, c.expected);
        else
            EXPECT_EQ(active, nullptr);
    }
    CurrentCNCProcess = saved;
    FreeCNCPrograms();
}

TEST_F(ProgramEditor, ALinesCommentIsKeptUnlessAToolChangeIsPending) {
    ClearGCodeComment();
    const std::string longComment = "(" + std::string(300, 'c') + ")";
    struct Case {
        std::string line;
        int32_t toolChange;
        std::string kept;    // the last comment afterwards
        bool returnsComment; // else the end of the line
    };
    // The row order matters: the second line has no comment and must empty the one kept from the
    // first. A kept comment runs from the bracket to the end of the line, so "Y2" stays, and it is
    // cut at 256 bytes.
    const Case cases[] = {
        {"G1 X1 (cut 0.3 mm) Y2", 0, "(cut 0.3 mm) Y2", true},
        {"G1 X2", 0, "", false},
        {"T2 M6 (second tool)", 1, "", false},
        {"G0 Z1 " + longComment, 0, longComment.substr(0, 256), true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        // A pending tool change, value 1 in the third row, makes the call ignore the comment and
        // return the end of the line.
        CNCMachine_ToolChangeInProgress.store(c.toolChange);
        const char* got = CheckForGCodeComment(c.line.c_str());
        EXPECT_EQ(LastGCodeComment(), c.kept);
        if (c.returnsComment)
            EXPECT_EQ(std::string(got), c.kept);
        else
            EXPECT_EQ(got, c.line.c_str() + c.line.size());
    }
    CNCMachine_ToolChangeInProgress.store(0);
    ClearGCodeComment();
}

TEST_F(ProgramEditor, TheRemoteMachineCommandsStartNothingAndThePositionWaitEnds) {
    // These commands report false and leave no threaded command active, while
    // ManualDispenserControl reports true.
    EXPECT_FALSE(ThreadedGotoXYZ(1, 2, 3));
    EXPECT_FALSE(ThreadedFINDHOLE());
    EXPECT_FALSE(ExecuteThreadedCommand(1));
    EXPECT_FALSE(IsThreadedCommandActive());
    EXPECT_EQ(GetNumberFiducialHoles(), 0);
    EXPECT_TRUE(ManualDispenserControl(1));

    // Where the controller reports the machine.
    UpdatePositionFromController();
    const int32_t x = CurX.load(), y = CurY.load();
    // The target equals the reported position, so the wait succeeds.
    EXPECT_TRUE(WaitUntilPositionXY(x, y));
    // Never reached: the wait gives up after 15 s of the (manual) clock.
    const uint64_t start = platform::NowMs();
    EXPECT_FALSE(WaitUntilPositionXY(x + 1, y));
    EXPECT_GE(platform::NowMs() - start, 15000u);
    // The upper bound leaves 100 ms for the last waiting step beyond the limit.
    EXPECT_LT(platform::NowMs() - start, 15100u);
    // An emergency stop ends it at once.
    EmStop.store(true);
    const uint64_t stopped = platform::NowMs();
    EXPECT_FALSE(WaitUntilPositionXY(x + 1, y));
    EXPECT_LT(platform::NowMs() - stopped, 10u);
    // The flag is global, so it is cleared for the tests that follow.
    EmStop.store(false);
}

} // namespace
} // namespace meridal::test

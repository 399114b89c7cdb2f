// The G-code panel offscreen: what the editor shows, what caret moves draw,
// runs from and to the caret on the simulator, the MDI line, the balloon,
// open and save, and the panel inside the real main window.

// Before any Qt header: the ring buffer has a member that Qt's "slots" keyword would eat.
#include "foundation/FIFO.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QImage>
#include <QComboBox>
#include <QLineEdit>
#include <QMenu>
#include <QPlainTextEdit>
#include <QScrollBar>
#include <QTest>
#include <QTextBlock>
#include <QToolButton>

#include "foundation/ui/TextViewer.h"
#include "geometry/CNCVector.h"
#include "interpreter/GCodeProgram.h"
#include "machine/MachinePanel.h"
#include "machine/ProgramEditor.h"
#include "desk/DeskMouse.h"
#include "machine/ProgramThread.h"
#include "machine/SpindlePath.h"
#include "machine/ui/MachineWindow.h"
#include "mainwindow/entry/window/MachineWindowBindings.h"
#include "machine/ui/PanelGCode.h"
#include "machine/ui/PanelNC.h"
#include "mainwindow/FormCNC.h"
#include "mainwindow/FormPaint.h"
#include "appcore/HandOver.h"
#include "appcore/ModuleHooks.h"
#include "appcore/Priority.h"
#include "appcore/SettingsRows.h"
#include "appcore/UiStateProvider.h"
#include "desk/DeskPaint.h"
#include "mainwindow/entry/window/EditorBindings.h"
#include "gcodegen/ProgramSet.h"
#include "project/CNCObj.h"
#include "project/ImportCommands.h"
#include "project/ProjectCommands.h"
#include "tests/foundation/FilesSandbox.h"
#include "tests/machine/ProgramRunUtil.h"

namespace {

// Gives the process its single QApplication, reusing one that is already there. It must be called
// before a widget is built, and its static arguments have to last as long as the application does.
QApplication* App() {
    static int argc = 1;
    static char name[] = "machine_ui_tests";
    static char* argv[] = {name, nullptr};
    static QApplication* app = qobject_cast<QApplication*>(QCoreApplication::instance())
                                   ? qobject_cast<QApplication*>(QCoreApplication::instance())
                                   : new QApplication(argc, argv);
    return app;
}

// Ten lines, each a feed to its own X (0.1 inch per line), so the simulator's
// final X tells the last line that ran.
std::string TenLines() {
    std::string text = "G20 G90\r\nG1 Z-0.01 F30\r\n";
    for (int i = 2; i < 10; ++i)
        text += "G1 X" + std::to_string(i) + ".0 Y0.5\r\n";
    return text;
}

// Collects what the panel asks of the desk and the user, so a test can check the calls without a
// main window or real dialogs.
struct Recorder {
    std::vector<std::array<int32_t, 3>> drawn; // from, to, mode
    int repaints = 0;
    std::vector<std::string> balloons, boxes, opened;
};

// Connects the panel's hooks to a recorder. The lambdas keep a reference to it, so the recorder
// must outlive the panel. The fixture ensures that by deleting the panel in TearDown, while its
// member rec still exists.
void Wire(TPanelGCode& p, Recorder& r) {
    p.hooks.drawLines = [&r](int32_t from, int32_t to, int32_t mode) {
        r.drawn.push_back({from, to, mode});
    };
    p.hooks.repaintDesk = [&r] { ++r.repaints; };
    p.hooks.balloon = [&r](const std::string& t) { r.balloons.push_back(t); };
    p.hooks.errorBox = [&r](const std::string& t, const std::string& c) {
        // The caption comes first in the stored string and the text after the bar, the reverse of
        // the parameter order.
        r.boxes.push_back(c + " | " + t);
    };
    p.hooks.openDocument = [&r](const std::string& path) { r.opened.push_back(path); };
}

// The X of the last straight feed the last run executed, inches.
double LastFeedX() {
    // Stays -1 when there are no records or no straight feed among them, a value that no feed in
    // these tests has.
    double x = -1;
    // Holding the shared pointer keeps this record list alive during the loop, even if another run
    // replaces the current one.
    const std::shared_ptr<Tarray> records = meridal::GetArrayProcessedGCodes();
    for (int32_t i = 0; records && i < records->count; ++i) {
        CMD_MERID_PARAMS_STRUCT r;
        if (records->GetFromIndex(i, &r) && r.code == meridal::kCodeStraightFeed)
            x = r.value[0];
    }
    return x;
}

int FeedCount() {
    int n = 0;
    const std::shared_ptr<Tarray> records = meridal::GetArrayProcessedGCodes();
    for (int32_t i = 0; records && i < records->count; ++i) {
        CMD_MERID_PARAMS_STRUCT r;
        if (records->GetFromIndex(i, &r) && r.code == meridal::kCodeStraightFeed)
            ++n;
    }
    return n;
}

// Sets the caret to the start of a line counted from 0. Setting the cursor triggers the panel's
// caret handling just as a user's move would, so drawing or repainting may follow.
void CaretToLine(TPanelGCode& p, int line) {
    QTextCursor c(p.MemoG->document()->findBlockByNumber(line));
    p.MemoG->setTextCursor(c);
}

// Runs a panel of its own on the simulated machine, without a main window. Tests that start a
// program must join its thread before they read the position or the records.
class PanelGCodeTest : public meridal::test::ProgramRunTest {
protected:
    void SetUp() override {
        App();
        ProgramRunTest::SetUp();
        // The last drawn line is shared desk state, so a value from an earlier test would change
        // which lines the first caret move draws.
        meridal::DeskCNCViews().MemoG_EndLine = 0;
        panel = new TPanelGCode(nullptr);
        // Registering the panel lets the FormCNC_ functions, which take no panel argument, reach
        // it.
        SetPanelGCode(panel);
        Wire(*panel, rec);
    }
    // The panel goes first, while the recorder and the machine it uses still exist. The units and
    // the file chooser are process-wide and are put back for the next test.
    void TearDown() override {
        delete panel;
        SetPanelGCode(nullptr);
        ModeUnits = 0;
        meridal::GetProjectCommandHooks().chooser = nullptr;
        ProgramRunTest::TearDown();
    }
    TPanelGCode* panel = nullptr;
    Recorder rec;
    meridal::test::FilesSandbox box;
};

TEST_F(PanelGCodeTest, AProgramPutIntoTheEditorIsShownCompiledAndDrawnWhole) {
    // The doubled carriage returns before each newline must count as one line break and not
    // produce blank lines.
    panel->SetMemoG("G20\r\r\nG0 X1 Y1\r\r\nG1 X2 F10\r\n");
    EXPECT_EQ(panel->MemoG->toPlainText().toStdString(), "G20\nG0 X1 Y1\nG1 X2 F10\n");
    ASSERT_NE(panel->GCodeRun, nullptr);
    EXPECT_GT(panel->GCodeRun->Records->count, 0);
    EXPECT_TRUE(panel->TntSpeedButtonDrawGCode2->isChecked());
    EXPECT_TRUE(panel->TntSpeedButtonDrawGCode3->isChecked());
    EXPECT_TRUE(meridal::DeskCNCViews().DrawAll);
    // The button is enabled only while the text differs from the compiled program. SetMemoG has
    // just compiled, so there is nothing to redo.
    EXPECT_FALSE(panel->TntSpeedButtonRedrawGCode->isEnabled());
    EXPECT_FALSE(panel->MemoG->document()->isModified());
    // An edit asks for a compile again.
    panel->MemoG->appendPlainText("G1 Y2");
    EXPECT_TRUE(panel->TntSpeedButtonRedrawGCode->isEnabled());
    panel->TntSpeedButtonRedrawGCode->click();
    EXPECT_FALSE(panel->TntSpeedButtonRedrawGCode->isEnabled());

    // A program of 100,000 lines is shown line for line.
    std::string big;
    for (int i = 0; i < 100000; ++i)
        big += "G1 X" + std::to_string(i % 7) + "\r\n";
    panel->SetMemoG(big.c_str());
    EXPECT_EQ(panel->MemoG->document()->blockCount(), 100001); // the last line is empty
    EXPECT_EQ(panel->GCodeRun->LineIndex->count, 100000);
}

TEST_F(PanelGCodeTest, CaretMovesDrawThePassedLinesAndMovingUpRepaints) {
    panel->SetMemoG(TenLines().c_str());
    // Loading the text and this first move already cause drawing, so the recorder is emptied
    // afterwards and the next move is measured alone.
    CaretToLine(*panel, 3);
    rec.drawn.clear();
    rec.repaints = 0;
    CaretToLine(*panel, 10);
    ASSERT_EQ(rec.drawn.size(), 1u);
    // The range starts at the old caret line, 3, and ends at the new one, 10. Only the lines
    // passed by the caret are drawn, without a repaint of the desk.
    EXPECT_EQ(rec.drawn[0], (std::array<int32_t, 3>{3, 10, 1}));
    EXPECT_EQ(rec.repaints, 0);
    EXPECT_EQ(meridal::DeskCNCViews().MemoG_EndLine, 10);
    // Going up has to take lines away, which drawing more cannot do. Hence one repaint and no new
    // draw call.
    CaretToLine(*panel, 2);
    EXPECT_EQ(rec.drawn.size(), 1u);
    EXPECT_EQ(rec.repaints, 1);

    // The popup's items follow the text and the caret.
    panel->TntPopupMenuMemoGPopup();
    auto item = [this](const char* name) {
        // Items are found by object name and not by their shown text, so renaming an action breaks
        // the lookup and the null result is then used.
        return panel->TntPopupMenuMemoG->findChild<QAction*>(QLatin1String(name));
    };
    EXPECT_TRUE(item("RuntoCursor1")->isEnabled());
    EXPECT_FALSE(item("Copy1")->isEnabled());
    EXPECT_FALSE(item("Search1")->isEnabled());
    // The stop flag blocks running but must not keep the user from saving the text.
    EmStop = true;
    panel->TntPopupMenuMemoGPopup();
    EXPECT_FALSE(item("RuntoCursor1")->isEnabled());
    EXPECT_TRUE(item("SaveAs1")->isEnabled());

    // In CNC mode "Search ..." searches the editor's text.
    panel->hooks.modeNC = [] { return true; };
    panel->TntPopupMenuMemoGPopup();
    ASSERT_TRUE(item("Search1")->isEnabled());
    item("Search1")->trigger();
    ASSERT_NE(FormTextSearch, nullptr);
    FormTextSearch->EditTextSearch->setText("X7.0");
    EXPECT_TRUE(FormTextSearch->SearchNext());
    EXPECT_EQ(panel->MemoG->textCursor().selectedText(), QString("X7.0"));
    EXPECT_EQ(panel->MemoG->textCursor().blockNumber(), 7);
    // The search window works on this panel's editor, so it is closed before TearDown deletes the
    // panel.
    CloseTextSearch();
}

TEST_F(PanelGCodeTest, RunToCursorRunsThroughTheNextLineAndRunFromTheTopRunsAll) {
    panel->SetMemoG(TenLines().c_str());
    CaretToLine(*panel, 4);
    panel->RuntoCursor1Click();
    // The program runs in its own thread. Joining it makes the last processed line and the records
    // final before they are read.
    meridal::JoinProgramThread();
    // Line 5 is "G1 X5.0": lines 0..5 ran.
    EXPECT_EQ(LastProcessed_GLine.load(), 5);
    EXPECT_DOUBLE_EQ(LastFeedX(), 5.0);

    CaretToLine(*panel, 0);
    panel->RunfromLine1Click();
    meridal::JoinProgramThread();
    EXPECT_EQ(LastProcessed_GLine.load(), 9);
    EXPECT_DOUBLE_EQ(LastFeedX(), 9.0);
    // No skip mode: the first lines ran too.
    EXPECT_EQ(FeedCount(), 9);
}

TEST_F(PanelGCodeTest, EnterInTheMDILineRunsItOnlyOnAnIdleMachine) {
    // Three commands queued: Enter does nothing.
    CNCfifo_Position = 3;
    panel->EditMDI->setText("G0 X0.25");
    // Return and the keypad's Enter are different keys in Qt. The refused attempts use the first
    // and the accepted one the second, so both reach the handler.
    QTest::keyClick(panel->EditMDI, Qt::Key_Return);
    EXPECT_FALSE(fMDICommand.load());
    EXPECT_TRUE(panel->EditMDI->isEnabled());
    // The queue is emptied again so that the next refusal can come only from the empty text.
    CNCfifo_Position = 0;
    // Empty: nothing.
    panel->EditMDI->clear();
    QTest::keyClick(panel->EditMDI, Qt::Key_Return);
    EXPECT_FALSE(fMDICommand.load());
    EXPECT_TRUE(panel->EditMDI->isEnabled());

    panel->EditMDI->setText("G20 G0 X0.25");
    QTest::keyClick(panel->EditMDI, Qt::Key_Enter);
    // The line is locked as soon as the command is accepted, before the thread has finished, so a
    // second Enter cannot start another one.
    EXPECT_FALSE(panel->EditMDI->isEnabled());
    meridal::JoinProgramThread();
    // The simulator counts 10000 steps per inch: 0.25 inch gives 2500, and the 0.5 inch further
    // below gives 5000.
    EXPECT_EQ(SimPosition()[0], 2500);
    EXPECT_FALSE(fMDICommand.load());

    // Refused while another MDI text or a program is active.
    fMDICommand = true;
    // With the flag set by hand, as if another MDI text were running, the call must return false
    // without starting anything.
    EXPECT_FALSE(panel->MDICommand("G0 X0"));
    fMDICommand = false;
    EXPECT_TRUE(FormCNC_MDICommand("G20 G0 X0.5"));
    meridal::JoinProgramThread();
    EXPECT_EQ(SimPosition()[0], 5000);
}

TEST_F(PanelGCodeTest, RunFromOtherWindowsIsRefusedWhenPausedOrStopped) {
    panel->SetMemoG(TenLines().c_str());
    // Each reason for refusal is set and taken back by itself, so each refusal has a single cause.
    // The last call then proves that the same program does run once neither holds.
    Paused = true;
    EXPECT_FALSE(FormCNC_RunG0());
    Paused = false;
    EmStop = true;
    EXPECT_FALSE(FormCNC_RunG0());
    EmStop = false;
    fDisableAutoHomeZ = true;
    EXPECT_TRUE(FormCNC_RunG0());
    meridal::JoinProgramThread();
    // Cleared only after the thread has ended, so the setting does not change under a running
    // program.
    fDisableAutoHomeZ = false;
    EXPECT_DOUBLE_EQ(LastFeedX(), 9.0);
}

TEST_F(PanelGCodeTest, TheBalloonShowsMillimetresInMetricDisplay) {
    fShowGCodeRunTimeInfo = true;
    ModeUnits = 1;
    panel->SetMemoG("G20\r\nG1 Z-0.01 F10\r\nG1 X1\r\n");
    ASSERT_FALSE(rec.balloons.empty());
    char expected[64];
    // The expected text is built from the panel's own path length, so this checks the conversion
    // and the three decimals, not the length itself. One inch would read "25.400 mm".
    std::snprintf(expected, sizeof expected, "%.3f mm", panel->GCodeRun->path_feed * 25.4);
    EXPECT_NE(rec.balloons.back().find(expected), std::string::npos) << rec.balloons.back();
}

TEST_F(PanelGCodeTest, AFileThatCannotBeOpenedLeavesTheEditorAndSaysSo) {
    panel->SetMemoG("G20\r\nG0 X1\r\n");
    const std::string before = panel->MemoG->toPlainText().toStdString();
    const std::filesystem::path dir = std::filesystem::temp_directory_path() / "meridal-panelg";
    std::filesystem::create_directories(dir);
    const std::string binary = (dir / "tool.bin").string();
    // The literal is split after \x7f because the following E is itself a hex digit and would be
    // read as part of the escape. The length 7 is given because the text contains zero bytes, at
    // which the string would otherwise end.
    std::ofstream(binary, std::ios::binary) << std::string("\x7f" "ELF\0\0\x01", 7);
    for (const std::string& path : {(dir / "missing.g").string(), binary}) {
        // Emptied for each path, so exactly one box per failed attempt is required.
        rec.boxes.clear();
        EXPECT_FALSE(panel->OpenIntoEditor(path));
        EXPECT_EQ(panel->MemoG->toPlainText().toStdString(), before);
        ASSERT_EQ(rec.boxes.size(), 1u);
        EXPECT_NE(rec.boxes[0].find(path), std::string::npos) << rec.boxes[0];
    }

    // A readable file replaces the program and counts as modified.
    const std::string good = (dir / "good.G").string();
    std::ofstream(good, std::ios::binary) << "G20\r\nG1 X3 F10\r\n";
    // Takes the place of the file dialog: it checks what the panel asks for, hands back the
    // prepared file and returns true as a confirmed dialog would.
    meridal::GetProjectCommandHooks().chooser = [good](const meridal::FileChooserRequest& r,
                                                       std::vector<std::string>& chosen) {
        EXPECT_EQ(r.defaultExt, "G");
        EXPECT_EQ(r.patterns, (std::vector<std::string>{"*.GNC", "*.NC", "*.G"}));
        chosen = {good};
        return true;
    };
    panel->TntSpeedButtonOpenG2->click();
    EXPECT_EQ(panel->MemoG->toPlainText().toStdString(), "G20\nG1 X3 F10\n");
    // SetMemoG leaves the document unmodified, but a file opened by the user must count as a
    // change to the current program.
    EXPECT_TRUE(panel->MemoG->document()->isModified());
    // Only the folder is remembered for the next dialog, without the file name.
    EXPECT_EQ(std::string(szOpenFilePathG), dir.string());
    std::filesystem::remove_all(dir);
}

TEST_F(PanelGCodeTest, SavingWritesCRLFAndShowsTheFileOrTheWriteError) {
    panel->SetMemoG("G20\nG0 X1\n");
    const std::filesystem::path dir = std::filesystem::temp_directory_path() / "meridal-saveg";
    std::filesystem::create_directories(dir);
    const std::string path = (dir / "out.G").string();
    ASSERT_TRUE(panel->SaveEditorAs(path));
    // Binary mode keeps the carriage returns, which a text-mode read could drop on some platforms,
    // hiding what this test looks for.
    std::ifstream in(path, std::ios::binary);
    std::stringstream bytes;
    bytes << in.rdbuf();
    EXPECT_EQ(bytes.str(), "G20\r\nG0 X1\r\n");
    // The file is shown, never run.
    EXPECT_EQ(rec.opened, (std::vector<std::string>{path}));

    const std::string nowhere = (dir / "no" / "such" / "out.G").string();
    // The parent folders do not exist, so the file cannot be created. That gives one error box,
    // and the count of opened files stays at the 1 from the first save.
    EXPECT_FALSE(panel->SaveEditorAs(nowhere));
    ASSERT_EQ(rec.boxes.size(), 1u);
    // The path is passed as the caption of the box and the message as its text.
    EXPECT_EQ(rec.boxes[0], nowhere + " | Meridal -> Write error!");
    EXPECT_EQ(rec.opened.size(), 1u);
    std::filesystem::remove_all(dir);
}

TEST_F(PanelGCodeTest, AProgramRunFillsTheSpindlePathAndClearKeepsQueuedPoints) {
    // The program thread fills this ring through the hook, and the test empties it after joining.
    // The hook refers to the local ring, so it is removed at the end before the ring is destroyed.
    TFIFOClass ring(sizeof(PIXEL_3D), 65536, true);
    meridal::GetMachineHooks().spindlePathPoint = [&ring](int32_t x, int32_t y, int32_t z,
                                                          int32_t) {
        AddPixel3D(&ring, x, y, z);
    };
    // Points left by an earlier test would otherwise be counted with this path.
    FreePixel3D();
    fDisableAutoHomeZ = true;
    panel->SetMemoG(TenLines().c_str());
    panel->TntSpeedButtonRunG0->click();
    meridal::JoinProgramThread();
    fDisableAutoHomeZ = false;
    EXPECT_EQ(LastProcessed_GLine.load(), 9);
    // The end of a program takes the spindle up and to the park point.
    EXPECT_EQ(SimPosition()[0], -10000);
    // At 10000 steps per inch the expected X of -10000 is one inch to the negative side, with Y at
    // 0. It differs from the last feed, X9.0, so the move to the park point is really seen.
    EXPECT_EQ(SimPosition()[1], 0);
    // Moves the queued points into the list that is drawn, dropping those in the middle of a
    // straight move.
    ASSERT_TRUE(Process_Pixel3D(&ring));
    ASSERT_GT(Pixel3DItems, 1);
    // Straight moves keep two points however many reports they gave.
    EXPECT_LT(Pixel3DItems, Pixel3DItemsTotal);
    // However many points were merged, the last one must be the spindle's final position, or the
    // drawn path would end short of it.
    const PIXEL_3D last = ptPixel3D[Pixel3DItems - 1];
    EXPECT_EQ(last.X, SimPosition()[0]);
    EXPECT_EQ(last.Y, SimPosition()[1]);

    // Queues a point before the click. Clearing empties the drawn list but not the ring, so this
    // point survives and is the only one after the next processing.
    AddPixel3D(&ring, 1, 2, 3);
    panel->TntSpeedButtonClearRawData->click();
    EXPECT_EQ(Pixel3DItems, 0);
    EXPECT_EQ(ring.Count(), 1);
    Process_Pixel3D(&ring);
    EXPECT_EQ(Pixel3DItems, 1);
    meridal::GetMachineHooks().spindlePathPoint = nullptr;
    FreePixel3D();
}

} // namespace

namespace {

// The panel in the real main window, with the program list, the menu
// commands and the import.
class EditorInWindowTest : public ::testing::Test {
protected:
    // The hook tables are emptied before the installs fill them. The other way round would throw
    // away what was just installed. The window itself is left to the tests.
    EditorInWindowTest() {
        App();
        InstallLockCNC();
        Initialize_Lock_Q710();
        meridal::ResetSettingsRows();
        meridal::GetModuleHooks() = {};
        meridal::GetMachinePanelHooks() = {};
        meridal::ResetHandOver();
        // The replaced calls report success without touching the real priority of the test process
        // or its threads.
        meridal::GetPrioritySystem().setProcessNice = [](int) { return true; };
        meridal::GetPrioritySystem().setThreadNice = [](int) { return true; };
        meridal::GetUiStateProvider() = {};
        meridal::InstallMachineWindow();
        meridal::InstallMachineWindowBindings();
        meridal::InstallEditorBindings();
        InstallCNCObjs();
        fModeNC = 0;
        EmStop = false;
    }
    ~EditorInWindowTest() override {
        // The window goes first, while the objects and hooks its destruction may reach still
        // exist. A test that never created it leaves a null pointer, which delete accepts.
        delete form;
        UnInstallCNCObjs();
        meridal::GetMachinePanel().Reset();
        meridal::GetModuleHooks() = {};
        meridal::GetMachinePanelHooks() = {};
        meridal::ProgramSetHooks() = {};
        meridal::GetImportCommandHooks() = {};
        meridal::GetProgramThreadHooks() = {};
        meridal::GetProjectCommandHooks().chooser = nullptr;
        meridal::GetPrioritySystem() = {};
        meridal::GetUiStateProvider() = {};
        meridal::ResetSettingsRows();
        fModeNC = 0;
    }
    meridal::test::FilesSandbox box;
    TFormCNC* form = nullptr;
};

TEST_F(EditorInWindowTest, TheEditorSitsUnderTheProgramListAndTheMenuReachesIt) {
    // Building the main window also creates the program list and the editor, so both lookups below
    // work only after this line.
    form = new TFormCNC;
    TPanelNC* nc = meridal::GetPanelNC();
    TPanelGCode* editor = GetPanelGCode();
    ASSERT_NE(nc, nullptr);
    ASSERT_NE(editor, nullptr);
    EXPECT_EQ(editor->parentWidget(), nc->PanelNC_R);

    // Choosing a program puts it into the editor; the desk's program views
    // and the first-point walk read the compiled program.
    meridal::ProgramSetHooks().setMemoG("G20\r\nG0 X0.5 Y0.25\r\nG1 X1 F10\r\n");
    EXPECT_EQ(editor->MemoG->toPlainText().toStdString(), "G20\nG0 X0.5 Y0.25\nG1 X1 F10\n");
    EXPECT_FALSE(meridal::ProgramSetHooks().isMemoModified());
    int records = 0;
    // The callback counts and then returns false through the comma operator, which lets the walk
    // go on. Returning true would end it early and the count would fall short of all records.
    EXPECT_TRUE(meridal::GetMachinePanelHooks().forEachProgramRecord(
        [&records](const CMD_MERID_PARAMS_STRUCT&) { return ++records, false; }));
    EXPECT_EQ(records, editor->GCodeRun->Records->count);
    int result = -1;
    EXPECT_TRUE(meridal::GetMachinePanel().RunHomeZ(result));

    // Stop moves the caret to the line being run.
    meridal::GetProgramThreadHooks().caretToLine(2);
    EXPECT_EQ(editor->MemoG->textCursor().selectionEnd(),
              editor->MemoG->document()->findBlockByNumber(2).position());

    // Run and Stop of the menu do nothing outside CNC mode.
    EXPECT_TRUE(meridal::IsMenuCommandRegistered("RunG01"));
    EXPECT_TRUE(meridal::IsMenuCommandRegistered("Stop1"));
    // The mode is still the 0 set by the constructor, so the registered command runs but must not
    // start a program.
    meridal::RunMenuCommand("RunG01");
    EXPECT_FALSE(IsGProgramActive());

    // "Import G code ..." makes a program object from the chosen file.
    std::string path = TEST_DATA_DIR;
    // Replaces the last component of the data folder's path: "/a/data" becomes
    // "/a/machine/isolation.ngc".
    path = path.substr(0, path.rfind('/')) + "/machine/isolation.ngc";
    ASSERT_TRUE(std::filesystem::exists(path)) << path;
    meridal::GetProjectCommandHooks().chooser = [path](const meridal::FileChooserRequest&,
                                                       std::vector<std::string>& chosen) {
        chosen = {path};
        return true;
    };
    meridal::RunMenuCommand("ImportGcode1");
    // The import adds a project object of its own and does not go into the editor.
    ASSERT_EQ(cncObjs_Items, 1);
    EXPECT_EQ(lpCNCObjs[0]->ObjectType, 4);
}

TEST_F(EditorInWindowTest, OfferedCommandsAnswerForTheEditorAndTheDesk) {
    form = new TFormCNC;
    TPanelGCode* editor = GetPanelGCode();
    ASSERT_NE(editor, nullptr);

    // The compiled program: ready only with records; freeing tells the desk.
    editor->SetMemoG("G20\r\nG0 X0.5 Y0.25\r\nG1 X1 F10\r\n");
    EXPECT_TRUE(editor->IsGCodeRunReady());
    // A program made of nothing but a comment compiles to no records, so it must not count as
    // ready to run.
    editor->SetMemoG("(nothing to do)\r\n");
    EXPECT_FALSE(editor->IsGCodeRunReady());
    editor->FreeGCodeRun();
    EXPECT_EQ(editor->GCodeRun, nullptr);
    EXPECT_FALSE(editor->IsGCodeRunReady());

    // The clipboard's offers by format number.
    QApplication::clipboard()->setText("G1 X1");
    // The answer repeats the asked format number when the clipboard offers it and is 0 otherwise.
    // Text is offered as both 1 and 13, while 2 and the unknown 99 give 0.
    EXPECT_EQ(editor->CheckClipboardFormats(1), 1);
    EXPECT_EQ(editor->CheckClipboardFormats(13), 13);
    EXPECT_EQ(editor->CheckClipboardFormats(2), 0);
    EXPECT_EQ(editor->CheckClipboardFormats(99), 0);
    QImage dot(1, 1, QImage::Format_RGB32);
    dot.fill(Qt::white);
    QApplication::clipboard()->setImage(dot);
    EXPECT_EQ(editor->CheckClipboardFormats(8), 8);

    // "Scroll In View" follows the offered switch.
    editor->SetScrollInView(true);
    EXPECT_TRUE(meridal::GetMachinePanel().fScrollSpindleInView);
    editor->SetScrollInView(false);
    EXPECT_FALSE(meridal::GetMachinePanel().fScrollSpindleInView);

    // The selected program row gives its code; no row gives 0.
    TPanelNC* nc = meridal::GetPanelNC();
    ASSERT_NE(nc, nullptr);
    // -1 is Qt's index for no selection, which has to give the code 0 and not that of the first
    // row.
    nc->ComboBoxCNCProcess->setCurrentIndex(-1);
    EXPECT_EQ(editor->GetSelectedComboBoxCNCProcess(), 0u);

    // The remote controller's commands do nothing; the drive panels stay hidden.
    for (bool r : {editor->mbRunProgramCNC(), editor->mbSaveProject(), editor->mbDeleteFile(),
                   editor->mbGCodeLoadCNC(), editor->mbCAMON(), editor->mbCAMOFF(),
                   editor->mbXYMoveCNC(), editor->mbCXYMoveCNC(), editor->mbZSafeCNC(),
                   editor->mbAUTOFOCUS(), editor->mbFINDHOLE()})
        EXPECT_FALSE(r);
    // Shown first, so that finding it hidden proves the call did it. isHidden reads the widget's
    // own flag; isVisible would be false here anyway, because the window is never shown.
    form->PanelZeVAvazovData->show();
    editor->Update_ZeVAvazov_Status_Info();
    EXPECT_TRUE(form->PanelZeVAvazovData->isHidden());
    EXPECT_TRUE(form->PanelZeVAvazovDataUser->isHidden());
    editor->FreeArrayTools();
    EXPECT_EQ(editor->ArrayTools, nullptr);
}

TEST_F(EditorInWindowTest, RotatingASelectedProgramTurnsItsRecordsAndForgetsTheSelection) {
    form = new TFormCNC;
    TPanelGCode* editor = GetPanelGCode();
    std::string path = TEST_DATA_DIR;
    path = path.substr(0, path.rfind('/')) + "/machine/isolation.ngc";
    std::string why;
    CNCObj* obj = nullptr;
    // The import returns the new object through its last argument, so the test need not search the
    // project for it.
    ASSERT_TRUE(meridal::ImportGCodeProgram(path.c_str(), &why, &obj)) << why;
    // Nothing selected: nothing turns.
    EXPECT_FALSE(editor->RotateGcode451Click());

    CNCVector* layer = obj->Content->Vector1;
    ASSERT_NE(layer, nullptr);
    // Goes through the object at each call, so the second list is right even if the rotation
    // replaced the record array.
    auto points = [&] {
        std::vector<std::pair<double, double>> out;
        const Tarray* records = obj->Content->GCode->Records;
        for (int32_t i = 0; i < records->count; ++i) {
            CMD_MERID_PARAMS_STRUCT r;
            if (records->GetFromIndex(i, &r) && r.code == meridal::kCodeStraightFeed)
                out.emplace_back(r.value[0], r.value[1]);
        }
        return out;
    };
    const auto before = points();
    ASSERT_FALSE(before.empty());
    // A half turn about (1, 2) inches.
    layer->RotCos = -1;
    layer->RotSin = 0;
    // The centre is kept in the layer's dots while the records are in inches, hence the factor
    // DPI.
    layer->RotCenterAbsX = 1 * layer->DIS.DPI;
    layer->RotCenterAbsY = 2 * layer->DIS.DPI;
    // Static because the lambda captures nothing. It is set to 0 again separately, since the
    // initialiser runs only once when the test is repeated in one process.
    static int cleared = 0;
    cleared = 0;
    meridal::DeskEditHooks().ClearSelectedObjects = [](bool) { ++cleared; };
    // Selecting the object is the only change between the refused call above and this accepted
    // one, apart from the angle and centre now set on the layer.
    obj->Selected = 1;
    EXPECT_TRUE(editor->RotateGcode451Click());
    EXPECT_EQ(cleared, 1);
    const auto after = points();
    ASSERT_EQ(after.size(), before.size());
    for (size_t i = 0; i < before.size(); ++i) {
        // A half turn about (1, 2) maps x to 2 - x and y to 4 - y, so the point (0.5, 0.25) would
        // land on (1.5, 3.75).
        EXPECT_NEAR(after[i].first, 2 - before[i].first, 1e-9);
        EXPECT_NEAR(after[i].second, 4 - before[i].second, 1e-9);
    }
    // The fixture's destructor does not reset these hooks, so the test does it itself.
    meridal::DeskEditHooks() = {};
}

} // namespace

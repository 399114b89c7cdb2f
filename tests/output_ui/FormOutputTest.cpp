// The G-code & HPGL export dialog, driven offscreen: what it shows at the
// start, what Export stores, the boxes of an unusable folder, Cancel, and a
// board from files to program files through the dialog's values.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QListWidget>
#include <QMessageBox>
#include <QPushButton>
#include <QHelpEvent>
#include <QTimer>
#include <QToolTip>

#include <sys/stat.h>

#include "editing/DeskSelection.h"
#include "editing/PlacementPosition.h"
#include "foundation/Progress.h"
#include "gcodegen/DrillData.h"
#include "gcodegen/DrillPrograms.h"
#include "gcodegen/GCodeSettings.h"
#include "gcodegen/ProgramFiles.h"
#include "gcodegen/ProgramGeneration.h"
#include "gcodegen/ProgramSet.h"
#include "machine/MachinePanel.h"
#include "machine/ui/MachineWindow.h"
#include "mainwindow/entry/window/MachineWindowBindings.h"
#include "appcore/ModuleHooks.h"
#include "appcore/Priority.h"
#include "desk/DrawInfo.h"
#include "mainwindow/entry/DrillTableBindings.h"
#include "settings/SettingsGlobals.h"
#include "output/OutputSettings.h"
#include "output/ui/FormOutput.h"
#include "project/CNCObj.h"
#include "project/ContentJobs.h"
#include "project/JobTools.h"
#include "project/ObjectLoader.h"
#include "project/ProjectCommands.h"
#include "project/ProjectFile.h"
#include "project/Undo.h"
#include "tests/foundation/FilesSandbox.h"
#include "tests/gcodegen/GCodeTestUtil.h"
#include "tests/gcodegen/ProgramReader.h"
#include "tests/mainwindow/ScreenshotCheck.h"
#include "toolpaths/JobSystem.h"
#include "tooltables/DrillToolTable.h"
#include "tooltables/JobSwitches.h"
#include "tooltables/ProjectTools.h"
#include "tooltables/ToolTypes.h"

namespace meridal::test {
namespace {

namespace fs = std::filesystem;

// The application object outlives the single tests: whichever test comes first creates it and
// later calls find it through QCoreApplication::instance(). Its arguments are static since Qt
// refers to them after the constructor has returned.
QApplication* App() {
    static int argc = 1;
    static char name[] = "output_ui_tests";
    static char* argv[] = {name, nullptr};
    static QApplication* app = qobject_cast<QApplication*>(QCoreApplication::instance())
                                   ? qobject_cast<QApplication*>(QCoreApplication::instance())
                                   : new QApplication(argc, argv);
    return app;
}

// Looks a widget up in the form that GetFormOutput() returns, null without a form or a match.
// Reading a field through it makes sense only inside RunDialog's steps, while the dialog runs.
template <typename T> T* Child(const char* name) {
    TFormOutput* f = GetFormOutput();
    return f ? f->findChild<T*>(name) : nullptr;
}

// Runs f on the open dialog once its modal loop runs, then shows it.
bool RunDialog(const std::function<void(TFormOutput*)>& f) {
    // ShowFormOutput blocks until the dialog closes, so the steps are queued first and run from
    // inside its event loop. Tests copy what they need into local variables there and check it
    // afterwards.
    QTimer::singleShot(0, [f] {
        TFormOutput* form = GetFormOutput();
        ASSERT_NE(form, nullptr);
        // The steps may close the form by a successful export, which is why it is looked up again
        // below rather than used through the old pointer.
        f(form);
        // Whatever the steps left open is closed as by the title bar.
        if (GetFormOutput() && GetFormOutput()->isVisible())
            GetFormOutput()->reject();
    });
    return ShowFormOutput(nullptr);
}

// click() runs the button's handler before it returns, so the lines after a call see the finished
// export, or the dialog still open. On a disabled button it does nothing.
void Export() {
    Child<QPushButton>("TntSpeedButtonExport")->click();
}

// Answers the next message box and keeps its text.
void AnswerBox(QString* text) {
    // Call this before the action that opens the box. The box runs a nested event loop inside that
    // action, and the timer fires there.
    QTimer::singleShot(0, [text] {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        // The active modal widget has to be the message box; if the dialog itself is on top, no
        // box was shown.
        ASSERT_NE(box, nullptr);
        *text = box->windowTitle() + "|" + box->text();
        // Ends the nested loop, so that the click that opened the box can return.
        box->accept();
    });
}

// Starts each test with default output settings, no project, one enabled insulation tool without a
// number, an empty drill table and a writable output folder.
class FormOutputTest : public GCodeTest {
protected:
    void SetUp() override {
        GCodeTest::SetUp();
        App();
        ActiveUAC = 0;
        ModeUnits = 0;
        // Restores the defaults first; the assignments further down then replace single values of
        // them.
        ResetOutputSettings();
        OutputDialogHooks() = {};
        szCurrentProjectPath[0] = '\0';
        ProjectToolHooks() = {};
        // The hook reads tool_id_zero when it is called, so a test may change the base after
        // SetUp.
        ProjectToolHooks().toolNumberBase = [] { return tool_id_zero; };
        GTS = {};
        GTS.InsulateEnabled[0] = 1;
        // A negative number means that none has been given; the dialog then shows and stores a
        // default derived from the base.
        for (auto& t : mtts_insulate_tool)
            t.ToolID = -1;
        mtts_cut_tool.ToolID = -1;
        // With these helpers off and the drill table reset, the tool list is left with the enabled
        // insulation tools and the cut tool.
        fSpotDrillEnabled = 0;
        fCutDrillHelperEnabled = false;
        ResetDrillToolTable();
        out = box.Root() + "/out";
        // Export is disabled for a folder that does not exist.
        mkdir(out.c_str(), 0755);
        Store(szLiteOutputPath, sizeof szLiteOutputPath, out);
        szLiteOutputName[0] = 0;
        Store(szGCodeExportFileNameExt, sizeof szGCodeExportFileNameExt, "G");
        fUseProjectName = false;
        fHPGL_Export = false;
        ::DIS.DPI = 1000;
    }
    void TearDown() override {
        FreeDrillToolTable();
        OutputDialogHooks() = {};
        szCurrentProjectPath[0] = '\0';
        ProjectToolHooks() = {};
        ResetOutputSettings();
        szLiteOutputPath[0] = 0;
        // The offsets are globals that move program coordinates, so a value stored here would
        // shift the programs of later tests.
        Gcode_LS_offset_X = Gcode_LS_offset_Y = 0;
        GCodeTest::TearDown();
    }
    // Copies into one of the fixed settings buffers; text too long for it is cut and the result is
    // still terminated.
    static void Store(char* buffer, size_t size, const std::string& text) {
        std::snprintf(buffer, size, "%s", text.c_str());
    }
    // Makes a folder that exists and can be typed into the path field but fails the write probe,
    // because a directory already has the probe file's name.
    std::string ReadOnlyFolder(const std::string& name) {
        const std::string f = box.Root() + "/" + name;
        mkdir(f.c_str(), 0755);
        mkdir((f + "/testtest.WRTST").c_str(), 0755); // the write probe fails, even for root
        return f;
    }
    std::string out; // the stored folder at the start
};

// A stored folder that cannot be written to is replaced while the dialog opens, and Export is
// usable at once. The global changes too, although the dialog is then closed without an export.
TEST_F(FormOutputTest, ReadOnlyStoredFolderIsReplacedByTheDataFolderExport) {
    Store(szLiteOutputPath, sizeof szLiteOutputPath, ReadOnlyFolder("ro"));
    // This plain file stands where the program folder's parent would be, so no folder can be
    // created below it.
    FilesSandbox::Write(box.Root() + "/file", "x");
    box.SetProgram(box.Root() + "/file/bin"); // a program folder nothing can be written to
    QString shown;
    bool exportEnabled = false;
    EXPECT_FALSE(RunDialog([&](TFormOutput*) {
        shown = Child<QLineEdit>("EditPath")->text();
        exportEnabled = Child<QPushButton>("TntSpeedButtonExport")->isEnabled();
    }));
    EXPECT_EQ(shown.toStdString(), box.DataFolder() + "/Export");
    EXPECT_TRUE(exportEnabled);
    EXPECT_EQ(std::string(szLiteOutputPath), box.DataFolder() + "/Export");
}

TEST_F(FormOutputTest, ProjectNameRules) {
    // Each pair is a project path and the name expected from it: a project called Merid gives an
    // empty name, another gives its file name without extension, and an empty path leaves the
    // field alone.
    const std::pair<const char*, const char*> cases[] = {
        {"/work/Merid.MDJ", ""}, {"/work/my board.MDJ", "my board"}, {"", "old"}};
    for (const auto& [project, name] : cases) {
        SCOPED_TRACE(project);
        std::string path = project;
        std::snprintf(szCurrentProjectPath, sizeof szCurrentProjectPath, "%s", path.c_str());
        fUseProjectName = true;
        QString shown;
        RunDialog([&](TFormOutput*) {
            // Off clears the field; on takes the project's name, and an
            // empty project path leaves what the field shows.
            Child<QCheckBox>("CheckBoxUseCurrentProjectName")->click();
            // The first click switched the option off. Text typed now shows what the second click
            // does: my board replaces it, Merid clears it, and without a project it remains.
            Child<QLineEdit>("EditName")->setText("old");
            Child<QCheckBox>("CheckBoxUseCurrentProjectName")->click();
            shown = Child<QLineEdit>("EditName")->text();
        });
        EXPECT_EQ(shown.toStdString(), name);
    }
    // At the start, "Merid" clears the stored name.
    Store(szLiteOutputName, sizeof szLiteOutputName, "stored");
    // Here the option is on from the start, so the stored name is dropped while the dialog opens,
    // without a click.
    std::snprintf(szCurrentProjectPath, sizeof szCurrentProjectPath, "/p/Merid.MDJ");
    fUseProjectName = true;
    // Starts non-empty, so an empty result can only come from the field.
    QString shown = "x";
    RunDialog([&](TFormOutput*) { shown = Child<QLineEdit>("EditName")->text(); });
    EXPECT_TRUE(shown.isEmpty());
}

// Typed text is tidied before it is stored. The extension loses its dot and blanks, the name loses
// outer blanks and gets ~ for the slash, and an offset keeps its leading number, or 0 when it has
// none.
TEST_F(FormOutputTest, ExportStoresExtensionNameOffsetsAndUnits) {
    // The count of open pop-up windows must be the same afterwards, so each opening is matched by
    // a closing.
    const int popups = GetPopUpWindowCount();
    const bool ok = RunDialog([&](TFormOutput*) {
        Child<QComboBox>("ComboBoxExt")->setEditText(". NC ");
        Child<QLineEdit>("EditName")->setText(" job/1 ");
        Child<QLineEdit>("EditOriginX")->setText("12abc");
        Child<QLineEdit>("EditOriginY")->setText("garbage");
        Child<QComboBox>("TntComboBoxUnits")->setCurrentIndex(1);
        Export();
    });
    EXPECT_TRUE(ok);
    EXPECT_EQ(GetPopUpWindowCount(), popups);
    EXPECT_STREQ(szGCodeExportFileNameExt, "NC");
    EXPECT_STREQ(szLiteOutputName, "job~1");
    EXPECT_EQ(std::string(szLiteOutputPath), out);
    EXPECT_EQ(Gcode_LS_offset_X_inch, 12);
    EXPECT_EQ(Gcode_LS_offset_Y_inch, 0);
    // The offset is also stored in pixels: 12 inches at 1000 DPI are 12000.
    EXPECT_EQ(Gcode_LS_offset_X, 12000);
    EXPECT_EQ(fGCodeUnits, 1);
}

// Offsets are stored in inches in either mode. The 0.5 inch set here is shown as 0.5 * 25.4 =
// 12.70000, and 25.4 typed into the other field is stored as 1.0.
TEST_F(FormOutputTest, MetricOffsetsAreShownAndReadInMillimetres) {
    ModeUnits = 1;
    Gcode_LS_offset_X_inch = 0.5;
    QString shown;
    EXPECT_TRUE(RunDialog([&](TFormOutput*) {
        shown = Child<QLineEdit>("EditOriginX")->text();
        Child<QLineEdit>("EditOriginY")->setText("25.4");
        Export();
    }));
    EXPECT_EQ(shown, "12.70000");
    EXPECT_DOUBLE_EQ(Gcode_LS_offset_Y_inch, 1.0);
    // The test leaves the units box alone, so in metric mode the dialog starts at this value and
    // Export stores it.
    EXPECT_EQ(fGCodeUnits, 1);
}

// A tool without a number gets the base plus its slot: slot 0 shows T5 and slot 2 shows T7. The
// disabled slot 1 has no row but still counts in the numbering.
TEST_F(FormOutputTest, NegativeToolNumberShowsAndKeepsTheDefaultNumber) {
    tool_id_zero = 5;
    GTS.InsulateEnabled[2] = 1;
    mtts_insulate_tool[2].Diameter = 0.012; // a tool of width 0 is refused at export
    mtts_insulate_tool[2].Type = kToolTypeStubEndMill;
    QString first, third;
    EXPECT_TRUE(RunDialog([&](TFormOutput*) {
        auto* list = Child<QListWidget>("ListBoxProjectTools");
        ASSERT_EQ(list->count(), 3); // T0, T2 and the cut tool
        first = Child<QComboBox>("ComboBoxToolID")->currentText();
        // Row 1 is slot 2, since the list holds enabled tools only.
        list->setCurrentRow(1);
        third = Child<QComboBox>("ComboBoxToolID")->currentText();
        Export();
    }));
    EXPECT_EQ(first, "T5");
    EXPECT_EQ(third, "T7");
    // Export writes the shown defaults into the tools, replacing the -1.
    EXPECT_EQ(mtts_insulate_tool[0].ToolID, 5);
    EXPECT_EQ(mtts_insulate_tool[2].ToolID, 7);
}

// On a 1366 x 768 screen the value boxes over the selected row cover the
// end of its tool description: the row's tool tip gives it whole.
TEST_F(FormOutputTest, RowToolTipGivesTheWholeToolDescription) {
    // 0.2 mm in inches, matching the figures in the description text below.
    mtts_insulate_tool[0].Diameter = 0.007874;
    mtts_insulate_tool[0].Type = kToolTypeStubEndMill;
    // The machine side's description texts, longer than a row has room for.
    const auto savedDescription = meridal::ProjectToolHooks().toolDescription;
    meridal::ProjectToolHooks().toolDescription = [](const MAIN_TOOL_TABLE_STRUCT*, int line) {
        return line == 1 ? std::string("End Mill 0.0079\"/0.200mm {Insulate} with a long tail ")
                         : std::string("S10000 FR4.0 PR1.2 and a comment that runs on and on");
    };
    QString tip;
    std::string expected;
    EXPECT_TRUE(RunDialog([&](TFormOutput* form) {
        // boundedTo only shrinks, so a dialog smaller than this keeps its size.
        form->resize(form->size().boundedTo(QSize(1366, 688)));
        // Lets the resize and its layout take effect before the row's rectangle is read.
        QApplication::processEvents();
        auto* list = Child<QListWidget>("ListBoxProjectTools");
        ASSERT_GE(list->count(), 1);
        const QRect row = list->visualItemRect(list->item(0));
        // The event carries the position in the viewport and on the screen. It goes to the
        // viewport because visualItemRect gives viewport coordinates.
        QHelpEvent help(QEvent::ToolTip, row.center(), list->viewport()->mapToGlobal(row.center()));
        QApplication::sendEvent(list->viewport(), &help);
        // Read before the tip is hidden, since hiding ends it.
        tip = QToolTip::text();
        QToolTip::hideText();
        // Taken while the replaced hook is still installed, so it is the same text that the dialog
        // received.
        expected = meridal::ToolDescription(&mtts_insulate_tool[0], 1);
        Export();
    }));
    ASSERT_FALSE(expected.empty());
    // The tip is searched for the description without its trailing blanks.
    while (!expected.empty() && expected.back() == ' ')
        expected.pop_back();
    EXPECT_NE(tip.indexOf(QString::fromUtf8(expected.c_str())), -1)
        << tip.toStdString() << " / " << expected;
    EXPECT_TRUE(tip.startsWith("Insulate T0")) << tip.toStdString();
    EXPECT_NE(tip.indexOf("and a comment that runs on and on"), -1) << tip.toStdString();
    // Puts back the hook kept at the start of the test.
    meridal::ProjectToolHooks().toolDescription = savedDescription;
}

TEST_F(FormOutputTest, HPGLResolutionSelectsTheNearRowAndExportStoresItsValue) {
    // 0.025 mm is 25.4 / 0.025 = 1016 units per inch, so 1016.3 is near enough to select that row.
    // 3000 is near no row and falls to the 1.0 mil one.
    const std::pair<double, const char*> cases[] = {{1016.3, "0.025 mm"}, {3000, "1.0 mil"}};
    for (const auto& [units, text] : cases) {
        HPGL_units = units;
        HPGL_Drill_Format = 0x40000000;
        QString shown, format;
        EXPECT_TRUE(RunDialog([&](TFormOutput*) {
            shown = Child<QComboBox>("TntComboBoxUnitsHPGL")->currentText();
            format = Child<QComboBox>("TntComboBoxExcellon2")->currentText();
            Export();
        }));
        EXPECT_EQ(shown.toStdString(), text);
        EXPECT_EQ(format, "0.025mm METRIC;TZ");
    }
    // This is the second case's result: Export has replaced 3000 by the chosen row's value, and 1
    // mil gives 1000 units per inch.
    EXPECT_EQ(HPGL_units, 1000);
}

// The tool fields write into the tool table as they are edited, so leaving by Cancel or the title
// bar does not take the edits back. Only the returned false tells the caller not to go on.
TEST_F(FormOutputTest, CancelAndTitleBarKeepTheEditedToolValuesButReturnFalse) {
    for (const bool titleBar : {false, true}) {
        SCOPED_TRACE(titleBar);
        // Cleared for each pass, so that the second one cannot succeed with the depth and speed of
        // the first.
        mtts_insulate_tool[0].PDZ = 0;
        mtts_insulate_tool[0].speed = 0;
        const int popups = GetPopUpWindowCount();
        const bool ok = RunDialog([&](TFormOutput* f) {
            Child<QComboBox>("ComboBoxPenetrationDepth")->setEditText("5");
            Child<QComboBox>("ComboBoxSpeedRPM")->setEditText("12345");
            Child<QComboBox>("ComboBoxToolID")->setCurrentIndex(9);
            // The two ways out: reject() stands for the title bar, the other is the dialog's own
            // Cancel button.
            if (titleBar)
                f->reject();
            else
                Child<QPushButton>("TntSpeedButtonSKIP")->click();
        });
        EXPECT_FALSE(ok);
        EXPECT_EQ(GetPopUpWindowCount(), popups);
        // The depth was typed in mils and is stored in inches: 5 becomes 0.005.
        EXPECT_DOUBLE_EQ(mtts_insulate_tool[0].PDZ, 0.005);
        EXPECT_EQ(mtts_insulate_tool[0].speed, 12345);
        EXPECT_EQ(mtts_insulate_tool[0].ToolID, 9);
    }
}

// The folder is checked again when Export is pressed. A failing one gets a message box that names
// it, and the dialog stays open so that another path can be entered.
TEST_F(FormOutputTest, UnusableFolderGetsItsBoxAndTheDialogStaysOpen) {
    const std::string gone = box.Root() + "/gone/out";
    fs::create_directories(gone);
    const std::string readOnly = ReadOnlyFolder("ro");
    QString invalidText, readOnlyText;
    // The flags start at the values the checks refuse, so steps that do not run fail the test.
    bool openAfterInvalid = false, openAfterReadOnly = false, resultAfter = true;
    const bool ok = RunDialog([&](TFormOutput* f) {
        auto* path = Child<QLineEdit>("EditPath");
        path->setText(QString::fromStdString(gone));
        // The folder still exists here, so typing its path has left Export enabled.
        ASSERT_TRUE(Child<QPushButton>("TntSpeedButtonExport")->isEnabled());
        fs::remove_all(box.Root() + "/gone"); // gone between typing and Export
        // Queued before Export(), which does not return until the box is answered.
        AnswerBox(&invalidText);
        Export();
        openAfterInvalid = f->isVisible();

        // Typing this path does not disable the button: the click below goes through, and the
        // write probe at export finds the problem.
        path->setText(QString::fromStdString(readOnly));
        AnswerBox(&readOnlyText);
        Export();
        openAfterReadOnly = f->isVisible();
        resultAfter = f->Result();
    });
    EXPECT_FALSE(ok);
    EXPECT_EQ(invalidText.toStdString(), "Meridal -> Export|Invalid path: \"" + gone + "\"");
    EXPECT_EQ(readOnlyText.toStdString(), "Meridal -> Export|Read Only: \"" + readOnly + "\"");
    EXPECT_TRUE(openAfterInvalid);
    EXPECT_TRUE(openAfterReadOnly);
    EXPECT_FALSE(resultAfter);
    EXPECT_EQ(std::string(szLiteOutputPath), out); // nothing unusable was stored
}

// Typing alone decides whether Export is enabled. The usable folder comes last and shows that the
// button recovers from the three bad paths before it.
TEST_F(FormOutputTest, EmptyMissingOrOverlongFolderDisablesExport) {
    std::map<std::string, bool> enabled;
    RunDialog([&](TFormOutput*) {
        auto* path = Child<QLineEdit>("EditPath");
        auto* button = Child<QPushButton>("TntSpeedButtonExport");
        for (const std::string& p :
             {std::string(), box.Root() + "/missing", std::string(5000, 'a'), out}) {
            path->setText(QString::fromStdString(p));
            // The map is keyed by at most 40 characters of the path, so the 5000-letter one is
            // found again as 40 letters.
            enabled[p.substr(0, 40)] = button->isEnabled();
        }
    });
    EXPECT_FALSE(enabled[""]);
    EXPECT_FALSE(enabled[(box.Root() + "/missing").substr(0, 40)]);
    EXPECT_FALSE(enabled[std::string(40, 'a')]);
    EXPECT_TRUE(enabled[out.substr(0, 40)]);
}

TEST_F(FormOutputTest, TheCNCButtonReachesTheDialog) {
    // The panel's hooks are emptied first, so a hook found below was put there by
    // InstallFormOutput.
    GetMachinePanelHooks() = {};
    InstallFormOutput();
    ASSERT_TRUE(GetMachinePanelHooks().showFormOutput);
    // The hook shows the dialog itself, so the click is queued directly instead of through
    // RunDialog.
    QTimer::singleShot(0, [] { Export(); });
    EXPECT_TRUE(GetMachinePanelHooks().showFormOutput());
    // A nonzero offset makes the panel report one as set, and the clearing hook takes it away
    // again.
    Gcode_LS_offset_X = 3;
    EXPECT_TRUE(GetMachinePanelHooks().outputOffsetSet());
    GetMachinePanelHooks().clearOutputOffset();
    EXPECT_FALSE(GetMachinePanelHooks().outputOffsetSet());
    GetMachinePanelHooks() = {};
}

// ---------------------------------------------------------------------------
// End to end: the example board through the common loader, the dialog's
// values, generation and the program files.

std::string Read(const fs::path& p) {
    // A file that cannot be opened reads as an empty string, so callers that need content check
    // for it.
    std::ifstream f(p, std::ios::binary);
    std::stringstream s;
    s << f.rdbuf();
    return s.str();
}

// The X words of every line, comments left out; one vector per line.
std::vector<std::vector<double>> XWords(const std::string& program) {
    std::vector<std::vector<double>> lines;
    std::istringstream in(program);
    for (std::string line; std::getline(in, line);) {
        // Cuts the line at the first bracket, so an X inside a comment is not taken for a
        // coordinate. Without a bracket, find gives npos and the whole line remains.
        const std::string code = line.substr(0, line.find('('));
        std::vector<double> xs;
        // atof stops at the first character that is no part of the number: G01X0.5Y1 gives 0.5.
        for (size_t k = 0; k < code.size(); ++k)
            if (code[k] == 'X' || code[k] == 'x')
                xs.push_back(std::atof(code.c_str() + k + 1));
        // Lines without an X add an empty list, which keeps the indexes equal to the line numbers
        // of the file.
        lines.push_back(xs);
    }
    return lines;
}

// Adds a desk, tool widths and the real toolpath jobs to the dialog fixture, so that a test can go
// from the example board's files to written programs.
class FormOutputBoardTest : public FormOutputTest {
protected:
    void SetUp() override {
        FormOutputTest::SetUp();
        // The hooks are kept before the installs below replace them.
        saved = ContentJobHooks();
        savedLoader = ObjectLoaderHooks();
        ::DIS = DRAW_INFO_STRUCT{};
        ::DIS.DPI = 1000;
        ::DIS.DeskWidth = 20;
        ::DIS.DeskHeight = 16;
        ::DIS.DeskWidthPx = 20000;
        ::DIS.DeskHeightPx = 16000;
        ::DIS.ToolWidth = ::DIS.ToolWidth2 = 8;
        ::DIS.CutToolWidth = ::DIS.CutToolWidth2 = 62.5;
        GTS = {};
        // At 1000 DPI a mil is a pixel, so both widths take the same number. The tool's Diameter
        // below is the same 8 mil in inches.
        GTS.InsulateToolMil[0] = GTS.InsulateToolPx[0] = 8;
        GTS.InsulateEnabled[0] = 1;
        GTS.CutToolMil = GTS.CutToolPx = 62.5;
        fGlobalCancel = false;
        InstallToolPathJobs();
        InstallBoardEditing();
        auto& h = ObjectLoaderHooks();
        // Nobody can answer a box in this run, so a message from the loader fails the test with
        // its text and is answered with OK.
        h.MessageBox = [](const char* text, const char* caption, uint32_t) {
            ADD_FAILURE() << caption << ": " << text;
            return kIdOk;
        };
        h.GetDrillLayer = [] { return 0; };
        h.SetDrillLayer = [](int) {};
        h.WaitWorkers = [] { WaitMultiThread(); };
        UpdateMaxThreadsMT();
        InstallCNCObjs();
        mtts_insulate_tool[0].Diameter = 0.008;
        mtts_insulate_tool[0].Type = kToolTypeStubEndMill;
        mtts_cut_tool.Diameter = 0.0625;
        mtts_cut_tool.Type = kToolTypeRouterBit;
        // Programs of an earlier test would otherwise still be there for the output step to find.
        FreeCNCPrograms();
    }
    // The desk is emptied first, while the hooks it was loaded under are still installed. The base
    // class, which frees the drill tool table and resets the settings, comes last.
    void TearDown() override {
        while (cncObjs_Items > 0)
            DelCNCObj(cncObjs_Items - 1, false);
        // The group tree goes too: a group naming a freed placement would
        // reach it in the next test's undo store.
        UnInstallCNCObjs();
        FreeCNCPrograms();
        FreeDrillProgramTools();
        DrillPlacements().clear();
        ContentJobHooks() = saved;
        ObjectLoaderHooks() = savedLoader;
        FormOutputTest::TearDown();
    }
    // Imports both copper sides, outline and holes, and calculates every object. Tools that should
    // take part have to be enabled before the call, because the calculation uses them.
    void LoadTinyBoard() {
        const std::string dir = std::string(TEST_DATA_ROOT) + "/../../examples/tiny-board/";
        const std::string top = dir + "tiny-top.gtl", bottom = dir + "tiny-bottom.gbl",
                          outline = dir + "tiny-outline.gko";
        char drills[kImportDrillFiles][kImportPathSize] = {};
        std::snprintf(drills[0], kImportPathSize, "%s", (dir + "tiny.drl").c_str());
        const char* info[kImportInfoLayers] = {};
        SPECIAL_OBJECT_OFFSET_STRUCT position;
        ASSERT_TRUE(ImportGerberCAM350(true, false, top.c_str(), bottom.c_str(), outline.c_str(),
                                       nullptr, drills, nullptr, nullptr, nullptr, 0, &position, 0,
                                       info, nullptr));
        for (int32_t i = 0; i < cncObjs_Items; ++i)
            lpCNCObjs[i]->Calculate();
        // The order matters from here: the workers must finish before the holes are collected, and
        // the tool table is made from the collected holes.
        WaitMultiThread();
        CollectDrillPlacements();
        GetDrillToolTable();
    }
    // Accepts the dialog with the folder, "job", ".NC" and offset X; then
    // generates and writes as the CNC button does.
    void ExportTo(const std::string& folder, const char* offsetX) {
        // The dialog accepts an existing folder only.
        fs::create_directories(folder);
        ASSERT_TRUE(RunDialog([&](TFormOutput*) {
            Child<QLineEdit>("EditPath")->setText(QString::fromStdString(folder));
            Child<QLineEdit>("EditName")->setText("job");
            Child<QComboBox>("ComboBoxExt")->setEditText(".NC");
            Child<QLineEdit>("EditOriginX")->setText(offsetX);
            Export();
        }));
        // Generation follows the dialog because it works with the values that Export has just
        // stored, and the output step writes what generation has made.
        ASSERT_TRUE(GenerateGCode());
        ASSERT_TRUE(LiteOutputGCode());
    }
    CONTENT_JOB_HOOKS saved;
    OBJECT_LOADER_HOOKS savedLoader;
};

// The board is exported twice, with X offsets 0 and 0.5, and the two sets are compared word by
// word. A single coordinate that missed the offset would show up as a difference of 0.
TEST_F(FormOutputBoardTest, ExportedValuesMoveEveryXOfTheProgramFiles) {
    LoadTinyBoard();
    ASSERT_GT(cncObjs_Items, 0);
    const std::string plain = box.Root() + "/plain", moved = box.Root() + "/moved";
    ExportTo(plain, "0");
    ExportTo(moved, "0.5");
    // 0.5 inch at 1000 DPI, left by the second export.
    EXPECT_EQ(Gcode_LS_offset_X, 500);

    std::vector<std::string> files;
    for (const auto& e : fs::directory_iterator(moved))
        files.push_back(e.path().filename().string());
    // Directory order is not defined, so both name lists are sorted before they are compared.
    std::sort(files.begin(), files.end());
    ASSERT_NE(std::find(files.begin(), files.end(), "job - Insulation (Top).NC"), files.end());
    ASSERT_NE(std::find(files.begin(), files.end(), "job - Insulation (Bottom).NC"), files.end());
    for (const std::string& f : files) {
        SCOPED_TRACE(f);
        EXPECT_EQ(f.rfind("job - ", 0), 0u);
        EXPECT_EQ(f.substr(f.size() - 3), ".NC");
        const auto a = XWords(Read(fs::path(plain) / f));
        const auto b = XWords(Read(fs::path(moved) / f));
        // Line counts must agree before lines are paired. The offset may change numbers, not the
        // structure of a program.
        ASSERT_EQ(a.size(), b.size());
        // Counts the compared words, so that a program without any X cannot pass unnoticed.
        int words = 0;
        for (size_t i = 0; i < a.size(); ++i) {
            ASSERT_EQ(a[i].size(), b[i].size()) << "line " << i + 1;
            // The tolerance lets the two values differ from 0.5 by one step in the fourth decimal,
            // as separate rounding of both may cause.
            for (size_t k = 0; k < a[i].size(); ++k, ++words)
                EXPECT_NEAR(b[i][k] - a[i][k], 0.5, 0.00011) << "line " << i + 1;
        }
        EXPECT_GT(words, 0);
    }
    // Both runs wrote the same set of files.
    std::vector<std::string> plainFiles;
    for (const auto& e : fs::directory_iterator(plain))
        plainFiles.push_back(e.path().filename().string());
    std::sort(plainFiles.begin(), plainFiles.end());
    EXPECT_EQ(plainFiles, files);
}

TEST_F(FormOutputTest, DialogPictureShowsEveryCaption) {
    const bool ok = RunDialog([](TFormOutput* form) {
        // Pending layout and paint events run first, so the picture shows the dialog in its
        // finished state.
        QApplication::processEvents();
        const QImage picture = form->grab().toImage();
        EXPECT_TRUE(SaveScreenshot(form, "output-dialog"));
        // The helper returns the buttons whose caption left no text pixels in the picture; each of
        // them is reported as its own failure.
        for (const std::string& b : ButtonsWithoutCaptionPixels(form, picture))
            ADD_FAILURE() << "caption without text pixels: " << b;
    });
    EXPECT_FALSE(ok) << "closed by the title bar";
}

TEST_F(FormOutputBoardTest, NoToolNumberNamesTwoToolsOnTheExampleBoard) {
    // A 0.016 and a 0.008 end mill, two drill sizes and the cut tool: every
    // job's writer starts at the tool-number base.
    GTS.InsulateToolMil[1] = GTS.InsulateToolPx[1] = 16;
    // The second insulation slot is switched on before the board is loaded, so its paths are
    // calculated together with those of the first.
    GTS.InsulateEnabled[1] = 1;
    mtts_insulate_tool[1].Diameter = 0.016;
    mtts_insulate_tool[1].Type = kToolTypeStubEndMill;
    LoadTinyBoard();
    const std::string folder = box.Root() + "/numbers";
    ExportTo(folder, "0");
    // Insists on at least four numbers as well, since a folder with too few tools would prove
    // little about clashes.
    EXPECT_GE(ExpectOneToolPerNumber(folder), 4);
    // The combined program of the top side holds its tool changes in one file.
    const auto top = ToolChanges(Read(fs::path(folder) / "job - Top (All).NC"));
    EXPECT_GE(top.size(), 4u); // both end mills and both drills
    // The fixture resets this slot's number but not its diameter and type, so the test clears it
    // for those that follow.
    mtts_insulate_tool[1] = MAIN_TOOL_TABLE_STRUCT{};
    mtts_insulate_tool[1].ToolID = -1;
}

// ---------------------------------------------------------------------------
// The drill tool table follows the desk as the program wires it: the import,
// a deletion, its undo and a project reopened rebuild it, and the CNC
// button's export takes each hole's tool from its row.

class DrillTableWindowTest : public FormOutputBoardTest {
protected:
    // Keeps three sets of hooks, then installs the bindings that link desk changes, the drill
    // table, the dialog and the machine panel. The tests call these hooks where the program would.
    void SetUp() override {
        FormOutputBoardTest::SetUp();
        savedModule = GetModuleHooks();
        savedProject = GetProjectHooks();
        savedPanel = GetMachinePanelHooks();
        InstallDrillTableBindings();
        InstallDeskSelectionHooks();
        InstallProjectToolHooks();
        InstallFormOutput();
        InstallMachineWindow();
        InstallMachineWindowBindings();
        // Undo is installed with no query for a running program.
        GetUndoHooks().isGProgramActive = nullptr;
        Install_Undo();
    }
    // Undo goes first because its store may refer to objects on the desk. The desk is emptied
    // next, with the bindings still in place, and only then are the kept hooks written back.
    void TearDown() override {
        UnInstall_Undo();
        GetUndoHooks() = UndoHooks{};
        EmptyProjectDesk();
        GetMachinePanelHooks() = savedPanel;
        GetProjectHooks() = savedProject;
        GetModuleHooks() = savedModule;
        FormOutputBoardTest::TearDown();
    }
    // The example board through the import command's loader; nothing here
    // touches the drill tool table.
    void ImportTinyBoard() {
        const std::string dir = std::string(TEST_DATA_ROOT) + "/../../examples/tiny-board/";
        const std::string top = dir + "tiny-top.gtl", outline = dir + "tiny-outline.gko";
        char drills[kImportDrillFiles][kImportPathSize] = {};
        std::snprintf(drills[0], kImportPathSize, "%s", (dir + "tiny.drl").c_str());
        const char* info[kImportInfoLayers] = {};
        SPECIAL_OBJECT_OFFSET_STRUCT position;
        // The bottom side is passed as null: top copper, outline and holes are enough for these
        // tests.
        ASSERT_TRUE(ImportGerberCAM350(true, false, top.c_str(), nullptr, outline.c_str(), nullptr,
                                       drills, nullptr, nullptr, nullptr, 0, &position, 0, info,
                                       nullptr));
        for (int32_t i = 0; i < cncObjs_Items; ++i)
            lpCNCObjs[i]->Calculate();
        WaitMultiThread();
    }
    // Hole diameter and tool of every row, in row order.
    static std::vector<std::pair<double, MAIN_TOOL_TABLE_STRUCT>> Rows() {
        std::vector<std::pair<double, MAIN_TOOL_TABLE_STRUCT>> rows;
        // No table counts as no rows, so a missing one reads as empty.
        for (int32_t i = 0; ArrayDrillToolTable && i < ArrayDrillToolTable->count; ++i) {
            DRILL_TOOL_INFO row{};
            EXPECT_TRUE(ArrayDrillToolTable->GetFromIndex(i, &row));
            // Row numbers start at 1 and must have no gaps, also after rows were removed and
            // rebuilt.
            EXPECT_EQ(row.number, i + 1);
            rows.emplace_back(row.diameter, row.tool);
        }
        return rows;
    }
    // Finds the first object whose content carries drill data in Vector1, null when there is none.
    // The desk owns the object, so after a deletion or an undo the pointer has to be fetched
    // again.
    static CNCObj* DrillPlacement() {
        for (int32_t i = 0; i < cncObjs_Items; ++i)
            if (lpCNCObjs[i]->Obj && lpCNCObjs[i]->Obj->Vector1 &&
                lpCNCObjs[i]->Obj->Vector1->Drill)
                return lpCNCObjs[i];
        return nullptr;
    }
    // The CNC button's export steps with the machine run switched off:
    // the dialog (confirmed), generation, the list and the program files.
    void PressCNCExport() {
        auto& h = GetMachinePanelHooks();
        // A hook that the installs did not set would be an empty call, so all three are checked
        // before the first is used.
        ASSERT_TRUE(h.showFormOutput && h.generateGCode && h.liteOutputGCode);
        // The dialog opens inside the hook below, so the click that confirms it has to be queued
        // beforehand.
        QTimer::singleShot(0, [] { Export(); });
        ASSERT_TRUE(h.showFormOutput());
        h.generateGCode();
        // The process list is filled between generation and output, in the order given above.
        h.fillComboBoxCNCProcess(0);
        ASSERT_TRUE(h.liteOutputGCode());
    }
    ModuleHooks savedModule;
    ProjectHooks savedProject;
    MachinePanelHooks savedPanel;
};

TEST_F(DrillTableWindowTest, ImportedHolesBringTheirRowsToTheDialogAndTheDrillProgram) {
    ImportTinyBoard();
    ASSERT_NE(DrillPlacement(), nullptr);
    // The test itself has not asked for a table: the rows exist because the bindings react to the
    // import.
    auto rows = Rows();
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_DOUBLE_EQ(rows[0].first, 0.035);
    EXPECT_DOUBLE_EQ(rows[1].first, 0.040);

    // The output dialog lists both rows among the project tools.
    std::vector<uint32_t> listed;
    // False because the steps only read the list and RunDialog then rejects the dialog.
    ASSERT_FALSE(RunDialog([&](TFormOutput*) {
        auto* list = Child<QListWidget>("ListBoxProjectTools");
        ASSERT_NE(list, nullptr);
        for (int i = 0; i < list->count(); ++i)
            listed.push_back(list->item(i)->text().toUInt());
    }));
    // In the list a drill row appears as 0x100000 plus its index, so the two rows are 0x100000 and
    // 0x100001.
    EXPECT_NE(std::find(listed.begin(), listed.end(), 0x100000u), listed.end());
    EXPECT_NE(std::find(listed.begin(), listed.end(), 0x100001u), listed.end());

    // The 0.040 row gets a 1 mm drill of the user's; the program follows it.
    auto* wide = static_cast<DRILL_TOOL_INFO*>(ArrayDrillToolTable->GetDataPtr(1));
    wide->tool.Type = kToolTypeDrillBit;
    // 1 mm is 0.03937 inch, which the tool change prints as 0.0394.
    wide->tool.Diameter = 1.0 / 25.4;
    // The comment is carried into the tool change line and serves to recognise this tool there.
    std::snprintf(wide->tool.Comment, sizeof wide->tool.Comment, "%s", "users one mm");
    PressCNCExport();
    const std::string drill = Read(fs::path(out) / "Drill (Top).G");
    ASSERT_FALSE(drill.empty());
    // Tool of each hole: the tool change before the canned cycle drilling it.
    std::map<std::string, std::vector<double>> holesOf;
    // The scan keeps two states between lines: the current tool change and whether a canned cycle
    // is active.
    std::string tool;
    bool canned = false;
    std::istringstream in(drill);
    for (std::string line; std::getline(in, line);) {
        if (line.find(" M06 ") != std::string::npos) {
            // The whole tool change line is the map key, so its size and comment can be checked
            // later. A cycle does not continue across a change.
            tool = line;
            canned = false;
            continue;
        }
        const std::string code = line.substr(0, line.find('('));
        if (const size_t g = code.find('G'); g != std::string::npos) {
            // The first G word of a line decides: 81 and 82 start a drilling cycle, another number
            // ends it, and a line without G keeps the state. After a G81 line, a bare Y0.7 is one
            // more hole; having no X it is stored as -1.
            const int word = std::atoi(code.c_str() + g + 1);
            canned = word == 81 || word == 82;
        }
        // Modal words: a hole in line with the last one names only X or Y.
        if (canned && code.find_first_of("XY") != std::string::npos)
            holesOf[tool].push_back(code.find('X') != std::string::npos
                                        ? std::atof(code.c_str() + code.find('X') + 1)
                                        : -1.0);
    }
    // Two tools must have drilled. The board has five 0.035 holes and one 0.040 hole, and each
    // group belongs to its own tool.
    ASSERT_EQ(holesOf.size(), 2u) << drill;
    for (const auto& [change, xs] : holesOf) {
        SCOPED_TRACE(change);
        if (change.find("users one mm") != std::string::npos) {
            EXPECT_NE(change.find("0.0394\""), std::string::npos);
            ASSERT_EQ(xs.size(), 1u); // the one 0.040 hole, right of all others
            // The single wide hole lies more than 0.3 inch to the right of the others, so its X
            // proves that the right hole got the user's drill. The -1 entries pass this
            // comparison.
            for (const auto& [other, narrow] : holesOf)
                for (const double x : narrow)
                    EXPECT_TRUE(other == change || x < xs[0] - 0.3) << x;
        } else {
            EXPECT_NE(change.find("0.0350\""), std::string::npos);
            EXPECT_EQ(xs.size(), 5u);
        }
    }
}

TEST_F(DrillTableWindowTest, VisitingEveryToolRowChangesNoTool) {
    ImportTinyBoard();
    // Rows with their own depths, one of them a countersink row: showing a
    // row must neither re-store its rounded texts nor spread its depth.
    auto* narrow = static_cast<DRILL_TOOL_INFO*>(ArrayDrillToolTable->GetDataPtr(0));
    // More digits than a text field keeps, so writing the shown text back would change the value.
    narrow->tool.PDZ = 0.01234567;
    auto* wide = static_cast<DRILL_TOOL_INFO*>(ArrayDrillToolTable->GetDataPtr(1));
    wide->tool.Type = 0x8005A;
    wide->tool.CounterSink = 1;
    wide->tool.PDZ = 0.0201;
    mtts_cut_tool.FeedRate = 12.3456;
    // Switches on the automatic depth setting, under which a change to one depth could reach other
    // rows.
    fAutoSetupPenetrationDepth = true;
    // Tool numbers given, so the dialog has none to assign.
    narrow->tool.ToolID = 3;
    wide->tool.ToolID = 4;
    mtts_cut_tool.ToolID = 5;
    // The numbers 6 to 13 follow the 3, 4 and 5 given above, so no two tools share one.
    for (int i = 0; i < 8; ++i)
        mtts_insulate_tool[i].ToolID = 6 + i;
    // The rows are copied through GetFromIndex, as they are again after the visit, so the two
    // copies can be compared byte by byte.
    std::vector<DRILL_TOOL_INFO> rowsBefore(2);
    for (int i = 0; i < 2; ++i)
        ArrayDrillToolTable->GetFromIndex(i, &rowsBefore[i]);
    MAIN_TOOL_TABLE_STRUCT insulationBefore[8];
    // The insulation tools are kept as raw bytes, for the same kind of comparison.
    std::memcpy(insulationBefore, mtts_insulate_tool, sizeof insulationBefore);
    const MAIN_TOOL_TABLE_STRUCT cutBefore = mtts_cut_tool;
    RunDialog([&](TFormOutput*) {
        auto* list = Child<QListWidget>("ListBoxProjectTools");
        ASSERT_NE(list, nullptr);
        // Selects each row as a user would. Events are processed after each step, so work that the
        // dialog puts off until later also happens before the next row.
        for (int i = 0; i < list->count(); ++i) {
            list->setCurrentRow(i);
            QCoreApplication::processEvents();
        }
        // Going back to the first row makes the last one lose its selection too, in case values
        // are stored on leaving.
        list->setCurrentRow(0);
    });
    for (int i = 0; i < 2; ++i) {
        DRILL_TOOL_INFO after;
        ArrayDrillToolTable->GetFromIndex(i, &after);
        // Comparing all bytes covers every field of the row; the message lists those most likely
        // to differ.
        EXPECT_EQ(std::memcmp(&after, &rowsBefore[i], sizeof after), 0)
            << i << " PDZ " << after.tool.PDZ << " feed " << after.tool.FeedRate << " speed "
            << after.tool.speed << " plunge " << after.tool.PlungeRate << " id "
            << after.tool.ToolID << " typeid " << after.tool.TypeID;
    }
    EXPECT_EQ(std::memcmp(&mtts_cut_tool, &cutBefore, sizeof cutBefore), 0);
    EXPECT_EQ(std::memcmp(mtts_insulate_tool, insulationBefore, sizeof insulationBefore), 0);
}

TEST_F(DrillTableWindowTest, DeleteEmptiesTheRowsUndoAndAReopenedProjectBringThemBack) {
    ImportTinyBoard();
    CNCObj* holes = DrillPlacement();
    ASSERT_NE(holes, nullptr);
    auto* wide = static_cast<DRILL_TOOL_INFO*>(ArrayDrillToolTable->GetDataPtr(1));
    // A tool unlike the one the row was given by itself, so that it can be recognised when the
    // project is loaded again.
    wide->tool.Type = kToolTypeRouterBit;
    wide->tool.Diameter = 0.03;
    const std::string project = box.Root() + "/tiny.mdj";
    // Saved before the deletion, with both rows and the changed tool in the file.
    ASSERT_TRUE(SaveProject_Ex2(project.c_str(), false));

    // Selects the hole placement and nothing else, since the deletion acts on the selection.
    for (int32_t i = 0; i < cncObjs_Items; ++i)
        lpCNCObjs[i]->Selected = lpCNCObjs[i] == holes;
    ASSERT_TRUE(DeleteSelectedObjects(true, true, false));
    EXPECT_EQ(DrillPlacement(), nullptr);
    // With the only holes gone from the desk, the table has to be empty without a call from the
    // test.
    EXPECT_TRUE(Rows().empty());

    ASSERT_TRUE(Undo_Undo());
    // The object is looked up anew, because the pointer from before the deletion no longer counts.
    ASSERT_NE(DrillPlacement(), nullptr);
    auto rows = Rows();
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_DOUBLE_EQ(rows[0].first, 0.035);
    EXPECT_DOUBLE_EQ(rows[1].first, 0.040);

    // A new desk, then the saved project: its rows come back with the tool
    // it was saved with.
    EmptyProjectDesk();
    // The table is reset as well, so the router bit found below must come from the file and not
    // from rows left in memory.
    ASSERT_TRUE(ResetDrillToolTable());
    ASSERT_TRUE(LoadProject(project.c_str(), nullptr, false, true));
    rows = Rows();
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_DOUBLE_EQ(rows[0].first, 0.035);
    EXPECT_DOUBLE_EQ(rows[1].first, 0.040);
    // The rows could be rebuilt from the holes alone, but this tool type and the 0.03 diameter
    // exist only in the saved project.
    EXPECT_EQ(rows[1].second.Type, kToolTypeRouterBit);
    EXPECT_DOUBLE_EQ(rows[1].second.Diameter, 0.03);
}

} // namespace
} // namespace meridal::test

// The Excellon import dialog offscreen: what it shows after its first
// reading, OK's reading, automatic mode, the in-place editors, the tool pick
// with its questions and "Drill defs".
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTabWidget>
#include <QTimer>
#include <QToolButton>
#include <cmath>
#include <memory>
#include <string>

#include "../importui/ImportUiTestUtil.h"
#include "UiTestApp.h"
#include "foundation/AskBox.h"
#include "foundation/Tarray.h"
#include "gerber/Drill.h"
#include "gerber/ExcellonDefaults.h"
#include "importui/ui/FormImportExcellon.h"
#include "settings/SettingsGlobals.h"
#include "project/ProjectCommands.h"
#include "tooltables/ToolTypes.h"
#include "tooltables/ui/FormRuboutToolTable2.h"

using namespace meridal;

namespace {

// Two tools with one hole each and six-digit coordinates. Read as 2.4, X012345 is 1.2345 and
// X020000 is 2.0 inches. The closing M30 matters to the automatic mode test, which cuts it off.
const char* kSixDigits = "M48\nINCH,LZ\nT1C0.040\nT2C0.125\n%\nT1\nX012345Y012345\nT2\n"
                         "X020000Y010000\nM30\n";

class FormImportExcellonTest : public ::testing::Test {
protected:
    void SetUp() override {
        test::PreviewTestApp();
        // The format defaults and the units are globals that the dialog reads. They are set to
        // known values here, because a value left by another test would change the guessed digits
        // and the shown diameters.
        saved_ = DrillDefs;
        DrillDefs = ExcellonDefaults{};
        DrillDefs.DrillDef_CoordsDecimals = 3; // 2.3
        savedUnits_ = ModeUnits;
        ModeUnits = 0;
    }
    void TearDown() override {
        DrillDefs = saved_;
        ModeUnits = savedUnits_;
        // The hooks installed by the tests capture local variables by reference, so they must be
        // gone before anything else can call them.
        GetProjectCommandHooks() = {};
        ShowToolTableSelectHook() = nullptr;
    }
    ExcellonDefaults saved_;
    int32_t savedUnits_ = 0;
};

// Runs the dialog modally; then, from the event loop, act, and a close in any
// case so that a test never hangs.
int RunModal(TFormImportExcellon& form, const std::function<void()>& act = {}) {
    // A zero timer fires only once exec runs the event loop, so the action meets the open dialog.
    // With the form as context, a pending call is dropped when the form is destroyed.
    if (act)
        QTimer::singleShot(0, &form, act);
    // A dialog that does not close by itself is rejected after three seconds; tests that expect it
    // to stay open wait that long.
    QTimer::singleShot(3000, &form, [&form] { form.reject(); });
    return form.exec();
}

} // namespace

TEST_F(FormImportExcellonTest, FirstReadingShowsTheFileTheGuessAndTheRows) {
    // The file is declared before the form and so outlives it. It has to stay on disk because OK
    // reads it again.
    const test::TempFile file("six.drl", kSixDigits);
    TFormImportExcellon form(nullptr, file.path(), "", nullptr, false, nullptr, false);
    EXPECT_EQ(form.size(), QSize(759, 643));
    // LZ is 'T', shown as "Leading Zero".
    EXPECT_TRUE(form.TntRadioButtonLZ->isChecked());
    EXPECT_TRUE(form.TntRadioButtonUnitsInch->isChecked());
    // Six digits at 2.3: 2.4.
    EXPECT_EQ(form.TntComboBoxDigitsInt->currentIndex(), 2);
    // The list index equals the number of digits, so index 4 means four decimals. The guess
    // replaces the three decimals set as default.
    EXPECT_EQ(form.TntComboBoxDigitsDec->currentIndex(), 4);
    // Row 0 is the heading, followed by one row for each of the two tools. The first tool is
    // therefore Row(1).
    EXPECT_EQ(form.GridRows(), 3);
    EXPECT_EQ(form.GridColumns(), 7);
    EXPECT_EQ(form.Row(1).tool.Type, kToolTypeDrillBit);
    EXPECT_FALSE(form.TntButtonAutoDetect->isEnabled()); // no board
    EXPECT_FALSE(form.TntButtonDrillDefs->isEnabled());  // no earlier reading
    EXPECT_FALSE(form.TntCheckBoxMirrorX->isEnabled());
    EXPECT_TRUE(form.MemoDrill->toPlainText().startsWith("M48"));
    // The first tab stays hidden until an information file has been loaded through "Drill defs",
    // so the dialog opens on the second.
    EXPECT_FALSE(form.PageControl->isTabVisible(0));
    EXPECT_EQ(form.PageControl->currentIndex(), 1);

    // OK reads the file with the shown format: T leading, 2.4.
    RunModal(form, [&form] { form.TntButtonOK->click(); });
    EXPECT_TRUE(form.Accepted());
    ASSERT_NE(form.Drill(), nullptr);
    EXPECT_EQ(form.Drill()->ZeroMode, 'T');
    EXPECT_EQ(form.Drill()->Decimals[0], 4);
    DRILL_INFO h;
    ASSERT_EQ(form.Drill()->Holes->count, 2);
    form.Drill()->Holes->GetFromIndex(0, &h);
    // With four decimals, 012345 is read as 01.2345.
    EXPECT_NEAR(h.StartX, 1.2345, 1e-9);
}

// What the reader finds is shown before OK, with the file and the line: after
// the first reading, after "Auto detect", and for a file that cannot be read.
// A reading that finds nothing shows nothing.
TEST_F(FormImportExcellonTest, TheReadersFindingsShowBeforeOk) {
    {
        const test::TempFile file("clean.drl", "M48\nINCH\nT1C0.040\n%\nT1\nX1.0Y1.0\nM30\n");
        TFormImportExcellon form(nullptr, file.path(), "", nullptr, false, nullptr, false);
        EXPECT_TRUE(form.LabelReading->isHidden());
    }
    {
        const test::TempFile file("long.drl", "M48\nINCH\n;" + std::string(70000, 'a') +
                                                  "\nT1C0.01\n%\nT1\nX1.0Y1.0\nM30\n");
        TFormImportExcellon form(nullptr, file.path(), "", nullptr, false, nullptr, false);
        EXPECT_FALSE(form.LabelReading->isHidden());
        EXPECT_EQ(form.LabelReading->text().toStdString(),
                  "long.drl line 3: data block exceeded limit. Probably not a Drill file");
    }
    {
        // A diameter of nan is reported for the tool table line itself, although no hole uses T2.
        // A board is passed here because "Auto detect" is disabled without one.
        const test::TempFile file("nan.drl", "M48\nINCH\nT1C0.02\nT2Cnan\n%\nT1\nX1.0Y1.0\nM30\n");
        const DRAW_DIMENSIONS board{0.9, 1.1, -1.1, -0.9};
        TFormImportExcellon form(nullptr, file.path(), "", nullptr, true, &board, false);
        const std::string told = "nan.drl line 4: tool T2 diameter nan is not a finite number";
        EXPECT_EQ(form.LabelReading->text().toStdString(), told);
        // Empties the label first, so that the second comparison can only pass if "Auto detect"
        // writes the finding again.
        form.LabelReading->clear();
        form.TntButtonAutoDetect->click();
        EXPECT_EQ(form.LabelReading->text().toStdString(), told);
    }
    // A file that cannot be opened has no line to name, and its message gives the full path.
    TFormImportExcellon form(nullptr, "/nonexistent/board.drl", "", nullptr, false, nullptr, false);
    EXPECT_EQ(form.LabelReading->text().toStdString(),
              "/nonexistent/board.drl: the file cannot be read");
}

TEST_F(FormImportExcellonTest, DigitListWithoutSelectionKeepsTheReadersDigits) {
    const test::TempFile file("six.drl", kSixDigits);
    TFormImportExcellon form(nullptr, file.path(), "", nullptr, false, nullptr, false);
    // Index -1 means that nothing is selected. It must not be taken as a digit count.
    form.TntComboBoxDigitsDec->setCurrentIndex(-1);
    RunModal(form, [&form] { form.TntButtonOK->click(); });
    ASSERT_NE(form.Drill(), nullptr);
    // The reader's own 3 decimals, not 0.
    EXPECT_EQ(form.Drill()->Decimals[0], 3);
    EXPECT_EQ(form.Drill()->Integers[0], 2);
}

TEST_F(FormImportExcellonTest, UnopenableFileIsNeverAccepted) {
    TFormImportExcellon form(nullptr, "/nonexistent/board.drl", "", nullptr, false, nullptr,
                             false);
    // Only the heading row is left, so there is no tool row to edit.
    EXPECT_EQ(form.GridRows(), 1);
    EXPECT_TRUE(form.MemoDrill->toPlainText().isEmpty());
    RunModal(form, [&form] { form.TntButtonOK->click(); });
    // OkPressed records the button, while Accepted also needs a successful reading. Callers must
    // look at Accepted before they use the drill data.
    EXPECT_TRUE(form.OkPressed());
    EXPECT_FALSE(form.Accepted());
}

TEST_F(FormImportExcellonTest, AutomaticModeAcceptsOnlyAFileThatEnds) {
    // These limits match the two holes read as 2.4: X from 1.2345 to 2.0, and Y from 1.0 to 1.2345
    // with its sign reversed.
    const DRAW_DIMENSIONS board{1.2345, 2.0, -1.2345, -1.0};
    {
        const test::TempFile file("ends.drl", kSixDigits);
        TFormImportExcellon form(nullptr, file.path(), "", nullptr, true, &board, true);
        EXPECT_TRUE(form.TntButtonAutoDetect->isEnabled());
        // No action is passed, so the dialog has to accept by itself before the closing timer does
        // its work.
        EXPECT_EQ(RunModal(form), QDialog::Accepted);
        EXPECT_TRUE(form.Accepted());
        EXPECT_TRUE(form.OkPressed());
    }
    {
        std::string open = kSixDigits;
        // Cuts the text from M30 to its end. The tools and holes remain the same, so the missing
        // end is the only difference from the block above.
        open.erase(open.find("M30"));
        const test::TempFile file("open.drl", open);
        TFormImportExcellon form(nullptr, file.path(), "", nullptr, true, &board, true);
        RunModal(form);
        EXPECT_FALSE(form.OkPressed()); // stayed open until closed
        EXPECT_FALSE(form.Accepted());
    }
}

TEST_F(FormImportExcellonTest, EditorsChangeTheCurrentRow) {
    const test::TempFile file("six.drl", kSixDigits);
    TFormImportExcellon form(nullptr, file.path(), "", nullptr, false, nullptr, false);
    // The window has to be shown first, because Qt reports children of a hidden window as not
    // visible.
    form.show();
    form.SetCurrentRow(1);
    // Places the editors on the current row, so the row must be set before this call.
    form.DrawGridClick(false);
    EXPECT_EQ(form.EditorRow(), 1);
    EXPECT_TRUE(form.ComboBoxDiameter->isVisible());
    EXPECT_TRUE(form.ComboBoxType->isVisible());
    // The depth editor belongs to the countersink column, which this file does not have.
    EXPECT_FALSE(form.EditZ->isVisible());
    EXPECT_EQ(form.ComboBoxDiameter->currentText(), "0.0400");
    // A drill bit row: feed 0 and no feed list.
    EXPECT_FALSE(form.ComboBoxFeedRate->isEnabled());
    EXPECT_EQ(form.Row(1).tool.FeedRate, 0);

    // In inch mode 40 is taken as thousandths, giving 0.040 inch.
    form.ComboBoxDiameter->setEditText("40");
    EXPECT_NEAR(form.Row(1).diameter, 0.040, 1e-12);
    // With metric selected the same box takes millimetres, but the row goes on storing inches: 1
    // becomes 1 / 25.4.
    form.TntRadioButtonUnitsMetric->setChecked(true);
    form.ComboBoxDiameter->setEditText("1");
    EXPECT_NEAR(form.Row(1).tool.Diameter, 1 / 25.4, 1e-12);
    form.TntRadioButtonUnitsInch->setChecked(true);

    form.EditComment->setText("via (plated)");
    // Each parenthesis is replaced by a blank, so the text keeps its length: two blanks before
    // "plated" and one after it.
    EXPECT_STREQ(form.Row(1).tool.Comment, "via  plated ");

    form.ComboBoxType->setCurrentIndex(form.ComboBoxType->findText("Router"));
    // The type change reaches the row at once and switches the feed list on; going back to a drill
    // bit switches it off again.
    EXPECT_EQ(form.Row(1).tool.Type, kToolTypeRouterBit);
    EXPECT_TRUE(form.ComboBoxFeedRate->isEnabled());
    form.ComboBoxType->setCurrentIndex(form.ComboBoxType->findText("Drill bit"));
    EXPECT_FALSE(form.ComboBoxFeedRate->isEnabled());
}

TEST_F(FormImportExcellonTest, CountersinkRowsGetTheDepthColumnAndAClampedDepth) {
    const test::TempFile file("six.drl", kSixDigits);
    TDrill given(file.path(), 0);
    ASSERT_TRUE(given.AutoProcess());
    // GetDataPtr points into the tool list itself, so these writes change the given reading. They
    // have to come before the form is built, since its constructor decides on the columns.
    auto* t = static_cast<DRILL_TOOL_INFO*>(given.Tools->GetDataPtr(0));
    t->tool.CounterSink = 1;
    t->tool.Type = kToolTypeV90;
    t->tool.Diameter = 0.04;
    TFormImportExcellon form(nullptr, file.path(), "", &given, false, nullptr, false);
    // One countersink tool is enough to add the depth column to the usual seven.
    EXPECT_EQ(form.GridColumns(), 8);
    EXPECT_TRUE(form.TntButtonDrillDefs->isEnabled());
    form.show();
    form.SetCurrentRow(1);
    form.DrawGridClick(false);
    EXPECT_TRUE(form.EditZ->isVisible());
    EXPECT_TRUE(form.ComboBoxFrezenk->isVisible());
    EXPECT_EQ(form.ComboBoxFrezenk->currentText(), "V90");
    // The depth is limited to one inch either way, so 5 becomes 1.0 and -7 becomes -1.0.
    form.EditZ->setText("5");
    EXPECT_DOUBLE_EQ(form.Row(1).tool.Z, 1.0);
    form.EditZ->setText("-7");
    EXPECT_DOUBLE_EQ(form.Row(1).tool.Z, -1.0);
    // Another V type sets the depth for its angle.
    form.ComboBoxFrezenk->setCurrentIndex(form.ComboBoxFrezenk->findText("V60"));
    // The type code of a V tool holds its angle in degrees on top of a fixed base, here 60.
    EXPECT_EQ(form.Row(1).tool.Type, 0x80000 + 60);
    // The depth was -1.0 just before, so a positive value shows that it was set anew for the new
    // type.
    EXPECT_GT(form.Row(1).tool.Z, 0.0);
}

TEST_F(FormImportExcellonTest, AWiderToolIsTakenOnlyAfterYes) {
    const test::TempFile file("six.drl", kSixDigits);
    struct Case {
        int32_t type;
        int answer;
        const char* words;
        bool taken;
    };
    const Case cases[] = {
        {kToolTypeRouterBit, kAnswerNo, "bigger router tool", false},
        {kToolTypeRouterBit, kAnswerYes, "bigger router tool", true},
        {kToolTypeDrillBit, kAnswerNo, "bigger drill tool", false},
        {kToolTypeDrillBit, kAnswerYes, "bigger drill tool", true},
    };
    for (const Case& c : cases) {
        // Stands in for the tool table window: it fills in the picked tool and returns true for a
        // choice made.
        ShowToolTableSelectHook() = [&c](QWidget*, int32_t mode, MAIN_TOOL_TABLE_STRUCT* tool) {
            EXPECT_EQ(mode, 12);
            *tool = {};
            tool->Type = c.type;
            // Wider than the 0.040 of T1 in row 1, which is what raises the question.
            tool->Diameter = 0.05;
            return true;
        };
        // Starts empty for each case, so if no question is asked the search for its words fails.
        std::string asked;
        GetProjectCommandHooks().messageBox = [&](const char* text, const char*, uint32_t) {
            asked = text;
            return c.answer;
        };
        TFormImportExcellon form(nullptr, file.path(), "", nullptr, false, nullptr, false);
        form.show();
        form.SetCurrentRow(1);
        form.DrawGridClick(false);
        form.TntSpeedButtonSelect->click();
        EXPECT_NE(asked.find(c.words), std::string::npos) << asked;
        // After No, both the diameter and the type stay as they were; after Yes, both come from
        // the picked tool.
        EXPECT_NEAR(form.Row(1).diameter, c.taken ? 0.05 : 0.04, 1e-12);
        EXPECT_EQ(form.Row(1).tool.Type, c.taken ? c.type : kToolTypeDrillBit);
    }
}

TEST_F(FormImportExcellonTest, DrillDefsRebuildsTheRowsOnlyForAMatchingToolCount) {
    const test::TempFile file("six.drl", kSixDigits);
    const std::string two = "NC Drill Setup\nFormat: 2.4 inch absolute leading\nT1 0.8mm\n"
                            "T2 35\n";
    const std::string one = "NC Drill Setup\nFormat: 2.4 inch absolute leading\nT1 0.8mm\n";
    // The grid has two tools. The report with two replaces the rows, so T2 35, in thousandths,
    // shows as 0.035. The report with one leaves row 2 at the 0.125 from the drill file.
    for (const std::string& report : {two, one}) {
        const test::TempFile info("report.txt", report);
        // An earlier reading is handed over because "Drill defs" is not available without one.
        TDrill given(file.path(), 0);
        ASSERT_TRUE(given.AutoProcess());
        TFormImportExcellon form(nullptr, file.path(), "", &given, false, nullptr, false);
        const std::string path = info.path();
        // Answers the file chooser with the report just written. The request must name a folder to
        // start in.
        GetProjectCommandHooks().chooser = [&](const FileChooserRequest& r,
                                               std::vector<std::string>& out) {
            EXPECT_FALSE(r.folder.empty());
            out = {path};
            return true;
        };
        form.DrillDefsClick();
        EXPECT_TRUE(form.PageControl->isTabVisible(0));
        EXPECT_TRUE(form.MemoDrillInfo->toPlainText().contains("NC Drill Setup"));
        EXPECT_EQ(form.InfoFileName(), path);
        // The report's tools stay in the reader; the rows follow only when
        // the report has as many tools as the grid.
        if (report == two)
            EXPECT_NEAR(form.Row(2).diameter, 0.035, 1e-9);
        else
            EXPECT_NEAR(form.Row(2).diameter, 0.125, 1e-9);
    }
}

TEST_F(FormImportExcellonTest, BadFilesLeaveTheDialogUsable) {
    // Covers binary bytes, Gerber text, a coordinate of 20000 digits and a four-digit tool number.
    // The first text needs its length given, because the zero byte in it would otherwise end the
    // string.
    const std::string cases[] = {
        std::string("M48\n\x01\x02\xff\x00zz", 10),
        "%FSLAX24Y24*%\n%MOIN*%\nX0Y0D02*\nM02*\n",
        "M48\nT1C0.03\n%\nT1\n" + std::string(20000, '7') + "\nM30\n",
        "M48\nT1000C0.03\n%\nT1000\nX1Y1\nM30\n",
    };
    const DRAW_DIMENSIONS board{0, 1, -1, 0};
    for (const std::string& text : cases) {
        const test::TempFile file("bad.drl", text);
        TFormImportExcellon form(nullptr, file.path(), "", nullptr, true, &board, false);
        form.FormatAutoDetect();
        form.show();
        // Row 1 may not exist when a file yields no tools, so selecting it and opening the editors
        // has to cope with a grid of the heading alone.
        form.SetCurrentRow(1);
        form.DrawGridClick(false);
        RunModal(form, [&form] { form.TntButtonOK->click(); });
        // Only the button press is required. Whether such a file is accepted is left open, since
        // some of these may still be readable.
        EXPECT_TRUE(form.OkPressed());
        EXPECT_GE(form.GridRows(), 1);
    }
}

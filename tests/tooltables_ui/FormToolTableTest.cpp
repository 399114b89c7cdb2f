// The main tool table dialog, offscreen: picking under a filter and switching
// to editing, the row opened on, the editors and their texts, header sorts,
// adding rows from the keyboard, and what closing writes (or does not).
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include <QApplication>
#include <QComboBox>
#include <QHeaderView>
#include <QLineEdit>
#include <QPushButton>
#include <QTableView>
#include <QTest>
#include <QTimer>

#include "foundation/AskBox.h"
#include "foundation/IniFile.h"
#include "tests/tooltables/ToolTestUtil.h"
#include "tests/tooltables_ui/UiTestApp.h"
#include "tooltables/MainToolTableRows.h"
#include "tooltables/ToolTable.h"
#include "tooltables/ui/FormToolTable.h"

namespace form_tool_table_test {

using meridal::test::FilesSandbox;
using meridal::test::Tool;
namespace m = meridal;

namespace {

// The numeric order of these codes matters below: end mill, drill, V90, router is the ascending
// order of a sort by type.
constexpr int32_t kDrill = 0x20000, kEndMill = 0x10000, kRouter = 0x100000, kV90 = 0x8005A;

using meridal::test::ReadAll;

class FormToolTableTest : public ::testing::Test {
protected:
    QApplication* app = m::test::UiTestApp();
    // Must stay above the file path, which is built from its root when the members are
    // initialised.
    FilesSandbox box;
    m::test::SettingsReset reset;
    std::string file = box.Root() + "/tools.tbl";
    std::vector<std::string> asked;

    void SetUp() override {
        // The dialog stores its sort column and direction here on closing, so without this a test
        // would open in the order the one before it left.
        m::sort_tooltable_field = 2;
        m::sort_tooltable_descending = false;
        m::SetAskFunction([this](const char*, const char* text, uint32_t) {
            asked.push_back(text);
            return m::kAnswerOk;
        });
    }
    void TearDown() override { m::SetAskFunction(nullptr); }

    void WriteTools(const std::vector<MAIN_TOOL_TABLE_STRUCT>& tools) {
        ASSERT_TRUE(m::test::WriteToolFile(file, tools));
    }
    // Empties the ini cache first, so the tools come from the file on disk and not from an earlier
    // read. The two zeros load it without a filter.
    std::vector<MAIN_TOOL_TABLE_STRUCT> FileTools() {
        m::IniClearCache();
        return m::LoadToolTableRows(file.c_str(), 0, 0).shown;
    }
    static void Type(QComboBox* box, const char* text) {
        box->lineEdit()->selectAll();
        QTest::keyClicks(box->lineEdit(), text);
    }
    // A tool with a comment, by which the tests tell tools of nearly equal diameter apart.
    static MAIN_TOOL_TABLE_STRUCT Named(double d, int32_t type, int32_t op, const char* comment) {
        MAIN_TOOL_TABLE_STRUCT t = Tool(d, type, op);
        std::strcpy(t.Comment, comment);
        return t;
    }
};

// Mode 4 shows just the two drills, and the added flag lets the picker turn into an editor. Saving
// must then put back the two end mills that the filter kept out of sight.
TEST_F(FormToolTableTest, PickerOfDrillsSwitchesToEditingAndKeepsHiddenToolsOnSave) {
    WriteTools({Tool(0.02, kEndMill, 2), Tool(0.03, kDrill, 4), Tool(0.04, kEndMill, 1),
                Tool(0.01, kDrill, 4)});
    TFormToolTable f(nullptr, 4 + m::kToolTableEditInSelect, nullptr, file.c_str(), 0);
    f.show();
    ASSERT_EQ(f.RowCount(), 2);
    EXPECT_TRUE(f.SelectionMode());
    EXPECT_FALSE(f.SpeedButtonDel->isVisible());
    EXPECT_TRUE(f.SpeedButtonAdd->isVisible());
    EXPECT_TRUE(f.SpeedButtonSelect->isVisible());
    EXPECT_FALSE(f.ComboBoxDiameter->isVisible()); // no editors while picking

    // One click does two things: it leaves the picking mode and adds an empty row, which becomes
    // the current one.
    f.SpeedButtonAdd->click();
    EXPECT_FALSE(f.SelectionMode());
    EXPECT_TRUE(f.SpeedButtonDel->isVisible());
    ASSERT_EQ(f.RowCount(), 3);
    EXPECT_EQ(f.CurrentRow(), 3);
    ASSERT_TRUE(f.ComboBoxDiameter->isVisible());
    Type(f.ComboBoxDiameter, "50");
    f.ComboBoxType->setCurrentText("Drill bit");
    f.close();

    const auto tools = FileTools();
    ASSERT_EQ(tools.size(), 5u);
    // The shown rows in their (type, diameter) order, the new one, then the
    // hidden tools in file order.
    EXPECT_DOUBLE_EQ(tools[0].Diameter, 0.01);
    EXPECT_DOUBLE_EQ(tools[1].Diameter, 0.03);
    EXPECT_DOUBLE_EQ(tools[2].Diameter, 0.05);
    // The operation was not typed; it came with the choice of the drill bit type.
    EXPECT_EQ(tools[2].Operation, 4);
    EXPECT_DOUBLE_EQ(tools[3].Diameter, 0.02);
    EXPECT_DOUBLE_EQ(tools[4].Diameter, 0.04);
}

// The table: a tool of 10^17 in is no row; the dialog says which
// line and why, and a save after an edit keeps that tool in the file.
TEST_F(FormToolTableTest, ARefusedToolIsNamedWithItsLineAndKeptOnSave) {
    std::ofstream(file, std::ios::binary)
        << "[Tool1]\r\nDiameter=100000000000000000000\r\nType=131072\r\nOperation=4\r\n"
           "[Tool2]\r\nDiameter=0.03\r\nType=131072\r\nOperation=4\r\n";
    m::IniClearCache();
    TFormToolTable f(nullptr, 0, nullptr, file.c_str(), 0);
    f.show();
    ASSERT_EQ(asked.size(), 1u);
    EXPECT_NE(asked[0].find(file + ":\nline 2: [Tool1] Diameter '100000000000000000000' is "
                                   "larger than 10 in"),
              std::string::npos)
        << asked[0];
    ASSERT_EQ(f.RowCount(), 1);
    f.SpeedButtonAdd->click();
    // A real edit is needed here, because a close without one would not write the file and so
    // prove nothing.
    Type(f.ComboBoxDiameter, "50");
    f.close();
    m::IniClearCache();
    const m::ToolTableLoad load = m::LoadToolTableRows(file.c_str(), 0, 0);
    EXPECT_EQ(load.shown.size(), 2u);
    // The refused tool is still found in the saved file and refused again, next to the two valid
    // ones.
    EXPECT_EQ(load.refusedCount, 1);
}

TEST_F(FormToolTableTest, OpensOnTheBestMatchAndTheCloseBoxPicksIt) {
    // Without a sort the row numbers follow the file, so row 2 is the tool "a".
    m::sort_tooltable_field = 0; // file order
    WriteTools({Named(0.0101, kDrill, 8, "x"), Named(0.0102, kDrill, 4, "a"),
                Named(0.0100, kDrill, 4, "b")});
    MAIN_TOOL_TABLE_STRUCT caller = Named(0.0101, kDrill, 4, "other");
    TFormToolTable f(nullptr, 12, &caller, file.c_str(), 0);
    f.show();
    // Row 1 has exactly the wanted diameter but operation 8. Row 2 is 0.0001 off and has the
    // caller's operation 4, which counts for more.
    EXPECT_EQ(f.CurrentRow(), 2);
    // Closing a picker with a row current counts as picking it; no button is needed.
    f.close();
    ASSERT_TRUE(f.Selected());
    EXPECT_STREQ(f.Selection().Comment, "a");

    // Through ShowToolTable: the caller's record receives the pick.
    QTimer::singleShot(0, [] {
        ASSERT_NE(FormToolTable, nullptr);
        FormToolTable->close();
    });
    EXPECT_TRUE(ShowToolTable(nullptr, 12, &caller, file.c_str(), 0));
    EXPECT_STREQ(caller.Comment, "a");
    EXPECT_EQ(FormToolTable, nullptr);

    // No row current: nothing picked, a picker answers false.
    MAIN_TOOL_TABLE_STRUCT none = Tool(0.5, kV90, 1);
    QTimer::singleShot(0, [] { FormToolTable->close(); });
    EXPECT_FALSE(ShowToolTable(nullptr, 12, &none, file.c_str(), 0));
    QTimer::singleShot(0, [] { FormToolTable->close(); });
    // As an editor, mode 0, the same close without a row answers true.
    EXPECT_TRUE(ShowToolTable(nullptr, 0, nullptr, file.c_str(), 0));
}

// The limit has a small margin: with 0.040 given, 0.04009 still passes and 0.0402 does not. The
// router is left out for its type, although it is the thinnest tool.
TEST_F(FormToolTableTest, SmallDrillFilterShowsOnlyDrillsAndEndMillsUpToTheLimit) {
    WriteTools({Tool(0.04009, kDrill, 4), Tool(0.0402, kDrill, 4), Tool(0.01, kRouter, 0xC),
                Tool(0.03, kEndMill, 2)});
    TFormToolTable f(nullptr, 256, nullptr, file.c_str(), 0.040);
    ASSERT_EQ(f.RowCount(), 2);
    for (int r = 1; r <= 2; ++r)
        EXPECT_NE(f.Row(r).Type, kRouter);
}

// The type governs the other editors. A drill bit clears and locks the feed, leaves "Drill" as the
// one operation and hides the tip box; a V90 brings the tip and the feed back.
TEST_F(FormToolTableTest, DrillBitTypeClearsTheFeedAndOffersOnlyDrilling) {
    MAIN_TOOL_TABLE_STRUCT router = Tool(0.06, kRouter, 8);
    router.FeedRate = 20;
    WriteTools({router});
    // The router is also passed as the caller's tool, which makes the dialog open on its row.
    TFormToolTable f(nullptr, 0, &router, file.c_str(), 0);
    f.show();
    ASSERT_EQ(f.CurrentRow(), 1);
    EXPECT_TRUE(f.ComboBoxFeedRate->isEnabled());
    f.ComboBoxType->setCurrentText("Drill bit");
    EXPECT_EQ(f.Row(1).Type, kDrill);
    EXPECT_EQ(f.Row(1).FeedRate, 0);
    EXPECT_EQ(f.Row(1).Operation, 4);
    EXPECT_EQ(f.ComboBoxOperation->currentText(), "Drill");
    EXPECT_EQ(f.ComboBoxOperation->count(), 1);
    EXPECT_FALSE(f.ComboBoxFeedRate->isEnabled());
    EXPECT_FALSE(f.ComboBoxToolTip->isVisible());
    f.ComboBoxType->setCurrentText("V90");
    EXPECT_TRUE(f.ComboBoxToolTip->isVisible());
    EXPECT_TRUE(f.ComboBoxFeedRate->isEnabled());
}

TEST_F(FormToolTableTest, HeaderPressesSortAndToggleTheDirection) {
    WriteTools({Tool(0.03, kDrill, 4), Tool(0.01, kEndMill, 2), Tool(0.02, kRouter, 8)});
    TFormToolTable f(nullptr, 0, nullptr, file.c_str(), 0);
    f.show();
    // Opened in the stored order (type, ascending): not counted as an edit.
    EXPECT_EQ(f.Row(1).Type, kEndMill);
    EXPECT_EQ(f.Changes(), 0);
    // Emits the header's own signal to check that it is connected; the later presses call the
    // handler directly. Column 2 is already the sort column, so the press turns the direction
    // round.
    f.DrawGrid->horizontalHeader()->sectionPressed(2);
    EXPECT_TRUE(f.SortDescending());
    EXPECT_EQ(f.Row(1).Type, kRouter);
    f.HeaderPressed(2);
    EXPECT_FALSE(f.SortDescending());
    EXPECT_EQ(f.Row(1).Type, kEndMill);
    f.HeaderPressed(2);
    // A new column keeps the present direction instead of going back to ascending.
    f.HeaderPressed(1); // diameter, still descending
    EXPECT_EQ(f.SortColumn(), 1);
    EXPECT_TRUE(f.SortDescending());
    EXPECT_DOUBLE_EQ(f.Row(1).Diameter, 0.03);
    EXPECT_DOUBLE_EQ(f.Row(3).Diameter, 0.01);
    // These columns can't be sorted by; a press leaves the column as it was.
    for (int column : {7, 8, 9}) {
        f.HeaderPressed(column);
        EXPECT_EQ(f.SortColumn(), 1);
    }
    EXPECT_GT(f.Changes(), 0);
    f.close();
    // Closing stores the column and the direction for the next opening and writes the tools in the
    // order shown, so the widest comes first in the file.
    EXPECT_EQ(m::sort_tooltable_field, 1);
    EXPECT_TRUE(m::sort_tooltable_descending);
    EXPECT_DOUBLE_EQ(FileTools()[0].Diameter, 0.03);
}

// A press of any mouse button on a header cell sorts, as the left one does.
TEST_F(FormToolTableTest, AnyMouseButtonOnTheHeaderSorts) {
    WriteTools({Tool(0.03, kDrill, 4), Tool(0.01, kEndMill, 2), Tool(0.02, kRouter, 8)});
    TFormToolTable f(nullptr, 0, nullptr, file.c_str(), 0);
    f.show();
    QHeaderView* header = f.DrawGrid->horizontalHeader();
    // The middle of a header cell in viewport coordinates, away from the edges where a press would
    // start a resize.
    const auto at = [header](int column) {
        return QPoint(header->sectionViewportPosition(column) + header->sectionSize(column) / 2,
                      header->height() / 2);
    };
    struct Case {
        Qt::MouseButton button;
        int column;
        int sortColumn;
        bool descending;
    };
    // The cases build on each other: column 2 starts ascending, the left button turns it, the
    // right one turns it back, and the middle one moves to column 1 with the direction unchanged.
    const Case cases[] = {{Qt::LeftButton, 2, 2, true},
                          {Qt::RightButton, 2, 2, false},
                          {Qt::MiddleButton, 1, 1, false},
                          {Qt::RightButton, 9, 1, false}}; // the comment is no sort column
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.button) + " on " + std::to_string(c.column));
        QTest::mousePress(header->viewport(), c.button, {}, at(c.column));
        QTest::mouseRelease(header->viewport(), c.button, {}, at(c.column));
        EXPECT_EQ(f.SortColumn(), c.sortColumn);
        EXPECT_EQ(f.SortDescending(), c.descending);
    }
    EXPECT_DOUBLE_EQ(f.Row(1).Diameter, 0.01);
    f.reject();
}

// Return on the last row adds a row only if that row's tool is defined, so holding the key can't
// pile up empty rows.
TEST_F(FormToolTableTest, EnterBelowTheLastRowAddsOnlyUnderADefinedTool) {
    WriteTools({Tool(0.01, kDrill, 4)});
    TFormToolTable f(nullptr, 0, nullptr, file.c_str(), 0);
    f.show();
    f.SetCurrentRow(1);
    QTest::keyClick(f.DrawGrid, Qt::Key_Return);
    ASSERT_EQ(f.RowCount(), 2);
    EXPECT_EQ(f.CurrentRow(), 2);
    EXPECT_EQ(f.DrawGrid->currentIndex().column(), 0);
    QTest::keyClick(f.DrawGrid, Qt::Key_Return); // the new row's operation is undefined
    QTest::keyClick(f.DrawGrid, Qt::Key_Down);
    EXPECT_EQ(f.RowCount(), 2);
    EXPECT_TRUE(f.isVisible()); // Enter is no default button press
    // The added row is still empty and does not count as a change, so closing now would not cause
    // a save.
    EXPECT_EQ(f.Changes(), 0);
}

TEST_F(FormToolTableTest, DoubleClickSwitchesAnEditablePickerOrPicks) {
    WriteTools({Tool(0.01, kDrill, 4), Tool(0.02, kDrill, 4)});
    {
        TFormToolTable f(nullptr, 4 + m::kToolTableEditInSelect, nullptr, file.c_str(), 0);
        f.show();
        f.SetCurrentRow(2);
        // In a picker that may edit, a double click opens the editors and picks nothing. In the
        // plain picker below it picks the row and closes.
        f.DrawGridDblClick();
        EXPECT_FALSE(f.SelectionMode());
        EXPECT_TRUE(f.SpeedButtonSelect->isVisible());
        EXPECT_TRUE(f.ComboBoxDiameter->isVisible());
    }
    TFormToolTable f(nullptr, 4, nullptr, file.c_str(), 0);
    f.show();
    f.SetCurrentRow(2);
    f.DrawGridDblClick();
    EXPECT_TRUE(f.Selected());
    EXPECT_DOUBLE_EQ(f.Selection().Diameter, 0.02);
    EXPECT_FALSE(f.isVisible());
}

TEST_F(FormToolTableTest, ClosingWithoutAnEditLeavesTheFileAsItWas) {
    // Written by hand, in an order the dialog would sort differently.
    std::ofstream(file, std::ios::binary)
        << "; my tools\n[Tool1]\nOperation=4\nType=131072\nDiameter=0.03\n"
           "[Tool2]\nOperation=2\nType=65536\nDiameter=0.01\nHole=1\n";
    m::IniClearCache();
    // The whole text is compared, so a lost comment line, a changed line end or a new order of
    // tools or keys would all show.
    const std::string before = ReadAll(file);
    // An editor, a plain picker and a picker that may edit, each closed after a row was merely
    // selected.
    for (int32_t mode : {0, 4, 4 + m::kToolTableEditInSelect}) {
        TFormToolTable f(nullptr, mode, nullptr, file.c_str(), 0);
        f.show();
        f.SetCurrentRow(1);
        f.close();
        EXPECT_EQ(ReadAll(file), before) << "mode " << mode;
    }
    // A picker that sorts or edits does not save either.
    TFormToolTable f(nullptr, 4, nullptr, file.c_str(), 0);
    // The sort is an action that makes an editor save, as the header test shows; a picker must
    // still leave the file alone.
    f.HeaderPressed(1);
    f.close();
    EXPECT_EQ(ReadAll(file), before);
}

TEST_F(FormToolTableTest, AnEditKeepsTheToolsAfterADisabledOne) {
    std::ofstream(file, std::ios::binary)
        << "[Tool1]\nOperation=4\nType=131072\nDiameter=0.01\n"
           "[Tool2]\nOperation=4\nType=131072\nDiameter=0.02\n"
           "[Tool3]\nEnabled=0\nOperation=4\nType=131072\nDiameter=0.03\n"
           "[Tool4]\nOperation=8\nType=1048576\nDiameter=0.04\nComment=router\n";
    m::IniClearCache();
    {
        TFormToolTable f(nullptr, 0, nullptr, file.c_str(), 0);
        f.show();
        // Four tools in the file but two rows: the disabled third tool ends the list, so the
        // enabled fourth is not shown either.
        ASSERT_EQ(f.RowCount(), 2);
        f.SetCurrentRow(1);
        f.EditComment->setText("edited");
        f.close();
    }
    m::IniClearCache();
    const std::string text = ReadAll(file);
    EXPECT_NE(text.find("Comment=edited"), std::string::npos);
    // The disabled tool is kept with its mark. The line end is now CR LF although the file was
    // written with LF, which shows that it was really rewritten.
    EXPECT_NE(text.find("[Tool3]\r\nEnabled=0"), std::string::npos);
    EXPECT_NE(text.find("Comment=router"), std::string::npos);
}

TEST_F(FormToolTableTest, AFailedWriteKeepsTheOldFileAndSaysSo) {
    WriteTools({Tool(0.01, kDrill, 4)});
    const std::string before = ReadAll(file);
    {
        TFormToolTable f(nullptr, 0, nullptr, file.c_str(), 0);
        f.show();
        f.SetCurrentRow(1);
        f.EditComment->setText("lost?");
        // Set up after the dialog has loaded the file and only for this block, so it meets the
        // save and not the reading.
        m::test::WriteLimit limit;
        f.close();
    }
    EXPECT_EQ(ReadAll(file), before);
    ASSERT_EQ(asked.size(), 1u);
    // The message has to name the file, so that the user knows which table was not saved.
    EXPECT_NE(asked[0].find(file), std::string::npos);
}

TEST_F(FormToolTableTest, DiameterBoxShowsAndReadsListAndTypedValues) {
    struct Show {
        bool metric;
        double inches;
        const char* text;
    } shows[] = {{false, 0.03937, "0.0394 (1.0mm)"},
                 {false, 0.0394, "0.0394"},
                 {true, 0.004, "0.102 mm (4)"},
                 {true, 0.0041, "0.104 mm"}};
    for (const Show& s : shows) {
        SCOPED_TRACE(s.text);
        ModeUnits = s.metric ? 1 : 0;
        m::SelectDiameterList();
        WriteTools({Tool(s.inches, kDrill, 4)});
        TFormToolTable f(nullptr, 0, nullptr, file.c_str(), 0);
        f.show();
        f.SetCurrentRow(1);
        EXPECT_EQ(f.ComboBoxDiameter->currentText().toStdString(), s.text);
        // The grid cell and the editor must agree on the text, or a row would seem to change when
        // it is selected.
        EXPECT_EQ(f.DrawGrid->model()->index(0, 1).data().toString().toStdString(), s.text);
        // The list of the unit setting in force.
        EXPECT_EQ(f.ComboBoxDiameter->itemText(1), s.metric ? "0.076 mm (3)" : "0.003");
    }
    struct Typed {
        bool metric;
        const char* text;
        double inches;
    } typed[] = {{false, "4", 0.004},   {false, "0.25", 0.25},     {false, "2.9", 2.9},
                 {true, "0.3", 0.3 / 25.4}, {true, "100", 0.003937}, {false, "abc", 0}};
    // Small numbers are in the main unit and large ones in its thousandth: "4" is 0.004 in, and
    // metric "100" is 0.1 mm, which is 0.003937 in. "2.9" is still inches. Text without a number
    // gives 0.
    for (const Typed& t : typed) {
        SCOPED_TRACE(t.text);
        ModeUnits = t.metric ? 1 : 0;
        m::SelectDiameterList();
        WriteTools({Tool(0.01, kDrill, 4)});
        TFormToolTable f(nullptr, 0, nullptr, file.c_str(), 0);
        f.show();
        f.SetCurrentRow(1);
        Type(f.ComboBoxDiameter, t.text);
        EXPECT_NEAR(f.Row(1).Diameter, t.inches, 1e-6);
    }
}

TEST_F(FormToolTableTest, DeleteRemovesTheRowAndCounts) {
    WriteTools({Tool(0.01, kDrill, 4), Tool(0.02, kDrill, 4)});
    TFormToolTable f(nullptr, 0, nullptr, file.c_str(), 0);
    f.show();
    // No tool was passed in, so no row is current and there is nothing to delete yet.
    EXPECT_FALSE(f.SpeedButtonDel->isEnabled());
    f.SetCurrentRow(1);
    f.SpeedButtonDel->click();
    ASSERT_EQ(f.RowCount(), 1);
    // The row below moves up, so Row(1) is now the other tool.
    EXPECT_DOUBLE_EQ(f.Row(1).Diameter, 0.02);
    EXPECT_EQ(f.Changes(), 1);
    f.close();
    // Read back from disk, so the deleted tool must be gone from the file and not be kept the way
    // hidden tools are.
    ASSERT_EQ(FileTools().size(), 1u);
}

} // namespace

} // namespace form_tool_table_test

// The rubout tool table editor, offscreen: editors on the selected row, the
// row limit, picks from the main tool table, deleting, and the rebuild of
// the table when the dialog closes.
#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QTableView>
#include <QTest>
#include <QTimer>
#include <QToolButton>

#include "foundation/Tarray.h"
#include "appcore/BoardJobParams.h"
#include "appcore/BoardJobSettings.h"
#include "appcore/Priority.h"
#include "project/JobTools.h"
#include "tests/tooltables/ToolTestUtil.h"
#include "tests/tooltables_ui/UiTestApp.h"
#include "tooltables/RuboutToolTable.h"
#include "tooltables/ui/FormRuboutToolTable2.h"
#include "tooltables/ui/ToolGridPainting.h"

using meridal::test::FilesSandbox;
using meridal::test::Tool;

namespace {

class FormRuboutToolTable2Test : public ::testing::Test {
protected:
    QApplication* app = meridal::test::UiTestApp();
    FilesSandbox box;
    meridal::test::SettingsReset reset;

    // Eight insulation tools are set up but only the first is enabled, so the combined working
    // list holds exactly one of them besides the rubout tools. The width starts at 0 so that a
    // stored one shows.
    void SetUp() override {
        for (int i = 0; i < 8; ++i) {
            mtts_insulate_tool[i] = Tool(0.008, 0x8005A);
            GTS.InsulateToolMil[i] = 8;
            GTS.InsulateEnabled[i] = i == 0;
        }
        InsulationRuboutWidth = 0;
        // Allocated here for the global pointer and given up through UnInstallArrayRuboutToolTable
        // in TearDown.
        ArrayRuboutToolTable_Global = new Tarray(sizeof(RUBOUT_TOOL_TABLE), 1, 20);
    }
    void TearDown() override {
        meridal::ShowToolTableSelectHook() = nullptr;
        UnInstallArrayRuboutToolTable();
    }
    // Fills the table through the same rebuild the dialog uses, then clears the modified mark, so
    // a mark found later was set by the dialog.
    static void Table(std::initializer_list<double> diameters) {
        std::vector<RUBOUT_TOOL_TABLE> rows;
        for (double d : diameters) {
            RUBOUT_TOOL_TABLE r{};
            r.tool = Tool(d, 0x10000, 2);
            rows.push_back(r);
        }
        meridal::RebuildRuboutToolTable(rows);
        ArrayRuboutToolTable_Global->modified = 0;
    }
    static std::vector<double> TableDiameters() {
        std::vector<double> out;
        for (const auto& r : meridal::RuboutToolTableRows())
            out.push_back(r.diameter);
        return out;
    }
    // Rows are counted from 0 here, as LoadedRow() does, unlike the drill and main tool dialogs
    // with their rows from 1.
    static void Select(TFormRuboutToolTable2& f, int row) {
        f.DrawGrid->setCurrentIndex(f.DrawGrid->model()->index(row, 1));
    }
    static void Type(QComboBox* box, const char* text) {
        box->lineEdit()->selectAll();
        QTest::keyClicks(box->lineEdit(), text);
    }
};

// Seven rows are the limit, so Add is off from the start. Delete and Select need a row and are off
// until one is selected.
TEST_F(FormRuboutToolTable2Test, SevenToolsFillTheTable) {
    Table({0.01, 0.02, 0.03, 0.04, 0.05, 0.06, 0.07});
    TFormRuboutToolTable2 f(nullptr);
    f.show();
    EXPECT_FALSE(f.SpeedButtonAdd->isEnabled());
    EXPECT_FALSE(f.SpeedButtonDel->isEnabled()); // no row selected yet
    EXPECT_FALSE(f.SpeedButtonSelect->isEnabled());
    int asked = 0;
    // Returns true without touching the record, so only the counter shows whether the picker was
    // opened.
    meridal::ShowToolTableSelectHook() = [&asked](QWidget*, int32_t, MAIN_TOOL_TABLE_STRUCT*) {
        ++asked;
        return true;
    };
    // Called directly, past the disabled buttons: the handlers have to check for a row and for
    // room themselves.
    f.SpeedButtonSelectClick(); // no row and no room: nothing
    f.SpeedButtonAddClick();
    EXPECT_EQ(asked, 0);
    EXPECT_EQ(f.DrawGrid->model()->rowCount(), 7);
    f.reject();
    EXPECT_EQ(f.Changes(), 0);
    EXPECT_EQ(ArrayRuboutToolTable_Global->modified, 0); // nothing changed, nothing rebuilt
}

// Opening takes the rubout job's depth as the depth a pass cuts, counts the
// dialog as an open pop-up and names it; the grid wears the tool grids' look
// (tool cells in the skin's face colour, the number column in its shadow).
TEST_F(FormRuboutToolTable2Test, OpeningSetsTheRuboutPassDepthAndTheGridLook) {
    Table({0.02, 0.04});
    // Kept and put back at the end, because this depth is a global that SetUp does not set.
    const double savedDepth = cnc_PenetrationDepth[3];
    cnc_PenetrationDepth[3] = 0.0123;
    // Differs from the 0.0123 above, so the pass depth seen in the dialog must have been copied on
    // opening.
    cnc_Peck_RouteDepth = 0.5;
    const int32_t before = GetPopUpWindowCount();
    bool counted = false;
    double passDepth = 0;
    QColor toolCell, numberCell;
    // Runs inside the dialog's own event loop, the only time the global pointer, the pop-up count
    // and the painted grid can be seen. The values are stored and checked after the call returns.
    QTimer::singleShot(0, [&] {
        counted = FormRuboutToolTable2 != nullptr && GetPopUpWindowCount() == before + 1;
        passDepth = cnc_Peck_RouteDepth;
        auto* f = dynamic_cast<TFormRuboutToolTable2*>(QApplication::activeModalWidget());
        if (!f)
            return;
        // The viewport is painted into an image and two cells of the second row are sampled near
        // their lower right corner, away from the start of the text, to get the background colour.
        const QImage grid = f->DrawGrid->viewport()->grab().toImage();
        const QRect type = f->DrawGrid->visualRect(f->DrawGrid->model()->index(1, 2));
        const QRect number = f->DrawGrid->visualRect(f->DrawGrid->model()->index(1, 0));
        toolCell = grid.pixelColor(type.right() - 2, type.bottom() - 2);
        numberCell = grid.pixelColor(number.right() - 2, number.bottom() - 2);
        f->reject();
    });
    // Rejected without an edit, so the answer is false.
    EXPECT_FALSE(ShowRuboutToolTable(nullptr));
    EXPECT_TRUE(counted);
    EXPECT_DOUBLE_EQ(passDepth, 0.0123);
    EXPECT_EQ(toolCell, meridal::SkinColor(1));
    EXPECT_EQ(numberCell, meridal::SkinColor(2));
    EXPECT_EQ(FormRuboutToolTable2, nullptr);
    // The count must go down again by as much as it went up, or the pop-up would seem open for
    // good.
    EXPECT_EQ(GetPopUpWindowCount(), before);
    cnc_PenetrationDepth[3] = savedDepth;
}

TEST_F(FormRuboutToolTable2Test, TypedDiametersAndClosingRebuildsTheTable) {
    struct Case {
        const char* typed;
        bool metric;
        double inches;
    };
    // The same reading as in the drill table: "25" is thousandths, "2.5" is inches, and metric
    // "0.8" is millimetres.
    const Case cases[] = {{"25", false, 0.025}, {"2.5", false, 2.5}, {"0.8", true, 0.8 / 25.4}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.typed);
        ModeUnits = c.metric ? 1 : 0;
        meridal::SelectDiameterList();
        Table({0.05});
        TFormRuboutToolTable2 f(nullptr);
        f.show();
        Select(f, 0);
        // Stops here if the editors have not taken row 0, as the typing below would otherwise not
        // reach it.
        ASSERT_EQ(f.LoadedRow(), 0);
        ASSERT_TRUE(f.ComboBoxDiameter->isVisible());
        Type(f.ComboBoxDiameter, c.typed);
        f.accept();
        ASSERT_EQ(TableDiameters().size(), 1u);
        EXPECT_NEAR(TableDiameters()[0], c.inches, 1e-9);
        // The rebuilt row has to be filed under the key of its new diameter; under the old key of
        // 0.05 it would be found in the wrong place.
        EXPECT_EQ(ArrayRuboutToolTable_Global->GetKey2(0), meridal::RuboutToolKey(c.inches));
        EXPECT_EQ(ArrayRuboutToolTable_Global->modified, 1);
    }
}

TEST_F(FormRuboutToolTable2Test, EditorsFollowTheSelectedRowAndKeepEditsWhileScrolling) {
    Table({0.01, 0.02, 0.03, 0.04, 0.05, 0.06, 0.07});
    TFormRuboutToolTable2 f(nullptr);
    // Too low for seven rows, so the grid really has to scroll. The events are processed after
    // show() so that the scroll bar has its range before its maximum is read.
    f.resize(674, 200);
    f.show();
    QApplication::processEvents();
    Select(f, 0);
    EXPECT_EQ(f.ComboBoxDiameter->currentText(), "0.010");
    Type(f.ComboBoxSpeedRPM, "12345");
    // Scrolls the edited row away while it is still selected. The editors must keep their text and
    // row, since scrolling is not a change of selection.
    f.DrawGrid->verticalScrollBar()->setValue(f.DrawGrid->verticalScrollBar()->maximum());
    EXPECT_EQ(f.ComboBoxSpeedRPM->currentText(), "12345");
    EXPECT_EQ(f.LoadedRow(), 0);
    Select(f, 3);
    EXPECT_EQ(f.LoadedRow(), 3);
    EXPECT_EQ(f.ComboBoxDiameter->currentText(), "0.040");
    f.accept();
    // Row 0 was edited and then left for row 3, so its speed must have been kept on the way and
    // written on accept.
    EXPECT_EQ(meridal::RuboutToolTableRows()[0].tool.speed, 12345);
}

// The dialog edits only the rubout tools. With the last of them gone, the working list still holds
// the one enabled insulation tool, at index 0.
TEST_F(FormRuboutToolTable2Test, DeletingTheOnlyToolLeavesTheInsulationTools) {
    Table({0.0625});
    TFormRuboutToolTable2 f(nullptr);
    f.show();
    Select(f, 0);
    f.SpeedButtonDel->click();
    EXPECT_EQ(f.DrawGrid->model()->rowCount(), 0);
    f.reject(); // any close applies
    EXPECT_TRUE(TableDiameters().empty());
    const auto working = meridal::RuboutWorkingList();
    ASSERT_EQ(working.size(), 1u);
    EXPECT_TRUE(IsRuboutInsulationTool(0));
}

TEST_F(FormRuboutToolTable2Test, APickedToolKeysTheRowByItsDiameter) {
    Table({0.05});
    meridal::ShowToolTableSelectHook() = [](QWidget*, int32_t mode, MAIN_TOOL_TABLE_STRUCT* t) {
        EXPECT_EQ(mode, 2);
        *t = Tool(0.1, 0x10000, 2);
        return true;
    };
    TFormRuboutToolTable2 f(nullptr);
    f.show();
    Select(f, 0);
    f.TntSpeedButtonSelect->click();
    // Only the number is compared, whatever unit text may follow it.
    EXPECT_EQ(f.ComboBoxDiameter->currentText().left(5), "0.100");
    f.accept();
    ASSERT_EQ(TableDiameters().size(), 1u);
    EXPECT_DOUBLE_EQ(TableDiameters()[0], 0.1);
    // Keys count ten-thousandths of an inch, so 0.1 becomes 1000; the row has left the key of its
    // former 0.05.
    EXPECT_EQ(ArrayRuboutToolTable_Global->GetKey2(0), 1000u);
}

TEST_F(FormRuboutToolTable2Test, ANewRowLeftEmptyIsDroppedAndTheWidthIsStored) {
    Table({0.05});
    TFormRuboutToolTable2 f(nullptr);
    f.show();
    f.SpeedButtonAddClick();
    EXPECT_EQ(f.DrawGrid->model()->rowCount(), 2);
    // The new row is selected at once and the editors are on it, so typing can follow directly.
    EXPECT_EQ(f.LoadedRow(), 1);
    // No number, so the new row has no usable diameter and is left out when the table is rebuilt.
    Type(f.ComboBoxDiameter, "abc");
    f.ComboBoxInsulationRuboutWidth->setEditText("0.5");
    f.accept();
    EXPECT_EQ(TableDiameters(), std::vector<double>{0.05});
    // The typed 0.5 is limited to 0.15 before it is stored.
    EXPECT_DOUBLE_EQ(InsulationRuboutWidth, 0.15);
}

} // namespace

// The drill tool table dialog, offscreen: its columns, the editors' reading
// of typed values, tools picked from the main table (with the question for a
// tool wider than the hole), the default router, the information lines, and
// what closing writes back.
#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTableView>
#include <QTest>
#include <QTimer>
#include <QToolButton>

#include "foundation/AskBox.h"
#include "foundation/Tarray.h"
#include "settings/MachiningParams.h"
#include "project/JobTools.h"
#include "tests/tooltables/ToolTestUtil.h"
#include "tests/tooltables_ui/UiTestApp.h"
#include "tooltables/DrillToolTable.h"
#include "tooltables/ui/FormDrillToolTable.h"
#include "tooltables/ui/FormRuboutToolTable2.h"

using meridal::test::Tool;
namespace m = meridal;

namespace {

// The low byte of a V tool's code is its angle in degrees: 0x5A is 90 here, and the V60 further
// down is 0x8003C, whose 0x3C is 60.
constexpr int32_t kDrill = 0x20000, kRouter = 0x100000, kV90 = 0x8005A;

class FormDrillToolTableTest : public ::testing::Test {
protected:
    // Declared first because members are built in order and Qt needs its application object before
    // the first widget exists.
    QApplication* app = m::test::UiTestApp();
    m::test::SettingsReset reset;
    // The texts passed to the ask function, in order, so that a test can tell both whether a
    // question came and what it said.
    std::vector<std::string> asked;
    int answer = m::kAnswerYes;
    // One entry for each call of the picker, added before the hook decides on its result, so a
    // refused pick is recorded too.
    std::vector<int32_t> pickModes;
    // What the picker hands out. Type 0 makes the hook return false, as if the user had left the
    // picker without choosing.
    MAIN_TOOL_TABLE_STRUCT picked{};

    // The table, the default router, the spot drill tool and its switch are globals that outlive a
    // test, so each test starts by clearing them. The two hooks answer at once where a modal
    // window would wait for a user.
    void SetUp() override {
        ASSERT_TRUE(m::ResetDrillToolTable());
        default_drill_router_mtt = MAIN_TOOL_TABLE_STRUCT{};
        mtts_spotdrill_tool = MAIN_TOOL_TABLE_STRUCT{};
        fSpotDrillEnabled = 0;
        m::SetAskFunction([this](const char*, const char* text, uint32_t) {
            asked.push_back(text);
            return answer;
        });
        m::ShowToolTableSelectHook() = [this](QWidget*, int32_t mode, MAIN_TOOL_TABLE_STRUCT* t) {
            pickModes.push_back(mode);
            if (picked.Type == 0)
                return false;
            *t = picked;
            return true;
        };
    }
    // Both functions installed in SetUp capture this, so they are removed before the fixture is
    // destroyed.
    void TearDown() override {
        m::ShowToolTableSelectHook() = nullptr;
        m::SetAskFunction(nullptr);
        m::FreeDrillToolTable();
    }
    // A row of the hole size with a tool (Type 0: none chosen yet).
    static void AddRow(double hole, MAIN_TOOL_TABLE_STRUCT tool, bool countersink = false) {
        // The countersink argument overwrites whatever flag the tool record brought along. The row
        // is keyed by its hole size, not by its tool, and the rows are renumbered after each
        // insertion. A failed key check leaves only this helper, not the calling test.
        DRILL_TOOL_INFO row{};
        row.diameter = hole;
        row.tool = tool;
        row.tool.CounterSink = countersink ? 1 : 0;
        uint64_t key = 0;
        ASSERT_TRUE(m::DrillToolKey(hole, &key));
        ArrayDrillToolTable->Insert(key, &row);
        m::NumberDrillToolRows(ArrayDrillToolTable);
    }
    // Reads the global table, counted from 0, while the dialog's Row() counts from 1: TableRow(0)
    // and f.Row(1) are the same hole. The two may differ until the dialog has been closed.
    static DRILL_TOOL_INFO TableRow(int32_t index) {
        DRILL_TOOL_INFO row{};
        ArrayDrillToolTable->GetFromIndex(index, &row);
        return row;
    }
    // Selecting the old text first lets the first key replace it. The keys arrive one by one, so
    // the dialog also reads each partial text: "32" passes through "3".
    static void Type(QComboBox* box, const char* text) {
        box->lineEdit()->selectAll();
        QTest::keyClicks(box->lineEdit(), text);
    }
};

// The first dialog sits in its own block so that it is gone before the countersink row is added;
// the column count is then checked on a dialog built over the new table.
TEST_F(FormDrillToolTableTest, CountersinkRowsBringTheDepthColumn) {
    AddRow(0.039, Tool(0.039, kDrill, 4));
    {
        TFormDrillToolTable f(nullptr);
        EXPECT_EQ(f.ColumnCount(), 8);
        EXPECT_EQ(f.DrawGrid->model()->columnCount(), 8);
    }
    MAIN_TOOL_TABLE_STRUCT v = Tool(0.1, kV90, 4);
    v.Z = 0.05;
    AddRow(0.1, v, true);
    TFormDrillToolTable f(nullptr);
    f.show();
    ASSERT_EQ(f.ColumnCount(), 9);
    EXPECT_EQ(f.DrawGrid->model()->headerData(8, Qt::Horizontal).toString(), "Z depth\n[in]");
    // Row 1 is a plain drill row and row 2 the countersink, because 0.039 sorts before 0.1. Moving
    // between them swaps the type box for the countersink box and brings up the depth editor.
    f.SetCurrentRow(1);
    EXPECT_FALSE(f.EditZ->isVisible());
    EXPECT_TRUE(f.ComboBoxType->isVisible());
    f.SetCurrentRow(2);
    EXPECT_TRUE(f.EditZ->isVisible());
    EXPECT_TRUE(f.ComboBoxFrezenk->isVisible());
    EXPECT_EQ(f.EditZ->text(), "0.0500");
    // A V10 on the 0.1 in hole: the depth follows hole and angle.
    f.ComboBoxFrezenk->setCurrentText("V10");
    // The depth at which the cone is as wide as the hole: half of 0.1 divided by the tangent of
    // half of 10 degrees, 0.05 / 0.08749 = 0.5715.
    EXPECT_NEAR(f.Row(2).tool.Z, 0.5715, 0.0001);
    EXPECT_EQ(f.EditZ->text(), "0.5715");
    struct Case {
        const char* typed;
        double z;
    } cases[] = {{"2", 1}, {"-5", -1}, {"0.0123", 0.0123}, {"x", 0}};
    // Typed depths are held between -1 and 1, so "2" gives 1 and "-5" gives -1. Text that is no
    // number gives 0.
    for (const Case& c : cases) {
        f.EditZ->setText(c.typed);
        EXPECT_DOUBLE_EQ(f.Row(2).tool.Z, c.z) << c.typed;
    }
}

// In inch mode a large number is read as thousandths, so "32" becomes 0.032, while "2.5" is taken
// as inches. In metric mode "0.8" is millimetres, about 0.0315 in.
TEST_F(FormDrillToolTableTest, TypedToolDiametersAndTheRedHoleCell) {
    struct Case {
        bool metric;
        const char* typed;
        double inches;
    } cases[] = {{false, "32", 0.032}, {false, "2.5", 2.5}, {true, "0.8", 0.8 / 25.4},
                 {false, "0.040", 0.04}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.typed);
        // The unit must be set before the diameter list is selected, and both before the dialog is
        // built, since the box is filled and read by them.
        ModeUnits = c.metric ? 1 : 0;
        m::SelectDiameterList();
        m::ResetDrillToolTable();
        AddRow(0.039, Tool(0.039, kDrill, 4));
        TFormDrillToolTable f(nullptr);
        f.show();
        f.SetCurrentRow(1);
        Type(f.ComboBoxDiameter, c.typed);
        EXPECT_NEAR(f.Row(1).tool.Diameter, c.inches, 1e-9);
        const QVariant colour = f.DrawGrid->model()->index(0, 1).data(Qt::ForegroundRole);
        // The hole cell has a colour of its own only if the tool is wider than the 0.039 hole: 2.5
        // and 0.040 give one, 0.032 and 0.0315 do not. A cell without one returns an invalid
        // variant.
        EXPECT_EQ(colour.isValid(), c.inches > 0.039);
    }
}

// Choosing a drill bit clears the feed in the row as well as disabling its box, so the old 30
// can't stay behind unseen. Going back to a router enables the box again.
TEST_F(FormDrillToolTableTest, TypeBoxGovernsTheFeed) {
    MAIN_TOOL_TABLE_STRUCT router = Tool(0.06, kRouter, 8);
    router.FeedRate = 30;
    AddRow(0.06, router);
    TFormDrillToolTable f(nullptr);
    f.show();
    f.SetCurrentRow(1);
    EXPECT_TRUE(f.ComboBoxFeedRate->isEnabled());
    f.ComboBoxType->setCurrentText("Drill bit");
    EXPECT_EQ(f.Row(1).tool.Type, kDrill);
    EXPECT_EQ(f.Row(1).tool.FeedRate, 0);
    EXPECT_FALSE(f.ComboBoxFeedRate->isEnabled());
    EXPECT_EQ(f.ComboBoxFeedRate->currentIndex(), 0); // "default"
    f.ComboBoxType->setCurrentText("Router");
    EXPECT_TRUE(f.ComboBoxFeedRate->isEnabled());
}

// The question depends on how much wider the tool is. 0.040 on a 0.039 hole asks, but 0.03905 is
// only 0.00005 over and is taken without asking, even with the answer preset to No. After a No the
// row keeps its 0.039 tool.
TEST_F(FormDrillToolTableTest, APickedToolWiderThanTheHoleIsQuestioned) {
    AddRow(0.039, Tool(0.039, kDrill, 4));
    struct Case {
        MAIN_TOOL_TABLE_STRUCT tool;
        int answer;
        bool question;
        double result;
    } cases[] = {
        {Tool(0.040, kDrill, 4), m::kAnswerNo, true, 0.039},
        {Tool(0.040, kDrill, 4), m::kAnswerYes, true, 0.040},
        {Tool(0.03905, kDrill, 4), m::kAnswerNo, false, 0.03905},
        {Tool(0.05, kRouter, 8), m::kAnswerNo, true, 0.039},
    };
    for (const Case& c : cases) {
        // A new dialog over the same table row for each case. None is closed with close(), so what
        // one case picked must not reach the next: the last case still expects 0.039 after the
        // third took 0.03905.
        TFormDrillToolTable f(nullptr);
        f.show();
        f.SetCurrentRow(1);
        asked.clear();
        pickModes.clear();
        picked = c.tool;
        answer = c.answer;
        f.TntSpeedButtonSelect->click();
        // A plain drill row asks the picker for mode 12; the countersink row below asks for 16.
        ASSERT_EQ(pickModes, std::vector<int32_t>{12});
        EXPECT_EQ(asked.size(), c.question ? 1u : 0u) << c.tool.Diameter;
        if (c.question) {
            EXPECT_NE(asked[0].find(c.tool.Type == kRouter ? "bigger router tool"
                                                           : "bigger drill tool (0.0400\" > 0.0390\")"),
                      std::string::npos);
        }
        EXPECT_DOUBLE_EQ(f.Row(1).tool.Diameter, c.result);
        // The exact comparisons work because the results are the same literals as in the cases.
        // 0.040 shows with three decimals, the other diameters with four, so 0.03905 reads 0.0391.
        EXPECT_EQ(f.ComboBoxDiameter->currentText(),
                  QString::fromStdString(c.result == 0.04 ? "0.040" : c.result == 0.039 ? "0.0390" : "0.0391"));
    }
    // A countersink row picks among V tools and keeps its own depth rule.
    m::ResetDrillToolTable();
    // The row starts with a V90, so both the new type code and the new depth must come from the
    // pick.
    AddRow(0.1, Tool(0.1, kV90, 4), true);
    TFormDrillToolTable f(nullptr);
    f.show();
    f.SetCurrentRow(1);
    pickModes.clear();
    picked = Tool(0.125, 0x8003C, 1); // V60
    f.TntSpeedButtonToolTable->click();
    EXPECT_EQ(pickModes, std::vector<int32_t>{16});
    EXPECT_EQ(f.Row(1).tool.Type, 0x8003C);
    // The picked record replaces the tool, yet the row must still be a countersink afterwards.
    EXPECT_EQ(f.Row(1).tool.CounterSink, 1);
    // Half the hole over the tangent of half the V60 angle: 0.05 / tan 30 degrees is about 0.0866.
    // It follows the hole of 0.1, not the picked tool's 0.125.
    EXPECT_NEAR(f.Row(1).tool.Z, 0.1 / (2 * std::tan(30 * M_PI / 180)), 1e-9);
}

// Three holes around the router's 0.0787: one narrower, one equal, one wider. Applying the router
// must change the last two and leave the first with its drill, since a router can't cut a hole
// narrower than itself.
TEST_F(FormDrillToolTableTest, DefaultRouterIsPickedShownAndApplied) {
    AddRow(0.039, Tool(0.039, kDrill, 4));
    AddRow(0.0787, Tool(0.0787, kDrill, 4));
    AddRow(0.1, Tool(0.1, kDrill, 4));
    // A mode set on purpose, so that the end of the test can see whether the dialog left another
    // one behind.
    m::SetCurrentGcodeMode(-1);
    TFormDrillToolTable f(nullptr);
    f.show();
    EXPECT_FALSE(f.TntSpeedButtonApply->isEnabled());
    EXPECT_EQ(f.TntLabelDefaultRouter->text(), "not defined!");
    // The hook returns true for this drill, so it is the dialog itself that turns the tool down
    // and leaves the default undefined.
    picked = Tool(0.05, kDrill, 4); // not a router: refused
    f.TntSpeedButtonDefaultDrillRouter->click();
    EXPECT_EQ(default_drill_router_mtt.Type, 0);
    picked = Tool(0.0787, kRouter, 8);
    std::strcpy(picked.Comment, "2mm");
    f.TntSpeedButtonDefaultDrillRouter->click();
    EXPECT_EQ(pickModes.back(), 64);
    EXPECT_EQ(default_drill_router_mtt.Type, kRouter);
    EXPECT_TRUE(f.TntSpeedButtonApply->isEnabled());
    // Both units appear whatever the unit setting: 0.0787 * 25.4 = 1.99898, shown as 1.999. The
    // comment of the tool ends the line.
    EXPECT_TRUE(f.TntLabelDefaultRouter->text().startsWith("0.0787\"/1.999mm Router bit S"));
    EXPECT_TRUE(f.TntLabelDefaultRouter->text().endsWith(" 2mm"));
    f.TntSpeedButtonApply->click();
    EXPECT_EQ(f.Row(1).tool.Type, kDrill);
    EXPECT_EQ(f.Row(2).tool.Type, kRouter);
    EXPECT_EQ(f.Row(3).tool.Type, kRouter);
    f.close();
    // Index 2 is the third row, the 0.1 hole, now read from the global table to show that closing
    // carried the router over.
    EXPECT_EQ(TableRow(2).tool.Type, kRouter);
    // The information line chose its defaults in its own mode only.
    EXPECT_EQ(m::GetCurrentGcodeMode(), -1);
}

TEST_F(FormDrillToolTableTest, MarkingDrillLineAndSwitch) {
    AddRow(0.039, Tool(0.039, kDrill, 4));
    // The tool is set before the dialog is built, because the information line is checked without
    // any further action. 0.06 in gives the 1.524mm expected below.
    mtts_spotdrill_tool = Tool(0.06, kV90, 0x80);
    std::strcpy(mtts_spotdrill_tool.Comment, "sixteen chars ok");
    m::SetCurrentGcodeMode(-1);
    int setups = 0;
    // Takes the place of the setup dialog and changes the comment, so a refreshed label can be
    // told from a stale one. It holds a reference to the local counter and is therefore removed at
    // the end of the test.
    m::DrillToolTableDialogHooks().spotDrillSetup = [&setups](QWidget*) {
        ++setups;
        std::strcpy(mtts_spotdrill_tool.Comment, "seventeen chars!!");
        return true;
    };
    TFormDrillToolTable f(nullptr);
    f.show();
    EXPECT_TRUE(f.TntLabelSpotDrillInfo->text().startsWith("V90 Tool 0.0600\"/1.524mm V90 S"));
    EXPECT_TRUE(f.TntLabelSpotDrillInfo->text().endsWith(" sixteen chars ok"));
    // SetUp turned the switch off, and the setup button follows the check box.
    EXPECT_FALSE(f.TntSpeedButtonSpotDrill->isEnabled());
    f.TntCheckBoxSpotDrill->setChecked(true);
    ASSERT_TRUE(f.TntSpeedButtonSpotDrill->isEnabled());
    f.TntSpeedButtonSpotDrill->click();
    EXPECT_EQ(setups, 1);
    // A comment of 16 characters is shown whole, as above. This one has 17, so the label keeps the
    // first 16 and adds three dots.
    EXPECT_TRUE(f.TntLabelSpotDrillInfo->text().endsWith(" seventeen chars!..."));
    f.close();
    // The check box reaches the global switch by the time the dialog has closed.
    EXPECT_EQ(fSpotDrillEnabled, 1);
    EXPECT_EQ(m::GetCurrentGcodeMode(), -1);
    m::DrillToolTableDialogHooks().spotDrillSetup = nullptr;
}

TEST_F(FormDrillToolTableTest, ClosingWritesBackOnlyAfterAChange) {
    AddRow(0.039, Tool(0.039, kDrill, 4));
    AddRow(0.05, Tool(0.05, kDrill, 4));
    // Numbers no rebuild would give: a write-back renumbers them.
    for (int32_t i = 0; i < 2; ++i)
        static_cast<DRILL_TOOL_INFO*>(ArrayDrillToolTable->GetDataPtr(i))->number = 7 + i;
    {
        TFormDrillToolTable f(nullptr);
        f.show();
        f.SetCurrentRow(1);
        f.close();
        // Selecting a row loads the editors, and filling them must not count as an edit; otherwise
        // merely looking at a row would rewrite the table.
        EXPECT_EQ(f.Changes(), 0);
    }
    // Still 7, so the table was not rebuilt; after the edit below the same row reads 1.
    EXPECT_EQ(TableRow(0).number, 7);
    {
        TFormDrillToolTable f(nullptr);
        f.show();
        f.SetCurrentRow(2);
        f.EditComment->setText("a(b)");
        f.close();
    }
    // Parentheses in a comment are replaced by spaces, one for one, so "a(b)" keeps its length.
    EXPECT_STREQ(TableRow(1).tool.Comment, "a b ");
    EXPECT_EQ(TableRow(0).number, 1);

    // A row without a tool gets a drill bit of its hole at opening, which
    // counts as an edit.
    m::ResetDrillToolTable();
    // Type 0 marks a row whose tool has not been chosen.
    AddRow(0.0625, MAIN_TOOL_TABLE_STRUCT{});
    {
        TFormDrillToolTable f(nullptr);
        // The constructor has already filled in the drill and counted it, so a plain open and
        // close writes the table back.
        EXPECT_EQ(f.Changes(), 1);
        f.show();
        f.close();
    }
    EXPECT_EQ(TableRow(0).tool.Type, kDrill);
    EXPECT_DOUBLE_EQ(TableRow(0).tool.Diameter, 0.0625);
}

// The row starts with the wrong type and a tool wider than its hole. The reset must correct both,
// and count as a change so that closing would write it.
TEST_F(FormDrillToolTableTest, ResetGivesEveryRowItsHoleSize) {
    AddRow(0.039, Tool(0.05, kRouter, 8));
    TFormDrillToolTable f(nullptr);
    f.show();
    f.TntSpeedButtonResetDrillTools->click();
    EXPECT_EQ(f.Row(1).tool.Type, kDrill);
    EXPECT_DOUBLE_EQ(f.Row(1).tool.Diameter, 0.039);
    EXPECT_GT(f.Changes(), 0);
}

TEST_F(FormDrillToolTableTest, ShowCountsThePopUpAndReturnsTrue) {
    AddRow(0.039, Tool(0.039, kDrill, 4));
    // ShowDrillToolTable blocks in its own event loop, so the close is queued beforehand and runs
    // inside that loop. The global pointer is set while the dialog is open and null again once the
    // call returns.
    QTimer::singleShot(0, [] {
        ASSERT_NE(FormDrillToolTable, nullptr);
        FormDrillToolTable->close();
    });
    EXPECT_TRUE(ShowDrillToolTable(nullptr, 0, nullptr));
    EXPECT_EQ(FormDrillToolTable, nullptr);
}

} // namespace

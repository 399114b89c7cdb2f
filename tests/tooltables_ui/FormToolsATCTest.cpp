// The project tools dialog, offscreen: values reach their tool only when the
// user changed them, a typed depth spreads to like tools, the setup button
// follows the selected group, and closing keeps the value being edited.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QScrollBar>
#include <QTest>
#include <QTimer>

#include "foundation/Tarray.h"
#include "appcore/Priority.h"
#include "settings/DrillToolTableGlobal.h"
#include "project/JobTools.h"
#include "tests/tooltables/ToolTestUtil.h"
#include "tests/tooltables_ui/UiTestApp.h"
#include "tooltables/DrillToolTable.h"
#include "tooltables/JobSwitches.h"
#include "tooltables/ProjectTools.h"
#include "tooltables/RuboutToolTable.h"
#include "tooltables/ui/FormToolsATC.h"

using meridal::test::FilesSandbox;
using meridal::test::Tool;

namespace {

// Drives the project tools dialog through its widgets and checks the global tool records behind
// it. SetUp fills those globals: two enabled insulation slots, a cut tool, two rubout rows and two
// drill rows. A test then builds the dialog, selects a list row by tool id, types into a combo
// box, and either selects another row or closes the dialog, which is when the typed value is
// expected in the tool. Because the records and hooks are process-wide, they have to be in place
// before the dialog is built, and TearDown drops the tables and dialog hooks again.
class FormToolsATCTest : public ::testing::Test {
protected:
    QApplication* app = meridal::test::UiTestApp();
    FilesSandbox box;
    meridal::test::SettingsReset reset;

    void SetUp() override {
        // All eight slots get a tool, but i < 2 enables just T0 and T1. The scrolling test
        // switches on the other six to lengthen the list.
        for (int i = 0; i < 8; ++i) {
            mtts_insulate_tool[i] = Tool(0.008, 0x8005A);
            mtts_insulate_tool[i].ToolID = -1;
            GTS.InsulateToolMil[i] = 8;
            GTS.InsulateEnabled[i] = i < 2;
        }
        // T1 has a depth of its own (4 mil) while T0 has none, so the visiting test covers both a
        // set and an unset depth.
        mtts_insulate_tool[1].PDZ = 0.004;
        mtts_cut_tool = Tool(0.0625, 0x100000, 8);
        // Four decimals make a write-back from rounded display text visible, since the closing
        // test compares this field exactly.
        mtts_cut_tool.FeedRate = 12.3456;
        fAutoSetupPenetrationDepth = true;
        fSpotDrillEnabled = 0;
        fCutDrillHelperEnabled = false;
        // TearDown does not reset ProjectToolHooks, so this line is what removes an
        // isRuboutObjects handler left by an earlier test.
        meridal::ProjectToolHooks() = {};
        meridal::ProjectToolsDialogHooks() = {};
        // The table object has to exist before the rebuild below puts the two rows into it.
        ArrayRuboutToolTable_Global = new Tarray(sizeof(RUBOUT_TOOL_TABLE), 1, 20);
        std::vector<RUBOUT_TOOL_TABLE> rows(2);
        rows[0].tool = Tool(0.02, 0x8005A, 1); // like the insulation tools
        rows[1].tool = Tool(0.04, 0x10000, 2);
        meridal::RebuildRuboutToolTable(rows);
        meridal::RuboutTableHooks().entry = [](int32_t i, MAIN_TOOL_TABLE_STRUCT* t) {
            return meridal::RuboutTableEntry(i, t);
        };
        meridal::RuboutTableHooks().store = [](int32_t i, const MAIN_TOOL_TABLE_STRUCT& t) {
            return meridal::RuboutTableStore(i, t);
        };
        // Must come before AddDrillRow, which inserts through the ArrayDrillToolTable pointer.
        meridal::ResetDrillToolTable();
        AddDrillRow(0.035, Tool(0.035, 0x20000, 4), 0.05);
        MAIN_TOOL_TABLE_STRUCT cone = Tool(0.1, 0x8005A, 4);
        cone.CounterSink = 1;
        AddDrillRow(0.1, cone, 0.02);
    }
    void TearDown() override {
        meridal::FreeDrillToolTable();
        meridal::RuboutTableHooks() = {};
        meridal::ProjectToolsDialogHooks() = {};
        UnInstallArrayRuboutToolTable();
    }
    // Inserts a row under the key that DrillToolKey derives from the hole diameter. The tool is
    // taken by value, so setting its depth here leaves the caller's record alone.
    static void AddDrillRow(double hole, MAIN_TOOL_TABLE_STRUCT tool, double pdz) {
        DRILL_TOOL_INFO row{};
        row.diameter = hole;
        tool.PDZ = pdz;
        row.tool = tool;
        uint64_t key = 0;
        meridal::DrillToolKey(hole, &key);
        ArrayDrillToolTable->Insert(key, &row);
    }
    // Every tool the dialog can reach, as bytes.
    static std::string Snapshot() {
        // Raw bytes cover each field, so even a value rewritten with different rounding shows up.
        // All eight insulation slots are included, enabled or not.
        std::string s(reinterpret_cast<const char*>(mtts_insulate_tool), sizeof mtts_insulate_tool);
        s.append(reinterpret_cast<const char*>(&mtts_cut_tool), sizeof mtts_cut_tool);
        for (const auto& r : meridal::RuboutToolTableRows())
            s.append(reinterpret_cast<const char*>(&r), sizeof r);
        // Rows are appended in table order, so an added, removed or moved row also changes the
        // result.
        for (int i = 0; i < ArrayDrillToolTable->count; ++i)
            s.append(static_cast<const char*>(ArrayDrillToolTable->GetDataPtr(i)), sizeof(DRILL_TOOL_INFO));
        return s;
    }
    // Finds the list row whose text is the tool id in decimal, for example "65536" for 0x10000.
    // Returns -1 when the id is not listed.
    static int Row(TFormToolsATC& f, uint32_t id) {
        for (int i = 0; i < f.ListBoxProjectTools->count(); ++i)
            if (f.ListBoxProjectTools->item(i)->text().toUInt() == id)
                return i;
        return -1;
    }
    // Sends real key events, with the old text selected so that the first key replaces it. No
    // Enter or focus change follows, so the value is still being edited when this returns.
    static void Type(QComboBox* box, const char* text) {
        box->lineEdit()->selectAll();
        QTest::keyClicks(box->lineEdit(), text);
    }
};

TEST_F(FormToolsATCTest, VisitingEveryRowAndClosingChangesNoTool) {
    meridal::ProjectToolHooks().isRuboutObjects = [] { return true; };
    const std::string before = Snapshot();
    {
        TFormToolsATC f(nullptr);
        f.show();
        ASSERT_GE(f.ListBoxProjectTools->count(), 7); // T0, T1, cut, 2 rubout, 2 drill
        for (int i = 0; i < f.ListBoxProjectTools->count(); ++i)
            f.ListBoxProjectTools->setCurrentRow(i);
        // Going back to the first row makes the dialog leave the last row too before it is
        // accepted.
        f.ListBoxProjectTools->setCurrentRow(0);
        f.accept();
    }
    // Taken after the block has destroyed the dialog, so writes made while closing or destructing
    // would be seen as well.
    EXPECT_EQ(Snapshot(), before);
}

TEST_F(FormToolsATCTest, ATypedDepthSpreadsToLikeToolsWhenAutoUpdateIsOn) {
    meridal::ProjectToolHooks().isRuboutObjects = [] { return true; };
    for (bool autoUpdate : {true, false}) {
        SCOPED_TRACE(autoUpdate);
        // Both depths are cleared on each pass. Otherwise the 0.0035 stored with auto update on
        // would still be in the rubout row when the second pass expects 0.
        mtts_insulate_tool[0].PDZ = 0;
        MAIN_TOOL_TABLE_STRUCT rubout{};
        // Reads the row, changes its depth and stores it back, so the other fields stay as SetUp
        // made them.
        meridal::RuboutTableEntry(0, &rubout);
        rubout.PDZ = 0;
        meridal::RuboutTableStore(0, rubout);
        fAutoSetupPenetrationDepth = autoUpdate;
        TFormToolsATC f(nullptr);
        f.show();
        EXPECT_EQ(f.TntCheckBoxAutoSetupPenetrationDepth->isChecked(), autoUpdate);
        f.ListBoxProjectTools->setCurrentRow(Row(f, 0x10000));
        Type(f.ComboBoxPenetrationDepth, "3.5");
        f.ListBoxProjectTools->setCurrentRow(Row(f, 0x20000)); // commits T0's values
        // 3.5 is typed in mil and stored in inches, hence 0.0035.
        EXPECT_NEAR(mtts_insulate_tool[0].PDZ, 0.0035, 1e-9);
        meridal::RuboutTableEntry(0, &rubout);
        // The rubout tool is 0.02 wide and T0 is 0.008, but both have type 0x8005A: the depth
        // spreads although the diameters differ.
        EXPECT_NEAR(rubout.PDZ, autoUpdate ? 0.0035 : 0.0, 1e-9);
        f.reject();
    }
}

// No row change commits the typed speed here, so reject() itself has to store it, although it is
// Qt's cancel path.
TEST_F(FormToolsATCTest, ClosingKeepsTheValueStillBeingEdited) {
    TFormToolsATC f(nullptr);
    f.show();
    f.ListBoxProjectTools->setCurrentRow(Row(f, 0x20000));
    Type(f.ComboBoxSpeedRPM, "18000");
    f.reject();
    EXPECT_EQ(mtts_cut_tool.speed, 18000);
    EXPECT_EQ(mtts_cut_tool.FeedRate, 12.3456); // untouched values keep every digit
}

// A typed speed, plunge or feed rate reaches the tool as typed, converted
// only from the unit shown: not snapped to a list row nor held to the
// machine's limit, as the tool tables' lists would. A bracketed default
// reads as "use the job's default".
TEST_F(FormToolsATCTest, TypedRatesAreKeptAsTyped) {
    // The pointer to member lets one loop check whichever of the three tool fields a case names.
    struct Case {
        int units; // ModeUnits
        const char* editor;
        const char* typed;
        double MAIN_TOOL_TABLE_STRUCT::*field;
        double stored; // rpm or inch/min
    };
    // In mm mode a rate is typed in mm/s and stored in inch/min: 5.3 / 25.4 * 60 is about 12.52,
    // and 8.48 gives about 20.03.
    const Case cases[] = {
        {0, "ComboBoxFeedRate", "12.52", &MAIN_TOOL_TABLE_STRUCT::FeedRate, 12.52},
        {0, "ComboBoxFeedRate", "500", &MAIN_TOOL_TABLE_STRUCT::FeedRate, 500},
        {0, "ComboBoxFeedRate", "(10.0)", &MAIN_TOOL_TABLE_STRUCT::FeedRate, 0},
        {0, "ComboBoxPlungeRate", "300", &MAIN_TOOL_TABLE_STRUCT::PlungeRate, 300},
        {0, "ComboBoxPlungeRate", "30.04", &MAIN_TOOL_TABLE_STRUCT::PlungeRate, 30.04},
        {0, "ComboBoxSpeedRPM", "150000", &MAIN_TOOL_TABLE_STRUCT::speed, 150000},
        {1, "ComboBoxFeedRate", "5.3", &MAIN_TOOL_TABLE_STRUCT::FeedRate, 5.3 / 25.4 * 60},
        {1, "ComboBoxPlungeRate", "8.48", &MAIN_TOOL_TABLE_STRUCT::PlungeRate, 8.48 / 25.4 * 60},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.editor) + " " + c.typed + (c.units ? " mm" : " in"));
        ModeUnits = c.units;
        // These starting values differ from each expected result, so a case fails if its field is
        // never written.
        mtts_cut_tool.FeedRate = 12.3456;
        mtts_cut_tool.PlungeRate = 7;
        mtts_cut_tool.speed = 20000;
        TFormToolsATC f(nullptr);
        f.show();
        f.ListBoxProjectTools->setCurrentRow(Row(f, 0x20000));
        // Looked up by Qt object name, so renaming an editor breaks the table above.
        auto* box = f.findChild<QComboBox*>(c.editor);
        ASSERT_NE(box, nullptr);
        Type(box, c.typed);
        f.reject();
        EXPECT_NEAR(mtts_cut_tool.*c.field, c.stored, 1e-9);
    }
    ModeUnits = 0;
}

// Each value list offers the job's default once, as its first entry, then the
// list's values; the default the tool's job gives is not offered a second
// time by the list.
TEST_F(FormToolsATCTest, ValueListsOfferTheDefaultOnce) {
    for (int units : {0, 1}) {
        SCOPED_TRACE(units ? "mm" : "in");
        ModeUnits = units;
        TFormToolsATC f(nullptr);
        f.show();
        f.ListBoxProjectTools->setCurrentRow(Row(f, 0x20000));
        for (QComboBox* box : {f.ComboBoxSpeedRPM, f.ComboBoxFeedRate, f.ComboBoxPlungeRate}) {
            SCOPED_TRACE(box->objectName().toStdString());
            // More than one entry is required, so a list holding nothing but the default fails.
            ASSERT_GT(box->count(), 1);
            EXPECT_TRUE(box->itemText(0).startsWith('('));
            int bracketed = 0;
            // Counts through the whole list: a default repeated further down would make the total
            // 2.
            for (int i = 0; i < box->count(); ++i)
                bracketed += box->itemText(i).startsWith('(') ? 1 : 0;
            EXPECT_EQ(bracketed, 1);
        }
        f.reject();
    }
    ModeUnits = 0;
}

TEST_F(FormToolsATCTest, SetupButtonFollowsTheGroup) {
    // SetUp leaves spot drilling off; the 0x200000 case needs its row in the list.
    fSpotDrillEnabled = 1;
    std::vector<uint32_t> opened;
    double opacityDuringSetup = 0;
    bool enabledDuringSetup = true;
    // The handler refers to locals of this test, so it must not outlive it; TearDown clears the
    // hooks.
    meridal::ProjectToolsDialogHooks().toolSetup = [&](uint32_t group, QWidget* owner) {
        opened.push_back(group);
        // Dimmed and disabled under the setup dialog it opened.
        opacityDuringSetup = owner->windowOpacity();
        enabledDuringSetup = owner->isEnabled();
        return false;
    };
    TFormToolsATC f(nullptr);
    f.show();
    struct Case {
        uint32_t id;
        const char* caption;
        int kind;
    };
    const Case cases[] = {{0x10000, "Insulation Tool\n Setup", 0},
                          {0x20000, "Cut Tool\n Setup", 2},
                          {0x100001, "Drill Tools\n Setup", 1},
                          {0x200000, "Marking Drill Tool\n Setup", 1}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.caption);
        const int row = Row(f, c.id);
        ASSERT_GE(row, 0);
        f.ListBoxProjectTools->setCurrentRow(row);
        EXPECT_EQ(f.TntSpeedButtonToolSetup->text(), c.caption);
        EXPECT_EQ(f.SetupKind(), c.kind);
        f.TntSpeedButtonToolSetup->click();
        // The hook gets the group without the tool index: drill row 0x100001 is reported as
        // 0x100000.
        EXPECT_EQ(opened.back(), c.id & 0xFFFF0000u);
        EXPECT_NEAR(opacityDuringSetup, 223.0 / 255.0, 0.005);
        EXPECT_FALSE(enabledDuringSetup);
        // By the time click() returns, the dialog must be usable and opaque again.
        EXPECT_TRUE(f.isEnabled());
        EXPECT_DOUBLE_EQ(f.windowOpacity(), 1.0);
    }
    f.reject();
}

TEST_F(FormToolsATCTest, ShownDialogIsCountedAsAPopUpWhileOpen) {
    const int32_t before = GetPopUpWindowCount();
    bool seen = false;
    // ShowFormToolsATC blocks until the dialog closes, so the check is queued first and runs
    // inside the dialog's own event loop. The reject() there is what lets the call return.
    QTimer::singleShot(0, [&] {
        seen = FormToolsATC != nullptr && GetPopUpWindowCount() == before + 1;
        if (auto* shown = qobject_cast<QDialog*>(QApplication::activeModalWidget()))
            shown->reject();
    });
    ShowFormToolsATC(nullptr);
    EXPECT_TRUE(seen);
    EXPECT_EQ(FormToolsATC, nullptr);
    EXPECT_EQ(GetPopUpWindowCount(), before);
}

TEST_F(FormToolsATCTest, HeadingsFollowTheUnitsAndScrolledOutRowsHideTheEditors) {
    ModeUnits = 1;
    // Eight insulation rows in a dialog 300 pixels high are meant to overflow the list.
    for (int i = 2; i < 8; ++i)
        GTS.InsulateEnabled[i] = 1;
    TFormToolsATC f(nullptr);
    f.resize(960, 300);
    f.show();
    QApplication::processEvents();
    EXPECT_EQ(f.TntLabelPenetrationDepth->text(), "Depth [mm]:");
    EXPECT_EQ(f.TntLabelFeedRate->text(), "Feed rate [mm/s]:");
    f.ListBoxProjectTools->setCurrentRow(0);
    EXPECT_TRUE(f.ComboBoxPenetrationDepth->isVisible());
    QScrollBar* bar = f.ListBoxProjectTools->verticalScrollBar();
    // Without a scroll range the next step would move nothing, and the visibility checks would say
    // nothing about scrolling.
    ASSERT_GT(bar->maximum(), 0);
    bar->setValue(bar->maximum());
    EXPECT_FALSE(f.ComboBoxPenetrationDepth->isVisible());
    bar->setValue(0);
    EXPECT_TRUE(f.ComboBoxPenetrationDepth->isVisible());
    f.reject();
}

} // namespace

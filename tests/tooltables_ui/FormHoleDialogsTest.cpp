// The selected-holes diameter dialog and the insert hole and pad dialogs,
// offscreen: box texts, typed values in both units, the limits that enable
// the buttons, tools taken from the main tool table, and what closing gives.
#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include "foundation/Tarray.h"
#include "tests/tooltables/ToolTestUtil.h"
#include "tests/tooltables_ui/UiTestApp.h"
#include "tooltables/ToolDialogRules.h"
#include "tooltables/ui/FormHoleDiameter.h"
#include "tooltables/ui/FormInsertHole.h"
#include "tooltables/ui/FormRuboutToolTable2.h"

using meridal::test::Tool;
namespace m = meridal;

namespace {

class FormHoleDialogsTest : public ::testing::Test {
protected:
    QApplication* app = m::test::UiTestApp();
    m::test::SettingsReset reset;
    // A test's hook may refer to that test's local variables, so it is removed after each one.
    void TearDown() override { m::ShowToolTableSelectHook() = nullptr; }
    static void Type(QComboBox* box, const char* text) {
        box->lineEdit()->selectAll();
        QTest::keyClicks(box->lineEdit(), text);
    }
    // The key is the diameter in ten-thousandths of an inch: 0.0394 becomes 394 and 0.05 becomes
    // 500. Adding 0.5 before the cast rounds to nearest; a product that falls just short of a
    // whole number would otherwise lose one.
    static std::unique_ptr<Tarray> Holes(std::initializer_list<double> diameters) {
        auto list = std::make_unique<Tarray>(sizeof(SELECTED_HOLE_DIAMETER), 1, 10);
        for (double d : diameters) {
            SELECTED_HOLE_DIAMETER h{d, 3, 0};
            list->Insert(static_cast<uint64_t>(d * 10000 + 0.5), &h);
        }
        return list;
    }
};

// The first hole is selected on opening and its diameter fills the box, so Apply is enabled before
// anything is typed. 0.0394 in is 1.00076 mm, shown as 1.001.
TEST_F(FormHoleDialogsTest, SelectedHolesOpenOnTheFirstDiameter) {
    auto holes = Holes({0.0394, 0.05});
    TFormHoleDiameter f(nullptr, holes.get());
    EXPECT_EQ(f.ComboBoxDiameter->currentText(), "0.0394 (1.001 mm)");
    EXPECT_TRUE(f.TntSpeedButtonApply->isEnabled());
    EXPECT_EQ(f.ListBoxHoles->count(), 2);
    EXPECT_EQ(f.ListBoxHoles->currentRow(), 0);
    EXPECT_DOUBLE_EQ(f.NewDiameter(), 0.0394);

    // The second dialog is built after the switch to metric and shows the same hole with
    // millimetres first and thousandths in brackets.
    m::test::SettingsReset::Metric();
    TFormHoleDiameter g(nullptr, holes.get());
    EXPECT_EQ(g.ComboBoxDiameter->currentText(), "1.001 mm (39.4)");
    EXPECT_EQ(m::HoleDiameterListText(0.0394, true), "1.001 mm (39.4)");
    // The list puts an inch mark after the number, while the box above shows the same hole without
    // one.
    EXPECT_EQ(m::HoleDiameterListText(0.0394, false), "0.0394\" (1.001 mm)");
}

// The number read and the state of Apply are checked apart: "0.0005" is read as it stands but is
// too small to apply. "13" and "12" are thousandths. The list keeps its row while the typed value
// is close to it: 0.03945 is 0.00005 away and keeps it, 0.0395 is 0.0001 away and drops it.
TEST_F(FormHoleDialogsTest, TypedDiametersAndTheListSelection) {
    auto holes = Holes({0.0394});
    struct Case {
        const char* typed;
        double inches;
        bool apply;
        bool rowKept;
    } cases[] = {{"0.0005", 0.0005, false, false}, {"13", 0.013, true, false},
                 {"12", 0.012, true, false},       {"0.03945", 0.03945, true, true},
                 {"0.0395", 0.0395, true, false},  {"junk", 0, false, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.typed);
        TFormHoleDiameter f(nullptr, holes.get());
        // Sets the text in one change, so no partial number can move the list selection on the
        // way, as single keys could.
        f.ComboBoxDiameter->setEditText(c.typed); // pasted whole
        EXPECT_NEAR(f.NewDiameter(), c.inches, 1e-9);
        EXPECT_EQ(f.TntSpeedButtonApply->isEnabled(), c.apply);
        EXPECT_EQ(f.ListBoxHoles->currentRow() == 0, c.rowKept);
    }
}

TEST_F(FormHoleDialogsTest, EmptyListCancelAndApply) {
    // A null list is accepted and gives an empty dialog that has nothing to apply.
    TFormHoleDiameter f(nullptr, nullptr);
    EXPECT_EQ(f.ListBoxHoles->count(), 0);
    EXPECT_EQ(f.ComboBoxDiameter->currentText(), "undef");
    EXPECT_FALSE(f.TntSpeedButtonApply->isEnabled());

    auto holes = Holes({0.0394});
    // A value no hole can have, so the check after Cancel shows that the argument was really
    // written.
    double d = -1;
    // The call below blocks until the dialog closes, so the click is queued first and finds the
    // dialog as the active modal window. The buttons are looked up by object name, which has to
    // stay as it is.
    QTimer::singleShot(0, [] {
        auto* form = qobject_cast<QDialog*>(QApplication::activeModalWidget());
        ASSERT_NE(form, nullptr);
        form->findChild<QPushButton*>("TntSpeedButtonCancel")->click();
    });
    EXPECT_FALSE(ShowFormHoleDiameter(nullptr, holes.get(), d));
    EXPECT_DOUBLE_EQ(d, 0.0394); // the diameter comes back whatever the outcome
    QTimer::singleShot(0, [] {
        auto* form = qobject_cast<QDialog*>(QApplication::activeModalWidget());
        ASSERT_NE(form, nullptr);
        Type(form->findChild<QComboBox*>("ComboBoxDiameter"), "20");
        form->findChild<QPushButton*>("TntSpeedButtonApply")->click();
    });
    // Only the return value tells Apply from Cancel, as the diameter is written in both cases.
    // "20" is read as thousandths, giving 0.02.
    EXPECT_TRUE(ShowFormHoleDiameter(nullptr, holes.get(), d));
    EXPECT_DOUBLE_EQ(d, 0.02);
    // The caller's list is copied, not taken.
    EXPECT_EQ(holes->count, 1);
}

// In inch mode this box reads thousandths throughout: "1.18" is 0.00118 in, where the
// selected-holes dialog takes small numbers as inches. 250 is the widest hole allowed and 250.1 is
// already refused; at the low end 0.5 is refused.
TEST_F(FormHoleDialogsTest, InsertHoleLimitsAndUnits) {
    struct Case {
        bool metric;
        const char* typed;
        bool ok;
        double inches;
    } cases[] = {{false, "0.5", false, 0},      {false, "39.4", true, 0.0394},
                 {true, "1", true, 0.03937008}, {false, "250", true, 0.25},
                 {false, "250.1", false, 0},    {false, "1.18", true, 0.00118}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.typed);
        ModeUnits = c.metric ? 1 : 0;
        m::SelectDiameterList();
        TFormInsertHole f(nullptr, 0.02);
        Type(f.ComboBoxDiameter, c.typed);
        EXPECT_EQ(f.TntSpeedButtonOK->isEnabled(), c.ok);
        // A click on a disabled button does nothing in Qt, so for refused values the dialog stays
        // unaccepted and Diameter() still gives the 0.02 it was built with.
        f.TntSpeedButtonOK->click();
        EXPECT_EQ(f.Accepted(), c.ok);
        EXPECT_NEAR(f.Diameter(), c.ok ? c.inches : 0.02, 1e-8);
    }
    m::test::SettingsReset::Reset();
    TFormInsertHole f(nullptr, 0.0394);
    // Inch texts are thousandths with two decimals, so 0.0394 in reads 39.40.
    EXPECT_EQ(f.ComboBoxDiameter->currentText(), "39.40 mil");
    EXPECT_EQ(f.ComboBoxDiameter->itemText(0), "8.00 mil"); // from 0.008 in on
}

// The pad box has limits of its own: 2500 thousandths is accepted and 2501 is not, ten times the
// widest hole.
TEST_F(FormHoleDialogsTest, ThroughHolePadRules) {
    TFormInsertThroughHole f(nullptr, 0.04, 0.06);
    ASSERT_EQ(f.ComboBoxPadDiameter->count(), 28);
    EXPECT_EQ(f.ComboBoxPadDiameter->itemText(0), "20.00 mil");
    EXPECT_EQ(f.ComboBoxPadDiameter->itemText(7), "60.00 mil");
    EXPECT_EQ(f.ComboBoxPadDiameter->itemText(27), "500.00 mil");
    Type(f.ComboBoxPadDiameter, "2500");
    EXPECT_TRUE(f.TntSpeedButtonOK->isEnabled());
    Type(f.ComboBoxPadDiameter, "2501");
    EXPECT_FALSE(f.TntSpeedButtonOK->isEnabled());
    // An invalid hole with a valid pad edited last: no OK.
    Type(f.ComboBoxDiameter, "0.5");
    Type(f.ComboBoxPadDiameter, "80");
    // The pad edit is valid by itself, so OK must depend on both boxes and not just on the one
    // that changed last.
    EXPECT_FALSE(f.TntSpeedButtonOK->isEnabled());
    // Hole 60 with pad 40: the pad grows to the hole.
    Type(f.ComboBoxDiameter, "60");
    Type(f.ComboBoxPadDiameter, "40");
    ASSERT_TRUE(f.TntSpeedButtonOK->isEnabled());
    f.TntSpeedButtonOK->click();
    EXPECT_TRUE(f.Accepted());
    EXPECT_NEAR(f.Diameter(), 0.06, 1e-12);
    // The pad was typed as 40 but comes back as 60, equal to the hole; OK accepts the smaller pad
    // instead of refusing it.
    EXPECT_NEAR(f.PadDiameter(), 0.06, 1e-12);
}

TEST_F(FormHoleDialogsTest, SelectToolTakesADrillWithinTheLimits) {
    int32_t mode = -1;
    double asked = -1;
    MAIN_TOOL_TABLE_STRUCT given = Tool(0.125, 0x20000, 4);
    // Captures by reference, so giving another tool later changes what the next click receives.
    m::ShowToolTableSelectHook() = [&](QWidget*, int32_t md, MAIN_TOOL_TABLE_STRUCT* t) {
        mode = md;
        asked = t->Diameter;
        *t = given;
        return true;
    };
    TFormInsertThroughHole f(nullptr, 0.04, 0.1);
    f.TntSpeedButtonSelectTool->click();
    EXPECT_EQ(mode, 4);
    // The record reaches the picker with the current hole diameter in it, which lets the picker
    // open on a fitting tool.
    EXPECT_DOUBLE_EQ(asked, 0.04);
    EXPECT_EQ(f.ComboBoxDiameter->currentText(), "125.00 mil");
    // The pad was 100 and is raised with the hole, so it is not left smaller than the 125 hole.
    EXPECT_EQ(f.ComboBoxPadDiameter->currentText(), "125.00 mil");
    // The hook still returns true, so the refusal comes from the dialog: 0.3 is above the hole
    // limit of 0.25, and both boxes keep the earlier pick.
    given = Tool(0.3, 0x20000, 4); // wider than any hole: ignored
    f.TntSpeedButtonSelectTool->click();
    EXPECT_EQ(f.ComboBoxDiameter->currentText(), "125.00 mil");
    f.TntSpeedButtonOK->click();
    EXPECT_NEAR(f.Diameter(), 0.125, 1e-12);
    EXPECT_NEAR(f.PadDiameter(), 0.125, 1e-12);
}

} // namespace

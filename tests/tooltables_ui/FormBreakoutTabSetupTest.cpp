// The breakout tab width dialog, offscreen: the list and box texts in both
// units, the limits of "Apply", and what closing stores.
#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include "geometry/LayerDraw.h"
#include "tests/tooltables/ToolTestUtil.h"
#include "tests/tooltables_ui/UiTestApp.h"
#include "tooltables/ui/FormBreakoutTabSetup.h"

namespace {

// Drives the breakout tab width dialog through its widgets and checks its texts, when its OK
// button is enabled and what it leaves in the two global widths. These are in inches and go back
// to 0.02 around each test, because the dialog writes them. ShowFormBreakoutTabSetup returns only
// after the dialog closes, so the input is queued on a zero timer before the call.
class FormBreakoutTabSetupTest : public ::testing::Test {
protected:
    QApplication* app = meridal::test::UiTestApp();
    meridal::test::SettingsReset reset;
    void SetUp() override { BreakoutTabSize = DefaultBreakoutTabSize = 0.02; }
    void TearDown() override { BreakoutTabSize = DefaultBreakoutTabSize = 0.02; }
    static void Type(QComboBox* box, const char* text) {
        // Selecting the old text first makes the typed keys replace it instead of adding to it.
        box->lineEdit()->selectAll();
        QTest::keyClicks(box->lineEdit(), text);
    }
};

TEST_F(FormBreakoutTabSetupTest, ListsAndWidthInBothUnits) {
    {
        TFormBreakoutTabSetup f(nullptr);
        ASSERT_EQ(f.ComboBoxTabSize->count(), 18);
        EXPECT_EQ(f.ComboBoxTabSize->itemText(0), "3.9 mil");
        EXPECT_EQ(f.ComboBoxTabSize->itemText(17), "59.1 mil");
        EXPECT_EQ(f.ComboBoxTabSize->currentText(), "20.0 mil");
        EXPECT_TRUE(f.TntSpeedButtonOK->isEnabled());
    }
    meridal::test::SettingsReset::Metric();
    TFormBreakoutTabSetup f(nullptr);
    // The metric texts come from the same widths: 0.0039 inch * 25.4 = 0.099 mm, and 0.0591 inch
    // gives 1.501 mm.
    EXPECT_EQ(f.ComboBoxTabSize->itemText(0), "0.099 mm");
    EXPECT_EQ(f.ComboBoxTabSize->itemText(1), "0.127 mm");
    EXPECT_EQ(f.ComboBoxTabSize->itemText(17), "1.501 mm");
    EXPECT_EQ(f.ComboBoxTabSize->currentText(), "0.508 mm");
}

TEST_F(FormBreakoutTabSetupTest, ApplyOnlyWithinTheLimits) {
    // The numbers are mils and both limits are allowed, so the accepted widths run from 0.001 to
    // 0.5 inch.
    struct Case {
        const char* typed;
        bool enabled;
    } cases[] = {{"0.5", false}, {"1", true}, {"500", true}, {"501", false}, {"abc", false},
                 {"", false}};
    TFormBreakoutTabSetup f(nullptr);
    for (const Case& c : cases) {
        Type(f.ComboBoxTabSize, c.typed);
        EXPECT_EQ(f.TntSpeedButtonOK->isEnabled(), c.enabled) << c.typed;
    }
}

TEST_F(FormBreakoutTabSetupTest, ApplyStoresTheWidthAndTellsWhetherItChanged) {
    // A new width: both stored, changed.
    QTimer::singleShot(0, [] {
        // Runs once the dialog handles events. The global pointer is read only then, because the
        // dialog is not there yet when the timer is set.
        FormBreakoutTabSetup->ComboBoxTabSize->setEditText("30");
        QTest::keyClick(FormBreakoutTabSetup->ComboBoxTabSize->lineEdit(), Qt::Key_Return);
    });
    EXPECT_TRUE(ShowFormBreakoutTabSetup(nullptr));
    EXPECT_DOUBLE_EQ(BreakoutTabSize, 0.03);
    EXPECT_DOUBLE_EQ(DefaultBreakoutTabSize, 0.03);

    // The same width again: stored as the default, no change.
    DefaultBreakoutTabSize = 0.02;
    // BreakoutTabSize is still 0.03, so OK reports no change. The default was moved to 0.02
    // beforehand to prove that it is written all the same.
    QTimer::singleShot(0, [] { FormBreakoutTabSetup->TntSpeedButtonOK->click(); });
    EXPECT_FALSE(ShowFormBreakoutTabSetup(nullptr));
    EXPECT_DOUBLE_EQ(DefaultBreakoutTabSize, 0.03);

    // Escape and the close box change nothing, whatever was typed.
    QTimer::singleShot(0, [] {
        FormBreakoutTabSetup->ComboBoxTabSize->setEditText("40");
        QTest::keyClick(FormBreakoutTabSetup->ComboBoxTabSize->lineEdit(), Qt::Key_Escape);
    });
    EXPECT_FALSE(ShowFormBreakoutTabSetup(nullptr));
    QTimer::singleShot(0, [] {
        FormBreakoutTabSetup->ComboBoxTabSize->setEditText("40");
        FormBreakoutTabSetup->close();
    });
    EXPECT_FALSE(ShowFormBreakoutTabSetup(nullptr));
    // Neither of the two 40 mil entries was stored, so the width is still the 0.03 applied first.
    EXPECT_DOUBLE_EQ(BreakoutTabSize, 0.03);
    // Enter over an invalid width does nothing; the dialog stays open.
    QTimer::singleShot(0, [] {
        FormBreakoutTabSetup->ComboBoxTabSize->setEditText("0.5");
        QTest::keyClick(FormBreakoutTabSetup->ComboBoxTabSize->lineEdit(), Qt::Key_Return);
        EXPECT_TRUE(FormBreakoutTabSetup->isVisible());
        // Enter did not close the dialog, so it has to be closed here, or the call below would not
        // return.
        FormBreakoutTabSetup->close();
    });
    EXPECT_FALSE(ShowFormBreakoutTabSetup(nullptr));
    EXPECT_DOUBLE_EQ(BreakoutTabSize, 0.03);
}

} // namespace

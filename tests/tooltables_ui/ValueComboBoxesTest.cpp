// Wiring of the value and diameter lists into editable combo boxes: fill,
// show a value, read the text back.
#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>

#include "tests/tooltables/ToolTestUtil.h"
#include "tooltables/ui/ValueComboBoxes.h"

namespace {

// The statics outlive every test: QApplication keeps references to argc and argv, and a process
// may hold only one instance, so both tests share this one.
QApplication* App() {
    static int argc = 1;
    static char name[] = "meridal_tooltables_ui_tests";
    static char* argv[] = {name, nullptr};
    static QApplication* app = new QApplication(argc, argv);
    return app;
}

class ValueComboBoxesTest : public ::testing::Test {
protected:
    // Members are built in declaration order, so this must stay above box.
    QApplication* app = App(); // before any widget
    meridal::test::SettingsReset reset;
    QComboBox box;
    void TypeText(const char* text) {
        // Dropping the selection clears the edit text, so it has to come before the new text is
        // set.
        box.setCurrentIndex(-1);
        box.setEditText(QString::fromUtf8(text));
    }
};

TEST_F(ValueComboBoxesTest, Rates) {
    box.setEditable(true);
    FillComboBoxFeedRate(&box, 0, false);
    ASSERT_EQ(box.count(), 8);
    EXPECT_EQ(box.itemText(0), "(15.0)");
    EXPECT_EQ(SetComboBoxFeedRate(&box, 12.5, 0), 3);
    EXPECT_EQ(box.currentIndex(), 3);
    double v = 0;
    EXPECT_EQ(GetComboBoxFeedRate(&box, &v), 3);
    EXPECT_EQ(v, 12.5);
    // A rate not in the list gives -1 but is still shown, rounded to one decimal.
    EXPECT_EQ(SetComboBoxFeedRate(&box, 11.04, 0), -1);
    EXPECT_EQ(box.currentText(), "11.0");
    TypeText("500");
    // The result is written even when -1 is returned: 500 reads back as 240.
    EXPECT_EQ(GetComboBoxFeedRate(&box, &v), -1);
    EXPECT_EQ(v, 240);

    FillComboBoxPlungeRate(&box, -1, false);
    EXPECT_EQ(box.itemText(0), "default");
    EXPECT_EQ(SetComboBoxPlungeRate(&box, 0, -1), 0);
    EXPECT_EQ(GetComboBoxPlungeRate(&box, &v), 0);
    EXPECT_EQ(v, 0);

    // Set before the fill, since the limit shapes the list; 80000 is then shown as 60000.
    abs_max_speed_rpm = 60000;
    FillComboBoxSpeedRPM(&box, 0, false);
    EXPECT_EQ(box.count(), 13);
    EXPECT_EQ(SetComboBoxSpeedRPM(&box, 80000), -1);
    EXPECT_EQ(box.currentText(), "60000");
    // The return value is not the combo row here: 55000 gives 6 while row 2 is selected.
    EXPECT_EQ(SetComboBoxSpeedRPM(&box, 55000), 6);
    EXPECT_EQ(box.currentIndex(), 2);
    EXPECT_EQ(GetComboBoxSpeedRPM(&box, &v), 6);
    EXPECT_EQ(v, 55000);
    FillComboBoxSpeedRPM_Ex(&box);
    EXPECT_EQ(box.itemText(0), "60000");

    FillComboBoxPeckStep(&box, 0, false);
    box.setCurrentIndex(0);
    EXPECT_EQ(GetComboBoxPeckStep(&box, &v), 0);
    EXPECT_EQ(v, -100);
    box.setCurrentIndex(1);
    EXPECT_EQ(GetComboBoxPeckStep(&box, &v), -1);
    EXPECT_EQ(v, 0);
}

TEST_F(ValueComboBoxesTest, TipsStencilAndDiameters) {
    box.setEditable(true);
    FillComboBoxToolTip(&box);
    EXPECT_EQ(box.count(), 121);
    EXPECT_EQ(SetComboBoxToolTip(&box, 0.002), -1);
    // The text is in thousandths: 0.002 * 1000 = 2.0, and reading divides again.
    EXPECT_EQ(box.currentText(), "2.0");
    double v = 0;
    GetComboBoxToolTip(&box, &v);
    EXPECT_DOUBLE_EQ(v, 0.002);
    char cell[64];
    EXPECT_STREQ(GetComboBoxToolTip_Str(&box, 0x10000, 0.002, cell), "-");

    FillComboBoxStencilTickness(&box, 6);
    EXPECT_EQ(box.count(), 2);
    EXPECT_EQ(box.currentText(), "6.0");

    FillComboBoxDiameter(&box);
    EXPECT_EQ(box.count(), 59);
    SetComboBoxDiameter(&box, 0.03937);
    EXPECT_EQ(box.currentText(), "0.0394 (1.0mm)");
    // The exact value returns, not the 0.0394 shown.
    EXPECT_DOUBLE_EQ(GetComboBoxDiameter(&box), 0.03937);
    TypeText("4");
    // A bare number counts as thousandths: 4 / 1000 = 0.004.
    EXPECT_DOUBLE_EQ(GetComboBoxDiameter(&box), 0.004);
    meridal::test::SettingsReset::Metric();
    // Refilled after the unit switch, as the metric list has 86 rows, not 59.
    FillComboBoxDiameter(&box);
    EXPECT_EQ(box.count(), 86);
}

} // namespace

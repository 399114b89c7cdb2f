// The program combo: rows in as values, the user's row out, filling silent.
#include <gtest/gtest.h>

#include <QComboBox>

#include "mainwindow/ProgramCombo.h"

namespace {

TEST(ProgramComboTest, RowsInChoiceOut) {
    QComboBox combo;
    std::vector<int> chosen;
    meridal::BindComboBoxCNCProcess(&combo, [&chosen](int row) { chosen.push_back(row); });
    EXPECT_EQ(combo.maxVisibleItems(), 24);
    EXPECT_FALSE(combo.isEditable());

    // Filling with row 0 selects it, but the callback must stay quiet, so the list of choices is
    // still empty afterwards.
    meridal::SetComboBoxCNCProcessRows(&combo, {"Insulation (Top)", "Drill (Top)", "Cut (Top)"}, 0);
    ASSERT_EQ(combo.count(), 3);
    EXPECT_EQ(combo.itemText(1), QString("Drill (Top)"));
    EXPECT_EQ(combo.currentIndex(), 0);
    EXPECT_TRUE(chosen.empty());

    // Qt emits currentIndexChanged, not activated, for a call from code, so the 2 arrives only if
    // the binding listens to index changes; that is why filling has to be silenced.
    combo.setCurrentIndex(2); // the user's pick
    EXPECT_EQ(chosen, std::vector<int>{2});

    meridal::SetComboBoxCNCProcessRows(&combo, {}, 0);
    EXPECT_EQ(combo.count(), 0);
    EXPECT_EQ(combo.currentIndex(), -1);
    // Row 4 is past the single row given, so nothing is selected, and the callback still isn't
    // told.
    meridal::SetComboBoxCNCProcessRows(&combo, {"Cut (Bottom)"}, 4);
    EXPECT_EQ(combo.currentIndex(), -1);
    EXPECT_EQ(chosen, std::vector<int>{2});
}

} // namespace

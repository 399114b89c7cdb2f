// The profile editor: it saves under plain names only, reads back what it
// saved, and leaves the caller's lists alone.

#include <gtest/gtest.h>

#include <QComboBox>
#include <QLineEdit>
#include <QListWidget>
#include <QRadioButton>
#include <QToolButton>

#include "importui/ui/FormGerberImportProfile.h"
#include "tests/foundation/FilesSandbox.h"
#include "tests/importui_ui/UiTestApp.h"

namespace profile_editor_test {

using meridal::test::FilesSandbox;

TEST(ProfileEditor, SavesPlainNamesAndReadsThemBack) {
    meridal::test::PreviewTestApp();
    // Must exist before the first form, so that the profiles are saved to and listed from the
    // sandbox.
    FilesSandbox box;
    meridal::GerberImportLists lists;
    lists[0] = ".GTL";
    lists[8] = ".G1";
    lists[11] = ".G4";
    TTntFormGerberImportProfile form(nullptr, lists, nullptr);
    EXPECT_EQ(form.Edits[0]->text(), ".GTL");
    EXPECT_TRUE(form.RadioLeading->isChecked());
    // Names that reach into another folder, a lone dot and blanks only are refused. The empty list
    // checked afterwards shows that no refused attempt left a profile.
    for (const char* bad : {"../x", "a/b", ".", "   "}) {
        form.EditName->setText(bad);
        EXPECT_FALSE(form.SaveClick()) << bad;
    }
    EXPECT_EQ(form.ListBoxProfiles->count(), 0);
    form.Edits[9]->setText(".G2");
    form.RadioTrailing->setChecked(true);
    form.ComboInteger->setCurrentIndex(2);
    // The surrounding blanks are trimmed, while the one inside the name is kept.
    form.EditName->setText("  My CAD ");
    ASSERT_TRUE(form.SaveClick());
    ASSERT_EQ(form.ListBoxProfiles->count(), 1);
    EXPECT_EQ(form.ListBoxProfiles->currentItem()->text(), "My CAD");

    // The second editor starts from empty lists, so whatever it shows after the click was read
    // from the saved profile.
    TTntFormGerberImportProfile other(nullptr, meridal::GerberImportLists{}, nullptr);
    other.ListBoxProfiles->setCurrentRow(0);
    other.ListBoxProfilesClick();
    EXPECT_EQ(other.EditName->text(), "My CAD");
    // Compares with the first form's own lists, which include the .G2 typed after it was opened.
    for (int list : {0, 8, 9, 11})
        EXPECT_EQ(other.Edits[size_t(list)]->text().toStdString(), form.Lists()[size_t(list)]) << list;
    EXPECT_EQ(other.Edits[9]->text(), ".G2");
    EXPECT_TRUE(other.RadioTrailing->isChecked());
    // Index 2, chosen in the first form, stands for three digits: the list starts at 1.
    EXPECT_EQ(other.ComboInteger->currentText(), "3");
    EXPECT_EQ(lists[9], "") << "the caller's lists are not changed";
    other.DeleteClick();
    EXPECT_EQ(other.ListBoxProfiles->count(), 0);
}

} // namespace profile_editor_test

// The folder chooser and the text viewer with its search window, offscreen.
#include <cstring>
#include <filesystem>
#include <fstream>

#include <gtest/gtest.h>

#include <QFileDialog>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QKeyEvent>
#include <QPointer>
#include <QTimer>
#include <QTextCursor>

#include "foundation/ui/FolderDialogs.h"
#include "foundation/ui/TextViewer.h"
#include "tests/foundation/TextTempFolder.h"
#include "tests/foundation_ui/UiApp.h"

namespace {

using meridal::test::TextTempFolder;

// Sends the key straight to the widget, whatever has the focus. The handler has finished when this
// returns, so its effect can be checked at once.
void Key(QWidget* w, int key) {
    QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier);
    QCoreApplication::sendEvent(w, &press);
}

// The run hook stands in for showing the dialog: it gets the prepared QFileDialog, and its result
// counts as accept or cancel. The hook is static and may refer to a test's local variables, so it
// is cleared after each test.
class FolderDialogTest : public ::testing::Test {
protected:
    void SetUp() override { meridal::test::UiApp(); }
    void TearDown() override { TBrowseFoldersDialog::RunHook() = nullptr; }
};

TEST_F(FolderDialogTest, BlanksAroundTheFolderAreTrimmedBeforeItIsPreselected) {
    TextTempFolder temp;
    const std::string boards = temp / "boards";
    std::filesystem::create_directory(boards);
    QString shown;
    bool nonNative = false;
    TBrowseFoldersDialog::RunHook() = [&](QFileDialog& d) {
        shown = d.selectedFiles().value(0);
        nonNative = d.testOption(QFileDialog::DontUseNativeDialog);
        return true;
    };
    char out[512];
    // The blanks are put on both sides, and both the preselected folder and the returned path must
    // come back without them.
    ASSERT_TRUE(SelectFolderDialog(nullptr, "Select", (" " + boards + " ").c_str(), out, sizeof out));
    EXPECT_EQ(shown.toStdString(), boards);
    EXPECT_TRUE(nonNative);
    EXPECT_STREQ(out, boards.c_str());
}

TEST_F(FolderDialogTest, TheBufferSizeCutsAndTerminates) {
    TextTempFolder temp;
    TBrowseFoldersDialog::RunHook() = [](QFileDialog&) { return true; };
    char out[8];
    std::memset(out, 'x', sizeof out);
    ASSERT_TRUE(SelectFolderDialog(nullptr, "", temp.Path().c_str(), out, 5));
    // A size of 5 leaves room for four characters and the closing zero. out[5] is the first byte
    // past that size and must keep its filler.
    EXPECT_EQ(std::string(out), temp.Path().substr(0, 4));
    EXPECT_EQ(out[5], 'x') << "nothing written beyond the size";
}

TEST_F(FolderDialogTest, CancelAndTheRootFolders) {
    // A false result is a cancel, and the caller's buffer must then keep its old text.
    TBrowseFoldersDialog::RunHook() = [](QFileDialog&) { return false; };
    char out[64] = "keep";
    EXPECT_FALSE(SelectFolderDialog(nullptr, "", "/tmp", out, sizeof out));
    EXPECT_STREQ(out, "keep");
    EXPECT_EQ(BrowseRootFolder(bfrDrives), "/");
    // An empty folder starts in the root's folder: "/" for the new form.
    QString directory;
    QPoint at;
    QWidget parent;
    parent.setGeometry(200, 100, 400, 300);
    TBrowseFoldersDialog::RunHook() = [&](QFileDialog& d) {
        directory = d.directory().absolutePath();
        at = d.pos();
        return false;
    };
    EXPECT_FALSE(SelectFolderDialogNew(nullptr, &parent, "", "  ", out, sizeof out, true));
    EXPECT_EQ(directory, "/");
    // The new form places the dialog 150 to the right of and 90 below the parent's frame corner.
    // The parent is never shown and so has no frame, which makes this 350, 190.
    EXPECT_EQ(at, parent.frameGeometry().topLeft() + QPoint(150, 90));
}

class TextViewerTest : public ::testing::Test {
protected:
    void SetUp() override { meridal::test::UiApp(); }
    // The last search text outlives the search window, so it is cleared here; otherwise it would
    // fill the search field of the next test.
    void TearDown() override {
        CloseTextSearch();
        QApplication::processEvents();
        szLastTextSearch.clear();
    }
};

TEST_F(TextViewerTest, AFileViewerShowsTheFileAndFreesItself) {
    TextTempFolder temp;
    const std::string file = temp / "board.gbr";
    TextTempFolder::Write(file, "G04 test*\nX0Y0D02*\n");
    ASSERT_TRUE(ShowNotepad(nullptr, file.c_str(), true));
    TFormNotepad* viewer = nullptr;
    // ShowNotepad returns only success or failure, so the viewer has to be found among the
    // top-level windows. The check for visibility passes over viewers that are closed but not yet
    // deleted.
    for (QWidget* w : QApplication::topLevelWidgets())
        if (auto* v = qobject_cast<TFormNotepad*>(w); v && v->isVisible())
            viewer = v;
    ASSERT_NE(viewer, nullptr);
    EXPECT_EQ(viewer->windowTitle().toStdString(), file);
    EXPECT_EQ(viewer->Memo->toPlainText(), "G04 test*\nX0Y0D02*\n");
    EXPECT_TRUE(viewer->Memo->isReadOnly());
    EXPECT_EQ(viewer->Memo->lineWrapMode(), QPlainTextEdit::NoWrap);
    // A QPointer becomes null when its object is destroyed, so it can still be asked after the
    // plain viewer pointer has become invalid.
    QPointer<TFormNotepad> watch(viewer);
    viewer->close();
    // Closing only schedules the deletion, and an ordinary pass over the events outside a running
    // event loop does not carry it out, so deferred deletions are delivered explicitly.
    QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(watch.isNull()) << "a closed viewer frees itself";
}

TEST_F(TextViewerTest, SearchesWalkWrapFoldCaseAndKeepTheSelectionWhenMissing) {
    QPlainTextEdit edit;
    edit.setPlainText("N10 G01 X5\nN20 g01 Y5\nN30 G00 Z1\n");
    int keyDowns = 0;
    ASSERT_TRUE(ShowTextSearch(nullptr, &edit, [&](int key, Qt::KeyboardModifiers m) {
        EXPECT_EQ(key, 0);
        EXPECT_EQ(m, Qt::NoModifier);
        ++keyDowns;
    }));
    ASSERT_NE(FormTextSearch, nullptr);
    FormTextSearch->EditTextSearch->setText("G01");
    // The first line has 11 characters with its line break, so the second match lies at 11 + 4 =
    // 15. Nothing follows it, and the third search starts again at the top and finds 4.
    const int positions[] = {4, 15, 4}; // G01, then g01, then round to the first
    for (int want : positions) {
        ASSERT_TRUE(FormTextSearch->SearchNext());
        EXPECT_EQ(edit.textCursor().selectionStart(), want);
        // Compared with the document's own text rather than with "G01", because the second match
        // is the lower-case g01.
        EXPECT_EQ(edit.textCursor().selectedText(), edit.toPlainText().mid(want, 3));
    }
    // The callback has run once for each of the three successful searches, with key 0 and no
    // modifiers.
    EXPECT_EQ(keyDowns, 3);
    FormTextSearch->EditTextSearch->setText("M30");
    EXPECT_FALSE(FormTextSearch->SearchNext());
    EXPECT_EQ(edit.textCursor().selectionStart(), 4) << "the selection stays";
    EXPECT_EQ(edit.textCursor().selectionEnd(), 7);
    // Enter runs the search too.
    FormTextSearch->EditTextSearch->setText("z1");
    // The lower-case z1 must find the Z1 on the last line, which shows that Enter takes the same
    // path as SearchNext and also ignores case.
    Key(FormTextSearch->EditTextSearch, Qt::Key_Return);
    EXPECT_EQ(edit.textCursor().selectedText(), "Z1");
}

TEST_F(TextViewerTest, TheSearchTextSurvivesReopeningAndIsLimited) {
    QPlainTextEdit edit;
    ShowTextSearch(nullptr, &edit);
    FormTextSearch->EditTextSearch->setText(QString(40, 'a'));
    // The field cuts the 40 characters to 32.
    EXPECT_EQ(FormTextSearch->EditTextSearch->text().size(), 32);
    FormTextSearch->EditTextSearch->setText("T2 M6");
    Key(FormTextSearch->EditTextSearch, Qt::Key_Escape);
    // Escape closes the window but leaves its deletion pending. Only after this is FormTextSearch
    // null, and CloseTextSearch then returns false because nothing is open.
    QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_EQ(FormTextSearch, nullptr);
    EXPECT_FALSE(CloseTextSearch());
    ShowTextSearch(nullptr, &edit);
    ASSERT_NE(FormTextSearch, nullptr);
    EXPECT_EQ(FormTextSearch->EditTextSearch->text(), "T2 M6");
}

TEST_F(TextViewerTest, AModalViewerCountsAsAPopUp) {
    int opened = 0, closed = 0;
    auto& hooks = meridal::GetTextViewerHooks();
    hooks.popUpOpened = [&] { ++opened; };
    hooks.popUpClosed = [&] { ++closed; };
    QString caption, text;
    // The modal ShowNotepad does not return until the viewer is closed, so the checks are queued
    // beforehand and run inside its event loop. Without the close at their end the test would
    // hang.
    QTimer::singleShot(0, [&] {
        if (auto* v = qobject_cast<TFormNotepad*>(QApplication::activeModalWidget())) {
            caption = v->windowTitle();
            text = v->Memo->toPlainText();
            EXPECT_FALSE(v->Memo->isReadOnly());
            v->close();
        }
    });
    EXPECT_TRUE(ShowNotepad(nullptr, QStringLiteral("info text"), QStringLiteral("Info"), false,
                            true));
    EXPECT_EQ(caption, "Info");
    EXPECT_EQ(text, "info text");
    EXPECT_EQ(opened, 1);
    EXPECT_EQ(closed, 1);
    // The hooks refer to the local counters opened and closed, so they must not outlive this test.
    hooks = {};
}

} // namespace

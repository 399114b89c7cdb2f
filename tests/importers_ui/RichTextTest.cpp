// Formatted text to a printer page: the layout width follows the editor,
// the page carries the chosen use into the queue, and text that prints
// nothing is refused with the dialog left open; the dialog's tool bar shows
// every control whole on a small screen.
#include <gtest/gtest.h>

#include <QApplication>
#include <QFontComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextEdit>
#include <QTest>
#include <QTimer>
#include <QToolButton>

#include <algorithm>
#include <string>
#include <vector>

#include "foundation/FarMalloc.h"
#include "importers/PageQueue.h"
#include "importers/RichTextRender.h"
#include "importers/ui/FormText.h"
#include "project/ObjectLoader.h"
#include "tests/mainwindow/ScreenshotCheck.h"
#include "tests/tooltables_ui/UiTestApp.h"

namespace rich_text_test {

using namespace meridal;

class RichTextTest : public ::testing::Test {
protected:
    void SetUp() override {
        test::UiTestApp();
        UnInstallArrayBitmapQueue();
        InstallArrayBitmapQueue();
        savedUse_ = RasterTextInputType;
        savedPrinterUse_ = nPrinterInputMode;
    }
    void TearDown() override {
        UnInstallArrayBitmapQueue();
        RasterTextInputType = savedUse_;
        nPrinterInputMode = savedPrinterUse_;
    }
    // Takes the queued page; its bits are freed.
    bool TakePage(MERID_BITMAP_INFO_STRUCT& page) {
        if (!GetArrayBitmapQueueItem(&page))
            return false;
        __farfree_Ex1(&page.Bits);
        return true;
    }
    int32_t savedUse_ = 1, savedPrinterUse_ = 0;
};

TEST_F(RichTextTest, LayoutFollowsTheEditorAndTallTextStopsAtThePage) {
    QTextDocument doc;
    doc.setPlainText("Meridal");
    RICH_TEXT_PAGE_INFO info;
    int32_t dx = 0, dy = 0, rendered = 0;
    ASSERT_TRUE(PrintRichEdit(doc, 504, 1, &dx, &dy, &rendered, &info));
    EXPECT_EQ(dx, 1000);
    EXPECT_EQ(dy, 1000);
    EXPECT_EQ(rendered, 1);
    EXPECT_EQ(info.LayoutWidth, 5250 - 4);
    EXPECT_EQ(info.Width % 32, 0);
    EXPECT_GE(info.Width, 5250);
    MERID_BITMAP_INFO_STRUCT page{};
    ASSERT_TRUE(TakePage(page));
    // Cropped to the printed word, far less than the layout width.
    EXPECT_LT(page.Width, 5250);
    EXPECT_GT(page.Height, 0);

    QString tall;
    for (int i = 0; i < 3000; ++i)
        tall += "line\n";
    doc.setPlainText(tall);
    ASSERT_TRUE(PrintRichEdit(doc, 504, 1, &dx, &dy, &rendered, &info));
    EXPECT_EQ(info.Height, std::min(kRichTextPageHeight, kRichTextMaxRows));
    ASSERT_TRUE(TakePage(page));
    EXPECT_LE(page.Height, kRichTextPageHeight + 4);
}

TEST_F(RichTextTest, NegativeChoiceTravelsWithThePageAndIsRemembered) {
    nPrinterInputMode = 0;
    RasterTextInputType = 1;
    TFormText form(nullptr, nullptr);
    EXPECT_TRUE(form.TntSpeedButtonPositive->isChecked());
    form.RichEditText->setPlainText("Hi");
    form.RichEditText->selectAll();
    form.SpeedButtonBold->setChecked(true);
    form.FontSize->setText("12");
    form.FontSizeChange();
    form.TntSpeedButtonNegative->setChecked(true);
    form.TntSpeedButtonOK->click();
    EXPECT_TRUE(form.Result());
    EXPECT_EQ(RasterTextInputType, 2);
    EXPECT_EQ(nPrinterInputMode, 0) << "the printer's own use is left alone";
    ASSERT_EQ(GetArrayBitmapQueueItems(), 1);
    MERID_BITMAP_INFO_STRUCT page{};
    ASSERT_TRUE(TakePage(page));
    EXPECT_EQ(page.InputType, 2);
    EXPECT_EQ(page.DpiX, 1000);
    // The next opening starts with the negative choice.
    TFormText again(nullptr, nullptr);
    EXPECT_TRUE(again.TntSpeedButtonNegative->isChecked());
}

TEST_F(RichTextTest, TextThatPrintsNothingIsRefused) {
    for (const char* text : {"", "   \n\t  "}) {
        TFormText form(nullptr, text);
        form.TntSpeedButtonOK->click();
        EXPECT_FALSE(form.Result()) << '"' << text << '"';
        EXPECT_FALSE(form.LabelResult->text().isEmpty());
        EXPECT_EQ(GetArrayBitmapQueueItems(), 0);
    }
    // The size field: 0 changes nothing, 2000 is shown as 1000.
    TFormText form(nullptr, "abc");
    form.RichEditText->selectAll();
    const qreal before = form.RichEditText->currentCharFormat().fontPointSize();
    form.FontSize->setText("0");
    form.FontSizeChange();
    EXPECT_EQ(form.RichEditText->currentCharFormat().fontPointSize(), before);
    form.FontSize->setText("2000");
    form.FontSizeChange();
    EXPECT_EQ(form.FontSize->text(), "1000");
    EXPECT_EQ(form.RichEditText->textCursor().charFormat().fontPointSize(), 1000);
}

} // namespace rich_text_test

namespace rich_text_test {

// A pasted picture is part of the page: a black square alone prints.
TEST_F(RichTextTest, PastedPictureIsRendered) {
    TFormText form(nullptr, nullptr);
    QImage square(64, 64, QImage::Format_RGB32);
    square.fill(Qt::black);
    form.PastePicture(square);
    ASSERT_TRUE(form.RichEditText->toHtml().contains("<img"));
    form.TntSpeedButtonOK->click();
    EXPECT_TRUE(form.Result()) << form.LabelResult->text().toStdString();
    MERID_BITMAP_INFO_STRUCT page{};
    ASSERT_TRUE(TakePage(page));
    EXPECT_GT(page.Width, 0);
}

} // namespace rich_text_test

namespace rich_text_test {

// The dialog as the Insert Text button opens it, on a 1366 x 768 screen and
// at its least width: every control of the tool bar is on the dialog and as
// wide as its caption needs (the bar wraps onto a new row instead).
TEST_F(RichTextTest, ToolBarShowsEveryControlWholeOnASmallScreen) {
    const QSize screen = meridal::test::kSmallScreenWindow;
    bool checked = false;
    QTimer::singleShot(0, [&] {
        auto* form = dynamic_cast<TFormText*>(QApplication::activeModalWidget());
        ASSERT_NE(form, nullptr) << "the Text dialog";
        const std::vector<QWidget*> bar = {form->FontName,
                                           form->FontSize,
                                           form->SpeedButtonBold,
                                           form->SpeedButtonItalic,
                                           form->SpeedButtonUnderline,
                                           form->SpeedButtonLeftAlign,
                                           form->SpeedButtonCenterAlign,
                                           form->SpeedButtonRightAlign,
                                           form->SpeedButtonBullets,
                                           form->TntSpeedButtonPositive,
                                           form->TntSpeedButtonNegative,
                                           form->TntSpeedButtonEngraving,
                                           form->TntSpeedButtonOK};
        EXPECT_LE(form->minimumWidth(), 628);
        for (const int width : {form->width(), form->minimumWidth()}) {
            form->resize(QSize(width, 360).boundedTo(screen));
            QApplication::processEvents();
            EXPECT_LE(form->width(), screen.width());
            EXPECT_LE(form->height(), screen.height());
            EXPECT_EQ(meridal::test::ControlsOutside(form, form->rect()),
                      std::vector<std::string>{})
                << "at " << form->width() << " px";
            for (QWidget* w : bar) {
                const int need = std::min(w->sizeHint().width(), w->maximumWidth());
                EXPECT_GE(w->width(), need)
                    << w->objectName().toStdString() << " is cut at " << form->width() << " px";
                for (QWidget* other : bar)
                    EXPECT_TRUE(w == other || !w->geometry().intersects(other->geometry()))
                        << w->objectName().toStdString() << " lies over "
                        << other->objectName().toStdString();
            }
            const std::string name = "text-dialog-" + std::to_string(form->width());
            EXPECT_TRUE(meridal::test::SaveScreenshot(form, name.c_str()));
        }
        // At the least width the bar takes more than one row.
        EXPECT_GT(form->TntSpeedButtonOK->y(), form->FontName->y());
        EXPECT_GT(form->RichEditText->y(), form->TntSpeedButtonOK->geometry().bottom());
        checked = true;
        form->reject();
    });
    EXPECT_FALSE(ShowFormText(nullptr, nullptr));
    EXPECT_TRUE(checked);
}

} // namespace rich_text_test

namespace rich_text_test {

// Opened from the Insert Text button, the dialog takes typing into its text
// at once: the keys do not rename the font in the font box. Coming back to
// the dialog shows the style of the text at the caret again.
TEST_F(RichTextTest, TypingGoesIntoTheTextWhenTheDialogOpens) {
    bool checked = false;
    QTimer::singleShot(0, [&] {
        auto* form = dynamic_cast<TFormText*>(QApplication::activeModalWidget());
        ASSERT_NE(form, nullptr) << "the Text dialog";
        ASSERT_TRUE(QTest::qWaitForWindowActive(form));
        const QString font = form->FontName->currentText();
        QWidget* typed = QApplication::focusWidget();
        ASSERT_NE(typed, nullptr);
        QTest::keyClicks(typed, "Board 7");
        EXPECT_EQ(form->RichEditText->toPlainText(), "Board 7");
        EXPECT_EQ(form->FontName->currentText(), font);

        // Bold text at the caret, the button put back behind the dialog's
        // back: the window becoming active again shows the caret's style.
        form->RichEditText->selectAll();
        form->SpeedButtonBold->setChecked(true);
        form->RichEditText->moveCursor(QTextCursor::End);
        form->SpeedButtonBold->blockSignals(true);
        form->SpeedButtonBold->setChecked(false);
        form->SpeedButtonBold->blockSignals(false);
        form->TntSpeedButtonOK->setFocus();
        QEvent activated(QEvent::ActivationChange);
        QApplication::sendEvent(form, &activated);
        EXPECT_TRUE(form->SpeedButtonBold->isChecked()) << "activation shows the caret's style";
        EXPECT_EQ(QApplication::focusWidget(), form->RichEditText);
        checked = true;
        form->reject();
    });
    EXPECT_FALSE(ShowFormText(nullptr, nullptr));
    EXPECT_TRUE(checked);
}

} // namespace rich_text_test

namespace rich_text_test {

// The size field's arrows step the size of the selected text by one, from
// the size in the field, and stop at 8 and 1000.
TEST_F(RichTextTest, SizeArrowsStepTheSelectedTextsSize) {
    TFormText form(nullptr, "abc");
    ASSERT_NE(form.UpDownFontSizeUp, nullptr);
    form.RichEditText->selectAll();
    const struct {
        const char* field;
        bool up;
        const char* shown;
    } cases[] = {
        {"12", true, "13"}, {"12", false, "11"}, {"1000", true, "1000"},
        {"8", false, "8"},  {"3", false, "8"},   {"2000", true, "1000"},
    };
    for (const auto& c : cases) {
        form.FontSize->setText(c.field);
        (c.up ? form.UpDownFontSizeUp : form.UpDownFontSizeDown)->click();
        EXPECT_EQ(form.FontSize->text().toStdString(), c.shown) << c.field << (c.up ? " up" : " down");
        EXPECT_EQ(form.RichEditText->textCursor().charFormat().fontPointSize(),
                  QString(c.shown).toInt())
            << c.field << (c.up ? " up" : " down");
    }
}

} // namespace rich_text_test

namespace rich_text_test {

// The font box names the face of the text at the caret, and no face when
// the text is in one the list does not hold.
TEST_F(RichTextTest, FontBoxNamesTheFaceAtTheCaret) {
    TFormText form(nullptr, nullptr);
    const int known = form.FontName->count() > 1 ? 1 : 0;
    ASSERT_GT(form.FontName->count(), 0);
    const QString face = form.FontName->itemText(known);
    QTextCursor c = form.RichEditText->textCursor();
    QTextCharFormat listed, missing;
    listed.setFontFamilies({face});
    missing.setFontFamilies({"No Such Face 7"});
    c.insertText("listed", listed);
    c.insertText("missing", missing);
    c.setPosition(3);
    form.RichEditText->setTextCursor(c);
    EXPECT_EQ(form.FontName->currentText(), face);
    c.setPosition(10);
    form.RichEditText->setTextCursor(c);
    EXPECT_EQ(form.FontName->currentText(), "");
    EXPECT_EQ(form.FontName->currentIndex(), -1);
    // Choosing nothing changed the text's face.
    EXPECT_EQ(form.RichEditText->currentCharFormat().fontFamilies().toStringList(),
              QStringList{"No Such Face 7"});
}

} // namespace rich_text_test

// The desk under the user's hand, offscreen: the wheel and the zoom buttons
// keep the desk point under the pointer (or the view centre) on its pixel,
// the first show fits the desk, the unit switch rewrites the information
// text, and the machine notice and the captions can be read.
#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>
#include <QLabel>
#include <QPlainTextEdit>
#include <QToolButton>
#include <QWheelEvent>
#include <cmath>

#include "mainwindow/FormCNC.h"
#include "mainwindow/FormPaint.h"
#include "mainwindow/core/CloseQuery.h"
#include "mainwindow/core/HandOver.h"
#include "mainwindow/core/ModuleHooks.h"
#include "mainwindow/core/SettingsRows.h"
#include "mainwindow/draw/DrawInfo.h"
#include "mainwindow/draw/ViewTransform.h"
#include "mainwindow/settings/SettingsGlobals.h"
#include "tests/foundation/FilesSandbox.h"
#include "tests/mainwindow/ScreenshotCheck.h"

namespace {

// The view state the tests read, DIS, is global, as are the hooks and settings rows, so each test
// builds its own window over freshly reset state and clears the hooks and rows again afterwards.
class DeskZoomTest : public ::testing::Test {
protected:
    DeskZoomTest() {
        meridal::ResetSettingsRows();
        meridal::GetModuleHooks() = {};
        meridal::ResetHandOver();
        Idle_Loop_Counter = 0;
        form = new TFormCNC;
        form->resize(1000, 700);
        form->show();
        // Lets the pending show, resize and layout events run, so a test body starts with the
        // panel sizes and the first zoom in place.
        QApplication::processEvents();
    }
    ~DeskZoomTest() override {
        // The window goes first: its teardown still finds the hooks it ran with, and they are
        // emptied only once it is gone.
        delete form;
        meridal::GetModuleHooks() = {};
        meridal::ResetSettingsRows();
    }
    // The panel pixel a desk point (in dots) is drawn on.
    QPoint PixelOf(double dx, double dy) const {
        // The result is in the coordinates of fmPaint's parent, hence the added pos(). floor(v +
        // 0.5) rounds negative values to the nearest pixel too: -3.4 gives floor(-2.9) = -3, where
        // a bare cast would give -2.
        const QPoint s = form->fmPaint->pos();
        return {s.x() + static_cast<int>(
                            std::floor(DIS.ScreenLeft + DIS.ScrollX + dx * DIS.ZoomX + 0.5)),
                s.y() + static_cast<int>(
                            std::floor(DIS.ScreenTop + DIS.ScrollY + dy * DIS.ZoomY + 0.5))};
    }
    // Takes the same parent coordinates as PixelOf and subtracts pos() to get the widget's own.
    // sendEvent delivers at once, so the view can be checked straight after the call. A delta of
    // 120 is one wheel notch.
    void Wheel(const QPoint& panelPixel, int delta) {
        const QPointF at = panelPixel - form->fmPaint->pos();
        QWheelEvent e(at, form->fmPaint->mapToGlobal(at), QPoint(), QPoint(0, delta), Qt::NoButton,
                      Qt::NoModifier, Qt::NoScrollPhase, false);
        QApplication::sendEvent(form->fmPaint, &e);
    }
    // Reads the zoom from what the combo box shows, "150%" giving 150; text that is no number
    // gives 0.
    int Percent() const { return form->ComboBoxZoom->currentText().trimmed().remove('%').toInt(); }
    meridal::test::FilesSandbox box;
    TFormCNC* form = nullptr;
};

TEST_F(DeskZoomTest, WheelAndButtonsKeepTheDeskPointOnItsPixelOverTenStepsInAndOut) {
    struct Case {
        const char* name;
        bool wheel;
    };
    for (const Case& c : {Case{"wheel", true}, Case{"buttons", false}}) {
        form->SetZoom(100, false);
        ASSERT_GT(DIS.DeskWidthScreen, form->fmPaint->width()) << "the desk overflows the view";
        ASSERT_GT(DIS.DeskHeightScreen, form->fmPaint->height());
        const QRect s = form->fmPaint->geometry();
        // The wheel at a point off the centre; the buttons at the view centre.
        const QPoint px = c.wheel ? QPoint(s.x() + s.width() / 3, s.y() + s.height() * 2 / 3)
                                  : QPoint(s.x() + s.width() / 2, s.y() + s.height() / 2);
        // The desk point is taken once, before the first step, and never converted again, so a
        // small drift in each step adds up and shows.
        double dx = 0, dy = 0;
        ::Screen2RealCoor_DPI(px.x() - s.x(), px.y() - s.y(), dx, dy);
        // Both mappings must agree before any zooming; otherwise a mismatch in the loop would say
        // nothing about the zoom.
        ASSERT_EQ(PixelOf(dx, dy), px);
        int last = Percent();
        // Steps 0 to 9 zoom in, 10 to 19 zoom out.
        for (int step = 0; step < 20; ++step) {
            const bool in = step < 10;
            if (c.wheel)
                Wheel(px, in ? 120 : -120);
            else if (in)
                form->TntSpeedButtonZoomPlusClick();
            else
                form->TntSpeedButtonZoomMinusClick();
            const int now = Percent();
            // The comparison is strict, so a step that stops at a zoom limit fails as well.
            EXPECT_TRUE(in ? now > last : now < last) << c.name << " step " << step;
            last = now;
            EXPECT_EQ(PixelOf(dx, dy), px) << c.name << " step " << step << " at " << now << "%";
        }
        // Ten steps out must retrace the ten steps in exactly.
        EXPECT_EQ(Percent(), 100) << c.name;
    }
}

TEST_F(DeskZoomTest, FirstShowFitsTheDeskAndFitKeepsItsMeaning) {
    const double fit =
        meridal::FitZoomPercent(form->PanelPaint->width(), form->PanelPaint->height(), 0);
    // The fit is a fraction while the box shows whole percents, so it is rounded to nearest: 87.5
    // would be expected as 88.
    EXPECT_EQ(Percent(), static_cast<int>(std::floor(fit + 0.5)));
    // Once the user zoomed, a resize leaves the zoom alone.
    form->TntSpeedButtonZoomPlusClick();
    const int zoomed = Percent();
    form->resize(1100, 760);
    QApplication::processEvents();
    EXPECT_EQ(Percent(), zoomed);
    // Asks for the fit explicitly; the expected value is worked out anew because the panel may
    // have changed size with the window.
    form->SetViewDeskPan();
    EXPECT_EQ(Percent(),
              static_cast<int>(std::floor(meridal::FitZoomPercent(form->PanelPaint->width(),
                                                                  form->PanelPaint->height(), 0) +
                                          0.5)));
}

TEST_F(DeskZoomTest, SwitchingUnitsRewritesTheInformationTextAtOnce) {
    // The text depends on ModeUnits alone, so it changes only if the window calls the hook again
    // after a switch. Both texts give one length: 4.320 in x 25.4 = 109.73 mm.
    meridal::GetModuleHooks().buildTextInfo = [](std::string& memo, std::string&, int32_t&, bool&) {
        memo = ModeUnits == 1 ? "tool path: 109.73 mm" : "tool path: 4.320 in";
    };
    form->mil1->trigger();
    // Only the first text is asked for by hand; after the later triggers the switch itself has to
    // refresh the memo.
    form->UpdateTextInfo();
    EXPECT_EQ(form->MemoInfo->toPlainText(), "tool path: 4.320 in");
    form->mm1->trigger();
    EXPECT_EQ(form->MemoInfo->toPlainText(), "tool path: 109.73 mm");
    form->mil1->trigger();
    EXPECT_EQ(form->MemoInfo->toPlainText(), "tool path: 4.320 in");
}

TEST_F(DeskZoomTest, MachineNoticeAndCaptionsShowTextPixels) {
    meridal::GetModuleHooks().isModeNC = [] { return true; };
    form->ShowMessage(QStringLiteral("  Tool change in progress ...  "), 0x10);
    QApplication::processEvents();
    ASSERT_TRUE(form->PanelMessage->isVisible());
    const QImage notice = form->PanelMessage->grab().toImage();
    const QColor text = form->TntLabelStatusMessage->palette().color(QPalette::WindowText);
    const QColor back = form->PanelMessage->palette().color(QPalette::Window);
    // Lightness runs from 0 to 255. Without this gap the pixel counts below could pass on text
    // nobody can read.
    EXPECT_GT(std::abs(text.lightness() - back.lightness()), 100) << "text stands off its ground";
    const QRect label = form->TntLabelStatusMessage->geometry();
    // A label narrower than its size hint would cut the text off.
    EXPECT_GE(label.width(), form->TntLabelStatusMessage->sizeHint().width());
    EXPECT_GT(meridal::test::CountColourPixels(notice, label, text), 20);
    // More than one row's worth of background pixels must remain, so a label filled solid with the
    // text colour does not pass as text.
    EXPECT_GT(meridal::test::CountColourPixels(notice, label, back), label.width());

    const QImage window = form->grab().toImage();
    EXPECT_TRUE(meridal::test::SaveScreenshot(form, "main-window"));
    const auto bad = meridal::test::ButtonsWithoutCaptionPixels(form, window);
    // One failure for each button, so a single run names them all.
    for (const std::string& b : bad)
        ADD_FAILURE() << "caption without text pixels: " << b;
}

} // namespace

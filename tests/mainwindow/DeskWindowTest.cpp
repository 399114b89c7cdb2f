// The desk's wiring in the main window: the surface and its image, zoom text
// and buttons, fitting, the units menu, draw-mode buttons and the frame
// buffer, the zoom that keeps a point in place and the legible notice,
// offscreen.
#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QFocusEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPlainTextEdit>
#include <QScrollBar>
#include <QTest>
#include <QToolButton>
#include <QWheelEvent>
#include <cmath>
#include <cstdlib>
#include <functional>

#include "foundation/Settings.h"
#include "mainwindow/FormCNC.h"
#include "mainwindow/FormPaint.h"
#include "mainwindow/ViewCombos.h"
#include "appcore/CloseQuery.h"
#include "appcore/HandOver.h"
#include "appcore/ModuleHooks.h"
#include "appcore/SettingsRows.h"
#include "desk/DeskExtents.h"
#include "desk/DeskMouse.h"
#include "desk/DeskPaint.h"
#include "desk/DrawInfo.h"
#include "desk/ViewModeLogic.h"
#include "desk/ViewTransform.h"
#include "settings/SettingsGlobals.h"
#include "tests/foundation/FilesSandbox.h"
#include "tests/mainwindow/ScreenshotCheck.h"

using meridal::test::FilesSandbox;

namespace {

class DeskWindowTest : public ::testing::Test {
protected:
    DeskWindowTest() {
        meridal::ResetSettingsRows();
        meridal::GetModuleHooks() = {};
        meridal::ResetHandOver();
        Idle_Loop_Counter = 0;
        form = new TFormCNC;
        form->resize(1000, 700);
        form->show();
    }
    ~DeskWindowTest() override {
        delete form;
        meridal::GetModuleHooks() = {};
        meridal::ResetSettingsRows();
    }
    QString ZoomText() const { return form->ComboBoxZoom->currentText(); }
    FilesSandbox box;
    TFormCNC* form = nullptr;
};

TEST_F(DeskWindowTest, SurfaceDrawsIntoItsImageAndFitsTheDesk) {
    ASSERT_NE(form->fmPaint, nullptr);
    EXPECT_EQ(DIS.Canvas, &form->fmPaint->Canvas);
    form->SetViewDeskPan();
    const double fit =
        meridal::FitZoomPercent(form->PanelPaint->width(), form->PanelPaint->height(), 0);
    EXPECT_EQ(ZoomText().trimmed().remove('%').toInt(), static_cast<int>(std::floor(fit + 0.5)));
    form->fmPaint->Invalidate();
    form->fmPaint->UpdateWindow();
    EXPECT_EQ(form->fmPaint->Image.size(), form->fmPaint->size());
    EXPECT_FALSE(form->fmPaint->HasPendingPaint());
}

TEST_F(DeskWindowTest, ZoomTextsAndButtonsAtTheEnds) {
    struct Typed {
        const char* text;
        int percent;
    };
    for (const Typed& t : {Typed{"5", 12}, Typed{"25000", 20000}, Typed{"abc", 12}}) {
        form->ComboBoxZoom->setCurrentText(t.text);
        form->ZoomChanged();
        EXPECT_NEAR(form->GetZoom_Ex(), t.percent, 1e-6) << t.text;
    }
    form->SetZoom(20000, true);
    EXPECT_FALSE(form->TntSpeedButtonZoomPlus->isEnabled());
    form->TntSpeedButtonZoomPlusClick();
    EXPECT_NEAR(form->GetZoom_Ex(), 20000, 1e-6);
    form->SetZoom(12, true);
    EXPECT_FALSE(form->TntSpeedButtonZoomMinus->isEnabled());
    form->TntSpeedButtonZoomMinusClick();
    EXPECT_NEAR(form->GetZoom_Ex(), 12, 1e-6);
    form->TntSpeedButtonZoomPlusClick();
    EXPECT_NEAR(form->GetZoom_Ex(), 25, 1e-6);
}

TEST_F(DeskWindowTest, TypedZoomAppliesOnceItIsAListEntry) {
    form->SetZoom(100, false);
    QLineEdit* edit = form->ComboBoxZoom->lineEdit();
    ASSERT_NE(edit, nullptr);
    edit->selectAll();
    QTest::keyClicks(edit, "20");
    EXPECT_NEAR(form->GetZoom_Ex(), 100, 1e-6) << "\"20\" is on its way to 200 %";
    QTest::keyClicks(edit, "0%");
    EXPECT_NEAR(form->GetZoom_Ex(), 200, 1e-6) << "\"200%\" is a list entry";
    // The zoom writing its own text back is no edit of the user's.
    form->SetZoom(50, true);
    EXPECT_NEAR(form->GetZoom_Ex(), 50, 1e-6);
}

// A zoom typed into the box: the percent sign applies it as Enter does, and
// leaving the box without either shows the zoom in force again.
TEST_F(DeskWindowTest, PercentSignAppliesATypedZoomAndLeavingTheBoxShowsTheZoomInForce) {
    form->SetZoom(100, false);
    QComboBox* box = form->ComboBoxZoom;
    QLineEdit* edit = box->lineEdit();
    edit->selectAll();
    QTest::keyClicks(box, "130");
    EXPECT_NEAR(form->GetZoom_Ex(), 100, 1e-6) << "130 % is no list entry";
    QTest::keyClick(box, '%');
    EXPECT_NEAR(form->GetZoom_Ex(), 130, 1e-6);
    EXPECT_EQ(ZoomText().trimmed(), "130%") << "one sign, not two";

    edit->selectAll();
    QTest::keyClicks(box, "70");
    EXPECT_EQ(ZoomText(), "70");
    QFocusEvent out(QEvent::FocusOut, Qt::TabFocusReason);
    QApplication::sendEvent(box, &out);
    EXPECT_EQ(ZoomText().trimmed(), "130%");
    EXPECT_NEAR(form->GetZoom_Ex(), 130, 1e-6);
}

// A zoom typed and applied with Enter is not added to the zoom list, which
// holds the zoom steps only.
TEST_F(DeskWindowTest, AZoomTypedWithEnterLeavesTheListAsItWas) {
    QComboBox* box = form->ComboBoxZoom;
    const int items = box->count();
    form->SetZoom(100, false);
    for (const char* typed : {"130", "77"}) {
        box->lineEdit()->selectAll();
        QTest::keyClicks(box, typed);
        QTest::keyClick(box, Qt::Key_Return);
        EXPECT_NEAR(form->GetZoom_Ex(), std::atoi(typed), 1e-6);
        EXPECT_EQ(box->count(), items) << typed;
    }
}

TEST_F(DeskWindowTest, UnitsDrawModesAndFrameBuffer) {
    form->mm1->trigger();
    EXPECT_EQ(ModeUnits, 1);
    EXPECT_EQ(GetInt_INI("Units[mm]", 0), 1);
    EXPECT_EQ(form->StatusPanels[3]->text(), "[mm]");
    form->mil1->trigger();
    EXPECT_EQ(form->StatusPanels[3]->text(), "[in]");

    const DRAW_MODE_BUTTON* b = meridal::FindDrawModeButton("TntSpeedButtonDrawMode24");
    ASSERT_NE(b, nullptr);
    form->DrawModeButtonClick(*b);
    const int32_t redraws = form->ObjectRedrawCount;
    form->DrawModeButtonClick(*b);
    EXPECT_EQ(form->ObjectRedrawCount, redraws) << "the same button twice repaints nothing";

    const bool was = fEnableDoubleBufferedFrameBuffer;
    form->EnableDoubleBufferedFrameBuffer1Click();
    EXPECT_EQ(FrameBuffer.Installed, !was);
    form->EnableDoubleBufferedFrameBuffer1Click();
    EXPECT_EQ(FrameBuffer.Installed, was);
}

TEST_F(DeskWindowTest, ScrollInViewMovesContentAndBars) {
    form->SetZoom(400, false);
    const int w = form->fmPaint->width(), h = form->fmPaint->height();
    ASSERT_GT(DIS.DeskWidthScreen, w);
    form->ScrollInView(DIS.ScreenLeft, DIS.ScreenTop); // to the desk's start
    EXPECT_EQ(DIS.ScreenLeft, 0);
    EXPECT_TRUE(FormCNC_ScrollInView(120, 80));
    EXPECT_EQ(DIS.ScreenLeft, -120);
    EXPECT_EQ(DIS.ScreenTop, -80);
    EXPECT_EQ(form->ScrollBarHorz->value(), 120) << "the bar follows without moving again";
    EXPECT_EQ(form->ScrollBarVert->value(), 80);
    EXPECT_EQ(DIS.ScreenLeft, -120);
    form->ScrollInView(1 << 20, 1 << 20);
    EXPECT_EQ(DIS.ScreenLeft, w - DIS.DeskWidthScreen);
    EXPECT_EQ(DIS.ScreenTop, h - DIS.DeskHeightScreen);
    // The bar moved by hand moves the content.
    form->ScrollBarHorz->setValue(10);
    EXPECT_EQ(DIS.ScreenLeft, -10);
}

// The bars' arrows move the desk 16 pixels in the middle and fewer close to
// its start, where a larger step would run past the end; a click beside the
// thumb moves about half the view, and the thumb stays as long as the view.
TEST_F(DeskWindowTest, ScrollBarArrowsAndPagesStepAsTheDeskDoes) {
    form->SetZoom(400, false);
    QApplication::processEvents();
    QScrollBar* bar = form->ScrollBarHorz;
    ASSERT_TRUE(form->PanelHorz->isVisible());
    const int view = form->fmPaint->width();
    ASSERT_EQ(bar->pageStep(), view);
    ASSERT_GT(bar->maximum(), 4 * view);
    // The arrow at the bar's right end, then the one at its left end.
    auto click = [bar](bool right) {
        const int thickness = bar->height();
        QTest::mouseClick(bar, Qt::LeftButton, {},
                          QPoint(right ? bar->width() - thickness / 2 : thickness / 2,
                                 thickness / 2));
    };
    struct Case {
        int from;
        bool right;
        int to;
    };
    for (const Case& c : {Case{1000, true, 1016}, Case{1000, false, 984}, Case{5, false, 1},
                          Case{3, true, 5}, Case{0, true, 1}}) {
        bar->setValue(c.from);
        ASSERT_EQ(DIS.ScreenLeft, -c.from);
        click(c.right);
        EXPECT_EQ(bar->value(), c.to) << "from " << c.from;
        EXPECT_EQ(DIS.ScreenLeft, -c.to) << "the desk moves with the bar";
    }
    // Beside the thumb: half the view, less one pixel.
    bar->setValue(2 * view);
    bar->triggerAction(QAbstractSlider::SliderPageStepAdd);
    EXPECT_EQ(bar->value(), 2 * view + view / 2 - 1);
    bar->triggerAction(QAbstractSlider::SliderPageStepSub);
    EXPECT_EQ(bar->value(), 2 * view);
    EXPECT_EQ(bar->pageStep(), view);
}

// The parts window zooms out until its parts fit and then scrolls to them:
// the view is laid out for the new zoom at once, its origin inside the desk
// and the bars' ranges those of the new zoom.
TEST_F(DeskWindowTest, AZoomForcedByAnotherWindowLaysTheViewOut) {
    form->SetZoom(400, false);
    form->ScrollInView(1 << 20, 1 << 20); // to the desk's far corner
    ASSERT_LT(DIS.ScreenLeft, -1000);
    EXPECT_FALSE(FormCNC_SetZoom_Force(400.05, true)) << "no change worth a zoom";
    ASSERT_TRUE(FormCNC_SetZoom_Force(150, true));
    EXPECT_NEAR(form->GetZoom_Ex(), 150, 1e-6);
    const int w = form->fmPaint->width(), h = form->fmPaint->height();
    EXPECT_GE(DIS.ScreenLeft, std::min(0, w - DIS.DeskWidthScreen));
    EXPECT_GE(DIS.ScreenTop, std::min(0, h - DIS.DeskHeightScreen));
    if (form->PanelHorz->isVisible()) {
        EXPECT_NEAR(form->ScrollBarHorz->maximum(), DIS.DeskWidthScreen - w, 1);
    }
    EXPECT_EQ(form->ScrollBarHorz->value(), -DIS.ScreenLeft);

    // A fractional zoom stays in force, and the surface and the bars are laid
    // out for it, not for the whole percent the box shows.
    form->resize(520, 420);
    QApplication::processEvents();
    ASSERT_TRUE(FormCNC_SetZoom_Force(37.3, true));
    EXPECT_NEAR(form->GetZoom_Ex(), 37.3, 1e-6);
    EXPECT_TRUE(form->ComboBoxZoom->currentText().startsWith(QStringLiteral("   37")))
        << form->ComboBoxZoom->currentText().toStdString();
    for (QScrollBar* bar : {form->ScrollBarHorz, form->ScrollBarVert}) {
        const bool horz = bar == form->ScrollBarHorz;
        ASSERT_TRUE((horz ? form->PanelHorz : form->PanelVert)->isVisible());
        const double desk = std::trunc((horz ? DIS.DeskWidthPx : DIS.DeskHeightPx) / DIS.Zoom);
        EXPECT_NEAR(bar->maximum(), desk - bar->pageStep(), 1) << (horz ? "across" : "down");
    }
}

// The machine's notice over the desk stays where it was put on it, in the
// middle, when the window changes size.
TEST_F(DeskWindowTest, TheNoticeStaysCentredOnTheDeskWhenTheWindowResizes) {
    meridal::GetModuleHooks().isModeNC = [] { return true; };
    form->ShowMessage(QStringLiteral("Emergency stop"), 7);
    ASSERT_TRUE(form->PanelMessage->isVisible());
    auto offset = [this] {
        const QRect m = form->PanelMessage->geometry(), s = form->fmPaint->geometry();
        return m.center() - s.center();
    };
    const QPoint placed = offset();
    EXPECT_LT(placed.manhattanLength(), 40) << "in the middle of the desk";
    for (const QSize size : {QSize(1400, 1000), QSize(800, 560)}) {
        form->resize(size);
        QApplication::processEvents();
        const QPoint now = offset();
        EXPECT_NEAR(now.x(), placed.x(), 1) << size.width() << "x" << size.height();
        EXPECT_NEAR(now.y(), placed.y(), 1) << size.width() << "x" << size.height();
    }
}

TEST_F(DeskWindowTest, PanoramaKeepsTheDeskProportionsAndCentresOnAClick) {
    form->InitPanelPanorame();
    const int bw = form->PaintBoxPanorame->width(), bh = form->PaintBoxPanorame->height();
    ASSERT_GT(bw, 0);
    EXPECT_NEAR(bh, bw * DIS.DeskHeight / DIS.DeskWidth, 1);
    EXPECT_EQ(form->PaintBoxPanorameWidth, bw);
    form->SetZoom(300, false);
    form->PaintBoxPanorameClick(bw / 2, bh / 2);
    const double cx = -DIS.ScreenLeft + form->fmPaint->width() / 2.0;
    const double cy = -DIS.ScreenTop + form->fmPaint->height() / 2.0;
    EXPECT_NEAR(cx, double(DIS.DeskWidthScreen) * (bw / 2) / bw, 1);
    EXPECT_NEAR(cy, double(DIS.DeskHeightScreen) * (bh / 2) / bh, 1);
    // The red frame of the picture sits around the box's middle.
    const QImage box = form->PanoramaImage();
    const meridal::PANORAMA_FRAME f =
        meridal::PanoramaFrame(form->fmPaint->width(), form->fmPaint->height(), bw, bh);
    EXPECT_LT(f.left, bw / 2);
    EXPECT_GT(f.right, bw / 2);
    EXPECT_EQ(box.pixel(f.left, (f.top + f.bottom) / 2), QColor(Qt::red).rgb());
    // The menu fits the whole desk again.
    form->Panorame1->trigger();
    EXPECT_LT(form->GetZoom_Ex(), 300);
}

TEST_F(DeskWindowTest, ViewCombosDrawIconsAndTheFirstAppliesItsMode) {
    EXPECT_EQ(form->ComboBoxView1->count(), kViewList1Icons);
    EXPECT_EQ(meridal::ImageListView(2).size(), size_t(kViewList2Icons));
    auto draw = [](int list, int index, bool enabled) {
        QImage img(40, 40, QImage::Format_RGB32);
        img.fill(Qt::magenta);
        QPainter p(&img);
        meridal::ComboBoxViewDrawItem(p, img.rect(), list, index, enabled, false);
        return img;
    };
    const QImage on = draw(1, 3, true), off = draw(1, 3, false), none = draw(1, 14, true);
    EXPECT_NE(on, off) << "greyed when the box is disabled";
    EXPECT_NE(on.pixel(0, 0), QColor(Qt::magenta).rgb()) << "the rectangle is filled";
    // Outside the list only the fill is drawn; the icon sits in the middle.
    EXPECT_EQ(none.pixel(20, 20), none.pixel(0, 0));
    EXPECT_NE(on.pixel(20, 20), on.pixel(0, 0));
    EXPECT_NE(draw(2, 0, true), draw(2, 1, true)) << "stacking orders look different";

    form->ComboBoxView1Change(4);
    EXPECT_EQ(DIS.DisplayFlags, 0x1A000);
    const int32_t redraws = form->ObjectRedrawCount;
    form->ComboBoxView1Change(4);
    EXPECT_EQ(form->ObjectRedrawCount, redraws);
}

TEST_F(DeskWindowTest, ConstructionReadsTheDeskMargins) {
    delete form;
    form = nullptr;
    SetDouble_INI("ExtendedDesk[in]", 7.0);
    Desk_Offset_X_Left = 0;
    form = new TFormCNC;
    EXPECT_DOUBLE_EQ(Desk_Offset_X_Left, 8.5);
    EXPECT_DOUBLE_EQ(Desk_Offset_X_Right, 7.5);
    SetDouble_INI("ExtendedDesk[in]", 4.0);
    Desk_Extra_Width = 4.0;
    Read_Desk_Offset();
}

// The desk under the user's hand: the wheel and the zoom buttons keep the
// desk point under the pointer (or the view centre) on its pixel, the first
// show fits the desk, the unit switch rewrites the information text, and the
// machine notice and the captions can be read.
class DeskZoomTest : public DeskWindowTest {
protected:
    DeskZoomTest() { QApplication::processEvents(); }
    // The panel pixel a desk point (in dots) is drawn on.
    QPoint PixelOf(double dx, double dy) const {
        const QPoint s = form->fmPaint->pos();
        return {s.x() + static_cast<int>(
                            std::floor(DIS.ScreenLeft + DIS.ScrollX + dx * DIS.ZoomX + 0.5)),
                s.y() + static_cast<int>(
                            std::floor(DIS.ScreenTop + DIS.ScrollY + dy * DIS.ZoomY + 0.5))};
    }
    void Wheel(const QPoint& panelPixel, int delta) {
        const QPointF at = panelPixel - form->fmPaint->pos();
        QWheelEvent e(at, form->fmPaint->mapToGlobal(at), QPoint(), QPoint(0, delta), Qt::NoButton,
                      Qt::NoModifier, Qt::NoScrollPhase, false);
        QApplication::sendEvent(form->fmPaint, &e);
    }
    int Percent() const { return form->ComboBoxZoom->currentText().trimmed().remove('%').toInt(); }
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
        double dx = 0, dy = 0;
        ::Screen2RealCoor_DPI(px.x() - s.x(), px.y() - s.y(), dx, dy);
        ASSERT_EQ(PixelOf(dx, dy), px);
        int last = Percent();
        for (int step = 0; step < 20; ++step) {
            const bool in = step < 10;
            if (c.wheel)
                Wheel(px, in ? 120 : -120);
            else if (in)
                form->TntSpeedButtonZoomPlusClick();
            else
                form->TntSpeedButtonZoomMinusClick();
            const int now = Percent();
            EXPECT_TRUE(in ? now > last : now < last) << c.name << " step " << step;
            last = now;
            EXPECT_EQ(PixelOf(dx, dy), px) << c.name << " step " << step << " at " << now << "%";
        }
        EXPECT_EQ(Percent(), 100) << c.name;
    }
}

TEST_F(DeskZoomTest, FirstShowFitsTheDeskAndFitKeepsItsMeaning) {
    const double fit =
        meridal::FitZoomPercent(form->PanelPaint->width(), form->PanelPaint->height(), 0);
    EXPECT_EQ(Percent(), static_cast<int>(std::floor(fit + 0.5)));
    // Once the user zoomed, a resize leaves the zoom alone.
    form->TntSpeedButtonZoomPlusClick();
    const int zoomed = Percent();
    form->resize(1100, 760);
    QApplication::processEvents();
    EXPECT_EQ(Percent(), zoomed);
    form->SetViewDeskPan();
    EXPECT_EQ(Percent(),
              static_cast<int>(std::floor(meridal::FitZoomPercent(form->PanelPaint->width(),
                                                                  form->PanelPaint->height(), 0) +
                                          0.5)));
}

// A pinch, a caller's zoom or a scroll ends the fitting on resize: the view
// the user was given stays when the window (or its left column) resizes.
TEST_F(DeskZoomTest, AnyZoomOrScrollButTheFitsKeepsTheViewOnAResize) {
    auto pinch = [this](uint32_t argument, bool begin) {
        meridal::GESTURE_INFO g;
        g.Kind = meridal::kGestureZoom;
        g.Flags = begin ? meridal::kGestureBegin : 0;
        g.Argument = argument;
        form->DecodeGesture(g);
    };
    struct Case {
        const char* name;
        std::function<void()> act;
    } cases[] = {
        {"pinch", [&] { pinch(100, true), pinch(300, false); }},
        {"caller", [&] { form->SetZoom(250, false); }},
        {"scroll", [&] {
             form->SetZoom(200, false);
             form->resize(1000, 700);
             QApplication::processEvents();
             form->ScrollScreen3(40, 30);
         }},
    };
    for (const Case& c : cases) {
        form->resize(1000, 700);
        QApplication::processEvents();
        form->SetViewDeskPan();
        const int fitted = Percent();
        c.act();
        const int zoom = Percent();
        const double cx = DIS.CentreX, cy = DIS.CentreY;
        EXPECT_GT(zoom, fitted) << c.name;
        form->resize(1150, 780);
        QApplication::processEvents();
        EXPECT_EQ(Percent(), zoom) << c.name;
        // The view keeps its centre (to a pixel), as any resize of a zoomed view does.
        EXPECT_NEAR(DIS.CentreX, cx, DIS.Zoom) << c.name;
        EXPECT_NEAR(DIS.CentreY, cy, DIS.Zoom) << c.name;
    }
}

TEST_F(DeskZoomTest, SwitchingUnitsRewritesTheInformationTextAtOnce) {
    meridal::GetModuleHooks().buildTextInfo = [](std::string& memo, std::string&, int32_t&, bool&) {
        memo = ModeUnits == 1 ? "tool path: 109.73 mm" : "tool path: 4.320 in";
    };
    form->mil1->trigger();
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
    EXPECT_GT(std::abs(text.lightness() - back.lightness()), 100) << "text stands off its ground";
    const QRect label = form->TntLabelStatusMessage->geometry();
    EXPECT_GE(label.width(), form->TntLabelStatusMessage->sizeHint().width());
    EXPECT_GT(meridal::test::CountColourPixels(notice, label, text), 20);
    EXPECT_GT(meridal::test::CountColourPixels(notice, label, back), label.width());

    const QImage window = form->grab().toImage();
    EXPECT_TRUE(meridal::test::SaveScreenshot(form, "main-window"));
    const auto bad = meridal::test::ButtonsWithoutCaptionPixels(form, window);
    for (const std::string& b : bad)
        ADD_FAILURE() << "caption without text pixels: " << b;
}

} // namespace

// The desk's wiring in the main window: the surface and its image, zoom text
// and buttons, fitting, the units menu, draw-mode buttons and the frame
// buffer, offscreen.
#include <gtest/gtest.h>

#include <QAction>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QScrollBar>
#include <QToolButton>
#include <cmath>

#include "foundation/Settings.h"
#include "mainwindow/FormCNC.h"
#include "mainwindow/FormPaint.h"
#include "mainwindow/ViewCombos.h"
#include "mainwindow/core/CloseQuery.h"
#include "mainwindow/core/HandOver.h"
#include "mainwindow/core/ModuleHooks.h"
#include "mainwindow/core/SettingsRows.h"
#include "mainwindow/draw/DeskExtents.h"
#include "mainwindow/draw/DeskPaint.h"
#include "mainwindow/draw/DrawInfo.h"
#include "mainwindow/draw/ViewModeLogic.h"
#include "mainwindow/draw/ViewTransform.h"
#include "mainwindow/settings/SettingsGlobals.h"
#include "tests/foundation/FilesSandbox.h"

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

} // namespace

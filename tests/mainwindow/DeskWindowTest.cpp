// The desk's wiring in the main window: the surface and its image, zoom text
// and buttons, fitting, the units menu, draw-mode buttons and the frame
// buffer, offscreen.
#include <gtest/gtest.h>

#include <QAction>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QToolButton>
#include <cmath>

#include "foundation/Settings.h"
#include "mainwindow/FormCNC.h"
#include "mainwindow/FormPaint.h"
#include "mainwindow/core/CloseQuery.h"
#include "mainwindow/core/HandOver.h"
#include "mainwindow/core/ModuleHooks.h"
#include "mainwindow/core/SettingsRows.h"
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

} // namespace

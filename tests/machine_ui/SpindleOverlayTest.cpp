// The spindle marker is one of the desk's overlays: drawn on the surface
// image, erased and redrawn by the overlay protocol around every repaint,
// and moved by the machine panel.

#include <gtest/gtest.h>

#include <QApplication>
#include <QImage>
#include <QWidget>

#include "machine/ui/PanelNC.h"
#include "mainwindow/FormPaint.h"
#include "desk/DeskPaint.h"
#include "desk/DrawInfo.h"

namespace spindle_overlay_test {

namespace {

QApplication* App() {
    static int argc = 1;
    static char name[] = "machine_ui_tests";
    static char* argv[] = {name, nullptr};
    static QApplication* app = qobject_cast<QApplication*>(QCoreApplication::instance())
                                   ? qobject_cast<QApplication*>(QCoreApplication::instance())
                                   : new QApplication(argc, argv);
    return app;
}

class SpindleOverlay : public ::testing::Test {
protected:
    void SetUp() override {
        meridal::ResetOverlays();
        meridal::Overlay(ovBorders).Draw = nullptr; // only the marker here
        meridal::DeskCNCViews().DrawPixel3D = nullptr;
        meridal::DeskPaintState() = {};
        meridal::DeskPaintState().CNCMode = true;
        meridal::DeskPaintState().BackgroundColour = 0x00402010;
        DIS = DRAW_INFO_STRUCT{};
        DIS.DPI = 100; // at zoom 1: one pixel per 0.01 inch
        DIS.DeskHeight = 2;
        surface.resize(300, 220);
        surface.EnsureImage();
        surface.OnPaint = [this](const QRect& clip) {
            meridal::FormPaintPaint(surface.Image, surface.Canvas, clip);
        };
        surface.Invalidate();
        surface.RunPendingPaint();
        blank = surface.Image.copy();
        panel.DeskView = &surface;
        panel.InstallSpindleOverlay();
    }
    void TearDown() override {
        meridal::ResetOverlays();
        meridal::DeskPaintState() = {};
        DIS = DRAW_INFO_STRUCT{};
    }
    // The blank surface with markers at the given view points.
    QImage With(std::initializer_list<QPoint> marks) const {
        QImage image = blank.copy();
        for (const QPoint& p : marks)
            DrawSpindleMarkerOn(image, p.x(), p.y());
        return image;
    }

    QApplication* app = App(); // before the widgets below, each test on its own
    QWidget right;
    TFormPaint surface{nullptr, 0x00402010};
    TPanelNC panel{nullptr, &right};
    QImage blank;
};

TEST_F(SpindleOverlay, TheMarkerIsDrawnOnTheDeskAndTheProtocolErasesAndRestoresIt) {
    // (1 in, 1 in) on a 2-inch desk: 100 pixels right, 100 down.
    panel.DrawSpindleMarkerAt(10000, 10000);
    EXPECT_TRUE(meridal::Overlay(ovSpindle).Shown);
    EXPECT_EQ(surface.Image, With({{100, 100}}));
    meridal::HideInverted();
    EXPECT_EQ(surface.Image, blank);
    meridal::ShowInverted();
    EXPECT_EQ(surface.Image, With({{100, 100}}));
    // Drawn again at the same place: the toggle erases it.
    panel.DrawSpindleMarkerAt(10000, 10000);
    EXPECT_FALSE(meridal::Overlay(ovSpindle).Shown);
    EXPECT_EQ(surface.Image, blank);
}

TEST_F(SpindleOverlay, RepaintsKeepOneMarkerThatFollowsTheView) {
    auto& machine = meridal::GetMachinePanel();
    machine.Reset();
    machine.SetView(&panel);
    machine.MoveSpindle(10000, 10000);
    machine.MoveSpindle(20000, 5000);
    EXPECT_EQ(surface.Image, With({{200, 150}}));
    surface.Invalidate();
    surface.RunPendingPaint();
    EXPECT_EQ(surface.Image, With({{200, 150}}));
    // Scrolled by 30 pixels: the repaint draws the marker at its new place.
    DIS.ScrollX = -30;
    surface.Invalidate();
    surface.RunPendingPaint();
    EXPECT_EQ(surface.Image, With({{170, 150}}));
    // Design mode: the repaint leaves the marker out.
    meridal::DeskPaintState().CNCMode = false;
    surface.Invalidate();
    surface.RunPendingPaint();
    EXPECT_EQ(surface.Image, blank);
    machine.SetView(nullptr);
    machine.Reset();
}

TEST_F(SpindleOverlay, AfterADesignModeRepaintTheMarkerIsNoLongerCountedAndComesBack) {
    auto& machine = meridal::GetMachinePanel();
    machine.Reset();
    machine.SetView(&panel);
    machine.MoveSpindle(10000, 10000);
    ASSERT_TRUE(machine.fSpindleShown);
    meridal::DeskPaintState().CNCMode = false;
    surface.Invalidate();
    surface.RunPendingPaint();
    EXPECT_FALSE(machine.fSpindleShown);
    // Back on the machine side, a report of the same place shows the
    // marker (a stale count would draw it and at once erase it again).
    meridal::DeskPaintState().CNCMode = true;
    machine.MoveSpindle(10000, 10000);
    EXPECT_TRUE(meridal::Overlay(ovSpindle).Shown);
    EXPECT_EQ(surface.Image, With({{100, 100}}));
    machine.SetView(nullptr);
    machine.Reset();
}

} // namespace

} // namespace spindle_overlay_test

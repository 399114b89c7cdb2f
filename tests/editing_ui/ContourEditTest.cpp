// Contour editing through the main window's own controls: the "Edit
// Mechanical Layer" button, clicks and drags on the desk, and the
// "Mechanical layer" menu items.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QAction>
#include <QTest>
#include <utility>
#include "desk/ViewModes.h"
#include <vector>

#include "foundation/Tarray.h"
#include "geometry/CNCVector.h"
#include "machine/MachinePanel.h"
#include "mainwindow/entry/UiStateBindings.h"
#include "mainwindow/entry/window/ContourWindow.h"
#include "project/CNCObject.h"
#include "tests/editing_ui/DeskFixture.h"
#include "toolpaths/MainCommands.h"
#include "toolpaths/ToolSetup.h"
#include "tooltables/JobSwitches.h"

namespace {

using meridal::test::AddScreenSquareContour;
using meridal::test::PlacementScreenRect;

class ContourEditTest : public ::testing::Test, public meridal::test::DeskFixture {
protected:
    ContourEditTest() {
        meridal::InstallUiStateBindings();
        meridal::InstallContourWindow();
        a = Add(1000, 1500);
        MakePicture(a);
        form->UpdateButtonStatus(true);
        form->FullRepaint();
        Flush();
    }
    ~ContourEditTest() override {
        meridal::ToolSetupHooks().assignContourTool = nullptr;
        meridal::GetMachinePanelHooks().leaveEditModes = nullptr;
    }
    // Gives the placement a picture layer with two closed contours, squares
    // of 20 screen pixels inside its screen rectangle, built in the layer's
    // own pixels.
    void MakePicture(CNCObj* obj) {
        obj->ObjectType = 6;
        obj->Content->ObjectType = 6;
        delete obj->Content->Vector2;
        layer = new CNCVector(2, 0, 0, nullptr, 0, 0, nullptr, "picture.png", nullptr, nullptr);
        layer->BitmapMode = 1;
        obj->Content->Vector2 = layer;
        obj->SetDIS(&::DIS);
        const QRect r = PlacementScreenRect(obj);
        ASSERT_GT(r.width(), 80);
        for (int k = 0; k < 2; ++k) {
            const QPoint tl = r.topLeft() + QPoint(10 + 40 * k, 10);
            squares.push_back(QRect(tl, QSize(20, 20)));
            corners.push_back(AddScreenSquareContour(layer, tl, 20));
            POLYLINE_VECTOR_STRUCT c;
            const int32_t i = layer->ArrayPolyVectorAll->count - 1;
            layer->ArrayPolyVectorAll->GetFromIndex(i, &c);
            c.Mech.ToolId = 0;
            layer->ArrayPolyVectorAll->SetFromIndex(i, &c);
        }
    }
    MECHANICAL_POLYLINE_STRUCT Mech(int32_t i) const {
        POLYLINE_VECTOR_STRUCT c{};
        layer->ArrayPolyVectorAll->GetFromIndex(i, &c);
        return c.Mech;
    }
    // Where a layer point of the placement lies on the view now (the view
    // may have scrolled since the squares were made).
    QPoint Screen(double x, double y) {
        Flush();
        a->SetDIS(&::DIS);
        int32_t sx = 0, sy = 0;
        layer->LayerToScreen(x, y, sx, sy);
        return QPoint(sx, sy);
    }
    // The screen rectangle of square k now.
    QRect Square(int k) {
        const auto& p = corners[static_cast<size_t>(k)];
        return QRect(Screen(p[0].first, p[0].second), Screen(p[2].first, p[2].second)).normalized();
    }
    QAbstractButton* Button(const char* name) {
        return form->findChild<QAbstractButton*>(QLatin1String(name));
    }
    void Trigger(const char* item) {
        QAction* action = form->findChild<QAction*>(QLatin1String(item));
        ASSERT_NE(action, nullptr) << item;
        action->setEnabled(true);
        action->trigger();
    }
    CNCObj* a = nullptr;
    CNCVector* layer = nullptr;
    std::vector<QRect> squares;
    std::vector<std::vector<std::pair<double, double>>> corners; // layer pixels
};

TEST_F(ContourEditTest, ButtonClicksDragsAndMenuItemsEditTheContours) {
    QAbstractButton* mech = Button("TntSpeedButtonMechanical");
    ASSERT_NE(mech, nullptr);
    ASSERT_TRUE(mech->isEnabled());
    QTest::mouseClick(mech, Qt::LeftButton);
    ASSERT_TRUE(form->Mouse.mEditMechanicalMode);

    // A click on the first square's left edge picks it, a second drops it.
    const QPoint edge = Square(0).topLeft() + QPoint(0, 10);
    QTest::mouseClick(form->fmPaint, Qt::LeftButton, Qt::NoModifier, edge);
    EXPECT_EQ(Mech(0).Selected, 1);
    EXPECT_EQ(Mech(1).Selected, 0);

    // Hide and re-tool through the menu items; only the picked contour.
    Trigger("Hideselectedcontours1");
    EXPECT_EQ(Mech(0).Visible, 0);
    EXPECT_EQ(Mech(1).Visible, 1);
    Trigger("Showselectedcontours2");
    EXPECT_EQ(Mech(0).Visible, 1);
    Trigger("ToolT1");
    EXPECT_EQ(Mech(0).ToolId, 9);
    EXPECT_EQ(Mech(1).ToolId, 0);
    Trigger("Invertselection1");
    EXPECT_EQ(Mech(0).Selected, 0);
    EXPECT_EQ(Mech(1).Selected, 1);
    Trigger("Clearsellection2");
    EXPECT_EQ(Mech(1).Selected, 0);

    // A drag from beside the contours over the second square selects it.
    const QPoint from = Square(1).topLeft() - QPoint(5, 5);
    const QPoint to = Square(1).bottomRight() + QPoint(5, 5);
    QTest::mousePress(form->fmPaint, Qt::LeftButton, Qt::NoModifier, from);
    form->FormPaintMouseMove(Qt::NoModifier, to.x(), to.y());
    QTest::mouseRelease(form->fmPaint, Qt::LeftButton, Qt::NoModifier, to);
    EXPECT_EQ(Mech(0).Selected, 0);
    EXPECT_EQ(Mech(1).Selected, 1);

    // CNC mode start leaves the edit mode and clears every selection.
    Trigger("Selectallcontours1");
    EXPECT_EQ(Mech(0).Selected, 1);
    ASSERT_TRUE(meridal::GetMachinePanelHooks().leaveEditModes);
    meridal::GetMachinePanelHooks().leaveEditModes();
    EXPECT_FALSE(form->Mouse.mEditMechanicalMode);
    EXPECT_FALSE(mech->isChecked());
    EXPECT_EQ(Mech(0).Selected, 0);
    EXPECT_EQ(Mech(1).Selected, 0);
}

// The desk is painted in the editing mode while the button is down, so the
// layer drawing shows hidden contours then (and only then).
TEST_F(ContourEditTest, TheButtonPutsTheDeskDrawingInTheEditingMode) {
    QAbstractButton* mech = Button("TntSpeedButtonMechanical");
    Fresh();
    EXPECT_EQ(fContourEditing, 0);
    QTest::mouseClick(mech, Qt::LeftButton);
    ASSERT_TRUE(form->Mouse.mEditMechanicalMode);
    Fresh();
    EXPECT_EQ(fContourEditing, 1);
    QTest::mouseClick(mech, Qt::LeftButton);
    ASSERT_FALSE(form->Mouse.mEditMechanicalMode);
    Fresh();
    EXPECT_EQ(fContourEditing, 0);
}

TEST_F(ContourEditTest, ACopyKeepsTheSelectionOutsideTheRectangle) {
    // A second placement showing the same content: the rectangle is not
    // exclusive, so a drag over one square keeps the other's selection.
    auto* copy = new CNCObj();
    copy->Content = a->Content;
    a->Content->IncRef();
    copy->ObjectType = 6;
    copy->Visible = 1;
    AddCNCObj(copy);
    copy->SetDIS(&::DIS);
    copy->SetPos(a->PosX + 3000, a->PosY, false);
    QTest::mouseClick(Button("TntSpeedButtonMechanical"), Qt::LeftButton);
    a->SetDIS(&::DIS);
    Trigger("Selectallcontours1");
    ASSERT_EQ(Mech(0).Selected, 1);
    const QPoint from = Square(1).topLeft() - QPoint(5, 5);
    const QPoint to = Square(1).bottomRight() + QPoint(5, 5);
    QTest::mousePress(form->fmPaint, Qt::LeftButton, Qt::ControlModifier, from);
    form->FormPaintMouseMove(Qt::ControlModifier, to.x(), to.y());
    QTest::mouseRelease(form->fmPaint, Qt::LeftButton, Qt::ControlModifier, to);
    EXPECT_EQ(Mech(0).Selected, 1);
    EXPECT_EQ(Mech(1).Selected, 1);
}

// A click on a Gerber outline's contour switches that contour on or off, and
// with it the area a rubout limited to the mechanical layer may cover: the
// rubout computed for the old outline is to be computed again, but only
// while that limit is on.
TEST_F(ContourEditTest, AnOutlineClickDropsARuboutLimitedToTheOutline) {
    a->ObjectType = 5;
    a->Content->ObjectType = 5;
    layer->BitmapMode = 0;
    CNCObj* board = Add(4000, 1500);
    RUBOUT_RECT rect{0.1, 0.1, 0.3, 0.3};
    ASSERT_TRUE(board->AddRubout(&rect));
    const bool savedLimit = fUseMechanicalRuboutRegions;
    const double savedCut = ::DIS.CutToolWidth;
    ::DIS.CutToolWidth = 4; // the outline's pen, dots: the click's tolerance
    QTest::mouseClick(Button("TntSpeedButtonMechanical"), Qt::LeftButton);
    ASSERT_TRUE(form->Mouse.mEditMechanicalMode);
    for (const bool limited : {false, true}) {
        fUseMechanicalRuboutRegions = limited;
        NeedRuboutReCalc = 0; // the rubout on show is current
        const auto visible = Mech(0).Visible;
        QTest::mouseClick(form->fmPaint, Qt::LeftButton, Qt::NoModifier,
                          Square(0).topLeft() + QPoint(0, 10));
        ASSERT_NE(Mech(0).Visible, visible) << limited;
        EXPECT_EQ(NeedRuboutReCalc != 0, limited) << limited;
    }
    // A press beside every contour switches nothing and keeps the rubout.
    NeedRuboutReCalc = 0;
    QTest::mouseClick(form->fmPaint, Qt::LeftButton, Qt::NoModifier,
                      Square(0).center() + QPoint(0, 200));
    EXPECT_EQ(NeedRuboutReCalc, 0);
    fUseMechanicalRuboutRegions = savedLimit;
    ::DIS.CutToolWidth = savedCut;
    NeedRuboutReCalc = 0;
}

} // namespace

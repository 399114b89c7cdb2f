// Rubout through the main window's own controls: the rubout-region button,
// a drag over the boards, "Process Rubout" and the program generation.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QTest>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <numbers>
#include <string>
#include <thread>
#include <vector>

#include "foundation/Progress.h"
#include "foundation/Tarray.h"
#include "foundation/Utils.h"
#include "geometry/CNCVector.h"
#include "gcodegen/ProgramGeneration.h"
#include "gcodegen/ProgramSet.h"
#include "gcodegen/RuboutWriter.h"
#include "desk/ViewModes.h"
#include "mainwindow/entry/MenuCommandBindings.h"
#include "mainwindow/entry/UiStateBindings.h"
#include "mainwindow/entry/window/ContourWindow.h"
#include "mainwindow/entry/window/RuboutWindow.h"
#include "project/ContentJobs.h"
#include "project/JobTools.h"
#include "tests/editing_ui/DeskFixture.h"
#include "toolpaths/JobSystem.h"
#include "toolpaths/MainCommands.h"
#include "tooltables/JobSwitches.h"
#include "tooltables/RuboutToolTable.h"
#include "toolpaths/RuboutCommands.h"
#include "appcore/UiStateProvider.h"
#include "desk/Canvas.h"
#include "editing/PlacementPosition.h"
#include "project/ObjectLoader.h"

namespace {

using meridal::test::AddScreenSquareContour;
using meridal::test::PlacementScreenRect;

class RuboutDragTest : public ::testing::Test, public meridal::test::DeskFixture {
protected:
    RuboutDragTest() {
        savedJobs = meridal::ContentJobHooks();
        meridal::InstallToolPathJobs();
        meridal::InstallUiStateBindings();
        meridal::InstallRuboutWindow();
        meridal::InstallRuboutWriters();
        savedList = ArrayRuboutToolTable;
        ArrayRuboutToolTable = new Tarray(sizeof(RUBOUT_TOOL_TABLE), 1, 10);
        for (double d : {0.008, 0.03125}) {
            RUBOUT_TOOL_TABLE r{};
            r.diameter = r.tool.Diameter = d;
            ArrayRuboutToolTable->Insert(static_cast<uint64_t>(ArrayRuboutToolTable->count + 1), &r);
        }
        savedLast = Last_Rubout_Insulation_Tool_Index;
        Last_Rubout_Insulation_Tool_Index = 0;
        fProcessFullRubout = true;
        fGlobalCancel = false;
        MaxThreadsMT = 4;
        NeedRuboutReCalc = 0;
        fShowPolyRubout = 0;
        a = Add(1000, 1500);
        b = Add(1300, 1700); // overlaps a, its own content
        form->UpdateButtonStatus(true);
        form->FullRepaint();
        Flush();
    }
    ~RuboutDragTest() override {
        delete ArrayRuboutToolTable;
        ArrayRuboutToolTable = savedList;
        Last_Rubout_Insulation_Tool_Index = savedLast;
        meridal::ContentJobHooks() = savedJobs;
        meridal::ProgramPlacementHooks().generateRubout = nullptr;
        NeedRuboutReCalc = 0;
        fShowPolyRubout = 0;
    }
    QAbstractButton* Button(const char* name) {
        return form->findChild<QAbstractButton*>(QLatin1String(name));
    }
    // Bottom right to top left, from a point of a that b does not cover.
    void Drag(QPoint from, QPoint to, Qt::KeyboardModifiers mods = Qt::NoModifier) {
        QAbstractButton* select = Button("TntSpeedButtonRuboutSelect");
        ASSERT_NE(select, nullptr);
        QTest::mouseClick(select, Qt::LeftButton);
        ASSERT_TRUE(form->Mouse.fRuboutSelect);
        QTest::mousePress(form->fmPaint, Qt::LeftButton, mods, from);
        form->FormPaintMouseMove(mods, (from.x() + to.x()) / 2, (from.y() + to.y()) / 2);
        form->FormPaintMouseMove(mods, to.x(), to.y());
        QTest::mouseRelease(form->fmPaint, Qt::LeftButton, mods, to);
    }
    meridal::CONTENT_JOB_HOOKS savedJobs;
    Tarray* savedList = nullptr;
    int32_t savedLast = -1;
    CNCObj *a = nullptr, *b = nullptr;
};

TEST_F(RuboutDragTest, DragProcessAndGenerate) {
    ASSERT_NE(a->Content, b->Content);
    const QRect ra = PlacementScreenRect(a), rb = PlacementScreenRect(b);
    ASSERT_FALSE(ra.isEmpty());
    const QPoint from(ra.left() + 8, ra.top() + 8);
    ASSERT_FALSE(rb.contains(from));
    const QPoint to(rb.right() - 4, rb.bottom() - 4);

    // With Ctrl only the board under the start receives the rectangle.
    ASSERT_NO_FATAL_FAILURE(Drag(to, from, Qt::ControlModifier));
    EXPECT_FALSE(form->Mouse.fRuboutSelect);
    EXPECT_FALSE(Button("TntSpeedButtonRuboutSelect")->isChecked());
    EXPECT_EQ(b->GetRuboutItems(), 1);
    EXPECT_EQ(a->GetRuboutItems(), 0);
    const RUBOUT_RECT& r = b->Content->RuboutRect[0];
    EXPECT_LT(r.x0, r.x1);
    EXPECT_LT(r.y0, r.y1);
    EXPECT_EQ(NeedRuboutReCalc, 1);

    // Without, every board under the start: b only, the start lies in b
    // alone; started in a, a.
    ASSERT_NO_FATAL_FAILURE(Drag(from, to));
    EXPECT_EQ(a->GetRuboutItems(), 1);
    EXPECT_EQ(NeedRuboutReCalc, 2);

    QTest::mouseClick(Button("TntSpeedButtonProcessRubout"), Qt::LeftButton);
    EXPECT_EQ(NeedRuboutReCalc, 0);
    EXPECT_EQ(fShowPolyRubout, 1);
    EXPECT_TRUE(Button("TntSpeedButtonProcessRubout")->isChecked());
    for (CNCObj* o : {a, b}) {
        int contours = 0;
        for (int t = 0; t < 2; ++t)
            contours += o->GetToolPathContours_Rubout(t);
        EXPECT_GT(contours, 0);
    }
    ASSERT_TRUE(GenerateGCode());
    ASSERT_NE(lpGCode_TopLayer_Rubout, nullptr);
    EXPECT_NE(std::string(lpGCode_TopLayer_Rubout).find("rubout"), std::string::npos);
    FreeCNCPrograms();
}

// A board set whose outline lies well beyond its copper: a rectangle dragged
// from outside the outline to beyond its opposite corner reaches the outline
// (less than the margin past it) and is not cut short at the copper's image,
// which would leave a strip of copper inside the board uncleared.
TEST_F(RuboutDragTest, DragReachesAnOutlineBeyondTheCopper) {
    SafeBorder = 0.25;
    a->Visible = b->Visible = 0;
    const std::string copper = box.Root() + "/set-top.gtl";
    const std::string outline = box.Root() + "/set-outline.gko";
    // Copper from 0.97 to 1.33 in and 0.97 to 1.23 in; the outline 0.57 in
    // beyond it on every side.
    const std::pair<std::string, const char*> files[] = {
        {copper, "%FSLAX24Y24*%\n%MOIN*%\n%ADD10C,0.0600*%\nD10*\n"
                 "X10000Y10000D03*\nX13000Y12000D03*\nM02*\n"},
        {outline, "%FSLAX24Y24*%\n%MOIN*%\n%ADD11C,0.0100*%\nD11*\nX4000Y4000D02*\n"
                  "X19000Y4000D01*\nX19000Y18000D01*\nX4000Y18000D01*\nX4000Y4000D01*\nM02*\n"}};
    for (const auto& [path, text] : files) {
        FILE* f = std::fopen(path.c_str(), "wb");
        ASSERT_NE(f, nullptr);
        std::fputs(text, f);
        std::fclose(f);
    }
    // The set's layers are placed over one another as the program places them.
    struct Back {
        meridal::OBJECT_LOADER_HOOKS loader = meridal::ObjectLoaderHooks();
        ~Back() { meridal::ObjectLoaderHooks() = loader; }
    } back;
    meridal::InstallBoardEditing();
    const int32_t before = cncObjs_Items;
    char drills[kImportDrillFiles][kImportPathSize] = {};
    ASSERT_TRUE(ImportGerberCAM350(false, false, copper.c_str(), nullptr, outline.c_str(), nullptr,
                                   drills, nullptr, nullptr, nullptr, 0, nullptr, 0, nullptr,
                                   nullptr));
    CNCObj *top = nullptr, *edge = nullptr;
    for (int32_t i = before; i < cncObjs_Items; ++i) {
        if (lpCNCObjs[i]->ObjectType == 2)
            top = lpCNCObjs[i];
        if (lpCNCObjs[i]->ObjectType == 5)
            edge = lpCNCObjs[i];
    }
    ASSERT_NE(top, nullptr);
    ASSERT_NE(edge, nullptr);
    ASSERT_LT(top->VectorMinX, top->VectorMaxX) << "the set records its extent";
    form->FullRepaint();
    Flush();

    // The outline's corners on the screen, from the outline's own layer, and
    // where they lie in the copper's frame.
    edge->SetDIS(&::DIS);
    const CNCVector* edgeLayer =
        edge->Content->Vector2 ? edge->Content->Vector2 : edge->Content->Vector1;
    ASSERT_NE(edgeLayer, nullptr);
    const double dpi = edge->Content->DIS.DPI;
    RUBOUT_RECT corner[2]{};
    QPoint cornerOnScreen[2];
    // The layers hold the file's y downwards.
    const double inches[2][2] = {{0.4, -0.4}, {1.9, -1.8}};
    for (int k = 0; k < 2; ++k) {
        const double x = inches[k][0] * dpi, y = inches[k][1] * dpi;
        ASSERT_GE(x + edgeLayer->OffsetX, 0);
        ASSERT_LE(x + edgeLayer->OffsetX, edgeLayer->Width);
        ASSERT_GE(y + edgeLayer->OffsetY, 0);
        ASSERT_LE(y + edgeLayer->OffsetY, edgeLayer->Height);
        int32_t sx = 0, sy = 0;
        edgeLayer->LayerToScreen(x, y, sx, sy);
        cornerOnScreen[k] = QPoint(sx, sy);
        ASSERT_TRUE(meridal::CalcRuboutSelection(top, tagRECT{sx, sy, sx + 1, sy + 1}, &corner[k]));
    }
    // A screen pixel, in inches, is as near as a corner is found.
    const double pixel = corner[0].x1 - corner[0].x0;
    ASSERT_GT(pixel, 0);
    const double lowX = std::min(corner[0].x0, corner[1].x0);
    const double lowY = std::min(corner[0].y0, corner[1].y0);
    const double highX = std::max(corner[0].x0, corner[1].x0);
    const double highY = std::max(corner[0].y0, corner[1].y0);
    // 1.5 in by 1.4 in between the corners, as drawn.
    ASSERT_NEAR(highX - lowX, 1.5, pixel + 1e-9);
    ASSERT_NEAR(highY - lowY, 1.4, pixel + 1e-9);

    // From just inside the placement's rectangle, outside the outline, to far
    // beyond the opposite corner.
    const QRect board = PlacementScreenRect(top);
    ASSERT_FALSE(board.isEmpty());
    const QPoint screenLow(std::min(cornerOnScreen[0].x(), cornerOnScreen[1].x()),
                           std::min(cornerOnScreen[0].y(), cornerOnScreen[1].y()));
    const QPoint from = board.topLeft() + QPoint(2, 2);
    ASSERT_LT(from.x(), screenLow.x());
    ASSERT_LT(from.y(), screenLow.y());
    const QPoint to = board.bottomRight() + QPoint(150, 150);
    ASSERT_NO_FATAL_FAILURE(Drag(from, to));
    ASSERT_EQ(top->GetRuboutItems(), 1);
    const RUBOUT_RECT& r = top->Content->RuboutRect[0];
    // Past the outline's middle line by the margin and half its drawn width.
    const double beyond = 0.9 * SafeBorder + 0.005;
    const double px = pixel + 2 / dpi;
    EXPECT_LE(r.x0, lowX + px);
    EXPECT_LE(r.y0, lowY + px);
    EXPECT_GE(r.x1, highX - px);
    EXPECT_GE(r.y1, highY - px);
    EXPECT_GE(r.x0, lowX - beyond - px);
    EXPECT_GE(r.y0, lowY - beyond - px);
    EXPECT_LE(r.x1, highX + beyond + px);
    EXPECT_LE(r.y1, highY + beyond + px);
}

// What the progress step of the jobs' wait reports while "Process Rubout" and
// "Full rubout" run: the progress window's figures and the boards drawn as
// their jobs end. The rubout job of b holds until a has been drawn, so the
// step must have drawn a finished board while another still ran.
namespace progress_watch {
std::atomic<int> updates{0};
std::atomic<int> withRecord{0}; // rubout jobs that ran with a progress record
std::atomic<bool> aDrawn{false};
CNCObject* first = nullptr;  // a's content
CNCObject* second = nullptr; // b's content
std::vector<CNCObj*> drawn;  // main thread
bool (*rubout)(CNCObject*, unsigned long) = nullptr;

bool HeldRubout(CNCObject* c, unsigned long run) {
    if (c->MTPS)
        ++withRecord;
    // Bounded, so that a wait without progress ends and the test fails.
    for (int i = 0; c == second && !aDrawn.load() && i < 3000; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    return rubout(c, run);
}
} // namespace progress_watch

TEST_F(RuboutDragTest, ProcessAndFullRuboutShowProgressAndDrawEachBoardAsItEnds) {
    namespace w = progress_watch;
    const QRect ra = PlacementScreenRect(a), rb = PlacementScreenRect(b);
    const QPoint from(ra.left() + 8, ra.top() + 8);
    const QPoint to(rb.right() - 4, rb.bottom() - 4);
    ASSERT_NO_FATAL_FAILURE(Drag(to, from, Qt::ControlModifier));
    ASSERT_NO_FATAL_FAILURE(Drag(from, to));
    ASSERT_EQ(a->GetRuboutItems(), 1);
    ASSERT_EQ(b->GetRuboutItems(), 1);
    meridal::InstallMenuCommandBindings();

    auto& jobs = meridal::JobSystemHooks();
    const auto savedJobs = jobs;
    w::first = a->Content;
    w::second = b->Content;
    w::rubout = meridal::ContentJobHooks().ProcessRubout;
    ASSERT_NE(w::rubout, nullptr);
    meridal::ContentJobHooks().ProcessRubout = &w::HeldRubout;
    jobs.UpdateFormProcess = [](int) { ++w::updates; };
    jobs.DrawCNCObj = [](CNCObj* o) {
        w::drawn.push_back(o);
        if (o->Content == w::first)
            w::aDrawn = true;
    };
    struct Back {
        meridal::JOB_SYSTEM_HOOKS jobs;
        bool (*rubout)(CNCObject*, unsigned long);
        ~Back() {
            meridal::JobSystemHooks() = jobs;
            meridal::ContentJobHooks().ProcessRubout = rubout;
        }
    } back{savedJobs, w::rubout};

    for (const char* button : {"TntSpeedButtonProcessRubout", "TntSpeedButtonFullRubout"}) {
        SCOPED_TRACE(button);
        w::updates = 0;
        w::withRecord = 0;
        w::aDrawn = false;
        w::drawn.clear();
        NeedRuboutReCalc = 1;
        fShowPolyRubout = 0;
        // "Full rubout" switches the mode before it computes: to full here.
        fProcessFullRubout = std::string(button) != "TntSpeedButtonFullRubout";
        form->UpdateButtonStatus(true);
        ASSERT_TRUE(Button(button)->isEnabled());
        QTest::mouseClick(Button(button), Qt::LeftButton);
        EXPECT_GT(w::updates.load(), 0) << "the progress window moved";
        EXPECT_EQ(w::withRecord.load(), 2) << "each content had its record";
        EXPECT_NE(std::find(w::drawn.begin(), w::drawn.end(), a), w::drawn.end())
            << "a was drawn while b still ran";
        EXPECT_EQ(gMTPS, nullptr) << "the records are freed";
        EXPECT_EQ(a->Content->MTPS, nullptr);
        EXPECT_EQ(b->Content->MTPS, nullptr);
        EXPECT_EQ(NeedRuboutReCalc, 0);
        for (CNCObj* o : {a, b}) {
            int contours = 0;
            for (int t = 0; t < 2; ++t)
                contours += o->GetToolPathContours_Rubout(t);
            EXPECT_GT(contours, 0);
        }
    }
}

// The band follows the board it starts on: on a board turned by 30 degrees
// it is the turned outline of the rectangle the board will receive, and
// taking it away leaves the picture as it was.
TEST_F(RuboutDragTest, BandIsTheTurnedRectangleAndLeavesNothingBehind) {
    ASSERT_TRUE(a->Rotate(std::numbers::pi / 6, a->PosX, a->PosY));
    form->FullRepaint();
    Flush();
    const QRect ra = PlacementScreenRect(a);
    ASSERT_FALSE(ra.isEmpty());
    const QPoint from = ra.center() - QPoint(30, 20);
    const QPoint to = ra.center() + QPoint(40, 25);
    const QImage before = form->fmPaint->Image.copy();

    QTest::mouseClick(Button("TntSpeedButtonRuboutSelect"), Qt::LeftButton);
    ASSERT_TRUE(form->Mouse.fRuboutSelect);
    QTest::mousePress(form->fmPaint, Qt::LeftButton, Qt::NoModifier, from);
    form->FormPaintMouseMove(Qt::NoModifier, to.x() - 10, to.y() - 10);
    form->FormPaintMouseMove(Qt::NoModifier, to.x(), to.y());
    ASSERT_TRUE(form->Mouse.bandShown);
    const QImage shown = form->fmPaint->Image.copy();

    DRAW_POINT p[5];
    uint32_t colour = 0;
    const tagRECT drag{form->Mouse.bandRect.left(), form->Mouse.bandRect.top(),
                       form->Mouse.bandRect.right() + 1, form->Mouse.bandRect.bottom() + 1};
    ASSERT_TRUE(meridal::RuboutSelectionOutline(a, drag, p, colour));
    auto nearOutline = [&](int x, int y) {
        for (int i = 0; i < 4; ++i) {
            const double ax = p[i].x, ay = p[i].y, bx = p[i + 1].x, by = p[i + 1].y;
            const double dx = bx - ax, dy = by - ay, l2 = dx * dx + dy * dy;
            const double t = l2 > 0 ? std::clamp(((x - ax) * dx + (y - ay) * dy) / l2, 0.0, 1.0) : 0;
            if (std::hypot(x - (ax + t * dx), y - (ay + t * dy)) <= 1.5)
                return true;
        }
        return false;
    };
    int changed = 0, astray = 0;
    for (int y = 0; y < shown.height(); ++y)
        for (int x = 0; x < shown.width(); ++x)
            if (shown.pixel(x, y) != before.pixel(x, y)) {
                ++changed;
                astray += !nearOutline(x, y);
            }
    EXPECT_GT(changed, 40);
    EXPECT_EQ(astray, 0) << "of " << changed << " changed pixels";
    // The band's corners are not the turned outline's.
    EXPECT_GT(std::abs(p[1].x - (drag.right)) + std::abs(p[1].y - drag.top), 4);

    // Another tool ends the drag: the band goes and the picture is as before.
    form->TntSpeedButtonArrowClick(true);
    EXPECT_EQ(form->fmPaint->Image, before);
}

// The pop-up's "Delete rubout region" offers itself over a rectangle only.
TEST_F(RuboutDragTest, DeleteRegionItemFollowsTheRectangleUnderThePopup) {
    const QRect ra = PlacementScreenRect(a);
    ASSERT_NO_FATAL_FAILURE(
        Drag(ra.center() - QPoint(30, 20), ra.center() + QPoint(40, 25), Qt::ControlModifier));
    CNCObj* got = a->GetRuboutItems() > 0 ? a : b;
    ASSERT_EQ(got->GetRuboutItems(), 1);
    tagRECT r{};
    ASSERT_TRUE(got->GetRuboutRect(0, &r));
    auto offered = [&](int x, int y) {
        meridal::UI_STATE s;
        meridal::ReadUiState(s, meridal::UI_QUERY{nullptr, x, y, x, y});
        return s.RuboutRectUnderMouse;
    };
    const int cx = (r.left + r.right) / 2, cy = (r.top + r.bottom) / 2;
    EXPECT_TRUE(offered(cx, cy));
    EXPECT_TRUE(offered(r.left, r.top)) << "edges count";
    EXPECT_FALSE(offered(r.right + 3, cy));
    EXPECT_FALSE(offered(r.left - 3, r.top - 3));

    // The item deletes what lies under the pop-up point.
    form->Mouse.popupX = cx;
    form->Mouse.popupY = cy;
    ASSERT_TRUE(meridal::RunMenuCommand("Deleteruboutregion1"));
    EXPECT_EQ(got->GetRuboutItems(), 0);
    EXPECT_FALSE(offered(cx, cy));
}

// "Process Rubout" gives the window back enabled: a computation that ends
// with it disabled (as its progress window leaves it) would lock the user out.
TEST_F(RuboutDragTest, ProcessRuboutLeavesTheWindowEnabled) {
    const QRect ra = PlacementScreenRect(a);
    ASSERT_NO_FATAL_FAILURE(
        Drag(ra.center() - QPoint(30, 20), ra.center() + QPoint(40, 25), Qt::ControlModifier));
    ASSERT_NE(NeedRuboutReCalc, 0);
    form->setEnabled(false);
    ASSERT_TRUE(meridal::RunMenuCommand("TntSpeedButtonProcessRubout"));
    EXPECT_EQ(NeedRuboutReCalc, 0);
    EXPECT_TRUE(form->isEnabled());
}

// A click in the contour-editing mode that hides a contour of a Gerber
// outline changes the area the rubout is limited to: the computed rubout goes
// and "Process Rubout" shows it pending, so that no program cuts the old one.
TEST_F(RuboutDragTest, HidingAnOutlineContourDropsTheComputedRubout) {
    meridal::InstallContourWindow();
    const bool savedMRO = fUseMechanicalRuboutRegions;
    struct Back {
        bool mro;
        ~Back() { fUseMechanicalRuboutRegions = mro; }
    } back{savedMRO};
    fUseMechanicalRuboutRegions = true;

    const QRect ra = PlacementScreenRect(a);
    const QPoint from(ra.left() + 8, ra.top() + 8);
    ASSERT_NO_FATAL_FAILURE(Drag(from, from + QPoint(30, 20), Qt::ControlModifier));
    ASSERT_EQ(a->GetRuboutItems(), 1);
    ASSERT_EQ(b->GetRuboutItems(), 0);
    QTest::mouseClick(Button("TntSpeedButtonProcessRubout"), Qt::LeftButton);
    ASSERT_EQ(NeedRuboutReCalc, 0);
    auto contours = [&] {
        int n = 0;
        for (int t = 0; t < 2; ++t)
            n += a->GetToolPathContours_Rubout(t);
        return n;
    };
    ASSERT_GT(contours(), 0);

    // b becomes a Gerber outline with one closed square contour.
    b->ObjectType = 5;
    b->Content->ObjectType = 5;
    delete b->Content->Vector2;
    auto* layer = new CNCVector(2, 0, 0, nullptr, 0, 0, nullptr, "outline.gbr", nullptr, nullptr);
    b->Content->Vector2 = layer;
    Flush();
    b->SetDIS(&::DIS);
    const auto pts =
        AddScreenSquareContour(layer, PlacementScreenRect(b).bottomRight() - QPoint(30, 30), 20);
    POLYLINE_VECTOR_STRUCT c;
    form->UpdateButtonStatus(true);

    QTest::mouseClick(Button("TntSpeedButtonMechanical"), Qt::LeftButton);
    ASSERT_TRUE(form->Mouse.mEditMechanicalMode);
    b->SetDIS(&::DIS);
    int32_t sx = 0, sy = 0;
    layer->LayerToScreen(pts[0].first, (pts[0].second + pts[3].second) / 2, sx, sy);
    QTest::mouseClick(form->fmPaint, Qt::LeftButton, Qt::NoModifier, QPoint(sx, sy));
    ASSERT_TRUE(layer->ArrayPolyVectorAll->GetFromIndex(0, &c));
    ASSERT_EQ(c.Mech.Visible, 0) << "the click hid the contour";
    EXPECT_EQ(contours(), 0);
    EXPECT_EQ(NeedRuboutReCalc, 1);
    form->UpdateButtonStatus(true);
    EXPECT_FALSE(Button("TntSpeedButtonProcessRubout")->isChecked());

    // Without the outline limiting the rubout, the click leaves it alone.
    QTest::mouseClick(Button("TntSpeedButtonMechanical"), Qt::LeftButton);
    QTest::mouseClick(Button("TntSpeedButtonProcessRubout"), Qt::LeftButton);
    ASSERT_EQ(NeedRuboutReCalc, 0);
    ASSERT_GT(contours(), 0);
    fUseMechanicalRuboutRegions = false;
    QTest::mouseClick(Button("TntSpeedButtonMechanical"), Qt::LeftButton);
    ASSERT_TRUE(form->Mouse.mEditMechanicalMode);
    QTest::mouseClick(form->fmPaint, Qt::LeftButton, Qt::NoModifier, QPoint(sx, sy));
    ASSERT_TRUE(layer->ArrayPolyVectorAll->GetFromIndex(0, &c));
    ASSERT_EQ(c.Mech.Visible, 1) << "the click showed the contour again";
    EXPECT_GT(contours(), 0);
    EXPECT_EQ(NeedRuboutReCalc, 0);
}

} // namespace

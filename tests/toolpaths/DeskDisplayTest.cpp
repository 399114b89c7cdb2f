// A calculated board and its holes on the desk: fitted to an 800 x 600
// surface, the paint shows copper, pass-coloured tool paths and holes, and
// copper and paths only inside the board's screen rectangle.

#include <gtest/gtest.h>

#include <QImage>
#include <vector>

#include "foundation/ColorMap.h"
#include "gerber/Drill.h"
#include "mainwindow/draw/BatchDraw.h"
#include "mainwindow/draw/DeskPaint.h"
#include "mainwindow/draw/ViewModes.h"
#include "mainwindow/draw/ViewTransform.h"
#include "tests/project/ContentFixture.h"
#include "toolpaths/IsolationJobs.h"
#include "toolpaths/JobSystem.h"

namespace {

using meridal::test::ContentTest;
using meridal::test::PadsGerber;
using meridal::test::SetInsulationTools;

// Runs the real tool path jobs against global desk state, which SetUp brings to a known start and
// TearDown clears or restores, so that neither an earlier test's overlays nor this one's hooks
// affect another test.
class DeskDisplayTest : public ContentTest {
protected:
    void SetUp() override {
        ContentTest::SetUp();
        // Copied before the tool path jobs are installed, so that TearDown can put back the hooks
        // that were there.
        saved_ = meridal::ContentJobHooks();
        meridal::InstallToolPathJobs();
        SetDefaultColorMap();
        meridal::ResetOverlays();
        meridal::Overlay(ovBorders).Draw = nullptr;
        meridal::DeskPaintState() = {};
        GlobalViewMode = 3;
        active_draw_layer_order = 0;
    }
    void TearDown() override {
        // The test's lambdas capture its local table by reference, and that table is gone by now,
        // so the hooks must not stay in place.
        meridal::DeskPlacementHooks() = {};
        meridal::ResetOverlays();
        meridal::ContentJobHooks() = saved_;
        ::DIS.Canvas = nullptr;
        ContentTest::TearDown();
    }
    meridal::CONTENT_JOB_HOOKS saved_;
};

// Builds a copper content and a drill content, serves them to the desk painter through the
// placement hooks, paints once into an image and then classifies every pixel by its exact colour.
TEST_F(DeskDisplayTest, FittedBoardShowsCopperPathsAndHolesInItsRectangle) {
    SetInsulationTools({8});
    CNCObject* copper = Load(PadsGerber(0.060, {{1.0, 1.0}, {1.3, 1.0}, {1.0, 1.4}}));
    ASSERT_TRUE(loaded_);
    copper->Calculate(false);
    // The paths have to be finished before the paint, or the count of path pixels could depend on
    // thread timing.
    copper->wait_Threads();
    copper->SetPos(2000, 1500);

    auto* drill = new TDrill("board.drl", 0);
    DRILL_INFO hole{0.035, 1.0, -1.0, 1.0, -1.0, 1, 0, 0, 0};
    drill->Holes->Insert(1, &hole);
    auto* holes = new CNCObject();
    holes->IncRef();
    holes->DIS = ::DIS;
    ASSERT_TRUE(holes->AddDrillObject(0, 0, drill));
    holes->SetPos(2000, 3000);

    // Fit the 10 x 8 inch desk to the surface.
    ::DIS.ScreenDPI = 96;
    ::DIS.DisplayFlags = 0x12000;
    const double fit = meridal::FitZoomPercent(800, 600, 0);
    // The fitted zoom is rounded to a whole percent, so 41.5 becomes 42 and 41.4 becomes 41.
    ASSERT_TRUE(meridal::SetViewZoom(meridal::ZoomOfPercent(std::floor(fit + 0.5))));
    const meridal::SURFACE_LAYOUT l = meridal::LayoutSurface(800, 600, 16, 16);
    ASSERT_GT(l.width, 100);

    // Each entry pairs a content with the placement type reported for it; its position is the
    // index the hooks receive.
    std::vector<std::pair<CNCObject*, int32_t>> table{{copper, 2}, {holes, 3}};
    auto& h = meridal::DeskPlacementHooks();
    h.Count = [&] { return 2; };
    h.Get = [&](int32_t i, DESK_PLACEMENT* out) {
        out->Exists = true;
        out->Type = table[i].second;
        out->Layer = 0;
        tagRECT r{};
        table[i].first->GetScreenRect(&r, 0, 0);
        // A QRect made from two corner points includes both, so left 10 and right 19 give a width
        // of 10.
        out->ScreenRect = QRect(QPoint(r.left, r.top), QPoint(r.right, r.bottom));
        return true;
    };
    h.Draw = [&](int32_t i, const QRect* clip) {
        // QRect::right() and bottom() are the last pixels inside, the same convention by which the
        // Get hook turns a tagRECT into a QRect.
        tagRECT r{clip->left(), clip->top(), clip->right(), clip->bottom()};
        table[i].first->Draw(&r, false);
    };
    // Hands a changed view to both contents, so that their screen rectangles and their drawing
    // follow the same zoom and position.
    h.SetDISAll = [&](const DRAW_INFO_STRUCT& view) {
        for (auto& t : table)
            t.first->SetDIS(&view);
    };

    // In this format pixel() returns opaque values, which compare directly with those of
    // QColor::rgb().
    QImage img(l.width, l.height, QImage::Format_RGB32);
    TCanvas canvas(&img);
    meridal::DeskPaintState().BackgroundColour = color_map[0].color;
    meridal::FormPaintPaint(img, canvas, img.rect());
    canvas.SetTarget(nullptr);

    tagRECT cr{};
    copper->GetScreenRect(&cr, 3, 3);
    const QRect board(QPoint(cr.left, cr.top), QPoint(cr.right, cr.bottom));
    const QRgb bg = TColorToQColor(color_map[0].color).rgb();
    const QRgb copperColour = TColorToQColor(clLayer_Flash[0]).rgb();
    const QRgb path = TColorToQColor(meridal::ColorByKey("Tool path Top")).rgb();
    const QRgb drillColour = TColorToQColor(meridal::ColorByKey("Drill")).rgb();
    int copperPixels = 0, pathPixels = 0, holePixels = 0, strays = 0;
    for (int y = 0; y < img.height(); ++y)
        for (int x = 0; x < img.width(); ++x) {
            const QRgb p = img.pixel(x, y);
            const bool inside = board.contains(x, y);
            // Only exact matches count, so a blended edge pixel would fall in no class. A copper
            // or path pixel outside the board adds 1 to the strays.
            if (p == copperColour) {
                ++copperPixels;
                strays += !inside;
            } else if (p == path) {
                ++pathPixels;
                strays += !inside;
            } else if (p == drillColour) {
                // Holes are not checked against the board's rectangle, because the drill is a
                // placement of its own at another position.
                ++holePixels;
            }
            (void)bg;
        }
    EXPECT_GT(copperPixels, 0);
    EXPECT_GT(pathPixels, 0);
    EXPECT_GT(holePixels, 0);
    EXPECT_EQ(strays, 0) << "copper and paths stay inside the board's rectangle";
    // Deleted only after the paint and the rectangle query, since the hooks reach both contents
    // through plain pointers in the table.
    delete copper;
    delete holes;
}

} // namespace

// The example board from files to the screen: loaded through the common
// loader, calculated, fitted to an 800 x 600 surface of the main window and
// painted through the desk's bindings, offscreen.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QImage>
#include <QLayout>
#include <cstring>
#include <string>
#include <vector>

#include "editing/PlacementPosition.h"
#include "foundation/ColorMap.h"
#include "foundation/Tarray.h"
#include "geometry/CNCVector.h"
#include "geometry/LayerDraw.h"
#include "geometry/Polyline.h"
#include "mainwindow/FormCNC.h"
#include "mainwindow/FormPaint.h"
#include "appcore/CloseQuery.h"
#include "appcore/HandOver.h"
#include "appcore/ModuleHooks.h"
#include "appcore/SettingsRows.h"
#include "desk/DeskPaint.h"
#include "desk/DrawInfo.h"
#include "mainwindow/entry/DeskBindings.h"
#include "project/CNCObj.h"
#include "project/CNCObject.h"
#include "project/ContentJobs.h"
#include "project/ObjectLoader.h"
#include "tests/foundation/FilesSandbox.h"
#include "tests/project/ContentFixture.h"
#include "toolpaths/JobSystem.h"

namespace {

// The path climbs two directories out of TEST_DATA_ROOT, so the example folder must keep its place
// relative to that root.
std::string ExampleFile(const char* name) {
    return std::string(TEST_DATA_ROOT) + "/../../examples/tiny-board/" + name;
}

// Each test gets its own window, with the job, loader and desk hooks bound to the real
// implementations. Those hooks and the settings are global state, so SetUp keeps the job and
// loader hooks it found and TearDown puts them back for the next test.
class DeskBoardTest : public ::testing::Test {
protected:
    void SetUp() override {
        meridal::ResetSettingsRows();
        meridal::GetModuleHooks() = {};
        meridal::ResetHandOver();
        Idle_Loop_Counter = 0;
        // Both hook tables are copied before the install calls and the WaitWorkers assignment
        // below overwrite entries; copied later, they would carry this fixture's bindings into
        // other tests.
        savedJobs_ = meridal::ContentJobHooks();
        savedLoader_ = meridal::ObjectLoaderHooks();
        form = new TFormCNC;
        // The panel is pinned so that the fit does not depend on the window's frame or style; the
        // larger window size leaves the layout room for it.
        form->PanelPaint->setFixedSize(800, 600);
        form->resize(1400, 1000);
        form->show();
        // Activating the layout and running the pending events settles the geometry before a test
        // measures the panel or fits the desk to it.
        form->layout()->activate();
        QCoreApplication::processEvents();
        meridal::InstallToolPathJobs();
        meridal::InstallBoardEditing();
        meridal::ObjectLoaderHooks().WaitWorkers = [] { WaitMultiThread(); };
        meridal::test::SetInsulationTools({8, 16});
        GTS.CutToolMil = GTS.CutToolPx = 62.5;
        MaxThreadsMT = 4;
        InstallCNCObjs();
        meridal::InstallDeskBindings();
    }
    void TearDown() override {
        // The placed objects and the drawing hooks go while the window still exists, then the
        // window, then the saved hooks return.
        UnInstallCNCObjs();
        meridal::DeskPlacementHooks() = {};
        meridal::LayerDrawHooks() = {};
        delete form;
        meridal::ContentJobHooks() = savedJobs_;
        meridal::ObjectLoaderHooks() = savedLoader_;
        meridal::GetModuleHooks() = {};
        meridal::ResetSettingsRows();
    }
    // As a member it is constructed before SetUp and destroyed after TearDown, so it spans the
    // window's whole life.
    meridal::test::FilesSandbox box;
    TFormCNC* form = nullptr;
    meridal::CONTENT_JOB_HOOKS savedJobs_;
    meridal::OBJECT_LOADER_HOOKS savedLoader_;
};

TEST_F(DeskBoardTest, ExampleBoardShowsCopperPassesAndHolesInsideItsRectangle) {
    const std::string top = ExampleFile("tiny-top.gtl"), bottom = ExampleFile("tiny-bottom.gbl");
    const std::string outline = ExampleFile("tiny-outline.gko"), drill = ExampleFile("tiny.drl");
    char drills[kImportDrillFiles][kImportPathSize] = {};
    // The array starts zeroed and the copy stops one byte short of the row, so the path stays
    // terminated even when cut; the unused rows remain empty strings.
    std::strncpy(drills[0], drill.c_str(), kImportPathSize - 1);
    SPECIAL_OBJECT_OFFSET_STRUCT pos;
    ASSERT_TRUE(ImportGerberCAM350(false, false, top.c_str(), bottom.c_str(), outline.c_str(),
                                   nullptr, drills, nullptr, nullptr, nullptr, 0, &pos, 0, nullptr,
                                   nullptr));
    ASSERT_GE(cncObjs_Items, 4);
    for (int32_t i = 0; i < cncObjs_Items; ++i)
        lpCNCObjs[i]->Calculate();
    // Calculation may still be running on worker threads when the loop ends, so the results are
    // read only after this wait.
    WaitMultiThread();

    // Fit the desk (to a whole percent, so it may overflow by a few pixels);
    // the surface inside the panel shows desk and nothing beyond it.
    form->SetViewDeskPan();
    TFormPaint* s = form->fmPaint;
    ASSERT_EQ(form->PanelPaint->size(), QSize(800, 600));
    EXPECT_TRUE(form->PanelPaint->rect().contains(s->geometry()));
    EXPECT_GE(s->width(), 700);
    // ScreenLeft is zero or negative once the desk is scrolled: at -120 with a surface 800 wide,
    // the right edge shows desk pixel 920, which must not exceed the desk's width.
    EXPECT_LE(-DIS.ScreenLeft + s->width(), DIS.DeskWidthScreen);
    EXPECT_LE(-DIS.ScreenTop + s->height(), DIS.DeskHeightScreen);
    // The pair paints at once instead of waiting for the event loop, so Image below holds the
    // fitted view.
    s->Invalidate();
    s->UpdateWindow();
    const QImage& img = s->Image;
    ASSERT_EQ(img.size(), s->size());

    // The board's screen rectangle: every placement's, with the widest pen.
    QRect board;
    // The union starts from a null rectangle, which adds nothing, so the first placement sets the
    // initial bounds.
    for (int32_t i = 0; i < cncObjs_Items; ++i) {
        tagRECT r{};
        lpCNCObjs[i]->SetDIS(&DIS);
        ASSERT_TRUE(lpCNCObjs[i]->GetScreenRect_Ex(r, 0, 0, false));
        board |= QRect(QPoint(r.left, r.top), QPoint(r.right, r.bottom));
    }
    board.adjust(-3, -3, 3, 3);
    ASSERT_TRUE(img.rect().contains(board));
    // With an image 800 pixels wide the board must stay under 200, which leaves plenty of surface
    // outside it for the stray count to mean something.
    ASSERT_LT(board.width(), img.width() / 4) << "a small board on a large desk";

    const QRgb copper = TColorToQColor(clLayer_Flash[0]).rgb();
    const QRgb pathTop = TColorToQColor(meridal::ColorByKey("Tool path Top")).rgb();
    const QRgb hole = TColorToQColor(meridal::ColorByKey("Drill")).rgb();
    int copperPixels = 0, pathPixels = 0, holePixels = 0, strays = 0;
    for (int y = 0; y < img.height(); ++y)
        for (int x = 0; x < img.width(); ++x) {
            // Colours are compared exactly, so a blended edge pixel counts as none of the three.
            const QRgb p = img.pixel(x, y);
            const bool mine = p == copper || p == pathTop || p == hole;
            copperPixels += p == copper;
            pathPixels += p == pathTop;
            holePixels += p == hole;
            if (mine && !board.contains(x, y))
                ++strays;
        }
    EXPECT_GT(copperPixels, 0);
    EXPECT_GT(pathPixels, 0);
    EXPECT_GT(holePixels, 0);
    EXPECT_EQ(strays, 0) << "copper, paths and holes stay inside the board's rectangle";
}

// Each traced contour's points, in the order the view draws them.
std::vector<std::vector<int32_t>> TracedPoints(const CNCVector& layer) {
    std::vector<std::vector<int32_t>> out;
    for (int32_t i = 0; i < layer.ArrayPolyAll->count; ++i) {
        POLYLINE_STRUCT c{};
        layer.ArrayPolyAll->GetFromIndex(i, &c);
        // Points holds two integers per point, so a contour of 5 points yields 10 values. They are
        // copied, and the result outlives a later release of the layer's list.
        out.emplace_back(c.Points, c.Points + 2 * c.Count);
    }
    return out;
}

// A further pass keeps no traced contours after its calculation and no layer
// its trace's visited pixels; the view that shows contours traces them
// again, as they were: with the first two tools alike the second pass's
// picture is the first pass's, whose contours stay, and so are the contours
// drawn. A tool changed afterwards recalculates the pass, whose contours are
// drawn again.
TEST_F(DeskBoardTest, FreedPassContoursAreTracedAgainWhenTheViewDrawsThem) {
    meridal::test::SetInsulationTools({8, 8});
    const std::string top = ExampleFile("tiny-top.gtl");
    char drills[kImportDrillFiles][kImportPathSize] = {};
    SPECIAL_OBJECT_OFFSET_STRUCT pos;
    ASSERT_TRUE(ImportGerberCAM350(false, false, top.c_str(), nullptr, nullptr, nullptr, drills,
                                   nullptr, nullptr, nullptr, 0, &pos, 0, nullptr, nullptr));
    CNCObject* c = nullptr;
    for (int32_t i = 0; i < cncObjs_Items; ++i) {
        lpCNCObjs[i]->Calculate();
        // Content is looked at only after Calculate, and the last object of type 2 wins.
        if (lpCNCObjs[i]->Content && lpCNCObjs[i]->Content->ObjectType == 2)
            c = lpCNCObjs[i]->Content;
    }
    WaitMultiThread();
    ASSERT_NE(c, nullptr);
    ASSERT_NE(c->Vector2, nullptr);
    ASSERT_NE(c->Vector3[0], nullptr);
    for (const CNCVector* layer : {c->Vector1, c->Vector2, c->Vector3[0]})
        EXPECT_EQ(layer->VisitedBits, nullptr);
    const auto firstPass = TracedPoints(*c->Vector2);
    // Without this, the later comparison could pass on two empty lists.
    ASSERT_FALSE(firstPass.empty());
    // The flag together with the empty list tells released contours from a trace that found none.
    EXPECT_EQ(c->Vector3[0]->ContoursReleased, 1);
    EXPECT_EQ(c->Vector3[0]->ArrayPolyAll->count, 0);

    form->SetViewDeskPan();
    TFormPaint* s = form->fmPaint;
    // The flags stay in DIS after the call. The deep copy keeps each picture apart from the next
    // paint into the same image.
    const auto paint = [s](int32_t flags) {
        DIS.DisplayFlags = flags;
        s->Invalidate();
        s->UpdateWindow();
        return s->Image.copy();
    };
    constexpr int32_t kShown = 0x12000, kContours = 0x140;
    // The plain view has to be painted first, because drawing the contours clears the released
    // state checked next.
    const QImage plain = paint(kShown);
    EXPECT_EQ(c->Vector3[0]->ContoursReleased, 1) << "traced only when drawn";
    const QImage traced = paint(kShown | kContours);
    EXPECT_EQ(c->Vector3[0]->ContoursReleased, 0);
    EXPECT_EQ(TracedPoints(*c->Vector3[0]), firstPass);
    EXPECT_EQ(c->Vector3[0]->VisitedBits, nullptr);
    EXPECT_NE(traced, plain);
    EXPECT_EQ(paint(kShown | kContours), traced) << "drawn again from the kept list";

    // Only the second tool changes, from 8 to 16, so the first pass must keep its points while the
    // further pass is calculated anew.
    meridal::test::SetInsulationTools({8, 16});
    for (int32_t i = 0; i < cncObjs_Items; ++i)
        lpCNCObjs[i]->Calculate();
    WaitMultiThread();
    // The layer is reached through c again rather than through a kept pointer, since a
    // recalculation may replace it.
    ASSERT_NE(c->Vector3[0], nullptr);
    EXPECT_EQ(c->Vector3[0]->ContoursReleased, 1);
    EXPECT_EQ(TracedPoints(*c->Vector2), firstPass) << "the first pass is kept";
    // The picture is discarded; this paint is needed for its side effect of tracing the released
    // contours again.
    paint(kShown | kContours);
    EXPECT_EQ(c->Vector3[0]->ContoursReleased, 0);
    EXPECT_GT(c->Vector3[0]->ArrayPolyAll->count, 0);
    EXPECT_NE(TracedPoints(*c->Vector3[0]), firstPass) << "the wider tool's picture";
}

} // namespace

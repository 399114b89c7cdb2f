// The desk's paint without a window: layer order and filters, overlays and
// their protocol, the frame buffer and the full-repaint rule, view modes.
#include <gtest/gtest.h>

#include <QImage>
#include <vector>

#include "foundation/ColorMap.h"
#include "mainwindow/draw/BatchDraw.h"
#include "mainwindow/draw/DeskExtents.h"
#include "mainwindow/draw/DeskPaint.h"
#include "mainwindow/draw/DrawInfo.h"
#include "mainwindow/draw/ViewModeLogic.h"
#include "mainwindow/draw/ViewModes.h"
#include "mainwindow/draw/ViewTransform.h"

namespace {

struct FakePlacement {
    DESK_PLACEMENT p;
    uint32_t colour;
};

// Runs the desk's paint code on a placement list held in the fixture. SetUp puts the global view
// state at known values and points the placement hooks at items. A test then adds rectangles,
// paints into an image or calls a filter, and checks pixels, flags or drawOrder. The state lives
// in globals shared by the tests, so each test depends on SetUp running first and on TearDown
// detaching the hooks.
class Desk : public ::testing::Test {
protected:
    void SetUp() override {
        SetDefaultColorMap();
        // The copy must be taken before DIS is cleared, since TearDown puts it back from here.
        saved_ = DIS;
        DIS = {};
        DIS.DPI = 1000;
        DIS.ScreenDPI = 96;
        DIS.DeskWidth = 10;
        DIS.DeskHeight = 8;
        // The size in dots is written out and not computed: 10 inches at 1000 dots an inch are
        // 10000, 8 inches are 8000. A change of DPI above has to be carried over to these two
        // values.
        DIS.DeskWidthPx = 10000;
        DIS.DeskHeightPx = 8000;
        meridal::SetViewZoom(100);
        DIS.DisplayFlags = 0x12000;
        GlobalViewMode = 3;
        active_draw_layer_order = 0;
        StencilMode = 0;
        meridal::ResetOverlays();
        meridal::DeskPaintState() = {};
        meridal::UnInstallDoubleBufferedCanvas();
        auto& h = meridal::DeskPlacementHooks();
        // The whole table is emptied first, so a hook not set below stays unset and is not
        // inherited from an earlier user of the table.
        h = {};
        h.Count = [this] { return static_cast<int32_t>(items.size()); };
        h.Get = [this](int32_t i, DESK_PLACEMENT* out) {
            *out = items[i].p;
            return true;
        };
        // The clip rectangle is ignored and the whole ScreenRect is filled on the current canvas.
        // Every call is logged in drawOrder, so a placement drawn twice shows up there even when
        // the picture looks the same.
        h.Draw = [this](int32_t i, const QRect*) {
            drawOrder.push_back(i);
            const QRect& r = items[i].p.ScreenRect;
            CurrentCanvas()->FillRect(r, items[i].colour);
        };
    }
    // The hooks hold a pointer to this fixture, so they are cleared before it is destroyed.
    void TearDown() override {
        meridal::DeskPlacementHooks() = {};
        meridal::ResetOverlays();
        meridal::DeskPaintState() = {};
        meridal::UnInstallDoubleBufferedCanvas();
        DIS = saved_;
        GlobalViewMode = 3;
        active_draw_layer_order = 0;
    }
    // Appends a placement, so its number is the count of earlier calls. The colour keeps red in
    // its low byte: the default 0x0000FF is red and 0xFF0000 is blue, the reverse of the order in
    // qRgb.
    void Add(int32_t type, int32_t layer, QRect r, uint32_t colour = 0x0000FF,
             bool stencil = false) {
        FakePlacement f;
        f.p.Type = type;
        f.p.Layer = layer;
        f.p.Exists = true;
        f.p.ScreenRect = r;
        f.p.Stencil = stencil;
        f.colour = colour;
        items.push_back(f);
    }
    std::vector<FakePlacement> items;
    std::vector<int32_t> drawOrder;
    DRAW_INFO_STRUCT saved_;
};

TEST_F(Desk, LayerOrderStacksSidesAndTypeSixGoesWithFive) {
    // The first argument is the entry of the layer order, followed by the type and the layer.
    // Entry 5 takes type 6 as well as type 5, entry 10001 takes type 16, and entry 0 refuses type
    // 2 on layer 1.
    EXPECT_TRUE(meridal::PlacementMatchesEntry(5, 6, 0));
    EXPECT_TRUE(meridal::PlacementMatchesEntry(5, 5, 1));
    EXPECT_TRUE(meridal::PlacementMatchesEntry(10001, 16, 0));
    EXPECT_FALSE(meridal::PlacementMatchesEntry(0, 2, 1));
    Add(2, 0, QRect(10, 10, 40, 40), 0x0000FF); // top copper, red
    Add(2, 1, QRect(30, 30, 40, 40), 0xFF0000); // bottom copper, blue
    QImage img(100, 100, QImage::Format_RGB32);
    TCanvas canvas(&img);
    for (int32_t row : {0, 1}) {
        active_draw_layer_order = row;
        // The log starts empty for each row, so two records after the paint mean one drawing per
        // placement and not a sum over both rows.
        drawOrder.clear();
        meridal::FormPaintPaint(img, canvas, img.rect());
        // The squares cover 10 to 49 and 30 to 69 in both directions, so pixel 40, 40 lies in both
        // and shows the one painted last.
        const QRgb overlap = img.pixel(40, 40);
        if (row == 0)
            EXPECT_EQ(overlap, qRgb(255, 0, 0)) << "top over bottom";
        else
            EXPECT_EQ(overlap, qRgb(0, 0, 255)) << "bottom over top";
        EXPECT_EQ(drawOrder.size(), 2u) << "each placement once";
    }
    canvas.SetTarget(nullptr);
}

TEST_F(Desk, FiltersOfViewsAndPrograms) {
    struct Case {
        const char* name;
        bool cnc;
        uint32_t program;
        bool fiducial;
        int32_t type, layer;
        bool stencil;
        bool drawn;
    };
    // GlobalViewMode is still 3 from SetUp, so neither side is hidden and the outcome comes from
    // the program alone. Programs 1 and 2 take the top and the bottom side, 2048 and 4096 the
    // stencils of these sides. A drill on layer 1 passes program 1 only in fiducial mode.
    const Case cases[] = {
        {"program 1 top", true, 1, false, 2, 0, false, true},
        {"program 1 bottom", true, 1, false, 2, 1, false, false},
        {"program 2 bottom", true, 2, false, 2, 1, false, true},
        {"program 2 top", true, 2, false, 2, 0, false, false},
        {"program 2048 top stencil", true, 2048, false, 2, 0, true, true},
        {"program 2048 board", true, 2048, false, 2, 0, false, false},
        {"program 4096 bottom stencil", true, 4096, false, 2, 1, true, true},
        {"program 4096 top stencil", true, 4096, false, 2, 0, true, false},
        {"drill under fiducials", true, 1, true, 3, 1, false, true},
        {"drill without fiducials", true, 1, false, 3, 1, false, false},
    };
    for (const Case& c : cases) {
        DESK_PAINT_STATE s;
        s.CNCMode = c.cnc;
        s.CurrentCNCProcess = c.program;
        s.FiducialMode = c.fiducial;
        DESK_PLACEMENT p;
        p.Type = c.type;
        p.Layer = c.layer;
        p.Stencil = c.stencil;
        // The second argument is the layer order entry being drawn: drills have their own entry 3,
        // while the other types here use their layer number.
        EXPECT_EQ(meridal::PlacementPassesFilter(p, c.type == 3 ? 3 : c.layer, s), c.drawn)
            << c.name;
    }
    // Design mode: a hidden side keeps drills and outlines.
    GlobalViewMode = 1;
    // The drill and the copper lie on the same hidden layer 1, so only the type decides between
    // them.
    DESK_PLACEMENT drill;
    drill.Type = 3;
    drill.Layer = 1;
    EXPECT_TRUE(meridal::PlacementPassesFilter(drill, 3, {}));
    DESK_PLACEMENT copper;
    copper.Type = 2;
    copper.Layer = 1;
    EXPECT_FALSE(meridal::PlacementPassesFilter(copper, 1, {}));
}

TEST_F(Desk, OverlayProtocol) {
    // These count the calls of Draw. Taking an overlay off also goes through Draw, so the counts
    // show removals as well as appearances.
    int measurement = 0, markers = 0;
    meridal::Overlay(ovMouseMeasurement).Draw = [&] { ++measurement; };
    meridal::Overlay(ovMarkers).Draw = [&] { ++markers; };
    meridal::Overlay(ovBorders).Draw = [] {};
    // Showing the borders removes a shown measurement.
    meridal::Overlay(ovMouseMeasurement).Shown = 1;
    // The measurement was marked as shown without being drawn, so the single call counted below is
    // the one that removes it.
    meridal::ShowBorders();
    EXPECT_EQ(meridal::Overlay(ovBorders).Shown, 1);
    EXPECT_EQ(meridal::Overlay(ovMouseMeasurement).Shown, 0);
    EXPECT_EQ(measurement, 1);
    // Suspended overlays stay off; hiding still works.
    meridal::HideInverted();
    // With this switch set, ShowInverted leaves both the borders and the markers off.
    fDisableShowBorders = 1;
    meridal::ShowInverted();
    EXPECT_EQ(meridal::Overlay(ovBorders).Shown, 0);
    EXPECT_EQ(meridal::Overlay(ovMarkers).Shown, 0);
    fDisableShowBorders = 0;
    // Now only the markers are held back. Their counter is still zero at the end, so Draw never
    // ran for them in the whole test.
    fDisableShowMarkers = 1;
    meridal::ShowInverted();
    EXPECT_EQ(meridal::Overlay(ovBorders).Shown, 1);
    EXPECT_EQ(meridal::Overlay(ovMarkers).Shown, 0) << "tacks hidden";
    EXPECT_EQ(markers, 0);
}

// DrawBorders works as a toggle: the first call changes the picture and sets Shown, the second
// gives back the same pixels and clears Shown. This holds only while the picture and the view stay
// unchanged between the two calls.
TEST_F(Desk, BordersInvertAndComeBackByteForByte) {
    meridal::ResetOverlays();
    Desk_Offset_X_Left = 1.5;
    Desk_Offset_X_Right = 0.5;
    meridal::SetViewZoom(100); // 10 dots per pixel
    DIS.ScreenLeft = DIS.ScreenTop = 0;
    QImage img(120, 100, QImage::Format_RGB32);
    img.fill(qRgb(30, 60, 90));
    // A deep copy with its own pixels, so drawing into img cannot alter the reference.
    const QImage before = img.copy();
    TCanvas canvas(&img);
    DIS.Canvas = &canvas;
    StartDraw(false);
    meridal::DrawBorders();
    EndDraw(false);
    canvas.SetTarget(nullptr);
    EXPECT_NE(img, before);
    EXPECT_EQ(meridal::Overlay(ovBorders).Shown, 1);
    canvas.SetTarget(&img);
    meridal::DrawBorders();
    EndDraw(false);
    canvas.SetTarget(nullptr);
    EXPECT_EQ(img, before);
    EXPECT_EQ(meridal::Overlay(ovBorders).Shown, 0);
    // The global must not keep the address of a local canvas that is about to go out of scope.
    DIS.Canvas = nullptr;
}

TEST_F(Desk, FullRepaintRuleAndFrameBuffer) {
    Add(2, 0, QRect(10, 10, 20, 20));
    Add(2, 0, QRect(200, 200, 20, 20));
    // The placements cover 10 to 29 and 200 to 219. The area 100 to 109 touches neither, while 25
    // to 34 cuts into the first.
    EXPECT_FALSE(meridal::IsNeedFullRepaint(QRect(100, 100, 10, 10)));
    EXPECT_TRUE(meridal::IsNeedFullRepaint(QRect(25, 25, 10, 10)));
    // A placement's own rectangle does not count as an overlap, otherwise the answer would be true
    // for each of them.
    EXPECT_FALSE(meridal::IsNeedFullRepaintPlacement(0)) << "touches no other placement";
    ASSERT_TRUE(meridal::InstallDoubleBufferedCanvas(800, 600));
    // The same area needed no full repaint above; the installed frame buffer alone changes the
    // answer.
    EXPECT_TRUE(meridal::IsNeedFullRepaint(QRect(100, 100, 10, 10))) << "every repaint is full";
    // A second install reports success but leaves the size alone.
    ASSERT_TRUE(meridal::InstallDoubleBufferedCanvas(1600, 1200));
    EXPECT_EQ(FrameBuffer.Width, 800) << "installed twice keeps the first";
    // Width and height grow separately: 400 is below 800 and changes nothing, 900 is above 600 and
    // is taken.
    meridal::UpdateDoubleBufferedBitmap(400, 900);
    EXPECT_EQ(FrameBuffer.Width, 800) << "never shrinks";
    EXPECT_EQ(FrameBuffer.Height, 900);
    meridal::UnInstallDoubleBufferedCanvas();
    EXPECT_FALSE(FrameBuffer.Installed);
}

TEST_F(Desk, ViewModeButtonsAndCombos) {
    const DRAW_MODE_BUTTON* b24 = meridal::FindDrawModeButton("TntSpeedButtonDrawMode24");
    ASSERT_NE(b24, nullptr);
    // The result tells whether the click changed the mode, so repeating it gives false.
    EXPECT_TRUE(meridal::DrawModeButtonClick(*b24));
    EXPECT_FALSE(meridal::DrawModeButtonClick(*b24)) << "the same button twice";
    const DRAW_MODE_BUTTON* b184 = meridal::FindDrawModeButton("TntSpeedButtonDrawMode184");
    // Under the mask these flags read 0x1A010, which is already this button's mode, so the click
    // reports no change.
    DIS.DisplayFlags = 0x1A010 | 0x800; // 0x800 lies outside the 0x1A210 mask
    EXPECT_FALSE(meridal::DrawModeButtonClick(*b184));
    // Bit 0x200 lies inside the mask, so the flags now differ from the button's mode and the click
    // counts.
    DIS.DisplayFlags = 0x1A210;
    EXPECT_TRUE(meridal::DrawModeButtonClick(*b184));
    const DRAW_MODE_BUTTON* t29 = meridal::FindDrawModeButton("TntSpeedButtonDrawMode29");
    EXPECT_TRUE(meridal::DrawModeButtonClick(*t29));
    EXPECT_EQ(DIS.DisplayFlags, 0x1A000);

    // The first matching button in the fixed order wins.
    EXPECT_EQ(meridal::ComboBoxView1FindIndex([](const char* n) {
                  return std::string(n) == "TntSpeedButton82" ||
                         std::string(n) == "TntSpeedButtonDrawMode24";
              }),
              3);
    // The search keeps its result between calls, so this check depends on the one before it.
    EXPECT_EQ(meridal::ComboBoxView1FindIndex([](const char*) { return false; }), 3)
        << "the last index found";

    // Side buttons: switching the top off while the bottom is hidden shows the bottom.
    GlobalViewMode = 1;
    // Value 1 shows the top only, 2 the bottom only and 3 both. Taking the top away from 1 would
    // leave an empty view, so the other side comes on.
    meridal::ViewSideClick(true);
    EXPECT_EQ(GlobalViewMode, 2);

    // Item 1 in a copper view leaves it, both sides, bottom over top.
    ASSERT_TRUE(meridal::CopperViewClick(0));
    EXPECT_EQ(DIS.DisplayFlags, kCopperViewTop);
    EXPECT_FALSE(meridal::CopperViewClick(0));
    EXPECT_EQ(meridal::ComboBoxView2FindIndex(), 4);
    // Passed by address: the call clears it when it leaves the copper view. The repeated call
    // further down therefore finds nothing to change.
    bool copper = true;
    EXPECT_TRUE(meridal::ComboBoxView2Change(1, false, &copper));
    EXPECT_FALSE(copper);
    EXPECT_EQ(DIS.DisplayFlags & 0x1C0000, 0);
    EXPECT_EQ(GlobalViewMode, 3);
    EXPECT_EQ(active_draw_layer_order, 1);
    EXPECT_EQ(current_draw_mode, 1);
    EXPECT_FALSE(meridal::ComboBoxView2Change(1, false, &copper)) << "already so";

    // The top copper view hides bottom copper and keeps the bottom drill.
    meridal::CopperViewClick(0);
    DESK_PLACEMENT bottomCopper;
    bottomCopper.Type = 2;
    bottomCopper.Layer = 1;
    // Copied before the type is changed, so the drill keeps the copper's layer and the two differ
    // only in type.
    DESK_PLACEMENT bottomDrill = bottomCopper;
    bottomDrill.Type = 3;
    EXPECT_FALSE(meridal::IsObjectVisible(bottomCopper, true));
    EXPECT_TRUE(meridal::IsObjectVisible(bottomDrill, false));
    // Both sides are on in GlobalViewMode since the combo change above, so the bottom copper is
    // visible again once the copper view is left.
    EXPECT_TRUE(meridal::DisableCopperViewMode());
    EXPECT_TRUE(meridal::IsObjectVisible(bottomCopper, false));
}

} // namespace

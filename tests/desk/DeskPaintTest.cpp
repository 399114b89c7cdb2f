// The desk's paint without a window: layer order and filters, overlays and
// their protocol, the frame buffer and the full-repaint rule, view modes.
#include <gtest/gtest.h>

#include <QImage>
#include <QPainter>
#include <climits>
#include <string>
#include <vector>

#include "foundation/ColorMap.h"
#include "desk/BatchDraw.h"
#include "desk/DeskExtents.h"
#include "desk/DeskPaint.h"
#include "desk/DrawInfo.h"
#include "desk/Panorama.h"
#include "desk/StencilModes.h"
#include "desk/ViewModeLogic.h"
#include "desk/ViewModes.h"
#include "desk/ViewTransform.h"

namespace {

struct FakePlacement {
    DESK_PLACEMENT p;
    uint32_t colour;
};

class Desk : public ::testing::Test {
protected:
    void SetUp() override {
        SetDefaultColorMap();
        saved_ = DIS;
        DIS = {};
        DIS.DPI = 1000;
        DIS.ScreenDPI = 96;
        DIS.DeskWidth = 10;
        DIS.DeskHeight = 8;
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
        h = {};
        h.Count = [this] { return static_cast<int32_t>(items.size()); };
        h.Get = [this](int32_t i, DESK_PLACEMENT* out) {
            *out = items[i].p;
            return true;
        };
        h.Draw = [this](int32_t i, const QRect*) {
            drawOrder.push_back(i);
            const QRect& r = items[i].p.ScreenRect;
            CurrentCanvas()->FillRect(r, items[i].colour);
        };
    }
    void TearDown() override {
        meridal::DeskCNCViews() = {};
        meridal::DeskPlacementHooks() = {};
        meridal::ResetOverlays();
        meridal::DeskPaintState() = {};
        meridal::UnInstallDoubleBufferedCanvas();
        DIS = saved_;
        GlobalViewMode = 3;
        active_draw_layer_order = 0;
    }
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
        drawOrder.clear();
        meridal::FormPaintPaint(img, canvas, img.rect());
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
        EXPECT_EQ(meridal::PlacementPassesFilter(p, c.type == 3 ? 3 : c.layer, s), c.drawn)
            << c.name;
    }
    // Design mode: a hidden side keeps drills and outlines.
    GlobalViewMode = 1;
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
    int measurement = 0, markers = 0;
    meridal::Overlay(ovMouseMeasurement).Draw = [&] { ++measurement; };
    meridal::Overlay(ovMarkers).Draw = [&] { ++markers; };
    meridal::Overlay(ovBorders).Draw = [] {};
    // Showing the borders removes a shown measurement.
    meridal::Overlay(ovMouseMeasurement).Shown = 1;
    meridal::ShowBorders();
    EXPECT_EQ(meridal::Overlay(ovBorders).Shown, 1);
    EXPECT_EQ(meridal::Overlay(ovMouseMeasurement).Shown, 0);
    EXPECT_EQ(measurement, 1);
    // Suspended overlays stay off; hiding still works.
    meridal::HideInverted();
    fDisableShowBorders = 1;
    meridal::ShowInverted();
    EXPECT_EQ(meridal::Overlay(ovBorders).Shown, 0);
    EXPECT_EQ(meridal::Overlay(ovMarkers).Shown, 0);
    fDisableShowBorders = 0;
    fDisableShowMarkers = 1;
    meridal::ShowInverted();
    EXPECT_EQ(meridal::Overlay(ovBorders).Shown, 1);
    EXPECT_EQ(meridal::Overlay(ovMarkers).Shown, 0) << "tacks hidden";
    EXPECT_EQ(markers, 0);
}

TEST_F(Desk, BordersInvertAndComeBackByteForByte) {
    meridal::ResetOverlays();
    Desk_Offset_X_Left = 1.5;
    Desk_Offset_X_Right = 0.5;
    meridal::SetViewZoom(100); // 10 dots per pixel
    DIS.ScreenLeft = DIS.ScreenTop = 0;
    QImage img(120, 100, QImage::Format_RGB32);
    img.fill(qRgb(30, 60, 90));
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
    DIS.Canvas = nullptr;
}

TEST_F(Desk, FullRepaintRuleAndFrameBuffer) {
    Add(2, 0, QRect(10, 10, 20, 20));
    Add(2, 0, QRect(200, 200, 20, 20));
    EXPECT_FALSE(meridal::IsNeedFullRepaint(QRect(100, 100, 10, 10)));
    EXPECT_TRUE(meridal::IsNeedFullRepaint(QRect(25, 25, 10, 10)));
    EXPECT_FALSE(meridal::IsNeedFullRepaintPlacement(0)) << "touches no other placement";
    ASSERT_TRUE(meridal::InstallDoubleBufferedCanvas(800, 600));
    EXPECT_TRUE(meridal::IsNeedFullRepaint(QRect(100, 100, 10, 10))) << "every repaint is full";
    ASSERT_TRUE(meridal::InstallDoubleBufferedCanvas(1600, 1200));
    EXPECT_EQ(FrameBuffer.Width, 800) << "installed twice keeps the first";
    meridal::UpdateDoubleBufferedBitmap(400, 900);
    EXPECT_EQ(FrameBuffer.Width, 800) << "never shrinks";
    EXPECT_EQ(FrameBuffer.Height, 900);
    meridal::UnInstallDoubleBufferedCanvas();
    EXPECT_FALSE(FrameBuffer.Installed);
}

TEST_F(Desk, ViewModeButtonsAndCombos) {
    const DRAW_MODE_BUTTON* b24 = meridal::FindDrawModeButton("TntSpeedButtonDrawMode24");
    ASSERT_NE(b24, nullptr);
    EXPECT_TRUE(meridal::DrawModeButtonClick(*b24));
    EXPECT_FALSE(meridal::DrawModeButtonClick(*b24)) << "the same button twice";
    const DRAW_MODE_BUTTON* b184 = meridal::FindDrawModeButton("TntSpeedButtonDrawMode184");
    DIS.DisplayFlags = 0x1A010 | 0x800; // 0x800 lies outside the 0x1A210 mask
    EXPECT_FALSE(meridal::DrawModeButtonClick(*b184));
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
    EXPECT_EQ(meridal::ComboBoxView1FindIndex([](const char*) { return false; }), 3)
        << "the last index found";

    // Side buttons: switching the top off while the bottom is hidden shows the bottom.
    GlobalViewMode = 1;
    meridal::ViewSideClick(true);
    EXPECT_EQ(GlobalViewMode, 2);

    // Item 1 in a copper view leaves it, both sides, bottom over top.
    ASSERT_TRUE(meridal::CopperViewClick(0));
    EXPECT_EQ(DIS.DisplayFlags, kCopperViewTop);
    EXPECT_FALSE(meridal::CopperViewClick(0));
    EXPECT_EQ(meridal::ComboBoxView2FindIndex(), 4);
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
    DESK_PLACEMENT bottomDrill = bottomCopper;
    bottomDrill.Type = 3;
    EXPECT_FALSE(meridal::IsObjectVisible(bottomCopper, true));
    EXPECT_TRUE(meridal::IsObjectVisible(bottomDrill, false));
    EXPECT_TRUE(meridal::DisableCopperViewMode());
    EXPECT_TRUE(meridal::IsObjectVisible(bottomCopper, false));
}

} // namespace

namespace {

// The CNC views follow the placements: the guide only in CNC mode, the
// program views in CNC mode or with the raw Gerber view, "Draw all" before
// "Draw to cursor", then processed records, fiducial axes and the trail.
TEST_F(Desk, CNCViewsDrawAsTheirButtonsAsk) {
    Add(2, 0, QRect(10, 10, 20, 20));
    std::vector<std::string> calls;
    auto& v = meridal::DeskCNCViews();
    v.DrawCutDrillHelper = [&] { calls.push_back("helper"); };
    v.Draw_GCodeRun = [&](int32_t from, int32_t to, int32_t mode) {
        calls.push_back("run " + std::to_string(from) + " " +
                        (to == INT32_MAX ? std::string("end") : std::to_string(to)) + " " +
                        std::to_string(mode));
    };
    v.DrawProcessedGCodes = [&](int32_t mode) {
        calls.push_back("processed " + std::to_string(mode));
        return 41;
    };
    v.DrawFiducialAxes = [&] { calls.push_back("axes"); };
    v.DrawPixel3D = [&] { calls.push_back("trail"); };
    v.MemoG_EndLine = 7;
    struct Case {
        bool cnc, rawGerber, helper, all, toCursor, processed;
        std::vector<std::string> expected;
    };
    const std::vector<Case> cases = {
        {false, false, true, true, true, true, {}},
        {false, true, true, false, true, false, {"run 0 7 1", "axes", "trail"}},
        {true, false, false, true, true, false, {"run 0 end 1", "axes", "trail"}},
        {true, false, true, false, false, true, {"helper", "processed 2", "axes", "trail"}},
    };
    QImage img(100, 100, QImage::Format_RGB32);
    TCanvas canvas(&img);
    for (const Case& c : cases) {
        calls.clear();
        auto& s = meridal::DeskPaintState();
        s.CNCMode = c.cnc;
        s.DrawRawGerberDown = c.rawGerber;
        v.CutDrillHelper = c.helper;
        v.DrawAll = c.all;
        v.DrawToCursor = c.toCursor;
        v.DrawProcessed = c.processed;
        meridal::FormPaintPaint(img, canvas, img.rect());
        EXPECT_EQ(calls, c.expected) << c.cnc << c.rawGerber;
    }
    EXPECT_EQ(v.LastDrawProcessedGCodes_Index, 41);
    canvas.SetTarget(nullptr);
}

// Thumbnails at their place in the box, their key colour left out, and the
// red frame of the visible part.
TEST_F(Desk, PanoramaShowsThumbnailsAndTheViewFrame) {
    // 10 x 8 inch desk at zoom 100: 100 x 80 pixels, all visible.
    ASSERT_EQ(DIS.DeskWidthScreen, 100);
    ASSERT_EQ(DIS.DeskHeightScreen, 80);
    Add(2, 0, QRect(20, 20, 40, 20));
    Add(2, 0, QRect(70, 50, 20, 20));
    items[1].p.Angle = 0.5;
    Add(2, 0, QRect(0, 0, 100, 80));
    items[2].p.Visible = false;
    QImage thumb(8, 8, QImage::Format_RGB32);
    thumb.fill(Qt::black);
    QPainter(&thumb).fillRect(2, 2, 4, 4, Qt::green);
    QImage white(8, 8, QImage::Format_RGB32);
    white.fill(Qt::white);
    QPainter(&white).fillRect(2, 2, 4, 4, Qt::green);
    meridal::DeskPlacementHooks().Thumbnail = [&](int32_t i) -> const QImage* {
        return i == 0 ? &thumb : &white;
    };
    meridal::SetScreenPos(0, 0, 50, 40); // the surface shows the upper-left quarter
    QImage box(200, 160, QImage::Format_RGB32);
    const uint32_t background = 0x404040;
    meridal::PaintPanorama(box, 50, 40, background);
    const QRgb bg = TColorToQColor(background).rgb();
    const QRgb green = QColor(Qt::green).rgb();
    // Thumbnail 0 covers (40, 40)-(120, 80) of the box: green in its middle,
    // its black border keyed out.
    EXPECT_EQ(box.pixel(80, 60), green);
    EXPECT_EQ(box.pixel(45, 43), bg);
    // The rotated one keeps green, and its white is keyed out.
    EXPECT_EQ(box.pixel(160, 120), green);
    EXPECT_EQ(box.pixel(141, 101), bg);
    // The hidden placement draws nothing; the red frame bounds the visible quarter.
    EXPECT_EQ(box.pixel(20, 100), bg);
    EXPECT_EQ(box.pixel(99, 40), QColor(Qt::red).rgb());
    EXPECT_EQ(box.pixel(50, 79), QColor(Qt::red).rgb());
    EXPECT_EQ(box.pixel(0, 150), QColor(Qt::white).rgb()) << "the box's frame";
}

// Painted again and again as the view scrolls, the panorama still follows
// every change of what it shows: the view, a thumbnail's pixels changed in
// place, a placement moved, turned or hidden, and the box's size.
TEST_F(Desk, PanoramaFollowsEveryChangeBetweenPaints) {
    Add(2, 0, QRect(20, 20, 40, 20));
    QImage thumb(8, 8, QImage::Format_RGB32);
    thumb.fill(Qt::green);
    meridal::DeskPlacementHooks().Thumbnail = [&](int32_t) -> const QImage* { return &thumb; };
    const uint32_t background = 0x404040;
    const QRgb bg = TColorToQColor(background).rgb();
    const QRgb red = QColor(Qt::red).rgb();
    auto paint = [&](int w = 200, int h = 160) {
        QImage box(w, h, QImage::Format_RGB32);
        box.fill(Qt::black);
        meridal::PaintPanorama(box, 50, 40, background);
        return box;
    };
    meridal::SetScreenPos(0, 0, 50, 40);
    const QImage first = paint();
    EXPECT_EQ(first.pixel(80, 60), QColor(Qt::green).rgb());
    EXPECT_EQ(paint(), first) << "the same view paints the same picture";

    EXPECT_EQ(first.pixel(99, 20), red);
    meridal::SetScreenPos(-50, -40, 50, 40); // the lower-right quarter
    items[0].p.ScreenRect.translate(-50, -40); // surface pixels follow the view
    QImage box = paint();
    EXPECT_EQ(box.pixel(100, 120), red) << "the frame moved";
    EXPECT_EQ(box.pixel(99, 20), bg) << "and left nothing behind";
    EXPECT_EQ(box.pixel(80, 60), QColor(Qt::green).rgb()) << "the thumbnail stays";

    QPainter(&thumb).fillRect(thumb.rect(), Qt::blue);
    EXPECT_EQ(paint().pixel(80, 60), QColor(Qt::blue).rgb()) << "pixels changed in place";

    items[0].p.ScreenRect.translate(30, 0);
    box = paint();
    EXPECT_EQ(box.pixel(80, 60), bg);
    EXPECT_EQ(box.pixel(140, 60), QColor(Qt::blue).rgb()) << "the placement moved";

    items[0].p.Angle = 0.5;
    EXPECT_NE(paint(), box) << "the placement turned";

    items[0].p.Visible = false;
    EXPECT_EQ(paint().pixel(140, 60), bg) << "the placement hidden";

    const QImage wide = paint(300, 240);
    EXPECT_EQ(wide.pixel(0, 230), QColor(Qt::white).rgb()) << "the box's frame at its new size";
    EXPECT_EQ(wide.pixel(299, 60), QColor(Qt::white).rgb());
}

TEST_F(Desk, StencilModesShowOneKindAndFallBack) {
    Add(2, 0, QRect(0, 0, 5, 5));                 // board
    Add(2, 0, QRect(0, 0, 5, 5), 0x0000FF, true); // top stencil
    Add(3, 1, QRect(0, 0, 5, 5));                 // board drill
    meridal::DeskPlacementHooks().SetVisible = [this](int32_t i, bool on) {
        items[i].p.Visible = on;
    };
    auto visible = [this] {
        std::string v;
        for (const auto& f : items)
            v += f.p.Visible ? '1' : '0';
        return v;
    };
    GlobalViewMode = 1;
    EXPECT_TRUE(meridal::SetStencilMode(1));
    EXPECT_EQ(StencilMode, 1);
    EXPECT_EQ(GlobalViewMode, 3);
    EXPECT_EQ(visible(), "010");
    STENCIL_BUTTON_STATES b = meridal::UpdateStencilButtonModes(false);
    EXPECT_EQ(b.Down, 1);
    EXPECT_TRUE(b.PCBEnabled && b.TopEnabled && !b.BottomEnabled && b.Show);
    // No bottom stencil: the board comes back.
    EXPECT_TRUE(meridal::SetStencilMode(2));
    EXPECT_EQ(StencilMode, 0);
    EXPECT_EQ(visible(), "101");
    EXPECT_FALSE(meridal::SetStencilMode(0)) << "nothing changes the second time";
    b = meridal::UpdateStencilButtonModes(false);
    EXPECT_EQ(b.Down, 0);
    // Only stencils: a board request falls back to the side that has them.
    items.erase(items.begin());
    items.pop_back();
    items[0].p.Layer = 1;
    items[0].p.Visible = false;
    EXPECT_TRUE(meridal::SetStencilMode(0));
    EXPECT_EQ(StencilMode, 2);
    EXPECT_EQ(visible(), "1");
    EXPECT_FALSE(meridal::UpdateStencilButtonModes(false).PCBEnabled);
}

} // namespace

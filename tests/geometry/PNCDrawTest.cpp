// A polyline drawing on the view: pen colours and widths by mode and view,
// closing, mirrored text, and the pixels on a real image.
#include <gtest/gtest.h>

#include <QImage>
#include <memory>
#include <string>

#include "foundation/ColorMap.h"
#include "foundation/Tarray.h"
#include "geometry/CNCVector.h"
#include "geometry/PNCClass.h"
#include "desk/BatchDraw.h"
#include "settings/SettingsGlobals.h"

namespace {

// A picture-only layer holding the drawing of text, 1000 dots per inch, drawn
// 1:1 at the screen origin.
std::unique_ptr<CNCVector> Drawing(const std::string& text, double toolWidth = 4) {
    auto layer =
        std::make_unique<CNCVector>(0, 0, 0, nullptr, 0, 0, nullptr, "art.pnc", nullptr, nullptr);
    layer->PNCClass = new TPNCClass("art.pnc");
    // The text is loaded but not joined, so the strokes are drawn as they were read. EXPECT is
    // used because ASSERT returns without a value, which this function cannot do.
    EXPECT_TRUE(layer->PNCClass->LoadFromMemory(text.c_str(), static_cast<uint32_t>(text.size())));
    DRAW_INFO_STRUCT view;
    view.DPI = 1000;
    // At zoom 1 and 1000 dots per inch a coordinate of 0.01 becomes 10 pixels, which the expected
    // points below rely on.
    view.PenScale = view.ZoomX = view.ZoomY = 1;
    view.ToolWidth = toolWidth;
    layer->SetDIS(&view, 0);
    layer->ScreenOriginX = layer->ScreenOriginY = 0;
    layer->ScreenLayerX = layer->ScreenLayerY = 0;
    return layer;
}

class PNCDraw : public ::testing::Test {
protected:
    // DIS is global, so it is emptied before the canvas is put in. The list is cleared last, so
    // whatever StartDraw recorded is not counted as part of a drawing.
    void SetUp() override {
        SetDefaultColorMap();
        DIS = {};
        DIS.Canvas = &canvas;
        meridal::LayerDrawHooks() = {};
        StartDraw(false);
        canvas.Recorded.clear();
    }
    // The canvas is a member of the fixture and ends with it, so the global must not keep pointing
    // at it.
    void TearDown() override { DIS = {}; }
    std::vector<DRAWN_POLYLINE> Draw(CNCVector& l, bool toolMode, int32_t flags) {
        canvas.Recorded.clear();
        // The flags go into the layer's own view settings, not into the global DIS.
        l.DIS.DisplayFlags = flags;
        StartDraw(false);
        l.DrawPNCClassContours(toolMode);
        EndDraw(false);
        return canvas.Recorded;
    }
    TCanvas canvas; // recording
};

// In tool mode the width 3.6 is drawn as 4, or as 0 under flag 0x4000; outlines always have width
// 0 here. Open and closed outlines differ in colour, except under 0x40000, where the expected
// colour is the same as for the tool.
TEST_F(PNCDraw, PenByModeAndView) {
    const uint32_t first = meridal::ColorByKey("Tool path Top");
    const uint32_t second = meridal::ColorByKey("Tool path Bottom");
    const uint32_t third = meridal::ColorByKey("Tool path 4");
    const uint32_t fourth = meridal::ColorByKey("Tool path 5");
    struct Case {
        const char* name;
        bool toolMode;
        int32_t flags;
        bool mirrored;
        bool closed;
        uint32_t colour;
        int32_t width;
    } cases[] = {
        {"tool", true, 0, false, false, first, 4},
        {"tool mirrored view", true, 0, true, false, second, 4},
        {"tool copper view", true, 0x40000, false, false, 0x008080, 4},
        {"tool desktop", true, 0x1000, false, false, color_map[0].color, 4},
        {"tool thin", true, 0x4000, false, false, first, 0},
        {"outline open", false, 0, false, false, fourth, 0},
        {"outline closed", false, 0, false, true, third, 0},
        {"outline all open", false, 0xB000, false, false, second, 0},
        {"outline all closed", false, 0xB000, false, true, first, 0},
        {"outline copper view", false, 0x40000, false, true, 0x008080, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto l = Drawing("U\nX0.01Y-0.01\nX0.05Y-0.01\nX0.05Y-0.03\n", 3.6);
        l->Mirror = c.mirrored ? 1 : 0;
        if (c.closed) {
            POLYLINE_PNCCLASS_STRUCT r{};
            l->PNCClass->ArrayPolylines->GetFromIndex(0, &r);
            // The three points do not return to their start, so the record is marked closed by
            // hand and written back to the list.
            r.Closed = 1;
            l->PNCClass->ArrayPolylines->SetFromIndex(0, &r);
        }
        const auto d = Draw(*l, c.toolMode, c.flags);
        ASSERT_EQ(d.size(), 1u);
        EXPECT_EQ(d[0].Color, c.colour);
        EXPECT_EQ(d[0].Width, c.width);
        // Three points, and the way back to the first when closed.
        EXPECT_EQ(d[0].Points.size(), c.closed ? 4u : 3u);
    }
}

TEST_F(PNCDraw, TextIsMirroredAboutItsOwnCentreLine) {
    // Stored Y from 0.01 to 0.03: on the mirrored view 0.01 becomes 0.03.
    auto l = Drawing("U\nX0.01Y-0.01\nX0.05Y-0.03\n#Text=0041\n");
    l->Mirror = 1;
    // Screen Y is counted down from 100. The centre line of the text lies at 0.02, so 0.01 moves
    // to 0.03, which is 30 dots up and pixel row 70; X stays at 10.
    l->ScreenLayerYUp = 100;
    auto d = Draw(*l, true, 0);
    ASSERT_EQ(d.size(), 1u);
    EXPECT_EQ(d[0].Points[0].x, 10);
    EXPECT_EQ(d[0].Points[0].y, 100 - 30);
    EXPECT_EQ(d[0].Points[1].y, 100 - 10);
    // Without text the drawing is not mirrored about itself.
    auto plain = Drawing("U\nX0.01Y-0.01\nX0.05Y-0.03\n");
    plain->Mirror = 1;
    plain->ScreenLayerYUp = 100;
    d = Draw(*plain, true, 0);
    ASSERT_EQ(d.size(), 1u);
    EXPECT_EQ(d[0].Points[0].y, 100 - 10);
}

TEST_F(PNCDraw, ToolWidthTrackOnAnImage) {
    QImage img(100, 100, QImage::Format_RGB32);
    img.fill(0xFF000000);
    TCanvas c(&img);
    DIS.Canvas = &c;
    auto l = Drawing("U\nX0.02Y-0.05\nX0.08Y-0.05\n", 6);
    // SetUp started drawing on the recording canvas, so drawing is started again now that DIS
    // points to the canvas over the image.
    StartDraw(false);
    l->DrawPNCClassContours(true);
    EndDraw(false);
    // The canvas lets go of the image before the pixels are read.
    c.SetTarget(nullptr);
    const QRgb track = TColorToQColor(meridal::ColorByKey("Tool path Top")).rgb();
    // The track is 6 wide about row 50, so it covers roughly rows 47 to 53: row 52 is inside and
    // row 56 outside. It starts at column 20, so column 10 stays background.
    EXPECT_EQ(img.pixel(50, 50), track);
    EXPECT_EQ(img.pixel(50, 52), track);
    EXPECT_NE(img.pixel(50, 56), track);
    EXPECT_NE(img.pixel(10, 50), track);
}

} // namespace

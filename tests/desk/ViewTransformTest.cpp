// The view transform: zoom and percent, the zoom text and buttons, fitting,
// the surface layout and scroll limits, and the coordinate conversions.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "desk/DeskExtents.h"
#include "desk/DrawInfo.h"
#include "desk/ViewTransform.h"

namespace {

class View : public ::testing::Test {
protected:
    void SetUp() override {
        saved_ = DIS;
        DIS = {};
        DIS.DPI = 1000;
        DIS.ScreenDPI = 96;
        DIS.DeskWidth = 20;
        DIS.DeskHeight = 10;
        DIS.DeskWidthPx = 20000;
        DIS.DeskHeightPx = 10000;
        DIS.DeskHeightSteps = 100000;
        MaxZoomIndex = kZoomFactors - 1;
    }
    void TearDown() override { DIS = saved_; }
    DRAW_INFO_STRUCT saved_;
};

TEST_F(View, PercentsTextsAndButtons) {
    EXPECT_NEAR(meridal::ZoomOfPercent(100), 10.4167, 1e-4);
    EXPECT_NEAR(meridal::ZoomOfPercent(1000), 1.0417, 1e-4);
    ASSERT_TRUE(meridal::SetViewZoom(meridal::ZoomOfPercent(250)));
    EXPECT_NEAR(meridal::PercentOfZoom(), 250, 1e-9);
    EXPECT_FALSE(meridal::SetViewZoom(0));
    EXPECT_FALSE(meridal::SetViewZoom(std::nan("")));

    struct Text {
        const char* text;
        double percent;
    };
    for (const Text& t : {Text{"5", 12}, Text{"25000", 20000}, Text{"abc", 12}, Text{"  150%", 150},
                          Text{"", 12}, Text{"1e400", 12}})
        EXPECT_EQ(meridal::ClampedZoomText(t.text), t.percent) << t.text;

    EXPECT_EQ(meridal::NextZoomPercent(100, true), 150);
    EXPECT_EQ(meridal::NextZoomPercent(100, false), 75);
    EXPECT_EQ(meridal::NextZoomPercent(42, true), 50);
    EXPECT_EQ(meridal::NextZoomPercent(20000, true), 0) << "plus at the top changes nothing";
    EXPECT_EQ(meridal::NextZoomPercent(12, false), 0) << "minus at the bottom changes nothing";
    EXPECT_FALSE(meridal::ZoomPlusEnabled(20000));
    EXPECT_FALSE(meridal::ZoomMinusEnabled(12));
    EXPECT_TRUE(meridal::ZoomPlusEnabled(12000));
    char text[32];
    meridal::FormatZoom(41.67, text, sizeof text);
    EXPECT_STREQ(text, "   42%");
}

TEST_F(View, FitGives42PercentForTwentyByTenInches) {
    EXPECT_NEAR(meridal::FitZoomPercent(800, 800, 0), 41.67, 0.01);
    EXPECT_NEAR(meridal::FitZoomPercent(800, 800, 2), 83.33, 0.01);
    EXPECT_EQ(meridal::FitZoomPercent(0, 800, 0), 0);
}

TEST_F(View, SmallDeskIsCentredWithoutBars) {
    meridal::SetViewZoom(meridal::ZoomOfPercent(12)); // 20 in -> 230 px
    const auto l = meridal::LayoutSurface(800, 600, 16, 16);
    EXPECT_FALSE(l.horzBar);
    EXPECT_FALSE(l.vertBar);
    EXPECT_EQ(l.screenX, 0);
    EXPECT_EQ(l.screenY, 0);
    EXPECT_EQ(l.width, DIS.DeskWidthScreen);
    EXPECT_EQ(l.left, (800 - l.width) / 2);
    EXPECT_EQ(l.top, (600 - l.height) / 2);
}

TEST_F(View, ZoomKeepsTheCentreAndClampsAtEdges) {
    meridal::SetViewZoom(meridal::ZoomOfPercent(100));
    auto l = meridal::LayoutSurface(800, 600, 16, 16);
    EXPECT_TRUE(l.horzBar);
    EXPECT_TRUE(l.vertBar);
    meridal::SetScreenPos(-600, -200, l.width, l.height);
    const double cx = DIS.CentreX, cy = DIS.CentreY;
    meridal::SetViewZoom(meridal::ZoomOfPercent(300));
    l = meridal::LayoutSurface(800, 600, 16, 16);
    EXPECT_NEAR(DIS.CentreX, cx, DIS.Zoom);
    EXPECT_NEAR(DIS.CentreY, cy, DIS.Zoom);
    // At the right edge no empty space shows beyond the desk.
    meridal::SetScreenPos(-(DIS.DeskWidthScreen - l.width), 0, l.width, l.height);
    meridal::SetViewZoom(meridal::ZoomOfPercent(150));
    l = meridal::LayoutSurface(800, 600, 16, 16);
    EXPECT_EQ(-l.screenX, DIS.DeskWidthScreen - l.width);
    EXPECT_TRUE(l.originClamped);
    EXPECT_EQ(l.horzMax, DIS.DeskWidthScreen - l.width);
}

TEST_F(View, MachineCoordinatesRoundTrip) {
    meridal::SetViewZoom(1.0);
    DIS.ScreenLeft = DIS.ScreenTop = 0;
    double x = 0, y = 0;
    const int32_t bottom = static_cast<int32_t>(DIS.DeskHeight * 1000 + DIS.ScrollY);
    Screen2RealCoorCNC(0, bottom, x, y);
    EXPECT_DOUBLE_EQ(y, 0.0) << "machine Y 0 at the desk's bottom";
    for (int32_t sy : {3, 77, 1234, 5001}) {
        Screen2RealCoorCNC(10, sy, x, y);
        EXPECT_DOUBLE_EQ(y * 10000, std::round(y * 10000)) << "whole steps";
    }
    for (int percent : {12, 100, 333, 1000}) {
        meridal::SetViewZoom(meridal::ZoomOfPercent(percent));
        DIS.ScreenLeft = -37;
        DIS.ScreenTop = -19;
        for (int32_t s : {5, 250, 799}) {
            Screen2RealCoorCNC(s, s + 11, x, y);
            int32_t bx = 0, by = 0;
            Machine2ScreenCoord(x, y, bx, by);
            EXPECT_LE(std::abs(bx - s), 1) << percent;
            EXPECT_LE(std::abs(by - (s + 11)), 1) << percent;
        }
    }
}

TEST_F(View, ScrollBarsAndKeys) {
    meridal::SCROLL_BAR_PARAMS bar;
    bar.page = 500;
    meridal::SetScrollBarParams(bar, 40, 0, 5000);
    EXPECT_EQ(meridal::ArrowKeyScroll(bar, true), -1) << "40 - 32 < 63";
    EXPECT_EQ(meridal::ArrowKeyScroll(bar, false), 72);
    EXPECT_EQ(bar.smallStep, 16);
    meridal::SetScrollBarParams(bar, 4950, 0, 5000);
    EXPECT_EQ(meridal::ArrowKeyScroll(bar, false), -1);
    meridal::SetScrollBarParams(bar, 0, 0, -5);
    EXPECT_EQ(bar.max, 1);
    EXPECT_EQ(bar.smallStep, 1);
    // A drag pans inside the desk only.
    meridal::SetViewZoom(1.0);
    DIS.DeskWidthScreen = 2000;
    DIS.DeskHeightScreen = 1000;
    DIS.ScreenLeft = DIS.ScreenTop = 0;
    int32_t px = 0, py = 0;
    meridal::PanTarget(-100, 5000, 800, 600, px, py);
    EXPECT_EQ(px, 0);
    EXPECT_EQ(py, -400);
}

} // namespace

namespace {

TEST_F(View, ScrollInViewMovesThePointToTheCornerWithinTheDesk) {
    meridal::SetViewZoom(meridal::ZoomOfPercent(100)); // 1920 x 960 pixels
    const auto l = meridal::LayoutSurface(800, 600, 16, 16);
    meridal::SetScreenPos(-100, -50, l.width, l.height);
    const int32_t maxX = DIS.DeskWidthScreen - l.width, maxY = DIS.DeskHeightScreen - l.height;
    struct Case {
        int32_t x, y;
        int32_t originX, originY;
        bool moves;
    };
    for (const Case& c : {Case{0, 0, -100, -50, false},   // already the corner
                          Case{30, 20, -130, -70, true},  // inside the view
                          Case{-40, -10, -60, -40, true}, // above and left
                          Case{-500, -500, 0, 0, true},   // clamped at the desk's start
                          Case{100000, 100000, -maxX, -maxY, true}}) {
        int32_t tx = 1, ty = 1;
        EXPECT_EQ(meridal::ScrollInViewTarget(c.x, c.y, l.width, l.height, tx, ty), c.moves) << c.x;
        EXPECT_EQ(tx, c.originX) << c.x;
        EXPECT_EQ(ty, c.originY) << c.x;
    }
}

TEST_F(View, PanoramaKeepsProportionsFramesTheViewAndCentresOnAClick) {
    EXPECT_EQ(meridal::PanoramaHeight(200), 100); // a 20 x 10 inch desk
    meridal::SetViewZoom(meridal::ZoomOfPercent(100));
    const auto l = meridal::LayoutSurface(800, 600, 16, 16);
    meridal::SetScreenPos(-960, -240, l.width, l.height);
    // The box is a tenth of the desk picture (1920 x 960 -> 192 x 96).
    const auto f = meridal::PanoramaFrame(l.width, l.height, 192, 96);
    EXPECT_EQ(f.left, 96);
    EXPECT_EQ(f.top, 24);
    EXPECT_EQ(f.right, 96 + (l.width + 5) / 10);
    EXPECT_EQ(f.bottom, 24 + (l.height + 5) / 10);
    // A click in the middle of the box centres the desk's middle.
    int32_t tx = 0, ty = 0;
    meridal::PanoramaClickTarget(96, 48, 192, 96, l.width, l.height, tx, ty);
    EXPECT_NEAR(-tx + l.width / 2.0, 960, 1);
    EXPECT_NEAR(-ty + l.height / 2.0, 480, 1);
    // Clicks past the box's ends clamp to the box, then to the desk.
    meridal::PanoramaClickTarget(-50, 500, 192, 96, l.width, l.height, tx, ty);
    EXPECT_EQ(tx, 0);
    EXPECT_EQ(ty, l.height - DIS.DeskHeightScreen);
    // Without a desk picture the frame is empty.
    DIS.DeskWidthScreen = 0;
    const auto none = meridal::PanoramaFrame(l.width, l.height, 192, 96);
    EXPECT_EQ(none.right, 0);
}

} // namespace

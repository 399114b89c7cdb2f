// The rubout rectangle commands without a window: clamping and refusals,
// deleting, resetting, and the screen form of a rectangle on a turned layer.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "tests/toolpaths/RuboutFixture.h"
#include "gerber/CNCGerber.h"
#include "toolpaths/RuboutCommands.h"

namespace {

using meridal::test::PadsGerber;
using meridal::test::RuboutTest;

class RuboutCommandsTest : public RuboutTest {
protected:
    void SetUp() override {
        RuboutTest::SetUp();
        SafeBorder = 0.25;
        meridal::RuboutCommandHooks() = {};
        meridal::RuboutCommandHooks().requestButtonUpdate = [this] { ++requests_; };
    }
    void TearDown() override {
        meridal::RuboutCommandHooks() = {};
        RuboutTest::TearDown();
    }
    CNCObj* Place(bool borderless = false) {
        const std::string path = Write("p" + std::to_string(++files_) + ".gbr",
                                       PadsGerber(0.06, {{1.0, 1.0}, {1.5, 1.3}}));
        auto* o = new CNCObj();
        EXPECT_TRUE(AddCNCObj(o));
        EXPECT_TRUE(o->LoadGerber(path.c_str(), 200, 2, false, false, false, borderless, 0));
        o->SetDIS(&::DIS);
        return o;
    }
    // A rectangle given from the layer image's corner, inches: the content's
    // own frame starts there.
    static RUBOUT_RECT At(CNCObj*, double x0, double y0, double x1, double y1) {
        return {x0, y0, x1, y1};
    }
    int requests_ = 0;
};

TEST_F(RuboutCommandsTest, RectanglesAreClampedAndSmallOrSurplusOnesRefused) {
    CNCObj* o = Place();
    const CNCVector* v = o->Content->Vector2;
    ASSERT_NE(v, nullptr);
    const double left = -0.9 * 0.25;
    // Over the middle of the board: kept as it is.
    const RUBOUT_RECT middle{0.3, 0.2, 0.45, 0.3};
    ASSERT_LT(middle.x1, v->Width / o->Content->DIS.DPI);
    ASSERT_TRUE(meridal::AddRuboutObject(o, middle));
    EXPECT_DOUBLE_EQ(o->Content->RuboutRect[0].x0, middle.x0);
    EXPECT_DOUBLE_EQ(o->Content->RuboutRect[0].x1, middle.x1);
    o->Content->RuboutRectCount = 0;
    // Far beyond the left edge: clamped to the layer grown by 0.9 border.
    RUBOUT_RECT wide = At(o, 0, 0.1, 0.2, 0.3);
    wide.x0 = -50;
    ASSERT_TRUE(meridal::AddRuboutObject(o, wide));
    EXPECT_NEAR(o->Content->RuboutRect[0].x0, left, 1e-9);
    // Narrower than 0.005 inch, and a rectangle wholly outside (clamped to
    // nothing), are refused.
    EXPECT_FALSE(meridal::AddRuboutObject(o, At(o, 0.1, 0.1, 0.104, 0.3)));
    EXPECT_FALSE(meridal::AddRuboutObject(o, {-90, -90, -80, -80}));
    EXPECT_TRUE(meridal::AddRuboutObject(o, At(o, 0.25, 0.1, 0.255, 0.3)));
    while (o->GetRuboutItems() < 256)
        ASSERT_TRUE(meridal::AddRuboutObject(o, At(o, 0.1, 0.1, 0.2, 0.2)));
    EXPECT_FALSE(meridal::AddRuboutObject(o, At(o, 0.1, 0.1, 0.2, 0.2))) << "a 257th rectangle";
    EXPECT_EQ(o->GetRuboutItems(), 256);
}

TEST_F(RuboutCommandsTest, DeletingKeepsTheOrderAndResetCountsPendingContents) {
    CNCObj* o = Place();
    CNCObj* other = Place();
    for (int i = 0; i < 3; ++i)
        ASSERT_TRUE(meridal::AddRuboutObject(o, At(o, 0.1 * i, 0.1, 0.1 * i + 0.05, 0.2)));
    ASSERT_TRUE(meridal::DeleteRuboutRect(o, 1));
    EXPECT_EQ(NeedRuboutReCalc, 1);
    ASSERT_EQ(o->GetRuboutItems(), 2);
    EXPECT_DOUBLE_EQ(o->Content->RuboutRect[0].x0, At(o, 0, 0, 0, 0).x0);
    EXPECT_DOUBLE_EQ(o->Content->RuboutRect[1].x0, At(o, 0.2, 0, 0, 0).x0);
    EXPECT_FALSE(meridal::DeleteRuboutRect(o, 2));

    // A change between none and some pending asks for a button refresh.
    NeedRuboutReCalc = 0;
    EXPECT_TRUE(meridal::ResetRubout());
    EXPECT_EQ(NeedRuboutReCalc, 1);
    EXPECT_EQ(requests_, 1);
    ASSERT_TRUE(meridal::AddRuboutObject(other, At(other, 0.1, 0.1, 0.2, 0.2)));
    EXPECT_TRUE(meridal::ResetRubout());
    EXPECT_EQ(NeedRuboutReCalc, 2);
    EXPECT_EQ(requests_, 1) << "some to some is no change";
    meridal::DeleteAllRuboutRegions();
    EXPECT_FALSE(meridal::ResetRubout());
    EXPECT_EQ(NeedRuboutReCalc, 0);
    EXPECT_EQ(requests_, 1) << "none to none is no change";
    EXPECT_FALSE(meridal::IsRuboutObjects());
}

// On a layer turned by 90 degrees the five points are the turned outline and
// the bounding rectangle holds them all; the screen point goes back to the
// same layer point.
TEST_F(RuboutCommandsTest, TurnedLayerGivesTheTurnedOutline) {
    CNCObj* o = Place();
    CNCVector* v = o->Content->Vector2;
    v->Rotated = 1;
    v->RotAngle = M_PI / 2;
    v->RotCos = 0;
    v->RotSin = 1;
    v->RotCenterX = 300;
    v->RotCenterY = 200;
    const RUBOUT_RECT r{0.1, 0.1, 0.3, 0.2};
    DRAW_POINT p[5];
    ASSERT_TRUE(v->CalcScreen_iRectRotate(p, &r));
    EXPECT_EQ(p[4].x, p[0].x);
    EXPECT_EQ(p[4].y, p[0].y);
    // The long side (0.2 in) now runs along the screen's y.
    const double zoom = v->DIS.ZoomX;
    EXPECT_NEAR(std::abs(p[1].y - p[0].y), 0.2 * 1000 * zoom, 1.5);
    EXPECT_NEAR(std::abs(p[1].x - p[0].x), 0, 1.5);
    tagRECT box{};
    ASSERT_TRUE(v->CalcScreen_iRect(&box, &r));
    for (const DRAW_POINT& q : p) {
        EXPECT_GE(q.x, box.left);
        EXPECT_LE(q.x, box.right);
        EXPECT_GE(q.y, box.top);
        EXPECT_LE(q.y, box.bottom);
    }
    double x = 123, y = 77, sx = 0, sy = 0;
    int32_t ix = 0, iy = 0;
    // LayerToScreen takes the point less the layer offset; the view point
    // comes back as the layer holds it, offset included.
    v->LayerToScreen(x - v->OffsetX, y - v->OffsetY, ix, iy);
    sx = ix;
    sy = iy;
    v->Screen2ObjectXY(sx, sy);
    EXPECT_NEAR(sx, x, 2 / zoom + 1e-9);
    EXPECT_NEAR(sy, y, 2 / zoom + 1e-9);
}

// A board rendered without a border keeps a dragged rectangle to its drawing
// and the route tool's reach; a bordered one takes it as dragged.
TEST_F(RuboutCommandsTest, SelectionOnABorderlessImageIsClampedToTheDrawing) {
    ::DIS.ToolWidth = 10; // route tool, px
    for (bool borderless : {false, true}) {
        SCOPED_TRACE(borderless ? "borderless" : "bordered");
        CNCObj* o = Place(borderless);
        CNCObject* c = o->Content;
        ASSERT_NE(c->Gerber1, nullptr);
        ASSERT_EQ(c->Gerber1->NoExtraBorder, borderless);
        CNCVector* v = c->Vector2 ? c->Vector2 : c->Vector1;
        o->SetDIS(nullptr);
        int32_t lx = 0, ty = 0, rx = 0, by = 0;
        // The layer's pixels run from minus its offset.
        v->LayerToScreen(-v->OffsetX - 400, -v->OffsetY - 400, lx, ty);
        v->LayerToScreen(v->Width - v->OffsetX + 400, v->Height - v->OffsetY + 400, rx, by);
        const tagRECT screen{std::min(lx, rx), std::min(ty, by), std::max(lx, rx), std::max(ty, by)};
        RUBOUT_RECT r{};
        ASSERT_TRUE(meridal::CalcRuboutSelection(o, screen, &r));
        const double dpi = c->DIS.DPI;
        const double maxX = (c->Gerber1->MaxX - c->Gerber1->MinX + 10) / dpi;
        const double maxY = (c->Gerber1->MaxY - c->Gerber1->MinY + 10) / dpi;
        if (borderless) {
            EXPECT_DOUBLE_EQ(r.x0, 0);
            EXPECT_DOUBLE_EQ(r.y0, 0);
            EXPECT_DOUBLE_EQ(r.x1, maxX);
            EXPECT_DOUBLE_EQ(r.y1, maxY);
        } else {
            EXPECT_LT(r.x0, -0.2);
            EXPECT_GT(r.x1, maxX + 0.2);
        }
    }
}

} // namespace

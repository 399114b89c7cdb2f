// The preview window's rules as tables: zoom texts and steps, the wheel,
// scroll panels and steps, pan to fit, panning, pixel conversions, status
// texts, draw order and the file messages.
#include <gtest/gtest.h>

#include <cmath>

#include "importui/PaintViewMath.h"

namespace pv = meridal::paintview;

namespace {

// The number is rounded to a whole percent and padded on the left to five characters, so 100 gets
// two blanks and 20000 none. The stored zoom may carry a fraction that the text cannot show.
TEST(PaintViewZoom, TextIsWholeNumberRightAlignedAndReadsBack) {
    EXPECT_EQ(pv::ZoomText(100), "  100 %");
    EXPECT_EQ(pv::ZoomText(20000), "20000 %");
    EXPECT_EQ(pv::ZoomText(337.5), "  338 %"); // the wheel's 225 x 1.5
    EXPECT_EQ(pv::ZoomText(12.4), "   12 %");
    struct Case {
        const char* text;
        double zoom;
    };
    // Reading accepts a text with or without the percent sign and leading blanks. Text without a
    // number, zero, a negative value and 30000 all come back as 100, while 1 and 20000 are still
    // taken as they are.
    const Case cases[] = {
        {"  338 %", 338}, {"0", 100},   {"30000 %", 100}, {"20000", 20000}, {"1 %", 1},
        {"abc", 100},     {"", 100},    {"-5 %", 100},    {"150%", 150},
    };
    for (const Case& c : cases)
        EXPECT_EQ(pv::ZoomFromText(c.text), c.zoom) << c.text;
    // The round trip loses the fraction: 225 x 1.5 is 337.5, shown as 338 and read back as 338. A
    // zoom taken from the text can therefore differ slightly from the one the wheel set.
    EXPECT_EQ(pv::ZoomFromText(pv::ZoomText(225 * 1.5)), 338);
}

TEST(PaintViewZoom, ButtonsWalkTheListAndStopAtItsEnds) {
    EXPECT_EQ(pv::ZoomInStep(100), 150);
    // A zoom that is not in the list moves to the next entry above it, so 338 goes to 400 rather
    // than to a multiple of itself.
    EXPECT_EQ(pv::ZoomInStep(338), 400);
    EXPECT_EQ(pv::ZoomInStep(1999), 2000);
    // A false result means there is no further step. It also holds for 20000, which lies beyond
    // the last entry of the list.
    EXPECT_FALSE(pv::ZoomInStep(2000));
    EXPECT_FALSE(pv::ZoomInStep(20000));
    EXPECT_EQ(pv::ZoomOutStep(100), 90);
    // Stepping out from far above the list lands on its largest entry, 2000. At 10 or below
    // nothing smaller is left, so the result is empty.
    EXPECT_EQ(pv::ZoomOutStep(20000), 2000);
    EXPECT_EQ(pv::ZoomOutStep(11), 10);
    EXPECT_FALSE(pv::ZoomOutStep(10));
    EXPECT_FALSE(pv::ZoomOutStep(5));
}

TEST(PaintViewZoom, WheelZoomsByHalfWithinItsLimits) {
    struct Case {
        double current;
        int delta;
        std::optional<double> expected;
    };
    // One step multiplies or divides by 1.5: 225 gives 337.5 or 150. A step past a limit stops on
    // it, as 10000 x 1.5 = 15000 becomes 12000 and 15 / 1.5 = 10 becomes 12. At or beyond the
    // limit in that direction there is no step.
    const Case cases[] = {
        {225, 120, 337.5},     {225, -120, 150},      {225, 119, std::nullopt},
        {225, -119, std::nullopt}, {225, 0, std::nullopt}, {10000, 120, 12000},
        {12000, 120, std::nullopt}, {15000, 120, std::nullopt}, {15, -120, 12},
        {12, -120, std::nullopt}, {10, -120, std::nullopt}, {225, 240, 337.5},
    };
    // The last argument is the wheel travel that counts as a step. A delta of 119 either way does
    // nothing, and 240 still gives a single step, not two.
    for (const Case& c : cases)
        EXPECT_EQ(pv::WheelZoom(c.current, c.delta, 120), c.expected)
            << c.current << " " << c.delta;
}

TEST(PaintViewPanels, EachFitCaseShowsTheRightPanelsAndPages) {
    struct Case {
        const char* name;
        int cw, ch, dw, dh;
        bool horz, vert;
        int pageW, pageH;
    };
    // Panels 16 pixels thick.
    const Case cases[] = {
        {"both fit", 400, 300, 200, 100, false, false, 200, 100},
        {"width only", 400, 300, 200, 900, false, true, 200, 300},
        {"height only", 400, 300, 900, 100, true, false, 400, 100},
        {"neither", 400, 300, 900, 900, true, true, 384, 284},
        // The width fits alone but not beside the vertical bar.
        {"width lost to the bar", 400, 300, 390, 900, true, true, 384, 284},
        // The height fits alone but not above the horizontal bar.
        {"height lost to the bar", 400, 300, 900, 290, true, true, 384, 284},
        {"exactly the client", 400, 300, 400, 300, true, true, 384, 284},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A desk fits only when it is smaller than the client; an equal size shows both bars. An
        // axis that fits has the desk's size as its page, otherwise the client size less any bar
        // across it: 400 - 16 = 384 and 300 - 16 = 284. A width of 390 fits in 400 but not in 384,
        // so the vertical bar brings in the horizontal one.
        const pv::PanelState s = pv::UpdatePanels(c.cw, c.ch, c.dw, c.dh, 16, 16, {});
        EXPECT_EQ(s.horzShown, c.horz);
        EXPECT_EQ(s.vertShown, c.vert);
        EXPECT_EQ(s.pageW, c.pageW);
        EXPECT_EQ(s.pageH, c.pageH);
    }
    // A desk of no size leaves the panels as they were, less what fits.
    const pv::PanelState kept = pv::UpdatePanels(400, 300, 0, 900, 16, 16, {true, true, 0, 0});
    // The width of 0 fits and drops its bar, while the vertical bar keeps the shown state passed
    // in.
    EXPECT_FALSE(kept.horzShown);
    EXPECT_TRUE(kept.vertShown);
}

TEST(PaintViewPanels, CentredOriginStaysOnTheDesk) {
    // Pixel size 1: the centre of dot 500 in a page of 200 starts at 400.
    EXPECT_EQ(pv::CentredOrigin(500, 1.0, 200, 1000), -400);
    // Centring dot 50 would start at 50 - 100 = -50, which would leave a gap before the desk, so
    // the origin is held at 0.
    EXPECT_EQ(pv::CentredOrigin(50, 1.0, 200, 1000), 0);     // never positive
    EXPECT_EQ(pv::CentredOrigin(990, 1.0, 200, 1000), -800); // not past the end
    // At pixel size 2 dot 500 lies at pixel 250, and 250 less half the page of 200 is 150.
    EXPECT_EQ(pv::CentredOrigin(500, 2.0, 200, 1000), -150);
}

TEST(PaintViewScroll, StepRuleTable) {
    struct Case {
        int position, maximum, page;
        int small, large;
    };
    // The small step shrinks towards either end: 17 away gives 16, while 16 away gives 8, whether
    // at position 16 or at 484 of 500. At the end itself it is still 1. The large step is 99 for a
    // page of 200, but it does not drop below the small step, as the pages of 10 and 2 show.
    const Case cases[] = {
        {100, 500, 200, 16, 99}, {17, 500, 200, 16, 99}, {16, 500, 200, 8, 99},
        {484, 500, 200, 8, 99},  {9, 500, 10, 8, 8},     {3, 500, 200, 2, 99},
        {1, 500, 200, 1, 99},    {0, 500, 200, 1, 99},   {500, 500, 200, 1, 99},
        {0, 1, 1, 1, 1},         {50, 100, 2, 16, 16},
    };
    for (const Case& c : cases) {
        const pv::ScrollSteps s = pv::ScrollStep(c.position, c.maximum, c.page);
        EXPECT_EQ(s.small, c.small) << c.position << "/" << c.maximum;
        EXPECT_EQ(s.large, c.large) << c.position << "/" << c.maximum;
    }
    // The maximum is the desk less the page plus one, 1000 - 200 + 1 = 801, and stays at 1 when
    // the page is larger than the desk.
    EXPECT_EQ(pv::ScrollMaximum(1000, 200), 801);
    EXPECT_EQ(pv::ScrollMaximum(100, 200), 1);
}

TEST(PaintViewFit, FitZoomAndItsEmptyCases) {
    // 4 x 2 inch desk (at 100 dots per inch) into 400 x 400 pixels at 100 DPI.
    EXPECT_DOUBLE_EQ(pv::FitZoom(400, 200, 100, 400, 400, 100), 100);
    // The tighter axis decides: 8 inches of height into 4 inches of window give 50, although the
    // width alone would allow 100.
    EXPECT_DOUBLE_EQ(pv::FitZoom(400, 800, 100, 400, 400, 100), 50);
    // An empty desk or window gives 0 instead of a zoom, so callers have to treat 0 as no fit.
    EXPECT_EQ(pv::FitZoom(0, 0, 100, 400, 400, 100), 0);
    EXPECT_EQ(pv::FitZoom(400, 200, 100, 0, 400, 100), 0);
}

TEST(PaintViewPan, PanStaysInsideTheDesk) {
    EXPECT_EQ(pv::PanOrigin(-100, 30, 400, 1000), -70);
    // The drag is added to the origin and then limited: -10 + 30 = 20 becomes 0, and -590 - 30 =
    // -620 becomes 400 - 1000 = -600.
    EXPECT_EQ(pv::PanOrigin(-10, 30, 400, 1000), 0);
    EXPECT_EQ(pv::PanOrigin(-590, -30, 400, 1000), -600);
}

TEST(PaintViewPixels, ConversionsToInchesAndDots) {
    EXPECT_DOUBLE_EQ(pv::PixelToInch(150, -50, 0, 2.0, 100), 1.0);
    // The scale works the other way round from the line above. There 200 pixels are divided by 2.0
    // and by 100 dots per inch; here the 200 pixels are multiplied by 0.5.
    EXPECT_EQ(pv::PixelToDots(150, -50, 0, 0.5), 100);
    // The exact value is -2.5, and the result is -2, not the next lower whole number.
    EXPECT_EQ(pv::PixelToDots(-5, 0, 0, 0.5), -2);
    double x = 0, y = 0;
    // Layer offsets (-minX, -minY) of a file whose top edge is at Y = 2 in.
    pv::PixelToFileInch(100, 100, 0, 0, 1.0, 100, -50, 200, x, y);
    // X adds the offset, (100 + 50) / 100 = 1.5. Y runs upwards in the file but downwards on the
    // screen, so it is counted from the top edge: (200 - 100) / 100 = 1.0.
    EXPECT_DOUBLE_EQ(x, 1.5);
    EXPECT_DOUBLE_EQ(y, 1.0);
}

TEST(PaintViewStatus, MillimetreAndInchTexts) {
    EXPECT_EQ(pv::PositionText(0.5, 1.25, false), " X0.5000, Y1.2500\"");
    // Positions are passed in inches whatever the display unit, and the flag only converts the
    // text: 1.25 x 25.4 = 31.75.
    EXPECT_EQ(pv::PositionText(0.5, 1.25, true), " X12.7000, Y31.7500 mm");
    EXPECT_EQ(pv::PositionText(-0.1, 0, true), " X-2.5400, Y0.0000 mm");
    EXPECT_EQ(pv::DistanceText(0.3, 0.4, false), " dX0.3000, dY0.4000, d0.5000\"");
    EXPECT_EQ(pv::DistanceText(0.3, 0.4, true), " dX7.6200, dY10.1600, d12.7000 mm");
}

TEST(PaintViewOrder, DrillsAndPlacementsOnTopSelectedAboveLayers) {
    using K = pv::EntryKind;
    struct Case {
        const char* name;
        std::vector<K> entries;
        int selected;
        std::vector<int> order;
    };
    // The result lists entry indexes in drawing order, so the last one ends up on top. A selected
    // layer comes after the other layers but stays below the drill. The selected drill 2 is drawn
    // right after the layers and before drill 0. Empty entries are left out even when selected,
    // and a selection past the end changes nothing.
    const Case cases[] = {
        {"no selection", {K::DrillOrPlacement, K::Layer, K::Layer}, -1, {1, 2, 0}},
        {"selected layer", {K::Layer, K::DrillOrPlacement, K::Layer, K::Layer}, 0, {2, 3, 0, 1}},
        {"selected drill", {K::DrillOrPlacement, K::Layer, K::DrillOrPlacement}, 2, {1, 2, 0}},
        {"null entries", {K::None, K::Layer, K::None}, 0, {1}},
        {"selection beyond", {K::Layer}, 5, {0}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(pv::DrawOrder(c.entries, c.selected), c.order) << c.name;
}

TEST(PaintViewMessages, FlaggedDrillAndInvalidFile) {
    // The message carries the bare file name, without its folder. The tool table text needs both
    // the value 1 and the flag, as the negative checks at the end show.
    auto m = pv::FileMessageFor(1, true, "/boards/x/holes.drl", "");
    ASSERT_TRUE(m);
    EXPECT_EQ(m->name, "holes.drl");
    EXPECT_EQ(m->text, "the drill file does not contain tool table!");
    m = pv::FileMessageFor(0, false, "", "/boards/x/junk.gbr");
    ASSERT_TRUE(m);
    EXPECT_EQ(m->name, "junk.gbr");
    EXPECT_EQ(m->text, "is not a valid gerber/drill file!");
    EXPECT_FALSE(pv::FileMessageFor(1, false, "/a.drl", ""));
    EXPECT_FALSE(pv::FileMessageFor(2, true, "/a.drl", ""));
    // With no file loaded and no refused path there is nothing to report.
    EXPECT_FALSE(pv::FileMessageFor(0, false, "", ""));
}

} // namespace

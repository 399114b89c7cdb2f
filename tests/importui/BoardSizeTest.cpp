// The browser's board-size rule, the size texts, the usable desk, and the
// pure rules of the layer list's rows.
#include <gtest/gtest.h>

#include "ImportUiTestUtil.h"
#include "importui/BoardSize.h"
#include "importui/DeskSize.h"
#include "settings/MachineSettings.h"
#include "tooltables/ToolDepth.h"

namespace {

using meridal::BoardSizeInput;
using meridal::BoardSizeRule;
using meridal::LabelColor;

// A board of w x h inches after a 0.1 inch border on every side is taken off.
BoardSizeInput Board(double w, double h, bool mm = false) {
    BoardSizeInput in;
    in.anyBoardRole = true;
    in.border = 0.1;
    in.extents = {100.0, 100.0 + (w + 0.2) * 100, -500.0, -500.0 + (h + 0.2) * 100};
    in.deskWidth = 10;
    in.deskHeight = 6;
    in.extraWidth = 0;
    in.extraHeight = 0;
    in.mm = mm;
    return in;
}

TEST(BoardSize, FitsTheDeskInEitherOrientation) {
    struct Case {
        const char* name;
        double w, h;
        bool enabled;
    };
    const Case cases[] = {
        {"fits", 9.0, 5.0, true},
        {"0.2 in too wide, too tall turned", 10.2, 5.0, false},
        {"too long one way, fits turned", 5.0, 9.5, true},
        {"too large both ways", 11.0, 7.0, false},
        {"exactly the desk width", 10.0, 5.0, false},
    };
    for (const Case& c : cases) {
        const auto r = BoardSizeRule(Board(c.w, c.h));
        EXPECT_EQ(r.importEnabled, c.enabled) << c.name;
        EXPECT_EQ(r.color, c.enabled ? LabelColor::Navy : LabelColor::Red) << c.name;
    }
    // The case: 0.2 inch wider than the desk in X, but smaller in
    // both directions turned by 90 degrees.
    BoardSizeInput turned = Board(10.2, 5.0);
    turned.deskHeight = 10.5;
    EXPECT_TRUE(BoardSizeRule(turned).importEnabled);
    // The extra margins widen the desk.
    BoardSizeInput extra = Board(10.2, 5.0);
    extra.extraWidth = 0.5;
    EXPECT_TRUE(BoardSizeRule(extra).importEnabled);
}

TEST(BoardSize, LabelTextsAndColours) {
    auto r = BoardSizeRule(Board(1.0, 2.5));
    EXPECT_EQ(r.label, "1.000\" x 2.500\"");
    r = BoardSizeRule(Board(1.0, 2.5, true));
    EXPECT_EQ(r.label, "25.400 x 63.500 mm");
    // Too large: the same text with a trailing blank, in red.
    r = BoardSizeRule(Board(11.0, 7.0));
    EXPECT_EQ(r.label, "11.000\" x 7.000\" ");
    EXPECT_EQ(r.color, LabelColor::Red);
    r = BoardSizeRule(Board(11.0, 7.0, true));
    EXPECT_EQ(r.label, "279.400 x 177.800 mm ");
    // Only information files: disabled, empty, navy.
    BoardSizeInput info = Board(1.0, 1.0);
    info.anyBoardRole = false;
    r = BoardSizeRule(info);
    EXPECT_FALSE(r.importEnabled);
    EXPECT_TRUE(r.label.empty());
    EXPECT_EQ(r.color, LabelColor::Navy);
    // Empty extents: sizes become 1e-7, not enabled.
    BoardSizeInput empty = Board(1.0, 1.0);
    empty.extents = {};
    r = BoardSizeRule(empty);
    EXPECT_FALSE(r.importEnabled);
    EXPECT_EQ(r.label, "0.000\" x 0.000\" ");
}

TEST(BoardSize, InformationLabelOfAPreview) {
    TGerberView none;
    EXPECT_EQ(meridal::PreviewSizeText(none, 0.1, false), "no gerber data");
    // Holes of 0.2 inch at (0, 0) and (1, 3): 1.2 x 3.2 inches with their
    // radius, 1 x 3 once a 0.1 inch border is taken off each side.
    meridal::test::TempFile f("two.drl",
                              "M48\nINCH,TZ\nT1C0.200\n%\nG90\nG05\nT1\nX0.0Y0.0\nX1.0Y3.0\nM30\n");
    TGerberView view;
    ASSERT_TRUE(view.LoadDrill(f.path(), nullptr, 0));
    EXPECT_EQ(meridal::PreviewSizeText(view, 0.1, false), "1.000\" x 3.000\"");
    EXPECT_EQ(meridal::PreviewSizeText(view, 0.1, true), "25.40 x 76.20 mm");
    EXPECT_EQ(meridal::PreviewSizeText(view, 2.0, false), "0.000\" x 0.000\"");
}

TEST(BoardSize, UsableDeskHeightLosesTheToolChangerRack) {
    const double w = DeskWidth_in, h = DeskHeight_in;
    const auto hooks = meridal::DeskHooks();
    DeskWidth_in = 12;
    DeskHeight_in = 9;
    meridal::DeskHooks().Get_ATC_Offset_Y = nullptr;
    EXPECT_DOUBLE_EQ(GetDeskWidth2(), 12);
    EXPECT_DOUBLE_EQ(GetDeskHeight2(), 9 - Get_SoftLimit_Y());
    meridal::DeskHooks().Get_ATC_Offset_Y = [] { return 1.5; };
    EXPECT_DOUBLE_EQ(GetDeskHeight2(), 7.5 - Get_SoftLimit_Y());
    meridal::DeskHooks() = hooks;
    DeskWidth_in = w;
    DeskHeight_in = h;
}

TEST(LayerRows, HotSpotsMapToRoleCodes) {
    // A Gerber row: Top, Bottom, Mechanical, Stencil Top, Stencil Bottom,
    // then the kind icon's edge.
    const std::vector<int> gerber = {2, 40, 90, 150, 190, 230};
    struct Case {
        int x, spot;
    };
    const Case cases[] = {{0, -1}, {1, -1}, {2, 0}, {39, 0}, {40, 1}, {100, 2},
                          {150, 3}, {229, 4}, {230, -1}, {500, -1}};
    for (const Case& c : cases)
        EXPECT_EQ(meridal::HotSpotAt(gerber, c.x), c.spot) << c.x;
    // A drill row records the same spots; its Stencil Top click sets role 3.
    EXPECT_EQ(meridal::RoleCodeForClick(meridal::HotSpotAt(gerber, 160), -1), 3);
    // An info row: slot n answers n + 7 (removing it again).
    const std::vector<int> info = {2, 20};
    EXPECT_EQ(meridal::RoleCodeForClick(meridal::HotSpotAt(info, 5), 4), 11);
    EXPECT_EQ(meridal::RoleCodeForClick(meridal::HotSpotAt(info, 25), 4), -1);
    EXPECT_EQ(meridal::HotSpotAt({}, 5), -1);
    EXPECT_EQ(meridal::HotSpotAt({2}, 5), -1);
}

TEST(LayerRows, MechanicalNamesAndConvertItem) {
    EXPECT_EQ(meridal::MechanicalLabel(1, 1), "Mech");
    EXPECT_EQ(meridal::MechanicalLabel(1, 2), "Mech1");
    EXPECT_EQ(meridal::MechanicalLabel(2, 2), "Mech2");
    // The first of two removed: the second is alone and loses its number.
    EXPECT_EQ(meridal::MechanicalLabel(1, 1), "Mech");
    struct Case {
        bool records, drill, slot, visible, enabled;
    };
    const Case cases[] = {{true, false, false, true, true},  {true, true, false, true, true},
                          {true, false, true, true, true},   {true, true, true, true, false},
                          {false, false, false, false, false}};
    for (const Case& c : cases) {
        const auto s = meridal::ConvertToDrillItem(c.records, c.drill, c.slot);
        EXPECT_EQ(s.visible, c.visible);
        EXPECT_EQ(s.enabled, c.enabled);
    }
}

} // namespace

// The project's share of the button and menu states: real placements and
// groups read into the rules' record.
#include <gtest/gtest.h>

#include "appcore/ButtonRules.h"
#include "appcore/UiStateProvider.h"
#include "mainwindow/entry/UiStateBindings.h"
#include "project/CNCObj.h"
#include "project/CNCObjGroup.h"

namespace {

using namespace meridal;

// Checks that the installed bindings turn live placements and groups into the record the button
// rules read. The constructor clears the provider before installing the bindings and the placement
// list, and the destructor uninstalls the placements before it clears the provider again, so no
// test inherits another's state. Add registers each placement in the shared list, whose order then
// fixes the indexes seen in the record's Placements.
class UiStateBindingsTest : public ::testing::Test {
protected:
    UiStateBindingsTest() {
        GetUiStateProvider() = {};
        InstallUiStateBindings();
        InstallCNCObjs();
    }
    ~UiStateBindingsTest() override {
        UnInstallCNCObjs();
        GetUiStateProvider() = {};
    }
    CNCObj* Add(int32_t layer) {
        auto* o = new CNCObj(nullptr);
        o->Layer = layer;
        EXPECT_TRUE(AddCNCObj(o));
        return o;
    }
};

TEST_F(UiStateBindingsTest, NestedGroupsCountOnceThroughTheirTopGroup) {
    CNCObj* a = Add(0);
    CNCObj* b = Add(1);
    CNCObj* c = Add(0);
    CNCObj* free = Add(1);
    auto* inner = new CNCObjGroup(0);
    ASSERT_TRUE(inner->AddObject(a));
    ASSERT_TRUE(inner->AddObject(b));
    auto* outer = new CNCObjGroup(0);
    ASSERT_TRUE(outer->AddGroup(inner));
    ASSERT_TRUE(outer->AddObject(c));
    ASSERT_TRUE(outer->SetSelected(true));
    free->Selected = 1;

    UI_STATE s;
    // The second argument holds the placements under the popup, here only the free one, so the
    // popup fields describe its layer 1 and its lack of a group.
    ReadUiState(s, {free});
    ASSERT_EQ(s.PlacementCount, 4);
    ASSERT_EQ(s.Placements.size(), 4u);
    // Every member names the top group, which holds all three.
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(s.Placements[i].Group, reinterpret_cast<uintptr_t>(outer)) << i;
        EXPECT_TRUE(s.Placements[i].GroupSelected) << i;
        EXPECT_EQ(s.Placements[i].GroupItems, 3) << i;
    }
    EXPECT_EQ(s.Placements[3].Group, 0u);
    bool groupMark = false;
    // The three grouped placements make one unit and the selected free placement makes another, so
    // four placements give 2.
    EXPECT_EQ(CountSelectionUnits(s.Placements, &groupMark), 2);
    EXPECT_TRUE(groupMark);
    EXPECT_TRUE(s.PopupPlacement);
    EXPECT_EQ(s.PopupLayer, 1);
    EXPECT_EQ(s.PopupGroupLevel, 0);
    EXPECT_TRUE(s.PopupSelected);

    // Deselected, the free placement no longer counts.
    lpCNCObjs[3]->Selected = 0;
    UI_STATE again;
    ReadUiState(again, {});
    EXPECT_FALSE(again.PopupPlacement);
    // The outer group is still selected and remains as the single unit.
    EXPECT_EQ(CountSelectionUnits(again.Placements, nullptr), 1);
}

} // namespace

// Placing imported boards: the machine's zero corner for copper and for
// drawings, the tool-changer rack, the import's list form with its one undo
// record, the request's rotation and first position.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <numbers>
#include <utility>

#include "editing/PlacementPosition.h"
#include "desk/DeskExtents.h"
#include "settings/MachineSettings.h"
#include "settings/SettingsGlobals.h"
#include "settings/SetupValues.h"
#include "project/JobTools.h"
#include "project/ObjectLoader.h"
#include "project/Undo.h"
#include "tests/editing/DeskEditingFixture.h"

namespace placing_test {

class PlacingTest : public meridal::test::DeskEditingTest {
protected:
    void SetUp() override {
        DeskEditingTest::SetUp();
        Install_Undo();
        saved_ = {DeskHeight_in, Desk_Offset_Y_Top, Desk_Offset_Y_Bottom, ImportOriginX,
                  ImportOriginY, mtts_insulate_tool[0].Diameter};
        DeskHeight_in = 8;
        Desk_Offset_Y_Top = Desk_Offset_Y_Bottom = 0.75;
        ImportOriginX = ImportOriginY = 0;
        mtts_insulate_tool[0].Diameter = 0.01;
        fATCDeskLayout = false;
    }
    void TearDown() override {
        UnInstall_Undo();
        DeskHeight_in = saved_[0];
        Desk_Offset_Y_Top = saved_[1];
        Desk_Offset_Y_Bottom = saved_[2];
        ImportOriginX = saved_[3];
        ImportOriginY = saved_[4];
        mtts_insulate_tool[0].Diameter = saved_[5];
        fATCDeskLayout = false;
        DeskEditingTest::TearDown();
    }
    CNCObj* Drawing() {
        const std::string path =
            Write("logo.pnc", "U\r\nX0.10000Y0.20000\r\nX0.60000Y0.20000\r\nX0.60000Y0.45000\r\n");
        return AddPNCObject(path.c_str(), kUnsetPosition, kUnsetPosition, 0);
    }
    // Where the layer origin lands: (desk X, desk Y) dots.
    static std::pair<double, double> Origin(CNCObj* o) {
        return {o->PosX + o->Content->Vector1->OffsetX, o->PosY + o->Content->Vector1->OffsetY};
    }
    std::array<double, 6> saved_{};
};

TEST_F(PlacingTest, ZeroCornerForCopperDrawingsOriginAndRack) {
    CNCObj* copper = Add(3000, 3000);
    CNCObj* drawing = Drawing();
    ASSERT_NE(drawing, nullptr);
    // The machine zero in desk dots: the desk's lower edge below both margins.
    const double zeroY = (0.75 + 0.75) * 1000 + 8000;
    ASSERT_TRUE(Move2Zero(copper));
    ASSERT_TRUE(Move2Zero(drawing));
    // A copper layer lies one insulation-tool diameter left of and below
    // zero, a drawing exactly on it.
    EXPECT_NEAR(Origin(copper).first, -10, 1e-9);
    EXPECT_NEAR(Origin(copper).second, zeroY - 10, 1e-9);
    EXPECT_NEAR(Origin(drawing).first, 0, 1e-9);
    EXPECT_NEAR(Origin(drawing).second, zeroY, 1e-9);
    // The origin settings shift it; the rack layout moves zero up by its depth.
    ImportOriginX = 0.5;
    ImportOriginY = 0.25;
    fATCDeskLayout = true;
    const double rack = Get_ATC_Offset_Y() * 1000;
    ASSERT_TRUE(Move2Zero(drawing));
    EXPECT_NEAR(Origin(drawing).first, 500, 1e-9);
    EXPECT_NEAR(Origin(drawing).second, zeroY - rack - 250, 1e-9);
    EXPECT_FALSE(Move2Zero(static_cast<CNCObj*>(nullptr)));
}

TEST_F(PlacingTest, ImportListFormStoresOneRecordOnlyWhenAnyIsPresent) {
    CNCObj* list[28] = {};
    const int32_t records = dwUndoCount;
    EXPECT_FALSE(Move2Zero(list, 28));
    EXPECT_EQ(dwUndoCount, records);
    list[3] = Add(3000, 3000);
    list[27] = Add(5000, 3000);
    EXPECT_TRUE(Move2Zero(list, 28));
    EXPECT_EQ(dwUndoCount, records + 1);
    EXPECT_NEAR(Origin(list[27]).first, -10, 1e-9);
    // The loader reaches it through its hook.
    meridal::InstallBoardEditing();
    ASSERT_NE(meridal::ObjectLoaderHooks().Move2Zero, nullptr);
    list[3]->SetPos(4000, 4000, false);
    EXPECT_TRUE(meridal::ObjectLoaderHooks().Move2Zero(list, 28));
    EXPECT_NEAR(Origin(list[3]).first, -10, 1e-9);
    meridal::ObjectLoaderHooks().Move2Zero = nullptr;
}

TEST_F(PlacingTest, RotationFirstOffsetAndPositionClamp) {
    CNCObj* a = Add(3000, 3000);
    SPECIAL_OBJECT_OFFSET_STRUCT r;
    r.X = 1000;
    r.Y = 2000;
    r.Obj = a;
    EXPECT_FALSE(RotateObjects(nullptr));
    EXPECT_FALSE(RotateObjects(&r)) << "an angle of 0 does nothing";
    EXPECT_EQ(a->Angle, 0);
    r.Angle = std::numbers::pi / 2;
    EXPECT_TRUE(RotateObjects(&r));
    EXPECT_NEAR(a->Angle, std::numbers::pi / 2, 1e-12);
    SetFirstObjectOffset(&r, a);
    EXPECT_EQ(a->PosX, 1000);
    EXPECT_EQ(a->PosY, 2000);
    SetFirstObjectOffset(&r, nullptr);
    double px = -3, py = 4;
    EXPECT_TRUE(SetPositionCNCObj(99, 99, &px, &py));
    EXPECT_EQ(px, 0);
    EXPECT_EQ(py, 4);
}

} // namespace placing_test

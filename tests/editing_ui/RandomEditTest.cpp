// 2,000 random desk commands (select, move, rotate, group, ungroup, delete,
// clone, panel, undo, redo) on 300 placements with a fixed seed: every group
// member stays in the table, the table stays within its limit, and with the
// overlays taken away the picture equals a fresh repaint.
#include <gtest/gtest.h>

#include <QRect>
#include <cstdint>
#include <random>

#include "editing/Cloning.h"
#include "editing/DeskSelection.h"
#include "editing/ObjectCommands.h"
#include "project/CNCObjGroup.h"
#include "project/Undo.h"
#include "appcore/UiStateProvider.h"
#include "mainwindow/entry/MenuCommandBindings.h"
#include "tests/editing_ui/DeskFixture.h"

namespace random_edit_test {

class RandomEditTest : public ::testing::Test, public meridal::test::DeskFixture {
protected:
    RandomEditTest() {
        meridal::ObjectEditHooks() = {};
        meridal::InstallDeskSelectionHooks();
        meridal::InstallMenuCommandBindings();
        meridal::DeskEditHooks().MessageBoxNC = [](const std::string&, const std::string&,
                                                   uint32_t) { return 6; };
    }
    ~RandomEditTest() override { meridal::ObjectEditHooks() = {}; }
    // Every placement a group names is in the table, once.
    static void ExpectGroupsHeld(int step) {
        for (int32_t g = 0; g < GetArrayGroupCount(); ++g) {
            CNCObjGroup* group = GetArrayGroup(g);
            ASSERT_NE(group, nullptr);
            for (int32_t k = 0; k < group->ItemCount(); ++k) {
                CNCOBJGROUP_ITEM item{};
                ASSERT_TRUE(group->GetItem(k, &item));
                if (item.Kind == kGroupItemObject) {
                    ASSERT_GE(FindCNCObjIndex(static_cast<CNCObj*>(item.Member)), 0)
                        << "step " << step;
                }
            }
        }
        ASSERT_LE(cncObjs_Items, kMaxCNCObjs);
    }
};

TEST_F(RandomEditTest, TwoThousandCommandsKeepGroupsAndPicture) {
    CNCObj* first = Add(1000, 1000);
    for (int i = 1; i < 300; ++i) {
        auto* copy = new CNCObj(first);
        ASSERT_TRUE(AddCNCObj(copy));
        copy->SetDIS(&::DIS);
        copy->SetPos(500.0 + (i % 20) * 900.0, 500.0 + (i / 20) * 1100.0, false);
    }
    form->FullRepaint();
    Flush();
    std::mt19937 rng(20261215);
    auto pick = [&](int n) { return static_cast<int>(rng() % static_cast<uint32_t>(n)); };
    for (int step = 0; step < 2000; ++step) {
        const int command = pick(12);
        switch (command) {
        case 0:
            if (cncObjs_Items > 0)
                SelectObjectOrGroup(lpCNCObjs[pick(cncObjs_Items)]);
            break;
        case 1: {
            const int x = pick(900), y = pick(600);
            SelectObjectsInRect(QRect(x, y, 20 + pick(200), 20 + pick(200)));
            break;
        }
        case 2:
            if (pick(4) == 0)
                SelectAllObjects(true);
            else
                ClearSelectedObjects(true);
            break;
        case 3:
            Undo_Store(1, false);
            MoveSelectedObjects((pick(200) - 100) / 100.0, (pick(200) - 100) / 100.0);
            break;
        case 4:
            Undo_Store(7, false);
            RotateSelectedObjects((pick(360) - 180) * 3.14159265358979 / 180);
            break;
        case 5:
            GroupSelectedObjects();
            break;
        case 6:
            UngroupSelectedObjects();
            break;
        case 7:
            HideSelectionOverlays();
            DeleteSelectedObjects(true, true, false);
            ShowSelectionOverlays();
            InvalidateDesk();
            break;
        case 8:
            // Copies are kept to a desk the run can repaint quickly.
            if (cncObjs_Items < 1200)
                CloneSelectedObjectsCommand();
            break;
        case 9:
            if (cncObjs_Items < 1200 && CountSelectedObjects() <= 40) {
                CLONING_OBJECT_STRUCT q;
                q.Mode = 0;
                q.CopiesX = 1 + pick(2);
                q.CopiesY = 2;
                q.StepX = 0.3 + pick(100) / 100.0;
                q.StepY = 0.3 + pick(100) / 100.0;
                CloneSelectedObjects(q);
            }
            break;
        case 10:
            // Through the window's own items, which repaint afterwards.
            meridal::RunMenuCommand("Undo1");
            break;
        case 11:
            meridal::RunMenuCommand("Redo1");
            break;
        }
        ASSERT_NO_FATAL_FAILURE(ExpectGroupsHeld(step));
        // The repaints a command asked for run before the next one, as the
        // event loop runs them between clicks.
        Flush();
        // Undo and redo move, add and remove placements anywhere on the desk.
        if (command >= 10) {
            ASSERT_EQ(Residue(), 0) << "step " << step;
        }
    }
    EXPECT_EQ(Residue(), 0);
}

} // namespace random_edit_test

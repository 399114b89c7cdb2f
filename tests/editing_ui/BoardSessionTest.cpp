// One editing session on the example board through the main window: import,
// a band around the board, a quarter turn and a half-inch move in "Rotate
// Selection", a 2 x 2 panel; the saved project loads back the same, and undo
// takes the desk back to the import.
#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QLineEdit>
#include <QTabWidget>
#include <QTest>
#include <QTimer>
#include <QToolButton>
#include <cmath>
#include <algorithm>
#include <functional>
#include <tuple>
#include <string>
#include <vector>

#include "editing/Cloning.h"
#include "editing/DeskSelection.h"
#include "editing/ObjectCommands.h"
#include "editing/ui/FormCloning.h"
#include "editing/ui/FormRotate.h"
#include "appcore/UiStateProvider.h"
#include "mainwindow/entry/MenuCommandBindings.h"
#include "mainwindow/entry/UiStateBindings.h"
#include "mainwindow/entry/window/ObjectWindow.h"
#include "mainwindow/entry/window/PanelWindow.h"
#include "settings/SettingsGlobals.h"
#include "project/CNCObjGroup.h"
#include "project/ObjectLoader.h"
#include "project/ProjectFile.h"
#include "project/Undo.h"
#include "tests/editing_ui/DeskFixture.h"

namespace board_session_test {

// The path climbs two directories from the TEST_DATA_ROOT macro; the name is joined on as given
// and is not checked here.
std::string ExampleFile(const char* name) {
    return std::string(TEST_DATA_ROOT) + "/../../examples/tiny-board/" + name;
}

// What a placement is and where it stands, and which group holds it.
struct Placed {
    // ObjectType as the placement holds it. Angle is in radians, as the check of the quarter turn
    // against M_PI / 2 shows.
    int32_t type;
    double x, y, angle;
    int32_t group; // the holding top-level group, numbered as first met in slot order; -1 none
};

// Takes a snapshot by value, so it stays comparable after the placements have been moved, deleted
// or loaded again. Group pointers are turned into running numbers because a reload makes new group
// objects: slots held by groups A, none, B, A give 0, -1, 1, 0.
std::vector<Placed> Desk() {
    std::vector<Placed> out;
    std::vector<CNCObjGroup*> seen;
    for (int32_t i = 0; i < cncObjs_Items; ++i) {
        CNCObj* o = lpCNCObjs[i];
        CNCObjGroup* g = FindGroupFromObject(o);
        int32_t group = -1;
        if (g) {
            // For a group not met before, find returns the end, so the distance equals
            // seen.size(), which is the index the push_back below gives it. The number and the
            // comparison with the end must come before push_back, which may invalidate the
            // iterator.
            const auto at = std::find(seen.begin(), seen.end(), g);
            group = static_cast<int32_t>(at - seen.begin());
            if (at == seen.end())
                seen.push_back(g);
        }
        out.push_back({o->ObjectType, o->PosX, o->PosY, o->Angle, group});
    }
    return out;
}

// The same placements in the same groups, slot by slot; with anyOrder, in
// whatever drawing order (a group's members may come back in the group's
// own order).
void ExpectSameDesk(std::vector<Placed> want, std::vector<Placed> got, const char* what,
                    bool anyOrder = false) {
    // Guards the indexing below. An ASSERT leaves only this helper, so the calling test goes on
    // after a wrong count.
    ASSERT_EQ(got.size(), want.size()) << what;
    if (anyOrder) {
        // The group number is left out of the sort key, since it depends on slot order and would
        // differ between two desks that hold the same placements in another order.
        auto key = [](const Placed& p) { return std::tuple(p.x, p.y, p.type, p.angle); };
        auto byKey = [&](const Placed& a, const Placed& b) { return key(a) < key(b); };
        std::sort(want.begin(), want.end(), byKey);
        std::sort(got.begin(), got.end(), byKey);
    }
    for (size_t i = 0; i < want.size(); ++i) {
        EXPECT_EQ(got[i].type, want[i].type) << what << " slot " << i;
        EXPECT_NEAR(got[i].x, want[i].x, 1e-9) << what << " slot " << i;
        EXPECT_NEAR(got[i].y, want[i].y, 1e-9) << what << " slot " << i;
        EXPECT_NEAR(got[i].angle, want[i].angle, 1e-12) << what << " slot " << i;
        // Whether a placement is grouped at all can be compared in either mode. The group's number
        // means the same thing on both sides only when the slots are compared in drawing order.
        EXPECT_EQ(got[i].group < 0, want[i].group < 0) << what << " slot " << i;
        if (!anyOrder) {
            EXPECT_EQ(got[i].group, want[i].group) << what << " slot " << i;
        }
    }
}

class BoardSessionTest : public ::testing::Test, public meridal::test::DeskFixture {
protected:
    BoardSessionTest() {
        // The hooks are emptied before the Install calls, so nothing bound by an earlier test
        // remains; emptying them afterwards could wipe what those calls bind.
        meridal::ObjectEditHooks() = {};
        meridal::InstallUiStateBindings();
        meridal::InstallDeskSelectionHooks();
        meridal::InstallMenuCommandBindings();
        meridal::InstallObjectWindow();
        meridal::InstallPanelWindow();
        // Questions get the answer 6 at once, so no message box waits for a user in the middle of
        // the session.
        meridal::DeskEditHooks().MessageBoxNC = [](const std::string&, const std::string&,
                                                   uint32_t) { return 6; };
        // These settings are globals shared by the whole test program, so they are set here and
        // not taken as found. The rotation step of 90 is the text the test expects in the rotate
        // dialog's angle field.
        ModeUnits = 0;
        rotate_angle_step = 90;
        move_objects_step = 0.5;
        cloning_mode = 1;
        cloning_create_group = 1;
        cloning_panel_fiducials = 0;
        clonning_distance_x = clonning_distance_y = 0.15;
    }
    ~BoardSessionTest() override { meridal::ObjectEditHooks() = {}; }
    void Trigger(const char* name) {
        QAction* a = form->findChild<QAction*>(QLatin1String(name));
        ASSERT_NE(a, nullptr) << name;
        // The enabled state is brought up to date with the present desk and selection before it is
        // checked; otherwise the check would read the state of an earlier moment.
        form->UpdateButtonStatus(true);
        form->UpdateTntPopupMenuObjects(nullptr);
        ASSERT_TRUE(a->isEnabled()) << name;
        a->trigger();
    }
    // Runs the item and, once its dialog is up, drives it and closes it.
    template <typename Dialog>
    void WithDialog(const char* item, std::function<void(Dialog&)> drive,
                    std::function<void(Dialog&)> close) {
        bool seen = false;
        QTimer poll;
        poll.setInterval(5);
        int tries = 0;
        // The ticks arrive inside the dialog's own modal event loop, while Trigger below has not
        // yet returned. With no modal widget, or one of another type, the cast gives null and
        // polling goes on, for at most 2000 ticks of 5 ms, about ten seconds.
        QObject::connect(&poll, &QTimer::timeout, [&] {
            auto* d = dynamic_cast<Dialog*>(QApplication::activeModalWidget());
            if (!d) {
                if (++tries > 2000)
                    poll.stop();
                return;
            }
            // Stopped before driving, because drive may run events itself and another tick would
            // then drive the same dialog a second time.
            poll.stop();
            seen = true;
            drive(*d);
            if (d->isVisible())
                close(*d);
        });
        poll.start();
        // Returns only once the modal dialog has closed, so the timer has to be running before
        // this call.
        Trigger(item);
        poll.stop();
        EXPECT_TRUE(seen) << item;
    }
};

TEST_F(BoardSessionTest, ImportTurnMovePanelSaveReloadAndUndo) {
    const std::string top = ExampleFile("tiny-top.gtl");
    const std::string bottom = ExampleFile("tiny-bottom.gbl");
    const std::string outline = ExampleFile("tiny-outline.gko");
    // Only the first drill slot gets a path; the initialiser leaves the others as empty strings.
    char drills[kImportDrillFiles][kImportPathSize] = {};
    std::snprintf(drills[0], kImportPathSize, "%s", ExampleFile("tiny.drl").c_str());
    SPECIAL_OBJECT_OFFSET_STRUCT pos;
    ASSERT_TRUE(ImportGerberCAM350(false, false, top.c_str(), bottom.c_str(), outline.c_str(),
                                   nullptr, drills, nullptr, nullptr, nullptr, 0, &pos, 0,
                                   nullptr, nullptr));
    const int32_t imported = cncObjs_Items;
    // Three Gerber layers and one drill file give at least four placements.
    ASSERT_GE(imported, 4);
    for (int32_t i = 0; i < cncObjs_Items; ++i)
        lpCNCObjs[i]->SetDIS(&::DIS);
    const std::vector<Placed> start = Desk();
    const int32_t groupsAtStart = meridal::CountTopLevelGroups();
    form->FullRepaint();
    Flush();

    // The select tool, then a band from the empty desk around every layer.
    auto* arrow = form->findChild<QToolButton*>(QStringLiteral("TntSpeedButtonArrow"));
    ASSERT_NE(arrow, nullptr);
    form->UpdateButtonStatus(true);
    if (!arrow->isChecked())
        arrow->click();
    ASSERT_TRUE(form->Mouse.fSelectObjects);
    // Unites the screen rectangles of all placements. It is called again after the scroll, because
    // scrolling moves every one of them.
    auto onScreen = [] {
        QRect r;
        for (int32_t i = 0; i < cncObjs_Items; ++i)
            r |= meridal::test::PlacementScreenRect(lpCNCObjs[i]);
        return r;
    };
    QRect all = onScreen();
    ASSERT_FALSE(all.isEmpty());
    // The board comes in the middle of the desk: the view goes there.
    const QPoint off = all.center() - form->fmPaint->rect().center();
    // The scroll is the board's centre less the view's centre: a board centred at (700, 500) in a
    // view centred at (400, 300) scrolls by (300, 200).
    form->ScrollScreen3(off.x(), off.y());
    Flush();
    all = onScreen();
    // The margin of 10 pixels is the one the band uses below, so both the press and the release
    // fall inside the paint area.
    ASSERT_TRUE(form->fmPaint->rect().contains(all.adjusted(-10, -10, 10, 10)))
        << "the board is in view: " << all.x() << "," << all.y() << " " << all.width() << "x"
        << all.height();
    const QPoint from = all.topLeft() - QPoint(10, 10), to = all.bottomRight() + QPoint(10, 10);
    QTest::mousePress(form->fmPaint, Qt::LeftButton, Qt::NoModifier, from);
    // The move goes straight to the window's handler, while press and release are sent as Qt
    // events.
    form->FormPaintMouseMove(Qt::NoModifier, to.x(), to.y());
    QTest::mouseRelease(form->fmPaint, Qt::LeftButton, Qt::NoModifier, to);
    ASSERT_EQ(CountSelectedObjects(), imported) << "the band takes the whole board";

    // A quarter turn and half an inch to the right, one opening.
    const int32_t records = dwUndoCount;
    WithDialog<TFormRotate>(
        "RotateSelectedObjects1",
        [&](TFormRotate& d) {
            ASSERT_EQ(d.EditAngle->text(), "90");
            d.TntSpeedButtonCCW->click();
            d.EditMove->setText("0.5");
            d.TntSpeedButtonJogX_Plus->click();
        },
        [](TFormRotate& d) { d.reject(); });
    // The turn and the move, made in one opening of the dialog, share a single undo record.
    EXPECT_EQ(dwUndoCount, records + 1);
    // Slots are compared by index, so the edit must keep their order. The remainder folds full
    // turns away: from 3π/2 to 0 the difference is -3π/2, which becomes π/2.
    for (size_t i = 0; i < start.size(); ++i) {
        EXPECT_NEAR(std::remainder(lpCNCObjs[i]->Angle - start[i].angle, 2 * M_PI), M_PI / 2,
                    1e-12)
            << "slot " << i;
    }

    // A 2 x 2 panel of the turned board, grouped.
    WithDialog<TFormCloning>(
        "Panelization2",
        [&](TFormCloning& d) {
            d.PageControl->setCurrentWidget(d.TabSheetNumberMode);
            d.EditNx->setText("2");
            d.EditNy->setText("2");
            d.CheckBoxCreateGroup->setChecked(true);
            ASSERT_TRUE(d.TntSpeedButtonApply->isEnabled());
            d.TntSpeedButtonApply->click();
        },
        [](TFormCloning& d) { d.TntSpeedButtonCancel->click(); });
    // Two by two counts the original board as one of the four cells, so four imported placements
    // become sixteen.
    ASSERT_EQ(cncObjs_Items, 4 * imported);
    CNCObjGroup* panel = FindGroupFromObject(lpCNCObjs[cncObjs_Items - 1]);
    ASSERT_NE(panel, nullptr);
    for (int32_t i = 0; i < cncObjs_Items; ++i)
        EXPECT_TRUE(panel->IsInGroup(lpCNCObjs[i])) << "slot " << i;
    const std::vector<Placed> edited = Desk();
    const int32_t groupsEdited = meridal::CountTopLevelGroups();
    ASSERT_EQ(groupsEdited, 1);

    // Saved, then taken back step by step through the Edit menu.
    const std::string saved = box.Root() + "/session.mdj";
    // Saved before the undo steps, which take the panel away again.
    ASSERT_TRUE(SaveProject_Ex2(saved.c_str(), false));
    // The limit of ten ends the loop even if undo never reports that it is exhausted.
    for (int guard = 0; guard < 10 && IsPossibleUndo(); ++guard)
        meridal::RunMenuCommand("Undo1");
    EXPECT_EQ(meridal::CountTopLevelGroups(), groupsAtStart);
    for (int32_t k = 0; k < GetArrayGroupCount(); ++k) {
        EXPECT_GT(GetArrayGroup(k)->ItemCount(), 0) << "no empty group is left behind";
    }
    ExpectSameDesk(start, Desk(), "after undo");
    EXPECT_EQ(Residue(), 0) << "undo leaves no picture of the panel behind";

    // The saved project loads back as it was saved.
    meridal::EmptyProjectDesk();
    // The desk must be empty first, so that what is compared below comes from the file alone.
    ASSERT_EQ(cncObjs_Items, 0);
    ASSERT_TRUE(LoadProject_Ex3(saved.c_str(), false));
    EXPECT_EQ(meridal::CountTopLevelGroups(), groupsEdited);
    // Sorted comparison checks only that each placement is grouped; the group count above
    // completes it.
    ExpectSameDesk(edited, Desk(), "after reload", true);
}

} // namespace board_session_test

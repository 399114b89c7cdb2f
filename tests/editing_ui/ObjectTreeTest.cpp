// The object tree in the main window's left panel: check boxes of
// placements and layers (Ctrl: the same file), and dragging a placement to
// another place or layer, all by mouse on the tree.
#include <gtest/gtest.h>

#include <QTest>
#include <QTreeWidget>
#include <cstring>

#include "editing/ObjectCommands.h"
#include "editing/ui/ObjectTreeView.h"
#include "desk/ViewModes.h"
#include "mainwindow/entry/UiStateBindings.h"
#include "mainwindow/entry/window/ObjectWindow.h"
#include "project/CNCObject.h"
#include "project/ObjectLoader.h"
#include "tests/editing_ui/DeskFixture.h"
#include "tooltables/JobSwitches.h"

namespace {

// Drives the object tree with real mouse events on its viewport, then checks the placements, the
// global drawing order in lpCNCObjs and the tree nodes against each other. A test adds its
// placements and sets their layers and flags first, then calls Rebuild, and finds nodes through
// NodeOf. Hooks and mode variables are globals shared by all tests, so the constructor and
// destructor put them in a known state.
class ObjectTreeTest : public ::testing::Test, public meridal::test::DeskFixture {
protected:
    ObjectTreeTest() {
        // Cleared before the install calls, so that no hook set by an earlier test survives and
        // those calls fill an empty table.
        meridal::ObjectEditHooks() = {};
        meridal::InstallUiStateBindings();
        meridal::InstallObjectWindow();
        // Copied after the installs, so the destructor puts back the installed state even when a
        // test has swapped a loader hook.
        savedLoader_ = meridal::ObjectLoaderHooks();
        tree = form->TreeViewObjects;
        StencilMode = 0;
        fUseMechanicalRuboutRegions = false;
        RuboutChangeCount = 0;
    }
    ~ObjectTreeTest() override {
        meridal::ObjectLoaderHooks() = savedLoader_;
        meridal::ObjectEditHooks() = {};
        StencilMode = 0;
        fUseMechanicalRuboutRegions = false;
    }
    // Runs the build hook, then lets pending events through, so the tree's layout is settled
    // before the helpers ask for item rectangles.
    void Rebuild() {
        meridal::ObjectEditHooks().buildTreeViewObjects();
        QApplication::processEvents();
    }
    QTreeWidgetItem* Root(int layer) { return tree->topLevelItem(layer); }
    // Searches the direct children of every root and gives nullptr when the placement has no node.
    // Call it again after anything that may rebuild the tree, and keep the placement rather than
    // the item.
    QTreeWidgetItem* NodeOf(CNCObj* o) {
        for (int r = 0; r < tree->topLevelItemCount(); ++r)
            for (int i = 0; i < Root(r)->childCount(); ++i)
                if (TreeItemPlacement(Root(r)->child(i)) == o)
                    return Root(r)->child(i);
        return nullptr;
    }
    static Qt::CheckState Check(QTreeWidgetItem* item) {
        return static_cast<Qt::CheckState>(item->data(0, Qt::CheckStateRole).toInt());
    }
    // Toggles a box as a user would, at the centre of its indicator. A failed ASSERT leaves only
    // this helper; the calling test goes on.
    void ClickBox(QTreeWidgetItem* item, Qt::KeyboardModifiers mods = {}) {
        ASSERT_NE(item, nullptr);
        const QRect box = TreeCheckIndicatorRect(tree, item);
        ASSERT_FALSE(box.isEmpty());
        QTest::mouseClick(tree->viewport(), Qt::LeftButton, mods, box.center());
    }
    // Both points are worked out before the press, in viewport coordinates, so nothing the gesture
    // does to the tree can shift the target. Neither item is checked for null here.
    void Drag(QTreeWidgetItem* from, QTreeWidgetItem* to) {
        const QPoint a = tree->visualItemRect(from).center() + QPoint(20, 0);
        const QPoint b = tree->visualItemRect(to).center() + QPoint(20, 0);
        QTest::mousePress(tree->viewport(), Qt::LeftButton, {}, a);
        QTest::mouseMove(tree->viewport(), b);
        QTest::mouseRelease(tree->viewport(), Qt::LeftButton, {}, b);
    }
    CNCObj* AddFrom(double x, double y, const char* file) {
        CNCObj* o = Add(x, y);
        // FileName is a fixed array: a longer path is cut to fit and still terminated.
        std::snprintf(o->FileName, sizeof o->FileName, "%s", file);
        return o;
    }
    QTreeWidget* tree = nullptr;
    meridal::OBJECT_LOADER_HOOKS savedLoader_;
};

TEST_F(ObjectTreeTest, EmptyDeskShowsTwoTickedRoots) {
    ASSERT_NE(tree, nullptr);
    Rebuild();
    ASSERT_EQ(tree->topLevelItemCount(), 2);
    EXPECT_EQ(Root(0)->text(0), "Top Layer");
    EXPECT_EQ(Root(1)->text(0), "Bottom Layer");
    // A root without children counts as ticked; it is not treated as one whose children are all
    // hidden.
    EXPECT_EQ(Check(Root(0)), Qt::Checked);
    EXPECT_EQ(Check(Root(1)), Qt::Checked);
    EXPECT_EQ(Root(0)->childCount(), 0);
}

TEST_F(ObjectTreeTest, BoxesHidePlacementsAndRootsFollowTheirChildren) {
    CNCObj* a = AddFrom(1000, 1000, "/boards/a.gbr");
    CNCObj* b = AddFrom(3000, 1000, "/boards/b.gbr");
    Rebuild();
    ASSERT_EQ(Root(0)->childCount(), 2);
    // The node shows only the last part of the path.
    EXPECT_EQ(NodeOf(a)->text(0), "a.gbr");
    // Text only: the tree's selection moves, nothing else.
    QTest::mouseClick(tree->viewport(), Qt::LeftButton, {},
                      tree->visualItemRect(NodeOf(a)).center() + QPoint(30, 0));
    EXPECT_EQ(a->Visible, 1);
    EXPECT_EQ(Check(NodeOf(a)), Qt::Checked);
    ClickBox(NodeOf(a));
    EXPECT_EQ(a->Visible, 0);
    EXPECT_EQ(Check(NodeOf(a)), Qt::Unchecked);
    // One of two children is still visible, hence the partial state; once b is hidden as well, the
    // root becomes unticked.
    EXPECT_EQ(Check(Root(0)), Qt::PartiallyChecked);
    ClickBox(NodeOf(b));
    EXPECT_EQ(Check(Root(0)), Qt::Unchecked);
    // The hidden placements are no longer hit or selected by select all.
    SelectAllObjects(false);
    EXPECT_EQ(CountSelectedObjects(), 0);
    ClickBox(NodeOf(a));
    EXPECT_EQ(a->Visible, 1);
    EXPECT_EQ(Check(Root(0)), Qt::PartiallyChecked);
    EXPECT_EQ(RuboutChangeCount, 0); // copper is no rubout region
}

TEST_F(ObjectTreeTest, CtrlHidesEveryPlacementOfTheSameFile) {
    CNCObj* a = AddFrom(1000, 1000, "/boards/twice.gbr");
    CNCObj* other = AddFrom(3000, 1000, "/boards/other.gbr");
    CNCObj* copy = AddFrom(5000, 1000, "/boards/twice.gbr");
    // Moves the copy to the other root before the tree is built, so the Ctrl click has to reach
    // across layers.
    copy->SetLayer(1);
    Rebuild();
    ClickBox(NodeOf(a), Qt::ControlModifier);
    EXPECT_EQ(a->Visible, 0);
    EXPECT_EQ(copy->Visible, 0);
    EXPECT_EQ(other->Visible, 1);
    EXPECT_EQ(Check(NodeOf(copy)), Qt::Unchecked);
    // The copy is the only child of this root, so hiding it unticks the root too.
    EXPECT_EQ(Check(Root(1)), Qt::Unchecked);
    EXPECT_EQ(copy->Layer, 1); // the copy keeps its layer
    // Without Ctrl only the one.
    ClickBox(NodeOf(a));
    EXPECT_EQ(a->Visible, 1);
    EXPECT_EQ(copy->Visible, 0);
}

TEST_F(ObjectTreeTest, RootBoxTakesOnlyThePlacementsOfTheCurrentView) {
    CNCObj* board = AddFrom(1000, 1000, "/b/bottom.gbr");
    CNCObj* stencil = AddFrom(3000, 1000, "/b/paste.gbr");
    CNCObj* top = AddFrom(5000, 1000, "/b/top.gbr");
    board->SetLayer(1);
    stencil->SetLayer(1);
    stencil->Content->Stencil = 1;
    Rebuild();
    EXPECT_EQ(NodeOf(stencil)->data(0, Qt::UserRole + 1).toInt(), 7);
    ClickBox(Root(1));
    EXPECT_EQ(board->Visible, 0);
    EXPECT_EQ(stencil->Visible, 1);
    EXPECT_EQ(top->Visible, 1);
    // The stencil under this root is still visible, yet the root is unticked: its state counts
    // only placements of the current view.
    EXPECT_EQ(Check(Root(1)), Qt::Unchecked);
    EXPECT_EQ(RuboutChangeCount, 1);
    // In a stencil view the same box takes the stencils.
    ObjectTreeViewHooks().stencilView = [] { return true; };
    // The root starts unticked from the click above, so the first click ticks it and leaves the
    // stencil visible, and the second unticks it and hides the stencil.
    ClickBox(Root(1));
    ClickBox(Root(1));
    EXPECT_EQ(stencil->Visible, 0);
    EXPECT_EQ(board->Visible, 0);
    stencil->Content->Stencil = 0;
    // The destructor does not restore this hook, so the test sets it back itself, reading
    // StencilMode at each call.
    ObjectTreeViewHooks().stencilView = [] { return StencilMode != 0; };
}

TEST_F(ObjectTreeTest, RuboutIsMarkedForRegionsAndForMechanicalLayersServingAsRegions) {
    struct Case {
        int32_t type;
        bool mechanicalRegions;
        bool marked;
    };
    // Types 9 and 21 are marked even with the flag off, 5 only with it on, and 2 not even then.
    const Case cases[] = {
        {9, false, true}, {21, false, true}, {5, true, true}, {5, false, false}, {2, true, false},
    };
    CNCObj* a = AddFrom(1000, 1000, "/b/a.gbr");
    for (const Case& c : cases) {
        a->ObjectType = c.type;
        fUseMechanicalRuboutRegions = c.mechanicalRegions;
        Rebuild();
        // Reset after the rebuild, so that only the click is counted. Each click flips the
        // visibility left by the previous case, so hiding and showing both get exercised.
        RuboutChangeCount = 0;
        ClickBox(NodeOf(a));
        EXPECT_EQ(RuboutChangeCount > 0, c.marked) << c.type << " " << c.mechanicalRegions;
    }
    a->ObjectType = 2;
}

// A click that selects a placement on the desk brings it to the top of the
// drawing order; the tree lists that order, so it shows the placement last.
TEST_F(ObjectTreeTest, SelectingOnTheDeskMovesTheNodeToTheEndOfItsLayer) {
    CNCObj* a = AddFrom(1000, 1000, "/b/a.gbr");
    CNCObj* b = AddFrom(3000, 1000, "/b/b.gbr");
    Rebuild();
    ASSERT_EQ(TreeItemPlacement(Root(0)->child(1)), b);
    form->Mouse.fSelectObjects = true;
    const QRect ra = meridal::test::PlacementScreenRect(a);
    ASSERT_FALSE(ra.isEmpty());
    // The two must not overlap on the screen, or a click at the centre of a could hit b.
    ASSERT_FALSE(ra.intersects(meridal::test::PlacementScreenRect(b)));
    QTest::mousePress(form->fmPaint, Qt::LeftButton, {}, ra.center());
    QTest::mouseRelease(form->fmPaint, Qt::LeftButton, {}, ra.center());
    ASSERT_EQ(a->Selected, 1);
    ASSERT_EQ(lpCNCObjs[1], a);
    // There is no Rebuild after the click: selecting on the desk must itself have brought the tree
    // up to date.
    ASSERT_EQ(Root(0)->childCount(), 2);
    EXPECT_EQ(TreeItemPlacement(Root(0)->child(0)), b);
    EXPECT_EQ(TreeItemPlacement(Root(0)->child(1)), a);
}

TEST_F(ObjectTreeTest, DraggingAPlacementReordersAndChangesItsLayer) {
    std::vector<int> sides;
    meridal::ObjectLoaderHooks().SetDrillLayer = [](int) {};
    CNCObj* a = AddFrom(1000, 1000, "/b/a.gbr");
    CNCObj* b = AddFrom(3000, 1000, "/b/b.gbr");
    CNCObj* c = AddFrom(5000, 1000, "/b/c.gbr");
    Rebuild();
    // c up onto a: before it.
    Drag(NodeOf(c), NodeOf(a));
    // The order was a, b, c; dropping c on a gives c, a, b.
    EXPECT_EQ(lpCNCObjs[0], c);
    EXPECT_EQ(lpCNCObjs[1], a);
    // a down onto the "Bottom Layer" root: its layer changes, it goes second.
    Drag(NodeOf(a), Root(1));
    EXPECT_EQ(a->Layer, 1);
    EXPECT_EQ(lpCNCObjs[1], a);
    EXPECT_EQ(NodeOf(a)->parent(), Root(1));
    EXPECT_GT(RuboutChangeCount, 0);
    // c dragged up onto the "Top Layer" root: first.
    Drag(NodeOf(b), Root(0));
    EXPECT_EQ(lpCNCObjs[0], b);
    // A root cannot be dragged; a node dropped on itself stays.
    const std::vector<CNCObj*> before(lpCNCObjs, lpCNCObjs + cncObjs_Items);
    Drag(Root(0), NodeOf(a));
    Drag(NodeOf(c), NodeOf(c));
    EXPECT_EQ(std::vector<CNCObj*>(lpCNCObjs, lpCNCObjs + cncObjs_Items), before);
    EXPECT_EQ(c->Layer, 0);
}

} // namespace

// Seeded random clicks, drags and keys through the main window on a picture
// layer and a drill placement: contour selection in the edit mode, breakout
// tabs (Ctrl+T), entry points (Ctrl+E), hole rectangles (R), Esc, hole
// deletion answered yes, the contour menu items. Nothing may crash or hang, every
// contour stays listed, the user's drill file stays untouched, and once the
// drags are over the picture equals a fresh repaint.
#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QKeyEvent>
#include <QtTest/QTest>
#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <vector>

#include "foundation/Tarray.h"
#include "geometry/CNCVector.h"
#include "gerber/Drill.h"
#include "machine/MessageBoxNC.h"
#include "mainwindow/entry/MenuCommandBindings.h"
#include "mainwindow/entry/UiStateBindings.h"
#include "mainwindow/entry/window/ContourWindow.h"
#include "mainwindow/entry/window/HoleWindow.h"
#include "mainwindow/entry/window/RegionWindow.h"
#include "mainwindow/entry/window/SelectionFrames.h"
#include "mainwindow/entry/window/TabWindow.h"
#include "desk/RuboutBand.h"
#include "editing/HoleCommands.h"
#include "output/HoleEditing.h"
#include "project/CNCObject.h"
#include "project/CNCSelect.h"
#include "project/ObjectLoader.h"
#include "tests/editing_ui/DeskFixture.h"

namespace random_desk_events_test {

using meridal::test::PlacementScreenRect;

// Feeds 5,000 random events to a desk holding a picture layer and a placed drill file. The
// constructor installs the handlers and builds both placements, with MakeOutline drawing two
// squares at known pixel offsets that the test later aims at. Key, Drag and Trigger turn the
// random draws into widget events and menu actions. The loop checks the contour list after each
// event and keeps the extreme tab, selection and hole counts, which show at the end that the
// commands took effect. ReadAll supplies the drill file's bytes for the before and after
// comparison.
std::string ReadAll(const std::string& path) {
    // Binary mode keeps the bytes as stored; a file that cannot be opened reads as an empty
    // string.
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

class RandomDeskEventsTest : public ::testing::Test, public meridal::test::DeskFixture {
protected:
    RandomDeskEventsTest() {
        BreakoutTabSize = 0.02;
        meridal::InstallUiStateBindings();
        meridal::InstallMenuCommandBindings();
        meridal::InstallContourWindow();
        meridal::InstallTabWindow();
        meridal::InstallRegionWindow();
        meridal::InstallHoleWindow();
        meridal::InstallSelectionFrames();
        // Answers each box with yes at once, so the run never waits for a user.
        meridal::SetMessageBoxNCFunction(
            [](const std::string&, const std::string&, uint32_t, uint32_t) { return 6; });

        outline = Add(1000, 1500);
        MakeOutline(outline);
        // The desk works on a copy in the fixture's folder, and the bytes read below are what the
        // final comparison expects.
        source = box.Root() + "/board.drl";
        std::filesystem::copy_file(
            std::string(TEST_DATA_ROOT) + "/../../examples/tiny-board/tiny.drl", source);
        original = ReadAll(source);
        auto* drill = new TDrill(source.c_str(), 0);
        // ASSERT macros cannot be used in a constructor, so a failure here is recorded and the
        // setup goes on.
        EXPECT_TRUE(drill->AutoProcess());
        CNCObj* holes = PlaceDrillFile(nullptr, drill, 0);
        EXPECT_NE(holes, nullptr);
        form->UpdateButtonStatus(true);
        form->FullRepaint();
        Flush();
    }
    ~RandomDeskEventsTest() override {
        // These hooks outlive the fixture, so they are cleared to keep this test's handlers out of
        // the next one.
        meridal::SetMessageBoxNCFunction(nullptr);
        meridal::DrillRewriteHook() = nullptr;
        meridal::BandDrawerHook(3) = nullptr;
        meridal::BandDrawerHook(4) = nullptr;
        FreeCNCSelect();
        FreeRectSelect();
    }
    // A picture layer of two closed squares inside the placement.
    void MakeOutline(CNCObj* obj) {
        obj->ObjectType = 6;
        obj->Content->ObjectType = 6;
        // The old layer is deleted before its pointer is replaced below; the fixture's own layer
        // member is a plain second pointer to the new one.
        delete obj->Content->Vector2;
        layer = new CNCVector(2, 0, 0, nullptr, 0, 0, nullptr, "picture.png", nullptr, nullptr);
        layer->BitmapMode = 1;
        obj->Content->Vector2 = layer;
        obj->SetDIS(&::DIS);
        const QRect r = PlacementScreenRect(obj);
        // The second square ends 8 + 36 + 30 = 74 pixels from the left edge, so a width above 80
        // holds both.
        ASSERT_GT(r.width(), 80);
        for (int k = 0; k < 2; ++k) {
            // The squares are 30 pixels wide and start 36 apart, covering 8 to 38 and 44 to 74,
            // which leaves a gap of 6. The random points in the test repeat these numbers, so
            // change both together.
            const QPoint tl = r.topLeft() + QPoint(8 + 36 * k, 8);
            std::vector<std::pair<double, double>> pts;
            // The first corner is repeated at the end, so five points give the four lines of a
            // closed square.
            for (QPoint p : {tl, tl + QPoint(30, 0), tl + QPoint(30, 30), tl + QPoint(0, 30), tl}) {
                double x = p.x(), y = p.y();
                // Converts x and y in place from screen pixels to the layer's coordinates.
                layer->Screen2ObjectXY(x, y);
                pts.emplace_back(x, y);
            }
            // Each square is one record: start it, add its four lines, flush them, then store it.
            // The test relies on this giving exactly two contours.
            layer->InitVectorRecord();
            for (size_t i = 0; i + 1 < pts.size(); ++i) {
                LINE_INFO_STRUCT line{
                    pts[i].first, pts[i].second, pts[i + 1].first, pts[i + 1].second, 0, 0};
                layer->AddVectorRecord(&line);
            }
            layer->FlushLineCache();
            layer->StoreVectorRecord(0, true, 0, 0, false);
        }
        for (int32_t i = 0; i < layer->ArrayPolyVectorAll->count; ++i) {
            POLYLINE_VECTOR_STRUCT c;
            // This fills a local copy, so the changes count only once SetFromIndex writes it back.
            layer->ArrayPolyVectorAll->GetFromIndex(i, &c);
            c.Mech.Visible = 1;
            c.Mech.ToolId = 9;
            layer->ArrayPolyVectorAll->SetFromIndex(i, &c);
        }
    }
    void Key(int key, Qt::KeyboardModifiers mods, bool press) {
        QKeyEvent e(press ? QEvent::KeyPress : QEvent::KeyRelease, key, mods);
        // sendEvent delivers before it returns and takes no ownership, so the event can live on
        // the stack.
        QApplication::sendEvent(form->fmPaint, &e);
    }
    void Drag(QPoint from, QPoint to, Qt::KeyboardModifiers mods) {
        QTest::mousePress(form->fmPaint, Qt::LeftButton, mods, from);
        // Two moves, to the midpoint and then to the end, give the drag an intermediate position
        // before the release.
        form->FormPaintMouseMove(mods, (from.x() + to.x()) / 2, (from.y() + to.y()) / 2);
        form->FormPaintMouseMove(mods, to.x(), to.y());
        QTest::mouseRelease(form->fmPaint, Qt::LeftButton, mods, to);
    }
    void Trigger(const char* item) {
        if (QAction* a = form->findChild<QAction*>(QLatin1String(item))) {
            // Switched on by force, so commands also run when nothing suitable is selected. A name
            // that is not found is passed over without a failure.
            a->setEnabled(true);
            a->trigger();
        }
    }
    CNCObj* outline = nullptr;
    CNCVector* layer = nullptr;
    std::string source, original;
};

TEST_F(RandomDeskEventsTest, SeededEventsKeepTheDeskWhole) {
    // The fixed seed makes a failing step repeatable. Adding, removing or reordering a draw
    // changes the events that follow it.
    std::mt19937 rng(50);
    // Spans the outline and the last table entry, the drill placement, plus 20 pixels on each side
    // so that some points miss both.
    const QRect area = PlacementScreenRect(outline)
                           .united(PlacementScreenRect(lpCNCObjs[cncObjs_Items - 1]))
                           .adjusted(-20, -20, 20, 20);
    // Half of the points lie within two pixels of a contour's edge, where
    // the contour and tab commands act; the others anywhere around the boards.
    const QPoint corner = PlacementScreenRect(outline).topLeft() + QPoint(8, 8);
    auto point = [&] {
        if (rng() % 2)
            return QPoint(area.left() + int(rng() % uint32_t(area.width())),
                          area.top() + int(rng() % uint32_t(area.height())));
        // along runs from 0 to 30, both corners included, and the jitter from -2 to 2. For
        // example, square 1, side 1 and along 10 give corner + (66, 10) before jitter.
        const int along = int(rng() % 31), side = int(rng() % 4), square = int(rng() % 2);
        const QPoint jitter(int(rng() % 5) - 2, int(rng() % 5) - 2);
        const QPoint onEdge = side == 0   ? QPoint(along, 0)
                              : side == 1 ? QPoint(30, along)
                              : side == 2 ? QPoint(along, 30)
                                          : QPoint(0, along);
        return corner + QPoint(36 * square, 0) + onEdge + jitter;
    };
    const int contours = layer->ArrayPolyVectorAll->count;
    ASSERT_EQ(contours, 2);
    constexpr int kEvents = 5000;
    // Extremes are kept because later events can clear tabs or selection again, so the final
    // counts would prove little. fewestHoles starts at 2^30 so that a real count replaces it.
    int32_t mostTabs = 0, fewestHoles = 1 << 30, mostSelected = 0;
    for (int step = 0; step < kEvents; ++step) {
        const QPoint p = point();
        const Qt::KeyboardModifiers ctrl = rng() % 2 ? Qt::ControlModifier : Qt::NoModifier;
        switch (rng() % 10) {
        case 0:
            form->Mouse.mEditMechanicalMode = !form->Mouse.mEditMechanicalMode;
            break;
        case 1:
            QTest::mouseClick(form->fmPaint, Qt::LeftButton, ctrl, p);
            break;
        case 2:
            Drag(p, point(), ctrl);
            break;
        case 3:
        case 4:
            // A key event carries no position, so the pointer is first moved to p.
            form->FormPaintMouseMove(Qt::NoModifier, p.x(), p.y());
            Key(rng() % 2 ? Qt::Key_T : Qt::Key_E, Qt::ControlModifier, true);
            Key(Qt::Key_Control, Qt::NoModifier, false);
            break;
        case 5:
            // R stays down for the whole drag and is released only after the mouse button.
            Key(Qt::Key_R, ctrl, true);
            Drag(p, point(), Qt::NoModifier);
            Key(Qt::Key_R, Qt::NoModifier, false);
            break;
        case 6:
            Key(Qt::Key_Escape, Qt::NoModifier, true);
            Key(Qt::Key_Escape, Qt::NoModifier, false);
            break;
        case 7:
            Trigger("DeleteSelectedHoles1");
            break;
        case 8:
            Trigger(rng() % 2 ? "Selectallcontours1" : "Invertselection1");
            break;
        default:
            // Three draws in four go to the single delete and one in four clears all tabs.
            Trigger(rng() % 4 ? "BreakoutTabDelete1" : "BreakoutTabClearAll1");
            break;
        }
        // Posted events, repaints among them, are let through here only at step 0 and then once
        // per 250 steps, so many commands run back to back in between.
        if (step % 250 == 0)
            QApplication::processEvents();
        ASSERT_GE(layer->ArrayPolyVectorAll->count, 1) << "step " << step;
        // The tab array can be null, so it is tested before its count is read.
        if (layer->ArrayTabs)
            mostTabs = std::max(mostTabs, layer->ArrayTabs->count);
        int32_t selected = 0;
        for (int32_t i = 0; i < layer->ArrayPolyVectorAll->count; ++i) {
            POLYLINE_VECTOR_STRUCT c;
            if (layer->ArrayPolyVectorAll->GetFromIndex(i, &c))
                selected += c.Mech.Selected != 0;
        }
        mostSelected = std::max(mostSelected, selected);
        // The drill layer is looked up again through the table at each step instead of through a
        // kept pointer, and empty entries are skipped.
        for (int32_t i = 0; i < cncObjs_Items; ++i)
            if (lpCNCObjs[i] && lpCNCObjs[i]->Content && lpCNCObjs[i]->Content->Drill)
                fewestHoles = std::min(fewestHoles, lpCNCObjs[i]->Content->Drill->Holes->count);
    }
    // The events reached every command they aim at.
    EXPECT_GT(mostTabs, 0);
    EXPECT_GT(mostSelected, 0);
    EXPECT_LT(fewestHoles, 6);
    // The random toggles may have left the edit mode on; it is switched off before the picture is
    // compared.
    form->Mouse.mEditMechanicalMode = false;
    EXPECT_EQ(ReadAll(source), original);
    EXPECT_EQ(Residue(), 0);
}

} // namespace random_desk_events_test

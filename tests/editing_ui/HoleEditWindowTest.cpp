// Hole editing through the main window on a freshly imported drill file:
// R and a drag select holes, the "Selected holes" items change or delete
// them, and Undo brings them back. The user's drill file is never written:
// the edit goes to a private copy, which the layer then names, and a saved
// project carries the edit.
#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QKeyEvent>
#include <QPushButton>
#include <QTimer>
#include <QtTest/QTest>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "editing/GCodeSystem.h"
#include "editing/HoleCommands.h"
#include "editing/MachiningWindow.h"
#include "foundation/Files.h"
#include "foundation/Tarray.h"
#include "gcodegen/DrillData.h"
#include "gcodegen/ProgramGeneration.h"
#include "gerber/Drill.h"
#include "importui/DeskSize.h"
#include "machine/MessageBoxNC.h"
#include "mainwindow/entry/MenuCommandBindings.h"
#include "mainwindow/entry/UiStateBindings.h"
#include "mainwindow/entry/window/HoleWindow.h"
#include "mainwindow/entry/window/RegionWindow.h"
#include "settings/MachineSettings.h"
#include "output/HoleEditing.h"
#include "project/CNCObject.h"
#include "project/CNCSelect.h"
#include "project/EmbeddedFiles.h"
#include "project/ObjectLoader.h"
#include "project/ProjectFile.h"
#include "project/ProjectRecords.h"
#include "desk/ViewTransform.h"
#include "tests/editing_ui/DeskFixture.h"
#include "tooltables/ToolDialogRules.h"
#include "tooltables/ui/FormHoleDiameter.h"

namespace hole_edit_window_test {

std::string ReadBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Holes by diameter (0.0001 in) and position (0.0001 in), as a sorted list.
using HoleSet = std::multimap<long, std::pair<long, long>>;

HoleSet Holes(const TDrill* d) {
    HoleSet s;
    DRILL_INFO h;
    for (int32_t i = 0; d && d->Holes && i < d->Holes->count; ++i)
        if (d->Holes->GetFromIndex(i, &h))
            s.emplace(std::lround(h.Diameter * 10000),
                      std::make_pair(std::lround(h.StartX * 10000), std::lround(h.StartY * 10000)));
    return s;
}

// The drill data of the only drill placement on the desk.
TDrill* DeskDrill() {
    TDrill* found = nullptr;
    for (int32_t i = 0; i < cncObjs_Items; ++i)
        if (lpCNCObjs[i] && lpCNCObjs[i]->Content && lpCNCObjs[i]->Content->Drill) {
            EXPECT_EQ(found, nullptr) << "one drill placement";
            found = lpCNCObjs[i]->Content->Drill;
        }
    return found;
}

CNCObj* DeskDrillPlacement() {
    for (int32_t i = 0; i < cncObjs_Items; ++i)
        if (lpCNCObjs[i] && lpCNCObjs[i]->Content && lpCNCObjs[i]->Content->Drill)
            return lpCNCObjs[i];
    return nullptr;
}

// Tools and holes of the hole programs the desk makes now.
std::pair<int, int> DrillProgramToolsAndHoles() {
    GetDrillToolTable();
    EXPECT_TRUE(GenerateGCode());
    int tools = 0, holes = 0;
    for (const meridal::DRILL_PROGRAM_STATS& st : meridal::LastGenerationStats().holes) {
        tools += st.tools;
        holes += st.holes;
    }
    return {tools, holes};
}

// Answers the diameter dialog once it is the modal window; a dialog that
// never opens fails the test instead of hanging it.
void AnswerDiameterDialog(double inches) {
    auto* timer = new QTimer;
    auto tries = std::make_shared<int>(0);
    QObject::connect(timer, &QTimer::timeout, [timer, tries, inches] {
        auto* f = dynamic_cast<TFormHoleDiameter*>(QApplication::activeModalWidget());
        if (!f && ++*tries < 3000)
            return;
        timer->stop();
        timer->deleteLater();
        if (!f)
            return;
        f->ComboBoxDiameter->setEditText(
            QString::fromStdString(meridal::HoleDiameterBoxText(inches, ModeUnits == 1)));
        f->TntSpeedButtonApply->click();
    });
    timer->start(20);
}

class HoleEditWindowTest : public ::testing::Test, public meridal::test::DeskFixture {
protected:
    HoleEditWindowTest() {
        meridal::InstallUiStateBindings();
        meridal::InstallMenuCommandBindings();
        meridal::InstallHoleWindow();
        fUndoAsk = 0;
        source = box.Root() + "/board.drl";
        std::filesystem::copy_file(
            std::string(TEST_DATA_ROOT) + "/../../examples/tiny-board/tiny.drl", source);
        Import(0);
    }
    // The drill file at source as the import places it.
    void Import(uint8_t mirror) {
        original = ReadBytes(source);
        auto* drill = new TDrill(source.c_str(), mirror);
        EXPECT_TRUE(drill->AutoProcess());
        obj = PlaceDrillFile(nullptr, drill, 0);
        EXPECT_NE(obj, nullptr);
        form->FullRepaint();
        Flush();
    }
    // An empty desk, as after a new start of the program.
    static void EmptyDesk() {
        UnInstallCNCObjs();
        InstallCNCObjs();
    }
    ~HoleEditWindowTest() override {
        meridal::SetMessageBoxNCFunction(nullptr);
        meridal::HoleCommandHooks() = {};
        meridal::DrillRewriteHook() = nullptr;
        FreeRectSelect();
    }
    void Trigger(const char* item) {
        QAction* action = form->findChild<QAction*>(QLatin1String(item));
        ASSERT_NE(action, nullptr) << item;
        action->setEnabled(true);
        action->trigger();
    }
    void Key(int key, bool press) {
        QKeyEvent e(press ? QEvent::KeyPress : QEvent::KeyRelease, key, Qt::NoModifier);
        QApplication::sendEvent(form->fmPaint, &e);
    }
    // R held while the mouse drags over the left part of the drill
    // placement (the right part when the file is read mirrored in X): the
    // column of three 0.035 in holes at X 0.2.
    void SelectLeftColumn(bool mirroredX = false) {
        CNCObj* o = DeskDrillPlacement();
        ASSERT_NE(o, nullptr);
        const QRect r = meridal::test::PlacementScreenRect(o);
        ASSERT_GT(r.width(), 40);
        QPoint from = r.topLeft() - QPoint(5, 5);
        QPoint to(r.left() + r.width() / 4, r.bottom() + 5);
        if (mirroredX) {
            from = QPoint(r.right() + 5, r.top() - 5);
            to = QPoint(r.right() - r.width() / 4, r.bottom() + 5);
        }
        Key(Qt::Key_R, true);
        QTest::mousePress(form->fmPaint, Qt::LeftButton, Qt::NoModifier, from);
        form->FormPaintMouseMove(Qt::NoModifier, to.x(), to.y());
        QTest::mouseRelease(form->fmPaint, Qt::LeftButton, Qt::NoModifier, to);
        Key(Qt::Key_R, false);
        ASSERT_EQ(CollectSelectedHoles(nullptr), 3);
    }
    std::string source, original;
    CNCObj* obj = nullptr;
};

TEST_F(HoleEditWindowTest, DiameterChangeWritesAPrivateCopyAndUndoRestoresTheHoles) {
    const HoleSet before = Holes(DeskDrill());
    ASSERT_EQ(before.size(), 6u);
    ASSERT_EQ(before.count(350), 5u);
    EXPECT_EQ(DrillProgramToolsAndHoles(), std::make_pair(2, 6));

    SelectLeftColumn();
    AnswerDiameterDialog(0.05);
    Trigger("ChangeSelectedHolesProperties1");

    TDrill* edited = DeskDrill();
    ASSERT_NE(edited, nullptr);
    const HoleSet after = Holes(edited);
    EXPECT_EQ(after.count(500), 3u);
    EXPECT_EQ(after.count(350), 2u);
    EXPECT_EQ(after.count(400), 1u);
    EXPECT_EQ(CollectSelectedHoles(nullptr), 0) << "the selection goes after the edit";
    EXPECT_EQ(ReadBytes(source), original) << "the user's drill file is never written";
    EXPECT_EQ(DrillProgramToolsAndHoles(), std::make_pair(3, 6)) << "the new size is drilled";

    // The layer names a private copy, and the copy reads back as the desk.
    const std::string copy = edited->FileName;
    char temp[512];
    ASSERT_TRUE(__GetTempPath_Ex(temp, sizeof temp, nullptr));
    EXPECT_EQ(copy.rfind(temp, 0), 0u) << copy;
    EXPECT_NE(copy, source);
    TDrill reread(copy.c_str(), 0);
    ASSERT_TRUE(reread.AutoProcess());
    EXPECT_EQ(Holes(&reread), after);

    // A second edit goes to a new copy; the first stays as it was.
    const std::string firstCopy = ReadBytes(copy);
    SelectLeftColumn();
    AnswerDiameterDialog(0.045);
    Trigger("ChangeSelectedHolesProperties1");
    EXPECT_NE(std::string(DeskDrill()->FileName), copy);
    EXPECT_EQ(ReadBytes(copy), firstCopy);
    EXPECT_EQ(Holes(DeskDrill()).count(450), 3u);

    // Undo twice: the desk's holes come back, and the layer is read from the
    // user's file again, which is still untouched.
    Trigger("Undo1");
    EXPECT_EQ(Holes(DeskDrill()), after);
    Trigger("Undo1");
    ASSERT_NE(DeskDrill(), nullptr);
    EXPECT_EQ(Holes(DeskDrill()), before);
    EXPECT_STREQ(meridal::StoredSourcePath(DeskDrill()->FileName), source.c_str());
    EXPECT_EQ(ReadBytes(source), original);
}

TEST_F(HoleEditWindowTest, DeletionAnsweredYesRemovesTheHolesUntilUndo) {
    const HoleSet before = Holes(DeskDrill());
    SelectLeftColumn();
    std::string asked;
    meridal::SetMessageBoxNCFunction(
        [&](const std::string& text, const std::string&, uint32_t, uint32_t) {
            asked = text;
            return 6;
        });
    Trigger("DeleteSelectedHoles1");
    EXPECT_NE(asked.find("Total: 3 holes"), std::string::npos) << asked;
    const HoleSet after = Holes(DeskDrill());
    EXPECT_EQ(after.size(), 3u);
    EXPECT_EQ(after.count(350), 2u);
    EXPECT_EQ(ReadBytes(source), original);
    TDrill reread(DeskDrill()->FileName, 0);
    ASSERT_TRUE(reread.AutoProcess());
    EXPECT_EQ(Holes(&reread), after);

    Trigger("Undo1");
    EXPECT_EQ(Holes(DeskDrill()), before);
    EXPECT_EQ(ReadBytes(source), original);
}

// Every hole deleted: the layer still gets its copy, so a saved project
// does not read the deleted holes back from the file it was imported from.
TEST_F(HoleEditWindowTest, DeletingEveryHoleSurvivesASavedProject) {
    const QRect r = meridal::test::PlacementScreenRect(DeskDrillPlacement());
    Key(Qt::Key_R, true);
    QTest::mousePress(form->fmPaint, Qt::LeftButton, Qt::NoModifier, r.topLeft() - QPoint(5, 5));
    form->FormPaintMouseMove(Qt::NoModifier, r.right() + 5, r.bottom() + 5);
    QTest::mouseRelease(form->fmPaint, Qt::LeftButton, Qt::NoModifier,
                        r.bottomRight() + QPoint(5, 5));
    Key(Qt::Key_R, false);
    ASSERT_EQ(CollectSelectedHoles(nullptr), 6);
    meridal::SetMessageBoxNCFunction(
        [](const std::string&, const std::string&, uint32_t, uint32_t) { return 6; });
    Trigger("DeleteSelectedHoles1");
    ASSERT_NE(DeskDrill(), nullptr);
    EXPECT_TRUE(Holes(DeskDrill()).empty());
    EXPECT_NE(std::string(DeskDrill()->FileName), source);
    EXPECT_EQ(ReadBytes(source), original);

    const std::string project = box.Root() + "/board.MDJ";
    ASSERT_TRUE(FormCNC_SaveProject_Ex2(project.c_str(), false));
    EmptyDesk();
    ASSERT_TRUE(LoadProject_Ex2(project.c_str(), false));
    ASSERT_NE(DeskDrill(), nullptr) << "the emptied drill layer comes back, empty";
    EXPECT_TRUE(Holes(DeskDrill()).empty());
}

// The hole rectangle through the window: nothing and no tip beside the drill
// placement, the fiducial tip with Ctrl+R, and Esc deselecting.
TEST_F(HoleEditWindowTest, HoleRectangleSelectsThroughTheWindow) {
    std::vector<std::string> tips;
    meridal::HoleCommandHooks().tip = [&](const std::string& t) { tips.push_back(t); };
    const QRect r = meridal::test::PlacementScreenRect(DeskDrillPlacement());
    auto drag = [&](QPoint from, QPoint to, Qt::KeyboardModifiers mods) {
        QKeyEvent press(QEvent::KeyPress, Qt::Key_R, mods);
        QApplication::sendEvent(form->fmPaint, &press);
        QTest::mousePress(form->fmPaint, Qt::LeftButton, Qt::NoModifier, from);
        form->FormPaintMouseMove(Qt::NoModifier, to.x(), to.y());
        QTest::mouseRelease(form->fmPaint, Qt::LeftButton, Qt::NoModifier, to);
        QKeyEvent release(QEvent::KeyRelease, Qt::Key_R, mods);
        QApplication::sendEvent(form->fmPaint, &release);
    };
    drag(r.bottomRight() + QPoint(20, 20), r.bottomRight() + QPoint(60, 60), Qt::NoModifier);
    EXPECT_EQ(CollectSelectedHoles(nullptr), 0);
    EXPECT_TRUE(tips.empty());

    drag(r.topLeft() - QPoint(5, 5), QPoint(r.left() + r.width() / 4, r.bottom() + 5),
         Qt::ControlModifier);
    EXPECT_EQ(CollectSelectedHoles(nullptr), 3);
    ASSERT_EQ(tips.size(), 1u);
    EXPECT_EQ(tips[0], "3 fiducial holes selected");

    Key(Qt::Key_Escape, true);
    EXPECT_EQ(CollectSelectedHoles(nullptr), 0);
}

// A selection begun with Ctrl+R stays a fiducial-hole selection when R is
// let go before the mouse button.
TEST_F(HoleEditWindowTest, FiducialSelectionKeepsItsNameWhenRIsLetGoMidDrag) {
    std::vector<std::string> tips;
    meridal::HoleCommandHooks().tip = [&](const std::string& t) { tips.push_back(t); };
    const QRect r = meridal::test::PlacementScreenRect(DeskDrillPlacement());
    const QPoint from = r.topLeft() - QPoint(5, 5);
    const QPoint to(r.left() + r.width() / 4, r.bottom() + 5);
    QKeyEvent press(QEvent::KeyPress, Qt::Key_R, Qt::ControlModifier);
    QApplication::sendEvent(form->fmPaint, &press);
    QTest::mousePress(form->fmPaint, Qt::LeftButton, Qt::NoModifier, from);
    form->FormPaintMouseMove(Qt::NoModifier, to.x(), to.y());
    QKeyEvent release(QEvent::KeyRelease, Qt::Key_R, Qt::ControlModifier);
    QApplication::sendEvent(form->fmPaint, &release);
    QTest::mouseRelease(form->fmPaint, Qt::LeftButton, Qt::NoModifier, to);
    EXPECT_EQ(CollectSelectedHoles(nullptr), 3);
    ASSERT_EQ(tips.size(), 1u);
    EXPECT_EQ(tips[0], "3 fiducial holes selected");
}

// The context menu's "Clear" under the selected holes ends the selection;
// it is offered only while holes are selected.
TEST_F(HoleEditWindowTest, ClearItemOfTheSelectedHolesDeselectsThem) {
    auto item = [&]() -> QAction* {
        QAction* a = form->findChild<QAction*>(QLatin1String("ClearSelectedHoles1"));
        form->UpdateButtonStatus(true);
        form->UpdateTntPopupMenuObjects(nullptr);
        return a;
    };
    SelectLeftColumn();
    QAction* clear = item();
    ASSERT_NE(clear, nullptr);
    ASSERT_TRUE(clear->isEnabled());
    clear->trigger();
    EXPECT_EQ(CollectSelectedHoles(nullptr), 0);
    EXPECT_FALSE(item()->isEnabled()) << "nothing left to clear";
}

// While R is held, the holes of every rectangle dragged add up; pressing R
// again starts a new selection.
TEST_F(HoleEditWindowTest, RectanglesOfOneHoleSelectionAddUp) {
    const QRect r = meridal::test::PlacementScreenRect(DeskDrillPlacement());
    auto drag = [&](QPoint from, QPoint to) {
        QTest::mousePress(form->fmPaint, Qt::LeftButton, Qt::NoModifier, from);
        form->FormPaintMouseMove(Qt::NoModifier, to.x(), to.y());
        QTest::mouseRelease(form->fmPaint, Qt::LeftButton, Qt::NoModifier, to);
    };
    const QPoint leftFrom = r.topLeft() - QPoint(5, 5);
    const QPoint leftTo(r.left() + r.width() / 4, r.bottom() + 5);
    Key(Qt::Key_R, true);
    drag(leftFrom, leftTo);
    EXPECT_EQ(CollectSelectedHoles(nullptr), 3);
    drag(QPoint(r.left() + r.width() / 4 + 2, r.top() - 5), r.bottomRight() + QPoint(5, 5));
    EXPECT_EQ(CollectSelectedHoles(nullptr), 6) << "the second rectangle adds to the first";
    Key(Qt::Key_R, false);
    EXPECT_EQ(CollectSelectedHoles(nullptr), 6) << "releasing R keeps what was chosen";

    // R again goes on with the same selection: holes far apart, chosen with
    // separate presses, are changed or deleted together.
    Key(Qt::Key_R, true);
    EXPECT_EQ(CollectSelectedHoles(nullptr), 6) << "a second press keeps what was chosen";
    drag(leftFrom, leftTo);
    Key(Qt::Key_R, false);
    EXPECT_EQ(CollectSelectedHoles(nullptr), 6);

    // Escape ends the selection; the next press starts an empty one.
    Key(Qt::Key_Escape, true);
    Key(Qt::Key_Escape, false);
    EXPECT_EQ(CollectSelectedHoles(nullptr), 0);
    EXPECT_EQ(lpRectSelect, nullptr);
    Key(Qt::Key_R, true);
    EXPECT_EQ(CollectSelectedHoles(nullptr), 0) << "a new selection starts empty";
    drag(leftFrom, leftTo);
    Key(Qt::Key_R, false);
    EXPECT_EQ(CollectSelectedHoles(nullptr), 3);
}

// A metric file read mirrored: the copy is written in inches with the
// mirroring taken back, so that a project load, which reads it again with
// the layer's mirror flags, finds the edited holes where they were.
TEST_F(HoleEditWindowTest, SavedProjectKeepsTheEditOfMetricAndMirroredFiles) {
    struct Case {
        const char* text; // null: the example board's inch file
        uint8_t mirror;
    };
    const Case cases[] = {
        {nullptr, 0},
        {"M48\nMETRIC\nT1C0.889\nT2C1.016\n%\nT1\nX5.08Y5.08\nX5.08Y10.16\nX5.08Y15.24\n"
         "X15.24Y5.08\nT2\nX25.4Y10.16\nM30\n",
         3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text ? "metric, mirrored" : "inch");
        if (c.text) {
            EmptyDesk();
            std::ofstream(source, std::ios::binary | std::ios::trunc) << c.text;
            Import(c.mirror);
        }
        SelectLeftColumn(c.mirror & 1);
        AnswerDiameterDialog(0.05);
        Trigger("ChangeSelectedHolesProperties1");
        const HoleSet edited = Holes(DeskDrill());
        ASSERT_EQ(edited.count(500), 3u);

        const std::string project = box.Root() + "/board.MDJ";
        ASSERT_TRUE(FormCNC_SaveProject_Ex2(project.c_str(), false));
        EmptyDesk();
        ASSERT_TRUE(LoadProject_Ex2(project.c_str(), false));
        ASSERT_NE(DeskDrill(), nullptr);
        EXPECT_EQ(Holes(DeskDrill()), edited);
        EXPECT_EQ(ReadBytes(source), original);
    }
}

// The machining regions in CNC mode: a dragged rectangle, its undo, "Add
// Regions" and "Clear contours and holes" each make the programs once; a
// clear with nothing selected, or in design mode, makes none.
class RegionWindowTest : public ::testing::Test, public meridal::test::DeskFixture {
protected:
    RegionWindowTest() {
        meridal::InstallUiStateBindings();
        meridal::InstallMenuCommandBindings();
        meridal::InstallRegionWindow();
        meridal::InstallHoleWindow();
        fUndoAsk = 0;
        meridal::GetModuleHooks().generateGCode = [this] { ++generated; };
        fModeNC = 1;
        board = Add(1000, 1500);
        form->FullRepaint();
        Flush();
    }
    ~RegionWindowTest() override {
        fModeNC = 0;
        FreeCNCSelect();
        FreeRectSelect();
        meridal::DrillRewriteHook() = nullptr;
    }
    void Trigger(const char* item) {
        QAction* action = form->findChild<QAction*>(QLatin1String(item));
        ASSERT_NE(action, nullptr) << item;
        action->setEnabled(true);
        action->trigger();
    }
    // A drag over the board, with R held when asked; the programs made
    // meanwhile.
    int Drag(bool withR) {
        const QRect r = meridal::test::PlacementScreenRect(board);
        const int before = generated;
        if (withR) {
            QKeyEvent e(QEvent::KeyPress, Qt::Key_R, Qt::NoModifier);
            QApplication::sendEvent(form->fmPaint, &e);
        }
        QTest::mousePress(form->fmPaint, Qt::LeftButton, Qt::NoModifier, r.topLeft());
        form->FormPaintMouseMove(Qt::NoModifier, r.center().x(), r.center().y());
        QTest::mouseRelease(form->fmPaint, Qt::LeftButton, Qt::NoModifier, r.center());
        if (withR) {
            QKeyEvent e(QEvent::KeyRelease, Qt::Key_R, Qt::NoModifier);
            QApplication::sendEvent(form->fmPaint, &e);
        }
        return Settle() - before;
    }
    int Settle() {
        for (int i = 0; i < 3; ++i)
            QApplication::processEvents();
        return generated;
    }
    int After(const char* item) {
        const int before = generated;
        Trigger(item);
        return Settle() - before;
    }
    int generated = 0;
    CNCObj* board = nullptr;
};

TEST_F(RegionWindowTest, EachRegionChangeMakesTheProgramsOnce) {
    EXPECT_EQ(Drag(true), 1);
    ASSERT_NE(CNCSelect, nullptr);
    EXPECT_EQ(CNCSelect->UserRectCount(), 1);
    EXPECT_FALSE(form->Mouse.fSelectContoursAndHoles) << "R let go ends the mode";

    EXPECT_EQ(After("Undo1"), 1) << "the region's undo";
    EXPECT_EQ(CNCSelect->UserRectCount(), 0);
    EXPECT_EQ(After("Redo1"), 1);
    EXPECT_EQ(CNCSelect->UserRectCount(), 1);

    // "Add Regions" keeps the mode for drags without R until it is chosen again.
    EXPECT_EQ(After("ContoursandHolesSelection1"), 0);
    EXPECT_TRUE(form->Mouse.fSelectContoursAndHoles);
    EXPECT_EQ(Drag(false), 1);
    EXPECT_EQ(Drag(false), 1);
    EXPECT_EQ(CNCSelect->UserRectCount(), 3);
    EXPECT_TRUE(form->Mouse.fSelectContoursAndHoles);
    Trigger("ContoursandHolesSelection1");
    EXPECT_FALSE(form->Mouse.fSelectContoursAndHoles);

    EXPECT_EQ(After("ClearContoursandHolesAll1"), 1);
    EXPECT_EQ(CNCSelect, nullptr);
    EXPECT_EQ(After("ClearContoursandHolesAll1"), 0) << "nothing was selected";

    // In design mode R and a drag select holes; a clear there makes nothing.
    fModeNC = 0;
    NewCNCSelect();
    const RECT_DOUBLE r{0, 0, 1, 1};
    CNCSelect->AddRect(&r);
    Settle();
    EXPECT_EQ(After("ClearContoursandHolesAll2"), 0);
    EXPECT_EQ(CNCSelect, nullptr);
}

// While fiducial registration waits for its points (or an automatic run
// goes on) the desk's clicks are its own: R picks no region then.
TEST_F(RegionWindowTest, RPicksNoRegionWhileFiducialRegistrationWaits) {
    struct Case {
        bool mode;
        int32_t points;
        bool picks;
    } cases[] = {{true, 0, false}, {true, 1, false}, {true, 2, true}, {false, 0, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "mode " << c.mode << ", points " << c.points);
        fFiducialMode = c.mode;
        number_fiducial_points = c.points;
        QKeyEvent press(QEvent::KeyPress, Qt::Key_R, Qt::NoModifier);
        QApplication::sendEvent(form->fmPaint, &press);
        EXPECT_EQ(form->Mouse.fSelectContoursAndHoles, c.picks);
        QKeyEvent release(QEvent::KeyRelease, Qt::Key_R, Qt::NoModifier);
        QApplication::sendEvent(form->fmPaint, &release);
        EXPECT_FALSE(form->Mouse.fSelectContoursAndHoles);
    }
    fFiducialMode = false;
    number_fiducial_points = 0;
}

// A region dragged from the board out past the desk's top left corner ends
// on the usable desk's edge, as drawn and as stored.
TEST_F(RegionWindowTest, RegionDraggedPastTheDeskEdgeStopsAtTheEdge) {
    meridal::InstallMachiningWindow();
    Trigger("ContoursandHolesSelection1");
    ASSERT_TRUE(form->Mouse.fSelectContoursAndHoles);
    const QPoint start = meridal::test::PlacementScreenRect(board).center();
    const QPoint outside(-400, -400);
    double sx = 0, sy = 0;
    Screen2RealCoorCNC(outside.x(), outside.y(), sx, sy);
    ASSERT_LT(sx, 0) << "left of the desk";
    ASSERT_GT(sy, GetDeskHeight2()) << "above the usable desk";

    QTest::mousePress(form->fmPaint, Qt::LeftButton, Qt::NoModifier, start);
    form->FormPaintMouseMove(Qt::NoModifier, outside.x(), outside.y());
    int32_t cx = 0, cy = 0;
    Machine2ScreenCoord(0.0, GetDeskHeight2(), cx, cy);
    EXPECT_EQ(form->Mouse.bandRect.topLeft(), QPoint(cx, cy)) << "the band stops at the edge";
    EXPECT_EQ(form->Mouse.bandRect.bottomRight(), start);
    QTest::mouseRelease(form->fmPaint, Qt::LeftButton, Qt::NoModifier, outside);
    Settle();
    ASSERT_NE(CNCSelect, nullptr);
    ASSERT_EQ(CNCSelect->UserRectCount(), 1);
    const RECT_DOUBLE r = CNCSelect->Rects[0];
    double bx = 0, by = 0;
    Screen2RealCoorCNC(start.x(), start.y(), bx, by);
    EXPECT_DOUBLE_EQ(r.x1, 0.0);
    EXPECT_DOUBLE_EQ(r.y2, GetDeskHeight2());
    EXPECT_DOUBLE_EQ(r.x2, bx);
    EXPECT_DOUBLE_EQ(r.y1, by);
    Trigger("ContoursandHolesSelection1");
}

} // namespace hole_edit_window_test

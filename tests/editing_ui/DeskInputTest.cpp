// The desk's mouse, keys, wheel and gestures on a main window with real
// placements: selection and the rubber band, the drag with its hold-back,
// undo record and pixel copy, the status texts and the measurement, the
// chase jog, keys, wheel zoom, gestures, and a seeded run of random input.
#include <gtest/gtest.h>

#include <QComboBox>
#include <QGestureEvent>
#include <QNativeGestureEvent>
#include <QPinchGesture>
#include <QPaintEvent>
#include <QKeyEvent>
#include <QLabel>
#include <QMenuBar>
#include <QStyle>
#include <QStyleFactory>
#include <QTest>
#include <QWheelEvent>
#include <cmath>
#include <memory>
#include <random>

#include "appcore/MessageMap.h"
#include "desk/ViewTransform.h"
#include "settings/MachineSettings.h"
#include "settings/SettingsGlobals.h"
#include "platform/Clock.h"
#include "tests/editing_ui/DeskFixture.h"

extern int32_t min_wheel_delta;

namespace {

using meridal::test::PlacementScreenRect;
namespace clk = meridal::platform;

class DeskInputTest : public ::testing::Test, public meridal::test::DeskFixture {
protected:
    DeskInputTest() {
        clk::SetClockMode(clk::ClockMode::Manual, 1000000);
        lone = Add(1000, 1500);
        a = Add(4000, 1500);
        b = Add(4600, 1800); // overlaps a
        form->Mouse.fSelectObjects = true;
        form->FullRepaint();
        Flush();
    }
    ~DeskInputTest() override { clk::SetClockMode(clk::ClockMode::Real); }
    QWidget* surface() { return form->fmPaint; }
    void Press(QPoint p, Qt::MouseButton button = Qt::LeftButton,
               Qt::KeyboardModifiers mods = Qt::NoModifier) {
        QTest::mousePress(surface(), button, mods, p);
    }
    void Move(QPoint p) { form->FormPaintMouseMove(Qt::NoModifier, p.x(), p.y()); }
    void Release(QPoint p) { QTest::mouseRelease(surface(), Qt::LeftButton, Qt::NoModifier, p); }
    void Wheel(int delta, QPoint at) {
        QWheelEvent e(at, surface()->mapToGlobal(at), QPoint(), QPoint(0, delta), Qt::NoButton,
                      Qt::NoModifier, Qt::NoScrollPhase, false);
        QApplication::sendEvent(surface(), &e);
    }
    void Key(int key, Qt::KeyboardModifiers mods = Qt::NoModifier, bool press = true,
             bool repeat = false) {
        QKeyEvent e(press ? QEvent::KeyPress : QEvent::KeyRelease, key, mods, QString(), repeat);
        QApplication::sendEvent(surface(), &e);
    }
    CNCObj *lone = nullptr, *a = nullptr, *b = nullptr;
    // Gestures switched on, no angle grid, zoom 100 %, the lone placement
    // selected: what a gesture test starts from and puts back.
    struct GestureStart {
        bool wasReady;
        double angle; // radians
        int32_t undo;
    };
    GestureStart StartGesture() {
        auto& state = meridal::GetMessageMapState();
        const GestureStart start{state.fGestureReady, lone->Angle, dwUndoCount};
        state.fGestureReady = true;
        form->fRotateAngleGrid = false;
        form->SetZoom(100, false);
        Flush();
        lone->Selected = 1;
        return start;
    }
};

TEST_F(DeskInputTest, BandOnEmptyDeskSelectsOnlyWhollyCoveredPlacements) {
    const QRect rl = PlacementScreenRect(lone), ra = PlacementScreenRect(a);
    ASSERT_FALSE(rl.isEmpty());
    // Selected as a click selects it, frame drawn, so that the press below
    // has a frame to take away.
    SelectObjectOrGroup(lone);
    ASSERT_EQ(Residue(), 0);
    const QPoint start = rl.topLeft() - QPoint(10, 10);
    Press(start);
    EXPECT_EQ(lone->Selected, 0) << "a press on empty desk clears the selection";
    EXPECT_EQ(form->Mouse.bandKind, 1);
    // Over all of lone and half of a.
    Move(QPoint(ra.center().x(), ra.bottom() + 10));
    EXPECT_EQ(lone->Selected, 1);
    EXPECT_EQ(a->Selected, 0);
    EXPECT_EQ(b->Selected, 0);
    Release(QPoint(ra.center().x(), ra.bottom() + 10));
    EXPECT_EQ(form->Mouse.bandKind, 0);
    EXPECT_EQ(Residue(), 0) << "the band leaves nothing behind";
}

TEST_F(DeskInputTest, DragWaitsHoldsOneUndoRecordAndCopiesALonePlacement) {
    const QRect rl = PlacementScreenRect(lone);
    ASSERT_TRUE(surface()->rect().contains(rl))
        << rl.x() << "," << rl.y() << " " << rl.width() << "x" << rl.height() << " in "
        << surface()->width() << "x" << surface()->height() << " origin " << DIS.ScreenLeft << ","
        << DIS.ScreenTop;
    const QImage start = Bare();
    ASSERT_NE(start.pixel(rl.center()), start.pixel(rl.topLeft() - QPoint(20, 20)))
        << "the placement is painted";
    const double x0 = lone->PosX;
    const int32_t undo = dwUndoCount;
    Press(rl.center());
    EXPECT_EQ(lone->Selected, 1);
    Move(rl.center() + QPoint(20, 0));
    EXPECT_EQ(lone->PosX, x0) << "no drag before 150 ms";
    clk::AdvanceManualClock(140);
    Move(rl.center() + QPoint(20, 0));
    EXPECT_EQ(lone->PosX, x0);
    clk::AdvanceManualClock(20);
    Move(rl.center() + QPoint(20, 0));
    EXPECT_NEAR(lone->PosX, x0 + 20 / DIS.ZoomX, 1e-6);
    Move(rl.center() + QPoint(30, 12));
    Release(rl.center() + QPoint(30, 12));
    ASSERT_EQ(dwUndoCount, undo + 1) << "one record per drag";
    EXPECT_EQ(lpUndoRecords[dwUndoCount - 1]->Type, 1);
    const QImage copied = Bare();
    EXPECT_NE(copied, start);
    EXPECT_EQ(copied, Fresh()) << "the pixel copy equals a repaint";

    // The lone placement moves by pixel copy, the overlapping one by repaint.
    EXPECT_EQ(form->ScrollScreen(-5, 0), 1);
    EXPECT_EQ(form->ScrollScreen(0, -5), 2);
    EXPECT_EQ(Residue(), 0);
    form->Mouse.fSelectObjects = true;
    ClearSelectedObjects(true);
    a->Selected = 1;
    EXPECT_EQ(form->ScrollScreen(-5, -5), 3);
    EXPECT_EQ(Residue(), 0);
}

// Every region the surface is asked to paint, while it is watched.
class PaintRegions : public QObject {
public:
    explicit PaintRegions(QWidget* w) : w_(w) { w_->installEventFilter(this); }
    ~PaintRegions() override { w_->removeEventFilter(this); }
    QRegion all;
    bool eventFilter(QObject*, QEvent* e) override {
        if (e->type() == QEvent::Paint)
            all += static_cast<QPaintEvent*>(e)->region();
        return false;
    }

private:
    QWidget* w_;
};

// The panorama shows the placements where they lie: each step of a drag
// repaints it.
TEST_F(DeskInputTest, ADragRepaintsThePanorama) {
    ASSERT_TRUE(form->PaintBoxPanorame->isVisible());
    PaintRegions panorama(form->PaintBoxPanorame);
    const QRect rl = PlacementScreenRect(lone);
    const double x0 = lone->PosX;
    Press(rl.center());
    clk::AdvanceManualClock(200);
    Flush();
    panorama.all = QRegion();
    Move(rl.center() + QPoint(20, 0));
    ASSERT_NE(lone->PosX, x0);
    Flush();
    EXPECT_FALSE(panorama.all.isEmpty());
    Release(rl.center() + QPoint(20, 0));
}

TEST_F(DeskInputTest, ALoneDragStepCopiesOnlyItsOwnPlaceToTheWindow) {
    const QRect before = PlacementScreenRect(lone);
    Press(before.center());
    Release(before.center());
    ASSERT_EQ(lone->Selected, 1);
    QApplication::processEvents();
    PaintRegions painted(surface());
    ASSERT_EQ(form->ScrollScreen(-6, -4), 3);
    QApplication::processEvents();
    const QRect after = PlacementScreenRect(lone);
    ASSERT_NE(after, before);
    // The selection's hit margin around both places; the rest of the
    // surface is as it was and is not copied again.
    const QRect moved = (before | after).adjusted(-24, -24, 24, 24);
    EXPECT_FALSE(painted.all.isEmpty());
    EXPECT_TRUE(moved.contains(painted.all.boundingRect()))
        << "painted " << painted.all.boundingRect().x() << "," << painted.all.boundingRect().y()
        << " " << painted.all.boundingRect().width() << "x"
        << painted.all.boundingRect().height();
    EXPECT_EQ(Residue(), 0);
}

TEST_F(DeskInputTest, DragStopsAtTheLeftSafetyBorderButGoesOnVertically) {
    lone->Selected = 1;
    const double y0 = lone->PosY;
    // Far to the left: only the vertical part of each step moves.
    for (int i = 0; i < 40; ++i)
        form->ScrollScreen(50, -3);
    EXPECT_GT(lone->PosX, std::floor(0.5 - (Desk_Offset_X_Left + SafeBorder - 0.5) * DIS.DPI) - 1);
    EXPECT_NEAR(lone->PosY, y0 + 40 * 3 / DIS.ZoomY, 1e-6);
}

TEST_F(DeskInputTest, StatusShowsMillimetresAsInchesTimes25Point4) {
    const QPoint p(321, 234);
    Move(p);
    const QString inches = form->StatusPanels[1]->text();
    form->mm1->trigger();
    Move(p);
    double x = 0, y = 0, my = 0;
    Screen2RealCoorCNC(p.x(), p.y(), x, my);
    char expected[64];
    std::snprintf(expected, sizeof expected, "X%5.4f, Y%5.4f", x * 25.4, my * 25.4);
    EXPECT_EQ(form->StatusPanels[1]->text().toStdString(), expected);
    std::snprintf(expected, sizeof expected, "X%5.4f, Y%5.4f", x, my);
    EXPECT_EQ(inches.toStdString(), expected);
    (void)y;
    form->mil1->trigger();
}

TEST_F(DeskInputTest, MeasureWithoutStartDrawsNothingUntilThePress) {
    const QImage before = form->fmPaint->Image.copy();
    Move(QPoint(500, 300));
    form->Mouse.fSelectObjects = false;
    form->MouseMeasure1Click();
    EXPECT_EQ(form->Mouse.fMouseMeasurementMode, 2);
    EXPECT_EQ(form->fmPaint->Image, before);
    Press(QPoint(500, 300));
    Release(QPoint(500, 300));
    Move(QPoint(560, 340));
    EXPECT_NE(form->fmPaint->Image, before);
    form->MouseMeasure1Click();
    EXPECT_EQ(form->Mouse.fMouseMeasurementMode, 0);
    EXPECT_EQ(form->fmPaint->Image, before) << "removing the overlay restores the image";
}

TEST_F(DeskInputTest, CtrlRightPressInChaseModeJogsInsteadOfThePopUp) {
    int jogs = 0, popups = 0;
    double jx = 0, jy = 0;
    auto& h = meridal::DeskEditHooks();
    h.ChaseMouseMode = [] { return true; };
    h.JogChaseMouse = [&](double x, double y) { ++jogs, jx = x, jy = y; };
    h.ShowCNCPopup = [&](const QPoint&) { ++popups; };
    fModeNC = 1;
    Press(QPoint(400, 300), Qt::RightButton, Qt::ControlModifier);
    EXPECT_EQ(jogs, 1);
    EXPECT_EQ(popups, 0);
    double x = 0, y = 0;
    Screen2RealCoor(400, 300, x, y);
    EXPECT_DOUBLE_EQ(jx, x);
    EXPECT_DOUBLE_EQ(jy, y);
    Press(QPoint(400, 300), Qt::RightButton);
    EXPECT_EQ(jogs, 1);
    EXPECT_EQ(popups, 1);
    fModeNC = 0;
}

// A widget gets a double click as press, release, double click, release: the
// second press comes as the double click itself. The desk takes it as a press
// as well; only the left button's double click opens a vector text, and the
// press that comes with a double click that opened one is ignored.
TEST_F(DeskInputTest, SecondPressOfADoubleClickIsAPressAndOnlyTheLeftOneEditsText) {
    const QRect rl = PlacementScreenRect(lone);
    int32_t lonesIndex = -1;
    for (int32_t i = 0; i < cncObjs_Items; ++i)
        if (lpCNCObjs[i] == lone)
            lonesIndex = i;
    ASSERT_GE(lonesIndex, 0);
    auto& h = meridal::DeskEditHooks();
    // The lone placement stands for a vector text.
    auto find = h.FindObjectAtPosition;
    h.FindObjectAtPosition = [find, rl, lonesIndex](int32_t x, int32_t y, int32_t type,
                                                     bool hidden) {
        if (type == 8)
            return rl.contains(x, y) ? lonesIndex : -1;
        return find ? find(x, y, type, hidden) : -1;
    };
    int edits = 0, presses = 0, popups = 0;
    h.EditVectorText = [&](int32_t index) {
        EXPECT_EQ(index, lonesIndex);
        ++edits;
    };
    h.ReleaseScrollInView = [&] { ++presses; };
    h.ShowObjectsPopup = [&](int32_t, const QPoint&) { ++popups; };
    const struct {
        const char* what;
        Qt::MouseButton button;
        QPoint at;
        int edits, presses, popups;
    } cases[] = {
        {"left on the text", Qt::LeftButton, rl.center(), 1, 1, 0},
        {"left on empty desk", Qt::LeftButton, rl.topLeft() - QPoint(10, 10), 0, 2, 0},
        {"right on the text", Qt::RightButton, rl.center(), 0, 2, 2},
    };
    for (const auto& c : cases) {
        edits = presses = popups = 0;
        QTest::mousePress(surface(), c.button, Qt::NoModifier, c.at);
        QTest::mouseRelease(surface(), c.button, Qt::NoModifier, c.at);
        QMouseEvent dbl(QEvent::MouseButtonDblClick, QPointF(c.at),
                        surface()->mapToGlobal(QPointF(c.at)), c.button, c.button,
                        Qt::NoModifier);
        QApplication::sendEvent(surface(), &dbl);
        QTest::mouseRelease(surface(), c.button, Qt::NoModifier, c.at);
        EXPECT_EQ(edits, c.edits) << c.what;
        EXPECT_EQ(presses, c.presses) << c.what;
        EXPECT_EQ(popups, c.popups) << c.what;
        EXPECT_FALSE(form->Mouse.ignoreNextPress) << c.what;
    }
}

TEST_F(DeskInputTest, CursorFollowsTheMode) {
    form->Mouse.fSelectObjects = false;
    form->SetMouseCursor();
    EXPECT_EQ(form->Mouse.cursorId, 11006);
    EXPECT_EQ(surface()->cursor().shape(), Qt::CrossCursor);
    form->Mouse.fSelectObjects = true;
    form->SetMouseCursor();
    EXPECT_EQ(form->Mouse.cursorId, 11004);
    form->Mouse.fSelectObjects = false;
    form->Mouse.fRuboutSelect = true;
    form->SetMouseCursor();
    EXPECT_EQ(form->Mouse.cursorId, 11005);
    EXPECT_EQ(surface()->cursor().shape(), Qt::BitmapCursor);
}

TEST_F(DeskInputTest, WheelZoomsByHalfPastTheSettingAndNotDuringLongWork) {
    min_wheel_delta = 120;
    form->SetZoom(100, false);
    const QPoint at(300, 200);
    Wheel(60, at);
    EXPECT_NEAR(form->GetZoom_Ex(), 100, 1e-6);
    Wheel(120, at);
    EXPECT_NEAR(form->GetZoom_Ex(), 150, 1e-6);
    form->SetZoom(33, false);
    Wheel(120, at);
    EXPECT_NEAR(form->GetZoom_Ex(), 50, 1e-6) << "49.5 rounds to a whole percent";
    Idle_Loop_Counter = 1;
    Wheel(120, at);
    Idle_Loop_Counter = 0;
    EXPECT_NEAR(form->GetZoom_Ex(), 50, 1e-6);
    Wheel(-120, at);
    EXPECT_NEAR(form->GetZoom_Ex(), 33, 1e-6);
    min_wheel_delta = 16;
}

TEST_F(DeskInputTest, SpaceMeasuresFromItsPressPointAndReleaseRemovesIt) {
    form->Mouse.fSelectObjects = false;
    const QImage before = Bare();
    Move(QPoint(200, 200));
    Key(Qt::Key_Space);
    EXPECT_EQ(form->Mouse.fMouseMeasurementMode, 1);
    double x = 0, y = 0;
    Screen2RealCoor(200, 200, x, y);
    EXPECT_DOUBLE_EQ(form->Mouse.startX, x);
    EXPECT_DOUBLE_EQ(form->Mouse.startY, y);
    Move(QPoint(260, 240));
    // Auto-repeat of the held key changes nothing.
    Key(Qt::Key_Space, Qt::NoModifier, false, true);
    Key(Qt::Key_Space, Qt::NoModifier, true, true);
    EXPECT_EQ(form->Mouse.fMouseMeasurementMode, 1);
    EXPECT_DOUBLE_EQ(form->Mouse.startX, x);
    EXPECT_NE(form->fmPaint->Image, before);
    Key(Qt::Key_Space, Qt::NoModifier, false);
    EXPECT_EQ(form->Mouse.fMouseMeasurementMode, 0);
    EXPECT_EQ(Bare(), before);
}

TEST_F(DeskInputTest, PanGestureScrollsOrMovesTheSelection) {
    form->SetZoom(400, false);
    Flush();
    auto pan = [&](int x, int y, bool begin) {
        meridal::GESTURE_INFO g;
        g.Kind = meridal::kGesturePan;
        g.Flags = begin ? meridal::kGestureBegin : 0;
        g.X = x;
        g.Y = y;
        form->DecodeGesture(g);
    };
    const int32_t left = DIS.ScreenLeft;
    const double x0 = lone->PosX;
    pan(100, 100, true);
    pan(80, 100, false);
    EXPECT_EQ(DIS.ScreenLeft, left - 20) << "nothing selected: the view follows the fingers";
    EXPECT_EQ(lone->PosX, x0);
    lone->Selected = 1;
    pan(80, 100, true);
    pan(90, 100, false);
    EXPECT_NEAR(lone->PosX, x0 + 10 / DIS.ZoomX, 1e-6);
    EXPECT_EQ(DIS.ScreenLeft, left - 20);
}

// Fingers on a touch surface make one pinch that carries the turn and the
// zoom together. Qt's recogniser makes the pinches from touch events on a
// window of their own; each goes to the desk's surface as the gesture event
// the surface gets. Each part is measured from its own last value, so a
// 2 degree turn with a 5 % spread turns the selection 2 degrees and zooms 5 %.
TEST_F(DeskInputTest, PinchTurnsAndZoomsEachFromItsOwnLastValue) {
    const GestureStart start = StartGesture();
    const double angle0 = start.angle;
    const int32_t undo = start.undo;
    struct Fingers : QWidget {
        QWidget* target = nullptr;
        int pinches = 0;
        double rotation = 0, scale = 1; // the pinch's totals, degrees and ratio
        bool event(QEvent* e) override {
            if (e->type() != QEvent::Gesture)
                return QWidget::event(e);
            auto* in = static_cast<QGestureEvent*>(e);
            if (QGesture* pinch = in->gesture(Qt::PinchGesture)) {
                ++pinches;
                rotation = static_cast<QPinchGesture*>(pinch)->totalRotationAngle();
                scale = static_cast<QPinchGesture*>(pinch)->totalScaleFactor();
                QGestureEvent out(QList<QGesture*>{pinch});
                QApplication::sendEvent(target, &out);
                in->accept(pinch);
            }
            return true;
        }
    } fingers;
    fingers.target = surface();
    fingers.resize(600, 600);
    fingers.grabGesture(Qt::PinchGesture);
    fingers.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&fingers));
    QPointingDevice* device = QTest::createTouchDevice();
    const QPoint c(300, 300);
    // The fingers on a circle of radius r around the centre, turned by the
    // angle (degrees, clockwise on the screen), shifted by dx pixels.
    auto finger = [&](int id, double r, double degrees, int dx) {
        const double t = degrees * M_PI / 180 + (id == 0 ? 0 : M_PI);
        return c + QPoint(static_cast<int>(std::lround(r * std::cos(t))) + dx,
                          static_cast<int>(std::lround(r * std::sin(t))));
    };
    const double r = 200;
    QTest::touchEvent(&fingers, device).press(0, finger(0, r, 0, 0)).press(1, finger(1, r, 0, 0));
    // A first move of both fingers together starts the pinch, neither turned
    // nor spread.
    QTest::touchEvent(&fingers, device).move(0, finger(0, r, 0, 1)).move(1, finger(1, r, 0, 1));
    QTest::touchEvent(&fingers, device)
        .move(0, finger(0, r * 1.05, 2, 0))
        .move(1, finger(1, r * 1.05, 2, 0));
    QTest::touchEvent(&fingers, device)
        .release(0, finger(0, r * 1.05, 2, 0))
        .release(1, finger(1, r * 1.05, 2, 0));
    Flush();
    meridal::GetMessageMapState().fGestureReady = start.wasReady;
    // The recogniser may report a move more than once; the totals say what
    // the fingers did (about 2 degrees, at least 5 % wider).
    EXPECT_GE(fingers.pinches, 3) << "started, updated, finished";
    ASSERT_NEAR(fingers.rotation, 2, 0.3);
    ASSERT_GE(fingers.scale, 1.04);
    EXPECT_NEAR(std::fabs(std::remainder(lone->Angle - angle0, 2 * M_PI)) * 180 / M_PI,
                fingers.rotation, 0.05);
    EXPECT_EQ(dwUndoCount, undo + 1) << "one turn, one undo record";
    EXPECT_NEAR(form->GetZoom_Ex(), 100 * fingers.scale, 1.01);
}

// A touch pad's pinch arrives as the window system's own gesture steps (a
// turn or a spread at a time); the desk sums them as it does a touch screen's.
TEST_F(DeskInputTest, TouchPadPinchTurnsAndZoomsByItsSteps) {
    const GestureStart start = StartGesture();
    const double angle0 = start.angle;
    const int32_t undo = start.undo;
    const QPointingDevice* pad = QPointingDevice::primaryPointingDevice();
    const QPointF at(300, 300);
    auto send = [&](Qt::NativeGestureType type, double value) {
        QNativeGestureEvent e(type, pad, 2, at, at, surface()->mapToGlobal(at), value, QPointF());
        QApplication::sendEvent(surface(), &e);
    };
    send(Qt::BeginNativeGesture, 0);
    // Two turns of one degree each, clockwise, and a spread of 5 % in two steps.
    send(Qt::RotateNativeGesture, 1);
    send(Qt::ZoomNativeGesture, 0.025);
    send(Qt::RotateNativeGesture, 1);
    send(Qt::ZoomNativeGesture, 0.025);
    send(Qt::EndNativeGesture, 0);
    Flush();
    meridal::GetMessageMapState().fGestureReady = start.wasReady;
    EXPECT_NEAR(std::fabs(std::remainder(lone->Angle - angle0, 2 * M_PI)) * 180 / M_PI, 2, 0.05);
    EXPECT_GE(dwUndoCount, undo + 1);
    EXPECT_LE(dwUndoCount, undo + 2) << "one record a turn at most";
    EXPECT_NEAR(form->GetZoom_Ex(), 100 * 1.025 * 1.025, 1.01);
}

TEST_F(DeskInputTest, RotationGestureOnAFifteenDegreeGrid) {
    form->fRotateAngleGrid = true;
    form->RotateAngleGridStep = 15;
    lone->Selected = 1;
    auto rotate = [&](double degrees, bool begin) {
        meridal::GESTURE_INFO g;
        g.Kind = meridal::kGestureRotate;
        g.Flags = begin ? meridal::kGestureBegin : 0;
        g.Argument = meridal::GestureArgumentOfAngle(degrees * M_PI / 180);
        form->DecodeGesture(g);
    };
    const int32_t undo = dwUndoCount;
    rotate(0, true);
    rotate(10, false);
    EXPECT_EQ(lone->Angle, 0);
    EXPECT_EQ(dwUndoCount, undo);
    rotate(12, false);
    EXPECT_NEAR(lone->Angle * 180 / M_PI, 15, 1e-9);
    rotate(32, false); // 20 degrees past the last applied one
    EXPECT_NEAR(lone->Angle * 180 / M_PI, 45, 1e-9);
    EXPECT_EQ(dwUndoCount, undo + 2);
    EXPECT_EQ(lpUndoRecords[dwUndoCount - 1]->Type, 7);
}

TEST_F(DeskInputTest, UndoOfASpecialRecordAsksFirst) {
    auto& h = meridal::DeskEditHooks();
    int undone = 0, asked = 0, answer = 7;
    std::string question;
    h.CanUndo = [] { return true; };
    h.IsSpecialUndo = [] { return true; };
    h.UndoMenuName = [] { return std::string("Delete"); };
    h.Undo = [&] { return ++undone > 0; };
    h.MessageBoxNC = [&](const std::string& text, const std::string& caption, uint32_t) {
        ++asked;
        question = caption + "|" + text;
        return answer;
    };
    fUndoAsk = true;
    Key(Qt::Key_Z, Qt::ControlModifier);
    EXPECT_EQ(asked, 1);
    EXPECT_EQ(undone, 0) << "No undoes nothing";
    EXPECT_EQ(question, "Meridal -> Undo!|Do you really want to execute:\n\n \"Delete\" ? ");
    answer = 6;
    Key(Qt::Key_Z, Qt::ControlModifier);
    EXPECT_EQ(undone, 1);
    fUndoAsk = false;
    Key(Qt::Key_Z, Qt::ControlModifier);
    EXPECT_EQ(asked, 2);
    EXPECT_EQ(undone, 2);
    fUndoAsk = true;
}

TEST_F(DeskInputTest, CtrlShiftMSwitchesUnits) {
    const int32_t units = ModeUnits;
    Key(Qt::Key_M, Qt::ControlModifier | Qt::ShiftModifier);
    EXPECT_EQ(ModeUnits, units == 1 ? 0 : 1);
    Key(Qt::Key_M, Qt::ControlModifier | Qt::ShiftModifier);
    EXPECT_EQ(ModeUnits, units);
}

// Alt pressed and released alone over the desk leaves the keyboard with the
// desk, under a style whose menu bar would take it on Alt.
TEST_F(DeskInputTest, AltAloneDoesNotTakeTheKeysToTheMenuBar) {
    std::unique_ptr<QStyle> style(QStyleFactory::create(QStringLiteral("Windows")));
    ASSERT_NE(style, nullptr);
    ASSERT_TRUE(style->styleHint(QStyle::SH_MenuBar_AltKeyNavigation, nullptr, nullptr));
    QStyle* before = form->menuBar()->style();
    form->menuBar()->setStyle(style.get());
    form->activateWindow();
    surface()->setFocus();
    QApplication::processEvents();
    ASSERT_EQ(QApplication::focusWidget(), surface());
    QTest::keyClick(surface(), Qt::Key_Alt, Qt::AltModifier);
    QApplication::processEvents();
    EXPECT_EQ(QApplication::focusWidget(), surface());
    EXPECT_FALSE(form->menuBar()->hasFocus());
    form->menuBar()->setStyle(before);
}

TEST_F(DeskInputTest, RSelectionEndsOnTheRealReleaseOnly) {
    form->Mouse.fSelectObjects = false;
    Key(Qt::Key_R);
    EXPECT_TRUE(form->Mouse.fSelectHoles);
    EXPECT_EQ(form->Mouse.cursorId, 11009);
    Key(Qt::Key_R, Qt::NoModifier, false, true);
    Key(Qt::Key_R, Qt::NoModifier, true, true);
    EXPECT_TRUE(form->Mouse.fSelectHoles) << "auto-repeat does not end it";
    Key(Qt::Key_R, Qt::NoModifier, false);
    EXPECT_FALSE(form->Mouse.fSelectHoles);
    // Released while a rectangle is dragged: the mouse release ends it.
    double added = 0;
    meridal::DeskEditHooks().AddRegionRect = [&](double x0, double, double x1, double, bool) {
        added = x1 - x0;
    };
    Key(Qt::Key_R);
    Press(QPoint(200, 200));
    Move(QPoint(260, 230));
    Key(Qt::Key_R, Qt::NoModifier, false);
    EXPECT_TRUE(form->Mouse.fSelectHoles);
    Release(QPoint(260, 230));
    EXPECT_FALSE(form->Mouse.fSelectHoles);
    EXPECT_NEAR(added, 60 / DIS.ZoomX / DIS.DPI, 0.01);
    EXPECT_EQ(Residue(), 0);
}

TEST_F(DeskInputTest, RandomInputLeavesNoResidue) {
    std::mt19937 rng(20261214);
    auto pick = [&](int n) { return std::uniform_int_distribution<int>(0, n - 1)(rng); };
    const int w = surface()->width(), h = surface()->height();
    const int keys[] = {Qt::Key_Space,    Qt::Key_R,  Qt::Key_Escape, Qt::Key_Left,
                        Qt::Key_Right,    Qt::Key_Up, Qt::Key_Down,   Qt::Key_PageUp,
                        Qt::Key_PageDown, Qt::Key_A,  Qt::Key_B,      Qt::Key_F2,
                        Qt::Key_Delete,   Qt::Key_F1};
    bool down = false;
    for (int i = 0; i < 2000; ++i) {
        const QPoint p(pick(w), pick(h));
        clk::AdvanceManualClock(pick(60));
        switch (pick(8)) {
        case 0:
            if (!down)
                Press(p), down = true;
            break;
        case 1:
            if (down)
                Release(p), down = false;
            break;
        case 2:
        case 3:
        case 4:
            Move(p);
            break;
        case 5: {
            const int key = keys[pick(std::size(keys))];
            const Qt::KeyboardModifiers mods =
                pick(4) == 0 ? Qt::KeyboardModifiers(Qt::ControlModifier) : Qt::NoModifier;
            Key(key, mods, pick(2) == 0, pick(5) == 0);
            break;
        }
        case 6:
            Wheel(pick(2) ? 120 : -120, p);
            break;
        default:
            if (pick(3) == 0)
                Flush();
            break;
        }
    }
    Release(QPoint(10, 10));
    Key(Qt::Key_Space, Qt::NoModifier, false);
    Key(Qt::Key_R, Qt::NoModifier, false);
    Key(Qt::Key_Escape);
    EXPECT_EQ(Residue(), 0);
}

} // namespace

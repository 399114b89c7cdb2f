// The frames of a selection drag on the desk: drawn inverted, so that the
// second drawing with the same band leaves the surface byte for byte as it
// was; the contour frame turns with the board it started on, and a drag
// through the window leaves nothing behind.
#include <gtest/gtest.h>

#include <QApplication>
#include <QKeyEvent>
#include <QtTest/QTest>
#include <cmath>

#include "desk/RuboutBand.h"
#include "mainwindow/entry/window/SelectionFrames.h"
#include "project/CNCObject.h"
#include "tests/editing_ui/DeskFixture.h"

namespace selection_frames_test {

using meridal::test::PlacementScreenRect;

class SelectionFramesTest : public ::testing::Test, public meridal::test::DeskFixture {
protected:
    SelectionFramesTest() {
        meridal::InstallSelectionFrames();
        board = Add(1000, 1500);
        // A mechanical layer: the contour drag starts on it.
        board->ObjectType = 5;
        board->Content->ObjectType = 5;
        form->FullRepaint();
        Flush();
    }
    ~SelectionFramesTest() override {
        meridal::BandDrawerHook(3) = nullptr;
        meridal::BandDrawerHook(4) = nullptr;
    }
    const QImage& Surface() { return form->fmPaint->Image; }
    // Pixels the drawer changed, and whether any lies outside band.
    struct Drawn {
        int changed = 0;
        bool outside = false;
    };
    Drawn DrawTwice(int kind, const QRect& band, QPoint start) {
        Flush();
        const QImage before = Surface().copy();
        auto& drawer = meridal::BandDrawerHook(kind);
        EXPECT_TRUE(drawer);
        const bool first = drawer(band, start.x(), start.y());
        EndDraw(false);
        Drawn d;
        const QImage once = Surface().copy();
        for (int y = 0; y < once.height(); ++y)
            for (int x = 0; x < once.width(); ++x)
                if (once.pixel(x, y) != before.pixel(x, y)) {
                    ++d.changed;
                    d.outside = d.outside || !band.adjusted(-1, -1, 1, 1).contains(x, y);
                }
        EXPECT_EQ(drawer(band, start.x(), start.y()), first) << "the same drawing erases";
        EndDraw(false);
        EXPECT_TRUE(Surface() == before) << "kind " << kind << ": drawn twice is not identical";
        return d;
    }
    CNCObj* board = nullptr;
};

TEST_F(SelectionFramesTest, FramesDrawnTwiceLeaveTheSurfaceAsItWas) {
    const QRect r = PlacementScreenRect(board);
    const QRect band(r.topLeft() + QPoint(10, 10), QSize(r.width() / 2, r.height() / 2));

    // The yellow rectangle of holes and regions lies on the band.
    const Drawn yellow = DrawTwice(4, band, band.topLeft());
    EXPECT_GT(yellow.changed, 2 * band.width());
    EXPECT_FALSE(yellow.outside);

    // On an unturned board the contour frame is the band itself.
    const Drawn straight = DrawTwice(3, band, band.topLeft());
    EXPECT_GT(straight.changed, band.width());
    EXPECT_FALSE(straight.outside);

    // Beside every board there is no frame to turn: the plain band is drawn.
    const QPoint beside = r.bottomRight() + QPoint(40, 40);
    EXPECT_EQ(DrawTwice(3, QRect(beside, QSize(30, 30)), beside).changed, 0);

    // Turned with its board, the frame's corners leave the band.
    ASSERT_TRUE(board->Rotate(M_PI / 6, board->PosX, board->PosY));
    form->FullRepaint();
    const QRect turnedRect = PlacementScreenRect(board);
    const QRect turnedBand(turnedRect.center() - QPoint(20, 15), QSize(40, 30));
    const Drawn turned = DrawTwice(3, turnedBand, turnedBand.center());
    EXPECT_GT(turned.changed, 0);
    EXPECT_TRUE(turned.outside);
}

TEST_F(SelectionFramesTest, DragsThroughTheWindowLeaveNoResidue) {
    const QRect r = PlacementScreenRect(board);
    Flush();
    const QImage before = Surface().copy();
    // A hole rectangle with R held in design mode.
    QKeyEvent press(QEvent::KeyPress, Qt::Key_R, Qt::NoModifier);
    QApplication::sendEvent(form->fmPaint, &press);
    QTest::mousePress(form->fmPaint, Qt::LeftButton, Qt::NoModifier, r.topLeft());
    for (int i = 1; i <= 5; ++i)
        form->FormPaintMouseMove(Qt::NoModifier, r.left() + 10 * i, r.top() + 7 * i);
    QApplication::processEvents();
    EXPECT_FALSE(Surface() == before) << "the frame shows while dragging";
    QTest::mouseRelease(form->fmPaint, Qt::LeftButton, Qt::NoModifier,
                        r.topLeft() + QPoint(50, 35));
    QKeyEvent release(QEvent::KeyRelease, Qt::Key_R, Qt::NoModifier);
    QApplication::sendEvent(form->fmPaint, &release);
    EXPECT_EQ(Residue(), 0);

    // A contour drag in the mechanical edit mode, on the turned board.
    ASSERT_TRUE(board->Rotate(M_PI / 6, board->PosX, board->PosY));
    form->FullRepaint();
    Flush();
    const QRect t = PlacementScreenRect(board);
    const QImage unturned = Surface().copy();
    form->Mouse.mEditMechanicalMode = true;
    QTest::mousePress(form->fmPaint, Qt::LeftButton, Qt::NoModifier, t.center());
    for (int i = 1; i <= 5; ++i)
        form->FormPaintMouseMove(Qt::NoModifier, t.center().x() + 9 * i, t.center().y() + 6 * i);
    QApplication::processEvents();
    EXPECT_FALSE(Surface() == unturned);
    QTest::mouseRelease(form->fmPaint, Qt::LeftButton, Qt::NoModifier, t.center() + QPoint(45, 30));
    form->Mouse.mEditMechanicalMode = false;
    EXPECT_EQ(Residue(), 0);
}

} // namespace selection_frames_test

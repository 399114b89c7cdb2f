// The G-code coordinate system of the machine view: shifts and rotations on
// an empty desk, the resets, the axis arrowheads and the undo of a fiducial
// step.
#include <gtest/gtest.h>

#include <QImage>
#include <cmath>
#include <random>

#include "editing/CoordsOverlays.h"
#include "editing/GCodeSystem.h"
#include "gcodegen/ProgramSet.h"
#include "machine/ProgramThread.h"
#include "desk/BatchDraw.h"
#include "desk/Canvas.h"
#include "desk/DrawInfo.h"
#include "settings/MachineSettings.h"
#include "project/Undo.h"

namespace coords_test {

// Checks the global record FGCS, which turns program points into machine points, and what is drawn
// and undone around it. The fixture starts each test with a fresh record and hooks that count
// repaints; tests then shift, rotate or reset the record and read it back through
// FiducialTransform. FiducialPixels draws the axes and the circle on a small image and looks at
// the pixels, while the last test sends the record through the undo store. Hooks and record are
// shared globals, so they are cleared again after use.
class GCodeSystemTest : public ::testing::Test {
protected:
    void SetUp() override {
        Init_G_Code_RotationXY();
        reset_fiducial_registration();
        meridal::GCodeSystemHooks() = {};
        meridal::GCodeSystemHooks().invalidate = [this] { ++invalidated; };
        meridal::GCodeSystemHooks().windowExists = [] { return true; };
    }
    // The invalidate hook captures this fixture and must not outlive it.
    void TearDown() override {
        Init_G_Code_RotationXY();
        meridal::GCodeSystemHooks() = {};
    }
    // FiducialTransform works in place, so the program point is copied to the outputs first and
    // overwritten there with the machine point.
    static void Machine(double x, double y, double& mx, double& my) {
        mx = x;
        my = y;
        meridal::FiducialTransform(FGCS, &mx, &my);
    }
    int invalidated = 0;
};

TEST_F(GCodeSystemTest, AShiftAfterManyRotationsMovesEveryMachinePointByExactlyIt) {
    // The fixed seed gives the same hundred angles on every run, so a failure can be repeated.
    std::mt19937 random(7);
    std::uniform_real_distribution<double> angle(-M_PI, M_PI);
    for (int i = 0; i < 100; ++i)
        RotateGCodeSystem(angle(random));
    // Flag 2 stands for a rotation; the shift below adds flag 1, giving 3.
    ASSERT_EQ(FGCS.flags, 2);
    const double points[][2] = {{0, 0}, {3.25, -1.5}, {12, 9}};
    double before[3][2];
    for (int i = 0; i < 3; ++i)
        Machine(points[i][0], points[i][1], before[i][0], before[i][1]);
    // The shift has to apply after the rotation. Applied before it, the offset would be turned by
    // the accumulated angle and the points would not move by (0.125, -2.5).
    ShiftGCodeSystem(0.125, -2.5);
    EXPECT_EQ(FGCS.flags, 3);
    for (int i = 0; i < 3; ++i) {
        double x = 0, y = 0;
        Machine(points[i][0], points[i][1], x, y);
        EXPECT_NEAR(x - before[i][0], 0.125, 1e-12);
        EXPECT_NEAR(y - before[i][1], -2.5, 1e-12);
    }
}

TEST_F(GCodeSystemTest, ARotationOfAShiftedRecordTurnsAboutTheOriginAfterTheShift) {
    ShiftGCodeSystem(1.0, 2.0);
    double x = 0, y = 0;
    Machine(0, 0, x, y);
    EXPECT_DOUBLE_EQ(x, 1.0);
    EXPECT_DOUBLE_EQ(y, 2.0);
    // The shift has put (0, 0) at (1, 2), and the quarter turn takes that to (2, -1). A positive
    // angle thus turns clockwise where Y points up.
    RotateGCodeSystem(M_PI / 2);
    // Fiducial point 1 is the machine origin: program point (-1, -2) sits
    // there after the shift and stays; (0, 0) turns a quarter about it.
    Machine(-1, -2, x, y);
    EXPECT_NEAR(x, 0, 1e-12);
    EXPECT_NEAR(y, 0, 1e-12);
    Machine(0, 0, x, y);
    EXPECT_NEAR(x, 2.0, 1e-12);
    EXPECT_NEAR(y, -1.0, 1e-12);
    // A second rotation adds to the angle and keeps the centre.
    RotateGCodeSystem(M_PI / 2);
    // Angles add up to half a turn about the same centre, so the point sitting on the machine
    // origin still doesn't move.
    EXPECT_NEAR(FGCS.angle, M_PI, 1e-15);
    Machine(-1, -2, x, y);
    EXPECT_NEAR(x, 0, 1e-12);
    EXPECT_NEAR(y, 0, 1e-12);
}

TEST_F(GCodeSystemTest, ShiftAndRotationClearTheMachiningWindowAndRepaint) {
    std::vector<std::string> calls;
    auto& h = meridal::GCodeSystemHooks();
    h.clearMachiningWindow = [&] { calls.push_back("window"); };
    h.freeCNCSelect = [&] { calls.push_back("regions"); };
    h.allTakeTheView = [&] { calls.push_back("view"); };
    ShiftGCodeSystem(1, 1);
    RotateGCodeSystem(0.1);
    // Each change must run the three hooks in this order and repaint once.
    EXPECT_EQ(calls,
              (std::vector<std::string>{"window", "regions", "view", "window", "regions", "view"}));
    EXPECT_EQ(invalidated, 2);
}

TEST_F(GCodeSystemTest, ResetOnAnInactiveRecordChangesNothingAndDoesNotRepaint) {
    EXPECT_FALSE(Reset_G_Code_RotationXY());
    EXPECT_EQ(invalidated, 0);
    ShiftGCodeSystem(1, 0);
    // The shift has itself asked for a repaint, so the counter starts again to show the reset's
    // own.
    invalidated = 0;
    // A half-finished registration is set up here to show that the reset drops its points along
    // with the record.
    number_fiducial_points = 1;
    fiducial_points[0] = 2;
    EXPECT_TRUE(Reset_G_Code_RotationXY());
    EXPECT_EQ(invalidated, 1);
    EXPECT_EQ(FGCS.flags, 0);
    EXPECT_EQ(FGCS.c, 1.0);
    EXPECT_EQ(FGCS.offX, 0.0);
    EXPECT_EQ(number_fiducial_points, 0);
    EXPECT_EQ(fiducial_points[0], 0.0);
}

TEST_F(GCodeSystemTest, CheckAndResetActsOnlyWithObjectsInTheMachineView) {
    struct Case {
        bool objects, machineView, reset;
    };
    for (const Case c : {Case{false, false, false}, Case{true, false, false},
                         Case{false, true, false}, Case{true, true, true}}) {
        // Each case needs an active record, because a reset of an inactive one does nothing and
        // could not be told from a refusal.
        ShiftGCodeSystem(1, 1);
        meridal::GCodeSystemHooks().deskHasObjects = [c] { return c.objects; };
        meridal::GCodeSystemHooks().machineView = [c] { return c.machineView; };
        Check_And_Reset_G_Code_RotationXY();
        EXPECT_EQ(FGCS.flags == 0, c.reset) << c.objects << c.machineView;
        Init_G_Code_RotationXY();
    }
}

TEST_F(GCodeSystemTest, TheDrillMirrorFollowsTheProgramSideOnlyInRegistrationMode) {
    fFiducialMirror = true;
    fFiducialMode = false;
    EXPECT_FALSE(IsDrawDrillFiducialMirror(false));
    fFiducialMode = true;
    // Within the mode the answer is fFiducialMirror, not the argument: true for false here, and
    // false for true below.
    EXPECT_TRUE(IsDrawDrillFiducialMirror(false));
    fFiducialMirror = false;
    EXPECT_FALSE(IsDrawDrillFiducialMirror(true));
    ClearFiducialRegistrationMode(false);
    EXPECT_FALSE(fFiducialMode);
}

TEST_F(GCodeSystemTest, ThePointTwoCircleNeedsExactlyOneFiducialAndADistinctPoint) {
    int drawn = 0;
    auto& h = meridal::GCodeSystemHooks();
    // The circle belongs to the machine view, so the hook has to report it before anything can be
    // drawn.
    h.machineView = [] { return true; };
    h.drawCircle = [&](double, double, double, double) { ++drawn; };
    fFiducialMode = true;
    number_fiducial_points = 0;
    ShowPossibleFiducialPoint2(1, 1);
    EXPECT_EQ(drawn, 0);
    number_fiducial_points = 1;
    // A point only 0.00005 away counts as the first fiducial itself, so no circle is drawn.
    ShowPossibleFiducialPoint2(0.00005, 0);
    EXPECT_FALSE(fFiducialArcPoint);
    EXPECT_EQ(drawn, 0);
    ShowPossibleFiducialPoint2(1, 1);
    EXPECT_TRUE(fFiducialArc);
    EXPECT_EQ(drawn, 1);
    // Leaving the mode erases it.
    ClearFiducialRegistrationMode(true);
    EXPECT_FALSE(fFiducialArc);
    // Erasing means drawing the same circle once more, which is why the count goes up to 2.
    EXPECT_EQ(drawn, 2);
    EXPECT_EQ(number_fiducial_points, 0);
}

// The arrowheads: 12 pixels long, 6 wide, pointing along each axis.
TEST(FiducialAxes, ArrowHeadCornersFollowTheAngle) {
    // Screen Y runs downward, so at angle 0 the Y head's corners lie at 100 + 12 = 112, three
    // pixels to either side of the tip. At a quarter turn they lie at X 88, and the arrow points
    // right.
    struct Case {
        double angle;
        double y1x, y1y, y2x, y2y; // Y-axis head at tip (100, 100)
        double x1x, x1y, x2x, x2y; // X-axis head at tip (100, 100)
    };
    const Case cases[] = {
        {0, 97, 112, 103, 112, 88, 103, 88, 97},
        {M_PI / 2, 88, 97, 88, 103, 97, 88, 103, 88},
    };
    for (const Case& c : cases) {
        const auto y = meridal::YAxisHead(100, 100, c.angle);
        const auto x = meridal::XAxisHead(100, 100, c.angle);
        EXPECT_NEAR(y.x1, c.y1x, 1e-9);
        EXPECT_NEAR(y.y1, c.y1y, 1e-9);
        EXPECT_NEAR(y.x2, c.y2x, 1e-9);
        EXPECT_NEAR(y.y2, c.y2y, 1e-9);
        EXPECT_NEAR(x.x1, c.x1x, 1e-9);
        EXPECT_NEAR(x.y1, c.x1y, 1e-9);
        EXPECT_NEAR(x.x2, c.x2x, 1e-9);
        EXPECT_NEAR(x.y2, c.x2y, 1e-9);
    }
}

// With 10 dots to the inch and zoom 1, machine (x, y) lands on pixel (10x, (20 - y) * 10), so
// expected pixels can be worked out by hand.
class FiducialPixels : public ::testing::Test {
protected:
    void SetUp() override {
        saved = DIS;
        savedW = DeskWidth_in;
        savedH = DeskHeight_in;
        DIS.DPI = 10;
        DIS.ZoomX = DIS.ZoomY = 1;
        DIS.ScreenLeft = DIS.ScreenTop = 0;
        DIS.ScrollX = DIS.ScrollY = 0;
        DIS.DeskHeight = 20;
        DeskWidth_in = 15;
        DeskHeight_in = 15;
        image = QImage(240, 240, QImage::Format_RGB32);
        image.fill(Qt::white);
        // The canvas paints on the image, which must have its final size before this, and
        // StartDraw comes after the canvas is in DIS.
        canvas = std::make_unique<TCanvas>(&image);
        DIS.Canvas = canvas.get();
        StartDraw(false);
        Init_G_Code_RotationXY();
    }
    // Drawing ends while DIS still points to the canvas; restoring DIS then removes that pointer
    // before the canvas goes.
    void TearDown() override {
        EndDraw(false);
        DIS = saved;
        DeskWidth_in = savedW;
        DeskHeight_in = savedH;
        Init_G_Code_RotationXY();
    }
    QRgb At(double x, double y) const {
        return image.pixel(static_cast<int>(std::lround(x)), static_cast<int>(std::lround(y)));
    }
    // A corner as the line rasteriser reaches it: within one pixel.
    bool GreenNear(int x, int y) const {
        for (int dy = -1; dy <= 1; ++dy)
            for (int dx = -1; dx <= 1; ++dx)
                if (image.pixel(x + dx, y + dy) == qRgb(0, 128, 0))
                    return true;
        return false;
    }
    DRAW_INFO_STRUCT saved;
    double savedW = 0, savedH = 0;
    QImage image;
    // Declared after the image so that it is destroyed before the picture it paints on.
    std::unique_ptr<TCanvas> canvas;
};

TEST_F(FiducialPixels, TheAxesAndTheirHeadsAreDrawnInGreenAtTheTransformedCorners) {
    ShiftGCodeSystem(2.0, 3.0);
    meridal::DrawFiducialAxesOnDesk();
    // The batch is ended and the canvas detached before any pixel is read.
    EndDraw(false);
    canvas->SetTarget(nullptr);
    const QRgb green = qRgb(0, 128, 0);
    // Origin at machine (2, 3): pixel (20, (20 - 3) * 10).
    EXPECT_EQ(At(20, 170), green);
    // X end at machine (17, 3): pixel (170, 170); its head corners 12 pixels back.
    EXPECT_EQ(At(170, 170), green);
    // The tip is at X 170, so the corners are at 170 - 12 = 158 and 170 - 3 = 167 or 170 + 3 =
    // 173.
    EXPECT_TRUE(GreenNear(158, 167));
    EXPECT_TRUE(GreenNear(158, 173));
    // Y end at machine (2, 18): pixel (20, 20); head corners 12 pixels below.
    EXPECT_EQ(At(20, 20), green);
    EXPECT_TRUE(GreenNear(17, 32));
    EXPECT_TRUE(GreenNear(23, 32));
    // Nothing beside the heads.
    EXPECT_FALSE(GreenNear(28, 32));
    EXPECT_FALSE(GreenNear(158, 178));
    EXPECT_EQ(At(100, 100), qRgb(255, 255, 255));
}

TEST_F(FiducialPixels, TheCircleDrawnTwiceLeavesThePictureAsItWas) {
    image.fill(qRgb(30, 60, 90));
    const QImage before = image.copy();
    meridal::DrawFiducialCircleOnDesk(10, 10, 15, 13);
    EndDraw(false);
    canvas->SetTarget(nullptr);
    // Without this check the test would also pass if nothing were drawn at all.
    EXPECT_NE(image, before);
    canvas->SetTarget(&image);
    // Drawing the same circle a second time must cancel the first, as ShowPossibleFiducialPoint2
    // and leaving the mode depend on it to erase.
    meridal::DrawFiducialCircleOnDesk(10, 10, 15, 13);
    EndDraw(false);
    canvas->SetTarget(nullptr);
    EXPECT_EQ(image, before);
}

// Undoing a fiducial move in the machine view brings back the record and
// regenerates the programs.
TEST(FiducialUndo, UndoOfAFiducialStepRestoresTheRecordAndRegenerates) {
    auto& u = meridal::GetUndoHooks();
    const meridal::UndoHooks saved = u;
    int regenerated = 0;
    meridal::GCodeSystemHooks() = {};
    meridal::GCodeSystemHooks().windowExists = [] { return true; };
    meridal::GCodeSystemHooks().regeneratePrograms = [&] { ++regenerated; };
    // The undo store carries the record as raw bytes through these two hooks.
    u.getGCS = [](void* out) { std::memcpy(out, &FGCS, sizeof FGCS); };
    u.setGCS = [](const void* in) { std::memcpy(&FGCS, in, sizeof FGCS); };
    u.undoFiducial = [] { FormCNC_UndoFeducial(); };
    fModeNC = 1; // the machine view
    ASSERT_TRUE(Install_Undo());
    Init_G_Code_RotationXY();
    // Types 14, 15 and 18 regenerate the programs when undone; type 1 restores the record alone.
    // Shifts pile up from pass to pass, but each pass compares with its own stored copy.
    for (int type : {14, 15, 18, 1}) {
        regenerated = 0;
        ShiftGCodeSystem(0.5, 0.25);
        const FIDUCIAL_GCS_STRUCT stored = FGCS;
        ASSERT_TRUE(Undo_Store(type, false));
        // The record has to differ from the stored one, or an undo that did nothing would pass.
        RotateGCodeSystem(0.3);
        ASSERT_TRUE(Undo_Undo());
        EXPECT_EQ(std::memcmp(&FGCS, &stored, sizeof FGCS), 0) << type;
        EXPECT_EQ(regenerated, type == 1 ? 0 : 1) << type;
    }
    // Outside the machine view the same type 14 must leave the programs as they are.
    fModeNC = 0;
    regenerated = 0;
    ASSERT_TRUE(Undo_Store(14, false));
    ASSERT_TRUE(Undo_Undo());
    EXPECT_EQ(regenerated, 0);
    // Undo is taken down before its earlier hooks return, and the hooks that capture the local
    // counter are cleared before the test ends.
    UnInstall_Undo();
    Init_G_Code_RotationXY();
    u = saved;
    meridal::GCodeSystemHooks() = {};
}

} // namespace coords_test

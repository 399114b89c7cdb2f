// Batched drawing: desk margins, chunked polylines, moves, arcs, the pen cache
// and failed allocations, on a recording canvas; dots and inverted drawing on
// a real image.
#include <gtest/gtest.h>

#include <QImage>
#include <QPainter>
#include <cmath>
#include <vector>

#include "desk/BatchDraw.h"
#include "desk/DeskExtents.h"
#include "desk/DrawInfo.h"
#include "tests/foundation/FilesSandbox.h"

namespace {

// Points the global draw state at a canvas that records polylines instead of painting. The buffer,
// pen and failure counter are globals shared with the other tests, so SetUp resets them and clears
// what StartDraw may have flushed. TearDown removes the pointer because the canvas ends with the
// fixture.
class Batch : public ::testing::Test {
protected:
    void SetUp() override {
        DIS.Canvas = &canvas;
        meridal::FailDrawBufferGrowth(0);
        fMergePenDraw = 0;
        StartDraw(false);
        canvas.Recorded.clear();
    }
    void TearDown() override {
        DIS.Canvas = nullptr;
        meridal::FailDrawBufferGrowth(0);
    }
    std::vector<DRAWN_POLYLINE> Drawn() const { return canvas.Recorded; }
    TCanvas canvas; // recording
};

TEST(DeskExtents, MarginsClampAndUsableHeight) {
    struct Case {
        const char* ini;
        double left, right, bottom;
    };
    // The left margin is 1.5 and the right 0.5, each plus the extension, which is kept between 0
    // and 50: 60 gives 1.5 + 50 = 51.5, and -1 gives 1.5. The height extension is added to the
    // bottom margin, 0.75 + 0.5 = 1.25.
    const Case cases[] = {
        {"[SettingsMERIDAL]\nExtendedDesk[in]=60\n", 51.5, 50.5, 0.75},
        {"[SettingsMERIDAL]\nExtendedDesk[in]=-1\n", 1.5, 0.5, 0.75},
        {"[SettingsMERIDAL]\nExtendedDesk[in]=2\nExtendedDeskHeight[in]=0.5\n", 3.5, 2.5, 1.25},
    };
    for (const Case& c : cases) {
        // A new sandbox for each case keeps rows of one INI file from reaching the next.
        meridal::test::FilesSandbox box;
        box.Write(GetFileNameINI(), c.ini);
        // A leftover width that must not survive the read: with it the second case would give 5.5
        // on the left instead of 1.5.
        Desk_Extra_Width = 4.0;
        Desk_Extra_Height = 0;
        Read_Desk_Offset();
        Update_Desk_Offset_Y_Top();
        EXPECT_DOUBLE_EQ(Desk_Offset_X_Left, c.left) << c.ini;
        EXPECT_DOUBLE_EQ(Desk_Offset_X_Right, c.right) << c.ini;
        EXPECT_DOUBLE_EQ(Desk_Offset_Y_Bottom, c.bottom) << c.ini;
        // The usable height is the desk height less 0.75 + (0.75 + extension).
        EXPECT_DOUBLE_EQ(Desk_Offset_Y_Top + Desk_Offset_Y_Bottom, 0.75 + c.bottom) << c.ini;
    }
    EXPECT_EQ(Get_ATC_Offset_Y(), 0.0);
}

TEST_F(Batch, LongPolylineIsChunkedSharingEnds) {
    MoveTo_Ex2(0, 0);
    for (int i = 1; i < 40000; ++i)
        LineTo_Ex2(i, i % 7);
    EndDraw(false);
    const auto d = Drawn();
    ASSERT_EQ(d.size(), 3u);
    // A full piece has 15999 points, and the next one repeats its last point so that the line has
    // no gap. Of the 40000 points the first piece covers 15999 and the second 15998 new ones; the
    // remaining 8003 plus the shared one make 8004.
    EXPECT_EQ(d[0].Points.size(), 15999u);
    EXPECT_EQ(d[1].Points.size(), 15999u);
    EXPECT_EQ(d[2].Points.size(), 8004u);
    EXPECT_EQ(d[1].Points.front().x, d[0].Points.back().x);
    EXPECT_EQ(d[2].Points.front().x, d[1].Points.back().x);
    // The last point moves to the front of the buffer, so a later LineTo_Ex2 can continue from it.
    EXPECT_EQ(DrawBufferItems, 1) << "the pen position stays pending";
    EXPECT_EQ(ptDrawBuffer[0].x, 39999);
}

TEST_F(Batch, MovesContinueOrStartPolylines) {
    MoveTo_Ex2(0, 0);
    LineTo_Ex2(10, 0);
    MoveTo_Ex2(10, 0); // the pen position: same polyline
    LineTo_Ex2(10, 10);
    MoveTo_Ex2(50, 50); // elsewhere: flush and start again
    LineTo_Ex2(60, 50);
    EndDraw(false);
    const auto d = Drawn();
    // The move to (10, 0) adds no point, so the first polyline has three. The move to (50, 50)
    // ends it, and the second begins there.
    ASSERT_EQ(d.size(), 2u);
    EXPECT_EQ(d[0].Points.size(), 3u);
    EXPECT_EQ(d[1].Points.size(), 2u);
    EXPECT_EQ(d[1].Points[0].x, 50);
}

TEST_F(Batch, EndDrawWithOnePointAndOpenFlags) {
    MoveTo_Ex2(5, 5);
    // A single point is no line: nothing is drawn, but it stays as the start for the LineTo_Ex2
    // that follows.
    EndDraw(false);
    EXPECT_TRUE(Drawn().empty());
    EXPECT_EQ(DrawBufferItems, 1);
    LineTo_Ex2(9, 9);
    // With true, StartDraw and EndDraw leave the buffer alone, so the two points wait for the
    // outer EndDraw(false).
    StartDraw(true); // nested drawers share the pass
    EndDraw(true);
    EXPECT_TRUE(Drawn().empty());
    EXPECT_EQ(DrawBufferItems, 2);
    EndDraw(false);
    ASSERT_EQ(Drawn().size(), 1u);
}

TEST_F(Batch, ArcsFlattenByRadius) {
    struct Case {
        const char* name;
        double x1, y1, x2, y2, cx, cy;
        size_t points; // of the polyline drawn
    };
    // Equal start and end points mean a full circle. The number of points follows from the radius:
    // radius 0.5 becomes a dot of two points, and at radius 1 a quarter is a single chord while
    // the full circle still gets 12 points.
    const Case cases[] = {
        {"quarter r100", 200, 100, 100, 200, 100, 100, 32},
        {"circle r100", 200, 100, 200, 100, 100, 100, 32},
        {"circle r0.5 dot", 100.5, 100, 100.5, 100, 100, 100, 2},
        {"arc r1 chord", 101, 100, 100, 101, 100, 100, 2},
        {"circle r1 flattened", 101, 100, 101, 100, 100, 100, 12},
    };
    for (const Case& c : cases) {
        canvas.Recorded.clear();
        StartDraw(false);
        Arc_Ex(c.x1, c.y1, c.x2, c.y2, c.cx, c.cy, false, true);
        EndDraw(false);
        const auto d = Drawn();
        ASSERT_EQ(d.size(), 1u) << c.name;
        EXPECT_EQ(d[0].Points.size(), c.points) << c.name;
    }
    // The quarter runs from 0 to 90 degrees; backward it starts at the end.
    canvas.Recorded.clear();
    // The last argument gives the direction. With false the same quarter is run backward and its
    // first point is the end point (100, 200).
    Arc_Ex(200, 100, 100, 200, 100, 100, false, false);
    EndDraw(false);
    EXPECT_EQ(Drawn()[0].Points.front().x, 100);
    EXPECT_EQ(Drawn()[0].Points.front().y, 200);
    // The dot sits at the rounded centre.
    canvas.Recorded.clear();
    // Start and end coincide and the radius is only 0.3, so this is a dot. The centre 10.6 rounds
    // to 11, where cutting off would give 10.
    Arc_Ex(10.9, 10.6, 10.9, 10.6, 10.6, 10.6, false, true);
    EndDraw(false);
    EXPECT_EQ(Drawn()[0].Points[0].x, 11);
}

TEST_F(Batch, FailedAllocationsDropPointsNeverOverrun) {
    // A refused first buffer leaves size 0 = memory 0; points then grow it.
    meridal::FailDrawBufferGrowth(1);
    StartDraw(false);
    EXPECT_EQ(DrawItemsBufferMax, 0);
    EXPECT_EQ(ptDrawBuffer, nullptr);
    // Without a first buffer each new point makes the buffer grow just enough to hold it: size 1
    // here, then 2.
    MoveTo_Ex2(1, 1);
    EXPECT_EQ(DrawItemsBufferMax, 1);
    EXPECT_TRUE(LineTo_Ex2(2, 2));
    EXPECT_EQ(DrawItemsBufferMax, 2);
    // A failed growth drops that one point and changes nothing else.
    meridal::FailDrawBufferGrowth(1);
    // The caller learns of the lost point from the result. The pen position stays at 2 together
    // with the stored points, so the next line starts from a point that is really in the buffer.
    EXPECT_FALSE(LineTo_Ex2(3, 3));
    EXPECT_EQ(DrawBufferItems, 2);
    EXPECT_EQ(current_draw_x, 2);
    // Only one failure was armed, so this growth succeeds and the polyline runs 1, 2, 4.
    EXPECT_TRUE(LineTo_Ex2(4, 4));
    EndDraw(false);
    ASSERT_EQ(Drawn().size(), 1u);
    EXPECT_EQ(Drawn()[0].Points.size(), 3u);
    EXPECT_EQ(Drawn()[0].Points[2].x, 4);
}

TEST_F(Batch, PenCacheFlushesOnlyOnChangeAndKeepsMergePen) {
    SetCurrentPenColor(0x0000FF);
    SetCurrentPenWidth(3);
    MoveTo_Ex2(0, 0);
    LineTo_Ex2(5, 0);
    SetCurrentPenColor(0x0000FF); // same: nothing drawn yet
    EXPECT_TRUE(Drawn().empty());
    fMergePenDraw = 1;
    // The new colour must not reach points already collected, so they are drawn first. The last
    // point (5, 0) is kept and becomes the start of the green polyline.
    SetCurrentPenColor(0x00FF00); // flush in red, continue in green with merge-pen
    LineTo_Ex2(5, 5);
    EndDraw(false);
    fMergePenDraw = 0;
    const auto d = Drawn();
    ASSERT_EQ(d.size(), 2u);
    EXPECT_EQ(d[0].Color, 0x0000FFu);
    // fMergePenDraw was already 1 when the red part was flushed, yet that part keeps the mode it
    // was collected with.
    EXPECT_FALSE(d[0].MergePen);
    EXPECT_EQ(d[1].Color, 0x00FF00u);
    EXPECT_TRUE(d[1].MergePen);
    EXPECT_EQ(d[1].Points[0].x, 5) << "continues from the pen position";
}

TEST_F(Batch, ScreenCoordinatesClampAndDropNonFinite) {
    int32_t v = 7;
    EXPECT_TRUE(meridal::ScreenCoord(1e300, v));
    // Huge values are held at 2 to the power 30, well inside the range of int32_t, where
    // converting 1e300 directly would be undefined.
    EXPECT_EQ(v, 1 << 30);
    // A half goes to -2 here, while std::round would give -3; this shows when the rounding
    // function is exchanged.
    EXPECT_TRUE(meridal::ScreenCoord(-2.5, v));
    EXPECT_EQ(v, -2);
    // A value that is not a number is reported as false and leaves the output variable as it was.
    EXPECT_FALSE(meridal::ScreenCoord(std::nan(""), v));
    EXPECT_EQ(v, -2);
    // Cuts toward zero, where the rounding variant would give -3.
    EXPECT_TRUE(meridal::ScreenCoordTrunc(-2.7, v));
    EXPECT_EQ(v, -2);
    // Absurd arcs neither hang nor overflow.
    Arc_Ex(1e200, 0, 0, 1e200, 0, 0, false, true);
    Arc_Ex(std::nan(""), 0, 0, 1, 0, 0, false, true);
    EndDraw(false);
}

QImage Blank(uint32_t rgb = 0xFF202020) {
    QImage img(64, 64, QImage::Format_RGB32);
    img.fill(rgb);
    return img;
}

TEST(CanvasPixels, DotsRoundPensAndInversion) {
    QImage img = Blank();
    TCanvas c(&img);
    DIS.Canvas = &c;
    // A zero-length line of width 10 is a filled disc.
    StartDraw(false);
    // Pen colours have red in the lowest byte, so 0x0000FF appears in the image as 0xFFFF0000.
    SetCurrentPenColor(0x0000FF);
    SetCurrentPenWidth(10);
    MoveTo_Ex2(30, 30);
    LineTo_Ex2(30, 30);
    EndDraw(false);
    c.SetTarget(nullptr);
    int red = 0;
    for (int y = 0; y < 64; ++y)
        for (int x = 0; x < 64; ++x)
            red += img.pixel(x, y) == 0xFFFF0000u;
    // The disc has radius 5 and an area of about 78.5 pixels; 20 percent either way allows for the
    // stepped edge. Only pure red pixels are counted.
    EXPECT_NEAR(red, M_PI * 25, M_PI * 25 * 0.2);

    // An inverted rectangle outline changes every outline pixel, corners
    // included, and a second drawing gives the image back byte for byte.
    QImage inv = Blank();
    const QImage before = inv.copy();
    c.SetTarget(&inv);
    StartDraw(false);
    SetCurrentPenWidth(0);
    SetCurrentPenColor(0xC0C0C0); // the border colour
    // This mode stores the complement of pen XOR pixel. For a channel of 0x20 and the pen 0xC0
    // that gives 0x1F, and applied again it gives 0x20. A pixel drawn twice in one pass would
    // therefore look untouched, which is why the corners are checked too.
    SetCurrentPenMode(pmNotXor);
    DrawRect_Ex2(10, 10, 40, 30);
    EndDraw(false);
    c.SetTarget(nullptr);
    for (int x = 10; x <= 40; ++x) {
        EXPECT_NE(inv.pixel(x, 10), before.pixel(x, 10)) << x;
        EXPECT_NE(inv.pixel(x, 30), before.pixel(x, 30)) << x;
    }
    for (int y = 10; y <= 30; ++y) {
        EXPECT_NE(inv.pixel(10, y), before.pixel(10, y)) << y;
        EXPECT_NE(inv.pixel(40, y), before.pixel(40, y)) << y;
    }
    // The inside must stay as it was, since only the outline is inverted.
    EXPECT_EQ(inv.pixel(20, 20), before.pixel(20, 20));
    c.SetTarget(&inv);
    StartDraw(false);
    // Only the mode is set again; colour and width carry over from the first drawing. The image
    // comes back only if the same pen colour is used both times.
    SetCurrentPenMode(pmNotXor);
    DrawRect_Ex2(10, 10, 40, 30);
    EndDraw(false);
    c.SetTarget(nullptr);
    EXPECT_EQ(inv, before);
    DIS.Canvas = nullptr;
}

// Inverted axis-aligned outlines are drawn as fills; they must leave the very
// pixels the painter's own outline leaves, clipped or not, whichever way round
// and however tall (a frame of more than 64 rows goes in pieces).
TEST(CanvasPixels, InvertedFramesMatchThePaintersOutline) {
    struct Case {
        const char* what;
        QRect frame;
        bool reversed;
        QRect clip; // empty: none
    };
    // The corners given to QRect are inclusive, so rows 7 to 72 are 66 rows, of which 64 lie
    // between the top and bottom edges. The clip is given as position and size instead.
    const Case cases[] = {
        {"small", QRect(QPoint(10, 10), QPoint(40, 30)), false, {}},
        {"taller than one piece", QRect(QPoint(5, 3), QPoint(200, 250)), false, {}},
        {"exactly 66 rows", QRect(QPoint(7, 7), QPoint(20, 72)), true, {}},
        {"drawn the other way round", QRect(QPoint(12, 20), QPoint(90, 190)), true, {}},
        {"three pixels wide", QRect(QPoint(50, 50), QPoint(52, 150)), false, {}},
        {"partly outside the image", QRect(QPoint(-20, -30), QPoint(150, 400)), false, {}},
        {"clipped", QRect(QPoint(10, 10), QPoint(230, 230)), false, QRect(60, 0, 100, 120)},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        QImage ours(256, 256, QImage::Format_RGB32);
        ours.fill(0xFF3A6B20);
        // Both images start from the same pixels, one for the reference outline and one for the
        // code under test.
        QImage painter = ours.copy();
        {
            QPainter p(&painter);
            if (!k.clip.isEmpty())
                p.setClipRect(k.clip);
            p.setCompositionMode(QPainter::RasterOp_NotSourceXorDestination);
            // Width 0 with a cosmetic pen is one pixel wide, matching the pen width 0 set on the
            // canvas further down.
            QPen pen(QColor(0xC0, 0xC0, 0xC0), 0);
            pen.setCosmetic(true);
            p.setPen(pen);
            p.setBrush(Qt::NoBrush);
            const QRect& f = k.frame;
            QPolygon outline;
            // The polygon is closed by the painter and passes each corner once, so no corner is
            // inverted back.
            outline << f.topLeft() << f.topRight() << f.bottomRight() << f.bottomLeft();
            p.drawPolygon(outline);
        }
        TCanvas c(&ours);
        DIS.Canvas = &c;
        StartDraw(false);
        if (!k.clip.isEmpty())
            c.SetClipRect(&k.clip);
        SetCurrentPenWidth(0);
        SetCurrentPenColor(0xC0C0C0);
        SetCurrentPenMode(pmNotXor);
        // The reversed cases pass the bottom right corner first, while the reference is always
        // built from the top left; the order must make no difference to the pixels.
        const QRect& f = k.frame;
        if (k.reversed)
            DrawRect_Ex2(f.right(), f.bottom(), f.left(), f.top());
        else
            DrawRect_Ex2(f.left(), f.top(), f.right(), f.bottom());
        EndDraw(false);
        c.SetTarget(nullptr);
        DIS.Canvas = nullptr;
        // Comparing the whole image also catches pixels changed inside the frame, outside it or
        // beyond the clip.
        EXPECT_EQ(ours, painter);
    }
}

} // namespace

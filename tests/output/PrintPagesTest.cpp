// The printed pages of the desk, the print settings and the sheet layout.
#include <cmath>
#include <string>

#include <gtest/gtest.h>

#include <QImage>
#include <QPainter>

#include "foundation/Settings.h"
#include "settings/SettingsGlobals.h"
#include "output/PrintPages.h"
#include "tests/foundation/FilesSandbox.h"
#include "tests/project/ContentFixture.h"
#include "tooltables/ToolDepth.h"

namespace print_pages_test {

using namespace meridal;
using meridal::test::ContentTest;
using meridal::test::FilesSandbox;
using meridal::test::PadsGerber;

class PrintPages : public ContentTest {
protected:
    void SetUp() override {
        ContentTest::SetUp();
        ResetPrintPages();
        PrintScaleX = PrintScaleY = 100;
        Desk_Offset_Y_Bottom = 0;
        CentralLineOffsetY = 0;
    }
    void TearDown() override {
        GerberPrintAllFree();
        ResetPrintPages();
        ContentTest::TearDown();
    }
    // A board of pads at (x, y) inches of its file, as object type and side.
    CNCObj* Add(int32_t type, int32_t side, double x, double y) {
        auto* o = new CNCObj();
        const std::string path =
            Write("b" + std::to_string(++boards_) + ".gbr", PadsGerber(0.05, {{0.5, 0.5}}));
        EXPECT_TRUE(o->LoadGerber(path.c_str(), 200, type, false, false, false, false, 0));
        o->SetObjectType(type);
        o->SetLayer(side);
        EXPECT_TRUE(AddCNCObj(o));
        o->SetDIS(&::DIS);
        o->SetPos(x * 1000, y * 1000, false);
        return o;
    }
    static std::vector<int32_t> Queued() {
        std::vector<int32_t> q;
        for (int32_t i = 0; i < kPrintPageSlots; ++i)
            if (GerberPrintPages[i].print && GerberPrintPages[i].metafile)
                q.push_back(i);
        return q;
    }
    // Page widths in device units, to the unit a pad's rounding allows.
    static int32_t Width(int32_t page) {
        const PRINT_PAGE_STRUCT& p = GerberPrintPages[page];
        const int32_t w = p.bounds[2] - p.bounds[0];
        return w % 100 == 1 ? w - 1 : w;
    }
    int boards_ = 0;
};

TEST_F(PrintPages, TheTableAsTheProgramStarts) {
    EXPECT_STREQ(GerberPrintPages[0].name, "Top Layer");
    EXPECT_STREQ(GerberPrintPages[13].name, "Bottom Info 2");
    EXPECT_EQ(GerberPrintPages[14].id, -1);
    EXPECT_EQ(GerberPrintPages[15].name[0], 0);
    const int mirrored[] = {1, 3, 7, 9};
    for (int i = 0; i < kPrintPages; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(GerberPrintPages[i].id, i);
        EXPECT_EQ(GerberPrintPages[i].caption, 1);
        EXPECT_EQ(GerberPrintPages[i].mirror,
                  std::count(std::begin(mirrored), std::end(mirrored), i) ? 1 : 0);
    }
}

TEST_F(PrintPages, OnlyTopCopperGivesOneQueuedPage) {
    EXPECT_EQ(GerberPrintAll(), 0);
    Add(2, 0, 1, 1);
    EXPECT_EQ(GerberPrintAll(), 1);
    EXPECT_EQ(Queued(), std::vector<int32_t>{0});
    EXPECT_EQ(Width(0), 500); // the pad, 0.05 in
    // A hidden placement prints nothing.
    lpCNCObjs[0]->Visible = 0;
    EXPECT_EQ(GerberPrintAll(), 0);
    EXPECT_TRUE(Queued().empty());
}

TEST_F(PrintPages, KindsAndSidesGoToTheirPages) {
    Add(2, 1, 1, 1);  // bottom copper
    Add(14, 0, 1, 1); // top silk
    Add(17, 1, 1, 1); // bottom mask
    Add(11, 1, 1, 1); // bottom info
    EXPECT_EQ(GerberPrintAll(), 4);
    EXPECT_EQ(Queued(), (std::vector<int32_t>{1, 6, 9, 11}));
    // Mirrored pages keep their bounds at positive Y like the others.
    EXPECT_GT(GerberPrintPages[1].bounds[3], GerberPrintPages[1].bounds[1]);
    EXPECT_NEAR(GerberPrintPages[1].bounds[1], GerberPrintPages[6].bounds[1], 1);
}

TEST_F(PrintPages, MechanicalOutlineFallsBackToTheBottomThenTheTop) {
    // Pads 0.05 in wide: a page with an outline far away grows wide.
    Add(2, 0, 1, 1);
    Add(2, 1, 1, 1);
    GerberPrintPages[0].includeMechanical = 1;
    GerberPrintPages[1].includeMechanical = 1;
    GerberPrintPages[4].includeMechanical = 1;
    GerberPrintPages[5].includeMechanical = 1;
    ASSERT_EQ(GerberPrintAll(), 2);
    EXPECT_EQ(Width(0), 500); // nothing to include
    // Only a top outline (far right): both copper pages take it.
    CNCObj* top = Add(5, 0, 3, 1);
    ASSERT_EQ(GerberPrintAll(), 3);
    const int32_t withTop = Width(0);
    EXPECT_GT(withTop, 15000);
    EXPECT_EQ(Width(1), withTop);
    // A bottom outline nearer: the bottom page takes its own side's, and so
    // the top page its own.
    Add(5, 1, 2, 1);
    ASSERT_EQ(GerberPrintAll(), 4);
    const int32_t withBottom = Width(1);
    EXPECT_EQ(Width(0), withTop);
    EXPECT_NEAR(withTop - withBottom, 10000, 2);
    // Without a top outline the top page takes the bottom one.
    top->Visible = 0;
    ASSERT_EQ(GerberPrintAll(), 3);
    EXPECT_EQ(Width(0), withBottom);
    // The mechanical pages never include another outline: each keeps its
    // own small drawing.
    top->Visible = 1;
    ASSERT_EQ(GerberPrintAll(), 4);
    EXPECT_LT(Width(4), 1000);
    EXPECT_LT(Width(5), 1000);
}

TEST_F(PrintPages, RebuildKeepsTheQueueChoices) {
    Add(2, 0, 1, 1);
    Add(2, 1, 1, 1);
    ASSERT_EQ(GerberPrintAll(), 2);
    GerberPrintPages[0].print = 0; // the user takes the top page off the queue
    GerberPrintPages[1].negative = 1;
    EXPECT_EQ(RebuildPrintPagesKeepQueue(), 2);
    EXPECT_EQ(Queued(), std::vector<int32_t>{1});
    ASSERT_TRUE(GerberPrintPages[0].metafile);
    // A plain rebuild queues every page with content again.
    GerberPrintAll();
    EXPECT_EQ(Queued(), (std::vector<int32_t>{0, 1}));
    GerberPrintAllFree();
    for (const PRINT_PAGE_STRUCT& p : GerberPrintPages)
        EXPECT_FALSE(p.metafile);
}

TEST(PrintSettings, RoundTripAndWrittenOnlyAfterThePreview) {
    FilesSandbox box;
    ResetPrintPages();
    FilesSandbox::Write(GetFileNameINI(), "[Print]\nPrintScaleX=5\nPrintScaleY=250.5\nPrinter=Lab "
                                          "laser\nP1.N=1\nP4.MCH=1\nP7.M=0\nP0.C=0\n");
    PrintScaleX = PrintScaleY = 100;
    PrintPreviewCount = 3;
    ASSERT_TRUE(LoadPrintSettings());
    EXPECT_EQ(PrintPreviewCount, 0);
    EXPECT_DOUBLE_EQ(PrintScaleX, 100.0); // out of range
    EXPECT_DOUBLE_EQ(PrintScaleY, 250.5);
    EXPECT_STREQ(szSelectedPrinter, "Lab laser");
    EXPECT_EQ(GerberPrintPages[1].negative, 1);
    EXPECT_EQ(GerberPrintPages[4].includeMechanical, 1);
    EXPECT_EQ(GerberPrintPages[7].mirror, 0);
    EXPECT_EQ(GerberPrintPages[0].caption, 0);
    EXPECT_EQ(GerberPrintPages[3].mirror, 1); // missing keys keep the current value

    // Not opened since reading: nothing is written.
    GerberPrintPages[2].negative = 1;
    EXPECT_FALSE(SavePrintSettings());
    EXPECT_EQ(GetInt_INI("Print", "P2.N", -1), -1);
    ++PrintPreviewCount;
    PrintScaleX = 200;
    ASSERT_TRUE(SavePrintSettings());
    ResetPrintPages();
    PrintScaleX = PrintScaleY = 100;
    szSelectedPrinter[0] = 0;
    ASSERT_TRUE(LoadPrintSettings());
    EXPECT_DOUBLE_EQ(PrintScaleX, 200);
    EXPECT_DOUBLE_EQ(PrintScaleY, 250.5);
    EXPECT_STREQ(szSelectedPrinter, "Lab laser");
    EXPECT_EQ(GerberPrintPages[2].negative, 1);
    EXPECT_EQ(GerberPrintPages[1].negative, 1);
    EXPECT_EQ(GerberPrintPages[0].caption, 0);
    EXPECT_EQ(GerberPrintPages[31].caption, 0);
    // Scales the boxes accept.
    for (double bad : {9.99, 1000.01, -5.0, std::nan(""), HUGE_VAL})
        EXPECT_FALSE(PrintScaleAccepted(bad)) << bad;
    EXPECT_TRUE(PrintScaleAccepted(10) && PrintScaleAccepted(1000));
    ResetPrintPages();
    PrintScaleX = PrintScaleY = 100;
    szSelectedPrinter[0] = 0;
}

TEST(PrintLayout, DrawingCaptionSheetAndList) {
    const int32_t inch[4] = {0, 0, 10000, 10000};
    struct Drawing {
        const char* name;
        int32_t w, h;
        double sx, sy, scaleX, scaleY;
        QRect want;
    } drawings[] = {
        {"100 % at 600 dpi", 5100, 6600, 600, 600, 100, 100, QRect(2250, 3000, 600, 600)},
        {"200 %", 5100, 6600, 600, 600, 200, 200, QRect(1950, 2700, 1200, 1200)},
        // Unequal resolutions: each axis by its own.
        {"600 x 1200 dpi", 5100, 13200, 600, 1200, 100, 100, QRect(2250, 6000, 600, 1200)},
        {"scales apart", 5100, 6600, 600, 600, 50, 150, QRect(2400, 2850, 300, 900)},
        {"odd halves", 101, 101, 100, 100, 100, 100, QRect(0, 0, 100, 100)},
    };
    for (const Drawing& d : drawings) {
        SCOPED_TRACE(d.name);
        EXPECT_EQ(PrintDrawingRect(inch, d.w, d.h, d.sx, d.sy, d.scaleX, d.scaleY), d.want);
    }
    const int32_t none[4] = {5, 5, 5, 5};
    EXPECT_EQ(PrintDrawingRect(none, 100, 100, 96, 96, 100, 100), QRect(50, 50, 0, 0));

    // The caption: 0.2 in high, between 0.4 and 0.2 in above the bottom edge,
    // centred under the drawing; none when the drawing reaches the band.
    struct Caption {
        const char* name;
        QRect drawing;
        QRect want;
    } captions[] = {
        {"room", QRect(100, 100, 400, 400), QRect(100 + (400 - 200) / 2, 1000 - 80, 200, 40)},
        {"drawing ends at the band", QRect(100, 100, 400, 820), QRect()},
        {"drawing ends one above", QRect(100, 100, 400, 819), QRect(200, 920, 200, 40)},
    };
    for (const Caption& c : captions) {
        SCOPED_TRACE(c.name);
        // A bitmap of 80 x 16 pixels: 5 times as wide as high.
        EXPECT_EQ(PrintCaptionRect(c.drawing, 1000, 80, 16, 200, 200), c.want);
    }
    // Unequal resolutions: the band by Y, its width by X.
    EXPECT_EQ(PrintCaptionRect(QRect(0, 0, 600, 600), 13200, 80, 16, 600, 1200),
              QRect(0 + (600 - 600) / 2, 13200 - 480, 600, 240));
    EXPECT_TRUE(PrintCaptionRect(QRect(0, 0, 10, 10), 1000, 0, 16, 200, 200).isNull());

    // The sheet in the preview box.
    EXPECT_EQ(PrintSheetFit(508, 1000, 8.5, 11), QRect(4, (1000 - 647) / 2, 500, 647));
    EXPECT_EQ(PrintSheetFit(1000, 508, 8.5, 11), QRect((1000 - 386) / 2, 4, 386, 500));
    EXPECT_TRUE(PrintSheetFit(1000, 508, 0, 11).isNull());

    // Thumbnails keep the page's aspect inside the cell.
    EXPECT_EQ(PrintThumbnailRect(QRect(0, 0, 216, 400), 0.5), QRect(8, 8 + (364 - 100) / 2, 200, 100));
    EXPECT_EQ(PrintThumbnailRect(QRect(0, 0, 216, 136), 2.0), QRect(8 + (200 - 50) / 2, 8, 50, 100));
    EXPECT_EQ(PrintThumbnailRect(QRect(0, 0, 216, 400), 0), QRect(8, 8 + (364 - 140) / 2, 200, 140));

    // Line height: the union's aspect, at most half the width, plus 44;
    // 0.7 when the union is a point or a line.
    struct Line {
        int32_t u[4];
        int32_t want;
    } lines[] = {{{0, 0, 1000, 250}, 50 + 44},
                 {{0, 0, 1000, 2000}, 100 + 44},
                 {{0, 0, 1, 1}, 100 + 44},
                 {{0, 0, 0, 0}, 100 + 44},
                 {{0, 0, 1000, 600}, 100 + 44}};
    for (const Line& l : lines)
        EXPECT_EQ(PrintListLineHeight(200, l.u), l.want) << l.u[2] << "x" << l.u[3];
    EXPECT_EQ(PrintListLineHeight(201, lines[0].u), 50 + 44); // 50.25 rounds to 50
}

TEST(PrintLayout, PrinterCapabilities) {
    PRINTER_DEV_CAPS_STRUCT c;
    ASSERT_TRUE(PrinterDevCapsFrom(600, 1200, 5100, 13200, c));
    EXPECT_TRUE(c.valid);
    EXPECT_DOUBLE_EQ(c.pageW, 8.5);
    EXPECT_DOUBLE_EQ(c.pageH, 11.0);
    struct Bad {
        int32_t rx, ry, w, h;
    } bad[] = {{10, 600, 5100, 6600}, {600, 100000000, 5100, 6600}, {600, 600, 60, 6600},
               {600, 600, 5100, 0},   {0, 0, 0, 0},                 {-600, 600, 5100, 6600}};
    for (const Bad& b : bad) {
        SCOPED_TRACE(b.rx);
        EXPECT_FALSE(PrinterDevCapsFrom(b.rx, b.ry, b.w, b.h, c));
        EXPECT_EQ(c.resX, 96);
        EXPECT_EQ(c.resY, 96);
        EXPECT_EQ(c.physW, 960);
        EXPECT_EQ(c.physH, 1152);
        EXPECT_DOUBLE_EQ(c.pageW, 10);
        EXPECT_DOUBLE_EQ(c.pageH, 12);
        EXPECT_FALSE(c.valid);
    }
}

TEST_F(PrintPages, SheetsNegativeMirroredCaptions) {
    Add(2, 0, 1, 1);
    ASSERT_EQ(GerberPrintAll(), 1);
    PRINT_PAGE_STRUCT& page = GerberPrintPages[0];
    // A sheet of 2 x 2 in at 100 dpi; the pad is 5 pixels wide.
    auto paint = [&](bool negative) {
        QImage img(200, 200, QImage::Format_RGB32);
        img.fill(Qt::gray);
        QPainter p(&img);
        if (page.negative != negative) {
            // Negative is recorded: the page is built again, as the
            // preview's check box does.
            page.negative = negative;
            RebuildPrintPagesKeepQueue();
        }
        PaintPrintPage(p, page, QRect(0, 0, 200, 200), 100, 100);
        return img;
    };
    auto gray = [](const QImage& img, int x, int y) { return qGray(img.pixel(x, y)); };
    // Band rows 160..179; the caption " Top Layer " is 11 characters wide.
    QImage plain = paint(false);
    EXPECT_EQ(gray(plain, 100, 100), 0);   // the pad
    EXPECT_EQ(gray(plain, 5, 5), 255);     // white sheet
    int dark = 0, light = 0;
    for (int y = 160; y < 180; ++y)
        for (int x = 0; x < 200; ++x)
            (gray(plain, x, y) < 128 ? dark : light)++;
    EXPECT_GT(dark, 20); // black text
    EXPECT_GT(light, dark);
    QImage negative = paint(true);
    EXPECT_EQ(gray(negative, 100, 100), 255); // white copper
    EXPECT_EQ(gray(negative, 5, 5), 0);       // black sheet
    int white = 0;
    for (int y = 160; y < 180; ++y)
        for (int x = 0; x < 200; ++x)
            white += gray(negative, x, y) > 128;
    EXPECT_EQ(white, dark); // the same text, white on black
    // Upside down: the caption's rows in reverse order.
    page.negative = 0;
    page.mirrorCaption = 1;
    QImage mirrored = paint(false);
    for (int y = 160; y < 180; ++y)
        for (int x = 0; x < 200; ++x)
            ASSERT_EQ(gray(mirrored, x, y), gray(plain, x, 339 - y)) << x << "," << y;
    // No caption when asked for none, and nothing but the sheet without a
    // recording.
    page.caption = 0;
    QImage bare = paint(false);
    for (int x = 0; x < 200; ++x)
        ASSERT_EQ(gray(bare, x, 170), 255);
    GerberPrintAllFree();
    page.caption = 1;
    QImage empty = paint(false);
    EXPECT_EQ(gray(empty, 100, 100), 255);
}

} // namespace print_pages_test

// The board file preview container: loads of the three kinds, ownership of
// readers handed over, fitted and windowed drawing, the summary line.
#include <gtest/gtest.h>

#include <QImage>
#include <cstring>
#include <memory>
#include <string>

#include "foundation/ColorMap.h"
#include "foundation/Tarray.h"
#include "geometry/CNCVector.h"
#include "gerber/CNCGerber.h"
#include "gerber/Drill.h"
#include "importui/GerberView.h"
#include "importui/PickAndPlaceLink.h"
#include "settings/MachineSettings.h"
#include "ImportUiTestUtil.h"

using meridal::test::CountPixels;
using meridal::test::Rgb;
using meridal::test::TempFile;

namespace {

// The "%" must start its own line to close the header, so a header that is not empty has to end
// with a newline, and so does the body ahead of M30. An empty header gives a file that defines no
// tools.
std::string DrillFile(const std::string& header, const std::string& body) {
    return "M48\nINCH,TZ\n" + header + "%\nG90\nG05\n" + body + "M30\n";
}

// 3 tools, 40 holes each, on a 0.1 inch grid.
std::string ThreeToolDrill() {
    std::string body;
    for (int t = 1; t <= 3; ++t) {
        body += "T" + std::to_string(t) + "\n";
        // i % 10 picks the column and i / 10, an integer division, the row. Each tool fills ten
        // columns from 1.0 to 1.9 and four rows. Tool 1 has its rows at 1.5 to 1.8 and tool 3 at
        // 2.5 to 2.8, so the tools never share a hole.
        for (int i = 0; i < 40; ++i)
            body += "X" + std::to_string(1.0 + 0.1 * (i % 10)) + "Y" +
                    std::to_string(1.0 + 0.1 * (i / 10) + 0.5 * t) + "\n";
    }
    // The diameters differ so that the extents show which tool set them: the radii are 0.01, 0.02
    // and 0.03.
    return DrillFile("T1C0.020\nT2C0.040\nT3C0.060\n", body);
}

// A new QImage has undefined pixels, so the fill is needed before pixels are counted or two images
// are compared.
QImage Blank(int w, int h) {
    QImage image(w, h, QImage::Format_RGB32);
    image.fill(Rgb(meridal::ColorByKey("Desktop")));
    return image;
}

// The comparison covers every byte, padding included. It holds only against a copy made byte for
// byte, which is why SnapshotDis uses memcpy and not an assignment.
bool SameDis(const DRAW_INFO_STRUCT& a) {
    return std::memcmp(&a, &DIS, sizeof a) == 0;
}

DRAW_INFO_STRUCT SnapshotDis() {
    DRAW_INFO_STRUCT s;
    std::memcpy(static_cast<void*>(&s), &DIS, sizeof s);
    return s;
}

// The drawing state DIS is global, so the fixture saves it, sets values unlike those of a preview,
// and puts the saved bytes back after each test. Tests may therefore change DIS freely, but must
// restore any other global themselves.
class GerberViewTest : public ::testing::Test {
protected:
    void SetUp() override {
        meridal::test::EnsureGuiApp();
        // The save has to come before the assignments below, or TearDown would put the test values
        // back instead of the original ones.
        std::memcpy(static_cast<void*>(&saved_), &DIS, sizeof saved_);
        // Values a preview must not keep or leak back.
        DIS.ZoomX = DIS.ZoomY = 0.37;
        DIS.ScreenLeft = 11;
        DIS.ObjectX = 123.5;
        DIS.DPI = 1000;
    }
    void TearDown() override { std::memcpy(static_cast<void*>(&DIS), &saved_, sizeof saved_); }
    DRAW_INFO_STRUCT saved_;
};

TEST_F(GerberViewTest, DrillWithSizedToolsSummarisesAndDrawsWithoutMessage) {
    TempFile f("board.drl", ThreeToolDrill());
    TGerberView view;
    ASSERT_TRUE(view.LoadDrill(f.path(), nullptr, 0));
    EXPECT_EQ(view.loaded, 1);
    EXPECT_EQ(view.isDrill, 1);
    EXPECT_EQ(view.missingToolTable, 0);
    EXPECT_STREQ(view.fileName, f.path());
    std::string info;
    EXPECT_TRUE(view.get_info(info));
    EXPECT_EQ(info, "tools: 3, holes: 120");
    {
        // Without a tool table only the holes are counted, without the comma.
        TGerberView holesOnly;
        ASSERT_TRUE(holesOnly.LoadDrill(f.path(), nullptr, 0));
        // The table is deleted by hand to reach the branch without tools. The pointer must be
        // cleared as well, or later readers of it would follow freed memory.
        delete holesOnly.Drill()->Tools;
        holesOnly.Drill()->Tools = nullptr;
        EXPECT_TRUE(holesOnly.get_info(info));
        EXPECT_EQ(info, "holes: 120");
    }

    // Extents: holes with their radius, 100 dots per inch, Y negated.
    EXPECT_NEAR(view.minX, (1.0 - 0.03) * 100, 1e-6);
    // All three tools use the same columns, so the largest radius, 0.03, sets both X limits: 0.97
    // gives 97 and 1.93 gives 193.
    EXPECT_NEAR(view.maxX, (1.9 + 0.03) * 100, 1e-6);
    // Negating Y swaps the ends. The lowest row, tool 1 at 1.5 less its radius 0.01, becomes the
    // maximum, -149. The highest, tool 3 at 2.8 plus 0.03, becomes the minimum, -283.
    EXPECT_NEAR(view.maxY, -(1.5 - 0.01) * 100, 1e-6);
    EXPECT_NEAR(view.minY, -(1.0 + 0.3 + 1.5 + 0.03) * 100, 1e-6);

    QImage image = Blank(200, 150);
    TCanvas canvas(&image);
    ASSERT_TRUE(view.DrawGerber(&canvas, 200, 150, 0, nullptr, meridal::kPreviewFilled));
    const QRgb drill = Rgb(meridal::ColorByKey("Drill"));
    EXPECT_GT(CountPixels(image, drill), 100);
    // Fitted with the 2.5 % margin: nothing touches the image's border.
    for (int x = 0; x < image.width(); ++x) {
        // The extents are 96 wide and 134 high, so in a 200 by 150 image the height limits the
        // fit. The top and bottom rows are where a missing margin would show first.
        EXPECT_NE(image.pixel(x, 0), drill);
        EXPECT_NE(image.pixel(x, image.height() - 1), drill);
    }
}

TEST_F(GerberViewTest, MissingToolSizesAreFlaggedAndTheSmallPreviewSaysSo) {
    struct Case {
        const char* name;
        std::string text;
    };
    const Case cases[] = {
        {"tool used but not defined", DrillFile("T1C0.020\n", "T1\nX1.0Y1.0\nT2\nX2.0Y1.5\n")},
        {"header without tools", DrillFile("", "T1\nX1.0Y1.0\nX2.0Y1.5\n")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempFile f("flagged.drl", c.text);
        TGerberView view;
        // Missing sizes do not make the load fail; they only set the flag checked next.
        ASSERT_TRUE(view.LoadDrill(f.path(), nullptr, 0));
        EXPECT_EQ(view.missingToolTable, 1);
        QImage image = Blank(240, 160);
        TCanvas canvas(&image);
        ASSERT_TRUE(view.DrawGerber(&canvas, 240, 160, 0, nullptr, meridal::kPreviewFilled));
        // The text sits centred: its pixels are in the middle band only.
        QImage top = image.copy(0, 0, 240, 50), middle = image.copy(0, 60, 240, 40);
        const QRgb drill = Rgb(meridal::ColorByKey("Drill"));
        EXPECT_GT(CountPixels(middle, drill), 20);
        QImage left = image.copy(0, 60, 30, 40), right = image.copy(210, 60, 30, 40);
        // The strips are the outer 30 columns on each side of the band, so the message has to fit
        // within the 180 columns between them.
        EXPECT_EQ(CountPixels(left, drill) + CountPixels(right, drill), 0);
        (void)top;
    }
}

TEST_F(GerberViewTest, MirrorXNegatesXAndKeepsExtentsOrdered) {
    TempFile f("mirror.drl", DrillFile("T1C0.020\n", "T1\nX1.0Y1.0\nX2.0Y1.5\n"));
    TGerberView plain, mirrored;
    ASSERT_TRUE(plain.LoadDrill(f.path(), nullptr, 0));
    ASSERT_TRUE(mirrored.LoadDrill(f.path(), nullptr, 1));
    EXPECT_LT(mirrored.minX, mirrored.maxX);
    EXPECT_LT(mirrored.minY, mirrored.maxY);
    // Negation swaps the ends here too: the plain X range of 99 to 201 becomes -201 to -99, while
    // Y keeps its range.
    EXPECT_NEAR(mirrored.minX, -plain.maxX, 1e-6);
    EXPECT_NEAR(mirrored.maxX, -plain.minX, 1e-6);
    EXPECT_NEAR(mirrored.minY, plain.minY, 1e-6);
}

TEST_F(GerberViewTest, HandedReadersBelongToTheViewOnSuccessAndFailure) {
    // Run under LeakSanitizer: a reader left behind by a failed load leaks.
    TempFile f("given.drl", ThreeToolDrill());
    {
        auto unread = std::make_unique<TDrill>(f.path(), 0); // never processed: not valid
        TGerberView view;
        // The path names a readable file, so the refusal comes from the state of the reader handed
        // over. The view does not fall back to reading the file itself.
        EXPECT_FALSE(view.LoadDrill(f.path(), std::move(unread), 0));
        EXPECT_EQ(view.vector, nullptr);
        EXPECT_EQ(view.loaded, 0);
    }
    {
        auto read = std::make_unique<TDrill>(f.path(), 0);
        ASSERT_TRUE(read->AutoProcess());
        // The address is taken before the move, since the pointer may be empty afterwards. Finding
        // the same address in the view shows that it kept this reader and did not read the file
        // again.
        TDrill* raw = read.get();
        TGerberView view;
        ASSERT_TRUE(view.LoadDrill(f.path(), std::move(read), 0));
        EXPECT_EQ(view.Drill(), raw);
        std::string info;
        EXPECT_TRUE(view.get_info(info));
        EXPECT_EQ(info, "tools: 3, holes: 120");
    }
}

TEST_F(GerberViewTest, EmptyExtentsDrawNothingAndUnload) {
    // Every hole at one point with a tool of no size: nothing to fit.
    TempFile f("point.drl", DrillFile("T1C0.0\n", "T1\nX1.0Y1.0\nX1.0Y1.0\n"));
    TGerberView view;
    // The load succeeds because the file itself is readable; the empty extents only matter once
    // something has to be fitted.
    ASSERT_TRUE(view.LoadDrill(f.path(), nullptr, 0));
    QImage image = Blank(50, 50);
    // QImage copies share their pixels until one is written to, so this copy keeps the blank
    // picture even if the canvas paints on the original.
    const QImage before = image;
    TCanvas canvas(&image);
    const DRAW_INFO_STRUCT dis = SnapshotDis();
    EXPECT_FALSE(view.DrawGerber(&canvas, 50, 50, 0, nullptr, meridal::kPreviewFilled));
    EXPECT_TRUE(SameDis(dis));
    // The failed draw also clears the loaded state, which is why get_info has nothing to report
    // below.
    EXPECT_EQ(view.loaded, 0);
    EXPECT_EQ(image, before);
    // The string starts with text in it so that the check for empty proves get_info clears it on
    // failure.
    std::string info = "stale";
    EXPECT_FALSE(view.get_info(info));
    EXPECT_TRUE(info.empty());
}

TEST_F(GerberViewTest, GerberLoadsDrawsAndLeavesDisAsItWas) {
    TGerberView view;
    const std::string path = std::string(TEST_DATA_ROOT) + "/gerber/SE_SG_IF_V2.GTL";
    ASSERT_TRUE(view.LoadGerberView(path.c_str(), 0));
    ASSERT_NE(view.gerber, nullptr);
    ASSERT_NE(view.vector, nullptr);
    EXPECT_TRUE(meridal::DimensionsValid(view.Extents()));
    std::string info;
    EXPECT_TRUE(view.get_info(info));
    // rfind with position 0 can match only at the start of the string, so this tests the prefix.
    // The area itself depends on the data file and is left open.
    EXPECT_EQ(info.rfind("copper: ", 0), 0u) << info;
    EXPECT_EQ(info.substr(info.size() - 4), " cm2");

    const DRAW_INFO_STRUCT dis = SnapshotDis();
    QImage image = Blank(300, 200);
    TCanvas canvas(&image);
    ASSERT_TRUE(view.DrawGerber(&canvas, 300, 200, 0, nullptr, meridal::kPreviewOutlined));
    EXPECT_TRUE(SameDis(dis));
    EXPECT_GT(CountPixels(image, Rgb(meridal::PreviewLayerColor(0))), 200);

    // The window starts as a copy of DIS and so carries the fixture's odd zoom, scroll and DPI.
    // Those must be overwritten here for the drawing to land in the image.
    DRAW_INFO_STRUCT window = DIS;
    window.DPI = 100;
    window.ZoomX = window.ZoomY = window.PenScale = 1.0;
    window.ScreenLeft = window.ScreenTop = 0;
    window.ScrollX = window.ScrollY = 0;
    // The image still holds the first drawing, so this call uses index 1 and the count below looks
    // for that index's colour.
    ASSERT_TRUE(view.DrawGerber2(&canvas, window, nullptr, 1, nullptr, meridal::kPreviewFilled));
    EXPECT_TRUE(SameDis(dis));
    EXPECT_GT(CountPixels(image, Rgb(meridal::PreviewLayerColor(1))), 50);
}

TEST_F(GerberViewTest, ThePreviewIgnoresTheDesksBottomSideMirror) {
    // The desk shows the bottom side mirrored in its machine layout; a
    // preview always shows the file as it is.
    TempFile f("side.drl", DrillFile("T1C0.050\n", "T1\nX1.0Y1.0\nX3.0Y2.0\nX1.0Y2.0\n"));
    // The holes take three corners of a rectangle and leave (3, 1) empty. A mirror in X or Y would
    // move the gap, so the two images could not be equal by symmetry.
    TGerberView view;
    ASSERT_TRUE(view.LoadDrill(f.path(), nullptr, 0));
    QImage plain = Blank(200, 120), bottom = Blank(200, 120);
    TCanvas cp(&plain), cb(&bottom);
    ASSERT_TRUE(view.DrawGerber(&cp, 200, 120, 0, nullptr, meridal::kPreviewFilled));
    // This is a copy of the whole hook table, needed because the fixture restores DIS but neither
    // the hooks nor fModeNC.
    const auto hooks = meridal::ViewHooks();
    fModeNC = 1;
    meridal::ViewHooks().IsDrawDrillFiducialMirror = [](bool) { return true; };
    DIS.Side = 1;
    // The result is kept and asserted only after the globals are restored. A failing ASSERT_TRUE
    // returns from the test at once and would leave the mode and the hook set for later tests.
    const bool drawn = view.DrawGerber(&cb, 200, 120, 0, nullptr, meridal::kPreviewFilled);
    fModeNC = 0;
    meridal::ViewHooks() = hooks;
    ASSERT_TRUE(drawn);
    EXPECT_EQ(plain, bottom);
}

TEST_F(GerberViewTest, CopperAreaIsPrintedWithOneDecimal) {
    TGerberView view;
    const std::string path = std::string(TEST_DATA_ROOT) + "/gerber/SE_SG_IF_V2.GTL";
    ASSERT_TRUE(view.LoadGerberView(path.c_str(), 0));
    // Setting the area directly makes the expected text independent of the data file: 12.34 prints
    // as 12.3.
    view.gerber->TotalArea = 12.34;
    std::string info;
    EXPECT_TRUE(view.get_info(info));
    EXPECT_EQ(info, "copper: 12.3 cm2");
}

TEST_F(GerberViewTest, FilesThatAreNoGerberLeaveTheViewEmpty) {
    // The literal is split after \x7f because E is a hex digit and would otherwise be read as part
    // of the escape.
    static const char kBinary[] = "\x7f" "ELF\x02\x01\x01\0\0\0\xff\xfe\x00\x01";
    struct Case {
        const char* name;
        std::string bytes;
    };
    // The binary case passes its length, since a string built from the bare pointer would stop at
    // the first zero byte and hold 7 bytes instead of 14. The - 1 drops the terminator.
    const Case cases[] = {
        {"binary", std::string(kBinary, sizeof kBinary - 1)},
        {"truncated", "%FSLAX24Y24*%\n%MOIN*%\n%ADD10C,0.01"},
        {"empty", ""},
        // A flash a thousand million inches wide is no board.
        {"huge flash", "%FSLAX24Y24*%\n%MOIN*%\n%ADD10C,1000000000.0*%\nD10*\nX0Y0D03*\nM02*\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempFile f("bad.gbr", c.bytes);
        TGerberView view;
        const DRAW_INFO_STRUCT dis = SnapshotDis();
        EXPECT_FALSE(view.LoadGerberView(f.path(), 0));
        // A load that fails partway must also leave the global drawing state as it found it.
        EXPECT_TRUE(SameDis(dis));
        EXPECT_EQ(view.gerber, nullptr);
        EXPECT_EQ(view.vector, nullptr);
        EXPECT_EQ(view.loaded, 0);
        QImage image = Blank(20, 20);
        TCanvas canvas(&image);
        EXPECT_FALSE(view.DrawGerber(&canvas, 20, 20, 0, nullptr, meridal::kPreviewFilled));
        std::string info;
        EXPECT_FALSE(view.get_info(info));
    }
}

TEST_F(GerberViewTest, OverlaidViewsLineUpOnCommonCoordinates) {
    // Both files hold a hole at (1, 1); the first reaches further, so the
    // views' own extents differ.
    TempFile a("a.drl", DrillFile("T1C0.050\n", "T1\nX1.0Y1.0\nX3.0Y2.0\n"));
    TempFile b("b.drl", DrillFile("T1C0.050\n", "T1\nX1.0Y1.0\n"));
    TGerberView va, vb;
    ASSERT_TRUE(va.LoadDrill(a.path(), nullptr, 0));
    ASSERT_TRUE(vb.LoadDrill(b.path(), nullptr, 0));
    // The same box and flag go through both unions, so the second extends the first. Here a covers
    // X 97.5 to 302.5 and Y -202.5 to -97.5, and b's single hole lies inside that, so the common
    // box equals a's.
    DRAW_DIMENSIONS common;
    bool any = false;
    meridal::UnionDimensions(common, va.Extents(), any);
    meridal::UnionDimensions(common, vb.Extents(), any);

    DRAW_INFO_STRUCT window = DIS;
    window.DPI = 100;
    window.ZoomX = window.ZoomY = window.PenScale = 0.9;
    window.ScreenLeft = -3;
    window.ScreenTop = -2;
    window.ScrollX = window.ScrollY = 0;
    QImage ia = Blank(260, 160), ib = Blank(260, 160);
    TCanvas ca(&ia), cb(&ib);
    ASSERT_TRUE(va.DrawGerber2(&ca, window, nullptr, 0, &common, meridal::kPreviewFilled));
    ASSERT_TRUE(vb.DrawGerber2(&cb, window, nullptr, 0, &common, meridal::kPreviewFilled));
    const QRgb drill = Rgb(meridal::ColorByKey("Drill"));
    const int inB = CountPixels(ib, drill);
    // Without this guard, a second view that drew nothing would pass the final check with 0 equal
    // to 0.
    ASSERT_GT(inB, 5);
    int shared = 0;
    for (int y = 0; y < ib.height(); ++y)
        for (int x = 0; x < ib.width(); ++x)
            if (ib.pixel(x, y) == drill)
                shared += ia.pixel(x, y) == drill;
    // Every hole pixel of b must also be one in a. Placed by its own extents, b would start from a
    // top edge of -102.5 instead of -202.5 and miss a's hole.
    EXPECT_EQ(shared, inB);
}

// A stand-in placement reader: a list of mid points.
struct FakeList {
    // These are in inches, before the view scales by 100 and negates Y.
    double minX, maxX, minY, maxY;
    bool valid;
};
// Counts the calls of the fake Destroy. It is a global because the link's entries are lambdas
// without captures; SetUp sets it back to 0 for each test.
int gDestroyed = 0;

class PlacementLinkTest : public GerberViewTest {
protected:
    void SetUp() override {
        GerberViewTest::SetUp();
        saved_link_ = meridal::PickAndPlaceLink();
        gDestroyed = 0;
    }
    void TearDown() override {
        meridal::PickAndPlaceLink() = saved_link_;
        GerberViewTest::TearDown();
    }
    // Tests call this themselves instead of SetUp doing it, because one of them needs the link
    // empty.
    static void Install() {
        auto& l = meridal::PickAndPlaceLink();
        l.Create = [](const char* path, uint8_t) {
            // No file is opened: a path containing "good" yields a valid list and any other path
            // an invalid one.
            const bool valid = std::strstr(path, "good") != nullptr;
            // The fake travels under the reader's pointer type and is usable only through the
            // entries below, which cast it back to FakeList.
            return reinterpret_cast<TPickAndPlaceClass*>(new FakeList{0.5, 2.5, 1.0, 3.0, valid});
        };
        l.Process = [](TPickAndPlaceClass* p) { return reinterpret_cast<FakeList*>(p)->valid; };
        l.IsValidPNP = [](TPickAndPlaceClass* p) { return reinterpret_cast<FakeList*>(p)->valid; };
        l.ApplyMirror = [](TPickAndPlaceClass*, uint8_t) { return true; };
        l.Extents = [](TPickAndPlaceClass* p, double* x0, double* x1, double* y0, double* y1) {
            auto* f = reinterpret_cast<FakeList*>(p);
            *x0 = f->minX;
            *x1 = f->maxX;
            *y0 = f->minY;
            *y1 = f->maxY;
        };
        // The cast back before the delete matters: the object has to be freed as the type it was
        // created with.
        l.Destroy = [](TPickAndPlaceClass* p) {
            ++gDestroyed;
            delete reinterpret_cast<FakeList*>(p);
        };
        // Every entry that is handed a list must be the fake's: the real
        // reader's entries, installed by an earlier test of this process,
        // would read the fake as a reader's list.
        l.Refusal = [](TPickAndPlaceClass* p) {
            return std::string(reinterpret_cast<FakeList*>(p)->valid ? "" : "not a list");
        };
    }
    meridal::PICK_AND_PLACE_LINK saved_link_;
};

TEST_F(PlacementLinkTest, WithoutTheReaderAPlacementListDoesNotLoad) {
    meridal::PickAndPlaceLink() = {};
    TGerberView view;
    // The name would be accepted with the fake installed, so the refusal here comes from the empty
    // link.
    EXPECT_FALSE(view.LoadPNP("good.csv", nullptr, 0));
    EXPECT_EQ(view.vector, nullptr);
}

TEST_F(PlacementLinkTest, ListsLoadWithNegatedYAndAreFreedOnEveryPath) {
    Install();
    {
        TGerberView view;
        ASSERT_TRUE(view.LoadPNP("good.csv", nullptr, 0));
        EXPECT_EQ(view.isPickAndPlace, 1);
        EXPECT_DOUBLE_EQ(view.minX, 50);
        EXPECT_DOUBLE_EQ(view.maxX, 250);
        EXPECT_DOUBLE_EQ(view.minY, -300);
        EXPECT_DOUBLE_EQ(view.maxY, -100);
        std::string info = "stale";
        // A placement list has no summary line, so get_info returns false and clears the text even
        // though the view is loaded.
        EXPECT_FALSE(view.get_info(info));
        EXPECT_TRUE(info.empty());
    }
    // The list lives as long as the view, so the count moves only once the block above has ended.
    EXPECT_EQ(gDestroyed, 1);
    {
        TGerberView view;
        EXPECT_FALSE(view.LoadPNP("bad.csv", nullptr, 0));
        // The view is still alive here, so the rejected list was freed by the failed load itself
        // and not by the view's destructor.
        EXPECT_EQ(gDestroyed, 2);
        meridal::PickAndPlacePtr given(reinterpret_cast<TPickAndPlaceClass*>(
            new FakeList{0, 1, 0, 1, false}));
        EXPECT_FALSE(view.LoadPNP("bad.csv", std::move(given), 0));
        // The list handed over is gone as soon as the load fails, while both the view and the
        // local pointer are still in scope. Exactly one more call also shows that it was not freed
        // twice.
        EXPECT_EQ(gDestroyed, 3);
    }
}

} // namespace

// The system's font configuration keeps a cache for the life of the process
// once text is drawn; it is not ours to free.
extern "C" const char* __lsan_default_suppressions() {
    // LeakSanitizer looks this function up by name, so it needs C linkage and must stay outside
    // the unnamed namespace. Each line of the text is one pattern, matched against the stack of a
    // leak.
    return "leak:libfontconfig.so\n";
}

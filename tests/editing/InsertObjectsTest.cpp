// Inserted holes, pads and targets: their files (golden, and read by our own
// readers), where the import puts them, the placement limit, and the
// import's Use Origin switch around every insert.
#include <gtest/gtest.h>

#include "gerber/ExcellonDefaults.h"

#include <QImage>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "editing/InsertObjects.h"
#include "foundation/Files.h"
#include "gerber/Drill.h"
#include "gerber/ExcellonDefaults.h"
#include "importers/DxfDrawing.h"
#include "importers/UseOrigin.h"
#include "importui/GerberView.h"
#include "desk/Canvas.h"
#include "desk/DrawInfo.h"
#include "project/CNCObj.h"
#include "project/ImportCommands.h"
#include "project/ObjectLoader.h"
#include "project/Undo.h"

namespace insert_objects_test {

// Checks that inserting a hole, pad or target writes the right drill or Gerber file and passes it
// to the import with the right position. The fixture's import hook only records its arguments in
// calls, so nothing reaches the desk and the tests can open the recorded paths afterwards. Some
// tests compare the text builders and placement formulas with fixed values, others read the
// written files back through TDrill and TGerberView. DIS, the Use Origin switch, the hooks and the
// undo list are globals, set before each test and put back after it.
std::string Slurp(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

// One recorded import. A null path is stored as an empty string, so a layer that was not passed
// compares equal to "".
struct ImportCall {
    std::string top, bottom, drill;
    double x, y;
    // Sampled inside the import call, because the insert has already given the switch back by the
    // time it returns.
    bool useOrigin;
};

class InsertObjectsTest : public ::testing::Test {
protected:
    void SetUp() override {
        savedDIS = DIS;
        // At 1000 dots per inch, one inch is 1000 desk units, which keeps the expected positions
        // easy to work out by hand.
        DIS.DPI = 1000;
        DIS.ToolWidth = 8;
        // Starts switched on, so a test can see both that the insert turns it off for the import
        // and that it turns it back on.
        fUseOrigin = true;
        meridal::InsertHooks().import = [this](const char* t, const char* b, const char* d,
                                               double x, double y) {
            calls.push_back({t ? t : "", b ? b : "", d ? d : "", x, y, fUseOrigin});
            return true;
        };
        Install_Undo();
    }
    void TearDown() override {
        UnInstall_Undo();
        // The import hook captures this fixture, so it must not stay installed after the fixture
        // is destroyed.
        meridal::InsertHooks() = {};
        DIS = savedDIS;
        fUseOrigin = false;
    }
    DRAW_INFO_STRUCT savedDIS;
    std::vector<ImportCall> calls;
};

TEST_F(InsertObjectsTest, TheFilesAreGoldenWithTheirLineEnds) {
    EXPECT_EQ(meridal::HoleFileText(0.0394), "M48\nINCH\n%\nT01C0.039400\nX0Y0\nM30\n");
    EXPECT_EQ(meridal::PadFileText(0.06),
              "G04 Meridal RS274X GERBER FILE*\n%FSLAX24Y24*%\n%MOIN*%\n%ADD10C,0.0600*%\n"
              "G54D10*\nX+0Y+0D03*\nM00*\n");
    // The comparison is byte for byte: the macro's own lines end in CR LF, the others in LF alone.
    // Diameter and angle appear only in the %ADD10 line, and the macro takes them as $1 and $2.
    EXPECT_EQ(meridal::TargetFileText(0.25, 45),
              "G04 Meridal RS274X GERBER FILE*\n%FSLAX24Y24*%\n%MOIN*%\n"
              "%AMTARGET_Merid*0  Round-cornered rectangle *\r\n"
              "0 PARAMS: <diameter>,<angle>*\r\n"
              "1,1,$1/2,0.0000,0.0000*\r\n"
              "1,0,$1/2-$1/6,0.0000,0.0000*\r\n"
              "21,1,$1,$1/12,0.0000,0.0000,$2+0.0*\r\n"
              "21,1,$1,$1/12,0.0000,0.0000,$2+90.0*%\r\n"
              "%ADD10TARGET_Merid,0.25000X45.00000*%G54D10*\nX+0Y+0D03*\nM00*\n");
}

TEST_F(InsertObjectsTest, PlacementFormulas) {
    struct Case {
        const char* what;
        meridal::INSERT_POSITION got;
        double x, y;
    };
    // The hole takes a radius, the pad and target a diameter. For x = 1.5 the hole starts at 1500
    // - 0.02 * 1000 = 1480, the pad at 1500 - 60 / 2 = 1470 and the target at 1500 - 200 / 2 =
    // 1400. Each then loses the tool width of 8, the pad a further 1.5 and the target a further 1.
    const double R = 1000, T = 8;
    const Case cases[] = {
        {"hole", meridal::HolePlacement(0.02, 1.5, 2.0, R, T), 1480 - 8, 1980 - 8},
        {"pad", meridal::PadPlacement(0.06, 1.5, 2.0, R, T), 1470 - 1.5 - 8, 1970 - 1.5 - 8},
        {"target", meridal::TargetPlacement(0.2, 1.5, 2.0, R, T), 1400 - 1 - 8, 1900 - 1 - 8},
    };
    for (const Case& c : cases) {
        EXPECT_NEAR(c.got.x, c.x, 1e-9) << c.what;
        EXPECT_NEAR(c.got.y, c.y, 1e-9) << c.what;
    }
}

TEST_F(InsertObjectsTest, EachInsertWritesItsFilesAndImportsThemWithoutTheOrigin) {
    ASSERT_TRUE(InsertHole(0.02, 1.5, 2.0));
    ASSERT_TRUE(InsertRoundThroughHolePad(0.02, 0.06, 1.5, 2.0));
    ASSERT_TRUE(InsertTarget(0.2, 0, 1.5, 2.0));
    ASSERT_EQ(calls.size(), 3u);
    EXPECT_TRUE(fUseOrigin); // given back after every insert
    for (const ImportCall& c : calls)
        EXPECT_FALSE(c.useOrigin);
    EXPECT_EQ(calls[0].top, "");
    // The name carries the diameter, so a radius of 0.02 gives 0.040.
    EXPECT_EQ(std::filesystem::path(calls[0].drill).filename(), "Hole C-0.040");
    EXPECT_EQ(std::filesystem::path(calls[1].top).filename(), "C-0.040-0.060");
    // One pad file serves both sides of the board.
    EXPECT_EQ(calls[1].bottom, calls[1].top);
    // The pad's hole has the same size as the first insert's, so it maps to the same file name.
    EXPECT_EQ(calls[1].drill, calls[0].drill);
    EXPECT_EQ(std::filesystem::path(calls[2].top).filename(), "Target 0.200");
    EXPECT_EQ(calls[2].drill, "");
    // 1400 - 1 - 8, the target row of the placement formulas.
    EXPECT_NEAR(calls[2].x, 1391, 1e-9);
    EXPECT_EQ(Slurp(calls[1].top), meridal::PadFileText(0.06));
    // One undo record each: 9 for the hole, 10 for the others.
    EXPECT_EQ(dwUndoCount, 3);
    EXPECT_EQ(lpUndoRecords[dwUndoCount - 1]->Type, 10);
    EXPECT_EQ(lpUndoRecords[0]->Type, 9);
}

TEST_F(InsertObjectsTest, TheSecondHoleOfASizeRewritesTheSameFileBeforeItsImport) {
    ASSERT_TRUE(InsertHole(0.02, 1, 1));
    // Overwrites the file between the inserts. If the second insert merely reused an existing
    // file, its import would be handed this text.
    std::ofstream(calls[0].drill, std::ios::trunc) << "stale";
    // Another position still gives the same file, since the name depends on the size alone.
    ASSERT_TRUE(InsertHole(0.02, 3, 3));
    EXPECT_EQ(calls[1].drill, calls[0].drill);
    EXPECT_EQ(Slurp(calls[1].drill), meridal::HoleFileText(0.04));
}

TEST_F(InsertObjectsTest, ALinkPlantedUnderAFixedNameIsNotWrittenThrough) {
    char path[600] = {};
    // Must be the name InsertHole builds for a radius of 0.035, otherwise the link would stand
    // beside the file and the test would prove nothing.
    GetTempFileName_Ex(path, "Hole C-0.070");
    const std::string victim = std::string(path) + ".victim";
    std::ofstream(victim) << "keep";
    // Clears a file left by an earlier run, because create_symlink throws when the path already
    // exists.
    std::filesystem::remove(path);
    std::filesystem::create_symlink(victim, path);
    EXPECT_FALSE(InsertHole(0.035, 1, 1));
    // The insert has to fail before it writes and before it imports: the link's target keeps its
    // text and no call is recorded.
    EXPECT_EQ(Slurp(victim), "keep");
    EXPECT_TRUE(calls.empty());
    std::filesystem::remove(path);
    std::filesystem::remove(victim);
}

TEST_F(InsertObjectsTest, AFullDeskTakesNoInsertAndNoUndoRecord) {
    const int32_t saved = cncObjs_Items;
    // Only the count is raised, no placements are added, so it has to be put back before anything
    // walks the list.
    cncObjs_Items = kInsertExternalLimit + 1;
    EXPECT_FALSE(InsertHole(0.02, 1, 1));
    EXPECT_FALSE(InsertRoundThroughHolePad(0.02, 0.06, 1, 1));
    EXPECT_FALSE(InsertTarget(0.2, 0, 1, 1));
    cncObjs_Items = saved;
    EXPECT_TRUE(calls.empty());
    EXPECT_EQ(dwUndoCount, 0);
}

TEST_F(InsertObjectsTest, TheFilesReadThroughOurReaders) {
    ASSERT_TRUE(InsertRoundThroughHolePad(0.02, 0.06, 1, 1));
    // The hole's file declares no number format: it reads in the one the last
    // drill import left, the documented one or one narrower than six digits.
    const ExcellonDefaults kept = DrillDefs;
    for (const int decimals : {4, 1}) {
        SCOPED_TRACE(decimals);
        // Gives the formats 2.4 and 0.1. The decimal point in the tool's diameter and the zero
        // coordinates make the result the same in both.
        DrillDefs.DrillDef_CoordsInts = decimals == 1 ? 0 : 2;
        DrillDefs.DrillDef_CoordsDecimals = decimals;
        TDrill drill(calls[0].drill.c_str(), 0);
        ASSERT_TRUE(drill.Open());
        EXPECT_TRUE(drill.Process(false));
        drill.Close();
        ASSERT_EQ(drill.Holes->count, 1);
        DRILL_INFO hole{};
        drill.Holes->GetFromIndex(0, &hole);
        EXPECT_NEAR(hole.Diameter, 0.04, 1e-9);
        // The hole sits at the file's origin; its place on the desk comes only from the position
        // passed to the import.
        EXPECT_NEAR(hole.StartX, 0, 1e-9);
    }
    DrillDefs = kept;
    TGerberView pad;
    ASSERT_TRUE(pad.LoadGerberView(calls[0].top.c_str(), 0));
    // 100 dots per inch: a pad of 0.06 inch spans 6 dots more than a point
    // would, whatever border the preview keeps.
    const double padWidth = pad.maxX - pad.minX;
    ASSERT_TRUE(InsertRoundThroughHolePad(0.02, 0.16, 1, 1));
    TGerberView wider;
    ASSERT_TRUE(wider.LoadGerberView(calls[1].top.c_str(), 0));
    // The pads differ by 0.16 - 0.06 = 0.10 inch, which is 10 dots. Subtracting the two widths
    // cancels the border.
    EXPECT_NEAR(wider.maxX - wider.minX - padWidth, 10, 0.5);
}

// The target: a dark ring, a clear inner disc and two dark bars through the
// centre that reach the full size.
TEST_F(InsertObjectsTest, TheTargetDrawsARingAClearDiscAndTwoBars) {
    ASSERT_TRUE(InsertTarget(0.5, 0, 1, 1));
    TGerberView view;
    ASSERT_TRUE(view.LoadGerberView(calls[0].top.c_str(), 0));
    QImage image(600, 600, QImage::Format_RGB32);
    image.fill(Qt::white);
    {
        // The canvas goes out of scope at the end of this block, before the image's pixels are
        // read.
        TCanvas canvas(&image);
        ASSERT_TRUE(view.DrawGerber(&canvas, 600, 600, 0, nullptr, meridal::kPreviewFilled));
    }
    const QRgb white = qRgb(255, 255, 255);
    // The bounds start inside out, so the first pixel that is not white sets all four. On a blank
    // image right stays below left and the assertion after the scan stops the test.
    int left = 600, right = -1, top = 600, bottom = -1;
    for (int y = 0; y < 600; ++y)
        for (int x = 0; x < 600; ++x)
            if (image.pixel(x, y) != white) {
                left = std::min(left, x);
                right = std::max(right, x);
                top = std::min(top, y);
                bottom = std::max(bottom, y);
            }
    ASSERT_GT(right, left);
    const double cx = (left + right) / 2.0, cy = (top + bottom) / 2.0;
    const double size = right - left; // the bars' length: the full size
    EXPECT_NEAR(bottom - top, size, 2);
    // The copper colour is the one at the centre; cleared copper shows the
    // preview's own background, not the page.
    const QRgb copper = image.pixel(static_cast<int>(cx), static_cast<int>(cy));
    ASSERT_NE(copper, white);
    // Tests a point at r times the full size from the centre, so 0.5 is the outer edge. The sine
    // is subtracted because image rows count downwards while angles count upwards.
    auto dark = [&](double r, double degrees) {
        const double a = degrees * M_PI / 180;
        return image.pixel(static_cast<int>(cx + r * size * std::cos(a)),
                           static_cast<int>(cy - r * size * std::sin(a))) == copper;
    };
    EXPECT_TRUE(dark(0, 0));      // the bars cross
    EXPECT_TRUE(dark(0.45, 0));   // a bar near its end
    EXPECT_TRUE(dark(0.45, 90));
    // The macro's discs have diameters 1/2 and 1/2 - 1/6 = 1/3 of the size, so the ring lies
    // between radii 0.167 and 0.25.
    EXPECT_TRUE(dark(0.21, 45));  // the ring
    // The bars are 1/12 of the size wide, 0.042 to each side. At 45 degrees this point is 0.1 *
    // 0.707 = 0.071 from both axes, clear of them.
    EXPECT_FALSE(dark(0.1, 45));  // the clear disc
    EXPECT_FALSE(dark(0.4, 45));  // outside the ring, between the bars
}

} // namespace insert_objects_test

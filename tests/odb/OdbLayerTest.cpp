// Graphic and drill layers as written: aperture definitions from symbol
// names, rotated pad copies, user symbols, surfaces combined into regions,
// the writers' modal state, and the Excellon files with their plated split.

#include <gtest/gtest.h>

#include "gerber/CNCGerber.h"
#include "gerber/Drill.h"
#include "gerber/Gerber.h"
#include "odb/OdbJob.h"
#include "odb/OdbText.h"
#include "tests/odb/OdbTestSupport.h"

namespace odb_layer_test {

using namespace odbtest;

namespace {

// The text written for one graphic layer "top" (empty when none).
std::string Layer(const std::string& features, bool metric = false, const std::string& symbols = {}) {
    Job job;
    if (metric)
        job.File("misc/info", "UNITS=MM\n");
    job.Layer("top", "features", features);
    if (!symbols.empty())
        job.File("symbols/user/features", symbols);
    if (!ImportODB_Ex(job.root().c_str(), job.out().c_str()))
        return {};
    return job.Output("top");
}

bool Has(const std::string& text, const std::string& what) { return text.find(what) != std::string::npos; }

const char* kSquare = "OB 0 0 I\nOS 0 2\nOS 2 2\nOS 2 0\nOE\n"; // clockwise: an island

} // namespace

TEST(OdbLayer, FrameAndHeader) {
    const std::string t = Layer("$0 r10\nP 0 0 0 P 0 0\n");
    EXPECT_EQ(t.rfind("G04 Meridal v", 0), 0u);
    EXPECT_TRUE(Has(t, " 'top' *\r\nG04 Origin: (0.00000,0.00000) *\r\nG04 Scale: (100.0000:100.0000) *\r\n"
                      "%FSLAX26Y26*%\r\n%MOIN*%\r\n%IPPOS*%\r\nG70*\r\nG75*\r\nG90*\r\nG01*\r\n"));
    EXPECT_TRUE(Has(t, "D03*\r\nM02*\r\n"));
}

TEST(OdbLayer, StandardSymbolsBecomeApertures) {
    struct Case {
        const char* symbols; // "$" lines, then one pad of symbol 0 at rotation 0
        bool metric;
        std::vector<const char*> expect;
    };
    const Case cases[] = {
        {"$0 r10", false, {"%ADD10C,0.01000*%"}},
        {"$0 s50", false, {"%ADD10R,0.05000X0.05000*%"}},
        {"$0 rect20x40", true, {"%ADD10R,0.00079X0.00157*%"}},
        {"$0 oval60x30", false, {"%ADD10O,0.06000X0.03000*%", "%ADD11O,0.06000X0.03000*%"}},
        {"$0 oval60x30_15", false, {"%AMOVALD10*", "21,1,0.030000,0.030000,0.00000,0.00000,165.000000*"}},
        {"$0 donut_r50x30", false, {"%ADD10C,0.05000X0.03000*%"}},
        {"$0 rect20x20xr5",
         false,
         {"21,1,0.010000,0.020000,0.00000,0.00000,180.000000*", "21,1,0.020000,0.010000,0.00000,0.00000,180.000000*",
          "1,1,0.010000,0.005000,0.005000*"}},
        {"$0 oct60x60x10", false, {"%AMOCTAGOND10*\r\n4,1,8,-0.030000,0.020000,"}},
        {"$0 di40x20", false, {"%AMDIAMONDD10*\r\n4,1,4,-0.020000,0.000000,0.000000,0.010000,"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.symbols);
        const std::string t = Layer(std::string(c.symbols) + "\nP 0 0 0 P 0 0\n", c.metric);
        for (const char* e : c.expect)
            EXPECT_TRUE(Has(t, e)) << e << "\n" << t;
    }
    // Names that are no standard symbol define nothing: the pad selects an
    // undefined aperture and flashes nothing.
    const std::string t = Layer("$0 s_ths60x40\nP 0 0 0 P 0 0\nL 0 0 1 0 0 P 0\n");
    EXPECT_FALSE(Has(t, "%ADD10"));
    EXPECT_FALSE(Has(t, "D03*"));
}

TEST(OdbLayer, TurnedPadsGetTurnedCopies) {
    // rect 20 x 40 and oval 60 x 30 at 0, 90 (orientation 1 and 8), 180,
    // 270 mirrored (7) and 45 degrees.
    const std::string t = Layer("$3 rect20x40\n$4 oval60x30\n"
                                "P 0 0 3 P 0 0\nP 1 0 3 P 0 1\nP 2 0 3 P 0 8 90\nP 3 0 3 P 0 2\n"
                                "P 4 0 3 P 0 7\nP 5 0 3 P 0 8 45\n"
                                "P 0 1 4 P 0 0\nP 1 1 4 P 0 1\nP 2 1 4 P 0 8 45\n");
    // Copies in key order after D13, D14: rect at 0, 45, 90 (1), 90 (8), 180, 270 mirrored.
    EXPECT_TRUE(Has(t, "%ADD15R,0.02000X0.04000*%")) << t;
    EXPECT_TRUE(Has(t, "%AMRECTD16*\r\n21,1,0.020000,0.040000,0.00000,0.00000,315.000000*")) << t;
    EXPECT_TRUE(Has(t, "%ADD17R,0.04000X0.02000*%"));
    EXPECT_TRUE(Has(t, "%ADD18R,0.04000X0.02000*%"));
    EXPECT_TRUE(Has(t, "%ADD19R,0.02000X0.04000*%"));
    EXPECT_TRUE(Has(t, "%ADD20R,0.04000X0.02000*%"));
    EXPECT_TRUE(Has(t, "%ADD21O,0.06000X0.03000*%"));
    EXPECT_TRUE(Has(t, "%AMOVALD22*\r\n21,1,0.030000,0.030000,0.00000,0.00000,315.000000*")) << t;
    EXPECT_TRUE(Has(t, "%ADD23O,0.03000X0.06000*%"));
    // Each pad flashes its own copy.
    EXPECT_TRUE(Has(t, "G54D17*\r\nG01X1000000Y000000D02*\r\nD03*"));
    EXPECT_TRUE(Has(t, "G54D23*\r\nG01X1000000Y1000000D02*\r\nD03*"));
}

TEST(OdbLayer, CopiesTakeTheNumberAfterTheLargestSymbol) {
    const std::string t = Layer("$5 r10\n$2 r20\nP 0 0 5 P 0 0\nP 0 0 2 P 0 0\n");
    EXPECT_EQ(Count(t, "%ADD12"), 1);
    EXPECT_EQ(Count(t, "%ADD15"), 1);
    EXPECT_TRUE(Has(t, "%ADD16C,0.02000*%"));
    EXPECT_TRUE(Has(t, "%ADD17C,0.01000*%"));
}

TEST(OdbLayer, UserSymbolsAreDrawnAsRegions) {
    const std::string negative = "S N 0\nOB -0.1 -0.1 I\nOS -0.1 0.1\nOS 0.1 0.1\nOS 0.1 -0.1\nOE\nSE\n";
    const std::string t = Layer("$0 user\nP 1 1 0 P 0 0\n", false, negative);
    EXPECT_TRUE(Has(t, "%LPC*%\r\nG36*\r\nG01X900000Y900000D02*\r\nG01Y1100000D01*\r\n")) << t;
    EXPECT_TRUE(Has(t, "G01X900000D01*\r\nD02*\r\nG37*"));
    // Turned a quarter clockwise, (0.1, 0) lands at (1, 0.9); mirrored first, at (1, 1.1).
    const std::string turned =
        Layer("$0 user\nP 1 1 0 P 0 8 90\nP 1 1 0 P 0 9 90\n", false,
              "S P 0\nOB 0.1 0 I\nOS 0.1 0.1\nOS 0.2 0\nOE\nSE\n");
    EXPECT_TRUE(Has(turned, "G01X1000000Y900000D02*")) << turned;
    EXPECT_TRUE(Has(turned, "G36*\r\nG01Y1100000D02*")) << turned;
    // Lines and pads of a symbol are not taken: nothing is drawn.
    const std::string lines = Layer("$0 user\nP 1 1 0 P 0 0\n", false, "L 0 0 1 1 0 P 0\nP 0 0 0 P 0 0\n");
    EXPECT_FALSE(Has(lines, "G36*"));
    EXPECT_FALSE(Has(lines, "D03*"));
}

// A negative pad clears what its symbol draws, and draws what the symbol
// clears: a ring symbol (island with a hole) placed as a negative pad cuts
// its ring out of a copper plane and leaves the middle.
TEST(OdbLayer, NegativeUserSymbolPadsTurnTheSymbolsPolarityRound) {
    const std::string ring = "S P 0\nOB -0.2 -0.2 I\nOS -0.2 0.2\nOS 0.2 0.2\nOS 0.2 -0.2\nOE\n"
                             "OB -0.1 -0.1 H\nOS 0.1 -0.1\nOS 0.1 0.1\nOS -0.1 0.1\nOE\nSE\n";
    // The island's region opens at (-0.2, -0.2) placed at the pad, the hole's at (-0.1, -0.1).
    const auto regions = [](const std::string& t) {
        std::string order;
        for (size_t at = t.find("G36*\r\n"); at != std::string::npos;
             at = t.find("G36*\r\n", at + 1)) {
            const size_t lp = t.rfind("%LP", at);
            order += lp == std::string::npos ? '?' : t[lp + 3];
        }
        return order;
    };
    const std::string positive = Layer("$0 user\nP 1 1 0 P 0 0\n", false, ring);
    EXPECT_EQ(regions(positive), "DC") << positive;
    const std::string negative = Layer("$0 user\nP 1 1 0 N 0 0\n", false, ring);
    EXPECT_EQ(regions(negative), "CD") << negative;
    EXPECT_TRUE(Has(negative, "%LPC*%\r\nG36*\r\nG01X800000Y800000D02*")) << negative;
    EXPECT_TRUE(Has(negative, "%LPD*%\r\nG36*\r\nG01X900000Y900000D02*")) << negative;
    // A negative surface in a negative pad draws dark again; a line after the
    // pad takes its own polarity.
    const std::string both =
        Layer("$0 user\n$1 r10\nP 1 1 0 N 0 0\nL 0 0 1 0 1 P 0\n", false,
              "S N 0\nOB -0.2 -0.2 I\nOS -0.2 0.2\nOS 0.2 0.2\nOS 0.2 -0.2\nOE\nSE\n");
    EXPECT_EQ(regions(both), "D") << both;
    EXPECT_TRUE(Has(both, "G37*\r\nG54D11*\r\n")) << both;
}

TEST(OdbLayer, SurfacesCombineInFileOrder) {
    const std::string sq2 = "OB 1 1 I\nOS 1 3\nOS 3 3\nOS 3 1\nOE\n";
    const std::string hole = "OB 0.5 0.5 H\nOS 1.5 0.5\nOS 1.5 1.5\nOS 0.5 1.5\nOE\n";
    const std::string inner = "OB 0.8 0.8 I\nOS 0.8 1.2\nOS 1.2 1.2\nOS 1.2 0.8\nOE\n";
    // Two overlapping positive surfaces: one dark region.
    std::string t = Layer("S P 0\n" + std::string(kSquare) + "SE\nS P 0\n" + sq2 + "SE\n");
    EXPECT_EQ(Count(t, "G36*"), 1);
    EXPECT_EQ(Count(t, "%LPC*%"), 0);
    // A hole: the outline dark, then the hole clear; an island in the hole dark again.
    t = Layer("S P 0\n" + std::string(kSquare) + hole + "SE\nS P 0\n" + inner + "SE\n");
    ASSERT_EQ(Count(t, "G36*"), 3) << t;
    const size_t dark = t.find("%LPD*%\r\nG36*"), clear = t.find("%LPC*%\r\nG36*");
    EXPECT_LT(dark, clear);
    EXPECT_NE(t.find("%LPD*%\r\nG36*", clear), std::string::npos);
    // A negative surface cuts the positive ones before it, not those after it.
    t = Layer("S P 0\n" + std::string(kSquare) + "SE\nS N 0\n" + inner + "SE\n");
    EXPECT_EQ(Count(t, "G36*"), 2);
    EXPECT_EQ(Count(t, "%LPC*%"), 1);
    t = Layer("S N 0\n" + inner + "SE\nS P 0\n" + std::string(kSquare) + "SE\n");
    EXPECT_EQ(Count(t, "G36*"), 1);
    EXPECT_EQ(Count(t, "%LPC*%"), 0);
    // Positive, negative, positive: the last run fills an island back into
    // the cut-out; lines between the surfaces do not split the runs.
    const std::string island = "OB 0.9 0.9 I\nOS 0.9 1.1\nOS 1.1 1.1\nOS 1.1 0.9\nOE\n";
    t = Layer("$0 r10\nS P 0\n" + std::string(kSquare) + "SE\nL 5 5 6 5 0 P 0\nS N 0\n" + inner +
              "SE\nS P 0\n" + island + "SE\n");
    ASSERT_EQ(Count(t, "G36*"), 3) << t;
    EXPECT_EQ(Count(t, "%LPC*%"), 1) << t;
    EXPECT_LT(t.find("%LPC*%"), t.rfind("%LPD*%\r\nG36*"));
    EXPECT_LT(t.rfind("G37*"), t.find("G54D10*"));
}

TEST(OdbLayer, RegionsComeBeforeLinesPadsAndArcs) {
    // A clear line written before the plane in the file still clears it.
    const std::string t = Layer("$0 r10\nL 0 1 2 1 0 N 0\nS P 0\n" + std::string(kSquare) + "SE\n");
    EXPECT_LT(t.find("G37*"), t.find("%LPC*%"));
    EXPECT_TRUE(Has(t, "%LPC*%\r\nG01X000000Y1000000D02*\r\nG01X2000000D01*"));
}

TEST(OdbLayer, WriterModalState) {
    // Both lines select D10 again; the second starts where the first ended
    // and writes no move; the pad at that point still moves there.
    const std::string t = Layer("$0 r10\nL 0 0 1 0 0 P 0\nL 1 0 1 1 0 P 0\nP 1 1 0 P 0 0\n");
    EXPECT_EQ(Count(t, "G54D10*"), 2);
    EXPECT_TRUE(Has(t, "G54D10*\r\nG01Y1000000D01*\r\n"));
    EXPECT_TRUE(Has(t, "G01X1000000Y1000000D02*\r\nD03*"));
}

TEST(OdbLayer, ArcContoursAreFlattened) {
    struct Case {
        const char* surface;
        int points; // distinct corners of the region
    };
    const Case cases[] = {
        {"S P 0\nOB 0.001 0 I\nOC 0.001 0 0 0 Y\nOE\nSE\n", 32},   // full circle, the fewest segments
        {"S P 0\nOB 1 0 I\nOC 1 0 0 0 Y\nOE\nSE\n", 1024},         // the most
        {"S P 0\nOB 0 0 I\nOS 0 1\nOC 1 0 0 0 Y\nOE\nSE\n", 2 + 1024}, // a quarter: still 1,024
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.surface);
        const std::string t = Layer(c.surface);
        EXPECT_EQ(Count(t, "D01*"), c.points);
        EXPECT_EQ(Count(t, "G36*"), 1);
    }
}

TEST(OdbDrill, HolesAndSlotsSplitIntoPlatedAndNonPlated) {
    Job job;
    job.File("misc/info", "UNITS=MM\n");
    job.Layer("drill", "tools", "");
    job.Layer("drill", "features",
              "$0 r1000\n$1 r500\n$2 rect10x10\n@0 .bit\n@1 .drill\n"
              "P 25.4 0 0 P 0 0;0=0,1=0\n"   // plated
              "P 0 25.4 1 P 0 0;11=0\n"      // "11=0" is not "1=0"
              "P 12.7 12.7 1 P 0 0\n"        // no attributes
              "L 0 0 25.4 0 0 P 0;1=0\n"     // a plated slot
              "P 1 1 2 P 0 0;1=0\n");        // not a round tool: never written
    ASSERT_TRUE(ImportODB_Ex(job.root().c_str(), job.out().c_str()));
    const std::string plated = job.Output("drill_plated.TXT");
    const std::string bare = job.Output("drill_non_plated.TXT");
    EXPECT_EQ(plated, "M48\r\n;FILE_FORMAT=2:5\r\nINCH,LZ\r\nT1C0.03937\r\nT2C0.01969\r\n"
                      "T01\r\nX0.00000Y0.00000G85X1.00000Y0.00000\r\nX1.00000Y0.00000\r\nM30\r\n");
    EXPECT_EQ(bare, "M48\r\n;FILE_FORMAT=2:5\r\nINCH,LZ\r\nT1C0.03937\r\nT2C0.01969\r\n"
                    "T02\r\nX0.50000Y0.50000\r\nX0.00000Y1.00000\r\nM30\r\n");
    // No end-of-header line: our reader ends the header at the first hole.
    TDrill d((job.out() / "drill_non_plated.TXT").c_str(), 0);
    ASSERT_TRUE(d.AutoProcess());
    ASSERT_NE(d.Holes, nullptr);
    EXPECT_EQ(d.Holes->count, 2);
    TDrill p((job.out() / "drill_plated.TXT").c_str(), 0);
    ASSERT_TRUE(p.AutoProcess());
    EXPECT_EQ(p.Holes->count, 2);
}

// Graphic layers are read a piece at a time: every line, its number and its
// place come out as from the whole text, whatever the line ends and wherever
// a line, a CR LF or a cut of a long line falls against the pieces.
TEST(OdbLayer, PieceByPieceReadingGivesTheLinesOfTheWholeText) {
    const std::string big(70000, 'x'); // longer than a piece
    const std::string texts[] = {
        "",
        "\n",
        "a",
        "a\r\nb\rc\n\nd",
        std::string(65535, 'p') + "\r\nq\r", // CR LF across the first piece's end
        std::string(65535, 'p') + "\rq\n",   // a lone CR at the end
        std::string(65536, 'p') + "\nr",     // LF the first byte of a piece
        big + "\n" + big + "\r\n" + std::string("y\0z", 3) + "\r\n",
        std::string(65530, '\n') + std::string(300, 's') + "\r\n" + std::string(254, 't') + "\n",
    };
    TempDir dir;
    int n = 0;
    for (const std::string& text : texts) {
        SCOPED_TRACE(n);
        const std::string path = (dir / ("t" + std::to_string(n++))).string();
        WriteText(path, text);
        struct Line {
            std::string text;
            size_t index, offset;
        };
        std::vector<Line> whole, pieces;
        std::string_view line;
        for (meridal::odb::LineCursor c(text); c.Next(line);)
            whole.push_back({std::string(line), c.Index(), c.Offset()});
        for (meridal::odb::FileLineCursor c(path); c.Next(line);)
            pieces.push_back({std::string(line), c.Index(), c.Offset()});
        ASSERT_EQ(pieces.size(), whole.size());
        for (size_t i = 0; i < whole.size(); ++i) {
            EXPECT_EQ(pieces[i].text, whole[i].text) << i;
            EXPECT_EQ(pieces[i].index, whole[i].index) << i;
            EXPECT_EQ(pieces[i].offset, whole[i].offset) << i;
        }
        // Back to every line, last first: the walk goes on from there.
        meridal::odb::FileLineCursor c(path);
        for (size_t i = whole.size(); i-- > 0;) {
            c.Seek(whole[i].offset, whole[i].index);
            ASSERT_TRUE(c.Next(line)) << i;
            EXPECT_EQ(std::string(line), whole[i].text) << i;
            EXPECT_EQ(c.Index(), whole[i].index) << i;
            if (i + 1 < whole.size()) {
                ASSERT_TRUE(c.Next(line)) << i;
                EXPECT_EQ(std::string(line), whole[i + 1].text) << i;
            }
        }
    }
    meridal::odb::FileLineCursor missing((dir / "none").string());
    std::string_view none;
    EXPECT_FALSE(missing.Next(none));
}

// Surfaces far into a large layer are found again and written the same as
// in a small one.
TEST(OdbLayer, SurfacesDeepInALargeLayer) {
    std::string pads = "$0 r10\r\n";
    for (int i = 0; i < 20000; ++i)
        pads += "P 1 1 0 P 0 0\r\n"; // about 300 KB
    const std::string surface =
        "S P 0\r\nOB 0 0 I\r\nOS 0 2\r\nOS 2 2\r\nOS 2 0\r\nOE\r\nSE\r\n";
    const std::string t = Layer(pads + surface + pads.substr(8) + surface);
    const std::string small = Layer(surface);
    const size_t from = small.find("G36*"), to = small.find("G37*");
    ASSERT_NE(to, std::string::npos) << small;
    EXPECT_EQ(Count(t, "G36*"), 1) << "two overlapping surfaces, one region";
    EXPECT_TRUE(Has(t, small.substr(from, to - from))) << small;
    EXPECT_EQ(Count(t, "D03*"), 40000);
}

// A features file larger than any layer is refused by name before a byte of
// it is read.
TEST(OdbLayer, AFeaturesFileBeyond512MiBIsRefusedByName) {
    Job job;
    job.Layer("top", "features", "$0 r10\nP 0 0 0 P 0 0\n");
    job.Layer("big", "features", "");
    fs::resize_file(job.root() / "steps/pcb/layers/big/features",
                    meridal::odb::kOdbMaxFileBytes + 1); // sparse: no disk taken
    meridal::odb::OdbImportReport report;
    EXPECT_TRUE(ImportODB_Ex(job.root().c_str(), job.out().c_str(), &report));
    EXPECT_TRUE(job.Has("top"));
    ASSERT_EQ(report.failures.size(), 1u);
    EXPECT_EQ(report.failures[0], "layer 'big': larger than 512 MiB, more than a layer holds");
}

} // namespace odb_layer_test

namespace odb_layer_test {
namespace {

// The records the Gerber reader makes of a converted file.
int64_t ReaderRecords(const fs::path& file) {
    CNCGerber conv(file.c_str(), false, false);
    if (!conv.ParseGerber(100, 0, false, false, 0) || !conv.gerber || !conv.gerber->Records)
        return -1;
    return conv.gerber->Records->count;
}

} // namespace

// The converter counts records as the reader does: a draw, an arc, a region
// edge, one per primitive of a flashed macro (a rounded rectangle is six,
// a turned oval three).
TEST(OdbLayer, RecordsAreCountedAsTheReaderCountsThem) {
    Job job;
    job.File("symbols/user/features",
             "S P 0\nOB -0.1 -0.1 I\nOS -0.1 0.1\nOS 0.1 0.1\nOS 0.1 -0.1\nOE\nSE\n");
    const std::string features = std::string("$0 r10\n$1 rect20x20xr5\n$2 oval60x30\n$3 user\n") +
                                 "P 1 1 0 P 0 0\nP 2 1 1 P 0 0\nP 3 1 2 P 0 8 30\nP 4 1 3 P 0 0\n"
                                 "L 0 0 1 1 0 P 0\nL 1 1 2 0 0 N 0\nA 0 0 1 0 0.5 0 0 P 0 Y\n" +
                                 "S P 0\n" + kSquare + "SE\n";
    job.Layer("top", "features", features);
    TODBpp conv;
    conv.symbolsFolder = (job.root() / "symbols").string();
    const fs::path source = job.root() / "steps/pcb/layers/top/features";
    const fs::path target = job.dir / "top.gbr";
    ASSERT_TRUE(conv.Convert(source.string(), target.c_str(), "top", meridal::odb::kOdbGerber));
    // 1 + 6 + 3 + 4 region edges, 2 lines, 1 arc, 4 surface edges.
    EXPECT_EQ(conv.readerRecords, 21);
    EXPECT_EQ(ReaderRecords(target), conv.readerRecords);
}

// A layer the reader would refuse for its records is not written at all, and
// the job says which layer and why; one record fewer converts.
TEST(OdbLayer, NoMoreRecordsThanTheReaderTakes) {
    const int64_t most = meridal::kGerberRecordCeiling / 6; // rounded rectangles
    for (const int64_t pads : {most, most + 1}) {
        SCOPED_TRACE(pads);
        Job job;
        std::string features = "$0 rect20x20xr5\n";
        features.reserve(static_cast<size_t>(pads) * 18 + 32);
        for (int64_t i = 0; i < pads; ++i)
            features += "P 1.0 1.0 0 P 0 0\n";
        job.Layer("top", "features", features);
        meridal::odb::OdbImportReport report;
        const bool ok = ImportODB_Ex(job.root().c_str(), job.out().c_str(), &report);
        if (pads == most) {
            ASSERT_TRUE(ok);
            EXPECT_TRUE(report.failures.empty()) << report.failures[0];
            EXPECT_TRUE(job.Has("top"));
        } else {
            EXPECT_FALSE(ok);
            EXPECT_FALSE(job.Has("top"));
            ASSERT_EQ(report.failures.size(), 1u);
            EXPECT_NE(report.failures[0].find("layer 'top': more than 2000000 drawing records"),
                      std::string::npos)
                << report.failures[0];
        }
    }
}

} // namespace odb_layer_test

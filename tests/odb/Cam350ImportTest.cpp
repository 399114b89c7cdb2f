// The CAM350 text export converter: sections and tokens, aperture
// definitions and macros, layer bodies, the drill file, file names that stay
// inside the import folder, and malformed exports that must fail or be
// skipped with a diagnostic. Written files are read back with our Gerber and
// Excellon readers.

#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <regex>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "gerber/CNCGerber.h"
#include "gerber/Drill.h"
#include "gerber/Gerber.h"
#include "odb/Cam350Import.h"

namespace fs = std::filesystem;
using namespace std::string_literals;
using meridal::cam350::Cam350Import;

namespace {

// Exports are written as text to a private folder or taken from the fixtures here, and
// Cam350Import converts them into a folder below the private one. The converter object outlives
// the import, so a test can look at its layers, aperture definitions, macros, diagnostics and
// error line as well as at the written files. Small exports come from Export and Body, which fix
// the surrounding sections so that a case holds just the lines it is about.
const fs::path kData = fs::path(TEST_DATA_DIR) / "cam350";

// Binary mode keeps the CR LF pairs that the expected texts contain. A file that cannot be opened
// reads as an empty string, so a missing file shows up as a failed comparison.
std::string ReadAll(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

bool Has(const std::string& text, const std::string& what) {
    return text.find(what) != std::string::npos;
}

// A private folder for the exports and the import folders, removed after.
class Cam350Test : public ::testing::Test {
public:
    void SetUp() override {
        // mkdtemp replaces the X characters in place, so it needs a writable string, and the
        // pattern holds the real folder name afterwards.
        std::string pattern = (fs::temp_directory_path() / "cam350test-XXXXXX").string();
        ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
        dir_ = pattern;
    }
    void TearDown() override {
        std::error_code ec;
        // Owner rights are added back first, since a folder without them could not be emptied.
        // Errors go to ec, so cleanup neither throws nor fails a test.
        fs::permissions(dir_, fs::perms::owner_all, fs::perm_options::add, ec);
        fs::remove_all(dir_, ec);
    }
    // Imports text as an export; the converter stays for inspection.
    std::unique_ptr<Cam350Import> Import(const std::string& text, bool* ok = nullptr) {
        // The counter gives each export its own name, so a test can import several texts without
        // overwriting an earlier one.
        const fs::path file = dir_ / ("export" + std::to_string(++n_) + ".cam");
        // The stream is a temporary, destroyed at the end of this statement, so the text is
        // flushed and the file closed before the converter opens it.
        std::ofstream(file, std::ios::binary) << text;
        auto c = std::make_unique<Cam350Import>();
        const bool r = c->ImportCAM350(file.string(), dir_.string());
        // Callers start ok at the opposite of the result they expect, so a result that was not
        // written cannot pass for the right one.
        if (ok)
            *ok = r;
        return c;
    }
    // Reads the fixture where it lies and puts just the output under dir_, so no copy of the
    // export appears there.
    std::unique_ptr<Cam350Import> ImportFile(const fs::path& file, bool* ok = nullptr) {
        auto c = std::make_unique<Cam350Import>();
        const bool r = c->ImportCAM350(file.string(), dir_.string());
        if (ok)
            *ok = r;
        return c;
    }
    fs::path dir_;
    int n_ = 0;
};

// A minimal export around the given layers, apertures and extra sections.
std::string Export(const std::string& layers, const std::string& apertures, const std::string& more = {}) {
    return "*SETTINGS\nUNIT 1\n*END_SETTINGS\n*LAYERSWID4\n" + layers + "*END_LAYERS\n*APERTURES2\n" + apertures +
           "*END_APERTURES\n" + more;
}

// The body of layer 0 for one graphic section on it (aperture 10 selected).
std::string Body(Cam350Test& t, const std::string& graphic) {
    bool ok = false;
    // LAYER and APERID are indexes from 0 and not the numbers in the lists: APERID 0 is the first
    // aperture, number 10, and so the bodies begin with G54D10.
    auto c = t.Import(Export("1 TOP\n", "10 Round d:1000\n", "*GRAPHIC\nLAYER 0\nAPERID 0\n" + graphic + "*END_GRAPHIC\n"),
                      &ok);
    // The error comes back as the body, so a failed import shows its reason in the caller's
    // comparison.
    if (!ok || c->Layers().empty())
        return "failed: " + c->Error();
    return c->Layers()[0].body;
}

} // namespace

// ---------------------------------------------------------------------------
// Reader

TEST_F(Cam350Test, SectionsAndLayerNames) {
    bool ok = false;
    // The lines end in CR LF, and UNIT is not the first word of its line, yet both settings must
    // be read. The layer list has four lines, one of them empty.
    auto c = Import("*SETTINGS\r\nX UNIT 3\r\nRESOLUTION 0.25\r\n*END_SETTINGS\r\n"
                    "*LAYERSWID4\r\n3 TOP SIDE\r\n7\r\n\r\n4 Roundabout\r\n*END_LAYERS\r\n"
                    "*APERTURES2\r\n10 Round d:1000\r\n*END_APERTURES\r\n",
                    &ok);
    ASSERT_TRUE(ok) << c->Error();
    ASSERT_EQ(c->Layers().size(), 4u);
    // The name is the second word of the line, so SIDE is dropped.
    EXPECT_EQ(c->Layers()[0].name, "TOP");
    EXPECT_EQ(c->Layers()[1].name, "Layer [2]"); // a bare number
    EXPECT_EQ(c->Layers()[2].name, "Layer [3]"); // an empty line is a layer too
    EXPECT_EQ(c->Layers()[3].name, "Round");     // aperture kind names win
    EXPECT_TRUE(c->HasUnit());
    EXPECT_EQ(c->Unit(), 3);
    EXPECT_TRUE(c->HasResolution());
    EXPECT_DOUBLE_EQ(c->Resolution(), 0.25);
}

TEST_F(Cam350Test, RequiredSectionsAndTheirFailures) {
    struct Case {
        const char* what;
        std::string text;
    };
    // The first five cases leave out or empty a required section. The last keeps the layer section
    // but drops its end marker, which must fail too, although the apertures after it are complete.
    const Case cases[] = {
        {"no settings", "*LAYERSWID4\n1 TOP\n*END_LAYERS\n*APERTURES2\n10 Round d:1\n*END_APERTURES\n"},
        {"empty settings", "*SETTINGS*END_SETTINGS\n*LAYERSWID4\n1 TOP\n*END_LAYERS\n*APERTURES2\n10 Round d:1\n"
                           "*END_APERTURES\n"},
        {"no layers", "*SETTINGS\nUNIT 1\n*END_SETTINGS\n*APERTURES2\n10 Round d:1\n*END_APERTURES\n"},
        {"no apertures", "*SETTINGS\nUNIT 1\n*END_SETTINGS\n*LAYERSWID4\n1 TOP\n*END_LAYERS\n"},
        {"no end marker", "*SETTINGS\nUNIT 1\n*END_SETTINGS\n*LAYERSWID4\n1 TOP\n*APERTURES2\n10 Round d:1\n"
                          "*END_APERTURES\n"},
    };
    for (const Case& k : cases) {
        bool ok = true;
        auto c = Import(k.text, &ok);
        EXPECT_FALSE(ok) << k.what;
        EXPECT_FALSE(c->Error().empty()) << k.what;
        // A refused import must leave no layers and no file names behind, so a caller cannot pick
        // up half a result.
        EXPECT_TRUE(c->Layers().empty()) << k.what;
        EXPECT_TRUE(c->GeneratedFileNames().empty()) << k.what;
    }
}

TEST_F(Cam350Test, NumbersStopAtAnExponentAndContinuationsAddOnlyWhatIsExpected) {
    // "1e5" reads 1 (X0, where 100000 would be X79); the token after it is
    // empty, so the rest comes on the continuation line.
    EXPECT_EQ(Body(*this, "LINE 2 1e5 0\n 0 1270000 0\n"), "G54D10*\r\nG01X0Y0D02*\r\nX1000Y0D01*\r\n");
    // The continuation brings six values; the LINE 2 takes the first two.
    const std::string b = Body(*this, "LINE 2 0 0\n 1270000 0 2540000 0 3810000 0\n");
    EXPECT_TRUE(Has(b, "G01X0Y0D02*\r\nX1000Y0D01*\r\n"));
    // The third point of the continuation, 2540000, would be X2000. It has to be dropped and not
    // drawn as a further vertex.
    EXPECT_FALSE(Has(b, "X2000Y0"));
}

TEST_F(Cam350Test, GraphicSectionsKeepLayerAndApertureAcrossSections) {
    bool ok = false;
    // The second section names neither layer nor aperture, so its line must land on BOT with D11,
    // as chosen in the first section.
    auto c = Import(Export("1 TOP\n2 BOT\n", "10 Round d:1000\n11 Round d:2000\n",
                           "*GRAPHIC\nLAYER 1\nAPERID 1\n*END_GRAPHIC\n*GRAPHIC\nLINE 2 0 0 1270000 0\n"
                           "*END_GRAPHIC\n"),
                    &ok);
    ASSERT_TRUE(ok);
    EXPECT_EQ(c->Layers()[1].body, "G54D11*\r\nG01X0Y0D02*\r\nX1000Y0D01*\r\n");
    EXPECT_TRUE(c->Layers()[0].fileName.empty()); // never drawn, no pads: no file
}

// An export cut short reads what it holds up to the cut and says where the
// section that lost its end begins; a required section cut short fails with
// its line.
TEST_F(Cam350Test, ExportsCutShortAreToldWithTheirLine) {
    const std::string board = ReadAll(kData / "board.cam");
    // The search starts at the first end marker, which does not itself contain "*GRAPHIC" because
    // an underscore precedes the word there. The next match is therefore the opening of the second
    // section.
    const size_t secondGraphic = board.find("*GRAPHIC", board.find("*END_GRAPHIC"));
    struct Case {
        const char* what;
        std::string text;
        // Whether the import still succeeds. A cut in the apertures, a required section, refuses
        // it, while a cut in the graphics, the drill hits or the tool tables gives a warning.
        bool imports;
        int line; // of the error or the warning
        const char* words;
    };
    // The cuts are found from markers in board.cam, but the expected lines are fixed numbers.
    // Adding or removing lines in that fixture means counting them again, and "cut in half" also
    // moves when the file changes size.
    const Case cases[] = {
        {"cut in the first graphic section", board.substr(0, board.find("*END_GRAPHIC") - 40), true,
         41, "the *GRAPHIC section has no *END_GRAPHIC marker"},
        {"cut in the second graphic section", board.substr(0, secondGraphic + 20), true, 56,
         "what the section holds so far is read"},
        {"cut in the drill hits", board.substr(0, board.find("*END_NC_PATHS") - 5), true, 32,
         "the *NC_PATHS section has no *END_NC_PATHS marker"},
        {"cut in half", board.substr(0, board.size() / 2), true, 26,
         "the *NC_TOOL_TBLS section has no *END_NC_TOOL_TBLS marker: the file may be cut short; "
         "the section is left out"},
        {"cut in the apertures", board.substr(0, board.find("*END_APERTURES") - 10), false, 20,
         "the *APERTURES2 section has no *END_APERTURES marker: the file may be cut short"},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        bool ok = !k.imports;
        auto c = Import(k.text, &ok);
        ASSERT_EQ(ok, k.imports) << c->Error();
        if (!k.imports) {
            EXPECT_EQ(c->ErrorLine(), k.line);
            EXPECT_NE(c->Error().find(k.words), std::string::npos) << c->Error();
            continue;
        }
        // The import may report other things too, so the warning is looked for among the
        // diagnostics by line and words together, not at a fixed index.
        bool told = false;
        for (const auto& d : c->Diagnostics())
            told = told || (d.line == k.line && Has(d.text, k.words));
        EXPECT_TRUE(told);
    }
    // What the first graphic section held before the cut is drawn.
    auto whole = Import(board);
    // The layer list precedes the cut, so the cut export must have as many layers as the whole
    // one, and at least one of them must have a body.
    auto cut = Import(cases[0].text);
    ASSERT_FALSE(whole->Layers().empty());
    ASSERT_EQ(cut->Layers().size(), whole->Layers().size());
    bool drawn = false;
    for (const auto& l : cut->Layers())
        drawn = drawn || !l.body.empty();
    EXPECT_TRUE(drawn);
    // The complete board must not give the warning, or the checks above would pass for an import
    // that reports a cut every time.
    for (const auto& d : whole->Diagnostics())
        EXPECT_FALSE(Has(d.text, "cut short")) << d.text;
}

TEST_F(Cam350Test, PadsOneWinsOverPadsTwo) {
    bool ok = false;
    // PADS2 comes first in the text, so order alone would favor it. The two sections place their
    // pad at different X: a single flash at X1000 shows that PADS1 was used and that the pads of
    // the other were not added.
    auto c = Import(Export("1 TOP\n", "10 Round d:1000\n",
                           "*PADS2\n0 0 0 0\n*END_PADS\n*PADS1\n1270000 0 0 0\n*END_PADS\n"),
                    &ok);
    ASSERT_TRUE(ok);
    EXPECT_EQ(c->Layers()[0].flashes, 1);
    EXPECT_TRUE(Has(c->Layers()[0].body, "G01X1000Y0D03*"));
}

// Cutting each graphic section out and searching again from the start finds
// the same sections, in the same order, as searching on after each one.
TEST(Cam350Sections, ScanningOnMatchesCuttingOut) {
    for (const auto& entry : fs::directory_iterator(kData)) {
        if (entry.path().extension() != ".cam")
            continue;
        const std::string text = ReadAll(entry.path());
        std::vector<std::string> scanned, cut;
        // No condition ends this loop. It stops when FindSection finds nothing more, so s->next
        // has to lie past the section just read.
        for (size_t from = 0;;) {
            auto s = meridal::cam350::FindSection(text, from, "*GRAPHIC", "*END_GRAPHIC");
            if (!s)
                break;
            // begin to end is the part that gets compared. start to next is the larger span,
            // markers included, that the loop below erases.
            scanned.push_back(text.substr(s->begin, s->end - s->begin));
            from = s->next;
        }
        std::string rest = text;
        while (auto s = meridal::cam350::FindSection(rest, 0, "*GRAPHIC", "*END_GRAPHIC")) {
            cut.push_back(rest.substr(s->begin, s->end - s->begin));
            // Erasing up to next lets a search from 0 find the following section. With less
            // removed, the same opening marker could be found again.
            rest.erase(s->start, s->next - s->start);
        }
        EXPECT_EQ(scanned, cut) << entry.path();
    }
}

// ---------------------------------------------------------------------------
// Apertures

TEST_F(Cam350Test, ApertureDefinitions) {
    // Quarter turns swap width and height in a standard aperture, and -270 counts as 90. Other
    // angles need a macro, whose name holds the D-code, the size in mils and the rounded angle:
    // 100x50 is 0.1 by 0.05 inch. So 89.999 is still a macro, although its name says a90.
    struct Case {
        const char* line;
        // The octagon shows a derived size. Its width of 0.1 inch is measured across the flats,
        // but a Gerber polygon takes the diameter through the corners: 0.1 / cos 22.5° = 0.10824.
        const char* expect; // the definition, or a part of it
    };
    // 1270000 units are 0.1 inch, 635000 are 0.05.
    const Case cases[] = {
        {"10 Oblong w:1270000 h:635000 a:90", "%ADD10O,0.05000X0.10000*%"}, // a quarter turn swaps
        {"10 Oblong w:1270000 h:635000 a:0", "%ADD10O,0.10000X0.05000*%"},
        {"10 Oblong w:1270000 h:635000 a:-270", "%ADD10O,0.05000X0.10000*%"},
        {"10 Rectangle Sq w:1270000 h:635000 a:90", "%ADD10R,0.05000X0.10000*%"},
        {"10 Rectangle Sq w:1270000 h:635000 a:-90", "%ADD10R,0.05000X0.10000*%"},
        {"10 Oblong w:1270000 h:635000 a:45", "%AMOVAL_Merid10_100x50_a45*"},
        {"10 Oblong w:1270000 h:635000 a:89.999", "%ADD10OVAL_Merid10_100x50_a90*%"},
        {"10 Rectangle Sq w:1270000 h:635000 a:89.999", "%ADD10RECTANGLE_SQ_Merid10_100x50_a90*%"},
        {"11 Round", "%ADD11C,0.00000*%"},
        {"99999 Round d:1270000", "%ADD99999C,0.10000*%"},
        {"10 Thermal Simple od:1270000 id:635000 sa:45", "%ADD10THERMAL_SIMPLE_Merid,0.10000X0.05000X45.00000X0.00000*%"},
        {"10 Thermal Simple od:1270000 id:635000 sa:45a:10", "X45.00000X0.00000*%"},
        {"10 Thermal Simple od:1270000 id:635000 sa:45 a:10", "X45.00000X10.00000*%"},
        {"10 Rectangle Rnd w:1270000 h:1270000 ur:127000 r:254000", "%ADD10RECT_ROUND_Merid,0.10000X0.10000X0.02000X"},
        {"10 Square s:1270000 a:-180", "%ADD10R,0.10000X0.10000*%"},
        {"10 Donut Rnd od:1270000 id:635000", "%ADD10C,0.10000X0.05000*%"},
        {"10 Octagon Reg w:1270000", "%ADD10P,0.10824X8X22.50000*%"},
        {"10 Thermal Rnd od:1270000 id:635000 sa:0 n:4 g:127000", "%ADD10THERMAL_ROUND_Merid4,0.10000X0.05000X0.00000X0.00000X0.01000*%"},
        {"10 Blob x:1", "G04 !!! APERTURE '10 - Blob' !!! *"},
        {"10 Bl*b%x", "G04 !!! APERTURE '10 - Bl_b_x' !!! *"},
        {"10 Custom nm:A*B%C", "%ADD10A_B_C*%"},
    };
    // Each line gets an import of its own, so a definition cannot be affected by the apertures of
    // another case.
    for (const Case& k : cases) {
        bool ok = false;
        auto c = Import(Export("1 TOP\n", std::string(k.line) + "\n"), &ok);
        ASSERT_TRUE(ok) << k.line;
        // Fatal, since the next check indexes the first definition and there would be none if the
        // line had been skipped.
        ASSERT_EQ(c->ApertureCount(), 1) << k.line;
        EXPECT_TRUE(Has(c->ApertureDefinitions()[0], k.expect)) << k.line << "\n" << c->ApertureDefinitions()[0];
    }
}

TEST_F(Cam350Test, ApertureLinesThatAreSkipped) {
    bool ok = false;
    // Four of the five lines must be skipped: a number above 99999, a negative one, a missing one,
    // and a number without a kind. The good line comes last, which shows that bad lines do not end
    // the section.
    auto c = Import(Export("1 TOP\n", "100000 Round d:1\n-1 Round d:1\nRound d:1\n12\n13 Round d:1\n"), &ok);
    ASSERT_TRUE(ok);
    ASSERT_EQ(c->ApertureCount(), 1);
    EXPECT_TRUE(Has(c->ApertureDefinitions()[0], "%ADD13C,"));
    EXPECT_GE(c->Diagnostics().size(), 4u);
}

// The codes are not consecutive. D70 and D71 come between D19 and D20, D72 and D73 between D29 and
// D30, and the sequence goes on with D74 after D69. The pairs sit on both sides of these jumps,
// and a negative index must come back unchanged.
TEST(Cam350Apertures, LookupTable) {
    const std::pair<int, int> cases[] = {{0, 10}, {9, 19}, {10, 70}, {11, 71}, {12, 20}, {21, 29},
                                         {22, 72}, {23, 73}, {24, 30}, {63, 69}, {64, 74}, {-3, -3}};
    for (auto [index, dcode] : cases)
        EXPECT_EQ(meridal::cam350::ApertureLookupId(index), dcode) << index;
}

TEST_F(Cam350Test, CustomApertureMacros) {
    bool ok = false;
    // The second block has two spaces before its name, and the third has none after *CAP. The last
    // two commands in DOT hold too few points to draw.
    auto c = Import(Export("1 TOP\n", "10 Custom nm:TRI\n",
                           "*CAP_LIBRARY\n*CAP TRI\nPOLYGON 3 0 0 1270000 0 635000 1270000\n*END_CAP\n"
                           "*CAP  DOT\nFILL 3\nWIDTH 127000\nCIRC 0 0 635000\nLINE 2 0 0 1270000 0\nLINE 1 0 0\n"
                           "POLYGON 0\n*END_CAP\n*CAP \nCIRC 1 1 1\n*END_CAP\n*END_CAP_LIBRARY\n"),
                    &ok);
    ASSERT_TRUE(ok) << c->Error();
    EXPECT_EQ(c->MacroCount(), 2); // the block without a name makes none
    // TRI lists four points although its count is 3, because a Gerber outline repeats its first
    // vertex to close. In DOT the circle's radius of 635000 units, 0.05 inch, is written as a
    // diameter of 0.1, and the width of 127000 becomes 0.01.
    EXPECT_EQ(c->MacroText(), "%AMTRI*\r\n4,0,3,0.0000,0.0000,0.1000,0.0000,0.0500,0.1000,0.0000,0.0000,0.0000*\r\n%\r\n"
                              "%AMDOT*\r\n1,1,0.1000,0.0000,0.0000*\r\n"
                              "20,1,0.0100,0.0000,0.0000,0.1000,0.0000,0.0000*\r\n%\r\n");
    // The too-short LINE and the empty POLYGON are reported, not written.
    int shortOnes = 0;
    // Adds 1 for each matching diagnostic, so other messages do not disturb the count.
    for (const auto& d : c->Diagnostics())
        shortOnes += Has(d.text, "left out");
    EXPECT_EQ(shortOnes, 2);
}

// ---------------------------------------------------------------------------
// Layers


TEST_F(Cam350Test, GraphicCommandsToBodies) {
    struct Case {
        const char* graphic;
        // FILL 1 puts a polygon between G36 and G37. FILL 129 does so as well and switches to
        // clear polarity, %LPC*%, until a FILL without it brings back %LPD*%.
        const char* body; // the whole body after "G54D10*\r\n"
    };
    // The FILL 129 polygon already ends on its first point, so no closing vertex is added, unlike
    // the FILL 1 case above it. In the last case APERID 0 is already selected and -1 selects
    // nothing, so just one G54 is written.
    const Case cases[] = {
        {"LINE 2 1270000 0 1270000 0\n", "G01X1000Y0D03*\r\n"},
        {"LINE 0\n", "G01"},
        {"LINE -4\n", "G01"},
        {"LINE 1 1270000 0\n", "G01X1000Y0D02*\r\n"},
        {"FILL 129\nFILL 0\n", "%LPC*%\r\n%LPD*%\r\n"},
        // Every vertex after the first draws; an open filled contour is closed.
        {"POLYGON 4 0 0 1270000 0 1270000 1270000 0 1270000\n",
         "X0Y0D02*\r\nG01X1000Y0D01*\r\nX1000Y1000D01*\r\nX0Y1000D01*\r\n"},
        {"FILL 1\nPOLYGON 3 0 0 1270000 0 0 1270000\n",
         "G36*\r\nX0Y0D02*\r\nG01X1000Y0D01*\r\nX0Y1000D01*\r\nX0Y0D01*\r\nG37*\r\n"},
        {"FILL 129\nPOLYGON 4 0 0 1270000 0 0 1270000 0 0\n",
         "%LPC*%\r\nG36*\r\nX0Y0D02*\r\nG01X1000Y0D01*\r\nX0Y1000D01*\r\nX0Y0D01*\r\nG37*\r\n"},
        // Always counter-clockwise, whatever the order of the points.
        {"ARC 0 0 1270000 0 -1270000 0 0\n", "G00X1000Y0D02*\r\nG03X-1000Y0I-1000J0D01*\r\n"},
        {"ARC 0 0 -1270000 0 1270000 0 0\n", "G00X-1000Y0D02*\r\nG03X1000Y0I1000J0D01*\r\n"},
        // An incomplete command is dropped; the line with the unknown word is skipped.
        {"LINE 2 0 0\nWHATEVER\nLINE 2 0 0 1 1\n", "G01G01X0Y0D03*\r\n"},
        {"APERID 0\nAPERID 1\nAPERID -1\n", "G54D11*\r\n"},
    };
    for (const Case& k : cases)
        EXPECT_EQ(Body(*this, k.graphic), std::string("G54D10*\r\n") + k.body) << k.graphic;
}

TEST_F(Cam350Test, PadsOnlyLayer) {
    bool ok = false;
    // The last two numbers of a pad line are indexes for layer and aperture, both 1 here, which
    // means BOT and D11. No graphic section touches BOT, so its body comes from the pads alone.
    // The last two pad lines have too few values.
    auto c = Import(Export("1 TOP\n2 BOT\n", "10 Round d:1000\n11 Round d:2000\n",
                           "*PADS1\n0 0 1 1\n1270000 0 1 1\nbroken\n0 0 0\n*END_PADS\n"
                           "*GRAPHIC\nLAYER 0\nAPERID 0\nLINE 2 0 0 1 1\n*END_GRAPHIC\n"),
                    &ok);
    ASSERT_TRUE(ok);
    const auto& bot = c->Layers()[1];
    EXPECT_EQ(bot.flashes, 2);
    // The flashes end by selecting D10 again, the first aperture, so the pads' aperture does not
    // stay in force after them.
    EXPECT_EQ(bot.body, "G54D11*\r\nG01X0Y0D03*\r\nG01X1000Y0D03*\r\nG04 end flash *\r\nG54D10*\r\n");
    // A layer with pads gets a file even though nothing was drawn on it.
    EXPECT_EQ(bot.fileName, "BOT");
    EXPECT_EQ(c->Diagnostics().size(), 2u); // the two broken pad lines
}

TEST_F(Cam350Test, DrillFile) {
    struct Case {
        const char* what;
        std::string sections;
        const char* drill; // empty: no drill file
    };
    // Sizes are divided by 12700000 to give inches: 400000 becomes 0.0315 and 500000 becomes
    // 0.0394. Tool 5 comes again in the second table with 999, and the first size must stay. The
    // entry with a colon counts, and the one with x for a number does not.
    const std::string tools = "*NC_TOOL_TBLS\nNC_TOOL_TBL\nNC_TOOL 5 0 0 400000\nNC_TOOL: 6 0 0 500000\n"
                              "END_NC_TOOL_TBL\nNC_TOOL_TBL\nNC_TOOL 5 0 0 999\nNC_TOOL x\nEND_NC_TOOL_TBL\n"
                              "*END_NC_TOOL_TBLS\n";
    // In the hits case the third number of the path line, 6, picks the tool. The hit without
    // coordinates is dropped, and so is the hit at 0 0, whose path line has no tool number. M30 is
    // expected just where there are paths.
    const Case cases[] = {
        {"tool 5 in two tables", tools, "M48\r\nINCH\r\nVER,1\r\nFMAT,2\r\nT5C0.0315\r\nT6C0.0394\r\n%\r\n"},
        {"hits",
         tools + "*NC_PATHS\nNON_PLATED_DRILL_PATH 1 2 6\nNC_LOC HIT 1270000 -635000\nNC_LOC HIT\nEND_NC_LOCS\n"
                 "PLATED_DRILL_PATH x\nNC_LOC HIT 0 0\nEND_NC_LOCS\n*END_NC_PATHS\n",
         "M48\r\nINCH\r\nVER,1\r\nFMAT,2\r\nT5C0.0315\r\nT6C0.0394\r\n%\r\nT6\r\nX0.10000Y-0.05000\r\nM30\r\n"},
        {"no drill sections", "", ""},
    };
    for (const Case& k : cases) {
        bool ok = false;
        auto c = Import(Export("1 TOP\n", "10 Round d:1\n", k.sections), &ok);
        ASSERT_TRUE(ok) << k.what;
        // An empty text asks for no drill file, so both the flag and the path are checked and
        // nothing is read.
        if (!*k.drill) {
            EXPECT_FALSE(c->DrillMade()) << k.what;
            EXPECT_TRUE(c->DrillPath().empty()) << k.what;
            continue;
        }
        ASSERT_TRUE(c->DrillMade()) << k.what;
        EXPECT_EQ(ReadAll(c->DrillPath()), k.drill) << k.what;
    }
}

// ---------------------------------------------------------------------------
// Whole exports read back

TEST_F(Cam350Test, BoardReadsBackWithOurReaders) {
    bool ok = false;
    // Comparing text cannot show that the output is usable, so this test puts the written files
    // through the program's own parsers.
    auto c = ImportFile(kData / "board.cam", &ok);
    ASSERT_TRUE(ok) << c->Error();
    ASSERT_EQ(c->GeneratedFileNames(), (std::vector<std::string>{"TOP", "BOTTOM"}));
    EXPECT_EQ(c->MacroCount(), 1);
    EXPECT_EQ(c->ApertureCount(), 4);
    for (const auto& layer : c->Layers()) {
        const std::string path = c->PathOf(layer.fileName);
        CNCGerber conv(path.c_str(), false, false);
        const bool parsed = conv.ParseGerber(1000, 0, false, false, 0);
        // Fatal, since the reader object is dereferenced on the next line.
        ASSERT_TRUE(conv.gerber) << path;
        const Gerber& g = *conv.gerber;
        // Collects the reader's own messages with their lines, so a failed parse says what the
        // reader objected to.
        std::string why;
        for (const GerberDiagnostic& d : g.Diagnostics)
            why += std::to_string(d.line) + ": " + d.text + "\n";
        EXPECT_TRUE(parsed) << layer.name << "\n" << why;
        EXPECT_FALSE(g.ErrorFlag) << layer.name << "\n" << why;
        // A D-code selected in a body but not defined in the header would show up here.
        EXPECT_TRUE(g.MissingDCodes().empty()) << layer.name;
        EXPECT_GT(g.RecordCount(), 0) << layer.name;
    }
    EXPECT_EQ(c->Layers()[0].flashes, 2);

    TDrill drill(c->DrillPath().c_str(), 0);
    ASSERT_TRUE(drill.Open());
    EXPECT_TRUE(drill.Process(false));
    drill.Close();
    // The count of 3 covers holes from both tools together, and the tool count is checked apart
    // from it.
    EXPECT_EQ(drill.Tools->count, 2);
    EXPECT_EQ(drill.Holes->count, 3);
}

// The converter's files for the board are kept as golden files (the gerbv
// comparison reads them too).
TEST_F(Cam350Test, BoardGoldenFiles) {
    bool ok = false;
    auto c = ImportFile(kData / "board.cam", &ok);
    ASSERT_TRUE(ok) << c->Error();
    // The order does not matter, but the names do: each is used both to find the converter's file
    // and to find its golden copy.
    for (const std::string name : {"TOP", "BOTTOM", "Drill.drl"}) {
        const std::string got = ReadAll(c->PathOf(name));
        const fs::path golden = kData / "golden" / name;
        // With the variable set, the golden file is rewritten before it is compared, so that run
        // passes whatever the output is. Look at the changed files, then run again without it.
        if (std::getenv("MERIDAL_UPDATE_GOLDEN")) {
            fs::create_directories(golden.parent_path());
            std::ofstream(golden, std::ios::binary) << got;
        }
        EXPECT_EQ(got, ReadAll(golden)) << name;
    }
}

TEST_F(Cam350Test, LayerNamesBecomeDistinctFilesInsideTheFolder) {
    bool ok = false;
    auto c = ImportFile(kData / "names.cam", &ok);
    ASSERT_TRUE(ok) << c->Error();
    // Names are made distinct in list order. A layer cannot take Drill.drl, which belongs to the
    // drill file, so it gets -2, as does the second TOP. The last name could not be used and is
    // replaced by one built from its index, 4.
    const std::vector<std::string> expect = {".._x", "Drill.drl-2", "TOP", "TOP-2", "Layer-4.gbr"};
    ASSERT_EQ(c->Layers().size(), expect.size());
    for (size_t i = 0; i < expect.size(); ++i) {
        EXPECT_EQ(c->Layers()[i].fileName, expect[i]);
        EXPECT_TRUE(fs::is_regular_file(fs::path(c->Folder()) / expect[i])) << expect[i];
    }
    EXPECT_EQ(c->Layers()[0].name, "../x"); // the list keeps the name as read
    // The drill file must still begin with its own header, which shows that the layer of the same
    // name did not overwrite it.
    EXPECT_EQ(ReadAll(c->DrillPath()).substr(0, 4), "M48\r");
    // Nothing escaped the folder.
    int entries = 0;
    for ([[maybe_unused]] const auto& e : fs::directory_iterator(dir_))
        ++entries;
    EXPECT_EQ(entries, 1); // the import folder; the export lives in the fixtures
    // PathOf has to refuse a name that would lead out of the folder, even though "../x" is a layer
    // name in the list.
    EXPECT_TRUE(c->PathOf("../x").empty());
    EXPECT_TRUE(c->PathOf("..").empty());
}

TEST(Cam350Names, FileNameFilter) {
    using meridal::cam350::LayerFileName;
    EXPECT_EQ(LayerFileName("Top Copper/1", 0), "Top_Copper_1");
    // "." and ".." are legal characters but name folders, so they are replaced as a whole, with
    // the layer index in the new name.
    EXPECT_EQ(LayerFileName(".", 3), "Layer-3.gbr");
    EXPECT_EQ(LayerFileName("..", 4), "Layer-4.gbr");
    // The cap of 180 stays below the usual limit of 255 bytes for a file name and leaves room for
    // a suffix such as -2.
    EXPECT_EQ(LayerFileName(std::string(300, 'a'), 0).size(), 180u);
    // The filter works on bytes: each accented letter is two bytes in UTF-8 and so becomes two
    // underscores.
    EXPECT_EQ(LayerFileName("\xC3\xA9t\xC3\xA9", 0), "__t__");
}

TEST_F(Cam350Test, FolderThatCannotBeMadeFailsTheImport) {
    // Called directly because the helpers pass dir_, which exists. Here the parent is missing too,
    // and the import must not create it.
    Cam350Import c;
    EXPECT_FALSE(c.ImportCAM350((kData / "board.cam").string(), (dir_ / "gone" / "deeper").string()));
    EXPECT_TRUE(Has(c.Error(), "cannot make a folder")) << c.Error();
    EXPECT_TRUE(c.Layers().empty());
    EXPECT_TRUE(c.Folder().empty());
    EXPECT_FALSE(fs::exists(dir_ / "gone"));
}

// ---------------------------------------------------------------------------
// Malformed exports

TEST_F(Cam350Test, BadFixtures) {
    struct Case {
        const char* file;
        bool imports;
        int errorLine;
    };
    // A missing section has no place in the file, so its error line is 0. The other refusals point
    // at a line.
    const Case cases[] = {
        {"no-apertures.cam", false, 0},
        {"custom-no-count.cam", false, 11},
        // The section without its end is named by its line.
        {"missing-end.cam", false, 5},
        {"huge-counts.cam", true, 0},
    };
    for (const Case& k : cases) {
        // Starts as the opposite of what is expected, so the check depends on the import having
        // set it.
        bool ok = !k.imports;
        auto c = ImportFile(kData / k.file, &ok);
        EXPECT_EQ(ok, k.imports) << k.file << ": " << c->Error();
        if (!k.imports) {
            EXPECT_EQ(c->ErrorLine(), k.errorLine) << k.file;
            EXPECT_TRUE(c->Layers().empty()) << k.file;
        }
    }
    auto c = ImportFile(kData / "huge-counts.cam");
    ASSERT_EQ(c->Layers().size(), 1u);
    // The oversized commands are dropped one by one, and the ordinary line in the same file is
    // still drawn.
    EXPECT_EQ(c->Layers()[0].body, "G54D10*\r\nG01X0Y0D02*\r\nX1000Y0D01*\r\n");
    int dropped = 0;
    for (const auto& d : c->Diagnostics())
        dropped += Has(d.text, "more points than");
    EXPECT_EQ(dropped, 2);
}

// Each export of bad/ says on its first line what the import makes of it:
// "ok", an error that refuses it with its line, or a warning with its line.
// Sizes stop at 10 in and positions at 2 m; a value just inside still reads.
TEST_F(Cam350Test, NumbersNoBoardHoldsAreRefusedWithTheirLine) {
    std::vector<fs::path> files;
    for (const auto& e : fs::directory_iterator(kData / "bad"))
        files.push_back(e.path());
    // Directory order depends on the file system. Sorting makes failures appear in the same order
    // on each machine.
    std::sort(files.begin(), files.end());
    // Without a minimum, an empty or misplaced folder would pass with nothing checked.
    ASSERT_GE(files.size(), 10u);
    // Group 1 is the whole verdict, 2 its kind, 3 the line and 4 the exact message. For "ok" the
    // last three are unmatched, so that case is handled before they are read.
    const std::regex expectLine(R"(expect: (ok|(error|warning) line (\d+): (.*)))");
    for (const fs::path& file : files) {
        SCOPED_TRACE(file.filename().string());
        const std::string text = ReadAll(file);
        // Some exports end their lines with a CR alone.
        const std::string first = text.substr(0, text.find_first_of("\r\n"));
        std::smatch m;
        ASSERT_TRUE(std::regex_match(first, m, expectLine)) << first;
        bool ok = false;
        auto c = ImportFile(file, &ok);
        if (m[1] == "ok") {
            EXPECT_TRUE(ok) << c->Error();
            EXPECT_TRUE(c->Diagnostics().empty());
            continue;
        }
        const int line = std::stoi(m[3]);
        if (m[2] == "error") {
            EXPECT_FALSE(ok);
            EXPECT_EQ(c->ErrorLine(), line);
            EXPECT_EQ(c->Error(), m[4].str());
            EXPECT_TRUE(c->Layers().empty());
            continue;
        }
        EXPECT_TRUE(ok) << c->Error();
        ASSERT_FALSE(c->Diagnostics().empty());
        // Just the first diagnostic is compared, so the flaw a fixture is about has to be the
        // first one the import reports.
        EXPECT_EQ(c->Diagnostics()[0].line, line);
        EXPECT_EQ(c->Diagnostics()[0].text, m[4].str());
    }
}

TEST_F(Cam350Test, CustomCountLargerThanItsBlockFails) {
    bool ok = true;
    auto c = Import(Export("1 TOP\n", "10 Round d:1\n", "*CAP_LIBRARY\n*CAP X\nLINE 2147483647 0 0 1 1\n*END_CAP\n"
                                                         "*END_CAP_LIBRARY\n"),
                    &ok);
    EXPECT_FALSE(ok);
    EXPECT_EQ(c->ErrorLine(), 12);
}

TEST_F(Cam350Test, BinaryLongLinesAndNulBytes) {
    std::string binary;
    // Repeatable noise: 7919 is odd, so each run of 256 steps gives each byte value once, NUL and
    // line ends included.
    for (int i = 0; i < 70000; ++i)
        binary.push_back(static_cast<char>((i * 7919) & 0xFF));
    bool ok = true;
    Import(binary, &ok);
    EXPECT_FALSE(ok);

    // A 20 MB line inside the layer section: cut to the working line.
    std::string longLine = Export("1 " + std::string(20 << 20, 'A') + "\n", "10 Round d:1\n");
    auto c = Import(longLine, &ok);
    ASSERT_TRUE(ok);
    ASSERT_EQ(c->Layers().size(), 1u);
    // The name is cut to 256 bytes, yet the sections after the long line must still be found, or
    // the import would have failed.
    EXPECT_EQ(c->Layers()[0].name.size(), 256u);
    ASSERT_FALSE(c->Diagnostics().empty());
    EXPECT_EQ(c->Diagnostics()[0].line, 5);

    // The s suffix keeps the NUL bytes. As plain literals, both texts would end at the first NUL
    // when converted to std::string.
    std::string nul = Export("1 TO\0P\n"s, "10 Round d:1\n",
                             "*GRAPHIC\nLAYER 0\nAPERID 0\nLINE 2 0 0 \0 1270000 0\n*END_GRAPHIC\n"s);
    c = Import(nul, &ok);
    ASSERT_TRUE(ok);
    EXPECT_EQ(c->Layers()[0].name, "TO");
    EXPECT_EQ(c->Layers()[0].body, "G54D10*\r\nG01"); // the LINE lost its values at the NUL
    EXPECT_GE(c->Diagnostics().size(), 2u);
}

// The Excellon import rules without the dialog: the digit guess, the zero
// buttons, the rows into a reader, typed diameters, the grid's texts, and
// the number-format detection on small fixtures and on real boards.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "ImportUiTestUtil.h"
#include "foundation/Tarray.h"
#include "gerber/Drill.h"
#include "gerber/ExcellonDefaults.h"
#include "importui/ExcellonImport.h"
#include "settings/SettingsGlobals.h"
#include "tooltables/DiameterLists.h"
#include "tooltables/ToolTypes.h"

namespace fs = std::filesystem;
using namespace meridal;

namespace {

// Each test starts from fresh Excellon defaults and ModeUnits 0, inches. Both are process-wide
// globals that the tests overwrite freely, so the fixture puts the former values back afterwards
// and no test depends on the one run before it.
class ExcellonImportTest : public ::testing::Test {
protected:
    void SetUp() override {
        test::EnsureGuiApp();
        // The copies must be taken before the two assignments below. Otherwise TearDown would put
        // the test defaults back instead of the values found here.
        saved_ = DrillDefs;
        savedUnits_ = ModeUnits;
        DrillDefs = ExcellonDefaults{};
        ModeUnits = 0;
    }
    void TearDown() override {
        DrillDefs = saved_;
        ModeUnits = savedUnits_;
    }
    ExcellonDefaults saved_;
    int32_t savedUnits_ = 0;
};

// Builds a source straight from text, so a test needs no file on disk. The bytes sit in a shared
// constant string, and several readers can parse the same copy one after the other. The name
// serves as the path.
ExcellonSource SourceOf(const std::string& text, const std::string& name = "fixture.drl") {
    ExcellonSource s;
    s.path = name;
    s.bytes = std::make_shared<const std::string>(text);
    return s;
}

// A test parse of the text under the import defaults.
std::unique_ptr<TDrill> TestParse(const std::string& text) {
    // Only opening is checked. The result of Process is dropped on purpose, since the bad-input
    // test also sends text through here that the reader may refuse. The tables of the returned
    // reader are still read after Close.
    auto d = NewExcellonReader(SourceOf(text));
    EXPECT_TRUE(d->Open());
    d->Process(true);
    d->Close();
    return d;
}

// A valid, absolute, inch record with the given extents, as if a candidate had been parsed.
// ZeroMode and HoleCount stay 0 from the braces. Y runs downwards here, as in the board extents,
// so a board one inch high spans -1 to 0.
DRILL_EXCELLON_AUTODETECT_STRUCT Record(double x0, double x1, double y0, double y1, int digitsMax,
                                        int ints, int decs) {
    DRILL_EXCELLON_AUTODETECT_STRUCT r{};
    r.Absolute = 1;
    r.Inches = 1;
    r.MinX = x0;
    r.MaxX = x1;
    r.MinY = y0;
    r.MaxY = y1;
    r.DigitsMax = digitsMax;
    r.Integers = ints;
    r.Decimals = decs;
    r.Valid = 1;
    return r;
}

// Hole centres in file orientation (Y up), inches.
std::vector<std::pair<double, double>> Holes(const TDrill& d) {
    // The reader stores Y downwards, so the sign is turned back here. Holes keep their table
    // order, and the comparisons below go index by index, so two readings match only if they list
    // the holes in the same order.
    std::vector<std::pair<double, double>> out;
    for (int i = 0; i < d.Holes->count; ++i) {
        DRILL_INFO h;
        d.Holes->GetFromIndex(i, &h);
        out.emplace_back(h.StartX, -h.StartY);
    }
    return out;
}

std::string DataFile(const std::string& rel) {
    return std::string(TEST_DATA_ROOT) + "/" + rel;
}

} // namespace

// Each body is parsed with the case's defaults and GuessDigits then looks at the result. The
// header states the unit but no digit counts, so the defaults are the format being judged.
TEST_F(ExcellonImportTest, DigitGuessWidensTheFormatToTheLongestCoordinateOrTheBoardSize) {
    struct Case {
        const char* what;
        int ints, decs; // defaults
        const char* body;
        bool changed;
        int guessInts, guessDecs;
    };
    // Worked through: six digits do not fit 2.3, which holds five, so the decimals become 6 - 2 =
    // 4. In the wide board the holes lie 13.5 - 0.5 = 13 inches apart, so 2.4 becomes 2.5. From
    // six decimals the step would lead to seven, which gives -1 while changed is still true.
    const Case cases[] = {
        // Six digits at 2.3: two integers, four decimals.
        {"six digits", 2, 3, "X012345Y012345\n", true, 2, 4},
        // Five digits fit 2.3: no guess from the digits, a small board.
        {"fits", 2, 3, "X01234Y01234\n", false, -1, -1},
        // Holes 13 inches apart with short coordinates: one more decimal.
        {"wide board", 2, 4, "X0.5Y0.5\nX13.5Y0.5\n", true, 2, 5},
        {"tall board", 2, 4, "X0.5Y0.5\nX0.5Y17.0\n", true, 2, 5},
        // One more than six decimals has no entry in the list.
        {"no seventh decimal", 2, 6, "X0.5Y0.5\nX13.5Y0.5\n", true, 2, -1},
        // Eight digits are beyond the guess.
        {"eight digits", 2, 3, "X01234567Y0\n", false, -1, -1},
    };
    for (const Case& c : cases) {
        // The defaults have to be in place before TestParse creates its reader, because the parse
        // works under them.
        DrillDefs.DrillDef_CoordsInts = c.ints;
        DrillDefs.DrillDef_CoordsDecimals = c.decs;
        auto d = TestParse(std::string("M48\nINCH\nT1C0.030\n%\nT1\n") + c.body + "M30\n");
        const DigitGuess g = GuessDigits(*d);
        EXPECT_EQ(g.changed, c.changed) << c.what;
        // Without a change the guessed digits are not looked at. The -1 pairs in those table rows
        // are fillers, unlike the -1 of the seventh decimal, which is compared.
        if (c.changed) {
            EXPECT_EQ(g.integers, c.guessInts) << c.what;
            EXPECT_EQ(g.decimals, c.guessDecs) << c.what;
        }
    }
}

// The dialog's account of a reading: errors first, each with the file's name
// and its line (a report's finding names its report itself), and no more than
// a few lines, the rest counted.
TEST_F(ExcellonImportTest, ReadingMessageNamesTheFileAndTheLineErrorsFirst) {
    using S = DrillSeverity;
    EXPECT_EQ(ExcellonReadingMessage("/a/b.drl", {}), "");
    EXPECT_FALSE(ExcellonMessageHasError({{4, S::Warning, "w"}}));
    const std::vector<DrillDiagnostic> mixed = {
        {4, S::Warning, "tool T1 diameter 0 is not above 0"},
        {0, S::Error,
         "drill report 'r.txt' line 9: tool T3 diameter 1e3 is written with an "
         "exponent"},
        {7, S::Error, "tool T1 has no diameter"}};
    EXPECT_TRUE(ExcellonMessageHasError(mixed));
    EXPECT_EQ(ExcellonReadingMessage("/a/b.drl", mixed),
              "drill report 'r.txt' line 9: tool T3 diameter 1e3 is written with an exponent\n"
              "b.drl line 7: tool T1 has no diameter\n"
              "b.drl line 4: tool T1 diameter 0 is not above 0");
    // Three findings more than the limit. The message then has one line for each shown finding
    // plus a last line with the count, which makes exactly kExcellonMessageLines line breaks.
    std::vector<DrillDiagnostic> many;
    for (int line = 1; line <= kExcellonMessageLines + 3; ++line)
        many.push_back({line, S::Warning, "w"});
    const std::string text = ExcellonReadingMessage("b.drl", many);
    EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), kExcellonMessageLines);
    EXPECT_NE(text.find("b.drl line 6: w\n3 more findings"), std::string::npos) << text;
}

// The letter names the zeros left out, the button the zeros that are kept, as the keywords LZ and
// TZ do. So 'T' belongs to Leading and 'L' to Trailing, which looks crossed but is right. Swapping
// them would misplace every coordinate without a decimal point.
TEST_F(ExcellonImportTest, ZeroButtonsCarryTheKeywordNames) {
    EXPECT_EQ(ZeroButtonOf('T'), ZeroButton::Leading);
    EXPECT_EQ(ZeroButtonOf('L'), ZeroButton::Trailing);
    EXPECT_EQ(ZeroButtonOf(0), ZeroButton::None);
    // An unknown letter falls back to None, whose letter is 0. 'D' therefore does not survive the
    // way there and back and is left out of the loop below.
    EXPECT_EQ(ZeroButtonOf('D'), ZeroButton::None);
    for (char letter : {'T', 'L', '\0'})
        EXPECT_EQ(LetterOf(ZeroButtonOf(letter)), letter);
}

TEST_F(ExcellonImportTest, ListWithoutSelectionKeepsTheReadersDigits) {
    TDrill d("x.drl", 0);
    d.SetDigits(0, 3, 5);
    d.SetDigits(1, 3, 5);
    ExcellonFormat f;
    // A count of -1 stands for a list with nothing selected. ApplyFormatToReader must then leave
    // the reader's 3.5 alone, since writing -1 into it would destroy a format the file itself may
    // have set.
    f.integers = -1;
    f.decimals = -1;
    ApplyFormatToReader(d, f);
    EXPECT_EQ(d.Integers[0], 3);
    EXPECT_EQ(d.Decimals[1], 5);
    f.integers = 2;
    f.decimals = 4;
    ApplyFormatToReader(d, f);
    EXPECT_EQ(d.Integers[1], 2);
    EXPECT_EQ(d.Decimals[0], 4);
    // Counts beyond the lists show no entry.
    EXPECT_EQ(IntegerDigitsEntry(6), -1);
    // Six is still an entry among the decimals, though not among the integers. Seven is the first
    // decimal count without one.
    EXPECT_EQ(DecimalDigitsEntry(6), 6);
    EXPECT_EQ(DecimalDigitsEntry(7), -1);
}

TEST_F(ExcellonImportTest, RowsEnterTheReaderKeyedByToolNumberAndScaledForAUnitChange) {
    // Row 0 is the grid's header, so a table of one row holds no tools and the first tool sits at
    // index 1. The other tests rely on the same layout.
    ExcellonRows rows(1);
    DRILL_TOOL_INFO a{};
    a.number = 4; // no diameter
    DRILL_TOOL_INFO b{};
    b.number = 1;
    b.diameter = 0.5;
    rows.push_back(a);
    rows.push_back(b);
    for (int change : {-1, 0, 1}) {
        // UpdateToolTable scales the rows it is given as well as filling the table, as the checks
        // on r[2] show. Without a fresh copy in each round the factors would pile up.
        ExcellonRows r = rows;
        Tarray tools(sizeof(DRILL_TOOL_INFO), 1, 4);
        UpdateToolTable(r, &tools, change);
        ASSERT_EQ(tools.count, 2);
        DRILL_TOOL_INFO t{};
        // The key is the tool number plus one, so tool 4 is found under 5 and tool 1 under 2. A
        // missing diameter is entered as 0.00005 whichever unit change is asked for.
        ASSERT_EQ(tools.GetFromKey2(5, &t), 1);
        EXPECT_DOUBLE_EQ(t.diameter, 0.00005); // tool 4 without a diameter
        ASSERT_EQ(tools.GetFromKey2(2, &t), 1);
        // A change of 0 divides and 1 multiplies, while -1 leaves the value alone. The 0.5 becomes
        // about 0.0197, 12.7 or stays 0.5. The row's tool diameter, which was 0 before, takes the
        // same value.
        const double want = change == 0 ? 0.5 / 25.4 : change == 1 ? 0.5 * 25.4 : 0.5;
        EXPECT_DOUBLE_EQ(t.diameter, want) << change;
        EXPECT_DOUBLE_EQ(r[2].diameter, want);
        EXPECT_DOUBLE_EQ(r[2].tool.Diameter, want);
    }
    // A grid with only its header enters nothing.
    ExcellonRows header(1);
    Tarray tools(sizeof(DRILL_TOOL_INFO), 1, 4);
    UpdateToolTable(header, &tools, 1);
    EXPECT_EQ(tools.count, 0);
}

TEST_F(ExcellonImportTest, RowRuleGivesToolLessRowsADrillBitAndFindsCountersinks) {
    Tarray tools(sizeof(DRILL_TOOL_INFO), 1, 4);
    DRILL_TOOL_INFO plain{};
    plain.number = 2;
    plain.diameter = 0.04;
    DRILL_TOOL_INFO router{};
    router.number = 1;
    router.diameter = 0.2;
    router.tool.Type = kToolTypeRouterBit;
    router.tool.Diameter = 0.125;
    // The keys again are tool number plus one. The higher tool goes in first so that the row order
    // checked below cannot come from the order of insertion.
    tools.Insert(3, &plain);
    tools.Insert(2, &router);
    ExcellonRows rows;
    ASSERT_TRUE(RowsFromToolTable(&tools, rows));
    ASSERT_EQ(rows.size(), 3u);
    EXPECT_EQ(rows[1].number, 1); // table order: ascending tool number
    // A row whose tool already has a type keeps it and its own diameter, here 0.125 in a 0.2 hole.
    // A row without a type becomes a drill bit as wide as its hole, 0.04.
    EXPECT_EQ(rows[1].tool.Type, kToolTypeRouterBit);
    EXPECT_DOUBLE_EQ(rows[1].tool.Diameter, 0.125);
    EXPECT_EQ(rows[2].tool.Type, kToolTypeDrillBit);
    EXPECT_DOUBLE_EQ(rows[2].tool.Diameter, 0.04);
    EXPECT_FALSE(RowsHaveCountersink(rows));
    rows[2].tool.CounterSink = 1;
    EXPECT_TRUE(RowsHaveCountersink(rows));
    // No table counts as an empty one. The call succeeds and the three rows from before are
    // replaced by the header alone.
    ASSERT_TRUE(RowsFromToolTable(nullptr, rows));
    EXPECT_EQ(rows.size(), 1u);
}

TEST_F(ExcellonImportTest, TypedDiametersFollowTheCheckedUnits) {
    struct Case {
        const char* text;
        bool inch;
        double inches;
    };
    // The thousandths rule works on the value in inches, after the unit conversion. The 7.5 is
    // still taken as inches, but 8 becomes 8 / 1000 = 0.008. In millimetres 254 is 10 inches first
    // and then 0.010. Negative values, words and nan give 0, while spaces in front and a unit
    // behind are passed over.
    const Case cases[] = {
        {"40", true, 0.040},        // thousandths
        {"1", false, 1 / 25.4},     // millimetres
        {"0.5", true, 0.5},
        {"7.5", true, 7.5},
        {"8", true, 0.008},
        {"-3", true, 0.0},
        {"abc", true, 0.0},
        {"nan", true, 0.0},
        {"  0.25 in", true, 0.25},
        {"254", false, 10.0 / 1000}, // 10 in read as thousandths
    };
    for (const Case& c : cases)
        EXPECT_NEAR(ExcellonDiameterRead(c.text, c.inch), c.inches, 1e-12) << c.text;
    // A list text is taken as the list's value.
    ASSERT_NE(cblt_Diameter, nullptr);
    ASSERT_NE(cblt_Diameter[1].text, nullptr);
    // The text is looked up in the list before it is treated as a typed number. Even with
    // millimetres checked, the result is the list's own value with no further conversion.
    EXPECT_DOUBLE_EQ(ExcellonDiameterRead(cblt_Diameter[1].text, false), cblt_Diameter[1].value);
}

TEST_F(ExcellonImportTest, CellTextsForBothUnitsAndEveryJobKind) {
    DRILL_TOOL_INFO drill{};
    drill.diameter = 0.0315;
    drill.tool.Diameter = 0.0315;
    drill.tool.Type = kToolTypeDrillBit;
    std::snprintf(drill.tool.Comment, sizeof drill.tool.Comment, "via");
    DRILL_TOOL_INFO router = drill;
    router.tool.Type = kToolTypeRouterBit;
    router.tool.Diameter = 0.125;
    router.tool.FeedRate = 20;
    router.tool.PlungeRate = 10;
    router.tool.speed = 12000;
    DRILL_TOOL_INFO vee = drill;
    vee.tool.Type = kToolTypeV90;
    vee.tool.CounterSink = 1;
    vee.tool.Z = 0.0123;

    struct Case {
        int modeUnits;
        bool inch;
        const DRILL_TOOL_INFO* row;
        const char* cells[8];
    };
    // Column 1 shows the tool's diameter, not the hole's: the router row reads 0.1250 although its
    // hole is 0.0315. It follows the inch flag, so 0.0315 x 25.4 gives 0.800 mm. Column 7 follows
    // ModeUnits instead, and 0.0123 x 25.4 gives 0.3124 even when ModeUnits and the flag are
    // varied together here.
    const Case cases[] = {
        {0, true, &drill, {" #1", "0.0315", "Drill bit", "", "", "", "via", ""}},
        {0, false, &drill, {" #1", "0.800 mm", "Drill bit", "", "", "", "via", ""}},
        {0, true, &router, {" #1", "0.1250", "Router", "", "", "", "via", ""}},
        {0, true, &vee, {" #1", "0.0315", "V90", "", "", "", "via", "0.0123"}},
        {1, false, &vee, {" #1", "0.800 mm", "V90", "", "", "", "via", "0.3124"}},
    };
    for (const Case& c : cases) {
        ModeUnits = c.modeUnits;
        for (int col = 0; col < 8; ++col) {
            if (col >= 3 && col <= 5)
                continue; // the rate columns are checked below
            EXPECT_EQ(ExcellonCellText(*c.row, col, 1, c.inch), c.cells[col])
                << "units " << c.modeUnits << " inch " << c.inch << " column " << col;
        }
    }
    // The rates are shown for the row's job kind: a router's own values as
    // numbers, a drill bit's feed never.
    ModeUnits = 0;
    EXPECT_NE(ExcellonCellText(router, 3, 1, true).find("12000"), std::string::npos);
    EXPECT_NE(ExcellonCellText(router, 5, 1, true).find("20"), std::string::npos);
    EXPECT_EQ(ExcellonCellText(drill, 5, 1, true).find("20"), std::string::npos);
    // Headers: the hole's unit follows the checked units, the rest ModeUnits.
    EXPECT_EQ(ExcellonHeader(1, false).second, "[in]");
    EXPECT_EQ(ExcellonHeader(1, true).second, "[mm]");
    EXPECT_EQ(ExcellonHeader(4, true).second, "[in/m]");
    ModeUnits = 1;
    EXPECT_EQ(ExcellonHeader(1, false).second, "[mm]");
    EXPECT_EQ(ExcellonHeader(5, false).second, "[mm/s]");
    EXPECT_EQ(ExcellonHeader(7, false).second, "[mm]");
    EXPECT_EQ(ExcellonHeader(6, false).second, "");
}

TEST_F(ExcellonImportTest, TooWideToolQuestionsForRoutersAndDrillBitsOnly) {
    MAIN_TOOL_TABLE_STRUCT t{};
    t.Diameter = 0.05;
    t.Type = kToolTypeRouterBit;
    // The question puts the tool's width before the hole's, with four decimals. The comparison is
    // strict, so a 0.05 tool in a 0.05 hole asks nothing. A V90 is not asked about even when it is
    // wider than the hole.
    EXPECT_NE(ExcellonTooWideQuestion(0.04, t).find("bigger router tool"), std::string::npos);
    EXPECT_NE(ExcellonTooWideQuestion(0.04, t).find("(0.0500 > 0.0400)"), std::string::npos);
    t.Type = kToolTypeDrillBit;
    EXPECT_NE(ExcellonTooWideQuestion(0.04, t).find("bigger drill tool"), std::string::npos);
    EXPECT_EQ(ExcellonTooWideQuestion(0.05, t), "");
    t.Type = kToolTypeV90;
    EXPECT_EQ(ExcellonTooWideQuestion(0.04, t), "");
}

// --- detection

TEST_F(ExcellonImportTest, CandidatesComeInTrialOrder) {
    // The order is part of the behaviour, because equal scores go to the later candidate. Decimals
    // 1 to 6 change fastest, then integers 0 to 5, then the zero mode, then the unit. The index is
    // 108 x inches + 36 x zero mode + 6 x integers + decimals - 1, which gives 2 x 3 x 6 x 6 = 216
    // entries.
    const auto list = ExcellonCandidates();
    ASSERT_EQ(list.size(), static_cast<size_t>(kExcellonCandidates));
    EXPECT_EQ(list.front().Inches, 0);
    EXPECT_EQ(list.front().ZeroMode, 0);
    EXPECT_EQ(list.front().Integers, 0);
    EXPECT_EQ(list.front().Decimals, 1);
    EXPECT_EQ(list[6].Integers, 1);
    EXPECT_EQ(list[36].ZeroMode, 'L');
    EXPECT_EQ(list[72].ZeroMode, 'T');
    EXPECT_EQ(list[108].Inches, 1);
    EXPECT_EQ(list.back().Integers, 5);
    EXPECT_EQ(list.back().Decimals, 6);
    for (const auto& r : list)
        EXPECT_EQ(r.Absolute, 1);
}

TEST_F(ExcellonImportTest, ScoringPrefersCoverageAndTheLaterOfEqualCandidates) {
    const DRAW_DIMENSIONS board{0, 2, -1, 0};
    // Exact extents: the score is 10 x the surplus.
    EXPECT_DOUBLE_EQ(ExcellonCandidateScore(Record(0, 2, -1, 0, 6, 2, 4), board), 0.0);
    // The surplus is the longest coordinate's digit count minus the digits of the format. Six
    // digits at 2.3 leave 6 - 5 = 1 over, which costs 10.
    EXPECT_DOUBLE_EQ(ExcellonCandidateScore(Record(0, 2, -1, 0, 6, 2, 3), board), 10.0);

    std::vector<DRILL_EXCELLON_AUTODETECT_STRUCT> recs = {
        Record(0, 2, -1, 0, 6, 2, 4), Record(0, 2, -1, 0, 6, 2, 4), Record(0, 20, -10, 0, 6, 2, 4)};
    // The first two records are equal and both fit the board exactly, so index 1 wins as the later
    // one. The third is ten times too large in both directions.
    EXPECT_EQ(BestExcellonCandidate(recs, true, board), 1);
    // A negative surplus never wins, however well it covers the board.
    recs[0].DigitsMax = recs[1].DigitsMax = 5;
    // With five digits at 2.4 the surplus of the two exact records is 5 - 6 = -1, which rules them
    // out. The badly fitting third one is the only one left to win.
    EXPECT_EQ(BestExcellonCandidate(recs, true, board), 2);
    // Invalid parses are not scored; nor is anything without a board.
    recs[2].Valid = 0;
    EXPECT_EQ(BestExcellonCandidate(recs, true, board), -1);
    recs[2].Valid = 1;
    EXPECT_EQ(BestExcellonCandidate(recs, false, board), -1);
    // A score that is not a number never wins.
    const double nan = std::numeric_limits<double>::quiet_NaN();
    std::vector<DRILL_EXCELLON_AUTODETECT_STRUCT> odd = {Record(nan, 2, -1, 0, 6, 2, 4)};
    EXPECT_EQ(BestExcellonCandidate(odd, true, board), -1);
    // A usable record is placed between two whose extents are not numbers. It has to win over the
    // one before it and must not be displaced by the one after it, because comparisons with such a
    // value are false either way.
    odd.push_back(Record(0, 30, -1, 0, 6, 2, 4));
    odd.push_back(Record(0, 2, nan, 0, 6, 2, 4));
    EXPECT_EQ(BestExcellonCandidate(odd, true, board), 1);
}

TEST_F(ExcellonImportTest, DebugLinesKeepTheirTexts) {
    DRILL_EXCELLON_AUTODETECT_STRUCT r = Record(0, 1, 0, 1, 6, 2, 4);
    r.ZeroMode = 'T';
    // The index is padded to three places so the lines stay aligned. A zero mode of 0 is printed
    // as the digit 0, as the second line shows, and not as a null character.
    EXPECT_EQ(ExcellonBestLine(7, r), "BEST #  7 1 i T 2 4\n");
    r.Inches = 0;
    r.ZeroMode = 0;
    EXPECT_EQ(ExcellonBestLine(123, r), "BEST #123 1 m 0 2 4\n");
    EXPECT_EQ(ExcellonDetectTimeLine(42), "Drill Format Auto detect 42 ms\n");
}

TEST_F(ExcellonImportTest, DetectionFindsTheFormatOfAHeaderlessFile) {
    // Inch, leading zeros omitted, 2.4: holes at (0.5, 0.25) and (1.75, 1.0).
    const std::string file = "M48\nT1C0.035\n%\nT1\nX5000Y2500\nX17500Y10000\nM30\n";
    // Board extents are min X, max X, min Y, max Y with Y downwards. Holes at heights 0.25 to 1.0
    // therefore span -1.0 to -0.25.
    const DRAW_DIMENSIONS board{0.5, 1.75, -1.0, -0.25};
    std::vector<DRILL_EXCELLON_AUTODETECT_STRUCT> recs;
    const int best = DetectExcellonFormat(SourceOf(file), true, board, &recs);
    ASSERT_GE(best, 0);
    const auto& r = recs[static_cast<size_t>(best)];
    EXPECT_EQ(r.Inches, 1);
    EXPECT_EQ(r.ZeroMode, 'L');
    // The winner has five digits in all, not the six of 2.4. The longest coordinate, 17500, has
    // five digits, and a sixth would make the surplus negative. With leading zeros omitted, the
    // decimals alone place the point, so 1.4 reads 17500 as 1.75 just the same.
    EXPECT_EQ(r.Integers + r.Decimals, 5);
    EXPECT_NEAR(r.MinX, 0.5, 1e-9);
    EXPECT_NEAR(r.MaxY, -0.25, 1e-9);
    EXPECT_EQ(r.HoleCount, 2);
    // Every candidate was parsed.
    int valid = 0;
    for (const auto& c : recs)
        valid += c.Valid;
    EXPECT_EQ(valid, kExcellonCandidates);
}

TEST_F(ExcellonImportTest, StatedUnitsAndZerosOverrideEveryCandidate) {
    const std::string file = "M48\nMETRIC,TZ\nT1C0.8\n%\nT1\nX1000Y2000\nX3000Y4000\nM30\n";
    std::vector<DRILL_EXCELLON_AUTODETECT_STRUCT> recs;
    DetectExcellonFormat(SourceOf(file), true, {0, 1, -1, 0}, &recs);
    // The records come back with what the parse really used. METRIC turns the inch candidates into
    // metric ones as well, and TZ, which keeps trailing zeros, becomes 'L' for the leading zeros
    // left out.
    for (const auto& r : recs) {
        EXPECT_EQ(r.Inches, 0);
        EXPECT_EQ(r.ZeroMode, 'L');
    }
}

TEST_F(ExcellonImportTest, DecimalPointsLimitTheCandidatesToTheIntegerLength) {
    const std::string file = "M48\nINCH\nT1C0.035\n%\nT1\nX12.5Y0.25\nX1.0Y3.75\nM30\n";
    std::vector<DRILL_EXCELLON_AUTODETECT_STRUCT> recs;
    const int best = DetectExcellonFormat(SourceOf(file), true, {1.0, 12.5, -3.75, -0.25}, &recs);
    ASSERT_GE(best, 0);
    // With decimal points only the part before the point counts, and 12.5 has two digits there.
    // Formats with more than two digits in all would have a negative surplus, hence the limit on
    // the winner below.
    for (size_t i = 0; i < recs.size(); ++i)
        EXPECT_EQ(recs[i].DigitsMax, 2);
    EXPECT_LE(recs[static_cast<size_t>(best)].Integers + recs[static_cast<size_t>(best)].Decimals,
              2);
}

TEST_F(ExcellonImportTest, UnitSwitchScalesEveryRowBeforeTheTestParse) {
    const std::string file = "M48\nT1C0.8\nT2C1.2\n%\nT1\nX1000Y2000\nT2\nX3000Y4000\nM30\n";
    ExcellonSource source = SourceOf(file);
    ExcellonRows rows;
    {
        // The reader lives only in this block. The rows are copies of its tool table and remain
        // usable after it is gone.
        auto d = NewExcellonReader(source);
        ASSERT_TRUE(d->Open());
        d->Process(true);
        RowsFromToolTable(d->Tools, rows);
    }
    ASSERT_EQ(rows.size(), 3u);
    ExcellonFormat f; // inch checked
    // Entry 20 is metric with no zero mode and 3.3 digits, as 20 = 3 x 6 + 2. Entry 200 further
    // down is the inch entry with 'T' and the same digits.
    DRILL_EXCELLON_AUTODETECT_STRUCT metric = ExcellonCandidates()[20];
    ASSERT_EQ(metric.Inches, 0);
    EXPECT_TRUE(SetDrillRows(source, metric, f, rows));
    EXPECT_FALSE(f.inch);
    ASSERT_EQ(rows.size(), 3u);
    // The file states no unit, so 0.8 was first taken as inches. Switching to millimetres divides
    // each row by 25.4, about 0.0315 for tool 1. SetDrillRows also updates the format's unit, and
    // the next call measures its change against that.
    EXPECT_NEAR(rows[1].diameter, 0.8 / 25.4, 1e-12);
    EXPECT_NEAR(rows[2].tool.Diameter, 1.2 / 25.4, 1e-12);
    // And back: now inch again, multiplied.
    DRILL_EXCELLON_AUTODETECT_STRUCT inch = ExcellonCandidates()[200];
    EXPECT_TRUE(SetDrillRows(source, inch, f, rows));
    EXPECT_TRUE(f.inch);
    EXPECT_NEAR(rows[1].diameter, 0.8, 1e-12);
    // Unreadable source: nothing changes.
    ExcellonSource none;
    // An empty source cannot be read, and the call must fail before it touches anything. A switch
    // of the unit without the scaling, or the reverse, would leave the two out of step.
    const ExcellonRows before = rows;
    EXPECT_FALSE(SetDrillRows(none, metric, f, rows));
    EXPECT_TRUE(f.inch);
    EXPECT_EQ(rows.size(), before.size());
}

TEST_F(ExcellonImportTest, TheCopyIsReadLikeTheFileAndOutlivesIt) {
    const std::string text = "M48\nINCH,LZ\nT1C0.035\n%\nT1\nX005Y01\nX015Y02\nM30\n";
    // Held by pointer so that the test can delete the file halfway through. The path is copied
    // before that, because the object that holds it goes away too.
    auto file = std::make_unique<test::TempFile>("board.drl", text);
    TDrill fromFile(file->path(), 0);
    ASSERT_TRUE(fromFile.ProcessTest());
    ExcellonSource source;
    ASSERT_TRUE(ReadExcellonSource(file->path(), "", source));
    auto fromBytes = NewExcellonReader(source);
    ASSERT_TRUE(fromBytes->Open());
    ASSERT_TRUE(fromBytes->Process(true));
    fromBytes->Close();
    EXPECT_EQ(Holes(fromFile), Holes(*fromBytes));
    EXPECT_EQ(fromBytes->LineNumber, fromFile.LineNumber);

    // The file vanishes after it was read: the candidates still parse the
    // copy, OK's parse of the file fails and says so.
    const std::string path = file->path();
    file.reset();
    DRILL_EXCELLON_AUTODETECT_STRUCT r = ExcellonCandidates()[200];
    EXPECT_TRUE(DrillExcellonFormatAutoDetect(source, r));
    EXPECT_EQ(r.HoleCount, 2);
    EXPECT_FALSE(DrillExcellonFormatAutoDetect(path.c_str(), "", r));
    ExcellonRows rows(1);
    // Starts as true so that the check shows the parse clearing it. A failed final parse still
    // returns a reader, so callers must go by the flag and not by the pointer.
    bool accepted = true;
    auto d = ExcellonFinalParse(path, "", ExcellonFormat{}, rows, &accepted);
    EXPECT_FALSE(accepted);
    ASSERT_NE(d, nullptr);
    // An empty copy reads as an empty file.
    auto empty = NewExcellonReader(SourceOf(""));
    // Opening and parsing fail separately: an empty copy opens, and only Process reports that
    // nothing was read.
    ASSERT_TRUE(empty->Open());
    EXPECT_FALSE(empty->Process(true));
}

TEST_F(ExcellonImportTest, BadInputLeavesConsistentRowsAndNoCandidateWins) {
    struct Case {
        const char* what;
        std::string text;
    };
    // The length of 24 stops just before the last line break, so the text also ends in an
    // unfinished line.
    std::string binary("M48\nT1C0.03\n%\nX1\x01\x02\x03\xff\nM30\n", 24);
    const Case cases[] = {
        {"binary", binary},
        {"gerber", "%FSLAX24Y24*%\n%MOIN*%\n%ADD10C,0.01*%\nD10*\nX0Y0D02*\nX10000Y0D01*\nM02*\n"},
        {"long line", "M48\nT1C0.03\n%\nT1\n" + std::string(20000, '1') + "\nX1Y1\nM30\n"},
        {"tool 1000", "M48\nT1000C0.03\n%\nT1000\nX1000Y1000\nX2000Y2000\nM30\n"},
    };
    for (const Case& c : cases) {
        const ExcellonSource source = SourceOf(c.text);
        std::vector<DRILL_EXCELLON_AUTODETECT_STRUCT> recs;
        const int best = DetectExcellonFormat(source, true, {0, 1, -1, 0}, &recs);
        EXPECT_EQ(recs.size(), static_cast<size_t>(kExcellonCandidates)) << c.what;
        ExcellonRows rows;
        // Follows the dialog's order: parse under the defaults, take rows and format from that
        // reader, then apply the winner if there is one. Whatever the text, the header row must
        // remain and each diameter must be finite.
        auto d = TestParse(c.text);
        RowsFromToolTable(d->Tools, rows);
        ExcellonFormat f = FormatOfReader(*d);
        if (best >= 0)
            SetDrillRows(source, recs[static_cast<size_t>(best)], f, rows);
        ASSERT_GE(rows.size(), 1u) << c.what;
        for (size_t i = 1; i < rows.size(); ++i)
            EXPECT_TRUE(std::isfinite(rows[i].diameter)) << c.what;
        // The reader refuses tool numbers beyond 999 (no row) and bytes
        // that are no text: no candidate comes of them.
        if (std::string(c.what) == "tool 1000") {
            EXPECT_EQ(rows.size(), 1u);
        }
        if (std::string(c.what) == "tool 1000" || std::string(c.what) == "binary") {
            EXPECT_EQ(best, -1) << c.what;
        }
    }
}

// --- real boards

// Each drill file of the reader tests, detected against its own hole
// extents: the chosen format (pinned after review) puts every hole where the
// reading with the file's own or the default format does, which the gerbv
// comparison of the reader tests holds to gerbv.
TEST_F(ExcellonImportTest, RealFilesDetectedAgainstTheirOwnHoles) {
    struct Case {
        const char* file;
        const char* best; // "inch|mm L|T|0 I.D", or "none"
    };
    const Case cases[] = {
        // M71 in its body gives the millimetres and their 3.3 digits.
        {"gerber/drill/test-drill-trailing-zero-suppression.exc", "mm L 3.3"},
        {"gerber/drill/Altium_file_format_inch.drl", "none"},
        {"gerber/drill/drills.xln", "none"},
        {"gerber/drill/IRNASIoTbank1.2.Drill", "mm T 1.1"},
        {"gerber/drill/ThruHolePlated.ncd", "mm L 3.3"},
        {"gerber/drill/repeat_holes.drl", "mm L 2.3"},
        {"gerber/drill/test-drill-slot-drilled-g85.exc", "none"},
        {"gerber/drill/LimeSDR-QPCIe_1v2-SlotHoles.TXT", "none"},
        {"gerber/drill/slot.drl", "none"},
        {"gerber/drill/arc-route.drl", "none"},
        {"gerber/drill/SE_SG_IF_V2.DRL", "none"},
        {"gerber/drill/rs232_cm.drd", "none"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        const std::string path = DataFile(c.file);
        ASSERT_TRUE(fs::exists(path));
        TDrill reference(path.c_str(), 0);
        reference.AutoProcess();
        const auto want = Holes(reference);
        // Extents hold Y upwards while the board is measured downwards. Turning the sign swaps the
        // ends, so the maximum at index 7 becomes the minimum.
        DRAW_DIMENSIONS board{reference.Extents[4], reference.Extents[5], -reference.Extents[7],
                              -reference.Extents[6]};
        ExcellonSource source;
        ASSERT_TRUE(ReadExcellonSource(path, "", source));
        auto pre = NewExcellonReader(source);
        ASSERT_TRUE(pre->Open());
        pre->Process(true);
        pre->Close();
        ExcellonRows rows;
        RowsFromToolTable(pre->Tools, rows);
        // The format starts as the reader's own. Where the table says "none", SetDrillRows is not
        // called and the final parse runs with this format, which must still put the holes in the
        // right places.
        ExcellonFormat f = FormatOfReader(*pre);
        std::vector<DRILL_EXCELLON_AUTODETECT_STRUCT> recs;
        const int best = DetectExcellonFormat(source, DimensionsValid(board), board, &recs);
        std::string got = "none";
        if (best >= 0) {
            const auto& r = recs[static_cast<size_t>(best)];
            got = std::string(r.Inches ? "inch" : "mm") + " " +
                  (r.ZeroMode ? std::string(1, r.ZeroMode) : "0") + " " +
                  std::to_string(r.Integers) + "." + std::to_string(r.Decimals);
            SetDrillRows(source, r, f, rows);
        }
        EXPECT_EQ(got, c.best);
        bool accepted = false;
        auto d = ExcellonFinalParse(path, "", f, rows, &accepted);
        const auto holes = Holes(*d);
        // The counts must agree before the loop, since it indexes both lists by the same number.
        ASSERT_EQ(holes.size(), want.size());
        for (size_t i = 0; i < holes.size(); ++i) {
            EXPECT_NEAR(holes[i].first, want[i].first, 0.0001) << i;
            EXPECT_NEAR(holes[i].second, want[i].second, 0.0001) << i;
        }
    }
}

// The example board's drill file without its header: detection against the
// board's Gerber layers puts every hole where the header does.
TEST_F(ExcellonImportTest, ExampleBoardWithoutHeaderIsDetectedAgainstItsLayers) {
    const std::string dir = std::string(TEST_DATA_ROOT) + "/../../examples/tiny-board/";
    TDrill original((dir + "tiny.drl").c_str(), 0);
    ASSERT_TRUE(original.AutoProcess());
    // Units and tool sizes gone; metric defaults make the guess harder.
    const std::string stripped =
        "M48\n%\nT1\nX0.2000Y0.2000\nX0.2000Y0.4000\nX0.2000Y0.6000\nX0.6000Y0.2000\n"
        "X0.6000Y0.6000\nT2\nX1.0000Y0.4000\nM30\n";
    // The defaults are set before any reader is created. The coordinates carry decimal points, so
    // the digits hardly matter and the unit is what has to be found: read as millimetres, the
    // holes would cover an area 25.4 times too small in each direction.
    DrillDefs.DrillDef_IsInches = 0;
    DrillDefs.DrillDef_CoordsInts = 3;
    DrillDefs.DrillDef_CoordsDecimals = 3;
    const test::TempFile file("tiny-stripped.drl", stripped);
    DRAW_DIMENSIONS board;
    std::string failed;
    ASSERT_TRUE(BoardExtentsOfLayers(
        {dir + "tiny-outline.gko", dir + "tiny-top.gtl", dir + "tiny-bottom.gbl"}, board, &failed));
    EXPECT_EQ(failed, "");
    ExcellonSource source;
    ASSERT_TRUE(ReadExcellonSource(file.path(), "", source));
    // The format starts in millimetres like the defaults, so the check for inches below proves
    // that the winner changed it. The rows hold only the header, as no tool sizes are known, and
    // the unit change has nothing to scale.
    ExcellonFormat f;
    f.inch = false;
    ExcellonRows rows(1);
    std::vector<DRILL_EXCELLON_AUTODETECT_STRUCT> recs;
    const int best = DetectExcellonFormat(source, true, board, &recs);
    ASSERT_GE(best, 0);
    SetDrillRows(source, recs[static_cast<size_t>(best)], f, rows);
    EXPECT_TRUE(f.inch);
    bool accepted = false;
    // This parse reads the file by its path and not the copy, so the temporary file has to exist
    // up to here.
    auto d = ExcellonFinalParse(file.path(), "", f, rows, &accepted);
    EXPECT_TRUE(accepted);
    const auto want = Holes(original);
    const auto got = Holes(*d);
    ASSERT_EQ(got.size(), want.size());
    for (size_t i = 0; i < got.size(); ++i) {
        EXPECT_NEAR(got[i].first, want[i].first, 0.0001);
        EXPECT_NEAR(got[i].second, want[i].second, 0.0001);
    }
}

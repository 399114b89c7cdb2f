// Aperture list files, the RS-274X header built for an RS-274-D file, the
// merge of a table into a list and the built file.

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <regex>
#include <string>
#include <vector>

#include <unistd.h>

#include <gtest/gtest.h>

#include "foundation/Tarray.h"
#include "gerber/ApertureList.h"
#include "tests/gerber/GerberTestUtil.h"

namespace {

namespace fs = std::filesystem;

// Opens in binary mode so that CR LF and bytes above 0x7F come back as stored; the merge and build
// tests compare whole files byte for byte. A file that cannot be opened gives an empty string, not
// a failure.
std::string ReadAll(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// Reads a list from memory and copies its entries out in index order. The table returned is a raw
// pointer that the caller owns, hence the unique_ptr. A null table and a table of no entries both
// give an empty vector, so tests using this helper cannot tell them apart.
std::vector<APERTURE_STRUCT> Entries(const std::string& text) {
    std::vector<APERTURE_STRUCT> out;
    std::unique_ptr<Tarray> list(meridal::ReadApertureList(text.data(), text.size()));
    for (int32_t i = 0; list && i < list->count; ++i) {
        APERTURE_STRUCT e{};
        list->GetFromIndex(i, &e);
        // Checked here so that every text read through this helper also proves that an entry is
        // filed under its own D-code.
        EXPECT_EQ(list->GetKey2(i), static_cast<uint64_t>(e.DCode));
        out.push_back(e);
    }
    return out;
}

using ApertureFiles = meridal::test::TempFolderTest;

// The text may hold several lines, since some rules only show between lines, such as a D-code
// defined twice.
struct LineCase {
    const char* name;
    std::string text;
    // The entries read, as "D<code> <shape> P1 P2 P3"; empty: none.
    std::vector<std::string> want;
};

// Prints with %g, which drops trailing zeros and keeps six significant digits: 0.0500 from the
// file becomes "0.05". The second number is the shape: 1 round, 2 square, 3 rectangle, 4 donut, 5
// octagon, 6 oblong.
std::string Describe(const APERTURE_STRUCT& e) {
    char buf[160];
    std::snprintf(buf, sizeof buf, "D%d %d %g %g %g", e.DCode, e.Type, e.Param1, e.Param2,
                  e.Param3);
    return buf;
}

// A line that breaks a rule gives no entry and does not stop the lines after it. The angle follows
// the last size the shape keeps: a rectangle has it in Param3, but an octagon and a square have it
// in Param2, because the square's second side is not stored.
TEST(ApertureListLines, EachLineAsTheFormatSays) {
    // Three characters plus 28 make 31, the longest first token still accepted, and its D-code
    // reads as 10 in spite of the letters behind it. One more character and the line is refused.
    const std::string long31 = "D10" + std::string(28, 'x');
    const std::string long32 = "D10" + std::string(29, 'x');
    // The length cases count exactly. "D10 RECTANGULAR 0.05" is 20 characters, and 107 spaces fill
    // it to 127, so the second side starts at character 128, is not seen, and the rectangle lacks
    // a value. "D10 ROUND" is 9 characters, and with 117 spaces the "1" is the 127th and still
    // counts.
    const std::vector<LineCase> cases = {
        {"circular", "D10 CIRCULAR 0.0500", {"D10 1 0.05 0 0"}},
        {"rectangular with angle", "D11 RECTANGULAR 0.06 0.03 A90", {"D11 3 0.06 0.03 90"}},
        {"octagonal angle in token 4", "D12 OCTAGONAL 0.08 A22.5", {"D12 5 0.08 22.5 0"}},
        {"square angle in token 5", "D13 SQUARE 0.05 0.05 A45", {"D13 2 0.05 45 0"}},
        {"word case ignored", "D10 round 0.05", {"D10 1 0.05 0 0"}},
        {"misspelt rectangle word", "D16 Rectange 2 3", {"D16 3 2 3 0"}},
        {"rectangle word", "D16 Rectangle 2 3", {"D16 3 2 3 0"}},
        {"roundrect is an oblong", "D17 ROUNDRECT 0.1 0.05", {"D17 6 0.1 0.05 0"}},
        {"donut", "D18 Donut 0.06 0.02", {"D18 4 0.06 0.02 0"}},
        {"lower-case d", "d10 ROUND 0.05", {}},
        {"D-code below 10", "D5 ROUND 0.05", {}},
        {"D09 is below 10", "D09 ROUND 0.05", {}},
        {"D-code above 999", "D1000 ROUND 0.05", {}},
        {"unknown shape", "D10 TRIANGLE 0.05", {}},
        {"square needs two values", "D13 SQUARE 0.05", {}},
        {"donut inner not below outer", "D14 Donut 0.05 0.06", {}},
        {"value 1000", "D15 ROUND 1000", {}},
        {"value 0", "D15 ROUND 0", {}},
        {"value not a number", "D15 ROUND abc", {}},
        {"first token of 32 characters", long32 + " ROUND 0.05", {}},
        {"first token of 31 characters", long31 + " ROUND 0.05", {"D10 1 0.05 0 0"}},
        {"two lines, second wins", "D10 ROUND 0.05\nD10 SQUARE 0.02 0.02\n", {"D10 2 0.02 0 0"}},
        {"tabs, CR LF and high bytes separate",
         "\tD10\t\xC3\xA9ROUND\x01 0.05\r\nD11 \xFF\xFE OCTAGON 0.07\r\n",
         {"D10 1 0.05 0 0", "D11 5 0.07 0 0"}},
        {"only 127 characters count",
         "D10 RECTANGULAR 0.05" + std::string(107, ' ') + "0.02\nD11" + std::string(124, ' ') +
             "ROUND 0.05",
         {}},
        {"127th character still read", "D10 ROUND" + std::string(117, ' ') + "1", {"D10 1 1 0 0"}},
        {"atof prefix and plus sign", "D20 ROUND +0.5mm\nD21 ROUND 13,000", {"D20 1 0.5 0 0", "D21 1 13 0 0"}},
        {"table header lines", "! GAPFile Version 1.0\nGAPFile   Version 1.0\n", {}},
    };
    for (const LineCase& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::string> got;
        for (const APERTURE_STRUCT& e : Entries(c.text))
            got.push_back(Describe(e));
        // Comparing whole vectors also checks the number and order of the entries, so an extra
        // entry fails as well as a missing one.
        EXPECT_EQ(got, c.want);
    }
}

// The sizes differ from line to line only to make the lines distinct; the order must come from the
// D-code, not from the place in the text.
TEST(ApertureListLines, EntriesComeInDCodeOrder) {
    const auto e = Entries("D30 ROUND 1\nD10 ROUND 2\nD20 ROUND 3\n");
    // Must be an ASSERT: with fewer entries the indexing below would run past the end of the
    // vector.
    ASSERT_EQ(e.size(), 3u);
    EXPECT_EQ(e[0].DCode, 10);
    EXPECT_EQ(e[1].DCode, 20);
    EXPECT_EQ(e[2].DCode, 30);
}

// Writes each entry and reads it back. The writer rounds, so the tolerance is half a unit of the
// last decimal written: 0.123456 goes out as 0.12346, which is 0.000004 off and within 0.000005.
TEST(ApertureListDump, EveryShapeReadsBackAtTheWrittenDecimals) {
    const std::vector<APERTURE_STRUCT> entries = {
        {10, 1, 0.123456, 0, 0, 0},   {11, 2, 0.05, 45.5, 0, 0},  {12, 3, 0.06, 0.03, 90, 0},
        {13, 4, 0.08, 0.04, 0, 0},    {14, 5, 0.0812345, 22.5, 0, 0},
        {15, 6, 0.1, 0.054321, 30, 0}, {999, 1, 50, 0, 0, 0},
    };
    for (const APERTURE_STRUCT& e : entries) {
        SCOPED_TRACE(e.DCode);
        std::string line;
        ASSERT_TRUE(DumpAperture(line, e));
        const auto back = Entries(line);
        ASSERT_EQ(back.size(), 1u) << line;
        EXPECT_EQ(back[0].DCode, e.DCode);
        EXPECT_EQ(back[0].Type, e.Type);
        // The second size of an oblong is written with four decimals, the other sizes with five.
        // So 0.054321 comes back as 0.0543, off by 0.000021, which only the wider tolerance of
        // 0.00005 allows.
        const double size2 = e.Type == 6 ? 1e-4 : 1e-5;
        EXPECT_NEAR(back[0].Param1, e.Param1, 0.5e-5);
        EXPECT_NEAR(back[0].Param2, e.Param2, size2 / 2);
        EXPECT_NEAR(back[0].Param3, e.Param3, 0.5e-4);
    }
    // Starts with old text to prove that a refused shape empties the string, so a caller reusing
    // one string cannot write the previous line again. Shapes 0 and 7 lie just outside the range 1
    // to 6.
    std::string line = "stale";
    EXPECT_FALSE(DumpAperture(line, APERTURE_STRUCT{10, 0, 1, 1, 1, 0}));
    EXPECT_TRUE(line.empty());
    EXPECT_FALSE(DumpAperture(line, APERTURE_STRUCT{10, 7, 1, 1, 1, 0}));
}

// Pins the exact layout: tabs between fields and the shape word right-aligned in 14 columns.
// "Rectange" is the spelling written, and the reader accepts it, so the two must change together.
// A round aperture has its diameter written twice.
TEST(ApertureListDump, FieldsAsWritten) {
    std::string line;
    DumpAperture(line, APERTURE_STRUCT{10, 3, 0.06, 0.03, 90, 0});
    EXPECT_EQ(line, "D10\t      Rectange\t0.06000\t0.03000\tA90.0000");
    DumpAperture(line, APERTURE_STRUCT{10, 6, 0.06, 0.03, 0, 0});
    EXPECT_EQ(line, "D10\t        Oblong\t0.06000\t0.0300\tA0.0000");
    DumpAperture(line, APERTURE_STRUCT{1234, 1, 12.5, 0, 0, 0});
    EXPECT_EQ(line, "D1234\t         Round\t12.50000\t12.50000");
}

// The table wins over the file. D20 is not in the table and is kept, though rewritten in the
// writer's layout; D10 changes from square to round; D11 has shape 0 in the table and is dropped.
// The result is not sorted by D-code, as D20 stands before D10.
TEST_F(ApertureFiles, MergeKeepsOthersTakesNewDropsUndefinedAndBrokenLines) {
    const std::string path = Write("list.APT", "D20 ROUND 0.02\r\n"
                                               "D10 SQUARE 0.05 0.05\r\n"
                                               "D11 ROUND 0.04\r\n"
                                               "this line is broken\r\n");
    const std::vector<APERTURE_STRUCT> table = {{10, 1, 0.07, 0, 0, 0}, {11, 0, 0, 0, 0, 0}};
    ASSERT_TRUE(meridal::MergeApertureList(path.c_str(), table));
    const std::string text = ReadAll(path);
    EXPECT_EQ(text, "D20\t         Round\t0.02000\t0.02000\r\n"
                    "D10\t         Round\t0.07000\t0.07000\r\n");
}

// When no defined entry would remain, the merge returns false and leaves the disk alone: it
// neither creates an empty list nor empties an existing one.
TEST_F(ApertureFiles, MergeOfOnlyUndefinedEntriesWritesNothing) {
    const std::vector<APERTURE_STRUCT> table = {{10, 0, 0, 0, 0, 0}};
    const fs::path missing = dir_ / "none.APT";
    EXPECT_FALSE(meridal::MergeApertureList(missing.c_str(), table));
    EXPECT_FALSE(fs::exists(missing));
    // An existing list holding only that D-code is left as it was.
    const std::string path = Write("only10.APT", "D10 ROUND 0.05\n");
    EXPECT_FALSE(meridal::MergeApertureList(path.c_str(), table));
    EXPECT_EQ(ReadAll(path), "D10 ROUND 0.05\n");
}

TEST(Rs274xHeader, FormatUnitAndDefinitions) {
    meridal::Rs274dFormat f; // L, absolute, inch
    f.IntDigits = 2;
    f.DecDigits = 4;
    // With inch units D10's 50 is taken as mils and divided by 1000, while D11's 0.05 is already
    // inches; both come out as 0.050000. D17 to D21 must leave no definition: shape 0, size 0, a
    // rectangle without its second side, a donut whose hole is as wide as its disk, and an oblong
    // without its first side.
    const std::vector<APERTURE_STRUCT> table = {
        {10, 1, 50, 0, 0, 0},       {11, 1, 0.05, 0, 0, 0},     {12, 2, 0.04, 45, 0, 0},
        {13, 3, 0.06, 0.03, 90, 0}, {14, 4, 0.08, 0.04, 0, 0},  {15, 5, 0.1, 22.5, 0, 0},
        {16, 6, 0.1, 0.05, 0, 0},   {17, 0, 0.1, 0, 0, 0},      {18, 1, 0, 0, 0, 0},
        {19, 3, 0.06, 0, 0, 0},     {20, 4, 0.05, 0.05, 0, 0},  {21, 6, 0, 0.05, 0, 0},
    };
    // The square becomes an R with two equal sides, the donut a C with a hole, and the octagon a P
    // with 8 vertices and its angle. The angles of the square and the rectangle do not appear in
    // the definitions.
    EXPECT_EQ(meridal::BuildRs274xHeader(f, table),
              "%FSLAX24Y24*%\r\n"
              "%MOIN*%\r\n"
              "%ADD10C,0.050000*%\r\n"
              "%ADD11C,0.050000*%\r\n"
              "%ADD12R,0.040000X0.040000*%\r\n"
              "%ADD13R,0.060000X0.030000*%\r\n"
              "%ADD14C,0.080000X0.040000*%\r\n"
              "%ADD15P,0.100000X8X22.500000*%\r\n"
              "%ADD16O,0.100000X0.050000*%\r\n"
              "%LPD*%\r\n");
    f.Absolute = false;
    f.Inch = false;
    f.ZeroOmission = 'T';
    f.IntDigits = 3;
    f.DecDigits = 3;
    EXPECT_EQ(meridal::BuildRs274xHeader(f, {{10, 1, 50, 0, 0, 0}}),
              "%FSTIX33Y33*%\r\n%MOMM*%\r\n%ADD10C,50.000000*%\r\n%LPD*%\r\n");
}

// Closes the loop with the parser: the header is put before a body that flashes each aperture
// once, so record i belongs to table entry i. The donut must come back as a circle, since it was
// written as one with a hole.
TEST(Rs274xHeader, DefinitionsReadBackAsTheirShapes) {
    meridal::Rs274dFormat f;
    const std::vector<APERTURE_STRUCT> table = {
        {10, 1, 20, 0, 0, 0}, {11, 3, 40, 20, 0, 0}, {12, 5, 80, 22.5, 0, 0},
        {13, 6, 60, 30, 0, 0}, {14, 4, 60, 20, 0, 0}};
    const std::string text = meridal::BuildRs274xHeader(f, table) +
                             "G54D10*X0Y0D03*G54D11*X1000Y0D03*G54D12*X2000Y0D03*"
                             "G54D13*X3000Y0D03*G54D14*X4000Y0D03*M02*";
    auto g = meridal::test::ParseText(text);
    EXPECT_FALSE(g->ErrorFlag);
    EXPECT_FALSE(g->IsMissingApertures());
    EXPECT_EQ(g->DefinedApertures, 5);
    // Stops here if a flash is missing, because the loop below asks for records 0 to 4.
    ASSERT_EQ(g->RecordCount(), 5);
    // Aperture types: circle 1, rectangle 4, polygon 6, obround 2, circle 1.
    const int32_t want[] = {1, 4, 6, 2, 1};
    for (int32_t i = 0; i < 5; ++i)
        EXPECT_EQ(g->Record(i)->ApertureType, want[i]) << i;
}

// The body mixes LF, CR LF and the bytes 0x01 and 0xFF, so opening either file in text mode or
// tidying line ends would show up in the comparison.
TEST_F(ApertureFiles, BuiltFileIsHeaderThenOriginalBytes) {
    const std::string original = "D10*\nX100Y100D02*\r\nX200D01*\n\x01\xFFM02*";
    const std::string src = Write("board.gbr", original);
    const std::string out = (dir_ / "built.gbr").string();
    const std::string header = "%FSLAX23Y23*%\r\n";
    EXPECT_EQ(meridal::WriteRs274xFile(src.c_str(), header, out.c_str()),
              meridal::Rs274xWrite::Written);
    EXPECT_EQ(ReadAll(out), header + original);
}

TEST_F(ApertureFiles, UnreadableSourceWritesNothing) {
    // No output path is given, and a failed build must leave it empty.
    meridal::Rs274dCompletion c;
    c.sourcePath = (dir_ / "gone.gbr").string();
    c.table = {{10, 1, 0.05, 0, 0, 0}};
    EXPECT_EQ(c.Build(), meridal::Rs274xWrite::SourceUnreadable);
    EXPECT_TRUE(c.outputPath.empty());
    // Counts the entries of the temporary folder. This has to come before the Write below, which
    // puts a file there.
    EXPECT_EQ(std::distance(fs::directory_iterator(dir_), fs::directory_iterator()), 0);
    // An output folder that does not exist: not written, reported so.
    const std::string src = Write("board.gbr", "D10*X0Y0D03*M02*");
    // The source can be read this time, so the result must tell a failed output from a failed
    // input.
    EXPECT_EQ(meridal::WriteRs274xFile(src.c_str(), "", (dir_ / "no/such/out.gbr").c_str()),
              meridal::Rs274xWrite::NotWritten);
}

// Walks the whole completion: parse a board without apertures, start a table with one undefined
// entry for each of its 46 D-codes, fill it from a list, build the file and parse that again.
TEST_F(ApertureFiles, RealGapListCompletesTheRs274dBoard) {
    const std::string data = TEST_DATA_DIR;
    auto g = meridal::test::ParseFile(data + "/l1.off");
    ASSERT_TRUE(g->IsMissingApertures());
    meridal::Rs274dCompletion c;
    c.Start(*g, data + "/l1.off");
    ASSERT_EQ(c.table.size(), 46u);
    EXPECT_EQ(c.UndefinedCount(), 46);
    // The import returns how many entries it defined; all 46 here, which is why the undefined
    // count then falls to 0.
    EXPECT_EQ(c.ImportApertures((data + "/apt/ekf.gap").c_str()), 46);
    EXPECT_EQ(c.UndefinedCount(), 0);
    // The table's own "D10 ROUND 4.00 0.102 ..." lines: mils, and a square.
    EXPECT_EQ(Describe(c.table[0]), "D10 1 4 0 0");
    // Set before Build so that the built file lands in the temporary folder.
    c.outputPath = (dir_ / "l1.gbr").string();
    ASSERT_EQ(c.Build(), meridal::Rs274xWrite::Written);
    const std::string built = ReadAll(c.outputPath);
    // The first line takes 15 characters with its CR LF, the second 9 and "%ADD10C," 8, which
    // makes the 32 compared.
    EXPECT_EQ(built.substr(0, 32), "%FSLAX23Y23*%\r\n%MOIN*%\r\n%ADD10C,");
    EXPECT_NE(built.find("%ADD10C,0.004000*%\r\n"), std::string::npos);
    EXPECT_NE(built.find("%ADD73R,0.031000X0.031000*%\r\n"), std::string::npos);
    auto done = meridal::test::ParseFile(c.outputPath);
    EXPECT_FALSE(done->ErrorFlag);
    EXPECT_FALSE(done->IsMissingApertures());
    EXPECT_EQ(done->DefinedApertures, 46);
    // Every draw of the RS-274-D reading, and now its 4242 flashes too.
    EXPECT_EQ(done->RecordCount(), 9670 + 4242);
}

TEST(ApertureListBadInput, EachFixtureAsItsFirstLineSays) {
    std::vector<fs::path> files;
    for (const auto& e : fs::directory_iterator(std::string(TEST_DATA_DIR) + "/bad-apt"))
        files.push_back(e.path());
    // A directory iterator gives no fixed order; sorting makes the failure output the same on each
    // run.
    std::sort(files.begin(), files.end());
    // Without a minimum, an empty folder would pass with nothing tested.
    ASSERT_GE(files.size(), 5u);
    // The line is cut at LF only, so a file with CR LF leaves a CR at the end, which the pattern
    // allows.
    const std::regex expect(R"(; expect: (\d+) entries\r?)");
    for (const fs::path& path : files) {
        SCOPED_TRACE(path.filename().string());
        const std::string text = ReadAll(path);
        const std::string first = text.substr(0, text.find('\n'));
        std::smatch m;
        ASSERT_TRUE(std::regex_match(first, m, expect)) << first;
        std::unique_ptr<Tarray> list(ImportAPT(path.c_str()));
        const int want = std::stoi(m[1]);
        // A null table counts as 0 entries, so a fixture expecting 0 accepts either form of
        // nothing.
        EXPECT_EQ(list ? list->count : 0, want);
    }
}

// Here null itself is required, unlike in the fixture test above: for a missing file, an empty or
// null path, and a file whose content is not a list.
TEST(ApertureListBadInput, BinaryAndMissingFilesGiveNoTable) {
    EXPECT_EQ(ImportAPT("/no/such/list.APT"), nullptr);
    EXPECT_EQ(ImportAPT(""), nullptr);
    EXPECT_EQ(ImportAPT(nullptr), nullptr);
    const std::string data = TEST_DATA_DIR;
    // A Gerber file is no aperture list.
    EXPECT_EQ(ImportAPT((data + "/l1.off").c_str()), nullptr);
}

} // namespace

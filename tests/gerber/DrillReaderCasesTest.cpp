// Drill files as CAD tools write them: declared number formats, headers in
// unusual places, files that are no text and files without holes. Every file
// is read with the import defaults, as an import does.

#include <cmath>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "gerber/Drill.h"
#include "gerber/ExcellonDefaults.h"
#include "tests/gerber/DrillTestUtil.h"

namespace drill_reader_cases_test {

using meridal::DrillSeverity;
using namespace meridal::test;

namespace {

constexpr double kEps = 1e-9;
constexpr double kMm = 1.0 / 25.4;
const std::string kCaseDir = std::string(TEST_DATA_ROOT) + "/drill/reader-cases/";

// A hole in file orientation (Y up), inches.
struct Hole {
    double x, y, diameter;
};

struct FileCase {
    const char* file;
    bool ok;
    std::vector<Hole> holes;
    const char* warning; // the one diagnostic, a warning; null: none
};

// Each file reads as what the Excellon format says of it (and gerbv shows).
TEST(DrillReaderCases, Files) {
    const FileCase cases[] = {
        {"excellon-metric-declared-3-3.drl",
         true,
         {{10 * kMm, 5 * kMm, 0.8 * kMm},
          {20 * kMm, 5 * kMm, 0.8 * kMm},
          {30.5 * kMm, 12.25 * kMm, 0.8 * kMm}},
         nullptr},
        {"excellon-file-format-comment-4-4.drl",
         true,
         {{10 * kMm, 5 * kMm, 0.3 * kMm}, {20 * kMm, 5 * kMm, 0.3 * kMm}},
         nullptr},
        {"excellon-percent-before-header.drl",
         true,
         {{1.0, 1.0, 0.02}, {2.0, 1.0, 0.02}, {3.0, 2.0, 0.032}},
         nullptr},
        {"excellon-second-header-block.drl",
         true,
         {{0.1, 0.1, 0.012}, {0.2, 0.1, 0.012}, {0.3, 0.2, 0.02}},
         nullptr},
        {"excellon-empty-no-holes.drl", true, {}, "no holes"},
        // M71 after a header without units: the header's tool and the
        // coordinates are millimetres, read with the metric 3.3 format.
        {"excellon-m71-in-body.drl",
         true,
         {{40.5 * kMm, 6.27 * kMm, 0.864 * kMm}, {95.83 * kMm, 6.27 * kMm, 0.864 * kMm}},
         nullptr},
    };
    const ExcellonDefaults saved = DrillDefs;
    DrillDefs = ExcellonDefaults{};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        TDrill drill((kCaseDir + c.file).c_str(), 0);
        EXPECT_EQ(drill.AutoProcess(), c.ok);
        const auto holes = HolesOf(drill);
        ASSERT_EQ(holes.size(), c.holes.size());
        for (size_t i = 0; i < holes.size(); ++i) {
            SCOPED_TRACE(i);
            EXPECT_EQ(holes[i].Slot, 0);
            EXPECT_NEAR(holes[i].EndX, c.holes[i].x, kEps);
            EXPECT_NEAR(holes[i].EndY, -c.holes[i].y, kEps);
            EXPECT_NEAR(holes[i].Diameter, c.holes[i].diameter, kEps);
        }
        if (c.warning) {
            ASSERT_EQ(drill.Diagnostics.size(), 1u);
            EXPECT_EQ(drill.Diagnostics[0].severity, DrillSeverity::Warning);
            EXPECT_EQ(drill.Diagnostics[0].text, c.warning);
            EXPECT_GT(drill.Diagnostics[0].line, 0);
        } else {
            EXPECT_TRUE(drill.Diagnostics.empty());
        }
    }
    DrillDefs = saved;
}

struct FormatCase {
    const char* name;
    std::string header; // the lines after M48 and before '%'
    Format import;      // the import's own setting
    const char* digits; // the first coordinate's digits, X and Y alike
    double value;       // what they read as, inches
    int ints, decs;     // the format the reader ends with
    uint8_t declared;   // kDrillDeclared bits
};

// The declared format wins; the import's setting fills what the file leaves.
TEST(DrillReaderCases, DeclaredNumberFormats) {
    using meridal::kDrillDeclaredDigits;
    using meridal::kDrillDeclaredUnits;
    using meridal::kDrillDeclaredZeros;
    const uint8_t all = kDrillDeclaredUnits | kDrillDeclaredDigits | kDrillDeclaredZeros;
    const FormatCase cases[] = {
        {"metric 3.3 trailing zeros omitted",
         "METRIC,LZ,000.000\n",
         {},
         "0305",
         30.5 * kMm,
         3,
         3,
         all},
        {"metric 4.2 without zero mode",
         "METRIC,0000.00\n",
         {2, 4, 0, 1},
         "001234",
         12.34 * kMm,
         4,
         2,
         kDrillDeclaredUnits | kDrillDeclaredDigits},
        {"inch 2.4 trailing zeros omitted",
         "INCH,LZ,00.0000\n",
         {3, 3, 'L', 0},
         "0125",
         1.25,
         2,
         4,
         all},
        {"metric 3.3 leading zeros omitted",
         "METRIC,TZ,000.000\n",
         {},
         "12345",
         12.345 * kMm,
         3,
         3,
         all},
        {"Altium's format comment", ";FILE_FORMAT=2:5\nINCH,TZ\n", {}, "125", 0.00125, 2, 5, all},
        {"the comment after the units line",
         "INCH,LZ\n;FILE_FORMAT=3:3\n",
         {},
         "0125",
         12.5,
         3,
         3,
         all},
        {"KiCad's format comment",
         ";FORMAT={3:3/absolute/metric/suppresstrailingzeros}\nMETRIC,LZ\n",
         {},
         "0125",
         12.5 * kMm,
         3,
         3,
         all},
        {"millimetres without digits: the metric default 3.3",
         "METRIC,TZ\n",
         {},
         "12345",
         12.345 * kMm,
         3,
         3,
         kDrillDeclaredUnits | kDrillDeclaredZeros},
        {"inch without digits in a metric import: 2.4",
         "INCH,TZ\n",
         {3, 3, 'L', 0},
         "12345",
         1.2345,
         2,
         4,
         kDrillDeclaredUnits | kDrillDeclaredZeros},
        {"millimetres without digits keep a metric import's digits",
         "METRIC,TZ\n",
         {4, 2, 'L', 0},
         "12345",
         123.45 * kMm,
         4,
         2,
         kDrillDeclaredUnits | kDrillDeclaredZeros},
        {"nothing declared: the import's setting",
         "T2C0.1\n",
         {3, 3, 'T', 0},
         "0125",
         12.5 * kMm,
         3,
         3,
         0},
        {"a broken comment declares nothing", ";FILE_FORMAT=x:5\n", {}, "12345", 1.2345, 2, 4, 0},
    };
    TempDir dir;
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = dir.Write("f" + std::to_string(n++) + ".drl",
                                           "M48\n" + c.header + "T1C0.5\n%\nT1\nX" + c.digits +
                                               "Y" + c.digits + "\nM30\n");
        auto drill = MakeDrill(path, c.import);
        ASSERT_TRUE(ReadDrill(*drill, false));
        const auto holes = HolesOf(*drill);
        ASSERT_EQ(holes.size(), 1u);
        EXPECT_NEAR(holes[0].EndX, c.value, kEps);
        EXPECT_NEAR(holes[0].EndY, -c.value, kEps);
        EXPECT_EQ(drill->Integers[0], c.ints);
        EXPECT_EQ(drill->Decimals[1], c.decs);
        EXPECT_EQ(drill->Declared, c.declared);
    }
}

struct UnitCase {
    const char* name;
    std::string file;
    Format import;
    std::vector<Hole> holes; // inches, file orientation
    int ints, decs;          // the format the reader ends with
};

// A units code (M71, M72) in the body works as it does in the header: the
// coordinates after it are in its units and, unless the file gave digits, in
// that unit's own number format. The first units the file gives are those of
// the tools it defined before them.
TEST(DrillReaderCases, UnitCodesSwitchUnitsAndFormat) {
    const UnitCase cases[] = {
        {"M71 in the body after a header without units",
         "M48\nT1C0.8\n%\nM71\nT1\nX12500Y2500\nM30\n",
         {},
         {{12.5 * kMm, 2.5 * kMm, 0.8 * kMm}},
         3,
         3},
        {"M71 in the header after the tools",
         "M48\nT1C0.8\nM71\n%\nT1\nX12500Y2500\nM30\n",
         {},
         {{12.5 * kMm, 2.5 * kMm, 0.8 * kMm}},
         3,
         3},
        {"M72 in the body of a metric import",
         "M48\nT1C0.032\n%\nM72\nT1\nX12500Y2500\nM30\n",
         {3, 3, 'L', 0},
         {{1.25, 0.25, 0.032}},
         2,
         4},
        {"a tool defined after the declaration is in its units",
         "M48\n%\nM71\nT1C0.8\nX12500Y2500\nM30\n",
         {},
         {{12.5 * kMm, 2.5 * kMm, 0.8 * kMm}},
         3,
         3},
        {"a header's units stay the tools' units; the body switches the coordinates",
         "M48\nINCH\nT1C0.032\n%\nT1\nX10000Y0\nM71\nX12500Y2500\nM30\n",
         {},
         {{1.0, 0, 0.032}, {12.5 * kMm, 2.5 * kMm, 0.032}},
         3,
         3},
        {"declared digits stay when the body switches units",
         "M48\n;FILE_FORMAT=2:4\nT1C0.8\n%\nM71\nT1\nX12500Y2500\nM30\n",
         {},
         {{1.25 * kMm, 0.25 * kMm, 0.8 * kMm}},
         2,
         4},
        {"M71 in the body of a metric import changes nothing",
         "M48\nT1C0.8\n%\nM71\nT1\nX12500Y2500\nM30\n",
         {3, 3, 'L', 0},
         {{12.5 * kMm, 2.5 * kMm, 0.8 * kMm}},
         3,
         3},
    };
    TempDir dir;
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = dir.Write("u" + std::to_string(n++) + ".drl", c.file);
        auto drill = MakeDrill(path, c.import);
        ASSERT_TRUE(ReadDrill(*drill, false));
        EXPECT_TRUE(drill->Diagnostics.empty());
        const auto holes = HolesOf(*drill);
        ASSERT_EQ(holes.size(), c.holes.size());
        for (size_t i = 0; i < holes.size(); ++i) {
            SCOPED_TRACE(i);
            EXPECT_NEAR(holes[i].EndX, c.holes[i].x, kEps);
            EXPECT_NEAR(holes[i].EndY, -c.holes[i].y, kEps);
            EXPECT_NEAR(holes[i].Diameter, c.holes[i].diameter, kEps);
        }
        EXPECT_EQ(drill->Integers[0], c.ints);
        EXPECT_EQ(drill->Decimals[1], c.decs);
    }
}

// A tool the reader holds before the file (a CAM report's, a project's) was
// not read in an assumed unit: a late units code leaves its size alone.
TEST(DrillReaderCases, UnitCodesLeaveToolsNotReadFromTheFile) {
    TempDir dir;
    const std::string report =
        dir.Write("report.txt", "NC Drill Setup\nFormat: 2.4 imperial absolute trailing\n"
                                "T1 0.035\n");
    const std::string path =
        dir.Write("late.drl", "M48\nT1C0.5\nT2C0.8\n%\nM71\nT1\nX12500Y2500\nT2\nX0Y0\nM30\n");
    TDrill drill(path.c_str(), 0);
    ASSERT_TRUE(drill.ProcessDrillInfo(report.c_str()));
    ASSERT_TRUE(drill.AutoProcess());
    const auto holes = HolesOf(drill);
    ASSERT_EQ(holes.size(), 2u);
    EXPECT_NEAR(holes[0].Diameter, 0.035, kEps);     // the report's
    EXPECT_NEAR(holes[1].Diameter, 0.8 * kMm, kEps); // the file's, in its units
    EXPECT_NEAR(holes[0].EndX, 12.5 * kMm, kEps);
}

// The import's own setting survives files that declare their format.
TEST(DrillReaderCases, DeclaredFormatsDoNotBecomeTheImportSetting) {
    const ExcellonDefaults saved = DrillDefs;
    DrillDefs = ExcellonDefaults{};
    TDrill declared((kCaseDir + "excellon-file-format-comment-4-4.drl").c_str(), 0);
    ASSERT_TRUE(declared.AutoProcess());
    GetDrillDefs(&declared);
    EXPECT_EQ(DrillDefs.DrillDef_CoordsInts, 2);
    EXPECT_EQ(DrillDefs.DrillDef_CoordsDecimals, 4);
    EXPECT_EQ(DrillDefs.DrillDef_IsInches, 1);
    EXPECT_EQ(DrillDefs.DrillDef_ZeroOmissionsFlag, 'L');

    // What the import chose for an undeclared part is taken over.
    TempDir dir;
    const std::string path = dir.Write("plain.drl", "M48\nT1C0.5\n%\nT1\nX0125Y0125\nM30\n");
    auto plain = MakeDrill(path, {3, 3, 'T', 0});
    ASSERT_TRUE(ReadDrill(*plain, false));
    GetDrillDefs(plain.get());
    EXPECT_EQ(DrillDefs.DrillDef_CoordsInts, 3);
    EXPECT_EQ(DrillDefs.DrillDef_IsInches, 0);
    EXPECT_EQ(DrillDefs.DrillDef_ZeroOmissionsFlag, 'T');
    DrillDefs = saved;
}

// Pictures and archives are refused whole, whatever bytes of them look like
// coordinates.
TEST(DrillReaderCases, BytesThatAreNotTextAreNoDrillFile) {
    const std::string holes = "M48\nINCH\nT1C0.02\n%\nT1\nX1.0Y1.0\nX2.0Y1.0\n";
    struct Case {
        const char* name;
        std::string bytes;
        int line;
    };
    const Case cases[] = {
        {"a PNG picture", std::string("\x89PNG\r\n\x1a\n", 8) + std::string("\0\0\0\rIHDR", 8), 2},
        {"a zip archive", std::string("PK\x03\x04\x14\0\0\0", 8) + holes, 1},
        {"holes, then a NUL", holes + std::string("X3.0Y1.0\0\0\nM30\n", 15), 8},
        {"a bell in the header", "M48\nINCH\a\nT1C0.02\n%\nT1\nX1.0Y1.0\nM30\n", 2},
    };
    TempDir dir;
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = dir.Write("b" + std::to_string(n++) + ".drl", c.bytes);
        for (const bool test : {false, true}) {
            auto drill = MakeDrill(path, {});
            EXPECT_FALSE(ReadDrill(*drill, test));
            EXPECT_EQ(drill->Holes->count, 0);
            EXPECT_FALSE(drill->IsPossibleDrill());
            ASSERT_FALSE(drill->Diagnostics.empty());
            const auto& last = drill->Diagnostics.back();
            EXPECT_EQ(last.severity, DrillSeverity::Error);
            EXPECT_EQ(last.text.rfind("not a drill file", 0), 0u) << last.text;
            EXPECT_EQ(last.line, c.line);
        }
    }
    // Tabs, form feeds and bytes above 127 (names in comments) are text.
    const std::string path = dir.Write(
        "ok.drl", "M48\n;Autor: J\xc3\xbcrgen\tM\xfcller\f\nINCH\nT1C0.02\n%\nT1\nX1.0Y1.0\nM30\n");
    auto drill = MakeDrill(path, {});
    EXPECT_TRUE(ReadDrill(*drill, false));
    EXPECT_EQ(drill->Holes->count, 1);
}

} // namespace

} // namespace drill_reader_cases_test

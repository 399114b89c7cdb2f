// The HPGL converter: a golden program for the simplest plot, a table of
// hand-made plots whose programs must hold given lines in order and read back
// through the interpreter, and the plots a damaged or hostile file gives.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "importers/HpglConvert.h"
#include "interpreter/GCodeProgram.h"

namespace {

using meridal::HpglReport;
using meridal::HpglSeverity;

std::string ReadAll(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

struct Result {
    bool ok = false;
    std::string program;
    HpglReport report;
};

HPGL_2_GCODE_PARAMS_STRUCT Defaults() {
    HPGL_2_GCODE_PARAMS_STRUCT p;
    p.ScaleX = p.ScaleY = 1.0 / 1016;
    return p;
}

Result Convert(std::string_view plot, const HPGL_2_GCODE_PARAMS_STRUCT& p = Defaults()) {
    Result r;
    r.ok = meridal::ConvertHPGLText(plot, p, r.program, &r.report);
    return r;
}

bool HasDiagnostic(const HpglReport& r, int32_t line, const std::string& part) {
    for (const auto& d : r.diagnostics)
        if (d.line == line && d.text.find(part) != std::string::npos)
            return true;
    return false;
}

class HpglConvertTest : public ::testing::Test {
protected:
    void SetUp() override {
        char pattern[] = "/tmp/meridal-hpgl-XXXXXX";
        dir_ = mkdtemp(pattern);
    }
    void TearDown() override { std::filesystem::remove_all(dir_); }
    std::string Path(const std::string& name) const { return (dir_ / name).string(); }

    // The program read back as the import dialog reads it; false with the
    // interpreter's complaint.
    bool ReadBack(const std::string& program, TGCode** out = nullptr) {
        const std::string path = Path("readback.ngc");
        std::ofstream(path, std::ios::binary) << program;
        auto* g = new TGCode(path.c_str());
        const bool ok = g->Process();
        if (out)
            *out = g;
        else
            delete g;
        return ok;
    }

    std::filesystem::path dir_;
};

TEST_F(HpglConvertTest, OneInchLineMatchesTheReviewedProgram) {
    const std::string data = std::string(TEST_DATA_DIR) + "/hpgl/";
    const std::string out = Path("one.ngc");
    HPGL_2_GCODE_PARAMS_STRUCT p = Defaults();
    HpglReport report;
    ASSERT_TRUE(ConvertHPGLtoGCode((data + "one_inch_line.plt").c_str(), out.c_str(), &p, &report));
    EXPECT_EQ(ReadAll(out), ReadAll(data + "one_inch_line.ngc"));
    EXPECT_EQ(report.statements, 4);
    EXPECT_EQ(report.toolChanges, 0);
    EXPECT_EQ(report.gcodeLines, 11);
    // Pen 1 has no width: the user is told why no tool change came.
    EXPECT_TRUE(HasDiagnostic(report, 1, "SP1"));
}

// Each plot's program holds these lines in this order (a line matches when it
// contains the text) and none of the absent texts; it reads back without error.
struct PlotCase {
    const char* name;
    const char* plot;
    std::vector<std::string> lines;
    std::vector<std::string> absent = {};
};

class HpglPlotTable : public HpglConvertTest, public ::testing::WithParamInterface<PlotCase> {};

TEST_P(HpglPlotTable, ProgramHoldsTheExpectedLines) {
    const PlotCase& c = GetParam();
    const Result r = Convert(c.plot);
    ASSERT_TRUE(r.ok) << r.report.failure;
    std::istringstream in(r.program);
    std::string line;
    size_t next = 0;
    while (std::getline(in, line) && next < c.lines.size())
        if (line.find(c.lines[next]) != std::string::npos)
            ++next;
    EXPECT_EQ(next, c.lines.size()) << "missing \"" << (next < c.lines.size() ? c.lines[next] : "")
                                    << "\" in\n" << r.program;
    for (const std::string& a : c.absent)
        EXPECT_EQ(r.program.find(a), std::string::npos) << a << " in\n" << r.program;
    EXPECT_TRUE(ReadBack(r.program)) << r.program;
}

const PlotCase kPlots[] = {
    {"PenWidthFirst", "IN;PW0.35,1;SP1;PU0,0;",
     {"N3 M05 T1 M06 S60000 ( 0.0138\"/0.350mm Insulate Stub End Mill SEM_15 "
      "{Z-0.3000\"/-7.620mm} )",
      "N4 M03"}},
    {"PenNumberFirst", "IN;PW1,0.35;SP1;PU0,0;", {"M05 T1 M06 S60000 ( 0.0138\"/0.350mm", "M03"}},
    {"ExportsNanometreWidth", "IN;PW2,30000;SP2;PU0,0;", {"M05 T2 M06 S60000 ( 0.0012\"/0.030mm"}},
    {"PenUpTakesEveryPair", "IN;PU100,100,200,200;",
     {"G0 Z0.15000000", "G0 X0.09842520 Y0.09842520", "G0 X0.19685039 Y0.19685039"}},
    {"BlankAfterMnemonic", "IN;PU;PA 10,20;", {"G0 X0.00984252 Y0.01968504"}, {"G0 X0.00000000"}},
    {"BlanksBesideSeparators", "IN;PU 10 , 20 ;PD 30 40 ;",
     {"G0 X0.00984252 Y0.01968504", "G1 X0.02952756 Y0.03937008 F15.000"}},
    {"LastStatementWithoutTerminator", "IN;PU0,0;PD1016,0", {"G1 X1.00000000 Y0.00000000"}},
    {"BlankAfterSemicolon", "IN;PU0,0; PD5,5;", {"G1 Z-0.30000000", "G1 X0.00492126 Y0.00492126"}},
    {"LowerCaseMnemonics", "in;pu0,0;pd5,5;", {"G1 X0.00492126 Y0.00492126"}},
    {"PenDownPairsCutInTurn", "IN;PU0,0;PD10,0,10,10,0,10;",
     {"G1 X0.00984252 Y0.00000000 F15.000", "G1 X0.00984252 Y0.00984252",
      "G1 X0.00000000 Y0.00984252"}},
    {"RelativePairs", "IN;PU10,10;PR;PD10,0,0,10;PA;PD0,0;",
     {"G0 X0.00984252 Y0.00984252", "G1 X0.01968504 Y0.00984252", "G1 X0.01968504 Y0.01968504",
      "G1 X0.00000000 Y0.00000000"}},
    {"HalfTurnArc", "IN;PU10,0;PD;AA0,0,180;",
     {"G3 X0.00000000 Y0.00984252 R0.00984252 F15.000", "G3 X-0.00984252 Y0.00000000 R0.00984252"}},
    {"ClockwiseQuarterArc", "IN;PU10,0;PD;AA0,0,-90,5;", {"G2 X0.00000000 Y-0.00984252 R0.00984252"}},
    {"CircleWithPenDownReturnsAndPlunges", "IN;PU0,0;PD;CI2;PD5,5;",
     {"G0 X-0.00196850 Y0.00000000", "G1 Z-0.30000000 F40.000",
      "G2 X0.00196850 Y0.00000000 R0.00196850 F15.000", "G2 X-0.00196850 Y0.00000000 R0.00196850",
      "G0 Z0.15000000", "G0 X0.00000000 Y0.00000000", "G1 Z-0.30000000 F40.000",
      "G1 X0.00492126 Y0.00492126 F15.000"}},
    {"CircleWithPenUpEndsUpAtTheCentre", "IN;PU10,0;CI2;PU20,0;",
     {"G2 X0.01181102", "G0 Z0.15000000", "G0 X0.00984252 Y0.00000000",
      "G0 X0.01968504 Y0.00000000"}},
    {"CircleOfRadiusZeroIsAPlunge", "IN;PU0,0;CI;", {"G0 X0.00000000 Y0.00000000", "G1 Z-0.3"},
     {" G2 "}},
    {"CircleBeforeAnyPositionIsIgnored", "IN;CI5;PU0,0;", {"G0 X0.00000000"}, {" G2 ", "G1 Z"}},
    {"LabelTextIsSkippedWhole", "IN;PU0,0;LBA;PD0,0\x03;PU5,5;", {"G0 X0.00492126"}, {"G1"}},
    {"PlotterSettingsIgnored", "IN;VS10;WU0;LT;PU1016,0;", {"G0 X1.00000000"}},
    {"ScaledByIPAndSC", "IN;IP0,0,2000,2000;SC0,1000,0,1000;PU0,0;PD500,500;",
     {"G0 X0.00000000 Y0.00000000", "G1 X0.98425197 Y0.98425197"}},
    {"ScalingDoesNotShiftTheOrigin", "IN;IP1000,1000,3000,3000;SC0,1000,0,1000;PU0,0;",
     {"G0 X0.00000000 Y0.00000000"}},
    {"MovesBeforeINStillGetTheHeader", "PU0,0;PD1016,0;", {"N1 G90", "N2 G20", "G1 X1.00000000"}},
    // Instructions need no separator: two letters begin the next one.
    {"InstructionsWithoutSeparators", "IN;SP1PA1000,100PD2500,100;",
     {"G0 X0.98425197 Y0.09842520", "G1 Z-0.30000000", "G1 X2.46062992 Y0.09842520"}},
    {"PenUpThenAbsoluteAfterRelative", "IN;PA;PU0,0;PR;PD0,50;PUPA400,400;PD3600,400;",
     {"G1 X0.00000000 Y0.04921260", "G0 X0.39370079 Y0.39370079", "G1 X3.54330709 Y0.39370079"},
     {"Y0.44291339"}},
    {"SignsAndDecimalsStayWithTheirInstruction", "IN;PU-10.5,+20PD-5,-5;",
     {"G0 X-0.01033465 Y0.01968504", "G1 X-0.00492126 Y-0.00492126"}},
    {"ExponentStaysInItsNumber", "IN;PU0,0;PD1e3,0;PD10,0;", {"G1 X0.00984252 Y0.00000000"},
     {"X0.98425197"}},
    {"LabelAfterAnInstructionWithoutSeparator", "IN;PU0,0LBPD5,5;\x03PU10,10;",
     {"G0 X0.00984252 Y0.00984252"}, {"G1"}},
    {"LabelTerminatorSetByDT", "in;dt*;pu0,0;lbPD5,5;*PU10,10;DT;LBa*b\x03PU20,20;",
     {"G0 X0.00984252 Y0.00984252", "G0 X0.01968504 Y0.01968504"}, {"G1"}},
    {"CommentTextIsSkipped", "IN;PU0,0;CO \"PD5,5;\"PU10,10;", {"G0 X0.00984252"}, {"G1"}},
    {"EncodedPolylineIsOneStatement", "IN;PU0,0;PEpd5,5;PU10,10;", {"G0 X0.00984252"}, {"G1"}},
};
INSTANTIATE_TEST_SUITE_P(Plots, HpglPlotTable, ::testing::ValuesIn(kPlots),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(HpglConvertTest, ProgramsReadBackWithThePlotsExtents) {
    // A square of one by one inch cut from (1, 1), with a circle of 0.5 inch.
    const Result r = Convert("IN;PU1016,1016;PD2032,1016,2032,2032,1016,2032,1016,1016;PU1524,"
                             "1524;CI508;");
    ASSERT_TRUE(r.ok);
    TGCode* g = nullptr;
    ASSERT_TRUE(ReadBack(r.program, &g)) << r.program;
    EXPECT_NEAR(g->MinX, 1.0, 1e-6);
    EXPECT_NEAR(g->MinY, 1.0, 1e-6);
    EXPECT_NEAR(g->MaxX, 2.0, 1e-6);
    EXPECT_NEAR(g->MaxY, 2.0, 1e-6);
    delete g;
}

// The shared reader case: a pen-up and an absolute move written as one
// instruction after relative plotting; the second cut runs where the plot
// draws it, (10, 10) to (90, 10) mm, and nothing is skipped.
TEST_F(HpglConvertTest, InstructionsWithoutSeparatorsDrawWhereThePlotSays) {
    const std::string plot =
        std::string(TEST_DATA_DIR) + "/reader-cases/hpgl-instructions-without-separators.plt";
    const std::string out = Path("case.ngc");
    HPGL_2_GCODE_PARAMS_STRUCT p = Defaults();
    HpglReport report;
    ASSERT_TRUE(ConvertHPGLtoGCode(plot.c_str(), out.c_str(), &p, &report)) << report.failure;
    for (const auto& d : report.diagnostics)
        EXPECT_EQ(d.severity, HpglSeverity::Note) << d.line << ": " << d.text;
    const std::string program = ReadAll(out);
    EXPECT_NE(program.find("G1 X0.00000000 Y0.04921260"), std::string::npos) << program;
    EXPECT_NE(program.find("G0 X0.39370079 Y0.39370079"), std::string::npos) << program;
    EXPECT_NE(program.find("G1 X3.54330709 Y0.39370079"), std::string::npos) << program;
    TGCode* g = nullptr;
    ASSERT_TRUE(ReadBack(program, &g));
    EXPECT_NEAR(g->MaxX * 25.4, 90, 1e-6);
    EXPECT_NEAR(g->MaxY * 25.4, 10, 1e-6);
    delete g;
}

// Files that are no plot hold "IN" and other letter pairs by chance; none of
// them moves the pen, so each is refused and no program is written.
TEST_F(HpglConvertTest, FilesThatAreNoPlotAreRefused) {
    // An archive's "aa" reads as an arc without numbers.
    static const char kZipStart[] =
        "PK\x03\x04\x14\x00\x00\x00\x08\x00INSP;\x9c\xff\x01pd\x02;aa\x05";
    std::string zip(kZipStart, sizeof kZipStart - 1);
    for (int i = 0; i < 2000; ++i)
        zip += static_cast<char>((i * 7919 + 13) & 0xFF);
    const struct {
        const char* name;
        std::string text;
    } cases[] = {
        {"drill.drl", "M48\nINCH,LZ\nT1C0.8\n%\nT1\nX1000Y2000\nX1500Y2000\nM30\n"},
        {"LICENSE", "Permission is hereby granted, free of charge, to any person obtaining a "
                    "copy\nof this software.\nIN NO EVENT SHALL THE AUTHORS BE LIABLE;\n"},
        {"archive.zip", zip},
        {"header-only.plt", "IN;SP1;PU;PD;PU;"},
    };
    HPGL_2_GCODE_PARAMS_STRUCT p = Defaults();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string file = Path(c.name), out = Path("out.ngc");
        std::ofstream(file, std::ios::binary) << c.text;
        HpglReport report;
        EXPECT_FALSE(ConvertHPGLtoGCode(file.c_str(), out.c_str(), &p, &report));
        EXPECT_NE(report.failure.find("not an HPGL plot"), std::string::npos) << report.failure;
        EXPECT_FALSE(std::filesystem::exists(out));
    }
    // A plot whose every point lies beyond any machine is refused at its
    // first point, not as a file of the wrong kind.
    const Result far = Convert("IN;IP0,0,1000000,1000000;SC0,0.000001,0,0.000001;PU5,5;PD7,7;");
    EXPECT_FALSE(far.ok);
    EXPECT_EQ(far.report.failure,
              "statement 4 'PU5,5' at byte offset 49: a point lies more than 2 m from the origin");
}

// A plot that takes the tool beyond a table's reach (2 m from the origin)
// is refused by its own line, statement and byte offset, not by the line of
// the program made from it; the whole of an arc or circle counts, not its
// ends alone. What lies within the reach converts and reads back.
TEST_F(HpglConvertTest, PlotsBeyondATablesReachAreRefusedWhereTheyStand) {
    struct Case {
        const char* name;
        const char* plot;
        int32_t line; // 0: the plot converts
        const char* failure;
    } cases[] = {
        {"circle", "IN;SP1;PU0,0;CI99999999;PU;", 1,
         "statement 4 'CI99999999' at byte offset 13: the circle runs more than 2 m from the "
         "origin"},
        {"circle's top", "IN;PU0,40000;CI41000;", 1,
         "statement 3 'CI41000' at byte offset 13: the circle runs more than 2 m"},
        {"circle within", "IN;PU0,0;CI79000;", 0, nullptr},
        {"point on a later line", "IN;\nPU0,0;\nPD79000,0,80100,0;", 3,
         "statement 3 'PD79000,0,80100,0' at byte offset 11: a point lies more than 2 m"},
        {"relative steps", "IN;PU0,0;PR40000,0,41000,0;", 1,
         "statement 3 'PR40000,0,41000,0' at byte offset 9: a point lies more than 2 m"},
        // From (76, -3) in about (76, 0): counter-clockwise the arc passes
        // X 79 in, clockwise X 73 in.
        {"arc's bulge", "IN;PU77216,-3048;PD;AA77216,0,180;", 1,
         "statement 4 'AA77216,0,180' at byte offset 20: the arc runs more than 2 m"},
        {"arc the other way", "IN;PU77216,-3048;PD;AA77216,0,-180;", 0, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Result r = Convert(c.plot);
        if (c.line == 0) {
            ASSERT_TRUE(r.ok) << r.report.failure;
            EXPECT_TRUE(ReadBack(r.program)) << r.program;
            continue;
        }
        EXPECT_FALSE(r.ok);
        EXPECT_EQ(r.report.failureLine, c.line);
        EXPECT_EQ(r.report.failure.rfind(c.failure, 0), 0u) << r.report.failure;
    }
}

TEST_F(HpglConvertTest, ArcNeedsCentreAndSweepOrTheWholeConversionFails) {
    const std::string plot = Path("bad-arc.plt");
    const std::string out = Path("bad-arc.ngc");
    std::ofstream(plot) << "IN;\nPU0,0;\nAA1,2;\nPD5,5;\n";
    HPGL_2_GCODE_PARAMS_STRUCT p = Defaults();
    HpglReport report;
    EXPECT_FALSE(ConvertHPGLtoGCode(plot.c_str(), out.c_str(), &p, &report));
    EXPECT_FALSE(std::filesystem::exists(out));
    EXPECT_EQ(report.failureLine, 3);
    EXPECT_NE(report.failure.find("AA"), std::string::npos);
    EXPECT_TRUE(HasDiagnostic(report, 3, "AA"));
}

TEST_F(HpglConvertTest, ArcBeforeAnyPositionIsSkippedAndTheConversionGoesOn) {
    const Result r = Convert("IN;\nAA0,0,90;\nPU0,0;PD1016,0;");
    ASSERT_TRUE(r.ok);
    EXPECT_EQ(r.program.find("G3"), std::string::npos);
    EXPECT_NE(r.program.find("G1 X1.00000000"), std::string::npos);
    EXPECT_TRUE(HasDiagnostic(r.report, 2, "AA"));
}

TEST_F(HpglConvertTest, SkippedStatementsNameTheirLines) {
    struct Case {
        const char* plot;
        int32_t line;
        const char* text;
    } cases[] = {
        {"IN;\nPU0,0;\nPD1,2,3;", 3, "odd number"},
        {"IN;PU0,0;\nPUx1,2;", 2, "PU"},
        {"IN;PU0,0;\nPW0.5,0.5;", 2, "pen number"},
        {"IN;PU0,0;\nPW1,500;", 2, "width"},
        {"IN;PU0,0;\nSP1,2;", 2, "SP"},
        {"IN;\nPU0,0;\nCI1,2,3,4,5;", 3, "four"},
        {"IN;PU0,0;\nPU1e5,0;", 2, "PU"},
        {"IN;PU0,0;\nLBno end", 2, "terminator"},
        {"IN;PU0,0;\nPU2000000000,0;", 2, "out of range"},
        // Lines that end in a CR alone (old Macintosh files), or in CR LF.
        {"IN;\rPU0,0;\rPD1,2,3;", 3, "odd number"},
        {"IN;\r\rPU0,0;\r\nLBno end", 4, "terminator"},
        {"IN;\r\nPU0,0;\r\nCO \"a\rb\";\rCI1,2,3,4,5;", 5, "four"},
    };
    for (const Case& c : cases) {
        const Result r = Convert(c.plot);
        EXPECT_TRUE(r.ok) << c.plot;
        EXPECT_TRUE(HasDiagnostic(r.report, c.line, c.text)) << c.plot;
        EXPECT_GT(r.report.ignored, 0) << c.plot;
    }
}

// A plot that ends inside a statement was cut short: the user is told, what
// came before is kept, and a list cut at a separator is not finished with a
// made-up number.
TEST_F(HpglConvertTest, PlotsCutShortAreToldAndKeepWhatWasRead) {
    struct Case {
        const char* name;
        const char* plot;
        int32_t line;
        meridal::HpglSeverity severity;
        const char* text;
        const char* drawn;  // a program line that must be there
        const char* absent; // one that must not, or null
    } cases[] = {
        {"cut after a comma", "IN;PU0,0;PD500,0;\nPD1016,", 2, meridal::HpglSeverity::Warning,
         "the plot ends inside the statement 'PD1016,': the file is cut short",
         "G1 X0.49212598 Y0.00000000", "X1.00000000"},
        {"cut after a sign", "IN;PU0,0;PD500,0;PD1016,-", 1, meridal::HpglSeverity::Warning,
         "statement 'PD1016,-'", "G1 X0.49212598", "X1.00000000"},
        {"no terminator after a whole statement", "IN;PU0,0;\n\nPD1016,0", 3,
         meridal::HpglSeverity::Note, "ends without a terminator after 'PD1016,0'",
         "G1 X1.00000000 Y0.00000000", nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Result r = Convert(c.plot);
        ASSERT_TRUE(r.ok) << r.report.failure;
        bool told = false;
        for (const auto& d : r.report.diagnostics)
            told = told || (d.line == c.line && d.severity == c.severity &&
                            d.text.find(c.text) != std::string::npos);
        EXPECT_TRUE(told);
        EXPECT_NE(r.program.find(c.drawn), std::string::npos) << r.program;
        if (c.absent) {
            EXPECT_EQ(r.program.find(c.absent), std::string::npos) << r.program;
        }
    }
    // A plot that ends with its terminator says nothing of the kind.
    const Result whole = Convert("IN;PU0,0;PD1016,0;");
    for (const auto& d : whole.report.diagnostics)
        EXPECT_EQ(d.text.find("terminator"), std::string::npos) << d.text;
}

TEST_F(HpglConvertTest, PenUpWithABadPointStillLifts) {
    const Result r = Convert("IN;PU0,0;PD;PU1,x;");
    ASSERT_TRUE(r.ok);
    const size_t plunge = r.program.find("G1 Z-0.3");
    ASSERT_NE(plunge, std::string::npos);
    EXPECT_NE(r.program.find("G0 Z0.15", plunge), std::string::npos);
}

TEST_F(HpglConvertTest, RequestValuesReachTheProgram) {
    HPGL_2_GCODE_PARAMS_STRUCT p = Defaults();
    p.SafeHeight = 0.25;
    p.Depth = -0.004;
    p.PlungeRate = 12.5;
    p.FeedRate = 12.5; // equal rates: the cut needs no F of its own
    p.SpindleSpeed = 12000;
    p.ScaleX = p.ScaleY = 1.0 / 1000;
    const Result r = Convert("IN;PW1,0.2;SP1;PU0,0;PD1000,0;", p);
    ASSERT_TRUE(r.ok);
    EXPECT_NE(r.program.find("S12000 ( 0.0079\"/0.200mm Insulate Stub End Mill SEM_15 "
                             "{Z-0.0040\"/-0.102mm} )"),
              std::string::npos);
    EXPECT_NE(r.program.find("G0 Z0.25000000"), std::string::npos);
    EXPECT_NE(r.program.find("G1 Z-0.00400000 F12.500\r\nN8 G1 X1.00000000 Y0.00000000\r\n"),
              std::string::npos)
        << r.program;
}

TEST_F(HpglConvertTest, UnreadableOrUnwritableFilesFail) {
    HPGL_2_GCODE_PARAMS_STRUCT p = Defaults();
    HpglReport report;
    EXPECT_FALSE(ConvertHPGLtoGCode(Path("none.plt").c_str(), Path("a.ngc").c_str(), &p, &report));
    EXPECT_FALSE(report.failure.empty());
    const std::string plot = Path("ok.plt");
    std::ofstream(plot) << "IN;PU0,0;PD5,5;";
    EXPECT_FALSE(ConvertHPGLtoGCode(plot.c_str(), Path("no/such/folder/a.ngc").c_str(), &p,
                                    &report));
    EXPECT_NE(report.failure.find("written"), std::string::npos);
}

// A long program goes to its file in pieces while it is made; it must come out
// as the in-memory text, and a plot refused after pieces were written must
// leave the old program and no stray file behind.
TEST_F(HpglConvertTest, LongProgramsAreStreamedWholeOrNotAtAll) {
    std::string plot = "IN;SP1;";
    for (int i = 0; i < 60000; ++i)
        plot += (i % 8 == 0 ? "PU" : "PD") + std::to_string((i * 7919) % 79000) + "," +
                std::to_string((int64_t{i} * 104729) % 79000) + ";";
    const HPGL_2_GCODE_PARAMS_STRUCT p = Defaults();
    const Result expected = Convert(plot);
    ASSERT_TRUE(expected.ok);
    ASSERT_GT(expected.program.size(), size_t{2} << 20);

    const std::string good = Path("long.plt"), out = Path("long.ngc");
    std::ofstream(good, std::ios::binary) << plot;
    HpglReport report;
    ASSERT_TRUE(ConvertHPGLtoGCode(good.c_str(), out.c_str(), &p, &report)) << report.failure;
    EXPECT_EQ(ReadAll(out), expected.program);
    EXPECT_EQ(report.gcodeLines, expected.report.gcodeLines);

    const std::string bad = Path("long-bad.plt");
    std::ofstream(bad, std::ios::binary) << plot << "\nAA1,2;";
    std::ofstream(out, std::ios::binary | std::ios::trunc) << "old program";
    EXPECT_FALSE(ConvertHPGLtoGCode(bad.c_str(), out.c_str(), &p, &report));
    EXPECT_NE(report.failure.find("AA"), std::string::npos);
    EXPECT_EQ(ReadAll(out), "old program");
    std::vector<std::string> names;
    for (const auto& e : std::filesystem::directory_iterator(dir_))
        names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"long-bad.plt", "long.ngc", "long.plt"}));

    EXPECT_FALSE(ConvertHPGLtoGCode(good.c_str(), Path("no/such/folder/a.ngc").c_str(), &p,
                                    &report));
    EXPECT_NE(report.failure.find("written"), std::string::npos);
}

// Damaged and hostile plots: each ends with false or a program, never a crash
// or a hang, and a program always reads back.
TEST_F(HpglConvertTest, DamagedPlotsFailOrConvertCleanly) {
    std::string manyPairs = "IN;PU0,0;PD";
    for (int i = 0; i < 100000; ++i)
        manyPairs += std::to_string(i % 1000) + "," + std::to_string(i % 700) + ",";
    manyPairs += "0,0;";
    std::string binary;
    for (int i = 0; i < 4096; ++i)
        binary += static_cast<char>((i * 7919) & 0xFF);
    const std::string digits400 = "IN;PU" + std::string(400, '9') + ",0;PD" + "0." +
                                  std::string(400, '1') + ",1;";
    const std::string nuls = std::string("IN;PU0,0;P\0D5,5;\0\0;PD1\0,2;", 27);
    struct Case {
        const char* name;
        std::string plot;
        bool ok;
    } cases[] = {
        {"empty", "", false},
        {"terminators only", ";;;\r\n\n", false},
        {"binary", binary, false},
        {"many pairs", manyPairs, true},
        {"400 digits", digits400, true},
        {"NUL bytes", nuls, true},
        {"giant sweep", "IN;PU10,0;AA0,0,100000000;", true},
        {"fraction of a degree", "IN;PU50000,0;AA0,0,0.0000001;", true},
        // Every point lies beyond any machine: refused at the first.
        {"huge scale ratio", "IN;IP0,0,1000000,1000000;SC0,0.000001,0,0.000001;PU5,5;PD7,7;", false},
        {"arc about its own start", "IN;PU5,5;PD;AA5,5,90;", true},
    };
    for (const Case& c : cases) {
        const Result r = Convert(c.plot);
        EXPECT_EQ(r.ok, c.ok) << c.name << ": " << r.report.failure;
        if (r.ok)
            EXPECT_TRUE(ReadBack(r.program)) << c.name;
        else
            EXPECT_FALSE(r.report.failure.empty()) << c.name;
        EXPECT_LE(r.report.diagnostics.size(), meridal::kHpglMaxDiagnostics) << c.name;
    }
}

TEST(HpglHelpers, CoordsAndStatementsSplitAsTheConverterReads) {
    double a = -1, b = -1, c = -1, d = -1;
    EXPECT_EQ(GetCoordsHPGL(" 1, 2 ", &a, &b, &c, &d), 2);
    EXPECT_EQ(a, 1);
    EXPECT_EQ(b, 2);
    EXPECT_EQ(GetCoordsHPGL("1,,3", &a, &b, &c, &d), 3);
    EXPECT_EQ(b, 0);
    EXPECT_EQ(GetCoordsHPGL("-1.5 +2", &a, &b, nullptr, nullptr), 2);
    EXPECT_EQ(a, -1.5);
    EXPECT_EQ(GetCoordsHPGL("1,2,3,4,5", &a, &b, &c, &d), 0);
    EXPECT_EQ(GetCoordsHPGL("1.2.3", &a, &b, &c, &d), 0);
    EXPECT_EQ(GetCoordsHPGL("1-2", &a, &b, &c, &d), 0);
    EXPECT_EQ(GetCoordsHPGL("", &a, &b, &c, &d), 0);

    char text[] = "IN;;\r\nPU0,0";
    const int32_t next = GetLineHPGL(text);
    EXPECT_STREQ(text, "IN");
    EXPECT_STREQ(text + next, "PU0,0");
    EXPECT_EQ(GetLineHPGL(text + next), 0);

    double sx = 1, sy = 1;
    EXPECT_TRUE(InitScaleHPGL(0, 0, 2000, 1000, 0, 1000, 0, 1000, &sx, &sy));
    EXPECT_EQ(sx, 2);
    EXPECT_EQ(sy, 1);
    EXPECT_FALSE(InitScaleHPGL(0, 0, 2000, 1000, 1000, 0, 0, 1000, &sx, &sy));
    EXPECT_FALSE(InitScaleHPGL(-1e20, 0, 2000, 1000, 0, 1000, 0, 1000, &sx, &sy));
    EXPECT_EQ(sx, 2);
}

} // namespace

namespace {

// Coordinates are written by a fast path of their own: the text must be the
// one printf's "%.8f" gives, over many values, ties of rounding included.
TEST(HpglNumbers, CoordinatesReadAsPrintfWritesThem) {
    HPGL_2_GCODE_PARAMS_STRUCT p;
    p.ScaleX = p.ScaleY = 1.0 / 1016;
    std::string plot = "IN;PU";
    std::vector<double> xs;
    uint64_t seed = 12345;
    for (int i = 0; i < 20000; ++i) {
        seed = seed * 6364136223846793005ULL + 1442695040888963407ULL;
        // Within a table's reach: 79,000 units are 77.8 in.
        const int64_t k = static_cast<int64_t>(seed >> 33) % 158001 - 79000;
        // Every fourth value is a tie at the ninth decimal: 0.000000005 steps.
        const double v = i % 4 == 0 ? static_cast<double>(k) * 0.000000005 * 1016 : k;
        plot += (i ? "," : "") + std::to_string(v) + ",0";
        xs.push_back(std::stod(std::to_string(v)));
    }
    plot += ";";
    std::string program;
    ASSERT_TRUE(meridal::ConvertHPGLText(plot, p, program, nullptr));
    std::istringstream in(program);
    std::string line;
    size_t i = 0;
    while (std::getline(in, line) && i < xs.size()) {
        const size_t at = line.find(" G0 X");
        if (at == std::string::npos)
            continue;
        char want[64];
        double x = xs[i++] * p.ScaleX;
        if (std::fabs(x) < 5e-9)
            x = 0;
        std::snprintf(want, sizeof want, "%.8f", x);
        const std::string got = line.substr(at + 5, line.find(' ', at + 5) - at - 5);
        ASSERT_EQ(got, want) << "value " << i;
    }
    EXPECT_EQ(i, xs.size());
}

// The fast path decides a rounding by itself only clear of a tie by more than
// the error of its product: values a hair from a tie, on either side and at
// every size, must still read as printf writes them. Coordinates lie within
// a table's reach; larger values (an arc's radius, the request's heights)
// take the same path.
TEST(HpglNumbers, CoordinatesBesideATieReadAsPrintfWritesThem) {
    HPGL_2_GCODE_PARAMS_STRUCT p;
    p.ScaleX = p.ScaleY = 1.0;
    char text[64];
    for (const double whole : {12345.0, 99999.0}) {
        for (int k = 0; k < 200; ++k) {
            for (const double hair : {1e-2, 1e-4, 1e-6, -1e-6, -1e-4, -1e-2}) {
                const double v = whole + (k * 4999 % 100000000 + 0.5 + hair) * 1e-8;
                std::snprintf(text, sizeof text, "%.15f", v);
                p.SafeHeight = std::strtod(text, nullptr);
                std::string program;
                ASSERT_TRUE(meridal::ConvertHPGLText("IN;PU0,0;", p, program, nullptr));
                char want[64];
                std::snprintf(want, sizeof want, " G0 Z%.8f\r\n", p.SafeHeight);
                ASSERT_NE(program.find(want), std::string::npos) << text << "\n" << program;
            }
        }
    }
    p.SafeHeight = 0.15;
    std::string plot = "IN;PU";
    std::vector<double> xs;
    for (const double whole : {1.0, 37.0, 78.0}) {
        for (int k = 0; k < 200; ++k) {
            for (const double hair : {1e-2, 1e-4, 1e-6, -1e-6, -1e-4, -1e-2}) {
                const double v = whole + (k * 4999 % 100000000 + 0.5 + hair) * 1e-8;
                std::snprintf(text, sizeof text, "%.15f", v);
                plot += (xs.empty() ? "" : ",") + std::string(text) + ",0";
                xs.push_back(std::strtod(text, nullptr));
            }
        }
    }
    plot += ";";
    std::string program;
    ASSERT_TRUE(meridal::ConvertHPGLText(plot, p, program, nullptr));
    std::istringstream in(program);
    std::string line;
    size_t i = 0;
    while (std::getline(in, line) && i < xs.size()) {
        const size_t at = line.find(" G0 X");
        if (at == std::string::npos)
            continue;
        char want[64];
        std::snprintf(want, sizeof want, "%.8f", xs[i++]);
        const std::string got = line.substr(at + 5, line.find(' ', at + 5) - at - 5);
        ASSERT_EQ(got, want) << "value " << i << " " << xs[i - 1];
    }
    EXPECT_EQ(i, xs.size());
}

} // namespace

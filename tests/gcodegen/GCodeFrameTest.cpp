// Line assembly, word formats, modal memory, units, transform and the frame
// of a program.
#include <functional>

#include "tests/gcodegen/GCodeTestUtil.h"

namespace meridal::test {
namespace {

// Drives the line writer through moves, program start and end, tool changes, number formatting and
// saved settings, and compares the exact text it leaves in the output buffer. The tests set the
// global options and the remembered position directly, make one or more calls and read the buffer
// back as lines. Line number and modal memory live on between calls, so the order of calls within
// a test decides which words and numbers appear. Emptying the buffer removes text only and does
// not restart the numbering.
class FrameTest : public GCodeTest {};

TEST_F(FrameTest, FrameAndWords) {
    struct Case {
        const char* name;
        std::function<void(FrameTest&)> setup;
        std::function<void(FrameTest&, CNCVector&)> run;
        std::vector<std::string> expected; // the lines after the setup
    };
    const std::vector<Case> cases = {
        {"two equal feed moves write one line", nullptr,
         [](FrameTest&, CNCVector& l) {
             // Layer pixels become inches at 1000 per inch, and the top side counts y from the
             // 4-inch desk height: 4 - 1000 / 1000 = 3. The second call changes no word and so
             // adds no line.
             l.GCode_MoveTo_Slow(1000, 1000, -0.01, 15);
             l.GCode_MoveTo_Slow(1000, 1000, -0.01, 15);
         },
         {"N1 G1 X1.00000 Y3.00000 Z-0.01000 F15.0"}},
        {"first move after start writes every given coordinate", nullptr,
         [](FrameTest&, CNCVector& l) {
             cnc_X = 0;
             cnc_Y = 0;
             cnc_Z = 0;
             // Starting a program forgets the position. Without that, the zeros set above would
             // equal the target and the move would lose its coordinates.
             GCode_Start_Program();
             // Drops the text of the start, but its G90 and G20 lines have used N1 and N2, so the
             // move gets N3.
             FreeOutputBuffer();
             l.GCode_MoveTo_Fast(0, 0, 0);
         },
         {"N3 G0 X0.00000 Y4.00000 Z0.00000"}},
        {"a rapid with no x and y writes only Z", nullptr,
         [](FrameTest&, CNCVector& l) { l.GCode_MoveTo_Fast(kGCodeNoValue, kGCodeNoValue, 0.15); },
         {"N1 G0 Z0.15000"}},
        {"millimetre feed", [](FrameTest&) { fGCodeUnits = 1; },
         [](FrameTest&, CNCVector& l) { l.GCode_MoveTo_Slow(kGCodeNoValue, kGCodeNoValue, -0.01, 15); },
         {"N1 G1 Z-0.25400 F381.0"}},
        {"short feed keeps its width", nullptr,
         [](FrameTest&, CNCVector& l) { l.GCode_MoveTo_Slow(kGCodeNoValue, kGCodeNoValue, kGCodeNoValue, 7.5); },
         {"N1 G1 F 7.5"}},
        {"top side y 0 is the desk height minus the offsets", nullptr,
         [](FrameTest&, CNCVector& l) {
             // The three offsets add up to 350 pixels, which gives 4 - 0.35 = 3.65.
             l.GCodeOffsetY = 100;
             l.DIS.ObjectY = 200;
             Gcode_LS_offset_Y = 50;
             l.GCode_MoveTo_Fast(0, 0, kGCodeNoValue);
         },
         {"N1 G0 X0.00000 Y3.65000"}},
        {"bottom side y 0 is the offsets plus the bottom base", nullptr,
         [](FrameTest&, CNCVector& l) {
             // The expected -1.25 lies 250 pixels above the base of -1.5, not the 350 that the
             // three offsets add up to, so the top side's sum does not carry over to this side.
             l.GCodeMirror = 1;
             l.GCodeMirrorY = -1.5;
             l.GCodeOffsetY = 100;
             l.DIS.ObjectY = 200;
             Gcode_LS_offset_Y = 50;
             l.GCode_MoveTo_Fast(0, 0, kGCodeNoValue);
         },
         {"N1 G0 X0.00000 Y-1.25000"}},
        {"x offsets and the export shift add up", nullptr,
         [](FrameTest&, CNCVector& l) {
             // 470 + 10 + 20 + 1000 = 1500 pixels, or 1.5 inches.
             l.GCodeOffsetX = 10;
             l.DIS.ObjectX = 20;
             Gcode_LS_offset_X = 1000;
             l.GCode_MoveTo_Fast(470, kGCodeNoValue, kGCodeNoValue);
         },
         {"N1 G0 X1.50000"}},
        // Tool-path points are stored with the layer's own offset in them.
        {"the layer offset is not added a second time", nullptr,
         [](FrameTest&, CNCVector& l) {
             // Counting these again would give X0.52 and Y2.97.
             l.OffsetX = 20;
             l.OffsetY = 30;
             l.GCode_MoveTo_Fast(500, 1000, kGCodeNoValue);
         },
         {"N1 G0 X0.50000 Y3.00000"}},
        {"modal off writes the word every time",
         [](FrameTest&) { fModal_X = fModal_G = false; },
         [](FrameTest&, CNCVector& l) {
             l.GCode_MoveTo_Fast(1000, kGCodeNoValue, kGCodeNoValue);
             l.GCode_MoveTo_Fast(1000, kGCodeNoValue, kGCodeNoValue);
         },
         {"N1 G0 X1.00000", "N2 G0 X1.00000"}},
        {"line numbers off", [](FrameTest&) { fInclude_N = false; },
         [](FrameTest&, CNCVector& l) { l.GCode_MoveTo_Fast(kGCodeNoValue, kGCodeNoValue, 0.1); },
         {"G0 Z0.10000"}},
        {"a coordinate that rounds to zero has no sign", nullptr,
         [](FrameTest&, CNCVector& l) { l.GCode_MoveTo_Fast(-0.000001, kGCodeNoValue, -0.000001); },
         {"N1 G0 X0.00000 Z0.00000"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Settings, buffer and layer are renewed for each case, since remembered coordinates and
        // line numbers from the case before would change which words are written.
        ResetGCodeSettings();
        FreeOutputBuffer();
        auto layer = MakeLayer();
        if (c.setup)
            c.setup(*this);
        c.run(*this, *layer);
        EXPECT_EQ(Lines(), c.expected);
    }
}

TEST_F(FrameTest, StartWithNumberedLinesAndHeader) {
    cnc_LineNumberStep = 10;
    // The blank middle line is dropped, and the 300 characters of the last one are cut to 253.
    // Header lines and comments get no line number, so N10 goes to G90.
    WriteDataFile("HEADER.GC", "(user header)\n   \n" + std::string(300, 'G') + "   \r\n");
    GCode_Start_Program();
    const std::vector<std::string> expected = {
        "( Meridal v1.0.0  Last Release: Jan 2 2024)", "(user header)", std::string(253, 'G'),
        "N10 G90", "N20 G20", "( **BEGIN** )"};
    EXPECT_EQ(Lines(), expected);
    // With G and X forgotten, the first move of the program has to write them again.
    EXPECT_EQ(cnc_G, -1);
    EXPECT_EQ(cnc_X, kGCodeNoValue);
}

TEST_F(FrameTest, HeaderLineOf300CharactersIsCutAndTrimmed) {
    // The cut falls inside trailing blanks, which then go too.
    WriteDataFile("HEADER.GC", std::string(250, 'X') + std::string(50, ' ') + "tail\n");
    GCode_Start_Program();
    EXPECT_EQ(Lines()[1], std::string(250, 'X'));
}

TEST_F(FrameTest, StartInMillimetres) {
    fGCodeUnits = 1;
    GCode_Start_Program();
    const auto lines = Lines();
    // Stops the test here if the count is wrong, because the next check indexes into the list.
    ASSERT_EQ(lines.size(), 4u);
    EXPECT_EQ(lines[2], "N2 G21");
}

// A footer with nothing but blanks counts as no footer, so M09, M05 and M02 are written. The last
// Z of -0.01 is below the rapid height of 0.15, which puts a retract first, numbered 41 after the
// 40 set here.
TEST_F(FrameTest, FooterOfBlankLinesGivesDefaults) {
    WriteDataFile("FOOTER.GC", "\n   \r\n\t\n");
    cnc_LineNumber = 40;
    cnc_Z = -0.01;
    GCode_End_Program();
    const std::vector<std::string> expected = {"N41 G00 Z0.15000 ", "( **END** )", "N42 M09",
                                               "N43 M05", "N44 M02"};
    EXPECT_EQ(Lines(), expected);
}

TEST_F(FrameTest, FooterLinesAreNumberedAndLfOnlyFilesRead) {
    // A footer with content replaces the default ending entirely: no M09 or M02 appears.
    WriteDataFile("FOOTER.GC", "M05\nM30\n");
    cnc_Z = 0.2; // above the rapid height: no retract
    GCode_End_Program();
    const std::vector<std::string> expected = {"( **END** )", "N1 M05", "N2 M30"};
    EXPECT_EQ(Lines(), expected);
}

TEST_F(FrameTest, MissingOrUnreadableUserFilesGiveDefaults) {
    // A folder where the file should be cannot be read as one.
    mkdir((box.Program() + "/HEADER.GC").c_str(), 0755);
    GCode_Start_Program();
    EXPECT_EQ(Lines().size(), 4u);
    FreeOutputBuffer();
    GCode_End_Program();
    // Numbering goes on from the two numbered lines of the start. The retract appears although no
    // move was made, because an unknown Z counts as needing one.
    const std::vector<std::string> expected = {"N3 G00 Z0.15000 ", "( **END** )", "N4 M09",
                                               "N5 M05", "N6 M02"};
    EXPECT_EQ(Lines(), expected);
}

TEST_F(FrameTest, EndRetractOnlyAboveLastZ) {
    struct Case {
        // Picks the entry of cnc_RapidHeight; both -1 and 7 fall back to entry 0.
        int mode;
        double lastZ;
        bool retract;
        const char* line;
    } cases[] = {
        {0, 0.15, false, nullptr},        // equal: not above
        {0, 0.1, true, "N1 G00 Z0.15000 "},
        {-1, kGCodeNoValue, true, "N1 G00 Z0.15000 "}, // right after a layer reset
        {7, 0.0, true, "N1 G00 Z0.15000 "},            // unknown mode reads entry 0
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mode);
        FreeOutputBuffer();
        cnc_LineNumber = 0;
        Current_Gcode_Mode = c.mode;
        cnc_Z = c.lastZ;
        GCode_End_Program();
        // Without a retract the closing comment is the very first line, so the first line alone
        // tells the two apart.
        EXPECT_EQ(Lines()[0] != "( **END** )", c.retract);
        if (c.line) {
            EXPECT_EQ(Lines()[0], c.line);
        }
    }
    // Millimetres and the mode's own height.
    FreeOutputBuffer();
    cnc_LineNumber = 0;
    fGCodeUnits = 1;
    Current_Gcode_Mode = 2;
    // 0.5 inch times 25.4 gives the 12.70000 expected below.
    cnc_RapidHeight[2] = 0.5;
    cnc_Z = -0.1;
    GCode_End_Program();
    EXPECT_EQ(Lines()[0], "N1 G00 Z12.70000 ");
}

// The width is a minimum: 7.5 is padded to four characters, while 60000 keeps all five. A negative
// value that rounds to zero loses its sign, but -0.000001 at six places keeps it.
TEST_F(FrameTest, NumberFormats) {
    struct Case {
        double v;
        int precision, width;
        const char* text;
    } cases[] = {
        {7.5, 1, 4, " 7.5"},       {500, 0, 4, " 500"},       {60000, 0, 4, "60000"},
        {381.0, 1, 4, "381.0"},    {-0.0, 6, 0, "0.000000"},  {-0.0000004, 6, 0, "0.000000"},
        {-0.000001, 6, 0, "-0.000001"}, {1.234565, 5, 0, "1.23456"}, {0.0625, 4, 5, "0.0625"},
        {1e20, 1, 0, "100000000000000000000.0"},
    };
    for (const Case& c : cases) {
        // Fixed notation writes out every digit before the point, and the largest double has 309
        // of them.
        char buf[360];
        const int n = FormatFixed(buf, c.v, c.precision, c.width);
        EXPECT_EQ(std::string(buf, n), c.text) << c.v;
    }
}

TEST_F(FrameTest, ArcWordsRoundHalfAwayFromZeroOnTheResolutionGrid) {
    struct Case {
        double inches;
        const char* word;
    } cases[] = {{0.0000049, "I0.000000"}, {0.000005, "I0.000010"}, {-0.000005, "I-0.000010"},
                 {-0.0000049, "I0.000000"}, {0.1234567, "I0.123460"}};
    for (const Case& c : cases) {
        GCodeText t;
        // The grid step is 0.00001 inch: 0.000005 is half a step and goes up to one, 0.0000049
        // falls to zero, and 0.1234567 is 12345.67 steps, which becomes 12346.
        t.AddWord('I', RoundArcWord(c.inches), 6);
        EXPECT_EQ(t.Str(), std::string(c.word) + " ") << c.inches;
    }
}

// A closing parenthesis would end the comment early and let the machine read the rest as commands,
// so parentheses become braces and control characters become blanks. The text is changed in place
// at the same length, and the same pointer comes back, also for null.
TEST_F(FrameTest, FilterGcodeCommentMakesTextSafeInsideAComment) {
    char text[] = "a) G0 Z-1 (b.gbr\r\nM30\x7f";
    EXPECT_EQ(FilterGcodeComment(text), text);
    EXPECT_STREQ(text, "a} G0 Z-1 {b.gbr  M30 ");
    EXPECT_EQ(FilterGcodeComment(nullptr), nullptr);
}

// The prefix ends up with exactly one blank after it and keeps its leading ones. The suffix gets
// exactly one blank before it and none after. This keeps them apart from the tool word between
// them, while an empty text stays empty and adds no stray blank.
TEST_F(FrameTest, ToolChangeTextsArePreprocessed) {
    struct Case {
        const char* in;
        const char* prefix; // after PreprocessToolChangePrefixM05
        const char* suffix; // after PreprocessToolChangeSuffixM06
    } cases[] = {{"M06", "M06 ", " M06"}, {" M06", " M06 ", " M06"}, {"", "", ""},
                 {"  M05  ", "  M05 ", " M05"}};
    for (const Case& c : cases) {
        std::strcpy(szToolChangePrefixM05, c.in);
        std::strcpy(szToolChangeSuffixM06, c.in);
        PreprocessToolChangePrefixM05();
        PreprocessToolChangeSuffixM06();
        EXPECT_STREQ(szToolChangePrefixM05, c.prefix) << c.in;
        EXPECT_STREQ(szToolChangeSuffixM06, c.suffix) << c.in;
    }
}

TEST_F(FrameTest, StandAloneToolChange) {
    // Added to the tool number in the output only: tool 3 is written as T103 but remembered as 3.
    tool_id_zero = 100;
    GCode_Tool_Change(3, 24000, 0);
    GCode_Tool_Change(3, 12000, 0); // same tool: only the speed is remembered
    const std::vector<std::string> expected = {"N1 M05 T103 M06 S24000", "N2 M03"};
    EXPECT_EQ(Lines(), expected);
    EXPECT_EQ(cnc_T, 3);
    EXPECT_EQ(cnc_S, 12000.0);
    // A tool change forgets the G word, so the next move writes it again.
    EXPECT_EQ(cnc_G, -1);
    // With this text empty no M03 line follows, and the tool line is the last one.
    szToolChangeSuffixM03[0] = 0;
    GCode_Tool_Change(4, 500, 0);
    EXPECT_EQ(Lines().back(), "N4 M05 T104 M06 S500");
}

TEST_F(FrameTest, SettingsSectionRoundTrip) {
    fModal_X = false;
    fInclude_N = false;
    cnc_LineNumberStep = 5;
    fQUENBY = true;
    SaveGCodeSettings();
    // Puts the built-in values back before reading. Without this step the checks would pass even
    // if nothing had been read.
    ResetGCodeSettings();
    ReadGCodeSettings();
    EXPECT_FALSE(fModal_X);
    EXPECT_TRUE(fModal_Y);
    EXPECT_FALSE(fInclude_N);
    EXPECT_EQ(cnc_LineNumberStep, 5);
    EXPECT_TRUE(fQUENBY);
}

// A settings file without the section keeps what the program holds, so a
// second read never puts back the built-in switches.
TEST_F(FrameTest, MissingKeysKeepTheCurrentOptions) {
    // All three differ from the built-in values, so a read that fell back to those would show up.
    fModal_Z = false;
    fInclude_N = false;
    cnc_LineNumberStep = 10;
    ReadGCodeSettings();
    EXPECT_FALSE(fModal_Z);
    EXPECT_FALSE(fInclude_N);
    EXPECT_EQ(cnc_LineNumberStep, 10);
}

} // namespace
} // namespace meridal::test

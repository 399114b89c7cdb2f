// Reading a line into a block: words, numbers, limits, files and the public
// interface's texts.

#include <bit>
#include <charconv>
#include <clocale>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "GermanLocale.h"
#include "InterpCases.h"

namespace meridal::test {
namespace {

// Feeds single lines, number texts and small files to the interpreter and checks the status, the
// parsed block and the canonical calls. Table cases go through RunLineCase; the other tests call
// the global interp directly and look into the shared Interp::_setup. They need an InterpHarness
// alive, as a local or as the fixture's member, because it resets that state before and after.
// read only parses into block1, while execute with a line also runs it.
class InterpRead : public ::testing::TestWithParam<LineCase> {};

// A decimal comma in the process's locale must change nothing: every case runs
// in "C" and, where the system has it, in German.
TEST_P(InterpRead, Case) {
    InCAndGerman([] { RunLineCase(GetParam()); });
}

// With its two brackets this makes 254 characters, the longest line accepted; one more x gives
// 255.
const std::string k252(252, 'x');

// A code must lie close to an integer: M3.00005 counts as M3, M3.0002 is refused. The length limit
// of 2000 mm is 2000 / 25.4 = 78.7402 inches, so Z-78.74 passes and Z-78.75 does not. Units on the
// same line already count: G20 G1 X100 means 2540 mm and is refused despite the G21 before it. Arc
// centre words are exempt, as J-3000 shows. G81 wins over G80 in either order, and 810 is G81
// times ten.
INSTANTIATE_TEST_SUITE_P(
    Lines, InterpRead,
    ::testing::Values(
        LineCase{"XTwice", {"F10"}, {"G1 X1 X2"}, NCE_MULTIPLE_X_WORDS_ON_ONE_LINE, ""},
        LineCase{"ETwice", {}, {"G1 E1 E2"}, NCE_MULTIPLE_X_WORDS_ON_ONE_LINE, ""},
        LineCase{"UTwice", {}, {"U1 U2"}, NCE_MULTIPLE_X_WORDS_ON_ONE_LINE, ""},
        LineCase{
            "TwoMotionCodes", {}, {"G0 G1 X1"}, NCE_TWO_G_CODES_USED_FROM_SAME_MODAL_GROUP, ""},
        LineCase{"G1Point05", {}, {"G1.05"}, NCE_G_CODE_OUT_OF_RANGE, ""},
        LineCase{"GNegative", {}, {"G-1"}, NCE_NEGATIVE_G_CODE_USED, ""},
        LineCase{"G1000", {}, {"G1000"}, NCE_G_CODE_OUT_OF_RANGE, ""},
        LineCase{"G5Unknown", {}, {"G5"}, NCE_UNKNOWN_G_CODE_USED, ""},
        LineCase{"M200", {}, {"M200"}, NCE_M_CODE_GREATER_THAN_199, ""},
        LineCase{"MNegative", {}, {"M-1"}, NCE_NEGATIVE_M_CODE_USED, ""},
        LineCase{"M50Unknown", {}, {"M50"}, NCE_UNKNOWN_M_CODE_USED, ""},
        LineCase{"M3NearInteger", {}, {"M3.00005"}, INTERP_OK, "START_SPINDLE_CLOCKWISE()\n"},
        LineCase{"M3NotInteger", {}, {"M3.0002"}, NCE_NON_INTEGER_VALUE_FOR_INTEGER, ""},
        LineCase{"TwoSpindleCodes", {}, {"M3 M4"}, NCE_TWO_M_CODES_USED_FROM_SAME_MODAL_GROUP, ""},
        LineCase{"TNotInteger", {}, {"T1.5"}, NCE_NON_INTEGER_VALUE_FOR_INTEGER, ""},
        LineCase{"D129", {}, {"G41 D129"}, NCE_TOOL_RADIUS_INDEX_TOO_BIG, ""},
        LineCase{"DNegative", {}, {"G41 D-1"}, NCE_NEGATIVE_D_WORD_TOOL_RADIUS_INDEX_USED, ""},
        LineCase{
            "HNegative", {}, {"G43 H-1"}, NCE_NEGATIVE_H_WORD_TOOL_LENGTH_OFFSET_INDEX_USED, ""},
        LineCase{"H129", {}, {"G43 H129"}, NCE_TOOL_LENGTH_OFFSET_INDEX_TOO_BIG, ""},
        LineCase{"FNegative", {}, {"F-1"}, NCE_NEGATIVE_F_WORD_USED, ""},
        LineCase{"SNegative", {}, {"S-1"}, NCE_NEGATIVE_SPINDLE_SPEED_USED, ""},
        LineCase{"TNegative", {}, {"T-1"}, NCE_NEGATIVE_TOOL_ID_USED, ""},
        LineCase{"LNegative", {}, {"G81 X0 Z-1 R1 L-1"}, NCE_NEGATIVE_L_WORD_USED, ""},
        LineCase{"FTwice", {}, {"F1 F2"}, NCE_MULTIPLE_F_WORDS_ON_ONE_LINE, ""},
        LineCase{"BadCharacter", {}, {"G1 X1 !"}, NCE_BAD_CHARACTER_USED, ""},
        LineCase{"ByteAbove127", {}, {"X1 \xc3\xa4"}, NCE_BAD_CHARACTER_USED, ""},
        LineCase{"NWithoutDigits", {}, {"NX1"}, NCE_BAD_FORMAT_UNSIGNED_INTEGER, ""},
        LineCase{"NumberBadStart", {}, {"X*"}, NCE_BAD_NUMBER_FORMAT, ""},
        LineCase{
            "NumberNoDigits", {}, {"X-."}, NCE_NO_DIGITS_FOUND_WHERE_REAL_NUMBER_SHOULD_BE, ""},
        LineCase{"ValueAtEnd", {}, {"G1 X"}, NCE_NO_CHARACTERS_FOUND_IN_READING_REAL_VALUE, ""},
        LineCase{"NumberForms",
                 {"G21 F100"},
                 {"G1 X+1.5 Y-.25 Z7."},
                 INTERP_OK,
                 "STRAIGHT_FEED(1.5000, -0.2500, 7.0000)\n"},
        LineCase{"LongNumber",
                 {"G21"},
                 {"G0 X0." + std::string(240, '0') + "1"},
                 INTERP_OK,
                 "STRAIGHT_TRAVERSE(0.0000, 0.0000, 0.0000)\n"},
        LineCase{"LineNumberAndCase",
                 {"G21 F100"},
                 {"n20 g1 x2 (Keep Case)"},
                 INTERP_OK,
                 "COMMENT(Keep Case)\nSTRAIGHT_FEED(2.0000, 0.0000, 0.0000)\n"},
        // Axis words: at most 2 m in the units of the line.
        LineCase{"LengthsAtTheLimit",
                 {"G21 F100"},
                 {"G1 X2000 Y-2000 Z2000"},
                 INTERP_OK,
                 "STRAIGHT_FEED(2000.0000, -2000.0000, 2000.0000)\n"},
        LineCase{
            "LengthPastTheLimit", {"G21 F100"}, {"G1 Y-2000.001"}, NCE_LENGTH_BEYOND_MACHINE, ""},
        LineCase{"TwentyDigits",
                 {"G21"},
                 {"G1F100X100000000000000000000Y1"},
                 NCE_LENGTH_BEYOND_MACHINE,
                 ""},
        LineCase{"InchesAtTheLimit", {"G20 F10"}, {"G1 Z-78.74"}, INTERP_OK, nullptr},
        LineCase{"InchesPastTheLimit", {"G20 F10"}, {"G1 Z-78.75"}, NCE_LENGTH_BEYOND_MACHINE, ""},
        LineCase{"UnitsOfTheLine", {"G21 F100"}, {"G20 G1 X100"}, NCE_LENGTH_BEYOND_MACHINE, ""},
        // A nearly straight arc: its centre lies far off the table, its path on it.
        LineCase{"FarArcCentre", {"G21 F100"}, {"G2 X1 I0.5 J-3000"}, INTERP_OK, nullptr},
        LineCase{
            "FromAParameter", {"G21 F100", "#1=3000"}, {"G1 X#1"}, NCE_LENGTH_BEYOND_MACHINE, ""},
        LineCase{"Line254", {}, {"(" + k252 + ")"}, INTERP_OK, nullptr},
        LineCase{"Line255", {}, {"(" + k252 + "x)"}, NCE_COMMAND_TOO_LONG, ""},
        LineCase{"BlockDelete", {"F10"}, {"/G1 X1"}, INTERP_EXECUTE_FINISH, ""},
        LineCase{"EmptyLine", {}, {""}, INTERP_OK, ""},
        LineCase{"BlanksOnly", {}, {" \t "}, INTERP_OK, ""},
        LineCase{"NestedComment", {}, {"(a(b))"}, NCE_NESTED_COMMENT_FOUND, ""},
        LineCase{"UnclosedComment", {}, {"G0 X1 (abc"}, NCE_UNCLOSED_COMMENT_FOUND, ""},
        LineCase{"NewlineInside", {}, {"G0\nX1"}, NCE_NULL_MISSING_AFTER_NEWLINE, ""},
        LineCase{"CarriageReturnIsBlank",
                 {"G21"},
                 {"G0 X1\r"},
                 INTERP_OK,
                 "STRAIGHT_TRAVERSE(1.0000, 0.0000, 0.0000)\n"},
        LineCase{"CommentKeeps8Bit", {}, {"(Fr\xc3\xa4se)"}, INTERP_OK, "COMMENT(Fr\xc3\xa4se)\n"},
        LineCase{"ErrorThenValidLine",
                 {"G21 F100"},
                 {"G1 X1 X2"},
                 NCE_MULTIPLE_X_WORDS_ON_ONE_LINE,
                 "",
                 [](setup_struct& s) {
                     // The error of the refused line must not stick: the next good line runs
                     // normally.
                     EXPECT_EQ(interp.execute("G1 X3"), INTERP_OK);
                     EXPECT_EQ(s.current_x, 3.0);
                 }},
        LineCase{"G81G80KeepsG81",
                 {},
                 {"G81 G80 X1 Y1 Z-1 R1"},
                 INTERP_OK,
                 nullptr,
                 [](setup_struct& s) { EXPECT_EQ(s.block1.g_modes[1], 810); }},
        LineCase{"G80G81GivesG81",
                 {},
                 {"G80 G81 X1 Y1 Z-1 R1"},
                 INTERP_OK,
                 nullptr,
                 [](setup_struct& s) { EXPECT_EQ(s.block1.g_modes[1], 810); }},
        LineCase{"ActiveCodes",
                 {},
                 {"N7 G21 G91 G93 G19 M4 M8 F2 S300"},
                 INTERP_OK,
                 nullptr,
                 [](setup_struct& s) {
                     int g[12];
                     int m[7];
                     double settings[3];
                     interp.active_g_codes(g);
                     interp.active_m_codes(m);
                     interp.active_settings(settings);
                     // G codes are reported times ten, G19 as 190, while M codes are reported
                     // unchanged, M4 as 4.
                     EXPECT_EQ(g[3], 190);
                     EXPECT_EQ(g[5], 210);
                     EXPECT_EQ(g[6], 910);
                     EXPECT_EQ(g[7], 930);
                     EXPECT_EQ(m[2], 4);
                     // M8 fills place 5; place 4 has no code in force and reads -1.
                     EXPECT_EQ(m[4], -1);
                     EXPECT_EQ(m[5], 8);
                     EXPECT_EQ(settings[2], 300.0);
                     EXPECT_EQ(s.speed, 300.0);
                 }}),
    CaseName);

// Checks the texts a caller can ask for after a failure. Codes and stack places that have no text,
// such as 2, 217 and place 20, give an empty string. The failing execute must come before
// stack_name and line_text, which report on that line.
TEST(InterpText, ErrorTextStackAndNames) {
    InterpHarness h;
    char text[32];
    interp.error_text(13, text, sizeof text);
    EXPECT_STREQ(text, "Error G445");
    interp.error_text(2, text, sizeof text);
    EXPECT_STREQ(text, "");
    interp.error_text(217, text, sizeof text);
    EXPECT_STREQ(text, "");
    // A size of 6 leaves room for five characters and the closing zero, so the text is cut.
    interp.error_text(216, text, 6);
    EXPECT_STREQ(text, "Error");
    EXPECT_EQ(interp.execute("G1 X1 X2"), NCE_MULTIPLE_X_WORDS_ON_ONE_LINE);
    interp.stack_name(0, text, sizeof text);
    EXPECT_STREQ(text, "g_func");
    interp.stack_name(20, text, sizeof text);
    EXPECT_STREQ(text, "");
    interp.line_text(text, sizeof text);
    EXPECT_STREQ(text, "G1 X1 X2");
    EXPECT_STREQ(InterpStatusName(NCE_ZERO_RADIUS_ARC), "NCE_ZERO_RADIUS_ARC");
    EXPECT_TRUE(IsInterpBugStatus(NCE_BUG_UNKNOWN_MOTION_CODE));
    EXPECT_FALSE(IsInterpBugStatus(NCE_ZERO_RADIUS_ARC));
    EXPECT_EQ(InterpErrorCause(NCE_ZERO_RADIUS_ARC).toStdString(), "IJK arc with zero radius");
}

// Every number a word can hold reads as the general decimal conversion reads
// it, bit for bit: the short texts programs are made of, which take a faster
// path, and the long or odd ones, which do not.
TEST(InterpNumbers, ReadAsTheGeneralConversionReadsThem) {
    // Several texts sit where rounding is hard. 9007199254740993 is 2^53 + 1, which a double
    // cannot hold, and rounds to 2^53. 18446744073709551617 is 2^64 + 1 and overflows 64 bits.
    // 4503599627370497.5 lies halfway between two doubles and goes to the even one,
    // 4503599627370498.
    std::vector<std::string> texts = {"0",
                                      "-0",
                                      "0.",
                                      "-.0",
                                      ".5",
                                      "-.5",
                                      "+3.25",
                                      "+-2",
                                      "1.",
                                      "007.50",
                                      "0.1",
                                      "0.3",
                                      "-0.0500",
                                      "123456.7890",
                                      "2.00000",
                                      "9007199254740992",
                                      "9007199254740993",
                                      "18446744073709551617",
                                      "0.30000000000000004",
                                      "1.0000000000000000000001",
                                      "0.0000000000000000000000123",
                                      "00000000000000000000001.5",
                                      "4503599627370497.5",
                                      "123456789012345678901234567890"};
    // The fixed seed, with plain remainders instead of library distributions, gives the same texts
    // on every run and platform.
    std::mt19937_64 random(20261215);
    for (int i = 0; i < 20000; ++i) {
        // At most 7 + 11 = 18 digits result: more than the 15 a double is sure to keep, yet they
        // fit a 64-bit integer.
        const int wholeDigits = static_cast<int>(random() % 8);
        const int decimals = static_cast<int>(random() % 12);
        std::string text = random() % 2 ? "-" : "";
        for (int k = 0; k < wholeDigits; ++k)
            text += static_cast<char>('0' + random() % 10);
        text += '.';
        for (int k = 0; k < decimals; ++k)
            text += static_cast<char>('0' + random() % 10);
        // Without digits on either side only a point is left, perhaps with a minus, which the
        // reader refuses as a number.
        if (wholeDigits + decimals > 0)
            texts.push_back(text);
    }
    InterpHarness h;
    for (const std::string& text : texts) {
        SCOPED_TRACE(text);
        // from_chars accepts no leading plus, but the interpreter does. Only the first sign is
        // cut, so +-2 becomes -2.
        const std::string digits = text[0] == '+' ? text.substr(1) : text;
        double expected = 0.0;
        const auto r = std::from_chars(digits.data(), digits.data() + digits.size(), expected);
        ASSERT_EQ(r.ptr, digits.data() + digits.size());
        // read stops after parsing, so the length limit does not apply and even 30 digits pass,
        // unlike the executed move in TwentyDigits.
        ASSERT_EQ(interp.read(("x" + text).c_str()), INTERP_OK);
        // The bits are compared because == takes -0.0 and 0.0 as equal, which would hide a lost
        // sign in -0 or -.0.
        EXPECT_EQ(std::bit_cast<uint64_t>(Interp::_setup.block1.x_number),
                  std::bit_cast<uint64_t>(expected));
    }
    EXPECT_EQ(interp.read("x."), NCE_NO_DIGITS_FOUND_WHERE_REAL_NUMBER_SHOULD_BE);
    EXPECT_EQ(interp.read("x-"), NCE_NO_DIGITS_FOUND_WHERE_REAL_NUMBER_SHOULD_BE);
    EXPECT_EQ(interp.read("x1.2.3"), NCE_BAD_CHARACTER_USED); // a second point ends the number
    EXPECT_EQ(interp.read("n2147483647 x1"), INTERP_OK);
    EXPECT_EQ(Interp::_setup.block1.line_number, 2147483647);
    EXPECT_EQ(interp.read("n2147483648 x1"), NCE_SSCANF_FAILED);
    // The limit applies to the value, not to the count of digits, so leading zeros do no harm.
    EXPECT_EQ(interp.read("n00000000000000000000012 x1"), INTERP_OK);
    EXPECT_EQ(Interp::_setup.block1.line_number, 12);
}

// ---- files ---------------------------------------------------------------------

class InterpFile : public ::testing::Test {
protected:
    // Binary mode keeps CR, LF and zero bytes as given. The stream is a temporary, so the file is
    // flushed and closed when that statement ends, before the interpreter opens it. The tests
    // share the folder, and a second text under the same name replaces the first, so names must
    // differ.
    std::string Write(const std::string& name, const std::string& text) {
        const std::string path = ::testing::TempDir() + name;
        std::ofstream(path, std::ios::binary) << text;
        return path;
    }
    InterpHarness h_;
};

// The blank line and the space before the first percent sign do no harm. G0 X2 stands after the
// second one and is not run, hence the single traverse.
TEST_F(InterpFile, PercentFileEndsAtItsSecondPercentLine) {
    const std::string path = Write("pct.ngc", "\n %\nG21\nG0 X1\n%\nG0 X2\n");
    int line = 0;
    EXPECT_EQ(h_.RunFile(path, &line), INTERP_ENDFILE);
    // The closing percent sign stands on the fifth line of the file, but the number reported is 4.
    EXPECT_EQ(line, 4);
    EXPECT_EQ(h_.Trace(), "USE_LENGTH_UNITS(2)\nSTRAIGHT_TRAVERSE(1.0000, 0.0000, 0.0000)\n");
}

// Without a leading percent sign the status names both missing endings; with one, only the closing
// sign is missed. A file of blanks alone is refused by open itself, before any read.
TEST_F(InterpFile, EndsWithoutProgramEnd) {
    EXPECT_EQ(h_.RunFile(Write("plain.ngc", "G21\nG0 X1\n")),
              NCE_FILE_ENDED_WITH_NO_PERCENT_SIGN_OR_PROGRAM_END);
    EXPECT_EQ(h_.RunFile(Write("pct2.ngc", "%\nG0 X1\n")), NCE_FILE_ENDED_WITH_NO_PERCENT_SIGN);
    EXPECT_EQ(interp.open(Write("blank.ngc", "\n  \n\t\n").c_str()),
              NCE_FILE_ENDED_WITH_NO_PERCENT_SIGN);
    // Closes the blank file so that the next open cannot be refused as a second one.
    interp.close();
    EXPECT_EQ(interp.open((::testing::TempDir() + "missing/none.ngc").c_str()),
              NCE_UNABLE_TO_OPEN_FILE);
    EXPECT_EQ(interp.open(std::string(255, 'a').c_str()), NCE_FILE_NAME_TOO_LONG);
}

TEST_F(InterpFile, SecondOpenRefused) {
    const std::string path = Write("twice.ngc", "G0 X1\nM2\n");
    ASSERT_EQ(interp.open(path.c_str()), INTERP_OK);
    EXPECT_EQ(interp.open(path.c_str()), NCE_A_FILE_IS_ALREADY_OPEN);
    // open refuses names of 255 characters, so 300 bytes hold any name it accepts.
    char name[300];
    interp.file_name(name, sizeof name);
    EXPECT_EQ(path, name);
    interp.close();
}

TEST_F(InterpFile, LineLengthsAndLineEnds) {
    // 253 characters plus LF fit; 254 characters do not.
    const std::string fits = "(" + std::string(251, 'y') + ")";
    const std::string tooLong = "(" + std::string(252, 'y') + ")";
    ASSERT_EQ(fits.size(), 253u);
    // INTERP_EXIT comes from the M2 after the comment, so the run got past the line of full
    // length.
    EXPECT_EQ(h_.RunFile(Write("fit.ngc", fits + "\nM2\n")), INTERP_EXIT);
    int line = 0;
    EXPECT_EQ(h_.RunFile(Write("long.ngc", "G0 X1\n" + tooLong + "\nM2\n"), &line),
              NCE_COMMAND_TOO_LONG);
    EXPECT_EQ(line, 2);
    // CR LF and LF files give the same calls.
    h_.ClearTrace();
    // Both files run on the same interpreter, and the first leaves the tool at Z-1. The first move
    // therefore names all three axes: without Z0 the second run would traverse at another height
    // and the traces would differ.
    EXPECT_EQ(h_.RunFile(Write("lf.ngc", "G21\nG0 X1 Y2 Z0\nG1 Z-1 F9\nM2\n")), INTERP_EXIT);
    const std::string lf = h_.Trace();
    h_.ClearTrace();
    EXPECT_EQ(h_.RunFile(Write("crlf.ngc", "G21\r\nG0 X1 Y2 Z0\r\nG1 Z-1 F9\r\nM2\r\n")),
              INTERP_EXIT);
    EXPECT_EQ(h_.Trace(), lf);
}

// A zero byte inside a line ends its text but not the line; the last line
// needs no line end; a lone CR ends a line, as old Macintosh files have it.
TEST_F(InterpFile, ZeroBytesLoneCrAndTheLastLine) {
    // The zero byte is added as a single character because a literal would be read only up to its
    // first zero.
    const std::string text = std::string("G21\nG0 X1") + '\0' + " X9\nG0\rX2\nG0 X3";
    int line = 0;
    EXPECT_EQ(h_.RunFile(Write("odd.ngc", text), &line),
              NCE_FILE_ENDED_WITH_NO_PERCENT_SIGN_OR_PROGRAM_END);
    // The five lines are G21, G0 X1, G0, X2 and G0 X3. X9 behind the zero byte is dropped, and X2
    // alone is a traverse because G0 stays in force.
    EXPECT_EQ(line, 5);
    // "G0" on a line of its own moves to where the tool is.
    EXPECT_EQ(h_.Trace(), "USE_LENGTH_UNITS(2)\nSTRAIGHT_TRAVERSE(1.0000, 0.0000, 0.0000)\n"
                          "STRAIGHT_TRAVERSE(1.0000, 0.0000, 0.0000)\n"
                          "STRAIGHT_TRAVERSE(2.0000, 0.0000, 0.0000)\n"
                          "STRAIGHT_TRAVERSE(3.0000, 0.0000, 0.0000)\n");
}

TEST_F(InterpFile, NothingToRead) {
    EXPECT_EQ(interp.read(nullptr), INTERP_NOTHING_TO_READ);
    EXPECT_EQ(interp.execute(nullptr), INTERP_OK);
}

// The good file lists the 5390 - 5161 + 1 = 230 numbers of its range in rising order. Only 5221
// differs from zero, which shows that a value reaches its own place.
TEST_F(InterpFile, RestoreParameters) {
    std::string text;
    for (int k = 5161; k <= 5390; ++k)
        text += std::to_string(k) + " " + (k == 5221 ? "2.5" : "0") + "\n";
    EXPECT_EQ(interp.restore_parameters(Write("ok.var", text).c_str()), INTERP_OK);
    EXPECT_EQ(Interp::_setup.parameters[5221], 2.5);
    // Numbers must rise strictly, so a repeat is out of order. This is reported although the file
    // lacks required numbers too.
    EXPECT_EQ(interp.restore_parameters(Write("order.var", "5161 1\n5161 1\n").c_str()),
              NCE_PARAMETER_FILE_OUT_OF_ORDER);
    EXPECT_EQ(interp.restore_parameters(Write("range.var", "0 1\n").c_str()),
              NCE_PARAMETER_NUMBER_OUT_OF_RANGE);
    EXPECT_EQ(interp.restore_parameters(Write("missing.var", "1 1\n").c_str()),
              NCE_REQUIRED_PARAMETER_MISSING);
    EXPECT_EQ(interp.restore_parameters((::testing::TempDir() + "no/such.var").c_str()),
              NCE_UNABLE_TO_OPEN_FILE);
}

// Calls operations on their own, outside the read and execute cycle. The steps reuse counter and
// parameter 5220, so their order matters.
TEST_F(InterpFile, OfferedOperations) {
    EXPECT_EQ(interp.load_tool_table(), INTERP_OK);
    EXPECT_EQ(interp.save_parameters("x", nullptr), INTERP_OK);
    char line[] = "123x";
    int counter = 0;
    int value = 0;
    EXPECT_EQ(interp.read_integer_unsigned(line, &counter, &value), INTERP_OK);
    EXPECT_EQ(value, 123);
    // The counter stops at the first character after the digits, so the second call starts on x
    // and finds no digit.
    EXPECT_EQ(counter, 3);
    EXPECT_EQ(interp.read_integer_unsigned(line, &counter, &value),
              NCE_BAD_FORMAT_UNSIGNED_INTEGER);
    block_struct block{};
    interp.init_block(&block);
    char word[] = "x2.5";
    // The counter stood at 3 after the digits; starting there would read the 5 and miss the x.
    counter = 0;
    EXPECT_EQ(interp.read_one_item(word, &counter, &block, Interp::_setup.parameters), INTERP_OK);
    EXPECT_EQ(block.x_number, 2.5);
    // init takes the coordinate system from this parameter, so it is set before the call: 1 is
    // accepted, 0 is out of range.
    Interp::_setup.parameters[5220] = 1.0;
    EXPECT_EQ(interp.init(), INTERP_OK);
    EXPECT_EQ(Interp::_setup.origin_index, 1);
    EXPECT_EQ(Interp::_setup.motion_mode, 800);
    Interp::_setup.parameters[5220] = 0.0;
    EXPECT_EQ(interp.init(), NCE_COORDINATE_SYSTEM_INDEX_PARAMETER_5220_OUT_OF_RANGE);
}

} // namespace
} // namespace meridal::test

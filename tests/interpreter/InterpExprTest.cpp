// Parameters, expressions, functions and o-word control flow.

#include <fstream>
#include <string>

#include "InterpCases.h"

namespace meridal::test {
namespace {

class InterpExpr : public ::testing::TestWithParam<LineCase> {};

TEST_P(InterpExpr, Case) {
    RunLineCase(GetParam());
}

// "#100=<expression>" must give value.
LineCase Value(const char* name, const std::string& expression, double value) {
    return LineCase{
        name,      {}, {"#100=" + expression},
        INTERP_OK, "", [value](setup_struct& s) { EXPECT_NEAR(s.parameters[100], value, 1e-12); }};
}

LineCase Refused(const char* name, const std::string& line, int code) {
    return LineCase{name, {}, {line}, code, ""};
}

std::string Settings(int n) {
    std::string line;
    for (int i = 1; i <= n; ++i)
        line += "#" + std::to_string(i) + "=1";
    return line;
}

INSTANTIATE_TEST_SUITE_P(
    Lines, InterpExpr,
    ::testing::Values(
        LineCase{"SettingsApplyAfterTheLine",
                 {"#1=2"},
                 {"#1=5 #2=[#1+1]"},
                 INTERP_OK,
                 "",
                 [](setup_struct& s) {
                     EXPECT_EQ(s.parameters[2], 3.0);
                     EXPECT_EQ(s.parameters[1], 5.0);
                 }},
        LineCase{"LaterSettingWins",
                 {},
                 {"#1=1 #1=2"},
                 INTERP_OK,
                 "",
                 [](setup_struct& s) { EXPECT_EQ(s.parameters[1], 2.0); }},
        LineCase{"ParameterInWord",
                 {"G21 F10 #7=2.5"},
                 {"G1 X#7 Y[#7*2]"},
                 INTERP_OK,
                 "STRAIGHT_FEED(2.5000, 5.0000, 0.0000)\n"},
        Value("Precedence", "[1+2*3]", 7.0), Value("PowerLeftToRight", "[2**3**2]", 64.0),
        Value("MinusLeftToRight", "[10-4-3]", 3.0), Value("ModNegativeDivisor", "[7 mod -3]", 1.0),
        Value("ModNegativeDividend", "[-7 mod 3]", 2.0),
        Value("EqTolerance", "[1 eq 1.00005]", 1.0), Value("NeTolerance", "[1 ne 1.00005]", 0.0),
        Value("LtExact", "[1 lt 1.00005]", 1.0),
        Value("LeGeGt", "[[1 le 1] + [2 ge 3] + [3 gt 2]]", 2.0),
        Value("AndZero", "[0 and 5]", 0.0), Value("Xor", "[2 xor 0]", 1.0),
        Value("Or", "[0 or 3]", 1.0), Value("Divide", "[7/2]", 3.5),
        Value("Atan", "atan[1]/[1]", 45.0), Value("Sin", "sin[90]", 1.0),
        Value("Cos", "cos[180]", -1.0), Value("Tan", "tan[45]", 1.0),
        Value("Asin", "asin[1]", 90.0), Value("Acos", "acos[0]", 90.0),
        Value("RoundHalfAway", "round[-2.5]", -3.0), Value("Fix", "fix[-2.5]", -3.0),
        Value("Fup", "fup[-2.5]", -2.0), Value("Abs", "abs[-2]", 2.0),
        Value("Sqrt", "sqrt[16]", 4.0), Value("Exp", "exp[0]", 1.0), Value("Ln", "ln[1]", 0.0),
        Value("Nested", "[[1+2]*[3+4]]", 21.0), Value("RoundLarge", "round[100000.4]", 100000.0),
        Value("ParameterNearInteger", "#1.00004", 0.0),
        Refused("ParameterZero", "#100=#0", NCE_PARAMETER_NUMBER_OUT_OF_RANGE),
        Refused("Parameter5400", "#5400=1", NCE_PARAMETER_NUMBER_OUT_OF_RANGE),
        Refused("ParameterNotInteger", "#100=#[1.5]", NCE_NON_INTEGER_VALUE_FOR_INTEGER),
        Refused("EqualMissing", "#1 5", NCE_EQUAL_SIGN_MISSING_IN_PARAMETER_SETTING),
        Refused("DivideByZero", "#1=[1/0]", NCE_ATTEMPT_TO_DIVIDE_BY_ZERO),
        Refused("NegativePower", "#1=[-8**0.5]",
                NCE_ATTEMPT_TO_RAISE_NEGATIVE_TO_NON_INTEGER_POWER),
        Refused("AcosRange", "#1=acos[2]", NCE_ARGUMENT_TO_ACOS_OUT_OF_RANGE),
        Refused("AsinRange", "#1=asin[-2]", NCE_ARGUMENT_TO_ASIN_OUT_OF_RANGE),
        Refused("LnZero", "#1=ln[0]", NCE_ZERO_OR_NEGATIVE_ARGUMENT_TO_LN),
        Refused("SqrtNegative", "#1=sqrt[-1]", NCE_NEGATIVE_ARGUMENT_TO_SQRT),
        Refused("UnknownOperator", "#1=[1 foo 2]", NCE_UNKNOWN_OPERATION),
        Refused("BadAnd", "#1=[1 ad 2]", NCE_UNKNOWN_OPERATION_NAME_STARTING_WITH_A),
        Refused("BadMod", "#1=[1 mo 2]", NCE_UNKNOWN_OPERATION_NAME_STARTING_WITH_M),
        Refused("BadGt", "#1=[1 gx 2]", NCE_UNKNOWN_OPERATION_NAME_STARTING_WITH_G),
        Refused("UnclosedExpression", "#1=[1+2", NCE_UNCLOSED_EXPRESSION),
        Refused("BadFunctionA", "#1=abx[1]", NCE_UNKNOWN_WORD_STARTING_WITH_A),
        Refused("BadFunctionS", "#1=sqr[1]", NCE_UNKNOWN_WORD_STARTING_WITH_S),
        Refused("UnknownFunction", "#1=zz[1]", NCE_UNKNOWN_WORD_WHERE_UNARY_OPERATION_COULD_BE),
        Refused("FunctionWithoutBracket", "#1=sin 1",
                NCE_LEFT_BRACKET_MISSING_AFTER_UNARY_OPERATION_NAME),
        Refused("AtanWithoutSlash", "#1=atan[1]", NCE_SLASH_MISSING_AFTER_FIRST_ATAN_ARGUMENT),
        Refused("AtanWithoutBracket", "#1=atan[1]/1",
                NCE_LEFT_BRACKET_MISSING_AFTER_SLASH_WITH_ATAN),
        Refused("NotFinite", "#1=[10**400]", NCE_VALUE_NOT_FINITE),
        Refused("NotFiniteInWord", "G0 X[10**200*10**200]", NCE_VALUE_NOT_FINITE),
        Refused("NanInWord", "G0 X[0*[10**400]]", NCE_VALUE_NOT_FINITE),
        LineCase{"FiftySettings",
                 {},
                 {Settings(50)},
                 INTERP_OK,
                 "",
                 [](setup_struct& s) { EXPECT_EQ(s.parameters[50], 1.0); }},
        LineCase{"FiftyOneSettings",
                 {},
                 {Settings(51)},
                 NCE_TOO_MANY_PARAMETER_SETTINGS,
                 "",
                 [](setup_struct& s) { EXPECT_EQ(s.parameters[1], 0.0); }},
        LineCase{"OLineExecutesNoMotion", {"F10"}, {"o100 if [1] G1 X1"}, INTERP_OK, ""},
        LineCase{"OLineSkipsNothingElse",
                 {"F10"},
                 {"o100 if [0]", "G1 X1", "o100 endif", "#1=4"},
                 INTERP_OK,
                 "",
                 [](setup_struct& s) { EXPECT_EQ(s.parameters[1], 4.0); }},
        LineCase{"IfElseOnLines",
                 {},
                 {"o7 if [0]", "#1=1", "o7 else", "#1=2", "o7 endif"},
                 INTERP_OK,
                 "",
                 [](setup_struct& s) { EXPECT_EQ(s.parameters[1], 2.0); }},
        // Values that would add up to infinity are refused before any is
        // used: no machine table holds them.
        LineCase{
            "OverflowingIncrement", {"G21 G91"}, {"G0 X[10**308]"}, NCE_LENGTH_BEYOND_MACHINE, ""},
        LineCase{
            "OverflowingG92", {"G21 G0 X1"}, {"G92 X[0-10**308]"}, NCE_LENGTH_BEYOND_MACHINE, ""},
        LineCase{"OverflowingCycleRepeats",
                 {"G21 F1 G0 Z5"},
                 {"G91 G81 X[10**308] Z-1 R-1 L3"},
                 NCE_LENGTH_BEYOND_MACHINE,
                 ""},
        Refused("CallWithoutFile", "o100 call", NCE_JUMP_WITHOUT_FILE),
        Refused("CallArgumentNotFinite", "o100 call [10**400]", NCE_VALUE_NOT_FINITE),
        Refused("ConditionNotFinite", "o100 if [0-10**400]", NCE_VALUE_NOT_FINITE),
        Refused("UnknownKeyword", "o100 jump", NCE_UNKNOWN_OWORD),
        Refused("WhileWithoutBracket", "o100 while 1",
                NCE_BUG_FUNCTION_SHOULD_NOT_HAVE_BEEN_CALLED),
        Refused("EndsubWithoutSub", "o100 endsub", NCE_ENDSUB_WITHOUT_SUB),
        Refused("ONumberNotInteger", "o1.5 if [1]", NCE_NON_INTEGER_VALUE_FOR_INTEGER)),
    CaseName);

// ---- o-word programs -----------------------------------------------------------

struct FileCase {
    const char* name;
    std::string program;
    int result;
    std::function<void(setup_struct&)> check;
};

std::ostream& operator<<(std::ostream& os, const FileCase& c) {
    return os << c.name;
}

class InterpOword : public ::testing::TestWithParam<FileCase> {};

TEST_P(InterpOword, Case) {
    const FileCase& c = GetParam();
    const std::string path = ::testing::TempDir() + std::string("oword_") + c.name + ".ngc";
    std::ofstream(path, std::ios::binary) << c.program;
    InterpHarness h;
    EXPECT_EQ(h.RunFile(path), c.result);
    if (c.check)
        c.check(h.State());
}

// Subs o1 .. o<depth>, each calling the next, defined innermost first (a sub
// must be passed over before it is called); then o1 is called.
std::string Nested(int depth) {
    std::string defs;
    for (int i = depth; i >= 1; --i) {
        defs += "o" + std::to_string(i) + " sub\n";
        if (i < depth)
            defs += "o" + std::to_string(i + 1) + " call\n";
        defs += "#200=[#200+1]\no" + std::to_string(i) + " endsub\n";
    }
    return defs + "o1 call\nM2\n";
}

INSTANTIATE_TEST_SUITE_P(
    Programs, InterpOword,
    ::testing::Values(
        FileCase{"SubCallRestoresArguments",
                 "#1=7\no100 sub\n#32=#1\n#1=99\n#33=[#33+1]\no100 endsub\no100 call [3]\nM2\n",
                 INTERP_EXIT,
                 [](setup_struct& s) {
                     // #1 to #30 are the caller's again; others keep the sub's changes.
                     EXPECT_EQ(s.parameters[32], 3.0);
                     EXPECT_EQ(s.parameters[1], 7.0);
                     EXPECT_EQ(s.parameters[33], 1.0);
                 }},
        FileCase{"ReturnLeavesEarly", "o5 sub\n#40=1\no5 return\n#40=2\no5 endsub\no5 call\nM2\n",
                 INTERP_EXIT, [](setup_struct& s) { EXPECT_EQ(s.parameters[40], 1.0); }},
        FileCase{"CallBeforeDefinition", "o200 call\no200 sub\no200 endsub\nM2\n",
                 NCE_UNKNOWN_OWORD_LABEL, nullptr},
        FileCase{"TenNestedCalls", Nested(10), INTERP_EXIT,
                 [](setup_struct& s) { EXPECT_EQ(s.parameters[200], 10.0); }},
        FileCase{"ElevenNestedCalls", Nested(11), NCE_CALL_STACK_OVERFLOW, nullptr},
        FileCase{"ThirtyOneArguments",
                 "o1 sub\no1 endsub\no1 call" +
                     [] {
                         std::string a;
                         for (int i = 0; i < 31; ++i)
                             a += "[1]";
                         return a;
                     }() +
                     "\nM2\n",
                 NCE_TOO_MANY_CALL_ARGUMENTS, nullptr},
        FileCase{"NestedSubDefinition", "o1 sub\no1 sub\no1 endsub\nM2\n",
                 NCE_NESTED_SUB_DEFINITION, nullptr},
        FileCase{"WhileLoop",
                 "#1=0\no101 while [#1 lt 3]\n#1=[#1+1]\n#2=[#2+10]\no101 endwhile\nM2\n",
                 INTERP_EXIT,
                 [](setup_struct& s) {
                     EXPECT_EQ(s.parameters[1], 3.0);
                     EXPECT_EQ(s.parameters[2], 30.0);
                 }},
        FileCase{"WhileFalseSkipsBody", "o1 while [0]\n#1=1\no1 endwhile\nM2\n", INTERP_EXIT,
                 [](setup_struct& s) { EXPECT_EQ(s.parameters[1], 0.0); }},
        FileCase{"DoWhileRunsOnce", "o102 do\n#2=[#2+1]\no102 while [#2 lt 0]\nM2\n", INTERP_EXIT,
                 [](setup_struct& s) { EXPECT_EQ(s.parameters[2], 1.0); }},
        FileCase{"DoWhileRepeats", "o102 do\n#2=[#2+1]\no102 while [#2 lt 3]\nM2\n", INTERP_EXIT,
                 [](setup_struct& s) { EXPECT_EQ(s.parameters[2], 3.0); }},
        FileCase{"BreakLeavesLoop",
                 "o1 while [1]\n#1=[#1+1]\no2 if [#1 ge 4]\no1 break\no2 endif\no1 endwhile\nM2\n",
                 INTERP_EXIT, [](setup_struct& s) { EXPECT_EQ(s.parameters[1], 4.0); }},
        FileCase{"ContinueSkipsRest",
                 "o1 while [#1 lt 5]\n#1=[#1+1]\no2 if [#1 le 2]\no1 continue\no2 endif\n"
                 "#2=[#2+1]\no1 endwhile\nM2\n",
                 INTERP_EXIT,
                 [](setup_struct& s) {
                     EXPECT_EQ(s.parameters[1], 5.0);
                     EXPECT_EQ(s.parameters[2], 3.0);
                 }},
        FileCase{"IfElseifElse",
                 "#1=2\no1 if [#1 eq 1]\n#2=10\no1 elseif [#1 eq 2]\n#2=20\no1 else\n#2=30\n"
                 "o1 endif\nM2\n",
                 INTERP_EXIT, [](setup_struct& s) { EXPECT_EQ(s.parameters[2], 20.0); }},
        FileCase{"IfElseTakesElse",
                 "#1=5\no1 if [#1 eq 1]\n#2=10\no1 elseif [#1 eq 2]\n#2=20\no1 else\n#2=30\n"
                 "o1 endif\nM2\n",
                 INTERP_EXIT, [](setup_struct& s) { EXPECT_EQ(s.parameters[2], 30.0); }},
        // A pass that makes no output and changes no parameter repeats for
        // ever: refused at the jump after it, not a million jumps later.
        FileCase{"EmptyEndlessWhile", "o1 while [1]\no1 endwhile\nM2\n", NCE_ENDLESS_OWORD_LOOP,
                 [](setup_struct& s) { EXPECT_EQ(s.backward_jumps, 1); }},
        FileCase{"EmptyEndlessDo", "o1 do\no1 while [1]\nM2\n", NCE_ENDLESS_OWORD_LOOP,
                 [](setup_struct& s) { EXPECT_EQ(s.backward_jumps, 1); }},
        FileCase{"SettingTheSameValueChangesNothing", "o1 while [1]\n#1=5\no1 endwhile\nM2\n",
                 NCE_ENDLESS_OWORD_LOOP, [](setup_struct& s) { EXPECT_EQ(s.backward_jumps, 1); }},
        FileCase{"CallingAnEmptySubChangesNothing",
                 "o10 sub\no10 endsub\no1 while [1]\no10 call\no1 endwhile\nM2\n",
                 NCE_ENDLESS_OWORD_LOOP, [](setup_struct& s) { EXPECT_LT(s.backward_jumps, 5); }},
        // Calls are not loops: the same empty call twice in a row is fine.
        FileCase{"RepeatedEmptyCallsRun", "o10 sub\no10 endsub\no10 call\no10 call\no10 call\nM2\n",
                 INTERP_EXIT, nullptr},
        // Changes that no line sets directly count too: G10 writes the
        // offsets of a coordinate system that is not in use, with no output.
        FileCase{"OffsetWrittenByG10CountsAsAChange",
                 "o1 while [#5241 lt 3]\nG10 L2 P2 X[#5241+1]\no1 endwhile\nM2\n", INTERP_EXIT,
                 [](setup_struct& s) { EXPECT_GE(s.parameters[5241], 3.0); }},
        // A pass whose tests read nothing it wrote goes the same way for
        // ever, whatever it moves and computes.
        FileCase{"MovingLoopWhoseTestNothingChanges",
                 "o100 sub\nG0 Z2\no100 endsub\no101 while [#20 lt 3]\no100 call [#40+1]\n"
                 "#40=[#40+1]\nG0 X#40\no101 endwhile\nM2\n",
                 NCE_ENDLESS_OWORD_LOOP, [](setup_struct& s) { EXPECT_LT(s.backward_jumps, 10); }},
        // A test that reads what the pass wrote may end the loop, even where a
        // write left the value as it was.
        FileCase{"TestOfAWrittenParameterEndsTheLoop",
                 "#20=5\n#40=4\no1 while [#20 lt 6]\n#40=[#40+1]\n#20=#40\nG0 X#40\n"
                 "o1 endwhile\nM2\n",
                 INTERP_EXIT, [](setup_struct& s) { EXPECT_EQ(s.parameters[20], 6.0); }},
        FileCase{"BreakOnAWrittenParameterEndsTheLoop",
                 "o1 while [1]\nG0 X#1\n#1=[#1+1]\no2 if [#1 ge 3]\no1 break\no2 endif\n"
                 "o1 endwhile\nM2\n",
                 INTERP_EXIT, [](setup_struct& s) { EXPECT_EQ(s.parameters[1], 3.0); }},
        // A sub's loop steered by its argument ends in every call.
        FileCase{"LoopInASubSteeredByItsArgument",
                 "o10 sub\no2 while [#1 lt 3]\nG0 X#1\n#1=[#1+1]\no2 endwhile\n#50=[#50+1]\n"
                 "o10 endsub\no10 call [0]\no10 call [1]\no10 call [0]\nM2\n",
                 INTERP_EXIT, [](setup_struct& s) { EXPECT_EQ(s.parameters[50], 3.0); }},
        // Passes that come back to a state seen at an earlier jump go round
        // for ever: a toggle, and a label number used twice, which sends the
        // second loop's end back into the first loop again and again.
        FileCase{"LoopBackToAnEarlierStateNeverEnds",
                 "o1 while [#1 lt 2]\n#1=[1-#1]\no1 endwhile\nM2\n", NCE_ENDLESS_OWORD_LOOP,
                 [](setup_struct& s) { EXPECT_LT(s.backward_jumps, 10); }},
        FileCase{"LabelUsedTwiceCyclesThroughTheProgram",
                 "o101 while [#40 lt 2]\nG0 X#40\n#40=[#40+1]\no101 endwhile\n#40=0\n"
                 "o101 while [#40 lt 2]\no101 endwhile\nM2\n",
                 NCE_ENDLESS_OWORD_LOOP, [](setup_struct& s) { EXPECT_LT(s.backward_jumps, 40); }},
        // An endwhile after its loop ended jumps back like a goto: the while is
        // false, the skip lands after the loop's own end and the lines up to
        // the stray endwhile run again. With a counter and relative moves
        // changing on every pass no state repeats: refused after a thousand
        // such jumps. So is a second while with a used number, whose endwhile
        // goes back to the first while and its loop, counting on every pass.
        FileCase{"StrayEndwhileAfterTheLoopEnded",
                 "o101 while [#40 lt 3]\n#40=[#40+1]\no101 endwhile\n#40=[#40+1]\n"
                 "G91 G1 X0.01 F100\no101 endwhile\nM2\n",
                 NCE_ENDLESS_OWORD_LOOP,
                 [](setup_struct& s) {
                     EXPECT_EQ(s.stray_jumps, INTERP_MAX_STRAY_JUMPS);
                     EXPECT_LE(s.backward_jumps, INTERP_MAX_STRAY_JUMPS + 3);
                 }},
        FileCase{"SecondWhileWithAUsedNumber",
                 "o101 while [#40 lt 3]\nG91 G1 X0.01 F100\n#40=[#40+1]\no101 endwhile\n#40=0\n"
                 "o101 while [#40 lt 3]\n#40=[#40+1]\n#50=[#50+1]\no101 endwhile\nM2\n",
                 NCE_ENDLESS_OWORD_LOOP,
                 [](setup_struct& s) { EXPECT_EQ(s.stray_jumps, INTERP_MAX_STRAY_JUMPS); }},
        // A stray endwhile whose stretch has a test that ends it runs as a
        // goto would, as other interpreters run it.
        FileCase{"StrayEndwhileEndedByATest",
                 "o101 while [#40 lt 3]\n#40=[#40+1]\no101 endwhile\n#41=[#41+1]\n"
                 "G91 G1 X1 F100\no102 if [#41 lt 5]\no101 endwhile\no102 endif\nM2\n",
                 INTERP_EXIT,
                 [](setup_struct& s) {
                     EXPECT_EQ(s.parameters[41], 5.0);
                     EXPECT_EQ(s.stray_jumps, 4);
                 }},
        // Real loops are never counted as stray, however often they run or
        // are entered again: a long loop with changing state, an inner loop
        // entered on every pass of the outer one, a loop left by a break, and
        // a sub's loop that runs again in a call from inside itself (which
        // ends the loop at the inner call level only).
        FileCase{"LongLoopsAreNotStray",
                 "o1 while [#1 lt 3000]\nG91 G1 X0.01 F100\n#2=0\no2 while [#2 lt 2]\n"
                 "#2=[#2+1]\no2 endwhile\no3 while [1]\no3 break\no3 endwhile\n#1=[#1+1]\n"
                 "o1 endwhile\nM2\n",
                 INTERP_EXIT,
                 [](setup_struct& s) {
                     EXPECT_EQ(s.parameters[1], 3000.0);
                     EXPECT_EQ(s.stray_jumps, 0);
                 }},
        FileCase{"RecursiveSubLoopIsNotStray",
                 "o10 sub\no2 while [#1 lt 2500]\n#1=[#1+1]\n#60=[#60+1]\no3 if [#1 eq 5]\n"
                 "o10 call [2499]\no3 endif\no2 endwhile\no10 endsub\no10 call [0]\nM2\n",
                 INTERP_EXIT,
                 [](setup_struct& s) {
                     EXPECT_EQ(s.parameters[60], 2501.0);
                     EXPECT_EQ(s.stray_jumps, 0);
                 }},
        // A loop whose test reads what every pass changes, never to the same
        // state again, still ends at the cap.
        FileCase{"GrowingEndlessLoopCapped", "o1 while [#1 gt -1]\n#1=[#1+1]\no1 endwhile\nM2\n",
                 NCE_ENDLESS_OWORD_LOOP,
                 [](setup_struct& s) { EXPECT_EQ(s.backward_jumps, INTERP_MAX_BACKWARD_JUMPS); }}),
    [](const ::testing::TestParamInfo<FileCase>& info) { return std::string(info.param.name); });

} // namespace
} // namespace meridal::test

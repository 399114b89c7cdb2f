// Over-long program lines are refused whole on every road into the
// interpreter, never cut into a shorter line that would run; lines that fit
// are read whole whatever their line end.

#include <string>
#include <vector>

#include "interpreter/GCodeProgram.h"
#include "tests/interpreter/DriverFixture.h"

namespace meridal::test {
namespace {

// 1,500 characters whose first 254 (and first 1,023) are a complete move to
// X1: a reader that cut the line would run that move and lose the Y word.
std::string LongMove() {
    std::string line = "G1 X1";
    line += std::string(1500 - line.size() - 2, ' ');
    line += "Y5";
    return line;
}

class LineLength : public DriverTest {
protected:
    // Inch values pass through millimetres on their way to the records.
    static void ExpectFeedXs(Tarray* records, const std::vector<double>& want) {
        const std::vector<double> got = FeedXs(records);
        ASSERT_EQ(got.size(), want.size());
        for (size_t i = 0; i < got.size(); ++i)
            EXPECT_NEAR(got[i], want[i], 1e-12) << "item " << i;
    }
};

TEST_F(LineLength, LongLineIsRefusedWholeInAFile) {
    for (const char* end : {"\n", "\r\n"}) {
        SCOPED_TRACE(end[0] == '\r' ? "CR LF" : "LF");
        const std::string e = end;
        const std::string text =
            "G20" + e + "G1 F10 X0.5" + e + LongMove() + e + "G1 X3" + e + "M2" + e;
        Tarray* records = nullptr;
        double x[6] = {};
        EXPECT_FALSE(LoadGCode(Write("long.ngc", text).c_str(), &records, &x[0], &x[1], &x[2],
                               &x[3], &x[4], &x[5]));
        EXPECT_EQ(LastLoadResult(), NCE_COMMAND_TOO_LONG);
        EXPECT_EQ(LastLoadLine(), 3);
        ExpectFeedXs(records, {0.5});
        delete records;
    }
}

TEST_F(LineLength, LongLineIsRefusedWholeLineByLine) {
    Tarray* records = nullptr;
    ASSERT_TRUE(InitGCode_Line(&records));
    ASSERT_EQ(ProcessGCode_Line("G20 G1 F10 X0.5", 0, &records), INTERP_OK);
    EXPECT_EQ(ProcessGCode_Line(LongMove().c_str(), 1, &records), NCE_COMMAND_TOO_LONG);
    EXPECT_EQ(ProcessGCode_Line("G1 X3", 2, &records), INTERP_OK);
    ExpectFeedXs(records, {0.5, 3.0});
    UnInitGCode_Line();
    delete records;
}

TEST_F(LineLength, LongLineInAProgramTextAddsNothingAndEndsNothing) {
    TGCode program(nullptr);
    const std::string text = "G20 G1 F10 X0.5\n" + LongMove() + "\nG1 X3\n";
    ASSERT_TRUE(program.Process(text.c_str()));
    ExpectFeedXs(program.Records, {0.5, 3.0});
    GCodeLineEntry entry{};
    ASSERT_TRUE(program.LineIndex->GetFromKey2(2, &entry));
    EXPECT_EQ(entry.line, 1);
    EXPECT_EQ(entry.first, entry.after);
}

// 253 characters and the line end fit the reader's line whether the end is
// LF or CR LF; 254 characters do not.
TEST_F(LineLength, LongestLineThatFitsIsReadWholeWithEitherLineEnd) {
    const std::string fits = "G1 X2" + std::string(246, ' ') + "Y4";
    ASSERT_EQ(fits.size(), 254u - 1);
    struct Case {
        const char* name;
        std::string text;
        bool ok;
    };
    const std::vector<Case> cases = {
        {"LF", "G20 F10\n" + fits + "\nM2\n", true},
        {"CR LF", "G20 F10\r\n" + fits + "\r\nM2\r\n", true},
        {"one more, LF", "G20 F10\n" + fits + " \nM2\n", false},
        {"one more, CR LF", "G20 F10\r\n" + fits + " \r\nM2\r\n", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ResetInterpForTest();
        Tarray* records = nullptr;
        double x[6] = {};
        EXPECT_EQ(LoadGCode(Write("fit.ngc", c.text).c_str(), &records, &x[0], &x[1], &x[2], &x[3],
                            &x[4], &x[5]),
                  c.ok);
        if (c.ok) {
            const auto items = Items(records);
            ASSERT_FALSE(items.empty());
            ExpectFeedXs(records, {2.0});
            EXPECT_NEAR(x[3], 4.0, 1e-12); // the Y word at the end of the line counted
        } else {
            EXPECT_EQ(LastLoadResult(), NCE_COMMAND_TOO_LONG);
            EXPECT_TRUE(FeedXs(records).empty());
        }
        delete records;
    }
}

} // namespace
} // namespace meridal::test

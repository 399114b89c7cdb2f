// Fields of the command line.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "foundation/CommandFields.h"

namespace {

TEST(CommandFields, ValuesAreFoundWithoutCaseAndByteOneBecomesAnApostrophe) {
    std::string line = "meridal OPEN=\"/home/u/it\x01s.MDJ\" x=\"1\"";
    // This call takes a writable line, unlike the GetFieldValue functions, which read a const text
    // and, for strings, fill a buffer of the caller.
    char* v = FindFieldValue("open", line.data(), static_cast<int32_t>(line.size()), '"');
    ASSERT_NE(v, nullptr);
    EXPECT_STREQ(v, "/home/u/it's.MDJ");

    char buf[64];
    const char* text = "a b n=\"42\" r=\"2.5\" s=\"x\x01y\"";
    const int32_t n = static_cast<int32_t>(std::strlen(text));
    EXPECT_STREQ(GetFieldValue_String(text, n, "s", buf, sizeof buf), "x'y");
    EXPECT_EQ(GetFieldValue_Int(text, n, "n"), 42);
    EXPECT_DOUBLE_EQ(GetFieldValue_Double(text, n, "r"), 2.5);
}

TEST(CommandFields, AbsentFieldsGiveEmptyAndZero) {
    // Filled beforehand to show that a missing field empties the buffer rather than leaving it as
    // it was.
    char buf[16] = "junk";
    const char* text = "meridal nothing=here";
    const int32_t n = static_cast<int32_t>(std::strlen(text));
    EXPECT_STREQ(GetFieldValue_String(text, n, "open", buf, sizeof buf), "");
    EXPECT_EQ(GetFieldValue_Int(text, n, "open"), 0);
    EXPECT_EQ(GetFieldValue_Double(text, n, "open"), 0.0);
    std::string copy = text;
    EXPECT_EQ(FindFieldValue("open", copy.data(), n, '"'), nullptr);
}

TEST(CommandFields, OnlyTheGivenLengthIsSearched) {
    std::string line = "x open=\"/a/b.MDJ\"";
    // The field lies beyond the length: not seen.
    EXPECT_EQ(FindFieldValue("open", line.data(), 4, '"'), nullptr);
    // The value runs to the end of the length when its closing quote is cut off.
    std::string cut = line;
    // Twelve bytes end right after /a/b: two for x and the blank, six for the name, equals sign
    // and quote, four of the value.
    char* v = FindFieldValue("open", cut.data(), 12, '"');
    ASSERT_NE(v, nullptr);
    EXPECT_EQ(std::string(v, 4), "/a/b");
}

TEST(CommandFields, ArgumentsAreRebuiltAsQuotedFields) {
    char a0[] = "meridal";
    char a1[] = "open=/tmp/my board.MDJ";
    char a2[] = "plain";
    char* argv[] = {a0, a1, a2};
    // An argument with an equals sign gets its value put in quotes, which keeps the blank of my
    // board.MDJ inside the field; one without stays as it is.
    EXPECT_EQ(meridal::CommandLineFromArgs(3, argv), "meridal open=\"/tmp/my board.MDJ\" plain");
}

} // namespace

/*
 * Checks the string helpers on literal inputs with exact results: searching, comparing, trimming
 * and filling in place, copying between character widths, and writing durations, clock times and
 * logarithms. Null pointers, empty texts and lengths that are too small stand beside the ordinary
 * inputs, because callers get a fixed answer for them too. The tests share nothing except the
 * local time source, which one test replaces and puts back.
 */
#include <cstring>
#include <memory>
#include <string>

#include <gtest/gtest.h>

#include "foundation/LocalTime.h"
#include "foundation/Strings.h"

namespace {

TEST(Strings, SearchGivesEndOrStart) {
    // TextSearch answers the offset just past the match: G01 fills offsets 4 to 6, so 7.
    // SearchString below answers where the match starts, so 4. Their misses differ as well,
    // 0xFFFFFFFF against -1.
    EXPECT_EQ(TextSearch("N10 G01 X5", "G01", true), 7u);
    EXPECT_EQ(TextSearch("N10 G01 X5", "g01", false), 7u);
    EXPECT_EQ(TextSearch("N10 G01 X5", "g01", true), 0xFFFFFFFFu);
    EXPECT_EQ(TextSearch(nullptr, "G01", false), 0xFFFFFFFFu);
    EXPECT_EQ(TextSearch("G01", nullptr, false), 0xFFFFFFFFu);
    EXPECT_EQ(SearchString("N10 G01 X5", "g01", 10), 4);
    // The length bounds the search, zero bytes inside are searched through.
    const char counted[] = "ab\0cdG01";
    // G01 fills offsets 5 to 7. Length 8 covers it, while length 7 cuts off its last digit and the
    // search misses.
    EXPECT_EQ(SearchString(counted, "g01", 8), 5);
    EXPECT_EQ(SearchString(counted, "g01", 7), -1);
    EXPECT_EQ(SearchString(nullptr, "x", 3), -1);
}

TEST(Strings, Comparisons) {
    struct Case {
        const char* a;
        const char* b;
        int n;
        int expect;
    };
    // n caps the comparison: with 4 the S of TOOLS is never reached, and with 0 even x and y are
    // equal. [ and { differ by the same bit as upper and lower case, so folding by that bit alone
    // would wrongly match them.
    const Case cases[] = {
        {"Tool", "TOOL", 4, 1}, {"Tool", "TOOLS", 4, 1}, {"Tool", "Tox", 3, 0}, {"ab", "ab", 5, 1},
        {"ab", "abc", 5, 0},    {"abc", "ab", 5, 0},     {"[x", "{x", 2, 0},    {"", "", 3, 1},
        {"x", "y", 0, 1},       {nullptr, "a", 1, 0},    {"a", nullptr, 1, 0},
    };
    for (const Case& c : cases)
        EXPECT_EQ(IsEqualStrings_Ex(c.a, c.b, c.n), c.expect)
            << (c.a ? c.a : "null") << " / " << (c.b ? c.b : "null") << " / " << c.n;

    EXPECT_EQ(IsEqualStrings_Ex5("Header.GC", "HEADER.gc"), 1);
    EXPECT_EQ(IsEqualStrings_Ex5("[", "{"), 0); // only letters fold
    EXPECT_EQ(IsEqualStrings_Ex5("ab", "abc"), 0);
    EXPECT_EQ(IsEqualStrings_Ex5(nullptr, nullptr), 0);
    // Asks whether the first text begins the second, with case respected; an empty text begins
    // anything.
    EXPECT_EQ(IsEqualStrings_Ex7("G0", "G01"), 1);
    EXPECT_EQ(IsEqualStrings_Ex7("g0", "G01"), 0);
    EXPECT_EQ(IsEqualStrings_Ex7("", "G01"), 1);
    EXPECT_EQ(IsEqualStrings_Ex7("G012", "G01"), 0);
}

// Both texts end inside n: the comparison must stop at the zero, not read on
// (the heap copies make the sanitizer see any read past them).
TEST(Strings, EqualPrefixStopsAtTheZero) {
    auto a = std::make_unique<char[]>(3);
    auto b = std::make_unique<char[]>(3);
    std::memcpy(a.get(), "ab", 3);
    std::memcpy(b.get(), "AB", 3);
    EXPECT_EQ(IsEqualStrings_Ex(a.get(), b.get(), 5), 1);
    EXPECT_EQ(IsEqualStrings_Ex(a.get(), b.get(), 1000000), 1);
}

TEST(Strings, InPlaceEditing) {
    char t1[] = "g01 x1.5 ä";
    EXPECT_STREQ(StringToUpper(t1), "G01 X1.5 ä");
    char t2[] = "  name  ";
    EXPECT_STREQ(ClipString(t2), "  name");
    // Works on the buffer ClipString has already cut at its end, so this line shows the leading
    // spaces going.
    EXPECT_STREQ(ClipString_Ex2(t2), "name");
    char t3[] = " 5: 7";
    EXPECT_STREQ(ZeroFill(t3), "05:07");
    char t4[] = "   ";
    EXPECT_STREQ(ClipString(t4), "");
    EXPECT_EQ(StringToUpper(nullptr), nullptr);
    EXPECT_EQ(ClipString(nullptr), nullptr);
    EXPECT_EQ(ClipString_Ex2(nullptr), nullptr);
    EXPECT_EQ(ZeroFill(nullptr), nullptr);
}

TEST(Strings, WidthConversions) {
    char16_t w[5];
    EXPECT_EQ(wstrcpyn(w, u"abcdefgh", 10), 4); // 10 bytes hold four characters and the zero
    EXPECT_EQ(std::u16string(w), u"abcd");
    EXPECT_EQ(wstrcpyn(w, u"ab", 10), 2);
    EXPECT_EQ(std::u16string(w), u"ab");
    EXPECT_EQ(wstrcpyn(w, static_cast<const char16_t*>(nullptr), 10), 0);
    EXPECT_EQ(w[0], 0);
    EXPECT_EQ(wstrcpyn(nullptr, u"ab", 10), 0);
    w[0] = u'q';
    EXPECT_EQ(wstrcpyn(w, u"ab", 1), 0); // no room for the zero: nothing written
    EXPECT_EQ(w[0], u'q');
    // The narrow byte E9 widens to U+00E9. The limit still counts bytes of the target, so four
    // characters fit.
    EXPECT_EQ(wstrcpyn(w, "a\xE9xyz", 10), 4);
    EXPECT_EQ(std::u16string(w), u"a\u00E9xy");
    EXPECT_EQ(wstrlen(u"abc"), 3);
    EXPECT_EQ(wstrlen(nullptr), 0);
    char n[4];
    // Here 4 leaves room for three characters and the zero. U+4E2D has no one-byte form and
    // becomes a space.
    EXPECT_EQ(wstrcpyn_special(n, u"\u00E9\u4E2Dxyz", 4), 3);
    EXPECT_STREQ(n, "\xE9 x");
    EXPECT_EQ(wstrcpyn_special(n, nullptr, 4), 0);
    EXPECT_STREQ(n, "");
}

TEST(Strings, DurationTexts) {
    struct Case {
        uint32_t seconds;
        const char* time2str;
        const char* ddhhmmss;
    };
    // 90061 is 86400 + 3600 + 60 + 1, one of each unit. The largest value checks that five-digit
    // days fit and nothing wraps.
    const Case cases[] = {
        {0, "0h00:00", "0m00s"},
        {65, "0h01:05", "1m05s"},
        {3725, "1h02:05", "1h02m05s"},
        {90061, "1d01h01:01", "1d01h01m01s"},
        {0xFFFFFFFFu, "49710d06h28:15", "49710d06h28m15s"},
    };
    for (const Case& c : cases) {
        char buffer[24];
        EXPECT_STREQ(Time2Str(buffer, c.seconds), c.time2str) << c.seconds;
        EXPECT_STREQ(Time2StrDDHHMMSS(buffer, c.seconds), c.ddhhmmss) << c.seconds;
    }
}

meridal::LocalDateTime FixedMoment() {
    return {2022, 11, 13, 14, 5, 9};
}

TEST(Strings, LocalTimeTexts) {
    meridal::SetLocalTimeSourceForTest(&FixedMoment);
    char buffer[9];
    EXPECT_STREQ(___strtime(buffer), "14:05:09");
    EXPECT_STREQ(___strdate(buffer), "13-11-22");
    // Back on the default source the time is unknown, so the next line can check the length alone.
    meridal::SetLocalTimeSourceForTest(nullptr);
    EXPECT_EQ(std::strlen(___strtime(buffer)), 8u);
}

TEST(Strings, BinaryLogarithm) {
    EXPECT_EQ(log2_bin(1024), 10);
    // The result rounds down: 1024 is above 1023, so 9. Zero and negative values give 0, the same
    // as 1 does.
    EXPECT_EQ(log2_bin(1023), 9);
    EXPECT_EQ(log2_bin(1), 0);
    EXPECT_EQ(log2_bin(0), 0);
    EXPECT_EQ(log2_bin(-8), 0);
    EXPECT_EQ(log2_bin(0x7FFFFFFF), 30);
}

} // namespace

/*
 * Exercises helpers that clean text for comments and file names, read numbers whatever the locale,
 * find marked spans and replace macro words. The cleaning calls change the caller's characters in
 * place, so they get writable arrays and not literals. Searches report an offset and length or
 * fill a copy. The macro calls with a pointer's address put a new heap block in place of the old
 * one, so their texts come from HeapText or HeapTextW and end with __farfree_Ex1.
 */
#include <clocale>
#include <cstring>
#include <string>

#include <gtest/gtest.h>

#include "foundation/FarMalloc.h"
#include "foundation/TextFields.h"

namespace {

// The macro calls replace the block behind the pointer, which a literal could not allow. The
// caller frees the copy.
char* HeapText(const char* t) {
    return CopyString(t);
}

char16_t* HeapTextW(const std::u16string& t) {
    // __farmalloc takes bytes: 3 units need 2 * (3 + 1) = 8 with the terminator, which the copy
    // below brings along from c_str().
    auto* p = static_cast<char16_t*>(__farmalloc(static_cast<uint32_t>(2 * (t.size() + 1))));
    std::memcpy(p, t.c_str(), 2 * (t.size() + 1));
    return p;
}

// A name put into a G-code comment can neither close the comment nor start a
// line of its own.
TEST(TextFields, CommentLosesParenthesesAndControlBytes) {
    // Each unwanted byte turns into one space, so the length stays the same: the closing
    // parenthesis, CR and LF leave three spaces before "G0".
    char t[] = "a(b)\r\nG0";
    FilterComment(t);
    EXPECT_STREQ(t, "a b   G0");
    char u[] = "tab\there\x7F \xC3\xA9";
    FilterComment(u);
    EXPECT_STREQ(u, "tab here  \xC3\xA9"); // UTF-8 letters stay
    FilterComment(nullptr);
    char empty[] = "";
    FilterComment(empty);
    char r[] = "a.b.c";
    ReplaceChar(r, '.', '_');
    EXPECT_STREQ(r, "a_b_c");
    ReplaceChar(nullptr, 'a', 'b');
}

TEST(TextFields, FileNameMapping) {
    struct Case {
        char in;
        char out;
    };
    // The entries 0x0D and 0x0E sit on both sides of a limit: the first is replaced, the second
    // stays. Bytes from 0x80 up, such as 0xE9, become underscores.
    const Case cases[] = {
        {'"', '\''},   {'*', '_'},    {'<', '_'}, {'>', '_'},    {'?', '_'},    {'/', '-'},
        {':', '-'},    {'\\', '-'},   {'|', '-'}, {'\x01', '_'}, {'\x0D', '_'}, {'\x0E', '\x0E'},
        {'\xE9', '_'}, {'\x80', '_'}, {'a', 'a'}, {' ', ' '},    {'~', '~'}};
    for (const Case& c : cases)
        EXPECT_EQ(FilterFileNameChar(c.in), c.out) << static_cast<int>(c.in);

    // Spaces at both ends go, inner ones stay, and the colon becomes a dash.
    char t[] = "  board: top layer  ";
    EXPECT_STREQ(FilterFileName_Ex(t), "board- top layer");
    // Here the caller's character is the replacement. The control byte and the two bytes of the
    // accented letter give three '#', while the colon stays, unlike in FilterFileName_Ex.
    char r[] = "a*b/c?d\\e\x01\xC3\xA9:f";
    EXPECT_STREQ(FilterFileName(r, '#'), "a#b#c#d#e###:f");
    EXPECT_EQ(FilterFileName(nullptr, '#'), nullptr);
    EXPECT_EQ(FilterFileName_Ex(nullptr), nullptr);
}

TEST(TextFields, ValidFileNames) {
    EXPECT_TRUE(IsValidFileName("board top.gbr"));
    EXPECT_TRUE(IsValidFileName(".hidden"));
    // Only the exact names "." and ".." are refused as folder entries; a leading dot or three dots
    // are fine.
    EXPECT_TRUE(IsValidFileName("..."));
    EXPECT_FALSE(IsValidFileName("caf\xC3\xA9"));
    EXPECT_FALSE(IsValidFileName("a/b"));
    EXPECT_FALSE(IsValidFileName("."));
    EXPECT_FALSE(IsValidFileName(".."));
    EXPECT_FALSE(IsValidFileName(""));
    EXPECT_FALSE(IsValidFileName(nullptr));
}

TEST(TextFields, WideNumbersIgnoreTheLocale) {
    const char* old = std::setlocale(LC_NUMERIC, nullptr);
    // Copied at once, because the next setlocale call may overwrite the string that the pointer
    // refers to.
    const std::string saved = old ? old : "C";
    // Where this locale is not installed, setlocale changes nothing and the checks below run under
    // the current one.
    std::setlocale(LC_NUMERIC, "de_DE.UTF-8"); // a comma locale where there is one
    EXPECT_DOUBLE_EQ(GetWideStringDouble(u"  2.5mm"), 2.5);
    EXPECT_DOUBLE_EQ(GetWideStringDouble(u"-0.125"), -0.125);
    EXPECT_DOUBLE_EQ(GetWideStringDouble(u"+3e2"), 300.0);
    // Reading stops at the comma even under a comma locale, leaving 1.
    EXPECT_DOUBLE_EQ(GetWideStringDouble(u"1,5"), 1.0);
    EXPECT_DOUBLE_EQ(GetWideStringDouble(u""), 0.0);
    EXPECT_DOUBLE_EQ(GetWideStringDouble(u"abc"), 0.0);
    EXPECT_DOUBLE_EQ(GetWideStringDouble(u"+-1"), 0.0);
    EXPECT_DOUBLE_EQ(GetWideStringDouble(nullptr), 0.0);
    std::setlocale(LC_NUMERIC, saved.c_str());
}

TEST(TextFields, MarkedSpans) {
    const char* text = "T1 <Name>Drill 0.8</NAME> rest";
    int32_t offset = -1, length = -1;
    // The span includes both markers, which match without regard to case: offset 3, length 6 + 9 +
    // 7 = 22.
    ASSERT_TRUE(GetStringFromTo(text, "<name>", "</name>", &offset, &length));
    EXPECT_EQ(std::string(text + offset, static_cast<size_t>(length)), "<Name>Drill 0.8</NAME>");
    // Only the content counts here: offset 9, length 9.
    ASSERT_EQ(GetExtraField(text, "<NAME>", "</name>", &offset, &length), 1);
    EXPECT_EQ(std::string(text + offset, static_cast<size_t>(length)), "Drill 0.8");
    EXPECT_EQ(GetExtraField("x<a></a>", "<a>", "</a>", &offset, &length), 0); // empty content
    EXPECT_EQ(GetStringFromTo("x<a>", "<a>", "</a>", &offset, &length), 0);
    // The end marker is looked for behind the start marker only.
    EXPECT_EQ(GetStringFromTo("</a> x <a>", "<a>", "</a>", &offset, &length), 0);
    EXPECT_EQ(GetStringFromTo(nullptr, "<a>", "</a>", &offset, &length), 0);

    char* copy = nullptr;
    int32_t size = 0;
    // The 10 is made of 9 characters and the terminator.
    EXPECT_EQ(GetStringFromToCopyToMemory(text, "<name>", "</name>", &copy, &size), 10);
    EXPECT_EQ(size, 10);
    EXPECT_STREQ(copy, "Drill 0.8");
    __farfree_Ex1(&copy);
    EXPECT_EQ(GetStringFromToCopyToMemory("<a></a>", "<a>", "</a>", &copy, &size), 0);
    EXPECT_EQ(copy, nullptr);
    EXPECT_EQ(GetStringFromToCopyToMemory(text, "<name>", "</name>", nullptr, &size), 0);

    char removable[] = "keep [cut this] tail";
    // The markers are removed along with the text between them, so the spaces on either side now
    // stand together.
    EXPECT_EQ(RemoveFromToMemoryString(removable, "[", "]"), 1);
    EXPECT_STREQ(removable, "keep  tail");
    EXPECT_EQ(RemoveFromToMemoryString(removable, "[", "]"), 0);
    EXPECT_STREQ(removable, "keep  tail");
}

TEST(TextFields, CommentBetweenParentheses) {
    char out[64] = "junk";
    EXPECT_TRUE(GetFromToString("T1 C0.8 (Drill 0.8 mm)", "(", ")", out, sizeof out));
    EXPECT_STREQ(out, "Drill 0.8 mm");
    // Old text is put back so that the next check can tell a cleared output from an untouched one.
    strcpy(out, "junk");
    // A start marker at the very beginning of the text does not count, and the output is emptied
    // on failure. Empty parentheses further on do succeed.
    EXPECT_FALSE(GetFromToString("(Drill 0.8 mm)", "(", ")", out, sizeof out));
    EXPECT_STREQ(out, "");
    EXPECT_FALSE(GetFromToString("T1 (no end", "(", ")", out, sizeof out));
    EXPECT_TRUE(GetFromToString("T1 ()", "(", ")", out, sizeof out));
    EXPECT_STREQ(out, "");
    // Six bytes hold five characters and the terminator; a cut result still returns true.
    EXPECT_TRUE(GetFromToString("T1 (Drill 0.8 mm)", "(", ")", out, 6));
    EXPECT_STREQ(out, "Drill");
    EXPECT_FALSE(GetFromToString("T1 (x)", "(", ")", nullptr, 6));
}

TEST(TextFields, SearchesAndMemory) {
    EXPECT_EQ(SearchStringInString("N10 G01", "g01"), 4);
    EXPECT_EQ(SearchStringInString("N10 G01", "G02"), -1);
    EXPECT_EQ(SearchStringInString(nullptr, "G"), -1);
    // The result is the position behind the match: "G01" starts at 4 and is 3 long, giving 7.
    // SearchStringInString returns the start instead and ignores case.
    EXPECT_EQ(TextSearchW(u"N10 G01 X5", u"G01"), 7);
    EXPECT_EQ(TextSearchW(u"N10 G01 X5", u"g01"), -1);
    EXPECT_EQ(TextSearchW(nullptr, u"x"), -1);
    EXPECT_EQ(TextSearchW(u"x", nullptr), -1);
    EXPECT_TRUE(CompareMemory("abc", "abd", 2));
    EXPECT_FALSE(CompareMemory("abc", "abd", 3));
    // With a count of zero or less there is nothing to compare, so the answer is true whatever the
    // pointers are.
    EXPECT_TRUE(CompareMemory(nullptr, nullptr, 0));
    EXPECT_TRUE(CompareMemory("a", "b", -1));
    EXPECT_FALSE(CompareMemory(nullptr, "b", 1));
}

TEST(TextFields, MacroReplacedOnceEachCall) {
    char* text = HeapText("G0 Z%SAFE% ... G0 Z%safe%");
    char* const first = text;
    // Only the first match is replaced, in any case of letters; a caller who wants all of them
    // repeats the call until it returns 0.
    EXPECT_EQ(MacroReplace_Ex(&text, "%safe%", "2.5"), 1);
    // The old address is only compared, as its block no longer belongs to the test.
    EXPECT_NE(text, first);
    EXPECT_STREQ(text, "G0 Z2.5 ... G0 Z%safe%");
    // A null replacement deletes the word.
    EXPECT_EQ(MacroReplace_Ex(&text, "%SAFE%", nullptr), 1);
    EXPECT_STREQ(text, "G0 Z2.5 ... G0 Z");
    char* const kept = text;
    // Without a match the block is not replaced, so pointers into it stay valid.
    EXPECT_EQ(MacroReplace_Ex(&text, "%safe%", "x"), 0);
    EXPECT_EQ(text, kept);
    EXPECT_EQ(MacroReplace_Ex(&text, "", "x"), 0); // an empty word would never end a loop
    EXPECT_EQ(MacroReplace(nullptr, "a", "b"), nullptr);
    __farfree_Ex1(&text);

    char16_t* wide = HeapTextW(u"Insert tool %T% (%T%)");
    EXPECT_EQ(MacroReplaceW_Ex(&wide, u"%T%", u"T\u00FC3"), 1);
    EXPECT_EQ(MacroReplaceW_Ex(&wide, u"%t%", u"x"), 0); // exact match only
    // The first %T% is already gone, so this call empties the one in parentheses.
    EXPECT_EQ(MacroReplaceW_Ex(&wide, u"%T%", u""), 1);
    EXPECT_EQ(std::u16string(wide), u"Insert tool T\u00FC3 ()");
    EXPECT_EQ(MacroReplaceW_Ex(&wide, u"%T%", u"x"), 0);
    __farfree_Ex1(&wide);
}

} // namespace

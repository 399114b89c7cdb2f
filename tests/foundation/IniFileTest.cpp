// The INI engine: reading with the profile rules, minimal edits on write.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "foundation/IniFile.h"
#include "tests/foundation/FilesSandbox.h"

using meridal::IniDocument;
using meridal::test::FilesSandbox;

namespace {

struct ReadCase {
    const char* name;
    const char* file;
    const char* section;
    const char* key;
    const char* expect; // null: missing
};

void PrintTo(const ReadCase& c, std::ostream* os) {
    *os << c.name;
}

class IniRead : public ::testing::TestWithParam<ReadCase> {};

TEST_P(IniRead, FindsWhatTheProfileRulesFind) {
    const ReadCase& c = GetParam();
    IniDocument doc(c.file);
    const auto value = doc.Find(c.section, c.key);
    if (!c.expect) {
        EXPECT_FALSE(value);
    } else {
        ASSERT_TRUE(value);
        EXPECT_EQ(*value, c.expect);
    }
}

const ReadCase kReadCases[] = {
    {"QuotesRemovedCaseIgnored", "[Sec]\r\nkey=\"v\"\r\n", "sec", "KEY", "v"},
    {"SingleQuotes", "[S]\nk='a b'\n", "S", "k", "a b"},
    {"UnmatchedQuoteKept", "[S]\nk=\"a\n", "S", "k", "\"a"},
    {"BlanksTrimmed", "[ S ]\n  k \t=  v w  \r\n", "S", "k", "v w"},
    {"FirstKeyWins", "[S]\nk=1\nK=2\n", "S", "k", "1"},
    {"FirstSectionWins", "[S]\na=1\n[s]\nb=2\n", "S", "b", nullptr},
    {"ValueWithEquals", "[S]\nk=a=b\n", "S", "k", "a=b"},
    {"EmptyValue", "[S]\nk=\n", "S", "k", ""},
    {"CommentIsNoKey", "[S]\n;k=1\n", "S", ";k", nullptr},
    {"MalformedSkipped", "[S]\nnot a key\n=v\n[broken\nk=2\n", "S", "k", "2"},
    {"KeyBeforeSectionBelongsNowhere", "k=1\n[S]\n", "S", "k", nullptr},
    {"NoLineEndAtTheEnd", "[S]\nk=last", "S", "k", "last"},
    {"ByteOrderMark", "\xEF\xBB\xBF[S]\nk=1\n", "S", "k", "1"},
    {"MissingSection", "[S]\nk=1\n", "T", "k", nullptr},
};

INSTANTIATE_TEST_SUITE_P(Cases, IniRead, ::testing::ValuesIn(kReadCases),
                         [](const auto& info) { return std::string(info.param.name); });

struct WriteCase {
    const char* name;
    const char* before;
    const char* section;
    const char* key;
    const char* value;
    const char* after;
};

void PrintTo(const WriteCase& c, std::ostream* os) {
    *os << c.name;
}

class IniWrite : public ::testing::TestWithParam<WriteCase> {};

TEST_P(IniWrite, ChangesOnlyWhatItMust) {
    const WriteCase& c = GetParam();
    IniDocument doc(c.before);
    doc.Set(c.section, c.key, c.value);
    EXPECT_EQ(doc.Bytes(), c.after);
    ASSERT_TRUE(doc.Find(c.section, c.key));
    EXPECT_EQ(*doc.Find(c.section, c.key), c.value);
}

const WriteCase kWriteCases[] = {
    {"ReplaceKeepsPrefix", "; c\r\n[S]\r\n  k = old  \r\nz=1\r\n", "s", "K", "new",
     "; c\r\n[S]\r\n  k = new\r\nz=1\r\n"},
    {"DuplicateFirstIsWritten", "[S]\nk=1\nk=2\n", "S", "k", "3", "[S]\nk=3\nk=2\n"},
    {"NewKeyBeforeBlankLines", "[A]\na=1\n\n[B]\nb=1\n", "A", "n", "2",
     "[A]\na=1\nn=2\n\n[B]\nb=1\n"},
    {"NewKeyAfterComment", "[A]\na=1\n; note\n\n", "A", "n", "2", "[A]\na=1\n; note\nn=2\n\n"},
    {"NewKeyLastLineWithoutEnd", "[A]\r\na=1", "A", "n", "2", "[A]\r\na=1\r\nn=2\r\n"},
    {"NewSectionKeepsLf", "[A]\na=1\n", "B", "b", "x", "[A]\na=1\n[B]\nb=x\n"},
    {"NewSectionAfterUnendedLine", "[A]\na=1", "B", "b", "x", "[A]\na=1\n[B]\nb=x\n"},
    {"NewFileIsCrLf", "", "S", "k", "v", "[S]\r\nk=v\r\n"},
    {"DuplicateSectionFirstGetsKey", "[S]\na=1\n[s]\nb=2\n", "S", "b", "3",
     "[S]\na=1\nb=3\n[s]\nb=2\n"},
};

INSTANTIATE_TEST_SUITE_P(Cases, IniWrite, ::testing::ValuesIn(kWriteCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(IniDocument, SameValueChangesNothing) {
    IniDocument doc("[S]\nk = \"v\"  \n");
    EXPECT_FALSE(doc.Set("S", "k", "v"));
    EXPECT_EQ(doc.Bytes(), "[S]\nk = \"v\"  \n");
}

TEST(IniDocument, CountsSectionsKeysAndDuplicates) {
    IniDocument doc("[A]\na=1\nA=2\njunk\n[B]\nb=1\n[a]\na=3\n");
    EXPECT_EQ(doc.SectionCount(), 3);
    EXPECT_EQ(doc.KeyCount(), 4);
    EXPECT_EQ(doc.DuplicateKeyCount(), 2);
    EXPECT_EQ(doc.MalformedCount(), 1);
}

TEST(IniDocument, WindowsWrittenFileSurvivesRewritingEveryKey) {
    const std::string original = FilesSandbox::Read(TEST_DATA_DIR "/ini/windows-written.ini");
    ASSERT_FALSE(original.empty());
    IniDocument doc(original);
    std::vector<std::pair<std::string, std::pair<std::string, std::string>>> keys;
    doc.ForEachKey([&](std::string_view s, std::string_view k, std::string_view) {
        // What a caller reads is what it writes back; keys of a repeated
        // section are out of a caller's reach.
        if (const auto value = doc.Find(s, k))
            keys.push_back({std::string(s), {std::string(k), std::string(*value)}});
    });
    ASSERT_GT(keys.size(), 10u);
    for (const auto& [section, kv] : keys)
        doc.Set(section, kv.first, kv.second);
    EXPECT_EQ(doc.Bytes(), original);
}

} // namespace

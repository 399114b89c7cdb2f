// The INI engine: reading with the profile rules, minimal edits on write.
#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "foundation/IniFile.h"
#include "tests/foundation/FilesSandbox.h"

using meridal::IniDocument;
using meridal::test::FilesSandbox;

namespace {

// Runs INI texts through IniDocument and compares what comes out with expected values or bytes.
// Two tables drive the parameterized tests: a read case builds a document and looks up one key,
// while a write case sets one key, compares the whole text and then reads the key back. Single
// tests cover counts, line numbers, repeated sections and non-text bytes. The random test builds
// each text alongside a plain linear model of it, then asks both the same questions, so the model
// and the text must grow in step.
struct ReadCase {
    const char* name;
    // The bytes of the file themselves, not a path: the test hands them straight to the document's
    // constructor.
    const char* file;
    const char* section;
    const char* key;
    const char* expect; // null: missing
};

// GoogleTest finds this by the argument's type, so it has to stay in the namespace of ReadCase.
// Failures then show the case name instead of a dump of the struct.
void PrintTo(const ReadCase& c, std::ostream* os) {
    *os << c.name;
}

class IniRead : public ::testing::TestWithParam<ReadCase> {};

TEST_P(IniRead, FindsWhatTheProfileRulesFind) {
    const ReadCase& c = GetParam();
    IniDocument doc(c.file);
    const auto value = doc.Find(c.section, c.key);
    // Null and "" are different expectations: EmptyValue wants a key that is found with nothing
    // after its equals sign, while a null wants no key at all.
    if (!c.expect) {
        EXPECT_FALSE(value);
    } else {
        // Has to stop the test on failure, as the next line dereferences the optional.
        ASSERT_TRUE(value);
        EXPECT_EQ(*value, c.expect);
    }
}

// Quotes go only as a pair, so "a with no closing quote keeps its quote. In MalformedSkipped the
// line [broken opens no section, which is why k=2 after it still belongs to S. In FirstSectionWins
// the second header matches S without regard to case, so b is out of reach and the look-up finds
// nothing.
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
    // Lines that end in a CR alone (old Macintosh files) are lines.
    {"CrLineEnds", "[S]\rk=1\rj=2\r", "S", "j", "2"},
    {"CrAloneInsideCrLf", "[S]\r\nk=a\rj=2\r\n", "S", "j", "2"},
    {"CrAloneEndsTheValue", "[S]\r\nk=a\rj=2\r\n", "S", "k", "a"},
};

// The case names become parts of test names, so they must be unique and hold only letters, digits
// and underscores.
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
    // Compares the whole text, so a change to a comment, blank line, line end or neighbouring key
    // fails as well as a wrong value.
    EXPECT_EQ(doc.Bytes(), c.after);
    ASSERT_TRUE(doc.Find(c.section, c.key));
    EXPECT_EQ(*doc.Find(c.section, c.key), c.value);
}

// A replaced value keeps the key's own spelling and the blanks before the value, but blanks after
// it go: "  k = old  " becomes "  k = new". A new key goes after the section's last line that is
// not blank. Added lines take the line end the text already uses, be it CR LF, LF or CR, and an
// empty text gets CR LF. A last line without an end is given one before anything follows it.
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
    {"ReplaceInCrFile", "[A]\ra=1\rb=2\r", "A", "a", "9", "[A]\ra=9\rb=2\r"},
    {"NewKeyKeepsCr", "[A]\ra=1\r\r[B]\r", "A", "n", "2", "[A]\ra=1\rn=2\r\r[B]\r"},
    {"NewSectionKeepsCr", "[A]\ra=1", "B", "b", "x", "[A]\ra=1\r[B]\rb=x\r"},
};

INSTANTIATE_TEST_SUITE_P(Cases, IniWrite, ::testing::ValuesIn(kWriteCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(IniDocument, SameValueChangesNothing) {
    IniDocument doc("[S]\nk = \"v\"  \n");
    // The comparison is with the value as read, quotes and outer blanks removed, so v equals "v"
    // here. Set returns false and the quotes and trailing blanks stay.
    EXPECT_FALSE(doc.Set("S", "k", "v"));
    EXPECT_EQ(doc.Bytes(), "[S]\nk = \"v\"  \n");
}

TEST(IniDocument, CountsSectionsKeysAndDuplicates) {
    // Both headers of A count, giving three sections with B. The second and third keys named a
    // repeat the first, across the two A sections and regardless of case, which makes two
    // duplicates among four keys; junk has no equals sign and is the malformed line.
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
    // Copies of the names and values, filled during the walk and written only after it, so the
    // document does not change while it is being walked.
    std::vector<std::pair<std::string, std::pair<std::string, std::string>>> keys;
    doc.ForEachKey([&](std::string_view s, std::string_view k, std::string_view) {
        // What a caller reads is what it writes back; keys of a repeated
        // section are out of a caller's reach.
        if (const auto value = doc.Find(s, k))
            keys.push_back({std::string(s), {std::string(k), std::string(*value)}});
    });
    // Without enough keys the loop below would set little or nothing and the byte comparison would
    // prove nothing.
    ASSERT_GT(keys.size(), 10u);
    for (const auto& [section, kv] : keys)
        doc.Set(section, kv.first, kv.second);
    EXPECT_EQ(doc.Bytes(), original);
}

} // namespace

namespace ini_file_test {

// The reading rules, the plain way: the first section of a name (case
// ignored) and in it the first key of a name; a key line is a duplicate when
// its section name and key name came before on an earlier line.
struct Reference {
    struct Line {
        std::string section, key, value;
    };
    // One entry for each key line in file order; the flags passed to Find are matched to it by
    // index.
    std::vector<Line> lines;
    static std::string Lower(std::string s) {
        // The cast to unsigned char is needed because std::tolower is undefined for negative
        // values other than EOF.
        for (char& c : s)
            c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        return s;
    }
    std::optional<std::string> Find(const std::string& section, const std::string& key,
                                    const std::vector<int>& firstOfName) const {
        for (size_t i = 0; i < lines.size(); ++i)
            if (firstOfName[i] && Lower(lines[i].section) == Lower(section) &&
                Lower(lines[i].key) == Lower(key))
                return lines[i].value;
        return std::nullopt;
    }
};

// Random files of few names, so that sections repeat and keys collide, with
// sections short enough to be searched line by line and long enough to be
// hashed: every look-up, count and walk agrees with the plain rules.
TEST(IniDocumentIndex, AgreesWithThePlainRulesOnRandomFiles) {
    // A fixed seed gives the same sequence of numbers on each run, so a failing file comes up
    // again.
    std::mt19937 random(94u);
    // Six spellings of four names, so even a file of few sections often repeats one in another
    // case.
    const char* const sections[] = {"A", "a", "B", "Tool1", "tool1", "C"};
    for (int round = 0; round < 120; ++round) {
        std::string text;
        Reference ref;
        std::vector<int> firstOfName; // 1: the line Find may find
        std::vector<std::string> seenSections;
        const int nSections = 1 + static_cast<int>(random() % 5);
        int duplicates = 0;
        std::vector<std::pair<std::string, std::string>> seenKeys;
        for (int s = 0; s < nSections; ++s) {
            const std::string section = sections[random() % 6];
            text += "[" + section + "]\n";
            // Must be worked out before this section joins seenSections; otherwise it would find
            // itself and no section would count as the first.
            const bool firstSection =
                std::find_if(seenSections.begin(), seenSections.end(), [&](const std::string& x) {
                    return Reference::Lower(x) == Reference::Lower(section);
                }) == seenSections.end();
            seenSections.push_back(section);
            // Short sections and ones past the line-by-line limit.
            const int nKeys = random() % 3 == 0 ? 20 + static_cast<int>(random() % 60)
                                                : static_cast<int>(random() % 10);
            for (int k = 0; k < nKeys; ++k) {
                std::string key = "k" + std::to_string(random() % 40);
                if (random() % 4 == 0)
                    key[0] = 'K';
                // Holds the key's place in its section, so an answer taken from a later duplicate
                // in the same section shows up as a wrong value.
                const std::string value = std::to_string(round) + "." + std::to_string(k);
                text += key + "=" + value + "\n";
                const auto lowered =
                    std::make_pair(Reference::Lower(section), Reference::Lower(key));
                const bool seen =
                    std::find(seenKeys.begin(), seenKeys.end(), lowered) != seenKeys.end();
                duplicates += seen ? 1 : 0;
                if (!seen)
                    seenKeys.push_back(lowered);
                ref.lines.push_back({section, key, value});
                // Not the same as being no duplicate: in [A] k1, [a] k2 the key k2 is new, yet
                // Find cannot reach it because its section repeats A.
                firstOfName.push_back(firstSection && !seen ? 1 : 0);
            }
        }
        // Prints the whole generated text with a failure, which is needed to see what a random
        // round looked like.
        SCOPED_TRACE(text);
        IniDocument doc(text);
        EXPECT_EQ(doc.SectionCount(), nSections);
        EXPECT_EQ(doc.KeyCount(), static_cast<int>(ref.lines.size()));
        EXPECT_EQ(doc.DuplicateKeyCount(), duplicates);
        for (const char* section : sections)
            for (int k = 0; k < 40; ++k)
                for (const char* prefix : {"k", "K"}) {
                    const std::string key = prefix + std::to_string(k);
                    const auto want = ref.Find(section, key, firstOfName);
                    const auto got = doc.Find(section, key);
                    // Both sides must agree on presence first, since got is dereferenced whenever
                    // want holds a value.
                    ASSERT_EQ(got.has_value(), want.has_value()) << section << "/" << key;
                    if (want) {
                        EXPECT_EQ(*got, *want) << section << "/" << key;
                    }
                }
        for (const char* section : sections) {
            std::vector<std::string> walked;
            doc.ForEachKeyIn(section, [&](std::string_view key, std::string_view value) {
                // An empty optional never equals a value, so this also fails if the walk hands out
                // a key that Find cannot reach.
                EXPECT_EQ(doc.Find(section, key), value);
                walked.push_back(Reference::Lower(std::string(key)));
            });
            std::vector<std::string> unique = walked;
            std::sort(unique.begin(), unique.end());
            // Sorting puts equal names side by side, and std::unique returns the end only if it
            // dropped none. So the walk may not give a duplicate key twice, even in another case.
            EXPECT_EQ(std::unique(unique.begin(), unique.end()), unique.end());
        }
    }
}

TEST(IniDocumentIndex, LineOfAKeyCountsFromOne) {
    IniDocument doc("; c\r\n[S]\r\na=1\r\n\r\n[T]\r\nb=2\r\n[s]\r\nc=3\r\n");
    EXPECT_EQ(doc.LineOf("S", "a"), 3);
    EXPECT_EQ(doc.LineOf("t", "B"), 6);
    EXPECT_EQ(doc.LineOf("S", "c"), 0); // in a repeated section: out of reach
    EXPECT_EQ(doc.LineOf("X", "a"), 0);
    const IniDocument cr("; c\r[S]\r\ra=1\r\nb=2");
    EXPECT_EQ(cr.LineOf("S", "a"), 4);
    EXPECT_EQ(cr.LineOf("S", "b"), 5);
}

TEST(IniDocumentIndex, RepeatedSectionsNameTheirLines) {
    const IniDocument doc("[A]\na=1\n[B]\r[a]\rb=2\n[C]\n[B]\n[A]\n");
    const auto repeated = doc.RepeatedSections();
    ASSERT_EQ(repeated.size(), 2u);
    EXPECT_EQ(repeated[0].first, "A");
    EXPECT_EQ(repeated[0].second, (std::vector<int32_t>{1, 4, 8}));
    EXPECT_EQ(repeated[1].first, "B");
    EXPECT_EQ(repeated[1].second, (std::vector<int32_t>{3, 7}));
    EXPECT_TRUE(IniDocument("[A]\n[B]\n").RepeatedSections().empty());
}

TEST(IniNonTextByte, FindsTheFirstByteNoTextHolds) {
    struct Case {
        // A std::string because one case holds a zero byte, which would cut a plain C string
        // short; that case passes its length of 10 for the same reason.
        std::string text;
        bool found;
        int32_t line;
        unsigned value;
    } cases[] = {
        {"[S]\r\nk=v\tw\f\r\n", false, 0, 0},
        {"[S]\nk=a\x1e"
         "b\x1f"
         "c\n",
         false, 0, 0}, // a multi-line value
        {"\xEF\xBB\xBF[S]\nk=\xC3\xA9\n", false, 0, 0},
        {std::string("[S]\nk=a\0b\n", 10), true, 2, 0},
        {"[S]\n\nk=\x7f\n", true, 3, 0x7F},
        {"\x01", true, 1, 1},
        {"[S]\r\rk=\x7f\r", true, 3, 0x7F},
        {"[S]\r\n\rk=\x7f\r", true, 3, 0x7F},
    };
    for (const Case& c : cases) {
        int32_t line = 0;
        unsigned value = 0;
        EXPECT_EQ(meridal::IniNonTextByte(c.text, &line, &value), c.found) << c.text;
        // Line and value are compared only for a found byte; the zeros in the other cases are
        // fillers.
        if (c.found) {
            EXPECT_EQ(line, c.line) << c.text;
            EXPECT_EQ(value, c.value) << c.text;
        }
    }
}

} // namespace ini_file_test

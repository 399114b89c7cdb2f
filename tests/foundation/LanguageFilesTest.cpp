// The built-in language files against the code that reads them: every code
// text id the sources ask for is in both files with the English text the code
// passes, every English line has a Japanese one whose placeholders agree, and
// the files keep the byte form the loader and the merge of branches rely on.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <regex>
#include <set>
#include <string>
#include <vector>

#include "foundation/Translate.h"

namespace language_files_test {

namespace fs = std::filesystem;

const fs::path kSourceRoot = MERIDAL_SOURCE_ROOT;

std::string ReadBytes(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

struct LangFile {
    std::string name;
    std::vector<std::string> ids; // in file order
    std::map<std::string, std::string> text;
    std::vector<std::string> faults;
};

// Reads a language file byte for byte: one byte-order mark, an empty line,
// then "id=text" lines each ended by CR LF.
LangFile ReadLangFile(const char* name) {
    LangFile f;
    f.name = name;
    const std::string bytes = ReadBytes(kSourceRoot / "resources/lang" / name);
    if (bytes.size() % 2 != 0)
        f.faults.push_back("odd number of bytes");
    // Byte by byte: Qt's UTF-16 decoders drop a leading byte-order mark.
    QString all;
    for (size_t i = 0; i + 1 < bytes.size(); i += 2)
        all += QChar(static_cast<char16_t>(static_cast<unsigned char>(bytes[i]) |
                                           static_cast<unsigned char>(bytes[i + 1]) << 8));
    if (!all.startsWith(QStringLiteral("\uFEFF\r\n"))) {
        f.faults.push_back("does not begin with one byte-order mark and an empty line");
        return f;
    }
    all.remove(0, 3);
    if (all.contains(QChar(0xFEFF)))
        f.faults.push_back("a second byte-order mark");
    if (!all.endsWith(QStringLiteral("\r\n")))
        f.faults.push_back("the last line has no CR LF");
    const QStringList lines = all.split(QStringLiteral("\r\n"));
    for (qsizetype i = 0; i + 1 < lines.size(); ++i) {
        const QString& line = lines[i];
        if (line.contains(QLatin1Char('\r')) || line.contains(QLatin1Char('\n')))
            f.faults.push_back("a line end other than CR LF near line " + std::to_string(i + 2));
        const qsizetype eq = line.indexOf(QLatin1Char('='));
        if (eq <= 0) {
            f.faults.push_back("no id=text at line " + std::to_string(i + 2));
            continue;
        }
        const std::string id = line.left(eq).toStdString();
        if (f.text.count(id))
            f.faults.push_back("id " + id + " twice");
        f.ids.push_back(id);
        f.text[id] = line.mid(eq + 1).toStdString();
    }
    return f;
}

// Form ids ("[01.001T]") come before code ids ("[S001]"), each group in
// character order: both branches that add lines keep this order, so a merge by
// id is a plain union.
bool IdBefore(const std::string& a, const std::string& b) {
    const bool codeA = a.rfind("[S", 0) == 0, codeB = b.rfind("[S", 0) == 0;
    return codeA != codeB ? codeB : a < b;
}

struct CodeText {
    std::string id;
    std::string english; // empty when the text is not a literal beside the id
    std::string where;
};

// C++ tokens enough to find string literals: comments and character literals
// are skipped, adjacent literals stay separate tokens.
struct Token {
    bool literal;
    std::string text; // the literal's value, or one other character
};

std::vector<Token> Tokens(const std::string& src) {
    std::vector<Token> out;
    size_t i = 0;
    const size_t n = src.size();
    while (i < n) {
        const char c = src[i];
        if (c == '/' && i + 1 < n && src[i + 1] == '/') {
            i = src.find('\n', i);
            i = i == std::string::npos ? n : i;
        } else if (c == '/' && i + 1 < n && src[i + 1] == '*') {
            i = src.find("*/", i + 2);
            i = i == std::string::npos ? n : i + 2;
        } else if (c == 'R' && i + 1 < n && src[i + 1] == '"') {
            const size_t open = src.find('(', i);
            const std::string close = ")" + src.substr(i + 2, open - i - 2) + "\"";
            const size_t end = src.find(close, open);
            out.push_back({true, src.substr(open + 1, end - open - 1)});
            i = end + close.size();
        } else if (c == '"' || c == '\'') {
            std::string value;
            for (++i; i < n && src[i] != c; ++i) {
                if (src[i] != '\\') {
                    value += src[i];
                    continue;
                }
                const char e = src[++i];
                value += e == 'n' ? '\n' : e == 'r' ? '\r' : e == 't' ? '\t' : e;
            }
            ++i;
            if (c == '"')
                out.push_back({true, value});
        } else if (std::isspace(static_cast<unsigned char>(c))) {
            ++i;
        } else if (c == '\\' && i + 1 < n && src[i + 1] == '\n') {
            i += 2; // a macro's continued line
        } else {
            // A literal's prefix (u8, L) is an identifier; it only has to be
            // something other than a comma.
            out.push_back({false, std::string(1, c)});
            ++i;
        }
    }
    return out;
}

// Every literal that looks like a code text id ("[S014]", but also "[SX01]")
// in the program's sources, with the English text when the literal after the
// id's comma holds it (adjacent literals joined).
std::vector<CodeText> CodeTexts() {
    static const std::regex idPattern(R"(\[S[A-Z]*\d+\])");
    std::vector<CodeText> found;
    for (auto it = fs::recursive_directory_iterator(kSourceRoot);
         it != fs::recursive_directory_iterator(); ++it) {
        const std::string name = it->path().filename().string();
        if (it->is_directory()) {
            if (name == "tests" || name.rfind("build", 0) == 0 || name[0] == '.')
                it.disable_recursion_pending();
            continue;
        }
        const std::string ext = it->path().extension().string();
        if (ext != ".cpp" && ext != ".h")
            continue;
        const std::vector<Token> tokens = Tokens(ReadBytes(it->path()));
        for (size_t t = 0; t < tokens.size(); ++t) {
            if (!tokens[t].literal || !std::regex_match(tokens[t].text, idPattern))
                continue;
            CodeText text{tokens[t].text, {}, fs::relative(it->path(), kSourceRoot).string()};
            size_t next = t + 1;
            if (next < tokens.size() && !tokens[next].literal && tokens[next].text == ",")
                for (++next; next < tokens.size() && tokens[next].literal &&
                             !std::regex_match(tokens[next].text, idPattern);
                     ++next)
                    text.english += tokens[next].text;
            found.push_back(text);
        }
    }
    return found;
}

// The code's line breaks as the files write them.
std::string Bars(std::string text) {
    std::string out;
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n')
            continue;
        out += text[i] == '\n' ? '|' : text[i];
    }
    return out;
}

std::string Specifiers(const std::string& text) {
    char out[121];
    GetFormatString(text.c_str(), out, 120);
    return out;
}

class LanguageFilesTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        en_ = new LangFile(ReadLangFile("MERIDAL_LANG_EN.TXT"));
        jp_ = new LangFile(ReadLangFile("MERIDAL_LANG_JP.TXT"));
        code_ = new std::vector<CodeText>(CodeTexts());
    }
    static void TearDownTestSuite() {
        delete en_;
        delete jp_;
        delete code_;
    }
    static LangFile* en_;
    static LangFile* jp_;
    static std::vector<CodeText>* code_;
};
LangFile* LanguageFilesTest::en_ = nullptr;
LangFile* LanguageFilesTest::jp_ = nullptr;
std::vector<CodeText>* LanguageFilesTest::code_ = nullptr;

TEST_F(LanguageFilesTest, BothFilesKeepTheirByteFormAndOrder) {
    for (const LangFile* f : {en_, jp_}) {
        SCOPED_TRACE(f->name);
        for (const std::string& fault : f->faults)
            ADD_FAILURE() << fault;
        EXPECT_GT(f->ids.size(), 100u);
        const auto wrong = std::adjacent_find(
            f->ids.begin(), f->ids.end(),
            [](const std::string& a, const std::string& b) { return !IdBefore(a, b); });
        EXPECT_TRUE(wrong == f->ids.end()) << "out of order at " << *wrong;
    }
}

TEST_F(LanguageFilesTest, EveryCodeTextIsInBothFilesWithTheCodesEnglish) {
    ASSERT_GT(code_->size(), 90u) << "the scan found the sources";
    static const std::regex codeId(R"(\[S\d{3}\])");
    std::map<std::string, const CodeText*> first;
    for (const CodeText& c : *code_) {
        SCOPED_TRACE(c.id + " in " + c.where);
        EXPECT_TRUE(std::regex_match(c.id, codeId)) << "a code text id is S and three digits";
        EXPECT_TRUE(en_->text.count(c.id)) << "missing from the English file";
        EXPECT_TRUE(jp_->text.count(c.id)) << "missing from the Japanese file";
        if (c.english.empty())
            continue;
        // One id is one text: a second meaning would show the first one's
        // translation.
        auto [it, fresh] = first.emplace(c.id, &c);
        if (!fresh && Bars(it->second->english) != Bars(c.english))
            ADD_FAILURE() << "also used in " << it->second->where << " for \""
                          << it->second->english << "\"";
        if (en_->text.count(c.id)) {
            EXPECT_EQ(en_->text[c.id], Bars(c.english));
        }
    }
}

TEST_F(LanguageFilesTest, EveryEnglishLineHasAJapaneseOneWithTheSamePlaceholders) {
    // Names and units that stay as they are in a Japanese text.
    static const std::regex names(
        R"(Meridal|Gerber|Excellon|HPGL|DXF|ODB\+\+|G-code|OK|Data ?Matrix|inch)");
    static const std::regex word(R"([A-Za-z][a-z]{3,})");
    for (const std::string& id : en_->ids) {
        SCOPED_TRACE(id + "=" + en_->text[id]);
        const auto jp = jp_->text.find(id);
        if (jp == jp_->text.end()) {
            ADD_FAILURE() << "no Japanese line";
            continue;
        }
        EXPECT_EQ(Specifiers(jp->second), Specifiers(en_->text[id]));
        if (jp->second == en_->text[id]) {
            EXPECT_FALSE(std::regex_search(std::regex_replace(en_->text[id], names, ""), word))
                << "left in English";
        }
    }
    for (const std::string& id : jp_->ids)
        EXPECT_TRUE(en_->text.count(id)) << id << " only in the Japanese file";
}

// Through the built-in resources: with Japanese chosen every code text the
// sources pass comes back translated, bars as line feeds.
TEST_F(LanguageFilesTest, JapaneseTextsReachTheCode) {
    UnInstallTntFormList();
    std::strcpy(szLangPrefix, "EN");
    ASSERT_TRUE(SetLanguage("JP"));
    for (const CodeText& c : *code_) {
        if (c.english.empty() || !jp_->text.count(c.id))
            continue;
        SCOPED_TRACE(c.id + " in " + c.where);
        QString expect = QString::fromStdString(jp_->text[c.id]);
        expect.replace(QLatin1Char('|'), QLatin1Char('\n'));
        EXPECT_EQ(GetTranslateString(c.id.c_str(), c.english.c_str()), expect);
    }
    struct Case {
        const char* id;
        const char* english;
        const char* japanese;
    };
    const Case cases[] = {
        {"[S002]",
         "The machine is executing a program!\r\n\r\nDo you really want to shut down the machine?",
         "マシンはプログラムを実行中です!\n\n本当にマシンを停止しますか?"},
        {"[S006]", "Please, replace the tool with T%i", "工具を T%i に交換してください"},
        {"[S226]", "[mm/s]", "[mm/秒]"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(GetTranslateString(c.id, c.english), QString::fromUtf8(c.japanese)) << c.id;
    ASSERT_TRUE(SetLanguage("EN"));
    EXPECT_EQ(GetTranslateString("[S006]", "Please, replace the tool with T%i"),
              "Please, replace the tool with T%i");
    UnInstallTntFormList();
}

} // namespace language_files_test

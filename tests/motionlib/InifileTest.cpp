/*
 * Checks the INI reader by feeding it small files and comparing each answer with an expected one.
 * A test writes its text to a temporary file, opens it through Inifile and asks for keys, sections
 * or pieces of a line. A missing answer is an empty optional, a null pointer or -1, depending on
 * the call. Lookups runs one table through both find() and the free iniFind(), so the two must
 * agree on the first occurrence. The last test also checks where the message about a file that
 * cannot be opened goes.
 */
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "motionlib/ErrorText.h"
#include "motionlib/Inifile.h"

namespace {

// The file is named after the running test, so different tests do not share one. Each Write()
// within a test replaces the same file.
class InifileTest : public ::testing::Test {
protected:
    void SetUp() override {
        path_ =
            std::filesystem::temp_directory_path() /
            ("meridal-inifile-" +
             std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()) + ".ini");
    }
    void TearDown() override { std::filesystem::remove(path_); }
    // The stream is a temporary that ends with its statement, so the text is flushed and closed
    // before the path is handed out. Binary mode keeps the line ends as given, which the CR LF
    // case depends on.
    std::string Write(const std::string& text) {
        std::ofstream(path_, std::ios::binary) << text;
        return path_.string();
    }
    std::filesystem::path path_;
};

struct FindCase {
    const char* name;
    const char* text;
    const char* key;
    const char* section;
    int num;
    std::optional<std::string> want;
};

TEST_F(InifileTest, Lookups) {
    // Lines whose first word merely begins with the key are counted but not returned. For X with
    // num 2, XY = 5 uses up one occurrence and X = 1 is the answer, not X = 2. For MAX with num 1,
    // MAXIMUM = 3 is passed over and MAX = 4 is the answer.
    const std::vector<FindCase> cases = {
        {"indented value with trailing blanks", "[AXIS_0]\n   MAX_VELOCITY = 1.2   \t\n",
         "MAX_VELOCITY", "AXIS_0", 1, "1.2"},
        {"key before the section, section given", "MAX_VELOCITY = 9\n[AXIS_0]\nX = 1\n",
         "MAX_VELOCITY", "AXIS_0", 1, std::nullopt},
        {"key before the section, no section", "MAX_VELOCITY = 9\n[AXIS_0]\nX = 1\n",
         "MAX_VELOCITY", nullptr, 1, "9"},
        {"other text before the equals sign", "KEY other words = 5\n", "KEY", nullptr, 1, "5"},
        {"a line with only the key is passed over", "KEY\nKEY = 3\n", "KEY", nullptr, 1, "3"},
        {"key and blank without equals ends the search", "KEY \nKEY = 3\n", "KEY", nullptr, 1,
         std::nullopt},
        {"empty value", "KEY =    \n", "KEY", nullptr, 1, std::nullopt},
        {"commented key lines", ";KEY = 1\n  # KEY = 2\n", "KEY", nullptr, 1, std::nullopt},
        {"semicolon inside a value", "KEY = a;b # c\n", "KEY", nullptr, 1, "a;b # c"},
        {"second occurrence", "KEY = 1\nKEY = 2\n", "KEY", nullptr, 2, "2"},
        {"occurrence 0 is the first", "KEY = 1\nKEY = 2\n", "KEY", nullptr, 0, "1"},
        {"negative occurrence is the first", "KEY = 1\nKEY = 2\n", "KEY", nullptr, -3, "1"},
        {"a longer word uses up an occurrence", "KEYX = 1\nKEY = 2\nKEY = 3\n", "KEY", nullptr, 2,
         "2"},
        {"the next section ends the search", "[A]\nX = 1\n[B]\nKEY = 2\n", "KEY", "A", 1,
         std::nullopt},
        {"case-sensitive section", "[axis_0]\nKEY = 1\n", "KEY", "AXIS_0", 1, std::nullopt},
        {"text after the section tag", "[RS-274] old\nINFO_FILE=a.var\n", "INFO_FILE", "RS-274", 1,
         "a.var"},
        {"a longer first word counts towards the second", "XY = 5\nX = 1\nX = 2\n", "X", nullptr, 2,
         "1"},
        {"a longer word is no match", "MAXIMUM = 3\nMAX = 4\n", "MAX", nullptr, 1, "4"},
        {"missing section", "[A]\nKEY = 1\n", "KEY", "B", 1, std::nullopt},
        {"CR LF lines", "[A]\r\nKEY = 7 \r\n", "KEY", "A", 1, "7"},
        {"section name over 254 characters", "KEY = 1\n", "KEY",
         "SSSSSSSSSSSSSSSSSSSSSSSSSSSSSSSSSSSSSSSSSSSSSSSSSSSSSSSSSSSSSSSSSSSSSSSSSSSSSSSSSSSSSSSSS"
         "SSS"
         "SSSSSSSSSSSSSSSSSSSSSSSSSSSSSSSSSSSSSSSSSSSSSSSSSSSSSSSSSSSSSSSSSSSSSSSSSSSSSSSSSSSSSSSSS"
         "SSS"
         "SSSSSSSSSSSSSSSSSSSSSSSSSSSSSSSSSSSSSSSSSSSSSSSSSSSSSSSSSSSSSSSSSSSSSSSSSSSSSSSSSSSSSSSSS"
         "SSS"
         "SSSSSSSSSSSSSSSSSSSSSSSSSSSS",
         1, std::nullopt},
    };
    for (const FindCase& c : cases) {
        SCOPED_TRACE(c.name);
        Inifile ini;
        ASSERT_TRUE(ini.open(Write(c.text).c_str()));
        EXPECT_EQ(ini.find(c.key, c.section, c.num), c.want);
        // The free function follows the same rules for the first occurrence.
        if (c.num <= 1) {
            // iniFind() takes no occurrence number, so it is compared just for cases with a num of
            // 1 or less, on a stream of its own.
            std::FILE* fp = std::fopen(path_.string().c_str(), "rb");
            ASSERT_NE(fp, nullptr);
            EXPECT_EQ(iniFind(fp, c.key, c.section), c.want);
            std::fclose(fp);
        }
    }
    EXPECT_EQ(iniFind(nullptr, "KEY", nullptr), std::nullopt);
}

TEST_F(InifileTest, SectionsAndTextHelpers) {
    Inifile ini(Write("A = 1\n[ONE]\nB = 2\n[TWO]\nC = 3\n").c_str());
    ASSERT_TRUE(ini.valid());
    EXPECT_EQ(ini.write(), 0);
    EXPECT_EQ(ini.section(nullptr), 0);
    EXPECT_EQ(ini.section("TWO"), 0);
    EXPECT_EQ(ini.section("THREE"), -1);
    EXPECT_EQ(ini.section(std::string(300, 'S').c_str()), -1);
    // The longest tag a line of 255 characters can hold still matches.
    Inifile longName(Write("[" + std::string(253, 'L') + "]\nK = v\n").c_str());
    // 253 letters and two brackets make 255. The file was rewritten while ini still had it open,
    // so ini is not used from here on.
    EXPECT_EQ(longName.section(std::string(253, 'L').c_str()), 0);
    EXPECT_EQ(longName.find("K", std::string(253, 'L').c_str()), "v");

    Inifile none;
    EXPECT_EQ(none.write(), -1);
    EXPECT_EQ(none.section(nullptr), -1);

    char out[256];
    EXPECT_EQ(Inifile::tilde("~/x", out), out);
    EXPECT_STREQ(out, "~/x");
    Inifile::tilde(std::string(400, 'p').c_str(), out);
    EXPECT_EQ(std::string(out), std::string(255, 'p'));

    struct TextCase {
        const char* text;
        const char* skipWhite; // what remains, null for none
        const char* afterEqual;
    };
    // after_equal() does not look for comments, so a commented line still gives its text after the
    // sign, while skip_white() gives null for it. With two equals signs the first one splits the
    // line.
    const std::vector<TextCase> cases = {
        {"  KEY = 5", "KEY = 5", "5"}, {" \t# c = 1", nullptr, "1"},  {";x", nullptr, nullptr},
        {"   ", nullptr, nullptr},     {"K =   ", "K =   ", nullptr}, {"K=a=b", "K=a=b", "a=b"},
    };
    for (const TextCase& c : cases) {
        SCOPED_TRACE(c.text);
        const char* w = Inifile::skip_white(c.text);
        const char* e = Inifile::after_equal(c.text);
        // Compared as text, not as addresses. Null becomes an empty optional first, since a
        // std::string must not be built from null.
        EXPECT_EQ(w ? std::optional<std::string>(w) : std::nullopt,
                  c.skipWhite ? std::optional<std::string>(c.skipWhite) : std::nullopt);
        EXPECT_EQ(e ? std::optional<std::string>(e) : std::nullopt,
                  c.afterEqual ? std::optional<std::string>(c.afterEqual) : std::nullopt);
    }
}

TEST_F(InifileTest, OpenOnAnOpenReaderSwitchesFiles) {
    const std::string first = Write("KEY = 1\n");
    Inifile ini(first.c_str());
    const std::string second = path_.string() + ".2";
    std::ofstream(second, std::ios::binary) << "KEY = 2\n";
    ASSERT_TRUE(ini.open(second.c_str()));
    EXPECT_EQ(ini.find("KEY"), "2");
    // Closed before the removal because some systems refuse to delete an open file. TearDown()
    // knows only path_, so the second file must go here.
    ini.close();
    std::filesystem::remove(second);
}

TEST_F(InifileTest, OpenAndClose) {
    Inifile none;
    EXPECT_FALSE(none.valid());
    EXPECT_TRUE(none.close());
    EXPECT_FALSE(none.open(""));
    EXPECT_FALSE(none.open((path_.string() + ".missing").c_str()));
    EXPECT_EQ(none.find("KEY"), std::nullopt);

    Inifile ini(Write("KEY = 1\n").c_str());
    EXPECT_TRUE(ini.valid());
    EXPECT_EQ(ini.find("KEY"), "1");
    EXPECT_TRUE(ini.close());
    EXPECT_FALSE(ini.valid());

    // Without a sink of the test's own, the message goes to standard error. The path is empty,
    // hence the blank before the line end.
    testing::internal::CaptureStderr();
    Inifile bad("");
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "can't open \n");
    EXPECT_FALSE(bad.valid());

    std::string written;
    const auto previous =
        meridal::motion::SetErrorSink([&](const std::string& t) { written += t; });
    Inifile missing("/nonexistent/dir/a.ini");
    // The sink refers to the local string written, so the earlier one must be back before this
    // test returns.
    meridal::motion::SetErrorSink(previous);
    EXPECT_EQ(written, "can't open /nonexistent/dir/a.ini\n");
}

} // namespace

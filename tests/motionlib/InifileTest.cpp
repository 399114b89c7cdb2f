#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "motionlib/Inifile.h"

namespace {

class InifileTest : public ::testing::Test {
protected:
    void SetUp() override {
        path_ =
            std::filesystem::temp_directory_path() /
            ("meridal-inifile-" +
             std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()) + ".ini");
    }
    void TearDown() override { std::filesystem::remove(path_); }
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
    };
    for (const FindCase& c : cases) {
        SCOPED_TRACE(c.name);
        Inifile ini;
        ASSERT_TRUE(ini.open(Write(c.text).c_str()));
        EXPECT_EQ(ini.find(c.key, c.section, c.num), c.want);
    }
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

    testing::internal::CaptureStderr();
    Inifile bad("");
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "can't open \n");
    EXPECT_FALSE(bad.valid());
}

} // namespace

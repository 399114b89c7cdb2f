/*
 * Tests the program's version text, the configured web address and the opening of pages, which all
 * work through global state. The version is read through a replaceable reader: UseVersion supplies
 * one, and a null reader leads back to the table built into the program. The address is written
 * straight into szConfigInfo_URL, and the getters check it on each call. Opening is tested just
 * with targets that must be refused, watching that the busy cursor's level stays the same.
 * TearDown resets reader and address so that no test inherits them.
 */
#include <string>

#include <gtest/gtest.h>

#include "foundation/BusyCursor.h"
#include "foundation/ProgramIdentity.h"

namespace {

class ProgramIdentity : public ::testing::Test {
protected:
    void TearDown() override {
        meridal::SetVersionInfoReader(nullptr);
        szConfigInfo_URL[0] = 0;
    }
    static void UseVersion(const std::string& value) {
        // The value is captured by copy because the reader is called after this function has
        // returned.
        meridal::SetVersionInfoReader([value](const char* key, std::string& out) {
            if (std::string(key) != "FileVersion")
                return false;
            out = value;
            return true;
        });
    }
};

TEST_F(ProgramIdentity, VersionTextFromTheTable) {
    UseVersion("1.2.3.4");
    EXPECT_STREQ(GetProgramVersion(), "1.2.3.4x64");
    // Read once: a later change of the table is not seen.
    EXPECT_EQ(InitializeProgramVersionInfo(), 1);
    EXPECT_STREQ(GetProgramVersion(), "1.2.3.4x64");

    UseVersion(std::string(60, '7'));
    EXPECT_EQ(std::string(GetProgramVersion()), std::string(47, '7') + "x64");

    UseVersion("2.0.0.1\r\nrest");
    EXPECT_STREQ(GetProgramVersion(), "2.0.0.1x64");
}

TEST_F(ProgramIdentity, FailedReadingGivesTheInitialTextOnEveryCall) {
    meridal::SetVersionInfoReader([](const char*, std::string&) { return false; });
    EXPECT_EQ(InitializeProgramVersionInfo(), 0);
    // The first call after the failure too: never null.
    ASSERT_NE(GetProgramVersion(), nullptr);
    // The initial text carries no "x64", unlike a version that was read.
    EXPECT_STREQ(GetProgramVersion(), "1.0.0.0");
    std::string info;
    EXPECT_EQ(GetProgramVersionInfo(info), 0);
}

TEST_F(ProgramIdentity, BuiltVersionTableHoldsFileVersion) {
    std::string info;
    ASSERT_EQ(GetProgramVersionInfo(info), 1);
    EXPECT_GE(info.size(), 3u);
    EXPECT_EQ(info.substr(info.size() - 2), "\r\n");
    EXPECT_EQ(std::string(GetProgramVersion()), info.substr(0, info.size() - 2) + "x64");
}

TEST_F(ProgramIdentity, WebAddressIsCheckedBeforeUse) {
    struct Row {
        const char* address;
        const char* page; // GetWebPage
    };
    const Row rows[] = {
        {"example.org/dl", "http://example.org/dl"},
        {"example.org", "http://example.org"},
        {"shop-1.example.org:8080/a/b?c=d#e", "http://shop-1.example.org:8080/a/b?c=d#e"},
        {"", ""},
        {"a b", ""},
        {"u@host", ""},
        {"host/u@x", ""},
        {"javascript:x", ""},
        {"http://example.org", ""},
        {"file:///etc/passwd", ""},
        {"host\\share", ""},
        {"host/\x01x", ""},
        {"host\x7f", ""},
        {":80", ""},
        {"host:", ""},
        {"host:123456", ""},
        {"/etc/passwd", ""},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.address);
        std::snprintf(szConfigInfo_URL, sizeof szConfigInfo_URL, "%s", r.address);
        EXPECT_STREQ(GetWebPage(), r.page);
        EXPECT_STREQ(GetWebURL(), *r.page ? r.address : "");
        EXPECT_STREQ(ConfigInfo_GetWebPage(), r.page);
    }
}

TEST_F(ProgramIdentity, NoAddressOpensNothingAndKeepsTheCursorLevel) {
    szConfigInfo_URL[0] = 0;
    EXPECT_FALSE(OpenHomeWebPage());
    EXPECT_EQ(iCursorWAIT, 0);
    EXPECT_FALSE(IsCursorWAITShown());
    // An outer busy operation keeps its wait cursor.
    CursorWAIT();
    EXPECT_FALSE(OpenHomeWebPage());
    EXPECT_EQ(iCursorWAIT, 1);
    EXPECT_TRUE(IsCursorWAITShown());
    CursorARROW();
    EXPECT_FALSE(IsCursorWAITShown());
    // Only web pages and existing files.
    EXPECT_FALSE(OpenWebPage("javascript:alert(1)"));
    EXPECT_FALSE(OpenWebPage("http://u@host/"));
    EXPECT_FALSE(OpenWebPage("/no/such/file/here.pdf"));
    EXPECT_FALSE(OpenWebPage(nullptr));
    EXPECT_EQ(iCursorWAIT, 0);
}

} // namespace

/*
 * Pins down the text of the date stamps and the history file names built from them, using a fixed
 * clock and a temporary folder. The fixture installs both through process-wide setters and removes
 * them after the test, which is why the expected strings can be written out in full. The name
 * helpers join base folder, "history", title and extension, creating the folder when needed, and
 * return null when no name can be made.
 */
#include <cstring>
#include <filesystem>
#include <string>

#include <sys/stat.h>

#include <gtest/gtest.h>

#include "foundation/DateStamps.h"
#include "foundation/Files.h"
#include "foundation/LocalTime.h"
#include "tests/foundation/TextTempFolder.h"

namespace {

using meridal::test::TextTempFolder;

meridal::LocalDateTime November13() {
    return {2022, 11, 13, 14, 5, 9};
}
// A year outside the 2000s: 1999 keeps its digits 99 and so appears as 2099 in the expected
// strings.
meridal::LocalDateTime LastCentury() {
    return {1999, 1, 2, 3, 4, 5};
}

struct DateStampsTest : ::testing::Test {
    void SetUp() override {
        meridal::SetLocalTimeSourceForTest(&November13);
        const std::string base = dir.Path();
        // The lambda holds its own copy of the path, because the local string is gone once SetUp
        // returns while the callback is still in use.
        meridal::SetHistoryBaseFolder([base] { return base; });
    }
    void TearDown() override {
        meridal::SetLocalTimeSourceForTest(nullptr);
        meridal::SetHistoryBaseFolder(nullptr);
    }
    TextTempFolder dir;
};

TEST_F(DateStampsTest, StampForms) {
    struct Case {
        meridal::LocalDateTime (*now)();
        const char *time, *timeDate, *stamp, *date;
    };
    // The year is always 2000 plus its last two digits.
    const Case cases[] = {
        {&November13, "[14:05:09]", "[14:05:09 / 13-11-2022]", "{13-11-2022 14.05.09}",
         "13-11-2022"},
        {&LastCentury, "[03:04:05]", "[03:04:05 / 02-01-2099]", "{02-01-2099 03.04.05}",
         "02-01-2099"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.stamp);
        // Replaces the clock from SetUp for this round; TearDown clears whichever one was set
        // last.
        meridal::SetLocalTimeSourceForTest(c.now);
        char out[32];
        EXPECT_STREQ(get_timedate(out, true), c.time);
        EXPECT_STREQ(get_timedate(out, false), c.timeDate);
        EXPECT_STREQ(get_datetime_stamp(out), c.stamp);
        // Ten characters such as 13-11-2022 plus the terminator fill the 11 elements exactly.
        char16_t wide[11];
        EXPECT_EQ(std::u16string(get_date_DD_MM_YYYY(wide)),
                  std::u16string(c.date, c.date + std::strlen(c.date)));
        char narrow[11];
        EXPECT_STREQ(get_date_DD_MM_YYYY(narrow), c.date);
    }
    EXPECT_EQ(get_date_DD_MM_YYYY(static_cast<char*>(nullptr)), nullptr);
}

TEST_F(DateStampsTest, HistoryNameAndBack) {
    char path[512];
    ASSERT_NE(MakeHistoryFileNameWithDateStamp(path, sizeof path, "board"), nullptr);
    const std::string folder = dir / "history";
    EXPECT_EQ(std::string(path), folder + "/board {13-11-2022 14.05.09}.MDJ");
    // Nothing in the test creates the folder, so the first call must have done it, with access for
    // the owner alone.
    struct stat st {};
    ASSERT_EQ(stat(folder.c_str(), &st), 0);
    EXPECT_TRUE(S_ISDIR(st.st_mode));
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    ASSERT_NE(MakeHistoryFileNameWithDateStamp(path, sizeof path, ""), nullptr);
    EXPECT_EQ(std::string(path), folder + "/Merid {13-11-2022 14.05.09}.MDJ");
    ASSERT_NE(MakeHistoryFileName(path, sizeof path, "x"), nullptr); // folder exists already
    EXPECT_EQ(std::string(path), folder + "/x.MDJ");

    char name[] = "board {13-11-2022 14.05.09}";
    EXPECT_STREQ(RemoveDateStamp(name), "board");
    // Outer blanks are trimmed, but a brace group in the middle of the name is kept.
    char brace[] = " a{b} c ";
    EXPECT_STREQ(RemoveDateStamp(brace), "a{b} c");
    EXPECT_EQ(RemoveDateStamp(nullptr), nullptr);
}

TEST_F(DateStampsTest, NoRoomOrNoFolderGivesNull) {
    // The buffer starts as "junk" to prove that failure empties it. "/history/board.MDJ" and its
    // terminator take 19 bytes, so the case depends on a temporary path longer than 21 characters.
    char path[40] = "junk";
    EXPECT_EQ(MakeHistoryFileName(path, sizeof path, "board"), nullptr);
    EXPECT_STREQ(path, "");
    char big[512];
    EXPECT_EQ(MakeHistoryFileName(big, sizeof big, nullptr), nullptr);
    EXPECT_EQ(MakeHistoryFileName(nullptr, 100, "a"), nullptr);
    // "history" taken by a file: no name.
    TextTempFolder::Write(dir / "history", "x");
    EXPECT_EQ(MakeHistoryFileName(big, sizeof big, "a"), nullptr);
    // Without a replacement, "history" lies in the per-user temporary base.
    meridal::SetHistoryBaseFolder(nullptr);
    char base[512];
    ASSERT_TRUE(meridal::GetTempBasePath(base, sizeof base, nullptr));
    ASSERT_NE(MakeHistoryFileName(big, sizeof big, "a"), nullptr);
    EXPECT_EQ(std::string(big), std::string(base) + "/history/a.MDJ");
}

} // namespace

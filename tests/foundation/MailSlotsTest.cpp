// Receiving mail slots in a private runtime folder, fed by the debug log's own
// sender.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include "foundation/DebugLog.h"
#include "foundation/MailSlots.h"
#include "tests/foundation/LogCapture.h"

namespace {

// Slots opened through Make are noted in open and deleted in TearDown. That runs before the
// members are destroyed, so the sockets are gone by the time log removes its folder.
class MailSlotsTest : public ::testing::Test {
protected:
    void TearDown() override {
        for (MAILSLOT_HANDLE h : open)
            DeleteMailSlot(h);
        // The pretended user is global and would otherwise carry over into the next test.
        meridal::SetMailSlotUserForTest(-1);
    }
    MAILSLOT_HANDLE Make(const char* name) {
        const MAILSLOT_HANDLE h = MakeMailSlot(name);
        if (h != kInvalidMailSlot)
            open.push_back(h);
        return h;
    }
    static bool Send(const char* name, const std::string& bytes) {
        dwLastWriteMailSlotError = 0; // no silence left from an earlier failure
        return WriteMailSlot(name, bytes.data(), static_cast<uint32_t>(bytes.size())) == 1;
    }
    static std::string Read(MAILSLOT_HANDLE h, int* result) {
        char buffer[kMailSlotMessageMax] = {};
        // ReadMailSlot has to set the count even when nothing was read, because the returned
        // string is built from it.
        uint32_t count = 12345;
        *result = ReadMailSlot(h, buffer, &count);
        return std::string(buffer, count);
    }
    meridal::test::LogCapture log{false}; // the private runtime folder
    std::vector<MAILSLOT_HANDLE> open;
};

TEST_F(MailSlotsTest, MessagesArriveWholeAndInOrder) {
    const MAILSLOT_HANDLE h = Make("Merid");
    ASSERT_NE(h, kInvalidMailSlot);
    const std::string path = log.Dir() + "/Merid";
    EXPECT_EQ(meridal::MailSlotPath("Merid"), path);
    struct stat st {};
    ASSERT_EQ(lstat(path.c_str(), &st), 0);
    EXPECT_TRUE(S_ISSOCK(st.st_mode));
    EXPECT_EQ(st.st_mode & 0777, 0600u);

    // The sizes stand around the 384-byte limit: 383 and 384 arrive whole, 385 loses its last
    // byte. The single zero byte shows that the length comes from the count and not from a
    // terminator.
    const std::vector<std::string> messages = {
        "first", std::string(1, '\0'), std::string(383, 'a'), std::string(384, 'b'),
        std::string(385, 'c'), "last"};
    for (const auto& m : messages)
        ASSERT_TRUE(Send("Merid", m));
    // Counting does not consume: all six messages are still read below.
    EXPECT_EQ(GetMailSlotMessageCounter(h), 6);
    for (const auto& m : messages) {
        int r = 0;
        const std::string got = Read(h, &r);
        EXPECT_EQ(r, 1);
        // Longer messages are cut to the slot's 384 bytes.
        EXPECT_EQ(got, m.substr(0, kMailSlotMessageMax));
    }
    int r = 1;
    EXPECT_EQ(Read(h, &r), "");
    EXPECT_EQ(r, 0) << "nothing waits: no wait either";
    EXPECT_EQ(GetMailSlotMessageCounter(h), 0);

    EXPECT_EQ(DeleteMailSlot(h), 1);
    // The handle is already deleted, so TearDown must not delete it again.
    open.clear();
    EXPECT_NE(lstat(path.c_str(), &st), 0) << "the socket is gone";
    EXPECT_FALSE(Send("Merid", "after")) << "no reader any more";
}

TEST_F(MailSlotsTest, OnlyThisUsersMessagesAreTaken) {
    const MAILSLOT_HANDLE h = Make("Merid");
    ASSERT_NE(h, kInvalidMailSlot);
    ASSERT_TRUE(Send("Merid", "mine"));
    // Moving the expected user one up makes this process's own message look like one from somebody
    // else.
    meridal::SetMailSlotUserForTest(static_cast<long>(geteuid()) + 1);
    EXPECT_EQ(GetMailSlotMessageCounter(h), 0) << "a sender of another user is dropped";
    meridal::SetMailSlotUserForTest(-1);
    // The first message was removed by the count above and not just skipped: with the real user
    // back, the next read gives this one and not "mine".
    ASSERT_TRUE(Send("Merid", "mine again"));
    int r = 0;
    EXPECT_EQ(Read(h, &r), "mine again");
}

TEST_F(MailSlotsTest, NamesAndHandlesThatCannotWork) {
    EXPECT_EQ(MakeMailSlot(nullptr), kInvalidMailSlot);
    for (const char* bad : {"", ".", "..", "a/b", "../Merid"})
        EXPECT_EQ(Make(bad), kInvalidMailSlot) << bad;
    // One reader per name.
    const MAILSLOT_HANDLE first = Make("Slot");
    ASSERT_NE(first, kInvalidMailSlot);
    EXPECT_EQ(Make("Slot"), kInvalidMailSlot);
    // Another file of that name is left alone.
    const std::string file = log.Dir() + "/Plain";
    close(::open(file.c_str(), O_CREAT | O_WRONLY, 0600));
    EXPECT_EQ(Make("Plain"), kInvalidMailSlot);
    // The refused slot left the file in place, so the test removes it itself; the folder has to be
    // empty for log's rmdir.
    unlink(file.c_str());

    char buffer[kMailSlotMessageMax];
    // A nonzero start shows that a read from an invalid handle still sets the count to 0.
    uint32_t count = 7;
    EXPECT_EQ(ReadMailSlot(kInvalidMailSlot, buffer, &count), 0);
    EXPECT_EQ(count, 0u);
    EXPECT_EQ(GetMailSlotMessageCounter(kInvalidMailSlot), 0);
    // Deleting the invalid handle counts as success, unlike reading from it.
    EXPECT_EQ(DeleteMailSlot(kInvalidMailSlot), 1);
}

TEST_F(MailSlotsTest, ASocketLeftByAReaderThatEndedIsReplaced) {
    const std::string path = log.Dir() + "/Merid";
    // Closing a bound socket does not remove its file. The same path is therefore tried twice,
    // first with a live reader behind it, which must be refused, and then with none, which must be
    // replaced.
    const int stale = socket(AF_UNIX, SOCK_DGRAM, 0);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    std::snprintf(addr.sun_path, sizeof addr.sun_path, "%s", path.c_str());
    ASSERT_EQ(bind(stale, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
    EXPECT_EQ(Make("Merid"), kInvalidMailSlot) << "its reader is still there";
    close(stale); // the reader ends and leaves its socket behind
    const MAILSLOT_HANDLE h = Make("Merid");
    ASSERT_NE(h, kInvalidMailSlot);
    ASSERT_TRUE(Send("Merid", "hello"));
    EXPECT_EQ(GetMailSlotMessageCounter(h), 1);
}

TEST_F(MailSlotsTest, ARuntimeFolderOthersMayEnterIsRefused) {
    // 0755 lets other users enter and list the folder though they cannot write to it, and that is
    // already enough for a refusal.
    chmod(log.Dir().c_str(), 0755);
    EXPECT_EQ(Make("Merid"), kInvalidMailSlot);
    chmod(log.Dir().c_str(), 0700);
}

} // namespace

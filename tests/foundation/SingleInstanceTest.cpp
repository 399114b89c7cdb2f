// The single-instance test within one process: names, the "Mutex" key, the
// lock, the warning box. Two real processes are in the main window's tests.
#include <gtest/gtest.h>

#include <string>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <QUrl>

#include "foundation/AskBox.h"
#include "foundation/BusyCursor.h"
#include "foundation/SingleInstance.h"
#include "foundation/Settings.h"
#include "tests/foundation/FilesSandbox.h"
#include "tests/foundation/LogCapture.h"

using meridal::test::FilesSandbox;
using meridal::test::LogCapture;

namespace {

// Runs the single-instance check inside one process, with a sandboxed settings file and a replaced
// message box whose texts are collected in a list. The check reads the "Mutex" key, builds the
// lock's name from it and keeps its result, so tests that want a fresh answer reset it first. The
// remaining tests cover the message encoding and the replaceable hooks for opening documents and
// showing the busy cursor. These hooks and the kept result are shared by the process, so the tests
// put them back when they are done.
class SingleInstanceTest : public ::testing::Test {
protected:
    void SetUp() override {
        meridal::ResetSingleInstance();
        meridal::SetAskFunction([this](const char* c, const char* t, uint32_t) {
            boxes.push_back(std::string(c) + "|" + t);
            return meridal::kAnswerOk;
        });
    }
    void TearDown() override {
        meridal::ResetSingleInstance();
        // The installed function captures this fixture, so it must be gone before the fixture is
        // destroyed.
        meridal::SetAskFunction(nullptr);
    }
    FilesSandbox box;
    LogCapture log{false};
    std::vector<std::string> boxes;
};

TEST_F(SingleInstanceTest, MutexNames) {
    EXPECT_EQ(meridal::MutexName(""), "Meridal");
    EXPECT_EQ(meridal::MutexName("1A2B"), "Meridal_1A2B");
    // The hyphen and the dot become underscores, while the brackets and the caret stay as they
    // are.
    EXPECT_EQ(meridal::MutexName("a-b.c[]^"), "Meridal_a_b_c[]^");
}

TEST_F(SingleInstanceTest, MissingMutexKeyIsCreatedAsHex) {
    EXPECT_EQ(IsSecondCopy(), 0);
    char stored[64] = {};
    GetString_INI("Mutex", stored, sizeof stored, "");
    // Stops on an empty value, because the search for a character that is not hex would find none
    // in an empty string and pass.
    ASSERT_NE(stored[0], 0);
    EXPECT_EQ(std::string(stored).find_first_not_of("0123456789ABCDEF"), std::string::npos);
    EXPECT_EQ(meridal::InstanceLockPath(),
              std::string(getenv("XDG_RUNTIME_DIR")) + "/Meridal_" + stored + ".lock");
}

TEST_F(SingleInstanceTest, NullSuffixSwitchesTheTestOff) {
    // The match ignores case and looks only at the start of the value, so "Nullify" switches the
    // test off too.
    for (const char* value : {"null", "NULL", "Nullify"}) {
        meridal::ResetSingleInstance();
        SetString_INI("Mutex", value);
        EXPECT_EQ(IsSecondCopy(), 0) << value;
        EXPECT_EQ(MotexWasNotActive, -1) << "no lock taken";
    }
}

TEST_F(SingleInstanceTest, HeldLockWithNoAnsweringCopyWarnsOnce) {
    SetString_INI("Mutex", "77");
    ASSERT_EQ(IsSecondCopy(), 0);
    // A second open of the lock file is another holder, as a second process is.
    const int heldResult = MotexWasNotActive;
    EXPECT_EQ(heldResult, 0);
    // An flock() lock belongs to the open file, not to the process, so a separate open() of the
    // same path can compete with the lock taken above.
    const int fdKeep = open(meridal::InstanceLockPath().c_str(), O_RDWR);
    ASSERT_GE(fdKeep, 0);
    // Our own lock has to go first, or the non-blocking flock() below would fail.
    SetNotActive();
    ASSERT_EQ(flock(fdKeep, LOCK_EX | LOCK_NB), 0);
    // Without the reset the kept result of the first call, 0, would come back and the lock would
    // not be tried again.
    meridal::ResetSingleInstance();
    SetString_INI("Mutex", "77");
    EXPECT_EQ(IsSecondCopy(), 1);
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0], "Meridal Warning|Another Instance of 'Meridal' is already running\n"
                        "(mutex: \"Meridal_77\")");
    EXPECT_EQ(IsSecondCopy_Ex3(false), 1) << "kept result";
    close(fdKeep);
}

TEST_F(SingleInstanceTest, MessagesKeepTheirWireForm) {
    const meridal::INSTANCE_MESSAGE m{3234, 0, 5, -2};
    unsigned char wire[24];
    meridal::EncodeInstanceMessage(m, wire);
    // 3234 is 0x0CA2, and the low byte comes first. The last eight bytes hold lParam, so -2 starts
    // with 0xFE at offset 16 and is filled up with 0xFF.
    EXPECT_EQ(wire[0], 0xA2);
    EXPECT_EQ(wire[1], 0x0C);
    EXPECT_EQ(wire[16], 0xFE);
    EXPECT_EQ(wire[23], 0xFF);
    const auto back = meridal::DecodeInstanceMessage(wire);
    EXPECT_EQ(back.message, 3234u);
    EXPECT_EQ(back.wParam, 5u);
    EXPECT_EQ(back.lParam, -2);
}

// Documents and web pages go to the desktop through the installed opener, as
// file or http(s) addresses; without one (a program that draws nothing)
// nothing opens and the caller hears so. The busy cursor's level is kept with
// or without a display behind it.
TEST_F(SingleInstanceTest, DocumentsAndTheBusyCursorReachOnlyWhatIsInstalled) {
    EXPECT_EQ(OpenBrowser(nullptr, "https://example.org/board"), 0) << "no opener installed";
    std::vector<std::string> opened;
    bool accept = true;
    meridal::SetUrlOpener([&](const QUrl& url) {
        opened.push_back(url.toString(QUrl::FullyEncoded).toStdString());
        return accept;
    });
    const struct {
        const char* target;
        int result;
        const char* url; // "" when nothing reaches the opener
    } cases[] = {
        {"https://example.org/board", 1, "https://example.org/board"},
        {"HTTP://example.org/a", 1, "http://example.org/a"},
        {"/tmp/a board.pdf", 1, "file:///tmp/a%20board.pdf"},
        {"", 0, ""},
        {nullptr, 0, ""},
    };
    for (const auto& c : cases) {
        opened.clear();
        EXPECT_EQ(OpenFileWithBrowser(nullptr, c.target, 0), c.result) << (c.target ? c.target : "null");
        // A plain path becomes a file address with its space written as %20, and the scheme is put
        // in lower case. Empty and null targets give 0 without reaching the opener.
        EXPECT_EQ(opened, *c.url ? std::vector<std::string>{c.url} : std::vector<std::string>{})
            << (c.target ? c.target : "null");
    }
    accept = false;
    EXPECT_EQ(OpenBrowser(nullptr, "https://example.org/board"), 0) << "the desktop refused";
    // The opener refers to local variables of this test and must not outlive them.
    meridal::SetUrlOpener(nullptr);

    std::vector<bool> shown;
    // The display function captures nothing and reaches the vector through this static pointer.
    static std::vector<bool>* record = nullptr;
    record = &shown;
    meridal::SetWaitCursorDisplay([](bool wait) { record->push_back(wait); });
    CursorWAIT();
    CursorWAIT();
    CursorARROW();
    CursorARROW();
    // The level runs 1, 2, 1, 0, and the display hears only of the steps away from zero and back
    // to it.
    EXPECT_EQ(shown, (std::vector<bool>{true, false})) << "shown once, taken off at the last done";
    meridal::SetWaitCursorDisplay(nullptr);
    // The calls return the new level, which goes on counting with no display set.
    EXPECT_EQ(CursorWAIT(), 1);
    EXPECT_TRUE(IsCursorWAITShown());
    EXPECT_EQ(CursorARROW(), 0);
    EXPECT_EQ(shown.size(), 2u) << "nothing drawn without a display";
}

} // namespace

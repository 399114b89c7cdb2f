// Priorities of the window modes with the system calls recorded.
#include <string>
#include <vector>

#include "foundation/MailSlots.h"
#include "appcore/Priority.h"
#include "tests/foundation/LogCapture.h"
#include "tests/appcore/CoreFixture.h"

namespace {

// Records the nice values that MySetPriorityClass requests, by putting lambdas in place of the
// system calls, and compares them and the log text with what each mode should give. The fixture
// resets the remembered mode and then installs its lambdas; the destructor takes them out again,
// so no test depends on the mode another one left. The remaining tests check that the pop-up and
// busy counters go up and down in step, and that a mail slot is created and removed just once.
class PriorityTest : public meridal::test::CoreTest {
protected:
    PriorityTest() {
        meridal::ResetPriorityMode();
        auto& sys = meridal::GetPrioritySystem();
        sys.setProcessNice = [this](int n) {
            calls.push_back("process " + std::to_string(n));
            return allow;
        };
        sys.setThreadNice = [this](int n) {
            calls.push_back("thread " + std::to_string(n));
            return allow;
        };
    }
    // The lambdas hold a pointer to this fixture, so they must be taken out before it is
    // destroyed; a later priority change would otherwise call into a dead object.
    ~PriorityTest() override {
        meridal::GetPrioritySystem() = {};
        meridal::ResetPriorityMode();
    }
    std::vector<std::string> calls;
    // Both lambdas return this, so a test that sets it to false has every request refused but
    // still recorded.
    bool allow = true;
};

TEST_F(PriorityTest, SameModeTwiceSetsOnceAndNormalFollowsRealTime) {
    meridal::test::LogCapture log;
    EXPECT_TRUE(MySetPriorityClass(2));
    EXPECT_TRUE(MySetPriorityClass(2));
    EXPECT_TRUE(MySetPriorityClass(0));
    // Three successful calls give four entries, not six: the repeat of mode 2 adds none, and mode
    // 0 sets both values back to 0.
    EXPECT_EQ(calls,
              (std::vector<std::string>{"process -20", "thread 19", "process 0", "thread 0"}));
    const std::string text = log.Text();
    size_t count = 0;
    // The search resumes one character past each hit. Two hits are expected for the two requests
    // of mode 2, although the system calls ran for one of them.
    for (size_t p = text.find("SetPriorityClass #2"); p != std::string::npos;
         p = text.find("SetPriorityClass #2", p + 1))
        ++count;
    EXPECT_EQ(count, 2u);
    EXPECT_NE(text.find("SetPriorityClass RealTime OK!"), std::string::npos);
    EXPECT_NE(text.find("SetPriorityClass Normal OK!"), std::string::npos);
}

TEST_F(PriorityTest, RefusalsAreLogged) {
    meridal::test::LogCapture log;
    allow = false;
    // A refusal does not change the return value, and the thread call still follows the refused
    // process call. The failure shows in the log alone.
    EXPECT_TRUE(MySetPriorityClass(1));
    EXPECT_EQ(calls, (std::vector<std::string>{"process -10", "thread -8"}));
    EXPECT_NE(log.Text().find("SetPriorityClass High FAIL!"), std::string::npos);
}

TEST_F(PriorityTest, Counters) {
    // The counters are compared with their starting value, since they are shared by the whole
    // process. Two up and one down leave the start plus 1, and the last decrement restores it.
    const int popups = GetPopUpWindowCount();
    SetPopUpWindowCountPP();
    SetPopUpWindowCountPP();
    SetPopUpWindowCountMM();
    EXPECT_EQ(GetPopUpWindowCount(), popups + 1);
    SetPopUpWindowCountMM();
    const int busy = GetBusyCAMCount();
    SetBusyCAMCountPP();
    EXPECT_EQ(GetBusyCAMCount(), busy + 1);
    SetBusyCAMCountMM();
}

} // namespace

namespace {

TEST(MeridMailSlot, MadeAndRemovedOnce) {
    meridal::test::LogCapture log(false); // a private runtime folder
    const std::string path = log.Dir() + "/Merid";
    InstallMailSlotClientMerid();
    ASSERT_NE(hMailSlotMerid, -1);
    const int32_t first = hMailSlotMerid;
    InstallMailSlotClientMerid();
    EXPECT_EQ(hMailSlotMerid, first) << "a second install keeps the slot";
    EXPECT_EQ(access(path.c_str(), F_OK), 0);
    dwLastWriteMailSlotError = 0;
    ASSERT_EQ(WriteMailSlot("Merid", "hi", 2), 1);
    // The write above went by name and this count goes by handle, so 1 shows that both mean the
    // same slot.
    EXPECT_EQ(GetMailSlotMessageCounter(hMailSlotMerid), 1);
    UnInstallMailSlotClientMerid();
    EXPECT_EQ(hMailSlotMerid, -1);
    EXPECT_NE(access(path.c_str(), F_OK), 0);
    UnInstallMailSlotClientMerid(); // nothing left to remove
    EXPECT_EQ(hMailSlotMerid, -1);
}

} // namespace

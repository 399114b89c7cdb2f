// The platform services in their places: the settings rows reach the voice
// and power flags, a program run holds the computer awake on the bus, homing
// reads the Ctrl flag, and the worker-thread limit and the settings clamp
// use the processor count of the system information and the cpuset.
#include <poll.h>
#include <sched.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "foundation/Settings.h"
#include "foundation/SysInfo.h"
#include "foundation/Utils.h"
#include "foundation/WindowFunctions.h"
#include "machine/MachineHooks.h"
#include "machine/MsgBoxNCLogic.h"
#include "machine/ProgramThread.h"
#include "foundation/ui/TextViewer.h"
#include "mainwindow/Program.h"
#include "appcore/SettingsRows.h"
#include "mainwindow/entry/PlatformBindings.h"
#include "platform/DesktopBus.h"
#include "platform/Platform.h"
#include "project/CNCObject.h"
#include "project/ContentJobs.h"
#include "tests/foundation/FilesSandbox.h"
#include "tests/platform/FakeSystem.h"

namespace {

using meridal::test::FilesSandbox;

class PlatformBindingsTest : public ::testing::Test {
protected:
    PlatformBindingsTest() {
        meridal::ResetSettingsRows();
        meridal::InstallPlatformBindings();
    }
    ~PlatformBindingsTest() override {
        // Other tests of this process see the hooks as they were.
        meridal::GetUtilsHooks() = utils;
        meridal::GetProgramThreadHooks() = programThread;
        meridal::GetMachineHooks() = machine;
        meridal::ContentJobHooks() = jobs;
        meridal::GetTextViewerHooks() = viewer;
        meridal::GetProgramHooks() = program;
        meridal::ResetSettingsRows();
        meridal::platform::ResetDesktopBus();
        ResetSysInfoCache();
    }
    const meridal::UtilsHooks utils = meridal::GetUtilsHooks();
    const meridal::ProgramThreadHooks programThread = meridal::GetProgramThreadHooks();
    const meridal::MachineHooks machine = meridal::GetMachineHooks();
    const meridal::CONTENT_JOB_HOOKS jobs = meridal::ContentJobHooks();
    const meridal::TextViewerHooks viewer = meridal::GetTextViewerHooks();
    const meridal::ProgramHooks program = meridal::GetProgramHooks();
    FilesSandbox box;
};

TEST_F(PlatformBindingsTest, RowsReachTheVoiceAndPowerFlags) {
    FilesSandbox::Write(GetFileNameINI(),
                        "[TTS]\nMessages=1\n[PowerOptions]\nDisplayOn=0\nScreensaverOff=0\n");
    ReadINI();
    EXPECT_TRUE(meridal::fSpeakToolChangeMessageBoxes);
    EXPECT_FALSE(fPowerManagementDisplayAlwaysOn);
    EXPECT_FALSE(fPowerManagementScreensaverAlwaysOff);
    meridal::fSpeakToolChangeMessageBoxes = false;
    fPowerManagementDisplayAlwaysOn = true;
    WriteINI();
    EXPECT_EQ(GetInt_INI(GetFileNameINI(), "TTS", "Messages", -1), 0);
    EXPECT_EQ(GetInt_INI(GetFileNameINI(), "PowerOptions", "DisplayOn", -1), 1);
    fPowerManagementScreensaverAlwaysOff = true;
}

TEST_F(PlatformBindingsTest, AProgramRunHoldsTheComputerAwake) {
    std::vector<std::string> calls;
    int readEnd = -1;
    auto& bus = meridal::platform::GetDesktopBus();
    bus.inhibit = [&](const std::string& what, const std::string&, const std::string&,
                      const std::string& mode) {
        calls.push_back(what + " " + mode);
        int fds[2];
        if (pipe(fds) != 0)
            return -1;
        readEnd = fds[0];
        return fds[1];
    };
    bus.screenSaverActive = [&] { return -1; };
    fPowerManagementDisplayAlwaysOn = true;
    auto& keepAwake = meridal::GetProgramThreadHooks().keepAwake;
    ASSERT_TRUE(keepAwake);
    keepAwake(true);
    EXPECT_EQ(calls, (std::vector<std::string>{"sleep:idle block"}));
    EXPECT_TRUE(fVistaSleepModeDisabled);
    keepAwake(false);
    EXPECT_FALSE(fVistaSleepModeDisabled);
    pollfd p{readEnd, POLLIN, 0};
    EXPECT_EQ(poll(&p, 1, 0), 1);
    EXPECT_TRUE(p.revents & POLLHUP) << "the inhibitor was let go";
    close(readEnd);
}

TEST_F(PlatformBindingsTest, HomingReadsTheCtrlFlagAndSpeechStartsWithTheUtilities) {
    meridal::SetControlKeyDown(true);
    EXPECT_TRUE(meridal::GetMachineHooks().limitSwitchCheckOnly());
    meridal::SetControlKeyDown(false);
    EXPECT_FALSE(meridal::GetMachineHooks().limitSwitchCheckOnly());
    EXPECT_TRUE(meridal::GetUtilsHooks().initSpeech);
    EXPECT_TRUE(meridal::GetUtilsHooks().uninitSpeech);
}

// The machine's count bounds the thread setting; the jobs are sized by the
// processors this process may run on.
TEST_F(PlatformBindingsTest, TheProcessorCountLimitsTheSettingAndTheCpusetTheThreads) {
    meridal::test::FakeSystem fake;
    fake.files = {{"/proc/cpuinfo", "processor : 0\nprocessor : 1\nprocessor : 2\n"}};
    fake.Install();
    ResetSysInfoCache();
    EXPECT_EQ(GetNumProcessors_Ex(), 3);
    EXPECT_EQ(GetNumProcessors(), meridal::platform::UsableProcessors());
    FilesSandbox::Write(GetFileNameINI(), "[SettingsMERIDAL]\nMultithreading2=64\n");
    ReadINI();
    EXPECT_EQ(meridal::SettingInt("SettingsMERIDAL", "Multithreading2"), 3);
}

// Run under a cpuset of two processors (taskset, a container), a board's
// content jobs never keep more than two calculation threads busy, however
// many processors the machine has and the thread setting allows.
TEST_F(PlatformBindingsTest, ContentJobsUnderACpusetOfTwoRunTwoAtATime) {
    cpu_set_t all;
    ASSERT_EQ(sched_getaffinity(0, sizeof all, &all), 0);
    if (CPU_COUNT(&all) < 2)
        GTEST_SKIP() << "this machine lets the test run on one processor only";
    cpu_set_t two;
    CPU_ZERO(&two);
    for (int cpu = 0, taken = 0; cpu < CPU_SETSIZE && taken < 2; ++cpu)
        if (CPU_ISSET(cpu, &all)) {
            CPU_SET(cpu, &two);
            ++taken;
        }
    // Threads made from here on inherit the set, as a process started
    // under it would have it everywhere.
    ASSERT_EQ(sched_setaffinity(0, sizeof two, &two), 0);
    InstallLockMT();
    const int32_t setup = SetupMaxThreadsMT;
    const uint8_t allowed = MaxAllowedThreadsMT.load();
    SetupMaxThreadsMT = 16;
    MaxAllowedThreadsMT = 16;
    UpdateMaxThreadsMT();
    EXPECT_EQ(MaxThreadsMT.load(), 2);

    static std::atomic<int> running{0}, most{0}, runs{0};
    running = most = runs = 0;
    // The fixture puts the job hooks back.
    auto& h = meridal::ContentJobHooks();
    for (auto& b : h.Bodies)
        b = [](CNCObject*, int) {
            const int now = running.fetch_add(1) + 1;
            for (int seen = most.load(); now > seen && !most.compare_exchange_weak(seen, now);) {
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
            ++runs;
            running.fetch_sub(1);
        };
    {
        CNCObject c;
        for (int round = 0; round < 5; ++round) {
            for (int job = 0; job <= 16; ++job)
                ASSERT_TRUE(cncObject_MultiThread_Proc(&c, job));
            c.wait_Threads();
        }
    }
    EXPECT_EQ(runs.load(), 5 * 17);
    EXPECT_LE(most.load(), 2) << "calculation threads busy at once";
    EXPECT_GE(most.load(), 1);
    SetupMaxThreadsMT = setup;
    MaxAllowedThreadsMT = allowed;
    UpdateMaxThreadsMT();
    ASSERT_EQ(sched_setaffinity(0, sizeof all, &all), 0);
}

} // namespace

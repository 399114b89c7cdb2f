// The platform services in their places: the settings rows reach the voice
// and power flags, a program run holds the computer awake on the bus, homing
// reads the Ctrl flag, and the worker-thread limit and the settings clamp
// use the processor count of the system information.
#include <poll.h>
#include <unistd.h>

#include <string>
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

TEST_F(PlatformBindingsTest, TheProcessorCountLimitsThreadsAndTheSetting) {
    meridal::test::FakeSystem fake;
    fake.files = {{"/proc/cpuinfo", "processor : 0\nprocessor : 1\nprocessor : 2\n"}};
    fake.Install();
    ResetSysInfoCache();
    EXPECT_EQ(GetNumProcessors(), 3);
    FilesSandbox::Write(GetFileNameINI(), "[SettingsMERIDAL]\nMultithreading2=64\n");
    ReadINI();
    EXPECT_EQ(meridal::SettingInt("SettingsMERIDAL", "Multithreading2"), 3);
}

} // namespace

// Version and rights, hardware queries and system information on fake system
// tables: what the support page and the worker-thread limit read.
#include <cstdlib>
#include <cstring>
#include <string>

#include <gtest/gtest.h>

#include "foundation/HardwareInfo.h"
#include "foundation/SysInfo.h"
#include "foundation/SystemVersion.h"
#include "tests/foundation/TextTempFolder.h"
#include "tests/platform/FakeSystem.h"

namespace {

using meridal::test::FakeSystem;

// Ends in a slash because the tests append the bare file name to it.
const std::string kDmi = "/sys/class/dmi/id/";

TEST(SystemVersion, PredicatesAnswerAsACurrentSystem) {
    FakeSystem fake;
    // The three leading numbers become major, minor and build; the tail after them survives in the
    // release text alone.
    fake.release = "6.1.0-18-amd64";
    fake.Install();
    ASSERT_EQ(GetOSVersionInfo(), 1);
    EXPECT_EQ(osVerInfo.major, 6u);
    EXPECT_EQ(osVerInfo.minor, 1u);
    EXPECT_EQ(osVerInfo.build, 0u);
    EXPECT_STREQ(osVerInfo.release, "6.1.0-18-amd64");
    struct Case {
        const char* name;
        bool (*predicate)();
        bool want;
    };
    // IsWinVista up to IsWin10 are true together, so they cannot tell one system from another.
    // IsWinXP is false while IsWinXP_plus is true: the first does not mean "or later".
    const Case cases[] = {
        {"IsWinNT", IsWinNT, true},         {"IsWin2000", IsWin2000, true},
        {"IsWinXP_plus", IsWinXP_plus, true}, {"IsWinVista", IsWinVista, true},
        {"IsWin7", IsWin7, true},           {"IsWin8", IsWin8, true},
        {"IsWin81", IsWin81, true},         {"IsWin10", IsWin10, true},
        {"IsReallyVista", IsReallyVista, true}, {"IsWin64", IsWin64, true},
        {"IsWin95", IsWin95, false},        {"IsWinNT4", IsWinNT4, false},
        {"IsWinXP", IsWinXP, false},        {"IsWin2003", IsWin2003, false},
        {"IsWinPreVista", IsWinPreVista, false}, {"IsWin11", IsWin11, false}};
    for (const Case& c : cases)
        EXPECT_EQ(c.predicate(), c.want) << c.name;
    EXPECT_NE(dwOSVersionInfo, 0u);
}

TEST(SystemVersion, AGarbledReleaseGivesZeros) {
    FakeSystem fake;
    // The escape ends at g, which is no hex digit, so the byte 1 directly follows x. The stored
    // release text is cut at that byte, and with no digits in front the numbers fall to 0.
    fake.release = "x\x01garbage";
    fake.Install();
    GetOSVersionInfo();
    EXPECT_EQ(osVerInfo.major, 0u);
    EXPECT_STREQ(osVerInfo.release, "x");
    EXPECT_TRUE(IsWin10()) << "the predicates do not depend on the numbers";
}

TEST(SystemVersion, RightsFollowTheEffectiveUser) {
    FakeSystem fake;
    fake.Install();
    // Starts at 7, a value none of the calls gives, so a call that forgot to write it would show.
    uint32_t value = 7;
    fake.uid = 0;
    EXPECT_TRUE(IsElevated(&value));
    EXPECT_EQ(value, 1u);
    EXPECT_FALSE(IsActiveUAC());
    // Changed after Install and still seen by the next call: the effective user is asked for
    // again, not remembered from the first answer.
    fake.uid = 1000;
    EXPECT_FALSE(IsElevated(&value));
    EXPECT_EQ(value, 0u);
    EXPECT_TRUE(IsActiveUAC());
    // For an ordinary user the answer is false and the output is 0, as with IsElevated.
    EXPECT_FALSE(GetElevationType(&value));
    EXPECT_EQ(value, 0u);
}

TEST(HardwareInfo, QueriesReadTheKernelsFiles) {
    FakeSystem fake;
    // The file ends in a newline, which must not reach the caller's text.
    fake.files = {{kDmi + "product_uuid", "4C4C4544-0042-3510-8052-B4C04F384D32\n"},
                  {kDmi + "product_name", "VirtualBox\n"},
                  {kDmi + "sys_vendor", "VMware, Inc.\n"},
                  {"/proc/cpuinfo", "processor\t: 0\nmodel name\t: Short CPU\n\n"
                                    "processor\t: 1\nmodel name\t: A Much Longer CPU Name\n\n"
                                    "processor\t: 2\nmodel name\t: A Much Longer CPU Name\n"}};
    fake.Install();
    char text[64];
    EXPECT_TRUE(GetUniqueUUID(text, sizeof text));
    EXPECT_STREQ(text, "4C4C4544-0042-3510-8052-B4C04F384D32");
    EXPECT_TRUE(GetCPUID(text, sizeof text));
    EXPECT_STREQ(text, "A Much Longer CPU Name") << "two processors give the longer name";
    // A size of 6 leaves five characters and the zero, so "VMware, Inc." becomes "VMwar" and the
    // call still succeeds.
    EXPECT_TRUE(GetProductVendor(text, 6));
    EXPECT_STREQ(text, "VMwar") << "cut to the buffer";
    // Product name and vendor both point to a virtual machine here, so this line does not show
    // which of them decided.
    EXPECT_TRUE(IsVirtualMachine());
    // The board serial cannot be read (root only, or missing): a failed query.
    std::memset(text, 'x', sizeof text);
    EXPECT_FALSE(GetBoardInfo(text, sizeof text));
    EXPECT_EQ(text[0], 0) << "the buffer is emptied";
    EXPECT_FALSE(GetWQL(text, sizeof text, "SELECT * FROM Win32_Fan", "Name"));
}

TEST(HardwareInfo, ShortValuesAreNoValues) {
    FakeSystem fake;
    // N/A and PC stand for placeholder entries: a text this short counts as a failed query even
    // though the file was read.
    fake.files = {{kDmi + "board_serial", "N/A\n"}, {kDmi + "product_name", "PC\n"},
                  {kDmi + "sys_vendor", "Dell Inc.\n"}};
    fake.Install();
    char text[32];
    EXPECT_FALSE(GetBoardInfo(text, sizeof text));
    EXPECT_FALSE(GetProductName(text, sizeof text));
    EXPECT_FALSE(IsVirtualMachine());
}

TEST(HardwareInfo, VirtualMachineNames) {
    struct Case {
        const char* text;
        bool want;
    };
    // Case does not matter, and "Virtual" alone is not enough, whereas "VirtualBox" and "Virtual
    // PC 2007" are. The vendor text "Microsoft Corporation" counts as a virtual machine by itself.
    for (const Case& c : {Case{"VMware, Inc.", true}, Case{"vmware virtual platform", true},
                          Case{"VirtualBox", true}, Case{"Microsoft Corporation", true},
                          Case{"Virtual PC 2007", true}, Case{"Virtual", false},
                          Case{"LENOVO", false}, Case{"", false}})
        EXPECT_EQ(IsVirtualMachineName(c.text), c.want) << c.text;
    EXPECT_FALSE(IsVirtualMachineName(nullptr));
    // A prefix test that ignores case. The order of the arguments matters: the longer text cannot
    // begin the shorter one.
    EXPECT_TRUE(IsEqualStrings_Ex1001("vmw", "VMware"));
    EXPECT_FALSE(IsEqualStrings_Ex1001("VMware", "vmw"));
}

TEST(SysInfo, FillsTheFieldsFromItsSources) {
    FakeSystem fake;
    // MemFree and MemAvailable differ on purpose, so the checks below show which of them is used.
    // The second processor entry has no details, yet it must be counted.
    fake.files = {
        {"/etc/os-release", "NAME=\"Debian GNU/Linux\"\nPRETTY_NAME=\"Debian GNU/Linux 12 "
                            "(bookworm)\"\n"},
        {"/proc/cpuinfo", "processor\t: 0\nvendor_id\t: GenuineIntel\ncpu family\t: 6\n"
                          "model\t\t: 158\nmodel name\t: Intel(R) Core(TM) i7\nstepping\t: 10\n"
                          "cpu MHz\t\t: 3700.000\n\nprocessor\t: 1\n"},
        {"/proc/meminfo", "MemTotal:       16000000 kB\nMemFree:         1000000 kB\n"
                          "MemAvailable:    4000000 kB\nSwapTotal:       2000000 kB\n"
                          "SwapFree:        1000000 kB\n"},
        {"/proc/self/status", "Name:\tmeridal\nVmRSS:\t  123456 kB\n"},
        {"/sys/class/net/eth0/ifindex", "2\n"},
        {"/sys/class/net/eth0/operstate", "up\n"},
        {"/sys/class/net/eth0/speed", "1000\n"}};
    fake.interfaces = {{"eth0", {{"192.168.1.5", "255.255.255.0"}, {"10.0.0.2", "255.0.0.0"}}}};
    fake.groups = {"users", "sudo"};
    fake.Install();
    CSysInfo info;
    // Must come after Install, since this call reads the fake files and fills the fields checked
    // below.
    info.Init();
    EXPECT_STREQ(info.systemName, "Debian GNU/Linux 12 (bookworm)");
    EXPECT_STREQ(info.processorName, "Intel(R) Core(TM) i7");
    EXPECT_STREQ(info.processorVendor, "GenuineIntel");
    // Put together from three separate lines of the first processor entry.
    EXPECT_STREQ(info.processorIdentifier, "family 6 model 158 stepping 10");
    EXPECT_EQ(info.processorSpeed, 3700);
    EXPECT_EQ(info.processorCount, 2);
    // The kernel's file gives kB and the field holds bytes, hence the factor 1024. The
    // multiplication is done in 64 bits, as the product exceeds 32.
    EXPECT_EQ(info.totalPhysical, 16000000ull * 1024);
    // Comes from MemAvailable (4000000), not from MemFree (1000000).
    EXPECT_EQ(info.freePhysical, 4000000ull * 1024);
    // (16000000 - 4000000) / 16000000 is 75 percent in use.
    EXPECT_EQ(info.memoryLoad, 75);
    EXPECT_EQ(info.administrator, 1) << "a member of sudo";
    EXPECT_STREQ(info.userName, "tester");
    // Stays in kB as the status file gives it, unlike the memory fields above, which are in bytes.
    EXPECT_EQ(info.GetProcessMemoryUsage(), 123456u);
    ASSERT_EQ(info.GetAdapterCount(), 1);
    EXPECT_STREQ(info.GetAPIAdapterName(0), "eth0");
    EXPECT_EQ(info.GetAPIAdapterName(1), nullptr) << "the index equal to the count";
    EXPECT_EQ(info.GetAPIAdapterName(-1), nullptr);
    EXPECT_EQ(info.GetAPIAdapterIndex(0), 2);
    EXPECT_EQ(info.GetAPINumAddresses(0), 2);
    EXPECT_STREQ(info.GetAPIAdapterIPStr(0, 1), "10.0.0.2");
    EXPECT_STREQ(info.GetAPIAdapterMaskStr(0, 0), "255.255.255.0");
    EXPECT_EQ(info.GetAPIAdapterIPStr(0, 2), nullptr);
    uint32_t speed = 0, status = 0;
    EXPECT_EQ(info.GetAPIAdapterSpeedStatus(0, &speed, &status), 1);
    // The file holds megabits per second and the call answers bits per second: 1000 * 1000000.
    EXPECT_EQ(speed, 1000000000u);
    EXPECT_EQ(status, 1u);
    // No file carries a version block here.
    int32_t major = 1, minor = 1, build = 1, revision = 1;
    uint32_t size = 1;
    // The outputs start at 1, so this proves that a failed call clears them.
    EXPECT_EQ(info.GetFileInfo("/bin/sh", &major, &minor, &build, &revision, &size), 0);
    // Joined by "or", the four values give 0 just when each of them is 0.
    EXPECT_EQ(major | minor | build | revision, 0);
    EXPECT_EQ(size, 0u);
    EXPECT_EQ(info.browserVersion[3], 0) << "no source: stays 0";
}

TEST(SysInfo, GarbledProcAndAbsentSysLeaveFieldsEmpty) {
    FakeSystem fake;
    // One file has no usable line, one has a value that is no number and one that exceeds 64 bits,
    // and one has a key with nothing after it. None of them may leave a half-read field.
    fake.files = {{"/proc/cpuinfo", "\x01\x02garbage without colons\n: :\nmodel name"},
                  {"/proc/meminfo", "MemTotal: lots kB\nMemAvailable: 99999999999999999999 kB\n"},
                  {"/etc/os-release", "PRETTY_NAME=\n"}};
    fake.interfaces = {{"wlan0", {}}};
    fake.Install();
    CSysInfo info;
    info.Init();
    EXPECT_STREQ(info.processorName, "");
    EXPECT_STREQ(info.processorIdentifier, "");
    EXPECT_STREQ(info.systemName, "");
    EXPECT_EQ(info.totalPhysical, 0u);
    // With a total of 0 the load must be 0 as well, without dividing by it.
    EXPECT_EQ(info.memoryLoad, 0);
    EXPECT_GE(info.processorCount, 1) << "falls back to the running system's count";
    EXPECT_EQ(info.administrator, 0);
    // The interface is listed but has no files under /sys, so its index is unknown and reported as
    // -1.
    EXPECT_EQ(info.GetAPIAdapterIndex(0), -1);
    uint32_t speed = 5, status = 5;
    EXPECT_EQ(info.GetAPIAdapterSpeedStatus(0, &speed, &status), 0);
    EXPECT_EQ(speed, 0u);
    EXPECT_EQ(info.GetProcessMemoryUsage(), 0u);
}

TEST(SysInfo, ProcessorCountIsCachedAndAtLeastOne) {
    FakeSystem fake;
    fake.files = {{"/proc/cpuinfo", "processor : 0\nprocessor : 1\nprocessor : 2\n"}};
    fake.Install();
    // The count is cached for the whole process, so one left by an earlier user would hide the
    // fake's three processors.
    ResetSysInfoCache();
    EXPECT_EQ(GetNumProcessors_Ex(), 3);
    fake.files["/proc/cpuinfo"] = "processor : 0\n";
    EXPECT_EQ(GetNumProcessors_Ex(), 3) << "kept for the rest of the run";
    ResetSysInfoCache();
    EXPECT_EQ(GetNumProcessors_Ex(), 1);
    fake.uid = 0;
    EXPECT_TRUE(IsAdminRights());
    // Drops the fake's count, or later tests in this process would go on seeing one processor.
    ResetSysInfoCache();
}

TEST(SpecialFolders, XdgFoldersAreFoundAndMadeOnRequest) {
    meridal::test::TextTempFolder home;
    const char* savedHome = std::getenv("HOME");
    const char* savedConfig = std::getenv("XDG_CONFIG_HOME");
    // Copied now because setenv may invalidate the pointer getenv gave. Afterwards savedHome and
    // savedConfig serve just to tell whether the variable existed.
    const std::string keepHome = savedHome ? savedHome : "";
    const std::string keepConfig = savedConfig ? savedConfig : "";
    setenv("HOME", home.Path().c_str(), 1);
    // Lies inside the temporary home, so the real user's folder settings have no part in the
    // result.
    setenv("XDG_CONFIG_HOME", (home / "config").c_str(), 1);
    char path[260] = "x";
    // Asking without creating fails for a missing folder and empties the path; the same request
    // with the last argument true makes the folder.
    EXPECT_FALSE(SHGetSpecialFolderPath_My(nullptr, path, 0x05, false)) << "not there yet";
    EXPECT_STREQ(path, "");
    ASSERT_TRUE(SHGetSpecialFolderPath_My(nullptr, path, 0x05, true));
    EXPECT_EQ(std::string(path), home / "Documents");
    EXPECT_TRUE(meridal::test::TextTempFolder::Exists(path));
    EXPECT_FALSE(SHGetSpecialFolderPath_My(nullptr, path, 0x3F, true)) << "no such folder kind";
    // A variable that did not exist is removed again. Setting it to an empty text would not be the
    // same state for later tests.
    savedHome ? setenv("HOME", keepHome.c_str(), 1) : unsetenv("HOME");
    savedConfig ? setenv("XDG_CONFIG_HOME", keepConfig.c_str(), 1) : unsetenv("XDG_CONFIG_HOME");
}

} // namespace

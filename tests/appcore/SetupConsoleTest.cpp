// The settings console, the system information text and the controller's
// access rule.
#include <string>
#include <sys/stat.h>
#include <vector>

#include "foundation/Files.h"
#include "foundation/Settings.h"
#include "settings/SetupConsole.h"
#include "appcore/UsbDriverPackage.h"
#include "tests/appcore/CoreFixture.h"

using namespace meridal;
using test::FilesSandbox;

namespace {

// Covers three things: console commands of the form [section].key=value, the system information
// text built from given facts, and the installation of the udev rule that gives access to the
// controller. Console commands act on the settings file, so the cases in that table build on one
// another. The driver tests put their own rule folders and user id into the shared environment,
// which keeps every install inside the sandbox and lets a test play the root user.
class SetupConsoleTest : public test::CoreTest {};

// Keeps what the message callback received. The kind starts at -1, which matches neither expected
// value, so a callback that is never called fails the check.
struct Box {
    std::string text, title;
    int kind = -1;
};

TEST_F(SetupConsoleTest, ConsoleCommands) {
    // One character more than the longest section name that is taken; the last check of this test
    // shows that 59 still pass.
    const std::string section60(60, 'S');
    struct Case {
        const char* name;
        std::string command;
        // With messages off, a malformed command and a query without an answer both return false.
        // With messages on, every case in the table returns true, since there is something to
        // show.
        bool quietResult; // messages off
        std::string boxText, boxTitle;
    };
    // The order matters: the second case stores DisplayOn=0 and the third reads it back. The
    // malformed commands after it carry the value 1, and none of them may reach the file.
    const Case cases[] = {
        {"query of an absent key", "[SettingsMERIDAL].Units[mm]=?", false,
         "[SettingsMERIDAL].Units[mm]=Undefined", "Meridal -> Query"},
        {"set", "[PowerOptions].DisplayOn=0", true,
         "[PowerOptions].DisplayOn=0\r\n\r\nPlease, restart Meridal to have effect!",
         "Meridal -> Set"},
        {"query after the set, blanks around", "  [PowerOptions].DisplayOn=?  ", true,
         "[PowerOptions].DisplayOn=0", "Meridal -> Query"},
        {"empty value is written, not undefined", "[A].B=", true,
         "[A].B=\r\n\r\nPlease, restart Meridal to have effect!", "Meridal -> Set"},
        {"no leading bracket", "PowerOptions].DisplayOn=1", false, "PowerOptions].DisplayOn=1",
         "Meridal -> Unknown Command"},
        {"no ]. after the section", "[PowerOptions]DisplayOn=1", false,
         "[PowerOptions]DisplayOn=1", "Meridal -> Unknown Command"},
        {"no equals sign", "[PowerOptions].DisplayOn", false, "[PowerOptions].DisplayOn",
         "Meridal -> Unknown Command"},
        {"60-character section", "[" + section60 + "].K=1", false, "[" + section60 + "].K=1",
         "Meridal -> Unknown Command"},
    };
    for (const Case& c : cases) {
        // Each call gets its own copy of the command, so nothing the first call does to the text
        // can affect the second.
        std::string quiet = c.command;
        EXPECT_EQ(ExecSysCommand(quiet, false, nullptr), c.quietResult) << c.name;
        Box box;
        std::string loud = c.command;
        EXPECT_TRUE(ExecSysCommand(loud, true, [&](const std::string& t, const std::string& ti,
                                                    int kind) {
            box = {t, ti, kind};
        })) << c.name;
        EXPECT_EQ(box.text, c.boxText) << c.name;
        EXPECT_EQ(box.title, c.boxTitle) << c.name;
        // Kind 1 marks an unknown command; queries and sets both use 0.
        EXPECT_EQ(box.kind, c.boxTitle == "Meridal -> Unknown Command" ? 1 : 0) << c.name;
    }
    std::string blank = "   ";
    int boxes = 0;
    // A blank line returns false even with messages on, which sets it apart from an unknown
    // command.
    EXPECT_FALSE(ExecSysCommand(blank, true, [&](auto&&...) { ++boxes; }));
    EXPECT_EQ(boxes, 0) << "a blank line shows nothing";
    // Still the 0 stored by the second case: the 1 in the malformed commands was not written. The
    // fallback of 7 would reveal a missing key.
    EXPECT_EQ(GetInt_INI("PowerOptions", "DisplayOn", 7), 0);
    // The 59-character section is the longest taken.
    EXPECT_TRUE(RunSysCommand("[" + std::string(59, 'S') + "].K=1").valid);
}

// Sizes are given in bytes and shown in units of 1048576: 16 << 30 becomes 16384 MB and 1572864
// becomes 1.500 MB. The blanks at the end of the processor name are trimmed before the count is
// added. With no controller set, the text opens with the firmware line.
TEST_F(SetupConsoleTest, InformationTextOfAFixtureSystem) {
    SYS_FACTS f;
    f.osName = "Debian GNU/Linux 12 (bookworm)";
    f.major = 6;
    f.minor = 1;
    f.build = 0;
    SYS_FACTS::CPU cpu;
    cpu.name = "Test CPU @ 3.00GHz   ";
    cpu.vendor = "GenuineIntel";
    cpu.identifier = "family 6 model 158 stepping 10";
    cpu.count = 8;
    cpu.admin = false;
    cpu.uacOn = true;
    f.cpu = cpu;
    f.computerName = "bench";
    f.totalPhysical = 16ull << 30;
    f.availablePhysical = 8ull << 30;
    f.memoryLoad = 50;
    f.totalVirtual = 300ull << 20;
    f.memoryObjects = 12;
    f.allocatedBytes = 1572864;
    f.uuid = "0000-1111";
    f.folder = "/home/u/.local/share/Meridal";
    EXPECT_EQ(BuildSysInfoText(f),
              "Meridal firmware: v1.1.3.132*\r\n"
              "OS: Debian GNU/Linux 12 (bookworm) (x64) v6.1.0 \r\n"
              "CPU : Test CPU @ 3.00GHz x8\r\n"
              "CPU Id: GenuineIntel, family 6 model 158 stepping 10\r\n"
              "Admin rights: No {UAC:ON}\r\n"
              "Computer Name: bench\r\n"
              "Physical memory: 16384 MB\r\n"
              "Free physical memory: 8192 MB\r\n"
              "Used memory: 50 %\r\n"
              "Used virtual memory: 300 MB\r\n"
              "Local memory objects: 12\r\n"
              "Used local memory: 1.500 MB\r\n"
              "\r\n"
              "UUID: 0000-1111\r\n"
              "Folder: /home/u/.local/share/Meridal\r\n");
    // A controller that answers replaces the firmware line; a readable
    // elevation type adds its level; a failed processor query drops its block.
    f.controller = "Controller: MdCNC";
    f.cpu->elevationType = 3;
    EXPECT_NE(BuildSysInfoText(f).find("{UAC:ON, Level: Limited}"), std::string::npos);
    f.cpu.reset();
    const std::string t = BuildSysInfoText(f);
    // A backward search from position 0 can match only at the very start, so this checks how the
    // text begins.
    EXPECT_EQ(t.rfind("Controller: MdCNC\r\nOS: ", 0), 0u);
    EXPECT_EQ(t.find("CPU"), std::string::npos);
}

// The access rule, with the system folders and the user injected.
class UsbDriverTest : public test::CoreTest {
protected:
    // The user id is read through the lambda at the time of the call, so a test can become root by
    // changing uid after construction. The first folder is the one installs go to; a rule is also
    // looked for in the second.
    UsbDriverTest() {
        system1 = box.Root() + "/etc-rules";
        system2 = box.Root() + "/lib-rules";
        mkdir(system1.c_str(), 0755);
        mkdir(system2.c_str(), 0755);
        GetUsbDriverEnvironment().systemRuleFolders = {system1, system2};
        GetUsbDriverEnvironment().uid = [this] { return uid; };
    }
    // The environment is shared and its lambda points to this fixture, so it must be reset before
    // the fixture is gone.
    ~UsbDriverTest() override { GetUsbDriverEnvironment() = {}; }
    std::string system1, system2;
    uid_t uid = 1000;
};

// For an ordinary user the install returns true and yet inf_installed5 stays 0, so the return
// value is no proof of success. The rule is left in the data folder, and the failure text gives
// the sudo command that copies it from there into the first system folder. The wait has to come
// before the files are looked at.
TEST_F(UsbDriverTest, AsAUserTheRuleStaysInTheDataFolder) {
    ASSERT_TRUE(Install_Drivers_INF());
    WaitDriverInstalls();
    const std::string data = UdevRuleDataPath();
    EXPECT_EQ(FilesSandbox::Read(data), UdevRuleText());
    EXPECT_NE(UdevRuleText().find("ATTR{idVendor}==\"1209\", ATTR{idProduct}==\"4d44\", "
                                  "TAG+=\"uaccess\""),
              std::string::npos);
    EXPECT_FALSE(FilesSandbox::Exists(system1 + "/" + kUdevRuleName));
    EXPECT_EQ(GetInt_INI("inf_installed5", 7), 0);
    const std::string popup = UsbDriverFailureText();
    EXPECT_NE(popup.find(data), std::string::npos);
    EXPECT_NE(popup.find("sudo install -m 644 \"" + data + "\" " + system1 + "/"),
              std::string::npos);
}

// As root the rule lands in the first system folder and inf_installed5 becomes 1. That stored 1 is
// enough to stop a later install, even when the rule file itself has been deleted.
TEST_F(UsbDriverTest, AsRootTheRuleGoesIntoTheSystemFolder) {
    uid = 0;
    ASSERT_TRUE(Install_Drivers_INF());
    WaitDriverInstalls();
    EXPECT_EQ(FilesSandbox::Read(system1 + "/" + kUdevRuleName), UdevRuleText());
    EXPECT_EQ(GetInt_INI("inf_installed5", 7), 1);
    EXPECT_TRUE(IsUdevRuleInstalled());

    // After a success nothing more is started or written.
    std::remove((system1 + "/" + kUdevRuleName).c_str());
    // With both copies gone, a second install that did any work would leave a new file behind and
    // be noticed.
    std::remove(UdevRuleDataPath().c_str());
    ASSERT_TRUE(Install_Drivers_INF());
    WaitDriverInstalls();
    EXPECT_FALSE(FilesSandbox::Exists(UdevRuleDataPath()));
    EXPECT_FALSE(FilesSandbox::Exists(system1 + "/" + kUdevRuleName));
}

// The rule counts as installed when either system folder holds it, so an ordinary user succeeds
// here with nothing copied to the first folder. The contents are compared as well as the name.
TEST_F(UsbDriverTest, ARuleAlreadyPresentSucceedsWithoutWriting) {
    FilesSandbox::Write(system2 + "/" + kUdevRuleName, UdevRuleText());
    FilesSandbox::Write(UdevRuleDataPath(), UdevRuleText());
    EXPECT_TRUE(Install_Drivers_INF_Ex2(kUdevRuleName, true));
    EXPECT_EQ(GetInt_INI("inf_installed5", 7), 1);
    EXPECT_FALSE(FilesSandbox::Exists(system1 + "/" + kUdevRuleName));
    // A different rule of that name is not ours.
    FilesSandbox::Write(system2 + "/" + kUdevRuleName, "TAG+=\"uaccess\"\n");
    EXPECT_FALSE(IsUdevRuleInstalled());
}

// udev runs what a rule names in RUN with root rights, so being root is not enough for a copy: the
// text of the source must equal UdevRuleText. Foreign text and a missing source both return false
// and leave the stored flag at 0.
TEST_F(UsbDriverTest, RootCopiesOnlyOurOwnRuleText) {
    uid = 0;
    const std::string other = box.Root() + "/other.rules";
    FilesSandbox::Write(other, "RUN+=\"/bin/sh -c 'id'\"\n");
    EXPECT_FALSE(Install_Drivers_INF_Ex2(other.c_str(), true));
    EXPECT_FALSE(FilesSandbox::Exists(system1 + "/" + kUdevRuleName));
    EXPECT_FALSE(Install_Drivers_INF_Ex2("missing.rules", true));
    EXPECT_EQ(GetInt_INI("inf_installed5", 7), 0);
}

TEST_F(UsbDriverTest, OlderSystemPackageNeedsAllSevenResources) {
    const std::string res = box.Root() + "/res/";
    mkdir(res.c_str(), 0755);
    // mkdir creates one level at a time, so the outer folder has to exist first.
    mkdir((res + "BIN_DATA").c_str(), 0755);
    const char* names[] = {"USBDRV_INF",   "USBDRV_CAT",   "USBDRV_DLL",  "USBDRV_SYS",
                           "USBDRV_CAT64", "USBDRV_DLL64", "USBDRV_SYS64"};
    // Each resource holds its own name as its contents, which lets the check below tell which one
    // the prepared file came from.
    for (const char* n : names)
        FilesSandbox::Write(res + "BIN_DATA/" + n, n);
    SetResourceRoot(res);
    char inf[512] = {};
    EXPECT_TRUE(PrepareUsbDriversWindows7(inf, sizeof inf));
    EXPECT_EQ(FilesSandbox::Read(inf), "USBDRV_INF");
    // Taking away any single resource would do; the package is prepared whole or not at all.
    std::remove((res + "BIN_DATA/USBDRV_DLL64").c_str());
    EXPECT_FALSE(PrepareUsbDriversWindows7(inf, sizeof inf));
    // The resource root is shared by the whole process and must be put back for the tests that
    // follow.
    SetResourceRoot(":/");
}

} // namespace

// The system-reads table, the serial ports it lists and the exclusive trial
// open of a port, on fake tables and a pseudo-terminal.
#include <fcntl.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <cstdlib>

#include <gtest/gtest.h>

#include "platform/Clock.h"
#include "platform/DesktopBus.h"
#include "platform/Folders.h"
#include "platform/SerialPorts.h"
#include "tests/platform/FakeSystem.h"

namespace {

using meridal::platform::CutSystemValue;
using meridal::platform::SerialOpen;
using meridal::test::FakeSystem;

// Each row gives the text, the length limit and the expected result. The limit counts kept
// characters, so "abcdef" with 3 gives "abc", and a control byte in first place, as in "\tlead",
// leaves an empty value.
TEST(SystemReads, ValuesAreCutAtTheLengthAndAtAControlByte) {
    struct Case {
        const char* text;
        size_t max;
        const char* want;
    };
    // The "del" row is written as two literals because a hex escape takes every hex digit after
    // it: joined, \x7f would swallow the d and e of "del". The row also shows that 0x7F ends a
    // value just as bytes below 0x20 do.
    for (const Case& c : {Case{"VMware, Inc.\n", 255, "VMware, Inc."}, Case{"abc\0def", 255, "abc"},
                          Case{"abcdef", 3, "abc"}, Case{"\tlead", 255, ""},
                          Case{"with\x7f" "del", 255, "with"}, Case{"", 5, ""}})
        EXPECT_EQ(CutSystemValue(c.text, c.max), c.want) << c.text;
}

TEST(SystemReads, TheRealSystemAnswersSomething) {
    // Only that the default table reads: never what this machine holds.
    meridal::platform::ResetSystemReads();
    EXPECT_TRUE(meridal::platform::ReadSystemFile("/proc/self/status").has_value());
    EXPECT_FALSE(meridal::platform::ReadSystemFile("/proc/no-such-file-here").has_value());
    EXPECT_FALSE(meridal::platform::SystemKernelRelease().empty());
}

TEST(SystemReads, ElevationFollowsTheEffectiveUser) {
    FakeSystem fake;
    fake.Install();
    // The user id changes after Install, so the installed table has to read the fake at call time
    // and not a copy taken earlier.
    fake.uid = 0;
    EXPECT_TRUE(meridal::platform::IsElevated());
    fake.uid = 1000;
    EXPECT_FALSE(meridal::platform::IsElevated());
}

TEST(SerialPorts, ListsPresentPortsInFamilyOrder) {
    FakeSystem fake;
    const std::string tty = "/sys/class/tty/";
    // Of these entries four are listed. ttyS1 drops out for type 0, ttyS2 for a type that is no
    // number, ttyUSB1 for having no device/ entry, tty0 for its family and ttyUSBx for a suffix
    // that is no number. The USB and ACM ports need no type.
    fake.files = {{tty + "ttyS0/device/", ""},   {tty + "ttyS0/type", "4\n"},
                  {tty + "ttyS1/device/", ""},   {tty + "ttyS1/type", "0\n"},
                  {tty + "ttyS10/device/", ""},  {tty + "ttyS10/type", "4\n"},
                  {tty + "ttyS2/device/", ""},   {tty + "ttyS2/type", "garbled"},
                  {tty + "ttyACM1/device/", ""}, {tty + "ttyUSB0/device/", ""},
                  {tty + "ttyUSB1/dev", "188:1"}, {tty + "tty0/device/", ""},
                  {tty + "ttyUSBx/device/", ""}};
    fake.Install();
    EXPECT_EQ(meridal::platform::ListSerialPorts(),
              (std::vector<std::string>{"ttyS0", "ttyS10", "ttyUSB0", "ttyACM1"}));
}

TEST(SerialPorts, NoSysfsListsNothing) {
    FakeSystem fake;
    fake.Install();
    EXPECT_TRUE(meridal::platform::ListSerialPorts().empty());
}

class PseudoTerminal {
public:
    PseudoTerminal() {
        // O_NOCTTY keeps the terminal from becoming the controlling terminal of the test process.
        master_ = posix_openpt(O_RDWR | O_NOCTTY);
        // The slave side can be opened only after grantpt and unlockpt. If a step fails, path_
        // stays empty, which the test takes as its sign to skip.
        if (master_ >= 0 && grantpt(master_) == 0 && unlockpt(master_) == 0)
            path_ = ptsname(master_);
    }
    ~PseudoTerminal() {
        if (held_ >= 0)
            close(held_);
        if (master_ >= 0)
            close(master_);
    }
    const std::string& Path() const { return path_; }
    // Holds the terminal as another program that tests ports would.
    bool Hold() {
        held_ = open(path_.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK);
        // TIOCEXCL makes later opens fail with EBUSY, except for a process with administrator
        // rights. The flock covers that case for an opener that also asks for the lock, since the
        // lock belongs to this open file and conflicts even within one process.
        return held_ >= 0 && ioctl(held_, TIOCEXCL) == 0 && flock(held_, LOCK_EX | LOCK_NB) == 0;
    }

private:
    int master_ = -1;
    int held_ = -1;
    std::string path_;
};

TEST(SerialPorts, TrialOpenTellsFreeBusyAndMissing) {
    PseudoTerminal pty;
    if (pty.Path().empty())
        GTEST_SKIP() << "no pseudo-terminals";
    FakeSystem fake;
    fake.devices["ttyUSB0"] = pty.Path();
    fake.Install();
    // With the manual clock the 250 ms hold can be compared exactly; on real time the difference
    // could come out larger.
    meridal::platform::SetClockMode(meridal::platform::ClockMode::Manual);
    // Starts at -1 so that the 0 expected after a successful open proves the call wrote it.
    int error = -1;
    const uint64_t before = meridal::platform::NowMs();
    EXPECT_EQ(meridal::platform::TrySerialPort("ttyUSB0", 250, &error), SerialOpen::Opened);
    EXPECT_EQ(error, 0);
    // The hold runs on the program clock.
    EXPECT_EQ(meridal::platform::NowMs() - before, 250u);
    // The terminal is held only now, because the first trial needs it free. The same port name
    // then answers Busy.
    ASSERT_TRUE(pty.Hold());
    EXPECT_EQ(meridal::platform::TrySerialPort("ttyUSB0", 0, &error), SerialOpen::Busy);
    EXPECT_EQ(error, EBUSY);
    EXPECT_EQ(meridal::platform::TrySerialPort("ttyUSB9", 0, &error), SerialOpen::Missing);
    EXPECT_EQ(error, ENOENT);
    meridal::platform::SetClockMode(meridal::platform::ClockMode::Real);
}

TEST(DesktopBus, EmptyEntriesAndAMissingServiceRefuse) {
    // No session bus at all: every call answers as refused, none blocks.
    const char* saved = std::getenv("DBUS_SESSION_BUS_ADDRESS");
    // The value is copied because the setenv below may invalidate the pointer that getenv
    // returned.
    const std::string keep = saved ? saved : "";
    setenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent-meridal-bus", 1);
    const meridal::platform::DesktopBus real = meridal::platform::RealDesktopBus();
    EXPECT_EQ(real.screenSaverActive(), -1);
    EXPECT_EQ(real.screenSaverInhibit("Meridal", "test"), 0u);
    EXPECT_FALSE(real.screenSaverUnInhibit(7));
    // An unset variable and an empty one are different states, so a variable that was not there is
    // removed again.
    if (saved)
        setenv("DBUS_SESSION_BUS_ADDRESS", keep.c_str(), 1);
    else
        unsetenv("DBUS_SESSION_BUS_ADDRESS");
}

} // namespace

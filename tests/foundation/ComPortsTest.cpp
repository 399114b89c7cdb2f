// The serial port list and the trial open of the machine auto-detection, on a
// fake system table and a pseudo-terminal.
#include <fcntl.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <cstdlib>

#include <gtest/gtest.h>

#include "foundation/ComPorts.h"
#include "foundation/FarMalloc.h"
#include "tests/platform/FakeSystem.h"

namespace {

using meridal::test::FakeSystem;

const std::string kTty = "/sys/class/tty/";

TEST(ComPorts, ListsTheNumbersOfPresentPorts) {
    FakeSystem fake;
    fake.files = {{kTty + "ttyS0/device/", ""},  {kTty + "ttyS0/type", "4\n"},
                  {kTty + "ttyS1/device/", ""},  {kTty + "ttyS1/type", "0\n"},
                  {kTty + "ttyUSB0/device/", ""}};
    fake.Install();
    char* list = reinterpret_cast<char*>(1);
    int32_t count = -1;
    ASSERT_TRUE(GetComPortList(&list, &count));
    ASSERT_NE(list, nullptr);
    EXPECT_STREQ(list, "1\n2");
    EXPECT_EQ(count, 2);
    __farfree_Ex1(&list);
    EXPECT_EQ(meridal::ComPortDevice(2), "ttyUSB0");
    EXPECT_EQ(meridal::ComPortDevice(3), "");
    EXPECT_EQ(meridal::ComPortDevice(0), "");
}

TEST(ComPorts, NoPortsGiveFalseNullAndZero) {
    FakeSystem fake;
    fake.Install();
    char* list = reinterpret_cast<char*>(1);
    int32_t count = -1;
    EXPECT_FALSE(GetComPortList(&list, &count));
    EXPECT_EQ(list, nullptr);
    EXPECT_EQ(count, 0);
}

TEST(ComPorts, CheckTellsBusyAndMissingPorts) {
    const int master = posix_openpt(O_RDWR | O_NOCTTY);
    if (master < 0 || grantpt(master) != 0 || unlockpt(master) != 0)
        GTEST_SKIP() << "no pseudo-terminals";
    const std::string slave = ptsname(master);
    FakeSystem fake;
    fake.files = {{kTty + "ttyUSB0/device/", ""}, {kTty + "ttyUSB1/device/", ""}};
    fake.devices["ttyUSB0"] = slave;
    fake.Install();
    uint32_t error = 99;
    EXPECT_TRUE(CheckComPort(1, &error, 0));
    EXPECT_EQ(error, 0u);
    // Another program holds the port the way this one takes it.
    const int held = open(slave.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK);
    ASSERT_GE(held, 0);
    ASSERT_EQ(ioctl(held, TIOCEXCL), 0);
    ASSERT_EQ(flock(held, LOCK_EX | LOCK_NB), 0);
    EXPECT_FALSE(CheckComPort(1, &error, 0));
    EXPECT_EQ(error, 32u);
    // Listed, but its device node is gone; and a port beyond the list.
    EXPECT_FALSE(CheckComPort(2, &error, 0));
    EXPECT_EQ(error, 0u);
    EXPECT_FALSE(CheckComPort(7, &error, 0));
    EXPECT_EQ(error, 0u);
    close(held);
    close(master);
}

} // namespace

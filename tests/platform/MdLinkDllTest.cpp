// The USB function table: the system library by default, a replacement while
// installed, and the time-out code the link repeats writes on.

#include <gtest/gtest.h>

#include "platform/MdLinkDll.h"

namespace {

using namespace meridal::platform;

int fakeFinds = 0;
int FakeFindDevices() {
    return ++fakeFinds;
}

TEST(MdLinkDll, ATableStandsInUntilRemoved) {
    EXPECT_EQ(&GetMdLinkDll(), &SystemMdLinkDll());
    EXPECT_NE(SystemMdLinkDll().usb_bulk_write, nullptr);
    ASSERT_NE(SystemMdLinkDll().usb_get_version, nullptr);
    // libusb-compat has no version query; the link still needs a record.
    EXPECT_NE(SystemMdLinkDll().usb_get_version(), nullptr);

    MDLINK_DLL fake = SystemMdLinkDll();
    fake.usb_find_devices = &FakeFindDevices;
    SetMdLinkDll(&fake);
    EXPECT_EQ(GetMdLinkDll().usb_find_devices(), 1);
    EXPECT_EQ(GetMdLinkDll().usb_find_devices(), 2);
    SetMdLinkDll(nullptr);
    EXPECT_EQ(&GetMdLinkDll(), &SystemMdLinkDll());
}

TEST(MdLinkDll, TimeOutIsTheKernelsCode) {
    // The link repeats a write only on this code; libusb-compat on Linux
    // passes the kernel's -ETIMEDOUT through.
    EXPECT_EQ(kUsbTimeoutError, -110);
    EXPECT_EQ(kUsbTimeoutError, -ETIMEDOUT);
}

} // namespace

#pragma once
// The USB library the controller link talks through: the libusb-0.1 calls it
// uses, as one table of function pointers. The program runs on Debian's
// libusb-compat; tests and the probe swap in a table that reaches a simulated
// controller, so the link's whole path runs without hardware.
//
// Thread safety: install a table on the main thread while no link runs; the
// calls themselves follow libusb-0.1's rules (one open handle may be used by
// the link thread and the UI thread, each call on its own).

#include <cerrno>
#include <cstddef>

#include <usb.h>

namespace meridal::platform {

// What libusb-0.1 reports for a bulk transfer that ran out of time here. The
// library on the original platform reported -116; Linux reports -ETIMEDOUT.
inline constexpr int kUsbTimeoutError = -ETIMEDOUT;
static_assert(kUsbTimeoutError == -110);

// The library's version record; the link refuses to open while none is known.
struct MdUsbVersion {
    struct {
        int major, minor, micro, nano;
    } dll, driver;
};

// "MDLINK.DLL": the library calls in the order the link makes them.
struct MDLINK_DLL {
    void (*usb_set_debug)(int level);
    void (*usb_init)();
    int (*usb_find_busses)();  // number of changes since the last call
    int (*usb_find_devices)(); // number of changes since the last call
    const MdUsbVersion* (*usb_get_version)();
    struct usb_bus* (*usb_get_busses)();
    usb_dev_handle* (*usb_open)(struct usb_device* dev);
    int (*usb_get_string_simple)(usb_dev_handle* dev, int index, char* buf, size_t buflen);
    int (*usb_set_configuration)(usb_dev_handle* dev, int configuration);
    int (*usb_claim_interface)(usb_dev_handle* dev, int interface);
    int (*usb_set_altinterface)(usb_dev_handle* dev, int alternate);
    int (*usb_bulk_write)(usb_dev_handle* dev, int ep, const char* bytes, int size, int timeoutMs);
    int (*usb_bulk_read)(usb_dev_handle* dev, int ep, char* bytes, int size, int timeoutMs);
    int (*usb_release_interface)(usb_dev_handle* dev, int interface);
    int (*usb_close)(usb_dev_handle* dev);
};

// The table in use: the system's libusb-0.1 unless another was installed.
const MDLINK_DLL& GetMdLinkDll();
// Installs a table (its owner keeps it alive); null goes back to the system's.
void SetMdLinkDll(const MDLINK_DLL* table);
// The system library's table.
const MDLINK_DLL& SystemMdLinkDll();

} // namespace meridal::platform

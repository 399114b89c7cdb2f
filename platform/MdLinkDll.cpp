#include "platform/MdLinkDll.h"

#include <atomic>

namespace meridal::platform {

namespace {

// libusb-compat has no version query; the link only needs to know that a
// library answered, so the version of the package it was built with stands.
const MdUsbVersion* SystemVersion() {
    static const MdUsbVersion v{{0, 1, 12, 0}, {0, 1, 12, 0}};
    return &v;
}

const MDLINK_DLL kSystem = {
    ::usb_set_debug,         ::usb_init,          ::usb_find_busses,
    ::usb_find_devices,      SystemVersion,       ::usb_get_busses,
    ::usb_open,              ::usb_get_string_simple, ::usb_set_configuration,
    ::usb_claim_interface,   ::usb_set_altinterface,  ::usb_bulk_write,
    ::usb_bulk_read,         ::usb_release_interface, ::usb_close,
};

std::atomic<const MDLINK_DLL*> installed{nullptr};

} // namespace

const MDLINK_DLL& SystemMdLinkDll() {
    return kSystem;
}

const MDLINK_DLL& GetMdLinkDll() {
    const MDLINK_DLL* t = installed.load();
    return t ? *t : kSystem;
}

void SetMdLinkDll(const MDLINK_DLL* table) {
    installed.store(table);
}

} // namespace meridal::platform

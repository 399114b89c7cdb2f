#pragma once
// The USB identity of the machine's controller link: the ids the access rule
// grants and the link opens. Hexadecimal as udev and lsusb print them.

#include <cstdint>

namespace meridal::platform {

inline constexpr uint16_t kMdLinkVendorId = 0x1209;  // maker's vendor id
inline constexpr uint16_t kMdLinkProductId = 0x4D44; // the controller
inline constexpr const char* kMdLinkManufacturer = "MERIDAL";

} // namespace meridal::platform

#pragma once
// The values the controller link and the controller's firmware must agree on:
// the USB identity, the payload scrambler's key and the marker word of the
// status poll. They are settings of the "MdLink" section, so a maker with
// other controllers changes them without a new build; the defaults are this
// build's. The access rule for the device is made from the same ids.
//
// The key is never logged or shown.
//
// Thread safety: read the settings on the main thread (ReadMdLinkSettings);
// the returned record is a value any thread may keep.

#include <array>
#include <cstdint>
#include <string>

namespace meridal {

inline constexpr const char* kMdLinkSection = "MdLink";
inline constexpr int kMdLinkKeySize = 13;

struct MdLinkSettings {
    uint16_t vendorId = 0;
    uint16_t productId = 0;
    std::string manufacturer;                    // compared exactly
    std::array<uint8_t, kMdLinkKeySize> key{};   // scrambler set-up key
    uint32_t pollMarker = 0;                     // first word of every status poll
};

// This build's values.
MdLinkSettings DefaultMdLinkSettings();
// The settings file's values; a missing or malformed entry keeps the default
// (malformed ones are logged by name, never by value).
MdLinkSettings ReadMdLinkSettings();

} // namespace meridal

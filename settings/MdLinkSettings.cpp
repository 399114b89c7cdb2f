/*
 * Builds the record of controller link values in two layers: the built-in defaults first, then the
 * entries of the settings section over them. Every entry is read as text and replaces its default
 * only when the whole text is valid, so one bad entry leaves the others in force. Nothing is kept
 * between calls.
 */
#include "settings/MdLinkSettings.h"

#include <charconv>
#include <cstring>

#include "foundation/DebugLog.h"
#include "foundation/Settings.h"
#include "platform/UsbIds.h"

namespace meridal {

namespace {

// The controller firmware of this build carries the same values.
constexpr std::array<uint8_t, kMdLinkKeySize> kDefaultKey = {0x4D, 0x9A, 0x17, 0xE3, 0x58, 0x21, 0xC6,
                                                          0x7B, 0x0F, 0xD4, 0x92, 0x3E, 0x65};
constexpr uint32_t kDefaultPollMarker = 0x4C444D51; // "QMDL"

// The whole text must be hexadecimal digits. "0x12" fails, since from_chars stops at the x and p
// is then short of the end. On failure *value is left alone.
bool ParseHex(const std::string& text, uint64_t limit, uint64_t* value) {
    uint64_t v = 0;
    const char* end = text.data() + text.size();
    auto [p, ec] = std::from_chars(text.data(), end, v, 16);
    if (ec != std::errc() || p != end || text.empty() || v > limit)
        return false;
    *value = v;
    return true;
}

std::string ReadText(const char* key) {
    char buffer[128] = {};
    GetString_INI(kMdLinkSection, key, buffer, sizeof buffer, "");
    return buffer;
}

template <typename T> void ReadHexWord(const char* key, T* target) {
    const std::string text = ReadText(key);
    uint64_t v = 0;
    if (text.empty())
        return;
    // The inner cast matters for uint16_t: ~ works on int and gives -1, which would become a huge
    // limit. Cast back it is 0xFFFF, so "10000" is refused, not cut to 0.
    if (ParseHex(text, static_cast<T>(~T{0}), &v))
        *target = static_cast<T>(v);
    else
        ErrorPrintf("Settings [%s] %s: not a hexadecimal value, the default stays\n", kMdLinkSection,
                    key);
}

} // namespace

MdLinkSettings DefaultMdLinkSettings() {
    MdLinkSettings s;
    s.vendorId = platform::kMdLinkVendorId;
    s.productId = platform::kMdLinkProductId;
    s.manufacturer = platform::kMdLinkManufacturer;
    s.key = kDefaultKey;
    s.pollMarker = kDefaultPollMarker;
    return s;
}

MdLinkSettings ReadMdLinkSettings() {
    MdLinkSettings s = DefaultMdLinkSettings();
    ReadHexWord("VendorId", &s.vendorId);
    ReadHexWord("ProductId", &s.productId);
    ReadHexWord("PollMarker", &s.pollMarker);
    const std::string maker = ReadText("Manufacturer");
    if (!maker.empty())
        s.manufacturer = maker;
    const std::string key = ReadText("Key");
    if (!key.empty()) {
        // The length test comes first, so substr stays inside the text: 13 bytes need exactly 26
        // digits. Bytes follow text order, "0A1B" giving 0x0A then 0x1B.
        bool ok = key.size() == 2 * kMdLinkKeySize;
        std::array<uint8_t, kMdLinkKeySize> k{};
        for (int i = 0; ok && i < kMdLinkKeySize; ++i) {
            uint64_t v = 0;
            ok = ParseHex(key.substr(2 * i, 2), 0xFF, &v);
            k[i] = static_cast<uint8_t>(v);
        }
        // The bytes were collected in k, so a bad digit halfway cannot leave a half-replaced key
        // in s.
        if (ok)
            s.key = k;
        else
            ErrorPrintf("Settings [%s] Key: not %i hexadecimal bytes, the default stays\n",
                        kMdLinkSection, kMdLinkKeySize);
    }
    return s;
}

} // namespace meridal

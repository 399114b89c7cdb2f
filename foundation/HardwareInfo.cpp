/*
 * Answers a few WMI-style hardware queries on Linux from the DMI entries in sysfs and from
 * /proc/cpuinfo. The query text is not parsed as WQL: its last word and the property name select a
 * source, whose usable values are gathered in a list. GetWQL reduces that list to one string in
 * the caller's buffer, and the small getters are fixed queries on top of it. The virtual machine
 * check compares two of those strings with known prefixes.
 */
#include "foundation/HardwareInfo.h"

#include <algorithm>
#include <cstring>

#include "foundation/DebugLog.h"
#include "platform/SystemReads.h"

namespace {

constexpr std::size_t kMaxValue = 255;
const std::string kDmi = "/sys/class/dmi/id/";

// A text shorter than the prefix fails at its terminating zero, so nothing is read past its end.
// An empty prefix matches every non-null text.
bool StartsWithNoCase(const char* text, const char* prefix) {
    if (!text || !prefix)
        return false;
    for (; *prefix; ++prefix, ++text) {
        char a = *text, b = *prefix;
        if (a >= 'a' && a <= 'z')
            a = static_cast<char>(a - 32);
        if (b >= 'a' && b <= 'z')
            b = static_cast<char>(b - 32);
        if (a != b)
            return false;
    }
    return true;
}

bool SameNoCase(const char* a, const char* b) {
    return StartsWithNoCase(a, b) && std::strlen(a) == std::strlen(b);
}

void Keep(std::vector<std::string>* out, const std::string& raw) {
    std::string value = meridal::platform::CutSystemValue(raw, kMaxValue);
    // Trimming comes before the length test, so padding can't carry a short placeholder past it:
    // "N/A  " shrinks to three characters and is dropped.
    while (!value.empty() && value.back() == ' ')
        value.pop_back();
    // Placeholders such as "0", "N/A" or "None" are no value.
    if (value.size() <= 3)
        return;
    ErrorPrintf("GWFP: '%s'\n", value.c_str());
    out->push_back(std::move(value));
}

} // namespace

namespace meridal {

// Appends to the list without clearing it. True means the source was read, even if Keep dropped
// every value.
bool CollectQueryValues(const char* query, const char* property, std::vector<std::string>* out) {
    if (!query || !property || !out)
        return false;
    // The class is the query's last word.
    const char* cls = std::strrchr(query, ' ');
    cls = cls ? cls + 1 : query;
    std::string file;
    if (SameNoCase(cls, "Win32_ComputerSystemProduct")) {
        if (SameNoCase(property, "UUID"))
            file = kDmi + "product_uuid";
        else if (SameNoCase(property, "Name"))
            file = kDmi + "product_name";
        else if (SameNoCase(property, "Vendor"))
            file = kDmi + "sys_vendor";
    } else if (SameNoCase(cls, "Win32_BaseBoard") && SameNoCase(property, "SerialNumber")) {
        // Linux normally lets only root read this entry and product_uuid, so callers must expect
        // failure.
        file = kDmi + "board_serial";
    } else if (SameNoCase(cls, "Win32_Processor") && SameNoCase(property, "Name")) {
        const auto text = platform::ReadSystemFile("/proc/cpuinfo");
        if (!text)
            return false;
        for (const std::string& v : platform::KeyedValues(*text, "model name", ':'))
            Keep(out, v);
        return true;
    }
    if (file.empty())
        return false;
    const auto text = platform::ReadSystemFile(file);
    if (!text)
        return false;
    Keep(out, *text);
    return true;
}

} // namespace meridal

bool GetWQL(char* buffer, int32_t size, const char* query, const char* property) {
    if (!buffer || size <= 0)
        return false;
    std::memset(buffer, 0, static_cast<std::size_t>(size));
    std::vector<std::string> values;
    if (!meridal::CollectQueryValues(query, property, &values))
        return false;
    const std::string* longest = nullptr;
    // The strict comparison keeps the first of equally long values.
    for (const std::string& v : values)
        if (!longest || v.size() > longest->size())
            longest = &v;
    if (!longest)
        return false;
    // One byte stays for the terminating zero set by memset; with size 1 nothing is copied and the
    // result is false.
    const std::size_t n = std::min(longest->size(), static_cast<std::size_t>(size - 1));
    std::memcpy(buffer, longest->data(), n);
    return buffer[0] != 0;
}

bool GetUniqueUUID(char* buffer, int32_t size) {
    return GetWQL(buffer, size, "SELECT * FROM Win32_ComputerSystemProduct", "UUID");
}
bool GetProductName(char* buffer, int32_t size) {
    return GetWQL(buffer, size, "SELECT * FROM Win32_ComputerSystemProduct", "Name");
}
bool GetProductVendor(char* buffer, int32_t size) {
    return GetWQL(buffer, size, "SELECT * FROM Win32_ComputerSystemProduct", "Vendor");
}
bool GetCPUID(char* buffer, int32_t size) {
    return GetWQL(buffer, size, "SELECT * FROM Win32_Processor", "Name");
}
bool GetBoardInfo(char* buffer, int32_t size) {
    return GetWQL(buffer, size, "SELECT * FROM Win32_BaseBoard", "SerialNumber");
}

bool IsVirtualMachineName(const char* text) {
    for (const char* name : {"VirtualBox", "Microsoft Corporation", "Virtual PC", "VMware"})
        if (StartsWithNoCase(text, name))
            return true;
    return false;
}

// The first argument is the prefix: ("ab", "ABC") gives true, ("ABC", "ab") false.
bool IsEqualStrings_Ex1001(const char* a, const char* b) {
    return StartsWithNoCase(b, a);
}

bool IsVirtualMachine() {
    char text[256];
    // An unreadable or unmatched product name falls through to the vendor, which reuses the buffer
    // because GetWQL clears it first.
    if (GetProductName(text, sizeof text) && IsVirtualMachineName(text))
        return true;
    return GetProductVendor(text, sizeof text) && IsVirtualMachineName(text);
}

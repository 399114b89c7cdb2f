/*
 * Keeps registry-like values in an INI file under the user's configuration home, with key paths as
 * sections and value names as keys. Saving creates the folder, reduces the text to one line and
 * quotes it where needed. Looking up a program follows two default values: the extension gives a
 * type, and the type gives its open command.
 */
#include "foundation/Registry.h"

#include <cstdlib>
#include <cstring>

#include "foundation/DebugLog.h"
#include "foundation/IniFile.h"
#include "platform/Folders.h"

namespace {

constexpr const char* kDefaultValue = "@";

// A null or empty name selects the key's default value, stored under "@".
const char* ValueKey(const char* valueName) {
    return valueName && *valueName ? valueName : kDefaultValue;
}

// The configuration home: $XDG_CONFIG_HOME when it is an absolute path (a
// relative one is to be ignored), else $HOME/.config.
std::string ConfigHome() {
    const char* xdg = std::getenv("XDG_CONFIG_HOME");
    if (xdg && xdg[0] == '/')
        return xdg;
    const char* home = std::getenv("HOME");
    if (home && home[0] == '/')
        return std::string(home) + "/.config";
    // Empty when neither variable holds an absolute path; the callers then fail without touching a
    // file.
    return {};
}

bool ReadValue(const std::string& file, const std::string& keyPath, const char* valueName,
               char* buffer, int32_t size) {
    bool found = false;
    meridal::IniReadString(file.c_str(), keyPath.c_str(), ValueKey(valueName), buffer, size, "",
                           &found);
    // A value that is present but empty counts as missing.
    return found && buffer[0];
}

} // namespace

std::string meridal::RegistryFileName() {
    const std::string home = ConfigHome();
    return home.empty() ? std::string() : home + "/Meridal/registry.ini";
}

int SaveToRegistry(const char* keyPath, const char* valueName, const char* text, uint32_t size) {
    if (!keyPath || !*keyPath || !text)
        return 0;
    const std::string file = meridal::RegistryFileName();
    if (file.empty())
        return 0;
    std::string why;
    const std::string folder = file.substr(0, file.rfind('/'));
    if (!meridal::platform::EnsureUserFolder(folder, &why)) {
        ErrorPrintf("Registry: %s\n", why.c_str());
        return 0;
    }
    // size counts the terminator: "abcdef" with size 4 is saved as "abc", and 0 takes the whole
    // text.
    std::string value(text, size > 0 ? strnlen(text, size - 1) : std::strlen(text));
    // An INI value occupies one line, so a line break would let the rest be read as further
    // entries.
    if (const auto cut = value.find_first_of("\r\n"); cut != std::string::npos)
        value.resize(cut);
    // The INI reader drops blanks around a value and one pair of quotes
    // enclosing it; a value that has either keeps them inside quotes of its own.
    if (!value.empty() && (value.front() == '"' || value.front() == '\'' ||
                           value.front() == ' ' || value.back() == '"' ||
                           value.back() == '\'' || value.back() == ' '))
        value = '"' + value + '"';
    return meridal::IniWriteString(file.c_str(), keyPath, ValueKey(valueName), value.c_str()) ? 1
                                                                                            : 0;
}

// The buffer must hold kRegistryValueMax bytes, the limit passed to the second lookup. It is
// emptied first, so each failure after that leaves an empty string.
int GetExtentionProgramName(const char* extension, char* buffer, int) {
    if (!buffer)
        return 0;
    buffer[0] = 0;
    if (!extension || !*extension)
        return 0;
    const std::string file = meridal::RegistryFileName();
    if (file.empty())
        return 0;
    char type[meridal::kRegistryValueMax] = {};
    if (!ReadValue(file, extension, nullptr, type, sizeof type))
        return 0;
    // The type read from the extension's default value becomes the start of the next key path:
    // "abc" leads to "abc\shell\open\command".
    const std::string command = std::string(type) + "\\shell\\open\\command";
    if (!ReadValue(file, command, nullptr, buffer, meridal::kRegistryValueMax)) {
        buffer[0] = 0;
        return 0;
    }
    return 1;
}

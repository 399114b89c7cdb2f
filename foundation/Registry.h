#pragma once
// The program's registry: file-type records kept in an INI file of the user's
// configuration folder ("$XDG_CONFIG_HOME/Meridal/registry.ini", else
// "~/.config/Meridal/registry.ini"). A key path ("Meridal.Project\shell\open
// \command") is a section; a value name is a key, and the default value of a
// key path is the key "@".
//
// Thread safety: any thread (the INI engine locks the file for each write).

#include <cstdint>
#include <string>

// Sets a text value under the key path (the key made when missing): valueName
// null or "" for the default value; size counts the terminating zero (the
// text is cut to size - 1 bytes, at the first line break). 1 on success, 0
// when the file cannot be written.
int SaveToRegistry(const char* keyPath, const char* valueName, const char* text, uint32_t size);

// The open command of an extension (".gbr"): the default value of the
// extension's key names its file type, whose "<type>\shell\open\command"
// default value is copied into buffer (260 bytes, cut). The flag is kept for
// the callers' sake. 1 when found, else 0 with an empty buffer.
int GetExtentionProgramName(const char* extension, char* buffer, int flag);

namespace meridal {
// The registry file's path; "" when the user has no configuration folder.
std::string RegistryFileName();
inline constexpr int kRegistryValueMax = 260;
} // namespace meridal

#pragma once
// Configuration profiles: ".mpf" files in the data folder that hold the board
// job settings. Listing them, recognising a profile name, loading one by name.
// The block reader and the status bar belong to the main window, which
// installs them as hooks at start-up.
//
// Thread safety: main thread only.

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

extern char szCurrentConfigProfile[64]; // file name without folder; "Default.mpf"

namespace meridal {
struct ConfigProfileHooks {
    // Reads the board job block from a profile file (full path).
    std::function<void(const char* path)> readPCBCNCSettings;
    // Shows the current profile name on the main window.
    std::function<void(const char* name)> setConfigProfile;
};
ConfigProfileHooks& GetConfigProfileHooks();

// The names (with extension) of the files matching "*.mpf" in the data folder,
// folders skipped, in the order the file system gives them.
std::vector<std::string> ListConfigProfiles();
// The index of name among names (ASCII case ignored), or -1.
int FindConfigProfile(const std::vector<std::string>& names, const char* name);
} // namespace meridal

// True when text has a base name and the extension ".mpf" (any ASCII case).
bool IsConfigProfilesFileName(const char* text);
// The combo text form: the extension replaced or added as ".mpf", then loaded.
// False for an empty text.
bool LoadConfigProfilesText(const char* text);
// Loads the named profile from the data folder and makes it current; false
// (and nothing changed) when the name is empty or the file is missing.
bool LoadConfigProfiles(const char* name);

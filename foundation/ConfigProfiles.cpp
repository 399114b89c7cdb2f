/*
 * Lists the .mpf profile files, finds a name in such a list and makes a profile current.
 * LoadConfigProfilesText turns entered text into a file name and passes it to LoadConfigProfiles,
 * which checks that the file exists, stores its name and then runs the hooks. The hooks are one
 * shared object; a hook that is not set is skipped.
 */
#include "foundation/ConfigProfiles.h"

#include <algorithm>
#include <cstring>
#include <strings.h>

#include "foundation/Files.h"
#include "foundation/FarMalloc.h"
#include "foundation/Settings.h"

char szCurrentConfigProfile[64] = "Default.mpf";

meridal::ConfigProfileHooks& meridal::GetConfigProfileHooks() {
    // Created on the first call, so hooks can be set even while other static objects are being
    // initialised.
    static ConfigProfileHooks hooks;
    return hooks;
}

std::vector<std::string> meridal::ListConfigProfiles() {
    std::vector<std::string> out;
    char pattern[512] = {};
    MakeFullPathName_Ex(pattern, sizeof pattern, "*.mpf");
    if (!pattern[0] || !std::strchr(pattern, '/'))
        return out;
    char* names = nullptr;
    GetFileList(pattern, nullptr, &names);
    if (!names)
        return out;
    std::string all = names;
    __farfree_Ex1(&names);
    size_t pos = 0;
    while (pos < all.size()) {
        // Names are separated by "\r\n", the last may lack it, and empty ones are dropped:
        // "a.mpf\r\n\r\nb.mpf" gives two names.
        size_t end = all.find("\r\n", pos);
        if (end == std::string::npos)
            end = all.size();
        if (end > pos)
            out.push_back(all.substr(pos, end - pos));
        pos = end + 2;
    }
    return out;
}

int meridal::FindConfigProfile(const std::vector<std::string>& names, const char* name) {
    if (!name)
        return -1;
    for (size_t i = 0; i < names.size(); ++i)
        if (strcasecmp(names[i].c_str(), name) == 0)
            return static_cast<int>(i);
    return -1;
}

bool IsConfigProfilesFileName(const char* text) {
    if (!text || !*text)
        return false;
    const int32_t n = static_cast<int32_t>(std::strlen(text));
    // Going backwards, only the last dot counts. Index 0 is left out and a dot behind a separator
    // is refused, so ".mpf" and "dir/.mpf" are no profile names, while "a.MPF" is.
    for (int32_t i = n - 1; i > 0; --i) {
        const char c = text[i];
        if (c == '\\' || c == ':' || c == '/')
            return false;
        if (c == '.') {
            const char p = text[i - 1];
            if (p == '\\' || p == ':' || p == '/')
                return false;
            return strcasecmp(text + i, ".mpf") == 0;
        }
    }
    return false;
}

bool LoadConfigProfilesText(const char* text) {
    if (!text || !*text)
        return false;
    char name[128 + 8] = {};
    // At most 127 characters are copied into a zeroed buffer, so the text stays terminated and has
    // spare bytes for the extension.
    std::strncpy(name, text, 127);
    ReplaceFileNameExt(name, ".mpf");
    return LoadConfigProfiles(name);
}

bool LoadConfigProfiles(const char* name) {
    if (!name || !*name)
        return false;
    const size_t length = strnlen(name, 127);
    char path[512] = {};
    MakeFullPathName_Ex(path, sizeof path, nullptr);
    // The list shows "Board.MPF" and the combo text comes back as
    // "Board.mpf": the file listed is the one meant.
    const std::string full = ExistingNameCase(std::string(path) + "/" + std::string(name, length));
    // Nothing has been changed up to here, so a failed load keeps the current profile and calls no
    // hook.
    if (!path[0] || full.size() > 229 || IsFileNameExist(full.c_str()) != 1)
        return false;
    const std::string stored = full.substr(std::strlen(path) + 1);
    std::memset(szCurrentConfigProfile, 0, sizeof szCurrentConfigProfile);
    // At most 63 bytes are copied, which leaves the last one zero.
    std::memcpy(szCurrentConfigProfile, stored.data(), std::min<size_t>(stored.size(), 63));
    // The name is stored before the hooks run, so they already see the new profile as the current
    // one.
    auto& hooks = meridal::GetConfigProfileHooks();
    if (hooks.readPCBCNCSettings)
        hooks.readPCBCNCSettings(full.c_str());
    if (hooks.setConfigProfile)
        hooks.setConfigProfile(szCurrentConfigProfile);
    return true;
}

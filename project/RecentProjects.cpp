#include "project/RecentProjects.h"

#include <cstdio>
#include <cstring>

#include "foundation/DebugLog.h"
#include "foundation/Files.h"
#include "foundation/Settings.h"

namespace {

constexpr const char* kSection = "Recent";

std::vector<std::string> entries; // newest first, at most kRecentMax

// Entries are whole paths compared exactly: file names on Linux are
// case-sensitive, and a path that merely begins with an entry (or differs
// in case) names another file, which a looser match would drop from the
// list or shadow with the entry already there.
int32_t FindEntry(const std::string& path) {
    for (size_t i = 0; i < entries.size(); ++i)
        if (entries[i] == path)
            return static_cast<int32_t>(i);
    return -1;
}

} // namespace

namespace meridal {

RecentHooks& GetRecentHooks() {
    static RecentHooks hooks;
    return hooks;
}

int32_t RecentCount() {
    return static_cast<int32_t>(entries.size());
}

const char* RecentEntry(int32_t i) {
    if (i < 0 || i >= RecentCount())
        return "";
    return entries[static_cast<size_t>(i)].c_str();
}

void ClearRecentList() {
    entries.clear();
}

std::string RecentCaption(int32_t i, const std::string& entry, const std::string& autoSavePath) {
    std::string caption = "&" + std::to_string(i + 1) + ": ";
    if (!autoSavePath.empty() && entry == autoSavePath)
        return caption + "Recent Project";
    // A single '&' would underline the next letter and vanish from the text.
    for (char c : entry) {
        if (c == '&')
            caption += '&';
        caption += c;
    }
    return caption;
}

std::string AutoSaveProjectPath(const char* name) {
    char data[512] = {};
    if (!name || !*name || !__GetTempPath_Sys2(data))
        return {};
    const std::string folder = std::string(data) + "/AutoSave";
    if (MakeDir(folder.c_str()) != 1) {
        ErrorPrintf("AutoSave folder '%s' could not be made\n", folder.c_str());
        return {};
    }
    const std::string path = folder + "/" + name + ".MDJ";
    if (path.size() > kProjectPathMax)
        return {};
    return path;
}

} // namespace meridal

bool AddRecentFile(const char* path, bool rebuild) {
    if (!path || !*path || std::strlen(path) > kProjectPathMax)
        return false;
    const std::string p = path;
    const int32_t found = FindEntry(p);
    if (found == 0)
        return true;
    if (found > 0)
        entries.erase(entries.begin() + found);
    entries.insert(entries.begin(), p);
    if (entries.size() > static_cast<size_t>(kRecentMax))
        entries.resize(kRecentMax);
    if (rebuild)
        UpdateRecentMenuItems();
    return true;
}

bool DelRecentFile(const char* path) {
    if (!path || !*path)
        return false;
    const int32_t found = FindEntry(path);
    if (found < 0)
        return false;
    entries.erase(entries.begin() + found);
    UpdateRecentMenuItems();
    return true;
}

void LoadRecentMenuItems() {
    entries.clear();
    for (int i = kRecentMax - 1; i >= 0; --i) {
        char key[16];
        std::snprintf(key, sizeof key, "File%i", i);
        char text[1024] = {};
        GetString_INI(kSection, key, text, sizeof text, "");
        // A cut or overlong entry would open some other file.
        if (std::strlen(text) >= 2 && std::strlen(text) <= kProjectPathMax)
            AddRecentFile(text, false);
    }
    UpdateRecentMenuItems();
}

void SaveRecentMenuItems() {
    for (int i = 0; i < kRecentMax; ++i) {
        char key[16];
        std::snprintf(key, sizeof key, "File%i", i);
        SetString_INI(kSection, key, meridal::RecentEntry(i));
    }
}

void UpdateRecentMenuItems() {
    const std::string autoSave = meridal::AutoSaveProjectPath("Meridal");
    std::vector<std::string> captions;
    for (int32_t i = 0; i < meridal::RecentCount(); ++i)
        captions.push_back(meridal::RecentCaption(i, entries[static_cast<size_t>(i)], autoSave));
    if (auto& hook = meridal::GetRecentHooks().rebuildMenu; hook)
        hook(captions);
}

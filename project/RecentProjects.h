#pragma once
// The list of recent projects: at most eight paths, newest first, kept in the
// settings file (section "Recent", keys "File0".."File7") and shown as the
// File menu's recent items. Entries are compared as whole paths, byte for
// byte: two files that differ only in letter case are two files here.
//
// The menu itself belongs to the window; it is rebuilt through a hook that
// receives the captions of the visible items.
//
// Threads: main thread only.

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

inline constexpr int32_t kRecentMax = 8;
// A path longer than this does not fit the fixed-size records of the
// project and import paths.
inline constexpr size_t kProjectPathMax = 260;

// Puts the path on top (an entry equal to it moves there); rebuild: the menu
// follows. The path already on top changes nothing. False for an empty path
// or one too long to be kept whole.
bool AddRecentFile(const char* path, bool rebuild);
// Removes the entry equal to the path and rebuilds the menu; false if none.
bool DelRecentFile(const char* path);
// Reads the list from the settings file ("File7" first, so "File0" ends on
// top); entries shorter than two characters are skipped.
void LoadRecentMenuItems();
// Writes entry i as "File%i"; free slots get an empty text.
void SaveRecentMenuItems();
// Captions and shows the items through the menu hook.
void UpdateRecentMenuItems();

namespace meridal {

struct RecentHooks {
    // The captions of items 1..count, in order; items past them are hidden.
    std::function<void(const std::vector<std::string>& captions)> rebuildMenu;
};
RecentHooks& GetRecentHooks();

int32_t RecentCount();
// Entry i (0 newest), "" outside the list.
const char* RecentEntry(int32_t i);
void ClearRecentList(); // tests

// The caption of item i (0-based) for the entry: "&1: path" with every '&'
// of the path doubled, "&1: Recent Project" for the automatic save.
std::string RecentCaption(int32_t i, const std::string& entry, const std::string& autoSavePath);

// "<data folder>/AutoSave/<name>.MDJ", the folder made when missing (never the
// per-copy temporary folder, which is removed at exit). "" when no folder can
// be had.
std::string AutoSaveProjectPath(const char* name);

} // namespace meridal

#pragma once
// Small helpers shared by the project and import commands: path parts, the
// fixed-size name fields of the settings, and the two window questions both
// command sets ask.
//
// Thread safety: main thread only (the hooks are the window's).

#include <algorithm>
#include <cstring>
#include <string>

#include "project/ProjectCommands.h"

namespace meridal {

// text into a zero-filled field of size bytes, cut to size - 1.
inline void CopyToField(char* out, size_t size, const std::string& text) {
    std::memset(out, 0, size);
    std::memcpy(out, text.data(), std::min(text.size(), size - 1));
}

// The folder of a path ("" without a '/') and its last part.
inline std::string FolderOf(const std::string& path) {
    const size_t slash = path.find_last_of('/');
    return slash == std::string::npos ? std::string() : path.substr(0, slash);
}
inline std::string NameOf(const std::string& path) {
    const size_t slash = path.find_last_of('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

inline bool CommandsInModeNC() {
    const auto& is = GetProjectCommandHooks().isModeNC;
    return is && is();
}
inline void RequestButtonUpdate() {
    if (const auto& update = GetProjectCommandHooks().updateButtonStatus)
        update();
}

} // namespace meridal

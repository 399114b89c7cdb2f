/*
 * Works out folders from the executable's path, the environment and two overrides, and creates
 * private user folders. The overrides are function-local statics behind one mutex, and an empty
 * one means the default applies. The shared defaults path is built from the program folder by
 * cutting the text at its last slash. Folder creation climbs to the nearest parent that exists,
 * then makes and checks each level on the way down.
 */
#include "platform/Folders.h"

#include "platform/SystemReads.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <mutex>

#include <sys/stat.h>
#include <unistd.h>

namespace meridal::platform {

namespace {
// Guards both overrides. It is not recursive, so a function holding it must not call ProgramFolder
// or SystemPrefixes, which lock it themselves.
std::mutex& FolderMutex() {
    static std::mutex m;
    return m;
}
std::string& ProgramFolderOverride() {
    static std::string folder;
    return folder;
}
std::vector<std::string>& PrefixOverride() {
    static std::vector<std::string> prefixes;
    return prefixes;
}

// Works on the text alone: "/usr/bin" gives "/usr", "/usr" gives "/", and a name without a slash
// gives "".
std::string ParentOf(const std::string& path) {
    const auto cut = path.find_last_of('/');
    if (cut == std::string::npos)
        return {};
    if (cut == 0)
        return "/";
    return path.substr(0, cut);
}
} // namespace

std::string ProgramFolder() {
    {
        std::lock_guard<std::mutex> lock(FolderMutex());
        if (!ProgramFolderOverride().empty())
            return ProgramFolderOverride();
    }
    char buf[4096];
    // readlink adds no terminator, so one byte is kept free for the zero written below.
    const ssize_t n = readlink("/proc/self/exe", buf, sizeof buf - 1);
    if (n <= 0)
        return {};
    buf[n] = 0;
    return ParentOf(buf);
}

void SetProgramFolder(const std::string& folder) {
    std::lock_guard<std::mutex> lock(FolderMutex());
    std::string f = folder;
    // A trailing slash would make ParentOf return the folder itself: "/opt/app/" would give
    // "/opt/app" instead of "/opt". A lone "/" is kept.
    while (f.size() > 1 && f.back() == '/')
        f.pop_back();
    ProgramFolderOverride() = f;
}

std::vector<std::string> SystemPrefixes() {
    std::lock_guard<std::mutex> lock(FolderMutex());
    if (!PrefixOverride().empty())
        return PrefixOverride();
    return {"/usr/", "/opt/"};
}

void SetSystemPrefixes(const std::vector<std::string>& prefixes) {
    std::lock_guard<std::mutex> lock(FolderMutex());
    PrefixOverride().clear();
    for (std::string p : prefixes) {
        // Empty entries are dropped, so a list holding nothing else also brings back the defaults.
        if (p.empty())
            continue;
        if (p.back() != '/')
            p += '/';
        PrefixOverride().push_back(p);
    }
}

bool IsUnderSystemPrefix(const std::string& path) {
    // The added slash lets "/usr" itself match "/usr/", while "/usrlocal" does not. An empty path
    // stays empty and matches no default prefix.
    const std::string withSlash = path.empty() || path.back() == '/' ? path : path + "/";
    for (const std::string& prefix : SystemPrefixes()) {
        if (withSlash.compare(0, prefix.size(), prefix) == 0)
            return true;
    }
    return false;
}

std::string UserDataHome() {
    const char* xdg = std::getenv("XDG_DATA_HOME");
    // A relative value is ignored as if unset, so the result is either absolute or empty.
    if (xdg && *xdg == '/')
        return xdg;
    const char* home = std::getenv("HOME");
    if (home && *home == '/')
        return std::string(home) + "/.local/share";
    return {};
}

std::string SharedDefaultsFolder() {
    const std::string program = ProgramFolder();
    if (program.empty())
        return {};
    const std::string prefix = ParentOf(program);
    if (prefix.empty())
        return {};
    // With the program in "/bin" the prefix is "/", which is dropped to give "/share/meridal"
    // without a double slash.
    return (prefix == "/" ? std::string() : prefix) + "/share/meridal";
}

bool IsElevated() {
    return SystemEffectiveUid() == 0;
}

bool EnsureUserFolder(const std::string& folder, std::string* why) {
    auto fail = [&](const std::string& reason) {
        if (why)
            *why = reason;
        return false;
    };
    if (folder.empty() || folder[0] != '/')
        return fail("not an absolute path");
    struct stat st {};
    if (stat(folder.c_str(), &st) != 0) {
        if (errno != ENOENT)
            return fail(std::strerror(errno));
        // Missing parents are made private too, as the folders of the XDG
        // base directories are.
        const std::string parent = ParentOf(folder);
        struct stat pst {};
        // Only a missing parent recurses and so passes the owner and mode checks; an existing one,
        // such as a root-owned "/home", is taken as it is. The climb ends at "/" at the latest.
        if (!parent.empty() && parent != "/" && stat(parent.c_str(), &pst) != 0 &&
            !EnsureUserFolder(parent, why))
            return false;
        // EEXIST is no failure: another process may have made the folder since the first stat, and
        // the checks below judge whatever is there now.
        if (mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST)
            return fail(std::strerror(errno));
        // The first stat failed and left st without data, so it is read again for the type, owner
        // and mode tests.
        if (stat(folder.c_str(), &st) != 0)
            return fail(std::strerror(errno));
    }
    if (!S_ISDIR(st.st_mode))
        return fail("not a folder");
    if (st.st_uid != geteuid())
        return fail("owned by another user");
    if (st.st_mode & (S_IWGRP | S_IWOTH))
        return fail("writable by other users");
    return true;
}

} // namespace meridal::platform

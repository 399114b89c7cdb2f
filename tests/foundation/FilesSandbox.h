/*
 * Gives a test its own file tree for the lifetime of one object. The constructor makes the
 * folders, points the environment and the platform roots at them, and only then drops the cached
 * locations, so that later lookups start from the new roots. The destructor drops the caches
 * again, clears the roots and removes the tree. Roots and environment belong to the whole process,
 * so only one sandbox may be alive at a time.
 */
#pragma once
// A private folder tree per test with the program's roots pointed into it:
// the program folder, $XDG_DATA_HOME, $XDG_CONFIG_HOME and $HOME, the system
// prefixes, and the cached settings and temporary folders forgotten before and
// after.

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>

#include <sys/stat.h>
#include <unistd.h>

#include "foundation/Files.h"
#include "foundation/IniFile.h"
#include "foundation/Settings.h"
#include "platform/Folders.h"

namespace meridal::test {

class FilesSandbox {
public:
    FilesSandbox() {
        // A writable array, because mkdtemp puts the chosen name over the Xs.
        char pattern[] = "/tmp/meridal-files-XXXXXX";
        root_ = mkdtemp(pattern);
        program_ = root_ + "/prog";
        mkdir(program_.c_str(), 0755);
        mkdir((root_ + "/home").c_str(), 0700);
        setenv("HOME", (root_ + "/home").c_str(), 1);
        setenv("XDG_DATA_HOME", (root_ + "/home/.local/share").c_str(), 1);
        setenv("XDG_CONFIG_HOME", (root_ + "/home/.config").c_str(), 1);
        platform::SetProgramFolder(program_);
        platform::SetSystemPrefixes({});
        Forget();
    }
    ~FilesSandbox() {
        Forget();
        platform::SetProgramFolder("");
        platform::SetSystemPrefixes({});
        // Permissions come first: rm cannot empty a folder that a test has made read-only.
        std::string cmd = "chmod -R u+rwx '" + root_ + "' 2>/dev/null; rm -rf '" + root_ + "'";
        (void)std::system(cmd.c_str());
    }
    FilesSandbox(const FilesSandbox&) = delete;
    FilesSandbox& operator=(const FilesSandbox&) = delete;

    static void Forget() {
        ResetSettingsLocation();
        ResetTempFolders();
        IniClearCache();
    }

    const std::string& Root() const { return root_; }
    const std::string& Program() const { return program_; }
    std::string DataFolder() const { return root_ + "/home/.local/share/Meridal"; }
    // Moves the program folder (made when missing).
    void SetProgram(const std::string& folder) {
        program_ = folder;
        std::string cmd = "mkdir -p '" + folder + "' 2>/dev/null";
        (void)std::system(cmd.c_str());
        platform::SetProgramFolder(folder);
        Forget();
    }

    static std::string Read(const std::string& path) {
        // A missing file reads as an empty string; Exists() tells the two apart.
        std::ifstream in(path, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }
    static void Write(const std::string& path, const std::string& bytes) {
        std::ofstream out(path, std::ios::binary | std::ios::trunc);
        out << bytes;
    }
    static bool Exists(const std::string& path) {
        struct stat st {};
        // lstat does not follow links, so a dangling link still counts as existing.
        return lstat(path.c_str(), &st) == 0;
    }
    static mode_t Mode(const std::string& path) {
        // Zeroed first, so a missing path gives mode 0.
        struct stat st {};
        stat(path.c_str(), &st);
        return st.st_mode & 07777;
    }

private:
    std::string root_;
    std::string program_;
};

} // namespace meridal::test

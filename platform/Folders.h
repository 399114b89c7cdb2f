#pragma once
// Where the program finds its own files and keeps the user's: the program
// folder, the user's data folder and the system prefix test that stands for
// "installed under Program Files". Each root can be redirected, so tests run
// against folders of their own: the data folder follows $XDG_DATA_HOME, the
// program folder and the system prefixes have setters.
//
// Thread safety: the getters may be called from any thread; the setters are
// for start-up and tests, with no other thread using the folders.

#include <string>
#include <vector>

namespace meridal::platform {

// Folder of the running executable, without a trailing '/'; "" when the
// system does not say.
std::string ProgramFolder();
// Replaces the program folder (tests); "" goes back to the executable's own.
void SetProgramFolder(const std::string& folder);

// Prefixes under which an installed program lives ("/usr/", "/opt/"), each
// ending in '/'.
std::vector<std::string> SystemPrefixes();
// Replaces the prefixes (tests); an empty list goes back to the default.
void SetSystemPrefixes(const std::vector<std::string>& prefixes);
// True when path lies under one of the system prefixes.
bool IsUnderSystemPrefix(const std::string& path);

// $XDG_DATA_HOME, else $HOME/.local/share; "" when neither is set.
std::string UserDataHome();
// Defaults shipped with an installed program: <prefix>/share/meridal, where
// <prefix> is the program folder's parent ("/usr/bin" -> "/usr/share/meridal").
std::string SharedDefaultsFolder();

// True when the process runs with the rights of the super-user.
bool IsElevated();

// Makes folder (and missing parents) with mode 0700 and accepts it only when it
// is a folder owned by this user that no one else may write to. False with the
// reason in *why (may be null).
bool EnsureUserFolder(const std::string& folder, std::string* why);

} // namespace meridal::platform

#pragma once
// Import profiles (".CGIC" files in the data folder): 21 lists of file-name
// endings, one per role code, and the number format of RS-274-D files
// without aperture definitions. Lists 5, 6, 7, 16, 17 and 19 have no key in
// the file: reading a profile leaves them as they were.
//
// Profile names become file names in the data folder, so only plain names
// are used: no separator, no control character, not "." or "..".
//
// Threads: main thread (the data folder and the settings files).

#include <array>
#include <string>
#include <vector>

#include "importui/ExtDefAppInfo.h"
#include "project/ImportRoles.h"

namespace meridal {

using GerberImportLists = std::array<std::string, kImportProfileLists>;

inline constexpr int kProfileListLength = 259;
inline constexpr const char* kProfileSection = "GerberImport";

// The RS-274-D defaults: not defined, inch, absolute, 2.3, leading zeros omitted.
EXT_DEF_APP_INFO_STRUCT DefaultRs274dFormat();

// Reads every keyed list and the format; the defined flag is set. Numbers
// outside what the editor offers fall back to their defaults.
bool LoadGerberImportConfig(const std::string& file, GerberImportLists& lists,
                            EXT_DEF_APP_INFO_STRUCT& format);
bool SaveGerberImportConfig(const std::string& file, const GerberImportLists& lists,
                            EXT_DEF_APP_INFO_STRUCT& format);

// The accessors on one profile file's section.
bool GetString_GerberImportConfig(const char* key, std::string& out, const std::string& file);
bool SetString_GerberImportConfig(const char* key, const std::string& value,
                                  const std::string& file);
int GetInt_GerberImportConfig(const char* key, int defaultValue, const std::string& file);
bool SetInt_GerberImportConfig(const char* key, int value, const std::string& file);
char GetChar_GerberImportConfig(const char* key, char defaultValue, const std::string& file);
bool SetChar_GerberImportConfig(const char* key, char value, const std::string& file);

// A name usable as a profile file name (see above).
bool IsPlainProfileName(const std::string& name);
// The name cleaned as for a file name, blanks trimmed; empty when what is
// left is no plain name.
std::string CleanProfileName(const std::string& name);
// The profile file of a plain name in the data folder; empty otherwise.
std::string ProfilePath(const std::string& name);
// The plain names of the "*.CGIC" files of the data folder (without the
// extension, shorter than maxLength), sorted.
std::vector<std::string> ListGerberImportProfiles(int maxLength = 128);

// The endings the current assignment suggests: each role file's name
// without its folder in its list, then the longest common leading part of
// the filled lists cut from all of them (back to a dot in that part, so
// that an extension stays whole).
void DeriveEndings(GerberImportLists& lists);

// Whether a path ends with the ending, letter case ignored.
bool EndsWithIgnoringCase(const std::string& path, const std::string& ending);

} // namespace meridal

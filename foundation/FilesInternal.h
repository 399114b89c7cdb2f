#pragma once
// Helpers shared by the files of the file layer; not for other modules.

#include <cstdint>
#include <string>
#include <vector>

#include <sys/stat.h>

#include "foundation/Files.h"

namespace meridal::files {

// path without a leading "file://" (any case); "" for null.
std::string StripFileUrl(const char* path);
// '*' and '?' with ASCII case ignored; "*.*" and "*" match every name.
bool WildMatch(const char* pattern, const char* name);
void FillRecord(FIND_FILE_INFO* record, const struct stat& st, const char* name);
// Appends text to a growable block of the accounted heap (null: a new one).
bool AppendText(char** buffer, const char* text);
// Names in the open folder, without "." and "..".
std::vector<std::string> ListFolder(int dirFd);

} // namespace meridal::files

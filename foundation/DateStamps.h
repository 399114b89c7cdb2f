#pragma once
// Local date and time stamps in the program's fixed forms, always day first,
// and the names of the dated history copies of a project. The year is always
// 2000 plus its last two digits. The moment comes from meridal::LocalNow, so
// tests fix it with SetLocalTimeSourceForTest.
//
// Thread safety: any thread; SetHistoryBaseFolder only at start-up.

#include <cstdint>
#include <functional>
#include <string>

// "[14:05:09]" with timeOnly, else "[14:05:09 / 13-11-2022]"; out of at least
// 32 bytes. Returns out.
char* get_timedate(char* out, bool timeOnly);
// "{13-11-2022 14.05.09}"; out of at least 32 bytes. Returns out.
char* get_datetime_stamp(char* out);
// u"13-11-2022"; out of at least 11 characters. Returns out.
char16_t* get_date_DD_MM_YYYY(char16_t* out);
// The same in 8-bit text; out of at least 11 bytes. Returns out.
char* get_date_DD_MM_YYYY(char* out);
// "<temporary base>/history/<name>.MDJ", the folder made when missing (0700).
// Null, with an empty out, when no base folder is known, the folder can't be
// made or the path does not fit size bytes.
char* MakeHistoryFileName(char* out, int32_t size, const char* name);
// The same for "<name> {13-11-2022 14.05.09}"; "Merid" for a null or empty name.
char* MakeHistoryFileNameWithDateStamp(char* out, int32_t size, const char* projectName);
// Cuts name at its first blank followed by '{', then trims blanks; in place.
char* RemoveDateStamp(char* name);

namespace meridal {

// The folder that holds "history" (the user's private temporary base), given
// by the files layer at start-up; "" when there is none.
void SetHistoryBaseFolder(std::function<std::string()> source);

} // namespace meridal

#pragma once
// The program's identity texts: the version (read once from the build's
// version table), and the distributor details that the controller's
// configuration block supplies at run time (web address, postal address,
// contact, agreement names). Two openers start the desktop's browser.
//
// The web address comes from the controller, so it is outside input: it is
// accepted only as host[:port][/path] and is otherwise "no address".
//
// Thread safety: main thread only (the texts are unlocked globals; the openers
// change the cursor).

#include <cstdint>
#include <functional>
#include <string>

// The configuration block's texts; empty until a block was read, emptied when
// it is cleared. Filled by the controller link.
extern char szConfigInfo_URL[80];             // web address without scheme
extern char16_t wzConfigInfo_ADDR[200];       // distributor address
extern char16_t wzConfigInfo_CONTACT[200];    // contact details
extern char16_t wzConfigInfo_EULA_NAME[80];   // name of the agreement text
extern char16_t wzConfigInfo_EULA_MISC[2048]; // additional agreement text
extern char szConfigInfo_FILE_NAME[80];       // a file name carried by the block
extern bool fInitializeProgramVersionInfo;    // the version was read (or tried)

// The version text, e.g. "1.2.3.4x64"; "1.0.0.0" when the reading failed.
// Never null, not even on the call whose reading failed: the writers put it
// straight into file headers and the about box into a label.
const char* GetProgramVersion();
// Reads the version once: 1 ready, 0 failed (later calls return 1).
int InitializeProgramVersionInfo();
// "value\r\n" (or "Error %lu\r\n") for each key of the version table into out;
// 1, or 0 when there is no version table.
int GetProgramVersionInfo(std::string& out);

// The web address (may be empty); "http://" and it, or "".
const char* GetWebURL();
const char* GetWebPage();
// Opens GetWebPage in the browser under the wait cursor; false without an
// address or when no browser started.
bool OpenHomeWebPage();
// Opens an http(s) address or an existing local file under the wait cursor;
// anything else is refused (false).
bool OpenWebPage(const char* address);
// The maker's download page of this build ("" when none is set).
const char* GetDownloadPage();
// The build's notes shown after the release date (" [tag, ...]").
extern const char* const szVersionNotes;

const char16_t* GetDistributorAddr();
const char16_t* GetContactInfo();
const char16_t* ConfigInfo_GetEULA_NAME();
const char16_t* ConfigInfo_GetEULA_MISC();
const char* ConfigInfo_GetFILE_NAME();
const char* ConfigInfo_GetWebURL();
const char* ConfigInfo_GetWebPage();
const char16_t* ConfigInfo_GetDistributorAddr();
const char16_t* ConfigInfo_GetContactInfo();

namespace meridal {

// Reads one key of the version table; false when it is missing. Tests swap the
// reader (and the once flag is reset with it); null restores the build's.
using VersionInfoReader = std::function<bool(const char* key, std::string& value)>;
void SetVersionInfoReader(VersionInfoReader reader);

// The version text made from the read value: at most 47 characters, cut at
// the first control character, then "x64".
std::string MakeProgramVersionText(const std::string& value);

// The address as host[:port][/path] (host of letters, digits, '-' and '.';
// port digits; path printable URL characters), or "" for anything else: a
// scheme, blanks, control bytes, '@' or '\'.
std::string CheckedWebAddress(const std::string& address);

} // namespace meridal

/*
 * Builds the program's version text once and hands out the distributor texts held in global
 * arrays. A version request goes through a replaceable reader, is joined into lines and then cut
 * down to one short text; a flag keeps later requests from reading again. The web address takes
 * another path: it is checked anew on each request, and only an accepted one gets its scheme and
 * reaches the browser. Returned strings point into file-level storage, so a later call that
 * rebuilds the same text invalidates them.
 */
#include "foundation/ProgramIdentity.h"

#include <cstring>
#include <strings.h>

#include "foundation/BusyCursor.h"
#include "foundation/DebugLog.h"
#include "foundation/Files.h"
#include "foundation/SingleInstance.h"
#include "meridal_version.h"

char szConfigInfo_URL[80] = {};
char16_t wzConfigInfo_ADDR[200] = {};
char16_t wzConfigInfo_CONTACT[200] = {};
char16_t wzConfigInfo_EULA_NAME[80] = {};
char16_t wzConfigInfo_EULA_MISC[2048] = {};
char szConfigInfo_FILE_NAME[80] = {};
bool fInitializeProgramVersionInfo = false;

namespace {

// The keys of the version table that the version text is read from.
const char* const lpVerInfoVield[] = {"FileVersion", nullptr};

std::string programVersion = "1.0.0.0";
meridal::VersionInfoReader versionReader;

// Walks the table built into the program up to the row with a null key; value stays untouched when
// the key is not found.
bool ReadBuiltVersionInfo(const char* key, std::string& value) {
    for (const auto* row = kMeridalVersionInfo; row->key; ++row)
        if (std::strcmp(row->key, key) == 0) {
            value = row->value;
            return true;
        }
    return false;
}

// The checked address and the page made of it; rebuilt on each call because
// the configuration block may change between calls.
std::string webURL;
std::string webPage;

const std::string& CheckedURL() {
    // The length is bounded by the array, so a text that fills all 80 bytes without a terminator
    // is still read within bounds.
    const std::string raw(szConfigInfo_URL, strnlen(szConfigInfo_URL, sizeof szConfigInfo_URL));
    webURL = meridal::CheckedWebAddress(raw);
    // An empty address just means none was supplied and is not logged. For a refused one only its
    // length goes to the log, not its content.
    if (webURL.empty() && !raw.empty())
        ErrorPrintf("The controller's web address was refused (%zu characters)\n", raw.size());
    return webURL;
}

bool IsHostChar(unsigned char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
           c == '.';
}

bool IsPathChar(unsigned char c) {
    if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'))
        return true;
    // strchr also matches the terminator of its list, so a zero byte would count as found without
    // the test of c.
    return std::strchr("-._~!$&'()*+,;=:%/?#", c) != nullptr && c != 0;
}

// The browser call with the counted wait cursor: an outer busy operation keeps
// its cursor.
bool OpenWithWaitCursor(const std::string& target) {
    CursorWAIT();
    const bool opened = OpenBrowser(nullptr, target.c_str()) != 0;
    CursorARROW();
    return opened;
}

} // namespace

namespace meridal {

// The flag and the fallback text are reset together with the reader, so the next GetProgramVersion
// reads through the new one. Pointers returned earlier by GetProgramVersion must not be kept
// across this call.
void SetVersionInfoReader(VersionInfoReader reader) {
    versionReader = std::move(reader);
    fInitializeProgramVersionInfo = false;
    programVersion = "1.0.0.0";
}

std::string MakeProgramVersionText(const std::string& value) {
    std::string text = value.substr(0, 47);
    for (size_t i = 0; i < text.size(); ++i)
        if (static_cast<unsigned char>(text[i]) < ' ') {
            text.resize(i);
            break;
        }
    return text + "x64";
}

std::string CheckedWebAddress(const std::string& address) {
    size_t i = 0;
    const size_t n = address.size();
    while (i < n && IsHostChar(static_cast<unsigned char>(address[i])))
        ++i;
    if (i == 0)
        return {};
    if (i < n && address[i] == ':') {
        const size_t port = ++i;
        while (i < n && address[i] >= '0' && address[i] <= '9')
            ++i;
        // A colon needs one to five digits after it: "host:8080/a" passes, "host:" and
        // "host:123456" are refused. The value of the number is not checked.
        if (i == port || i - port > 5)
            return {};
    }
    if (i < n && address[i] != '/')
        return {};
    for (; i < n; ++i)
        if (!IsPathChar(static_cast<unsigned char>(address[i])))
            return {};
    return address;
}

} // namespace meridal

int GetProgramVersionInfo(std::string& out) {
    // Both branches yield a temporary function object, which the reference keeps alive until the
    // function returns.
    const auto& read =
        versionReader ? versionReader : meridal::VersionInfoReader(ReadBuiltVersionInfo);
    std::string probe;
    // A table without even its first key counts as no version resource.
    if (!read(lpVerInfoVield[0], probe))
        return 0;
    for (const char* const* key = lpVerInfoVield; *key; ++key) {
        std::string value;
        if (read(*key, value))
            out += value + "\r\n";
        else
            out += "Error 2\r\n";
    }
    return 1;
}

// After a failed reading programVersion keeps its fallback, which is why GetProgramVersion can
// ignore the result.
int InitializeProgramVersionInfo() {
    if (fInitializeProgramVersionInfo)
        return 1;
    // Set first: a failed reading is not repeated.
    fInitializeProgramVersionInfo = true;
    std::string info;
    if (!GetProgramVersionInfo(info))
        return 0;
    programVersion = meridal::MakeProgramVersionText(info);
    return 1;
}

const char* GetProgramVersion() {
    InitializeProgramVersionInfo();
    return programVersion.c_str();
}

const char* GetWebURL() {
    return CheckedURL().c_str();
}

// The url reference is the shared webURL itself, valid here because nothing rebuilds it before the
// page is made. An empty address gives an empty page rather than a bare scheme.
const char* GetWebPage() {
    const std::string& url = CheckedURL();
    webPage = url.empty() ? std::string() : "http://" + url;
    return webPage.c_str();
}

bool OpenHomeWebPage() {
    CursorWAIT();
    const std::string page = GetWebPage();
    const bool opened = !page.empty() && OpenBrowser(nullptr, page.c_str()) != 0;
    CursorARROW();
    return opened;
}

// Takes one of two routes: text with an http or https scheme must pass CheckedWebAddress after the
// scheme, and other text must name an existing file. At most the first 511 characters are used.
bool OpenWebPage(const char* address) {
    if (!address || !*address)
        return false;
    const std::string text(address, strnlen(address, 511));
    for (const char* scheme : {"http://", "https://"}) {
        const size_t k = std::strlen(scheme);
        if (text.size() > k && strncasecmp(text.c_str(), scheme, k) == 0) {
            if (meridal::CheckedWebAddress(text.substr(k)).empty()) {
                ErrorPrintf("A web address was refused\n");
                return false;
            }
            return OpenWithWaitCursor(text);
        }
    }
    if (text.find("://") != std::string::npos || !IsFileNameExist(text.c_str())) {
        ErrorPrintf("Only web pages and existing files are opened\n");
        return false;
    }
    return OpenWithWaitCursor(text);
}

const char* GetDownloadPage() {
    return MERIDAL_DOWNLOAD_PAGE;
}

const char* const szVersionNotes = MERIDAL_VERSION_NOTES;

const char16_t* GetDistributorAddr() {
    return wzConfigInfo_ADDR;
}
const char16_t* GetContactInfo() {
    return wzConfigInfo_CONTACT;
}
const char16_t* ConfigInfo_GetEULA_NAME() {
    return wzConfigInfo_EULA_NAME;
}
const char16_t* ConfigInfo_GetEULA_MISC() {
    return wzConfigInfo_EULA_MISC;
}
const char* ConfigInfo_GetFILE_NAME() {
    return szConfigInfo_FILE_NAME;
}
const char* ConfigInfo_GetWebURL() {
    return GetWebURL();
}
const char* ConfigInfo_GetWebPage() {
    return GetWebPage();
}
const char16_t* ConfigInfo_GetDistributorAddr() {
    return GetDistributorAddr();
}
const char16_t* ConfigInfo_GetContactInfo() {
    return GetContactInfo();
}

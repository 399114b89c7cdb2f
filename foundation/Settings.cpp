/*
 * Decides where the settings and data files live, then reads and writes values there as text. The
 * data folder and the settings path are each worked out once and cached under the location lock,
 * and the choice depends on ActiveUAC, so CheckForFirstRun has to set that before anything asks
 * for a path. The accessors without a file argument get the path from GetFileNameINI and pass on
 * to the ones that name a file, which do the number conversion and hand the text to the INI
 * functions. The object name counter has its own lock and is kept in the same settings file.
 */
#include "foundation/Settings.h"

#include <algorithm>
#include <atomic>
#include <charconv>
#include <cstdio>
#include <cmath>
#include <cstring>
#include <mutex>
#include <random>
#include <string>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "foundation/DebugLog.h"
#include "foundation/Files.h"
#include "foundation/IniFile.h"
#include "platform/Folders.h"

char szMainFileNameINI[480] = {};
const char* szOptions_Sec = "SettingsMERIDAL";
char szMakeFullPathName[512] = {};
int32_t ActiveUAC = 0;
int32_t fIsInstalledInProgramFilesFolder = -1;
int32_t unique_object_name_id = -1;

namespace {

constexpr const char* kIniName = "Meridal.INI";
// Counts characters without the terminating zero, so the work buffers add one byte.
constexpr int kMultiLineMax = 2046;

// Recursive because the locked functions nest: GetFileNameINI calls MakeFullPathName_Ex, which
// calls IsInstalledInProgramFilesFolder, and each takes this lock. The local static is built on
// first use, so calls during static initialisation work too.
std::recursive_mutex& LocationMutex() {
    static std::recursive_mutex m;
    return m;
}
// Set after szMainFileNameINI is filled. The release store and acquire load pair up, so a thread
// that sees true also sees the finished path without taking the lock.
std::atomic<bool> iniPathKnown{false};
// Guards uniqueLoaded and unique_object_name_id. It is held while the settings file is read and
// written, so the location lock may be taken inside it, never the other way round.
std::mutex uniqueMutex;
bool uniqueLoaded = false;

// Cuts to size - 1 bytes and always terminates when there is room: "Meridal" into 5 bytes gives
// "Meri". The cut counts bytes, so it can split a multi-byte character.
void CopyCut(char* buffer, int32_t size, const std::string& text) {
    if (!buffer || size <= 0)
        return;
    const std::size_t n = std::min(text.size(), static_cast<std::size_t>(size - 1));
    std::memcpy(buffer, text.data(), n);
    buffer[n] = 0;
}

// The range from tab to carriage return covers bytes 9 to 13. The test is done by hand so that the
// locale has no say in it.
bool IsSpace(char c) {
    return c == ' ' || (c >= '\t' && c <= '\r');
}

// atol: blanks, an optional sign, decimal digits; anything else ends the number.
// Out-of-range values saturate as the 32-bit run time did.
int32_t ParseIntPrefix(const char* s) {
    while (IsSpace(*s))
        ++s;
    bool negative = false;
    if (*s == '+' || *s == '-')
        negative = *s++ == '-';
    const char* end = s;
    while (*end >= '0' && *end <= '9')
        ++end;
    // No digits, as in "abc" or a lone "-", gives 0.
    if (end == s)
        return 0;
    uint64_t magnitude = 0;
    // On overflow from_chars leaves magnitude at 0, so the error code has to be tested as well as
    // the size. The limit is 2^31, one more than the largest positive result, so that the smallest
    // negative number survives: "-3000000000" gives -2147483648, while "3000000000" is lowered to
    // 2147483647 at the end.
    const auto r = std::from_chars(s, end, magnitude);
    if (r.ec == std::errc::result_out_of_range || magnitude > 0x80000000ull)
        magnitude = 0x80000000ull;
    if (negative)
        return static_cast<int32_t>(-static_cast<int64_t>(magnitude));
    return static_cast<int32_t>(std::min<uint64_t>(magnitude, 0x7FFFFFFF));
}

// atof: blanks, an optional sign, then the longest decimal number; 0 without one.
double ParseDoublePrefix(const char* s) {
    while (IsSpace(*s))
        ++s;
    bool negative = false;
    if (*s == '+' || *s == '-')
        negative = *s++ == '-';
    // from_chars accepts a minus sign itself, so without this test "--5" would be read as 5 and
    // "+-5" as -5.
    if (*s == '+' || *s == '-')
        return 0.0;
    const char* end = s + std::strlen(s);
    double value = 0.0;
    // Stops at the first character that does not fit, so "2.5mm" gives 2.5. The decimal point is a
    // dot in any locale, so "2,5" gives 2.
    const auto r = std::from_chars(s, end, value, std::chars_format::general);
    if (r.ec == std::errc::invalid_argument)
        return 0.0;
    // from_chars leaves value unchanged here and does not tell overflow from underflow. The
    // matched text is searched for a negative exponent: "1e-400" becomes 0 and "1e400" infinity.
    if (r.ec == std::errc::result_out_of_range) {
        // Too large gives infinity, too small zero, as strtod does.
        bool tiny = false;
        for (const char* p = s; p < r.ptr; ++p) {
            if ((*p == 'e' || *p == 'E') && p + 1 < r.ptr && p[1] == '-')
                tiny = true;
        }
        value = tiny ? 0.0 : HUGE_VAL;
    }
    return negative ? -value : value;
}

std::string FormatInt(int32_t value) {
    // The longest result, "-2147483648", has 11 characters. to_chars writes no terminating zero,
    // so the string is built from the end pointer.
    char buf[16];
    const auto r = std::to_chars(buf, buf + sizeof buf, value);
    return std::string(buf, r.ptr);
}

// "%f": fixed, six decimals.
std::string FormatDouble(double value) {
    // The largest double has 309 digits before the point; with sign, point and six decimals that
    // is 317 characters. Values below half a millionth are written as zero.
    char buf[400];
    const auto r = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::fixed, 6);
    if (r.ec != std::errc())
        return "0.000000";
    return std::string(buf, r.ptr);
}

// Turns the "" of a failed search into null, so that callers have one test for "no settings file".
const char* SettingsFile() {
    const char* file = GetFileNameINI();
    return (file && *file) ? file : nullptr;
}

std::string DataFolderSys2() {
    char buf[512] = {};
    if (!__GetTempPath_Sys2(buf))
        return {};
    return buf;
}

} // namespace

// ---------------------------------------------------------------------------
// Location

bool IsInstalledInProgramFilesFolder() {
    std::lock_guard<std::recursive_mutex> lock(LocationMutex());
    // A negative value means not tested yet. An unknown program folder counts as not installed,
    // and that answer is kept too.
    if (fIsInstalledInProgramFilesFolder < 0) {
        const std::string program = meridal::platform::ProgramFolder();
        fIsInstalledInProgramFilesFolder =
            !program.empty() && meridal::platform::IsUnderSystemPrefix(program) ? 1 : 0;
    }
    return fIsInstalledInProgramFilesFolder == 1;
}

bool IsInProgramFilesFolder(const char* path) {
    return path && *path && meridal::platform::IsUnderSystemPrefix(path);
}

// Tests by doing: creates path + ".WRTST", writes 13 bytes and reads them back. The file at path
// itself is not opened, so a write-protected file in a writable folder still counts as writable;
// GetFileNameINI mends that case with chmod.
int IsReadOnly(const char* path) {
    if (!path || !*path)
        return 1;
    const std::string probe = std::string(path) + ".WRTST";
    struct stat st {};
    // A probe left by an interrupted run must go first, since O_EXCL would fail on it and make the
    // folder look read-only.
    if (lstat(probe.c_str(), &st) == 0 && unlink(probe.c_str()) != 0)
        return 1;
    static thread_local std::minstd_rand random(static_cast<unsigned>(getpid()));
    unsigned char bytes[13];
    // Setting the low bit keeps each byte from being zero, so a file that reads back as zeros
    // cannot pass.
    for (unsigned char& b : bytes)
        b = static_cast<unsigned char>(random() | 1);
    // O_EXCL and O_NOFOLLOW: the probe never writes through a planted name.
    const int fd = open(probe.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0)
        return 1;
    bool ok = write(fd, bytes, sizeof bytes) == static_cast<ssize_t>(sizeof bytes);
    // close comes first in the expression so that the descriptor is released even after a failed
    // write. Its result counts because some file systems report a write error only then.
    ok = close(fd) == 0 && ok;
    if (ok) {
        // One byte larger than what was written, so a file that is too long reads as 14 bytes and
        // fails the length test.
        unsigned char back[14] = {};
        const int rd = open(probe.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
        ok = rd >= 0;
        if (ok) {
            ok = read(rd, back, sizeof back) == static_cast<ssize_t>(sizeof bytes) &&
                 std::memcmp(back, bytes, sizeof bytes) == 0;
            close(rd);
        }
    }
    unlink(probe.c_str());
    return ok ? 0 : 1;
}

int IsFolderReadOnly(const char* folder) {
    if (!folder || !*folder)
        return 1;
    // The folder is made when missing, so asking the question can create it. One that cannot be
    // made counts as read-only.
    if (!MakeDir(folder))
        return 1;
    std::string probe = folder;
    if (probe.back() != '/')
        probe += '/';
    probe += "testtest";
    return IsReadOnly(probe.c_str());
}

char* MakeFullPathName_Ex(char* buffer, int32_t size, const char* name) {
    if (!buffer || size <= 0)
        return buffer;
    std::lock_guard<std::recursive_mutex> lock(LocationMutex());
    // An empty string marks the folder as undecided. Once filled, it is used for the rest of the
    // run, even if the folder's write access changes, until ResetSettingsLocation clears it.
    if (!szMakeFullPathName[0]) {
        std::string folder;
        if (ActiveUAC && IsInstalledInProgramFilesFolder()) {
            folder = DataFolderSys2();
        } else {
            const std::string program = meridal::platform::ProgramFolder();
            if (!program.empty() && !IsFolderReadOnly(program.c_str()))
                folder = program;
            else
                folder = DataFolderSys2();
        }
        // Nothing is cached here, so the next call tries again. The buffer stays untouched, which
        // is why callers pass a zeroed one and test its first byte.
        if (folder.empty() || folder.size() >= sizeof szMakeFullPathName)
            return buffer;
        CopyCut(szMakeFullPathName, sizeof szMakeFullPathName, folder);
        ErrorPrintf("Data path: \"%s\"\n", szMakeFullPathName);
    }
    std::string out = szMakeFullPathName;
    if (name) {
        out += '/';
        out += name;
        // The files the program names (its tables, profiles, scripts) were
        // named regardless of letter case where it was made; a file the user
        // copied in as "TOOLTABLE.TBL" is still the tool table.
        out = ExistingNameCase(out);
    }
    CopyCut(buffer, size, out);
    return buffer;
}

char* MakeFullPathName(char* buffer, int32_t size, const char* name) {
    if (!buffer || size <= 0)
        return buffer;
    std::string out = meridal::platform::ProgramFolder();
    if (name) {
        // Counts the slash and, through the strict comparison, the terminating zero. A folder of
        // 10 characters and a name of 8 need a size of 20; with 19 the result ends in "/?" instead
        // of a cut name that could match another file.
        const bool fits = out.size() + 1 + std::strlen(name) < static_cast<std::size_t>(size);
        out += '/';
        out += fits ? name : "?";
        if (fits)
            out = ExistingNameCase(out);
    }
    CopyCut(buffer, size, out);
    return buffer;
}

const char* GetFileNameINI() {
    if (iniPathKnown.load(std::memory_order_acquire))
        return szMainFileNameINI;
    std::lock_guard<std::recursive_mutex> lock(LocationMutex());
    // Another thread may have finished the search while this one waited for the lock.
    if (iniPathKnown.load(std::memory_order_relaxed))
        return szMainFileNameINI;
    std::string path;
    auto dataPath = [&]() {
        char buf[512] = {};
        MakeFullPathName_Ex(buf, sizeof buf, kIniName);
        return buf[0] ? std::string(buf) : std::string();
    };
    // In this mode an installed program does not even probe its own folder, so the file goes to
    // the data folder even where the user could write to the system one.
    if (ActiveUAC && IsInstalledInProgramFilesFolder()) {
        path = dataPath();
    } else {
        const std::string program = meridal::platform::ProgramFolder();
        if (!program.empty())
            path = program + "/" + kIniName;
        // The probe file lies beside the settings file, so this really asks whether the program
        // folder is writable. The settings file need not exist yet.
        if (path.empty() || IsReadOnly(path.c_str()))
            path = dataPath();
    }
    if (path.empty() || path.size() >= sizeof szMainFileNameINI) {
        // Searched again on the next call; said once.
        static std::atomic<bool> said{false};
        if (!said.exchange(true))
            ErrorPrintf("No folder for the settings file\r\n");
        return "";
    }
    // A read-only settings file would make every setting fail to stick.
    struct stat st {};
    // Adds the owner's write bit and leaves the others: mode 0444 becomes 0644. A failed chmod is
    // ignored, and the path is used all the same.
    if (stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && !(st.st_mode & S_IWUSR))
        chmod(path.c_str(), (st.st_mode & 07777) | S_IWUSR);
    CopyCut(szMainFileNameINI, sizeof szMainFileNameINI, path);
    ErrorPrintf("INI path: \"%s\"\n", szMainFileNameINI);
    // Must come last: from here on other threads read the path without the lock.
    iniPathKnown.store(true, std::memory_order_release);
    return szMainFileNameINI;
}

std::string meridal::DefaultDataFile(const char* name) {
    if (!name || !*name)
        return {};
    // Defaults lie beside a program run from its build folder, and in
    // <prefix>/share/meridal for an installed one (and a build folder's share/).
    const std::string program = meridal::platform::ProgramFolder();
    // A copy beside the program wins over the shared one.
    if (!program.empty())
        if (const std::string p = ExistingNameCase(program + "/" + name);
            IsFileNameExist(p.c_str()) == 1)
            return p;
    const std::string shared = meridal::platform::SharedDefaultsFolder();
    if (!shared.empty())
        if (const std::string p = ExistingNameCase(shared + "/" + name);
            IsFileNameExist(p.c_str()) == 1)
            return p;
    return {};
}

namespace {

meridal::DamagedSettingsFile& DamagedFound() {
    static meridal::DamagedSettingsFile found;
    return found;
}

// A settings file that holds bytes no text file holds is no settings file
// any more (a crash while it was written, a disk fault, another program's
// data): every setting would read as its default and every write would add to
// the damage. It goes aside under a free name, where the user finds it, and
// the start goes on as the first start did.
void SetAsideIfDamaged(const std::string& ini) {
    // Forgets an earlier finding, so path stays empty when the file is missing or holds plain
    // text.
    DamagedFound() = {};
    std::string bytes;
    {
        std::FILE* f = std::fopen(ini.c_str(), "rb");
        if (!f)
            return;
        char buf[65536];
        size_t got = 0;
        // Reading ends at about 64 MiB, which bounds the memory used; a larger file is judged by
        // its beginning.
        while ((got = std::fread(buf, 1, sizeof buf, f)) > 0 && bytes.size() < (64u << 20))
            bytes.append(buf, got);
        std::fclose(f);
    }
    int32_t line = 0;
    unsigned value = 0;
    if (!meridal::IniNonTextByte(bytes, &line, &value))
        return;
    meridal::DamagedSettingsFile& found = DamagedFound();
    found = {};
    found.path = ini;
    found.line = line;
    char reason[96];
    std::snprintf(reason, sizeof reason, "it holds the byte 0x%02X, which no text holds", value);
    found.reason = reason;
    // Tries ".damaged", then ".damaged-2" up to ".damaged-999". lstat also sees a dangling link as
    // a taken name, so rename does not replace it. The first free name gets the one attempt; if
    // that fails, keptAs stays empty and the file remains where it was.
    for (int n = 1; n < 1000 && found.keptAs.empty(); ++n) {
        const std::string kept = ini + ".damaged" + (n > 1 ? "-" + std::to_string(n) : "");
        struct stat st {};
        if (lstat(kept.c_str(), &st) == 0)
            continue;
        if (std::rename(ini.c_str(), kept.c_str()) == 0)
            found.keptAs = kept;
        break;
    }
    meridal::IniClearCache();
    ErrorPrintf("Settings file '%s' line %i: %s; %s\r\n", ini.c_str(), static_cast<int>(line),
                reason,
                found.keptAs.empty() ? "it could not be set aside"
                                     : ("kept as '" + found.keptAs + "'").c_str());
}

} // namespace

const meridal::DamagedSettingsFile& meridal::DamagedSettingsFileFound() {
    return DamagedFound();
}

bool CheckForFirstRun() {
    // Linux plays the part of a system with user account control: the mode is
    // always on; "elevated" is the super-user.
    const bool vista = true;
    const std::string common = DataFolderSys2();
    const int32_t fallback = (vista && !meridal::platform::IsElevated()) ? 1 : 0;
    const std::string commonIni = common.empty() ? std::string() : common + "/" + kIniName;
    // Names the file outright. The shorter overloads would go through GetFileNameINI and fix the
    // settings path before ActiveUAC is set.
    const int32_t stored =
        commonIni.empty() ? fallback : GetInt_INI(commonIni.c_str(), "UAC", "UAC", fallback);
    ActiveUAC = (stored != 0 || vista) ? 1 : 0;
    // The defaults go where this run keeps its data: the program folder when
    // it is writable and not installed, else the user's data folder. A copy
    // into any other folder would leave the first start without tools.
    char folder[512] = {};
    // Decides and caches the data folder, so ActiveUAC has to be set by now.
    MakeFullPathName_Ex(folder, sizeof folder, nullptr);
    if (!folder[0]) {
        ErrorPrintf("No data folder for the default files\r\n");
        return false;
    }
    const std::string data = folder;
    const std::string ini = data + "/" + kIniName;
    // Has to run before the existence test below: once the damaged file is moved away, that test
    // fails and the defaults are copied as on a first run.
    SetAsideIfDamaged(ini);
    if (IsFileNameExist(ini.c_str())) {
        SetInt_INI(ini.c_str(), "UAC", "UAC", ActiveUAC);
        return false;
    }
    ErrorPrintf("[Copy]\n");
    // The program folder is the source when it holds a settings file; otherwise the shared folder,
    // if there is one. When the source turns out to be the data folder itself, nothing needs
    // copying.
    const std::string source = [&] {
        const std::string program = meridal::platform::ProgramFolder();
        if (IsFileNameExist((program + "/" + kIniName).c_str()) == 1)
            return program;
        const std::string shared = meridal::platform::SharedDefaultsFolder();
        return !shared.empty() && IsValidPath(shared.c_str()) ? shared : program;
    }();
    // Existing files stay: nothing of the user's is replaced.
    if (source != data)
        for (const char* pattern : {"*.INI", "*.tbl", "*.mpf", "*.cpf", "*.gmc"})
            XCopyWin32(source.c_str(), pattern, data.c_str(), nullptr, false);
    // Written after the copy. Writing earlier would create the settings file, and the copy, which
    // replaces nothing, would then skip the shipped one.
    SetInt_INI(ini.c_str(), "UAC", "UAC", ActiveUAC);
    ErrorPrintf("[/Copy]\n");
    return true;
}

// ---------------------------------------------------------------------------
// Accessors

int GetString_INI(const char* file, const char* section, const char* key, char* buffer,
                  int32_t size, const char* defaultText) {
    return meridal::IniReadString(file, section, key, buffer, size, defaultText) > 0 ? 1 : 0;
}
int GetString_INI(const char* section, const char* key, char* buffer, int32_t size,
                  const char* defaultText) {
    return GetString_INI(SettingsFile(), section, key, buffer, size, defaultText);
}
int GetString_INI(const char* key, char* buffer, int32_t size, const char* defaultText) {
    return GetString_INI(SettingsFile(), szOptions_Sec, key, buffer, size, defaultText);
}

// A missing key gives the default itself (not its "%i"/"%f" text read back),
// so a default finer than six decimals is not rounded.
int32_t GetInt_INI(const char* file, const char* section, const char* key, int32_t defaultValue) {
    char buf[128];
    bool found = false;
    // found tells a missing key from a text that is no number: a stored "abc" gives 0, not the
    // default. Text beyond 127 characters is cut before parsing.
    meridal::IniReadString(file, section, key, buf, sizeof buf, nullptr, &found);
    return found ? ParseIntPrefix(buf) : defaultValue;
}
int32_t meridal::IniTextInt(const char* text) {
    return text ? ParseIntPrefix(text) : 0;
}
double meridal::IniTextDouble(const char* text) {
    return text ? ParseDoublePrefix(text) : 0.0;
}
int32_t GetInt_INI(const char* section, const char* key, int32_t defaultValue) {
    return GetInt_INI(SettingsFile(), section, key, defaultValue);
}
int32_t GetInt_INI(const char* key, int32_t defaultValue) {
    return GetInt_INI(SettingsFile(), szOptions_Sec, key, defaultValue);
}

double GetDouble_INI(const char* file, const char* section, const char* key, double defaultValue) {
    char buf[128];
    bool found = false;
    meridal::IniReadString(file, section, key, buf, sizeof buf, nullptr, &found);
    return found ? ParseDoublePrefix(buf) : defaultValue;
}
double GetDouble_INI(const char* section, const char* key, double defaultValue) {
    return GetDouble_INI(SettingsFile(), section, key, defaultValue);
}
double GetDouble_INI(const char* key, double defaultValue) {
    return GetDouble_INI(SettingsFile(), szOptions_Sec, key, defaultValue);
}

int SetString_INI(const char* file, const char* section, const char* key, const char* text) {
    return meridal::IniWriteString(file, section, key, text) ? 1 : 0;
}
int SetString_INI(const char* section, const char* key, const char* text) {
    // Checked here so that the log names the real cause when there is no settings file.
    const char* file = SettingsFile();
    if (!file) {
        ErrorPrintf("Settings not written: no settings file\r\n");
        return 0;
    }
    return SetString_INI(file, section, key, text);
}
// With text arguments throughout, their count alone picks the overload: two are key and text in
// the main section, three add the section, four the file.
int SetString_INI(const char* key, const char* text) {
    return SetString_INI(szOptions_Sec, key, text);
}
int SetInt_INI(const char* file, const char* section, const char* key, int32_t value) {
    return SetString_INI(file, section, key, FormatInt(value).c_str());
}
int SetInt_INI(const char* section, const char* key, int32_t value) {
    return SetString_INI(section, key, FormatInt(value).c_str());
}
int SetInt_INI(const char* key, int32_t value) {
    return SetString_INI(szOptions_Sec, key, FormatInt(value).c_str());
}
int SetDouble_INI(const char* file, const char* section, const char* key, double value) {
    return SetString_INI(file, section, key, FormatDouble(value).c_str());
}
int SetDouble_INI(const char* section, const char* key, double value) {
    return SetString_INI(section, key, FormatDouble(value).c_str());
}
int SetDouble_INI(const char* key, double value) {
    return SetString_INI(szOptions_Sec, key, FormatDouble(value).c_str());
}

// Swaps byte for byte in place, so the length stays the same and the value fits on one INI line.
// Text that already holds byte 30 or 31 comes back with line breaks in those places.
char* EncodeStringMultiLine(char* text) {
    if (!text)
        return text;
    for (char* p = text; *p; ++p) {
        if (*p == '\n')
            *p = 30;
        else if (*p == '\r')
            *p = 31;
    }
    return text;
}

char* DecodeStringMultiLine(char* text) {
    if (!text)
        return text;
    for (char* p = text; *p; ++p) {
        if (*p == 30)
            *p = '\n';
        else if (*p == 31)
            *p = '\r';
    }
    return text;
}

int GetStringMultiLine_INI(const char* section, const char* key, char* buffer, int32_t size,
                           const char* defaultText) {
    if (!buffer || size <= 0)
        return 0;
    char work[kMultiLineMax + 1];
    // The default passes through the decoding too, so it may hold bytes 30 and 31 for its line
    // breaks.
    GetString_INI(section, key, work, sizeof work, defaultText);
    DecodeStringMultiLine(work);
    CopyCut(buffer, size, work);
    // Judged by the text, not by the key: a key stored with an empty value also gives 0.
    return buffer[0] ? 1 : 0;
}

int SetStringMultiLine_INI(const char* section, const char* key, const char* text) {
    if (!text)
        return 0;
    char work[kMultiLineMax + 1];
    // The encoding works in place and the caller's text is const, so a copy is encoded. Longer
    // text loses its end without notice: of 3,000 characters the first 2,046 are stored.
    CopyCut(work, sizeof work, text);
    EncodeStringMultiLine(work);
    return SetString_INI(section, key, work);
}

// ---------------------------------------------------------------------------
// Settings location

namespace meridal {
void ResetSettingsLocation() {
    // The counter's lock is taken apart from the location lock: the counter
    // takes the location lock while it holds its own (it reads the settings
    // file), so holding both here in the other order could deadlock.
    {
        std::lock_guard<std::mutex> ulock(uniqueMutex);
        unique_object_name_id = -1;
        uniqueLoaded = false;
    }
    std::lock_guard<std::recursive_mutex> lock(LocationMutex());
    iniPathKnown.store(false);
    // Pointers handed out earlier by GetFileNameINI point at this buffer, so they read as "" from
    // now on.
    szMainFileNameINI[0] = 0;
    szMakeFullPathName[0] = 0;
    ActiveUAC = 0;
    fIsInstalledInProgramFilesFolder = -1;
    IniClearCache();
}
} // namespace meridal

// ---------------------------------------------------------------------------
// Form bounds (GetFormBounds, which reads the screen, is in DesktopServices.cpp)

int SetFormBounds(const char* section, int32_t left, int32_t top, int32_t width, int32_t height) {
    if (!section)
        return 1;
    char name[128];
    CopyCut(name, sizeof name, section);
    const struct {
        const char* key;
        int32_t value;
    } bounds[] = {{"Left", left}, {"Top", top}, {"Width", width}, {"Height", height}};
    for (const auto& b : bounds) {
        // A missing key reads as 0, so a bound of 0 is not written for it. Skipping equal values
        // saves a file write for each bound that did not change.
        if (GetInt_INI(name, b.key, 0) != b.value)
            SetInt_INI(name, b.key, b.value);
    }
    return 1;
}

// ---------------------------------------------------------------------------
// Unique object names

int32_t GetUniqueObjectNameID() {
    std::lock_guard<std::mutex> lock(uniqueMutex);
    if (!uniqueLoaded) {
        // Without a stored number the count starts at 0, so the first name gets 1.
        unique_object_name_id = GetInt_INI("unqid", 0);
        uniqueLoaded = true;
    }
    if (unique_object_name_id == -2)
        return -1;
    ++unique_object_name_id;
    // Stored under the lock before the number is used, so the next run goes on after it: a stored
    // 41 gives 42 now and 43 next time, even if the program ends abruptly.
    SetInt_INI("unqid", unique_object_name_id);
    return unique_object_name_id;
}

int32_t SaveUniqueObjectNameID() {
    std::lock_guard<std::mutex> lock(uniqueMutex);
    // Before the first load the counter still holds its starting -1, and saving that would
    // overwrite the stored number.
    if (!uniqueLoaded)
        return -1;
    SetInt_INI("unqid", unique_object_name_id);
    return unique_object_name_id;
}

char* GetObjectName(const char* prefix, char* buffer, int32_t size, const char* suffix) {
    if (!buffer || size <= 0)
        return buffer;
    std::string out = prefix ? prefix : "";
    // Takes a new number on each call, even if the name is then cut to size. A null buffer returns
    // earlier and uses none. Prefix "Obj" and number 42 give "Obj42".
    out += FormatInt(GetUniqueObjectNameID());
    out += suffix ? suffix : "";
    CopyCut(buffer, size, out);
    return buffer;
}

char* GetBitmapObjectName(char* buffer, int32_t size) {
    return GetObjectName("Obj", buffer, size, "");
}

// The temporary folders, the names made in them, tree deletion, clean-up and
// the built-in files.
#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <string>
#include <vector>

#include <fcntl.h>
#include <strings.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QFile>

#include "foundation/DebugLog.h"
#include "foundation/FarMalloc.h"
#include "foundation/Files.h"
#include "foundation/FilesInternal.h"
#include "foundation/Settings.h"
#include "foundation/Utils.h"
#include "platform/Clock.h"
#include "platform/Folders.h"

using namespace meridal::files;

// Full path of this copy's own folder. OwnFolder fills it once the folder has its final name;
// ResetTempFolders and the clean-up of the own folder empty it again.
char szTempFolderPath[512] = {};
// 0 means no ID drawn yet. CopyFile2TempFolder keeps one ID across calls, so files with different
// names share a folder until a name is taken.
uint32_t dwTempFolderID = 0;
// Spreads values drawn within one tick: the counter is shifted left by 18, so two draws in the
// same millisecond lie 262144 apart. Tick 1000 with counter 1 gives 263144. The shift keeps the
// low 14 bits of the counter, so the steps repeat after 16384 draws.
int32_t temp_counter_id = 1;
uint32_t dwTempFileNameExtCounter = 0;

namespace {

// The copy's own folder is named "run-XXXXXX"; while it is being set up it is
// ".new-XXXXXX", a name clean-up leaves alone until it is an hour old.
constexpr const char* kOwnPrefix = "run-";
constexpr const char* kNewPrefix = ".new-";
constexpr const char* kLockName = ".lock";
constexpr std::size_t kShortFolderMax = 228; // folder part of the two-argument name builders

// A function-local static is built on first use, so the lock also works for calls made during
// static initialisation. It is recursive: a thread that holds it may call another function here
// that takes it.
std::recursive_mutex& TempMutex() {
    static std::recursive_mutex m;
    return m;
}
std::string tempBase; // "" until found
std::string ownLeaf;  // "run-XXXXXX" of this copy
// -1 when there is no own folder. Closing it frees the lock, after which other copies read the
// folder as dead.
int ownLockFd = -1;   // held while this copy runs
// Wraps from 65535 to 0 and so fills exactly four hex digits. The tick in the same name and the
// retry on a taken name cover the wrap.
uint16_t folderCounter16 = 0;
// LoadResource2Memory appends the resource type directly to this text, so a root must bring its
// own final slash.
std::string resourceRoot = ":/";

// The size includes the terminator: "/tmp/abcd" into 8 bytes becomes "/tmp/ab". A null buffer or a
// size below 1 writes nothing. Callers that must not end up with a cut path compare lengths
// beforehand.
void CopyCut(char* buffer, int32_t size, const std::string& text) {
    if (!buffer || size <= 0)
        return;
    const std::size_t n = std::min(text.size(), static_cast<std::size_t>(size - 1));
    std::memcpy(buffer, text.data(), n);
    buffer[n] = 0;
}

// The width is a minimum, not a limit: 0x1A2B gives "00001A2B" with width 8 and "1A2B" with width
// 1.
std::string Hex(uint32_t value, int width) {
    char buf[16];
    std::snprintf(buf, sizeof buf, "%0*X", width, value);
    return buf;
}

// A private base folder: ours, not writable by others, passing the write probe.
bool UsableBase(const std::string& folder) {
    std::string why;
    if (!meridal::platform::EnsureUserFolder(folder, &why)) {
        ErrorPrintf("Temporary folder '%s' refused: %s\r\n", folder.c_str(), why.c_str());
        return false;
    }
    return IsFolderReadOnly(folder.c_str()) == 0;
}

// The "data" folder next to the program. An empty result means unknown or refused, and Base then
// tries the other place.
std::string Sys1() {
    const std::string program = meridal::platform::ProgramFolder();
    if (program.empty())
        return {};
    const std::string folder = program + "/data";
    return UsableBase(folder) ? folder : std::string();
}

// The folder under the user's data home, with the same rule: an empty result means it can't be
// used.
std::string Sys2() {
    const std::string home = meridal::platform::UserDataHome();
    if (home.empty())
        return {};
    const std::string folder = home + "/Meridal";
    return UsableBase(folder) ? folder : std::string();
}

// The per-user base. Caller holds TempMutex.
const std::string& Base() {
    // A base once found stays until ResetTempFolders. A failed search leaves the text empty, so
    // the next call searches again.
    if (tempBase.empty()) {
        std::string base;
        // With ActiveUAC set and the program in the program files folder, the user's data home
        // comes first. Otherwise the program's own folder comes first and the data home is the
        // fallback.
        if (ActiveUAC && IsInstalledInProgramFilesFolder())
            base = Sys2();
        if (base.empty())
            base = Sys1();
        if (base.empty())
            base = Sys2();
        tempBase = base;
    }
    return tempBase;
}

// This copy's own folder, made and locked on first use. Caller holds TempMutex.
bool OwnFolder() {
    if (!ownLeaf.empty())
        return true;
    const std::string& base = Base();
    if (base.empty())
        return false;
    // Another round happens only when the rename fails; trouble with making or locking the folder
    // ends the search at once.
    for (int attempt = 0; attempt < 100; ++attempt) {
        std::string staging = base + "/" + kNewPrefix + "XXXXXX";
        // mkdtemp writes the random letters over the six X in place and makes the folder with
        // access for this user alone, so staging holds the real name afterwards.
        if (!mkdtemp(staging.data())) {
            ErrorPrintf("Error creating folder '%s'\r\n", staging.c_str());
            return false;
        }
        // The lock must be held before the folder gets its "run-" name, because IsDeadCopy takes a
        // "run-" folder with a free lock for a dead one. O_CLOEXEC keeps programs started from
        // here from inheriting the descriptor and holding the lock after this copy has ended.
        const int lock = open((staging + "/" + kLockName).c_str(),
                              O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
        if (lock < 0 || flock(lock, LOCK_EX | LOCK_NB) != 0) {
            if (lock >= 0)
                close(lock);
            ErrorPrintf("Can't lock temporary folder '%s'\r\n", staging.c_str());
            // The lock file goes first, since rmdir removes only an empty folder.
            unlink((staging + "/" + kLockName).c_str());
            rmdir(staging.c_str());
            return false;
        }
        // The six random letters carry over: ".new-Ab12Cd" becomes "run-Ab12Cd". RENAME_NOREPLACE
        // makes the rename fail when that name exists, and the loop then draws new letters.
        const std::string leaf = std::string(kOwnPrefix) + staging.substr(staging.size() - 6);
        // The lock stays with the folder through the rename (same inode).
        if (renameat2(AT_FDCWD, staging.c_str(), AT_FDCWD, (base + "/" + leaf).c_str(),
                      RENAME_NOREPLACE) == 0) {
            // The shared state is set only after the rename, so ownLeaf being non-empty means that
            // the folder exists under its final name and is locked.
            ownLeaf = leaf;
            ownLockFd = lock;
            CopyCut(szTempFolderPath, sizeof szTempFolderPath, base + "/" + leaf);
            return true;
        }
        close(lock);
        unlink((staging + "/" + kLockName).c_str());
        rmdir(staging.c_str());
    }
    return false;
}

// Valid only after OwnFolder has returned true; before that the leaf may be empty. Caller holds
// TempMutex.
std::string OwnPath() {
    return tempBase + "/" + ownLeaf;
}

uint32_t Tick() {
    return meridal::platform::TickCountMs();
}

// ---------------------------------------------------------------------------
// Tree deletion below the base, never through a link

struct DelOptions {
    const char* first;  // entries of the starting folder
    const char* second; // entries below it
    bool removeFolders;
    uint32_t deadline;  // __GetTime units, 0 = none
    bool countAttempts; // count files met (true) or files deleted (false)
    bool verbose;       // log each deletion
};

// Zero is tested first, so a deletion without a limit never reads the clock.
bool Expired(uint32_t deadline) {
    return deadline != 0 && meridal::platform::DeadlineReached(__GetTime(), deadline);
}

// Works depth first and returns the number of files, never of folders. An empty name means the
// folder behind parentFd itself, which is emptied but not removed. The caller keeps ownership of
// parentFd.
int DeleteTree(int parentFd, const std::string& name, const std::string& path, int32_t depth,
               int32_t startDepth, const DelOptions& o) {
    // The duplicate lets the close at the end leave the caller's descriptor open. O_NOFOLLOW makes
    // the open fail if the name has become a link since it was looked at.
    const int fd = name.empty() ? dup(parentFd)
                                : openat(parentFd, name.c_str(),
                                         O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0)
        return 0;
    int count = 0;
    // The names are read in full before the first deletion, so removing entries can't disturb the
    // listing.
    const std::vector<std::string> entries = ListFolder(fd);
    // The first pattern picks the entries of the starting folder, the second
    // those below it, for folders and files alike: what a picked folder holds
    // goes with it.
    const char* pattern = depth == startDepth ? o.first : o.second;
    // Pass one: the folders.
    for (const std::string& entry : entries) {
        // An expired deadline ends both passes at every level on the way up. What was deleted
        // until then stays deleted and counted.
        if (Expired(o.deadline))
            break;
        struct stat st {};
        if (fstatat(fd, entry.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISDIR(st.st_mode))
            continue;
        // Every level holds an open descriptor and a stack frame, so the descent stops 64 levels
        // below the start. Deeper folders stay, and with them the folders that contain them.
        if (!WildMatch(pattern, entry.c_str()) || depth - startDepth >= 64)
            continue;
        count += DeleteTree(fd, entry, path + "/" + entry, depth + 1, startDepth, o);
    }
    // Pass two: the files (a link is a file here: it goes, its target stays).
    for (const std::string& entry : entries) {
        if (Expired(o.deadline))
            break;
        struct stat st {};
        if (fstatat(fd, entry.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0 || S_ISDIR(st.st_mode))
            continue;
        if (!WildMatch(pattern, entry.c_str()))
            continue;
        const std::string full = path + "/" + entry;
        if (o.verbose)
            ErrorPrintf("delete depth=%i step=%i %s\n", depth, 0, full.c_str());
        const bool gone = unlinkat(fd, entry.c_str(), 0) == 0;
        if (!gone && o.verbose)
            ErrorPrintf("FAIL: %s\r\n", full.c_str());
        // With three files of which one can't be removed, the result is 3 when attempts count and
        // 2 otherwise.
        if (gone || o.countAttempts)
            ++count;
    }
    close(fd);
    if (o.removeFolders && !name.empty())
        unlinkat(parentFd, name.c_str(), AT_REMOVEDIR); // fails quietly while not empty
    return count;
}

// Folds repeated slashes and drops the final ones, so "/a//b/" becomes "/a/b" while "/" stays. It
// doesn't resolve "." or "..", which OpenInsideBase refuses by itself.
std::string Normalised(const char* folder) {
    std::string p = StripFileUrl(folder);
    std::string out;
    for (char c : p) {
        if (c == '/' && !out.empty() && out.back() == '/')
            continue;
        out += c;
    }
    while (out.size() > 1 && out.back() == '/')
        out.pop_back();
    return out;
}

// Opens the parent of folder, walking down from the base without following a
// link, and passes back the folder's own name ("" when folder is the base:
// the base is never removed). -1 when folder does not lie inside the base.
int OpenInsideBase(const char* folder, std::string* leaf, std::string* path) {
    if (!folder || !*folder)
        return -1;
    std::string base;
    {
        // The lock covers only the copying of the base, so a long deletion doesn't hold up other
        // threads that ask for temporary names.
        std::lock_guard<std::recursive_mutex> lock(TempMutex());
        base = Base();
    }
    if (base.empty())
        return -1;
    const std::string p = Normalised(folder);
    // The slash is part of the comparison: with the base "/x/data", the path "/x/data/a" passes
    // and "/x/database" does not.
    if (p != base && p.compare(0, base.size() + 1, base + "/") != 0) {
        ErrorPrintf("Not deleted: '%s' lies outside the temporary folder\r\n", p.c_str());
        return -1;
    }
    std::vector<std::string> parts;
    // Starts behind the slash after the base. For the base itself this lies past the end, so no
    // parts arise and the leaf stays empty.
    std::size_t at = base.size() + 1;
    while (at < p.size()) {
        // When no further slash is found, find gives npos and min turns it into the end of the
        // text, which yields the last part.
        const std::size_t end = std::min(p.find('/', at), p.size());
        parts.push_back(p.substr(at, end - at));
        at = end + 1;
    }
    for (const std::string& part : parts) {
        // The comparison above looks at the text alone and would accept "/x/data/../y", so dot
        // parts are refused before anything is opened.
        if (part == "." || part == "..") {
            ErrorPrintf("Not deleted: '%s' lies outside the temporary folder\r\n", p.c_str());
            return -1;
        }
    }
    int fd = open(base.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    // Stops one part short, because the caller needs the parent and the leaf apart. For the parts
    // a, b, c it opens a and then b, and passes back c. A failed step makes fd -1, which ends the
    // loop and becomes the result.
    for (std::size_t i = 0; fd >= 0 && i + 1 < parts.size(); ++i) {
        const int next =
            openat(fd, parts[i].c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        // The old descriptor is closed only now because openat has just resolved the next part
        // relative to it.
        close(fd);
        fd = next;
    }
    *leaf = parts.empty() ? std::string() : parts.back();
    *path = p;
    return fd;
}

// True when the copy that made the folder no longer runs: its lock is free.
// On true the lock is held through *lockFd until the caller closes it.
bool IsDeadCopy(int baseFd, const std::string& name, int* lockFd) {
    *lockFd = -1;
    const int dir = openat(baseFd, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (dir < 0)
        return false;
    bool dead;
    if (name.rfind(kNewPrefix, 0) == 0) {
        // Still being set up, or left by a copy that died doing so. Its lock
        // file says nothing yet: a starting copy makes it before it takes it.
        struct stat st {};
        // The status change time is compared in seconds, so 3600 is the hour named at the top. No
        // lock is passed back here: lockFd stays -1.
        dead = fstat(dir, &st) == 0 && time(nullptr) - st.st_ctime > 3600;
        close(dir);
        return dead;
    }
    // Opened relative to the folder's descriptor, so the lock file comes from the very folder that
    // was opened above.
    const int lock = openat(dir, kLockName, O_RDWR | O_NOFOLLOW | O_CLOEXEC);
    if (lock >= 0) {
        // A running copy holds this lock exclusively, and LOCK_NB turns that into an immediate
        // failure instead of a wait for its end.
        dead = flock(lock, LOCK_EX | LOCK_NB) == 0;
        // Keeping the lock during the deletion makes a second copy that cleans up at the same time
        // see the folder as in use and pass it by.
        if (dead)
            *lockFd = lock;
        else
            close(lock);
    } else {
        // OwnFolder puts the lock file in place before it gives a folder its "run-" name, so a
        // folder without one is read as left behind.
        dead = true;
    }
    close(dir);
    return dead;
}

} // namespace

// ---------------------------------------------------------------------------
// Temporary folders

bool __GetTempPath_Sys1(char* buffer, int32_t size) {
    // Keeps 32 bytes free behind the terminator for a name the caller adds: a 260-byte buffer
    // takes a folder of at most 227 characters.
    const std::string folder = Sys1();
    if (folder.empty() || !buffer || size <= 32 ||
        folder.size() >= static_cast<std::size_t>(size - 32))
        return false;
    CopyCut(buffer, size, folder);
    return true;
}

// No size is passed, so the buffer must hold 228 bytes: up to 227 characters and the terminator.
bool __GetTempPath_Sys2(char* buffer) {
    const std::string folder = Sys2();
    if (folder.empty() || !buffer || folder.size() >= kShortFolderMax)
        return false;
    CopyCut(buffer, static_cast<int32_t>(kShortFolderMax), folder);
    return true;
}

// Makes this copy's own folder when needed, but not the subfolder, which is only appended. A null
// sub gives the own folder itself. A result longer than the buffer is cut, not refused.
bool __GetTempPath_Ex(char* buffer, int32_t size, const char* sub) {
    if (!buffer || size <= 0)
        return false;
    std::lock_guard<std::recursive_mutex> lock(TempMutex());
    if (!OwnFolder())
        return false;
    std::string out = OwnPath();
    if (sub) {
        out += '/';
        out += sub;
    }
    CopyCut(buffer, size, out);
    return true;
}

bool __GetTempPath_Ex2(char* buffer, int32_t size, const char* sub) {
    if (!__GetTempPath_Ex(buffer, size, sub))
        return false;
    return MakeDir(buffer) != 0;
}

// Unlike __GetTempPath_Ex this gives the base shared by all copies and doesn't make an own folder,
// though it may look for the base first.
bool meridal::GetTempBasePath(char* buffer, int32_t size, const char* sub) {
    if (!buffer || size <= 0)
        return false;
    std::lock_guard<std::recursive_mutex> lock(TempMutex());
    if (Base().empty())
        return false;
    std::string out = tempBase;
    if (sub) {
        out += '/';
        out += sub;
    }
    CopyCut(buffer, size, out);
    return true;
}

// Forgets the folder without deleting it. Closing the descriptor frees its lock, so a later
// clean-up can take the folder for a dead copy's. The next request finds the base anew and makes a
// new folder; the name counters run on.
void meridal::ResetTempFolders() {
    std::lock_guard<std::recursive_mutex> lock(TempMutex());
    if (ownLockFd >= 0)
        close(ownLockFd);
    ownLockFd = -1;
    ownLeaf.clear();
    tempBase.clear();
    szTempFolderPath[0] = 0;
    dwTempFolderID = 0;
}

void meridal::SetResourceRoot(const std::string& root) {
    std::lock_guard<std::recursive_mutex> lock(TempMutex());
    resourceRoot = root.empty() ? ":/" : root;
}

// Returns the plain tick, not the new ID, which is left in dwTempFolderID.
uint32_t UpdateTempFolderID() {
    std::lock_guard<std::recursive_mutex> lock(TempMutex());
    const uint32_t tick = Tick();
    dwTempFolderID = tick + (static_cast<uint32_t>(temp_counter_id++) << 18);
    return tick;
}

// The value is a tick plus the shifted counter, not a random number: it is meant to differ between
// calls, not to be hard to guess.
uint32_t GetRandom() {
    std::lock_guard<std::recursive_mutex> lock(TempMutex());
    const uint32_t value = Tick() + (static_cast<uint32_t>(temp_counter_id) << 18);
    ++temp_counter_id;
    return value;
}

// The path is both input and output: on success it holds the path of the copy, on failure it still
// holds the source. The file keeps its own name, so uniqueness comes from the folder, as in
// "~4A3F0/picture.png".
bool CopyFile2TempFolder(char* path, int32_t size) {
    if (!path || size <= 0 || !*path)
        return false;
    const std::string source = StripFileUrl(path);
    const std::size_t cut = source.find_last_of("/\\");
    const std::string name = cut == std::string::npos ? source : source.substr(cut + 1);
    char temp[512];
    if (name.empty() || !__GetTempPath_Ex(temp, sizeof temp, nullptr))
        return false;
    if (dwTempFolderID == 0)
        UpdateTempFolderID();
    for (int attempt = 0; attempt < 1000; ++attempt) {
        const std::string folder = std::string(temp) + "/~" + Hex(dwTempFolderID, 1);
        if (!MakeDir(folder.c_str()))
            return false;
        const std::string target = folder + "/" + name;
        // The shared folder already holds this name, so a new ID opens another folder, which later
        // calls then use as well.
        if (IsFileNameExist(target.c_str())) {
            UpdateTempFolderID();
            continue;
        }
        // A cut path would name another file: refuse instead.
        if (target.size() >= static_cast<std::size_t>(size))
            return false;
        if (!MeridCopyFile(source.c_str(), target.c_str(), true)) {
            if (IsFileNameExist(target.c_str())) { // taken meanwhile: a new folder
                UpdateTempFolderID();
                continue;
            }
            return false;
        }
        CopyCut(path, size, target);
        return true;
    }
    return false;
}

// The first pattern applies to what lies directly in the folder, the second to everything below.
// The result counts files really deleted; 0 also stands for an expired deadline, a missing pattern
// or a folder outside the base.
int DelTreeWin32(const char* folder, const char* first, const char* second, int32_t depth,
                 bool removeFolder, uint32_t deadline) {
    if (Expired(deadline) || !first || !second)
        return 0;
    std::string leaf, path;
    const int parent = OpenInsideBase(folder, &leaf, &path);
    if (parent < 0)
        return 0;
    const DelOptions o{first, second, removeFolder, deadline, false, false};
    const int count = DeleteTree(parent, leaf, path, depth, depth, o);
    close(parent);
    return count;
}

// ---------------------------------------------------------------------------
// Temporary names

namespace {

// The file-name rule of the name builders: not empty, not "." or "..", and no
// character that the file-name mapping would change.
bool IsUsableName(const std::string& name) {
    if (name.empty() || name == "." || name == "..")
        return false;
    for (char c : name) {
        // As signed values, bytes from 0x80 up are negative and so fall below 14: a name with any
        // non-ASCII letter in UTF-8 is unusable, and the unique-name builders replace it. The test
        // also catches a zero byte before strchr, which would find it as the terminator.
        if (static_cast<signed char>(c) < 14 || std::strchr("\"*<>?/:\\|", c))
            return false;
    }
    return true;
}

// temp/<sub> made (as a new folder when fresh is set: a taken name draws the
// next); "" on failure or when the folder path exceeds the short limit.
std::string MakeSubFolder(const std::string& sub) {
    char temp[512];
    if (!__GetTempPath_Ex(temp, sizeof temp, nullptr))
        return {};
    const std::string folder = std::string(temp) + "/" + sub;
    // The limit covers the folder part alone, so exactly 228 characters still pass and the file
    // name comes on top.
    if (folder.size() > kShortFolderMax || !MakeDir(folder.c_str()))
        return {};
    return folder;
}

// A new folder temp/<name()> made with mkdir; a taken name draws a new one.
template <typename NameFn> std::string MakeFreshFolder(NameFn name, std::size_t limit) {
    char temp[512];
    if (!__GetTempPath_Ex(temp, sizeof temp, nullptr))
        return {};
    // mkdir itself decides whether a name is free, so two threads or copies that draw the same
    // name can't both get the folder. Checking first and making it afterwards would leave a gap.
    for (int attempt = 0; attempt < 10000; ++attempt) {
        const std::string folder = std::string(temp) + "/" + name();
        if (folder.size() > limit)
            return {};
        if (mkdir(folder.c_str(), 0700) == 0)
            return folder;
        // Only a taken name is worth another draw; for example a full disk or missing rights would
        // fail the same way each time.
        if (errno != EEXIST) {
            ErrorPrintf("Error creating folder '%s'\r\n", folder.c_str());
            return {};
        }
    }
    return {};
}

// Tick 0x1234 and counter 1 give "~000012340001", always 13 characters. The name function takes
// the lock itself, since MakeFreshFolder runs without it.
std::string Ex5Folder() {
    return MakeFreshFolder(
        [] {
            std::lock_guard<std::recursive_mutex> lock(TempMutex());
            return "~" + Hex(Tick(), 8) + Hex(folderCounter16++, 4);
        },
        kShortFolderMax);
}

// The size given to snprintf is the exact length of the result, with slash and terminator, and not
// the size of out. The caller's buffer must therefore be large enough. An empty folder signals
// failure and leaves an empty string.
char* PutName(char* out, const std::string& folder, const char* name) {
    if (folder.empty()) {
        out[0] = 0;
        return out;
    }
    std::snprintf(out, folder.size() + std::strlen(name) + 2, "%s/%s", folder.c_str(), name);
    return out;
}

// The counter is 32 bits wide and four digits are its minimum, so the name grows by a digit after
// 65535 instead of repeating.
std::string CounterName(const char* extension) {
    std::lock_guard<std::recursive_mutex> lock(TempMutex());
    return "~" + Hex(Tick(), 8) + Hex(dwTempFileNameExtCounter++, 4) + (extension ? extension : "");
}

} // namespace

// All calls share the folder "~Temp", so the same name gives the same path again and may meet an
// existing file. Failure shows as an empty string, not as a null result.
char* GetTempFileName_Ex(char* out, const char* name) {
    if (!out)
        return out;
    return PutName(out, MakeSubFolder("~Temp"), name ? name : "");
}

// Each call makes a new folder, so the same name gives a different path every time and the file
// can't exist yet.
char* GetTempFileName_Ex5(char* out, const char* name) {
    if (!out)
        return out;
    return PutName(out, Ex5Folder(), name ? name : "");
}

char* GetUniqueTempFileName(char* out, const char* source, const char* extension) {
    if (!out)
        return out;
    char base[260];
    GetFileNameOnly(source ? source : "", base, sizeof base);
    std::string name = std::string(base) + (extension ? extension : "");
    // The base is tested on its own because an extension alone, such as ".txt", would pass as a
    // usable name.
    if (!base[0] || name.size() >= 128 || !IsUsableName(name))
        name = CounterName(extension);
    return GetTempFileName_Ex5(out, name.c_str());
}

char* GetUniqueTempFileNameFull(char* out, const char* source) {
    if (!out)
        return out;
    std::string s = source ? source : "";
    const std::size_t cut = s.find_last_of("/\\");
    std::string name = cut == std::string::npos ? s : s.substr(cut + 1);
    // With a folder of at most 228 characters and a name of at most 126, the result needs up to
    // 356 bytes with slash and terminator.
    if (name.size() > 126 || !IsUsableName(name))
        name = CounterName(nullptr);
    return GetTempFileName_Ex5(out, name.c_str());
}

bool MakeTempFolder(char* out, int32_t size) {
    if (!out || size <= 0)
        return false;
    const std::string folder = MakeFreshFolder(
        [] {
            std::lock_guard<std::recursive_mutex> lock(TempMutex());
            // The factor 0x40000 equals the shift by 18 used for the other IDs, and the counter is
            // the same one, so these names and the folder IDs draw from one sequence.
            const uint32_t id = Tick() + static_cast<uint32_t>(temp_counter_id++) * 0x40000u;
            return "~" + Hex(id, 1);
        },
        static_cast<std::size_t>(size - 1));
    if (folder.empty())
        return false;
    CopyCut(out, size, folder);
    return true;
}

char* CreateTempFolder(char* out, const char* name) {
    if (!out || !name)
        return nullptr;
    // Starts at the tick and goes up by one for each taken name, so a retry needn't wait for the
    // clock to move.
    uint32_t stamp = Tick();
    const std::string folder =
        MakeFreshFolder([&stamp] { return "~" + Hex(stamp++, 8); }, kShortFolderMax);
    if (folder.empty())
        return nullptr;
    const std::string inner = folder + "/" + name;
    if (!MakeDir(inner.c_str()))
        return nullptr;
    // As in PutName, the size is that of the text: out must have room for the whole path and its
    // terminator.
    std::snprintf(out, inner.size() + 1, "%s", inner.c_str());
    return out;
}

bool IsPathIsTempPath(const char* path) {
    if (!path || !*path)
        return false;
    std::string base;
    {
        std::lock_guard<std::recursive_mutex> lock(TempMutex());
        base = Base();
    }
    if (base.empty())
        return false;
    const std::string p = StripFileUrl(path);
    // The comparison ignores case, and the next character must be a slash or the end, so
    // "/x/database" isn't inside "/x/data". Nothing is opened; deletion relies on the stricter
    // check in OpenInsideBase.
    if (p.size() < base.size() || strncasecmp(p.c_str(), base.c_str(), base.size()) != 0)
        return false;
    return p.size() == base.size() || p[base.size()] == '/';
}

// ---------------------------------------------------------------------------
// Folder trees

namespace {
bool FindFolderIn(const std::string& root, const char* pattern, const char* name, char* out,
                  int32_t size, int32_t* visits, int depth) {
    // Counts the folders searched, including those that the search can't open.
    if (visits)
        ++*visits;
    FIND_FILE_INFO record;
    const intptr_t search = __FindFirstFile((root + "/" + pattern).c_str(), &record);
    if (search == -1)
        return false;
    bool found = false;
    do {
        // A continue in this loop jumps to its condition, so skipped entries still move the search
        // forward.
        const std::string entry = record.cFileName;
        if (!(record.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY_M) || entry == "." ||
            entry == "..")
            continue;
        const std::string sub = root + "/" + entry;
        // The name is compared before the entry is entered, but a match deep in an earlier sibling
        // wins over a later one at this level.
        if (strcasecmp(entry.c_str(), name) == 0) {
            CopyCut(out, size, sub);
            found = true;
            break;
        }
        struct stat st {};
        // Links to folders are not entered: a loop of links would never end.
        if (depth < 64 && lstat(sub.c_str(), &st) == 0 && S_ISDIR(st.st_mode) &&
            FindFolderIn(sub, pattern, name, out, size, visits, depth + 1)) {
            found = true;
            break;
        }
    } while (__FindNextFile(search, &record));
    __FindClose(search);
    return found;
}
} // namespace

bool FindFolder(const char* root, const char* pattern, const char* name, char* out, int32_t size,
                int32_t* visits) {
    if (!root || !*root || !pattern || !name || !out || size <= 0)
        return false;
    // Final slashes go because the search adds its own. The root itself is never compared with the
    // name, and visits is added to, not reset.
    std::string r = StripFileUrl(root);
    while (r.size() > 1 && r.back() == '/')
        r.pop_back();
    return FindFolderIn(r, pattern, name, out, size, visits, 0);
}

int DelTreeWin32_Ex2(const char* folder, int32_t depth, uint32_t deadline) {
    if (Expired(deadline))
        return 0;
    std::string leaf, path;
    const int parent = OpenInsideBase(folder, &leaf, &path);
    if (parent < 0)
        return 0;
    // The count covers files met, so it can be above 0 although nothing could be deleted. The
    // depth serves as start and current level alike, so its value shows only in the log.
    const DelOptions o{"*.*", "*.*", true, deadline, true, true};
    const int count = DeleteTree(parent, leaf, path, depth, depth, o);
    close(parent);
    return count;
}

int DelTreeWin32_Ex1(const char* root, const char* pattern, int32_t depth, uint32_t deadline) {
    if (Expired(deadline) || !pattern)
        return 0;
    std::string leaf, path;
    const int parent = OpenInsideBase(root, &leaf, &path);
    if (parent < 0)
        return 0;
    // The parent is closed right after this, so even the base needs a descriptor of its own here.
    const int fd = leaf.empty() ? dup(parent)
                                : openat(parent, leaf.c_str(),
                                         O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    close(parent);
    if (fd < 0)
        return 0;
    const DelOptions o{"*.*", "*.*", true, deadline, true, true};
    int count = 0;
    // Only folders directly in the root whose names match are deleted. The root and the files
    // lying in it stay.
    for (const std::string& entry : ListFolder(fd)) {
        if (Expired(deadline))
            break;
        struct stat st {};
        if (fstatat(fd, entry.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISDIR(st.st_mode) ||
            !WildMatch(pattern, entry.c_str()))
            continue;
        count += DeleteTree(fd, entry, path + "/" + entry, depth, depth, o);
    }
    close(fd);
    return count;
}

namespace {
// Deletes the folders of copies that no longer run and, with own set, this
// copy's folder. Caller holds TempMutex. True when a file was met.
bool ClearCopyFolders(bool includeOwn) {
    const uint32_t deadline = __GetTime() + 5000; // 10 s
    if (Base().empty())
        return false;
    const int baseFd = open(tempBase.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (baseFd < 0)
        return false;
    const DelOptions o{"*.*", "*.*", true, deadline, true, true};
    int count = 0;
    for (const std::string& entry : ListFolder(baseFd)) {
        if (Expired(deadline))
            break;
        // Set before the liveness check because IsDeadCopy would report the own folder as alive:
        // an flock belongs to the open file, so a second open conflicts with it even within one
        // process.
        const bool own = !ownLeaf.empty() && entry == ownLeaf;
        if (own && !includeOwn)
            continue;
        // Other entries of the base are left alone, since callers of GetTempBasePath may keep
        // files there.
        if (!own && entry.rfind(kOwnPrefix, 0) != 0 && entry.rfind(kNewPrefix, 0) != 0)
            continue;
        struct stat st {};
        if (fstatat(baseFd, entry.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISDIR(st.st_mode))
            continue;
        int lockFd = -1;
        if (!own && !IsDeadCopy(baseFd, entry, &lockFd))
            continue;
        count += DeleteTree(baseFd, entry, tempBase + "/" + entry, 0, 0, o);
        // Released only after the deletion, so the folder stays claimed until then.
        if (lockFd >= 0)
            close(lockFd);
        if (own) {
            // Forgetting the folder makes the next request create a new one, even if some files of
            // the old one could not be removed.
            close(ownLockFd);
            ownLockFd = -1;
            ownLeaf.clear();
            szTempFolderPath[0] = 0;
            dwTempFolderID = 0;
        }
    }
    close(baseFd);
    return count > 0;
}
} // namespace

bool ClearTempFiles_Ex1() {
    std::lock_guard<std::recursive_mutex> lock(TempMutex());
    return ClearCopyFolders(true);
}

bool meridal::ClearDeadCopiesTempFolders() {
    std::lock_guard<std::recursive_mutex> lock(TempMutex());
    return ClearCopyFolders(false);
}

bool meridal::ClearOwnTempFolderAtExit() {
    std::lock_guard<std::recursive_mutex> lock(TempMutex());
    // A copy that never made a folder does nothing at exit; otherwise the folders of dead copies
    // go along with its own.
    return !ownLeaf.empty() && ClearCopyFolders(true);
}

// ---------------------------------------------------------------------------
// Built-in files

bool LoadResource2Memory(const char* name, const char* type, void** out, uint32_t* size) {
    // The outputs are cleared before the arguments are checked, so on every failure the caller
    // finds a null pointer and size 0.
    if (out)
        *out = nullptr;
    if (size)
        *size = 0;
    if (!name || !type || !out || !size)
        return false;
    QString path;
    {
        std::lock_guard<std::recursive_mutex> lock(TempMutex());
        // With the default root, type "BIN_DATA" and name "a" give ":/BIN_DATA/a", a path in Qt's
        // resource system. The lock guards against SetResourceRoot changing the root meanwhile.
        path = QString::fromStdString(resourceRoot + type + "/" + name);
    }
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return false;
    const QByteArray bytes = file.readAll();
    // An empty file counts as a failure. The upper limit leaves room for the four extra bytes and
    // lets the size fit a signed 32-bit value, as SaveFileFromResource2File needs.
    if (bytes.isEmpty() || bytes.size() > 0x7FFFFFFF - 64)
        return false;
    *size = static_cast<uint32_t>(bytes.size());
    char* block = static_cast<char*>(__farmalloc(*size + 4));
    if (!block)
        return false;
    std::memcpy(block, bytes.constData(), *size);
    // Four zero bytes follow the data without being counted in size, so text can be read as a
    // terminated string. The block then belongs to the caller, who frees it.
    std::memset(block + *size, 0, 4);
    *out = block;
    return true;
}

bool SaveFileFromResource2File(const char* folder, const char* resource, const char* fileName) {
    if (!folder || !resource || !fileName)
        return false;
    void* data = nullptr;
    uint32_t size = 0;
    if (!LoadResource2Memory(resource, "BIN_DATA", &data, &size) || size == 0) {
        __farfree_Ex1(&data);
        return false;
    }
    const std::string path = std::string(folder) + "/" + fileName;
    const bool ok = Save2File(path.c_str(), data, static_cast<int32_t>(size));
    ErrorPrintf("%s: %i\r\n", path.c_str(), ok ? 1 : 0);
    __farfree_Ex1(&data);
    return ok;
}

// Handles, whole files, listings, copies and name parts of the file layer.
#include "foundation/Files.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

#include <dirent.h>
#include <fcntl.h>
#include <strings.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include "foundation/DebugLog.h"
#include "foundation/FarMalloc.h"
#include "foundation/FilesInternal.h"
#include "foundation/Utils.h"
#include "platform/Clock.h"

namespace meridal::files {

std::string StripFileUrl(const char* path) {
    if (!path)
        return {};
    if (strncasecmp(path, "file://", 7) == 0)
        return path + 7;
    return path;
}

// Compares byte by byte, ignoring case for ASCII letters only. The special case lets "*.*" match
// names without a dot too, which the loop below would refuse.
bool WildMatch(const char* pattern, const char* name) {
    if (std::strcmp(pattern, "*.*") == 0 || std::strcmp(pattern, "*") == 0)
        return true;
    auto lower = [](char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c + 32) : c; };
    const char* star = nullptr;
    const char* resume = nullptr;
    while (*name) {
        if (*pattern == '*') {
            // Remembers the latest star and where its match began; it first stands for nothing.
            // Going back to an earlier star is not needed, since the latest one can take up
            // whatever lies between.
            star = pattern++;
            resume = name;
        } else if (*pattern == '?' || (*pattern && lower(*pattern) == lower(*name))) {
            ++pattern;
            ++name;
        } else if (star) {
            // Lets the star swallow one more byte and tries the rest again. With "*.txt" on
            // "a.b.txt" the first dot fails at 'b', and the retries go on until ".txt" fits at the
            // second dot.
            pattern = star + 1;
            name = ++resume;
        } else {
            return false;
        }
    }
    // The name is used up, so only stars, which may stand for nothing, can remain in the pattern.
    while (*pattern == '*')
        ++pattern;
    return *pattern == 0;
}

std::size_t LastSeparator(const std::string& path) {
    return path.find_last_of("/\\");
}

// Gives 100-nanosecond steps since 1601: one second and 500 ns after the start of 1970 becomes
// 116444736010000005. Times before 1601 are clamped to 0, as the result is unsigned.
uint64_t ToFileTime(const timespec& t) {
    constexpr int64_t kEpochDifference = 11644473600LL; // 1601 to 1970, seconds
    const int64_t secs = static_cast<int64_t>(t.tv_sec) + kEpochDifference;
    if (secs < 0)
        return 0;
    return static_cast<uint64_t>(secs) * 10000000ULL + static_cast<uint64_t>(t.tv_nsec / 100);
}

void FillRecord(FIND_FILE_INFO* record, const struct stat& st, const char* name) {
    std::memset(record, 0, sizeof *record);
    if (S_ISDIR(st.st_mode))
        record->dwFileAttributes = FILE_ATTRIBUTE_DIRECTORY_M;
    else
        record->dwFileAttributes = FILE_ATTRIBUTE_ARCHIVE_M;
    // Looks at the owner's write bit alone, not at whether the calling process may write.
    if (!(st.st_mode & S_IWUSR))
        record->dwFileAttributes |= FILE_ATTRIBUTE_READONLY_M;
    // This field carries st_ctim, the last change of the inode, so a chmod moves it as well.
    record->ftCreationTime = ToFileTime(st.st_ctim);
    record->ftLastAccessTime = ToFileTime(st.st_atim);
    record->ftLastWriteTime = ToFileTime(st.st_mtim);
    const uint64_t size = S_ISDIR(st.st_mode) ? 0 : static_cast<uint64_t>(st.st_size);
    // A size of 5368709120 bytes splits into high 1 and low 1073741824; GetFileSizeFF joins them
    // again. Folders carry 0.
    record->nFileSizeHigh = static_cast<uint32_t>(size >> 32);
    record->nFileSizeLow = static_cast<uint32_t>(size);
    std::snprintf(record->cFileName, sizeof record->cFileName, "%s", name);
}

// Appends to a growing text that must be null or a block of the accounted heap, since the room is
// measured with __fargetsize. On failure the old text is unchanged and still belongs to the
// caller.
bool AppendText(char** buffer, const char* text) {
    const std::size_t n = std::strlen(text);
    if (!*buffer) {
        char* p = static_cast<char*>(__farmalloc(static_cast<uint32_t>(n + 4096)));
        if (!p)
            return false;
        std::memcpy(p, text, n + 1);
        *buffer = p;
        return true;
    }
    const std::size_t length = std::strlen(*buffer);
    // The 16 bytes cover the terminator with some to spare. For 1000 characters held and 24 added,
    // need is 1040, and a block too small for that grows to 1040 + 260 + 128 = 1428.
    const uint64_t need = length + n + 16;
    if (__fargetsize(*buffer) <= need) {
        const uint64_t grown = need + need / 4 + 128;
        // __farrealloc takes a signed 32-bit size, so anything larger would turn negative in the
        // cast.
        if (grown > 0x7FFFFFFF)
            return false;
        char* p = static_cast<char*>(__farrealloc(*buffer, static_cast<int32_t>(grown)));
        if (!p)
            return false;
        *buffer = p;
    }
    std::memcpy(*buffer + length, text, n + 1);
    return true;
}

std::vector<std::string> ListFolder(int dirFd) {
    std::vector<std::string> names;
    // closedir closes the descriptor given to fdopendir, so a duplicate is handed over and the
    // caller keeps dirFd. Both share one read position: the listing starts where dirFd stands and
    // leaves it at the end.
    const int fd = dup(dirFd);
    if (fd < 0)
        return names;
    DIR* dir = fdopendir(fd);
    if (!dir) {
        // Without a DIR nobody else owns the duplicate, so it is closed here. The caller gets an
        // empty list, the same as for an empty folder.
        close(fd);
        return names;
    }
    while (const dirent* e = readdir(dir)) {
        if (std::strcmp(e->d_name, ".") == 0 || std::strcmp(e->d_name, "..") == 0)
            continue;
        names.emplace_back(e->d_name);
    }
    closedir(dir);
    return names;
}

} // namespace meridal::files

using namespace meridal::files;

// Grows by whole successful _WriteFile calls; Save2File2 and the copy functions write without it.
std::atomic<int64_t> i64FileIO_Write_Bytes{0};
std::atomic<uint32_t> __dwClosedFiles{0};

namespace {

// 2147483648, the first size or position that no longer fits a signed 32-bit number.
constexpr int64_t kTwoGiB = int64_t{1} << 31;

// With the create flag the low four bits do not matter. Otherwise they must equal one of the three
// access modes, which is why the default case in OpenOnce can stand for read-write.
bool ValidMode(int32_t mode) {
    if (mode & OPEN_MODE_CREATE)
        return true;
    const int32_t low = mode & 0xF;
    return low == OPEN_MODE_READ || low == OPEN_MODE_WRITE || low == OPEN_MODE_READWRITE;
}

// One open with the share rules of the mode table mapped onto flock. Returns
// the descriptor or -1 with *err set (EWOULDBLOCK: another opener holds it).
int OpenOnce(const std::string& path, int32_t mode, int* err) {
    // Close-on-exec keeps a program started by this one from inheriting the handle, and with it
    // the lock.
    int flags = O_CLOEXEC;
    bool lock = true;
    bool create = false;
    if (mode & OPEN_MODE_CREATE) {
        flags |= O_RDWR | O_CREAT;
        create = true;
    } else {
        switch (mode & 0xF) {
        case OPEN_MODE_READ:
            flags |= O_RDONLY;
            // A plain read takes no lock and so opens a file even while a writer holds it.
            // Writing, read-write and creating keep lock at true.
            lock = (mode & OPEN_MODE_EXCLUSIVE) != 0;
            break;
        case OPEN_MODE_WRITE:
            flags |= O_WRONLY;
            break;
        default:
            flags |= O_RDWR;
            break;
        }
    }
    const int fd = open(path.c_str(), flags, 0666);
    if (fd < 0) {
        *err = errno;
        return -1;
    }
    struct stat st {};
    // Linux lets a folder be opened for reading, so it has to be refused here. EISDIR makes
    // _OpenFile give up at once, as it neither waits nor creates on that error.
    if (fstat(fd, &st) != 0 || S_ISDIR(st.st_mode)) {
        *err = EISDIR;
        close(fd);
        return -1;
    }
    // Does not block; the waiting is left to _OpenFile. An interrupted call is reported as a held
    // lock so that it is tried again. The lock lasts until the descriptor is closed, and binds
    // only openers that use flock too.
    if (lock && flock(fd, LOCK_EX | LOCK_NB) != 0) {
        *err = errno == EINTR ? EWOULDBLOCK : errno;
        close(fd);
        return -1;
    }
    // Emptied only once the lock is ours, so a file another opener holds is
    // never cut under it.
    if (create && ftruncate(fd, 0) != 0) {
        *err = errno;
        close(fd);
        return -1;
    }
    if ((mode & OPEN_MODE_SEQUENTIAL) && (mode & 0xF) == OPEN_MODE_READ)
        posix_fadvise(fd, 0, 0, POSIX_FADV_SEQUENTIAL);
    return fd;
}

// Serves the messages, where only the descriptor is known. readlink writes no terminator, so the
// string is built from the returned length; if the link cannot be read the text is, for example,
// "handle 7".
std::string NameOfHandle(int handle) {
    char link[64];
    std::snprintf(link, sizeof link, "/proc/self/fd/%d", handle);
    char buf[4096];
    const ssize_t n = readlink(link, buf, sizeof buf - 1);
    if (n <= 0)
        return "handle " + std::to_string(handle);
    return std::string(buf, static_cast<std::size_t>(n));
}

// Has no destructor that closes dir, so whoever drops a Search must call closedir first, as
// __FindFirstFile does on failure and __FindClose at the end.
struct Search {
    DIR* dir = nullptr;
    std::string folder;
    std::string pattern;
};

// Guards both the table and nextSearch. Numbers count up from 1 and are not handed out again, so a
// closed handle finds nothing instead of someone else's search.
std::mutex searchMutex;
std::unordered_map<intptr_t, std::unique_ptr<Search>> searches;
intptr_t nextSearch = 1;

// Next entry of the search matching its pattern, into record.
bool NextEntry(Search& s, FIND_FILE_INFO* record) {
    while (const dirent* e = readdir(s.dir)) {
        if (!WildMatch(s.pattern.c_str(), e->d_name))
            continue;
        struct stat st {};
        // Follows a link first, so a link to a folder is listed as a folder; a dangling link falls
        // back to the data of the link itself. An entry that vanished since readdir fails both
        // calls and is skipped.
        if (fstatat(dirfd(s.dir), e->d_name, &st, 0) != 0 &&
            fstatat(dirfd(s.dir), e->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0)
            continue;
        FillRecord(record, st, e->d_name);
        return true;
    }
    return false;
}

// Follows links, so a link to a folder counts, and any failure of stat reads as "no folder".
bool IsFolder(const std::string& path) {
    struct stat st {};
    return stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// Leaves at least one character, so "/" stays "/" while "/a//" becomes "/a".
std::string WithoutTrailingSlash(std::string path) {
    while (path.size() > 1 && (path.back() == '/' || path.back() == '\\'))
        path.pop_back();
    return path;
}

bool CopyBytes(const std::string& source, const std::string& target, bool failIfExists) {
    const int in = open(source.c_str(), O_RDONLY | O_CLOEXEC);
    if (in < 0)
        return false;
    struct stat st {};
    if (fstat(in, &st) != 0 || S_ISDIR(st.st_mode)) {
        close(in);
        return false;
    }
    // O_EXCL makes the test for an existing target and its creation one step. The new file gets
    // the source's permission bits, less the umask.
    const int out =
        open(target.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC | (failIfExists ? O_EXCL : O_TRUNC),
             st.st_mode & 0777);
    // Returns before the unlink below, so a target refused because it exists is not deleted.
    if (out < 0) {
        close(in);
        return false;
    }
    bool ok = true;
    char buf[65536];
    for (;;) {
        ssize_t got = read(in, buf, sizeof buf);
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0) {
            ok = got == 0;
            break;
        }
        // write may take less than it was given: if 40000 of 65536 bytes go out, the next round
        // sends the remaining 25536 from offset 40000. A result of 0 counts as failure, so the
        // loop cannot spin.
        for (ssize_t done = 0; done < got && ok;) {
            const ssize_t put = write(out, buf + done, static_cast<std::size_t>(got - done));
            if (put < 0 && errno == EINTR)
                continue;
            ok = put > 0;
            done += put;
        }
        if (!ok)
            break;
    }
    // Set after the last write, because each write would move the modification time again. A
    // failure to set the times does not fail the copy.
    const timespec times[2] = {st.st_atim, st.st_mtim};
    if (ok)
        futimens(out, times);
    close(in);
    // close stands first in the condition so that it runs even after a failed copy; it can also
    // report a late write error.
    ok = close(out) == 0 && ok;
    if (!ok)
        unlink(target.c_str()); // no half-copied file is left behind
    return ok;
}

} // namespace

// ---------------------------------------------------------------------------
// Handles and whole files

int __OpenFile(const char* path, int32_t mode) {
    if (!path || !*path)
        return -1;
    const std::string p = StripFileUrl(path);
    // Checked before OpenOnce, which would treat an unknown access mode as read-write.
    if (!ValidMode(mode)) {
        ErrorPrintf("Invalid attibutes '%s'\r\n", p.c_str());
        return -1;
    }
    int err = 0;
    // One attempt only: unlike _OpenFile this does not wait for a held file, create a missing one
    // or log why the open failed.
    return OpenOnce(p, mode, &err);
}

// Gives a locked read-write handle to an empty file; an existing file is emptied once its lock is
// obtained.
int __CreateFile(const char* path) {
    return __OpenFile(path, OPEN_MODE_CREATE);
}

// Opens with patience: waits for a file that another opener holds, and creates a missing one if
// writing was asked for. With the create flag it goes straight to the single attempt at the end,
// so a held file then fails without a wait.
int _OpenFile(const char* path, int32_t mode) {
    if (!path || !*path)
        return -1;
    const std::string p = StripFileUrl(path);
    if (!ValidMode(mode)) {
        ErrorPrintf("Invalid attibutes '%s'\r\n", p.c_str());
        return -1;
    }
    const uint32_t deadline = __GetTime() + 2450; // 4.9 s
    // Masking with 47 adds 0 to 47, so the pause lies between 300 and 347 ms depending on the
    // clock.
    const uint32_t pause = 300 + (deadline & 47);
    if (!(mode & OPEN_MODE_CREATE)) {
        int err = 0;
        int fd = OpenOnce(p, mode, &err);
        if (fd >= 0)
            return fd;
        if (err == EWOULDBLOCK) {
            // Held by another opener: again at once, then after each pause.
            fd = OpenOnce(p, mode, &err);
            // The deadline is tested before each sleep, so the last attempt may come up to one
            // pause after it. An error other than a held lock ends the waiting early.
            while (fd < 0 && err == EWOULDBLOCK &&
                   !meridal::platform::DeadlineReached(__GetTime(), deadline)) {
                meridal::platform::SleepMs(pause);
                fd = OpenOnce(p, mode, &err);
            }
            if (fd >= 0)
                return fd;
            ErrorPrintf("Can't open file '%s'\r\n", p.c_str());
            return -1;
        }
        // Only a missing file or path may go on to creation; a refused permission or a folder ends
        // here.
        if (err != ENOENT && err != ENOTDIR) {
            ErrorPrintf("Can't open file '%s'\r\n", p.c_str());
            return -1;
        }
        if (!(mode & (OPEN_MODE_WRITE | OPEN_MODE_READWRITE))) {
            ErrorPrintf("File not found: '%s'\r\n", p.c_str());
            return -1;
        }
    }
    int err = 0;
    // The new file is opened in create mode, not the caller's: read-write and locked, even if only
    // writing was asked for.
    const int fd = OpenOnce(p, OPEN_MODE_CREATE, &err);
    if (fd < 0)
        ErrorPrintf("Can't create file '%s'\r\n", p.c_str());
    return fd;
}

// Repeats short reads, so a count below the one asked for means the end of the file. A read error
// gives 0 even when some bytes have already arrived; callers that know the size compare it, as
// LoadFileInMemory does.
int32_t _ReadFile(int handle, void* buffer, int32_t count) {
    if (handle == -1)
        return -1;
    if (!buffer || count <= 0)
        return 0;
    int32_t done = 0;
    while (done < count) {
        const ssize_t got =
            read(handle, static_cast<char*>(buffer) + done, static_cast<std::size_t>(count - done));
        if (got < 0) {
            if (errno == EINTR)
                continue;
            return 0;
        }
        if (got == 0)
            break;
        done += static_cast<int32_t>(got);
    }
    return done;
}

// Returns the full count or -1, nothing in between. After a failure the part already written stays
// in the file, but is not added to the byte counter.
int32_t _WriteFile(int handle, const void* buffer, int32_t count) {
    if (handle == -1 || count < 0 || (!buffer && count > 0))
        return -1;
    int32_t done = 0;
    while (done < count) {
        const ssize_t put = write(handle, static_cast<const char*>(buffer) + done,
                                  static_cast<std::size_t>(count - done));
        if (put < 0) {
            if (errno == EINTR)
                continue;
            return -1;
        }
        done += static_cast<int32_t>(put);
    }
    i64FileIO_Write_Bytes += done;
    return done;
}

int64_t _SeekFile(int handle, int32_t distance, int origin) {
    if (handle == -1 || origin < 0 || origin > 2)
        return -1;
    // Maps origin 0, 1 and 2 to start, current position and end, hence the range check above. With
    // origin 2 and distance -4 in a 10-byte file the result is 6.
    static constexpr int kWhence[3] = {SEEK_SET, SEEK_CUR, SEEK_END};
    const off_t pos = lseek(handle, distance, kWhence[origin]);
    if (pos < 0)
        return -1;
    if (pos >= kTwoGiB) {
        ErrorPrintf("File position beyond 2 GB in '%s'\r\n", NameOfHandle(handle).c_str());
        return -1;
    }
    return pos;
}

// A handle of -1 is accepted as already closed and not counted; other handles are counted even if
// close fails. Closing also gives up the lock from OpenOnce.
int _CloseFile(int handle) {
    if (handle == -1)
        return 0;
    ++__dwClosedFiles;
    return close(handle) == 0 ? 0 : -1;
}

// Returns 0 for success, 1 if the file could not be opened and 2 if writing or closing failed. The
// old content is gone once the open succeeds, so result 2 can leave a partial file.
int SaveFileText(const char* path, const void* bytes, int32_t count) {
    const int fd = _OpenFile(path, OPEN_MODE_CREATE | OPEN_MODE_WRITE);
    if (fd == -1)
        return 1;
    const int32_t written = count > 0 ? _WriteFile(fd, bytes, count) : 0;
    const bool closed = _CloseFile(fd) == 0;
    // A negative count is treated as 0 and gives an empty file.
    return (written == std::max(count, 0) && closed) ? 0 : 2;
}

bool Save2File(const char* path, const void* bytes, int32_t count) {
    return SaveFileText(path, bytes, count) == 0;
}

// Writes through stdio and takes no lock, so it neither waits for another opener nor is held off
// by one. Bad arguments are refused before fopen, which would already empty the file.
bool Save2File2(const char* path, const void* bytes, int32_t count) {
    if (!path || !*path || count < 0 || (!bytes && count > 0))
        return false;
    const std::string p = StripFileUrl(path);
    FILE* f = std::fopen(p.c_str(), "wbe");
    if (!f)
        return false;
    bool ok = count == 0 || std::fwrite(bytes, 1, static_cast<std::size_t>(count), f) ==
                                static_cast<std::size_t>(count);
    // The call stands before "&& ok" here and in the next line so that flushing and closing happen
    // even after an error; data still in the buffer may fail only at this point.
    ok = std::fflush(f) == 0 && ok;
    ok = std::fclose(f) == 0 && ok;
    return ok;
}

// Clears both results first, so a failed call leaves null and 0. On success the caller owns the
// block and releases it through the accounted heap; size leaves out the added zero byte. An empty
// file succeeds with a block holding just that byte.
int LoadFileInMemory(const char* path, void** block, uint32_t* size) {
    if (block)
        *block = nullptr;
    if (size)
        *size = 0;
    if (!block || !size)
        return 0;
    const int fd = _OpenFile(path, OPEN_MODE_READ | OPEN_MODE_SEQUENTIAL);
    if (fd == -1)
        return 0;
    const off_t end = lseek(fd, 0, SEEK_END);
    if (end < 0 || lseek(fd, 0, SEEK_SET) != 0) {
        _CloseFile(fd);
        return 0;
    }
    // Keeps n within a signed 32-bit number; the largest allocation is then 2147483648 bytes,
    // which still fits the unsigned parameter.
    if (end >= kTwoGiB) {
        ErrorPrintf("File too large (2 GB or more): '%s'\r\n", StripFileUrl(path).c_str());
        _CloseFile(fd);
        return 0;
    }
    const auto n = static_cast<int32_t>(end);
    char* p = static_cast<char*>(__farmalloc(static_cast<uint32_t>(n) + 1));
    if (!p) {
        _CloseFile(fd);
        return 0;
    }
    const int32_t got = n > 0 ? _ReadFile(fd, p, n) : 0;
    _CloseFile(fd);
    // Catches a read error as well as a file that became shorter after its size was taken.
    if (got != n) {
        __farfree_Ex1(&p);
        return 0;
    }
    p[n] = 0;
    *block = p;
    *size = static_cast<uint32_t>(n);
    return 1;
}

// Splits the loaded text into lines that the caller owns and must delete. size receives the bytes
// of the file, not the number of lines, and an empty file succeeds with an empty list.
bool LoadFileInMemory(const char* path, QStringList** list, uint32_t* size) {
    if (list)
        *list = nullptr;
    char* text = nullptr;
    uint32_t n = 0;
    if (!list || !LoadFileInMemory(path, &text, &n)) {
        if (size)
            *size = 0;
        return false;
    }
    auto* lines = new QStringList;
    // A line end closes a line; a last line without one still counts.
    uint32_t start = 0;
    for (uint32_t i = 0; i < n; ++i) {
        // Splitting at bytes is sound for UTF-8, where these two values do not occur inside a
        // longer character.
        if (text[i] == '\r' || text[i] == '\n') {
            lines->append(QString::fromUtf8(text + start, static_cast<qsizetype>(i - start)));
            // Takes CR LF as one end. For "a\r\nb" the CR at 1 closes "a", i moves to 2 and start
            // to 3, and "b" is added after the loop.
            if (text[i] == '\r' && i + 1 < n && text[i + 1] == '\n')
                ++i;
            start = i + 1;
        }
    }
    // A text that ends with a line end has start equal to n here and gains no empty last line.
    if (start < n)
        lines->append(QString::fromUtf8(text + start, static_cast<qsizetype>(n - start)));
    __farfree_Ex1(&text);
    *list = lines;
    if (size)
        *size = n;
    return true;
}

// Gives -1 for a missing path or a size of 2 GiB and more, so 0 means an existing entry of size 0.
int64_t __GetFileSize_Ex(const char* path) {
    if (!path || !*path)
        return -1;
    const std::string p = StripFileUrl(path);
    struct stat st {};
    if (stat(p.c_str(), &st) != 0)
        return -1;
    if (st.st_size >= kTwoGiB) {
        ErrorPrintf("File too large (2 GB or more): '%s'\r\n", p.c_str());
        return -1;
    }
    return st.st_size;
}

// ---------------------------------------------------------------------------
// Directory entries

intptr_t __FindFirstFile(const char* path, FIND_FILE_INFO* record) {
    if (!path || !*path || !record)
        return -1;
    // Network names and web addresses are refused before any look at the disk.
    if (std::strncmp(path, "//", 2) == 0 || strncasecmp(path, "http://", 7) == 0)
        return -1;
    const std::string p = StripFileUrl(path);
    const std::size_t cut = p.find_last_of('/');
    const std::string folder = cut == std::string::npos ? "." : (cut == 0 ? "/" : p.substr(0, cut));
    const std::string pattern = cut == std::string::npos ? p : p.substr(cut + 1);
    // A path that ends in a slash names no pattern and finds nothing.
    if (pattern.empty())
        return -1;
    auto search = std::make_unique<Search>();
    search->dir = opendir(folder.c_str());
    if (!search->dir)
        return -1;
    search->folder = folder;
    search->pattern = pattern;
    // The first match is fetched before the search enters the table, so the lock is not held while
    // the folder is scanned. Without a match there is no handle to close, and the folder is closed
    // here.
    if (!NextEntry(*search, record)) {
        closedir(search->dir);
        return -1;
    }
    std::lock_guard<std::mutex> lock(searchMutex);
    const intptr_t id = nextSearch++;
    searches.emplace(id, std::move(search));
    return id;
}

bool __FindNextFile(intptr_t handle, FIND_FILE_INFO* record) {
    if (handle == -1 || !record)
        return false;
    // Held while the entry is read, so that __FindClose on another thread cannot close the folder
    // in the middle. A false result leaves the search open; the caller still has to close it.
    std::lock_guard<std::mutex> lock(searchMutex);
    const auto it = searches.find(handle);
    if (it == searches.end())
        return false;
    return NextEntry(*it->second, record);
}

// Returns 1 when the search was closed and 0 for -1 or a handle that is unknown or closed already.
// The search leaves the table under the lock and is closed after it, when no other thread can
// reach it.
int __FindClose(intptr_t handle) {
    if (handle == -1)
        return 0;
    std::unique_ptr<Search> search;
    {
        std::lock_guard<std::mutex> lock(searchMutex);
        const auto it = searches.find(handle);
        if (it == searches.end())
            return 0;
        search = std::move(it->second);
        searches.erase(it);
    }
    return closedir(search->dir) == 0 ? 1 : 0;
}

// Folders count as existing too; a dangling link does not, because stat follows it.
int IsFileNameExist(const char* path) {
    if (!path || !*path)
        return 0;
    struct stat st {};
    return stat(StripFileUrl(path).c_str(), &st) == 0 ? 1 : 0;
}

int GetFileInfo(const char* path, FIND_FILE_INFO* record) {
    if (!record)
        return 0;
    // Zeroed before the path is looked at, so a failed call does not leave old data in the record.
    std::memset(record, 0, sizeof *record);
    if (!path || !*path)
        return 0;
    const std::string p = WithoutTrailingSlash(StripFileUrl(path));
    struct stat st {};
    if (stat(p.c_str(), &st) != 0)
        return 0;
    const std::size_t cut = p.find_last_of('/');
    // Without its trailing slash "/a/b/" gives the name "b"; "/" itself gives an empty name.
    FillRecord(record, st, cut == std::string::npos ? p.c_str() : p.c_str() + cut + 1);
    return 1;
}

// Counts the matching files and adds them, one per line, to the texts asked for. Either text may
// be null; otherwise it must point to null or to a heap block, whose content is kept and added to.
// The path needs a slash, so a bare "*.c" gives 0.
int GetFileList(const char* wildcardPath, char** fullPaths, char** names) {
    if (!wildcardPath)
        return 0;
    const std::string p = StripFileUrl(wildcardPath);
    const std::size_t cut = p.find_last_of('/');
    if (cut == std::string::npos)
        return 0;
    const std::string folder = p.substr(0, cut);
    FIND_FILE_INFO record;
    const intptr_t search = __FindFirstFile(p.c_str(), &record);
    if (search == -1)
        return 0;
    int count = 0;
    do {
        // In a do-while loop continue goes to the condition, so the next entry is still fetched.
        if (record.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY_M)
            continue;
        ++count;
        if (fullPaths)
            AppendText(fullPaths, (folder + "/" + record.cFileName + "\r\n").c_str());
        if (names)
            AppendText(names, (std::string(record.cFileName) + "\r\n").c_str());
    } while (__FindNextFile(search, &record));
    __FindClose(search);
    return count;
}

// Finds the real spelling of a name typed in the wrong letter case. Only the last part is
// corrected; the folder must be spelled right. When nothing fits, the path comes back as it was
// given.
std::string ExistingNameCase(const std::string& path) {
    const std::string p = StripFileUrl(path.c_str());
    struct stat st {};
    if (p.empty() || stat(p.c_str(), &st) == 0)
        return path;
    const std::size_t cut = p.find_last_of('/');
    const std::string folder = cut == std::string::npos ? "." : (cut == 0 ? "/" : p.substr(0, cut));
    const std::string name = cut == std::string::npos ? p : p.substr(cut + 1);
    if (name.empty() || name == "." || name == "..")
        return path;
    DIR* dir = opendir(folder.c_str());
    if (!dir)
        return path;
    std::string best;
    // Of several candidates the smallest in byte order wins, so the answer does not depend on the
    // folder's order: "readme.txt" gives "README.txt" rather than "ReadMe.txt".
    while (const dirent* e = readdir(dir))
        if (strcasecmp(e->d_name, name.c_str()) == 0 && (best.empty() || best > e->d_name))
            best = e->d_name;
    closedir(dir);
    if (best.empty())
        return path;
    return cut == std::string::npos ? best : p.substr(0, cut + 1) + best;
}

// ---------------------------------------------------------------------------
// Folders, copies

int MakeDir(const char* path) {
    if (!path || !*path)
        return 0;
    const std::string p = WithoutTrailingSlash(StripFileUrl(path));
    if (IsFolder(p))
        return 1;
    // The result is ignored because the next test decides: a folder that someone else made in the
    // meantime counts as success. Only one level is made, so a missing parent fails.
    mkdir(p.c_str(), 0777);
    if (IsFolder(p))
        return 1;
    ErrorPrintf("Error creating folder '%s'\r\n", p.c_str());
    return 0;
}

// True for an existing folder only; the path of a file gives false.
bool IsValidPath(const char* path) {
    if (!path || !*path)
        return false;
    return IsFolder(WithoutTrailingSlash(StripFileUrl(path)));
}

int __Rename(const char* oldPath, const char* newPath) {
    if (!oldPath || !newPath || !*oldPath || !*newPath)
        return 0;
    const std::string from = StripFileUrl(oldPath);
    const std::string to = StripFileUrl(newPath);
    // The run-time rename of the original never replaced an existing file.
    int rc = renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE);
    // The file system or the kernel does not know the no-replace flag, so the target is looked up
    // first. lstat lets even a dangling link count as existing, and rc stays nonzero in that case.
    if (rc != 0 && (errno == EINVAL || errno == ENOSYS)) {
        struct stat st {};
        if (lstat(to.c_str(), &st) == 0) {
            errno = EEXIST;
        } else {
            rc = rename(from.c_str(), to.c_str());
        }
    }
    if (rc != 0) {
        ErrorPrintf("Error Rename %s to %s\r\n", from.c_str(), to.c_str());
        return 0;
    }
    return 1;
}

int __DeleteFile(const char* path) {
    if (!path || !*path)
        return 0;
    const std::string p = StripFileUrl(path);
    struct stat st {};
    // Looks at the link itself, not its target. A name that is already absent counts as deleted.
    if (lstat(p.c_str(), &st) != 0)
        return errno == ENOENT ? 1 : 0;
    if (unlink(p.c_str()) == 0)
        return 1;
    // Second try for a file without the owner's write bit. Links are left out because chmod would
    // change the file they point to.
    if (!S_ISLNK(st.st_mode) && !(st.st_mode & S_IWUSR)) {
        chmod(p.c_str(), (st.st_mode & 07777) | S_IWUSR);
        if (unlink(p.c_str()) == 0)
            return 1;
    }
    ErrorPrintf("Can't delete '%s'\r\n", p.c_str());
    return 0;
}

bool MeridCopyFile(const char* source, const char* target, bool failIfExists) {
    if (!source || !target || !*source || !*target)
        return false;
    const std::string from = StripFileUrl(source);
    const std::string to = StripFileUrl(target);
    // Equal names, or two names of one file: copying would empty the source.
    struct stat a {
    }, b{};
    // Inode numbers are unique within one device only, so both fields must agree. If the target
    // does not exist its stat fails and the copy goes ahead.
    if (from == to || (stat(from.c_str(), &a) == 0 && stat(to.c_str(), &b) == 0 &&
                       a.st_dev == b.st_dev && a.st_ino == b.st_ino))
        return true;
    const bool ok = CopyBytes(from, to, failIfExists);
    ErrorPrintf("Copying '%s' to '%s' ... %s\r\n", from.c_str(), to.c_str(), ok ? "OK" : "FAIL");
    return ok;
}

namespace {
// Copies one folder level and calls itself for subfolders; the result includes theirs. The
// wildcard applies to folder names too, so "*.txt" enters only subfolders whose names match it.
int XCopy(const std::string& source, const char* wildcard, const std::string& target,
          int32_t* folders, bool countExisting, int depth) {
    MakeDir(target.c_str());
    // Adds one for every folder visited, the topmost included, whether or not it had to be made.
    if (folders)
        ++*folders;
    FIND_FILE_INFO record;
    const intptr_t search = __FindFirstFile((source + "/" + wildcard).c_str(), &record);
    if (search == -1)
        return 0;
    int count = 0;
    do {
        const std::string name = record.cFileName;
        if (name == "." || name == "..")
            continue;
        const std::string from = source + "/" + name;
        const std::string to = target + "/" + name;
        // Depth runs from 0 to 64, and deeper folders are passed over. The limit also ends the
        // descent when the target lies inside the source and each level makes the folder that the
        // next one finds. Every level keeps its own search open until its subfolders are done.
        if (record.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY_M) {
            struct stat st {};
            // Links to folders are not followed: a loop of links would never end.
            if (depth < 64 && lstat(from.c_str(), &st) == 0 && S_ISDIR(st.st_mode))
                count += XCopy(from, wildcard, to, folders, countExisting, depth + 1);
            continue;
        }
        ++count;
        // Source and target are the same name apart from letter case, so there is nothing to copy.
        if (strcasecmp(from.c_str(), to.c_str()) == 0)
            continue;
        if (!countExisting && IsFileNameExist(to.c_str()))
            continue;
        // Called with failIfExists set, so a file already at the target is not overwritten.
        const bool ok = CopyBytes(from, to, true);
        ErrorPrintf("Copying '%s' to '%s' ... %s\r\n", from.c_str(), to.c_str(),
                    ok ? "OK" : "FAIL");
    } while (__FindNextFile(search, &record));
    __FindClose(search);
    return count;
}
} // namespace

int XCopyWin32(const char* source, const char* wildcard, const char* target, int32_t* folders,
               bool countExisting) {
    // folders is added to and not reset, so the caller sets its starting value.
    if (!source || !wildcard || !target || !*source || !*target)
        return 0;
    return XCopy(WithoutTrailingSlash(StripFileUrl(source)), wildcard,
                 WithoutTrailingSlash(StripFileUrl(target)), folders, countExisting, 0);
}

// ---------------------------------------------------------------------------
// File-name parts

char* GetPathFromFileName(char* buffer, const char* path, int32_t size) {
    // Leaves the folder part without its last separator: "/a//b/c.txt" gives "/a/b". The buffer is
    // returned in every case.
    if (!buffer || size <= 0)
        return buffer;
    buffer[0] = 0;
    if (!path)
        return buffer;
    std::snprintf(buffer, static_cast<std::size_t>(size), "%s", path);
    RemoveDoubleBackSlashFromString(buffer);
    char* last = nullptr;
    for (char* p = buffer; *p; ++p) {
        if (*p == '/' || *p == '\\')
            last = p;
    }
    // No separator, or only one at the very start, gives an empty text: "/file" has no folder part
    // here.
    if (!last || last == buffer) {
        buffer[0] = 0;
        return buffer;
    }
    *last = 0;
    return buffer;
}

void RemoveDoubleBackSlashFromString(char* path) {
    if (!path || !path[0])
        return;
    auto sep = [](char c) { return c == '/' || c == '\\'; };
    // A pair at the very start names a network path and stays.
    char* out = path + 1;
    // Works in place, as out never gets ahead of in, and in[-1] still holds the character from the
    // source. "a//b" becomes "a/b", while "//srv//x" keeps its first pair and becomes "//srv/x". A
    // slash next to a backslash also counts as a pair.
    for (const char* in = path + 1; *in; ++in) {
        if (sep(*in) && sep(in[-1]) && in - path > 1)
            continue;
        *out++ = *in;
    }
    *out = 0;
}

namespace {
// Returns a pointer into path itself, which lets callers compute offsets or edit in place. A path
// that ends in a separator gives the empty text at its end.
const char* NamePart(const char* path) {
    const char* name = path;
    for (const char* p = path; *p; ++p) {
        if (*p == '/' || *p == '\\')
            name = p + 1;
    }
    return name;
}
} // namespace

int GetFileNameFull(const char* path, char* buffer, int32_t size) {
    if (!buffer || size <= 0)
        return 1;
    buffer[0] = 0;
    if (path)
        std::snprintf(buffer, static_cast<std::size_t>(size), "%s", NamePart(path));
    return 1;
}

// Cuts at the last dot: "/a/x.tar.gz" gives "x.tar" and returns 5, while ".profile" gives an empty
// name and 0. The buffer is cleared before the path is read, so the two must not be the same
// memory.
int GetFileNameOnly(const char* path, char* buffer, int32_t size) {
    if (!buffer || size <= 0)
        return 0;
    buffer[0] = 0;
    if (!path)
        return 0;
    const char* name = NamePart(path);
    const char* dot = std::strrchr(name, '.');
    std::size_t n = dot ? static_cast<std::size_t>(dot - name) : std::strlen(name);
    // Keeps one byte for the terminator; the returned length is the shortened one.
    n = std::min(n, static_cast<std::size_t>(size - 1));
    std::memcpy(buffer, name, n);
    buffer[n] = 0;
    return static_cast<int>(n);
}

// Returns where the extension starts in path, or the whole length if there is none. "/a/x.jpg"
// stores ".JPG" and returns 4.
int GetFileNameExt_Upper(const char* path, char* buffer) {
    if (buffer)
        buffer[0] = 0;
    if (!path)
        return 0;
    const char* name = NamePart(path);
    const char* dot = std::strrchr(name, '.');
    if (!dot)
        return static_cast<int>(std::strlen(path));
    if (buffer) {
        // At most 127 characters and a terminator are stored, so the buffer needs up to 128 bytes.
        std::size_t n = std::min<std::size_t>(std::strlen(dot), 127);
        for (std::size_t i = 0; i < n; ++i) {
            const char c = dot[i];
            buffer[i] = (c >= 'a' && c <= 'z') ? static_cast<char>(c - 32) : c;
        }
        buffer[n] = 0;
    }
    return static_cast<int>(dot - path);
}

// Edits in place, so path must have room for the new extension and a possible dot. "a.txt" with
// "bak" or ".bak" becomes "a.bak"; a null or empty extension just removes the old one.
int ReplaceFileNameExt(char* path, const char* extension) {
    if (!path)
        return 1;
    // Searching the name part alone keeps a dot in a folder name: "/a.b/c" is not cut at "/a".
    char* name = const_cast<char*>(NamePart(path));
    if (char* dot = std::strrchr(name, '.'))
        *dot = 0;
    if (extension && *extension) {
        if (*extension != '.')
            std::strcat(path, ".");
        std::strcat(path, extension);
    }
    return 1;
}

// Meant for a bare name, because separators are replaced too: "a/b:c?.txt" becomes "a-b-c_.txt".
// Each character is replaced by one other, so the length stays the same.
char* FilterFileName(char* text) {
    if (!text)
        return text;
    for (char* p = text; *p; ++p) {
        // Unsigned, as bytes of UTF-8 characters would be negative in a signed char and pass the
        // test for values below 14.
        const unsigned char c = static_cast<unsigned char>(*p);
        switch (c) {
        case '"':
            *p = '\'';
            break;
        case '*':
        case '<':
        case '>':
        case '?':
            *p = '_';
            break;
        case '/':
        case ':':
        case '\\':
        case '|':
            *p = '-';
            break;
        default:
            if (c < 14)
                *p = '_';
            break;
        }
    }
    return text;
}

// ---------------------------------------------------------------------------
// Small name helpers

char* ReplaceFileNameExt2(char* name, const char* extension) {
    if (!name)
        return name;
    // Unlike ReplaceFileNameExt this adds no dot: "a.txt" with "bak" becomes "abak", so the
    // extension must bring its own. The caller provides the room for it.
    char* part = const_cast<char*>(NamePart(name));
    char* dot = std::strrchr(part, '.');
    // A name whose only dot is its first character (".profile") has no extension.
    if (dot && !(dot == part && std::strchr(part + 1, '.') == nullptr))
        *dot = 0;
    if (extension)
        std::strcat(name, extension);
    return name;
}

bool IsFileNameWithPath(const char* name) {
    return name && std::strpbrk(name, "/\\") != nullptr;
}

uint64_t GetFileSizeFF(const FIND_FILE_INFO* record) {
    if (!record)
        return 0;
    // Widened before the shift, since shifting a 32-bit value by 32 is undefined.
    return (static_cast<uint64_t>(record->nFileSizeHigh) << 32) | record->nFileSizeLow;
}

bool IsSetupExeExist() {
    return false;
}

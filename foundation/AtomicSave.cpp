#include "foundation/AtomicSave.h"

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include <dirent.h>
#include <signal.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "foundation/DebugLog.h"

namespace meridal {

namespace {

std::string FolderOf(const std::string& path) {
    const size_t slash = path.find_last_of('/');
    if (slash == std::string::npos)
        return ".";
    if (slash == 0)
        return "/";
    return path.substr(0, slash);
}

// A short name, so that a target near the longest allowed name still gets a
// temporary file beside it. The writer's process id leads, so that a later
// writer can tell a leftover of a killed save from a save in progress.
std::string TempNameIn(const std::string& folder) {
    static std::atomic<uint32_t> counter{0};
    const auto now = std::chrono::steady_clock::now().time_since_epoch().count();
    const uint32_t mix = static_cast<uint32_t>(now) ^ (counter.fetch_add(1) * 0x9E3779B9u);
    char name[48];
    std::snprintf(name, sizeof name, "/.~%X.%08X.tmp", static_cast<unsigned>(getpid()), mix);
    return folder + name;
}

bool HexRun(const std::string& text, size_t from, size_t to, uint64_t* value) {
    if (to <= from || to - from > 8)
        return false;
    uint64_t v = 0;
    for (size_t i = from; i < to; ++i) {
        const char c = text[i];
        int d;
        if (c >= '0' && c <= '9')
            d = c - '0';
        else if (c >= 'A' && c <= 'F')
            d = c - 'A' + 10;
        else
            return false;
        v = v * 16 + static_cast<uint64_t>(d);
    }
    *value = v;
    return true;
}

bool Fail(const char* path, const char* step, int error) {
    ErrorPrintf("Can't write file %s (%s: %s)\r\n", path, step, std::strerror(error));
    return false;
}

// Puts the new file in place of an old one by swapping the two names, then
// removes the old file; false, with both names as they were, where the swap
// cannot be made (no old file, a folder in its place, a file system without
// it). Replacing a file by a plain rename makes ext4 start the new file's
// writeback inside the rename, a wait the unflushed writer exists to avoid.
bool ExchangeAndRemoveOld(const std::string& temp, const std::string& target) {
    if (renameat2(AT_FDCWD, temp.c_str(), AT_FDCWD, target.c_str(), RENAME_EXCHANGE) != 0)
        return false;
    struct stat old {};
    if (lstat(temp.c_str(), &old) != 0 || S_ISDIR(old.st_mode)) {
        // A rename would have refused a folder: give it its name back.
        renameat2(AT_FDCWD, temp.c_str(), AT_FDCWD, target.c_str(), RENAME_EXCHANGE);
        return false;
    }
    unlink(temp.c_str());
    return true;
}

} // namespace

bool ProcessRuns(pid_t pid) {
    if (pid <= 0)
        return true;
    return kill(pid, 0) == 0 || errno != ESRCH;
}

bool TempFileWriter(const std::string& name, pid_t* writer) {
    // ".~" PID "." 8 hex digits ".tmp"
    if (name.size() < 2 + 1 + 1 + 8 + 4 || name.compare(0, 2, ".~") != 0 ||
        name.compare(name.size() - 4, 4, ".tmp") != 0)
        return false;
    const size_t dot = name.find('.', 2);
    uint64_t pid = 0, mix = 0;
    if (dot == std::string::npos || dot + 1 + 8 != name.size() - 4 ||
        !HexRun(name, 2, dot, &pid) || !HexRun(name, dot + 1, name.size() - 4, &mix) || pid == 0)
        return false;
    *writer = static_cast<pid_t>(pid);
    return true;
}

int RemoveDeadWritersFiles(const std::string& folder,
                           const std::function<bool(const std::string& name, pid_t* writer)>& writerOf) {
    const int dir = open(folder.empty() ? "." : folder.c_str(),
                         O_RDONLY | O_DIRECTORY | O_CLOEXEC | O_NOFOLLOW);
    if (dir < 0)
        return 0;
    DIR* d = fdopendir(dir);
    if (!d) {
        close(dir);
        return 0;
    }
    const uid_t me = getuid();
    std::vector<std::string> dead;
    while (const dirent* e = readdir(d)) {
        const std::string name = e->d_name;
        pid_t writer = 0;
        if (!writerOf(name, &writer) || writer == getpid() || ProcessRuns(writer))
            continue;
        struct stat st {};
        if (fstatat(dir, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(st.st_mode) ||
            st.st_uid != me)
            continue;
        dead.push_back(name);
    }
    int removed = 0;
    for (const std::string& name : dead) {
        if (unlinkat(dir, name.c_str(), 0) == 0) {
            ++removed;
            ErrorPrintf("Removed '%s' in '%s', left by a save that was stopped\r\n", name.c_str(),
                        folder.c_str());
        }
    }
    closedir(d);
    return removed;
}

bool AtomicFileWriter::Fail(const char* step, int error) {
    Abandon();
    return meridal::Fail(target_.c_str(), step, error);
}

void AtomicFileWriter::Abandon() {
    if (fd_ < 0)
        return;
    close(fd_);
    fd_ = -1;
    unlink(temp_.c_str());
}

bool AtomicFileWriter::Open(const char* path, FileDurability durability) {
    Abandon();
    flushed_ = durability == FileDurability::Flushed;
    if (!path || !*path) {
        ErrorPrintf("AtomicFileWriter: no file name\r\n");
        return false;
    }
    target_ = path;
    written_ = flushedTo_ = 0;
    const std::string folder = FolderOf(target_);
    struct stat old {};
    keepMode_ = stat(path, &old) == 0 && S_ISREG(old.st_mode);
    mode_ = keepMode_ ? static_cast<unsigned>(old.st_mode & 07777) : 0;
    RemoveDeadWritersFiles(folder, TempFileWriter);

    int fd = -1;
    for (int attempt = 0; attempt < 100 && fd < 0; ++attempt) {
        temp_ = TempNameIn(folder);
        fd = open(temp_.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0666);
        if (fd < 0 && errno != EEXIST)
            return meridal::Fail(path, "create", errno);
    }
    if (fd < 0)
        return meridal::Fail(path, "create", EEXIST);
    fd_ = fd;
    if (keepMode_ && fchmod(fd_, mode_) != 0)
        return Fail("chmod", errno);
    return true;
}

bool AtomicFileWriter::Write(const void* data, uint64_t size) {
    if (fd_ < 0 || (!data && size))
        return false;
    const auto* p = static_cast<const char*>(data);
    uint64_t left = size;
    while (left > 0) {
        const size_t piece = left > (1u << 30) ? (1u << 30) : static_cast<size_t>(left);
        const ssize_t n = write(fd_, p, piece);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return Fail("write", errno);
        }
        if (n == 0)
            return Fail("write", EIO);
        p += n;
        left -= static_cast<uint64_t>(n);
        written_ += static_cast<uint64_t>(n);
    }
    // A long file goes to the disk while the rest is still being made, so
    // that Commit waits for the last stretch only. Commit's flush is the one
    // that counts; a refusal here changes nothing.
    constexpr uint64_t kStretch = uint64_t{8} << 20;
    if (flushed_ && written_ - flushedTo_ >= kStretch) {
        sync_file_range(fd_, static_cast<off_t>(flushedTo_),
                        static_cast<off_t>(written_ - flushedTo_), SYNC_FILE_RANGE_WRITE);
        flushedTo_ = written_;
    }
    return true;
}

bool AtomicFileWriter::Commit() {
    if (fd_ < 0)
        return false;
    if (flushed_ && fsync(fd_) != 0)
        return Fail("flush", errno);
    const int closed = close(fd_);
    fd_ = -1;
    if (closed != 0) {
        const int error = errno;
        unlink(temp_.c_str());
        return meridal::Fail(target_.c_str(), "close", error);
    }
    if (!flushed_ && keepMode_ && ExchangeAndRemoveOld(temp_, target_))
        return true;
    if (rename(temp_.c_str(), target_.c_str()) != 0) {
        const int error = errno;
        unlink(temp_.c_str());
        return meridal::Fail(target_.c_str(), "rename", error);
    }
    if (!flushed_)
        return true;
    // The rename itself reaches the disk only with its folder.
    const int dir = open(FolderOf(target_).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir >= 0) {
        fsync(dir);
        close(dir);
    }
    return true;
}

bool SaveBytesAtomically(const char* path, const void* data, uint64_t size) {
    if (!path || !*path || (!data && size)) {
        ErrorPrintf("SaveBytesAtomically: no file name or no data\r\n");
        return false;
    }
    AtomicFileWriter file;
    return file.Open(path) && file.Write(data, size) && file.Commit();
}

} // namespace meridal

#include "foundation/AtomicSave.h"

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>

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
// temporary file beside it.
std::string TempNameIn(const std::string& folder) {
    static std::atomic<uint32_t> counter{0};
    const auto now = std::chrono::steady_clock::now().time_since_epoch().count();
    const uint32_t mix = static_cast<uint32_t>(now) ^ (static_cast<uint32_t>(getpid()) << 16) ^
                         (counter.fetch_add(1) * 0x9E3779B9u);
    char name[32];
    std::snprintf(name, sizeof name, "/.~%08X.tmp", mix);
    return folder + name;
}

bool Fail(const char* path, const char* step, int error) {
    ErrorPrintf("Can't write file %s (%s: %s)\r\n", path, step, std::strerror(error));
    return false;
}

} // namespace

bool SaveBytesAtomically(const char* path, const void* data, uint64_t size) {
    if (!path || !*path || (!data && size)) {
        ErrorPrintf("SaveBytesAtomically: no file name or no data\r\n");
        return false;
    }
    const std::string target = path;
    const std::string folder = FolderOf(target);
    struct stat old {};
    const bool keepMode = stat(path, &old) == 0 && S_ISREG(old.st_mode);

    std::string temp;
    int fd = -1;
    for (int attempt = 0; attempt < 100 && fd < 0; ++attempt) {
        temp = TempNameIn(folder);
        fd = open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0666);
        if (fd < 0 && errno != EEXIST)
            return Fail(path, "create", errno);
    }
    if (fd < 0)
        return Fail(path, "create", EEXIST);

    auto abandon = [&](const char* step, int error) {
        if (fd >= 0)
            close(fd);
        unlink(temp.c_str());
        return Fail(path, step, error);
    };
    if (keepMode && fchmod(fd, old.st_mode & 07777) != 0)
        return abandon("chmod", errno);
    const auto* p = static_cast<const char*>(data);
    uint64_t left = size;
    while (left > 0) {
        const size_t piece = left > (1u << 30) ? (1u << 30) : static_cast<size_t>(left);
        const ssize_t n = write(fd, p, piece);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return abandon("write", errno);
        }
        if (n == 0)
            return abandon("write", EIO);
        p += n;
        left -= static_cast<uint64_t>(n);
    }
    if (fsync(fd) != 0)
        return abandon("flush", errno);
    const int closed = close(fd);
    fd = -1;
    if (closed != 0)
        return abandon("close", errno);
    if (rename(temp.c_str(), path) != 0)
        return abandon("rename", errno);
    // The rename itself reaches the disk only with its folder.
    const int dir = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir >= 0) {
        fsync(dir);
        close(dir);
    }
    return true;
}

} // namespace meridal

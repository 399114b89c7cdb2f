#include <cstdio>

#include <sys/mman.h>
#include <unistd.h>

#include "fuzz/FuzzTargets.h"

namespace meridal::fuzz {

MemoryFile::MemoryFile(const uint8_t* data, size_t size) {
    fd_ = memfd_create("meridal-fuzz", MFD_CLOEXEC);
    if (fd_ < 0)
        return;
    size_t done = 0;
    while (done < size) {
        const ssize_t n = write(fd_, data + done, size - done);
        if (n <= 0) {
            close(fd_);
            fd_ = -1;
            return;
        }
        done += static_cast<size_t>(n);
    }
    path_ = "/proc/self/fd/" + std::to_string(fd_);
}

MemoryFile::~MemoryFile() {
    if (fd_ >= 0)
        close(fd_);
}

} // namespace meridal::fuzz

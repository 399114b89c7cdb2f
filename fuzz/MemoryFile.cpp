/*
 * Turns a fuzz input into something that can be opened by path. The bytes are copied into an
 * anonymous in-memory file, whose path works while the object keeps its descriptor open. Output
 * that needs a real folder gets one per tag, created on first request and shared by later calls.
 */
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <utility>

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
        // A short write just moves done forward; on failure fd_ becomes -1, so the destructor does
        // not close the descriptor twice.
        if (n <= 0) {
            close(fd_);
            fd_ = -1;
            return;
        }
        done += static_cast<size_t>(n);
    }
    // Opening this path starts at offset 0, although the writes left fd_ at the end.
    path_ = "/proc/self/fd/" + std::to_string(fd_);
}

MemoryFile::~MemoryFile() {
    if (fd_ >= 0)
        close(fd_);
}

namespace {
// Removes its folder when the process's statics are destroyed (a normal exit
// of the fuzzer or of the test program).
class OwnedFolder {
public:
    explicit OwnedFolder(std::string path) : path_(std::move(path)) {}
    ~OwnedFolder() {
        std::error_code ec;
        std::filesystem::remove_all(path_, ec);
    }
    OwnedFolder(const OwnedFolder&) = delete;
    OwnedFolder& operator=(const OwnedFolder&) = delete;
    const std::string& Path() const { return path_; }

private:
    std::string path_;
};
} // namespace

const std::string& ScratchFolder(const std::string& tag) {
    static std::map<std::string, std::unique_ptr<OwnedFolder>> folders;
    static const std::string none;
    // A failed creation leaves the slot null, so the next call with this tag tries again.
    auto& slot = folders[tag];
    if (!slot) {
        std::error_code ec;
        std::string pattern =
            (std::filesystem::temp_directory_path(ec) / ("meridal-fuzz-" + tag + "-XXXXXX"))
                .string();
        if (ec || !mkdtemp(pattern.data()))
            return none;
        slot = std::make_unique<OwnedFolder>(pattern);
    }
    return slot->Path();
}

} // namespace meridal::fuzz

#pragma once
// Whole-file writes that never leave a half-written file: the bytes go to a
// new file in the target's folder, are flushed to the disk and the new file is
// renamed over the target. On any failure the old file stays as it was and the
// new one is removed; the log names the file and the reason.
//
// Thread safety: any thread; two writers of one path leave one whole file.

#include <cstdint>
#include <functional>
#include <string>

#include <sys/types.h>

namespace meridal {

// Whether the process of that id still runs (or runs under another user);
// false only when it surely does not.
bool ProcessRuns(pid_t pid);

// Removes the temporary files that writers killed between writing and
// renaming left in folder: regular files of this user whose name writerOf
// accepts (it returns the id of the process that wrote the file) and whose
// writer no longer runs. Any other file, a link or a folder stays. Returns
// the number removed.
int RemoveDeadWritersFiles(const std::string& folder,
                           const std::function<bool(const std::string& name, pid_t* writer)>& writerOf);

// The writer id in a temporary name ".~PID.XXXXXXXX.tmp" (hexadecimal),
// the form SaveBytesAtomically and the project writer give their files.
bool TempFileWriter(const std::string& name, pid_t* writer);

// Writes size bytes to path. An existing regular file keeps its permission
// bits; a new one gets 0666 less the umask, as an ordinary create would.
bool SaveBytesAtomically(const char* path, const void* data, uint64_t size);

// Whether Commit waits until the new file is on the disk.
enum class FileDurability {
    // Flushed before the rename and the folder after it: a crash leaves the
    // old file or the new one, whole. Documents the user keeps need this.
    Flushed,
    // Renamed whole but left to the system's writeback: readers of the
    // running system still see the old file or the new one, whole, but a
    // crash may leave the new one short or empty. Only for a file made again
    // from its source and handed to a reader in the same run (a conversion's
    // output in a folder of its own), whose flush would cost more than the
    // making: a disk takes longer to take tens of megabytes than the
    // conversion takes to make them.
    Unflushed,
};

// The same whole-file write in pieces, for output made while it is written
// and too large to hold whole. Write appends to the new file; Commit flushes
// it (as Open was told) and renames it over the target. Destroyed or
// abandoned before Commit, the new file is removed and the target stays as
// it was.
class AtomicFileWriter {
public:
    AtomicFileWriter() = default;
    ~AtomicFileWriter() { Abandon(); }
    AtomicFileWriter(const AtomicFileWriter&) = delete;
    AtomicFileWriter& operator=(const AtomicFileWriter&) = delete;

    bool Open(const char* path, FileDurability durability = FileDurability::Flushed);
    bool IsOpen() const { return fd_ >= 0; }
    bool Write(const void* data, uint64_t size);
    bool Commit();
    void Abandon();

private:
    bool Fail(const char* step, int error);

    std::string target_;
    std::string temp_;
    int fd_ = -1;
    bool keepMode_ = false;
    bool flushed_ = true;
    unsigned mode_ = 0;
    uint64_t written_ = 0;
    uint64_t flushedTo_ = 0;
};

} // namespace meridal

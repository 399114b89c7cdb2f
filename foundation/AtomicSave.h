#pragma once
// Whole-file writes that never leave a half-written file: the bytes go to a
// new file in the target's folder, are flushed to the disk and the new file is
// renamed over the target. On any failure the old file stays as it was and the
// new one is removed; the log names the file and the reason.
//
// Thread safety: any thread; two writers of one path leave one whole file.

#include <cstdint>

namespace meridal {

// Writes size bytes to path. An existing regular file keeps its permission
// bits; a new one gets 0666 less the umask, as an ordinary create would.
bool SaveBytesAtomically(const char* path, const void* data, uint64_t size);

} // namespace meridal

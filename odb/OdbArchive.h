#pragma once
// Unpacking of ODB++ job archives: zip files and tar files, plain or gzip
// compressed. The archive is outside input, so every entry name is checked
// before anything is made: no absolute path, no drive, no ".." component, so
// nothing lands outside the output folder; no links are made; set-id and
// sticky bits are dropped; the entry count and the bytes written are capped,
// the bytes also by the archive's size (UnpackLimits::maxRatio).
// A failure (no archive of either kind, a truncated or corrupt archive, a cap
// hit) is logged and removes what the unpacking made.
//
// Threads: any thread; one call touches only its own output folder.

#include <cstdint>
#include <string>

namespace meridal::odb {

struct UnpackLimits {
    uint64_t maxEntries = 100000;
    uint64_t maxBytes = uint64_t{2} << 30; // 2 GiB of unpacked data
    // Unpacked data may be at most maxRatio times the archive's own size
    // (but always ratioFloor bytes): real jobs pack 3 to 20 times, while a
    // megabyte of deflated repetition can claim a gigabyte.
    uint64_t maxRatio = 100;
    uint64_t ratioFloor = uint64_t{16} << 20;
};

struct UnpackReport {
    int64_t entries = 0; // files and folders made
    int64_t skipped = 0; // entries refused (names, links, other types)
    uint64_t bytes = 0;  // file bytes written
    std::string error;   // why the unpacking failed; empty on success
};

// The entry name as a path below the output folder ('\' taken as '/', "./"
// parts dropped); empty when the name is absolute, starts with a drive,
// holds a ".." component or names nothing.
std::string SafeEntryPath(const std::string& name);

} // namespace meridal::odb

// True when the name's extension (from its last '.', after the last '/', '\'
// or ':') is a case-blind prefix of ext: ".zip", ".ZIP", ".zi" match ".Zip".
bool IsEqualFileNameExt(const char* name, const char* ext);

// Unpacks a zip, tar or tar.gz archive into outFolder (made when missing).
// The first bytes choose the unpacker (a zip's "PK\3\4", gzip's 1F 8B, tar's
// "ustar"); other data is tried by name, zip first for a ".zip" name. An
// archive given without its ".tar", ".tar.gz", ".taz" or ".tgz" suffix is
// still found. True when the archive was unpacked whole.
bool UnZipUnTGZ(const char* archive, const char* outFolder);
bool UnZipUnTGZ(const char* archive, const char* outFolder, meridal::odb::UnpackReport* report,
                const meridal::odb::UnpackLimits& limits = {});

/*
 * Unpacks a zip or tar archive, the latter plain or gzip-compressed, into an output folder under
 * limits on entries and bytes. The last function finds the archive on disk, guesses its format
 * from its first bytes and tries one reader, then the other if the first does not recognise the
 * data. Both readers turn entry names into relative paths with SafeEntryPath and do their folder
 * and file work through one Extractor, which holds the limits, the report and the list of what was
 * made. Modes and times are applied only after a complete success; a failure removes recorded
 * output instead.
 */
#include "odb/OdbArchive.h"

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <set>
#include <system_error>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <minizip/unzip.h>
#include <zlib.h>

#include "foundation/DebugLog.h"

namespace fs = std::filesystem;

namespace meridal::odb {

// Rebuilds the name from its parts, so "a\.\b//c" becomes "a/b/c". An empty result means the entry
// must not be extracted, and callers test for it. A name with no real part, such as "./", comes
// back empty too.
std::string SafeEntryPath(const std::string& name) {
    std::string n = name;
    for (char& c : n)
        if (c == '\\')
            c = '/';
    if (n.empty() || n[0] == '/')
        return {};
    // A drive prefix such as "c:x" is refused even without a slash after it.
    if (n.size() >= 2 && n[1] == ':')
        return {};
    std::string out;
    size_t at = 0;
    while (at <= n.size()) {
        size_t end = n.find('/', at);
        if (end == std::string::npos)
            end = n.size();
        const std::string part = n.substr(at, end - at);
        at = end + 1;
        if (part.empty() || part == ".")
            continue;
        // A ".." refuses the whole name instead of being resolved, so "a/../b" is not turned into
        // "b". A zero byte is refused because system calls would end the path there and use a
        // different name from the one checked.
        if (part == ".." || part.find('\0') != std::string::npos)
            return {};
        if (!out.empty())
            out += '/';
        out += part;
    }
    return out;
}

namespace {

// NotMine lets the caller try the other format, so a reader may return it only before it has made
// or counted anything. After that point a problem must be Failed, which triggers the removal.
enum class Outcome { NotMine, Ok, Failed };

// What one unpacking made, so that a failure can take it back and a success
// can give entries their modes and times once their contents are complete.
class Extractor {
  public:
    Extractor(const std::string& out, const UnpackLimits& limits, UnpackReport& report)
        : out_(out), limits_(limits), report_(report), cap_(limits.maxBytes) {
        // The umask can only be read by setting it, so it is set to 0 and put back at once. Finish
        // needs the value because fchmodat, unlike open and mkdir, does not apply it.
        const mode_t m = ::umask(0);
        ::umask(m);
        umask_ = m;
    }

    // Called by a reader once it has recognised the format, so a file of the other format creates
    // no folder.
    bool Begin() {
        std::error_code ec;
        // Must be asked before create_directories, after which the folder would always exist.
        // RemoveMade uses the answer to choose between removing the whole folder and only the
        // names recorded in it.
        madeOut_ = !fs::exists(out_, ec);
        if (fs::is_symlink(out_, ec))
            return Fail("the output folder is a link");
        fs::create_directories(out_, ec);
        if (ec || !fs::is_directory(out_, ec))
            return Fail("the output folder cannot be made");
        return true;
    }

    // Counts every header the readers see, including skipped entries and the tar records that only
    // carry a long name.
    bool CountEntry() { return EntriesAllowed(static_cast<uint64_t>(++headers_)); }
    bool EntriesAllowed(uint64_t n) {
        if (n > limits_.maxEntries)
            return Fail("more than " + std::to_string(limits_.maxEntries) + " entries");
        return true;
    }

    // The bytes this archive may unpack to: the absolute cap, lowered to
    // maxRatio times the archive's size.
    void SetPackedSize(uint64_t packed) {
        packed_ = packed;
        // The division tests for overflow before the product is formed. ratioFloor keeps tiny
        // archives usable: with maxRatio 100, ratioFloor 1000000 and a larger maxBytes, a
        // 2000-byte archive gives 200000, which is raised to a cap of 1000000.
        const uint64_t byRatio = packed > UINT64_MAX / std::max<uint64_t>(limits_.maxRatio, 1)
                                     ? UINT64_MAX
                                     : std::max(limits_.ratioFloor, packed * limits_.maxRatio);
        // Remembers which limit decided the cap, so that TooMuch can name the right one.
        ratioBound_ = byRatio < limits_.maxBytes;
        cap_ = std::min(byRatio, limits_.maxBytes);
    }

    // Adds to the total of the whole archive, not of one entry. A total equal to the cap is still
    // allowed.
    bool CountBytes(uint64_t n) {
        report_.bytes += n;
        if (report_.bytes > cap_)
            return TooMuch();
        return true;
    }
    // Tests an entry's declared size against what is left of the cap, before its file is created.
    bool WouldExceed(uint64_t n) const { return report_.bytes + n > cap_; }
    bool TooMuch() {
        if (ratioBound_)
            return Fail("it unpacks to more than " + std::to_string(limits_.maxRatio) +
                        " times its own size of " + std::to_string(packed_) + " bytes (more than " +
                        std::to_string(cap_) + " bytes)");
        return Fail("it unpacks to more than " + std::to_string(cap_) + " bytes");
    }

    // A skipped entry does not fail the archive; it is counted and logged, and the reader moves on
    // to the next one.
    void Skip(const std::string& name, const char* why) {
        ++report_.skipped;
        ErrorPrintf("ODB++ archive: entry '%s' skipped: %s\r\n", name.c_str(), why);
    }

    // Makes the folders of rel (all of it when whole, else up to its last
    // part); an existing part that is a link or no folder refuses the entry.
    bool MakeDirs(const std::string& rel, bool whole, int64_t mtime, uint32_t mode) {
        // Walks down one part at a time. For "a/b/c" without whole it makes a and a/b and returns
        // on reaching c; with whole it makes c as well.
        fs::path at = out_;
        size_t pos = 0;
        while (true) {
            const size_t end = rel.find('/', pos);
            if (end == std::string::npos && !whole)
                return true;
            const std::string part = rel.substr(pos, end == std::string::npos ? std::string::npos : end - pos);
            at /= part;
            struct stat st {};
            // lstat does not follow links, so a link to a folder fails the S_ISDIR test. Using
            // stat here would let an entry be written through a link to a place outside the output
            // folder.
            if (::lstat(at.c_str(), &st) == 0) {
                if (!S_ISDIR(st.st_mode))
                    return false;
            } else {
                // New folders stay private to the owner, yet writable, while files go into them.
                // Their final mode is set in Finish; a read-only folder set now would refuse its
                // own files.
                if (::mkdir(at.c_str(), 0700) != 0)
                    return false;
                // Only a top-level folder made here is recorded, so a folder that was there before
                // is not removed after a failure.
                if (pos == 0)
                    tops_.insert(part);
                ++report_.entries;
                // Parents that the archive has only implied get 0755 and keep their time, which is
                // what -1 means. The last part of a folder entry is left to the push below, with
                // the mode and time from the archive.
                if (end != std::string::npos || !whole)
                    restore_.push_back({at.string(), 0755, -1, true});
            }
            if (end == std::string::npos) {
                restore_.push_back({at.string(), mode, mtime, true});
                return true;
            }
            pos = end + 1;
        }
    }

    // Returns -1 when the entry cannot be created, and the readers then skip it. The caller owns
    // the descriptor and must follow up with FileDone or Drop.
    int OpenFile(const std::string& rel) {
        if (!MakeDirs(rel, false, -1, 0755))
            return -1;
        const fs::path p = out_ / rel;
        if (rel.find('/') == std::string::npos)
            tops_.insert(rel);
        // O_NOFOLLOW guards only the last part of the path; the parents were checked by MakeDirs
        // just before. With O_TRUNC a later entry of the same name replaces the contents of the
        // earlier one.
        return ::open(p.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0600);
    }

    // To be called after the file was closed without error, since it counts the entry as unpacked
    // and queues its mode and time.
    void FileDone(const std::string& rel, uint32_t mode, int64_t mtime) {
        ++report_.entries;
        restore_.push_back({(out_ / rel).string(), mode, mtime, false});
    }

    void Drop(const std::string& rel) { ::unlink((out_ / rel).c_str()); }

    // Modes and times, the most recent entry first, so that a folder's time
    // is set after its files were written.
    void Finish() {
        for (auto it = restore_.rbegin(); it != restore_.rend(); ++it) {
            // Keeps the permission bits alone, so set-user-ID and similar bits from the archive
            // are dropped. With a umask of 022, a stored 04775 becomes 0755.
            mode_t m = static_cast<mode_t>(it->mode & 0777 & ~umask_);
            if (it->dir)
                m |= 0700; // the temporary folder must stay removable
            ::fchmodat(AT_FDCWD, it->path.c_str(), m, 0);
            if (it->mtime >= 0) {
                struct timespec ts[2];
                ts[0].tv_sec = 0;
                // Leaves the access time as it is; only the modification time comes from the
                // archive.
                ts[0].tv_nsec = UTIME_OMIT;
                ts[1].tv_sec = static_cast<time_t>(it->mtime);
                ts[1].tv_nsec = 0;
                ::utimensat(AT_FDCWD, it->path.c_str(), ts, AT_SYMLINK_NOFOLLOW);
            }
        }
        restore_.clear();
    }

    // Does nothing if Begin never ran, because madeOut_ is then false and tops_ is empty. In a
    // folder that existed before, only the recorded top-level names are removed.
    void RemoveMade() {
        std::error_code ec;
        if (madeOut_) {
            fs::remove_all(out_, ec);
        } else {
            for (const std::string& t : tops_)
                fs::remove_all(out_ / t, ec);
        }
        restore_.clear();
        tops_.clear();
    }

    // Keeps the first reason, which is nearest to the cause, when callers add a more general one
    // later. It returns false so that a check can report and fail in one statement.
    bool Fail(const std::string& why) {
        if (report_.error.empty())
            report_.error = why;
        return false;
    }

    const UnpackLimits& limits() const { return limits_; }

  private:
    struct Restore {
        std::string path;
        uint32_t mode;
        int64_t mtime;
        bool dir;
    };
    fs::path out_;
    UnpackLimits limits_;
    // Belongs to the caller and is shared by the extractors of both attempts, so it must outlive
    // them.
    UnpackReport& report_;
    mode_t umask_ = 022;
    bool madeOut_ = false;
    int64_t headers_ = 0;
    uint64_t packed_ = 0;
    uint64_t cap_ = UINT64_MAX;
    bool ratioBound_ = false;
    // First path parts created in the output folder, for RemoveMade.
    std::set<std::string> tops_;
    std::vector<Restore> restore_;
};

// write may take fewer bytes than asked, so the rest is offered again. A result of 0 counts as
// failure, since repeating it might never end.
bool WriteAll(int fd, const char* p, size_t n) {
    while (n > 0) {
        const ssize_t w = ::write(fd, p, n);
        if (w < 0 && errno == EINTR)
            continue;
        if (w <= 0)
            return false;
        p += w;
        n -= static_cast<size_t>(w);
    }
    return true;
}

// ---------------------------------------------------------------- tar

// Octal digits, blanks skipped, ended by a zero byte or the field's end.
bool Octal(const char* field, int length, uint64_t& value) {
    value = 0;
    bool any = false;
    for (int i = 0; i < length && field[i]; ++i) {
        const char c = field[i];
        if (c == ' ')
            continue;
        if (c < '0' || c > '7')
            return false;
        // Checked before the multiplication by 8, which would otherwise lose the top bits. A
        // 12-digit tar field stays below 8^12, or 64 GiB, so rounding such a size up to whole
        // blocks cannot overflow.
        if (value > (UINT64_MAX >> 3))
            return false;
        value = value * 8 + static_cast<uint64_t>(c - '0');
        any = true;
    }
    return any || length > 0;
}

// The checksum is the sum of all 512 header bytes with its own eight bytes taken as blanks. A
// block of zeros thus sums to 8 * 32 = 256 but stores 0, and is refused.
bool ValidHeader(const unsigned char* b) {
    uint64_t stored = 0, mode = 0, size = 0, mtime = 0;
    if (!Octal(reinterpret_cast<const char*>(b) + 148, 8, stored) ||
        !Octal(reinterpret_cast<const char*>(b) + 100, 8, mode) ||
        !Octal(reinterpret_cast<const char*>(b) + 124, 12, size) ||
        !Octal(reinterpret_cast<const char*>(b) + 136, 12, mtime))
        return false;
    uint64_t sum = 0;
    // Some old tar programs summed the bytes as signed values, so either sum is accepted. The two
    // differ only when a byte is above 127.
    int64_t signedSum = 0;
    for (int i = 0; i < 512; ++i) {
        const bool chk = i >= 148 && i < 156;
        sum += chk ? ' ' : b[i];
        signedSum += chk ? ' ' : static_cast<signed char>(b[i]);
    }
    return stored == sum || static_cast<int64_t>(stored) == signedSum;
}

// count bytes, or fewer at the end of the data; -1 on a read error.
int ReadExact(gzFile gz, void* buffer, int count) {
    int got = 0;
    while (got < count) {
        const int n = gzread(gz, static_cast<char*>(buffer) + got, static_cast<unsigned>(count - got));
        if (n < 0)
            return -1;
        if (n == 0)
            break;
        got += n;
    }
    return got;
}
int ReadBlock(gzFile gz, unsigned char* block) { return ReadExact(gz, block, 512); }

// gzread can return 0 both at a proper end and after a broken stream; the error state kept by zlib
// tells them apart.
bool StreamError(gzFile gz) {
    int err = Z_OK;
    gzerror(gz, &err);
    return err != Z_OK && err != Z_STREAM_END;
}

// A tar text field that fills its whole width has no zero at its end, so the search for one is
// bounded by the field's length.
std::string FieldText(const unsigned char* b, int offset, int length) {
    const char* p = reinterpret_cast<const char*>(b) + offset;
    return std::string(p, strnlen(p, static_cast<size_t>(length)));
}

// gzopen passes uncompressed data through unchanged, so plain and compressed tars take the same
// path. Until the first valid header every problem is NotMine; from then on it is Failed.
Outcome Untar(const std::string& path, Extractor& x) {
    gzFile gz = gzopen(path.c_str(), "rb");
    if (!gz)
        return Outcome::NotMine;
    struct Closer {
        gzFile g;
        ~Closer() { gzclose(g); }
    } closer{gz};
    unsigned char block[512];
    std::vector<char> chunk(1 << 16);
    bool sawHeader = false;
    std::string pendingName;
    const auto truncated = [&] {
        x.Fail(StreamError(gz) ? "the compressed data is corrupt" : "the archive ends early");
        return Outcome::Failed;
    };
    // Skips the data blocks of an entry that is not extracted.
    const auto skipData = [&](uint64_t size) {
        // Data fills whole blocks: 1000 bytes take (1000 + 511) / 512 = 2 blocks, and a size of 0
        // takes none. Without this the next read would take file data for a header.
        for (uint64_t left = (size + 511) / 512; left > 0; --left)
            if (ReadBlock(gz, block) != 512)
                return false;
        return true;
    };
    while (true) {
        const int n = ReadBlock(gz, block);
        if (n < 0 || (n == 0 && StreamError(gz)))
            return sawHeader ? truncated() : Outcome::NotMine;
        if (n == 0)
            break; // the end blocks are missing, but every entry was whole
        if (n < 512)
            return sawHeader ? truncated() : Outcome::NotMine;
        // A first byte of zero means an empty name, as in the zero blocks that end a tar. As the
        // very first block it does not identify a tar at all.
        if (block[0] == 0) {
            if (!sawHeader)
                return Outcome::NotMine;
            break;
        }
        if (!ValidHeader(block)) {
            if (!sawHeader)
                return Outcome::NotMine;
            x.Fail("a damaged tar header");
            return Outcome::Failed;
        }
        // The output folder is made at the first valid header and not again.
        if (!sawHeader && !x.Begin())
            return Outcome::Failed;
        sawHeader = true;
        if (!x.CountEntry())
            return Outcome::Failed;
        uint64_t mode = 0, size = 0, mtime = 0;
        Octal(reinterpret_cast<char*>(block) + 100, 8, mode);
        Octal(reinterpret_cast<char*>(block) + 124, 12, size);
        Octal(reinterpret_cast<char*>(block) + 136, 12, mtime);
        const char type = static_cast<char>(block[156]);
        std::string name;
        // A long name applies to the next header only, so it is cleared on use and replaces both
        // the name and prefix fields.
        if (!pendingName.empty()) {
            name = pendingName;
            pendingName.clear();
        } else {
            name = FieldText(block, 0, 100);
            // POSIX ustar keeps the leading part of a long path in the prefix.
            if (std::memcmp(block + 257, "ustar", 5) == 0) {
                const std::string prefix = FieldText(block, 345, 155);
                if (!prefix.empty())
                    name = prefix + "/" + name;
            }
        }
        // These records hold a name too long for the header as their data. It is kept for the next
        // header; if two such records follow each other, the later one wins.
        if (type == 'K' || type == 'L') {
            if (size == 0 || size > 4096) {
                x.Fail("a long name of " + std::to_string(size) + " bytes");
                return Outcome::Failed;
            }
            std::string longName;
            for (uint64_t left = size; left > 0;) {
                if (ReadBlock(gz, block) != 512)
                    return truncated();
                // The last block is padded, so a name of 600 bytes takes 512 from the first block
                // and 88 from the second.
                const size_t take = static_cast<size_t>(std::min<uint64_t>(left, 512));
                longName.append(reinterpret_cast<char*>(block), take);
                left -= take;
            }
            // The stored name normally ends in a zero byte, which SafeEntryPath would refuse, so
            // the text is cut there.
            pendingName = longName.substr(0, strnlen(longName.c_str(), longName.size()));
            if (pendingName.empty()) {
                x.Fail("an empty long name");
                return Outcome::Failed;
            }
            continue;
        }
        const std::string rel = SafeEntryPath(name);
        // Old tars mark folders only by the name's trailing '/'.
        const bool oldFolder = (type == '0' || type == 0) && !name.empty() && name.back() == '/';
        if (type == '5' || oldFolder) {
            if (rel.empty() || !x.MakeDirs(rel, true, static_cast<int64_t>(mtime), static_cast<uint32_t>(mode)))
                x.Skip(name, rel.empty() ? "a name outside the folder" : "the folder cannot be made");
            if (!skipData(size))
                return truncated();
            continue;
        }
        // Links, devices and extended header records end here. Their data must still be read past
        // to reach the next header.
        if (type != '0' && type != 0) {
            x.Skip(name, "not a file or folder");
            if (!skipData(size))
                return truncated();
            continue;
        }
        if (x.WouldExceed(size)) {
            x.TooMuch();
            return Outcome::Failed;
        }
        int fd = rel.empty() ? -1 : x.OpenFile(rel);
        if (fd < 0)
            x.Skip(name, rel.empty() ? "a name outside the folder" : "the file cannot be made");
        // The data in whole blocks, read in large pieces.
        uint64_t padded = (size + 511) / 512 * 512;
        // left counts file bytes and padded the bytes in the stream. A file of 1000 bytes reads
        // 1024 and writes 1000. When the file could not be created or written, the loop goes on
        // reading so that the stream stops at the next header.
        for (uint64_t left = size; padded > 0;) {
            const int want = static_cast<int>(std::min<uint64_t>(padded, chunk.size()));
            if (ReadExact(gz, chunk.data(), want) != want) {
                if (fd >= 0) {
                    ::close(fd);
                    x.Drop(rel);
                }
                return truncated();
            }
            padded -= static_cast<uint64_t>(want);
            const size_t take = static_cast<size_t>(std::min<uint64_t>(left, static_cast<uint64_t>(want)));
            left -= take;
            if (fd < 0 || take == 0)
                continue;
            if (!WriteAll(fd, chunk.data(), take)) {
                ::close(fd);
                x.Drop(rel);
                fd = -1;
                x.Skip(name, "the file cannot be written");
                continue;
            }
            if (!x.CountBytes(take)) {
                ::close(fd);
                return Outcome::Failed;
            }
        }
        if (fd >= 0) {
            // close can report a delayed write error, so the file counts as unpacked only after it
            // succeeds.
            if (::close(fd) != 0) {
                x.Drop(rel);
                x.Skip(name, "the file cannot be written");
            } else {
                x.FileDone(rel, static_cast<uint32_t>(mode), static_cast<int64_t>(mtime));
            }
        }
    }
    return sawHeader ? Outcome::Ok : Outcome::NotMine;
}

// ---------------------------------------------------------------- zip

int64_t ZipTime(const tm_unz& d) {
    std::tm t{};
    t.tm_sec = static_cast<int>(d.tm_sec);
    t.tm_min = static_cast<int>(d.tm_min);
    t.tm_hour = static_cast<int>(d.tm_hour);
    t.tm_mday = static_cast<int>(d.tm_mday);
    t.tm_mon = static_cast<int>(d.tm_mon);
    t.tm_year = static_cast<int>(d.tm_year) - 1900;
    // Lets mktime decide whether daylight saving time applied on that date.
    t.tm_isdst = -1;
    const time_t v = std::mktime(&t);
    return v < 0 ? -1 : static_cast<int64_t>(v);
}

Outcome Unzip(const std::string& path, Extractor& x) {
    unzFile z = unzOpen64(path.c_str());
    if (!z)
        return Outcome::NotMine;
    struct Closer {
        unzFile z;
        ~Closer() { unzClose(z); }
    } closer{z};
    // The directory is counted before anything is unpacked: an archive of
    // too many entries is refused at once, not after its allowed number of
    // entries were written out (which took a quarter of a minute).
    uint64_t listed = 0;
    for (int c = unzGoToFirstFile(z); c == UNZ_OK; c = unzGoToNextFile(z))
        if (!x.EntriesAllowed(++listed))
            return Outcome::Failed;
    if (!x.Begin())
        return Outcome::Failed;
    // The counting loop left the position at the end of the directory, so it must return to the
    // first entry.
    int r = unzGoToFirstFile(z);
    if (r == UNZ_END_OF_LIST_OF_FILE)
        return Outcome::Ok;
    std::vector<char> buffer(1 << 16);
    while (r == UNZ_OK) {
        unz_file_info64 info{};
        // The zeroed extra byte ends the name even when it fills the whole size passed to minizip.
        char name[4097] = {};
        if (unzGetCurrentFileInfo64(z, &info, name, sizeof name - 1, nullptr, 0, nullptr, 0) != UNZ_OK) {
            x.Fail("a damaged zip directory");
            return Outcome::Failed;
        }
        if (!x.CountEntry())
            return Outcome::Failed;
        std::string entry = name;
        for (char& c : entry)
            if (c == '\\')
                c = '/';
        const bool dir = !entry.empty() && entry.back() == '/';
        // The high byte of the version tells which system made the entry; 3 is Unix, where the
        // upper 16 bits of the external attributes hold the file mode. For other systems, or
        // without permission bits, 0755 or 0644 is used.
        const bool unixHost = (info.version >> 8) == 3;
        const uint32_t unixMode = unixHost ? static_cast<uint32_t>(info.external_fa >> 16) : 0;
        const uint32_t mode = (unixMode & 0777) ? (unixMode & 0777) : (dir ? 0755 : 0644);
        const std::string rel = SafeEntryPath(entry);
        const int64_t mtime = ZipTime(info.tmu_date);
        // The checks run before the entry is opened, so links, encrypted entries and refused names
        // are never read. Zip entries are found through the directory, so nothing has to be read
        // past as in a tar.
        if ((unixMode & S_IFMT) == S_IFLNK) {
            x.Skip(entry, "a link");
        } else if (info.flag & 1) {
            x.Skip(entry, "encrypted");
        } else if (rel.empty()) {
            x.Skip(entry, "a name outside the folder");
        } else if (dir) {
            if (!x.MakeDirs(rel, true, mtime, mode))
                x.Skip(entry, "the folder cannot be made");
        } else {
            if (x.WouldExceed(info.uncompressed_size)) {
                x.TooMuch();
                return Outcome::Failed;
            }
            int fd = -1;
            if (unzOpenCurrentFile(z) != UNZ_OK) {
                x.Fail("entry '" + entry + "' cannot be read");
                return Outcome::Failed;
            }
            // When the file cannot be created the entry is skipped, but its data is still read, so
            // damage in it fails the archive all the same.
            fd = x.OpenFile(rel);
            if (fd < 0)
                x.Skip(entry, "the file cannot be made");
            uint64_t got = 0;
            bool bad = false;
            while (true) {
                const int n = unzReadCurrentFile(z, buffer.data(), static_cast<unsigned>(buffer.size()));
                if (n < 0) {
                    bad = true;
                    break;
                }
                if (n == 0)
                    break;
                got += static_cast<uint64_t>(n);
                // The directory's size is the archive's claim; the data decides.
                if (got > info.uncompressed_size) {
                    bad = true;
                    break;
                }
                if (fd >= 0 && (!WriteAll(fd, buffer.data(), static_cast<size_t>(n)) ||
                                !x.CountBytes(static_cast<uint64_t>(n)))) {
                    ::close(fd);
                    unzCloseCurrentFile(z);
                    x.Drop(rel);
                    // Fail returns false every time, so this path always leaves. If CountBytes has
                    // already set the size limit as the reason, that text stays.
                    if (!x.Fail("entry '" + entry + "' cannot be written"))
                        return Outcome::Failed;
                }
            }
            // minizip compares the checksum when an entry read to its end is closed, so this
            // result must be tested even if every read succeeded.
            const int closed = unzCloseCurrentFile(z);
            if (bad || closed != UNZ_OK || got != info.uncompressed_size) {
                if (fd >= 0) {
                    ::close(fd);
                    x.Drop(rel);
                }
                x.Fail("entry '" + entry + "' is damaged");
                return Outcome::Failed;
            }
            if (fd >= 0) {
                if (::close(fd) != 0) {
                    x.Drop(rel);
                    x.Skip(entry, "the file cannot be written");
                } else {
                    x.FileDone(rel, mode, mtime);
                }
            }
        }
        r = unzGoToNextFile(z);
    }
    // The loop ends on any result but UNZ_OK; only the regular end of the list counts as success.
    if (r != UNZ_END_OF_LIST_OF_FILE) {
        x.Fail("a damaged zip directory");
        return Outcome::Failed;
    }
    return Outcome::Ok;
}

bool IsRegular(const std::string& p) {
    struct stat st {};
    return ::stat(p.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

// The name is tried as given first, then with each suffix. If "job" is a folder and "job.tgz" a
// file, "job" is passed over and "job.tgz" is returned. An empty result means nothing was found.
std::string TGZfname(const std::string& archive) {
    static const char* const kSuffixes[] = {"", ".tar", ".tar.gz", ".taz", ".tgz"};
    for (const char* s : kSuffixes)
        if (IsRegular(archive + s))
            return archive + s;
    return {};
}

enum class Kind { Unknown, Zip, Tar };

Kind Sniff(const std::string& path) {
    // 262 bytes reach just to the end of the five-letter tar mark at offset 257.
    unsigned char head[262] = {};
    FILE* f = std::fopen(path.c_str(), "rb");
    if (!f)
        return Kind::Unknown;
    const size_t n = std::fread(head, 1, sizeof head, f);
    std::fclose(f);
    if (n >= 4 && std::memcmp(head, "PK\3\4", 4) == 0)
        return Kind::Zip;
    // The gzip mark says nothing about the contents; Untar finds out whether a tar is inside.
    if (n >= 2 && head[0] == 0x1F && head[1] == 0x8B)
        return Kind::Tar;
    if (n >= 262 && std::memcmp(head + 257, "ustar", 5) == 0)
        return Kind::Tar;
    // Tars without the mark and zips that begin with another record end here. The result only sets
    // the order of the attempts, so they can still be unpacked.
    return Kind::Unknown;
}

} // namespace
} // namespace meridal::odb

bool IsEqualFileNameExt(const char* name, const char* ext) {
    if (!name || !ext)
        return false;
    const char* dot = nullptr;
    for (const char* p = name; *p; ++p) {
        // The last dot counts, and a separator clears it: "jobs.v2/archive" has no extension,
        // although its folder's name has a dot.
        if (*p == '.')
            dot = p;
        else if (*p == '\\' || *p == '/' || *p == ':')
            dot = nullptr;
    }
    if (!dot || std::strlen(dot) > 128)
        return false;
    for (const char* p = dot; *p; ++p, ++ext) {
        const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c; };
        if (!*ext || lower(*p) != lower(*ext))
            return false;
    }
    return true;
}

// Passing a report selects the overload below. Its counts and reason are lost when this call
// returns.
bool UnZipUnTGZ(const char* archive, const char* outFolder) {
    meridal::odb::UnpackReport report;
    return UnZipUnTGZ(archive, outFolder, &report);
}

bool UnZipUnTGZ(const char* archive, const char* outFolder, meridal::odb::UnpackReport* report,
                const meridal::odb::UnpackLimits& limits) {
    using namespace meridal::odb;
    UnpackReport local;
    UnpackReport& rep = report ? *report : local;
    rep = UnpackReport{};
    if (!archive || !*archive || !outFolder || !*outFolder) {
        rep.error = "no archive or output folder";
        return false;
    }
    const std::string path = TGZfname(archive);
    if (path.empty()) {
        rep.error = "the archive cannot be found";
        ErrorPrintf("ODB++ archive '%s': %s\r\n", archive, rep.error.c_str());
        return false;
    }
    struct stat st {};
    // If the size cannot be read it counts as 0, which leaves ratioFloor, or maxBytes if lower, as
    // the cap.
    const uint64_t packed = ::stat(path.c_str(), &st) == 0 ? static_cast<uint64_t>(st.st_size) : 0;
    Kind kind = Sniff(path);
    bool zipFirst = kind == Kind::Zip || (kind == Kind::Unknown && IsEqualFileNameExt(path.c_str(), ".Zip"));
    Outcome result = Outcome::NotMine;
    // Runs the second reader only when the first returned NotMine. Each attempt has its own
    // Extractor, so the record of what was made starts empty.
    for (int pass = 0; pass < 2 && result == Outcome::NotMine; ++pass) {
        Extractor x(outFolder, limits, rep);
        x.SetPackedSize(packed);
        // With zipFirst the order is zip, then tar; without it, tar, then zip.
        const bool zip = (pass == 0) == zipFirst;
        result = zip ? Unzip(path, x) : Untar(path, x);
        if (result == Outcome::Ok)
            x.Finish();
        else if (result == Outcome::Failed)
            x.RemoveMade();
    }
    if (result == Outcome::NotMine)
        rep.error = "neither a zip nor a tar archive";
    if (result != Outcome::Ok) {
        ErrorPrintf("ODB++ archive '%s': %s\r\n", path.c_str(), rep.error.c_str());
        return false;
    }
    rep.error.clear();
    // True does not mean that every entry was unpacked; skipped ones show only in the report's
    // skipped count and in the log.
    return true;
}

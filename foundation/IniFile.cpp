#include "foundation/IniFile.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>
#include <ctime>
#include <mutex>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include "foundation/AtomicSave.h"
#include "foundation/DebugLog.h"
#include "platform/Clock.h"

namespace meridal {

namespace {
inline char Lower(char c) {
    return (c >= 'A' && c <= 'Z') ? static_cast<char>(c + 32) : c;
}
inline bool IsBlank(char c) {
    return c == ' ' || c == '\t' || c == '\r' || c == '\v' || c == '\f';
}
} // namespace

std::size_t AsciiCaseHash::operator()(std::string_view s) const noexcept {
    std::size_t h = 1469598103934665603ull;
    for (char c : s) {
        h ^= static_cast<unsigned char>(Lower(c));
        h *= 1099511628211ull;
    }
    return h;
}

bool AsciiCaseEqual::operator()(std::string_view a, std::string_view b) const noexcept {
    if (a.size() != b.size())
        return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (Lower(a[i]) != Lower(b[i]))
            return false;
    }
    return true;
}

namespace {

std::size_t FoldedHash(std::string_view s, std::size_t seed) {
    std::size_t h = seed;
    for (char c : s) {
        h ^= static_cast<unsigned char>(Lower(c));
        h *= 1099511628211ull;
    }
    return h ^ (h >> 29);
}
constexpr std::size_t kHashSeed = 1469598103934665603ull;
std::size_t KeySeed(uint32_t firstSection) {
    return kHashSeed + firstSection * 0x9E3779B97F4A7C15ull;
}

// A table of at least twice as many slots as entries, a power of two.
std::size_t SlotCount(std::size_t entries) {
    std::size_t n = 16;
    while (n < 2 * entries)
        n *= 2;
    return n;
}

// Sections up to this many key lines are searched line by line: their keys
// lie together in the file, where a hash table would scatter every look-up.
constexpr uint32_t kScannedKeys = 24;

} // namespace

bool IniDocument::Scanned(const Section& s) const {
    return s.keysEnd - s.keysBegin <= kScannedKeys;
}

uint32_t IniDocument::FindSection(std::string_view name) const {
    if (sectionSlots_.empty())
        return 0;
    const std::size_t mask = sectionSlots_.size() - 1;
    for (std::size_t i = FoldedHash(name, kHashSeed) & mask;; i = (i + 1) & mask) {
        const uint32_t slot = sectionSlots_[i];
        if (slot == 0 || AsciiCaseEqual{}(Text(sections_[slot - 1].name), name))
            return slot;
    }
}

uint32_t IniDocument::FindKey(uint32_t firstSection, std::string_view name) const {
    // The first line of the name may lie in a later section of the same
    // name: the first section then holds none.
    const uint32_t k = FirstKeyOfName(firstSection, name);
    return k != 0 && keys_[k - 1].section == firstSection ? k : 0;
}

void IniDocument::Assign(std::string bytes) {
    bytes_ = std::move(bytes);
    sections_.clear();
    keys_.clear();
    sectionSlots_.clear();
    keySlots_.clear();
    sectionLines_ = keyLines_ = malformedLines_ = 0;
    duplicateKeys_ = -1;

    const char* d = bytes_.data();
    const std::size_t n = bytes_.size();
    // New lines take the line end of the file's first line; a file without
    // one takes Windows' CR LF.
    const std::size_t firstEnd = bytes_.find_first_of("\r\n");
    lineEnd_ = firstEnd == std::string::npos ? "\r\n"
               : d[firstEnd] == '\n'         ? "\n"
               : firstEnd + 1 < n && d[firstEnd + 1] == '\n' ? "\r\n"
                                                             : "\r";
    const auto at = [](std::size_t offset) { return static_cast<uint32_t>(offset); };
    // Room for the lines up front (most lines of a long file are keys):
    // growing would copy the table again and again.
    std::size_t lines = 1;
    for (const char* p = d; (p = static_cast<const char*>(std::memchr(p, '\n', d + n - p))); ++p)
        ++lines;
    keys_.reserve(std::min<std::size_t>(lines, std::size_t{1} << 22));

    // First the lines, in file order.
    std::size_t pos = 0;
    if (n >= 3 && static_cast<unsigned char>(d[0]) == 0xEF &&
        static_cast<unsigned char>(d[1]) == 0xBB && static_cast<unsigned char>(d[2]) == 0xBF)
        pos = 3; // a UTF-8 byte-order mark stays in the bytes but is no part of the first line
    long current = -1;
    while (pos < n) {
        const void* lfp = std::memchr(d + pos, '\n', n - pos);
        bool hasLineEnd = lfp != nullptr;
        std::size_t lineEnd =
            hasLineEnd ? static_cast<std::size_t>(static_cast<const char*>(lfp) - d) : n;
        std::size_t next = hasLineEnd ? lineEnd + 1 : n;
        std::size_t contentEnd = lineEnd;
        // A CR alone ends a line as well (files of old Macintosh tools); one
        // right before the LF is part of a CR LF.
        if (const void* crp = std::memchr(d + pos, '\r', lineEnd - pos)) {
            const std::size_t cr = static_cast<std::size_t>(static_cast<const char*>(crp) - d);
            if (cr + 1 != lineEnd || !hasLineEnd) {
                hasLineEnd = true;
                lineEnd = contentEnd = cr;
                next = cr + 1;
            } else {
                contentEnd = cr;
            }
        }
        std::size_t b = pos;
        while (b < contentEnd && IsBlank(d[b]))
            ++b;
        std::size_t e = contentEnd;
        while (e > b && IsBlank(d[e - 1]))
            --e;

        if (b < e) {
            if (d[b] == ';') {
                // comment: part of the section it lies in
            } else if (d[b] == '[') {
                std::size_t close = 0;
                for (std::size_t i = e; i > b + 1; --i) {
                    if (d[i - 1] == ']') {
                        close = i - 1;
                        break;
                    }
                }
                if (!close) {
                    ++malformedLines_;
                } else {
                    std::size_t nb = b + 1;
                    std::size_t ne = close;
                    while (nb < ne && IsBlank(d[nb]))
                        ++nb;
                    while (ne > nb && IsBlank(d[ne - 1]))
                        --ne;
                    ++sectionLines_;
                    const uint32_t index = static_cast<uint32_t>(sections_.size());
                    const uint32_t key = static_cast<uint32_t>(keys_.size());
                    sections_.push_back(
                        Section{{at(nb), at(ne - nb)}, index, at(next), key, key, hasLineEnd});
                    current = static_cast<long>(index);
                }
            } else {
                const void* eqp = std::memchr(d + b, '=', e - b);
                std::size_t ne =
                    eqp ? static_cast<std::size_t>(static_cast<const char*>(eqp) - d) : b;
                while (ne > b && IsBlank(d[ne - 1]))
                    --ne;
                if (!eqp || ne == b) {
                    ++malformedLines_;
                } else if (current >= 0) {
                    std::size_t vb =
                        static_cast<std::size_t>(static_cast<const char*>(eqp) - d) + 1;
                    while (vb < contentEnd && IsBlank(d[vb]))
                        ++vb;
                    std::size_t vs = std::min(vb, e);
                    std::size_t ve = e;
                    if (ve - vs >= 2 && (d[vs] == '"' || d[vs] == '\'') && d[ve - 1] == d[vs]) {
                        ++vs;
                        --ve;
                    }
                    ++keyLines_;
                    sections_[current].keysEnd = static_cast<uint32_t>(keys_.size() + 1);
                    keys_.push_back(KeyLine{static_cast<uint32_t>(current),
                                            {at(b), at(ne - b)},
                                            at(vb),
                                            at(contentEnd),
                                            {at(vs), at(ve - vs)}});
                }
                // A key line in front of every section belongs to none and is kept as it is.
            }
            if (current >= 0) {
                sections_[current].insertAt = at(next);
                sections_[current].lastHasLineEnd = hasLineEnd;
            }
        }
        pos = next;
    }

    // The first section of each name is the one a reader finds.
    sectionSlots_.assign(SlotCount(sections_.size()), 0);
    const std::size_t sectionMask = sectionSlots_.size() - 1;
    std::size_t hashed = 0;
    for (Section& section : sections_) {
        const std::string_view name = Text(section.name);
        for (std::size_t i = FoldedHash(name, kHashSeed) & sectionMask;;
             i = (i + 1) & sectionMask) {
            const uint32_t slot = sectionSlots_[i];
            if (slot == 0) {
                sectionSlots_[i] = section.first + 1;
                break;
            }
            if (AsciiCaseEqual{}(Text(sections_[slot - 1].name), name)) {
                section.first = slot - 1;
                break;
            }
        }
        if (section.first != static_cast<uint32_t>(&section - sections_.data()) ||
            !Scanned(section))
            hashed += section.keysEnd - section.keysBegin;
    }

    // A short first section is searched line by line; the keys of a long
    // one, and of a repeated section (whatever their number), go into one
    // hash table under the first section of their name, first line first.
    keySlots_.assign(hashed ? SlotCount(hashed) : 0, 0);
    const std::size_t keyMask = keySlots_.empty() ? 0 : keySlots_.size() - 1;
    for (uint32_t s = 0; s < sections_.size(); ++s) {
        const Section& section = sections_[s];
        if (section.first == s && Scanned(section))
            continue;
        for (uint32_t k = section.keysBegin; k < section.keysEnd; ++k) {
            const std::string_view name = Text(keys_[k].name);
            for (std::size_t i = FoldedHash(name, KeySeed(section.first)) & keyMask;;
                 i = (i + 1) & keyMask) {
                const uint32_t slot = keySlots_[i];
                if (slot == 0) {
                    keySlots_[i] = k + 1;
                    break;
                }
                const KeyLine& other = keys_[slot - 1];
                if (sections_[other.section].first == section.first &&
                    AsciiCaseEqual{}(Text(other.name), name))
                    break;
            }
        }
    }
}

uint32_t IniDocument::FirstKeyOfName(uint32_t firstSection, std::string_view name) const {
    const Section& first = sections_[firstSection];
    if (Scanned(first)) {
        for (uint32_t i = first.keysBegin; i < first.keysEnd; ++i)
            if (AsciiCaseEqual{}(Text(keys_[i].name), name))
                return i + 1;
    }
    if (keySlots_.empty())
        return 0;
    const std::size_t mask = keySlots_.size() - 1;
    for (std::size_t i = FoldedHash(name, KeySeed(firstSection)) & mask;; i = (i + 1) & mask) {
        const uint32_t slot = keySlots_[i];
        if (slot == 0)
            return 0;
        const KeyLine& k = keys_[slot - 1];
        if (sections_[k.section].first == firstSection && AsciiCaseEqual{}(Text(k.name), name))
            return slot;
    }
}

int IniDocument::DuplicateKeyCount() const {
    if (duplicateKeys_ < 0) {
        int n = 0;
        for (uint32_t k = 0; k < keys_.size(); ++k)
            n += FirstKeyOfName(sections_[keys_[k].section].first, Text(keys_[k].name)) != k + 1;
        duplicateKeys_ = n;
    }
    return duplicateKeys_;
}

std::vector<std::pair<std::string, std::vector<int32_t>>> IniDocument::RepeatedSections() const {
    std::vector<std::pair<std::string, std::vector<int32_t>>> out;
    std::vector<int32_t> slot(sections_.size(), -1); // index in out of each first section
    for (uint32_t s = 0; s < sections_.size(); ++s) {
        const uint32_t first = sections_[s].first;
        if (first == s)
            continue;
        if (slot[first] < 0) {
            slot[first] = static_cast<int32_t>(out.size());
            out.emplace_back(std::string(Text(sections_[first].name)),
                             std::vector<int32_t>{IniLineAt(bytes_, sections_[first].name.begin)});
        }
        out[static_cast<size_t>(slot[first])].second.push_back(
            IniLineAt(bytes_, sections_[s].name.begin));
    }
    return out;
}

std::optional<std::string_view> IniDocument::Find(std::string_view section,
                                                  std::string_view key) const {
    const uint32_t s = FindSection(section);
    const uint32_t k = s ? FindKey(s - 1, key) : 0;
    if (k == 0)
        return std::nullopt;
    return Text(keys_[k - 1].value);
}

int32_t IniDocument::LineOf(std::string_view section, std::string_view key) const {
    const uint32_t s = FindSection(section);
    const uint32_t k = s ? FindKey(s - 1, key) : 0;
    if (k == 0)
        return 0;
    return IniLineAt(bytes_, keys_[k - 1].name.begin);
}

bool IniDocument::Set(std::string_view section, std::string_view key, std::string_view value) {
    std::string out;
    const uint32_t s = FindSection(section);
    if (s != 0) {
        const Section& sec = sections_[s - 1];
        const uint32_t k = FindKey(s - 1, key);
        if (k != 0) {
            const KeyLine& line = keys_[k - 1];
            if (Text(line.value) == value)
                return false;
            out.reserve(bytes_.size() + value.size());
            out.append(bytes_, 0, line.valueBegin);
            out.append(value);
            out.append(bytes_, line.valueEnd, std::string::npos);
        } else {
            out.reserve(bytes_.size() + key.size() + value.size() + 4);
            out.append(bytes_, 0, sec.insertAt);
            if (!sec.lastHasLineEnd)
                out += LineEnd();
            out.append(key);
            out += '=';
            out.append(value);
            out += LineEnd();
            out.append(bytes_, sec.insertAt, std::string::npos);
        }
    } else {
        out = bytes_;
        if (!out.empty() && out.back() != '\n' && out.back() != '\r')
            out += LineEnd();
        out += '[';
        out.append(section);
        out += ']';
        out += LineEnd();
        out.append(key);
        out += '=';
        out.append(value);
        out += LineEnd();
    }
    Assign(std::move(out));
    return true;
}

void IniDocument::ForEachKey(
    const std::function<void(std::string_view, std::string_view, std::string_view)>& visit) const {
    for (const KeyLine& k : keys_)
        visit(Text(sections_[k.section].name), Text(k.name), Text(k.value));
}

void IniDocument::ForEachKeyIn(
    std::string_view section,
    const std::function<void(std::string_view, std::string_view)>& visit) const {
    const uint32_t s = FindSection(section);
    if (s == 0)
        return;
    const Section& sec = sections_[s - 1];
    for (uint32_t i = sec.keysBegin; i < sec.keysEnd; ++i) {
        const std::string_view key = Text(keys_[i].name);
        if (FindKey(s - 1, key) == i + 1)
            visit(key, Text(keys_[i].value));
    }
}

namespace {
// A control byte a text line does not hold (the line ends, tab, form feed and
// the record and unit separators of multi-line values are text here).
bool NonTextByte(unsigned char u) {
    return (u < 0x20 && u != '\n' && u != '\t' && u != '\r' && u != '\f' && u != 30 && u != 31) ||
           u == 0x7F;
}
} // namespace

int32_t IniLineAt(std::string_view bytes, std::size_t offset) {
    offset = std::min(offset, bytes.size());
    int32_t line = 1;
    for (std::size_t i = 0; i < offset; ++i)
        if (bytes[i] == '\n' || (bytes[i] == '\r' && (i + 1 >= bytes.size() || bytes[i + 1] != '\n')))
            ++line;
    return line;
}

bool IniNonTextByte(std::string_view bytes, int32_t* line, unsigned* value) {
    int32_t at = 1;
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        const auto u = static_cast<unsigned char>(bytes[i]);
        if (u == '\n' || (u == '\r' && (i + 1 >= bytes.size() || bytes[i + 1] != '\n'))) {
            ++at;
        } else if (NonTextByte(u)) {
            if (line)
                *line = at;
            if (value)
                *value = u;
            return true;
        }
    }
    return false;
}

// ---------------------------------------------------------------------------
// Files

namespace {

// Larger files are not settings files; refusing them keeps a stray path from
// pulling gigabytes into memory.
constexpr off_t kMaxIniBytes = (off_t{1} << 31) - 1;

struct Identity {
    dev_t dev = 0;
    ino_t ino = 0;
    off_t size = -1;
    timespec mtime{};
    timespec ctime{};
    bool operator==(const Identity& o) const {
        return dev == o.dev && ino == o.ino && size == o.size && mtime.tv_sec == o.mtime.tv_sec &&
               mtime.tv_nsec == o.mtime.tv_nsec && ctime.tv_sec == o.ctime.tv_sec &&
               ctime.tv_nsec == o.ctime.tv_nsec;
    }
};

Identity IdentityOf(const struct stat& st) {
    Identity id;
    id.dev = st.st_dev;
    id.ino = st.st_ino;
    id.size = st.st_size;
    id.mtime = st.st_mtim;
    id.ctime = st.st_ctim;
    return id;
}

struct CacheEntry {
    bool exists = false;  // the file was there at the last look
    bool readable = true; // false: defaults are given until the file changes
    // File times advance in coarse steps: a change made within a second of
    // the one we saw may leave size and times as they were, so such a recent
    // file is read again until it has been still for a second.
    bool recent = false;
    Identity id;
    IniDocument doc;
};

bool IsRecent(const Identity& id) {
    // Only the content time counts: a change of content always moves it, away
    // from any older value; only a value of "now" can hide a second change.
    timespec now{};
    clock_gettime(CLOCK_REALTIME, &now);
    const int64_t age = static_cast<int64_t>(now.tv_sec - id.mtime.tv_sec) * 1000000000 +
                        (now.tv_nsec - id.mtime.tv_nsec);
    return age < 1000000000;
}

std::mutex& CacheMutex() {
    static std::mutex m;
    return m;
}
std::unordered_map<std::string, CacheEntry>& Cache() {
    static std::unordered_map<std::string, CacheEntry> cache;
    return cache;
}

// Reads the whole open file; false with errno set. Read straight into the
// string: a file that grows meanwhile is read to its new end.
bool ReadAll(int fd, off_t size, std::string* out) {
    out->resize(static_cast<std::size_t>(size) + 1);
    std::size_t used = 0;
    for (;;) {
        if (used == out->size()) {
            if (static_cast<off_t>(used) >= kMaxIniBytes) {
                errno = EFBIG;
                return false;
            }
            out->resize(std::min<std::size_t>(2 * used, static_cast<std::size_t>(kMaxIniBytes)));
        }
        const ssize_t got = read(fd, out->data() + used, out->size() - used);
        if (got < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        if (got == 0) {
            out->resize(used);
            return true;
        }
        used += static_cast<std::size_t>(got);
    }
}

// Loads path into entry. ENOENT gives an empty, existing-false entry and true.
// Other failures return false with the reason.
bool LoadEntry(const std::string& path, CacheEntry* entry, std::string* why) {
    const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        if (errno == ENOENT || errno == ENOTDIR) {
            entry->exists = false;
            entry->readable = true;
            entry->recent = false;
            entry->id = Identity{};
            entry->doc.Assign({});
            return true;
        }
        *why = std::strerror(errno);
        return false;
    }
    struct stat st {};
    std::string bytes;
    bool ok = fstat(fd, &st) == 0;
    if (ok && S_ISDIR(st.st_mode)) {
        errno = EISDIR;
        ok = false;
    }
    if (ok && st.st_size > kMaxIniBytes) {
        errno = EFBIG;
        ok = false;
    }
    if (ok)
        ok = ReadAll(fd, st.st_size, &bytes);
    const int err = errno;
    close(fd);
    if (!ok) {
        *why = std::strerror(err);
        entry->id = IdentityOf(st);
        return false;
    }
    // A file read again only because it is recent is mostly unchanged:
    // comparing its bytes is much cheaper than indexing them again.
    const bool same = entry->exists && entry->readable && bytes == entry->doc.Bytes();
    entry->exists = true;
    entry->readable = true;
    entry->id = IdentityOf(st);
    entry->recent = IsRecent(entry->id);
    if (!same)
        entry->doc.Assign(std::move(bytes));
    return true;
}

// The cache entry of path, brought up to date. Caller holds CacheMutex.
CacheEntry& FreshEntry(const std::string& path) {
    auto& cache = Cache();
    if (cache.size() > 64)
        cache.clear();
    CacheEntry& entry = cache[path];
    struct stat st {};
    if (stat(path.c_str(), &st) != 0) {
        if (entry.exists || !entry.readable) {
            entry = CacheEntry{};
        }
        return entry;
    }
    if ((entry.exists || !entry.readable) && !entry.recent && entry.id == IdentityOf(st))
        return entry;
    std::string why;
    if (!LoadEntry(path, &entry, &why)) {
        ErrorPrintf("Can't read settings file '%s': %s\r\n", path.c_str(), why.c_str());
        entry.exists = true;
        entry.readable = false;
        entry.id = IdentityOf(st);
        entry.recent = false;
        entry.doc.Assign({});
    }
    return entry;
}

// Where text stops being a value the file can keep: at a line break, or at a
// byte no text holds, which would have the next start set the whole file
// aside as damaged.
std::size_t ValueEnd(const char* text) {
    std::size_t n = 0;
    while (text[n] && text[n] != '\r' && text[n] != '\n' &&
           !NonTextByte(static_cast<unsigned char>(text[n])))
        ++n;
    return n;
}

// Resolves a link to the file it names, so the replacement lands there and the
// link stays a link.
std::string WriteTarget(const std::string& path) {
    struct stat st {};
    if (lstat(path.c_str(), &st) == 0 && S_ISLNK(st.st_mode)) {
        char* real = realpath(path.c_str(), nullptr);
        if (real) {
            std::string out = real;
            std::free(real);
            return out;
        }
    }
    return path;
}

// An advisory lock on the folder serialises writers of this program (also in
// other processes). A lock that can't be had within about two seconds is not
// waited for any longer: the write goes on.
class FolderLock {
public:
    explicit FolderLock(int dirFd) : fd_(dirFd) {
        for (int attempt = 0; attempt < 200; ++attempt) {
            if (flock(fd_, LOCK_EX | LOCK_NB) == 0) {
                locked_ = true;
                return;
            }
            if (errno != EWOULDBLOCK && errno != EINTR)
                return; // the file system has no locks
            platform::SleepMs(10);
        }
    }
    ~FolderLock() {
        if (locked_)
            flock(fd_, LOCK_UN);
    }

private:
    int fd_;
    bool locked_ = false;
};

bool WriteWhole(int fd, const std::string& bytes) {
    std::size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t put = write(fd, bytes.data() + done, bytes.size() - done);
        if (put < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        done += static_cast<std::size_t>(put);
    }
    return true;
}

// The writer of entry when it is a temporary file ".NAME.PID.N.new" of the
// settings file name.
bool SettingsTempWriter(const std::string& name, const std::string& entry, pid_t* writer) {
    const std::string head = "." + name + ".";
    if (entry.size() <= head.size() + 4 || entry.compare(0, head.size(), head) != 0 ||
        entry.compare(entry.size() - 4, 4, ".new") != 0)
        return false;
    const std::string rest = entry.substr(head.size(), entry.size() - head.size() - 4);
    const size_t dot = rest.find('.');
    if (dot == std::string::npos || dot == 0 || dot + 1 >= rest.size() || dot > 9)
        return false;
    for (size_t i = 0; i < rest.size(); ++i)
        if (i != dot && (rest[i] < '0' || rest[i] > '9'))
            return false;
    const long pid = std::stol(rest.substr(0, dot));
    if (pid <= 0)
        return false;
    *writer = static_cast<pid_t>(pid);
    return true;
}

// Writes bytes to a new file in the same folder and renames it over path.
bool ReplaceFile(const std::string& path, const std::string& bytes, const struct stat* old,
                 std::string* why) {
    const auto slash = path.find_last_of('/');
    const std::string folder = slash == std::string::npos ? "" : path.substr(0, slash + 1);
    const std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
    static std::atomic<unsigned> counter{0};
    // ".NAME.PID.N.new" of this file whose writer was killed before its rename.
    RemoveDeadWritersFiles(folder.empty() ? std::string(".") : folder,
                           [&name](const std::string& entry, pid_t* writer) {
                               return SettingsTempWriter(name, entry, writer);
                           });
    std::string temp;
    int fd = -1;
    for (int attempt = 0; attempt < 100 && fd < 0; ++attempt) {
        temp = folder + "." + name + "." + std::to_string(getpid()) + "." +
               std::to_string(counter++) + ".new";
        fd = open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0666);
        if (fd < 0 && errno != EEXIST) {
            *why = std::strerror(errno);
            return false;
        }
    }
    if (fd < 0) {
        *why = "no free temporary name";
        return false;
    }
    bool ok = WriteWhole(fd, bytes);
    if (ok && old)
        ok = fchmod(fd, old->st_mode & 07777) == 0;
    int err = errno;
    if (close(fd) != 0 && ok) {
        ok = false;
        err = errno;
    }
    if (ok && rename(temp.c_str(), path.c_str()) != 0) {
        ok = false;
        err = errno;
    }
    if (!ok) {
        unlink(temp.c_str());
        *why = std::strerror(err);
    }
    return ok;
}

} // namespace

int IniReadString(const char* file, const char* section, const char* key, char* buffer,
                  int32_t size, const char* defaultText, bool* found) {
    if (found)
        *found = false;
    if (!buffer || size <= 0)
        return 0;
    const char* def = defaultText ? defaultText : "";
    const char* src = def;
    std::size_t len = std::strlen(def);
    std::lock_guard<std::mutex> lock(CacheMutex());
    if (file && *file && section && key) {
        CacheEntry& entry = FreshEntry(file);
        if (const auto value = entry.doc.Find(section, key)) {
            src = value->data();
            len = value->size();
            if (found)
                *found = true;
        }
    }
    len = std::min(len, static_cast<std::size_t>(size - 1));
    // A zero byte inside a value ends it, as it would in the file functions.
    const void* zero = std::memchr(src, 0, len);
    if (zero)
        len = static_cast<std::size_t>(static_cast<const char*>(zero) - src);
    std::memmove(buffer, src, len);
    buffer[len] = 0;
    return static_cast<int>(len);
}

bool IniWriteString(const char* file, const char* section, const char* key, const char* value) {
    if (!file || !*file || !section || !key || !*key || !value) {
        ErrorPrintf("INI write refused: missing file, section, key or value\r\n");
        return false;
    }
    // Names that would read back as another line kind, or as another name.
    if (section[ValueEnd(section)] || key[ValueEnd(key)] || std::strchr(key, '=') ||
        std::strchr(section, ']') || *key == ';' || *key == '[') {
        ErrorPrintf("INI write refused in '%s': bad section or key name\r\n", file);
        return false;
    }
    std::string_view text = value;
    if (const std::size_t end = ValueEnd(value); value[end]) {
        ErrorPrintf("INI value of [%s] %s in '%s' cut at its %s\r\n", section, key, file,
                    value[end] == '\r' || value[end] == '\n' ? "line break" : "control byte");
        text = std::string_view(value, end);
    }
    const std::string path = WriteTarget(file);
    const auto slash = path.find_last_of('/');
    const std::string folder =
        slash == std::string::npos ? "." : (slash == 0 ? "/" : path.substr(0, slash));
    const int dirFd = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dirFd < 0) {
        ErrorPrintf("Can't write settings file '%s': %s\r\n", file, std::strerror(errno));
        return false;
    }
    bool ok = true;
    {
        FolderLock folderLock(dirFd);
        std::lock_guard<std::mutex> lock(CacheMutex());
        auto& cache = Cache();
        CacheEntry& entry = cache[path];
        struct stat st {};
        const bool exists = stat(path.c_str(), &st) == 0;
        std::string why;
        if (!exists || !entry.exists || !entry.readable || entry.recent ||
            !(entry.id == IdentityOf(st))) {
            if (!LoadEntry(path, &entry, &why)) {
                // Never replace a file we could not read: its other keys would be lost.
                ErrorPrintf("Can't write settings file '%s': %s\r\n", file, why.c_str());
                cache.erase(path);
                ok = false;
            }
        }
        if (ok && entry.doc.Set(section, key, text)) {
            if (!ReplaceFile(path, entry.doc.Bytes(), exists ? &st : nullptr, &why)) {
                ErrorPrintf("Can't write settings file '%s': %s\r\n", file, why.c_str());
                cache.erase(path);
                ok = false;
            } else if (stat(path.c_str(), &st) == 0) {
                entry.exists = true;
                entry.readable = true;
                entry.id = IdentityOf(st);
                entry.recent = IsRecent(entry.id);
            } else {
                cache.erase(path);
            }
        }
    }
    close(dirFd);
    return ok;
}

bool IniLoadDocument(const std::string& file, IniDocument* document, std::string* why) {
    CacheEntry entry;
    std::string reason;
    if (!LoadEntry(file, &entry, &reason)) {
        if (why)
            *why = reason;
        return false;
    }
    if (!entry.exists) {
        if (why)
            *why = std::strerror(ENOENT);
        return false;
    }
    if (document)
        *document = std::move(entry.doc);
    return true;
}

void IniClearCache() {
    std::lock_guard<std::mutex> lock(CacheMutex());
    Cache().clear();
}

} // namespace meridal

/*
 * Builds the input for the odb tests and reads back what they produce. A Job owns a TempDir and
 * keeps two folders in it: Layer and File write below "job", Output and Has look below "out", and
 * the folder vanishes with the Job. For the archive tests, Tar turns a list of TarEntry values
 * into the bytes of a tar file in memory, header by header, with each part padded to whole blocks.
 */
#pragma once
// Small ODB++ jobs written into a private folder, and archives built from
// entries, for the tests of odb/.

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include <unistd.h>

namespace odbtest {

namespace fs = std::filesystem;

// A missing file reads as empty text, just like an empty one; Job::Has tells the two apart.
inline std::string ReadText(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

inline void WriteText(const fs::path& p, const std::string& text) {
    fs::create_directories(p.parent_path());
    std::ofstream(p, std::ios::binary) << text;
}

// Counts without overlap: "aa" occurs once in "aaa". The text searched for must not be empty, or
// the search would never move on.
inline int Count(const std::string& text, const std::string& what) {
    int n = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + what.size()))
        ++n;
    return n;
}

// A private folder removed at the end of the test.
class TempDir {
  public:
    TempDir() {
        static int serial = 0;
        // The process id keeps test programs running side by side apart, and the serial number
        // keeps apart the folders of one program.
        path_ = fs::temp_directory_path() /
                ("meridal_odb_" + std::to_string(::getpid()) + "_" + std::to_string(++serial));
        fs::remove_all(path_);
        fs::create_directories(path_);
    }
    ~TempDir() {
        std::error_code ec;
        // A test may have taken away the owner's rights, which would block the removal. Errors go
        // to ec, as a destructor must not throw.
        fs::permissions(path_, fs::perms::owner_all, fs::perm_options::add, ec);
        fs::remove_all(path_, ec);
    }
    const fs::path& path() const { return path_; }
    fs::path operator/(const std::string& rel) const { return path_ / rel; }

  private:
    fs::path path_;
};

// A job folder: <root>/job/steps/pcb/layers/<layer>/<file>.
struct Job {
    TempDir dir;
    fs::path root() const { return dir / "job"; }
    fs::path out() const { return dir / "out"; }
    void Layer(const std::string& layer, const std::string& file, const std::string& text) const {
        WriteText(root() / "steps" / "pcb" / "layers" / layer / file, text);
    }
    void File(const std::string& rel, const std::string& text) const { WriteText(root() / rel, text); }
    std::string Output(const std::string& name) const { return ReadText(out() / name); }
    bool Has(const std::string& name) const { return fs::exists(out() / name); }
};

// ---------------------------------------------------------------- tar

struct TarEntry {
    TarEntry(std::string n, std::string d, char t = '0', uint32_t m = 0644, int64_t time = 1700000000)
        : name(std::move(n)), data(std::move(d)), type(t), mode(m), mtime(time) {}
    std::string name;
    std::string data;
    char type;
    uint32_t mode;
    int64_t mtime;
    std::string prefix; // ustar prefix field
    std::string link;
};

// Writes length - 1 octal digits and a closing NUL: mode 0644 in a field of 8 becomes "0000644".
inline void Octal(char* field, int length, uint64_t v) {
    std::snprintf(field, static_cast<size_t>(length), "%0*llo", length - 1, static_cast<unsigned long long>(v));
}

inline std::string TarHeader(const TarEntry& e, const std::string& name, char type, uint64_t size) {
    char b[512] = {};
    std::memcpy(b, name.data(), std::min<size_t>(name.size(), 100));
    Octal(b + 100, 8, e.mode);
    Octal(b + 108, 8, 0);
    Octal(b + 116, 8, 0);
    Octal(b + 124, 12, size);
    Octal(b + 136, 12, static_cast<uint64_t>(e.mtime));
    b[156] = type;
    std::memcpy(b + 157, e.link.data(), std::min<size_t>(e.link.size(), 100));
    std::memcpy(b + 257, "ustar", 6);
    std::memcpy(b + 263, "00", 2);
    std::memcpy(b + 345, e.prefix.data(), std::min<size_t>(e.prefix.size(), 155));
    // The checksum is taken with its own field filled with blanks, so this must follow every other
    // field. It is stored as six digits, a NUL and a blank.
    std::memset(b + 148, ' ', 8);
    unsigned sum = 0;
    for (unsigned char c : b)
        sum += c;
    std::snprintf(b + 148, 8, "%06o", sum);
    b[155] = ' ';
    return std::string(b, 512);
}

inline std::string Padded512(const std::string& data) {
    std::string s = data;
    // Rounds up to whole blocks: 513 bytes become 1024, and 0 stays 0.
    s.resize((data.size() + 511) / 512 * 512, '\0');
    return s;
}

// The tar bytes of the entries; names over 100 characters get a GNU long
// name entry first.
inline std::string Tar(const std::vector<TarEntry>& entries) {
    std::string out;
    for (const TarEntry& e : entries) {
        if (e.name.size() > 100) {
            out += TarHeader(e, "././@LongLink", 'L', e.name.size() + 1);
            // The NUL belongs to the stored name, hence the size + 1 above. The entry's own header
            // then holds only the first 100 characters.
            out += Padded512(e.name + '\0');
        }
        out += TarHeader(e, e.name, e.type, e.data.size());
        out += Padded512(e.data);
    }
    // Two blocks of zeros mark the end of a tar archive.
    out += std::string(1024, '\0');
    return out;
}

} // namespace odbtest

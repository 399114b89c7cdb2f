#pragma once
// The line and field reading shared by every ODB++ text file, and the number
// writers of the converted files. Internal to odb/.

#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace meridal::odb {

// Longest line kept; the rest of a longer line is cut.
inline constexpr size_t kOdbLineMax = 254;

// Walks a file's lines in place (CR LF, CR or LF end a line), each cut to
// kOdbLineMax; a walk can restart at a line it passed.
class LineCursor {
  public:
    explicit LineCursor(std::string_view bytes) : bytes_(bytes) {}
    // The next line; false at the end.
    bool Next(std::string_view& line) {
        const char* const end = bytes_.data() + bytes_.size();
        const char* p = bytes_.data() + next_;
        if (p >= end)
            return false;
        const char* e = p;
        while (e < end && *e != '\r' && *e != '\n')
            ++e;
        line = std::string_view(p, static_cast<size_t>(e - p) < kOdbLineMax ? static_cast<size_t>(e - p) : kOdbLineMax);
        if (e + 1 < end && e[0] == '\r' && e[1] == '\n')
            ++e;
        at_ = next_;
        next_ = static_cast<size_t>(e + 1 - bytes_.data());
        index_ = ++count_ - 1;
        return true;
    }
    // The last line read: its number from 0 and where it starts.
    size_t Index() const { return index_; }
    size_t Offset() const { return at_; }
    // Next reads the line of that number starting there.
    void Seek(size_t offset, size_t index) {
        next_ = offset;
        count_ = index;
    }

  private:
    std::string_view bytes_;
    size_t next_ = 0, at_ = 0;
    size_t count_ = 0, index_ = 0;
};

// The same walk over a file read a piece at a time, so that a layer of any
// size is converted in a fixed amount of memory. A line lives until the next
// Next; a file that cannot be opened has no lines.
class FileLineCursor {
  public:
    explicit FileLineCursor(const std::string& path);
    ~FileLineCursor();
    FileLineCursor(const FileLineCursor&) = delete;
    FileLineCursor& operator=(const FileLineCursor&) = delete;
    bool Next(std::string_view& line);
    size_t Index() const { return index_; }
    size_t Offset() const { return at_; }
    void Seek(size_t offset, size_t index);

  private:
    bool Fill();
    std::FILE* file_ = nullptr;
    std::unique_ptr<char[]> buffer_;
    size_t bufferStart_ = 0;   // the file offset of buffer_[0]
    size_t pos_ = 0, end_ = 0; // within buffer_
    std::string line_;
    size_t at_ = 0;
    size_t count_ = 0, index_ = 0;
};

// The file's lines (CR LF, CR or LF end a line), each cut to kOdbLineMax. The
// lines point into bytes, which must outlive them.
std::vector<std::string_view> SplitOdbLines(std::string_view bytes);
// The same into lines, keeping its storage from file to file.
void SplitOdbLines(std::string_view bytes, std::vector<std::string_view>& lines);
// The whole file; false when it cannot be read or is larger than 512 MiB.
bool ReadWholeFile(const std::string& path, std::string& bytes);
// The most a converted file may hold: 512 MiB.
inline constexpr uintmax_t kOdbMaxFileBytes = uintmax_t{512} << 20;

// A file's bytes in storage that is kept from file to file and never cleared
// first: a string would write zeros over every byte before reading it.
class FileBytes {
  public:
    bool Read(const std::string& path);
    std::string_view View() const { return {data_.get(), size_}; }
    void Release() {
        data_.reset();
        capacity_ = size_ = 0;
    }

  private:
    std::unique_ptr<char[]> data_;
    size_t capacity_ = 0;
    size_t size_ = 0;
};

// Fields of one record: separated by one blank; two blanks in a row or the
// end of the line end the fields.
class FieldReader {
  public:
    explicit FieldReader(std::string_view line) : line_(line) {}
    bool Next(std::string_view& field) {
        size_t at = pos_;
        if (at < line_.size() && line_[at] == ' ')
            ++at;
        size_t end = at;
        while (end < line_.size() && line_[end] != ' ')
            ++end;
        pos_ = end;
        field = line_.substr(at, end - at);
        return !field.empty();
    }
    bool Text(std::string& field) {
        std::string_view f;
        const bool ok = Next(f);
        field.assign(f);
        return ok;
    }
    // The number at the start of the field (0 when there is none).
    bool Double(double& v) {
        std::string_view f;
        if (!Next(f))
            return false;
        v = ParseDouble(f);
        return true;
    }
    bool Int(int& v) {
        std::string_view f;
        if (!Next(f))
            return false;
        v = ParseInt(f);
        return true;
    }
    static double ParseDouble(std::string_view f) {
        const char* b = f.data();
        const char* e = b + f.size();
        if (b < e && *b == '+')
            ++b;
        double v = 0;
        if (std::from_chars(b, e, v).ec != std::errc())
            return 0;
        return v;
    }
    static int ParseInt(std::string_view f) {
        const char* b = f.data();
        const char* e = b + f.size();
        if (b < e && *b == '+')
            ++b;
        int v = 0;
        if (std::from_chars(b, e, v).ec != std::errc())
            return 0;
        return v;
    }

  private:
    std::string_view line_;
    size_t pos_ = 0;
};

// The record's text before its first ';' and the attribute text after it.
inline std::string_view RecordPart(std::string_view line, std::string* attributes = nullptr) {
    const size_t semi = line.find(';');
    if (attributes)
        attributes->assign(semi == std::string_view::npos ? std::string_view() : line.substr(semi + 1));
    return semi == std::string_view::npos ? line : line.substr(0, semi);
}

inline std::string_view FirstField(std::string_view line) { return line.substr(0, line.find(' ')); }

inline bool EqualNoCase(std::string_view a, std::string_view b) {
    if (a.size() != b.size())
        return false;
    for (size_t i = 0; i < a.size(); ++i) {
        char x = a[i], y = b[i];
        if (x >= 'A' && x <= 'Z')
            x = static_cast<char>(x + 32);
        if (y >= 'A' && y <= 'Z')
            y = static_cast<char>(y + 32);
        if (x != y)
            return false;
    }
    return true;
}

// A units line sets imperial: "UNITS=MM", "UNITS=INCH" and, where allowShort,
// "U MM" and "U IN" (ASCII case ignored).
inline bool IsUnitsLine(std::string_view rec, bool allowShort, bool& imperial) {
    std::string_view t = rec;
    while (!t.empty() && (t.back() == ' ' || t.back() == '\t'))
        t.remove_suffix(1);
    if (EqualNoCase(t, "UNITS=MM") || (allowShort && EqualNoCase(t, "U MM"))) {
        imperial = false;
        return true;
    }
    if (EqualNoCase(t, "UNITS=INCH") || (allowShort && EqualNoCase(t, "U IN"))) {
        imperial = true;
        return true;
    }
    return false;
}

// v with that many decimals, locale-proof ("%.Nf").
inline std::string Fixed(double v, int decimals) {
    char buf[400];
    const auto r = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::fixed, decimals);
    return r.ec == std::errc() ? std::string(buf, r.ptr) : std::string("0");
}

// "%06i" and "%02i": at least width characters, zeros after any sign.
inline void AppendPadded(std::string& out, long long v, int width) {
    char buf[32];
    char* p = buf;
    unsigned long long u = static_cast<unsigned long long>(v);
    if (v < 0) {
        *p++ = '-';
        u = 0 - u;
        --width;
    }
    char digits[24];
    const auto r = std::to_chars(digits, digits + sizeof digits, u);
    for (int n = static_cast<int>(r.ptr - digits); n < width; ++n)
        *p++ = '0';
    out.append(buf, p);
    out.append(digits, r.ptr);
}
inline std::string Padded(long long v, int width) {
    std::string s;
    AppendPadded(s, v, width);
    return s;
}

} // namespace meridal::odb

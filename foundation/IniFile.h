#pragma once
// The settings-file engine under the INI accessors: files of "[section]" lines
// and "key=value" lines read and written with the rules the program's INI files
// have always followed, so that files written by earlier versions on Windows
// read the same and survive a rewrite byte for byte.
//
// Reading: section and key names match with ASCII case ignored; the first
// section of a name and the first key of a name in it win; blanks around names
// and values are dropped and a value enclosed in double or single quotes loses
// them; lines starting with ';' are comments; lines that are neither a section,
// a key nor a comment are skipped. A line ends at LF, CR LF or a CR alone.
// Writing: changes only the line of the key (or adds one line, or a section at
// the end); every other byte stays, and new lines take the file's line end
// (CR LF for a new file).
//
// Thread safety: IniDocument is a value, one thread at a time. The file
// functions may be called from any thread.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace meridal {

// Hash and equality of names with ASCII case ignored; transparent, so a
// lookup by std::string_view allocates nothing.
struct AsciiCaseHash {
    using is_transparent = void;
    std::size_t operator()(std::string_view s) const noexcept;
};
struct AsciiCaseEqual {
    using is_transparent = void;
    bool operator()(std::string_view a, std::string_view b) const noexcept;
};

class IniDocument {
public:
    IniDocument() = default;
    explicit IniDocument(std::string bytes) { Assign(std::move(bytes)); }

    // Takes the file's bytes and indexes them.
    void Assign(std::string bytes);
    const std::string& Bytes() const { return bytes_; }

    // The value of the key (a view into Bytes(), valid until the next change),
    // or nothing when the section or key is missing.
    std::optional<std::string_view> Find(std::string_view section, std::string_view key) const;

    // The 1-based line of the key Find finds; 0 when it finds none. Counts
    // the lines before it: meant for messages.
    int32_t LineOf(std::string_view section, std::string_view key) const;

    // Sets the key's value. The value must hold no line break. Returns false
    // when the file already holds exactly that value (nothing changed).
    bool Set(std::string_view section, std::string_view key, std::string_view value);

    int SectionCount() const { return sectionLines_; }
    int KeyCount() const { return keyLines_; }
    // Key lines whose section and key name appeared on an earlier line.
    int DuplicateKeyCount() const;
    // Lines that are none of blank, comment, section or key.
    int MalformedCount() const { return malformedLines_; }
    // Each section name given on more than one line (as first written), with
    // those lines in file order.
    std::vector<std::pair<std::string, std::vector<int32_t>>> RepeatedSections() const;

    // Every key line in file order, with its section, key and value as read.
    void ForEachKey(const std::function<void(std::string_view section, std::string_view key,
                                             std::string_view value)>& visit) const;

    // The keys of section that Find finds, in file order, with their values.
    void ForEachKeyIn(
        std::string_view section,
        const std::function<void(std::string_view key, std::string_view value)>& visit) const;

    // "\r\n", "\n" or "\r": the file's line end (of its first line).
    const char* LineEnd() const { return lineEnd_; }

private:
    // Lines are kept as offsets into bytes_ (a file is below 2 GB), so that a
    // table of a million keys costs tens of bytes a key and no allocation.
    struct Span {
        uint32_t begin = 0, size = 0;
    };
    struct Section {
        Span name;
        uint32_t first;     // index of the first section of this name
        uint32_t insertAt;  // byte offset after the last non-blank line of the section
        uint32_t keysBegin; // its key lines: keys_[keysBegin, keysEnd)
        uint32_t keysEnd;
        bool lastHasLineEnd; // that line ends with a line end
    };
    struct KeyLine {
        uint32_t section;    // index in sections_
        Span name;           // as written
        uint32_t valueBegin; // where a new value starts (after '=' and blanks)
        uint32_t valueEnd;   // before the line end
        Span value;          // as read: trimmed, quotes removed
    };

    std::string_view Text(Span s) const { return {bytes_.data() + s.begin, s.size}; }
    // Index + 1 of the first section of that name, 0 when there is none.
    uint32_t FindSection(std::string_view name) const;
    // Index + 1 of the first key line of that name in a first section, 0
    // when it holds none.
    uint32_t FindKey(uint32_t firstSection, std::string_view name) const;
    // Whether a section's keys are searched line by line (not hashed).
    bool Scanned(const Section& s) const;
    // Index + 1 of the first key line of that name under a first section
    // and the later sections of its name, 0 when there is none.
    uint32_t FirstKeyOfName(uint32_t firstSection, std::string_view name) const;

    std::string bytes_;
    const char* lineEnd_ = "\r\n";
    std::vector<Section> sections_;
    std::vector<KeyLine> keys_;
    // Open-addressed tables of index + 1 (0: empty): the first section of
    // each name; the keys of long first sections and of repeated sections,
    // each under the first section of its name.
    std::vector<uint32_t> sectionSlots_, keySlots_;
    int sectionLines_ = 0;
    int keyLines_ = 0;
    mutable int duplicateKeys_ = -1; // counted when first asked
    int malformedLines_ = 0;
};

// The first byte of bytes that no text file holds: a control byte other than
// tab, line feed, form feed and carriage return (and 30 and 31, which stand
// for line breaks inside a multi-line value), or DEL. False when there is
// none; otherwise its 1-based line and value.
bool IniNonTextByte(std::string_view bytes, int32_t* line, unsigned* value);

// The 1-based line of the byte at offset: LF, CR LF and a CR alone each end
// a line.
int32_t IniLineAt(std::string_view bytes, std::size_t offset);

// Reads file's value of section/key into buffer (at most size - 1 bytes and a
// zero), or the default when the file, the section or the key is missing or the
// file cannot be read (logged once per state of the file). Returns the length
// copied; *found (may be null) tells whether the key was there. The file is
// parsed once and read again only when its size, times or identity changed,
// or while its last change is less than a second old (file times are coarse).
int IniReadString(const char* file, const char* section, const char* key, char* buffer,
                  int32_t size, const char* defaultText, bool* found = nullptr);

// Sets section/key of file to value. The folder is locked for the change (an
// advisory lock other copies of the program honour), the file read afresh, and
// the result written to a new file that replaces the old one in one step, so a
// failure leaves the old file whole. A value with a line break is cut there
// (logged). False (logged) on any failure.
bool IniWriteString(const char* file, const char* section, const char* key, const char* value);

// Reads a whole INI file without the cache (diagnostics). False with the reason.
bool IniLoadDocument(const std::string& file, IniDocument* document, std::string* why);

// Forgets every cached file (tests).
void IniClearCache();

} // namespace meridal

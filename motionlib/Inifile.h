#pragma once
// Inifile: the small INI-style reader of the machine-control layer. One open
// text file; lookups read it from the start each time.
//
// Grammar: lines of at most 255 characters (a longer line reads as several);
// blank lines and lines starting with '#' or ';' are comments; a section is
// "[name]" at the start of a line (case-sensitive, text after it ignored); an
// entry is the key, then white space or '=', and its value is the text after
// the first '=' without surrounding blanks. No trailing comments.
//
// Threads: none shared; each reader is used by one thread at a time.

#include <cstdio>
#include <optional>
#include <string>

class Inifile {
public:
    Inifile();
    // Opens path; an empty or unopenable path is reported on standard error
    // and leaves the reader without a file.
    explicit Inifile(const char* path);
    ~Inifile();
    Inifile(const Inifile&) = delete;
    Inifile& operator=(const Inifile&) = delete;

    // False for an empty path or a file that cannot be opened.
    bool open(const char* path);
    // True when no file is open or closing succeeded.
    bool close();
    bool valid() const { return fp_ != nullptr; }

    // The value of the num-th line starting with key (num 1 or less: the
    // first) inside section (null: anywhere); nothing when absent, when the
    // key's line has no '=' or when the value is empty.
    // A section name over 254 characters finds nothing.
    // The value is the caller's own copy, not a pointer into a line buffer
    // shared by every reader: a value kept across a second lookup (from any
    // reader or thread) would otherwise change or dangle under its holder.
    std::optional<std::string> find(const char* key, const char* section = nullptr, int num = 1);

    // Rewinds, then (name given) reads to the line after the section's tag:
    // 0, or -1 at the end of the file, without a file, or for a name over 254
    // characters. A null name leaves the file at its start (0).
    int section(const char* name);
    // Writes nothing: 0 with a file open, -1 without.
    int write();
    // Copies at most 255 characters of input into output (256 bytes), not
    // expanded in any way; returns output.
    static char* tilde(const char* input, char* output);
    // The first character that is not white space; null if it ends the text
    // or starts a comment ('#', ';').
    static const char* skip_white(const char* text);
    // The first non-white character after the first '='; null if there is
    // no '=' or nothing follows it.
    static const char* after_equal(const char* text);

private:
    std::FILE* fp_ = nullptr;
};

// The first value of key (in section, null: anywhere) in a file the caller
// opened; the rules of Inifile::find with the first occurrence. Null handle:
// nothing.
std::optional<std::string> iniFind(std::FILE* fp, const char* key, const char* section = nullptr);

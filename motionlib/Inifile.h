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
    std::optional<std::string> find(const char* key, const char* section = nullptr, int num = 1);

private:
    std::FILE* fp_ = nullptr;
};

#include "motionlib/Inifile.h"

#include <algorithm>
#include <cstring>

#include "motionlib/ErrorText.h"

namespace {

constexpr int kLineSize = 256;
// "[name]" must fit a tag buffer of 256 characters and its terminator.
constexpr size_t kMaxSectionName = 254;

bool IsWhite(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r';
}

bool ReadLine(std::FILE* fp, char* line) {
    if (!std::fgets(line, kLineSize, fp))
        return false;
    const size_t n = std::strlen(line);
    if (n > 0 && line[n - 1] == '\n')
        line[n - 1] = 0;
    return true;
}

std::string Limit(const char* path) {
    std::string s = path;
    if (s.size() > 255)
        s.resize(255);
    return s;
}

// Reads lines until one starts with section's tag; false at the end of the
// file or for a name whose tag would not fit.
bool SeekSection(std::FILE* fp, const char* section) {
    if (std::strlen(section) > kMaxSectionName)
        return false;
    const std::string tag = std::string("[") + section + "]";
    char line[kLineSize];
    for (;;) {
        if (!ReadLine(fp, line))
            return false;
        const char* p = Inifile::skip_white(line);
        if (p && std::strncmp(p, tag.c_str(), tag.size()) == 0)
            return true;
    }
}

// The lookup of Inifile::find and iniFind; see the header for the rules.
std::optional<std::string> Lookup(std::FILE* fp, const char* key, const char* section, int num) {
    if (!fp || !key)
        return std::nullopt;
    std::rewind(fp);
    if (section && !SeekSection(fp, section))
        return std::nullopt;
    char line[kLineSize];
    const size_t keyLength = std::strlen(key);
    for (;;) {
        if (!ReadLine(fp, line))
            return std::nullopt;
        const char* p = Inifile::skip_white(line);
        if (!p)
            continue;
        if (section && *p == '[')
            return std::nullopt; // the section ended
        if (std::strncmp(p, key, keyLength) != 0)
            continue;
        // A line that only begins with the key still uses up an occurrence.
        if (--num > 0)
            continue;
        p += keyLength;
        if (!IsWhite(*p) && *p != '=')
            continue;
        while (*p && *p != '=')
            ++p;
        if (*p == 0)
            return std::nullopt;
        ++p;
        while (IsWhite(*p))
            ++p;
        if (*p == 0)
            return std::nullopt;
        std::string value = p;
        while (!value.empty() &&
               (value.back() == '\t' || value.back() == '\r' || value.back() == ' '))
            value.pop_back();
        return value;
    }
}

} // namespace

Inifile::Inifile() = default;

Inifile::Inifile(const char* path) {
    if (!path || !path[0] || !open(path))
        meridal::motion::WriteErrorText(std::string("can't open ") + (path ? path : "") + "\n");
}

Inifile::~Inifile() {
    close();
}

bool Inifile::open(const char* path) {
    if (!path || !path[0])
        return false;
    close();
    fp_ = std::fopen(Limit(path).c_str(), "r");
    return fp_ != nullptr;
}

bool Inifile::close() {
    if (!fp_)
        return true;
    const int r = std::fclose(fp_);
    fp_ = nullptr;
    return r == 0;
}

int Inifile::write() {
    return fp_ ? 0 : -1;
}

char* Inifile::tilde(const char* input, char* output) {
    if (!output)
        return output;
    const char* in = input ? input : "";
    const size_t n = std::min<size_t>(std::strlen(in), 255);
    std::memcpy(output, in, n);
    output[n] = 0;
    return output;
}

const char* Inifile::skip_white(const char* text) {
    if (!text)
        return nullptr;
    while (IsWhite(*text))
        ++text;
    if (*text == 0 || *text == '#' || *text == ';')
        return nullptr;
    return text;
}

const char* Inifile::after_equal(const char* text) {
    if (!text)
        return nullptr;
    const char* p = std::strchr(text, '=');
    if (!p)
        return nullptr;
    ++p;
    while (IsWhite(*p))
        ++p;
    return *p ? p : nullptr;
}

int Inifile::section(const char* name) {
    if (!fp_)
        return -1;
    std::rewind(fp_);
    if (!name)
        return 0;
    return SeekSection(fp_, name) ? 0 : -1;
}

std::optional<std::string> Inifile::find(const char* key, const char* section, int num) {
    return Lookup(fp_, key, section, num);
}

std::optional<std::string> iniFind(std::FILE* fp, const char* key, const char* section) {
    // Without an occurrence number a line that only begins with the key is
    // passed over, which is what the first occurrence does.
    return Lookup(fp, key, section, 1);
}

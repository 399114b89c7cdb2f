#include "motionlib/Inifile.h"

#include <cstring>

namespace {

constexpr int kLineSize = 256;

bool IsWhite(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r';
}

// The first character that is not white space; null for a comment or an
// empty line.
const char* SkipWhite(const char* p) {
    while (IsWhite(*p))
        ++p;
    if (*p == 0 || *p == '#' || *p == ';')
        return nullptr;
    return p;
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

} // namespace

Inifile::Inifile() = default;

Inifile::Inifile(const char* path) {
    if (!path || !path[0] || !open(path))
        std::fprintf(stderr, "can't open %s\n", path ? path : "");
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

std::optional<std::string> Inifile::find(const char* key, const char* section, int num) {
    if (!fp_ || !key)
        return std::nullopt;
    std::rewind(fp_);
    char line[kLineSize];
    if (section) {
        char tag[kLineSize + 2];
        std::snprintf(tag, sizeof tag, "[%s]", section);
        const size_t tagLength = std::strlen(tag);
        for (;;) {
            if (!ReadLine(fp_, line))
                return std::nullopt;
            const char* p = SkipWhite(line);
            if (p && std::strncmp(p, tag, tagLength) == 0)
                break;
        }
    }
    const size_t keyLength = std::strlen(key);
    for (;;) {
        if (!ReadLine(fp_, line))
            return std::nullopt;
        const char* p = SkipWhite(line);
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

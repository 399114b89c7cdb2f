/*
 * Finds quoted name=value fields in a text and reads them as text, integer or real. FindField does
 * the search for all the readers; FindFieldValue then edits the caller's text in place, while the
 * GetFieldValue functions work on a copy. CommandLineFromArgs produces a line in the same form,
 * adding the quotes that the readers need to find a value.
 */
#include "foundation/CommandFields.h"

#include <algorithm>
#include <charconv>
#include <cstring>
#include <string>

namespace {

char Lower(char c) {
    return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

// Offset of "name=<quote>" in text[0, length), or -1.
int32_t FindField(const char* name, const char* text, int32_t length, char quote) {
    if (!name || !text || length <= 0)
        return -1;
    const std::string pattern = std::string(name) + '=' + quote;
    const int32_t n = static_cast<int32_t>(pattern.size());
    int32_t limit = 0;
    // The search ends at a zero byte or at length, whichever comes first, so a text shorter than
    // its stated length is not read past its end.
    while (limit < length && text[limit])
        ++limit;
    for (int32_t i = 0; i + n <= limit; ++i) {
        int32_t k = 0;
        while (k < n && Lower(text[i + k]) == Lower(pattern[static_cast<size_t>(k)]))
            ++k;
        // The result is the first byte of the value: for a="5" at offset 0 the pattern has three
        // characters and the value starts at 3.
        if (k == n)
            return i + n;
    }
    return -1;
}

// The number at the start of text after blanks: sign, digits (and for reals a
// fraction and exponent), without the locale.
template <typename T> T Prefix(const std::string& text) {
    size_t i = 0;
    while (i < text.size() && (text[i] == ' ' || text[i] == '\t'))
        ++i;
    // from_chars accepts a minus sign but no plus, so the plus is skipped here.
    if (i < text.size() && text[i] == '+')
        ++i;
    // from_chars leaves this zero in place when there are no digits or the number is out of range.
    // Text behind the number is ignored: "12mm" gives 12.
    T value{};
    const char* first = text.data() + i;
    const char* last = text.data() + text.size();
    if constexpr (std::is_floating_point_v<T>)
        std::from_chars(first, last, value, std::chars_format::general);
    else
        std::from_chars(first, last, value, 10);
    return value;
}

} // namespace

// The zero written behind the value also ends the text for later searches from the same start, so
// fields further back must be read before this call.
char* FindFieldValue(const char* name, char* text, int32_t length, char quote) {
    const int32_t at = FindField(name, text, length, quote);
    if (at < 0)
        return nullptr;
    int32_t end = at;
    while (end < length && text[end] && text[end] != quote)
        ++end;
    // A value that runs to the end of the length ends there already (the
    // caller's text is no longer than that).
    if (end < length)
        text[end] = 0;
    for (int32_t i = at; i < end; ++i)
        if (text[i] == 1)
            text[i] = '\'';
    return text + at;
}

namespace {
// A missing field and an empty value both give an empty text, which the numeric readers turn into
// 0.
std::string FieldCopy(const char* text, int32_t length, const char* name) {
    const int32_t at = FindField(name, text, length, '"');
    if (at < 0)
        return {};
    int32_t end = at;
    while (end < length && text[end] && text[end] != '"')
        ++end;
    std::string value(text + at, text + end);
    std::replace(value.begin(), value.end(), '\1', '\'');
    return value;
}
} // namespace

char* GetFieldValue_String(const char* text, int32_t length, const char* name, char* buffer,
                           int32_t size) {
    if (!buffer || size <= 0)
        return buffer;
    const std::string value = FieldCopy(text, length, name);
    // One byte is kept for the closing zero: a buffer of 4 takes "board" as "boa".
    const size_t n = std::min(value.size(), static_cast<size_t>(size - 1));
    std::memcpy(buffer, value.data(), n);
    buffer[n] = 0;
    return buffer;
}

int32_t GetFieldValue_Int(const char* text, int32_t length, const char* name) {
    return Prefix<int32_t>(FieldCopy(text, length, name));
}

double GetFieldValue_Double(const char* text, int32_t length, const char* name) {
    return Prefix<double>(FieldCopy(text, length, name));
}

std::string meridal::CommandLineFromArgs(int argc, char** argv) {
    std::string line;
    for (int i = 0; i < argc; ++i) {
        if (!argv[i])
            continue;
        std::string arg = argv[i];
        const size_t eq = arg.find('=');
        // Only letters, digits and underscores may stand before the '=', so a path such as
        // /tmp/a=b passes unchanged.
        const bool named =
            eq != std::string::npos && eq > 0 &&
            std::all_of(arg.begin(), arg.begin() + static_cast<long>(eq), [](char c) {
                return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                       c == '_';
            });
        // An argument that already has a quote in its value is left alone, because the readers end
        // a value at the first quote they meet.
        if (named && arg.find('"', eq) == std::string::npos)
            arg = arg.substr(0, eq + 1) + '"' + arg.substr(eq + 1) + '"';
        if (!line.empty())
            line += ' ';
        line += arg;
    }
    return line;
}

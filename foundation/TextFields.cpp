/*
 * Searches and edits zero-terminated texts: finds spans between two markers, replaces words,
 * cleans names and comments, and reads a number from wide text. FindSpan locates both markers for
 * the functions that report, copy or remove a span; these differ in how much of the markers
 * belongs to the result. The macro functions go through Replace, which builds a new heap block and
 * frees the old one, so callers must go on with the new pointer.
 */
#include "foundation/TextFields.h"

#include <charconv>
#include <cstring>
#include <string>

#include "foundation/FarMalloc.h"
#include "foundation/Strings.h"

namespace {

constexpr uint32_t kNotFound = 0xFFFFFFFFu;

// Start and end (behind the end marker) of the marked span, both offsets in
// buffer; false when a marker is missing.
struct Span {
    uint64_t start = 0;       // start of the start marker
    uint64_t contentFrom = 0; // behind the start marker
    uint64_t contentTo = 0;   // start of the end marker
    uint64_t end = 0;         // behind the end marker
};

// TextSearch is taken to return the offset behind its match, so marker lengths are subtracted to
// get the starts. In "a[b]xy[e]z" with markers "[b]" and "[e]", start is 1, contentFrom 4,
// contentTo 6 and end 9.
bool FindSpan(const char* buffer, const char* startMarker, const char* endMarker, Span& s) {
    if (!buffer || !startMarker || !endMarker)
        return false;
    const uint32_t behindStart = TextSearch(buffer, startMarker, false);
    if (behindStart == kNotFound)
        return false;
    // Searching from behind the start marker skips end markers that come earlier. The result
    // counts from there, so behindStart is added below.
    const uint32_t behindEnd = TextSearch(buffer + behindStart, endMarker, false);
    if (behindEnd == kNotFound)
        return false;
    s.contentFrom = behindStart;
    s.start = behindStart - std::strlen(startMarker);
    s.end = static_cast<uint64_t>(behindStart) + behindEnd;
    s.contentTo = s.end - std::strlen(endMarker);
    // Keeps the offsets within int32_t, to which the callers cast them.
    return s.end <= 0x7FFFFFFFu;
}

template <typename C> size_t Length(const C* t) {
    size_t n = 0;
    while (t[n])
        ++n;
    return n;
}

// Offset of the first occurrence of word in text, or -1; exact for wide text.
template <typename C> int64_t FindExact(const C* text, const C* word) {
    const size_t w = Length(word);
    for (size_t i = 0; text[i]; ++i) {
        size_t k = 0;
        // Stops at the end of text without a separate check, since its zero differs from each
        // character of word before w.
        while (k < w && text[i + k] == word[k])
            ++k;
        if (k == w)
            return static_cast<int64_t>(i);
    }
    return w == 0 ? 0 : -1;
}

// Takes text over on success and frees it, so it must be a block of the accounted heap. On null
// the text is unchanged and still the caller's. A null replacement removes the word.
template <typename C> C* Replace(C* text, size_t at, size_t wordLength, const C* replacement) {
    const size_t length = Length(text);
    const size_t add = replacement ? Length(replacement) : 0;
    // Replacing the 2-character word in "a%Nb" by "xyz" takes 4 - 2 + 3 + 1 = 6 characters,
    // terminator included.
    const uint64_t bytes = (static_cast<uint64_t>(length) - wordLength + add + 1) * sizeof(C);
    if (bytes > 0x7FFFFFFFu)
        return nullptr;
    auto* out = static_cast<C*>(__farmalloc(static_cast<uint32_t>(bytes)));
    if (!out)
        return nullptr;
    std::memcpy(out, text, at * sizeof(C));
    if (add)
        std::memcpy(out + at, replacement, add * sizeof(C));
    // The + 1 brings the terminator along. The old block is freed after this copy, so replacement
    // may point into it.
    std::memcpy(out + at + add, text + at + wordLength, (length - at - wordLength + 1) * sizeof(C));
    __farfree_Ex1(&text);
    return out;
}

} // namespace

void ReplaceChar(char* text, char oldChar, char newChar) {
    if (!text)
        return;
    for (char* p = text; *p; ++p)
        if (*p == oldChar)
            *p = newChar;
}

// Each unwanted byte becomes one space, so the length stays the same. Bytes from 0x80 up are kept,
// which leaves UTF-8 letters whole.
void FilterComment(char* text) {
    if (!text)
        return;
    for (char* p = text; *p; ++p) {
        const auto c = static_cast<unsigned char>(*p);
        if (c == '(' || c == ')' || c < 0x20 || c == 0x7F)
            *p = ' ';
    }
}

char FilterFileNameChar(char c) {
    switch (c) {
    case '"':
        return '\'';
    case '*':
    case '<':
    case '>':
    case '?':
        return '_';
    case '/':
    case ':':
    case '\\':
    case '|':
        return '-';
    default:
        // As a signed char, every byte of 128 and above is below 14 too.
        return static_cast<signed char>(c) < 14 ? '_' : c;
    }
}

// Replaces characters in place, "a:b?" becoming "a-b_", and then clips; callers should use the
// returned pointer.
char* FilterFileName_Ex(char* text) {
    if (!text)
        return nullptr;
    for (char* p = text; *p; ++p)
        if (*p != ' ')
            *p = FilterFileNameChar(*p);
    return ClipString_Ex2(ClipString(text));
}

// Replaces another set than FilterFileNameChar; a colon, for one, is kept. Each byte from 128 up
// is replaced separately, so a two-byte UTF-8 letter leaves two replacement characters.
char* FilterFileName(char* text, char replacement) {
    if (!text)
        return nullptr;
    for (char* p = text; *p; ++p) {
        const auto c = static_cast<unsigned char>(*p);
        if (c < 32 || c >= 128 || c == '*' || c == '/' || c == '?' || c == '\\')
            *p = replacement;
    }
    return text;
}

// A name is valid when FilterFileNameChar would change nothing in it, so names with bytes from 128
// up are refused.
bool IsValidFileName(const char* text) {
    if (!text || !*text || std::strcmp(text, ".") == 0 || std::strcmp(text, "..") == 0)
        return false;
    for (const char* p = text; *p; ++p)
        if (FilterFileNameChar(*p) != *p)
            return false;
    return true;
}

// Uses a decimal point whatever the locale. Text behind the number is ignored, so "12.5mm" gives
// 12.5 and "1,5" gives 1. No number, or one out of range, gives 0.
double GetWideStringDouble(const char16_t* text) {
    if (!text)
        return 0;
    size_t i = 0;
    while (text[i] == u' ' || (text[i] >= u'\t' && text[i] <= u'\r'))
        ++i;
    std::string ascii;
    // from_chars accepts no leading plus, so it is skipped here. A second sign must be refused at
    // once, or "+-5" would be read as -5.
    if (text[i] == u'+') {
        ++i;
        if (text[i] == u'-' || text[i] == u'+')
            return 0;
    }
    for (; text[i] && text[i] < 128 && ascii.size() < 400; ++i)
        ascii.push_back(static_cast<char>(text[i]));
    double value = 0;
    const auto r = std::from_chars(ascii.data(), ascii.data() + ascii.size(), value);
    return r.ec == std::errc() ? value : 0;
}

// The reported span includes both markers: offset 1 and length 8 for "a[b]xy[e]z".
int GetStringFromTo(const char* buffer, const char* startMarker, const char* endMarker,
                    int32_t* offset, int32_t* length) {
    Span s;
    if (!FindSpan(buffer, startMarker, endMarker, s))
        return 0;
    if (offset)
        *offset = static_cast<int32_t>(s.start);
    if (length)
        *length = static_cast<int32_t>(s.end - s.start);
    return 1;
}

// Reports the content between the markers, offset 4 and length 2 for "a[b]xy[e]z". Empty content
// counts as not found.
int GetExtraField(const char* buffer, const char* startMarker, const char* endMarker,
                  int32_t* offset, int32_t* length) {
    Span s;
    if (!FindSpan(buffer, startMarker, endMarker, s) || s.contentTo <= s.contentFrom)
        return 0;
    if (offset)
        *offset = static_cast<int32_t>(s.contentFrom);
    if (length)
        *length = static_cast<int32_t>(s.contentTo - s.contentFrom);
    return 1;
}

// The size stored and returned includes the terminator: 3 for the content "xy". The caller owns
// the copy. On failure text and size are left as they were.
int32_t GetStringFromToCopyToMemory(const char* buffer, const char* startMarker,
                                    const char* endMarker, char** text, int32_t* size) {
    Span s;
    if (!text || !size || !FindSpan(buffer, startMarker, endMarker, s) ||
        s.contentTo <= s.contentFrom)
        return 0;
    const auto n = static_cast<uint32_t>(s.contentTo - s.contentFrom);
    auto* copy = static_cast<char*>(__farmalloc(n + 1));
    if (!copy)
        return 0;
    std::memcpy(copy, buffer + s.contentFrom, n);
    copy[n] = 0;
    *text = copy;
    *size = static_cast<int32_t>(n + 1);
    return *size;
}

int RemoveFromToMemoryString(char* buffer, const char* startMarker, const char* endMarker) {
    Span s;
    if (!FindSpan(buffer, startMarker, endMarker, s))
        return 0;
    // Closes the gap in place, markers included, so "a[b]xy[e]z" becomes "az". The ranges may
    // overlap, hence memmove.
    std::memmove(buffer + s.start, buffer + s.end, std::strlen(buffer + s.end) + 1);
    return 1;
}

bool GetFromToString(const char* buffer, const char* startMarker, const char* endMarker,
                     char* output, int32_t size) {
    if (!output || size <= 0)
        return false;
    output[0] = 0;
    Span s;
    if (!FindSpan(buffer, startMarker, endMarker, s) || s.start == 0 || s.end - s.start < 2)
        return false;
    // Drops the first and last character of the whole span, which leaves the bare content when
    // both markers are one character long: "a(xy)z" gives "xy". Longer markers leave their inner
    // characters in the output.
    uint64_t n = s.end - s.start - 2;
    if (n > static_cast<uint64_t>(size - 1))
        n = static_cast<uint64_t>(size - 1);
    std::memcpy(output, buffer + s.start + 1, n);
    output[n] = 0;
    return true;
}

int32_t SearchStringInString(const char* text, const char* word) {
    if (!text || !word)
        return -1;
    return SearchString(text, word, static_cast<int32_t>(std::strlen(text)));
}

// Returns the offset behind the match, whereas MacroReplace uses the result of
// SearchStringInString as the start of one.
int32_t TextSearchW(const char16_t* text, const char16_t* word) {
    if (!text || !word)
        return -1;
    const int64_t at = FindExact(text, word);
    if (at < 0)
        return -1;
    return static_cast<int32_t>(at + static_cast<int64_t>(Length(word)));
}

// A length of 0 or less counts as equal, even for null pointers.
bool CompareMemory(const void* a, const void* b, int32_t length) {
    if (length <= 0)
        return true;
    if (!a || !b)
        return false;
    return std::memcmp(a, b, static_cast<size_t>(length)) == 0;
}

// Replaces one occurrence. Null means nothing was replaced and text is still valid; otherwise the
// old pointer has been freed.
char* MacroReplace(char* text, const char* word, const char* replacement) {
    if (!text || !word || !*word)
        return nullptr;
    const int32_t at = SearchStringInString(text, word);
    if (at < 0)
        return nullptr;
    return Replace(text, static_cast<size_t>(at), std::strlen(word), replacement);
}

// Updates the caller's pointer on success. Repeating the call until it returns 0 replaces further
// occurrences, but does not end if the replacement contains the word.
int MacroReplace_Ex(char** text, const char* word, const char* replacement) {
    if (!text)
        return 0;
    char* replaced = MacroReplace(*text, word, replacement);
    if (!replaced)
        return 0;
    *text = replaced;
    return 1;
}

// Ownership is as in MacroReplace; the search is FindExact, so letter case matters.
char16_t* MacroReplaceW(char16_t* text, const char16_t* word, const char16_t* replacement) {
    if (!text || !word || !*word)
        return nullptr;
    const int64_t at = FindExact(text, word);
    if (at < 0)
        return nullptr;
    return Replace(text, static_cast<size_t>(at), Length(word), replacement);
}

int MacroReplaceW_Ex(char16_t** text, const char16_t* word, const char16_t* replacement) {
    if (!text)
        return 0;
    char16_t* replaced = MacroReplaceW(*text, word, replacement);
    if (!replaced)
        return 0;
    *text = replaced;
    return 1;
}

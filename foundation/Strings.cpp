/*
 * Small text helpers for comparing, searching, trimming, copying and formatting, plus an integer
 * logarithm. The functions on char text work byte by byte and fold ASCII letters alone, so the
 * locale has no influence. Null pointers are answered with a neutral result instead of being read.
 * The formatting functions write into the caller's buffer, which must be large enough, and the
 * duration texts are padded with spaces first and get their zeros from ZeroFill afterwards.
 */
#include "foundation/Strings.h"

#include <cstdio>
#include <cstring>

#include "foundation/LocalTime.h"

namespace {

// Returns an unsigned value, so that bytes above 127 compare alike whether char is signed or not.
inline unsigned char Fold(char c) {
    const auto u = static_cast<unsigned char>(c);
    return (u >= 'a' && u <= 'z') ? static_cast<unsigned char>(u - 32) : u;
}

// First occurrence of word in the first length bytes of text, or -1.
int64_t Find(const char* text, size_t length, const char* word, bool caseSensitive) {
    const size_t w = std::strlen(word);
    if (w > length)
        return -1;
    // The bound keeps i + k inside length, so text needs no terminating zero. An empty word
    // matches at 0.
    for (size_t i = 0; i + w <= length; ++i) {
        size_t k = 0;
        if (caseSensitive) {
            while (k < w && text[i + k] == word[k])
                ++k;
        } else {
            while (k < w && Fold(text[i + k]) == Fold(word[k]))
                ++k;
        }
        if (k == w)
            return static_cast<int64_t>(i);
    }
    return -1;
}

// "aa?bb?cc" with two digits each (a value outside 0..99 keeps its last two).
char* ThreeTwoDigitFields(char* buffer, int a, int b, int c, char separator) {
    // The buffer needs 9 bytes. 7 becomes "07" and 2024 becomes "24"; the third separator lands on
    // index 8, where the terminator replaces it.
    const int v[3] = {a, b, c};
    for (int i = 0; i < 3; ++i) {
        const unsigned u = static_cast<unsigned>(v[i] < 0 ? -v[i] : v[i]) % 100;
        buffer[3 * i] = static_cast<char>('0' + u / 10);
        buffer[3 * i + 1] = static_cast<char>('0' + u % 10);
        buffer[3 * i + 2] = separator;
    }
    buffer[8] = 0;
    return buffer;
}

} // namespace

// Compares at most n characters without regard to case: "Abc" and "abD" are equal for n = 2. An n
// of 0 or less makes two non-null strings equal.
int IsEqualStrings_Ex(const char* a, const char* b, int32_t n) {
    if (!a || !b)
        return 0;
    for (int32_t i = 0; i < n; ++i) {
        const unsigned char ca = Fold(a[i]);
        if (ca != Fold(b[i]))
            return 0;
        // Both strings end here, so reading on would leave them.
        if (ca == 0)
            return 1;
    }
    return 1;
}

int IsEqualStrings_Ex5(const char* a, const char* b) {
    if (!a || !b)
        return 0;
    for (size_t i = 0;; ++i) {
        const unsigned char ca = Fold(a[i]);
        if (ca != Fold(b[i]))
            return 0;
        if (ca == 0)
            return 1;
    }
}

// Tests whether t begins with p, with regard to case. An empty p matches every non-null t.
int IsEqualStrings_Ex7(const char* p, const char* t) {
    if (!p || !t)
        return 0;
    return std::strncmp(p, t, std::strlen(p)) == 0 ? 1 : 0;
}

// Returns the offset just behind the match, not its start: "cd" in "abcdef" is found at 2 and
// gives 4.
uint32_t TextSearch(const char* text, const char* word, bool caseSensitive) {
    if (!text || !word)
        return 0xFFFFFFFFu;
    const int64_t at = Find(text, std::strlen(text), word, caseSensitive);
    if (at < 0)
        return 0xFFFFFFFFu;
    return static_cast<uint32_t>(at + static_cast<int64_t>(std::strlen(word)));
}

// Returns the start of the match, ignoring case. The search runs over length bytes and does not
// stop at a zero, so all of them must be readable.
int32_t SearchString(const char* buffer, const char* word, int32_t length) {
    if (!buffer || !word || length < 0)
        return -1;
    return static_cast<int32_t>(Find(buffer, static_cast<size_t>(length), word, false));
}

char* StringToUpper(char* text) {
    if (!text)
        return nullptr;
    for (char* p = text; *p; ++p)
        if (*p >= 'a' && *p <= 'z')
            *p = static_cast<char>(*p - 32);
    return text;
}

char* ClipString(char* text) {
    if (!text)
        return nullptr;
    size_t n = std::strlen(text);
    while (n > 0 && text[n - 1] == ' ')
        text[--n] = 0;
    return text;
}

char* ClipString_Ex2(char* text) {
    if (!text)
        return nullptr;
    size_t lead = 0;
    while (text[lead] == ' ')
        ++lead;
    // The ranges overlap, hence memmove; the extra byte carries the terminator along.
    if (lead)
        std::memmove(text, text + lead, std::strlen(text + lead) + 1);
    return text;
}

char* ZeroFill(char* text) {
    if (!text)
        return nullptr;
    for (char* p = text; *p; ++p)
        if (*p == ' ')
            *p = '0';
    return text;
}

int32_t wstrlen(const char16_t* text) {
    if (!text)
        return 0;
    int32_t n = 0;
    while (text[n])
        ++n;
    return n;
}

int32_t wstrcpyn(char16_t* dst, const char16_t* src, int32_t size) {
    if (!dst || size < 2)
        return 0;
    // size counts bytes, and two of them are kept for the terminator: 10 bytes hold 4 characters,
    // 2 or 3 bytes just the terminator.
    const int32_t room = (size - 2) / 2;
    int32_t n = 0;
    if (src)
        while (n < room && src[n]) {
            dst[n] = src[n];
            ++n;
        }
    dst[n] = 0;
    return n;
}

int32_t wstrcpyn(char16_t* dst, const char* src, int32_t size) {
    if (!dst || size < 2)
        return 0;
    const int32_t room = (size - 2) / 2;
    int32_t n = 0;
    if (src)
        while (n < room && src[n]) {
            // Widened through unsigned char, so that byte 0xE9 becomes 0x00E9 and not 0xFFE9 where
            // char is signed.
            dst[n] = static_cast<char16_t>(static_cast<unsigned char>(src[n]));
            ++n;
        }
    dst[n] = 0;
    return n;
}

// Here length counts characters of dst, including the terminator. A unit above 255 has no
// single-byte form and becomes a space; the others keep their value.
int32_t wstrcpyn_special(char* dst, const char16_t* src, int32_t length) {
    if (!dst || length < 1)
        return 0;
    int32_t n = 0;
    if (src)
        while (n < length - 1 && src[n]) {
            dst[n] = src[n] > 255 ? ' ' : static_cast<char>(src[n]);
            ++n;
        }
    dst[n] = 0;
    return n;
}

char* ___strtime(char* buffer) {
    if (!buffer)
        return nullptr;
    const meridal::LocalDateTime t = meridal::LocalNow();
    return ThreeTwoDigitFields(buffer, t.hour, t.minute, t.second, ':');
}

// Day, month and two-digit year: 5 March 2024 gives "05-03-24". The buffer needs 9 bytes.
char* ___strdate(char* buffer) {
    if (!buffer)
        return nullptr;
    const meridal::LocalDateTime t = meridal::LocalNow();
    return ThreeTwoDigitFields(buffer, t.day, t.month, t.year, '-');
}

// The buffer must hold 24 bytes. 93784 seconds print as "1d 2h 3: 4", which ZeroFill turns into
// "1d02h03:04". The leading number is not padded, so no zero appears in front of it.
char* Time2Str(char* buffer, uint32_t seconds) {
    if (!buffer)
        return nullptr;
    const unsigned days = seconds / 86400;
    const unsigned hours = seconds / 3600 % 24;
    const unsigned minutes = seconds / 60 % 60;
    const unsigned secs = seconds % 60;
    if (days == 0)
        std::snprintf(buffer, 24, "%uh%2u:%2u", hours, minutes, secs);
    else
        std::snprintf(buffer, 24, "%ud%2uh%2u:%2u", days, hours, minutes, secs);
    return ZeroFill(buffer);
}

char* Time2StrDDHHMMSS(char* buffer, uint32_t seconds) {
    if (!buffer)
        return nullptr;
    const unsigned days = seconds / 86400;
    const unsigned hours = seconds / 3600 % 24;
    const unsigned minutes = seconds / 60 % 60;
    const unsigned secs = seconds % 60;
    if (seconds < 3600)
        std::snprintf(buffer, 24, "%2um%2us", minutes, secs);
    else if (days == 0)
        std::snprintf(buffer, 24, "%uh%2um%2us", hours, minutes, secs);
    else
        std::snprintf(buffer, 24, "%ud%2uh%2um%2us", days, hours, minutes, secs);
    // The leading space must go before the zeros are filled in: 65 seconds print as " 1m 5s" and
    // end as "1m05s", where the reverse order would give "01m05s".
    return ZeroFill(ClipString_Ex2(buffer));
}

// Rounds down by counting the halvings until 1 is reached: 10, 5, 2, 1 gives 3. Values of 1 or
// less, negative ones included, give 0.
int32_t log2_bin(int32_t n) {
    int32_t r = 0;
    while (n > 1) {
        n >>= 1;
        ++r;
    }
    return r;
}

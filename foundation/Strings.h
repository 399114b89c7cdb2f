#pragma once
// Small text functions on 8-bit text (file names, settings, G-code, parsers)
// and UTF-16 text (the user interface). Case-insensitive always means that
// only the ASCII letters are matched across case; every other byte compares
// exactly. A null text gets the failure value (0, -1 or null), never a crash.
//
// Thread safety: all functions work on their arguments only; any thread.

#include <cstdint>

// 1 when the first n characters of a and b are equal ignoring ASCII case. The
// comparison ends at a terminating zero: texts that end together within n are
// equal, a text that ends earlier than the other is not. 0 for a null text.
// Stopping there keeps a short text from being read past its end when n is
// the length of the longer one.
int IsEqualStrings_Ex(const char* a, const char* b, int32_t n);
// 1 when a and b are equal as a whole, ignoring ASCII case.
int IsEqualStrings_Ex5(const char* a, const char* b);
// 1 when t begins with p (case-sensitive); an empty p always matches.
int IsEqualStrings_Ex7(const char* p, const char* t);
// Offset just behind the first occurrence of word in text, or 0xFFFFFFFF (also
// for a null text or word).
uint32_t TextSearch(const char* text, const char* word, bool caseSensitive);
// Offset of the first occurrence of word (ignoring ASCII case) inside the
// first length bytes of buffer (zero bytes included), or -1.
int32_t SearchString(const char* buffer, const char* word, int32_t length);

// In-place editing; each returns its text (null for null).
char* StringToUpper(char* text);
char* ClipString(char* text);     // trailing blanks removed
char* ClipString_Ex2(char* text); // leading blanks removed
char* ZeroFill(char* text);       // every blank becomes '0'

// Width conversions; wide sizes are in bytes, results in characters.
int32_t wstrlen(const char16_t* text);
// Copies at most (size - 2) / 2 characters and a terminating zero; returns the
// characters copied. A null source gives an empty result; a null destination
// or a size below 2 gives 0 and writes nothing.
int32_t wstrcpyn(char16_t* dst, const char16_t* src, int32_t size);
// Each byte becomes the character of the same code (0 to 255).
int32_t wstrcpyn(char16_t* dst, const char* src, int32_t size);
// At most length - 1 characters; characters above 255 become blanks.
int32_t wstrcpyn_special(char* dst, const char16_t* src, int32_t length);

// Local time "HH:MM:SS" and local date "DD-MM-YY"; buffers of at least 9 bytes.
char* ___strtime(char* buffer);
char* ___strdate(char* buffer);
// Durations; buffers of at least 24 bytes. "1h02:05", "1d01h01:01".
char* Time2Str(char* buffer, uint32_t seconds);
// "1m05s", "1h02m05s", "1d01h01m01s".
char* Time2StrDDHHMMSS(char* buffer, uint32_t seconds);

// Floor of the base-2 logarithm; 0 for 0, 1 and negative numbers.
int32_t log2_bin(int32_t n);

#pragma once
// Cleaning of names and comments, fields cut out of text buffers between two
// markers, and macro words replaced in heap texts. 8-bit texts in the system
// code page, letter case folded in plain ASCII only. Markers are found with
// TextSearch ignoring case, the end marker behind the start marker.
//
// Thread safety: all functions work on their arguments only; any thread.

#include <cstdint>

// Cleaning, in place.
void ReplaceChar(char* text, char oldChar, char newChar);
// Blanks every '(' and ')' and every control byte (below 0x20, and 0x7F) of a
// text that goes into a G-code comment: a comment can neither end early nor
// carry a line end that would start a G-code line of its own.
void FilterComment(char* text);
// The file-name-safe form of one character: '"' -> '\'', '*' '<' '>' '?' ->
// '_', '/' ':' '\' '|' -> '-', codes below 14 and bytes of 128 and above -> '_'.
char FilterFileNameChar(char c);
// Maps every character but the blank, then trims leading and trailing blanks.
char* FilterFileName_Ex(char* text);
// Replaces control characters (0-31), '*', '/', '?', '\' and bytes of 128 and
// above by replacement.
char* FilterFileName(char* text, char replacement);
// Not empty, neither "." nor "..", and unchanged by the file-name mapping.
bool IsValidFileName(const char* text);
// The number at the start of a UTF-16 text (after blanks, with the prefix rule
// of atof), read without the locale; 0 when there is none.
double GetWideStringDouble(const char16_t* text);

// Markers. Offsets and lengths are in bytes of buffer.
// Offset of the start marker and length up to the end of the end marker;
// non-zero when both were found.
int GetStringFromTo(const char* buffer, const char* startMarker, const char* endMarker,
                    int32_t* offset, int32_t* length);
// Offset and length of what lies between the markers; 1 only when both were
// found and that is not empty.
int GetExtraField(const char* buffer, const char* startMarker, const char* endMarker,
                  int32_t* offset, int32_t* length);
// The content between the markers as a new heap text (the caller frees it with
// __farfree_Ex1) and its length + 1; 0 when an argument is null or the
// content is missing or empty.
int32_t GetStringFromToCopyToMemory(const char* buffer, const char* startMarker,
                                    const char* endMarker, char** text, int32_t* size);
// Removes everything from the start marker to the end of the end marker; 0
// when a marker is missing.
int RemoveFromToMemoryString(char* buffer, const char* startMarker, const char* endMarker);
// The marked span without its first and last character (with "(" and ")" the
// text between them), at most size - 1 characters. False, with an empty
// output, when a marker is missing, the start marker begins the buffer, or
// the span is shorter than 2 characters.
bool GetFromToString(const char* buffer, const char* startMarker, const char* endMarker,
                     char* output, int32_t size);
// Offset of word in text ignoring ASCII case, or -1.
int32_t SearchStringInString(const char* text, const char* word);
// Offset just behind the first exact occurrence of word in text, or -1.
int32_t TextSearchW(const char16_t* text, const char16_t* word);
// True when the blocks are equal; true for a length of 0 or less.
bool CompareMemory(const void* a, const void* b, int32_t length);

// Macro replacement: one occurrence per call; callers repeat until 0.
// The first occurrence of word (ignoring ASCII case) in a heap text replaced
// by replacement (null = empty): a new heap text, the old one freed. Null when
// the text is null, the word is empty or not found, or memory ran out; the old
// text is then untouched.
char* MacroReplace(char* text, const char* word, const char* replacement);
// 1 and *text replaced when a replacement was made, else 0 and *text unchanged.
int MacroReplace_Ex(char** text, const char* word, const char* replacement);
// The same on UTF-16 heap texts, with an exact (case-sensitive) match.
char16_t* MacroReplaceW(char16_t* text, const char16_t* word, const char16_t* replacement);
int MacroReplaceW_Ex(char16_t** text, const char16_t* word, const char16_t* replacement);

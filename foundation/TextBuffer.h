#pragma once
// Growable text buffers and the output buffer of generated programs.
//
// A growable buffer is nothing but a pointer, owned by the caller and null
// while empty, to a block of the accounted heap holding zero-terminated text;
// the capacity is read from the block itself. The forms ending in Ex take the
// current length from the caller, so an append costs the length of the piece
// and the text may hold zero bytes; the other forms measure the text first.
// The caller releases a buffer with __farfree_Ex1.
//
// The output buffer collects one generated program (G-code, exports) before it
// is saved or taken over. A failed append there is remembered until
// FreeOutputBuffer, and SaveOutputPrintf then refuses to write, so a program
// with a hole in it never reaches a file.
//
// Thread safety: buffers keep no lock; each belongs to one thread at a time.
// The output buffer is written by one generation run at a time.

#include <cstdarg>
#include <cstdint>

// The output buffer's text (accounted heap, owned by this layer) and the
// length of that text, which is where the next piece goes.
extern char* lpOutputBuffer;
extern uint32_t dwOutputBuffer;

// 8-bit text. Results are the number of bytes appended, 0 on failure; on
// failure the buffer and the caller's length stay as they were.
//
// Appends count bytes at offset length (which must not exceed the text now in
// the buffer: the text is cut there) and puts a zero behind them. The bytes
// may lie inside the buffer itself. 0 for null bytes, count <= 0 or length < 0.
int32_t AppendToBuffer_Ex(char** buffer, int32_t length, const void* bytes, int32_t count);
// Appends a zero-terminated text at length; 0 for a null text.
int32_t AppendToBuffer_Ex(char** buffer, int32_t length, const char* text);
int32_t AppendToBuffer_Ex3(char** buffer, int32_t length, const char* text);
// The same at the end of the text now in the buffer.
int32_t AppendToBuffer(char** buffer, const void* bytes, int32_t count);
int32_t AppendToBuffer(char** buffer, const char* text);
// printf into a 32 KB work area of the heap (longer results are cut there),
// then appended at length / at the end of the text.
int32_t SprintfBuffer_Ex(char** buffer, int32_t length, const char* format, ...)
    __attribute__((format(printf, 3, 4)));
int32_t SprintfBuffer(char** buffer, const char* format, ...) __attribute__((format(printf, 2, 3)));

// UTF-16 text, lengths in characters.
int32_t AppendToBufferW_Ex(char16_t** buffer, int32_t length, const char16_t* chars, int32_t count);
int32_t AppendToBufferW_Ex(char16_t** buffer, int32_t length, const char16_t* text);
int32_t AppendToBufferW(char16_t** buffer, const char16_t* chars, int32_t count);
// Wide printf conventions: %s and %c take UTF-16 (char16_t* and char16_t),
// %S and %hs take 8-bit UTF-8 text; numbers as in printf. Formats into a work
// area of 32,768 characters and appends at the end of the text.
int32_t SprintfBufferW(char16_t** buffer, const char16_t* format, ...);

// Output buffer.
// Appends count bytes; a count of 0 or less is returned unchanged and does nothing.
int32_t OutputString(const void* bytes, int32_t count);
// Formats into a 32 KB work area (longer pieces are cut there, with a log line)
// and appends; returns the formatted length even when the append failed (the
// failure is remembered for SaveOutputPrintf).
int32_t OutputPrintf(const char* format, ...) __attribute__((format(printf, 1, 2)));
uint32_t GetOutputBufferOffset();
// Cuts the text back to offset; an offset at or beyond the end changes nothing.
void SetOutputBufferOffset(uint32_t offset);
// Releases the buffer and forgets an earlier failed append.
void FreeOutputBuffer();
// Writes the whole text to path, atomically: a file beside it is written,
// flushed and renamed over the target, so the old file stays whole on any
// failure. False (and no file touched) when the buffer is empty, an append
// failed since the last FreeOutputBuffer, or any step of the write fails.
bool SaveOutputPrintf(const char* path);

namespace meridal {

inline constexpr int32_t kSprintfWorkArea = 32768;  // bytes
inline constexpr int32_t kSprintfWorkAreaW = 32768; // characters
inline constexpr uint32_t kFirstBlockRoom = 4096;   // bytes beyond the first piece

// True when an append to the output buffer failed since the last FreeOutputBuffer.
bool OutputBufferFailed();

// Formats UTF-16 text with the wide conventions of SprintfBufferW into out
// (capacity characters, zero included). Returns the characters written (cut
// to capacity - 1), or -1 for a bad format.
int32_t FormatWide(char16_t* out, int32_t capacity, const char16_t* format, va_list args);

// Every block the growable buffers ask for goes through this function
// (__farrealloc semantics: null p allocates; null result = refused, p kept).
// Tests install one that refuses, to see how a failed append is handled;
// null restores the accounted heap.
using BufferReallocFn = void* (*)(void* p, int32_t size);
void SetBufferReallocForTest(BufferReallocFn fn);

} // namespace meridal

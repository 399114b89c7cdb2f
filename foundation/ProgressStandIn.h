#pragma once
// Stand-ins for the progress window's services until the progress window is
// built: the same names and contracts, but the lines go to the debug log and
// the live percentages only to an optional observer. Whoever builds the
// progress window replaces this header and its .cpp.
//
// Thread safety: every function may be called from any thread.

#include <atomic>
#include <cstdint>

// The stop request of long computations; set by the progress window's Stop
// button (here: by tests), polled by the workers.
extern std::atomic<bool> fGlobalCancel;

// A fresh key for a progress line: the first counter (from 1) before its
// increment in the high half, the second counter (from 0x80000000) after its
// increment in the low half. Every call gives a new key.
uint64_t get_tty_key2();
// The key as 16 upper-case hexadecimal digits, most significant first, into
// out (at least 17 bytes); returns out.
char* Key2Type2Ascii(uint64_t key, char* out);

// The live field of the line carrying key: a percentage, a percentage with
// the elapsed time, or a text of a kind. False when there is no log pane.
bool SetProgressInfo(uint64_t key, int percent);
bool SetProgressInfo(uint64_t key, int percent, double milliseconds);
bool SetProgressInfo(uint64_t key, const char* text, int kind);
// A log line of the progress window; the formatted length, 0 for none.
int DumpProgress(const char* format, ...) __attribute__((format(printf, 1, 2)));

namespace meridal {
// Observer of the live fields (tests); called with the field's text.
using ProgressObserver = void (*)(uint64_t key, const char* text);
void SetProgressObserver(ProgressObserver observer);
} // namespace meridal

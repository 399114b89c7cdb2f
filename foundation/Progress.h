#pragma once
// What long computations report to the progress window: log lines, a live
// percentage per line keyed by get_tty_key2, and the stop request. The window
// itself is foundation/ui/FormProcess.h; these only post to its log pane, so
// workers never touch a window.
//
// A worker step: key = get_tty_key2(); SetProgressInfo(key, 0); DumpProgress
// of a line ending with "\x04\x04\x04\x04" and Key2Type2Ascii(key); then
// SetProgressInfo(key, percent) as it advances and finally
// SetProgressInfo(key, 100, elapsed milliseconds).
//
// Thread safety: every function may be called from any thread.

#include <atomic>
#include <cstdint>

#include "foundation/Console.h"

// The stop request of long computations: set by the progress window's Stop
// button, cleared when the window is shown and when a computation starts
// (meridal::ComputationScope), polled by the workers.
extern std::atomic<bool> fGlobalCancel;
// The progress window's log pane; 0 while there is none.
extern std::atomic<TTYHandle> hWndTTYProgress;

// The live field of the line carrying key: " %-3i%% " black on yellow, black
// on green above 99; with the time " %-3i%% (%.3fs)"; or a text of a kind
// (set_tty_key2_info). False when there is no log pane.
bool SetProgressInfo(uint64_t key, int percent);
bool SetProgressInfo(uint64_t key, int percent, double milliseconds);
bool SetProgressInfo(uint64_t key, const char* text, int kind);
// Appends a log line of 1 to 4,095 characters to the log pane; the formatted
// length, 0 when nothing was appended (no pane, no memory, too long).
int DumpProgress(const char* format, ...) __attribute__((format(printf, 1, 2)));

namespace meridal {
// One long computation, from its start to its end. The stop request stays set
// after a cancelled computation so that its caller can tell; the outermost
// scope clears it, so that a computation that opens no progress window does
// not run as cancelled by an earlier Stop. Scopes inside it are parts of the
// same computation and keep a Stop pressed meanwhile.
class ComputationScope {
public:
    ComputationScope();
    ~ComputationScope();
    ComputationScope(const ComputationScope&) = delete;
    ComputationScope& operator=(const ComputationScope&) = delete;
};

// Observer of the live fields (tests); called with the field's text.
using ProgressObserver = void (*)(uint64_t key, const char* text);
void SetProgressObserver(ProgressObserver observer);
} // namespace meridal

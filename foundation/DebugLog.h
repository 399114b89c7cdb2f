#pragma once
// The debug log: printf-style text sent, while "DumpTTY" is set, as datagrams
// of at most 368 bytes to the socket "MDBGLOG" in the user's runtime folder.
// With no reader the first failed send mutes the log for 2.5 s, so a burst of
// lines costs one failed send. The log may carry paths and serial numbers, so
// it goes only to the same user's socket and is off unless switched on.
//
// Thread safety: any thread may log; lines of two threads may interleave at
// piece boundaries.

#include <atomic>
#include <cstdint>

// Debug output on; set from "DumpTTY" when the settings are read.
extern std::atomic<uint8_t> fEnableDumpTTY;
extern const char* szMAILSLOTNAME; // "MDBGLOG"
// End of the silent period in __GetTime units; 0 = not silent.
extern std::atomic<uint32_t> dwLastWriteMailSlotError;

namespace meridal {
inline constexpr int kDumpChunk = 368;
inline constexpr int kDumpWorkArea = 32768;
inline constexpr uint32_t kDumpMuteUnits = 1250; // 2.5 s in 2 ms units
} // namespace meridal

// Formats and sends; the length sent, or 0 (off, silent, no memory).
int ErrorPrintf(const char* format, ...) __attribute__((format(printf, 1, 2)));
// Sends length bytes (0: up to the terminating zero) in pieces; 0 while silent.
int DumpString(const char* text, int length);
// Sends one datagram to the socket named name in the runtime folder.
int WriteMailSlot(const char* name, const void* bytes, uint32_t count);
// Logs "!!!BEEP %i !!!\r\n" with the type, then beeps.
int __MessageBeep(unsigned type);
// The bare beep convention: the beep line with 0, then the default beep.
int FatalError();
// The system's text for an errno value; "Unknown error %X" and 0 when none.
int GetLastErrorString(uint32_t code, char* buffer, int size);

namespace meridal {
// Full path of the log socket, "" when there is no private runtime folder.
const char* DebugLogSocketPath();
} // namespace meridal

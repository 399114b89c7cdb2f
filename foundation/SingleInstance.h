#pragma once
// One running copy per settings file. The "mutex" of the program is a lock
// file and a local socket in the user's private runtime folder, both named by
// the mutex name ("Meridal" plus the settings file's "Mutex" suffix). A second
// start finds the lock held, tells the running copy through the socket
// (message 3233: come to the front), hands its project over (Part of the
// program entry) and ends. Only the same user may talk to the socket.
//
// Also here: the file association of ".MDJ" (a desktop entry and a MIME
// package in the user's data folder) and the opening of documents and web
// pages with the desktop's own programs (never a command line).
//
// Thread safety: main thread only, except the peer check and the message
// record helpers, which any thread may use.

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

class QUrl;

extern char szUniqueMutexID[64];  // the "Mutex" suffix; "" until read
extern int32_t MotexWasNotActive; // -1 not tested, 1 another copy runs, 0 first copy
extern char szMeridCaption[128];  // "Meridal"

// 0 when this is the first copy (the lock is then held until SetNotActive),
// non-zero when another copy runs. Reads or creates "Mutex" first; a suffix
// beginning with "null" (any case) switches the test off.
int IsSecondCopy();
// The lock test; the first call takes the lock and keeps the result. With warn
// and another copy running: the beep and the "Meridal Warning" box.
int IsSecondCopy_Ex3(bool warn);
// 1 when the running copy answered message 3233 (it comes to the front).
int IsSecondCopy_Ex();
// Releases the lock and forgets it.
void SetNotActive();

// File association: the desktop entry (Exec passes open=%f) and the MIME type
// of ".MDJ" in the user's data folder, each written (whole, in one step) only
// when missing or different; a changed MIME package runs update-mime-database
// on that folder when it is installed. Also records the type in the registry
// file. True when the desktop entry is in place.
bool RegisterMDJ();
// Opens a file or an http(s) address with the desktop's program; 1 on success,
// 0 for null or empty and when nothing could open it (also in a program
// without the desktop's services, see SetUrlOpener). owner and show are kept
// for the callers' sake and not used.
int OpenFileWithBrowser(void* owner, const char* target, int show);
int OpenBrowser(const char* command, const char* target);

namespace meridal {

// A message between copies: number, wParam, lParam, little-endian on the wire.
struct INSTANCE_MESSAGE {
    uint32_t message;
    uint32_t reserved;
    uint64_t wParam;
    int64_t lParam;
};
static_assert(sizeof(INSTANCE_MESSAGE) == 24);
inline constexpr int kInstanceMessageBytes = 24;
void EncodeInstanceMessage(const INSTANCE_MESSAGE& m, unsigned char out[24]);
INSTANCE_MESSAGE DecodeInstanceMessage(const unsigned char in[24]);

// The mutex name for a suffix: "Meridal" or "Meridal <suffix>", every
// character outside '0'-'9' and 'A'-'z' made '_'.
std::string MutexName(const char* suffix);
// Lock file and socket of the current mutex name in the runtime folder; ""
// when there is no private runtime folder (detection is then off).
std::string InstanceLockPath();
std::string InstanceSocketPath();

// Sends one message to the running copy and waits (up to timeoutMs) for its
// result; false when no copy answers.
bool SendToRunningCopy(uint32_t message, uint64_t wParam, int64_t lParam, int64_t* result,
                       int timeoutMs = 2000);

// What hands a document or web address to the desktop: installed with the
// desktop's services (InstallDesktopServices, in the foundation's GUI
// library), so that programs that never open a document need no Qt GUI. Null
// (the default): nothing can be opened.
void SetUrlOpener(std::function<bool(const QUrl&)> opener);

// True when the peer of a connected local socket runs as this user. Tests may
// replace the check (null restores it).
bool PeerIsSameUser(int fd);
void SetPeerCheck(std::function<bool(int fd)> check);

// The program path as one quoted argument of a desktop entry's Exec line; ""
// for a path with control characters, which no entry line can hold.
std::string DesktopExecQuote(const std::string& path);
// Replaces how update-mime-database is started (tests); null: a detached
// process with the argument list.
void SetMimeDatabaseRunner(
    std::function<bool(const std::string& program, const std::vector<std::string>& args)> runner);

// Forgets the suffix, the kept result and the lock (tests).
void ResetSingleInstance();

} // namespace meridal

#pragma once
// The virtual printer's intake: a private spool folder that a background
// thread watches. A file that has stopped growing is taken under a working
// name, turned into a page (spool stream, PBM, or PDF and PostScript through
// Ghostscript) and deleted; a file that does not convert moves to "failed/".
//
// Thread safety: Install/UnInstall, pause and the hooks belong to the main
// thread; the watcher thread is the only one that reads the folder.

#include <atomic>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "importers/SpoolDecoder.h"

namespace meridal {

struct SpoolWatcherHooks {
    // True while the main window is in CNC mode: pages wait in the folder.
    // Called on the watcher thread; must only read an atomic.
    std::function<bool()> modeNC;
};
SpoolWatcherHooks& GetSpoolWatcherHooks();

// "$XDG_DATA_HOME/Meridal/spool"; "" when there is no data home.
std::string SpoolFolderPath();
// Makes the spool folder (mode 0700) and accepts it only when it is a real
// folder of this user that no one else may write to; the reason in *why.
bool MakeSpoolFolder(const std::string& folder, std::string* why);

// What a spool file holds, told by its first bytes.
enum class SpoolIntakeKind { Stream, Pdf, PostScript, Pbm, Unknown };
const char* SpoolIntakeName(SpoolIntakeKind kind);

struct SpoolIntakeResult {
    SpoolIntakeKind kind = SpoolIntakeKind::Unknown;
    SpoolDecodeResult decode;
};

// Converts one file of the spool folder into a page for sink (empty: the page
// queue). Pictures go through the spool stream, so the decoder is the one path.
// stop: a request that ends the conversion (and kills Ghostscript).
SpoolIntakeResult ConvertSpoolFile(const char* path, const std::atomic<bool>* stop,
                                   SpoolPageSink sink = {});

// Rewrites a binary PBM (P4) page as a 1000-dpi spool stream: one line
// command and its raster for every row holding a dot. False with the reason.
bool PbmToSpoolStream(const uint8_t* data, size_t size, std::string& stream, std::string& why);

// The program that renders PDF and PostScript ("gs" on the path by default).
void SetGhostscriptProgram(const std::string& program);
const std::string& GhostscriptProgram();

// Runs argv[0] with the arguments (no shell), its output discarded, and waits
// at most timeoutMs of the program clock; a stop request or the time-out
// kills it. True when it ran and exited with 0; the reason in *why otherwise.
bool WinExec_NT(const std::vector<std::string>& argv, uint32_t timeoutMs,
                const std::atomic<bool>* stop, std::string* why);

// Starts the watcher on folder (empty: SpoolFolderPath()) and makes the page
// queue. False when the folder is not usable or no thread could be started;
// the queue exists all the same, so rich-text pages still work.
bool InstallPrintSpoolNT(const std::string& folder = {});
// Stops the watcher (waiting at most 10 s) and frees the queue with every
// page in it. A watcher that does not stop in time is logged and left with
// its queue, which it may still be using; false then.
bool UnInstallPrintSpoolNT();
// True while the watcher thread runs.
bool PrintSpoolRunning();
// Pause and resume the scan; both true.
bool DisableSpoolScanNT();
bool EnableSpoolScanNT();

// A file must keep its size and time this long before it is taken.
inline constexpr uint32_t kSpoolSettleMs = 500;
// Longest Ghostscript run, and the watcher's stop wait.
inline constexpr uint32_t kGhostscriptTimeoutMs = 120000;
inline constexpr uint32_t kSpoolStopWaitMs = 10000;

} // namespace meridal

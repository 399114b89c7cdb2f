#pragma once
// The project named on the command line and the hand-over of a project path
// from a second start: the second start writes the path into "~%X.opn" (T the
// tick count in upper-case hex) in the user's private temporary base and sends
// message 3234 with T; the running copy reads the file on its main thread and
// its heartbeat opens the project.
//
// Thread safety: main thread only.

#include <cstdint>
#include <string>
#include <vector>

extern char szAutoOpenProject[261]; // the project to open on the first tick
extern bool fAutoOpenProject;       // set when that file exists
extern uint32_t dwAutoOpenProject;  // tick count of the hand-over file, 0 = none
extern bool fLockAutoOpenProject;   // set while the heartbeat opens it

// Takes the "open" field of the command line (its first 291 characters count;
// the path is cut to 260), a relative one made full from the working folder.
// With handOver, also hands the path to the running copy; true when it was
// handed over. Without, a name of no existing file is told at the heartbeat.
bool CheckOpenMDJ(const char* commandLine, bool handOver);

namespace meridal {
// Full path of the hand-over file of tick count t.
std::string HandOverFileName(uint32_t t);
// The running copy's side of message 3234: in CNC mode a beep only; else the
// file is read and, when it holds the path of an existing regular file, that
// path is remembered. True when a project is now pending.
bool ReceiveHandOver(uint32_t t, bool modeNC);
// The heartbeat's part: tells the user of a project named to a start (this
// one or a second) that names no existing file; when a project is pending and
// none is being opened, restores the window (3233), opens it through the
// hook, and deletes the hand-over file. True when it opened one.
bool ProcessAutoOpenProject();
// Deletes the hand-over files this copy received (at close).
void DeleteReceivedHandOverFiles();
// The received files not deleted yet.
const std::vector<std::string>& ReceivedHandOverFiles();
void ResetHandOver(); // tests
} // namespace meridal

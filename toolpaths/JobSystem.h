#pragma once
// The rounds of calculation: the memory-based thread limit, the waiting and
// progress loop of the main thread, the wait for every placement thread, and
// the start-up step that hands the job bodies to the content's threads.
//
// Threads: main thread, except where noted.

#include <cstdint>

class CNCObject;

// Estimated bytes the copper and outline contents of the desk need; objects:
// how many contents were counted (each shared content once).
double CalcMaxObjectsMemory(int* objects);
// MaxAllowedThreadsMT from available plus used memory against the estimate;
// logs the figures.
void CalcMaxThreads();
// Refreshes the progress (at most every 334 ms), redraws placements whose
// content finished a calculation, then waits ms (waking early when a worker
// ends). Lets queued events run first when a main-window hook is installed.
void MultiThreadSleep(uint32_t ms);
// Waits until no placement thread runs, then releases the round-pen cache;
// true.
bool WaitMultiThread();
// One wait of a calculation that runs on the main thread for its content's
// own jobs (the content jobs' WindowWait): refreshes the progress with that
// content's figures (at most every 334 ms), lets queued events run, then
// waits ms (waking early when a worker ends). Main thread, while the main
// window's contents are closed to input.
void ContentWindowWait(CNCObject* content, uint32_t ms);
// Releases the worker progress table, hides the progress window when hide is
// set, and lowers the busy cursor by one level.
void MultiThreadFreeMTPS(bool hide);

// A whole-program progress display for loading and checking. The progress
// window of each round already shows how far the jobs are, so these take
// their figures and show nothing.
void InitGlobalProgress(int32_t total);
void SetGlobalProgress(int32_t done);
void IncrementGlobalProgress();

// Time (__GetTime units) of the next progress refresh.
extern uint32_t dwMultiThreadSleepUpdateProgress;
// The visit stamp of passes over the placements: a pass raises it and marks
// each content it handles (CNCObject::unique_count_id), so that a content
// shared by several placements is handled once. Every such pass uses this one
// counter, so that the stamp of one pass never matches that of another.
extern int32_t dwUniqueCncObjectID;

class CNCObj;

namespace meridal {
// Main-window calls of the progress loop; empty entries do nothing.
// MemAvailable of /proc/meminfo in bytes (0 when unreadable), and the memory
// the program holds (GetUsedMemory). Any thread.
uint64_t ReadMemAvailable();
uint64_t ProgramUsedMemory();

struct JOB_SYSTEM_HOOKS {
    void (*ProcessEvents)() = nullptr; // queued events, no user input
    void (*UpdateFormProcess)(int percent) = nullptr;
    // Draws a placement whose content finished its calculation, while the
    // round still runs.
    void (*DrawCNCObj)(CNCObj* placement) = nullptr;
    // Available physical memory in bytes: MemAvailable of /proc/meminfo
    // (tests give their own).
    uint64_t (*AvailableMemory)() = &ReadMemAvailable;
    // Memory the program holds, bytes: GetUsedMemory.
    uint64_t (*UsedMemory)() = &ProgramUsedMemory;
};
JOB_SYSTEM_HOOKS& JobSystemHooks();

// MemAvailable of a /proc/meminfo text, bytes; 0 when missing.
uint64_t ParseMemAvailable(const char* text);

// Installs the job bodies, the sleep of the placement starter and the
// thread-limit step of a new progress table. Main thread, at start-up.
void InstallToolPathJobs();
} // namespace meridal

#pragma once
// The program entry: single instance, utilities layer, colour map, the main
// window and its message loop, then the release and the memory report.
//
// Thread safety: main thread only.

#include <functional>
#include <string>

namespace meridal {

// What main() and the tests may add around the entry.
struct ProgramHooks {
    // A refusal to run (text of its box), or "" to run.
    std::function<std::string()> refuseToRun;
    // Loads the default distributor data; its result goes into fDistributorsInfo.
    std::function<bool()> loadDefaultData2;
    // Called once the main window is up and showing.
    std::function<void()> windowReady;
    // What the window's start read and left out (tools of the tool sets
    // holding numbers no tool can hold), as the text of one warning; "" for
    // none. Asked once the window shows.
    std::function<std::string()> startNotice;
};
ProgramHooks& GetProgramHooks();

// Runs the program; the exit status (0, or non-zero after a refusal or a
// fault that reached the entry).
int RunMeridal(int argc, char** argv);

} // namespace meridal

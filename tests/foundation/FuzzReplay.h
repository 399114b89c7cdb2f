#pragma once
// Replays kept inputs through one reader of fuzz/: each file in a fresh
// process of the running test executable (its disabled child test), so that
// the peak memory measured is that file's alone and a crash or a sanitizer
// report fails the one file, not the run. How fast a reader must be is no
// test's business (the time a test takes measures the machine as much as the
// reader): bench/fuzz_replay.cpp holds that limit, and the fuzzing run reports
// its time-outs.

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "fuzz/FuzzTargets.h"
#include "platform/Sanitizers.h"

extern char** environ;

namespace meridal::test {

inline constexpr bool kReplaySanitized = MERIDAL_ADDRESS_SANITIZER != 0;

#ifdef NDEBUG
inline constexpr bool kReplayOptimised = !kReplaySanitized;
#else
inline constexpr bool kReplayOptimised = false;
#endif

// A child still reading after this long has hung: far above what any kept
// file takes even in the sanitizer build on a busy machine.
inline constexpr double kReplayHangSeconds = 60.0;
// The peak resident size of the child process itself, checked in the
// optimised build only (the sanitizers' shadow memory is not the reader's).
inline constexpr double kReplayMegabytes = 200.0;

struct ReplayResult {
    std::string name; // file name
    bool exitedCleanly = false;
    int status = 0;        // wait status
    double seconds = 0;    // wall time, for the hang guard
    double cpuSeconds = 0; // user and system time of the child
    double megabytes = 0;  // peak resident size of the child
    meridal::fuzz::Outcome outcome;
};

using ReplayReader = meridal::fuzz::Outcome (*)(const uint8_t*, size_t);

inline constexpr const char* kReplayFileVar = "MERIDAL_REPLAY_FILE";
inline constexpr const char* kReplayOutVar = "MERIDAL_REPLAY_OUT";

// The child's side: reads the file named in the environment, writes
// "refused|accepted" and the message to the out file.
inline void ReplayChild(ReplayReader reader) {
    const char* file = std::getenv(kReplayFileVar);
    const char* out = std::getenv(kReplayOutVar);
    if (!file || !out)
        GTEST_SKIP() << "run by the replay test";
    std::ifstream in(file, std::ios::binary);
    const std::string bytes(std::istreambuf_iterator<char>(in), {});
    const meridal::fuzz::Outcome r =
        reader(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
    std::ofstream o(out, std::ios::binary | std::ios::trunc);
    o << (r.refused ? "refused\n" : "accepted\n") << r.message;
}

// Every regular file of the folders (sorted by name), each read by the child
// test childTest ("Suite.DISABLED_Name") in its own process.
inline std::vector<ReplayResult> ReplayFolders(const std::string& childTest,
                                               const std::vector<std::string>& folders) {
    std::vector<std::filesystem::path> files;
    for (const std::string& folder : folders) {
        std::error_code ec;
        for (const auto& e : std::filesystem::directory_iterator(folder, ec))
            if (e.is_regular_file() && e.path().filename().string().rfind('.', 0) != 0)
                files.push_back(e.path());
    }
    std::sort(files.begin(), files.end(),
              [](const auto& a, const auto& b) { return a.filename() < b.filename(); });
    char outPattern[] = "/tmp/meridal-replay-XXXXXX";
    const int outFd = mkstemp(outPattern);
    if (outFd >= 0)
        close(outFd);
    const std::string outPath = outPattern;
    char self[4096];
    const ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
    self[n > 0 ? n : 0] = 0;
    std::vector<ReplayResult> results;
    for (const auto& file : files) {
        ReplayResult r;
        r.name = file.filename().string();
        std::vector<std::string> env;
        for (char** e = environ; *e; ++e) {
            const std::string entry = *e;
            if (entry.rfind(std::string(kReplayFileVar) + "=", 0) != 0 &&
                entry.rfind(std::string(kReplayOutVar) + "=", 0) != 0 &&
                entry.rfind("GTEST_", 0) != 0)
                env.push_back(entry);
        }
        env.push_back(std::string(kReplayFileVar) + "=" + file.string());
        env.push_back(std::string(kReplayOutVar) + "=" + outPath);
        std::vector<char*> envp;
        for (std::string& e : env)
            envp.push_back(e.data());
        envp.push_back(nullptr);
        std::string filter = "--gtest_filter=" + childTest;
        std::string disabled = "--gtest_also_run_disabled_tests";
        std::vector<char*> argv{self, filter.data(), disabled.data(), nullptr};
        std::remove(outPath.c_str());
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
        const auto start = std::chrono::steady_clock::now();
        pid_t pid = -1;
        const int spawned = posix_spawn(&pid, self, &actions, nullptr, argv.data(), envp.data());
        posix_spawn_file_actions_destroy(&actions);
        if (spawned != 0) {
            ADD_FAILURE() << "cannot start the replay child for " << r.name;
            continue;
        }
        struct rusage usage {};
        wait4(pid, &r.status, 0, &usage);
        r.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        r.cpuSeconds = static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
                       static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
        r.megabytes = static_cast<double>(usage.ru_maxrss) / 1024.0;
        r.exitedCleanly = WIFEXITED(r.status) && WEXITSTATUS(r.status) == 0;
        std::ifstream in(outPath, std::ios::binary);
        std::string verdict;
        if (std::getline(in, verdict)) {
            r.outcome.refused = verdict == "refused";
            r.outcome.message.assign(std::istreambuf_iterator<char>(in), {});
        } else {
            r.exitedCleanly = false;
        }
        results.push_back(std::move(r));
    }
    std::remove(outPath.c_str());
    return results;
}

// The checks every kept file must pass: a clean end, no hang, the memory
// limit, and a message wherever the input is refused.
inline void ExpectWithinLimits(const ReplayResult& r) {
    SCOPED_TRACE(r.name);
    EXPECT_TRUE(r.exitedCleanly) << "wait status " << r.status;
    EXPECT_LT(r.seconds, kReplayHangSeconds) << "hung (" << r.cpuSeconds << " s of CPU time)";
    if (kReplayOptimised) {
        EXPECT_LT(r.megabytes, kReplayMegabytes);
    }
    if (r.outcome.refused) {
        EXPECT_FALSE(r.outcome.message.empty()) << "refused without a message";
    }
}

} // namespace meridal::test

#pragma once
// The blow-up cases of bad input (a small file that asks for gigabytes): each
// runs once in a child process of its own, so that its wall time and its peak
// resident memory are its own, and must end as expected within 2 s and
// 200 MB. The figures are the counters "seconds" and "peak_MB"; a case beyond
// either limit, or one that did not end as expected, fails the benchmark.

#include <benchmark/benchmark.h>

#include <chrono>
#include <functional>
#include <string>

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

namespace blowup {

inline constexpr double kMostSeconds = 2.0;
inline constexpr double kMostMB = 200.0;

// body: true when the case ended as expected (refused with its reason).
inline void Hold(benchmark::State& state, const std::function<bool()>& body) {
    double seconds = 0, peakMB = 0;
    bool expected = true;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        const pid_t pid = ::fork();
        if (pid == 0)
            ::_exit(body() ? 0 : 1);
        int status = 0;
        rusage usage{};
        if (pid < 0 || ::wait4(pid, &status, 0, &usage) != pid) {
            state.SkipWithError("the case could not be started");
            return;
        }
        seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        peakMB = static_cast<double>(usage.ru_maxrss) / 1024.0; // kilobytes on Linux
        expected = WIFEXITED(status) && WEXITSTATUS(status) == 0;
    }
    state.counters["seconds"] = seconds;
    state.counters["peak_MB"] = peakMB;
    if (!expected)
        state.SkipWithError("the case did not end as expected");
    else if (seconds >= kMostSeconds || peakMB >= kMostMB)
        state.SkipWithError(("beyond 2 s or 200 MB: " + std::to_string(seconds) + " s, " +
                             std::to_string(peakMB) + " MB")
                                .c_str());
}

} // namespace blowup

/*
 * Checks that sorts from two threads take turns, that a thread's floating-point state is reset and
 * that the computer name fits its array. The sort test needs InstallMerid_Utils before the threads
 * start.
 */
#include <algorithm>
#include <atomic>
#include <cfenv>
#include <cstring>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "foundation/ThreadSetup.h"
#include "foundation/Utils.h"

namespace {

std::atomic<int> g_sortsInside{0};
std::atomic<int> g_worstOverlap{0};

// Counts itself in and out, so a second sort running at the same time could raise the count to 2.
// Comparing instead of subtracting avoids overflow.
int CompareSlowly(const void* a, const void* b) {
    const int now = ++g_sortsInside;
    if (now > g_worstOverlap)
        g_worstOverlap = now;
    --g_sortsInside;
    const int x = *static_cast<const int*>(a);
    const int y = *static_cast<const int*>(b);
    return (x > y) - (x < y);
}

TEST(ThreadSetup, LockedSortsRunOneAfterTheOther) {
    InstallMerid_Utils();
    std::vector<std::vector<int>> data(2, std::vector<int>(20000));
    for (auto& d : data)
        for (size_t i = 0; i < d.size(); ++i)
            d[i] = static_cast<int>((i * 7919) % 20011);
    std::vector<std::thread> threads;
    for (auto& d : data)
        threads.emplace_back([&d] { qsortMT(d.data(), d.size(), sizeof(int), &CompareSlowly); });
    // Both sorts must end before UnInstallMerid_Utils runs.
    for (auto& t : threads)
        t.join();
    UnInstallMerid_Utils();
    EXPECT_EQ(g_worstOverlap.load(), 1);
    for (auto& d : data)
        EXPECT_TRUE(std::is_sorted(d.begin(), d.end()));
}

TEST(ThreadSetup, FloatingPointStateIsReset) {
    // Spoils the rounding mode and flags so the reset has something to undo.
    fesetround(FE_UPWARD);
    feraiseexcept(FE_INEXACT | FE_DIVBYZERO);
    InitThread8087();
    EXPECT_EQ(fegetround(), FE_TONEAREST);
    EXPECT_EQ(fetestexcept(FE_ALL_EXCEPT), 0);
    // volatile keeps the product below from being computed at compile time.
    volatile double third = 1.0 / 3.0;
    EXPECT_EQ(third * 3.0, 1.0);
}

TEST(ThreadSetup, ComputerNameFitsItsField) {
    EXPECT_TRUE(InitLocalComputerName());
    EXPECT_GT(std::strlen(szLocalComputerName), 0u);
    EXPECT_LT(std::strlen(szLocalComputerName), sizeof szLocalComputerName);
}

} // namespace

/*
 * Checks the counted heap by its numbers: a request of n bytes adds n + 56 to __AllocatedBytes and
 * 1 to __MemTestCounter, and __fargetsize reports n + 32 bytes. Tests of the accounting take a
 * Counters snapshot and compare against it, because the counters belong to the whole process and
 * need not start at zero. Threads are joined before the totals are read, so no block is in flight
 * at that moment. Null, foreign, already released and oversized arguments must be answered by a
 * return value.
 */
#include <cstring>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "LogCapture.h"
#include "foundation/FarMalloc.h"
#include "platform/Sanitizers.h"

namespace {

// A snapshot taken when the object is made: the member initialisers read both counters, so the
// place of the declaration decides what later differences cover.
struct Counters {
    uint64_t bytes = __AllocatedBytes.load();
    int32_t blocks = __MemTestCounter.load();
};

TEST(FarMalloc, AllocationIsCountedWithHeaderAndSlack) {
    const Counters before;
    void* p = __farmalloc(100);
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(__AllocatedBytes.load() - before.bytes, 156u);
    EXPECT_EQ(__MemTestCounter.load() - before.blocks, 1);
    EXPECT_EQ(__fargetsize(p), 132u);
    // Ex1 takes the address of the pointer so that it can null it; Ex2, used in the next test,
    // takes the pointer's value.
    EXPECT_TRUE(__farfree_Ex1(&p));
    EXPECT_EQ(p, nullptr);
    EXPECT_EQ(__AllocatedBytes.load(), before.bytes);
    EXPECT_EQ(__MemTestCounter.load(), before.blocks);
}

TEST(FarMalloc, DoubleFreeIsRefusedLoggedAndLeavesCountersAlone) {
#if MERIDAL_THREAD_SANITIZER
    GTEST_SKIP() << "reading a released block's header is what ThreadSanitizer reports";
#endif
    meridal::test::LogCapture log;
    void* p = __farmalloc(40);
    ASSERT_NE(p, nullptr);
    void* again = p;
    EXPECT_TRUE(__farfree_Ex2(p));
    // Taken after the first release, so equal counts below prove that the second one subtracted
    // nothing.
    const Counters after;
    EXPECT_FALSE(__farfree_Ex2(again));
    EXPECT_EQ(__AllocatedBytes.load(), after.bytes);
    EXPECT_EQ(__MemTestCounter.load(), after.blocks);
    const std::string text = log.Text();
    EXPECT_NE(text.find("Memory allocation error: __farfree_ex2()\r\n"), std::string::npos);
    EXPECT_NE(text.find("!!!BEEP 0 !!!\r\n"), std::string::npos);
}

TEST(FarMalloc, ForeignPointerIsRefused) {
    std::vector<uint64_t> foreign(8, 0);
    // Starting four words in leaves 32 readable bytes in front, so a look at the words just before
    // the pointer stays inside the vector.
    EXPECT_FALSE(__farfree_Ex2(foreign.data() + 4));
    EXPECT_EQ(__fargetsize(foreign.data() + 4), 0u);
}

TEST(FarMalloc, NullHandling) {
    EXPECT_TRUE(__farfree_Ex2(nullptr));
    EXPECT_FALSE(__farfree_Ex1(static_cast<void**>(nullptr)));
    // The typed form, which every caller with a char* or a record pointer
    // reaches, answers the same without reading the address.
    EXPECT_FALSE(__farfree_Ex1(static_cast<char**>(nullptr)));
    EXPECT_FALSE(__farfree_Ex1(static_cast<uint64_t**>(nullptr)));
    // A null address is refused above, but a valid address that holds null counts as released.
    void* p = nullptr;
    EXPECT_TRUE(__farfree_Ex1(&p));
    EXPECT_EQ(__fargetsize(nullptr), 0u);
    EXPECT_EQ(CopyString(nullptr), nullptr);
    EXPECT_EQ(CopyMemoryBlock(nullptr, 4), nullptr);
}

TEST(FarMalloc, ReallocOfNullAllocatesAndReallocKeepsData) {
    const Counters before;
    auto* p = static_cast<char*>(__farrealloc(nullptr, 10));
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(__MemTestCounter.load() - before.blocks, 1);
    std::memcpy(p, "0123456789", 10);
    p = static_cast<char*>(__farrealloc(p, 5000));
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(std::memcmp(p, "0123456789", 10), 0);
    // Growing moves the total to 5000 + 56 and must still count one block; two would mean that the
    // old block was never released.
    EXPECT_EQ(__AllocatedBytes.load() - before.bytes, 5056u);
    EXPECT_EQ(__MemTestCounter.load() - before.blocks, 1);
    __farfree_Ex1(&p);
}

TEST(FarMalloc, ReallocExGrowsOnlyWhenNeeded) {
    void* p = __farmalloc(100); // usable 132
    ASSERT_EQ(__fargetsize(p), 132u);
    // 131 is below the 132 usable bytes and gives the same pointer back; a request equal to the
    // usable size already makes the block grow.
    EXPECT_EQ(__farrealloc_ex(p, 131), p);
    std::memset(p, 0x5A, 100);
    void* q = __farrealloc_ex(p, 132);
    ASSERT_NE(q, nullptr);
    EXPECT_EQ(__fargetsize(q), 293u + 32u); // 132 + 33 + 128 requested
    EXPECT_EQ(static_cast<unsigned char*>(q)[99], 0x5A);
    __farfree_Ex1(&q);

    void* fresh = __farrealloc_ex(nullptr, 10);
    EXPECT_EQ(__fargetsize(fresh), 10u + 128u + 32u);
    __farfree_Ex1(&fresh);
}

TEST(FarMalloc, OversizedAndNegativeSizesReturnNull) {
    const Counters before;
    EXPECT_EQ(__farmalloc(0xFFFFFFFFu), nullptr);
    // The smallest size whose total no longer fits 32 bits: 4294967240 + 56 = 4294967296. A
    // wrapped sum would ask for a tiny block and succeed.
    EXPECT_EQ(__farmalloc(0xFFFFFFFFu - 55), nullptr);
    void* p = __farmalloc(8);
    EXPECT_EQ(__farrealloc(p, -1), nullptr);
    // Wrapped to 32 bits, 0xFFFFFFF0 + 33 + 128 would be 145 and pass as a small request; without
    // an old block, adding 128 would give 112.
    EXPECT_EQ(__farrealloc_ex(p, 0xFFFFFFF0u), nullptr);
    EXPECT_EQ(__farrealloc_ex(nullptr, 0xFFFFFFF0u), nullptr);
    // The block survives the refused resizes and is released normally.
    EXPECT_TRUE(__farfree_Ex1(&p));
    EXPECT_EQ(__AllocatedBytes.load(), before.bytes);
    EXPECT_EQ(__MemTestCounter.load(), before.blocks);
}

TEST(FarMalloc, CopiesHaveTheirExtraRoom) {
    char* s = CopyString("abc");
    ASSERT_NE(s, nullptr);
    EXPECT_STREQ(s, "abc");
    // 3 characters and 5 more bytes make a request of 8, to which the usual 32 are added.
    EXPECT_EQ(__fargetsize(s), 8u + 32u);
    __farfree_Ex1(&s);
    const int data[2] = {1, 2};
    void* b = CopyMemoryBlock(data, sizeof data);
    EXPECT_EQ(std::memcmp(b, data, sizeof data), 0);
    EXPECT_EQ(__fargetsize(b), sizeof data + 4 + 32);
    __farfree_Ex1(&b);
}

TEST(FarMalloc, OutOfMemoryOnlyAboveTheLimit) {
    EXPECT_FALSE(IsOutOfMemory());
    EXPECT_EQ(GetUsedMemory(), __AllocatedBytes.load());
}

TEST(FarMalloc, ThreadsBalanceTheCounters) {
    const Counters before;
    std::vector<std::thread> threads;
    for (int t = 0; t < 8; ++t)
        threads.emplace_back([] {
            for (int i = 0; i < 2000; ++i) {
                void* p = __farmalloc(static_cast<uint32_t>(i % 300));
                // Size 0 comes up too, at i = 0, 700 and 1400; Ex1 would accept a null result.
                p = __farrealloc(p, i % 700);
                __farfree_Ex1(&p);
            }
        });
    for (auto& t : threads)
        t.join();
    EXPECT_EQ(__AllocatedBytes.load(), before.bytes);
    EXPECT_EQ(__MemTestCounter.load(), before.blocks);
}

// Blocks outlive the thread that made them, a thread's first heap call may be
// a release, and a thread's last releases may come from its own thread-local
// destructors after its share of the counts was handed back: every path of
// the per-thread counting must still add up.
struct LateReleaser {
    void* held = nullptr;
    ~LateReleaser() {
        __farfree_Ex2(held);
        void* late = __farmalloc(24);
        __farfree_Ex2(late);
    }
};
thread_local LateReleaser t_lateReleaser;

TEST(FarMalloc, CountsStayExactWhereverBlocksAreMadeAndReleased) {
    const Counters before;
    std::vector<void*> made;
    std::thread maker([&made] {
        for (uint32_t i = 0; i < 100; ++i)
            made.push_back(__farmalloc(i));
    });
    maker.join();
    // The loop starts at size 0, so an empty request must also yield a counted block.
    EXPECT_EQ(__MemTestCounter.load() - before.blocks, 100);

    std::thread releaser([&made] {
        for (void* p : made)
            EXPECT_TRUE(__farfree_Ex2(p));
    });
    releaser.join();
    EXPECT_EQ(__AllocatedBytes.load(), before.bytes);
    EXPECT_EQ(__MemTestCounter.load(), before.blocks);

    void* handed = __farmalloc(64);
    std::thread ending([handed] {
        // Made before this thread's first count, so destroyed after it.
        t_lateReleaser.held = handed;
        void* own = __farmalloc(8);
        __farfree_Ex2(own);
    });
    ending.join();
    EXPECT_EQ(__AllocatedBytes.load(), before.bytes);
    EXPECT_EQ(__MemTestCounter.load(), before.blocks);
}

TEST(FarMalloc, ReleaseFreesTheBlocksOwnAllocationWhateverItsBaseWordSays) {
    // A stray write over the base word must not hand a wild address to the C
    // heap (which would abort or corrupt it); the checked header's own
    // position is the allocation.
    const Counters before;
    uint64_t elsewhere[4] = {};
    auto* p = static_cast<uint64_t*>(__farmalloc(32));
    ASSERT_NE(p, nullptr);
    // The base word lies 16 bytes before the block. It is pointed into a stack array, which the C
    // heap never handed out.
    p[-2] = reinterpret_cast<uint64_t>(&elsewhere[2]);
    EXPECT_TRUE(__farfree_Ex2(p));
    EXPECT_EQ(__AllocatedBytes.load(), before.bytes);
    EXPECT_EQ(__MemTestCounter.load(), before.blocks);
}

} // namespace

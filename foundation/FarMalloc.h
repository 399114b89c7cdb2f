#pragma once
// The accounted heap. Every variable-sized block of the program comes from
// here, so that a stray or twice-freed pointer is recognised instead of
// corrupting the heap, and the program can say at any time how much it holds.
//
// Block layout: a request for n bytes takes n + 56 bytes from the C heap; the
// caller's pointer lies 24 bytes in, after three 64-bit words (total size,
// base address, magic word), and 32 bytes of slack follow the n bytes.
//
// Thread safety: every function may be called from any thread, before and
// after the utilities layer is installed.

#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <mutex>

#include "platform/Sanitizers.h"

#if MERIDAL_ADDRESS_SANITIZER
#include <sanitizer/asan_interface.h>
#endif

namespace meridal {
// A process-wide count kept in per-thread shards: each thread changes only its
// own shard (no shared cache line, no locked instruction), a read sums them.
// Reads are exact whenever no other thread is allocating at that moment.
class AccountedCounter {
public:
    explicit AccountedCounter(int which) : which_(which) {}
    int64_t Sum() const;

private:
    int which_;
};
struct AllocatedBytesCounter : AccountedCounter {
    AllocatedBytesCounter() : AccountedCounter(0) {}
    uint64_t load() const { return static_cast<uint64_t>(Sum()); }
};
struct BlockCounter : AccountedCounter {
    BlockCounter() : AccountedCounter(1) {}
    int32_t load() const { return static_cast<int32_t>(Sum()); }
};
} // namespace meridal

// Sum of the totals (headers and slack included) of all live blocks, bytes.
extern const meridal::AllocatedBytesCounter __AllocatedBytes;
// Live blocks: +1 per allocation, -1 per good release.
extern const meridal::BlockCounter __MemTestCounter;
// Limit for IsOutOfMemory, bytes; nothing changes it.
extern uint32_t dwOutOfMemoryLimit;
extern std::recursive_mutex g_CriticalSectionFarMalloc;
extern std::atomic<int32_t> __InitializedFarMalloc;

namespace meridal {
// Magic word that marks a live block.
inline constexpr uint64_t kFarMallocMagic = 0x3289138A;
inline constexpr uint32_t kFarMallocOverhead = 56;

// The allocation and the release are inline: nearly every module allocates
// small blocks in its inner loops, and a call across the library boundary per
// allocation and per release cost as much as the checks and counts themselves.
// Everything unusual (a refused size, a bad block, a thread's first count)
// goes out of line.
namespace farheap {
inline constexpr uint64_t kHeaderBytes = 24;
inline constexpr uint64_t kLargestTotal = 0xFFFFFFFFull;

// One thread's share of the two counts; only that thread writes it.
struct CounterShard {
    std::atomic<int64_t> value[2] = {0, 0};
};
// The calling thread's shard: null before its first count and again once the
// thread's shard is retired. The library is linked into programs only, never
// loaded later, so the pointer may sit at a fixed offset from the thread
// pointer: one load instead of the general position-independent sequence.
[[gnu::tls_model("initial-exec")]] extern constinit thread_local CounterShard* t_shard;

void FirstCount(int64_t bytes, int64_t blocks);
void* TooLarge(const char* caller, uint64_t total);
bool RefuseBadBlock(const char* caller);

[[gnu::always_inline]] inline void Count(int64_t bytes, int64_t blocks) {
    CounterShard* shard = t_shard;
    if (!shard) [[unlikely]] {
        FirstCount(bytes, blocks);
        return;
    }
    // A plain load and store: the atomics only make the readers' view well
    // defined, a locked add would cost more than the rest of the count.
    std::atomic<int64_t>* v = shard->value;
    v[0].store(v[0].load(std::memory_order_relaxed) + bytes, std::memory_order_relaxed);
    v[1].store(v[1].load(std::memory_order_relaxed) + blocks, std::memory_order_relaxed);
}

// Under AddressSanitizer a freed or foreign block's header is poisoned, and
// reading it would be the very fault the check guards against.
inline bool HeaderReadable(const void* p) {
#if MERIDAL_ADDRESS_SANITIZER
    const char* h = static_cast<const char*>(p) - kHeaderBytes;
    return __asan_region_is_poisoned(const_cast<char*>(h), kHeaderBytes) == nullptr;
#else
    (void)p;
    return true;
#endif
}

[[gnu::always_inline]] inline void* FillHeader(void* base, uint64_t total) {
    auto* words = static_cast<uint64_t*>(base);
    words[0] = total;
    words[1] = reinterpret_cast<uint64_t>(base);
    words[2] = kFarMallocMagic;
    return static_cast<char*>(base) + kHeaderBytes;
}
} // namespace farheap
} // namespace meridal

// n bytes, or null when the heap refuses or n + 56 does not fit 32 bits.
inline void* __farmalloc(uint32_t n) {
    using namespace meridal::farheap;
    const uint64_t total = static_cast<uint64_t>(n) + meridal::kFarMallocOverhead;
    if (total > kLargestTotal) [[unlikely]]
        return TooLarge("__farmalloc", total);
    void* base = std::malloc(total);
    if (!base) [[unlikely]]
        return nullptr;
    Count(static_cast<int64_t>(total), 1);
    return FillHeader(base, total);
}

// n zeroed bytes, as __farmalloc. Large blocks come fresh from the system, so
// pages nobody writes are never touched.
void* __farcalloc(uint32_t n);

// Releases p; true for null, false (logged, beeped) for a pointer that is not a
// live block of this family.
inline bool __farfree_Ex2(void* p) {
    using namespace meridal::farheap;
    if (!p)
        return true;
    if (!HeaderReadable(p)) [[unlikely]]
        return RefuseBadBlock("__farfree_ex2");
    auto* words = reinterpret_cast<uint64_t*>(static_cast<char*>(p) - kHeaderBytes);
    const uint64_t total = words[0];
    if (total == 0 || words[2] != meridal::kFarMallocMagic) [[unlikely]]
        return RefuseBadBlock("__farfree_ex2");
    words[0] = 0;
    words[1] = 0;
    words[2] = 0;
    Count(-static_cast<int64_t>(total), -1);
    // The allocation starts at the header (every writer of the base word puts
    // that address there): freeing what the checked header's position gives
    // rather than what the word says keeps a block whose base word was
    // overwritten from handing a wild address to the C heap.
    std::free(words);
    return true;
}

// Resizes p (null: allocates). Null for a bad block, a negative size or when the
// heap refuses; in the last case p stays valid and owned by the caller.
void* __farrealloc(void* p, int32_t n);
// Grows p only when its usable size is not above n, then by a quarter plus 128.
void* __farrealloc_ex(void* p, uint32_t n);
// Releases *pp inside the beep guard and sets *pp to null; false for a null
// address or a bad block.
bool __farfree_Ex1(void** pp);
template <typename T> inline bool __farfree_Ex1(T** pp) {
    if (!pp)
        return false;
    void* p = *pp;
    const bool ok = __farfree_Ex1(&p);
    *pp = nullptr;
    return ok;
}
// Usable size (n + 32), 0 for null, freed or foreign blocks.
uint64_t __fargetsize(const void* p);

uint64_t GetUsedMemory();
bool IsOutOfMemory();

// Copy of a zero-terminated text in a new block (length + 5 bytes); null for null.
char* CopyString(const char* text);
// Copy of size bytes in a new block of size + 4 bytes; null for null or size < 0.
void* CopyMemoryBlock(const void* p, int32_t size);

void InstallFarMalloc();
void UnInstallFarMalloc();


// The report of the program's end: bytes and blocks still held (0 and 0 when
// everything was released) to the debug log.
int WriteMemoryReport(const char* productName);

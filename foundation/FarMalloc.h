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
#include <mutex>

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

// n bytes, or null when the heap refuses or n + 56 does not fit 32 bits.
void* __farmalloc(uint32_t n);
// n zeroed bytes, as __farmalloc. Large blocks come fresh from the system, so
// pages nobody writes are never touched.
void* __farcalloc(uint32_t n);
// Resizes p (null: allocates). Null for a bad block, a negative size or when the
// heap refuses; in the last case p stays valid and owned by the caller.
void* __farrealloc(void* p, int32_t n);
// Grows p only when its usable size is not above n, then by a quarter plus 128.
void* __farrealloc_ex(void* p, uint32_t n);
// Releases p; true for null, false (logged, beeped) for a pointer that is not a
// live block of this family.
bool __farfree_Ex2(void* p);
// Releases *pp inside the beep guard and sets *pp to null; false for a null
// address or a bad block.
bool __farfree_Ex1(void** pp);
template <typename T> inline bool __farfree_Ex1(T** pp) {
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

namespace meridal {
// Magic word that marks a live block.
inline constexpr uint64_t kFarMallocMagic = 0x3289138A;
inline constexpr uint32_t kFarMallocOverhead = 56;
} // namespace meridal

// The report of the program's end: bytes and blocks still held (0 and 0 when
// everything was released) to the debug log.
int WriteMemoryReport(const char* productName);

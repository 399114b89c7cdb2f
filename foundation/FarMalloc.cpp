/*
 * Handles the less common work of the accounted heap: zeroed and resized blocks, size queries,
 * copies and the summing of the counts. Resizing and measuring check the header in front of the
 * caller's pointer before they use it. Count adds to the calling thread's shard; FirstCount
 * attaches that shard, and when the thread ends its figures move to the registry, so Sum adds the
 * retired figures to those of the live shards. The registry mutex guards the list of live shards,
 * while adding to an attached shard takes no lock.
 */
#include "foundation/FarMalloc.h"

#include <cstdlib>
#include <cstring>
#include <vector>

#include "foundation/DebugLog.h"

// The counters live in per-thread shards rather than behind the heap lock:
// every change is an add to the calling thread's own shard, so worker threads
// that allocate at the same time neither wait for each other nor fight over
// one cache line, and the sum is still exact once they are done.
const meridal::AllocatedBytesCounter __AllocatedBytes;
const meridal::BlockCounter __MemTestCounter;
uint32_t dwOutOfMemoryLimit = 4294967295u;
std::recursive_mutex g_CriticalSectionFarMalloc;
std::atomic<int32_t> __InitializedFarMalloc{0};

using meridal::farheap::kHeaderBytes;
using meridal::farheap::kLargestTotal;
using Shard = meridal::farheap::CounterShard;

[[gnu::tls_model("initial-exec")]] constinit thread_local Shard* meridal::farheap::t_shard = nullptr;

namespace {

struct ShardRegistry {
    std::mutex mutex;
    std::vector<Shard*> live;
    // Atomic because FirstCount adds here without the mutex; index 0 holds bytes and index 1
    // blocks, as in a shard.
    std::atomic<int64_t> retired[2] = {0, 0}; // shards of threads that ended
};

ShardRegistry& Registry() {
    // Never destroyed: blocks may be released by static destructors.
    static ShardRegistry* registry = new ShardRegistry;
    return *registry;
}

struct ShardHolder {
    Shard shard;
    ShardHolder() {
        ShardRegistry& r = Registry();
        std::lock_guard<std::mutex> lock(r.mutex);
        r.live.push_back(&shard);
    }
    ~ShardHolder();
};

// The holder registers the shard on first use and retires it when the thread
// ends; the plain pointer t_shard is what the hot path reads (no guard per
// access), and counts after the retirement go straight to the registry.
constinit thread_local bool t_shardGone = false;

Shard* ThisThreadShard() {
    // Constructed on a thread's first call, so the registered address stays valid until the
    // destructor takes it off the list.
    thread_local ShardHolder holder;
    return &holder.shard;
}

ShardHolder::~ShardHolder() {
    ShardRegistry& r = Registry();
    // Moving the figures and dropping the shard happen under one lock, which Sum also takes, so a
    // sum finds them in exactly one of the two places.
    std::lock_guard<std::mutex> lock(r.mutex);
    for (int i = 0; i < 2; ++i)
        r.retired[i].fetch_add(shard.value[i].load(std::memory_order_relaxed));
    std::erase(r.live, &shard);
    // From here on Count finds a null pointer and FirstCount takes the retired branch, so a
    // release by a later destructor of this thread does not touch the dead shard.
    t_shardGone = true;
    meridal::farheap::t_shard = nullptr;
}

struct Header {
    uint64_t* words; // total, base, magic
};

Header HeaderOf(const void* p) {
    return Header{reinterpret_cast<uint64_t*>(static_cast<char*>(const_cast<void*>(p)) - kHeaderBytes)};
}

bool IsLiveBlock(const void* p) {
    if (!meridal::farheap::HeaderReadable(p))
        return false;
    const Header h = HeaderOf(p);
    return h.words[0] != 0 && h.words[2] == meridal::kFarMallocMagic;
}

void BadBlock(const char* what) {
    ErrorPrintf("Memory allocation error: %s()\r\n", what);
    FatalError();
}

} // namespace

[[gnu::cold]] void meridal::farheap::FirstCount(int64_t bytes, int64_t blocks) {
    if (t_shardGone) {
        Registry().retired[0].fetch_add(bytes);
        Registry().retired[1].fetch_add(blocks);
        return;
    }
    t_shard = ThisThreadShard();
    Count(bytes, blocks);
}

[[gnu::cold]] void* meridal::farheap::TooLarge(const char* caller, uint64_t total) {
    ErrorPrintf("Out of memory (%s(%llu) too large)\n", caller,
                static_cast<unsigned long long>(total));
    return nullptr;
}

[[gnu::cold]] bool meridal::farheap::RefuseBadBlock(const char* caller) {
    BadBlock(caller);
    return false;
}

// A 100-byte block taken by one thread and released by another leaves +156 in one shard and -156
// in the other; only the sum has a meaning.
int64_t meridal::AccountedCounter::Sum() const {
    ShardRegistry& r = Registry();
    std::lock_guard<std::mutex> lock(r.mutex);
    int64_t sum = r.retired[which_].load();
    for (const Shard* shard : r.live)
        sum += shard->value[which_].load(std::memory_order_relaxed);
    return sum;
}

void* __farcalloc(uint32_t n) {
    using namespace meridal::farheap;
    const uint64_t total = static_cast<uint64_t>(n) + meridal::kFarMallocOverhead;
    // The largest n that passes is 4294967239, as 56 more makes 4294967295.
    if (total > kLargestTotal)
        return TooLarge("__farcalloc", total);
    void* base = std::calloc(1, total);
    if (!base)
        return nullptr;
    Count(static_cast<int64_t>(total), 1);
    return FillHeader(base, total);
}

void* __farrealloc(void* p, int32_t n) {
    if (n < 0) {
        ErrorPrintf("Memory allocation error: __farrealloc(%i) negative size\r\n", n);
        return nullptr;
    }
    if (!p)
        return __farmalloc(static_cast<uint32_t>(n));
    if (!IsLiveBlock(p)) {
        BadBlock("__farrealloc");
        return nullptr;
    }
    Header h = HeaderOf(p);
    // Read before realloc, which may move the block and end the old header's life.
    const uint64_t oldTotal = h.words[0];
    // n is at most 2147483647 here, so the total stays below the 32-bit limit without a check.
    const uint64_t total = static_cast<uint64_t>(n) + meridal::kFarMallocOverhead;
    void* base = std::realloc(h.words, total);
    // A failed realloc leaves the old block alone, so its header and the counts still hold.
    if (!base) {
        ErrorPrintf("Out of memory (__farrealloc(%i)==NULL), %i blocks %i MB\n",
                    static_cast<int>(total), static_cast<int>(__MemTestCounter.load()),
                    static_cast<int>(__AllocatedBytes.load() / 1048576 + 1));
        return nullptr;
    }
    // Growing 100 bytes to 200 takes the total from 156 to 256: 100 bytes more, no block more.
    meridal::farheap::Count(static_cast<int64_t>(total) - static_cast<int64_t>(oldTotal), 0);
    return meridal::farheap::FillHeader(base, total);
}

void* __farrealloc_ex(void* p, uint32_t n) {
    if (!p) {
        // Keeps n + 128 from wrapping in 32 bits and the total within the limit.
        if (n > kLargestTotal - 128 - meridal::kFarMallocOverhead)
            return nullptr;
        return __farmalloc(n + 128);
    }
    // Slack counts as usable: a block taken for 100 bytes has 132, so n = 131 returns p, while n =
    // 132 asks for 132 + 33 + 128 = 293. A bad block falls through and __farrealloc refuses it.
    if (IsLiveBlock(p) && HeaderOf(p).words[0] - kHeaderBytes > n)
        return p;
    const uint64_t grown = static_cast<uint64_t>(n) + n / 4 + 128;
    if (grown > 0x7FFFFFFFull) {
        ErrorPrintf("Out of memory (__farrealloc_ex(%u) too large)\n", n);
        return nullptr;
    }
    return __farrealloc(p, static_cast<int32_t>(grown));
}

bool __farfree_Ex1(void** pp) {
    if (!pp)
        return false;
    bool ok = false;
    try {
        ok = __farfree_Ex2(*pp);
    } catch (...) {
        FatalError();
        ok = false;
    }
    *pp = nullptr;
    return ok;
}

uint64_t __fargetsize(const void* p) {
    if (!p || !meridal::farheap::HeaderReadable(p))
        return 0;
    const Header h = HeaderOf(p);
    // Below 25, taking off the 24 header bytes would leave nothing or wrap.
    if (h.words[0] == 0 || h.words[2] != meridal::kFarMallocMagic || h.words[0] < 25)
        return 0;
    return h.words[0] - kHeaderBytes;
}

uint64_t GetUsedMemory() { return __AllocatedBytes.load(); }

bool IsOutOfMemory() { return __AllocatedBytes.load() > dwOutOfMemoryLimit; }

char* CopyString(const char* text) {
    if (!text)
        return nullptr;
    const size_t len = std::strlen(text);
    if (len > 0xFFFFFF00u)
        return nullptr;
    // The first of the 5 extra bytes takes the terminator; the other four stay unset.
    auto* copy = static_cast<char*>(__farmalloc(static_cast<uint32_t>(len + 5)));
    if (copy)
        std::memcpy(copy, text, len + 1);
    return copy;
}

void* CopyMemoryBlock(const void* p, int32_t size) {
    if (!p || size < 0)
        return nullptr;
    void* copy = __farmalloc(static_cast<uint32_t>(size) + 4);
    if (copy)
        std::memcpy(copy, p, static_cast<size_t>(size));
    return copy;
}

void InstallFarMalloc() { __InitializedFarMalloc.store(1); }

void UnInstallFarMalloc() { __InitializedFarMalloc.store(0); }

// One 100-byte block still held shows as 156 bytes and 1 object.
int WriteMemoryReport(const char* productName) {
    return ErrorPrintf("\r\n%s Memory Report\r\n--------------------------------\r\n"
                       "MEM.Allocated=%lli bytes\r\nMEM.Objects=%i\r\n",
                       productName ? productName : "",
                       static_cast<long long>(__AllocatedBytes.load()),
                       static_cast<int>(__MemTestCounter.load()));
}

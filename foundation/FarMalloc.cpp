#include "foundation/FarMalloc.h"

#include <cstdlib>
#include <cstring>
#include <vector>

#include "foundation/DebugLog.h"

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/asan_interface.h>
#endif

// The counters live in per-thread shards rather than behind the heap lock:
// every change is an add to the calling thread's own shard, so worker threads
// that allocate at the same time neither wait for each other nor fight over
// one cache line, and the sum is still exact once they are done.
const meridal::AllocatedBytesCounter __AllocatedBytes;
const meridal::BlockCounter __MemTestCounter;
uint32_t dwOutOfMemoryLimit = 4294967295u;
std::recursive_mutex g_CriticalSectionFarMalloc;
std::atomic<int32_t> __InitializedFarMalloc{0};

namespace {

struct Shard {
    std::atomic<int64_t> value[2] = {0, 0};
};

struct ShardRegistry {
    std::mutex mutex;
    std::vector<Shard*> live;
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
// ends; the plain pointer is what the hot path reads (no guard per access).
// The library is linked into programs only, never loaded later, so the
// pointer may sit at a fixed offset from the thread pointer: one load instead
// of the general sequence position-independent code gets by default.
[[gnu::tls_model("initial-exec")]] constinit thread_local Shard* t_shardPtr = nullptr;
constinit thread_local bool t_shardGone = false;

Shard* ThisThreadShard() {
    thread_local ShardHolder holder;
    return &holder.shard;
}

ShardHolder::~ShardHolder() {
    ShardRegistry& r = Registry();
    std::lock_guard<std::mutex> lock(r.mutex);
    for (int i = 0; i < 2; ++i)
        r.retired[i].fetch_add(shard.value[i].load(std::memory_order_relaxed));
    std::erase(r.live, &shard);
    t_shardGone = true;
    t_shardPtr = nullptr;
}

constexpr uint64_t kHeader = 24;
constexpr uint64_t kLargestTotal = 0xFFFFFFFFull;

struct Header {
    uint64_t* words; // total, base, magic
};

Header HeaderOf(const void* p) {
    return Header{reinterpret_cast<uint64_t*>(static_cast<char*>(const_cast<void*>(p)) - kHeader)};
}

// A header we may read: under AddressSanitizer a freed or foreign block's
// header is poisoned, and reading it would be the very fault we guard against.
bool HeaderReadable(const void* p) {
#if defined(__SANITIZE_ADDRESS__)
    const char* h = static_cast<const char*>(p) - kHeader;
    return __asan_region_is_poisoned(const_cast<char*>(h), kHeader) == nullptr;
#else
    (void)p;
    return true;
#endif
}

bool IsLiveBlock(const void* p) {
    if (!HeaderReadable(p))
        return false;
    const Header h = HeaderOf(p);
    return h.words[0] != 0 && h.words[2] == meridal::kFarMallocMagic;
}

void* Fill(void* base, uint64_t total) {
    auto* words = static_cast<uint64_t*>(base);
    words[0] = total;
    words[1] = reinterpret_cast<uint64_t>(base);
    words[2] = meridal::kFarMallocMagic;
    return static_cast<char*>(base) + kHeader;
}

void Add(Shard* shard, int64_t bytes, int64_t blocks) {
    // Only this thread writes its shard: a plain load and store suffice, the
    // atomics only make the readers' view well defined.
    std::atomic<int64_t>* v = shard->value;
    v[0].store(v[0].load(std::memory_order_relaxed) + bytes, std::memory_order_relaxed);
    v[1].store(v[1].load(std::memory_order_relaxed) + blocks, std::memory_order_relaxed);
}

// Kept out of line so that the hot path saves no registers for it.
[[gnu::noinline]] void FirstCount(int64_t bytes, int64_t blocks) {
    if (t_shardGone) {
        Registry().retired[0].fetch_add(bytes);
        Registry().retired[1].fetch_add(blocks);
        return;
    }
    t_shardPtr = ThisThreadShard();
    Add(t_shardPtr, bytes, blocks);
}

[[gnu::always_inline]] inline void Count(int64_t bytes, int64_t blocks) {
    // The pointer is null before the first count and again once the thread's
    // shard is retired: the one test of the hot path.
    Shard* shard = t_shardPtr;
    if (shard) [[likely]]
        Add(shard, bytes, blocks);
    else
        FirstCount(bytes, blocks);
}

[[gnu::noinline, gnu::cold]] void BadBlock(const char* what) {
    ErrorPrintf("Memory allocation error: %s()\r\n", what);
    FatalError();
}

} // namespace

int64_t meridal::AccountedCounter::Sum() const {
    ShardRegistry& r = Registry();
    std::lock_guard<std::mutex> lock(r.mutex);
    int64_t sum = r.retired[which_].load();
    for (const Shard* shard : r.live)
        sum += shard->value[which_].load(std::memory_order_relaxed);
    return sum;
}

namespace {

[[gnu::noinline, gnu::cold]] void* TooLarge(const char* caller, uint64_t total) {
    ErrorPrintf("Out of memory (%s(%llu) too large)\n", caller,
                static_cast<unsigned long long>(total));
    return nullptr;
}

[[gnu::always_inline]] inline void* NewBlock(uint32_t n, bool zeroed, const char* caller) {
    const uint64_t total = static_cast<uint64_t>(n) + meridal::kFarMallocOverhead;
    if (total > kLargestTotal) [[unlikely]]
        return TooLarge(caller, total);
    void* base = zeroed ? std::calloc(1, total) : std::malloc(total);
    if (!base) [[unlikely]]
        return nullptr;
    Count(static_cast<int64_t>(total), 1);
    return Fill(base, total);
}

} // namespace

void* __farmalloc(uint32_t n) {
    return NewBlock(n, false, "__farmalloc");
}

void* __farcalloc(uint32_t n) {
    return NewBlock(n, true, "__farcalloc");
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
    const uint64_t oldTotal = h.words[0];
    const uint64_t total = static_cast<uint64_t>(n) + meridal::kFarMallocOverhead;
    void* base = std::realloc(h.words, total);
    if (!base) {
        ErrorPrintf("Out of memory (__farrealloc(%i)==NULL), %i blocks %i MB\n",
                    static_cast<int>(total), static_cast<int>(__MemTestCounter.load()),
                    static_cast<int>(__AllocatedBytes.load() / 1048576 + 1));
        return nullptr;
    }
    Count(static_cast<int64_t>(total) - static_cast<int64_t>(oldTotal), 0);
    return Fill(base, total);
}

void* __farrealloc_ex(void* p, uint32_t n) {
    if (!p) {
        if (n > kLargestTotal - 128 - meridal::kFarMallocOverhead)
            return nullptr;
        return __farmalloc(n + 128);
    }
    if (IsLiveBlock(p) && HeaderOf(p).words[0] - kHeader > n)
        return p;
    const uint64_t grown = static_cast<uint64_t>(n) + n / 4 + 128;
    if (grown > 0x7FFFFFFFull) {
        ErrorPrintf("Out of memory (__farrealloc_ex(%u) too large)\n", n);
        return nullptr;
    }
    return __farrealloc(p, static_cast<int32_t>(grown));
}

bool __farfree_Ex2(void* p) {
    if (!p)
        return true;
    if (!HeaderReadable(p)) [[unlikely]] {
        BadBlock("__farfree_ex2");
        return false;
    }
    Header h = HeaderOf(p);
    const uint64_t total = h.words[0];
    if (total == 0 || h.words[2] != meridal::kFarMallocMagic) [[unlikely]] {
        BadBlock("__farfree_ex2");
        return false;
    }
    h.words[0] = 0;
    h.words[1] = 0;
    h.words[2] = 0;
    Count(-static_cast<int64_t>(total), -1);
    // The allocation starts at the header (every writer of the base word puts
    // that address there): freeing what the checked header's position gives
    // rather than what the word says keeps a block whose base word was
    // overwritten from handing a wild address to the C heap.
    std::free(h.words);
    return true;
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
    if (!p || !HeaderReadable(p))
        return 0;
    const Header h = HeaderOf(p);
    if (h.words[0] == 0 || h.words[2] != meridal::kFarMallocMagic || h.words[0] < 25)
        return 0;
    return h.words[0] - kHeader;
}

uint64_t GetUsedMemory() { return __AllocatedBytes.load(); }

bool IsOutOfMemory() { return __AllocatedBytes.load() > dwOutOfMemoryLimit; }

char* CopyString(const char* text) {
    if (!text)
        return nullptr;
    const size_t len = std::strlen(text);
    if (len > 0xFFFFFF00u)
        return nullptr;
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

int WriteMemoryReport(const char* productName) {
    return ErrorPrintf("\r\n%s Memory Report\r\n--------------------------------\r\n"
                       "MEM.Allocated=%lli bytes\r\nMEM.Objects=%i\r\n",
                       productName ? productName : "",
                       static_cast<long long>(__AllocatedBytes.load()),
                       static_cast<int>(__MemTestCounter.load()));
}

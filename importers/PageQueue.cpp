/*
 * Passes bitmap pages between threads through one mutex-guarded array. Adding filters a page and
 * appends it under a rising key; taking copies out the record at index 0 and deletes it. An atomic
 * count mirrors the array so that polling needs no lock. Adding and taking fail until the queue is
 * installed, and uninstalling frees the pages still waiting.
 */
#include "importers/PageQueue.h"

#include <atomic>
#include <chrono>
#include <memory>
#include <mutex>

#include "foundation/FarMalloc.h"
#include "foundation/Tarray.h"
#include "foundation/TextBitmaps.h"

namespace meridal {

namespace {

// The queue itself and the key the next page gets. The pointer only changes
// under QueueMutex; the Tarray's own lock guards its records.
std::mutex& QueueMutex() {
    static std::mutex m;
    return m;
}
Tarray* gQueue = nullptr;
uint64_t gNextKey = 1;
std::atomic<int32_t> gCount{0};
std::atomic<uint64_t> gLongestLockNs{0};

void NoteLockHold(std::chrono::steady_clock::duration held) {
    const auto ns = static_cast<uint64_t>(
        std::chrono::duration_cast<std::chrono::nanoseconds>(held).count());
    uint64_t seen = gLongestLockNs.load(std::memory_order_relaxed);
    // A failed exchange reloads seen, so a longer hold noted meanwhile wins: with ns 500 and seen
    // 300, another thread's 700 ends the loop.
    while (ns > seen && !gLongestLockNs.compare_exchange_weak(seen, ns)) {
    }
}

} // namespace

bool InstallArrayBitmapQueue() {
    std::lock_guard<std::mutex> lock(QueueMutex());
    if (!gQueue)
        gQueue = new Tarray(sizeof(MERID_BITMAP_INFO_STRUCT), 1, 5);
    return gQueue != nullptr;
}

// On false the page's Bits are not freed here and stay with the caller, possibly already filtered.
bool Add2ArrayBitmapQueue(MERID_BITMAP_INFO_STRUCT* page) {
    if (!page || !page->Bits)
        return false;
    // The erosion is the long part; the page is nobody else's yet, so it runs
    // before the lock and the main thread's timer never waits for it.
    FilterBitmap(page->Width, page->Height, page->BytesPerRow, page->Bits);
    std::lock_guard<std::mutex> lock(QueueMutex());
    if (!gQueue)
        return false;
    const auto start = std::chrono::steady_clock::now();
    gQueue->Lock();
    const int stored = gQueue->InsertAppend(gNextKey, page);
    if (stored) {
        // The key advances only for a stored page, and uninstalling does not reset it.
        ++gNextKey;
        gCount.store(gQueue->count, std::memory_order_release);
    }
    gQueue->UnLock();
    NoteLockHold(std::chrono::steady_clock::now() - start);
    return stored != 0;
}

bool GetArrayBitmapQueueItem(MERID_BITMAP_INFO_STRUCT* out) {
    // An empty queue is answered without the mutex; another taker may still empty it before the
    // lock, hence the second count check below.
    if (!out || gCount.load(std::memory_order_acquire) == 0)
        return false;
    std::lock_guard<std::mutex> lock(QueueMutex());
    if (!gQueue)
        return false;
    gQueue->Lock();
    bool ok = false;
    if (gQueue->count > 0 && gQueue->GetFromIndex(0, out)) {
        gQueue->Delete(0);
        ok = true;
    }
    gCount.store(gQueue->count, std::memory_order_release);
    gQueue->UnLock();
    return ok;
}

int32_t GetArrayBitmapQueueItems() { return gCount.load(std::memory_order_acquire); }

bool UnInstallArrayBitmapQueue() {
    std::lock_guard<std::mutex> lock(QueueMutex());
    if (!gQueue)
        return true;
    gQueue->Lock();
    for (int32_t i = 0; i < gQueue->count; ++i) {
        MERID_BITMAP_INFO_STRUCT page{};
        // Queued pages own their Bits, so each buffer is freed while its record can still be read,
        // before Clear.
        if (gQueue->GetFromIndex(i, &page))
            __farfree_Ex1(&page.Bits);
    }
    gQueue->Clear();
    gCount.store(0, std::memory_order_release);
    gQueue->UnLock();
    delete gQueue;
    gQueue = nullptr;
    return true;
}

uint64_t ArrayBitmapQueueLongestLockNs() { return gLongestLockNs.load(); }
void ResetArrayBitmapQueueLockTiming() { gLongestLockNs.store(0); }

} // namespace meridal

/*
 * Keeps fixed-size records in a ring of recordCount + 1 slots. Writers store at writeIndex and
 * readers take from readIndex; equal indexes mean empty, and the number queued is derived from the
 * two alone. Public operations hold MaybeLock while they work and use CountUnlocked inside it.
 * SortRuboutFIFO empties a queue into a keyed Tarray and refills it in key order.
 */
#include "foundation/FIFO.h"

#include <cstring>

#include "foundation/FarMalloc.h"
#include "foundation/Tarray.h"

namespace {
// Reads threadSafe again on release, so the flag must not change while a lock is held.
struct MaybeLock {
    TFIFOClass& q;
    explicit MaybeLock(TFIFOClass& fifo) : q(fifo) {
        if (q.threadSafe)
            q.fifoLock.lock();
    }
    ~MaybeLock() {
        if (q.threadSafe)
            q.fifoLock.unlock();
    }
};
} // namespace

TFIFOClass::TFIFOClass(int32_t recordLength_, int32_t capacity, bool threadSafe_)
    : recordCount(capacity), recordLength(recordLength_), threadSafe(threadSafe_) {
    if (recordLength_ > 0 && capacity > 0) {
        // Computed in 64 bits so that a large capacity can't wrap to a small block. If no block is
        // made, slotBytes stays null and Put, PutDrop, Peek and Take refuse.
        const uint64_t bytes = static_cast<uint64_t>(recordLength_) * (static_cast<uint64_t>(capacity) + 1);
        if (bytes < 0xFFFFFF00ull)
            slotBytes = static_cast<uint8_t*>(__farmalloc(static_cast<uint32_t>(bytes)));
    }
}

TFIFOClass::~TFIFOClass() {
    __farfree_Ex1(&slotBytes);
    threadSafe = false;
}

int32_t TFIFOClass::CountUnlocked() const {
    int32_t n = writeIndex - readIndex;
    // With recordCount 4 (slots 0 to 4), readIndex 3 and writeIndex 1 give -2 + 5 = 3 records.
    if (writeIndex < readIndex)
        n += recordCount + 1;
    return n;
}

int32_t TFIFOClass::Count() {
    MaybeLock lock(*this);
    return CountUnlocked();
}

int32_t TFIFOClass::Free() {
    MaybeLock lock(*this);
    return recordCount - CountUnlocked();
}

void TFIFOClass::StoreAt(int32_t slot, const void* record) {
    std::memcpy(slotBytes + static_cast<size_t>(slot) * recordLength, record, static_cast<size_t>(recordLength));
}

bool TFIFOClass::Put(const void* record) {
    MaybeLock lock(*this);
    if (!slotBytes || !record || recordCount - CountUnlocked() < 2)
        return false;
    StoreAt(writeIndex, record);
    writeIndex = Next(writeIndex);
    return true;
}

bool TFIFOClass::PutDrop(const void* record) {
    MaybeLock lock(*this);
    if (!slotBytes || !record)
        return false;
    const int32_t n = CountUnlocked();
    // Without the test for an empty queue, a capacity of 1 would move readIndex past a record that
    // isn't there.
    if (n != 0 && recordCount - n <= 1)
        readIndex = Next(readIndex);
    StoreAt(writeIndex, record);
    writeIndex = Next(writeIndex);
    return true;
}

// The address is used after the lock is released. Put leaves that slot alone until Advance, but
// PutDrop may drop the record and later overwrite it.
void* TFIFOClass::Peek() {
    MaybeLock lock(*this);
    if (!slotBytes || CountUnlocked() == 0)
        return nullptr;
    return slotBytes + static_cast<size_t>(readIndex) * recordLength;
}

bool TFIFOClass::Advance() {
    MaybeLock lock(*this);
    if (CountUnlocked() == 0)
        return false;
    readIndex = Next(readIndex);
    return true;
}

bool TFIFOClass::Take(void* record) {
    MaybeLock lock(*this);
    if (!slotBytes || CountUnlocked() == 0)
        return false;
    // A null record discards the oldest one without copying it.
    if (record)
        std::memcpy(record, slotBytes + static_cast<size_t>(readIndex) * recordLength,
                    static_cast<size_t>(recordLength));
    readIndex = Next(readIndex);
    return true;
}

void TFIFOClass::Clear() {
    MaybeLock lock(*this);
    readIndex = 0;
    writeIndex = 0;
}

bool SortRuboutFIFO(TFIFOClass* fifo) {
    if (!fifo || fifo->recordLength != 12)
        return false;
    auto* work = new (std::nothrow) Tarray(12, 1, 256);
    if (!work || !work->records) {
        delete work;
        return false;
    }
    uint8_t record[12];
    uint64_t sequence = 1;
    while (fifo->Count() >= 1) {
        if (!fifo->Take(record))
            break;
        // The second int32 fills the key from bit 24 up and the arrival number lies below it,
        // keeping ties in order: value 5 arriving first gives 5 * 16,777,216 + 1 = 83,886,081.
        // This holds for fewer than 2^24 records.
        int32_t second;
        std::memcpy(&second, record + 4, sizeof second);
        // Sign extension makes negatives compare as huge unsigned keys: last.
        const uint64_t key = static_cast<uint64_t>(static_cast<int64_t>(second)) * (1ull << 24) + sequence++;
        work->Insert(key, record);
    }
    for (int32_t i = 0; i < work->count; ++i) {
        if (work->GetFromIndex(i, record))
            fifo->PutDrop(record);
    }
    delete work;
    return true;
}

#pragma once
// TFIFOClass: first-in, first-out queue of fixed-size records in one block of
// recordCount + 1 slots, with an optional lock of its own. The indexes wrap
// after recordCount, so at most recordCount - 1 records are queued.
//
// Thread safety: with threadSafe set every operation below takes fifoLock;
// without it the owner brackets every use with its own lock (the simulator's
// global lock for the command queue) or uses the queue from one thread only.

#include <cstdint>
#include <mutex>

class TFIFOClass {
public:
    TFIFOClass(int32_t recordLength, int32_t capacity, bool threadSafe);
    ~TFIFOClass();
    TFIFOClass(const TFIFOClass&) = delete;
    TFIFOClass& operator=(const TFIFOClass&) = delete;

    int32_t Count();
    int32_t Free();
    // Refusing put (simulator): false and nothing changed when Free < 2.
    bool Put(const void* record);
    // Dropping put (pixel and rubout queues): drops the oldest record when the
    // queue is full; always succeeds when the block exists.
    bool PutDrop(const void* record);
    // Address of the oldest record, null when empty. Only for queues whose
    // single consumer moves readIndex itself (see Advance).
    void* Peek();
    // Moves readIndex past the oldest record; false when empty.
    bool Advance();
    // Copies the oldest record out and removes it, under the lock when
    // thread-safe, so a producer can never overwrite it while it is read.
    bool Take(void* record);
    void Clear();

    int32_t readIndex = 0;
    int32_t writeIndex = 0;
    uint8_t* slotBytes = nullptr; // accounted heap, owned
    int32_t recordCount = 0;
    int32_t recordLength = 0;
    std::recursive_mutex fifoLock;
    bool threadSafe = false;

private:
    int32_t CountUnlocked() const;
    int32_t Next(int32_t index) const { return index >= recordCount ? 0 : index + 1; }
    void StoreAt(int32_t slot, const void* record);
};

// Reorders a rubout queue (12-byte records) by their second int32, ties kept
// in order and negatives last. False only when the work array cannot be made.
bool SortRuboutFIFO(TFIFOClass* fifo);

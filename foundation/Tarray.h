#pragma once
// Tarray: the program's general container. Fixed-size records, each a 64-bit
// unsigned key and an item, kept sorted by key for binary search. Items of 4
// bytes or more live in a side pool (the record holds a slot number), so only
// 12-byte records move when the array shifts. All memory comes from the
// accounted heap.
//
// A pooled array may keep its items packed (Pack): each item as the 8-byte
// words in which it differs from the item stored before it, in blocks of
// kTarrayPackBlock items whose first item differs from zeros. Items that
// repeat most of their predecessor (the records of a long program) then take
// a fraction of their size. Each thread remembers the last packed item it
// decoded, so reading in order decodes one packed item per read and any other
// read at most a block; as the stream only grows (a changed item is stored
// anew and its record points at the new copy), what a thread remembers never
// goes stale. ReadItem reads one without a copy; GetDataPtr, which hands
// out the item in place for writing, first unpacks the whole array.
//
// A pooled array whose keys are 1, 2, 3 ... in the order stored may keep no
// records at all (SequentialKeys): record i then has the key i + 1 and its
// item in pool slot i, so a long program's records cost their items alone.
// The first change that breaks the pattern (a key out of turn, a delete
// before the last record, an item of a packed array replaced) writes the
// records out, and the array goes on as any other. Reads never write them,
// so readers that share an array need no more than before.
//
// Thread safety: only Clear, the destructor and the image operations with
// their lock flag take the array's own lock; callers that share an array
// bracket every multi-step use with Lock/UnLock.

#include <cstdint>
#include <cstring>
#include <mutex>

class Tarray {
public:
    Tarray(uint32_t itemSize, int32_t order, int32_t growStep);
    ~Tarray();
    Tarray(const Tarray&) = delete;
    Tarray& operator=(const Tarray&) = delete;

    void Lock();
    void UnLock();

    // Index of key, or the complement of its insertion point (negative).
    int32_t Find2(uint64_t key) const;
    // 1 inserted before others, 2 appended, 3 item of an existing key replaced,
    // 0 no block or out of memory (array unchanged).
    int Insert(uint64_t key, const void* item);
    int InsertAppend(uint64_t key, const void* item);
    // Inserts at position (0..count) and stores the position as the key.
    int InsertAtPos(int32_t position, const void* item);
    int Delete(int32_t index);
    int Delete_Ex(int32_t first, int32_t n);
    int DeleteKey2(uint64_t key);
    int GetFromIndex(int32_t index, void* item) const;
    int SetFromIndex(int32_t index, const void* item);
    int GetFromKey2(uint64_t key, void* item) const;
    uint64_t GetKey2(int32_t index) const;
    // The item for reading only, without a copy and without a change: in
    // place, or for a packed array the calling thread's decoded copy, good
    // until that thread's next read of a packed item. Null out of range.
    const void* ReadItem(int32_t index) const;
    // The item in place; good until the next change. A packed array is
    // unpacked first, which is a change: callers that share it hold its lock.
    void* GetDataPtr(uint64_t key);
    void* GetDataPtr(int32_t index);
    void Clear();
    void ClearEx();
    bool IncreaseDataMemory();
    // Room for total records without a further allocation, so that a caller
    // who knows how many it will append grows the array once; false without
    // memory (the array unchanged).
    bool Reserve(int32_t total);
    // Keeps the items packed from now on; only for a pooled array that has
    // stored no item yet and whose items are at most 256 bytes (false else).
    bool Pack();
    bool IsPacked() const { return packedItems; }
    // Stores the items whole again (as GetDataPtr does before it hands one
    // out); true at once for an array that is not packed, false without
    // memory (the array still packed). A change: callers that share the
    // array hold its lock.
    bool Unpack();
    // Keeps no records while the keys are 1, 2, 3 ... in order (above); only
    // for an ascending pooled array that has stored no item yet (false else).
    bool SequentialKeys();
    bool HasSequentialKeys() const { return sequentialKeys; }

    // The array image: 24-byte header, then the raw records. Arrays with a side
    // pool are refused: their image would carry slot numbers, not items.
    int SaveFile(const char* fileName, bool lock);
    int LoadFile(const char* fileName, bool lock);
    // *buffer is an accounted-heap block (or null) that is reused and grown.
    int SaveMemory(char** buffer, uint32_t* size, bool lock);
    int LoadMemory(const void* buffer, uint32_t size, bool lock);

    uint8_t* records = nullptr; // accounted heap, owned
    int32_t count = 0;
    int32_t capacity = 0;
    int32_t growStep = 10;
    uint32_t recordSize = 0;
    int32_t valid = 0;
    int32_t order = 1;
    int32_t modified = 0;
    int32_t changeCount = 0;
    std::recursive_mutex lockSection;
    int32_t lockDepth = 0;
    bool pooled = false;
    int32_t poolCount = 0;
    int32_t poolCapacity = 0;
    uint32_t itemSize = 0;
    uint8_t* pool = nullptr; // accounted heap, owned; null while packed
    // The packed items (Pack): the stream, the byte offset of each block's
    // first item, and the last item stored, whole, as the next one's base.
    bool packedItems = false;
    uint8_t* packed = nullptr; // accounted heap, owned
    uint32_t packedBytes = 0;
    uint32_t packedCapacity = 0;
    uint32_t* blockStarts = nullptr; // accounted heap, owned
    int32_t blockCapacity = 0;
    uint8_t* packedLast = nullptr; // accounted heap, owned
    // Names this stream among all the process's streams, for the threads'
    // memory of their last decoded item; never reused.
    uint64_t packedSerial = 0;
    // While set, the records block holds no records (SequentialKeys).
    bool sequentialKeys = false;

private:
    friend Tarray* CopyArray(Tarray* source);
    uint8_t* Record(int32_t index) const { return records + static_cast<size_t>(index) * recordSize; }
    uint64_t KeyAt(int32_t index) const;
    void SetKeyAt(int32_t index, uint64_t key);
    // In the header so that every read takes it inline.
    int32_t SlotAt(int32_t index) const {
        if (sequentialKeys)
            return index;
        int32_t slot;
        std::memcpy(&slot, Record(index) + 8, sizeof slot);
        return slot;
    }
    uint8_t* ItemAt(int32_t index) const;
    // Writes out the records a sequential array leaves implicit, with room
    // for growStep more; true at once for any other array.
    bool BuildRecords();
    bool EnsureRecordRoom();
    bool EnsurePoolRoom();
    int PlaceAt(int32_t position, uint64_t key, const void* item);
    void RecreateEmptyBlock();
    int LoadImage(const uint8_t* image, uint64_t size);
    void RefuseLoad();
    bool EnsurePackedRoom();
    int32_t AppendPacked(const void* item);
    // The packed item of slot, decoded into the calling thread's memory of it.
    const uint8_t* DecodePacked(int32_t slot) const;
    bool ReplacePacked(int32_t index, const void* item);
    void FreePacked();
};

// 0 for null, else the array's valid field.
int32_t IsValidArray(const Tarray* array);
// A deep copy on the heap (the caller deletes it); null for null or no memory.
Tarray* CopyArray(Tarray* source);

namespace meridal {
inline constexpr uint32_t kTarrayImageHeader = 24;
inline constexpr int32_t kTarrayPackBlock = 16;
// Test hook: the next count calls of Unpack on a packed array fail as
// without memory (the array stays packed); 0 turns planned failures off.
// Threads: any.
void FailTarrayUnpacks(int32_t count);
}

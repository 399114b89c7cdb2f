/*
 * Stores fixed-size items under 64-bit keys in growing memory blocks and finds them by binary
 * search. Items of up to 3 bytes sit in the record behind the key; larger ones sit in a pool and
 * the record holds their slot number. A pooled array can do without records while its keys run 1,
 * 2, 3, and can keep its items as differences in a packed stream. BuildRecords and Unpack turn
 * these forms back when an operation needs the plain one. Insertions end in PlaceAt, which obtains
 * memory before it changes anything; images are saved and loaded only for arrays without a pool.
 */
#include "foundation/Tarray.h"

#include <algorithm>
#include <atomic>
#include <bit>
#include <cstring>
#include <string>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "foundation/AtomicSave.h"
#include "foundation/Checksum.h"
#include "foundation/FarMalloc.h"

namespace {

// Lowest byte first, whatever the machine's own order: 0x01020304 is stored as 04 03 02 01.
void PutLe32(uint8_t* p, uint32_t v) {
    for (int i = 0; i < 4; ++i)
        p[i] = static_cast<uint8_t>(v >> (8 * i));
}
uint32_t GetLe32(const uint8_t* p) {
    return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 |
           static_cast<uint32_t>(p[2]) << 16 | static_cast<uint32_t>(p[3]) << 24;
}

// Takes 64 bits so that a product of count and size is tested before it is narrowed; otherwise a
// request for 0x100000010 bytes would become one for 16.
uint8_t* AllocBlock(uint64_t bytes) {
    if (bytes > 0xFFFFFF00ull)
        return nullptr;
    return static_cast<uint8_t*>(__farmalloc(static_cast<uint32_t>(bytes)));
}

// The limit is lower than in AllocBlock because __farrealloc takes a signed size. Callers store
// the result only when it is not null and go on with their old block otherwise.
uint8_t* ReallocBlock(uint8_t* p, uint64_t bytes) {
    if (bytes > 0x7FFFFF00ull)
        return nullptr;
    return static_cast<uint8_t*>(__farrealloc(p, static_cast<int32_t>(bytes)));
}

// An item of up to 16 words names the words it changes in 2 bytes, a larger
// one (up to 32 words) in 4.
constexpr uint32_t kShortMaskItem = 128;
constexpr uint32_t kLongestPackedItem = 256;

// One bit stands for 8 bytes, so 16 bits cover 128 bytes. An item of 130 bytes has 17 words, the
// last of 2 bytes, and needs the 4-byte mask.
uint32_t MaskBytes(uint32_t itemSize) {
    return itemSize > kShortMaskItem ? 4 : 2;
}

// Applies one packed item (mask, then the words it names) to item, which
// holds the item before it; returns the position after it in the stream.
template <class Mask>
inline const uint8_t* ApplyPackedWith(const uint8_t* p, uint8_t* item, uint32_t itemSize) {
    Mask mask;
    // Packed items follow each other without padding, so the mask and the words may start at odd
    // addresses and are read by memcpy.
    std::memcpy(&mask, p, sizeof mask);
    p += sizeof mask;
    if (itemSize % 8 == 0) {
        // Which words an item changes follows the data, not a pattern the
        // processor could predict: every word up to the last changed one is
        // visited and its bit selects without a branch. The reads stay inside
        // the item's words, as a later bit names one after each position.
        const int words = std::bit_width(mask);
        // With mask 5 (binary 101) three words are visited: word 0 is taken from the stream, word
        // 1 keeps its old value without moving p, and word 2 is taken from the next 8 bytes. The
        // stream advances by 16.
        for (int w = 0; w < words; ++w) {
            uint64_t stored;
            uint64_t old;
            std::memcpy(&stored, p, 8);
            std::memcpy(&old, item + w * 8, 8);
            const uint64_t take = (mask >> w) & 1u;
            // 0 - 1 gives all ones and 0 - 0 gives zero, so the next line picks either the stored
            // or the old word as a whole.
            const uint64_t select = 0 - take;
            const uint64_t word = (stored & select) | (old & ~select);
            std::memcpy(item + w * 8, &word, 8);
            p += take * 8;
        }
        return p;
    }
    // Sizes that are not whole words come here. In an item of 20 bytes, bit 2 names offset 16,
    // where only 4 bytes are left and stored.
    while (mask) {
        const uint32_t offset = static_cast<uint32_t>(std::countr_zero(mask)) * 8;
        if (offset + 8 <= itemSize) {
            std::memcpy(item + offset, p, 8);
            p += 8;
        } else {
            const uint32_t n = itemSize - offset;
            std::memcpy(item + offset, p, n);
            p += n;
        }
        // Clears the lowest set bit, so the loop runs once for each changed word in rising order,
        // the order in which AppendPacked stored them.
        mask &= static_cast<Mask>(mask - 1);
    }
    return p;
}

// The choice of mask type must agree with MaskBytes, or reader and writer would part after the
// first item.
inline const uint8_t* ApplyPacked(const uint8_t* p, uint8_t* item, uint32_t itemSize) {
    return itemSize > kShortMaskItem ? ApplyPackedWith<uint32_t>(p, item, itemSize)
                                     : ApplyPackedWith<uint16_t>(p, item, itemSize);
}

// Copies a decoded item. The sizes a packed item may have are copied with a
// constant length, which the compiler turns into a few moves instead of a
// library call (a pass over a loaded program's records by copy took a
// quarter longer through the call).
inline void CopyItem(void* out, const uint8_t* item, uint32_t itemSize) {
    switch (itemSize) {
#define MERIDAL_COPY_WORDS(n)                                                                      \
    case (n) * 8:                                                                                  \
        std::memcpy(out, item, (n) * 8);                                                           \
        return;
        MERIDAL_COPY_WORDS(1)
        MERIDAL_COPY_WORDS(2)
        MERIDAL_COPY_WORDS(3)
        MERIDAL_COPY_WORDS(4)
        MERIDAL_COPY_WORDS(5)
        MERIDAL_COPY_WORDS(6)
        MERIDAL_COPY_WORDS(7)
        MERIDAL_COPY_WORDS(8)
        MERIDAL_COPY_WORDS(9)
        MERIDAL_COPY_WORDS(10)
        MERIDAL_COPY_WORDS(11)
        MERIDAL_COPY_WORDS(12)
        MERIDAL_COPY_WORDS(13)
        MERIDAL_COPY_WORDS(14)
        MERIDAL_COPY_WORDS(15)
        MERIDAL_COPY_WORDS(16)
#undef MERIDAL_COPY_WORDS
    default:
        // Reached by sizes that are not whole words and by those above 128 bytes.
        std::memcpy(out, item, itemSize);
    }
}

// The last item the calling thread decoded from a packed stream: the next
// read in order applies one packed item to it instead of decoding its block
// from the start. The stream it names only grows, so the item stays true.
struct PackedCursor {
    uint64_t serial = 0; // the stream's packedSerial; 0 for none
    int32_t slot = -1;
    uint32_t next = 0; // stream offset of the packed item after slot
    // ReadItem hands out a pointer to this buffer for a packed array. It is shared by all packed
    // arrays the thread reads, and is aligned so that items with 8-byte members can be read in
    // place.
    alignas(8) uint8_t item[kLongestPackedItem] = {};
};
// The library is linked into programs only, never loaded later: the cursor
// may sit at a fixed offset from the thread pointer.
[[gnu::tls_model("initial-exec")]] constinit thread_local PackedCursor t_cursor;

// Starts at 1 because 0 means no stream. A new number for each stream keeps a cursor left by a
// destroyed array from matching another array at the same address.
std::atomic<uint64_t> nextPackedSerial{1};

} // namespace

Tarray::Tarray(uint32_t itemSize_, int32_t order_, int32_t growStep_) {
    pooled = itemSize_ > 3;
    lockDepth = 0;
    modified = 0;
    changeCount = 0;
    valid = 0;
    // Kept within 10 to 1000000: a step of 0 would never make room.
    growStep = growStep_ <= 9 ? 10 : (growStep_ > 1000000 ? 1000000 : growStep_);
    order = order_;
    // A pooled record is the 8-byte key and a 4-byte slot number; otherwise the item itself
    // follows the key.
    recordSize = pooled ? 12 : itemSize_ + 8;
    // Blocks have room for one record more than capacity says, here 11 for 10. EnsureRecordRoom
    // counts on that spare. After a failed allocation records is null and the methods that need it
    // return failure.
    records = AllocBlock(static_cast<uint64_t>(11) * recordSize + 1);
    capacity = records ? 10 : 0;
    count = 0;
    poolCount = 0;
    poolCapacity = 0;
    itemSize = itemSize_;
    pool = nullptr;
    if (pooled) {
        pool = AllocBlock(static_cast<uint64_t>(11) * itemSize);
        if (pool)
            poolCapacity = 10;
    }
    valid = 1;
}

// valid is cleared last: UnLock does nothing on an invalid array, so clearing it earlier would
// leave the section locked.
Tarray::~Tarray() {
    if (!valid)
        return;
    Lock();
    __farfree_Ex1(&records);
    __farfree_Ex1(&pool);
    FreePacked();
    count = 0;
    capacity = 0;
    UnLock();
    valid = 0;
}

int32_t IsValidArray(const Tarray* array) { return array ? array->valid : 0; }

void Tarray::Lock() {
    if (!valid)
        return;
    // The depth changes only while the section is held: it is raised after locking here and
    // lowered before unlocking in UnLock.
    lockSection.lock();
    ++lockDepth;
}

void Tarray::UnLock() {
    if (!valid || lockDepth <= 0)
        return;
    --lockDepth;
    lockSection.unlock();
}

uint64_t Tarray::KeyAt(int32_t index) const {
    // A sequential array has no stored keys; index 0 has key 1. Stored keys are copied out because
    // records are not a multiple of 8 bytes apart in general, so a key may be unaligned.
    if (sequentialKeys)
        return static_cast<uint64_t>(index) + 1;
    uint64_t key;
    std::memcpy(&key, Record(index), sizeof key);
    return key;
}

void Tarray::SetKeyAt(int32_t index, uint64_t key) { std::memcpy(Record(index), &key, sizeof key); }

// The pointer leads into a block that may move, so it holds only until the array next grows. A
// packed array has no pool to point into; its readers use DecodePacked.
uint8_t* Tarray::ItemAt(int32_t index) const {
    if (!pooled)
        return Record(index) + 8;
    const int32_t slot = SlotAt(index);
    if (!pool || slot < 0 || slot >= poolCount)
        return nullptr;
    return pool + static_cast<size_t>(slot) * itemSize;
}

// Returns the index of k, or the complement of the place where it belongs: ~0 is -1, which keeps
// place 0 apart from index 0. With keys 10, 20, 30 a search for 25 gives ~2 = -3. The keys must be
// in the array's order; with duplicates, the one met first is returned.
int32_t Tarray::Find2(uint64_t k) const {
    const int32_t n = count;
    if (!records || n == 0)
        return -1;
    if (sequentialKeys) {
        if (k == 0)
            return -1;
        // Key 5 in an array of 10 is index 4. A key beyond the end belongs at the end, not at a
        // gap, as the keys have none.
        return k > static_cast<uint64_t>(n) ? ~n : static_cast<int32_t>(k - 1);
    }
    const bool ascending = order != 0;
    // Testing both ends first answers an insertion in order with one comparison. It also leaves
    // the loop with a first key that is not beyond k, which the loop's result relies on.
    if (ascending) {
        if (KeyAt(n - 1) < k)
            return ~n;
        if (KeyAt(0) > k)
            return -1;
    } else {
        if (KeyAt(n - 1) > k)
            return ~n;
        if (KeyAt(0) < k)
            return -1;
    }
    int32_t lo = 0;
    int32_t hi = n - 1;
    for (;;) {
        // Rounded up: with lo 1 and hi 2 this gives 2. Rounded down it would give 1, and lo = mid
        // would then repeat forever. The sum is made in 64 bits so that it cannot overflow.
        const int32_t mid = static_cast<int32_t>((static_cast<int64_t>(lo) + hi + 1) / 2);
        const uint64_t key = KeyAt(mid);
        if (key == k)
            return mid;
        // Records up to lo come before k and those after hi come behind it, so with one record
        // left that is not equal, the place is right after it.
        if (lo == hi)
            return ~(lo + 1);
        const bool nearSide = ascending ? key < k : key > k;
        if (nearSide)
            lo = mid;
        else
            hi = mid - 1;
    }
}

bool Tarray::EnsureRecordRoom() {
    // True while count is at most capacity, so the spare record gets used: with capacity 10 the
    // eleventh record still fits and the twelfth makes the block grow.
    if (count - 1 < capacity)
        return true;
    const int64_t newCapacity = static_cast<int64_t>(capacity) + growStep;
    if (newCapacity + 1 > 0x7FFFFFFF)
        return false;
    uint8_t* grown = ReallocBlock(records, static_cast<uint64_t>(newCapacity + 1) * recordSize);
    if (!grown)
        return false;
    records = grown;
    capacity = static_cast<int32_t>(newCapacity);
    return true;
}

// Makes room in advance and never shrinks. Forms that have no records or no pool skip that part.
// When the pool cannot grow, the larger record block stays and the array keeps working with it.
bool Tarray::Reserve(int32_t total) {
    if (!records || total < 0)
        return false;
    if (!sequentialKeys && total > capacity) {
        uint8_t* grown = ReallocBlock(records, (static_cast<uint64_t>(total) + 1) * recordSize);
        if (!grown)
            return false;
        records = grown;
        capacity = total;
    }
    if (pooled && !packedItems && total > poolCapacity) {
        uint8_t* grown = ReallocBlock(pool, (static_cast<uint64_t>(total) + 1) * itemSize);
        if (!grown)
            return false;
        pool = grown;
        poolCapacity = total;
    }
    return true;
}

bool Tarray::EnsurePoolRoom() {
    // A packed stream's room is measured in bytes, not in items, so it is checked on each
    // insertion.
    if (!packedItems && poolCount < poolCapacity)
        return true;
    return IncreaseDataMemory();
}

bool Tarray::IncreaseDataMemory() {
    if (!pooled)
        return false;
    if (packedItems)
        return EnsurePackedRoom();
    const int64_t newCapacity = static_cast<int64_t>(poolCapacity) + growStep;
    if (newCapacity + 1 > 0x7FFFFFFF)
        return false;
    uint8_t* grown = ReallocBlock(pool, static_cast<uint64_t>(newCapacity + 1) * itemSize);
    if (!grown)
        return false;
    pool = grown;
    poolCapacity = static_cast<int32_t>(newCapacity);
    return true;
}

// Puts a new record at index p, which must lie in 0 to count. Returns 2 when it was added at the
// end, 1 when records moved up for it, and 0 without a change to the contents when memory ran out.
// The key is not compared with its neighbours; that is up to the caller.
int Tarray::PlaceAt(int32_t p, uint64_t key, const void* item) {
    // All memory the change needs is obtained before any record moves. The
    // next key in turn, its item in the next slot, keeps a sequential array
    // without records.
    const bool inTurn = p == count && key == static_cast<uint64_t>(count) + 1 && poolCount == count;
    if (sequentialKeys && !inTurn && !BuildRecords())
        return 0;
    if (!sequentialKeys && !EnsureRecordRoom())
        return 0;
    if (pooled && !EnsurePoolRoom())
        return 0;
    int result = 2;
    if (p < count) {
        // An array that is still sequential here has p equal to count, so records that do not
        // exist are never moved.
        std::memmove(Record(p + 1), Record(p), static_cast<size_t>(count - p) * recordSize);
        result = 1;
    }
    int32_t slot = -1;
    if (packedItems) {
        // The room was made above: the append cannot fail.
        slot = AppendPacked(item);
    } else if (pooled) {
        // A null item is stored as zeros, in this branch and the others.
        slot = poolCount++;
        if (item)
            std::memcpy(pool + static_cast<size_t>(slot) * itemSize, item, itemSize);
        else
            std::memset(pool + static_cast<size_t>(slot) * itemSize, 0, itemSize);
    } else if (recordSize > 8) {
        // An array with items of size 0 has records of 8 bytes, a key only, and does not come
        // here.
        uint8_t* rec = Record(p);
        if (item)
            std::memcpy(rec + 8, item, recordSize - 8);
        else
            std::memset(rec + 8, 0, recordSize - 8);
    }
    if (!sequentialKeys) {
        // The record block may have been moved or built above, so its address is worked out only
        // now.
        if (pooled)
            std::memcpy(Record(p) + 8, &slot, sizeof slot);
        SetKeyAt(p, key);
    }
    ++count;
    modified = 1;
    ++changeCount;
    return result;
}

// Replaces the item when the key exists and returns 3; otherwise the result is that of PlaceAt.
// With a null item an existing entry keeps its contents but still counts as changed.
int Tarray::Insert(uint64_t key, const void* item) {
    if (!records)
        return 0;
    const int32_t i = Find2(key);
    // Packed items cannot be overwritten in place, since their length in the stream depends on the
    // item before them.
    if (i >= 0 && packedItems) {
        if (item && !ReplacePacked(i, item))
            return 0;
        if (!sequentialKeys)
            SetKeyAt(i, key);
        modified = 1;
        ++changeCount;
        return 3;
    }
    if (i >= 0) {
        uint8_t* target = ItemAt(i);
        if (target && item)
            std::memcpy(target, item, pooled ? itemSize : recordSize - 8);
        if (!sequentialKeys)
            SetKeyAt(i, key);
        modified = 1;
        ++changeCount;
        return 3;
    }
    // Find2 gave the complement of the place, so complementing it again yields the index for the
    // new record.
    return PlaceAt(~i, key, item);
}

// Adds at the end without a search. Lookups by key work afterwards only when the caller supplies
// keys in the array's order.
int Tarray::InsertAppend(uint64_t key, const void* item) {
    if (!records)
        return 0;
    return PlaceAt(count, key, item);
}

// The position itself becomes the key. Records behind it move up by one but keep their keys.
int Tarray::InsertAtPos(int32_t position, const void* item) {
    if (!records || position < 0 || position > count)
        return 0;
    // When the block is full and the step is below a fifth of the count, the step is raised: 1000
    // records give 210. Long arrays then move their block less often.
    if (count - 1 >= capacity && count / 5 > growStep)
        growStep = count / 5 + 10;
    return PlaceAt(position, static_cast<uint64_t>(position), item);
}

// Gives a large block back and starts with a small one. The pool and poolCount stay as they are.
void Tarray::RecreateEmptyBlock() {
    __farfree_Ex1(&records);
    if (growStep < 10)
        growStep = 10;
    // A sequential array's block holds no records: one spare is enough.
    const int32_t room = sequentialKeys ? 0 : growStep;
    records = AllocBlock(static_cast<uint64_t>(room + 1) * recordSize + 1);
    capacity = records ? room : 0;
    count = 0;
}

int Tarray::Delete(int32_t index) {
    if (!records || index < 0 || index >= count)
        return 0;
    // The last record goes without breaking the keys' turn.
    if (index != count - 1 && !BuildRecords())
        return 0;
    if (!sequentialKeys)
        std::memmove(Record(index), Record(index + 1),
                     static_cast<size_t>(count - index - 1) * recordSize);
    // The item's slot in the pool is not given back; poolCount still includes it.
    --count;
    modified = 1;
    ++changeCount;
    if (count == 0) {
        RecreateEmptyBlock();
        ++changeCount;
    }
    return 1;
}

int Tarray::Delete_Ex(int32_t first, int32_t n) {
    // The sum is made in 64 bits so that two large arguments cannot wrap past the test. n = 0 is
    // accepted and returns 1.
    if (!records || first < 0 || n < 0 || static_cast<int64_t>(first) + n > count)
        return 0;
    if (n > 0 && first + n != count && !BuildRecords())
        return 0;
    const int32_t oldCount = count;
    if (!sequentialKeys)
        std::memmove(Record(first), Record(first + n),
                     static_cast<size_t>(count - first - n) * recordSize);
    count -= n;
    modified = 1;
    ++changeCount;
    // The test for n keeps a call with n = 0 on an empty array from replacing its block.
    if (n > 0 && n == oldCount) {
        RecreateEmptyBlock();
        ++changeCount;
    }
    return 1;
}

int Tarray::DeleteKey2(uint64_t key) {
    if (count == 0)
        return 0;
    const int32_t i = Find2(key);
    return i < 0 ? 0 : Delete(i);
}

int Tarray::GetFromIndex(int32_t index, void* item) const {
    if (!records || index < 0 || index >= count || !item)
        return 0;
    if (packedItems) {
        const uint8_t* decoded = DecodePacked(SlotAt(index));
        if (!decoded)
            return 0;
        // The decoded item sits in the thread's cursor and is copied out, so the caller's copy
        // survives later reads.
        CopyItem(item, decoded, itemSize);
        return 1;
    }
    const uint8_t* source = ItemAt(index);
    if (!source)
        return 0;
    std::memcpy(item, source, pooled ? itemSize : recordSize - 8);
    return 1;
}

const void* Tarray::ReadItem(int32_t index) const {
    if (!records || index < 0 || index >= count)
        return nullptr;
    if (!packedItems)
        return ItemAt(index);
    // The result points into the calling thread's cursor: the next read of any packed array on
    // this thread may overwrite it. Use or copy the item before reading another.
    return DecodePacked(SlotAt(index));
}

int Tarray::SetFromIndex(int32_t index, const void* item) {
    if (!records || index < 0 || index >= count || !item)
        return 0;
    if (packedItems) {
        // Adds a new copy to the stream, so setting the same entry again and again makes the
        // stream longer each time.
        if (!ReplacePacked(index, item))
            return 0;
        modified = 1;
        ++changeCount;
        return 1;
    }
    uint8_t* target = ItemAt(index);
    if (!target)
        return 0;
    std::memcpy(target, item, pooled ? itemSize : recordSize - 8);
    modified = 1;
    ++changeCount;
    return 1;
}

int Tarray::GetFromKey2(uint64_t key, void* item) const {
    const int32_t i = Find2(key);
    return i < 0 ? 0 : GetFromIndex(i, item);
}

// 0 for a bad index. A stored key may be 0 too, so the result alone does not tell the two apart.
uint64_t Tarray::GetKey2(int32_t index) const {
    if (!records || index < 0 || index >= count)
        return 0;
    return KeyAt(index);
}

void* Tarray::GetDataPtr(uint64_t key) {
    const int32_t i = Find2(key);
    // The caller may write through the pointer, which a packed item does not allow, so the array
    // is unpacked for good. The index found before stays right, as Unpack leaves records and slots
    // alone. Writing through the pointer does not set modified.
    if (i < 0 || !Unpack())
        return nullptr;
    return ItemAt(i);
}

void* Tarray::GetDataPtr(int32_t index) {
    if (!records || index < 0 || index >= count || !Unpack())
        return nullptr;
    return ItemAt(index);
}

bool Tarray::Pack() {
    // Only before the first item is stored: existing pool items are not converted. poolCount does
    // not fall on deletion, so an array that once held items is refused too.
    if (!valid || !pooled || packedItems || poolCount != 0 || itemSize > kLongestPackedItem)
        return false;
    // Obtained before the pool is freed, so that a failure leaves a working plain array.
    packedLast = AllocBlock(itemSize);
    if (!packedLast)
        return false;
    __farfree_Ex1(&pool);
    poolCapacity = 0;
    packedItems = true;
    packedSerial = nextPackedSerial.fetch_add(1, std::memory_order_relaxed);
    return true;
}

bool Tarray::SequentialKeys() {
    // Keys that count upward need an ascending order, and an item must have the same slot as its
    // index, which holds only from an empty pool on.
    if (!valid || !records || !pooled || order == 0 || count != 0 || poolCount != 0)
        return false;
    sequentialKeys = true;
    return true;
}

// Leaves the sequential form by writing out what it implied: record 0 gets key 1 and slot 0,
// record 1 gets key 2 and slot 1. Does nothing on an array that already has records.
bool Tarray::BuildRecords() {
    if (!sequentialKeys)
        return true;
    const int64_t total = static_cast<int64_t>(count) + growStep;
    if (total + 1 > 0x7FFFFFFF)
        return false;
    // The old block is freed only after the new one exists, so a failure leaves the sequential
    // array as it was.
    uint8_t* block = AllocBlock(static_cast<uint64_t>(total + 1) * recordSize);
    if (!block)
        return false;
    __farfree_Ex1(&records);
    records = block;
    capacity = static_cast<int32_t>(total);
    sequentialKeys = false;
    for (int32_t i = 0; i < count; ++i) {
        SetKeyAt(i, static_cast<uint64_t>(i) + 1);
        std::memcpy(Record(i) + 8, &i, sizeof i);
    }
    return true;
}

bool Tarray::EnsurePackedRoom() {
    // The worst case, where all words change: an item of 64 bytes may need 2 + 64 bytes.
    // AppendPacked relies on it, because it writes words before it knows whether they are kept.
    const uint64_t need = static_cast<uint64_t>(packedBytes) + MaskBytes(itemSize) + itemSize;
    if (need > packedCapacity) {
        // Doubled: a block this large grows by remapping its pages, without a
        // copy, and few steps keep a program loaded again and again from
        // scattering freed blocks that the heap hands back and faults in anew
        // (a quarter more each time made repeated loads twice as slow). The
        // room left at the end is not given back either: it was never
        // written, so it takes no memory, while a block cut to size when
        // freed lets the heap map the next load's stream afresh (each load of
        // 80,000 lines then faulted in 4 MB again and took 35 to 50 ms, not 24).
        const uint64_t grown = need * 2 + 4096;
        if (grown > 0x7FFFFF00ull)
            return false;
        uint8_t* block = ReallocBlock(packed, grown);
        if (!block)
            return false;
        packed = block;
        packedCapacity = static_cast<uint32_t>(grown);
    }
    if (poolCount == 0x7FFFFFFF)
        return false;
    const int32_t block = poolCount / meridal::kTarrayPackBlock;
    if (block >= blockCapacity) {
        // Starts at 256 entries and then grows to 256 + 64 + 256 = 576.
        const int64_t grown = static_cast<int64_t>(blockCapacity) + blockCapacity / 4 + 256;
        uint8_t* starts = ReallocBlock(reinterpret_cast<uint8_t*>(blockStarts),
                                       static_cast<uint64_t>(grown) * sizeof(uint32_t));
        if (!starts)
            return false;
        blockStarts = reinterpret_cast<uint32_t*>(starts);
        blockCapacity = static_cast<int32_t>(grown);
    }
    return true;
}

// Stores the item as its difference from the one stored before it and returns its slot.
// EnsurePackedRoom must have succeeded since the last append, as nothing is checked here.
int32_t Tarray::AppendPacked(const void* item) {
    static constexpr uint8_t kZeros[kLongestPackedItem] = {};
    const int32_t slot = poolCount;
    uint8_t* const lastItem = packedLast;
    // The first item of a block is stored against zeros, so decoding can begin at any block start
    // without what came before.
    if (slot % meridal::kTarrayPackBlock == 0) {
        blockStarts[slot / meridal::kTarrayPackBlock] = packedBytes;
        std::memset(lastItem, 0, itemSize);
    }
    const auto* in = item ? static_cast<const uint8_t*>(item) : kZeros;
    uint8_t* out = packed + packedBytes;
    uint32_t mask = 0;
    const uint32_t maskBytes = MaskBytes(itemSize);
    // The words go behind the space for the mask, which is written last, when it is known.
    uint32_t at = maskBytes;
    // Whole words compare and copy as 64-bit values; a last part word as bytes.
    // Every word is written at the end of the stream (its room was made) and
    // kept only when it changed: which words change follows the data, and a
    // branch on each would be mispredicted.
    const uint32_t whole = itemSize / 8 * 8;
    uint32_t offset = 0;
    auto word = [&](uint32_t from) {
        uint64_t value;
        uint64_t last;
        std::memcpy(&value, in + from, 8);
        std::memcpy(&last, lastItem + from, 8);
        // When words 0 and 2 of a 24-byte item change, the mask becomes 5 and at ends at 2 + 16 =
        // 18. Word 1 was written too, but at did not move, so word 2 went over it.
        const uint32_t changed = value != last ? 1 : 0;
        std::memcpy(out + at, &value, 8);
        mask |= changed << (from / 8);
        at += changed * 8;
    };
    // Four words at a time: most of a long item repeats its predecessor, and
    // a run of four that does is passed over in one test.
    for (; offset + 32 <= whole; offset += 32) {
        uint64_t a[4];
        uint64_t b[4];
        std::memcpy(a, in + offset, 32);
        std::memcpy(b, lastItem + offset, 32);
        if (((a[0] ^ b[0]) | (a[1] ^ b[1]) | (a[2] ^ b[2]) | (a[3] ^ b[3])) == 0)
            continue;
        for (uint32_t k = 0; k < 32; k += 8)
            word(offset + k);
    }
    for (; offset < whole; offset += 8)
        word(offset);
    // Only after the comparisons, which need the previous item whole.
    std::memcpy(lastItem, in, whole);
    if (offset < itemSize) {
        const uint32_t n = itemSize - offset;
        const uint8_t* word = in + offset;
        if (std::memcmp(word, lastItem + offset, n) != 0) {
            // A last part word is stored with its own length; for 20 bytes this is bit 2 with 4
            // bytes.
            mask |= 1u << (offset / 8);
            std::memcpy(out + at, word, n);
            std::memcpy(lastItem + offset, word, n);
            at += n;
        }
    }
    if (maskBytes == 2) {
        const auto shortMask = static_cast<uint16_t>(mask);
        std::memcpy(out, &shortMask, sizeof shortMask);
    } else {
        std::memcpy(out, &mask, sizeof mask);
    }
    packedBytes += at;
    ++poolCount;
    return slot;
}

// Decodes a slot into the thread's cursor. The same slot again costs nothing, a later slot of the
// same block continues from the cursor, and anything else starts at the block's beginning. Reading
// in rising order therefore applies one packed item per call.
const uint8_t* Tarray::DecodePacked(int32_t slot) const {
    if (!packed || slot < 0 || slot >= poolCount)
        return nullptr;
    PackedCursor& c = t_cursor;
    const bool known = packedSerial != 0 && c.serial == packedSerial;
    if (!known || c.slot != slot) {
        const int32_t first = slot - slot % meridal::kTarrayPackBlock;
        const uint8_t* p;
        if (known && c.slot >= first && c.slot < slot) {
            // Kept as an offset and not as a pointer because the stream may move when it grows.
            p = packed + c.next;
        } else {
            std::memset(c.item, 0, itemSize);
            p = packed + blockStarts[slot / meridal::kTarrayPackBlock];
            // One before the block's first slot, so the loop below applies that first item to the
            // zeros as well.
            c.slot = first - 1;
        }
        while (c.slot < slot) {
            p = ApplyPacked(p, c.item, itemSize);
            ++c.slot;
        }
        c.serial = packedSerial;
        c.next = static_cast<uint32_t>(p - packed);
    }
    return c.item;
}

bool Tarray::ReplacePacked(int32_t index, const void* item) {
    // The old copy stays in the stream: the items after it are stored
    // against it. The record then names a slot out of turn.
    if (!BuildRecords() || !EnsurePackedRoom())
        return false;
    const int32_t slot = AppendPacked(item);
    // The records exist by now, as BuildRecords succeeded. The new item was stored against the
    // last one in the stream, not against the one it replaces.
    std::memcpy(Record(index) + 8, &slot, sizeof slot);
    return true;
}

namespace {
// The number of coming Unpack calls on packed arrays that are made to fail.
std::atomic<int32_t> g_failUnpacks{0};
} // namespace

void meridal::FailTarrayUnpacks(int32_t count) {
    g_failUnpacks.store(count);
}

bool Tarray::Unpack() {
    if (!packedItems)
        return true;
    // The plain read spares the usual case a write. The result of fetch_sub is tested again
    // because another thread may have used up the last failure in between; a count below 0 means
    // none.
    if (g_failUnpacks.load(std::memory_order_relaxed) > 0 && g_failUnpacks.fetch_sub(1) > 0)
        return false;
    const int64_t total = static_cast<int64_t>(poolCount) + growStep;
    if (total + 1 > 0x7FFFFFFF)
        return false;
    // The packed form is given up only after this succeeds.
    uint8_t* items = AllocBlock(static_cast<uint64_t>(total + 1) * itemSize);
    if (!items)
        return false;
    // The stream holds the blocks one after another: one pass decodes all.
    const uint8_t* p = packed;
    uint8_t* at = items;
    // Decodes all slots, also those no record names any more, so the slot numbers in the records
    // stay valid. Each item starts as a copy of the one before it, or as zeros at a block start.
    for (int32_t s = 0; s < poolCount; ++s, at += itemSize) {
        if (s % meridal::kTarrayPackBlock == 0)
            std::memset(at, 0, itemSize);
        else
            std::memcpy(at, at - itemSize, itemSize);
        p = ApplyPacked(p, at, itemSize);
    }
    FreePacked();
    __farfree_Ex1(&pool);
    pool = items;
    poolCapacity = static_cast<int32_t>(total);
    return true;
}

// poolCount is left alone, since Unpack still needs it for the pool it installs.
void Tarray::FreePacked() {
    __farfree_Ex1(&packed);
    __farfree_Ex1(&blockStarts);
    __farfree_Ex1(&packedLast);
    packedBytes = 0;
    packedCapacity = 0;
    blockCapacity = 0;
    packedItems = false;
    // With 0 here no cursor matches, so an item decoded earlier is not taken for a current one.
    packedSerial = 0;
}

// Takes no lock, for callers that hold it already; Clear is the locking form.
void Tarray::ClearEx() {
    RecreateEmptyBlock();
    modified = 0;
    ++changeCount;
}

void Tarray::Clear() {
    Lock();
    ClearEx();
    UnLock();
}

namespace {
struct LockIfAsked {
    Tarray& array;
    bool taken;
    // Whether the lock was taken is remembered, so the destructor undoes exactly that, even if
    // valid changes in between.
    LockIfAsked(Tarray& a, bool lock) : array(a), taken(lock && a.valid) {
        if (taken)
            array.Lock();
    }
    ~LockIfAsked() {
        if (taken)
            array.UnLock();
    }
};
} // namespace

// *buffer must be null or a block of the same heap, as it is resized here, and freed on failure. A
// pooled array is refused because its records hold slot numbers, which mean nothing without the
// pool.
int Tarray::SaveMemory(char** buffer, uint32_t* size, bool lock) {
    if (!buffer || !size)
        return 0;
    LockIfAsked guard(*this, lock);
    const uint64_t body = static_cast<uint64_t>(count) * recordSize;
    const uint64_t total = meridal::kTarrayImageHeader + body;
    char* out = nullptr;
    if (!pooled && (records || count == 0) && total < 0x7FFFFF00ull)
        out = static_cast<char*>(__farrealloc_ex(*buffer, static_cast<uint32_t>(total)));
    if (!out) {
        __farfree_Ex1(buffer);
        *size = 0;
        return 0;
    }
    auto* header = reinterpret_cast<uint8_t*>(out);
    // The header holds the count, the checksum of the records, the record size, the order and two
    // fixed numbers; LoadImage tests all but the last.
    PutLe32(header + 0, static_cast<uint32_t>(count));
    PutLe32(header + 4, static_cast<uint32_t>(CalcChkSum32(records, static_cast<int32_t>(body))));
    PutLe32(header + 8, recordSize);
    PutLe32(header + 12, static_cast<uint32_t>(order));
    PutLe32(header + 16, 1);
    PutLe32(header + 20, 0);
    if (body)
        std::memcpy(out + meridal::kTarrayImageHeader, records, body);
    *buffer = out;
    *size = static_cast<uint32_t>(total);
    modified = 0;
    return 1;
}

int Tarray::SaveFile(const char* fileName, bool lock) {
    if (!fileName || !*fileName || pooled)
        return 0;
    LockIfAsked guard(*this, lock);
    char* image = nullptr;
    uint32_t size = 0;
    // SaveMemory clears modified as soon as the image exists. The old value is put back until the
    // file is really written, so a failed save still counts as unsaved.
    const int32_t wasModified = modified;
    if (!SaveMemory(&image, &size, false)) {
        modified = wasModified;
        return 0;
    }
    modified = wasModified;
    // Written beside the target and renamed into place, so a failed write
    // leaves the old file as it was.
    const bool ok = meridal::SaveBytesAtomically(fileName, image, size);
    __farfree_Ex1(&image);
    if (ok)
        modified = 0;
    return ok ? 1 : 0;
}

void Tarray::RefuseLoad() {
    ClearEx();
    ++changeCount;
}

// Takes over an image only when all tests pass; otherwise the array is emptied. The size test
// comes first and later ones run only while ok holds, so the header is not read from an image too
// short for it. An image without records is refused. With records of 11 bytes, 55 bytes behind the
// header must go with a count of 5.
int Tarray::LoadImage(const uint8_t* image, uint64_t size) {
    const uint64_t hdr = meridal::kTarrayImageHeader;
    bool ok = !pooled && image && size > hdr && (size - hdr) % recordSize == 0;
    uint64_t m = ok ? (size - hdr) / recordSize : 0;
    ok = ok && m >= 1 && m < 0x7FFFFFF0ull;
    ok = ok && GetLe32(image) == m;
    ok = ok && static_cast<uint32_t>(CalcChkSum32(image + hdr, static_cast<int32_t>(size - hdr))) ==
                   GetLe32(image + 4);
    ok = ok && GetLe32(image + 8) == recordSize;
    ok = ok && GetLe32(image + 16) == 1;
    ok = ok && static_cast<int32_t>(GetLe32(image + 12)) == order;
    uint8_t* block = nullptr;
    // Room for one record beyond m, the spare that EnsureRecordRoom counts on with capacity m.
    if (ok)
        block = AllocBlock(m * recordSize + recordSize + 1);
    if (!block) {
        RefuseLoad();
        return 0;
    }
    std::memcpy(block, image + hdr, m * recordSize);
    __farfree_Ex1(&records);
    records = block;
    count = capacity = static_cast<int32_t>(m);
    valid = 1;
    modified = 0;
    ++changeCount;
    return 1;
}

int Tarray::LoadMemory(const void* buffer, uint32_t size, bool lock) {
    LockIfAsked guard(*this, lock);
    return LoadImage(static_cast<const uint8_t*>(buffer), size);
}

int Tarray::LoadFile(const char* fileName, bool lock) {
    if (!fileName || !*fileName)
        return 0;
    const int fd = open(fileName, O_RDONLY | O_CLOEXEC);
    // A file that cannot be opened leaves the array as it was; failures from here on empty it.
    if (fd < 0)
        return 0;
    LockIfAsked guard(*this, lock);
    struct stat st {};
    uint8_t* image = nullptr;
    uint64_t size = 0;
    bool ok = fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_size >= 0 &&
              static_cast<uint64_t>(st.st_size) < 0x7FFFFF00ull;
    if (ok) {
        size = static_cast<uint64_t>(st.st_size);
        // One byte more, so that an empty file does not ask for a block of size 0.
        image = AllocBlock(size + 1);
        ok = image != nullptr;
        for (uint64_t done = 0; ok && done < size;) {
            const ssize_t r = read(fd, image + done, size - done);
            // read may deliver less than asked, hence the loop. An end of file before size bytes
            // counts as a failure.
            if (r <= 0)
                ok = false;
            else
                done += static_cast<uint64_t>(r);
        }
    }
    // close stands first so that it runs also when ok is already false.
    ok = (close(fd) == 0) && ok;
    int result = 0;
    if (ok)
        result = LoadImage(image, size);
    else
        RefuseLoad();
    __farfree_Ex1(&image);
    return result;
}

// Makes an independent array with its own blocks, or returns null when memory runs out. It takes
// no lock, so the source must not change meanwhile.
Tarray* CopyArray(Tarray* source) {
    if (!source)
        return nullptr;
    // recordSize - 8 is 4 for a pooled array, enough to make the copy pooled; the true item size
    // and growth step are set further down.
    auto* copy = new (std::nothrow) Tarray(source->recordSize - 8, source->order, source->capacity);
    if (!copy)
        return nullptr;
    if (!copy->records && source->records) {
        delete copy;
        return nullptr;
    }
    uint8_t* block = nullptr;
    if (source->records) {
        const uint64_t bytes = static_cast<uint64_t>(source->capacity + 1) * source->recordSize;
        block = AllocBlock(bytes);
        if (!block) {
            delete copy;
            return nullptr;
        }
        // A sequential array's block holds none of its records.
        const int32_t held = source->sequentialKeys ? 0 : source->count;
        std::memcpy(block, source->records, static_cast<size_t>(held) * source->recordSize);
    }
    __farfree_Ex1(&copy->records);
    copy->records = block;
    copy->sequentialKeys = source->sequentialKeys;
    copy->count = source->count;
    copy->capacity = source->capacity;
    copy->growStep = source->growStep;
    copy->pooled = source->pooled;
    copy->poolCount = source->poolCount;
    copy->poolCapacity = source->poolCapacity;
    copy->itemSize = source->itemSize;
    __farfree_Ex1(&copy->pool);
    if (source->packedItems) {
        copy->packedLast = AllocBlock(source->itemSize);
        copy->packed = AllocBlock(source->packedCapacity);
        copy->blockStarts = reinterpret_cast<uint32_t*>(
            AllocBlock(static_cast<uint64_t>(source->blockCapacity) * sizeof(uint32_t)));
        copy->packedItems = true;
        // The copy needs its own number: the two streams grow apart from here, and a cursor of the
        // one must not serve the other.
        copy->packedSerial = nextPackedSerial.fetch_add(1, std::memory_order_relaxed);
        copy->poolCapacity = 0;
        // Tested after all three requests; deleting the copy frees those that succeeded.
        if (!copy->packedLast || !copy->packed || !copy->blockStarts) {
            delete copy;
            return nullptr;
        }
        copy->packedBytes = source->packedBytes;
        copy->packedCapacity = source->packedCapacity;
        copy->blockCapacity = source->blockCapacity;
        std::memcpy(copy->packedLast, source->packedLast, source->itemSize);
        // Only the bytes in use are copied, although the block has the source's full capacity.
        std::memcpy(copy->packed, source->packed, source->packedBytes);
        std::memcpy(copy->blockStarts, source->blockStarts,
                    static_cast<size_t>(source->blockCapacity) * sizeof(uint32_t));
    } else if (source->pool) {
        uint8_t* pool = AllocBlock(static_cast<uint64_t>(source->poolCapacity + 1) * source->itemSize);
        if (!pool) {
            delete copy;
            return nullptr;
        }
        std::memcpy(pool, source->pool, static_cast<size_t>(source->poolCount) * source->itemSize);
        copy->pool = pool;
    } else {
        copy->poolCapacity = 0;
    }
    copy->modified = 0;
    copy->changeCount = 0;
    return copy;
}

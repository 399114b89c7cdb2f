/*
 * Tests Tarray, a keyed record array that keeps small items inside its records and larger ones in
 * a separate pool. The pool can be packed, and the records can be left out while the keys run 1,
 * 2, 3. Fixed cases pin down return codes, counters and the saved image; the larger tests make the
 * same changes to two arrays, or to an array and a sorted vector, and compare the answers. Pack
 * and SequentialKeys have to be called before the first item goes in, because they refuse an array
 * that holds one.
 */
#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "foundation/FarMalloc.h"
#include "foundation/Tarray.h"

namespace {

// SaveMemory allocates the buffer and leaves it to the caller. The bytes are copied into the
// vector before __farfree_Ex1 releases it, so nothing the caller gets points into freed memory.
std::vector<uint8_t> Image(Tarray& a) {
    char* buffer = nullptr;
    uint32_t size = 0;
    EXPECT_EQ(a.SaveMemory(&buffer, &size, true), 1);
    std::vector<uint8_t> out(buffer, buffer + size);
    __farfree_Ex1(&buffer);
    return out;
}

// Builds an array with two-byte items, which are small enough to lie in the records. An item is
// the low 16 bits of its key. Order 1 sorts upwards and 0 downwards. The caller owns the result.
Tarray* Keys(std::initializer_list<uint64_t> keys, int32_t order = 1) {
    auto* a = new Tarray(2, order, 10);
    for (uint64_t k : keys) {
        const uint8_t item[2] = {static_cast<uint8_t>(k), static_cast<uint8_t>(k >> 8)};
        a->Insert(k, item);
    }
    return a;
}

// The documented cases of the container, one row each.
TEST(Tarray, DocumentedCases) {
    struct Case {
        const char* name;
        void (*check)();
    };
    // The cases capture nothing, which is what lets them convert to plain function pointers. Each
    // one builds its own arrays, so their order does not matter.
    const Case cases[] = {
        {"find on empty is -1",
         [] {
             Tarray a(2, 1, 10);
             // The same as ~0: not found, and the place to insert is index 0.
             EXPECT_EQ(a.Find2(7), -1);
         }},
        {"find on {10,20,30}",
         [] {
             std::unique_ptr<Tarray> a(Keys({10, 20, 30}));
             EXPECT_EQ(a->Find2(20), 1);
             // A miss answers the complement of the index where the key would go, so it is
             // negative even for index 0. 15 belongs between 10 and 20, at index 1, and gives ~1,
             // which is -2.
             EXPECT_EQ(a->Find2(5), ~0);
             EXPECT_EQ(a->Find2(15), ~1);
             EXPECT_EQ(a->Find2(25), ~2);
             EXPECT_EQ(a->Find2(40), ~3);
         }},
        {"keys compare unsigned",
         [] {
             // Compared as signed numbers, 1 << 63 would be negative and sort first instead of
             // last.
             std::unique_ptr<Tarray> a(Keys({1ull << 63, 5, (1ull << 63) - 1}));
             EXPECT_EQ(a->GetKey2(0), 5u);
             EXPECT_EQ(a->GetKey2(1), (1ull << 63) - 1);
             EXPECT_EQ(a->GetKey2(2), 1ull << 63);
         }},
        {"descending order",
         [] {
             std::unique_ptr<Tarray> a(Keys({10, 30, 20}, 0));
             EXPECT_EQ(a->GetKey2(0), 30u);
             EXPECT_EQ(a->GetKey2(2), 10u);
             // The array runs 30, 20, 10, so 25 belongs at index 1 and 5 after all three at index
             // 3.
             EXPECT_EQ(a->Find2(25), ~1);
             EXPECT_EQ(a->Find2(5), ~3);
         }},
        {"insert results and replace reuses the pool slot",
         [] {
             Tarray a(16, 1, 10);
             char item[16] = "first";
             // Insert answers 2 when the record goes to the end, 1 when it goes before others and
             // 3 when it replaces the item of a key already held.
             EXPECT_EQ(a.Insert(20, item), 2);
             EXPECT_EQ(a.Insert(10, item), 1);
             EXPECT_EQ(a.poolCount, 2);
             std::strcpy(item, "second");
             EXPECT_EQ(a.Insert(20, item), 3);
             EXPECT_EQ(a.count, 2);
             // poolCount counts the slots handed out. A replaced item is written over its old
             // slot, so the count stays at 2.
             EXPECT_EQ(a.poolCount, 2);
             char got[16];
             EXPECT_EQ(a.GetFromKey2(20, got), 1);
             EXPECT_STREQ(got, "second");
         }},
        {"11th record uses the spare, 12th grows by growStep",
         [] {
             Tarray a(1, 1, 50);
             const uint8_t b = 1;
             for (uint64_t k = 0; k < 11; ++k)
                 a.Insert(k, &b);
             // The block has room for one record more than capacity says, so count may exceed
             // capacity by one. The twelfth record finds no spare and enlarges it to 10 + 50.
             EXPECT_EQ(a.capacity, 10);
             a.Insert(11, &b);
             EXPECT_EQ(a.capacity, 60);
             EXPECT_EQ(a.count, 12);
         }},
        {"deleting the only record recreates the block",
         [] {
             Tarray a(1, 1, 25);
             const uint8_t b = 9;
             a.Insert(3, &b);
             const int32_t changes = a.changeCount;
             EXPECT_EQ(a.Delete(0), 1);
             EXPECT_EQ(a.count, 0);
             // The new block has the size of the grow step, 25, and not the capacity the array had
             // before.
             EXPECT_EQ(a.capacity, 25);
             // One Delete raises the counter by 2 here, so changeCount tells that something
             // changed, not how many calls were made.
             EXPECT_EQ(a.changeCount, changes + 2);
             EXPECT_EQ(a.Delete(0), 0);
         }},
        {"clear keeps the pool going",
         [] {
             Tarray a(8, 1, 10);
             const uint64_t item = 42;
             a.Insert(1, &item);
             a.Insert(2, &item);
             a.Clear();
             EXPECT_EQ(a.count, 0);
             EXPECT_EQ(a.modified, 0);
             a.Insert(7, &item);
             int32_t slot;
             // A record of a pooled array is the 8-byte key followed by the 4-byte slot number.
             // Clear does not hand slots out afresh: items 1 and 2 took slots 0 and 1, so key 7
             // gets slot 2.
             std::memcpy(&slot, a.records + 8, 4);
             EXPECT_EQ(slot, 2);
             EXPECT_EQ(a.poolCount, 3);
         }},
        {"unlock without lock stays balanced",
         [] {
             Tarray a(0, 1, 10);
             // An extra UnLock must leave the depth at 0. At -1, the next Lock would merely bring
             // it back to 0 and the array would look unlocked.
             a.UnLock();
             EXPECT_EQ(a.lockDepth, 0);
             a.Lock();
             a.Lock();
             EXPECT_EQ(a.lockDepth, 2);
             a.UnLock();
             a.UnLock();
             EXPECT_EQ(a.lockDepth, 0);
         }},
        {"copy of a full array takes one more insert without growth",
         [] {
             Tarray a(2, 1, 10);
             const uint8_t item[2] = {1, 2};
             for (uint64_t k = 0; k < 10; ++k)
                 a.Insert(k, item);
             ASSERT_EQ(a.count, a.capacity);
             std::unique_ptr<Tarray> copy(CopyArray(&a));
             ASSERT_NE(copy, nullptr);
             // The copy must be allocated with the spare record too. An unchanged address after
             // the insert proves that the eleventh record went into it.
             uint8_t* block = copy->records;
             EXPECT_EQ(copy->Insert(100, item), 2);
             EXPECT_EQ(copy->records, block);
             EXPECT_EQ(copy->count, 11);
             EXPECT_EQ(a.count, 10);
             EXPECT_EQ(copy->modified, 1);
         }},
        {"copy of a pooled array owns its items",
         [] {
             Tarray a(8, 1, 10);
             uint64_t item = 5;
             a.Insert(1, &item);
             std::unique_ptr<Tarray> copy(CopyArray(&a));
             item = 6;
             // Overwrites the original's slot in place. A copy that shared the pool would now read
             // 6 instead of 5.
             a.Insert(1, &item);
             uint64_t got = 0;
             copy->GetFromKey2(1, &got);
             EXPECT_EQ(got, 5u);
             EXPECT_EQ(CopyArray(nullptr), nullptr);
         }},
        {"34-byte image",
         [] {
             Tarray a(2, 1, 10);
             const uint8_t item[2] = {1, 2};
             a.Insert(5, item);
             // A 24-byte header of six little-endian fields, then the records. The fields are
             // count 1, byte sum 8, record size 10, order 1, version 1 and a zero. The sum covers
             // the record bytes alone: key 5 plus the item bytes 1 and 2. Changing any of this
             // makes saved images unreadable.
             const std::vector<uint8_t> expect = {1, 0, 0, 0, 8, 0, 0, 0, 10, 0, 0, 0, 1, 0, 0, 0, 1,
                                                  0, 0, 0, 0, 0, 0, 0, 5, 0, 0, 0, 0, 0, 0, 0, 1, 2};
             EXPECT_EQ(Image(a), expect);
             // A successful save marks the array as unchanged.
             EXPECT_EQ(a.modified, 0);
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        c.check();
    }
}

// Room reserved for a known number of appends holds them without moving the
// records, keeps what is there, and never shrinks; both kinds of array.
TEST(Tarray, ReserveHoldsTheAppendsItWasAskedFor) {
    // Two-byte items lie in the records and 40-byte items go to the pool, so one loop covers both
    // places where room must be reserved.
    for (uint32_t itemSize : {2u, 40u}) {
        SCOPED_TRACE(itemSize);
        Tarray a(itemSize, 1, 10);
        std::vector<uint8_t> item(itemSize, 7);
        for (int i = 0; i < 3; ++i)
            ASSERT_EQ(a.InsertAppend(static_cast<uint64_t>(i) + 1, item.data()), 2);
        // The argument is the total number of records, not the number still to come: three are
        // already in.
        ASSERT_TRUE(a.Reserve(5000));
        EXPECT_GE(a.capacity, 5000);
        // Taken after Reserve, which may itself move the blocks. The appends that follow must not.
        const uint8_t* records = a.records;
        const uint8_t* pool = a.pool;
        for (int i = 3; i < 5000; ++i) {
            item[0] = static_cast<uint8_t>(i);
            ASSERT_EQ(a.InsertAppend(static_cast<uint64_t>(i) + 1, item.data()), 2);
        }
        EXPECT_EQ(a.records, records) << "no enlargement";
        EXPECT_EQ(a.pool, pool);
        std::vector<uint8_t> out(itemSize);
        for (int i : {0, 2, 3, 4999}) {
            ASSERT_EQ(a.GetFromIndex(i, out.data()), 1);
            // The first three items were filled with 7; later ones start with the low byte of i,
            // for example 135 for 4999.
            EXPECT_EQ(out[0], i < 3 ? 7 : static_cast<uint8_t>(i)) << i;
            EXPECT_EQ(a.GetKey2(i), static_cast<uint64_t>(i) + 1);
        }
        EXPECT_TRUE(a.Reserve(10));
        EXPECT_GE(a.capacity, 5000) << "a smaller reservation keeps the room";
        EXPECT_FALSE(a.Reserve(-1));
    }
}

TEST(Tarray, DeleteExAndInsertAtPos) {
    Tarray a(1, 1, 10);
    const uint8_t b = 0;
    for (int i = 0; i < 5; ++i)
        EXPECT_EQ(a.InsertAtPos(i, &b), 2);
    // A position equal to count appends and answers 2, one inside the array answers 1. Position 7
    // with six records would leave a gap and is refused with 0.
    EXPECT_EQ(a.InsertAtPos(0, &b), 1);
    EXPECT_EQ(a.InsertAtPos(7, &b), 0);
    EXPECT_EQ(a.Delete_Ex(-1, 1), 0);
    // Positions 2 to 6 are asked for, but the last of the six records is at 5. The whole call is
    // refused rather than shortened.
    EXPECT_EQ(a.Delete_Ex(2, 5), 0);
    EXPECT_EQ(a.Delete_Ex(1, 2), 1);
    EXPECT_EQ(a.count, 4);
    EXPECT_EQ(a.Delete_Ex(0, 4), 1);
    EXPECT_EQ(a.count, 0);
    EXPECT_EQ(a.DeleteKey2(1), 0);
}

class TarrayImage : public ::testing::Test {
protected:
    // An intact image of two records with keys 5 and 9: 24 header bytes and 2 * 10 record bytes,
    // 44 in all. The tests damage copies of it.
    std::vector<uint8_t> Good() {
        Tarray a(2, 1, 10);
        const uint8_t item[2] = {1, 2};
        a.Insert(5, item);
        a.Insert(9, item);
        return Image(a);
    }
    static int LoadInto(Tarray& a, const std::vector<uint8_t>& image) {
        return a.LoadMemory(image.data(), static_cast<uint32_t>(image.size()), true);
    }
};

TEST_F(TarrayImage, GoodImageLoads) {
    Tarray a(2, 1, 10);
    ASSERT_EQ(LoadInto(a, Good()), 1);
    EXPECT_EQ(a.count, 2);
    // A loaded block is sized for the records in the image, not by the grow step given to the
    // constructor.
    EXPECT_EQ(a.capacity, 2);
    EXPECT_EQ(a.GetKey2(1), 9u);
    const uint8_t item[2] = {3, 4};
    EXPECT_EQ(a.Insert(7, item), 1); // grows past the loaded block
    EXPECT_EQ(a.count, 3);
}

TEST_F(TarrayImage, DamagedImagesAreRefusedAndLeaveTheArrayEmpty) {
    struct Damage {
        const char* name;
        void (*apply)(std::vector<uint8_t>&);
    };
    // Each entry breaks one rule of the image. Offset 0 is the count, 4 the byte sum, 8 the record
    // size, 12 the order, 16 the version, and the records start at 24. Byte 30 lies in the first
    // key, so flipping a bit there leaves the header intact and upsets the sum. The image with
    // zero records agrees with itself and is refused all the same.
    const Damage damages[] = {
        {"length not whole records", [](std::vector<uint8_t>& v) { v.pop_back(); }},
        {"byte sum", [](std::vector<uint8_t>& v) { v[30] ^= 1; }},
        {"record size", [](std::vector<uint8_t>& v) { v[8] = 9; }},
        {"order", [](std::vector<uint8_t>& v) { v[12] = 0; }},
        {"count", [](std::vector<uint8_t>& v) { v[0] = 3; }},
        {"version field", [](std::vector<uint8_t>& v) { v[16] = 2; }},
        {"zero records", [](std::vector<uint8_t>& v) { v.resize(24); v[0] = 0; v[4] = 0; }},
        {"header only cut", [](std::vector<uint8_t>& v) { v.resize(10); }},
        {"empty", [](std::vector<uint8_t>& v) { v.clear(); }},
    };
    for (const Damage& d : damages) {
        SCOPED_TRACE(d.name);
        std::vector<uint8_t> image = Good();
        d.apply(image);
        Tarray a(2, 1, 10);
        const uint8_t item[2] = {7, 7};
        // The array holds a record beforehand, so a count of 0 afterwards shows that the failed
        // load emptied it.
        a.Insert(1, item);
        const int32_t changes = a.changeCount;
        EXPECT_EQ(LoadInto(a, image), 0);
        EXPECT_EQ(a.count, 0);
        EXPECT_EQ(a.changeCount, changes + 2);
        EXPECT_EQ(a.Insert(2, item), 2); // still usable
    }
}

TEST_F(TarrayImage, FileRoundTripAndMissingFile) {
    // A writable array, because mkdtemp replaces the X characters in place.
    char dir[] = "/tmp/meridal-tarray-XXXXXX";
    ASSERT_NE(mkdtemp(dir), nullptr);
    const std::string path = std::string(dir) + "/keys.bin";
    Tarray a(2, 1, 10);
    const uint8_t item[2] = {1, 2};
    a.Insert(5, item);
    ASSERT_EQ(a.SaveFile(path.c_str(), true), 1);
    std::ifstream in(path, std::ios::binary);
    std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // The same size as the 34-byte memory image, so the file has no extra header.
    EXPECT_EQ(bytes.size(), 34u);

    Tarray b(2, 1, 10);
    EXPECT_EQ(b.LoadFile(path.c_str(), true), 1);
    EXPECT_EQ(b.GetKey2(0), 5u);

    Tarray c(2, 1, 10);
    c.Insert(8, item);
    EXPECT_EQ(c.LoadFile((path + ".none").c_str(), true), 0);
    EXPECT_EQ(c.count, 1); // a file that cannot be opened changes nothing
    EXPECT_EQ(a.SaveFile((std::string(dir) + "/no/such/dir/x").c_str(), true), 0);

    // The file has to go first: rmdir removes an empty directory only.
    std::remove(path.c_str());
    rmdir(dir);
}

TEST_F(TarrayImage, PooledArraysHaveNoImage) {
    // Eight-byte items go to the pool, so the records hold slot numbers instead of the items.
    // SaveMemory refuses such an array and resets both outputs.
    Tarray a(8, 1, 10);
    const uint64_t item = 1;
    a.Insert(1, &item);
    char* buffer = nullptr;
    uint32_t size = 99;
    EXPECT_EQ(a.SaveMemory(&buffer, &size, true), 0);
    EXPECT_EQ(buffer, nullptr);
    EXPECT_EQ(size, 0u);
}

TEST(Tarray, MatchesASortedVectorOnRandomOperations) {
    Tarray a(3, 1, 100);
    std::vector<uint64_t> model;
    uint64_t seed = 12345;
    auto next = [&] {
        // A linear generator that wraps at 64 bits. Its low bits are weak, so the top 24 are used.
        // With a fixed seed each run repeats the same operations, which makes a failure
        // reproducible.
        seed = seed * 6364136223846793005ull + 1442695040888963407ull;
        return seed >> 40;
    };
    for (int i = 0; i < 20000; ++i) {
        // 20000 steps over 5000 keys make repeats frequent, so replacing and deleting held keys
        // both get exercised.
        const uint64_t k = next() % 5000;
        const uint8_t item[3] = {static_cast<uint8_t>(k), 0, 0};
        // Finds the key's place in the model before either side changes. It serves the delete and
        // the insert, and it must not be used after the vector has been modified.
        auto it = std::lower_bound(model.begin(), model.end(), k);
        if (next() % 3 == 0) {
            const int r = a.DeleteKey2(k);
            EXPECT_EQ(r, (it != model.end() && *it == k) ? 1 : 0);
            if (it != model.end() && *it == k)
                model.erase(it);
        } else {
            // A key already held gets a new item and the count stays, so the model grows just for
            // new keys.
            a.Insert(k, item);
            if (it == model.end() || *it != k)
                model.insert(it, k);
        }
    }
    ASSERT_EQ(a.count, static_cast<int32_t>(model.size()));
    for (size_t i = 0; i < model.size(); ++i)
        ASSERT_EQ(a.GetKey2(static_cast<int32_t>(i)), model[i]);
}

// A packed array answers every read as the plain pooled one given the same
// changes (appends, inserts between keys, replaced and set items, deletes),
// across block borders, for items that do and do not end on a whole word, of
// up to 16 words and more (a mask of 4 bytes); so do its copy and the array
// once GetDataPtr has unpacked it.
TEST(Tarray, PackedItemsReadAsThePlainOnes) {
    // In 8-byte words: 20 is two and a half, 72 is nine, 232 is twenty-nine, and 250 is thirty-one
    // and two bytes over.
    for (uint32_t itemSize : {20u, 72u, 232u, 250u}) {
        SCOPED_TRACE(itemSize);
        Tarray plain(itemSize, 1, 10);
        Tarray packed(itemSize, 1, 10);
        // Has to come before the first item; the end of this test shows that an array already in
        // use refuses.
        ASSERT_TRUE(packed.Pack());
        EXPECT_TRUE(packed.IsPacked());
        std::vector<uint8_t> item(itemSize, 0);
        uint64_t seed = 99;
        auto next = [&] {
            seed = seed * 6364136223846793005ull + 1442695040888963407ull;
            return seed >> 40;
        };
        auto same = [&](Tarray& a, Tarray& b) {
            ASSERT_EQ(a.count, b.count);
            std::vector<uint8_t> x(itemSize), y(itemSize);
            for (int32_t i = 0; i < a.count; ++i) {
                ASSERT_EQ(a.GetKey2(i), b.GetKey2(i)) << i;
                ASSERT_EQ(a.GetFromIndex(i, x.data()), 1) << i;
                ASSERT_EQ(b.GetFromIndex(i, y.data()), 1) << i;
                ASSERT_EQ(x, y) << i;
            }
        };
        for (int i = 0; i < 3000; ++i) {
            // Mostly small changes of the item before, now and then a new one.
            const size_t at = next() % itemSize;
            item[at] = static_cast<uint8_t>(next());
            if (next() % 50 == 0)
                std::fill(item.begin(), item.end(), static_cast<uint8_t>(next()));
            // Out of ten draws, six append, two insert by key, one sets an item and one deletes.
            // On an empty array the last two do nothing.
            const uint64_t op = next() % 10;
            if (op < 6) {
                // Appended keys start at 1000000 and rise with i, while inserted ones stay below
                // that. An append therefore never breaks the sorted order.
                const uint64_t key = static_cast<uint64_t>(i) * 4 + 1000000;
                ASSERT_EQ(packed.InsertAppend(key, item.data()),
                          plain.InsertAppend(key, item.data()));
            } else if (op < 8) {
                const uint64_t key = next() % 1000000;
                ASSERT_EQ(packed.Insert(key, item.data()), plain.Insert(key, item.data()));
            } else if (op == 8 && plain.count > 0) {
                const int32_t index =
                    static_cast<int32_t>(next() % static_cast<uint64_t>(plain.count));
                ASSERT_EQ(packed.SetFromIndex(index, item.data()),
                          plain.SetFromIndex(index, item.data()));
            } else if (plain.count > 0) {
                const int32_t index =
                    static_cast<int32_t>(next() % static_cast<uint64_t>(plain.count));
                ASSERT_EQ(packed.Delete(index), plain.Delete(index));
            }
        }
        // A null item still makes a record. The comparison that follows checks that both arrays
        // read back the same bytes for it.
        ASSERT_EQ(packed.InsertAppend(1ull << 40, nullptr),
                  plain.InsertAppend(1ull << 40, nullptr));
        same(plain, packed);
        // Guards the test itself: with few records left, the comparison would hardly cross a block
        // border.
        EXPECT_GT(packed.count, 1000);
        // Measured against the slots handed out, not the records left. For 72-byte items the
        // packed bytes must average less than 48 per slot.
        EXPECT_LT(packed.packedBytes, static_cast<uint32_t>(packed.poolCount) * itemSize * 2 / 3)
            << "items that repeat their predecessor take a fraction of their size";

        std::unique_ptr<Tarray> copy(CopyArray(&packed));
        ASSERT_TRUE(copy);
        EXPECT_TRUE(copy->IsPacked());
        same(plain, *copy);
        ASSERT_EQ(copy->InsertAppend(1ull << 41, item.data()), 2);
        // The plain array gets the new record now, to match the copy. The packed original catches
        // up further down, after it has been unpacked.
        ASSERT_EQ(plain.InsertAppend(1ull << 41, item.data()), 2);
        same(plain, *copy);
        ASSERT_TRUE(copy->Unpack());
        EXPECT_FALSE(copy->IsPacked());
        same(plain, *copy);

        auto* first = static_cast<uint8_t*>(packed.GetDataPtr(0));
        ASSERT_NE(first, nullptr);
        // GetDataPtr hands out a pointer the caller may write through, which packed bytes cannot
        // offer. Calling it therefore unpacks the whole array for good, where GetFromIndex does
        // not.
        EXPECT_FALSE(packed.IsPacked()) << "an item in place needs the plain pool";
        ASSERT_EQ(packed.InsertAppend(1ull << 41, item.data()), 2);
        same(plain, packed);
    }
    Tarray small(2, 1, 10);
    EXPECT_FALSE(small.Pack()) << "items in the records have no pool to pack";
    Tarray used(40, 1, 10);
    const uint8_t item[40] = {};
    used.InsertAppend(1, item);
    EXPECT_FALSE(used.Pack()) << "only an array without items";
    Tarray wide(257, 1, 10);
    // Items of 250 bytes packed above, 257 are refused.
    EXPECT_FALSE(wide.Pack());
}

// Each thread remembers the last item it decoded: reads in any order, reads
// that switch between packed arrays (also one that takes a freed one's place
// in memory) and reads on several threads at once all answer the items stored.
TEST(Tarray, PackedReadsInAnyOrderAndOnAnyThread) {
    constexpr uint32_t kSize = 72;
    constexpr int32_t kItems = 1000;
    // Item i of array a: word w changes every (w + 1) items, so that items
    // repeat part of their predecessor as the canonical records do.
    auto expected = [](int a, int32_t i) {
        std::vector<uint8_t> item(kSize);
        for (uint32_t w = 0; w < kSize / 8; ++w) {
            // The array number sits in the top 16 bits, the word number below it and the changing
            // part at the bottom. Item 7 holds 7, 3 and 2 in its first three words. A word from
            // the wrong array, place or item therefore shows up.
            const uint64_t v = (static_cast<uint64_t>(a) << 48) + (static_cast<uint64_t>(w) << 32) +
                               static_cast<uint64_t>(i / static_cast<int32_t>(w + 1));
            std::memcpy(item.data() + w * 8, &v, 8);
        }
        return item;
    };
    auto filled = [&](int a) {
        auto array = std::make_unique<Tarray>(kSize, 1, 10);
        EXPECT_TRUE(array->Pack());
        for (int32_t i = 0; i < kItems; ++i)
            EXPECT_EQ(array->InsertAppend(static_cast<uint64_t>(i) + 1, expected(a, i).data()), 2);
        return array;
    };
    auto read = [](const Tarray& array, int32_t i) {
        // Filled with 0xEE beforehand, so bytes the read leaves untouched do not pass for zeros.
        std::vector<uint8_t> item(kSize, 0xEE);
        EXPECT_EQ(array.GetFromIndex(i, item.data()), 1) << i;
        return item;
    };

    std::unique_ptr<Tarray> first = filled(0);
    std::unique_ptr<Tarray> second = filled(1);
    // In order, backwards, the same item twice, jumps within a block and
    // across blocks, alternating between the two arrays.
    std::vector<int32_t> order;
    for (int32_t i = 0; i < kItems; ++i)
        order.push_back(i);
    for (int32_t i = kItems - 1; i >= 0; i -= 3)
        order.push_back(i);
    for (int32_t i : {5, 5, 7, 6, 15, 16, 17, 0, 999, 998, 31, 33, 32})
        order.push_back(i);
    for (int32_t i : order) {
        ASSERT_EQ(read(*first, i), expected(0, i)) << i;
        ASSERT_EQ(read(*second, i), expected(1, i)) << i;
        // Read twice in a row, so the second answer may come from the remembered item. The next
        // round then turns to the other array, where that item must not be used.
        ASSERT_EQ(read(*second, i), expected(1, i)) << i;
    }

    // A new array in a freed one's place is read as itself.
    ASSERT_EQ(read(*first, 40), expected(0, 40));
    // Freed before the new array is built, so the allocator may hand out the same address.
    // Assigning filled(2) directly would build the new array while the old one still held its
    // place.
    first.reset();
    first = filled(2);
    for (int32_t i : {41, 40, 42})
        ASSERT_EQ(read(*first, i), expected(2, i)) << i;

    // Threads reading the same array at once, each in its own order.
    std::vector<std::thread> threads;
    // The threads just count mismatches, and the verdict follows once all of them have joined.
    std::atomic<int> wrong{0};
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([&, t] {
            for (int pass = 0; pass < 20; ++pass)
                for (int32_t k = 0; k < kItems; ++k) {
                    // Even threads read in order. Odd ones step by 7, which has no common factor
                    // with 1000, so a pass still visits each item once: thread 1 reads 1, 8, 15
                    // and so on.
                    const int32_t i = (t % 2 == 0) ? k : (k * 7 + t) % kItems;
                    if (read(*second, i) != expected(1, i))
                        ++wrong;
                }
        });
    for (std::thread& thread : threads)
        thread.join();
    EXPECT_EQ(wrong.load(), 0);
}

// Both arrays hold the same records: counts, keys, items, and what Find2
// answers for every key held, the gaps around them and one far beyond.
void ExpectSameRecords(const Tarray& want, const Tarray& got, uint32_t itemSize) {
    ASSERT_EQ(got.count, want.count);
    std::vector<uint8_t> x(itemSize), y(itemSize);
    for (int32_t i = 0; i < want.count; ++i) {
        ASSERT_EQ(got.GetKey2(i), want.GetKey2(i)) << i;
        ASSERT_EQ(got.GetFromIndex(i, y.data()), 1) << i;
        ASSERT_EQ(want.GetFromIndex(i, x.data()), 1) << i;
        ASSERT_EQ(y, x) << i;
        // ReadItem has to show the same bytes as the copying read, also where the records or the
        // plain items do not exist as such.
        const auto* inPlace = static_cast<const uint8_t*>(got.ReadItem(i));
        ASSERT_NE(inPlace, nullptr) << i;
        ASSERT_TRUE(std::equal(x.begin(), x.end(), inPlace)) << i;
    }
    // Starts at 0, below the first key in turn, and runs a few keys past the count, so the insert
    // positions given for misses are compared as well as the hits.
    for (uint64_t k = 0; k <= static_cast<uint64_t>(want.count) + 6; ++k)
        ASSERT_EQ(got.Find2(k), want.Find2(k)) << "key " << k;
    EXPECT_EQ(got.Find2(1ull << 40), want.Find2(1ull << 40));
    // The count itself is the first index out of range: no pointer, and no item copied.
    EXPECT_EQ(got.ReadItem(want.count), nullptr);
    EXPECT_EQ(got.GetFromIndex(want.count, y.data()), 0);
}

// An array that keeps no records while its keys run 1, 2, 3 ... answers as
// one that stores them, before and after each change, on a plain and on a
// packed pool: appends in turn across the pool's growth and the packed
// blocks, changes that keep the turn (no records are written) and changes
// that break it (the records are written out first); so do its copy, and
// both taking more records after.
TEST(Tarray, SequentialKeysAnswerAsStoredOnes) {
    constexpr uint32_t kSize = 72; // a canonical program record
    constexpr int32_t kFilled = 50;
    // Item t repeats most of the one before it, as program records do.
    auto itemOf = [](uint64_t t) {
        std::vector<uint8_t> item(kSize, 0);
        // The first word changes with each item, the second with every third, and the third runs
        // through five values. The other 48 bytes stay 0, which gives the packing something to
        // save.
        const uint64_t words[3] = {t, t / 3, 0xABCD0000ull + t % 5};
        std::memcpy(item.data(), words, sizeof words);
        return item;
    };
    uint64_t tag = 1000;
    // Reads tag but does not advance it, so two calls in one assertion store equal items. The
    // loops move tag on afterwards.
    auto append = [&](Tarray& a, uint64_t key) { return a.InsertAppend(key, itemOf(tag).data()); };
    auto next = [](const Tarray& a) { return static_cast<uint64_t>(a.count) + 1; };
    struct Change {
        const char* name;
        // Two expectations, because replacing or setting an item keeps the turn on a plain pool
        // but ends it on a packed one.
        bool keepsTurnPlain; // for the plain pool
        bool keepsTurnPacked;
        int (*apply)(Tarray& a, const std::vector<uint8_t>& item);
    };
    const Change changes[] = {
        {"none", true, true, [](Tarray&, const std::vector<uint8_t>&) { return 0; }},
        {"the next key by insert", true, true,
         [](Tarray& a, const std::vector<uint8_t>& item) {
             return a.Insert(static_cast<uint64_t>(a.count) + 1, item.data());
         }},
        {"a null item next in turn", true, true,
         [](Tarray& a, const std::vector<uint8_t>&) {
             return a.InsertAppend(static_cast<uint64_t>(a.count) + 1, nullptr);
         }},
        {"a key beyond the next", false, false,
         [](Tarray& a, const std::vector<uint8_t>& item) {
             // Three past the count leaves a gap: with 50 records held, the key is 53 instead of
             // 51.
             return a.InsertAppend(static_cast<uint64_t>(a.count) + 3, item.data());
         }},
        {"key 0 before the first", false, false,
         [](Tarray& a, const std::vector<uint8_t>& item) { return a.Insert(0, item.data()); }},
        {"an item replaced by key", true, false,
         [](Tarray& a, const std::vector<uint8_t>& item) { return a.Insert(17, item.data()); }},
        {"a key inserted again without an item", true, true,
         [](Tarray& a, const std::vector<uint8_t>&) { return a.Insert(17, nullptr); }},
        {"an item set by index", true, false,
         [](Tarray& a, const std::vector<uint8_t>& item) {
             return a.SetFromIndex(33, item.data());
         }},
        {"an item changed in place", true, true,
         [](Tarray& a, const std::vector<uint8_t>&) {
             auto* p = static_cast<uint8_t*>(a.GetDataPtr(int32_t{20}));
             if (!p)
                 return 0;
             // The last byte of these items is otherwise 0, so the change cannot go unnoticed. On
             // a packed array GetDataPtr unpacks the pool first, and the keys stay in turn.
             p[kSize - 1] = 0x5A;
             return 1;
         }},
        {"the last deleted", true, true,
         [](Tarray& a, const std::vector<uint8_t>&) { return a.Delete(a.count - 1); }},
        {"the last deleted by key", true, true,
         [](Tarray& a, const std::vector<uint8_t>&) {
             return a.DeleteKey2(static_cast<uint64_t>(a.count));
         }},
        // Its slot stays taken: the next item goes to a slot out of turn.
        {"the last deleted, then the next appended", false, false,
         [](Tarray& a, const std::vector<uint8_t>& item) {
             const int r = a.Delete(a.count - 1);
             // Puts both results into one number, so that a single comparison covers them: a
             // delete answering 1 and an append answering 2 give 12.
             return r * 10 + a.InsertAppend(static_cast<uint64_t>(a.count) + 1, item.data());
         }},
        {"one in the middle deleted", false, false,
         [](Tarray& a, const std::vector<uint8_t>&) { return a.Delete(10); }},
        {"the first deleted", false, false,
         [](Tarray& a, const std::vector<uint8_t>&) { return a.Delete(0); }},
        {"the last five deleted at once", true, true,
         [](Tarray& a, const std::vector<uint8_t>&) { return a.Delete_Ex(a.count - 5, 5); }},
        {"none deleted at once", true, true,
         [](Tarray& a, const std::vector<uint8_t>&) { return a.Delete_Ex(12, 0); }},
        {"five in the middle deleted at once", false, false,
         [](Tarray& a, const std::vector<uint8_t>&) { return a.Delete_Ex(3, 5); }},
        {"all deleted, then the first appended", false, false,
         [](Tarray& a, const std::vector<uint8_t>& item) {
             const int r = a.Delete_Ex(0, a.count);
             return r * 10 + a.InsertAppend(1, item.data());
         }},
        {"one placed by position", false, false,
         [](Tarray& a, const std::vector<uint8_t>& item) { return a.InsertAtPos(4, item.data()); }},
        {"room reserved", true, true,
         [](Tarray& a, const std::vector<uint8_t>&) { return a.Reserve(a.count + 500) ? 1 : 0; }},
        {"emptied", true, true,
         [](Tarray& a, const std::vector<uint8_t>&) {
             // Clear gives no result to compare, so the count left behind stands in for one.
             a.Clear();
             return a.count;
         }},
    };
    for (const bool packed : {false, true})
        for (const Change& change : changes) {
            SCOPED_TRACE(std::string(change.name) + (packed ? ", packed" : ", plain pool"));
            Tarray stored(kSize, 1, 10);
            Tarray sequential(kSize, 1, 10);
            if (packed) {
                ASSERT_TRUE(stored.Pack());
                ASSERT_TRUE(sequential.Pack());
            }
            // Asked for while the array is still empty and after Pack, so the packed cases combine
            // both ways of saving room.
            ASSERT_TRUE(sequential.SequentialKeys());
            ExpectSameRecords(stored, sequential, kSize);
            // Both arrays get the same key and item per step, and their return codes are compared
            // too. Fifty records reach past several packed blocks.
            for (int32_t i = 0; i < kFilled; ++i, ++tag)
                ASSERT_EQ(append(sequential, next(sequential)), append(stored, next(stored)));
            ExpectSameRecords(stored, sequential, kSize);
            EXPECT_TRUE(sequential.HasSequentialKeys());

            // Carries a tag that no stored item has, so a replaced or newly set item differs from
            // what was there.
            const std::vector<uint8_t> item = itemOf(++tag);
            // The same change is made to both arrays. stored serves as the reference for the
            // result code as well as for the contents.
            ASSERT_EQ(change.apply(sequential, item), change.apply(stored, item));
            ExpectSameRecords(stored, sequential, kSize);
            EXPECT_EQ(sequential.HasSequentialKeys(),
                      packed ? change.keepsTurnPacked : change.keepsTurnPlain);

            // Taken after the change, so arrays that have written out their records are copied as
            // well as those that still do without them.
            std::unique_ptr<Tarray> copy(CopyArray(&sequential));
            ASSERT_TRUE(copy);
            EXPECT_EQ(copy->HasSequentialKeys(), sequential.HasSequentialKeys());
            ExpectSameRecords(stored, *copy, kSize);

            // Across further blocks, in turn and not.
            for (int32_t i = 0; i < 40; ++i, ++tag) {
                ASSERT_EQ(append(sequential, next(sequential)), append(stored, next(stored)));
                // tag moves on at the end of the step, so the copy receives the same item as the
                // other two.
                ASSERT_EQ(append(*copy, next(*copy)), 2);
            }
            // Skips nine keys, which ends the turn in every case, including those where the change
            // itself had kept it. From here the records must exist.
            ASSERT_EQ(append(sequential, next(sequential) + 9), append(stored, next(stored) + 9));
            ExpectSameRecords(stored, sequential, kSize);
            EXPECT_FALSE(sequential.HasSequentialKeys());
            // The copy did not get the last record, the one with the skipped keys, so it is one
            // short.
            ASSERT_EQ(copy->count, stored.count - 1);
        }
}

// Only an ascending array with a pool, before its first item, gives up its
// records: elsewhere the records hold the items or the keys run downwards.
TEST(Tarray, SequentialKeysOnlyForAnEmptyAscendingPool) {
    // Two-byte items lie in the records themselves, so dropping the records would lose the items.
    Tarray inRecords(2, 1, 10);
    EXPECT_FALSE(inRecords.SequentialKeys());
    // Order 0 sorts downwards, and keys rising 1, 2, 3 would not be appended at the end there.
    Tarray descending(72, 0, 10);
    EXPECT_FALSE(descending.SequentialKeys());
    Tarray used(72, 1, 10);
    const uint8_t item[72] = {};
    used.InsertAppend(1, item);
    EXPECT_FALSE(used.SequentialKeys());
    // The refused request must leave the array as it was, with its records still stored.
    EXPECT_FALSE(used.HasSequentialKeys());
}

} // namespace

/*
 * Tests a ring queue of fixed-size records, built from record size, record count and a
 * thread-safety flag. Put refuses a record when the queue is full, while PutDrop makes room by
 * losing the oldest; Take, or Peek followed by Advance, removes from the front. Some tests read or
 * set the indices directly to reach the wrap. The last one runs several producers against one
 * consumer.
 */
#include <atomic>
#include <cstring>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "foundation/FIFO.h"

namespace {

TEST(FIFO, RefusingPutTakesCapacityLessOne) {
    TFIFOClass q(80, 231, false);
    uint8_t record[80] = {};
    for (int i = 0; i < 230; ++i) {
        record[0] = static_cast<uint8_t>(i);
        ASSERT_TRUE(q.Put(record)) << i;
    }
    // With 230 of 231 records held, Free still reports 1, so a Free of 1 already means that Put
    // refuses.
    EXPECT_FALSE(q.Put(record));
    EXPECT_EQ(q.Count(), 230);
    EXPECT_EQ(q.Free(), 1);
    uint8_t out[80];
    ASSERT_TRUE(q.Take(out));
    EXPECT_EQ(out[0], 0);
}

TEST(FIFO, DroppingPutLosesExactlyTheOldest) {
    TFIFOClass q(12, 5, false);
    for (int32_t i = 1; i <= 4; ++i) {
        const int32_t r[3] = {i, 0, 0};
        q.PutDrop(r);
    }
    EXPECT_EQ(q.Count(), 4);
    const int32_t r[3] = {99, 0, 0};
    // The queue is full at 4 of 5, so adding 99 pushes out record 1 and the count stays at 4.
    q.PutDrop(r);
    EXPECT_EQ(q.Count(), 4);
    int32_t out[3];
    std::vector<int32_t> order;
    while (q.Count() >= 1 && q.Take(out))
        order.push_back(out[0]);
    EXPECT_EQ(order, (std::vector<int32_t>{2, 3, 4, 99}));
}

TEST(FIFO, CountAcrossTheWrapAndDrainTakesTheLastSlot) {
    TFIFOClass q(4, 6, false);
    // Indices run from 0 to 6 here, seven slots for a count of 6. Reading at 6 and writing at 0
    // leaves 0 - 6 + 7 = 1 record, and taking it must wrap the read index to 0.
    q.readIndex = 6; // recordCount: the last slot
    q.writeIndex = 0;
    const int32_t v = 77;
    std::memcpy(q.slotBytes + 6 * 4, &v, 4);
    EXPECT_EQ(q.Count(), 1);
    int32_t out = 0;
    int taken = 0;
    while (q.Count() >= 1 && q.Take(&out))
        ++taken;
    EXPECT_EQ(taken, 1);
    EXPECT_EQ(out, 77);
    EXPECT_EQ(q.readIndex, 0);
}

TEST(FIFO, PeekLeavesTheRecordAndClearEmpties) {
    TFIFOClass q(4, 4, true);
    EXPECT_EQ(q.Peek(), nullptr);
    const int32_t v = 5;
    q.Put(&v);
    ASSERT_NE(q.Peek(), nullptr);
    EXPECT_EQ(*static_cast<int32_t*>(q.Peek()), 5);
    EXPECT_EQ(q.Count(), 1);
    EXPECT_TRUE(q.Advance());
    EXPECT_EQ(q.Count(), 0);
    q.Put(&v);
    // One record has already passed through and another is waiting, so zeros in both indices show
    // that Clear rewinds them instead of merely making them equal.
    q.Clear();
    EXPECT_EQ(q.readIndex, 0);
    EXPECT_EQ(q.writeIndex, 0);
}

TEST(FIFO, SortRuboutPutsNegativesLastAndKeepsTies) {
    TFIFOClass q(12, 256, false);
    // Each row is an id, the sort key and a filler. Ids 1 and 4 share key 5, which makes the order
    // of ties visible.
    const int32_t input[][3] = {{1, 5, 0}, {2, -1, 0}, {3, 2, 0}, {4, 5, 0}, {5, 0, 0}, {6, -7, 0}};
    for (const auto& r : input)
        q.PutDrop(r);
    ASSERT_TRUE(SortRuboutFIFO(&q));
    std::vector<int32_t> ids;
    int32_t out[3];
    while (q.Take(out))
        ids.push_back(out[0]);
    // Ascending by the second value, ties in their old order; negatives compare
    // as huge unsigned keys, so they come after all others (-7 before -1).
    EXPECT_EQ(ids, (std::vector<int32_t>{5, 3, 1, 4, 6, 2}));
}

// Many producers, one consumer on the thread-safe pixel queue: every record
// read is whole, and none is read twice.
TEST(FIFO, ManyProducersOneConsumerNeverTearOrRepeat) {
    // Six producers offer 120000 records to a much smaller queue, so losses are expected and the
    // test doesn't count them.
    TFIFOClass q(12, 1024, true);
    constexpr int kProducers = 6;
    constexpr int kEach = 20000;
    std::atomic<int> running{kProducers};
    std::vector<std::thread> producers;
    for (int p = 0; p < kProducers; ++p)
        producers.emplace_back([&, p] {
            for (int i = 0; i < kEach; ++i) {
                // The third value is derived from the other two, so a record mixed from two writes
                // will normally fail the consumer's check.
                const int32_t r[3] = {p, i, p ^ i ^ 0x5A5A5A};
                q.PutDrop(r);
            }
            --running;
        });
    std::vector<int32_t> lastSeen(kProducers, -1);
    long taken = 0;
    bool torn = false;
    bool repeated = false;
    int32_t r[3];
    // The producer count is read first: once it is 0, every PutDrop has finished, and Count then
    // shows all that is left to drain.
    while (running.load() > 0 || q.Count() >= 1) {
        if (!q.Take(r))
            continue;
        ++taken;
        // The range check must come before r[0] is used as an index into lastSeen.
        if (r[0] < 0 || r[0] >= kProducers || r[2] != (r[0] ^ r[1] ^ 0x5A5A5A)) {
            torn = true;
            continue;
        }
        // Dropped records leave gaps, so numbers from one producer need only rise; an equal or
        // lower one was read twice or out of order.
        if (r[1] <= lastSeen[r[0]])
            repeated = true;
        lastSeen[r[0]] = r[1];
    }
    for (auto& t : producers)
        t.join();
    EXPECT_FALSE(torn);
    EXPECT_FALSE(repeated);
    // Guards against a run that passes because nothing was ever read.
    EXPECT_GT(taken, 0);
}

} // namespace

// What the record constructors leave in storage that held other bytes before.

#include <cstdint>
#include <cstring>
#include <functional>
#include <new>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "motionlib/Records.h"

namespace {

// Records are built by placement new in a block filled with 0xA5, and the block is then compared
// with a table. Words that a constructor sets must hold their values, bytes that it clears must
// read 0, and the rest must still hold the fill. The table runs with SYStem::automatically_clear
// as found, which has to be on, and then with it at 0. Two smaller tests cover the status text and
// rebuilding a header over bytes already in use.
constexpr size_t kStorage = 128;
constexpr uint8_t kFill = 0xA5;

// The alignment lets placement new put the records here. 128 bytes leave room past the largest
// record in the table, 120, so a write beyond its end shows as a changed fill byte.
struct alignas(16) Storage {
    uint8_t bytes[kStorage];
};

int32_t Int(const Storage& s, size_t offset) {
    int32_t v;
    std::memcpy(&v, s.bytes + offset, 4);
    return v;
}

// Fills the storage and keeps the compiler from treating the fill as dead
// before the construction that follows.
void Prefill(Storage* s) {
    std::memset(s->bytes, kFill, sizeof s->bytes);
    asm volatile("" : : "r"(s->bytes) : "memory");
}

struct Case {
    std::string name;
    std::function<void(void*)> build;
    int32_t type;
    // Can differ from the size passed in: 0, 3, 5 and 7 are expected to be stored as 8, the length
    // of the header, while clearedBytes keeps the size asked for.
    int32_t storedSize;
    size_t clearedBytes;                          // zero from the start except the set fields
    std::vector<std::pair<size_t, int32_t>> ints; // fields the constructors set
    size_t textFrom = 0, textTo = 0;              // always zeroed (status text)
};

// Restores the flag when the scope ends, so a test that turns clearing off does not change the
// tests that run after it.
class ClearFlag {
public:
    explicit ClearFlag(int32_t value) : saved_(SYStem::automatically_clear) {
        SYStem::automatically_clear = value;
    }
    ~ClearFlag() { SYStem::automatically_clear = saved_; }

private:
    int32_t saved_;
};

void Check(const Case& c, bool cleared) {
    SCOPED_TRACE(c.name + (cleared ? " (clearing)" : " (not clearing)"));
    Storage s;
    Prefill(&s);
    c.build(s.bytes);
    asm volatile("" : : "r"(s.bytes) : "memory");
    EXPECT_EQ(Int(s, 0), c.type);
    EXPECT_EQ(Int(s, 4), c.storedSize);
    // Marks bytes already compared as whole words, so the byte loop below skips them. The first
    // eight are the type and size words.
    std::vector<bool> set(kStorage, false);
    set[0] = set[1] = set[2] = set[3] = set[4] = set[5] = set[6] = set[7] = true;
    for (const auto& [offset, value] : c.ints) {
        EXPECT_EQ(Int(s, offset), value) << "at offset " << offset;
        for (size_t i = 0; i < 4; ++i)
            set[offset + i] = true;
    }
    for (size_t i = 0; i < kStorage; ++i) {
        if (set[i])
            continue;
        const bool text = i >= c.textFrom && i < c.textTo;
        // The conditional covers the whole || expression. With "header size 64", byte 63 must be 0
        // when clearing and 0xA5 when not, and byte 64 is 0xA5 both times.
        const uint8_t expected = (cleared && i < c.clearedBytes) || text ? 0 : kFill;
        ASSERT_EQ(s.bytes[i], expected) << "byte " << i;
    }
}

std::vector<std::pair<size_t, int32_t>> StatusWords() {
    return {{8, -1}, {12, -1}, {16, -1}, {20, -1}, {24, -1}, {28, -1}};
}

TEST(RecordBases, ConstructorsLeaveExactlyTheirFields) {
    std::vector<Case> cases = {
        {"command type 11", [](void* p) { new (p) RCS_CMD_MSG(11, 40); }, 11, 40, 40, {{8, 0}}},
        {"command size 3", [](void* p) { new (p) RCS_CMD_MSG(1304, 3); }, 1304, 8, 3, {{8, 0}}},
        {"command size 0", [](void* p) { new (p) RCS_CMD_MSG(12, 0); }, 12, 8, 0, {{8, 0}}},
        {"generic command", [](void* p) { new (p) RCS_GENERIC_CMD(); }, 1000000, 16, 16, {{8, 0}}},
        {"header size 7", [](void* p) { new (p) SYStem(5, int32_t{7}); }, 5, 8, 7, {}},
        {"header size 64", [](void* p) { new (p) SYStem(5, uint64_t{64}); }, 5, 64, 64, {}},
        {"status type 599", [](void* p) { new (p) mac_stat_log(599, 120); }, 599, 120, 120,
         StatusWords(), 32, 96},
        {"status size 5", [](void* p) { new (p) mac_stat_log(1999, 5); }, 1999, 8, 5, StatusWords(),
         32, 96},
        {"generic status", [](void* p) { new (p) RCS_GENERIC_STATUS(); }, 2000000, 96, 96,
         StatusWords(), 32, 96},
    };
    for (const auto& c : cases)
        Check(c, true);
    ClearFlag off(0);
    for (const auto& c : cases)
        Check(c, false);
}

TEST(RecordBases, StatusTextAlwaysEmpty) {
    ClearFlag off(0);
    Storage s;
    Prefill(&s);
    auto* r = new (s.bytes) mac_stat_log(1999, 96);
    EXPECT_EQ(r->status_text[0], 0);
    EXPECT_EQ(r->status_text[63], 0);
    EXPECT_EQ(r->status_word_2, -1);
}

TEST(RecordBases, InPlaceAndClear) {
    Storage s;
    Prefill(&s);
    auto* r = new (s.bytes) RCS_CMD_MSG(11, 32);
    r->command_tag = 77;
    s.bytes[20] = 9;
    // In place with keep: the bytes stay, the header changes.
    SYStem::BuildInPlace(s.bytes, 12, 4, 1);
    EXPECT_EQ(Int(s, 0), 12);
    EXPECT_EQ(Int(s, 4), 8);
    EXPECT_EQ(Int(s, 8), 77);
    EXPECT_EQ(s.bytes[20], 9);
    // Without keep: cleared over the size the record held (8 here).
    s.bytes[4] = 32, s.bytes[5] = s.bytes[6] = s.bytes[7] = 0;
    // The size word was just set to 32, low byte first, so the clear reaches byte 20 and stops
    // before byte 32.
    SYStem::BuildInPlace(s.bytes, 13, 32, 0);
    EXPECT_EQ(Int(s, 8), 0);
    EXPECT_EQ(s.bytes[20], 0);
    EXPECT_EQ(s.bytes[32], kFill);
    EXPECT_EQ(Int(s, 4), 32);

    // clear() must keep type and size. Byte 12 lies within the 32 bytes and is zeroed, byte 40
    // lies beyond them and stays.
    auto* h = reinterpret_cast<SYStem*>(s.bytes);
    s.bytes[12] = 1;
    s.bytes[40] = 1;
    h->clear();
    EXPECT_EQ(Int(s, 0), 13);
    EXPECT_EQ(Int(s, 4), 32);
    EXPECT_EQ(s.bytes[12], 0);
    EXPECT_EQ(s.bytes[40], 1);
}

} // namespace

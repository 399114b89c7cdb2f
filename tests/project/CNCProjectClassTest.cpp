/*
 * Checks a container of tagged fields down to its bytes: each field is a little-endian tag, a
 * length that counts its own 8-byte header, and a body. Fields are added through the class and
 * compared as bytes, or built by hand with false lengths, loaded into a container and read back.
 * Lookups run forward from a current position, which Skip moves past the field just read.
 * Compressed fields go through a process-wide compressor that the fixture installs and clears, and
 * that some checks replace with their own.
 */
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "foundation/Checksum.h"
#include "foundation/FarMalloc.h"
#include "project/CNCProjectClass.h"
#include "tests/project/ZlibCompressor.h"

using namespace meridal::test;

namespace {

// Copies only the used length. Being a copy, it can be changed and loaded back into the same
// container, whose old block is freed on the way.
std::vector<uint8_t> Bytes(const CNCProjectClass& c) {
    return std::vector<uint8_t>(c.data, c.data + c.length);
}

// Replaces the container's bytes (the way a reader fills a child container).
void Load(CNCProjectClass& c, const std::vector<uint8_t>& bytes) {
    // The container owns its block, so the old one is released first; otherwise each reload would
    // leak.
    if (c.data)
        __farfree_Ex1(&c.data);
    // The bytes are copied into a block from the program's own allocator because the container
    // later frees it, and may grow it, by the same means.
    c.data =
        static_cast<uint8_t*>(CopyMemoryBlock(bytes.data(), static_cast<int32_t>(bytes.size())));
    c.length = static_cast<uint32_t>(bytes.size());
    // Both offsets go back to the start, or a search would begin where reading of the old bytes
    // had stopped.
    c.startOffset = 0;
    c.nextOffset = 0;
}

// Writes the length exactly as given and does not check it against the body, so that false lengths
// can be made. The true value is 8 plus the body size, for example 12 for an Int body.
void Field(std::vector<uint8_t>& out, uint32_t tag, uint32_t length,
           const std::vector<uint8_t>& body = {}) {
    uint8_t head[8];
    PutLE32(head, tag);
    PutLE32(head + 4, length);
    out.insert(out.end(), head, head + 8);
    out.insert(out.end(), body.begin(), body.end());
}

// The cast keeps the bit pattern, so a negative number is stored as its two's complement in four
// little-endian bytes.
std::vector<uint8_t> Int(int32_t v) {
    std::vector<uint8_t> b(4);
    PutLE32(b.data(), static_cast<uint32_t>(v));
    return b;
}

class ProjectContainer : public ::testing::Test {
protected:
    void SetUp() override { InstallZlibCompressor(); }
    // The compressor is global and BoundChecks swaps it, so an empty pair is set after each test
    // to bring back the program's own.
    void TearDown() override { meridal::SetProjectCompressor({}); }
};

// The documented cases of the container, one row each.
TEST_F(ProjectContainer, DocumentedCases) {
    struct Case {
        const char* name;
        // Each check is a function of its own, so a failing ASSERT leaves only that case and the
        // rows after it still run.
        std::function<void()> check;
    };
    const Case cases[] = {
        {"integer field bytes",
         [] {
             CNCProjectClass c(0);
             EXPECT_EQ(c.AddIntegerField(0x10000017, 1), 1);
             // Tag 0x10000017 is stored lowest byte first as 17 00 00 10, and the length 0x0C is 8
             // for the header plus 4 for the value.
             EXPECT_EQ(Bytes(c),
                       (std::vector<uint8_t>{0x17, 0, 0, 0x10, 0x0C, 0, 0, 0, 1, 0, 0, 0}));
         }},
        {"text field bytes, empty text refused",
         [] {
             CNCProjectClass c(0);
             EXPECT_EQ(c.AddStringField(0x20000001, "abc"), 1);
             // The text is stored with its closing zero, so "abc" takes 4 bytes and the field 8 +
             // 4 = 12.
             EXPECT_EQ(Bytes(c),
                       (std::vector<uint8_t>{1, 0, 0, 0x20, 12, 0, 0, 0, 'a', 'b', 'c', 0}));
             EXPECT_EQ(c.AddStringField(0x20000001, ""), 0);
             EXPECT_EQ(c.AddStringField(0x20000001, nullptr), 0);
             EXPECT_EQ(c.AddMemoryField(0x40000001, "x", 0), 0);
             EXPECT_EQ(c.AddMemoryField(0x40000001, nullptr, 3), 0);
             EXPECT_EQ(c.AddZipField(0x40000001, "x", 0), 0);
             // Still the 12 bytes of the one accepted text: a refused add returns 0 and leaves no
             // partial header behind.
             EXPECT_EQ(c.length, 12u);
         }},
        {"double field",
         [] {
             CNCProjectClass c(0);
             c.AddDoubleField(0x70000001, -2.5);
             EXPECT_EQ(c.length, 16u);
             EXPECT_EQ(c.GetDoubleField(0x70000001, 0.0), -2.5);
             EXPECT_EQ(c.GetDoubleField(0x70000002, 7.0), 7.0);
         }},
        {"compressed field layout and round trip",
         [] {
             CNCProjectClass c(0);
             std::string text;
             for (int i = 0; i < 200; ++i)
                 text += "hole " + std::to_string(i) + "\n";
             ASSERT_EQ(c.AddZipField(0x40000009, text.data(), static_cast<uint32_t>(text.size())),
                       1);
             // A compressed field has a 24-byte head: tag, field length, unpacked size at 8,
             // packed size at 12, checksum at 16 and a zero word at 20. The packed bytes follow,
             // and the checksum covers those and not the original text.
             const uint32_t L = GetLE32(c.data + 4);
             const uint32_t n = GetLE32(c.data + 8);
             const uint32_t packed = GetLE32(c.data + 12);
             EXPECT_EQ(L, packed + 24);
             EXPECT_EQ(n, text.size());
             EXPECT_EQ(GetLE32(c.data + 16),
                       CalcCheckSum32(c.data + 24, static_cast<int32_t>(packed)));
             EXPECT_EQ(GetLE32(c.data + 20), 0u);
             uint8_t* out = nullptr;
             uint32_t size = 0;
             ASSERT_EQ(c.GetZipField(0x40000009, &out, &size), 1);
             EXPECT_EQ(std::string(reinterpret_cast<char*>(out), size), text);
             // The unpacked block belongs to the caller, who frees it.
             __farfree_Ex1(&out);
         }},
        {"any flipped compressed byte or a wrong length is refused",
         [] {
             CNCProjectClass c(0);
             const std::string text(1000, 'q');
             c.AddZipField(0x40000009, text.data(), 1000);
             const std::vector<uint8_t> good = Bytes(c);
             // Starts at 24 so that only packed bytes are changed and the head stays valid. Under
             // the checksum formula a byte b adds 65280 - 255 x b, so changing a single byte
             // always changes the sum.
             for (size_t i = 24; i < good.size(); ++i) {
                 std::vector<uint8_t> bad = good;
                 bad[i] ^= 0x5A;
                 Load(c, bad);
                 uint8_t* out = nullptr;
                 uint32_t size = 0;
                 EXPECT_EQ(c.GetZipField(0x40000009, &out, &size), 0) << i;
             }
             std::vector<uint8_t> longer = good;
             longer.push_back(0);
             // One byte is added and the field length raised to match, so the field still fits the
             // container and the checksum still holds. Only the rule that the length equals the
             // packed size plus 24 is broken.
             PutLE32(longer.data() + 4, GetLE32(longer.data() + 4) + 1);
             Load(c, longer);
             uint8_t* out = nullptr;
             uint32_t size = 0;
             EXPECT_EQ(c.GetZipField(0x40000009, &out, &size), 0);
         }},
        {"empty container",
         [] {
             CNCProjectClass c(0);
             EXPECT_EQ(c.GetIntegerField(0x10000001, -7), -7);
             EXPECT_EQ(c.GetFirstBlockType(), 0u);
             char buf[8] = "x";
             EXPECT_EQ(c.GetStringField(0x20000001, buf, 8), 0);
             uint8_t* out = nullptr;
             EXPECT_EQ(c.GetMemoryField(0x40000001, &out, nullptr), 0);
         }},
        {"the first of two equal tags wins",
         [] {
             CNCProjectClass c(0);
             c.AddIntegerField(0x10000005, 11);
             c.AddIntegerField(0x10000005, 22);
             EXPECT_EQ(c.GetIntegerField(0x10000005, 0), 11);
             // Moves past the field found last, so the same tag now finds the second one.
             c.Skip();
             EXPECT_EQ(c.GetIntegerField(0x10000005, 0), 22);
         }},
        {"a field length of 0..7 ends the search",
         [] {
             // A length below 8 cannot even cover the header, and a length of 0 would keep a
             // search on the same spot forever. The sound field behind it is therefore out of
             // reach too.
             for (uint32_t bad = 0; bad < 8; ++bad) {
                 std::vector<uint8_t> b;
                 Field(b, 0x10000001, bad, Int(0));
                 Field(b, 0x10000002, 12, Int(5));
                 CNCProjectClass c(0);
                 Load(c, b);
                 EXPECT_EQ(c.GetIntegerField(0x10000002, -1), -1) << bad;
                 EXPECT_EQ(c.GetFirstBlockType(), 0u) << bad;
             }
         }},
        {"a final field running past the end is not delivered",
         [] {
             std::vector<uint8_t> b;
             Field(b, 0x10000001, 12, Int(1));
             // The field claims 40 bytes but only 12 are left. The text must not be cut to what is
             // there: the call returns 0 and the buffer keeps its content, while the field before
             // it still reads.
             Field(b, 0x20000002, 40, {'a', 'b', 'c', 0});
             CNCProjectClass c(0);
             Load(c, b);
             char buf[64] = "unchanged";
             EXPECT_EQ(c.GetStringField(0x20000002, buf, 64), 0);
             EXPECT_STREQ(buf, "unchanged");
             EXPECT_EQ(c.GetIntegerField(0x10000001, 0), 1);
         }},
        {"a text is cut to its buffer",
         [] {
             CNCProjectClass c(0);
             c.AddStringField(0x20000001, "abcdef");
             char buf[4];
             // A buffer of 4 takes three characters and the closing zero, and the cut text still
             // counts as success.
             EXPECT_EQ(c.GetStringField(0x20000001, buf, 4), 1);
             EXPECT_STREQ(buf, "abc");
         }},
        {"Skip walks the fields",
         [] {
             CNCProjectClass c(0);
             c.AddIntegerField(0x10000001, 1);
             c.AddStringField(0x20000002, "name");
             c.AddIntegerField(0x10000003, 3);
             std::vector<uint32_t> tags;
             // Each pass reads the field at the current position before it calls Skip, the order
             // used wherever these tests skip. A tag of 0 marks the end.
             for (uint32_t t; (t = c.GetFirstBlockType()) != 0;) {
                 tags.push_back(t);
                 if (t == 0x20000002) {
                     char buf[16];
                     c.GetStringField(t, buf, 16);
                 } else {
                     c.GetIntegerField(t, 0);
                 }
                 c.Skip();
             }
             EXPECT_EQ(tags, (std::vector<uint32_t>{0x10000001, 0x20000002, 0x10000003}));
         }},
        {"nested container through a memory field",
         [] {
             CNCProjectClass child(0);
             child.AddIntegerField(0x10000001, 42);
             child.AddStringField(0x20000003, "board.drl");
             CNCProjectClass parent(0);
             parent.AddIntegerField(0x10000009, 9);
             ASSERT_EQ(
                 parent.AddMemoryField(0x40000005, child.data, static_cast<int32_t>(child.length)),
                 1);
             CNCProjectClass read(0);
             // The copy is handed straight to the child's data and length, so the child now owns
             // it. The add below only works if that block can be grown like one the container made
             // itself.
             ASSERT_EQ(parent.GetMemoryField(0x40000005, &read.data, &read.length), 1);
             EXPECT_EQ(read.GetIntegerField(0x10000001, 0), 42);
             char buf[32];
             ASSERT_EQ(read.GetStringField(0x20000003, buf, 32), 1);
             EXPECT_STREQ(buf, "board.drl");
             // A child filled that way may grow again.
             EXPECT_EQ(read.AddIntegerField(0x10000002, 7), 1);
             EXPECT_EQ(read.GetIntegerField(0x10000002, 0), 7);
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        c.check();
    }
}

// Checks of damaged containers beyond the documented cases.
TEST_F(ProjectContainer, BoundChecks) {
    // A length that would wrap a 32-bit offset past the block.
    {
        std::vector<uint8_t> b;
        // Adding the next 8-byte header to an offset of 0xFFFFFFF8 gives 0 in 32 bits, so a bound
        // check on the wrapped sum would let it pass.
        Field(b, 0x10000001, 0xFFFFFFF8u, Int(1));
        Field(b, 0x10000002, 12, Int(2));
        CNCProjectClass c(0);
        Load(c, b);
        EXPECT_EQ(c.GetIntegerField(0x10000002, -1), -1);
        EXPECT_EQ(c.GetIntegerField(0x10000001, -1), -1);
    }
    // A header cut short at the end.
    {
        std::vector<uint8_t> b;
        Field(b, 0x10000001, 12, Int(1));
        b.push_back(0x02);
        b.push_back(0x00);
        CNCProjectClass c(0);
        Load(c, b);
        c.GetIntegerField(0x10000001, 0);
        // Moves to offset 12 of 14, where the 2 bytes left are fewer than a header needs, so both
        // the walk and the search end there.
        c.Skip();
        EXPECT_EQ(c.GetFirstBlockType(), 0u);
        EXPECT_EQ(c.GetIntegerField(0x10000002, -1), -1);
    }
    // A text field of length 8 reads as an empty text; short fields give the default.
    {
        std::vector<uint8_t> b;
        // The lengths of these three fields match their bodies (8 + 0, 8 + 2, 8 + 4). What is
        // short is the body against its type: 2 bytes where an integer needs 4, and 4 where a
        // double needs 8.
        Field(b, 0x20000001, 8);
        Field(b, 0x10000002, 10, {1, 2});
        Field(b, 0x70000003, 12, Int(1));
        CNCProjectClass c(0);
        Load(c, b);
        char buf[8] = "junk";
        EXPECT_EQ(c.GetStringField(0x20000001, buf, 8), 1);
        EXPECT_STREQ(buf, "");
        EXPECT_EQ(c.GetIntegerField(0x10000002, -3), -3);
        EXPECT_EQ(c.GetDoubleField(0x70000003, 1.5), 1.5);
    }
    // A size word above 512 MiB is refused before anything is decoded.
    {
        // Counts decoder calls, to show that the refusals come from the size checks and not from a
        // decoder that failed.
        int decodes = 0;
        meridal::SetProjectCompressor(
            {&ZlibEncode, [&](const void* s, uint32_t n, uint8_t** out, uint32_t* size) {
                 ++decodes;
                 return ZlibDecode(s, n, out, size);
             }});
        CNCProjectClass c(0);
        c.AddZipField(0x40000009, "abcdefgh", 8);
        std::vector<uint8_t> b = Bytes(c);
        const uint32_t huge = meridal::kProjectMaxUnzipped + 1;
        PutLE32(b.data() + 8, huge);
        // The last four bytes of the packed stream hold its own idea of the unpacked size. Both
        // words get the same value, so only the upper limit can refuse the field.
        PutLE32(b.data() + b.size() - 4, huge);
        // The changed tail is part of the packed bytes, so the checksum is made again; otherwise
        // it would refuse the field first and the limit would go untested.
        PutLE32(b.data() + 16, CalcCheckSum32(b.data() + 24, static_cast<int32_t>(b.size() - 24)));
        Load(c, b);
        uint8_t* out = nullptr;
        uint32_t size = 0;
        EXPECT_EQ(c.GetZipField(0x40000009, &out, &size), 0);
        EXPECT_EQ(decodes, 0);
        // A size word that differs from the stream's own length.
        b = Bytes(c);
        // Now the head says 4 and the stream's tail says 8, both far below the limit, so the
        // mismatch alone has to refuse the field, again without decoding.
        PutLE32(b.data() + 8, 4);
        PutLE32(b.data() + b.size() - 4, 8);
        PutLE32(b.data() + 16, CalcCheckSum32(b.data() + 24, static_cast<int32_t>(b.size() - 24)));
        Load(c, b);
        EXPECT_EQ(c.GetZipField(0x40000009, &out, &size), 0);
        EXPECT_EQ(decodes, 0);
    }
    // A decoder result of another size than announced is refused and freed.
    {
        meridal::SetProjectCompressor(
            {&ZlibEncode, [](const void* s, uint32_t n, uint8_t** out, uint32_t* size) {
                 const int ok = ZlibDecode(s, n, out, size);
                 if (ok)
                     *size -= 1;
                 return ok;
             }});
        CNCProjectClass c(0);
        c.AddZipField(0x40000009, "abcdefgh", 8);
        // Taken after the field is stored, so it already counts the container's own block. An
        // equal count afterwards means the decoder's block was freed although the caller got
        // nothing.
        const int32_t blocks = __MemTestCounter.load();
        uint8_t* out = nullptr;
        uint32_t size = 0;
        EXPECT_EQ(c.GetZipField(0x40000009, &out, &size), 0);
        EXPECT_EQ(out, nullptr);
        EXPECT_EQ(__MemTestCounter.load(), blocks);
    }
    // Without a replacement the program's own compressor serves, and a field
    // it writes reads back.
    {
        meridal::SetProjectCompressor({});
        CNCProjectClass c(0);
        EXPECT_EQ(c.AddZipField(0x40000009, "abcabcabc", 9), 1);
        uint8_t* out = nullptr;
        uint32_t size = 0;
        ASSERT_EQ(c.GetZipField(0x40000009, &out, &size), 1);
        EXPECT_EQ(size, 9u);
        EXPECT_EQ(std::memcmp(out, "abcabcabc", 9), 0);
        __farfree_Ex1(&out);
    }
}

// Every prefix and every single-byte change of a real container: getters
// never fail hard and never read outside the data.
TEST_F(ProjectContainer, DamagedContainersAreSafe) {
    CNCProjectClass c(0);
    c.AddIntegerField(0x10000001, 3);
    c.AddStringField(0x20000003, "board.drl");
    c.AddDoubleField(0x70000019, 1.25);
    c.AddZipField(0x40000009, "abcabcabcabc", 12);
    c.AddMemoryField(0x40000004, "\x01\x02\x03", 3);
    const std::vector<uint8_t> good = Bytes(c);
    // The results are ignored on purpose, because a damaged field may read or be refused. Blocks
    // that were handed out are still freed.
    auto exercise = [](CNCProjectClass& k) {
        char buf[16];
        uint8_t* out = nullptr;
        uint32_t size = 0;
        k.GetIntegerField(0x10000001, 0);
        k.GetStringField(0x20000003, buf, sizeof buf);
        k.GetDoubleField(0x70000019, 0);
        if (k.GetZipField(0x40000009, &out, &size))
            __farfree_Ex1(&out);
        if (k.GetMemoryField(0x40000004, &out, &size))
            __farfree_Ex1(&out);
        // The good container has five fields; the limit of 10 keeps the walk finite whatever the
        // damage does to the lengths.
        for (int i = 0; i < 10 && k.GetFirstBlockType() != 0; ++i) {
            k.GetIntegerField(k.GetFirstBlockType(), 0);
            k.Skip();
        }
    };
    // Runs from the empty container up to and including the uncut one.
    for (size_t cut = 0; cut <= good.size(); ++cut) {
        CNCProjectClass k(0);
        Load(k, std::vector<uint8_t>(good.begin(), good.begin() + static_cast<long>(cut)));
        exercise(k);
    }
    for (size_t i = 0; i < good.size(); ++i) {
        // In the low byte of a length, 0 and 7 fall below the 8-byte header; in its high byte,
        // 0x80 and 0xFF make the length larger than any real block.
        for (const uint8_t v : {uint8_t{0}, uint8_t{7}, uint8_t{0x80}, uint8_t{0xFF}}) {
            std::vector<uint8_t> bad = good;
            bad[i] = v;
            CNCProjectClass k(0);
            Load(k, bad);
            exercise(k);
        }
    }
}

} // namespace

namespace {
// The checksum guarding compressed fields: b + 256 x (255 - b) per byte.
TEST(ProjectChecksum, SumOfAbc) {
    // The bytes 97, 98 and 99 sum to 294 and their complements 158, 157 and 156 to 471, so the
    // result is 294 + 256 x 471 = 120870.
    EXPECT_EQ(CalcCheckSum32("abc", 3), 120870u);
    EXPECT_EQ(CalcCheckSum32("", 0), 0u);
}
} // namespace

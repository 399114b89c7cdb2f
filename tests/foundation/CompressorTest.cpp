/*
 * Tests the in-memory Deflate codec and the file container built on it. Encode and Decode wrap the
 * library calls, check the rules that hold for a result and free its block, so most tests deal
 * only in vectors. A stream is raw Deflate followed by an eight-byte trailer, and ZlibRaw with
 * AppendTrailer builds the same form without the library's encoder. The container tests save a
 * file, then alter chosen bytes or header words and expect the load to refuse it with a null
 * result.
 */
#include <cstring>
#include <atomic>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>
#include <zlib.h>

#include "foundation/Checksum.h"
#include "foundation/Compressor.h"
#include "foundation/FarMalloc.h"
#include "tests/foundation/LogCapture.h"
#include "tests/foundation/TextTempFolder.h"

namespace {

using Bytes = std::vector<unsigned char>;
using meridal::test::TextTempFolder;

// Hands the caller a copy and frees the library's block, which holds at least one byte more than
// the stream because of the zero behind it.
Bytes Encode(const Bytes& in) {
    char* out = nullptr;
    uint32_t n = 0;
    EXPECT_EQ(REVid32Encode(in.data(), static_cast<uint32_t>(in.size()), &out, &n), 1);
    if (!out)
        return {};
    EXPECT_EQ(out[n], 0); // the zero byte behind the stream
    Bytes stream(out, out + n);
    __farfree_Ex1(&out);
    return stream;
}

// 1 and the data, or 0.
int Decode(const Bytes& stream, Bytes* data, uint32_t expected = meridal::kREVid32AnySize) {
    char* out = nullptr;
    // A stale size that a successful call must overwrite, even for empty data.
    uint32_t n = 12345;
    const int rc =
        REVid32Decode(stream.data(), static_cast<uint32_t>(stream.size()), &out, &n, expected);
    if (rc) {
        // Empty data succeed with a null pointer and size 0, so success has to be read from the
        // return code, not from the pointer.
        if (n) {
            EXPECT_EQ(out[n], 0); // usable as a terminated text at once
        } else {
            EXPECT_EQ(out, nullptr);
        }
        if (data)
            data->assign(out, out + n);
    } else {
        EXPECT_EQ(out, nullptr);
    }
    __farfree_Ex1(&out);
    return rc;
}

// The same seed gives the same bytes on every run, so a failure can be repeated.
Bytes RandomBytes(size_t n, uint32_t seed) {
    std::mt19937 rng(seed);
    Bytes b(n);
    for (auto& c : b)
        c = static_cast<unsigned char>(rng());
    return b;
}

// Builds the eight bytes that follow the Deflate data: the CRC-32 of the uncompressed data, then
// its length, low byte first. The CRC comes from zlib and so does not depend on the code under
// test.
void AppendTrailer(Bytes& stream, const Bytes& data) {
    const uint32_t crc = static_cast<uint32_t>(crc32_z(0L, data.data(), data.size()));
    const uint32_t len = static_cast<uint32_t>(data.size());
    for (int i = 0; i < 4; ++i)
        stream.push_back(static_cast<unsigned char>(crc >> (8 * i)));
    for (int i = 0; i < 4; ++i)
        stream.push_back(static_cast<unsigned char>(len >> (8 * i)));
}

// Raw Deflate by zlib with the given level and strategy.
Bytes ZlibRaw(const Bytes& in, int level, int strategy) {
    z_stream zs{};
    // A window of -15 asks zlib for raw Deflate, without the zlib header and checksum.
    EXPECT_EQ(deflateInit2(&zs, level, Z_DEFLATED, -15, 8, strategy), Z_OK);
    // deflateBound gives room for the worst case, so a single call with Z_FINISH reaches the end
    // of the stream.
    Bytes out(deflateBound(&zs, in.size()));
    zs.next_in = const_cast<Bytef*>(in.data());
    zs.avail_in = static_cast<uInt>(in.size());
    zs.next_out = out.data();
    zs.avail_out = static_cast<uInt>(out.size());
    EXPECT_EQ(deflate(&zs, Z_FINISH), Z_STREAM_END);
    out.resize(zs.total_out);
    deflateEnd(&zs);
    return out;
}

TEST(Compressor, EmptyDataIsTenBytes) {
    const Bytes stream = Encode({});
    // 03 00 is an empty final block with the fixed codes; the CRC-32 and the length of no data are
    // both zero.
    EXPECT_EQ(stream, (Bytes{0x03, 0x00, 0, 0, 0, 0, 0, 0, 0, 0}));
    Bytes data{1, 2, 3};
    EXPECT_EQ(Decode(stream, &data), 1);
    EXPECT_TRUE(data.empty());
}

TEST(Compressor, RepeatedAndRandomDataRoundTrip) {
    const Bytes same(200000, 'G');
    const Bytes noise = RandomBytes(200000, 7);
    const Bytes sameStream = Encode(same);
    const Bytes noiseStream = Encode(noise);
    EXPECT_LT(sameStream.size(), 1000u);
    EXPECT_GT(noiseStream.size(), noise.size()); // stored blocks: a little larger
    // A stored block takes up to 65535 bytes and costs about five more, so the block headers and
    // the eight trailer bytes stay well below 200.
    EXPECT_LT(noiseStream.size(), noise.size() + 200);
    Bytes back;
    ASSERT_EQ(Decode(sameStream, &back), 1);
    EXPECT_EQ(back, same);
    ASSERT_EQ(Decode(noiseStream, &back), 1);
    EXPECT_EQ(back, noise);
    // The trailer is the CRC-32 and the length, little-endian.
    Bytes expectTrailer;
    AppendTrailer(expectTrailer, noise);
    EXPECT_TRUE(std::equal(expectTrailer.begin(), expectTrailer.end(), noiseStream.end() - 8));
}

TEST(Compressor, ChangedDataCrcOrLengthIsRefused) {
    Bytes data(5000);
    for (size_t i = 0; i < data.size(); ++i)
        data[i] = static_cast<unsigned char>("N10 G01 X12.5 Y3.25\r\n"[i % 21]);
    const Bytes stream = Encode(data);
    const size_t n = stream.size();
    // Byte 1 and the byte at a third lie in the Deflate data, n - 8 and n - 5 are the first and
    // last byte of the CRC, n - 4 and n - 1 those of the length.
    for (const size_t at : {size_t{1}, n / 3, n - 8, n - 5, n - 4, n - 1}) {
        Bytes bad = stream;
        bad[at] ^= 0x10;
        EXPECT_EQ(Decode(bad, nullptr), 0) << "byte " << at;
    }
}

TEST(Compressor, BytesBehindTheTrailerAreIgnored) {
    const Bytes data = RandomBytes(1000, 3);
    Bytes stream = Encode(data);
    // The decoder has to find the trailer from the end of the Deflate data; taking the last eight
    // bytes of the input would read these instead.
    stream.insert(stream.end(), {0xDE, 0xAD, 0xBE, 0xEF, 0, 0, 0, 0x7F});
    Bytes back;
    ASSERT_EQ(Decode(stream, &back), 1);
    EXPECT_EQ(back, data);
}

TEST(Compressor, CutStreamFailsAtEveryLength) {
    // Noise and a long run give the stream both literal and repeated parts. The cuts go from no
    // bytes at all to a trailer short of its last byte, so a missing or partial trailer has to be
    // noticed too.
    Bytes data = RandomBytes(700, 11);
    data.insert(data.end(), 3000, 'x');
    const Bytes stream = Encode(data);
    for (size_t cut = 0; cut < stream.size(); ++cut) {
        const Bytes part(stream.begin(), stream.begin() + static_cast<ptrdiff_t>(cut));
        ASSERT_EQ(Decode(part, nullptr), 0) << "cut at " << cut;
    }
}

TEST(Compressor, StreamsOfOtherEncodersDecode) {
    Bytes data = RandomBytes(30000, 5);
    for (size_t i = 0; i < 90000; ++i)
        data.push_back(static_cast<unsigned char>("G01 X1.000 Y2.000\n"[i % 18]));
    struct Case {
        const char* name;
        int level;
        int strategy;
    };
    // Level 0 stores the data, Z_FIXED keeps to the predefined codes, Z_HUFFMAN_ONLY makes no
    // matches and Z_RLE only matches at distance one.
    const Case cases[] = {{"level 0", 0, Z_DEFAULT_STRATEGY},  {"level 6", 6, Z_DEFAULT_STRATEGY},
                          {"level 9", 9, Z_DEFAULT_STRATEGY},  {"fixed", 6, Z_FIXED},
                          {"huffman only", 6, Z_HUFFMAN_ONLY}, {"rle", 6, Z_RLE}};
    for (const Case& c : cases) {
        Bytes stream = ZlibRaw(data, c.level, c.strategy);
        AppendTrailer(stream, data);
        Bytes back;
        ASSERT_EQ(Decode(stream, &back), 1) << c.name;
        EXPECT_EQ(back, data) << c.name;
    }
}

TEST(Compressor, ExpectedSizeBoundsTheOutput) {
    const Bytes data(100000, 0);
    const Bytes stream = Encode(data);
    Bytes back;
    // The limit is inclusive: 100000 bytes pass at 100000 and fail at 99999. A limit of 0 admits
    // empty data and nothing else; it does not mean unlimited, which is what kREVid32AnySize, the
    // default of Decode, is for.
    EXPECT_EQ(Decode(stream, &back, 100000), 1);
    EXPECT_EQ(back, data);
    EXPECT_EQ(Decode(stream, &back, 200000), 1); // a limit, not an equality
    EXPECT_EQ(Decode(stream, nullptr, 99999), 0);
    EXPECT_EQ(Decode(stream, nullptr, 0), 0);
    EXPECT_EQ(Decode(Encode({}), &back, 0), 1);
}

// About a megabyte that expands to 10^9 zeros: the decoder must stop once the
// output passes the caller's size, not expand the whole gigabyte first.
TEST(Compressor, HugeExpansionStopsAtTheExpectedSize) {
    const Bytes mega(1000000, 0);
    z_stream zs{};
    ASSERT_EQ(deflateInit2(&zs, 9, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY), Z_OK);
    Bytes piece(1 << 16);
    // Feeds one input with the given flush mode. While deflate fills the whole piece, more output
    // may be pending, so it is called again. zs keeps its window between runs, which the second
    // run relies on.
    auto run = [&](const Bytes& in, int flush) {
        Bytes out;
        zs.next_in = const_cast<Bytef*>(in.data());
        zs.avail_in = static_cast<uInt>(in.size());
        do {
            zs.next_out = piece.data();
            zs.avail_out = static_cast<uInt>(piece.size());
            deflate(&zs, flush);
            out.insert(out.end(), piece.data(), zs.next_out);
        } while (zs.avail_out == 0);
        return out;
    };
    Bytes stream = run(mega, Z_SYNC_FLUSH);
    // After 10^6 zeros, a further 10^6 zeros refer only to zeros, so their
    // blocks can be repeated.
    const Bytes repeat = run(mega, Z_SYNC_FLUSH);
    // Adds just the closing block; without it the decoder could not tell where the data end and
    // the trailer starts.
    const Bytes last = run({}, Z_FINISH);
    deflateEnd(&zs);
    // The first run already put one million zeros into the stream, so 999 repeats bring it to
    // 10^9.
    const int copies = 1000 - 1;
    for (int i = 0; i < copies; ++i)
        stream.insert(stream.end(), repeat.begin(), repeat.end());
    stream.insert(stream.end(), last.begin(), last.end());
    const uLong megaCrc = crc32_z(0L, mega.data(), mega.size());
    uLong crc = megaCrc;
    // Builds the CRC of 10^9 zeros from that of one million, without creating the data.
    for (int i = 0; i < copies; ++i)
        crc = crc32_combine(crc, megaCrc, static_cast<z_off_t>(mega.size()));
    // The trailer is true, so the refusal below comes from the limit of 1000 and not from a wrong
    // size.
    const uint32_t total = 1000000000u;
    for (int i = 0; i < 4; ++i)
        stream.push_back(static_cast<unsigned char>(crc >> (8 * i)));
    for (int i = 0; i < 4; ++i)
        stream.push_back(static_cast<unsigned char>(total >> (8 * i)));
    ASSERT_LT(stream.size(), 2u << 20);

    meridal::test::LogCapture log;
    // Must be the same after the refused call: what the decoder had allocated by then has to be
    // freed.
    const uint64_t before = __AllocatedBytes.load();
    char* out = nullptr;
    uint32_t n = 0;
    EXPECT_EQ(REVid32Decode(stream.data(), static_cast<uint32_t>(stream.size()), &out, &n, 1000),
              0);
    EXPECT_EQ(out, nullptr);
    EXPECT_EQ(__AllocatedBytes.load(), before);
    EXPECT_NE(log.Text().find("grows past 1000 bytes"), std::string::npos);
}

TEST(Compressor, BlocksOfTwoGigabytesAreRefused) {
    meridal::test::LogCapture log;
    const char small[16] = {};
    char* out = nullptr;
    uint32_t n = 0;
    // The size is refused before a byte is read.
    EXPECT_EQ(REVid32Encode(small, 0x80000000u, &out, &n), 0);
    EXPECT_EQ(REVid32Decode(small, 0x80000000u, &out, &n), 0);
    EXPECT_EQ(out, nullptr);
    EXPECT_NE(log.Text().find("REVid32Encode: 2147483648 bytes"), std::string::npos);
    EXPECT_EQ(REVid32Encode(nullptr, 5, &out, &n), 0);
    EXPECT_EQ(REVid32Decode(nullptr, 5, &out, &n), 0);
    EXPECT_EQ(REVid32Encode(small, 5, nullptr, &n), 0);
}

TEST(Compressor, ConcurrentCallsKeepTheirOwnState) {
    std::vector<std::thread> threads;
    std::atomic<int> good{0};
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([t, &good] {
            // Size and seed differ per thread, so state shared between calls would show up as a
            // wrong result in at least one of them.
            const Bytes data = RandomBytes(50000 + 1000 * t, static_cast<uint32_t>(t));
            Bytes back;
            if (Decode(Encode(data), &back) == 1 && back == data)
                ++good;
        });
    for (auto& th : threads)
        th.join();
    EXPECT_EQ(good.load(), 4);
}

struct ContainerTest : ::testing::Test {
    // Declared before path, because members are initialised in this order and path is built from
    // the folder.
    TextTempFolder dir;
    std::string path = dir / "block.z32";
    Bytes data = [] {
        Bytes d(20000);
        for (size_t i = 0; i < d.size(); ++i)
            d[i] = static_cast<unsigned char>("Meridal project field "[i % 22]);
        return d;
    }();
    bool Load(Bytes* back) {
        char* out = nullptr;
        uint32_t n = 0;
        const bool ok = LoadFileREVid32(path.c_str(), &out, &n);
        if (ok && back)
            back->assign(out, out + n);
        if (!ok) {
            EXPECT_EQ(out, nullptr);
        }
        __farfree_Ex1(&out);
        return ok;
    }
    std::string File() { return TextTempFolder::Read(path); }
    // Header words are little-endian, so reading starts at the highest of the four bytes. The cast
    // to unsigned char keeps bytes above 127 from being sign-extended.
    static uint32_t Word(const std::string& file, int at) {
        uint32_t v = 0;
        for (int i = 3; i >= 0; --i)
            v = v << 8 | static_cast<unsigned char>(file[static_cast<size_t>(at + i)]);
        return v;
    }
    static void SetWord(std::string& file, int at, uint32_t v) {
        for (int i = 0; i < 4; ++i)
            file[static_cast<size_t>(at + i)] = static_cast<char>(v >> (8 * i));
    }
};

TEST_F(ContainerTest, EnvelopeAndRoundTrip) {
    ASSERT_TRUE(SaveFileREVid32(path.c_str(), data.data(), static_cast<uint32_t>(data.size())));
    const std::string file = File();
    ASSERT_GT(file.size(), 16u);
    // Sixteen header bytes precede the stream: uncompressed size, stream size, CalcCheckSum32 over
    // the stream, and a zero word.
    EXPECT_EQ(Word(file, 0), data.size());
    EXPECT_EQ(Word(file, 4), file.size() - 16);
    EXPECT_EQ(Word(file, 8),
              CalcCheckSum32(file.data() + 16, static_cast<int32_t>(file.size() - 16)));
    EXPECT_EQ(Word(file, 12), 0u);
    Bytes back;
    ASSERT_TRUE(Load(&back));
    EXPECT_EQ(back, data);
    EXPECT_EQ(dir.Count(), 1u);
}

TEST_F(ContainerTest, DamagedContainersAreRefused) {
    ASSERT_TRUE(SaveFileREVid32(path.c_str(), data.data(), static_cast<uint32_t>(data.size())));
    const std::string good = File();
    struct Case {
        const char* name;
        std::string file;
    };
    std::vector<Case> cases;
    cases.push_back({"one byte more", good + "x"});
    cases.push_back({"one byte less", good.substr(0, good.size() - 1)});
    cases.push_back({"header only", good.substr(0, 16)});
    cases.push_back({"shorter than the header", good.substr(0, 10)});
    cases.push_back({"empty", ""});
    std::string sum = good;
    // Byte 40 lies past the header, in the stream that the sum covers.
    sum[40] = static_cast<char>(sum[40] ^ 1);
    cases.push_back({"sum differs in one byte", sum});
    std::string stated = good;
    SetWord(stated, 4, Word(good, 4) - 1);
    cases.push_back({"stream size off by one", stated});
    // Sum made to match, but the data decode to more than the header says.
    std::string larger = good;
    // The sum starts at byte 16, so it still holds after this change; the header now says 19999
    // for 20000 bytes.
    SetWord(larger, 0, static_cast<uint32_t>(data.size() - 1));
    cases.push_back({"uncompressed size understated", larger});
    meridal::test::LogCapture log;
    for (const Case& c : cases) {
        TextTempFolder::Write(path, c.file);
        EXPECT_FALSE(Load(nullptr)) << c.name;
    }
    EXPECT_NE(log.Text().find(path), std::string::npos); // the log names the file
}

TEST_F(ContainerTest, NothingToSaveOrLoad) {
    EXPECT_FALSE(SaveFileREVid32(path.c_str(), nullptr, 5));
    // Zero bytes are refused here although REVid32Encode accepts empty data, and a refused save
    // must not create the file.
    EXPECT_FALSE(SaveFileREVid32(path.c_str(), data.data(), 0));
    EXPECT_FALSE(SaveFileREVid32(nullptr, data.data(), 5));
    EXPECT_FALSE(TextTempFolder::Exists(path));
    EXPECT_FALSE(Load(nullptr)); // missing file
    EXPECT_FALSE(SaveFileREVid32((dir / "no/such/folder").c_str(), data.data(), 5));
    char* out = nullptr;
    uint32_t n = 0;
    EXPECT_FALSE(LoadFileREVid32(dir.Path().c_str(), &out, &n)); // a folder
    EXPECT_FALSE(LoadFileREVid32(nullptr, &out, &n));
}

} // namespace

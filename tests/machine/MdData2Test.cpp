// The distributor data block: its format, the six texts, the ".dss" files,
// hostile blocks and files, and writing it into the simulated controller.

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>

#include "MdLinkTestUtil.h"
#include "foundation/Checksum.h"
#include "foundation/Compressor.h"
#include "foundation/FarMalloc.h"
#include "foundation/ProgramIdentity.h"
#include "machine/MdData2.h"

namespace meridal::test {
namespace {

namespace fs = std::filesystem;

// All six fields are filled, so a full decode must count 6. The wide texts mix letters beyond
// ASCII with CR LF pairs, so a lost high byte or a changed line end shows up when the fields are
// compared.
DISTRIBUTOR_FIELDS SampleFields() {
    DISTRIBUTOR_FIELDS f;
    f.url = "example.org/shop";
    f.contact = u"Ann \u00c9tienne\r\n+49 30 1234";
    f.addr = u"Stra\u00dfe 1\r\n10115 Berlin";
    f.fileName = "dealer.dss";
    f.eulaName = u"Meridal Pro \u65e5\u672c";
    f.eulaMisc = u"Extra terms.";
    return f;
}

// EXPECT and not ASSERT, because a fatal assertion needs a function returning void. If the build
// fails, the test goes on with whatever is in b.
std::vector<uint8_t> Block(const DISTRIBUTOR_FIELDS& f) {
    std::vector<uint8_t> b;
    uint32_t listSize = 0;
    EXPECT_TRUE(BuildCompressedInfo(f, b, &listSize));
    return b;
}

// A block around a field list given byte by byte.
std::vector<uint8_t> BlockOfList(const std::vector<uint8_t>& list) {
    // The encoder allocates out. The bytes are copied into b before __frfree_Ex1 releases them
    // through the pointer's address.
    char* out = nullptr;
    uint32_t n = 0;
    EXPECT_TRUE(REVid32Encode(list.data(), static_cast<uint32_t>(list.size()), &out, &n));
    // Eight header bytes, low byte first: 2 is the format, then 1, the size of the plain list, the
    // size n of the compressed stream and its checksum. The list {1, 'a', 0} gives the size bytes
    // 3, 0.
    std::vector<uint8_t> b = {2, 1, static_cast<uint8_t>(list.size()),
                              static_cast<uint8_t>(list.size() >> 8), static_cast<uint8_t>(n),
                              static_cast<uint8_t>(n >> 8), 0, 0};
    // Summed over the compressed stream only, not over the header. A test can therefore change a
    // size or the format and leave the sum matching.
    const uint16_t sum = CalcCheckSum16bit(out, static_cast<uint16_t>(n));
    b[6] = static_cast<uint8_t>(sum);
    b[7] = static_cast<uint8_t>(sum >> 8);
    b.insert(b.end(), out, out + n);
    __farfree_Ex1(&out);
    return b;
}

TEST(MdData2Block, FieldsRoundTripInWriterOrder) {
    const DISTRIBUTOR_FIELDS f = SampleFields();
    const std::vector<uint8_t> b = Block(f);
    DISTRIBUTOR_FIELDS back;
    // The decoder returns how many fields it found, so 6 stands for a complete block and 0 for a
    // refused one.
    EXPECT_EQ(DecodeDistributorFields(b.data(), static_cast<uint32_t>(b.size()), back), 6);
    EXPECT_EQ(back.url, f.url);
    EXPECT_EQ(back.contact, f.contact);
    EXPECT_EQ(back.addr, f.addr);
    EXPECT_EQ(back.fileName, f.fileName);
    EXPECT_EQ(back.eulaName, f.eulaName);
    EXPECT_EQ(back.eulaMisc, f.eulaMisc);
    std::vector<uint8_t> list;
    ASSERT_TRUE(ExpandConfigInfo(b.data(), static_cast<uint32_t>(b.size()), list));
    // Tags in the order 3, 2, 6, 1, 4, 5; the wide values start right after
    // their tag byte, at odd offsets.
    std::vector<std::pair<uint8_t, size_t>> tags;
    // Tags 1 and 4 carry bytes ended by one zero, the others 16-bit units ended by a zero pair.
    // Wide values are stepped two bytes at a time: in 'A', 0, 0, 0 the first pair isn't zero, the
    // second one ends the value, and i moves behind it. The inner loops have no bound of their own
    // and rely on each value being terminated.
    for (size_t i = 0; i < list.size();) {
        tags.push_back({list[i], i});
        const bool wide = list[i] != 1 && list[i] != 4;
        size_t j = i + 1;
        if (wide)
            while (list[j] || list[j + 1])
                j += 2;
        else
            while (list[j])
                ++j;
        i = j + (wide ? 2 : 1);
    }
    ASSERT_EQ(tags.size(), 6u);
    const uint8_t order[] = {3, 2, 6, 1, 4, 5};
    for (int i = 0; i < 6; ++i)
        EXPECT_EQ(tags[static_cast<size_t>(i)].first, order[i]);
    // The first tag lies at offset 0, so its 16-bit text begins at byte 1. The decoder can't
    // assume that such text is aligned.
    EXPECT_EQ(tags[0].second + 1, 1u) << "the address value starts at an odd offset";
    DISTRIBUTOR_FIELDS odd;
    ASSERT_EQ(DecodeDistributorFields(b.data(), static_cast<uint32_t>(b.size()), odd), 6);
    EXPECT_EQ(odd.addr, f.addr);
    // U+0410 keeps only its low byte 0x10. The expected text is joined from two literals because
    // "\x10b" would be read as a single hex escape that swallows the b.
    EXPECT_EQ(LowBytesOf(u"\u0410b"), std::string("\x10") + "b");
}

TEST(MdData2Block, MalformedListsAndHeadersGiveNoField) {
    std::vector<uint8_t> v;
    // Shared by all the cases. Only the return value is compared, not what a refused block leaves
    // in v.
    struct Case {
        const char* name;
        std::vector<uint8_t> block;
        uint8_t tag;
        bool found;
    };
    auto badSum = BlockOfList({1, 'a', 0});
    // Flipping one bit always makes the stored sum differ from the real one, whatever the stream
    // holds.
    badSum[6] ^= 1;
    auto badFormat = BlockOfList({1, 'a', 0});
    badFormat[0] = 3;
    auto badListSize = BlockOfList({1, 'a', 0});
    // The list has 3 bytes and the header now says 2. The stream and its checksum still agree, so
    // only a comparison with the expanded size can tell.
    badListSize[2] = 2;
    auto cut = BlockOfList({1, 'a', 0});
    // The header still counts the byte removed here, so header and length no longer add up.
    cut.pop_back();
    // A search has to walk over the fields before the wanted one, so a zero or unknown tag in
    // front hides a sound tag 1. In 2, 'b', 0, 'c' the last byte has no partner and no zero pair
    // follows, so the wide value has no end.
    const Case cases[] = {
        {"sound", BlockOfList({1, 'a', 0}), 1, true},
        {"first tag 0", BlockOfList({0, 1, 'a', 0}), 1, false},
        {"unknown tag before", BlockOfList({7, 'x', 0, 1, 'a', 0}), 1, false},
        {"odd wide value", BlockOfList({4, 'f', 0, 2, 'b', 0, 0, 0}), 2, true},
        {"unterminated wide", BlockOfList({2, 'b', 0, 'c'}), 2, false},
        {"unterminated", BlockOfList({1, 'a'}), 1, false},
        {"checksum", badSum, 1, false},
        {"format", badFormat, 1, false},
        {"list size", badListSize, 1, false},
        {"size against header", cut, 1, false},
        {"eight bytes", std::vector<uint8_t>(8, 0), 1, false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(GetCompressedInfoFieldType(c.tag, c.block.data(),
                                             static_cast<uint32_t>(c.block.size()), v),
                  c.found)
            << c.name;
}

TEST(MdData2Block, AHeaderClaimingMoreThanTheBufferIsRefused) {
    // The whole 960 bytes are passed, though the block is much shorter. This decoder must take the
    // block's end from the header's stream size and check it against the buffer before reading.
    uint8_t buffer[960] = {};
    const auto b = BlockOfList({1, 'a', 0});
    std::memcpy(buffer, b.data(), b.size());
    EXPECT_EQ(DecodeConfigInfo_Ex1(buffer, 960), 1);
    buffer[4] = 0xFF;
    buffer[5] = 0xFF; // c = 65535
    EXPECT_EQ(DecodeConfigInfo_Ex1(buffer, 960), 0);
    // The smallest stream size that no longer fits: 952 + 8 would be exactly 960.
    buffer[4] = 953 & 0xFF;
    buffer[5] = 953 >> 8;
    EXPECT_EQ(DecodeConfigInfo_Ex1(buffer, 960), 0) << "c + 8 = 961";
}

TEST(MdData2Block, LongTextsAreCutToTheirFields) {
    // The address is left unset, yet six fields are expected below, so an empty text still counts
    // as a field.
    DISTRIBUTOR_FIELDS f;
    f.url.assign(300, 'u');
    f.contact.assign(500, u'c');
    f.eulaMisc.assign(3000, u'm');
    f.eulaName.assign(200, u'n');
    f.fileName.assign(200, 'f');
    const auto b = Block(f);
    EXPECT_EQ(DecodeConfigInfo_Ex2(b.data(), static_cast<uint32_t>(b.size())), 6);
    // Each limit is one less than a round buffer size (80, 200, 2048), which leaves room for the
    // terminator. Text that is too long is shortened, and the field isn't dropped.
    EXPECT_EQ(strlen(szConfigInfo_URL), 79u);
    EXPECT_EQ(std::u16string(wzConfigInfo_CONTACT).size(), 199u);
    EXPECT_EQ(std::u16string(wzConfigInfo_EULA_MISC).size(), 2047u);
    EXPECT_EQ(std::u16string(wzConfigInfo_EULA_NAME).size(), 79u);
    EXPECT_EQ(strlen(szConfigInfo_FILE_NAME), 79u);
    // The decoded texts are globals shared by all tests in the process, and later tests expect
    // them to be empty.
    ClearMemoryEULA();
}

TEST(MdData2Block, RandomAndMutatedBlocksNeverReadOutside) {
    // A fixed seed gives the same blocks in every run, so a failure can be repeated.
    std::mt19937 rng(1234);
    uint8_t buffer[960];
    // No result is checked here, since random bytes may be accepted or refused. What counts is
    // that the call returns without reading past the buffer.
    for (int n = 0; n < 2000; ++n) {
        for (auto& x : buffer)
            x = static_cast<uint8_t>(rng());
        DecodeConfigInfo_Ex1(buffer, 960);
    }
    const auto sound = Block(SampleFields());
    for (int n = 0; n < 10000; ++n) {
        std::vector<uint8_t> b = sound;
        const int edits = 1 + static_cast<int>(rng() % 4);
        for (int e = 0; e < edits; ++e) {
            switch (rng() % 3) {
            case 0:
                // Needs a block that isn't empty, because the remainder by a size of zero is
                // undefined. The resize below can produce size 0, so the edit loop stops once that
                // happens.
                b[rng() % b.size()] = static_cast<uint8_t>(rng());
                break;
            case 1:
                b.resize(rng() % (b.size() + 1));
                break;
            default:
                b.insert(b.begin() + static_cast<long>(rng() % (b.size() + 1)), static_cast<uint8_t>(rng()));
            }
            if (b.empty())
                break;
        }
        DISTRIBUTOR_FIELDS f;
        DecodeDistributorFields(b.data(), static_cast<uint32_t>(b.size()), f);
        // The limits hold for refused blocks too, where f keeps its initial empty texts.
        EXPECT_LE(f.url.size(), 79u);
        EXPECT_LE(f.eulaMisc.size(), 2047u);
        DecodeConfigInfo_Ex2(b.data(), static_cast<uint32_t>(b.size()));
        ASSERT_LT(strlen(szConfigInfo_URL), 80u);
        ASSERT_LT(std::u16string(wzConfigInfo_EULA_MISC).size(), 2048u);
    }
    // Every cut of a sound block is refused.
    for (size_t n = 0; n < sound.size(); ++n)
        EXPECT_EQ(DecodeConfigInfo_Ex2(sound.data(), static_cast<uint32_t>(n)), 0) << n;
    ClearMemoryEULA();
}

// ---- files ---------------------------------------------------------------------------------------

class MdData2Files : public ::testing::Test {
protected:
    // The process id in the name keeps test processes running side by side apart, and remove_all
    // drops what an earlier run with the same id left. The texts and the flash copy are globals,
    // so they are emptied as well.
    void SetUp() override {
        folder = fs::path(::testing::TempDir()) / ("md-dss-" + std::to_string(::getpid()));
        fs::remove_all(folder);
        fs::create_directories(folder);
        SetDistributorFilesFolder(folder.string());
        ClearMemoryEULA();
        Reset_MdCNCQOLV_FlashData2();
    }
    void TearDown() override {
        SetDistributorFilesFolder("");
        ClearMemoryEULA();
        Reset_MdCNCQOLV_FlashData2();
        fs::remove_all(folder);
    }
    // The temporary stream is destroyed at the end of the statement, which flushes and closes the
    // file. The callers read it right afterwards.
    void Write(const fs::path& p, const std::vector<uint8_t>& bytes) {
        std::ofstream(p, std::ios::binary)
            .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    }
    fs::path folder;
};

TEST_F(MdData2Files, TheSavedBlockIsLoadedAtTheNextStart) {
    EXPECT_EQ(GetDefaultData2FileName(), (folder / "Meridal.dss").string());
    EXPECT_EQ(GetDefaultEULAFileName(), (folder / "Meridal_EULA.TXT").string());
    EXPECT_FALSE(LoadDefaultData2()) << "no file yet";
    const auto b = Block(SampleFields());
    // Copying the bytes doesn't mark them complete. Until the mask equals kMdData2Complete,
    // neither saving nor decoding accepts the copy.
    Copy2FlashData2(b.data(), static_cast<uint32_t>(b.size()));
    EXPECT_FALSE(SaveDefaultData2()) << "the mask is not complete";
    EXPECT_EQ(DecodeConfigInfo(), 0);
    MdCNCQOLV_FlashData2_Mask.store(kMdData2Complete);
    ASSERT_TRUE(SaveDefaultData2());
    EXPECT_EQ(fs::file_size(folder / "Meridal.dss"), b.size());
    // Flash copy and texts are both emptied, so the values checked below can only come from the
    // saved file.
    Reset_MdCNCQOLV_FlashData2();
    ClearMemoryEULA();
    ASSERT_TRUE(LoadDefaultData2());
    EXPECT_STREQ(szConfigInfo_URL, "example.org/shop");
    EXPECT_EQ(std::u16string(wzConfigInfo_EULA_NAME), SampleFields().eulaName);
    Write(folder / "Meridal_EULA.TXT", {'x'});
    EXPECT_TRUE(ClearComputerEULA());
    EXPECT_FALSE(fs::exists(folder / "Meridal.dss"));
    EXPECT_FALSE(fs::exists(folder / "Meridal_EULA.TXT"));
    EXPECT_EQ(szConfigInfo_URL[0], 0);
}

TEST_F(MdData2Files, FileSizesOutsideNineTo959AreRefused) {
    struct Case {
        size_t size;
        bool read;
    } cases[] = {{0, false}, {8, false}, {9, true}, {959, true}, {960, false}, {70000, false}};
    for (const Case& c : cases) {
        const fs::path p = folder / "x.dss";
        // Bytes of 0x41 form no sound block, as the format byte isn't 2. Sizes 9 and 959 still
        // pass, so ReadDssFile judges the size and leaves the content to the decoder.
        Write(p, std::vector<uint8_t>(c.size, 0x41));
        std::vector<uint8_t> bytes;
        std::string reason;
        EXPECT_EQ(ReadDssFile(p.string(), bytes, &reason), c.read) << c.size;
        if (!c.read) {
            EXPECT_FALSE(reason.empty());
        }
    }
    // A truncated file is refused as a whole, nothing is decoded from it.
    auto b = Block(SampleFields());
    b.resize(b.size() - 3);
    Write(folder / "Meridal.dss", b);
    EXPECT_FALSE(LoadDefaultData2());
    EXPECT_EQ(szConfigInfo_URL[0], 0);
}

TEST(MdData2Names, ExportNamesKeepTheLastComponentOnly) {
    // Both slash kinds separate components, so "../../etc/passwd" leaves "passwd". A last
    // component that is empty or ".." gives no name, and control characters are dropped.
    struct {
        const char* field;
        const char* name;
    } cases[] = {
        {"dealer.dss", "dealer.dss"},      {"../../etc/passwd", "passwd"},
        {"a\\b\\c.dss", "c.dss"},          {"..", ""},
        {"dir/..", ""},                    {"x/", ""},
        {"bad\x01name", "badname"},        {"", ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(SafeExportName(c.field), c.name) << c.field;
    // A lone LF becomes CR LF while an existing CR LF isn't doubled. The 6 characters become 7,
    // which with the terminator fill the 8 places exactly.
    char16_t out[8];
    EXPECT_EQ(CopyMultilineUnicodeTextW(out, u"a\r\nb\nc", 8), 7);
    EXPECT_EQ(std::u16string(out), u"a\r\nb\r\nc");
}

// ---- over the link -------------------------------------------------------------------------------

class MdData2Link : public MdLinkFixture {
protected:
    void SetUp() override {
        MdLinkFixture::SetUp();
        folder = fs::path(::testing::TempDir()) / ("md-dss-link-" + std::to_string(::getpid()));
        fs::remove_all(folder);
        fs::create_directories(folder);
        SetDistributorFilesFolder(folder.string());
        ClearMemoryEULA();
    }
    // The base fixture is taken down first, while the folder and its setting are still in place.
    void TearDown() override {
        MdLinkFixture::TearDown();
        SetDistributorFilesFolder("");
        ClearMemoryEULA();
        fs::remove_all(folder);
    }
    fs::path folder;
};

TEST_F(MdData2Link, AWrittenBlockIsReadBackAndReplacesTheLocalCopy) {
    ASSERT_TRUE(InstallMdQOLV());
    // The parameters become valid some time after the install returns, so the test waits for them
    // before writing.
    ASSERT_TRUE(WaitUntil([] { return IsValid_MdCNCQOLV_Flash_Params(); }));
    const auto b = Block(SampleFields());
    ASSERT_TRUE(WriteDistributorBlock(b));
    const auto flash = MdSimData2();
    EXPECT_TRUE(std::equal(b.begin(), b.end(), flash.begin()));
    // The byte behind the block is zero, so nothing but the block itself was written there.
    EXPECT_EQ(flash[b.size()], 0);
    EXPECT_GE(MdSimRestarts(), 1);
    EXPECT_STREQ(szConfigInfo_URL, "example.org/shop");
    EXPECT_EQ(fs::file_size(folder / "Meridal.dss"), b.size());
    EXPECT_TRUE(IsValid_MdCNCQOLV_Flash_Params());

    // Clearing empties the controller's block; its restart is awaited.
    ASSERT_TRUE(MdCNCQOLV_Clear_FlashData2(kData2Flags));
    ASSERT_TRUE(WaitRestartMdCNCQOLV());
    EXPECT_EQ(MdSimData2()[0], 0);
    // The local copy is read again after the restart. Otherwise the decode below would judge the
    // data from before the clearing.
    ASSERT_TRUE(ReadMdQOLVData2());
    EXPECT_EQ(DecodeConfigInfo(), 0);
}

TEST_F(MdData2Link, AFailedWriteKeepsTheLocalData) {
    ASSERT_TRUE(InstallMdQOLV());
    ASSERT_TRUE(WaitUntil([] { return IsValid_MdCNCQOLV_Flash_Params(); }));
    const auto old = Block(SampleFields());
    std::ofstream(folder / "Meridal.dss", std::ios::binary)
        .write(reinterpret_cast<const char*>(old.data()), static_cast<std::streamsize>(old.size()));
    std::ofstream(folder / "Meridal_EULA.TXT") << "agreement";
    ASSERT_EQ(DecodeConfigInfo_Ex2(old.data(), static_cast<uint32_t>(old.size())), 6);

    DISTRIBUTOR_FIELDS other = SampleFields();
    // Only the web address differs from the stored block, so the text checked below shows which of
    // the two is in memory.
    other.url = "other.example";
    MdSimFailWrite(2, -5, 10); // the second chunk fails
    EXPECT_FALSE(WriteDistributorBlock(Block(other)));
    EXPECT_STREQ(szConfigInfo_URL, "example.org/shop");
    EXPECT_EQ(fs::file_size(folder / "Meridal.dss"), old.size());
    EXPECT_TRUE(fs::exists(folder / "Meridal_EULA.TXT"));
    EXPECT_EQ(MdSimData2()[0], 0) << "an incomplete write is never committed";
}

} // namespace
} // namespace meridal::test

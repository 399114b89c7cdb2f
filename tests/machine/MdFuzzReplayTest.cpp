// The distributor settings file and the S-record reader as the fuzzing
// harnesses drive them: the kept fixtures are accepted, and every input the
// fuzzer kept is read without a crash.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>

#include "foundation/ProgramIdentity.h"
#include "fuzz/FuzzTargets.h"
#include "machine/MdData2.h"
#include "machine/MdFirmware.h"

namespace {

namespace fs = std::filesystem;

std::vector<uint8_t> Bytes(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

TEST(MdFuzzReplay, FixturesAreAccepted) {
    // Written with Python's zlib, not by this program's writer.
    const auto dss = Bytes(fs::path(TEST_DATA_DIR) / "dealer.dss");
    ASSERT_FALSE(dss.empty());
    EXPECT_FALSE(meridal::fuzz::ReadDistributorSettings(dss.data(), dss.size()).refused);
    DISTRIBUTOR_FIELDS f;
    EXPECT_EQ(DecodeDistributorFields(dss.data(), static_cast<uint32_t>(dss.size()), f), 6);
    EXPECT_EQ(f.url, "example.org/dealer");
    EXPECT_EQ(f.addr, u"Musterstr. 1\r\n10115 Berlin");
    EXPECT_EQ(f.eulaName, u"Meridal Pro");
    const auto srec = Bytes(fs::path(TEST_DATA_DIR) / "firmware-small.srec");
    EXPECT_FALSE(meridal::fuzz::ReadFirmwareSRecords(srec.data(), srec.size()).refused);
}

// The harnesses' checksummed forms pass the checksums, so that a mutation
// reaches the decoders behind them.
TEST(MdFuzzReplay, BuiltBlocksAndRecordsPassTheirChecksums) {
    auto dss = Bytes(fs::path(TEST_DATA_DIR) / "dealer.dss");
    ASSERT_GT(dss.size(), 20u);
    dss[dss.size() - 3] ^= 0x5A; // a mutated stream byte: the checksum no longer matches
    std::vector<uint8_t> list;
    std::string reason;
    EXPECT_FALSE(ExpandConfigInfo(dss.data(), static_cast<uint32_t>(dss.size()), list, &reason));
    EXPECT_EQ(reason, "checksum error");
    const auto headed = meridal::fuzz::DssBlockWithHeader(dss.data(), dss.size());
    ASSERT_EQ(headed.size(), dss.size());
    reason.clear();
    ExpandConfigInfo(headed.data(), static_cast<uint32_t>(headed.size()), list, &reason);
    EXPECT_NE(reason, "checksum error");
    EXPECT_NE(reason, "size does not match its header");

    // Fields as the fuzzer may write them: a web address and a wide contact.
    const std::string fields("\x01"
                             "example.org\0"
                             "\x02"
                             "A\0B\0\0\0",
                             20);
    const auto built = meridal::fuzz::DssBlockFromList(
        reinterpret_cast<const uint8_t*>(fields.data()), fields.size());
    DISTRIBUTOR_FIELDS f;
    ASSERT_EQ(DecodeDistributorFields(built.data(), static_cast<uint32_t>(built.size()), f), 2);
    EXPECT_EQ(f.url, "example.org");
    EXPECT_EQ(f.contact, u"AB");
    EXPECT_TRUE(meridal::fuzz::DssBlockWithHeader(dss.data(), 7).empty());

    // A record whose count and checksum a mutation broke is summed again;
    // lines that are no record stay as they are.
    const std::string text = "S00600004844521B\nS1070000AABBCCDD00\nnot a record\nS9030000FC\n";
    const std::string summed = meridal::fuzz::SRecordsWithSums(text);
    EXPECT_EQ(summed, "S00600004844521B\nS1070000AABBCCDDEA\nnot a record\nS9030000FC\n");
    std::vector<uint8_t> image;
    EXPECT_FALSE(LoadMdCNCQOLVFirmwareSrecText(text, image, &reason));
    EXPECT_TRUE(LoadMdCNCQOLVFirmwareSrecText("S00600004844521B\nS1070000AABBCCDDEA\nS9030000FC\n",
                                              image, &reason))
        << reason;
    ASSERT_GE(image.size(), 4u);
    EXPECT_EQ(image[3], 0xDD);
}

TEST(MdFuzzReplay, KeptInputsReadWithoutACrash) {
    struct {
        const char* folder;
        meridal::fuzz::Outcome (*read)(const uint8_t*, size_t);
    } targets[] = {{"dss", &meridal::fuzz::ReadDistributorSettings},
                   {"srec", &meridal::fuzz::ReadFirmwareSRecords}};
    for (const auto& t : targets) {
        const fs::path folder = fs::path(TEST_DATA_DIR) / "fuzz-regressions" / t.folder;
        if (!fs::is_directory(folder))
            continue;
        for (const auto& e : fs::directory_iterator(folder)) {
            const auto bytes = Bytes(e.path());
            t.read(bytes.data(), bytes.size());
        }
    }
    EXPECT_EQ(szConfigInfo_URL[0], 0);
}

} // namespace

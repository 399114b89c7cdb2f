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

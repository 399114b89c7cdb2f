// The controller's firmware: the flash records made from an image, the walk
// that sends them (checked by the simulated controller, which recomputes the
// running checksum and offset), the update on the link thread with its
// messages, and the S-record reader.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <random>

#include "MdLinkTestUtil.h"

namespace meridal::test {
namespace {

// Low byte first. Both bytes are promoted to int before the shift, so the high one isn't lost. The
// caller must keep at + 1 inside the record.
uint16_t U16(const FLASH_RECORD& r, int at) {
    return static_cast<uint16_t>(r[static_cast<size_t>(at)] |
                                 (r[static_cast<size_t>(at) + 1] << 8));
}

struct Counts {
    int start = 0, erase = 0, program = 0, end = 0;
};
Counts CountRecords(const FlashArray& a) {
    Counts c;
    for (const auto& r : a) {
        // Byte 0 is the record's type: 1 start, 2 program, 3 erase, 5 end. Each comparison adds 1
        // or 0.
        c.start += r[0] == 1;
        c.erase += r[0] == 3;
        c.program += r[0] == 2;
        c.end += r[0] == 5;
    }
    return c;
}

TEST(MdFlashArray, ErasedWordsAreSkippedAndRunsStayInTheirWindow) {
    struct Case {
        const char* name;
        std::vector<uint8_t> image;
        std::vector<std::pair<uint16_t, uint8_t>> runs; // address, length
        bool built;
    };
    // Bytes 8 to 19 are three whole words, so one run at address 8 with length 12 is expected.
    std::vector<uint8_t> three(64, 0xFF);
    for (int i = 8; i < 20; ++i)
        three[static_cast<size_t>(i)] = 0;
    std::vector<uint8_t> zeros(40, 0x00); // zero is programmed, only 0xFFFFFFFF is skipped
    // Bytes 28 to 35 lie across address 32. Windows on a fixed 32-byte grid would give two runs of
    // 4; counted from 28, all 8 bytes fit in one.
    std::vector<uint8_t> split(64, 0xFF);
    for (int i = 28; i < 36; ++i)
        split[static_cast<size_t>(i)] = 0x12; // the window is measured from where the run starts
    const Case cases[] = {
        {"all erased", std::vector<uint8_t>(4096, 0xFF), {}, false},
        {"three words", three, {{8, 12}}, true},
        {"zeros", zeros, {{0, 32}, {32, 8}}, true},
        {"window from the run's start", split, {{28, 8}}, true},
    };
    for (const Case& c : cases) {
        FlashArray a;
        uint32_t bytes = 0, programs = 0, erases = 0;
        // False means that there is nothing to program, but the array is filled even then. That is
        // why the start, erase and end records are checked for the erased image too.
        EXPECT_EQ(BuildMdCNCQOLVFirmwareFlashArray(c.image.data(),
                                                   static_cast<uint32_t>(c.image.size()), a, &bytes,
                                                   &programs, &erases),
                  c.built)
            << c.name;
        const Counts n = CountRecords(a);
        EXPECT_EQ(a.front()[0], 1) << c.name;
        EXPECT_EQ(a.back()[0], 5) << c.name;
        // One erase for each started sector of 1024 bytes: 64 bytes need 1, 4096 bytes need 4.
        EXPECT_EQ(n.erase, static_cast<int>((c.image.size() + 1023) / 1024)) << c.name;
        std::vector<std::pair<uint16_t, uint8_t>> runs;
        for (const auto& r : a)
            if (r[0] == 2)
                runs.push_back({U16(r, 2), r[1]});
        EXPECT_EQ(runs, c.runs) << c.name;
        EXPECT_EQ(programs, c.runs.size()) << c.name;
    }
}

TEST(MdFlashArray, RunsNeverExceed32BytesNorCrossTheFirst64K) {
    // 64 bytes longer than a 16-bit address can reach. They are neither programmed nor erased, and
    // the call still succeeds.
    std::vector<uint8_t> image(0x10040, 0x5A);
    for (int i = 0; i < 8; ++i)
        image[static_cast<size_t>(i)] = 0xFF; // shifts every run off the 32-byte grid
    FlashArray a;
    uint32_t bytes = 0, programs = 0, erases = 0;
    ASSERT_TRUE(BuildMdCNCQOLVFirmwareFlashArray(image.data(), static_cast<uint32_t>(image.size()),
                                                 a, &bytes, &programs, &erases));
    uint32_t last = 0, lastLength = 0, sum = 0;
    for (const auto& r : a) {
        if (r[0] != 2)
            continue;
        // Address and length are checked for each run: whole 4-byte words, at most 32 bytes, and
        // an end no higher than 0x10000.
        ASSERT_LE(r[1], 32);
        ASSERT_EQ(r[1] % 4, 0);
        ASSERT_LE(U16(r, 2) + r[1], 0x10000);
        last = U16(r, 2);
        lastLength = r[1];
        sum += r[1];
    }
    // Runs start at 8, 40, 72 and so on, so after 2047 full ones the next starts at 65512, which
    // is 0xFFE8. Only 24 bytes are left up to 65536. The sum is 2047 * 32 + 24 = 65528.
    EXPECT_EQ(last, 0xFFE8u);
    EXPECT_EQ(lastLength, 24u) << "the run before the 64 KB line is cut there";
    EXPECT_EQ(sum, bytes);
    EXPECT_EQ(bytes, 0x10000u - 8);
    EXPECT_EQ(erases, 64u) << "sectors past 64 KB can't be addressed";
}

// An image with its version words where the controller keeps them.
std::vector<uint8_t> Image(uint16_t version, size_t size = 0xD000) {
    std::vector<uint8_t> image(size, 0xFF);
    // The fixed seed makes two calls with the same arguments return equal images. The update test
    // relies on this when it builds the image again to compare it with the simulated flash.
    std::mt19937 rng(3);
    for (size_t i = 0; i < 0x900; ++i)
        image[i] = static_cast<uint8_t>(rng());
    for (size_t i = 0x3000; i < 0x3010; ++i)
        image[i] = 0;
    // The version is stored at two places, low byte first: 0x0B84 becomes 84 0B at 0xB400 and at
    // 0xC400. The size must therefore be at least 0xC402.
    for (size_t at : {size_t{0xB400}, size_t{0xC400}}) {
        image[at] = static_cast<uint8_t>(version);
        image[at + 1] = static_cast<uint8_t>(version >> 8);
    }
    return image;
}

class MdUpdate : public MdLinkFixture {
protected:
    // The reader looks at the member resource on each call, so a test can swap in damaged bytes
    // without installing a new reader. Names other than the firmware's are answered with false.
    void UseImage(const std::vector<uint8_t>& image) {
        resource = MakeMdFirmwareResource(image);
        SetMdResourceReader([this](const char* name, std::vector<uint8_t>& bytes) {
            if (std::string(name) != "MdCNCQOLV_BIN")
                return false;
            bytes = resource;
            return true;
        });
    }
    std::vector<uint8_t> resource;
};

TEST_F(MdUpdate, TheImageDecodesAndItsVersionIsChecked) {
    uint16_t v1 = 0, v2 = 0;
    UseImage(Image(0x0B84));
    EXPECT_TRUE(InstallMdCNCQOLVFirmware(true, &v1, &v2));
    EXPECT_EQ(v1, 0x0B84);
    // The same older image is refused when the first argument is true and accepted when it is
    // false, so that argument switches the version check.
    UseImage(Image(0x0B80));
    EXPECT_FALSE(InstallMdCNCQOLVFirmware(true, &v1, &v2));
    EXPECT_TRUE(InstallMdCNCQOLVFirmware(false, &v1, &v2));
    std::vector<uint8_t> damaged = MakeMdFirmwareResource(Image(0x0B84));
    damaged[40] ^= 0x01;
    resource = damaged;
    EXPECT_FALSE(InstallMdCNCQOLVFirmware(true, &v1, &v2)) << "checksum";
    resource.resize(10);
    EXPECT_FALSE(InstallMdCNCQOLVFirmware(true, &v1, &v2)) << "truncated";
    auto erased = std::vector<uint8_t>(0xD000, 0xFF);
    erased[0xB400] = erased[0xC400] = 0x84;
    erased[0xB401] = erased[0xC401] = 0x0B;
    UseImage(erased);
    EXPECT_TRUE(InstallMdCNCQOLVFirmware(true, &v1, &v2))
        << "only the version words: they are programmed";
    std::vector<uint8_t> nothing(0xD000, 0xFF);
    UseImage(nothing);
    // The version check is off here, so the refusal comes from the image having no word to
    // program.
    EXPECT_FALSE(InstallMdCNCQOLVFirmware(false, &v1, &v2)) << "nothing to program";
}

TEST_F(MdUpdate, OldFirmwareIsUpdatedWithProgressAndTheLinkGoesOn) {
    UseImage(Image(0x0B84));
    MdSimSetVersion(0x0B80);
    InstallMdQOLV(); // the update may have closed the device before this returns
    // Message 3350 ends the update and carries 1 for success. The messages checked below are
    // posted before it, so no further waiting is needed.
    ASSERT_TRUE(WaitUntil([&] { return !Posted(3350).empty(); }));
    EXPECT_EQ(Posted(3350).front().wParam, 1u);
    ASSERT_EQ(Posted(3348).size(), 1u);
    EXPECT_EQ(Posted(3348).front().lParam, 0x0B80);
    const auto progress = Posted(3349);
    ASSERT_GE(progress.size(), 3u);
    EXPECT_EQ(progress.front().wParam, 0u);
    EXPECT_EQ(progress[progress.size() - 2].wParam, 100u);
    EXPECT_EQ(progress.back().wParam, 101u);
    // Strictly rising, so no step is reported twice. After 100 a final 101 follows, which only a
    // completed walk posts.
    for (size_t i = 1; i < progress.size(); ++i)
        EXPECT_GT(progress[i].wParam, progress[i - 1].wParam);
    for (const auto& p : progress)
        EXPECT_EQ(p.lParam, 0);

    const MdSimFirmwareRun run = MdSimFirmware();
    EXPECT_TRUE(run.endSeen);
    EXPECT_TRUE(run.endMatches) << "the controller recomputes the checksum, offset and count";
    // Each erase adds 8 to the offset and each run its length plus 8, so a full 32-byte run adds
    // 40; the fixed part is 20. The sum is compared modulo 65536, as the offset has 16 bits.
    uint32_t expected = 20 + 8 * run.erases;
    for (uint32_t len : run.runLengths)
        expected += len + 8;
    EXPECT_EQ(run.endOffset, expected & 0xFFFF);
    const auto image = Image(0x0B84);
    EXPECT_TRUE(std::equal(image.begin(), image.end(), run.flash.begin()));
    EXPECT_EQ(MdSimVersion(), 0x0B84);
    // Valid parameters after the update show that the link took up its normal work again. No 3131
    // message may have come, and the progress flag must be down.
    ASSERT_TRUE(WaitUntil([] { return IsValid_MdCNCQOLV_Flash_Params(); }));
    EXPECT_TRUE(Posted(3131).empty());
    EXPECT_FALSE(MdCNCQOLV_update_firmware_InProgress.load());
}

TEST_F(MdUpdate, AFailedWriteStopsTheWalkWithoutAnEndRecord) {
    UseImage(Image(0x0B84));
    MdSimSetVersion(0x0B80);
    // Write 1 is the poll, write 2 the start record and writes 3 to 11 are nine erases. The
    // twelfth fails, hence the count of 9 erases below.
    MdSimFailWrite(12, -5); // the first poll, the start record, then erases
    InstallMdQOLV();
    ASSERT_TRUE(WaitUntil([&] { return !Posted(3350).empty(); }));
    // The link is ended before the results are examined. The controller still has the old version,
    // so a running link could begin another update and add messages and runs.
    UnInstallMdQOLV();
    EXPECT_EQ(Posted(3350).front().wParam, 0u) << "a failed walk is never shown as a success";
    // Only the messages before the first 3350 belong to the failed walk. Those of a second try
    // must not be mixed in.
    std::vector<PostedMessage> progress;
    for (const auto& m : Posted()) {
        if (m.message == 3350)
            break;
        if (m.message == 3349)
            progress.push_back(m);
    }
    ASSERT_FALSE(progress.empty());
    // The last progress message carries the error in lParam, which stays 0 throughout a good
    // update.
    EXPECT_NE(progress.back().lParam, 0);
    for (const auto& p : progress)
        EXPECT_NE(p.wParam, 101u);
    const auto runs = MdSimFirmwareRuns();
    ASSERT_FALSE(runs.empty());
    EXPECT_FALSE(runs.front().endSeen);
    EXPECT_EQ(runs.front().erases, 9u);
    // The link came back, so the next answer with the old version tries again.
    if (runs.size() > 1) {
        EXPECT_EQ(runs[1].starts, 1);
    }
}

TEST_F(MdUpdate, AControllerThatDoesNotComeBackEndsWithError2) {
    UseImage(Image(0x0B84));
    MdSimConfig cfg;
    cfg.versionWord = 0x0B80;
    // After its restart the simulated device stays away for 60 seconds, so that the wait for its
    // return runs out.
    cfg.restartAbsenceMs = 60000;
    InstallMdLinkSim(cfg);
    InstallMdQOLV();
    ASSERT_TRUE(WaitUntil([&] { return !Posted(3131).empty(); }));
    EXPECT_EQ(Posted(3131).front().wParam, 0x80004u);
    EXPECT_EQ(Posted(3131).front().lParam, 2);
    // The failed result must already be there when the 3131 message is seen, since nothing waits
    // for it here. Just one result may be posted, and it must not be a success.
    ASSERT_EQ(Posted(3350).size(), 1u);
    EXPECT_EQ(Posted(3350).front().wParam, 0u);
}

TEST_F(MdUpdate, TwoRecordsProgressZeroHundredThenDone) {
    // The shortest walk there is: a start and an end record with nothing between them. The first
    // reports 0, the last 100, and 101 follows once the walk is done.
    FlashArray a(2);
    a[0].fill(0);
    a[0][0] = 1;
    a[1].fill(0);
    a[1][0] = 5;
    // The update procedure is called directly on the test's thread, without InstallMdQOLV. The
    // device and the encoding must therefore be set up by hand first.
    ASSERT_TRUE(Initialize_USB());
    EncodeDecodeSetup();
    SetMdFirmwareFlashArray(a, 0x0B84);
    EXPECT_TRUE(MdCNCQOLV_UpdateFirmware_Proc());
    std::vector<uint64_t> q;
    for (const auto& p : Posted(3349))
        q.push_back(p.wParam);
    EXPECT_EQ(q, (std::vector<uint64_t>{0, 100, 101}));
    // The last part of the version text is the low byte of 0x0B84: 0x84 is 132.
    EXPECT_EQ(GetMdCNCQOLVFirmwareVersionString(), "Meridal firmware: v1.1.3.132");
}

TEST(MdDriveFirmware, WordRecordsSkipErasedWords) {
    // Addresses and lengths count 16-bit words here. Words 300 to 340 are 41 words and split into
    // 16, 16 and 9. Erases come every 256 words, so 600 words need three, at 0, 256 and 512.
    std::vector<uint16_t> words(600, 0xFFFF);
    words[10] = 1;
    words[11] = 2;
    for (int i = 300; i < 341; ++i)
        words[static_cast<size_t>(i)] = 7;
    DriveFlashArray a;
    ASSERT_TRUE(BuildFirmwareFlashArray(words.data(), 600, a));
    std::vector<uint16_t> types;
    std::vector<std::pair<uint16_t, uint16_t>> runs, erases;
    for (const auto& r : a) {
        types.push_back(r[0]);
        if (r[0] == 2)
            runs.push_back({r[2], r[1]});
        // Only the address of an erase is compared; the 0 just fills the pair.
        if (r[0] == 3)
            erases.push_back({r[2], 0});
    }
    EXPECT_EQ(types.front(), 0);
    EXPECT_EQ(types[1], 1);
    EXPECT_EQ(std::count(types.begin(), types.end(), 4), 20);
    EXPECT_EQ(erases, (std::vector<std::pair<uint16_t, uint16_t>>{{0, 0}, {256, 0}, {512, 0}}));
    EXPECT_EQ(runs, (std::vector<std::pair<uint16_t, uint16_t>>{
                        {10, 2}, {300, 16}, {316, 16}, {332, 9}}));
    EXPECT_EQ(types[types.size() - 2], 5);
    EXPECT_EQ(types.back(), 6);
    std::vector<uint16_t> erased(64, 0xFFFF);
    EXPECT_FALSE(BuildFirmwareFlashArray(erased.data(), 64, a));
    uint16_t v1 = 0, v2 = 0;
    EXPECT_FALSE(InstallZeVAvazovFirmware(true, &v1, &v2)) << "no drive image is built in";
    uint16_t w[3] = {0x1234, 0, 0xFFFF};
    // Encoding twice with the same selector must give back the first word, so the same call both
    // encodes and decodes.
    encode_flash_data_16bit(2, w, 3);
    encode_flash_data_16bit(2, w, 3);
    EXPECT_EQ(w[0], 0x1234);
    encode_flash_data_16bit(0xFFFF, w, 3);
    EXPECT_EQ(w[0], 0x1234) << "selector 0xFFFF leaves the words";
}

// ---- S-records ---------------------------------------------------------------------------------

std::string TempPath(const char* name) {
    // Plain joining works because TempDir() ends with a path separator.
    return ::testing::TempDir() + name;
}

TEST(MdSRecords, FilesMadeBySrecCatReadBack) {
    if (std::system("command -v srec_cat >/dev/null 2>&1") != 0)
        GTEST_SKIP() << "srec_cat (Debian srecord) is not installed";
    std::mt19937 rng(5);
    std::vector<uint8_t> bin(3000);
    for (auto& b : bin)
        b = static_cast<uint8_t>(rng());
    const std::string in = TempPath("md-image.bin");
    std::ofstream(in, std::ios::binary)
        .write(reinterpret_cast<const char*>(bin.data()), static_cast<std::streamsize>(bin.size()));
    struct Case {
        const char* args;
        uint32_t at;
    } cases[] = {
        {"-offset 0x100", 0x100},                                     // S1 and S9
        {"-offset 0x8000 -o %s -motorola -address-length=3", 0x8000}, // S2 and S8
        {"-offset 0x20 -o %s -motorola -address-length=4", 0x20},     // S3 and S7
    };
    for (const Case& c : cases) {
        const std::string out = TempPath("md-image.srec");
        // snprintf cuts a text that is too long instead of writing past the array. A very long
        // temp path would then make the command fail at the check below.
        char args[256];
        // The first case has no place for the output file and gets it from the second format. The
        // others are used as the format themselves, so they must hold exactly one %s and no other
        // conversion.
        if (std::strstr(c.args, "%s"))
            std::snprintf(args, sizeof args, c.args, out.c_str());
        else
            std::snprintf(args, sizeof args, "%s -o %s -motorola", c.args, out.c_str());
        // The reader takes data and end records only: no count record.
        const std::string command = "srec_cat " + in + " -binary " + args +
                                    " -execution-start-address=0 -disable=data-count";
        ASSERT_EQ(std::system(command.c_str()), 0) << command;
        std::vector<uint8_t> image;
        std::string error;
        ASSERT_TRUE(LoadMdCNCQOLVFirmwareSrec(out.c_str(), image, &error)) << c.args << error;
        ASSERT_EQ(image.size(), 0x10000u);
        EXPECT_TRUE(std::equal(bin.begin(), bin.end(), image.begin() + c.at)) << c.args;
        // The bytes right before and behind the data must still be 0xFF, the filling for addresses
        // without a record. For offset 0x100 the data ends at 0xCB7, so 0xCB8 is checked.
        EXPECT_EQ(image[c.at - 1], 0xFF) << c.args;
        EXPECT_EQ(image[c.at + bin.size()], 0xFF) << c.args;
    }
}

TEST(MdSRecords, BadRecordsFail) {
    // In S1060000010203F3 the count 6 covers two address bytes, three data bytes and the checksum.
    // The bytes 06, 01, 02 and 03 add up to 0x0C, whose complement is F3. Sound data without an
    // end record is refused as well.
    struct Case {
        const char* name;
        const char* text;
        bool ok;
    } cases[] = {
        {"good", "S00600004844521B\nS1060000010203F3\nS9030000FC\n", true},
        {"lower case hex", "S1060000010203f3\r\nS9030000fc\r\n", true},
        {"checksum", "S1060000010203F4\nS9030000FC\n", false},
        {"no end record", "S1060000010203F3\n", false},
        {"not hex", "S10600000102G3F3\nS9030000FC\n", false},
        {"unknown type", "S4060000010203F3\nS9030000FC\n", false},
        {"count past the text", "S1FF0000\n", false},
        {"empty", "", false},
    };
    for (const Case& c : cases) {
        std::vector<uint8_t> image;
        EXPECT_EQ(LoadMdCNCQOLVFirmwareSrecText(c.text, image), c.ok) << c.name;
        if (c.ok) {
            EXPECT_EQ(image[0], 1);
            EXPECT_EQ(image[2], 3);
            EXPECT_EQ(image[3], 0xFF);
        }
    }
    // DigitHEX gives 0 both for '0' and for a character that is no digit. A caller has to ask
    // IsDigitHEX first to tell them apart.
    struct {
        char c;
        bool hex;
        int value;
    } digits[] = {{'0', true, 0},  {'9', true, 9},  {'a', true, 10},
                  {'F', true, 15}, {'g', false, 0}, {' ', false, 0}};
    for (const auto& d : digits) {
        EXPECT_EQ(IsDigitHEX(d.c), d.hex) << d.c;
        EXPECT_EQ(DigitHEX(d.c), d.value) << d.c;
    }
}

TEST(MdSRecords, DriveReadersStoreBytesAndWords) {
    // An S3 record has a four-byte address, so the count 8 leaves three data bytes. 08 + A1 + B2 +
    // C3 is 0x21E, and the complement of its low byte is E1.
    const std::string text = "S30800000000A1B2C3E1\nS70500000000FA\n";
    std::vector<uint8_t> bytes;
    ASSERT_TRUE(decode_s_record_dsp56F8037_8bit(text, bytes));
    EXPECT_EQ(bytes[0], 0xA1);
    EXPECT_EQ(bytes[2], 0xC3);
    std::vector<uint16_t> words;
    ASSERT_TRUE(decode_s_record_dsp56F8037_16bit(text, words));
    // The first byte becomes the low half of the word, so A1 B2 is read as 0xB2A1.
    EXPECT_EQ(words[0], 0xB2A1);
    EXPECT_EQ(words[1], 0xFFC3) << "an odd last byte is padded with 0xFF";
    EXPECT_FALSE(decode_s_record_dsp56F8037_8bit("S1060000010203F3\nS9030000FC\n", bytes))
        << "S3 records only";
}

} // namespace
} // namespace meridal::test

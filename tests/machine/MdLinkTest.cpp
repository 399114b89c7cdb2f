// The USB link against the simulated controller: finding it, packets and
// their ids, the scrambler, the status exchange of the link thread, losing
// the controller, and packets from a hostile device.

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <mutex>
#include <random>
#include <thread>

#include "machine/MdData2.h"
#include "MdLinkTestUtil.h"

namespace meridal::test {
namespace {

// ---- scrambler -------------------------------------------------------------------------------

TEST(MdScrambler, TwiceGivesEveryBufferBackAndKeepsTheTopBits) {
    // The key is 13 bytes long. The state built from it serves every buffer of the loop below.
    const uint8_t key[13] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13};
    ENCS_STRUCT st;
    EncodeDecodeSetupState(st, key);
    // The reflector pairs 32 positions without a fixed point.
    for (int i = 0; i < 32; ++i) {
        EXPECT_NE(st.F[i], i);
        EXPECT_EQ(st.F[st.F[i]], i);
    }
    // The seed is fixed, so every run sees the same 10000 buffers and a failure can be repeated.
    std::mt19937 rng(7);
    int changed = 0;
    for (int n = 0; n < 10000; ++n) {
        std::vector<uint8_t> b(1 + rng() % 200);
        for (auto& x : b)
            x = static_cast<uint8_t>(rng());
        const std::vector<uint8_t> original = b;
        EncodeDecodeState(st, b.data(), static_cast<int>(b.size()));
        // 0xE0 masks the top three bits. The low five hold 32 values, as many as the reflector has
        // positions, so only those may change.
        for (size_t i = 0; i < b.size(); ++i)
            ASSERT_EQ(b[i] & 0xE0, original[i] & 0xE0);
        // Adds 1 when the buffer changed. A scrambler that did nothing would pass the round trip,
        // but changed would stay 0 and the last check would fail.
        changed += b != original;
        // The second pass reuses st without a new setup, so one call must leave the state fit for
        // the next one to undo it.
        EncodeDecodeState(st, b.data(), static_cast<int>(b.size()));
        ASSERT_EQ(b, original);
    }
    EXPECT_GT(changed, 9900);
}

TEST(MdScrambler, AnotherKeyScramblesDifferently) {
    uint8_t k1[13] = {}, k2[13] = {};
    // The keys differ by one in the last of the 13 bytes, so this also shows that the end of the
    // key takes part.
    k2[12] = 1;
    ENCS_STRUCT a, b;
    EncodeDecodeSetupState(a, k1);
    EncodeDecodeSetupState(b, k2);
    std::vector<uint8_t> x(60, 0x41), y(60, 0x41);
    EncodeDecodeState(a, x.data(), 60);
    EncodeDecodeState(b, y.data(), 60);
    EXPECT_NE(x, y);
}

TEST(MdPackets, IdStepsWrapAfter127) {
    // Ids run from 1 to 127 and 127 is followed by 1, which skips 0. Values outside the range,
    // such as 0 and 200, also lead to 1.
    struct {
        uint8_t id, next;
    } cases[] = {{1, 2}, {18, 19}, {126, 127}, {127, 1}, {0, 1}, {200, 1}};
    for (const auto& c : cases)
        EXPECT_EQ(NextUsbPackedId(c.id), c.next) << int(c.id);
    // The sum starts at 0xA5, so an empty block does not give 0. With length 0 a null pointer is
    // accepted.
    EXPECT_EQ(calc_checksum8(nullptr, 0), 0xA5);
    const uint8_t b[] = {0x10, 0xF0, 0x01};
    // 165 + 16 + 240 + 1 is 422; kept in eight bits that is 166, or 0xA6.
    EXPECT_EQ(calc_checksum8(b, 3), static_cast<uint8_t>(0xA5 + 0x10 + 0xF0 + 0x01));
}

TEST(MdPackets, TimeOutIsLinuxErrno) {
    EXPECT_EQ(platform::kUsbTimeoutError, -110);
}

// ---- opening -------------------------------------------------------------------------------

class MdOpen : public MdLinkFixture {};

TEST_F(MdOpen, TheFirstPassProductWinsAndEveryTestCounts) {
    struct Case {
        const char* name;
        // Edits the device list before the simulation is installed. Each row starts again from one
        // default device.
        std::function<void(std::vector<MdSimDevice>&)> change;
        bool found;
        const char* product; // expected in the information text
    } cases[] = {
        {"default", [](auto&) {}, true, "Product: Meridal"},
        {"second pass only", [](auto& d) { d[0].product = "Verdaq"; }, true, "Product: Verdaq"},
        {"both: first pass wins",
         [](auto& d) {
             // Copied before the insert, which shifts the elements. The Verdaq device ends up
             // first in the list, so finding SN12345 shows that the product decides and not the
             // list order.
             MdSimDevice v = d[0];
             v.product = "Verdaq";
             v.serial = "VERDAQ1";
             d.insert(d.begin(), v);
         },
         true, "S/N: SN12345"},
        {"other product", [](auto& d) { d[0].product = "Other"; }, false, nullptr},
        {"other vendor", [](auto& d) { d[0].vendorId ^= 1; }, false, nullptr},
        {"other product id", [](auto& d) { d[0].productId ^= 1; }, false, nullptr},
        {"other maker", [](auto& d) { d[0].manufacturer = "MERIDAL2"; }, false, nullptr},
        {"serial unreadable", [](auto& d) { d[0].unreadableSerial = true; }, false, nullptr},
        {"no maker string", [](auto& d) { d[0].manufacturer.clear(); }, true, "Product: Meridal"},
    };
    for (const Case& c : cases) {
        MdSimConfig cfg;
        cfg.devices = {DefaultMdSimDevice()};
        c.change(cfg.devices);
        // The device that answers is the one with this build's serial.
        cfg.controller = static_cast<int>(cfg.devices.size()) - 1;
        InstallMdLinkSim(cfg);
        EXPECT_EQ(Initialize_USB(), c.found) << c.name;
        if (c.found) {
            std::string info;
            EXPECT_TRUE(Get_SysInfo_MdCNCQOLV(info)) << c.name;
            // Only rows with found set get here, so the null product of the refused rows is never
            // passed to find.
            EXPECT_NE(info.find(c.product), std::string::npos) << c.name << "\n" << info;
            EXPECT_EQ(MdSimOpenHandles(), 1) << c.name;
        } else {
            EXPECT_EQ(MdSimOpenHandles(), 0) << c.name << ": refused devices are closed";
        }
        UnInitialize_USB();
        EXPECT_EQ(MdSimOpenHandles(), 0) << c.name;
    }
}

// Choosing the id and writing the packet must be one step for both senders. If one thread took id
// 5 and the other wrote id 6 first, the log would hold 6 before 5 and the step check would fail.
TEST_F(MdOpen, PacketIdsFromTwoThreadsStayInStepOrder) {
    ASSERT_TRUE(Initialize_USB());
    EncodeDecodeSetup();
    auto sender = [] {
        for (int i = 0; i < 10000; ++i)
            Send_Data_USB(12, nullptr, 0, false);
    };
    std::thread a(sender), b(sender);
    a.join();
    b.join();
    const std::vector<uint8_t> ids = MdSimWrittenIds();
    ASSERT_EQ(ids.size(), 20000u);
    for (size_t i = 1; i < ids.size(); ++i) {
        ASSERT_GE(ids[i], 1);
        ASSERT_LE(ids[i], 127);
        ASSERT_EQ(ids[i], NextUsbPackedId(ids[i - 1])) << "at " << i;
    }
}

TEST_F(MdOpen, WriteTimeOutsAreRepeatedToFourAttempts) {
    ASSERT_TRUE(Initialize_USB());
    EncodeDecodeSetup();
    // The counter is global; the running totals 3, 7 and 8 below need a start at 0.
    usb_tx_errors.store(0);
    MdSimTimeOutWrites(3);
    EXPECT_EQ(Send_Data_USB(12, nullptr, 0, false), 60);
    EXPECT_EQ(usb_tx_errors.load(), 3);
    const auto ids = MdSimWrittenIds();
    // Three attempts timed out, yet one id is logged: the simulation's list holds just the write
    // that went through.
    ASSERT_EQ(ids.size(), 1u);
    // Ids up to 127 leave bit 0x80 free, and that bit marks a repeated packet: id 5 would go out
    // again as 0x85.
    EXPECT_EQ(ids[0], GetUsbPackedId() | 0x80) << "the attempt after a time-out is a repeat";

    // The first attempt and three repeats make four, so a fourth time-out ends the call with the
    // error. The counter goes from 3 to 7.
    MdSimTimeOutWrites(4);
    EXPECT_EQ(Send_Data_USB(12, nullptr, 0, false), platform::kUsbTimeoutError);
    EXPECT_EQ(usb_tx_errors.load(), 7);

    MdSimFailWrite(1, -5); // any other error is not repeated
    EXPECT_EQ(Send_Data_USB(12, nullptr, 0, false), -5);
    EXPECT_EQ(usb_tx_errors.load(), 8);

    const uint8_t before = GetUsbPackedId();
    EXPECT_EQ(Send_Data_USB(12, nullptr, 0, true), 60);
    EXPECT_EQ(GetUsbPackedId(), before) << "a repeat never steps the id";
    EXPECT_EQ(MdSimWrittenIds().back(), before | 0x80);
    UnInitialize_USB();
    EXPECT_EQ(Send_Data_USB(12, nullptr, 0, false), -1);
}

TEST_F(MdOpen, AFailedThreadStartClosesTheDevice) {
    // Returning false acts as a failed thread start. The device must then be closed again and the
    // thread id be -1, its value while no thread runs.
    GetMdLinkOptions().startThread = [](void (*)()) { return false; };
    EXPECT_FALSE(InstallMdQOLV());
    EXPECT_FALSE(IsReadyMdLink());
    EXPECT_EQ(MdSimOpenHandles(), 0);
    EXPECT_EQ(dwMdThreadID.load(), -1);
}

// ---- the link thread -----------------------------------------------------------------------

class MdThread : public MdLinkFixture {};

TEST_F(MdThread, StatusExchangeFillsTheRecordAndTheInformationText) {
    ASSERT_TRUE(InstallMdQOLV());
    // The link thread fills the record on its own, so the test waits for the valid flag before it
    // reads the serial number, revision and text.
    ASSERT_TRUE(WaitUntil([] { return IsValid_MdCNCQOLV_Flash_Params(); }));
    EXPECT_EQ(GetSerialNumberMdCNCQOLV(), "SN12345");
    EXPECT_EQ(MdCNCQOLV_GetControllerRevision(), 3);
    std::string info;
    ASSERT_TRUE(Get_SysInfo_MdCNCQOLV(info));
    EXPECT_EQ(info, "Model Name: Meridal\r\nProduct: Meridal\r\nS/N: SN12345\r\n"
                    "Meridal firmware: v1.1.3.132\r\nMeridal revision: R2\r\n");
    // The session value changes with every accepted answer and is never 0.
    const uint32_t s1 = current_session_id.load();
    ASSERT_TRUE(WaitUntil([&] { return current_session_id.load() != s1; }));
    EXPECT_NE(current_session_id.load(), 0u);
    EXPECT_TRUE(Posted(3131).empty());
    // Called here and not just in TearDown, so that the closed state can be checked. TearDown
    // calls it once more.
    UnInstallMdQOLV();
    EXPECT_FALSE(IsReadyMdLink());
    EXPECT_EQ(MdSimOpenHandles(), 0);
}

class MdThreadFlags : public MdLinkFixture {
    // SetUp passes the result to InstallMdLinkSim, so these values are in place before the link
    // starts.
    MdSimConfig Config() override {
        MdSimConfig c;
        // 0x1C sets bits 2, 3 and 4, and the text must show three names.
        c.statusFlags = 0x1C;
        c.revision = 0;
        return c;
    }
};

TEST_F(MdThreadFlags, StatusFlagsAreNamedAndRevisionZeroIsLeftOut) {
    ASSERT_TRUE(InstallMdQOLV());
    ASSERT_TRUE(WaitUntil([] { return IsValid_MdCNCQOLV_Flash_Params(); }));
    std::string info;
    ASSERT_TRUE(Get_SysInfo_MdCNCQOLV(info));
    EXPECT_NE(info.find("Meridal status: SEC;KA;FP;\r\n"), std::string::npos) << info;
    EXPECT_EQ(info.find("revision"), std::string::npos) << info;
}

TEST_F(MdThread, ASilentControllerIsLostAfterHalfASecond) {
    // Must come before InstallMdQOLV, or a first answer could get through and make the record
    // valid.
    MdSimSetSilent(true);
    const uint64_t start = platform::NowMs();
    InstallMdQOLV();
    ASSERT_TRUE(WaitUntil([&] { return !Posted(3131).empty(); }));
    const auto fatal = Posted(3131).front();
    EXPECT_EQ(fatal.wParam, 0x80001u);
    EXPECT_EQ(fatal.lParam, 0);
    // The fixture's message hook stamps clockMs from the scaled clock. At 20 times real speed, 500
    // ms pass in about 25 ms.
    EXPECT_GE(fatal.clockMs - start, 500u);
    // The message can be seen before the thread has finished, so its end is waited for separately.
    EXPECT_TRUE(WaitUntil([] { return dwMdThreadID.load() == -1; }));
    EXPECT_GT(usb_rx_errors.load(), 5);
    EXPECT_FALSE(IsValid_MdCNCQOLV_Flash_Params());
}

TEST_F(MdThread, NewerFirmwareIsNeverUpdated) {
    // The low byte 0x85 is 133, one above the 132 that ends the firmware version in the
    // information text.
    MdSimSetVersion(0x0B85);
    InstallMdQOLV(); // the thread may have ended before this returns
    ASSERT_TRUE(WaitUntil([&] { return !Posted(3131).empty(); }));
    EXPECT_EQ(Posted(3131).front().wParam, 0x80003u);
    EXPECT_EQ(Posted(3131).front().lParam, 0x0B85);
    const auto commands = MdSimWrittenCommands();
    EXPECT_TRUE(std::none_of(commands.begin(), commands.end(),
                             [](uint8_t c) { return c >= 3 && c <= 6; }));
    EXPECT_EQ(usb_error.load(), 1);
}

TEST_F(MdThread, OlderFirmwareWithoutABuiltInImageFailsTheUpdate) {
    // The low byte 0x83 is 131, one below 132. The fixture's resource reader returns false for
    // every name, so no image can be loaded.
    MdSimSetVersion(0x0B83);
    InstallMdQOLV(); // the thread may have ended before this returns
    ASSERT_TRUE(WaitUntil([&] { return !Posted(3131).empty(); }));
    EXPECT_EQ(Posted(3131).front().wParam, 0x80004u);
    EXPECT_EQ(Posted(3131).front().lParam, 1);
    EXPECT_TRUE(Posted(3348).empty());
    const auto commands = MdSimWrittenCommands();
    EXPECT_TRUE(std::none_of(commands.begin(), commands.end(),
                             [](uint8_t c) { return c >= 3 && c <= 6; }));
}

// Every answer of a hostile device is dropped; none makes the record valid,
// crashes or hangs the link. Unreadable packets pile up as failures and end
// in the loss of the controller; a rejected status counts once, and the
// next poll that goes out clears it.
TEST_F(MdThread, HostilePacketsAreDropped) {
    struct Case {
        const char* name;
        std::function<void(uint8_t*, int&)> tamper;
        bool lost; // counted as failures until the link gives up
    } cases[] = {
        {"length byte", [](uint8_t* p, int&) { p[0] = 63; }, true},
        {"short packet", [](uint8_t*, int& n) { n = 1; }, true},
        {"zero length", [](uint8_t* p, int& n) { n = 0, p[0] = 0; }, true},
        {"checksum", [](uint8_t* p, int&) { p[5 + 58] ^= 1; }, false},
        {"session echo", [](uint8_t* p, int&) { p[5 + 20] ^= 1; }, false},
        {"other type", [](uint8_t* p, int&) { p[1] = 9; }, false},
        {"wrong id", [](uint8_t* p, int&) { p[2] ^= 0x40; }, false},
    };
    for (const Case& c : cases) {
        // Cleared without the fixture's lock, so no link thread may be posting here.
        // UnInstallMdQOLV at the end of the previous pass has to come first.
        posted.clear();
        InstallMdLinkSim();
        MdSimSetTamper(c.tamper);
        InstallMdQOLV(); // a lost link may end its thread before this returns
        if (c.lost) {
            ASSERT_TRUE(WaitUntil([&] { return !Posted(3131).empty(); })) << c.name;
            EXPECT_EQ(Posted(3131).front().wParam, 0x80001u) << c.name;
        } else {
            // Waiting for more than 20 answers makes sure that tampered packets were handled.
            // Otherwise the record could be invalid just because none had arrived yet.
            ASSERT_TRUE(WaitUntil([] { return MdSimStatusAnswers() > 20; })) << c.name;
        }
        EXPECT_FALSE(IsValid_MdCNCQOLV_Flash_Params()) << c.name;
        EXPECT_TRUE(GetSerialNumberMdCNCQOLV().empty()) << c.name;
        UnInstallMdQOLV();
    }
}

TEST_F(MdThread, RandomAnswersNeverCrashOrHang) {
    // The link thread calls the tamper until the fixture's tear-down removes
    // the link, after this body has returned: the tamper owns its state.
    struct Dice {
        std::mt19937 rng{11};
        std::mutex m;
    };
    auto dice = std::make_shared<Dice>();
    MdSimSetTamper([dice](uint8_t* p, int& n) {
        std::lock_guard<std::mutex> g(dice->m);
        std::mt19937& rng = dice->rng;
        // About one byte in eight is replaced. Bytes 3 and 4 hold the version and are left alone.
        for (int i = 0; i < 64; ++i)
            if (i != 3 && i != 4 && rng() % 8 == 0)
                p[i] = static_cast<uint8_t>(rng());
        // About one answer in sixteen also gets a random length from 0 to 64.
        if (rng() % 16 == 0)
            n = static_cast<int>(rng() % 65);
    });
    // The version bytes stay right: a wrong one would start an update.
    InstallMdQOLV(); // damaged answers may lose the link early
    // Both ends are valid: the link survives 200 answers, or the damage makes it give up and the
    // thread id becomes -1.
    ASSERT_TRUE(WaitUntil([] { return MdSimStatusAnswers() > 200 || dwMdThreadID.load() == -1; }));
    const std::string sn = GetSerialNumberMdCNCQOLV();
    EXPECT_LE(sn.size(), 11u);
    // Even a damaged serial number must come out as printable ASCII. Where char is signed, bytes
    // from 0x80 up are negative and fail the first comparison.
    for (char ch : sn)
        EXPECT_TRUE(ch >= 32 && ch < 127);
}

TEST_F(MdThread, ACompleteData2ReadPostsOncePerCompletion) {
    std::array<uint8_t, 960> d{};
    // The product is cut to a byte, so i = 37 gives 259 and stores 3. Neighbouring bytes always
    // differ, and a copy shifted by one would not match.
    for (int i = 0; i < 960; ++i)
        d[static_cast<size_t>(i)] = static_cast<uint8_t>(i * 7);
    MdSimSetData2(d);
    ASSERT_TRUE(InstallMdQOLV());
    ASSERT_TRUE(WaitUntil([] { return IsValid_MdCNCQOLV_Flash_Params(); }));
    ASSERT_TRUE(ReadMdQOLVData2());
    EXPECT_TRUE(std::equal(d.begin(), d.end(), MdCNCQOLV_FlashData2));
    ASSERT_TRUE(WaitUntil([&] { return Posted(3364).size() == 1; }));
    // A second read must run to completion again although the block is already filled, and raise
    // the count of 3364 messages from 1 to 2.
    ASSERT_TRUE(ReadMdQOLVData2());
    ASSERT_TRUE(WaitUntil([&] { return Posted(3364).size() == 2; }));
    EXPECT_FALSE(fMdCNCQOLVWait.load());
}

TEST_F(MdThread, Data2ChunksPastTheBlockAreIgnored) {
    MdSimSetTamper([](uint8_t* p, int&) {
        // Only packets of type 2 are changed, so the status exchange still works. 950 is 0x03B6
        // and is stored low byte first, as 0xB6 and 0x03.
        if (p[1] == 2) {
            p[5] = static_cast<uint8_t>(950 & 0xFF); // offset 950: runs past 960
            p[6] = static_cast<uint8_t>(950 >> 8);
        }
    });
    ASSERT_TRUE(InstallMdQOLV());
    ASSERT_TRUE(WaitUntil([] { return IsValid_MdCNCQOLV_Flash_Params(); }));
    EXPECT_FALSE(MdCNCQOLV_Read_FlashData2());
    // No bit may be set for a refused chunk, or the block would count as partly read.
    EXPECT_EQ(MdCNCQOLV_FlashData2_Mask.load(), 0u);
}

} // namespace
} // namespace meridal::test

// The machine panel's texts and numbers without a window: override, spindle
// range, jog distances (buttons, field, clamping), position labels, fatal
// controller errors and the firmware version word.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "machine/MachinePanelText.h"
#include "machine/MsgBoxNCLogic.h"

namespace meridal {
namespace {

// Calls the machine panel's and message box's free functions directly and pins the exact strings,
// numbers and flags they return, so spaces and rounding in the texts count. Most tests walk a
// table of inputs and expected results and stream the input into the failure message. The jog test
// instead chains its calls: a step count becomes inches, then text, then inches again, so a
// rounding error in one stage shows in the next. MsgBoxInputWatch keeps state between calls, so
// the order of its Tick calls matters.
TEST(MachinePanelText, OverrideTextByTrackBarPosition) {
    struct {
        // One track bar position is worth 2.5 % with the sign turned round: -6 gives +15.0%, 10
        // gives -25.0%. Zero and negative percentages carry a leading space, which is part of the
        // expected text.
        int position;
        const char* text;
    } const rows[] = {{-6, "+15.0%"}, {0, " 0.0%"}, {10, " -25.0%"}, {-1, "+2.5%"}, {1, " -2.5%"}};
    for (const auto& r : rows)
        EXPECT_EQ(OverrideText(FeedOverrideValue(r.position)), r.text) << r.position;
}

TEST(MachinePanelText, SpindleRangeAndLabels) {
    EXPECT_EQ(PWMTrackBarMaximum(25), 26);
    EXPECT_EQ(MaxRPMText(60000), "60000 rpm");
    // The reading is rounded to the nearest integer and padded on the left, so 999.5 becomes 1000
    // with an extra space and ends in the same column as 12000.
    EXPECT_EQ(CurrentRPMText(12000.4), "RPM: 12000");
    EXPECT_EQ(CurrentRPMText(999.5), "RPM:  1000");
    // Unlike the current speed above, this label drops the fraction: 35600.9 stays 35600.
    EXPECT_EQ(PWMLabelText(35600.9), "35600");
    EXPECT_EQ(ToolText(7), "Tool: T7");
    // Full position, 25 of 25, asks for the whole 60000 rpm, and 60000 / 60 = 1000 turns per
    // second.
    EXPECT_DOUBLE_EQ(PWMRequestHz(25, 60000, 25), 1000.0);
    EXPECT_DOUBLE_EQ(PWMRequestHz(5, 60000, 0), 0.0); // no division by a zero range
    // The limit is exclusive: just under 5000 counts as stopped, 5000 itself does not.
    EXPECT_TRUE(IsZeroRPM(4999.999));
    EXPECT_FALSE(IsZeroRPM(5000));
}

TEST(MachinePanelText, JogDistanceButtonsAndField) {
    // In mm the 0.010 button asks for 3.937 steps, kept unrounded; a jog by it
    // moves 4 steps.
    const auto& mm = JogDistanceButtons(true);
    double inch = 0;
    ASSERT_TRUE(JogDistanceFromSteps(mm[1].inch * kStepsPerInch, &inch));
    const std::string text = JogDistanceText(inch, true);
    EXPECT_EQ(text, "0.010");
    const double back = ParseJogDistance(text, true);
    // 0.010 / 25.4 = 0.000393701 inch; the tolerance is far below one step of 0.0001 inch, so a
    // result already rounded to whole steps would fail here.
    EXPECT_NEAR(back, 0.00039370, 5e-9);
    EXPECT_EQ(JogDistanceSteps(back), 4);
    // The result is a bit mask in which bit i stands for entry i of JogDistanceButtons, so bit 1
    // is the 0.010 button.
    EXPECT_EQ(JogDistanceButtonsPressed(back, true), 1u << 1);

    // Inch texts have four decimals and lose the leading zero below 1; the parser has to accept
    // that form back.
    EXPECT_EQ(JogDistanceText(0.1, false), ".1000");
    EXPECT_DOUBLE_EQ(ParseJogDistance(".1000", false), 0.1);
    EXPECT_EQ(JogDistanceButtonsPressed(0.1, false), 1u << 3);
    EXPECT_EQ(JogDistanceText(1.0, false), "1.0000");
    EXPECT_EQ(JogDistanceText(1.0, true), "25.400");
    // One step presses only the one-step button.
    EXPECT_EQ(JogDistanceButtonsPressed(1 / kStepsPerInch, false), 1u);
    // A negative step count is refused, while 0 is accepted and raised to one step.
    EXPECT_FALSE(JogDistanceFromSteps(-1, &inch));
    ASSERT_TRUE(JogDistanceFromSteps(0, &inch));
    EXPECT_DOUBLE_EQ(inch, 1 / kStepsPerInch);

    const char* captions[] = {"1step", "0.001", "0.01", "0.1", "0.5", "1.0"};
    const char* mmCaptions[] = {"1step", "0.010", "0.1", "1.0", "5.0", "10.0"};
    for (int i = 0; i < 6; ++i) {
        EXPECT_STREQ(JogDistanceButtons(false)[i].caption, captions[i]);
        EXPECT_STREQ(JogDistanceButtons(true)[i].caption, mmCaptions[i]);
    }
}

TEST(MachinePanelText, TypedDistancesAreClampedToOneStepAndOneInch) {
    // The expected value is in inches whatever the input unit: 12.7 mm is 0.5, and 99 mm, about
    // 3.9 inches, is cut to 1. Text that is no number ends at the lower limit. NaN needs its own
    // row because it compares false with both limits and could slip through a plain clamp.
    struct {
        const char* text;
        bool mm;
        double inch;
    } const rows[] = {
        {"abc", false, 0.0001}, {"-5", false, 0.0001},  {"99", false, 1.0},
        {"", false, 0.0001},    {"99", true, 1.0},      {"0.5", false, 0.5},
        {" .25", false, 0.25},  {"nan", false, 0.0001}, {"12.7", true, 0.5},
    };
    for (const auto& r : rows)
        EXPECT_NEAR(ParseJogDistance(r.text, r.mm), r.inch, 1e-12) << r.text;
}

TEST(MachinePanelText, JogPressStepsAndContinuousMove) {
    std::array<int32_t, 3> v{};
    // Buttons 1 to 6 go in pairs through the three axes, the negative direction first, so button b
    // is found at index b - 1.
    const std::array<int32_t, 3> expected[] = {{-40, 0, 0}, {40, 0, 0},  {0, -40, 0},
                                               {0, 40, 0},  {0, 0, -40}, {0, 0, 40}};
    for (int b = 1; b <= 6; ++b) {
        ASSERT_TRUE(JogPressSteps(b, 40, &v));
        EXPECT_EQ(v, expected[b - 1]) << b;
    }
    EXPECT_FALSE(JogPressSteps(7, 40, &v));
    EXPECT_FALSE(JogPressSteps(0, 40, &v));
    // Only the sign of the argument counts: -4 and 1 give the same length. At 10000 steps per
    // inch, 12800000 steps are 1280 inches.
    EXPECT_EQ(ContinuousJogSteps(-4), -12800000);
    EXPECT_EQ(ContinuousJogSteps(1), 12800000);
    EXPECT_EQ(ContinuousJogSteps(0), 0);
}

TEST(MachinePanelText, PositionLabels) {
    // Inch labels have four decimals, a trailing space and, unlike the jog field, a leading zero;
    // millimetre labels have three decimals and no space. 10000 steps are one inch, hence 25.400.
    EXPECT_EQ(CoordText(12345, false), "1.2345 ");
    EXPECT_EQ(CoordText(-5, false), "-0.0005 ");
    EXPECT_EQ(CoordText(10000, true), "25.400");
    EXPECT_EQ(CoordText(0, true), "0.000");
}

TEST(MachinePanelText, FatalErrorTable) {
    struct {
        uint64_t code;
        // For 0x80002 and 0x80003 this is the packed firmware version that the text spells out;
        // for 0x80004 it selects between the update message (1) and the restart message (0).
        int64_t detail;
        const char* text;
    } const rows[] = {
        {246, 0, "Error #5001: Command and syntax error"},
        {248, 0, "Error #5002: Invalid checksum"},
        {249, 0, "Error #5003: Unknown command"},
        {212, 0, "Error #5004: Command and syntax error"},
        {238, 0, "Error #5005: Command timeout"},
        {239, 0, "Error #5006: Controller failed to reset"},
        {240, 0, "Error #5007: Controller not initialized"},
        {241, 0, "Error #5000: Uknown error"},
        {247, 0, "Error #5000: Uknown error"},
        {1001, 0, "Error #5000: Uknown error"},
        {0x80005, 0, "Error #5000: Uknown error"},
        {~0ull, -1, "Error #5000: Uknown error"},
        {0x80002, 0x1F84,
         "Error #1002: Invalid Meridal firmware version!\nCurrent version is 1.3.7.132 "
         "(expected 1.1.3.132)!"},
        {0x80003, 0x0B84,
         "Error #1004: Invalid Meridal firmware version!\nCurrent version is 1.1.3.132 "
         "(expected 1.1.3.132)!\nPlease, update your Meridal software!"},
        {0x80004, 1, "Error #1007: Meridal Firmware update fail!\n"},
        {0x80004, 0, "Error #1008: Meridal Controller restart fail!\n"},
    };
    for (const auto& r : rows) {
        const FatalErrorMessage m = FatalErrorText(r.code, r.detail);
        EXPECT_FALSE(m.balloon) << r.code;
        EXPECT_EQ(m.text, r.text) << r.code;
    }
    // Losing the connection is the one code here that asks for a balloon; the table above expects
    // false for each of its rows.
    const FatalErrorMessage lost = FatalErrorText(0x80001, 0);
    EXPECT_TRUE(lost.balloon);
    EXPECT_EQ(lost.text, " Meridal Disconnected! ");
}

TEST(MachinePanelText, FirmwareVersionWord) {
    const FirmwareVersion v = DecodeFirmwareVersion(0x1F84);
    EXPECT_EQ((std::array{v.major, v.minor, v.build, v.revision}), (std::array{1, 3, 7, 132}));
    const FirmwareVersion top = DecodeFirmwareVersion(0xFFFF);
    EXPECT_EQ((std::array{top.major, top.minor, top.build, top.revision}),
              (std::array{4, 7, 7, 255}));
}

// ---- the message box's tables ------------------------------------------------------

TEST(MsgBoxNCLogic, ButtonsResultsAndKeysByType) {
    using K = MsgBoxKey;
    // Result of each key: the clicked button's tag, 2 for a close, 0 for nothing.
    struct Row {
        uint32_t type;
        std::vector<std::pair<std::string, int>> buttons; // visible buttons 1..4
        int esc, enter, space, y, n, c, o;
    };
    // 4096 adds a skip button to the set chosen by the low bits, and its caption shows the speed.
    // Types 2 and 7 have no visible button, so Escape alone answers there, with 2.
    const Row rows[] = {
        {0, {{"OK", 1}}, 1, 1, 1, 0, 0, 0, 1},
        {1, {{"OK", 1}, {"Cancel", 2}}, 2, 1, 1, 0, 0, 2, 1},
        {2, {}, 2, 0, 0, 0, 0, 0, 0},
        {3, {{"Yes", 6}, {"No", 7}, {"Cancel", 2}}, 2, 6, 6, 6, 7, 2, 0},
        {4, {{"Yes", 6}, {"No", 7}}, 7, 6, 6, 6, 7, 0, 0},
        {15, {{"OK", 1}, {"Skip", 7}}, 7, 1, 1, 0, 0, 0, 1},
        {4096, {{"OK", 1}, {"Skip (12000RPM)", 4096}}, 1, 1, 1, 0, 0, 0, 1},
        {7, {}, 2, 0, 0, 0, 0, 0, 0},
    };
    for (const Row& r : rows) {
        const auto b = MsgBoxButtonsForType(r.type, 12000);
        std::vector<std::pair<std::string, int>> shown;
        for (const auto& s : b)
            if (s.visible)
                shown.emplace_back(s.caption, s.result);
        EXPECT_EQ(shown, r.buttons) << r.type;
        auto result = [&](K key) {
            const MsgBoxKeyAction a = MsgBoxKeyActionFor(r.type, key);
            if (a.kind == MsgBoxKeyAction::Close)
                return kMsgBoxClosed;
            // No row expects -1, so a key that would click a hidden button fails the test.
            if (a.kind == MsgBoxKeyAction::Click)
                return b[a.button].visible ? b[a.button].result : -1;
            return 0;
        };
        EXPECT_EQ(result(K::Escape), r.esc) << r.type;
        EXPECT_EQ(result(K::Enter), r.enter) << r.type;
        EXPECT_EQ(result(K::Space), r.space) << r.type;
        EXPECT_EQ(result(K::Y), r.y) << r.type;
        EXPECT_EQ(result(K::N), r.n) << r.type;
        EXPECT_EQ(result(K::C), r.c) << r.type;
        EXPECT_EQ(result(K::O), r.o) << r.type;
    }
    // A skip speed that counts as stopped shows 0.
    EXPECT_EQ(MsgBoxButtonsForType(4096 + 1, 3000)[3].caption, "Skip (0RPM)");
}

TEST(MsgBoxNCLogic, IconsPanelAndLayout) {
    EXPECT_EQ(MsgBoxIconForType(16), MsgBoxIcon::Error);
    EXPECT_EQ(MsgBoxIconForType(4 + 32), MsgBoxIcon::Question);
    EXPECT_EQ(MsgBoxIconForType(4096 + 48), MsgBoxIcon::Warning);
    EXPECT_EQ(MsgBoxIconForType(64), MsgBoxIcon::Information);
    // 80 is 64 + 16, two icon values at once: it yields no icon rather than either of the two.
    EXPECT_EQ(MsgBoxIconForType(80), MsgBoxIcon::None);
    EXPECT_TRUE(MsgBoxEmStopPanelShown(false, true));
    EXPECT_FALSE(MsgBoxEmStopPanelShown(true, true));
    EXPECT_FALSE(MsgBoxEmStopPanelShown(false, false));
    // Two 75-pixel buttons in 496: (496 - 150 - 8) / 2.
    EXPECT_EQ(MsgBoxButtonRowLeft(496, 150, 2), 169);
    // With one button there is no 8-pixel gap to subtract: (496 - 75) / 2 = 210.5, cut to 210.
    EXPECT_EQ(MsgBoxButtonRowLeft(496, 75, 1), 210);
}

TEST(MsgBoxNCLogic, InputWatchEnablesOkAfterAChangeBackToZero) {
    MsgBoxInputWatch w;
    w.Start(0);
    EXPECT_FALSE(w.Tick(0, false, false));  // no change yet
    EXPECT_FALSE(w.Tick(16, false, false)); // changed, not 0
    EXPECT_TRUE(w.Tick(0, false, false));
    EXPECT_FALSE(w.Tick(0, true, false)); // homing
    EXPECT_FALSE(w.Tick(0, false, true)); // e-stop
    // Homing and e-stop only hold the answer back while they last; the change seen earlier is
    // remembered, so no new one is needed.
    EXPECT_TRUE(w.Tick(0, false, false));
    MsgBoxInputWatch fromSet;
    fromSet.Start(16);
    EXPECT_TRUE(fromSet.Tick(0, false, false)); // one change, now 0
}

} // namespace
} // namespace meridal

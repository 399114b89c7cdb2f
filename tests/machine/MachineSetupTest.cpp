// The machine models, the picker's rules, the temperature unit, the driver
// window's clock and the serial-port detection text.

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "machine/DepthControl.h"
#include "machine/MachineSetup.h"
#include "machine/ProgramEditor.h"
#include "settings/MachineSettings.h"

namespace meridal {
namespace {

// Checks the set-up helpers against program globals, replaceable hooks and values passed in, so no
// window, serial port or real waiting is involved. The picker, temperature and depth limiter tests
// read and write globals, so each puts the state it depends on in place first. The driver clock
// gets its time as an argument and the port scan gets its open function, which lets the tests
// choose wrap-around times and error codes. The depth control tests compare returned texts and
// parsed values.
TEST(MachineModelsTest, PickerPreselectsAndTakes) {
    EXPECT_EQ(MachineModelCount(), 9);
    // A null, empty or unknown name falls back to the first row.
    EXPECT_EQ(PickerInitialRow(nullptr), 0);
    EXPECT_EQ(PickerInitialRow(""), 0);
    EXPECT_EQ(PickerInitialRow("Unknown 12"), 0);
    EXPECT_EQ(PickerInitialRow("Tarvek 8"), 7);

    // PickerTakeRow compares the row with this global and overwrites it on a change, so it must be
    // set before the calls below.
    std::strcpy(szHalvornMachineModel, "Tarvek 8");
    EXPECT_FALSE(PickerTakeRow(7)) << "the stored model again is no change";
    EXPECT_TRUE(PickerTakeRow(0));
    EXPECT_STREQ(szHalvornMachineModel, "Tarvek 1");
    // With 9 models the valid rows are 0 to 8; a refused row leaves the stored name as it was.
    EXPECT_FALSE(PickerTakeRow(9));
    EXPECT_FALSE(PickerTakeRow(-1));
    EXPECT_STREQ(szHalvornMachineModel, "Tarvek 1");
    EXPECT_EQ(MIS[7].x, 600);
    EXPECT_EQ(MIS[7].y, 500);
    EXPECT_EQ(MIS[7].z, 38);
}

TEST(MachineModelsTest, TemperatureUnitEmptiesPanelSeven) {
    int cleared = 0;
    GetMachineSetupHooks().clearStatusPanel7 = [&] { ++cleared; };
    SetTemperatureSystem('F');
    EXPECT_EQ(TemperatureSystem, 'F');
    SetTemperatureSystem('C');
    EXPECT_EQ(TemperatureSystem, 'C');
    EXPECT_EQ(cleared, 2);
    // The hook holds a reference to the local counter, so it must be removed before the test
    // returns or a later call would write to a dead variable.
    GetMachineSetupHooks() = {};
}

TEST(DriverWaitTest, ClosesOneSecondAfterTheLastInstallation) {
    // This is 512 ms before the 32-bit counter overflows, so start + 750 is the small number 238
    // and only unsigned differences give the right elapsed time.
    const uint32_t start = 0xFFFFFE00u; // across the wrap
    DriverWaitClock clock(start);
    EXPECT_FALSE(clock.Tick(start + 25, 1));
    EXPECT_EQ(clock.ElapsedText(start + 750), "1.5 s");
    EXPECT_FALSE(clock.Tick(start + 1000, 0)) << "the end of installing starts the last second";
    EXPECT_FALSE(clock.Tick(start + 1499, 0));
    EXPECT_TRUE(clock.Tick(start + 1500, 0));
    // Frames are due 150 ms apart, and a call that returns true starts the next interval. The
    // times here lie before the last Tick, so frame timing must not depend on Tick.
    EXPECT_FALSE(clock.NextFrameDue(start + 100));
    EXPECT_TRUE(clock.NextFrameDue(start + 150));
    EXPECT_FALSE(clock.NextFrameDue(start + 299));
    EXPECT_TRUE(clock.NextFrameDue(start + 300));
}

TEST(DetectComPortTest, ReportsEachPortAndFindsNone) {
    std::vector<int32_t> tried;
    const auto open = [&](int32_t port, uint32_t* error, uint32_t ms) {
        tried.push_back(port);
        EXPECT_EQ(ms, 200u);
        // Error 32 is reported as IN USE. Port 3 opens without error, but no machine is found on
        // it, so its line says FAIL.
        if (port == 4) {
            *error = 32;
            return false;
        }
        *error = 0;
        return true;
    };
    int32_t found = -1;
    const std::string text = DetectComPortText({3, 4}, open, &found);
    EXPECT_EQ(text, "COM3 ... FAIL\nCOM4 ... IN USE\n\nMachine not found!\n\n");
    // The variable started at -1, so this shows that 0 is written when nothing is found.
    EXPECT_EQ(found, 0);
    EXPECT_EQ(tried, (std::vector<int32_t>{3, 4}));
    // The result pointer may be null. An error other than 32 gives an ERR line, of which only the
    // beginning is compared.
    const std::string denied = DetectComPortText(
        {1}, [](int32_t, uint32_t* e, uint32_t) { return *e = 13, false; }, nullptr);
    EXPECT_EQ(denied.rfind("COM1 ... ERR: ", 0), 0u) << denied;
}

TEST(DepthControlTest, TextsAndReading) {
    // Depths are negative numbers in mil and are shown without the sign: 80 * 0.0254 = 2.032 mm.
    EXPECT_EQ(DepthControlDepthText(-80, false), "80.0 mil");
    EXPECT_EQ(DepthControlDepthText(-80, true), "2.032 mm");
    EXPECT_EQ(DepthControlDepthLabel(true), "Tool Penetration Depth [mm]:");
    EXPECT_EQ(DepthControlDepthLabel(false), "Tool Penetration Depth [mil]:");
    struct {
        const char* text;
        bool mm;
        // Reading restores the negative sign and ignores a unit after the number, so 3e1mil is
        // -30. Text without a number, NaN and the overflowing 1e400 all read as 0.
        double depth;
    } const rows[] = {
        {"2.032", true, -80},  {"80.0 mil", false, -80}, {"  12.5", false, -12.5},
        {"abc", false, 0},     {"", true, 0},             {"nan", false, 0},
        {"1e400", false, 0},   {"-0", false, 0},          {"3e1mil", false, -30},
    };
    for (const auto& r : rows)
        EXPECT_NEAR(DepthControlReadDepth(r.text, r.mm), r.depth, 1e-9) << r.text;
    EXPECT_FALSE(DepthControlAccepts(-80));
    EXPECT_EQ(DepthControlMaxErrorText(0.04), "0.04 (1 um)");
    // 0.02 mil is 0.508 um, which rounds up to 1, the same as the 1.016 um of 0.04 mil.
    EXPECT_EQ(DepthControlMaxErrorText(0.02), "0.02 (1 um)");
    EXPECT_EQ(DepthControlMaxErrorText(0), "0.00 (0 um)");
    EXPECT_EQ(DepthControlSlowDownText(10), "10.0");
}

TEST(DepthControlTest, CommentIsCutOnACharacterBoundary) {
    EXPECT_EQ(DepthControlCommentText(""), "Please, set the tool penetration depth !");
    EXPECT_EQ(DepthControlCommentText("T2"), "Please, set the tool penetration depth !\n\nT2");
    EXPECT_EQ(DepthControlCutComment(std::string(300, 'a')), std::string(256, 'a'));
    // 255 ASCII bytes, then a two-byte character that would straddle the cut.
    const std::string s = std::string(255, 'a') + "\xC3\xA9" + "z";
    EXPECT_EQ(DepthControlCutComment(s), std::string(255, 'a'));
    // Here the two-byte character ends exactly at byte 256, so it is kept and only the z goes.
    EXPECT_EQ(DepthControlCutComment(std::string(254, 'a') + "\xC3\xA9" + "z"),
              std::string(254, 'a') + "\xC3\xA9");
}

} // namespace
} // namespace meridal

namespace {
TEST(DepthLimiterModeTest, AChangeAsksForANewEstimateOnce) {
    NoteDepthLimiterMode(); // the mode as it is now
    // The first call may itself have noticed a change left by earlier code, so the flag is cleared
    // before anything is checked.
    iDepthLimiterModeChanged = 0;
    NoteDepthLimiterMode();
    EXPECT_EQ(iDepthLimiterModeChanged, 0) << "no change";
    fDepthLimiter = !fDepthLimiter;
    NoteDepthLimiterMode();
    EXPECT_EQ(iDepthLimiterModeChanged, 1);
    iDepthLimiterModeChanged = 0; // the estimate was made
    NoteDepthLimiterMode();
    EXPECT_EQ(iDepthLimiterModeChanged, 0);
    // Switching back must be noticed as well, and it also returns the global to the value it had
    // before the test.
    fDepthLimiter = !fDepthLimiter;
    NoteDepthLimiterMode();
    EXPECT_EQ(iDepthLimiterModeChanged, 1);
    iDepthLimiterModeChanged = 0;
}
} // namespace

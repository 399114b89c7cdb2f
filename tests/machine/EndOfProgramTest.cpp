// The end of a real run: the program thread's end event (3244) goes through
// the message map, the heartbeat answers it with one 3347 once no program
// runs, and 3347 runs the end-of-program action.

#include <algorithm>

#include "machine/MachinePanel.h"
#include "appcore/MessageMap.h"
#include "appcore/Messages.h"
#include "appcore/ModuleHooks.h"
#include "tests/machine/ProgramRunUtil.h"

namespace meridal::test {
namespace {

class EndOfProgram : public ProgramRunTest {
protected:
    void SetUp() override {
        ProgramRunTest::SetUp();
        GetModuleHooks() = {};
        GetMachinePanelHooks() = {};
        GetMessageMapState() = {};
        GetMachinePanel().Reset();
    }
    void TearDown() override {
        fModeNC = 0;
        GetMachinePanel().Reset();
        GetMachinePanelHooks() = {};
        GetModuleHooks() = {};
        GetMessageMapState() = {};
        ProgramRunTest::TearDown();
    }
    // Runs the messages posted since the last call, as the window's queue does.
    void DispatchPosted() {
        const auto all = Messages();
        for (; dispatched_ < all.size(); ++dispatched_) {
            MESSAGE_RECORD m{all[dispatched_], 0, 0, 0};
            DispatchMainMessage(m);
        }
    }
    int Count(uint32_t message) {
        const auto all = Messages();
        return static_cast<int>(std::count(all.begin(), all.end(), message));
    }
    size_t dispatched_ = 0;
};

TEST_F(EndOfProgram, ARealRunEndsWithOne3347ThatRunsTheAction) {
    int actions = 0;
    GetModuleHooks().endOfProgramAction = [&] { ++actions; };
    GetMachinePanelHooks().isProgramRunning = [] { return IsGProgramActive(); };
    auto& panel = GetMachinePanel();
    fModeNC = 1;
    panel.Timer1Timer(); // nothing ended yet
    EXPECT_EQ(Count(kMsgEndOfProgramAction), 0);

    Run("G20 G90\r\nG0 X0.05 Y0.05\r\nG1 Z-0.001 F10\r\nG0 Z0.1\r\nM2\r\n");
    EXPECT_EQ(LastProgramRunResult().code, 0);
    ASSERT_EQ(Count(kMsgEndOfProgram), 1);
    DispatchPosted();
    EXPECT_EQ(GetMessageMapState().dwEndOfProgEvent, 1u);

    for (int i = 0; i < 3; ++i)
        panel.Timer1Timer();
    EXPECT_EQ(Count(kMsgEndOfProgramAction), 1);
    EXPECT_EQ(GetMessageMapState().dwEndOfProgEvent, 0u);
    EXPECT_EQ(actions, 0); // the heartbeat only posts
    DispatchPosted();
    EXPECT_EQ(actions, 1);
    panel.Timer1Timer();
    EXPECT_EQ(Count(kMsgEndOfProgramAction), 1);
}

} // namespace
} // namespace meridal::test

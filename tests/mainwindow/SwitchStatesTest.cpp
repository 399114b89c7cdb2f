// What the window's switches show is what the program does, through the real
// program on a real X server: every latching tool-bar button, every checkable
// menu item and every options item (SwitchTable.h) shows the flag it mirrors
// after a first start, after a start whose settings the last one changed,
// after a click on each, after opening a project saved with other switches
// and after the dialog that sets the same flags; every choice such a control
// stores in the settings comes back at the next start; and no two controls
// of the window share an object name (a caption or state set by name would
// reach only one of them).

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "tests/mainwindow/RealProgramRun.h"

namespace switch_states_test {

class OnAnXServerSwitches : public meridal::test::RealProgramSandbox {};

struct STATE {
    int shown = -1;
    int flag = -1;
    std::string setting;
};
// Label -> control/look -> state, from the "state" lines of the output.
using States = std::map<std::string, std::map<std::string, STATE>>;

States Parse(const std::string& out) {
    States states;
    std::istringstream in(out);
    for (std::string line; std::getline(in, line);) {
        std::istringstream words(line);
        std::string verb, label, control;
        STATE s;
        if (words >> verb >> label >> control >> s.shown >> s.flag >> s.setting && verb == "state")
            states[label][control] = s;
    }
    return states;
}

// Every row of the label shows its flag; the failures name the row.
void ExpectShownIsFlag(const States& states, const std::string& label) {
    const auto it = states.find(label);
    ASSERT_NE(it, states.end()) << "no states " << label;
    EXPECT_GT(it->second.size(), 30u) << label;
    for (const auto& [control, s] : it->second) {
        EXPECT_NE(s.shown, -1) << label << ": " << control << " shows no state";
        EXPECT_EQ(s.shown, s.flag) << label << ": " << control << " shows " << s.shown
                                   << ", the program's flag is " << s.flag;
    }
}

std::string Clicks(const std::vector<std::string>& names) {
    std::string road;
    for (const std::string& n : names)
        road += "click=" + n + ";";
    return road;
}

// Controls whose flag is stored in the settings, each clicked once.
const std::vector<std::string> kStoredSwitches = {
    "EnableDoubleBufferedFrameBuffer1", "ShowOrigin1",     "mm1", "ToolCuttingDirectionClimp1",
    "GerberNegative1",                  "FishTail11"};

TEST_F(OnAnXServerSwitches, EverySwitchShowsItsFlag) {
    const std::string project = root_ + "/switched.MDJ";
    // A first start; a board; one click on each switch, the board saved
    // with forced insulation on.
    std::vector<std::string> clicks = {"TntSpeedButtonForcedInsulation",
                                       "TntSpeedButtonProblemDetector",
                                       "TntSpeedButtonFullRubout",
                                       "TntSpeedButtonTacks",
                                       "TntSpeedButtonDrawRawGerberView",
                                       "TntSpeedButton1",
                                       "TntSpeedButtonArrow",
                                       "TntSpeedButtonRuboutSelect",
                                       "TntSpeedButtonMechanical",
                                       "TntSpeedButtonDrawMode23",
                                       "TransparentGerberMode1",
                                       "MouseMeasure1",
                                       "InsulationproblemDetector1",
                                       "UseMechanicalLayers1"};
    clicks.insert(clicks.end(), kStoredSwitches.begin(), kStoredSwitches.end());
    int exit = 0;
    std::string out = Run("states=first;import=" + board_ + ";states=board;" + Clicks(clicks) +
                              "states=clicked;saveas=" + project + ";exit",
                          &exit);
    ASSERT_EQ(exit, 0) << out;
    EXPECT_EQ(out.find("disabled "), std::string::npos) << out;
    States states = Parse(out);
    for (const char* label : {"first", "board", "clicked"})
        ExpectShownIsFlag(states, label);
    // The clicks switched what they name.
    for (const std::string& name : {std::string("TntSpeedButtonProblemDetector/down"),
                                    std::string("TntSpeedButtonForcedInsulation/down"),
                                    std::string("TransparentGerberMode1/checked"),
                                    std::string("EnableDoubleBufferedFrameBuffer1/checked")})
        EXPECT_NE(states["board"][name].flag, states["clicked"][name].flag) << name;

    // A second start with the switches the first one stored; the project
    // switches forced insulation on; the insulation dialog switches the
    // design-rule check (and with it forced insulation) off; the rubout
    // dialog switches the kind of rubout.
    out = Run("states=second;open=" + project +
                  ";states=opened;insulation;states=dialog;rubout;states=rubout;exit",
              &exit);
    ASSERT_EQ(exit, 0) << out;
    states = Parse(out);
    for (const char* label : {"second", "opened", "dialog", "rubout"})
        ExpectShownIsFlag(states, label);
    // The rubout dialog switched the kind of rubout the button shows.
    EXPECT_NE(states["rubout"]["TntSpeedButtonFullRubout/down"].flag,
              states["dialog"]["TntSpeedButtonFullRubout/down"].flag);
    EXPECT_EQ(states["second"]["TntSpeedButtonForcedInsulation/down"].flag, 0);
    EXPECT_EQ(states["opened"]["TntSpeedButtonForcedInsulation/down"].flag, 1);
    EXPECT_EQ(states["opened"]["TntSpeedButtonProblemDetector/down"].flag, 1);
    EXPECT_EQ(states["dialog"]["TntSpeedButtonProblemDetector/down"].flag, 0);
    EXPECT_EQ(states["dialog"]["TntSpeedButtonForcedInsulation/down"].flag, 0);
}

TEST_F(OnAnXServerSwitches, EveryStoredChoiceSurvivesARestart) {
    int exit = 0;
    std::string out =
        Run("states=before;" + Clicks(kStoredSwitches) + "states=after;exit", &exit);
    ASSERT_EQ(exit, 0) << out;
    EXPECT_EQ(out.find("disabled "), std::string::npos) << out;
    States states = Parse(out);
    out = Run("states=restart;exit", &exit);
    ASSERT_EQ(exit, 0) << out;
    states["restart"] = Parse(out)["restart"];
    ASSERT_FALSE(states["restart"].empty()) << out;
    std::set<std::string> clickedKeys;
    for (const auto& [control, s] : states["after"]) {
        if (s.setting == "-")
            continue;
        const std::string name = control.substr(0, control.find('/'));
        for (const std::string& clicked : kStoredSwitches)
            if (clicked == name) {
                EXPECT_NE(states["before"][control].flag, s.flag) << control << " did not switch";
                clickedKeys.insert(s.setting);
            }
        EXPECT_EQ(states["restart"][control].flag, s.flag)
            << control << " (\"" << s.setting << "\") is lost at the restart";
    }
    EXPECT_EQ(clickedKeys.size(), kStoredSwitches.size());
}

TEST_F(OnAnXServerSwitches, NoTwoControlsShareAName) {
    int exit = 0;
    const std::string out = Run("names;exit", &exit);
    ASSERT_EQ(exit, 0) << out;
    EXPECT_NE(out.find("step names"), std::string::npos) << out;
    EXPECT_EQ(out.find("duplicate "), std::string::npos) << out;
}

} // namespace switch_states_test

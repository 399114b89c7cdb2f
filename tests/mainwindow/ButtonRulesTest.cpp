// The button and menu rules as pure functions: state records in, final
// control properties out.
#include <gtest/gtest.h>

#include <string>

#include "appcore/ButtonRules.h"

using namespace meridal;

namespace {

using P = CtlProp;

// Builds an occupied slot; fields not set here keep the defaults of UI_PLACEMENT. Layer 0 is the
// top side and 1 the bottom, as the layer command cases further down show.
UI_PLACEMENT Placement(int32_t layer, bool selected = false) {
    UI_PLACEMENT p;
    p.Exists = true;
    p.Layer = layer;
    p.Selected = selected;
    return p;
}

// The table and its count are separate fields of the state, so the count is taken from the vector
// here. A test that fills Placements by hand must set both.
UI_STATE WithPlacements(std::vector<UI_PLACEMENT> placements) {
    UI_STATE s;
    s.Placements = std::move(placements);
    s.PlacementCount = static_cast<int32_t>(s.Placements.size());
    return s;
}

// A large table whose slots are empty except the first.
UI_STATE WithCount(int32_t count) {
    // The helper sets the count to 1, so the real figure has to be written after it. The vector
    // keeps one selected record, which lets a case claim 8176 placements without building them.
    UI_STATE s = WithPlacements({Placement(0, true)});
    s.PlacementCount = count;
    s.ObjectSelectMode = true;
    return s;
}

// A missing entry is reported as a failure as well as returned as false. Without that, an
// EXPECT_FALSE around this call would pass when the rules forgot the control altogether. The check
// is an EXPECT because a gtest ASSERT cannot be used in a function that returns a value.
bool On(const ControlEntries& e, const char* name, CtlProp prop) {
    const CONTROL_ENTRY* entry = e.Find(name, prop);
    EXPECT_NE(entry, nullptr) << name;
    return entry && entry->Value != 0;
}

// Unlike On, this records no failure itself for a missing entry; the placeholder text makes the
// caller's comparison fail and shows up in its message.
std::string Text(const ControlEntries& e, const char* name) {
    const CONTROL_ENTRY* entry = e.Find(name, P::Text);
    return entry ? entry->Text : std::string("<none>");
}

// The flags are positional: the button exists, is enabled, is visible and is not down. An empty
// look, {}, stands for a button that does not exist.
const CONTROL_LOOK kEnabled{true, true, true, false};

TEST(ButtonRules, EntriesKeepOneFinalValuePerProperty) {
    ControlEntries e;
    e.SetFlag("A", P::Enabled, true);
    e.SetFlag("B", P::Enabled, true);
    e.SetFlag("A", P::Enabled, false);
    e.SetFlag("A", P::Visible, true);
    // Four calls leave three entries, because the second Enabled for A overwrites the first in
    // place. A therefore stays at index 0, now with value 0, and its Visible entry is a separate
    // item at the end.
    ASSERT_EQ(e.Items().size(), 3u);
    EXPECT_STREQ(e.Items()[0].Name, "A");
    EXPECT_EQ(e.Items()[0].Value, 0);
    EXPECT_EQ(e.Find("C", P::Enabled), nullptr);

    // Many more names than the lookup first makes room for: each keeps its
    // place in rule order and its last value, across every regrowth, and a
    // copy finds the same entries.
    static const std::vector<std::string> names = [] {
        // The strings are built once and not changed afterwards, so the c_str() pointers handed to
        // Set below stay valid for the whole test.
        std::vector<std::string> v;
        for (int i = 0; i < 1000; ++i)
            v.push_back("Control" + std::to_string(i));
        return v;
    }();
    // The first round appends the 1000 names and the second overwrites them. Control7 gets 14 and
    // then 15, which is why the check below expects i * 2 + 1.
    for (int round = 0; round < 2; ++round)
        for (int i = 0; i < 1000; ++i)
            e.Set(names[i].c_str(), P::Index, i * 2 + round);
    e.SetText("A", "text");
    const ControlEntries copy = e;
    // 1004 is the three entries from the start, the 1000 indexes and the text of A. The same three
    // explain the offset in Items()[3 + i].
    ASSERT_EQ(copy.Items().size(), 1004u);
    for (int i = 0; i < 1000; ++i) {
        EXPECT_EQ(copy.Items()[3 + i].Name, names[i]);
        EXPECT_EQ(copy.Value(names[i], P::Index), i * 2 + 1);
    }
    EXPECT_EQ(copy.Value("A", P::Enabled), 0);
    // Value answers -99 when the pair of name and property has no entry; Control7 has an Index but
    // no Enabled.
    EXPECT_EQ(copy.Value("Control7", P::Enabled), -99) << "a name with another property";
    EXPECT_EQ(copy.Find("A", P::Text)->Text, "text");
}

TEST(ButtonRules, NoPlacementDisablesEditingAndLeavesOpeningAndImports) {
    UI_STATE s;
    // Both modes start switched on although the table is empty, so the test can see the rules
    // switch them off.
    s.ObjectSelectMode = true;
    s.EditMechanicalMode = true;
    const BUTTON_RULES_RESULT r = ButtonStatusRules(s);
    for (const char* name : {"TntSpeedButtonSaveAsProject", "SaveAsProject1", "NewProject1",
                             "TntSpeedButtonArrow", "TntSpeedButtonMechanical",
                             "TntSpeedButtonRuboutSelect", "TntSpeedButtonCNCMachine",
                             "TntSpeedButtonProcessRubout"})
        EXPECT_FALSE(On(r.Entries, name, P::Enabled)) << name;
    for (const char* name : {"TntSpeedButtonOpenProject", "OpenProject1", "ImportGerberDrill1",
                             "ImportDXF1", "TntSpeedButtonImportDXF", "TntSpeedButtonImportCAM350",
                             "ImportProject1", "TntSpeedButtonImportProject", "ExitMerid1"})
        EXPECT_TRUE(On(r.Entries, name, P::Enabled)) << name;
    // The rules do not write to the state they are given; a mode that has to end is handed back in
    // Resets, and the caller's record keeps its old value until the caller takes it over.
    EXPECT_FALSE(r.Resets.ObjectSelectMode);
    EXPECT_FALSE(r.Resets.EditMechanicalMode);
    EXPECT_FALSE(On(r.Entries, "TntSpeedButtonArrow", P::Down));

    const ControlEntries menu = MainMenuRules(s, {}, {}, {}, {}, {});
    for (const char* name : {"GerberExport1", "Print1", "CenterObjects1"})
        EXPECT_FALSE(On(menu, name, P::Enabled)) << name;
    // The state still says ObjectSelectMode and EditMechanicalMode are on, since the resets above
    // were not copied back. The object menu has to reach its answer from the empty table alone.
    // The second argument tells whether the menu has a sender.
    const BUTTON_RULES_RESULT objects = ObjectMenuRules(s, true, {});
    for (const char* name :
         {"DeleteSelectedObjects1", "CloneSelectedobjects1", "SelectAll2", "Selectobjects1",
          "DeleteSelectedObjects2", "Panelization1", "RotateSelectedObjects1", "Mechanical1"})
        EXPECT_FALSE(On(objects.Entries, name, P::Enabled)) << name;
}

TEST(ButtonRules, PlacementLimitsOfImportCloneAndCodes) {
    struct Case {
        int32_t count;
        bool import, clone, codes;
    };
    // The counts sit on both sides of each limit. Import and clone work up to 4095 and stop at
    // 4096; the two code inserts work up to 8175 and stop at 8176.
    for (const Case& c : {Case{1, true, true, true}, Case{4095, true, true, true},
                          Case{4096, false, false, true}, Case{8175, false, false, true},
                          Case{8176, false, false, false}}) {
        // WithCount supplies a selected placement and select mode, so the count is the one input
        // that varies between the cases and a disabled clone item can be put down to the limit.
        const UI_STATE s = WithCount(c.count);
        const ControlEntries buttons = ButtonStatusRules(s).Entries;
        const ControlEntries menu = ObjectMenuRules(s, true, {}).Entries;
        const std::string at = "count " + std::to_string(c.count);
        EXPECT_EQ(On(buttons, "ImportProject1", P::Enabled), c.import) << at;
        EXPECT_EQ(On(buttons, "TntSpeedButtonImportProject", P::Enabled), c.import) << at;
        for (const char* name : {"CloneSelectedobjects1", "CloneSelectedobjects2",
                                 "Panelization1", "Panelization2"})
            EXPECT_EQ(On(menu, name, P::Enabled), c.clone) << at << " " << name;
        for (const char* name : {"DataMatrix1", "QRcode1"})
            EXPECT_EQ(On(menu, name, P::Enabled), c.codes) << at << " " << name;
        // Inserts without a limit stay.
        EXPECT_TRUE(On(menu, "VectorText1", P::Visible)) << at;
        EXPECT_TRUE(On(menu, "DeleteSelectedObjects1", P::Enabled)) << at;
    }
}

TEST(ButtonRules, DisplayModeButtonsAndViewCombos) {
    struct Case {
        uint32_t mode;
        const char* down; // the one view button down
        int32_t view1;    // -1: kept from before (7 here)
        bool bit10, bit800, bit200;
    };
    const char* const viewButtons[] = {
        "TntSpeedButtonDrawMode20",  "TntSpeedButtonDrawMode21",     "TntSpeedButtonDrawMode22",
        "TntSpeedButtonDrawMode23",  "TntSpeedButtonDrawMode123",    "TntSpeedButtonDrawMode24",
        "TntSpeedButtonDrawMode124", "TntSpeedButtonDrawMode25",     "TntSpeedButtonDrawMode26",
        "TntSpeedButtonDrawMode27",  "TntSpeedButtonDrawMode28",     "TntSpeedButtonDrawMode30",
        "TntSpeedButton67",          "TntSpeedButtonDrawMode167",    "TntSpeedButton81",
        "TntSpeedButton82",          "TntSpeedButtonDrawMode182",    "TntSpeedButton83",
        "TntSpeedButtonDrawMode183", "TntSpeedButtonDrawMode184_Ex", "TntSpeedButtonDrawMode84_Ex",
        "TntSpeedButtonDrawMode84",  "TntSpeedButtonDrawMode184"};
    // The three flags follow single bits of the mode whatever view is chosen. 0x6800 is 0x6000
    // plus 0x800: the same view button stays down and TntSpeedButton1 joins it. 0x12810 contains
    // both 0x10 and 0x800, so two of the flags are true.
    for (const Case& c : {
             Case{0x6000, "TntSpeedButtonDrawMode23", 0, false, false, false},
             Case{0x6800, "TntSpeedButtonDrawMode23", 0, false, true, false},
             Case{0x12810, "TntSpeedButtonDrawMode182", 10, true, true, false},
             Case{0xA200, "TntSpeedButtonDrawMode22", -1, false, false, true},
             Case{0x200, "TntSpeedButtonDrawMode27", -1, false, false, true},
             Case{0x1A010, "TntSpeedButtonDrawMode184", 11, true, false, false},
             Case{0x0008, "TntSpeedButtonDrawMode28", -1, false, false, false},
         }) {
        UI_STATE s;
        s.DisplayMode = c.mode;
        // 7 is none of the indexes the cases expect from a mode (0, 10 and 11), so finding it
        // afterwards proves that the earlier choice was kept and not computed.
        s.LastView1Mode = 7;
        const BUTTON_RULES_RESULT r = ButtonStatusRules(s);
        char at[16];
        std::snprintf(at, sizeof at, "0x%X", c.mode);
        // Every button of the list is checked, not just the expected one, so a second view button
        // left down also fails.
        for (const char* name : viewButtons)
            EXPECT_EQ(On(r.Entries, name, P::Down), std::string(name) == c.down) << at << name;
        EXPECT_EQ(On(r.Entries, "TntSpeedButtonDrawMode29", P::Down), c.bit10) << at;
        EXPECT_EQ(On(r.Entries, "TntSpeedButton1", P::Down), c.bit800) << at;
        EXPECT_EQ(On(r.Entries, "TntSpeedButton98", P::Down), c.bit200) << at;
        const int32_t view1 = c.view1 < 0 ? 7 : c.view1;
        EXPECT_EQ(r.Entries.Value("ComboBoxView1", P::Index), view1) << at;
        // The index shown in the combo is also handed back as the remembered one. Mode 0x12810
        // turns 7 into 10, while 0x200 leaves 7 for the next refresh.
        EXPECT_EQ(r.Resets.LastView1Mode, view1) << at;
    }

    struct View2 {
        uint32_t mode;
        int32_t globalView, order, index;
        bool view1Enabled;
    };
    // The two copper modes win over the global view: with the view at 3 they still give index 4 or
    // 5, and they lock the first combo. In mode 0x6000 the view decides: 1 gives index 2, 2 gives
    // 3, and 3 with layer order 1 gives 1. View 0 gives -1, no choice.
    for (const View2& v : {View2{0xD2000, 3, 0, 4, false}, View2{0x152000, 3, 0, 5, false},
                           View2{0x6000, 3, 1, 1, true}, View2{0x6000, 1, 0, 2, true},
                           View2{0x6000, 2, 0, 3, true}, View2{0x6000, 0, 0, -1, true}}) {
        UI_STATE s;
        s.DisplayMode = v.mode;
        s.GlobalViewMode = v.globalView;
        s.ActiveDrawLayerOrder = v.order;
        const ControlEntries e = ButtonStatusRules(s).Entries;
        EXPECT_EQ(e.Value("ComboBoxView2", P::Index), v.index) << v.mode << " " << v.globalView;
        EXPECT_EQ(On(e, "ComboBoxView1", P::Enabled), v.view1Enabled) << v.mode;
        EXPECT_EQ(On(e, "TntSpeedButtonCOPPER_TOP", P::Down), v.mode == 0xD2000);
        EXPECT_EQ(On(e, "TntSpeedButtonCOPPER_BOTTOM", P::Down), v.mode == 0x152000);
    }
}

TEST(ButtonRules, RuboutButtonFollowsTheRectanglesAndResetsAStaleDisplay) {
    struct Case {
        int32_t rectangles;
        bool draw;
        int32_t need;
        bool enabled, down;
        int32_t needAfter;
    };
    // The button is down when there are rectangles, the display is on and no recalculation is
    // pending. With a counter of 3 it stays enabled but comes up, and the counter survives. With
    // no rectangles it is disabled and the counter of 5 falls to 0.
    for (const Case& c : {Case{2, true, 0, true, true, 0}, Case{2, true, 3, true, false, 3},
                          Case{2, false, 0, true, false, 0}, Case{0, true, 5, false, false, 0}}) {
        UI_STATE s = WithPlacements({Placement(0)});
        s.Placements[0].RuboutItems = c.rectangles;
        s.DrawRubout = c.draw;
        s.NeedRuboutReCalc = c.need;
        const BUTTON_RULES_RESULT r = ButtonStatusRules(s);
        EXPECT_EQ(On(r.Entries, "TntSpeedButtonProcessRubout", P::Enabled), c.enabled);
        EXPECT_EQ(On(r.Entries, "TntSpeedButtonProcessRubout", P::Down), c.down);
        // The display flag handed back equals the button's final state, so a display that was on
        // with a pending counter, or with no rectangles left, is switched off together with the
        // button.
        EXPECT_EQ(r.Resets.DrawRubout, c.down);
        EXPECT_EQ(r.Resets.NeedRuboutReCalc, c.needAfter);
    }
    // An empty table keeps the counter; a rectangle on an empty slot is none.
    UI_STATE empty;
    empty.NeedRuboutReCalc = 4;
    EXPECT_EQ(ButtonStatusRules(empty).Resets.NeedRuboutReCalc, 4);
    // A default UI_PLACEMENT does not count as existing, so its three rectangles must not enable
    // the button.
    UI_STATE slot = WithPlacements({UI_PLACEMENT{}});
    slot.Placements[0].RuboutItems = 3;
    EXPECT_FALSE(On(ButtonStatusRules(slot).Entries, "TntSpeedButtonProcessRubout", P::Enabled));
}

TEST(ButtonRules, SideButtonsOnlyForATwoSidedBoard) {
    auto bottom = [](bool visible, bool stencil) {
        UI_PLACEMENT p = Placement(1);
        p.Visible = visible;
        p.Stencil = stencil;
        return p;
    };
    struct Case {
        const char* what;
        UI_STATE state;
        bool twoSided;
    };
    // Both this state and the next hold a board that has two usable sides. What removes the side
    // buttons is the display mode here and CNC mode there, so each case isolates one condition.
    UI_STATE copper = WithPlacements({Placement(0), bottom(true, false)});
    copper.DisplayMode = 0xD2000;
    UI_STATE nc = WithPlacements({Placement(0), bottom(true, false)});
    nc.CNCMode = true;
    const Case cases[] = {
        {"two sides", WithPlacements({Placement(0), bottom(true, false)}), true},
        {"top only", WithPlacements({Placement(0), Placement(0)}), false},
        {"hidden bottom", WithPlacements({Placement(0), bottom(false, false)}), false},
        {"bottom stencil", WithPlacements({Placement(0), bottom(true, true)}), false},
        {"copper view", copper, false},
        {"CNC mode", nc, false},
    };
    for (const Case& c : cases) {
        // The view works as a bit mask: bit 1 is the top, bit 2 the bottom, and 3 presses both
        // buttons. On a board that is not two-sided neither is down, whichever view is stored.
        for (int32_t view : {1, 2, 3}) {
            UI_STATE s = c.state;
            s.GlobalViewMode = view;
            const ControlEntries e = ButtonStatusRules(s).Entries;
            EXPECT_EQ(On(e, "TntSpeedButtonViewTop", P::Enabled), c.twoSided) << c.what;
            EXPECT_EQ(On(e, "TntSpeedButtonViewBottom", P::Enabled), c.twoSided) << c.what;
            EXPECT_EQ(On(e, "TntSpeedButtonViewTop", P::Down), c.twoSided && (view & 1))
                << c.what << view;
            EXPECT_EQ(On(e, "TntSpeedButtonViewBottom", P::Down), c.twoSided && (view & 2))
                << c.what << view;
        }
    }
    // A bottom stencil does not make a board two-sided, yet it does enable its own stencil button;
    // the top one stays disabled because no top stencil exists.
    UI_STATE stencils = WithPlacements({bottom(true, true)});
    const ControlEntries e = ButtonStatusRules(stencils).Entries;
    EXPECT_FALSE(On(e, "TntSpeedButtonSetStencilTop", P::Enabled));
    EXPECT_TRUE(On(e, "TntSpeedButtonSetStencilBottom", P::Enabled));
}

TEST(ButtonRules, CNCButtonWaitsForAQuietMachine) {
    struct Case {
        const char* what;
        bool nc, running, jogging;
        int32_t homing, fifo;
        bool logo, lock;
        bool enabled;
    };
    // In design mode the running, jogging, homing and queue values are ignored, even a queue of 9.
    // In CNC mode each of them blocks the button, except that a queue position of 1 still counts
    // as idle and 2 does not. The splash and the tool holder lock are tested in design mode, where
    // they block it too.
    for (const Case& c : {
             Case{"design", false, true, true, 1, 9, false, false, true},
             Case{"running", true, true, false, 0, 0, false, false, false},
             Case{"ended, queue 1", true, false, false, 0, 1, false, false, true},
             Case{"queue still 2", true, false, false, 0, 2, false, false, false},
             Case{"jogging", true, false, true, 0, 0, false, false, false},
             Case{"homing", true, false, false, 1, 0, false, false, false},
             Case{"splash", false, false, false, 0, 0, true, false, false},
             Case{"tool holder", false, false, false, 0, 0, false, true, false},
         }) {
        UI_STATE s = WithPlacements({Placement(0)});
        s.CNCMode = c.nc;
        s.MeridLogo = c.logo;
        s.Machine.ProgramRunning = c.running;
        s.Machine.Jogging = c.jogging;
        s.Machine.HomeInProgress = c.homing;
        s.Machine.CNCfifo_Position = c.fifo;
        s.Machine.ToolHolderLock = c.lock;
        // Both refreshes give the same answer, so they never toggle it.
        EXPECT_EQ(On(ButtonStatusRules(s).Entries, "TntSpeedButtonCNCMachine", P::Enabled),
                  c.enabled)
            << c.what;
        EXPECT_EQ(On(CNCButtonStatusRules(s), "TntSpeedButtonCNCMachine", P::Enabled), c.enabled)
            << c.what;
    }
}

TEST(ButtonRules, RunningProgramLocksTheMachineControlsAndUndo) {
    UI_STATE s = WithPlacements({Placement(0)});
    s.CNCMode = true;
    // Undo and redo are both available, so when the menus disable them the running program must be
    // the cause.
    s.UndoPossible = s.RedoPossible = true;
    s.Machine.ProgramRunning = true;
    const ControlEntries e = CNCButtonStatusRules(s);
    for (const char* name : {"TntSpeedButtonRunG0", "TntSpeedButtonHomeXY", "TntSpeedButtonJogX_Plus",
                             "EditMDI", "ComboBoxCNCProcess", "TntSpeedButtonOpenG2"})
        EXPECT_FALSE(On(e, name, P::Enabled)) << name;
    EXPECT_TRUE(On(e, "TntSpeedButtonGStop", P::Enabled));
    EXPECT_TRUE(On(e, "MemoG", P::ReadOnly));
    EXPECT_TRUE(On(e, "TntSpeedButtonPause", P::Enabled));
    // The third look belongs to the Stop button. Stop1 copies its enabled state from it, so the
    // stop command stays usable while undo is locked.
    const ControlEntries menu = MainMenuRules(s, {}, {}, kEnabled, {}, {});
    EXPECT_FALSE(On(menu, "Undo1", P::Enabled));
    EXPECT_FALSE(On(menu, "Redo1", P::Enabled));
    EXPECT_TRUE(On(menu, "Stop1", P::Enabled));
    EXPECT_FALSE(On(ObjectMenuRules(s, false, {}).Entries, "Undo2", P::Enabled));
    EXPECT_FALSE(On(MachineMenuRules(s), "Undo3", P::Enabled));
    // CNC mode remains on here; ending the program is enough to bring Undo1 back.
    s.Machine.ProgramRunning = false;
    EXPECT_TRUE(On(MainMenuRules(s, {}, {}, {}, {}, {}), "Undo1", P::Enabled));
}

TEST(ButtonRules, EmergencyStopAndPauseDisableTheMachinePanel) {
    const char* const disabledBoth[] = {
        "TntSpeedButtonJogZ_Plus", "TntSpeedButtonJogY_Minus", "TntSpeedButtonSpindleON",
        "TntSpeedButtonMistON",    "TntSpeedButtonRunG0",      "TntSpeedButtonChaseMouse",
        "TntSpeedButtonToolChange", "TrackBarFeedRateOverride", "TrackBarPWM",
        "EditMDI",                 "TntSpeedButtonSetX0",      "TntSpeedButtonSetZ0",
        "TntSpeedButtonHomeXY",    "TntSpeedButtonHomeZ",      "TntSpeedButtonGStop",
        "TntSpeedButtonWarmUp",    "TntSpeedButtonPark"};
    UI_STATE s = WithPlacements({Placement(0)});
    s.CNCMode = true;
    // Both bar positions start away from zero, so a zero in the results below can only come from
    // the rules.
    s.Machine.OverrideBarPosition = 5;
    s.Machine.PWMBarPosition = 20;
    s.Machine.Inputs = 0x10;
    s.Machine.InWorkingArea = true;

    UI_STATE stopped = s;
    // The program is still marked as running, which shows that the emergency stop outranks it.
    // Pause is disabled and MemoG is not read-only, the reverse of what a running program gives
    // without the stop.
    stopped.Machine.EmStop = true;
    stopped.Machine.ProgramRunning = true;
    ControlEntries e = CNCButtonStatusRules(stopped);
    for (const char* name : disabledBoth)
        EXPECT_FALSE(On(e, name, P::Enabled)) << "stopped " << name;
    EXPECT_FALSE(On(e, "TntSpeedButtonPause", P::Enabled));
    EXPECT_FALSE(On(e, "MemoG", P::ReadOnly));
    EXPECT_EQ(e.Value("TrackBarFeedRateOverride", P::Position), 0);
    EXPECT_EQ(e.Value("TrackBarPWM", P::Position), 0);
    EXPECT_TRUE(On(e, "TntSpeedButtonEmStop", P::Down));

    // Pause differs from the emergency stop in two ways: its own button stays enabled and down, so
    // the pause can be ended, and the PWM bar keeps its 20. The feed rate override goes to 0 in
    // both.
    UI_STATE paused = s;
    paused.Machine.Paused = true;
    e = CNCButtonStatusRules(paused);
    for (const char* name : disabledBoth)
        EXPECT_FALSE(On(e, name, P::Enabled)) << "paused " << name;
    EXPECT_TRUE(On(e, "TntSpeedButtonPause", P::Enabled));
    EXPECT_TRUE(On(e, "TntSpeedButtonPause", P::Down));
    EXPECT_EQ(e.Value("TrackBarFeedRateOverride", P::Position), 0);
    EXPECT_EQ(e.Value("TrackBarPWM", P::Position), 20);

    // The same state with neither stop nor pause enables controls from the list above, so their
    // earlier disabling came from those two flags. The override bar is back at 5, since the rules
    // did not alter s.
    e = CNCButtonStatusRules(s);
    for (const char* name : {"TntSpeedButtonJogZ_Plus", "TntSpeedButtonSpindleON",
                             "TntSpeedButtonWarmUp", "TntSpeedButtonMistON", "TntSpeedButtonPark",
                             "TntSpeedButtonHomeZ", "TntSpeedButtonRunG0", "TrackBarPWM"})
        EXPECT_TRUE(On(e, name, P::Enabled)) << "idle " << name;
    EXPECT_EQ(e.Value("TrackBarFeedRateOverride", P::Position), 5);
    EXPECT_EQ(Text(e, "LabelCurrentRealRPM"), "RPM: 0 off");
    s.Machine.SpindleOn = true;
    s.Machine.SpindleRPM = 12345;
    EXPECT_EQ(Text(CNCButtonStatusRules(s), "LabelCurrentRealRPM"), "RPM: 12345");
    // Home Z waits for clear limit inputs and a position inside the area.
    s.Machine.LastLimitSwitchStatus = 1;
    EXPECT_FALSE(On(CNCButtonStatusRules(s), "TntSpeedButtonHomeZ", P::Enabled));
    s.Machine.LastLimitSwitchStatus = 0;
    s.Machine.InWorkingArea = false;
    EXPECT_FALSE(On(CNCButtonStatusRules(s), "TntSpeedButtonHomeZ", P::Enabled));
    s.Machine.AlwaysEnableHomeZ = true;
    EXPECT_TRUE(On(CNCButtonStatusRules(s), "TntSpeedButtonHomeZ", P::Enabled));
}

TEST(ButtonRules, ImportGcodeIsDisabledByTheToolBarAndEnabledByTheMenu) {
    UI_STATE s;
    // The same state gets opposite answers from the two rule sets in design mode, so for this item
    // the order in which a caller applies them matters. In CNC mode the menu rules disable it too.
    EXPECT_FALSE(On(ButtonStatusRules(s).Entries, "ImportGcode1", P::Enabled));
    EXPECT_TRUE(On(MainMenuRules(s, {}, {}, {}, {}, {}), "ImportGcode1", P::Enabled));
    s.CNCMode = true;
    EXPECT_FALSE(On(MainMenuRules(s, {}, {}, {}, {}, {}), "ImportGcode1", P::Enabled));
}

TEST(ButtonRules, MainMenuMachineItemsFollowTheirButtonsInCNCMode) {
    UI_STATE s;
    // This look is passed fourth, in the place of the emergency stop button; its Down flag becomes
    // the Checked mark of EmStop1.
    CONTROL_LOOK stopDown = kEnabled;
    stopDown.Down = true;
    for (bool nc : {false, true}) {
        s.CNCMode = nc;
        // The looks stay the same in both passes, so a change in the menu comes from CNCMode.
        // RunG01 gets an empty look, a button that does not exist, and is therefore disabled in
        // both. The drill table and origin items go the other way and are enabled in design mode.
        const ControlEntries e = MainMenuRules(s, kEnabled, {}, kEnabled, stopDown, kEnabled);
        EXPECT_EQ(On(e, "ToolChange1", P::Enabled), nc);
        EXPECT_FALSE(On(e, "RunG01", P::Enabled));
        EXPECT_EQ(On(e, "Stop1", P::Enabled), nc);
        EXPECT_EQ(On(e, "EmStop1", P::Checked), nc);
        EXPECT_EQ(On(e, "DrillToolTable1", P::Enabled), !nc);
        EXPECT_EQ(On(e, "ShowOrigin1", P::Enabled), !nc);
    }
}

TEST(ButtonRules, SelectionUnitsDecideGroupingAndUngrouping) {
    // Each member is itself selected, but groupSelected is set apart from that: a selected member
    // of a group that is not selected adds no unit.
    auto member = [](uintptr_t group, int32_t items, bool groupSelected) {
        UI_PLACEMENT p = Placement(0, true);
        p.GroupLevel = 1;
        p.Group = group;
        p.GroupItems = items;
        p.GroupSelected = groupSelected;
        return p;
    };
    UI_PLACEMENT hidden = Placement(0, true);
    hidden.Visible = false;
    struct Case {
        const char* what;
        std::vector<UI_PLACEMENT> placements;
        int32_t units;
        bool group, ungroup;
    };
    // Members of one group count once: 7, a single placement and 7 again make two units, even
    // though the members are not neighbours. Grouping needs two units. Ungrouping needs a selected
    // group with more than one item, so the one-member group is a unit that can be neither grouped
    // nor ungrouped. Hidden placements are not counted, even when selected.
    const Case cases[] = {
        {"two of a group and one alone",
         {member(7, 2, true), Placement(0, true), member(7, 2, true)}, 2, true, true},
        {"one group alone", {member(7, 2, true), member(7, 2, true)}, 1, false, true},
        {"two groups", {member(7, 2, true), member(7, 2, true), member(9, 3, true)}, 2, true,
         true},
        {"one placement", {Placement(0, true), Placement(1)}, 1, false, false},
        {"group not selected", {member(7, 2, false), member(7, 2, false)}, 0, false, false},
        {"one-member group", {member(7, 1, true)}, 1, false, false},
        {"hidden", {hidden, Placement(0, true)}, 1, false, false},
    };
    for (const Case& c : cases) {
        bool mark = false;
        EXPECT_EQ(CountSelectionUnits(c.placements, &mark), c.units) << c.what;
        UI_STATE s = WithPlacements(c.placements);
        s.ObjectSelectMode = true;
        const ControlEntries e = ObjectMenuRules(s, false, {}).Entries;
        EXPECT_EQ(On(e, "Groupselectedobjects1", P::Enabled), c.group) << c.what;
        EXPECT_EQ(On(e, "Ungroupselectedobjects1", P::Enabled), c.ungroup) << c.what;
        EXPECT_EQ(On(e, "Groupselectedobjects2", P::Enabled), c.group) << c.what;
        // Rotation needs a single unit, so it stays available where grouping is not.
        EXPECT_EQ(On(e, "RotateSelectedObjects1", P::Enabled), c.units >= 1) << c.what;
    }
}

TEST(ButtonRules, PopupPlacementDecidesTheLayerCommands) {
    struct Case {
        const char* what;
        bool sender, popup;
        int32_t layer, level;
        bool toTop, toBottom;
    };
    // A move is offered to the side the placement is not on: layer 1 can go to the top, layer 0 to
    // the bottom. Group membership, a missing sender or a missing popup placement each switch both
    // commands off.
    for (const Case& c : {Case{"bottom, free", true, true, 1, 0, true, false},
                          Case{"top, free", true, true, 0, 0, false, true},
                          Case{"in a group", true, true, 1, 1, false, false},
                          Case{"no sender", false, true, 1, 0, false, false},
                          Case{"no placement", true, false, 0, 0, false, false}}) {
        // The popup's layer and group level are fields of their own beside the table, so they are
        // filled to agree with the placement; the table record itself keeps its default group
        // level.
        UI_STATE s = WithPlacements({Placement(c.layer, true)});
        s.PopupPlacement = c.popup;
        s.PopupLayer = c.layer;
        s.PopupGroupLevel = c.level;
        const ControlEntries e = ObjectMenuRules(s, c.sender, {}).Entries;
        EXPECT_EQ(On(e, "SendObjecttoTopLayer1", P::Enabled), c.toTop) << c.what;
        EXPECT_EQ(On(e, "SendObjecttoBottomLayer1", P::Enabled), c.toBottom) << c.what;
        EXPECT_EQ(On(e, "SendObjecttoTopLayer2", P::Enabled), c.toTop) << c.what;
    }
}

TEST(ButtonRules, ObjectMenuRuboutRegionsAndMechanicalItems) {
    UI_STATE s = WithPlacements({Placement(0)});
    // With no rectangles there is nothing to recalculate, so the rules hand back 0. After the
    // first rectangle is added below, the same counter of 2 is returned unchanged.
    s.NeedRuboutReCalc = 2;
    BUTTON_RULES_RESULT r = ObjectMenuRules(s, false, {});
    EXPECT_FALSE(On(r.Entries, "Deleteallruboutregions1", P::Enabled));
    EXPECT_EQ(r.Resets.NeedRuboutReCalc, 0);
    s.Placements[0].RuboutItems = 1;
    s.RuboutRectUnderMouse = true;
    r = ObjectMenuRules(s, false, {});
    EXPECT_TRUE(On(r.Entries, "Deleteallruboutregions1", P::Enabled));
    EXPECT_TRUE(On(r.Entries, "Deleteruboutregion2", P::Enabled));
    EXPECT_EQ(r.Resets.NeedRuboutReCalc, 2);
    s.EditMechanicalMode = true;
    r = ObjectMenuRules(s, false, {});
    for (const char* name : {"Mechanical1", "Selectallcontours1", "ToolT1", "ToolT1_2",
                             "Showselectedcontours2"})
        EXPECT_TRUE(On(r.Entries, name, P::Enabled)) << name;
    // This item gets no Enabled entry at all. The test uses Find because On would report the
    // missing entry as a failure.
    EXPECT_EQ(r.Entries.Find("Selectallcontours2", P::Enabled), nullptr);
    // Mechanical editing is still on, so this shows that CNC mode takes precedence over it.
    s.CNCMode = true;
    r = ObjectMenuRules(s, false, {});
    EXPECT_FALSE(On(r.Entries, "Mechanical2", P::Enabled));
    EXPECT_FALSE(On(r.Entries, "BreakoutTab1", P::Visible));
}

TEST(ButtonRules, InsertCaptionsInBothUnits) {
    UI_STATE s;
    // Both units describe the same sizes: 39.4 mil is 39.4 * 0.0254 = 1.001 mm when rounded, and
    // 60.0 mil is 1.524 mm. ModeUnits 1 selects millimetres, with three decimals instead of one.
    EXPECT_EQ(Text(ObjectMenuRules(s, false, {}).Entries, "Hole0050mil1"), "Hole C-39.4 mil");
    EXPECT_EQ(Text(ObjectMenuRules(s, false, {}).Entries, "RoundThroughHolePad1"),
              "Through-Hole Pad C-39.4-60.0 mil");
    s.ModeUnits = 1;
    const ControlEntries e = ObjectMenuRules(s, false, {}).Entries;
    EXPECT_EQ(Text(e, "Hole0050mil1"), "Hole C-1.001 mm");
    EXPECT_EQ(Text(e, "RoundThroughHolePad1"), "Through-Hole Pad C-1.001-1.524 mm");
    EXPECT_TRUE(On(e, "mm1", P::Checked));
    EXPECT_FALSE(On(e, "mil1", P::Checked));
}

TEST(ButtonRules, MachineMenuAndRegionItems) {
    UI_STATE s = WithPlacements({Placement(0)});
    s.CNCMode = true;
    // With a window set and the machine idle, it can be both selected again and cleared. Jogging,
    // switched on below, blocks both, while the reset of a rotated coordinate system stays
    // enabled.
    s.Machine.MachiningWindowSet = true;
    ControlEntries e = MachineMenuRules(s);
    EXPECT_TRUE(On(e, "SelectMachiningWindowCNC", P::Enabled));
    EXPECT_TRUE(On(e, "ClearMachiningWindowCNC", P::Enabled));
    EXPECT_FALSE(On(e, "Resetcoordinatesystem1", P::Visible));
    EXPECT_FALSE(On(e, "ClearContoursandHolesAll1", P::Enabled));
    s.Machine.CoordinateRotation = true;
    s.Machine.Jogging = true;
    e = MachineMenuRules(s);
    EXPECT_FALSE(On(e, "SelectMachiningWindowCNC", P::Enabled));
    EXPECT_FALSE(On(e, "ClearMachiningWindowCNC", P::Enabled));
    EXPECT_TRUE(On(e, "Resetcoordinatesystem1", P::Enabled));

    struct Region {
        bool exists;
        int32_t regions, mechanical;
        bool useMech, useCutout, enabled;
    };
    // Without a selected object its regions do not count, even 3 of them. One region of its own is
    // enough. Two mechanical regions count once the cutout flag is set and not with both flags
    // off; with none present, the flags do not help.
    for (const Region& r : {Region{false, 3, 3, true, true, false},
                            Region{true, 1, 0, false, false, true},
                            Region{true, 0, 2, false, false, false},
                            Region{true, 0, 2, false, true, true},
                            Region{true, 0, 0, true, true, false}}) {
        // Jogging and CNC mode are still set from above, so the enabled cases also show that
        // jogging does not block clearing. The item in the main menu must give the same answer as
        // the one in the machine menu.
        s.CNCSelectExists = r.exists;
        s.CNCSelectRegions = r.regions;
        s.CNCSelectMechanicalRegions = r.mechanical;
        s.UseMechanicalLayerAsRegion = r.useMech;
        s.UseMechanicalLayerAsRegionCutout = r.useCutout;
        EXPECT_EQ(On(MachineMenuRules(s), "ClearContoursandHolesAll1", P::Enabled), r.enabled);
        EXPECT_EQ(On(MainMenuRules(s, {}, {}, {}, {}, {}), "ClearContoursandHolesAll2",
                     P::Enabled),
                  r.enabled);
        // The cutout option depends on useMech alone, so it is enabled in the first case although
        // no object is selected.
        EXPECT_EQ(On(MachineMenuRules(s), "UseMechanicalLayerCutouts1", P::Enabled), r.useMech);
    }
}

TEST(ButtonRules, OptionsItemsCopyTheirButtonsAndPictureIndexes) {
    // State 1 maps to picture 2 and state 0 to picture 4; values outside those two, such as 2 or
    // -1, fall back to picture 0.
    for (auto [state, index] : {std::pair{1, 2}, {0, 4}, {2, 0}, {-1, 0}})
        EXPECT_EQ(GetMenuOptionsCheckImageIndex(state), index) << state;
    UI_STATE s;
    s.FishTailFix = true;
    OPTIONS_MENU_LOOKS looks;
    // The order is exists, enabled, visible, down. Tacks is a disabled button that is pressed, and
    // its menu item must copy both facts; FullRubout exists and is enabled but hidden, so its item
    // is hidden too. Looks not filled in stand for buttons that do not exist.
    looks.Tacks = {true, false, true, true};
    looks.FullRubout = {true, true, false, false};
    ControlEntries e = OptionsMenuRules(s, looks);
    EXPECT_FALSE(On(e, "Showthumbtags1", P::Enabled));
    EXPECT_TRUE(On(e, "Showthumbtags1", P::Down));
    EXPECT_FALSE(On(e, "FullRubout1", P::Visible));
    EXPECT_FALSE(On(e, "ShowSpindlePath1", P::Visible)); // its button does not exist
    EXPECT_TRUE(On(e, "FishTail11", P::Checked));
    EXPECT_TRUE(On(e, "FishTail11", P::Enabled));
    EXPECT_TRUE(On(e, "TransparentGerberMode1", P::Enabled));
    // The looks are unchanged, so the differences from here on come from CNC mode. FishTail11
    // stays visible but can no longer be toggled, while TransparentGerberMode1 disappears.
    s.CNCMode = true;
    e = OptionsMenuRules(s, looks);
    EXPECT_FALSE(On(e, "TransparentGerberMode1", P::Visible));
    EXPECT_FALSE(On(e, "InsulationproblemDetector1", P::Enabled));
    EXPECT_TRUE(On(e, "FishTail11", P::Visible));
    // Toggled, it recomputes every board's insulation: not while the machine
    // side holds the programs.
    EXPECT_FALSE(On(e, "FishTail11", P::Enabled));
}

} // namespace

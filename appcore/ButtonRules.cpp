/*
 * Works out how the program's buttons and menu items should look from a snapshot of its state. The
 * rule functions read a UI_STATE and fill a ControlEntries list keyed by control name and
 * property. They do not change the state: where one of its values should change as well, the new
 * value comes back in Resets. The list keeps its entries in insertion order with a hash index
 * beside it, so writing a key twice leaves one entry with the last value. The machine panel
 * depends on this, as it writes general values first and overrides them further down.
 */
#include "appcore/ButtonRules.h"

#include <algorithm>
#include <charconv>
#include <cstring>

namespace meridal {

// Same order as languageItems in MainMenuRules, whose loop also indexes the LanguageSupported and
// LanguageCurrent flags. A new language needs the same position in each of them.
const char* const kLanguageCodes[kLanguages] = {"EN", "BG", "IT", "JP", "TR"};

// ---- entries ----------------------------------------------------------------------------

namespace {

size_t HashOf(std::string_view name, CtlProp prop) {
    // The property goes into the starting value, so that Enabled and Down of one control begin
    // their probes at different places as a rule.
    uint64_t h = 1469598103934665603ull ^ static_cast<uint8_t>(prop);
    for (const char c : name)
        h = (h ^ static_cast<uint8_t>(c)) * 1099511628211ull;
    // Folds high bits into the low ones, because SlotOf keeps only the low bits of the hash.
    return static_cast<size_t>(h ^ (h >> 29));
}

} // namespace

// The index_ slot holding (name, prop), or the free slot where it belongs.
size_t ControlEntries::SlotOf(std::string_view name, CtlProp prop) const {
    // The index size must be a power of two for this mask to work: 256 slots give the mask 255.
    // Slot keeps to that by starting at 256 and doubling.
    const size_t mask = index_.size() - 1;
    // Linear probing that wraps at the end of the table. The loop has no other exit than a match
    // or a free slot, so it relies on Slot keeping at least half of the index free.
    for (size_t i = HashOf(name, prop) & mask;; i = (i + 1) & mask) {
        // Slots hold the item's position plus one, which leaves 0 to mean free.
        const uint32_t at = index_[i];
        if (at == 0)
            return i;
        const CONTROL_ENTRY& e = items_[at - 1];
        if (e.Prop == prop && name == e.Name)
            return i;
    }
}

// The entry of (name, prop), made at the end of the list when it is new.
CONTROL_ENTRY* ControlEntries::Slot(const char* name, CtlProp prop) {
    // At most half full, so that a probe ends soon at a free slot.
    if (2 * (items_.size() + 1) > index_.size()) {
        // The first entry makes 256 slots. The 129th needs 2 * 129 = 258, more than 256, so the
        // index grows to 512. It is emptied here because an item's slot depends on the index size,
        // and the loop puts the existing items back in.
        index_.assign(std::max<size_t>(256, 2 * index_.size()), 0);
        for (size_t k = 0; k < items_.size(); ++k)
            index_[SlotOf(items_[k].Name, items_[k].Prop)] = static_cast<uint32_t>(k + 1);
    }
    // Must come after the growth above, since a slot found in the old index would mean nothing in
    // the new one.
    const size_t i = SlotOf(name, prop);
    if (index_[i] == 0) {
        items_.push_back({name, prop, 0, {}});
        // Taken after the push, so the size is already the new item's position plus one.
        index_[i] = static_cast<uint32_t>(items_.size());
    }
    return &items_[index_[i] - 1];
}

void ControlEntries::Set(const char* name, CtlProp prop, int32_t value) {
    Slot(name, prop)->Value = value;
}

void ControlEntries::SetText(const char* name, std::string text) {
    Slot(name, CtlProp::Text)->Text = std::move(text);
}

const CONTROL_ENTRY* ControlEntries::Find(std::string_view name, CtlProp prop) const {
    // A list that has had no entry has no index, and SlotOf must not run on it: its mask would
    // wrap around and the first probe would read outside the table.
    if (index_.empty())
        return nullptr;
    const uint32_t at = index_[SlotOf(name, prop)];
    return at == 0 ? nullptr : &items_[at - 1];
}

// The fallback is for a missing entry only. An entry that holds 0 returns 0.
int32_t ControlEntries::Value(std::string_view name, CtlProp prop, int32_t fallback) const {
    const CONTROL_ENTRY* e = Find(name, prop);
    return e ? e->Value : fallback;
}

// A key present in both lists takes the other list's value but keeps its place in this one, while
// new keys go to the end. Text entries carry a string instead of a number, so they take a separate
// path.
void ControlEntries::Append(const ControlEntries& other) {
    for (const CONTROL_ENTRY& e : other.items_) {
        if (e.Prop == CtlProp::Text)
            SetText(e.Name, e.Text);
        else
            Set(e.Name, e.Prop, e.Value);
    }
}

namespace {

using P = CtlProp;

// Display-mode buttons and the word (bit 0x800 cleared) at which each is down.
struct VIEW_BUTTON {
    const char* Name;
    uint32_t Mode;
};
// No word appears twice, so at most one of these buttons is down at a time. A word with bit 0x800
// set would match nothing, because that bit is cleared before the comparison.
constexpr VIEW_BUTTON kViewButtons[] = {
    {"TntSpeedButtonDrawMode20", 0x6008},      {"TntSpeedButtonDrawMode21", 0x2008},
    {"TntSpeedButtonDrawMode22", 0xA200},      {"TntSpeedButtonDrawMode23", 0x6000},
    {"TntSpeedButtonDrawMode123", 0x6010},     {"TntSpeedButtonDrawMode24", 0x2000},
    {"TntSpeedButtonDrawMode124", 0x2010},     {"TntSpeedButtonDrawMode25", 0xB200},
    {"TntSpeedButtonDrawMode26", 0x2200},      {"TntSpeedButtonDrawMode28", 0x0008},
    {"TntSpeedButtonDrawMode30", 0xA008},      {"TntSpeedButton67", 0xA000},
    {"TntSpeedButtonDrawMode167", 0xA010},     {"TntSpeedButton81", 0x12200},
    {"TntSpeedButton82", 0x12000},             {"TntSpeedButtonDrawMode182", 0x12010},
    {"TntSpeedButton83", 0x10000},             {"TntSpeedButtonDrawMode183", 0x10010},
    {"TntSpeedButtonDrawMode184_Ex", 0x18010}, {"TntSpeedButtonDrawMode84_Ex", 0x18000},
    {"TntSpeedButtonDrawMode84", 0x1A000},     {"TntSpeedButtonDrawMode184", 0x1A010},
    // Its click sets 0x200, so that is the word at which it shows pressed.
    {"TntSpeedButtonDrawMode27", 0x0200},
};

// First view combo: the first pressed button in this order gives the index.
struct VIEW1_ITEM {
    const char* Name;
    uint32_t Mode;
    int32_t Index;
};
// The indexes pair up by bit 0x10, which adds 7: 0x6000 is item 0 and 0x6010 is item 7, 0x10000 is
// item 6 and 0x10010 is item 13. An item inserted in the combo shifts the indexes here.
constexpr VIEW1_ITEM kView1Order[] = {
    {"TntSpeedButtonDrawMode183", 0x10010, 13}, {"TntSpeedButtonDrawMode184_Ex", 0x18010, 12},
    {"TntSpeedButtonDrawMode184", 0x1A010, 11}, {"TntSpeedButtonDrawMode182", 0x12010, 10},
    {"TntSpeedButtonDrawMode167", 0xA010, 9},   {"TntSpeedButtonDrawMode124", 0x2010, 8},
    {"TntSpeedButtonDrawMode123", 0x6010, 7},   {"TntSpeedButton83", 0x10000, 6},
    {"TntSpeedButtonDrawMode84_Ex", 0x18000, 5}, {"TntSpeedButtonDrawMode84", 0x1A000, 4},
    {"TntSpeedButton82", 0x12000, 3},           {"TntSpeedButton67", 0xA000, 2},
    {"TntSpeedButtonDrawMode24", 0x2000, 1},    {"TntSpeedButtonDrawMode23", 0x6000, 0},
};

constexpr const char* kJogButtons[] = {"TntSpeedButtonJogZ_Plus", "TntSpeedButtonJogZ_Minus",
                                       "TntSpeedButtonJogX_Plus", "TntSpeedButtonJogX_Minus",
                                       "TntSpeedButtonJogY_Plus", "TntSpeedButtonJogY_Minus"};
constexpr const char* kHomeButtons[] = {"TntSpeedButtonHomeXY", "TntSpeedButtonHomeX",
                                        "TntSpeedButtonHomeY", "TntSpeedButtonHomeZ"};
constexpr const char* kZeroButtons[] = {"TntSpeedButtonSetX0", "TntSpeedButtonSetY0",
                                        "TntSpeedButtonSetZ0"};
constexpr const char* kOverrideBar = "TrackBarFeedRateOverride";
constexpr const char* kPWMBar = "TrackBarPWM";

std::string Fixed(double v, int precision) {
    // std::to_chars ignores the locale, so captions have a decimal point on every system. It
    // writes no terminator, so the string is built from the end pointer it returns.
    char buf[64];
    const auto r = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::fixed, precision);
    return std::string(buf, r.ptr);
}

// The shared test for a machine at rest. An emergency stop or a pause is not part of it, so a
// caller that cares about those must test them itself.
bool MachineQuiet(const UI_MACHINE_STATE& m) {
    return !m.ProgramRunning && !m.Jogging && m.HomeInProgress == 0;
}

} // namespace

// ---- the CAM side -----------------------------------------------------------------------

bool CNCButtonEnabled(const UI_STATE& s) {
    // Both the CAM rules and the machine panel set TntSpeedButtonCNCMachine from this function, so
    // the two lists agree for the same state.
    const UI_MACHINE_STATE& m = s.Machine;
    if (s.MeridLogo || s.PlacementCount <= 0 || m.ToolHolderLock)
        return false;
    // Outside CNC mode the machine's motion does not count. In CNC mode a running program, a jog,
    // homing or a fifo position above 1 disables the button.
    return !s.CNCMode || (MachineQuiet(m) && m.CNCfifo_Position <= 1);
}

BUTTON_RULES_RESULT ButtonStatusRules(const UI_STATE& s) {
    BUTTON_RULES_RESULT r;
    ControlEntries& e = r.Entries;
    UI_STATE_RESETS& out = r.Resets;
    // Starts as a copy of the current values, so a caller can apply the whole block and change
    // only what the rules below alter. The values are given by position and must follow the field
    // order of UI_STATE_RESETS.
    out = {s.DrawRubout, s.NeedRuboutReCalc, s.ObjectSelectMode, s.EditMechanicalMode,
           s.LastView1Mode};
    const bool nc = s.CNCMode;
    const int32_t count = s.PlacementCount;
    const uint32_t dm = s.DisplayMode;

    // General controls.
    e.SetFlag("Language1", P::Visible, !s.DisableTranslateControls);
    e.SetFlag("Language1", P::Enabled, !nc && !s.DisableTranslateControls);
    e.SetFlag("TntSpeedButtonCOPPER_TOP", P::Down, dm == 0xD2000);
    e.SetFlag("TntSpeedButtonCOPPER_TOP", P::Enabled, !nc);
    e.SetFlag("TntSpeedButtonCOPPER_BOTTOM", P::Down, dm == 0x152000);
    e.SetFlag("TntSpeedButtonCOPPER_BOTTOM", P::Enabled, !nc);
    e.SetFlag("TntSpeedButtonSetup", P::Enabled, !nc && !s.MeridLogo);
    e.SetFlag("Setup1", P::Enabled, !nc);

    // Display-mode buttons.
    const uint32_t m = dm & ~0x800u;
    for (const VIEW_BUTTON& b : kViewButtons)
        e.SetFlag(b.Name, P::Down, m == b.Mode);
    // These three show single bits of the full mode word, so they can be down together and
    // alongside a button of the table above.
    e.SetFlag("TntSpeedButtonDrawMode29", P::Down, (dm & 0x10) != 0);
    e.SetFlag("TntSpeedButton1", P::Down, (dm & 0x800) != 0);
    e.SetFlag("TntSpeedButton98", P::Down, (dm & 0x200) != 0);

    // Editing, file and layer controls.
    e.SetFlag("TntSpeedButtonRuboutSelect", P::Enabled, !nc && count > 0);
    // A single existing placement with rubout items is enough, whether it is visible or not.
    bool ruboutFound = false;
    for (const UI_PLACEMENT& p : s.Placements)
        if (p.Exists && p.RuboutItems > 0) {
            ruboutFound = true;
            break;
        }
    bool ruboutDown = false;
    if (ruboutFound) {
        // Pressed only while rubout is drawn and no recalculation is pending. With DrawRubout on
        // and NeedRuboutReCalc at 1, the button comes up and the reset below turns the display
        // off.
        ruboutDown = s.DrawRubout && s.NeedRuboutReCalc == 0;
    } else if (count >= 1) {
        // With placements but no rubout there is nothing to recalculate, so the request is
        // dropped. With no placements at all, it is left as it was.
        out.NeedRuboutReCalc = 0;
    }
    e.SetFlag("TntSpeedButtonProcessRubout", P::Enabled, ruboutFound);
    e.SetFlag("TntSpeedButtonProcessRubout", P::Down, ruboutDown);
    out.DrawRubout = ruboutDown; // a stale rubout display switches itself off
    // Both editing modes need an object to work on. The Down flags below read the reset values and
    // not the state, so the buttons come up in the same pass.
    if (count == 0) {
        out.ObjectSelectMode = false;
        out.EditMechanicalMode = false;
    }
    e.SetFlag("TntSpeedButtonArrow", P::Enabled, count > 0 && !nc);
    e.SetFlag("TntSpeedButtonArrow", P::Down, out.ObjectSelectMode);
    e.SetFlag("TntSpeedButtonMechanical", P::Enabled, count > 0 && !nc);
    e.SetFlag("TntSpeedButtonMechanical", P::Down, out.EditMechanicalMode);
    e.SetFlag("TntSpeedButtonCNCMachine", P::Enabled, CNCButtonEnabled(s));
    e.SetFlag("TntSpeedButtonSaveAsProject", P::Enabled, count > 0);
    for (const char* name : {"TntSpeedButtonOpenProject", "TntSpeedButtonImportCAM350",
                             "TntSpeedButtonImportDXF", "ImportGerberDrill1", "OpenProject1"})
        e.SetFlag(name, P::Enabled, !nc);
    e.SetFlag("ImportDXF1", P::Visible, true);
    e.SetFlag("ImportDXF1", P::Enabled, !nc);
    // Opening the main menu enables it again.
    e.SetFlag("ImportGcode1", P::Enabled, false);
    e.SetFlag("SaveAsProject1", P::Enabled, !nc && count > 0);
    e.SetFlag("NewProject1", P::Enabled, !nc && count > 0);
    e.SetFlag("ExitMerid1", P::Enabled, true);
    // Worked out once for the menu item and the tool button, so they cannot differ. Import stops
    // when the placement count reaches the limit.
    const bool importProject = !nc && count < kMaxImportPlacements;
    e.SetFlag("ImportProject1", P::Enabled, importProject);
    e.SetFlag("TntSpeedButtonImportProject", P::Enabled, importProject);
    for (const char* name :
         {"File11", "File21", "File31", "File41", "File51", "File61", "File71", "File81"})
        e.SetFlag(name, P::Enabled, !nc);
    e.SetFlag("TntSpeedButtonText", P::Enabled, !nc && s.MeridPrinter);
    e.SetFlag("TntSpeedButtonTacks", P::Down, !s.DisableShowMarkers);
    e.SetFlag("TntSpeedButtonTacks", P::Visible, true);
    e.SetFlag("TntSpeedButtonProblemDetector", P::Enabled, !nc);
    e.SetFlag("TntSpeedButtonFullRubout", P::Enabled, !nc);
    e.SetFlag("TntSpeedButtonFullRubout", P::Down, s.ProcessFullRubout);
    e.SetFlag("TntSpeedButtonForcedInsulation", P::Down, s.CalcForcedInsulation);
    e.SetFlag("TntSpeedButtonForcedInsulation", P::Enabled, !nc);
    e.SetFlag("TntSpeedButtonForcedInsulation", P::Visible, true);
    int stencilTop = 0, stencilBottom = 0;
    bool anyTop = false, anyBottom = false;
    for (const UI_PLACEMENT& p : s.Placements) {
        if (!p.Exists)
            continue;
        // Stencils count whether they are shown or not, but a board layer counts only when
        // visible. Layer 0 is top and 1 is bottom, and other layers add nothing here.
        if (p.Stencil) {
            stencilTop += p.Layer == 0;
            stencilBottom += p.Layer == 1;
        } else if (p.Visible) {
            anyTop |= p.Layer == 0;
            anyBottom |= p.Layer == 1;
        }
    }
    e.SetFlag("TntSpeedButtonSetPCB", P::Visible, true);
    e.SetFlag("TntSpeedButtonSetStencilTop", P::Enabled, stencilTop > 0);
    e.SetFlag("TntSpeedButtonSetStencilBottom", P::Enabled, stencilBottom > 0);
    // Choosing a side makes sense only with something visible on both. Bit 0x40000, which is set
    // in both copper view words 0xD2000 and 0x152000, rules it out too.
    const bool twoSided = !(dm & 0x40000) && !nc && anyTop && anyBottom;
    e.SetFlag("TntSpeedButtonViewTop", P::Enabled, twoSided);
    e.SetFlag("TntSpeedButtonViewBottom", P::Enabled, twoSided);
    // Bit 1 of GlobalViewMode is the top and bit 2 the bottom. Both buttons are down at 3, and
    // neither is while the pair is disabled.
    e.SetFlag("TntSpeedButtonViewTop", P::Down, twoSided && (s.GlobalViewMode & 1));
    e.SetFlag("TntSpeedButtonViewBottom", P::Down, twoSided && (s.GlobalViewMode & 2));

    // View selectors and tool-bar extras.
    int32_t view1 = s.LastView1Mode;
    // A word that matches no row keeps the last index. Changing to 0xD2000, for example, leaves
    // the combo on the item it showed before.
    for (const VIEW1_ITEM& v : kView1Order)
        if (m == v.Mode) {
            view1 = v.Index;
            break;
        }
    out.LastView1Mode = view1;
    e.Set("ComboBoxView1", P::Index, view1);
    // The mask covers the bits of the copper views, so the first combo is locked while one of them
    // is on.
    e.SetFlag("ComboBoxView1", P::Enabled, !(dm & 0x1C0000));
    e.SetFlag("ComboBoxView1", P::Visible, !s.OldStyle);
    int32_t view2 = -1;
    // The copper views are tested first and win over the side bits: 0xD2000 contains 0xC0000 and
    // gives 4, 0x152000 contains 0x140000 and gives 5. After them, both sides shown gives the
    // active layer order, the top alone 2 and the bottom alone 3. With none of these the index
    // stays -1.
    if ((dm & 0xC0000) == 0xC0000)
        view2 = 4;
    else if ((dm & 0x140000) == 0x140000)
        view2 = 5;
    else if ((s.GlobalViewMode & 3) == 3)
        view2 = s.ActiveDrawLayerOrder;
    else if (s.GlobalViewMode & 1)
        view2 = 2;
    else if (s.GlobalViewMode & 2)
        view2 = 3;
    e.Set("ComboBoxView2", P::Index, view2);
    e.SetFlag("ComboBoxView2", P::Enabled, !nc);
    e.SetFlag("ComboBoxView2", P::Visible, !s.OldStyle && !nc);
    e.SetFlag("TntSpeedButtonOptions", P::Visible, !s.OldStyle && !nc);
    e.SetFlag("TntSpeedButtonControlATC", P::Visible, false);
    // A negative value writes no entry, so the list then says nothing about the button's position.
    if (s.ControlATCLeft >= 0)
        e.Set("TntSpeedButtonToolsATC", P::Left, s.ControlATCLeft);
    e.SetFlag("TntSpeedButtonToolsATC", P::Visible, !nc && !s.OldStyle);
    e.SetFlag("MaterialArea1", P::Visible, false);
    e.SetFlag("TntSpeedButtonPNP", P::Enabled, s.ObjectsPNP);
    // Tied to ObjectsPNP as well, so the button cannot be shown pressed while it is disabled.
    e.SetFlag("TntSpeedButtonPNP", P::Down, s.ObjectsPNP && s.PNPFilterOpen);
    return r;
}

// ---- the machine panel ------------------------------------------------------------------

ControlEntries CNCButtonStatusRules(const UI_STATE& s) {
    ControlEntries e;
    const UI_MACHINE_STATE& m = s.Machine;
    const bool running = m.ProgramRunning;
    const bool stopped = m.EmStop;
    const bool paused = m.Paused;
    // Leaves jogging out on purpose of the two idle tests: the jog buttons and EditMDI stay
    // enabled while an axis is being jogged, whereas free below turns false.
    const bool idleJog = !running && !stopped && !paused;
    const bool noHoming = m.HomeInProgress == 0;
    // The strictest condition of the panel, used for actions that need the machine to itself. It
    // also demands that the tool holder lock is off.
    const bool free =
        !running && !m.Jogging && noHoming && !stopped && !paused && !m.ToolHolderLock;

    e.SetFlag("TntSpeedButtonControlATC", P::Visible, false);
    for (const char* name : kJogButtons)
        e.SetFlag(name, P::Enabled, idleJog && noHoming);
    e.SetFlag("TntSpeedButtonPause", P::Down, paused);
    e.SetFlag("TntSpeedButtonSpindleON", P::Down, m.SpindleOn);
    e.SetFlag("TntSpeedButtonMistON", P::Down, m.MistOn);
    for (const char* name :
         {"TntSpeedButtonChaseMouse", "TntSpeedButtonHomeXY", "TntSpeedButtonSetX0",
          "TntSpeedButtonSetY0", "TntSpeedButtonSetZ0", "TntSpeedButtonHomeX",
          "TntSpeedButtonHomeY"})
        e.SetFlag(name, P::Enabled, free);
    // Homing Z needs more than the other axes: no limit switch reported, and a position in the
    // working area unless AlwaysEnableHomeZ lifts that part.
    e.SetFlag("TntSpeedButtonHomeZ", P::Enabled,
              free && m.LastLimitSwitchStatus == 0 && (m.InWorkingArea || m.AlwaysEnableHomeZ));
    e.SetFlag("TntSpeedButtonPark", P::Enabled, free && (m.Inputs & 0x10));
    e.SetFlag("MemoG", P::ReadOnly, running);
    e.Set(kOverrideBar, P::Position, m.OverrideBarPosition);
    e.Set(kPWMBar, P::Position, m.PWMBarPosition);
    e.SetFlag("TntSpeedButtonRunG0", P::Enabled, free && !running);
    e.SetFlag("TntSpeedButtonGStop", P::Enabled, running);
    e.SetFlag("ComboBoxCNCProcess", P::Enabled, !running);
    e.SetFlag("TntSpeedButtonOpenG2", P::Enabled, !running);
    e.SetFlag("TntSpeedButtonClearRawData", P::Enabled, m.Pixel3DItems > 0);
    e.SetFlag("TntSpeedButtonToolChange", P::Enabled,
              noHoming && !m.ToolChangeInProgress && !m.Jogging && !stopped && !m.MDICommand &&
                  !m.ProcessToolChangeProgram && !paused && !m.ToolHolderLock);
    // The speed is shown only while the spindle is on. Otherwise the text is fixed, even if
    // SpindleRPM still holds a number.
    e.SetText("LabelCurrentRealRPM",
              m.SpindleOn ? "RPM: " + std::to_string(m.SpindleRPM) : std::string("RPM: 0 off"));
    e.SetFlag("EditMDI", P::Enabled, idleJog);
    for (const char* name :
         {"LabelCameraX", "LabelCameraY", "TntSpeedButtonCameraInView"})
        e.SetFlag(name, P::Visible, false);
    e.SetFlag("TntSpeedButtonEmStop", P::Down, stopped);

    // This block overrides values written above, so it has to stay after them. A paused program
    // that still counts as running had TntSpeedButtonGStop enabled and MemoG read-only, and both
    // are reversed here.
    if (stopped || paused) {
        for (const char* name : kJogButtons)
            e.SetFlag(name, P::Enabled, false);
        for (const char* name : kHomeButtons)
            e.SetFlag(name, P::Enabled, false);
        for (const char* name : kZeroButtons)
            e.SetFlag(name, P::Enabled, false);
        for (const char* name :
             {"TntSpeedButtonSpindleON", "TntSpeedButtonMistON", "TntSpeedButtonRunG0",
              "TntSpeedButtonChaseMouse", "TntSpeedButtonToolChange", kOverrideBar, kPWMBar,
              "EditMDI", "TntSpeedButtonGStop", "TntSpeedButtonWarmUp", "TntSpeedButtonPark"})
            e.SetFlag(name, P::Enabled, false);
        // Either state brings the feed override bar to 0. The PWM bar drops to 0 only for an
        // emergency stop and keeps its position through a pause.
        e.Set(kOverrideBar, P::Position, 0);
        if (stopped)
            e.Set(kPWMBar, P::Position, 0);
        e.SetFlag("MemoG", P::ReadOnly, false);
        // A paused program can be continued; a stopped one cannot.
        e.SetFlag("TntSpeedButtonPause", P::Enabled, !stopped);
    } else {
        e.SetFlag(kOverrideBar, P::Enabled, true);
        e.SetFlag(kPWMBar, P::Enabled, true);
        e.SetFlag("TntSpeedButtonPause", P::Enabled, true);
        // The spindle button depends on homing and on the Z part of a tool change, not on a
        // running program. Warm-up also asks for free, so a program or a jog disables it.
        const bool spindle = noHoming && !m.ToolChangeActiveZ;
        e.SetFlag("TntSpeedButtonSpindleON", P::Enabled, spindle);
        e.SetFlag("TntSpeedButtonWarmUp", P::Enabled, spindle && free);
        e.SetFlag("TntSpeedButtonMistON", P::Enabled, true);
    }
    e.SetFlag("TntSpeedButtonCNCMachine", P::Enabled, CNCButtonEnabled(s));
    return e;
}

// ---- the main menu ----------------------------------------------------------------------

int32_t CountSelectedHoles(const std::vector<UI_PLACEMENT>& placements) {
    // Sums the selected holes, not the placements that have them: visible placements with 2 and 3
    // selected holes give 5. Hidden placements add nothing, so the hole items of both menus go
    // grey when the only selection is out of sight.
    int32_t n = 0;
    for (const UI_PLACEMENT& p : placements)
        if (p.Exists && p.Visible)
            n += p.SelectedHoles;
    return n;
}

namespace {

bool ClearContoursEnabled(const UI_STATE& s) {
    // Without a CNC selection the counts below are not looked at. Mechanical regions count only
    // while one of the two mechanical layer options is on, so turning both off can disable the
    // clear items.
    if (!s.CNCSelectExists)
        return false;
    return s.CNCSelectRegions >= 1 ||
           ((s.UseMechanicalLayerAsRegion || s.UseMechanicalLayerAsRegionCutout) &&
            s.CNCSelectMechanicalRegions >= 1);
}

} // namespace

ControlEntries MainMenuRules(const UI_STATE& s, const CONTROL_LOOK& toolChange,
                             const CONTROL_LOOK& runG0, const CONTROL_LOOK& gStop,
                             const CONTROL_LOOK& emStop, const CONTROL_LOOK& drillToolTable) {
    // The looks passed in are those of the matching panel buttons. They must describe the panel
    // after its own rules were applied, or the menu will show an older state.
    ControlEntries e;
    const bool nc = s.CNCMode;
    const UI_MACHINE_STATE& m = s.Machine;
    const bool running = m.ProgramRunning;
    e.SetFlag("ImportOBD1", P::Visible, s.EnableODB);
    e.SetFlag("ObjectsRotationWithAngularStep15deg", P::Checked, s.RotateAngleGrid);
    e.SetFlag("ObjectsRotationWithAngularStep15deg", P::Visible,
              s.GestureReady && s.TouchPoints > 1);
    e.SetFlag("EnableDoubleBufferedFrameBuffer1", P::Checked, s.EnableDoubleBuffered);
    e.SetFlag("EnableDoubleBufferedFrameBuffer1", P::Visible, true);
    // The view menu's item is the options menu's: its check mark shows the mode.
    e.SetFlag("TransparentGerberMode1", P::Checked, s.TransparentCamDrawMode);
    e.SetFlag("SelectMachineModel1", P::Visible, !s.DisableMachineSelector);
    e.SetFlag("SelectMachineModel1", P::Enabled, !nc);
    e.SetFlag("ImportBitmap1", P::Visible, !nc);
    // The three items act as one choice over PrinterDriverInputType: 1 positive, 2 negative, 0
    // engraving. Any other value leaves all three unchecked.
    e.SetFlag("GerberPositive1", P::Checked, s.PrinterDriverInputType == 1);
    e.SetFlag("GerberNegative1", P::Checked, s.PrinterDriverInputType == 2);
    e.SetFlag("Engraving1", P::Checked, s.PrinterDriverInputType == 0);
    e.SetFlag("MeridPrinterDriver1", P::Visible, true);
    e.SetFlag("MeridPrinterDriver1", P::Enabled, !nc);
    e.SetFlag("ImportHPGL1", P::Visible, !nc);
    for (const char* name :
         {"ToolCuttingDirectionConventional1", "ToolCuttingDirectionClimp1", "AboutMerid1"})
        e.SetFlag(name, P::Enabled, !nc);
    // A mode of 1 checks conventional and 2 checks climb cutting. With any other value neither
    // item is checked.
    e.SetFlag("ToolCuttingDirectionConventional1", P::Checked, s.ContourDirectionMode == 1);
    e.SetFlag("ToolCuttingDirectionClimp1", P::Checked, s.ContourDirectionMode == 2);
    e.SetFlag("ManualDepthControlMode1", P::Visible, false);
    e.SetFlag("DistributorSettings1", P::Visible, s.DistributorSettingsShown);
    e.SetFlag("DistributorSettings1", P::Enabled, s.ControllerSerialKnown);
    e.SetFlag("ShowOrigin1", P::Checked, !nc && s.DrawOriginPoint);
    e.SetFlag("ShowOrigin1", P::Enabled, !nc);
    // The same test is made in ObjectMenuRules for that menu's hole items, so a change here
    // belongs there too.
    const bool holes = !nc && CountSelectedHoles(s.Placements) > 0;
    for (const char* name :
         {"SelectedHoles2", "ChangeSelectedHolesProperties2", "DeleteSelectedHoles2"})
        e.SetFlag(name, P::Enabled, holes);
    e.SetFlag("ChangeSelectedHolesProperties2", P::Visible, true);
    e.SetFlag("MouseMeasure1", P::Visible, true);
    e.SetFlag("MouseMeasure1", P::Checked, s.MouseMeasurementMode == 2);
    e.SetFlag("MouseInfoMode1", P::Visible, true);
    e.SetFlag("MouseInfoMode1", P::Checked, s.MouseMeasurementMode == 3);
    e.SetFlag("MouseInfoMode1", P::Enabled, true);
    e.SetFlag("ClearMachiningWindowCNC2", P::Visible, true);
    e.SetFlag("ClearMachiningWindowCNC2", P::Enabled,
              m.MachiningWindowSet && !m.ClipRectSelect);
    for (const char* name : {"GerberExport1", "Print1"}) {
        e.SetFlag(name, P::Visible, true);
        e.SetFlag(name, P::Enabled, s.PlacementCount > 0 && !nc);
    }
    e.SetFlag("Language1", P::Visible, !s.DisableTranslateControls);
    static const char* const languageItems[kLanguages] = {"English1", "Bulgarian1", "Italian1",
                                                          "Japanese1", "Turkish1"};
    // The loop index is the language number, so the item names above must stay in the order of
    // kLanguageCodes.
    for (int i = 0; i < kLanguages; ++i) {
        e.SetFlag(languageItems[i], P::Visible, s.LanguageSupported[i]);
        e.SetFlag(languageItems[i], P::Checked, s.LanguageCurrent[i]);
    }
    e.SetFlag("Temperature1", P::Visible, false);
    // The next items copy their panel button but are forced off outside CNC mode, where the look
    // of a panel button has no say.
    e.SetFlag("ToolChange1", P::Enabled, nc && toolChange.Enabled);
    e.SetFlag("RunG01", P::Enabled, nc && runG0.Enabled);
    e.SetFlag("Stop1", P::Enabled, nc && gStop.Enabled);
    e.SetFlag("EmStop1", P::Enabled, nc && emStop.Enabled);
    e.SetFlag("EmStop1", P::Checked, nc && emStop.Down);
    // MachineQuiet does not cover an emergency stop, hence the extra test.
    e.SetFlag("ChasemouseSpindlemode1", P::Enabled, nc && MachineQuiet(m) && !m.EmStop);
    e.SetFlag("ChasemouseSpindlemode1", P::Checked, m.ChaseMouse);
    e.SetFlag("ChasemouseCameramode1", P::Visible, false);
    e.SetFlag("Camera1", P::Visible, false);
    e.SetFlag("ScrollinView1", P::Enabled, nc);
    e.SetFlag("ScrollinView1", P::Checked, m.ScrollSpindleInView);
    for (const char* name : {"ImportGerberDrillExporer1", "ImportGcode1", "ImportDXF1",
                             "ImportCAM3501"}) {
        e.SetFlag(name, P::Visible, true);
        e.SetFlag(name, P::Enabled, !nc);
    }
    e.SetFlag("ToolTable1", P::Enabled, true);
    for (const char* name : {"InsulateTool1", "CutTool1", "StencilTool1", "RuboutToolTable1"})
        e.SetFlag(name, P::Enabled, !nc);
    e.SetFlag("DrillToolTable1", P::Enabled, !nc && drillToolTable.Enabled);
    for (const char* name : {"Undo1_N29", "Undo1", "Redo1"})
        e.SetFlag(name, P::Visible, true);
    // Undo and redo depend on the history and on no program running, not on CNC mode. The object
    // and machine menus repeat these two conditions for their own items.
    e.SetFlag("Undo1", P::Enabled, s.UndoPossible && !running);
    e.SetText("Undo1", s.UndoName);
    e.SetFlag("Redo1", P::Enabled, s.RedoPossible && !running);
    e.SetText("Redo1", s.RedoName);
    for (const char* name :
         {"ToolHoldersPossitionCallibration1", "Targetbuttoncallibration1",
          "ToolChangeCallibration1", "VacuumTableGcode1", "Advancedmachinesettings1",
          "Disabletemperaturecompensation1", "Disablescrewcalibration1", "Disableservomode1",
          "VeZEvedadscrewcallibrationX", "VeZEvedadscrewcallibrationY",
          "DisableCameratoSpindle2DCorrection1", "SquarenessCalibration1", "ZaZAVSetup1",
          "ModBusTTY1", "XASoftSquarenessCalibration1", "RotateScreen1", "CutoutsHistory1",
          "Filter1"})
        e.SetFlag(name, P::Visible, false);
    for (const char* name : {"MaterialThermalSettings1", "Disablematerialtemperaturecompensation1",
                             "Camera2SpindeCalibration1"}) {
        e.SetFlag(name, P::Visible, false);
        e.SetFlag(name, P::Enabled, false);
    }
    e.SetFlag("DisablesoftwarelimitY1", P::Visible, false);
    e.SetFlag("DisablesoftwarelimitY1", P::Checked, false);
    e.SetFlag("ClearContoursandHolesAll2", P::Visible, true);
    e.SetFlag("ClearContoursandHolesAll2", P::Enabled, ClearContoursEnabled(s));
    e.SetFlag("CenterObjects1", P::Visible, true);
    e.SetFlag("CenterObjects1", P::Enabled, !nc && s.PlacementCount > 0);
    return e;
}

// ---- the object menu --------------------------------------------------------------------

int32_t CountSelectionUnits(const std::vector<UI_PLACEMENT>& placements, bool* groupSelected) {
    // Counts what the user sees as separate selected things: a loose object is one unit, and so is
    // a whole group. For two selected members of one group and a loose object, the result is 2.
    int32_t units = 0;
    bool mark = false;
    uintptr_t lastGroup = 0;
    // Runs from the last placement to the first. The decrement sits in the test, so index 0 is
    // still visited and an empty list ends at once without wrapping.
    for (size_t i = placements.size(); i-- > 0;) {
        const UI_PLACEMENT& p = placements[i];
        if (!p.Exists || !p.Visible || !p.Selected)
            continue;
        if (p.Group == 0) {
            // An ungrouped placement counts only at group level 0. One at another level adds
            // nothing, although it is selected.
            units += p.GroupLevel == 0;
        } else if (p.GroupSelected && p.Group != lastGroup) {
            ++units;
            // Only the group counted last is remembered, so its further members add nothing as
            // long as no other group is counted between them. Loose or skipped placements in
            // between do no harm.
            lastGroup = p.Group;
            // One selected group with more than one item is enough to allow ungrouping. A group
            // with a single item still counts as a unit but does not set the mark.
            mark |= p.GroupItems > 1;
        }
    }
    // The pointer may be null for a caller that needs only the number.
    if (groupSelected)
        *groupSelected = mark;
    return units;
}

BUTTON_RULES_RESULT ObjectMenuRules(const UI_STATE& s, bool withSender,
                                    const OBJECT_MENU_LOOKS& looks) {
    BUTTON_RULES_RESULT r;
    ControlEntries& e = r.Entries;
    // As in ButtonStatusRules, the current values are copied first. In this function only
    // NeedRuboutReCalc can come out different.
    r.Resets = {s.DrawRubout, s.NeedRuboutReCalc, s.ObjectSelectMode, s.EditMechanicalMode,
                s.LastView1Mode};
    const bool nc = s.CNCMode;
    const int32_t count = s.PlacementCount;
    const bool select = s.ObjectSelectMode;

    // The layer and group level of the popup placement mean something only when the menu was
    // opened on one. Otherwise side is -1, which matches neither layer, and both send items stay
    // disabled.
    const bool popup = withSender && s.PopupPlacement;
    const int32_t side = popup ? s.PopupLayer : -1;
    const bool movable = popup && s.PopupGroupLevel == 0;
    e.SetFlag("SendObjecttoTopLayer1", P::Enabled, movable && side == 1);
    e.SetFlag("SendObjecttoBottomLayer1", P::Enabled, movable && side == 0);
    e.SetFlag("BringObjecttoBottom1", P::Enabled, s.CanMoveSelectedToBottom);

    // Counts selected placements one by one, hidden ones included, unlike the units further down,
    // which skip hidden ones and take a group as one.
    int32_t selected = 0;
    for (const UI_PLACEMENT& p : s.Placements)
        selected += p.Exists && p.Selected;
    e.SetFlag("DeleteSelectedObjects1", P::Enabled, selected >= 1);
    // Cloning adds placements, so it also needs select mode and room below the import limit.
    // Deleting needs only a selection.
    e.SetFlag("CloneSelectedobjects1", P::Enabled,
              selected >= 1 && select && count < kMaxImportPlacements);
    e.SetFlag("Selectobjects1", P::Checked, select);
    e.SetFlag("Selectobjects1", P::Enabled, count > 0);
    e.SetFlag("MoveTo1", P::Enabled, selected >= 1 && select);
    for (const char* name : {"Panelization1", "Panelization2"}) {
        e.SetFlag(name, P::Visible, true);
        e.SetFlag(name, P::Enabled, !nc && selected >= 1 && count < kMaxImportPlacements);
    }
    bool groupMark = false;
    // Two selected members of one group make selected 2 but units 1: grouping is then disabled,
    // while ungrouping is enabled through the mark. Grouping needs at least two units.
    const int32_t units = CountSelectionUnits(s.Placements, &groupMark);
    e.SetFlag("Groupselectedobjects1", P::Enabled, units > 1);
    e.SetFlag("Ungroupselectedobjects1", P::Enabled, groupMark);
    // Two kinds of selection can be cleared: a rectangle with items in it, in any mode, or
    // selected objects while select mode is on.
    e.SetFlag("Clearselection1", P::Enabled,
              (s.RectSelectExists && s.RectSelectItems >= 1) || (units >= 1 && select));
    e.SetFlag("SelectAll2", P::Enabled, count >= 1 && select);
    e.SetFlag("ZoomPlus", P::Enabled, looks.ZoomPlus.Enabled);
    e.SetFlag("ZoomMinus", P::Enabled, looks.ZoomMinus.Enabled);
    e.SetFlag("Addruboutregion1", P::Enabled, looks.RuboutSelect.Enabled);

    bool rubout = false;
    // In CNC mode the placements are not searched: the rubout items are disabled and the
    // recalculation request keeps its value.
    if (!nc) {
        for (const UI_PLACEMENT& p : s.Placements)
            if (p.Exists && p.RuboutItems > 0) {
                rubout = true;
                break;
            }
        if (!rubout)
            r.Resets.NeedRuboutReCalc = 0;
    }
    e.SetFlag("Deleteallruboutregions1", P::Enabled, rubout);
    e.SetFlag("Deleteruboutregion1", P::Enabled, rubout && s.RuboutRectUnderMouse);
    e.SetFlag("RotateSelectedObjects1", P::Enabled, units >= 1);

    // The CAM group of the main menu repeats the object menu.
    struct Twin {
        const char* Main;
        const char* Object;
    };
    // Main receives the value and Object supplies it. An object item must have its Enabled entry
    // written above the loop, because a missing one reads as 0 and would disable its twin.
    static const Twin twins[] = {
        {"Groupselectedobjects2", "Groupselectedobjects1"},
        {"Ungroupselectedobjects2", "Ungroupselectedobjects1"},
        {"BringObjecttoBottom2", "BringObjecttoBottom1"},
        {"SendObjecttoTopLayer2", "SendObjecttoTopLayer1"},
        {"SendObjecttoBottomLayer2", "SendObjecttoBottomLayer1"},
        {"Addruboutregion2", "Addruboutregion1"},
        {"Deleteruboutregion2", "Deleteruboutregion1"},
        {"Deleteallruboutregions2", "Deleteallruboutregions1"},
        {"DeleteSelectedObjects2", "DeleteSelectedObjects1"},
        {"RotateSelectedObjects2", "RotateSelectedObjects1"},
        {"Clearselection2", "Clearselection1"},
        {"SelectAll3", "SelectAll2"},
        {"Selectobjects3", "Selectobjects1"},
        {"CloneSelectedobjects2", "CloneSelectedobjects1"},
    };
    // The main menu version has the extra condition of being outside CNC mode, so an object item
    // can be enabled while its twin is not.
    for (const Twin& t : twins)
        e.SetFlag(t.Main, P::Enabled, !nc && e.Value(t.Object, P::Enabled, 0) == 1);
    // The loop copies only the enabled state, so the check mark of the select item is carried over
    // here.
    e.Set("Selectobjects3", P::Checked, e.Value("Selectobjects1", P::Checked, 0));
    if (count >= kMaxImportPlacements)
        e.SetFlag("CloneSelectedobjects2", P::Enabled, false);

    // The contour items need the mechanical editing mode, something to edit and the CAM side.
    const bool mech = !nc && s.EditMechanicalMode && count > 0;
    // Clearsellection1 is the contour item and Clearselection1 in the table above is the object
    // item. The spelling is the only difference between the two names, so correcting it would make
    // both rules write to one control.
    static const Twin mechTwins[] = {
        {"Mechanical2", "Mechanical1"},       {"Clearsellection2", "Clearsellection1"},
        {"Invertselection2", "Invertselection1"}, {"ToolT0_2", "ToolT0"},
        {"ToolT1_2", "ToolT1"},               {"Hideselectedcontours2", "Hideselectedcontours1"},
        {"Showselectedcontours2", "Showselectedcontours1"},
    };
    // Here both menus get the same value directly, so nothing is read back from the list.
    for (const Twin& t : mechTwins)
        e.SetFlag(t.Object, P::Enabled, mech);
    // Set apart from the loop because it has no twin in the table.
    e.SetFlag("Selectallcontours1", P::Enabled, mech);
    for (const Twin& t : mechTwins)
        e.SetFlag(t.Main, P::Enabled, mech);
    e.SetFlag("Tacks1", P::Visible, true);
    // The captions contain the current sizes, so they must be made again after the fiducial sizes
    // or the units change.
    e.SetText("Hole0050mil1", HoleInsertCaption(s.FiducialHoleDiameter, s.ModeUnits));
    e.SetText("RoundThroughHolePad1",
              PadInsertCaption(s.FiducialPadHoleDiameter, s.FiducialPadDiameter, s.ModeUnits));
    e.SetFlag("InsertSpecialObject", P::Visible, true);
    e.SetFlag("BreakoutTab1", P::Visible, !nc);
    e.SetFlag("BreakoutTabInsert1", P::Enabled, !nc && s.TabInsertPossible);
    e.SetFlag("BreakoutTabDelete1", P::Enabled, !nc && s.TabUnderPoint);
    e.SetFlag("BreakoutTabClearAll1", P::Enabled, !nc && s.AnyTab);
    e.SetFlag("mil1", P::Checked, s.ModeUnits == 0);
    e.SetFlag("mm1", P::Checked, s.ModeUnits == 1);
    const bool running = s.Machine.ProgramRunning;
    for (const char* name : {"Undo2_N29", "Undo2", "Redo2"})
        e.SetFlag(name, P::Visible, true);
    // Same conditions as Undo1 and Redo1 in the main menu, so the two menus agree for one state.
    e.SetFlag("Undo2", P::Enabled, s.UndoPossible && !running);
    e.SetText("Undo2", s.UndoName);
    e.SetFlag("Redo2", P::Enabled, s.RedoPossible && !running);
    e.SetText("Redo2", s.RedoName);
    e.SetFlag("VectorText1", P::Visible, true);
    const bool holes = !nc && CountSelectedHoles(s.Placements) > 0;
    for (const char* name :
         {"SelectedHoles1", "ChangeSelectedHolesProperties1", "DeleteSelectedHoles1",
          "ClearSelectedHoles1"})
        e.SetFlag(name, P::Enabled, holes);
    e.SetFlag("ChangeSelectedHolesProperties1", P::Visible, true);
    for (const char* name : {"DataMatrix1", "QRcode1"}) {
        e.SetFlag(name, P::Visible, true);
        // The code items have a placement limit of their own, separate from the one for imports,
        // and do not depend on CNC mode.
        e.SetFlag(name, P::Enabled, count < kMaxCodePlacements);
    }
    // Enabled and Visible are independent: in CNC mode the item is hidden, whatever the entry
    // point flag says.
    e.SetFlag("SetEntryPoint1", P::Enabled, s.EntryPointPossible);
    e.SetFlag("SetEntryPoint1", P::Visible, !nc);
    e.SetFlag("MaterialArea1", P::Visible, false);
    return r;
}

// ---- the machine menu -------------------------------------------------------------------

ControlEntries MachineMenuRules(const UI_STATE& s) {
    ControlEntries e;
    const bool nc = s.CNCMode;
    const UI_MACHINE_STATE& m = s.Machine;
    // This menu belongs to CNC mode, so most tests are the reverse of the CAM menus, which switch
    // their items off there.
    e.SetFlag("AddTumbtackspindleposition1", P::Enabled, nc);
    e.SetFlag("addthumbtackcameraposition1", P::Visible, false);
    for (const char* name : {"MoveToCameraPosition1", "RotateToCameraPositionFudicalPoint21",
                             "Showpossiblefiducialpoint2positions1"}) {
        e.SetFlag(name, P::Enabled, false);
        e.SetFlag(name, P::Visible, true);
    }
    e.SetFlag("FiducialRegistrationMode1", P::Enabled, false);
    e.SetFlag("FiducialRegistrationMode1", P::Visible, true);
    e.SetFlag("FiducialRegistrationMode1", P::Checked, m.FiducialMode);
    e.SetFlag("MenuItemVideoMode", P::Enabled, false);
    const bool quiet = nc && MachineQuiet(m);
    e.SetFlag("SelectMachiningWindowCNC", P::Visible, nc && s.PlacementCount > 0);
    // A new window cannot be picked while a rectangle is being selected or the coordinates are
    // rotated. Clearing an existing window, below, is still possible with a rotation.
    e.SetFlag("SelectMachiningWindowCNC", P::Enabled,
              quiet && !m.ClipRectSelect && !m.CoordinateRotation);
    e.SetFlag("ClearMachiningWindowCNC", P::Visible, nc);
    e.SetFlag("ClearMachiningWindowCNC", P::Enabled,
              quiet && !m.ClipRectSelect && m.MachiningWindowSet);
    e.SetFlag("N27_ToolTest", P::Visible, true);
    e.SetFlag("ToolTestAtCameraPosition1", P::Visible, true);
    e.SetFlag("ToolTestAtCameraPosition1", P::Enabled, false);
    for (const char* name : {"ToolTestT1", "ToolTestT2", "ToolTestT3", "ToolTestT4",
                             "ToolTestT5", "ToolTestT6", "ToolTestT7", "ToolTestT8"})
        e.SetFlag(name, P::Visible, false); // their parent is never enabled
    for (const char* name : {"Undo3_N29", "Undo3", "Redo3"})
        e.SetFlag(name, P::Visible, true);
    e.SetFlag("Undo3", P::Enabled, s.UndoPossible && !m.ProgramRunning);
    e.SetText("Undo3", s.UndoName);
    e.SetFlag("Redo3", P::Enabled, s.RedoPossible && !m.ProgramRunning);
    e.SetText("Redo3", s.RedoName);
    for (const char* name : {"AutoFocus1", "MicroFocus1"}) {
        e.SetFlag(name, P::Enabled, false);
        e.SetFlag(name, P::Visible, false);
    }
    // Shown only while a rotation is in effect, so the item disappears once there is nothing to
    // reset.
    e.SetFlag("Resetcoordinatesystem1", P::Visible, m.CoordinateRotation);
    e.SetFlag("Resetcoordinatesystem1", P::Enabled, m.CoordinateRotation);
    for (const char* name :
         {"AutomaticFiducialRegistration1", "AutoHoleDetector2", "MovetoHoleCenter1",
          "AddFiducialTransformationPoint1", "ShowFiducialTransformation1",
          "FiducialTransformation1", "JigFiducialRegistration1",
          "AddJigFiducialRegistrationPoint1", "ShowJigFiducialRegistrationWindow1",
          "AddContoursandHoles1", "MultiJigFiducialRegistration1", "M2DMap", "MaterialArea2"})
        e.SetFlag(name, P::Visible, false);
    e.SetFlag("AutoHoleDetector2", P::Enabled, false);
    // Uses the same function as ClearContoursandHolesAll2 in the main menu, so both items follow
    // one rule.
    e.SetFlag("ClearContoursandHolesAll1", P::Enabled, ClearContoursEnabled(s));
    e.SetFlag("ContoursandHolesSelection1", P::Visible, s.AdminMode);
    e.SetFlag("UseMechanicalLayers1", P::Visible, true);
    e.SetFlag("UseMechanicalLayers1", P::Checked, s.UseMechanicalLayerAsRegion);
    e.SetFlag("UseMechanicalLayerCutouts1", P::Visible, true);
    e.SetFlag("UseMechanicalLayerCutouts1", P::Checked, s.UseMechanicalLayerAsRegionCutout);
    // The cutout option can be changed only while mechanical layers are used as regions. Its check
    // mark is kept when it is disabled.
    e.SetFlag("UseMechanicalLayerCutouts1", P::Enabled, s.UseMechanicalLayerAsRegion);
    return e;
}

// ---- the options menu -------------------------------------------------------------------

const OPTIONS_ITEM kOptionsItemsTable[kOptionsItems] = {
    {"ShowSpindlePath1", "[S246]", "Show spindle path", 0},
    {"Showthumbtags1", "[S247]", "Show thumb tacks", 1},
    {"ProblemDetector1", "[S248]", "Design Rules Violation", 2},
    {"ForcedInsulation1", "[S249]", "Forced Insulation", 3},
    {"FullRubout1", "[S250]", "Full rubout", 4},
    {"TransparentGerberMode1", "[S251]", "Transparent Mode", 5},
    {"InsulationproblemDetector1", "[S252]", "Remove spikes (IPD)", 6},
    {"FishTail11", "[S319]", "\"Fish-tail\" SEM Optimizations", 7},
};

ControlEntries OptionsMenuRules(const UI_STATE& s, const OPTIONS_MENU_LOOKS& looks) {
    ControlEntries e;
    const bool nc = s.CNCMode;
    // Entry i belongs to row i of kOptionsItemsTable: Tacks goes to Showthumbtags1, and FullRubout
    // to FullRubout1. Moving one of the first five rows without this list would give an item
    // another button's look.
    const CONTROL_LOOK* copied[5] = {&looks.DrawRawGerberView, &looks.Tacks,
                                     &looks.ProblemDetector, &looks.ForcedInsulation,
                                     &looks.FullRubout};
    for (int i = 0; i < 5; ++i) {
        const char* name = kOptionsItemsTable[i].Name;
        e.SetFlag(name, P::Enabled, copied[i]->Enabled);
        e.SetFlag(name, P::Visible, copied[i]->Visible);
        // The copied items show their state through Down alone. The three written out below set
        // Checked and Down to the same value.
        e.SetFlag(name, P::Down, copied[i]->Down);
    }
    e.SetFlag("TransparentGerberMode1", P::Enabled, !nc);
    e.SetFlag("TransparentGerberMode1", P::Visible, !nc);
    e.SetFlag("TransparentGerberMode1", P::Checked, s.TransparentCamDrawMode);
    e.SetFlag("TransparentGerberMode1", P::Down, s.TransparentCamDrawMode);
    e.SetFlag("InsulationproblemDetector1", P::Enabled, !nc);
    e.SetFlag("InsulationproblemDetector1", P::Visible, true);
    e.SetFlag("InsulationproblemDetector1", P::Checked, s.InsulationProblemDetector);
    e.SetFlag("InsulationproblemDetector1", P::Down, s.InsulationProblemDetector);
    e.SetFlag("FishTail11", P::Enabled, !nc);
    e.SetFlag("FishTail11", P::Visible, true);
    e.SetFlag("FishTail11", P::Checked, s.FishTailFix);
    e.SetFlag("FishTail11", P::Down, s.FishTailFix);
    return e;
}

int GetMenuOptionsCheckImageIndex(int state) {
    // State 1 gives image 2 and state 0 gives image 4. Any other state gives image 0.
    return state == 1 ? 2 : state == 0 ? 4 : 0;
}

std::string HoleInsertCaption(double diameter, int32_t modeUnits) {
    // Diameters come in inches. For 0.05 the caption ends in 1.270 mm with units 1 and in 50.0 mil
    // with any other value.
    if (modeUnits == 1)
        return "Hole C-" + Fixed(diameter * 25.4, 3) + " mm";
    return "Hole C-" + Fixed(diameter * 1000.0, 1) + " mil";
}

std::string PadInsertCaption(double holeDiameter, double padDiameter, int32_t modeUnits) {
    // The hole comes first and the pad second: 0.03 and 0.06 inches give "Through-Hole Pad
    // C-0.762-1.524 mm", or "C-30.0-60.0 mil" in the other unit.
    if (modeUnits == 1)
        return "Through-Hole Pad C-" + Fixed(holeDiameter * 25.4, 3) + "-" +
               Fixed(padDiameter * 25.4, 3) + " mm";
    return "Through-Hole Pad C-" + Fixed(holeDiameter * 1000.0, 1) + "-" +
           Fixed(padDiameter * 1000.0, 1) + " mil";
}

} // namespace meridal

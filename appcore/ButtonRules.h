#pragma once
// The main window's control states as pure rules: each refresh routine reads
// one state record (UI_STATE) and gives the final value of every property it
// rules as (control name, property, value) entries. The window applies them by
// object name and writes only what changed, so the rules can run at any rate
// and are tested without a window. The few state resets the rules make come
// back in the result, for the caller to write to their owners.
//
// Thread safety: pure functions; any thread.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace meridal {

enum class CtlProp : uint8_t {
    Enabled,
    Visible,
    Down,     // pressed state of a latching button
    Checked,  // check mark of a menu item
    Index,    // selected item of a combo box (-1 none)
    Position, // position of a track bar
    ReadOnly, // an edit or memo
    Text,     // caption or label text
    Left,     // x position inside the parent, pixels
};

struct CONTROL_ENTRY {
    const char* Name = ""; // object name; static text
    CtlProp Prop = CtlProp::Enabled;
    int32_t Value = 0; // 0/1 for the flags
    std::string Text;  // for CtlProp::Text
};

// The entries in rule order; a later rule on the same property replaces the
// value in place, so each property appears once with its final value.
class ControlEntries {
public:
    void Set(const char* name, CtlProp prop, int32_t value);
    void SetFlag(const char* name, CtlProp prop, bool on) { Set(name, prop, on ? 1 : 0); }
    void SetText(const char* name, std::string text);
    // The entry of (name, prop), or null.
    const CONTROL_ENTRY* Find(std::string_view name, CtlProp prop) const;
    // Value of (name, prop); fallback when the rules do not set it.
    int32_t Value(std::string_view name, CtlProp prop, int32_t fallback = -99) const;
    const std::vector<CONTROL_ENTRY>& Items() const { return items_; }
    void Append(const ControlEntries& other);

private:
    // Where each (name, property) sits in items_: an open-addressed table
    // of item numbers + 1 (0 free). A refresh sets about a hundred entries,
    // and a search through the list for each was most of its time.
    CONTROL_ENTRY* Slot(const char* name, CtlProp prop);
    size_t SlotOf(std::string_view name, CtlProp prop) const;
    std::vector<CONTROL_ENTRY> items_;
    std::vector<uint32_t> index_;
};

// The look of a control whose state another rule copies (missing: all false).
struct CONTROL_LOOK {
    bool Exists = false;
    bool Enabled = false;
    bool Visible = false;
    bool Down = false;
};

// One slot of the placement table as the rules see it.
struct UI_PLACEMENT {
    bool Exists = false; // false: an empty slot
    bool Visible = true;
    bool Selected = false;
    int32_t Layer = 0;      // 0 top, 1 bottom
    int32_t GroupLevel = 0; // 0 in no group
    bool Stencil = false;
    int32_t RuboutItems = 0;   // rubout rectangles of its content
    uintptr_t Group = 0;       // identity of the group holding it; 0 none
    bool GroupSelected = false;
    int32_t GroupItems = 0;    // placements of that group
    int32_t SelectedHoles = 0; // selected holes of its drill image; 0 without
};

// The machine as the panel rules read it. The defaults are "no machine":
// nothing runs, nothing is pressed.
struct UI_MACHINE_STATE {
    bool EmStop = false;
    bool Paused = false;
    bool SpindleOn = false;
    bool MistOn = false; // vacuum
    int32_t HomeInProgress = 0;
    bool Jogging = false;
    int32_t CNCfifo_Position = 0;
    int32_t LastLimitSwitchStatus = 0;
    uint8_t Inputs = 0; // the controller's input byte, read now
    bool ToolChangeInProgress = false;
    bool ToolChangeActiveZ = false;
    bool ProcessToolChangeProgram = false;
    bool MDICommand = false;
    bool ToolHolderLock = false;
    // Track-bar positions in the machine panel's own scales (feed override
    // and spindle PWM).
    int32_t OverrideBarPosition = 0;
    int32_t PWMBarPosition = 0;
    int32_t SpindleRPM = 0;     // rpm the current PWM gives
    bool InWorkingArea = false; // the machine position lies inside the working area
    bool AlwaysEnableHomeZ = false;
    int32_t Pixel3DItems = 0;
    bool ChaseMouse = false;
    bool ScrollSpindleInView = false;
    bool ProgramRunning = false;
    bool MachiningWindowSet = false; // CRS set
    bool ClipRectSelect = false;     // a machining-window selection in progress
    bool CoordinateRotation = false; // fiducial rotation of the machine system
    bool FiducialMode = false;
};

inline constexpr int kLanguages = 5; // EN, BG, IT, JP, TR
extern const char* const kLanguageCodes[kLanguages];

// Everything the refresh routines read. The main window fills what it owns;
// the providers installed at start fill the rest (placements, undo, machine,
// job switches); fields nobody fills keep these defaults.
struct UI_STATE {
    // --- the window and the view
    bool CNCMode = false;
    uint32_t DisplayMode = 0;
    int32_t GlobalViewMode = 3;
    int32_t ActiveDrawLayerOrder = 0;
    int32_t LastView1Mode = 0;
    bool MeridLogo = false;
    bool DisableTranslateControls = false;
    bool OldStyle = false;
    bool ObjectSelectMode = false;
    bool EditMechanicalMode = false;
    bool DisableShowMarkers = false;
    bool MeridPrinter = false;
    int32_t ModeUnits = 0; // 0 inch, 1 metric
    int32_t ControlATCLeft = -1; // x of TntSpeedButtonControlATC, pixels; -1 none
    // --- placements
    int32_t PlacementCount = 0; // table entries, empty slots included
    std::vector<UI_PLACEMENT> Placements;
    // --- rubout and job switches
    bool DrawRubout = false;
    int32_t NeedRuboutReCalc = 0;
    bool ProcessFullRubout = false;
    bool CalcForcedInsulation = false;
    bool InsulationProblemDetector = false;
    bool FishTailFix = false;
    bool TransparentCamDrawMode = false;
    // --- pick and place
    bool ObjectsPNP = false;
    bool PNPFilterOpen = false;
    // --- machine
    UI_MACHINE_STATE Machine;
    // --- undo
    bool UndoPossible = false;
    bool RedoPossible = false;
    std::string UndoName = "Undo";
    std::string RedoName = "Redo";
    // --- main-menu settings
    bool EnableODB = true;
    bool RotateAngleGrid = false;
    bool GestureReady = false;
    int32_t TouchPoints = 0;
    bool EnableDoubleBuffered = false;
    bool DisableMachineSelector = true;
    int32_t PrinterDriverInputType = 0;
    int32_t ContourDirectionMode = 0;
    bool DrawOriginPoint = false;
    int32_t MouseMeasurementMode = 0;
    bool LanguageSupported[kLanguages] = {};
    bool LanguageCurrent[kLanguages] = {};
    bool AdminMode = false;
    // The distributor settings item: shown while Ctrl is held as the menu
    // opens and the distributor switch is on; enabled while the controller's
    // serial number is known (filled by the controller link).
    bool DistributorSettingsShown = false;
    bool ControllerSerialKnown = false;
    // --- selections
    bool CNCSelectExists = false;
    int32_t CNCSelectRegions = 0;
    int32_t CNCSelectMechanicalRegions = 0; // mechanical regions and cutouts
    bool UseMechanicalLayerAsRegion = false;
    bool UseMechanicalLayerAsRegionCutout = false;
    bool RectSelectExists = false;
    int32_t RectSelectItems = 0;
    // --- object-menu tests at the pop-up point and the mouse
    bool PopupPlacement = false; // a pop-up placement is set
    int32_t PopupLayer = 0;
    int32_t PopupGroupLevel = 0;
    bool PopupSelected = false;
    bool CanMoveSelectedToBottom = false;
    bool RuboutRectUnderMouse = false;
    bool TabInsertPossible = false;
    bool TabUnderPoint = false;
    bool AnyTab = false;
    bool EntryPointPossible = false;
    // --- fiducial insert sizes, inches
    double FiducialHoleDiameter = 0.0394;
    double FiducialPadHoleDiameter = 0.0394;
    double FiducialPadDiameter = 0.06;
};

// State the rules change besides the controls.
struct UI_STATE_RESETS {
    bool DrawRubout = false;
    int32_t NeedRuboutReCalc = 0;
    bool ObjectSelectMode = false;
    bool EditMechanicalMode = false;
    int32_t LastView1Mode = 0;
};

struct BUTTON_RULES_RESULT {
    ControlEntries Entries;
    UI_STATE_RESETS Resets;
};

// The values of the refresh routines' own limits.
inline constexpr int32_t kMaxImportPlacements = 4096; // import, clone, panelise
inline constexpr int32_t kMaxCodePlacements = 8176;   // DataMatrix and QR codes

// The CAM side (UpdateButtonStatus): general controls, view buttons, editing,
// file and layer controls, view selectors.
BUTTON_RULES_RESULT ButtonStatusRules(const UI_STATE& s);
// The CNC button's enabled state, shared by both refresh routines so that
// they never disagree.
bool CNCButtonEnabled(const UI_STATE& s);
// The machine panel (UpdateCNCButtonStatus).
ControlEntries CNCButtonStatusRules(const UI_STATE& s);
// The main menu (On_WM_INITMENU); looks: the machine buttons and the drill
// tool-table button as they are now.
ControlEntries MainMenuRules(const UI_STATE& s, const CONTROL_LOOK& toolChange,
                             const CONTROL_LOOK& runG0, const CONTROL_LOOK& gStop,
                             const CONTROL_LOOK& emStop, const CONTROL_LOOK& drillToolTable);

// Selection units of the object menu: placements outside groups and selected
// groups, counted once each; groupSelected: a counted group has more than
// one member.
int32_t CountSelectionUnits(const std::vector<UI_PLACEMENT>& placements, bool* groupSelected);
// Holes selected over the visible placements.
int32_t CountSelectedHoles(const std::vector<UI_PLACEMENT>& placements);

struct OBJECT_MENU_LOOKS {
    CONTROL_LOOK ZoomPlus, ZoomMinus, RuboutSelect;
};
// The object menu and the CAM group of the main menu
// (UpdateTntPopupMenuObjects). withSender: the menu opens (the pop-up
// placement counts); else the pop-up placement is forgotten.
BUTTON_RULES_RESULT ObjectMenuRules(const UI_STATE& s, bool withSender,
                                    const OBJECT_MENU_LOOKS& looks);
// The machine menu (TntPopupMenuCNC2Popup).
ControlEntries MachineMenuRules(const UI_STATE& s);

struct OPTIONS_MENU_LOOKS {
    CONTROL_LOOK DrawRawGerberView, Tacks, ProblemDetector, ForcedInsulation, FullRubout;
};
// One drawn item of the options menu.
struct OPTIONS_ITEM {
    const char* Name;
    const char* TextKey;
    const char* DefaultText;
    int32_t OptionPicture;
};
inline constexpr int kOptionsItems = 8;
extern const OPTIONS_ITEM kOptionsItemsTable[kOptionsItems];
// The options menu (TntPopupMenuOptionsPopup); each item's state value goes
// as a CtlProp::Down entry (1 on, 0 off), which the drawing turns into its
// state picture.
ControlEntries OptionsMenuRules(const UI_STATE& s, const OPTIONS_MENU_LOOKS& looks);
// State picture of an options item: 2 for 1, 4 for 0, 0 otherwise.
int GetMenuOptionsCheckImageIndex(int state);

// Captions of the insert items: the fiducial hole and pad sizes in the
// interface unit (diameters in inches).
std::string HoleInsertCaption(double diameter, int32_t modeUnits);
std::string PadInsertCaption(double holeDiameter, double padDiameter, int32_t modeUnits);

} // namespace meridal

#pragma once
// The machine side of the settings dialog without the dialog: travel and
// resolution fields, the acceleration field with its g values, the limits of
// kinematics and speeds, the G-code frame files and the tool-change script
// file, and the machine change that the main window applies afterwards.
//
// Lengths are inches (shown in mm when the interface is metric), speeds steps
// per second, the resolution steps per inch.
//
// Thread safety: main thread only.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

namespace meridal {

// --- travel and resolution
struct MACHINE_FIELDS {
    std::string sizeX, sizeY, sizeZ, resolution;
};
MACHINE_FIELDS MachineFieldTexts(double widthIn, double depthIn, double heightIn,
                                 double stepsPerInch, bool mm);
struct MACHINE_VALUES {
    double width = 0, depth = 0, height = 0, resolution = 0; // inches, steps per inch
};
// The four texts read back; nullopt when any lies outside its range (then
// nothing is taken). changed: any differs from current at four decimals.
std::optional<MACHINE_VALUES> ReadMachineFields(const MACHINE_FIELDS& texts, bool mm,
                                                const MACHINE_VALUES& current, bool* changed);

// --- acceleration (CNC_Accel units: steps/s² × scale)
std::string AccelerationText(int32_t acc, int32_t scale, double stepsPerInch);
// The field's text read; *isG tells whether it was a g value.
int32_t AccelerationFromText(const std::string& text, int32_t scale, double stepsPerInch,
                             bool* isG);

struct KINEMATICS {
    int32_t acc = 0, start = 0, top = 0;   // CNC_Accel, CNC_StartVel, CNC_MaxSPS
    double homeX = 0, homeY = 0, homeZ = 0; // inches
    int32_t homeSpeed = 0, traverseSpeed = 0, jogSpeed = 0;
};
// The limits applied to the values read, with the resolution coefficient k.
KINEMATICS LimitKinematics(KINEMATICS k, int32_t scale, double coef);
// A home coordinate shown ("%.4f", X and Y negated by the caller).
std::string HomeText(double inches, bool mm);
// A home coordinate typed (display units) in inches.
double HomeFromText(const std::string& text, bool mm);

// --- frame files of the data folder ("HEADER.GC", "FOOTER.GC", "ToolChange.GMC")
inline constexpr const char* kDefaultFooterG = "M09\r\nM05\r\nM02";
// The file's whole text; nullopt when it cannot be read.
std::optional<std::string> LoadFrameFile(const char* name);
// A frame memo's lines as the file holds them: trailing blanks cut, empty
// lines dropped, each ended by CR LF.
std::string FrameFileText(const std::string& memo);
// Writes a frame memo only when it was modified: an empty result deletes the
// file, any other goes in under a temporary name renamed into place, so a
// failed write keeps the old file. True when the file now holds the memo.
bool SaveFrameFile(const char* name, const std::string& memo, bool modified);
// The tool-change script: written whole, lines ended by CR LF, when modified
// and not empty; deleted when modified and empty.
bool SaveToolChangeScriptFile(const std::string& memo, bool modified);

// The built-in tool-change script for a rapid height in machine steps: lifts
// to it, stops spindle and coolant, moves aside and waits for the operator.
// Lines ended by "\n"; millimetres when the G-code is metric.
std::string DefaultToolChangeScript(int32_t zSteps, double stepsPerInch, bool gcodeMM);

// --- machine change (the main window's side, by hooks)
struct MachineChangeHooks {
    std::function<void()> updateDeskOffsetYTop;
    std::function<void()> setAcceleration;  // CNCMachineSetAcceleration
    std::function<void()> setCurrentCoords; // SetCurrentCoords(true)
    std::function<void(const std::string& text)> popup; // icon 13001, 2000 ms
    std::function<void()> newProject;                   // NewProject(false)
    std::function<void()> suppressProfilePopup;
    std::function<void()> resetZFeed;
    std::function<int()> updateRegistrationPinsPosition; // non-zero: pins moved
    std::function<void()> relayout;       // tool panels, zoom to the desk
    std::function<bool()> isModeNC;
    std::function<void()> regeneratePrograms; // GenerateGCode and show the selected one
    std::function<void()> cursorWait, cursorArrow;
};
MachineChangeHooks& GetMachineChangeHooks();

// Writes the desk and resolution rows, reads the settings again and brings
// the window and, in CNC mode, the programs in step. Always true.
bool ChangeMachineSettings(double width, double depth, double height, double resolution,
                           bool quiet, bool newProject);

// A machine model picked (millimetres): "MachineModel" and the desk change;
// the resolution stays what it is (it counts steps per inch, which no model
// changes). False when no model was chosen.
struct MACHINE_INFO_STRUCT {
    double width = 0, depth = 0, height = 0; // mm
    char name[64] = {};
};
struct MachineModelHooks {
    // Shows the model picker; 1 with *chosen set when a model was chosen.
    std::function<int(bool* chosen, MACHINE_INFO_STRUCT* info)> showFormHalvornMachines;
    std::function<bool()> hasPlacements;
    std::function<void()> centerObjects;
    std::function<void()> invalidate;
};
MachineModelHooks& GetMachineModelHooks();
bool SelectMachineModel();

// Last machine position ("LastPosDemo"); the position counters by hooks.
struct MachinePositionHooks {
    std::function<void(int32_t* x, int32_t* y, int32_t* z)> get;
    std::function<void(int32_t x, int32_t y, int32_t z)> set;
};
MachinePositionHooks& GetMachinePositionHooks();
void ReadMachinePositionINI();
void WriteMachinePositionINI();
void ResetMachinePositionINI();

} // namespace meridal

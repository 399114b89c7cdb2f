#pragma once
// Manual tool change: a small G-code script run by the program thread with
// the same per-line machinery as the program. It raises the spindle, stops
// it, moves to the change position and stops at M00; the operator prompt then
// asks for the new tool; afterwards the runner restarts spindle and vacuum,
// waits, and for a change the user started returns to where the machine was.
// The script is "ToolChange.GMC" of the data folder or the built-in one.
//
// Units: positions in steps; script lines in inches, or millimetres when
// "GCodeUnits[mm]" is on. The script runs in machine coordinates.
//
// Threads: the runner and StartToolChangeCommand run on the program thread;
// the prompt, buttons and menus on the user-interface thread. They meet
// through the atomic flags below; the built-in script's two rewritable lines
// are guarded by one mutex.

#include <atomic>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

extern std::atomic<int32_t> CurrentSelectedTool; // tool the operator last confirmed
extern std::atomic<int32_t> ToolChange_CurX, ToolChange_CurY, ToolChange_CurZ; // steps
extern std::atomic<double> ToolChange_SpindleRPM;                              // rpm
extern std::atomic<int32_t> ToolChange_Index;                                  // next script line
// 1: the script waits at M00 for the operator; 0: go on (5: fatal spindle variant).
extern std::atomic<int32_t> CNCMachine_MessageToolChange;
extern std::atomic<bool> fToolChangeActiveZ_InProgress;
extern std::atomic<bool> fProcess_ToolChange_Program;
extern std::atomic<bool> fManualToolChange;
extern std::atomic<bool> fWM_TOOLCHANGE_MESSAGE;

// Script.
bool InstallToolChangeScript(); // true when "ToolChange.GMC" was loaded
bool UnInstallToolChangeScript();
void UpdateToolChangeScript();           // safe height from HomeZ_position
void UpdateToolChangeScript(int zSteps); // the given safe height
// The next script line (a copy), or nothing at the end; advances ToolChange_Index.
std::optional<std::string> GetToolChangeCommand();

// A change.
void StartToolChangeCommand(int tool, int mode);
int Process_ToolChange_Program();    // mode served (1 or 2), 0 when an e-stop cut it short
int Process_ToolChange_Program_Ex(); // the runner inside it

// Inert tool-change features of this system.
bool IsEndOfLifeToolChangeInProgress();
bool RunG_AutoATC();
void Set_AutoATC();
void Clear_AutoATC();
bool Is_Optimize_ATC();
bool GetStatusProgram_ATC();
bool SetStatusProgram_ATC();
void On_WM_TOOLCHANGE_END_OF_LIFE_MESSAGE();
void On_WM_PARK_TOOLCHANGE_MESSAGE();
void On_WM_TOOLCHANGE_MESSAGE_ATC();
void On_WM_TOOLCHANGE_MESSAGE_ACTIVE_Z();
void On_WM_TOOLCHANGE_MESSAGE_ACTIVE_Z_Ex();
void ToolChangeCallibration1Click();
bool Need2WarmUpSpindle();
// Automatic-tool-changer items that this system does not drive.
void ResetBrokenTool();
extern std::atomic<bool> fATC_Proc_Active;
bool SaveToolTableATC();
bool IsAutoFiducialActive();

namespace meridal {

// Message box result codes of the prompts.
inline constexpr int kIdOk = 1;
inline constexpr int kIdYes = 6;
// Icons of MessageBoxNC.
enum class BoxIcon { Information, Warning, Error, Question };
enum class BoxButtons { Ok, YesNo };

// The window side of a tool change, inert until the main window installs it.
struct ToolChangeHooks {
    // The machine message box: text, caption, icon, buttons, extra flags;
    // returns the button pressed (kIdOk, kIdYes, ...). Empty: no box (0).
    std::function<int(const std::string& text, const std::string& caption, BoxIcon icon,
                      BoxButtons buttons, int flags)>
        messageBoxNC;
    // Sets the "Tool: T%i" label.
    std::function<void(const std::string& text)> setCurrentToolLabel;
    // Enables or disables the Tool Change button.
    std::function<void(bool enabled)> enableToolChangeButton;
    // The controller is present (the prompt box is shown only then).
    std::function<bool()> controllerPresent;
    // The runner has raised the operator's prompt and waits for
    // On_WM_TOOLCHANGE_MESSAGE; called on the runner's thread. For an
    // operator that waits for prompts instead of looking for them.
    std::function<void()> promptPosted;
};
ToolChangeHooks& GetToolChangeHooks();

// The built-in script lines 3 and 7 as they are now (copies).
std::vector<std::string> BuiltInToolChangeScript();
// The loaded "ToolChange.GMC" lines, empty when the built-in script applies.
std::vector<std::string> LoadedToolChangeScript();

// Message 3031: the operator prompt. Shows "[S006]" for the pending tool (and
// the comment of the line that asked for it), takes the tool as current and
// lets the runner go on.
void On_WM_TOOLCHANGE_MESSAGE();
// The prompt's text for a tool and a comment (empty: none).
std::string ToolChangePromptText(int tool, const std::string& comment);
// The Tool Change button: ignored while a change is pending or running; else
// requests a user change, run at once (idle) or after the current line.
void ToolChangeButtonClick();
// The menu item: clicks the button when it is enabled and in CNC mode.
void ToolChange1Click(bool buttonEnabled, bool cncMode);
// Starts a manual change through an MDI program; true when started.
bool ManualToolChange();
// The MDI text of a manual change.
std::string ManualToolChangeText();

// Message 3284: spindle failure. True when the operator confirmed.
bool On_WM_TOOLCHANGE_MESSAGE_SPINDLE_RPM_PROBLEM();
bool SpindleFailMessage(int);

// Tool test menu: caption of insulation tool n, and the test run, which asks
// and then runs nothing (no test program in this system).
std::string GetToolTestMenuCaption(int tool);
void ToolTestAtCameraPosition(int tool);
bool GenerateProgramTestG(int tool);

// Project tools button: caption and colour for the count of tools without a
// holder; the count comes through the hook (empty: 0).
struct ToolsATCCaption {
    std::string text;
    bool warning; // red when tools lack a holder, else blue
};
ToolsATCCaption UpdateToolsATC(int toolsWithoutHolder);

inline constexpr uint32_t kMsgToolChange = 3031;
inline constexpr uint32_t kMsgSpindleFail = 3284;

} // namespace meridal

/*
 * Carries a tool change from the saved starting state through a line-by-line script to the spindle
 * restart. StartToolChangeCommand has to run first: it records position, speed and safe height,
 * which the runner needs for the way back. When a script line leaves CNCMachine_ProgramStop set,
 * the runner raises CNCMachine_MessageToolChange and waits until the window side clears it. An
 * e-stop ends the runner with 0, while a plain stop skips the remaining steps but still closes the
 * change. The window is reached through hooks, which may be empty.
 */
#include "machine/ToolChange.h"
#include "machine/WarmUp.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <mutex>

#include <QStringList>

#include "foundation/DateStamps.h"
#include "foundation/DebugLog.h"
#include "foundation/Files.h"
#include "foundation/Settings.h"
#include "foundation/Translate.h"
#include "gcodegen/GCodeFrame.h"
#include "gcodegen/GCodeSettings.h"
#include "appcore/BoardJobParams.h"
#include "interpreter/Canon.h"
#include "interpreter/Driver.h"
#include "interpreter/Interp.h"
#include "machine/MachineCommand.h"
#include "machine/MachineHooks.h"
#include "machine/MsgBoxNCLogic.h"
#include "machine/ProgramThread.h"
#include "machine/Simulator.h"
#include "appcore/BoardJobSettings.h"
#include "settings/MachineSettings.h"
#include "settings/SettingsGlobals.h"
#include "platform/Clock.h"
#include "project/JobTools.h"
#include "tooltables/ToolDepth.h"
#include "tooltables/ToolTypes.h"

std::atomic<int32_t> CurrentSelectedTool{0};
// The position in steps and the spindle speed at the start of the change, stored by
// StartToolChangeCommand and read back by the runner after the script.
std::atomic<int32_t> ToolChange_CurX{0}, ToolChange_CurY{0}, ToolChange_CurZ{0};
std::atomic<double> ToolChange_SpindleRPM{0};
std::atomic<int32_t> ToolChange_Index{0};
// The handshake between the two threads. The runner stores 1; the prompt handler stores 0 with
// release order after CurrentSelectedTool, so a runner that sees the 0 also sees the new tool.
std::atomic<int32_t> CNCMachine_MessageToolChange{0};
std::atomic<bool> fToolChangeActiveZ_InProgress{false};
std::atomic<bool> fProcess_ToolChange_Program{false};
std::atomic<bool> fManualToolChange{false};
std::atomic<bool> fWM_TOOLCHANGE_MESSAGE{false};
std::atomic<bool> fATC_Proc_Active{false};

namespace {
// The safe height of the change in progress (steps) and whether the spindle
// turned when the change began: program thread.
std::atomic<int32_t> ToolChange_SafeZ{0};
std::atomic<bool> ToolChange_SpindleTurning{false};
} // namespace

namespace {

constexpr size_t kMaxScriptLine = 239; // characters kept of a "ToolChange.GMC" line
constexpr size_t kMaxScriptOut = 255;  // characters handed out per line

// The script: the loaded file's lines, or the built-in lines of which the
// third and seventh are rewritten before each change. Both are read by the
// program thread and rewritten or replaced by the user-interface thread.
std::mutex scriptLock;
// Chooses the script: true means slToolChangeScript, false lpToolChange. It changes under
// scriptLock together with the loaded lines, so a reader cannot pair the flag with the wrong list.
bool scriptLoaded = false;
std::vector<std::string> slToolChangeScript;
std::vector<std::string> lpToolChange = {
    "  (* Tool Change Begin *)", "  G04 P0.01", "  G00 Z0.15", "  M05", "  M09", "  G04 P2.5",
    "  G00 X-1.0 Y0.0",          "  M00",
};
// Zero-based places of the G00 Z and G00 X Y lines in lpToolChange. A line added in front of them
// shifts both, and RewriteBuiltIn would then overwrite the wrong lines.
constexpr size_t kSafeHeightLine = 2;
constexpr size_t kParkLine = 6;

void StatusChanged() {
    CNCMachine_StatusChanged.store(true);
}

// Fixed-point text of v with the given decimals, at least width characters
// (blanks in front), whatever the locale.
std::string Fixed(double v, int decimals, int width = 0) {
    char buffer[64];
    // Infinity and NaN would be written as words, which are no G-code numbers.
    if (!std::isfinite(v))
        v = 0;
    const auto r =
        std::to_chars(buffer, buffer + sizeof buffer, v, std::chars_format::fixed, decimals);
    std::string text = r.ec == std::errc() ? std::string(buffer, r.ptr) : std::string("0");
    // Pads only short text: 8000 with no decimals and width 5 gives " 8000", while 1.5 with four
    // decimals already fills width 6 as "1.5000".
    if (static_cast<int>(text.size()) < width)
        text.insert(0, static_cast<size_t>(width) - text.size(), ' ');
    return text;
}

// Steps to script units.
double ScriptUnits(int32_t steps) {
    // 10,000 steps make an inch: -12,500 steps are -1.25 inch, or -31.75 when the script is in
    // millimetres.
    const double inch = steps / 10000.0;
    return fGCodeUnits == 1 ? inch * 25.4 : inch;
}

// Writes both lines in the units in force now, so that height and park position agree. For 15,000
// steps the height line becomes "  G00 Z1.5000", or "  G00 Z38.1000" in millimetres. A loaded
// script is left as it is.
void RewriteBuiltIn(int32_t zSteps) {
    const bool mm = fGCodeUnits == 1;
    std::lock_guard<std::mutex> g(scriptLock);
    lpToolChange[kSafeHeightLine] = "  G00 Z" + Fixed(ScriptUnits(zSteps), 4);
    lpToolChange[kParkLine] = "  G00 X" + Fixed(mm ? -25.4 : -1.0, 4) + " Y" + Fixed(0.0, 4);
}

// The feed of the return to the working depth, in script units per minute:
// the job's plunge rate, or the machine's slow Z feed when the job has none.
// A feed move without a rate is an error that would end the change there.
double ReturnFeed() {
    double inchPerMin = Get_PlungeRate(-1);
    // Steps per second become inches per minute: 500 steps/s * 60 / 10000 is 3. If this rate is
    // unusable too, 1 inch per minute remains, so the feed returned is positive in either unit.
    if (!std::isfinite(inchPerMin) || inchPerMin <= 0)
        inchPerMin = Find_Home_Slow_SpeedSPS_Z * 60.0 / 10000.0;
    if (!std::isfinite(inchPerMin) || inchPerMin <= 0)
        inchPerMin = 1.0;
    return fGCodeUnits == 1 ? inchPerMin * 25.4 : inchPerMin;
}

// Waits for the motion to end before reading; a position read earlier could be a point on the way.
void WaitAndRead() {
    GetStatusUntilInPosition();
    UpdatePositionFromController();
}

// Leaves out the e-stop on purpose of the callers' logic: the runner returns 0 on an e-stop, but
// on a stop it goes on to clear the change.
bool Stopped() {
    return fProgramStop.load();
}

// What ends the runner's wait at the operator's prompt: the answer, a stop,
// the e-stop, or a request to carry out meanwhile. Each wakes the wait.
bool PromptWaitOver() {
    // Has to cover each condition that ends the runner's wait loop, plus a pending request; one
    // left out here would not end the wait early.
    return EmStop.load() || Stopped() ||
           CNCMachine_MessageToolChange.load(std::memory_order_acquire) == 0 ||
           RequestAwaitsSpecialSleep();
}

// Executes one runner line; true when the change goes on.
void Run(const std::string& line) {
    Process_Single_GCode_Line(-1, line.c_str(), false);
}

std::string Translate(const char* id, const char* english) {
    return GetTranslateString(id, english).toUtf8().toStdString();
}

// The format may hold one conversion at most, and that for an int. The result is cut at 1,023
// characters.
std::string FormatInt(const std::string& format, int value) {
    char buffer[1024];
    std::snprintf(buffer, sizeof buffer, format.c_str(), value);
    return buffer;
}

int ShowBox(const std::string& text, const std::string& caption, meridal::BoxIcon icon,
            meridal::BoxButtons buttons, int flags) {
    auto& h = meridal::GetToolChangeHooks();
    // Without a box the answer is 0, which is neither kIdOk nor kIdYes, so a question nobody saw
    // counts as not confirmed.
    return h.messageBoxNC ? h.messageBoxNC(text, caption, icon, buttons, flags) : 0;
}

} // namespace

meridal::ToolChangeHooks& meridal::GetToolChangeHooks() {
    // One set for the whole process, built at the first call. Both threads use it without a lock,
    // so the hooks belong in place before a change can run.
    static ToolChangeHooks hooks;
    return hooks;
}

// ---- the script ------------------------------------------------------------------------------

bool InstallToolChangeScript() {
    // Reads and trims the file before taking the lock, then swaps the lines in whole, so the
    // program thread is held up only for the swap. A failed read drops any script loaded earlier
    // and brings the built-in one back.
    char path[1024] = {};
    MakeFullPathName_Ex(path, sizeof path, "ToolChange.GMC");
    QStringList* list = nullptr;
    uint32_t size = 0;
    const bool read = path[0] && LoadFileInMemory(path, &list, &size) && list;
    std::vector<std::string> lines;
    if (read) {
        lines.push_back("  (* Tool Change Begin *)");
        for (const QString& l : *list) {
            std::string text = l.toUtf8().toStdString();
            // Cut first, trimmed after, so a blank left at the cut goes too. With the two blanks
            // put in front a line has at most 241 characters, below the limit of
            // GetToolChangeCommand.
            if (text.size() > kMaxScriptLine)
                text.resize(kMaxScriptLine);
            const size_t end = text.find_last_not_of(" \t\r\n");
            // Blank lines are dropped. Past this point the text holds a visible character, which
            // the search for the first one below relies on.
            if (end == std::string::npos)
                continue;
            text.resize(end + 1);
            text.erase(0, text.find_first_not_of(" \t"));
            lines.push_back("  " + text);
        }
    }
    // The list belongs to this function once loaded; it may still be null here, which delete
    // accepts.
    delete list;
    std::lock_guard<std::mutex> g(scriptLock);
    scriptLoaded = read;
    slToolChangeScript = std::move(lines);
    return read;
}

bool UnInstallToolChangeScript() {
    std::lock_guard<std::mutex> g(scriptLock);
    scriptLoaded = false;
    slToolChangeScript.clear();
    return true;
}

void UpdateToolChangeScript() {
    RewriteBuiltIn(HomeZ_position);
}

void UpdateToolChangeScript(int zSteps) {
    RewriteBuiltIn(zSteps);
}

// Hands out a copy made under the lock, so the script can be replaced while the line is being
// executed. The index is tested against the script in force now: one past the end of a shorter
// replacement ends the change, and is not advanced further.
std::optional<std::string> GetToolChangeCommand() {
    std::lock_guard<std::mutex> g(scriptLock);
    const std::vector<std::string>& script = scriptLoaded ? slToolChangeScript : lpToolChange;
    const int32_t i = ToolChange_Index.load();
    if (i < 0 || static_cast<size_t>(i) >= script.size())
        return std::nullopt;
    ToolChange_Index.store(i + 1);
    std::string line = script[static_cast<size_t>(i)];
    if (line.size() > kMaxScriptOut)
        line.resize(kMaxScriptOut);
    return line;
}

std::vector<std::string> meridal::BuiltInToolChangeScript() {
    std::lock_guard<std::mutex> g(scriptLock);
    return lpToolChange;
}

std::vector<std::string> meridal::LoadedToolChangeScript() {
    std::lock_guard<std::mutex> g(scriptLock);
    return scriptLoaded ? slToolChangeScript : std::vector<std::string>{};
}

// ---- a change
// ------------------------------------------------------------------------------------

void StartToolChangeCommand(int tool, int mode) {
    // Set before the wait for the machine, so ToolChangeButtonClick already turns clicks away
    // while the last move runs out.
    CNCMachine_ToolChangeInProgress.store(mode);
    StatusChanged();
    WaitAndRead();
    ToolChange_Index.store(0);
    ToolChange_CurX.store(CurX.load());
    ToolChange_CurY.store(CurY.load());
    ToolChange_CurZ.store(CurZ.load());
    ToolChange_SpindleRPM.store(CNCMachine_SpeedRPM);
    // The on flag alone is not enough: with an e-stop, or a speed for which Calc_PWM gives 0, the
    // spindle counts as standing. The runner later decides by this whether it may go back down.
    ToolChange_SpindleTurning.store(fSpindleOn.load() && !EmStop.load() &&
                                    Calc_PWM(CNCMachine_SpeedRPM) != 0);
    CNCMachine_ToolChange.store(tool);
    // The highest of the present Z, HomeZ_position and the rapid height, so the built-in script's
    // Z move does not lower the tool. With Z at -500, home at 10,000 and a rapid height of 12,000
    // steps the result is 12,000.
    int32_t safe = std::max(CurZ.load(), HomeZ_position);
    const int32_t rapid = meridal::InchToSteps(Get_RapidHeight(Current_Gcode_Mode));
    if (rapid > safe)
        safe = rapid;
    ToolChange_SafeZ.store(safe);
    RewriteBuiltIn(safe);
}

// Wraps the runner so that the program around it finds its own state again: the interpreter state
// is pushed and popped, and the soft limit is switched for the script and back afterwards. The
// runner's early returns all come back through here.
int Process_ToolChange_Program() {
    fProcess_ToolChange_Program.store(true);
    Push_Gcode_InterpreterState();
    // The script runs in machine coordinates: no fiducial transform.
    const double x = CurX.load() / 10000.0, y = CurY.load() / 10000.0, z = CurZ.load() / 10000.0;
    // The position is handed over in the script's units, since the interpreter would otherwise
    // start from a point 25.4 times off.
    if (fGCodeUnits == 1)
        Gcode_Interpreter_SetXYZ(x * 25.4, y * 25.4, z * 25.4, false);
    else
        Gcode_Interpreter_SetXYZ(x, y, z, true);
    Set_SoftLimit(false, true);
    const int result = Process_ToolChange_Program_Ex();
    Pop_Gcode_InterpreterState();
    // The pop restores the interpreter only; the canonical layer would keep
    // the script's units and scale every later move of a program written in
    // other units.
    USE_LENGTH_UNITS(Interp::_setup.length_units);
    Set_SoftLimit(true, true);
    fProcess_ToolChange_Program.store(false);
    StatusChanged();
    return result;
}

// Returns the mode served, or 0 after an e-stop. EmStop is tested after each line of the restart,
// because running a line takes time and the next one must not move a halted machine.
int Process_ToolChange_Program_Ex() {
    fToolChangeActiveZ_InProgress.store(true);
    StatusChanged();
    // Called directly, so the spindle is stopped before the first line even if a loaded script has
    // no M05.
    StopSpindle();
    ToolChange_Index.store(0);
    while (std::optional<std::string> line = GetToolChangeCommand()) {
        if (EmStop.load() || Stopped())
            break;
        Run(*line);
        if (CNCMachine_ProgramStop.load()) {
            fToolChangeActiveZ_InProgress.store(true);
            // Has to be stored before the hook is called: an operator who answers at once stores
            // 0, and a 1 written after that would leave the runner waiting for a second answer.
            CNCMachine_MessageToolChange.store(1, std::memory_order_release);
            if (auto& h = meridal::GetToolChangeHooks(); h.promptPosted)
                h.promptPosted();
            // While the operator works, an e-stop pressed meanwhile is only
            // flagged: carry it out here, or the machine would wait for the box.
            // The wait ends when the answer comes, not at the next look.
            while (!EmStop.load() && !Stopped() &&
                   CNCMachine_MessageToolChange.load(std::memory_order_acquire) != 0) {
                // Both branches call SpecialSleep, so a request that ended the wait is served
                // before the loop tests its conditions again.
                if (Dodizoduvuvev::Sim_WaitFor(Dodizoduvuvev::kSimWaitGuardMs, &PromptWaitOver))
                    SpecialSleep(0);
                else
                    SpecialSleep(20);
            }
            // Cleared before the next line runs, or that line would raise the prompt a second
            // time.
            CNCMachine_ProgramStop.store(false);
        }
    }
    // Waits for the script's last move. A limit hit is handled before the e-stop test below, so
    // that test sees its outcome.
    if (GetStatusUntilInPosition() == 253)
        LimitHit_DoEmStop();
    fToolChangeActiveZ_InProgress.store(false);
    StatusChanged();
    if (EmStop.load())
        return 0;
    CNCMachine_ProgramStop.store(false);

    const int mode = CNCMachine_ToolChangeInProgress.load();
    // A manual change in mode 1 leaves the spindle off. Other changes in mode 1 restart it but
    // stay where the script ended; mode 2, set by the button, restarts it and then returns to the
    // starting point.
    bool restart = !(fManualToolChange.load() && mode == 1);
    if (restart && !Stopped()) {
        // Uses the speed saved at the start. A speed of 8000 clockwise gives "  M03 S 8000 ".
        Run(std::string(cnc_SpindleCW ? "  M03 S" : "  M04 S") +
            Fixed(ToolChange_SpindleRPM.load(), 0, 5) + " ");
        if (EmStop.load())
            return 0;
        // A slow vacuum is switched on before the two-second dwell, so it gets up to strength in
        // the same time as the spindle; any other is switched on after it.
        if (!Stopped() && fSlowVacuum) {
            Run("  M07");
            if (EmStop.load())
                return 0;
        }
        if (!Stopped()) {
            Run("  G04 P2.0");
            if (EmStop.load())
                return 0;
        }
        if (!Stopped() && !fSlowVacuum) {
            Run("  M07");
            if (EmStop.load())
                return 0;
        }
        if (!Stopped()) {
            meridal::platform::SleepMs(200);
            if (mode != 1) {
                // X and Y come first, at the height the script left, and Z follows only above the
                // starting point. The other order could drag the tool through the board.
                Run("  G00 X" + Fixed(ScriptUnits(ToolChange_CurX.load()), 4, 6) + " Y" +
                    Fixed(ScriptUnits(ToolChange_CurY.load()), 4, 6));
                if (EmStop.load())
                    return 0;
                // Back down to where the change began only into a cut the
                // spindle was making: a spindle that stood (an idle machine,
                // or one stopped by an e-stop in the middle of a cut) would
                // be driven into the board. It then waits at the safe height.
                const bool turning = ToolChange_SpindleTurning.load() &&
                                     Calc_PWM(ToolChange_SpindleRPM.load()) != 0;
                // Started at Z -500 with a safe height of 12,000 steps, a cut under way goes back
                // to -0.05 inch, while a spindle that stood stays at 1.2 inch.
                const int32_t z = turning ? ToolChange_CurZ.load()
                                          : std::max(ToolChange_CurZ.load(), ToolChange_SafeZ.load());
                Run("  G01 Z" + Fixed(ScriptUnits(z), 4, 6) + " F" + Fixed(ReturnFeed(), 1));
                if (EmStop.load())
                    return 0;
            }
        }
    }
    if (!Stopped()) {
        Run("  (* Tool Change End *)");
        if (EmStop.load())
            return 0;
    }
    // Reads the mode and ends the change in one step. Until then the Tool Change button ignores
    // clicks.
    const int result = CNCMachine_ToolChangeInProgress.exchange(0);
    StatusChanged();
    return result;
}

// ---- the window side
// -----------------------------------------------------------------------------

std::string meridal::ToolChangePromptText(int tool, const std::string& comment) {
    std::string text = FormatInt(Translate("[S006]", "Please, replace the tool with T%i"), tool);
    if (!comment.empty())
        text += "\r\n\r\n" + comment;
    return text;
}

// Releases the runner on every path, also when an e-stop, a stop or an absent controller keeps the
// box from showing; without that the prompt would stay unanswered.
void meridal::On_WM_TOOLCHANGE_MESSAGE() {
    fWM_TOOLCHANGE_MESSAGE.store(true);
    const int tool = CNCMachine_ToolChange.load();
    const std::string comment = LastGCodeComment();
    auto& h = GetToolChangeHooks();
    if (!EmStop.load()) {
        const std::string text = ToolChangePromptText(tool, comment);
        const bool present =
            h.controllerPresent ? h.controllerPresent() : (ControllerFound.load() && FirmVer != 0);
        // The prompt is read aloud when the voice setting is on.
        if (present && !EmStop.load() && !fProgramStop.load())
            ShowBox(text, Translate("[S527]", "Meridal -> Change Tool!"), BoxIcon::Information,
                    BoxButtons::Ok, static_cast<int>(kMsgBoxFlagSpeak));
    }
    // Comes before the 0 stored below, so the tool is already current when the runner goes on.
    CurrentSelectedTool.store(tool);
    if (h.setCurrentToolLabel)
        h.setCurrentToolLabel(FormatInt(Translate("[S545]", "Tool: T%i"), tool));
    CNCMachine_MessageToolChange.store(0, std::memory_order_release);
    Dodizoduvuvev::Sim_WakeWaiters(); // the runner waits for the answer
    // The button comes back only when no program or MDI command runs.
    if (!IsGProgramActive() && !fMDICommand.load() && h.enableToolChangeButton)
        h.enableToolChangeButton(!IsAutoFiducialActive());
    fWM_TOOLCHANGE_MESSAGE.store(false);
}

void meridal::ToolChangeButtonClick() {
    if (CNCMachine_ToolChangeInProgress.load() != 0 || fProcess_ToolChange_Program.load())
        return;
    if (auto& h = GetToolChangeHooks(); h.enableToolChangeButton)
        h.enableToolChangeButton(false);
    // With a program running this is only a request, left standing for the program thread; an idle
    // machine starts the change at once.
    CNCMachine_ToolChangeInProgress.store(2);
    if (!IsGProgramActive())
        ManualToolChange();
}

void meridal::ToolChange1Click(bool buttonEnabled, bool cncMode) {
    if (buttonEnabled && cncMode)
        ToolChangeButtonClick();
}

// For tool 3 in millimetres the lines are G90, G21, "T3 S0" and M05.
std::string meridal::ManualToolChangeText() {
    return std::string("  G90\r\n  ") + (fGCodeUnits == 1 ? "G21" : "G20") + "\r\n  T" +
           std::to_string(CurrentSelectedTool.load()) + " S0\r\n  M05";
}

bool meridal::ManualToolChange() {
    if (fProgramThread_Started.load() && !fProgramThread_Stopped.load())
        return false;
    const std::string text = ManualToolChangeText();
    // Set before the MDI program starts, because the program thread may read it at once, and taken
    // back when the start fails.
    fManualToolChange.store(true);
    char stamp[32];
    DumpMessageTTY("\n%s\n", get_timedate(stamp, true));
    if (!MDICommand(text.c_str())) {
        fManualToolChange.store(false);
        return false;
    }
    return true;
}

// Value 5 is the fatal form, which cannot be confirmed; otherwise only kIdOk counts. Both forms
// clear the message, which also ends a prompt wait.
bool meridal::On_WM_TOOLCHANGE_MESSAGE_SPINDLE_RPM_PROBLEM() {
    bool confirmed = false;
    if (CNCMachine_MessageToolChange.load() == 5) {
        ShowBox(Translate("[S017]", "Spindle Fail!\n\nPlease, check the spindle!"),
                Translate("[S521]", "Meridal -> Fatal Error!"), BoxIcon::Error, BoxButtons::Ok, 0);
    } else {
        confirmed = ShowBox(Translate("[S018]", "Spindle Fail!\n\nPlease, check the spindle!\n\n"
                                                "Confirm, when you are ready"),
                            Translate("[S528]", "Meridal -> Spindle Fail!"), BoxIcon::Warning,
                            BoxButtons::Ok, 64) == kIdOk;
    }
    CNCMachine_MessageToolChange.store(0);
    return confirmed;
}

bool meridal::SpindleFailMessage(int) {
    return On_WM_TOOLCHANGE_MESSAGE_SPINDLE_RPM_PROBLEM();
}

std::string meridal::GetToolTestMenuCaption(int tool) {
    // Only tools 0 to 7 have a caption; other numbers give an empty text.
    if (tool < 0 || tool >= 8)
        return {};
    // A copy, since the call below takes a writable pointer; the comment is copied for the same
    // reason. Diameters are in inches: 0.125 shows as "3.175 mm" or "0.1250 ".
    MAIN_TOOL_TABLE_STRUCT t = mtts_insulate_tool[tool];
    const std::string diameter =
        ModeUnits == 1 ? Fixed(t.Diameter * 25.4, 3) + " mm" : Fixed(t.Diameter, 4) + " ";
    char info[64] = {};
    Get_ToolATC_Info_Gcode(&t, 0, info);
    char comment[sizeof t.Comment];
    std::snprintf(comment, sizeof comment, "%s", t.Comment);
    FilterGcodeComment(comment);
    const char* type = GetToolType(t.Type);
    return "T" + std::to_string(tool) + ": " + diameter + " " + (type ? type : "") + " " + info +
           " " + comment;
}

void meridal::ToolTestAtCameraPosition(int tool) {
    if (IsGProgramActive() || EmStop.load())
        return;
    const std::string text = FormatInt(
        Translate("[S014]", "Meridal is going to execute a test program\n(with insulation tool "
                            "T%i) at camera position.\n\nDo you want to continue ?"),
        tool);
    if (ShowBox(text, Translate("[S529]", "Meridal -> Tool Test"), BoxIcon::Question,
                BoxButtons::YesNo, 0) != kIdYes)
        return;
    // No test program exists in this system: a Yes runs nothing.
    GenerateProgramTestG(tool);
}

bool meridal::GenerateProgramTestG(int) {
    return false;
}

// Two tools without a holder give "Project Tools (2!)" with the warning set; zero or less gives
// the plain caption.
meridal::ToolsATCCaption meridal::UpdateToolsATC(int toolsWithoutHolder) {
    if (toolsWithoutHolder > 0)
        return {FormatInt(Translate("[S260]", "Project Tools (%i!)"), toolsWithoutHolder), true};
    return {Translate("[S261]", "Project Tools"), false};
}

// ---- inert features ----------------------------------------------------------------------------

bool IsEndOfLifeToolChangeInProgress() {
    return false;
}
bool RunG_AutoATC() {
    return false;
}
void Set_AutoATC() {}
void Clear_AutoATC() {}
bool Is_Optimize_ATC() {
    return false;
}
bool GetStatusProgram_ATC() {
    return false;
}
bool SetStatusProgram_ATC() {
    return false;
}
void On_WM_TOOLCHANGE_END_OF_LIFE_MESSAGE() {}
void On_WM_PARK_TOOLCHANGE_MESSAGE() {}
void On_WM_TOOLCHANGE_MESSAGE_ATC() {}
void On_WM_TOOLCHANGE_MESSAGE_ACTIVE_Z() {}
void On_WM_TOOLCHANGE_MESSAGE_ACTIVE_Z_Ex() {}
void ToolChangeCallibration1Click() {}
bool Need2WarmUpSpindle() {
    return IsNeed2WarmUpSpindle();
}

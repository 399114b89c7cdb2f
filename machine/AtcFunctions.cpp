/*
 * Builds tool descriptions, moves the machine to a point and checks that it arrived, publishes the
 * changer's current operation, and computes holder positions and error texts. SetMessageATC writes
 * the message under a lock, then the atomic code and finally the changed flag, and GetMessageATC
 * reads the text under the same lock. Holder positions come from two reference holders by linear
 * interpolation. A group of changer procedures does no work and returns fixed results.
 * InstallAtcFunctions hands the description functions to the project tool hooks and binds the
 * settings, so it has to run before either is relied on.
 */
#include "machine/AtcFunctions.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <string>

#include "foundation/DebugLog.h"
#include "foundation/Settings.h"
#include "gcodegen/GCodeFrame.h"
#include "appcore/BoardJobParams.h"
#include "machine/MachineCommand.h"
#include "machine/MachineJog.h"
#include "machine/MessageBoxNC.h"
#include "machine/ProgramThread.h"
#include "machine/ToolChange.h"
#include "appcore/SettingsRows.h"
#include "platform/Clock.h"
#include "tooltables/ProjectTools.h"
#include "tooltables/ToolDepth.h"
#include "tooltables/ToolTypes.h"
#include "tooltables/ValueLists.h"
#include "foundation/Translate.h"
#include "foundation/Utils.h"

// Two reference holders, each with its number and position; all other holders are placed on the
// line through them. The two numbers must differ, because their difference is the divisor.
ATC_TOOLHOLDER_FIDUCIAL_POINT ATC_ToolHolderFiducialPoints[2] = {{2, 1.5052, 2.8044},
                                                                 {12, 11.5065, 2.7997}};
double ATC_IR_Spindle_Offset_X = 0.188;
double ATC_IR_Spindle_Offset_Y = -2.087;
double ATC_DC4080_ToolHolderPosition = -375.0;
// The low byte is free for the caller's detail and the bits above it name the operation, as in
// kOperations.
std::atomic<int32_t> ATC_msg_code{0};
bool fOptimizeATC = false;
BROKEN_TOOL_INFO_STRUCT BTIS{};

namespace {

// Held only while the text is copied or changed; the code beside it is atomic and needs no lock.
std::mutex messageLock;
std::string szMessageATC; // guarded by messageLock

// "%.4f\"/%.3fmm" of a length in inches.
std::string SizeText(double inches, double mm) {
    // Both lengths are passed in, so a caller can round each by itself. An eighth of an inch gives
    // 0.1250"/3.175mm.
    char buffer[96];
    std::snprintf(buffer, sizeof buffer, "%.4f\"/%.3fmm", inches, mm);
    return buffer;
}

// The format must take exactly one floating-point value, and the result is cut at 63 characters.
void AppendF(std::string& text, const char* format, double v) {
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, format, v);
    text += buffer;
}

// The shared body of both tool texts. With full, the operation and the
// comment are shown and speeds only where the tool has its own.
bool Describe(std::string& text, const MAIN_TOOL_TABLE_STRUCT* tool, int kind, bool full) {
    // With kind 1 only the type, size and operation are written, with kind 2 only the speeds and
    // the comment, and with any other kind both parts. Earlier text is dropped even when the tool
    // is null.
    text.clear();
    if (!tool)
        return false;
    const bool typed = tool->Type != 0;
    if (kind != 2) {
        const char* type = GetToolType(tool->Type);
        text += type ? type : "";
        text += ' ';
        if (typed) {
            // A V tool is described by its tip, and only if that tip is valid; every other typed
            // tool is described by its diameter.
            if (!meridal::IsVTool(tool->Type)) {
                text += SizeText(tool->Diameter, tool->Diameter * 25.4) + ' ';
            } else if (IsValidToolTip(tool->ToolTip)) {
                // Rounds inches to 4 and millimetres to 3 decimals, each from the unrounded tip so
                // that the errors do not add up: a tip of 0.00787 gives 0.0079 inch and 0.2 mm.
                const double inch = std::floor(tool->ToolTip * 10000 + 0.5) / 10000;
                const double mm = std::floor(tool->ToolTip * 25.4 * 1000 + 0.5) / 1000;
                text += " Tip{" + SizeText(inch, mm) + "} ";
            }
        }
        if (full) {
            // Zeroed first, so that an operation without a name leaves an empty string and adds no
            // braces.
            char operation[128] = {};
            GetToolOperation(operation, tool->Operation);
            if (operation[0])
                text += std::string("{") + operation + "} ";
        }
        // The space after the type is already in the text, so kind 1 succeeds for every tool that
        // is not null.
        if (kind == 1)
            return !text.empty();
    }
    if (typed) {
        // In the full text a value of 0.0001 or less counts as not set and is left out; the
        // shorter text always shows what the getter returns.
        if (!full || tool->speed > 0.0001)
            AppendF(text, "S%.0f ", Get_SpindleRPM(tool->speed));
        if (!full || tool->FeedRate > 0.0001)
            AppendF(text, "FR%.1f ", Get_FeedRate(tool->FeedRate));
        if (!full || tool->PlungeRate > 0.0001)
            AppendF(text, "PR%.1f ", Get_PlungeRate(tool->PlungeRate));
        if (full) {
            // The record's comment is fixed-size; a record read from a damaged
            // file may lack its terminator.
            char comment[sizeof tool->Comment + 1];
            std::memcpy(comment, tool->Comment, sizeof tool->Comment);
            comment[sizeof tool->Comment] = 0;
            // The filter works on the local copy, which leaves the tool's record unchanged, and a
            // comment filtered down to nothing adds no space.
            FilterGcodeComment(comment);
            if (comment[0])
                text += std::string(comment) + ' ';
        }
    }
    return !text.empty();
}

bool SamePosition(int x, int y, int z) {
    // Exact comparison of integer coordinates, without tolerance. The three atomics are read one
    // after another, so this is not a snapshot of a moving machine.
    return CurX.load() == x && CurY.load() == y && CurZ.load() == z;
}

struct OperationName {
    int32_t code;
    const char* name;
};
constexpr OperationName kOperations[] = {
    {0x10000, "Get Tool"},          {0x20000, "Place Tool"},         {0x30000, "Return Tool"},
    {0x40000, "Check Tool"},        {0x50000, "Check Spindle"},      {0x60000, "Manual Tool Change"},
    {0x70000, "Go to Home Position"}, {0x80000, "Check Tool Holder"}, {0x90000, "Broken Tool Detector"},
};

} // namespace

bool GetToolDescription(std::string& text, const MAIN_TOOL_TABLE_STRUCT* tool, int kind) {
    return Describe(text, tool, kind, true);
}

bool GetToolDescription2(std::string& text, const MAIN_TOOL_TABLE_STRUCT* tool, int kind) {
    return Describe(text, tool, kind, false);
}

std::string GetProjectToolsComment() {
    int32_t with = 0, without = 0;
    EnumProjectToolsATC(with, without);
    char buffer[256];
    // The translation is copied through %s, so its own percent signs are not interpreted here. It
    // is cut at 255 characters; if the cut removes the %i, the check below falls back to the
    // English text.
    std::snprintf(buffer, sizeof buffer, "%s",
                  meridal::GetText("[S211]", "Project tools: %i").c_str());
    std::string format = buffer;
    // A translation with anything but one number in it must not reach printf.
    if (format.find("%i") == std::string::npos || format.find('%') != format.rfind('%'))
        format = "Project tools: %i";
    std::snprintf(buffer, sizeof buffer, format.c_str(), with + without);
    return buffer;
}

bool CNCMachineGotoXY_Ex2(int x, int y, int z, int rate, int waitMs) {
    if (Is_EmStop_or_ProgramStop())
        return false;
    // Already being there counts as success without sending a move.
    if (SamePosition(x, y, z))
        return true;
    CNCMachineGotoXY(x, y, z, rate, 0);
    if (Is_EmStop_or_ProgramStop())
        return false;
    // Waits for the controller to finish and only then refreshes CurX, CurY and CurZ; comparing
    // before the refresh would test the old position.
    GetStatusUntilInPosition();
    UpdatePositionFromController();
    if (!SamePosition(x, y, z)) {
        // The reported position may lag behind the stop, so it gets one more look after waitMs, or
        // after 50 ms if waitMs is not positive.
        meridal::platform::SleepMs(static_cast<uint32_t>(waitMs > 0 ? waitMs : 50));
        UpdatePositionFromController();
        if (!SamePosition(x, y, z))
            return false;
    }
    // A stop that came during the wait turns an arrival into a failure.
    return !Is_EmStop_or_ProgramStop();
}

// Makes at most two attempts and checks for a stop before each. If the machine has arrived after
// all, the second attempt returns at once without a new move.
bool CNCMachineGotoXY_Ex(int x, int y, int z, int rate, int waitMs) {
    for (int attempt = 0; attempt < 2; ++attempt) {
        if (Is_EmStop_or_ProgramStop())
            return false;
        if (CNCMachineGotoXY_Ex2(x, y, z, rate, waitMs))
            return true;
    }
    return false;
}

int SetMessageATC(int32_t code, int32_t holder) {
    // Strips the low byte before the lookup, so 0x10003 is found as "Get Tool". With holder 5 the
    // text becomes "(Get Tool TH05)" and the result is its length, 15.
    const int32_t high = code & static_cast<int32_t>(0xFFFFFF00u);
    const char* name = nullptr;
    if (code != 0)
        for (const auto& op : kOperations)
            if (op.code == high)
                name = op.name;
    // The result is the holder number unless a holder above 0 or a known operation replaces it
    // with the length of the text.
    int result = holder;
    {
        std::lock_guard<std::mutex> g(messageLock);
        // Code 0 or an unknown operation clears the message, while the code itself is still
        // published below.
        if (!name) {
            szMessageATC.clear();
        } else {
            char buffer[96];
            if (holder > 0)
                result = std::snprintf(buffer, sizeof buffer, "(%s TH%02i)", name, holder);
            else
                result = std::snprintf(buffer, sizeof buffer, "(%s)", name);
            szMessageATC = buffer;
        }
    }
    // The message keeps the name "Return Tool", but the published code becomes that of "Place
    // Tool" with the same low byte: 0x30004 is stored as 0x20004.
    if (high == 0x30000)
        code = (code & 0xFF) | 0x20000;
    ATC_msg_code.store(code);
    // Raised last, so whoever reacts to the flag finds the new text and code in place.
    CNCMachine_StatusChanged.store(true);
    return result;
}

std::string GetMessageATC() {
    // Returns a copy made under the lock, so the caller's text does not change when another
    // message is set.
    std::lock_guard<std::mutex> g(messageLock);
    return szMessageATC;
}

bool ATC_Proc_ReturnToolAtEnd(bool& done) {
    // Withdraws the changer's message and active state and tells the display so; both done and the
    // result are false on every call.
    done = false;
    {
        std::lock_guard<std::mutex> g(messageLock);
        szMessageATC.clear();
    }
    ATC_msg_code.store(0);
    fATC_Proc_Active.store(false);
    CNCMachine_StatusChanged.store(true);
    return false;
}

void ResetBrokenTool() {
    BTIS = {};
    ErrorPrintf("RESET BROKEN TOOL\r\n");
}

void UpdateCheckBrokenTool(int32_t n) {
    // Counts down only while the check is enabled, and nothing stops the count at 0.
    if (BTIS.enabled)
        BTIS.count -= n;
}

bool IsAutoFiducialActive() {
    return false;
}
bool IsScanHolesActive() {
    return false;
}
void CancelAutoFiducialOperations() {}

int32_t GetToolATC_Ex(const MAIN_TOOL_TABLE_STRUCT*, int32_t) {
    return 0;
}

bool SaveToolTableATC() {
    return false;
}
bool LoadToolTableATC() {
    return false;
}

std::string GetFileNameToolTableATC() {
    // Zeroed so that the result is an empty name if no path is written.
    char buffer[1024] = {};
    MakeFullPathName_Ex(buffer, sizeof buffer, "ATC.tbl");
    return buffer;
}

bool NewTool(int32_t) {
    return true;
}
bool ToolLife(QWidget*, int32_t) {
    return true;
}

double get_ATC_DC4080_ToolHolderPosition() {
    return ATC_DC4080_ToolHolderPosition;
}

namespace {
double Interpolate(int32_t n, double a0, double a1) {
    const auto& p = ATC_ToolHolderFiducialPoints;
    const int32_t span = p[1].holder - p[0].holder;
    if (span == 0)
        return a0;
    // Gives the distance from the first reference holder, which the callers add to its position.
    // For holder 7 in x that is 5 * (11.5065 - 1.5052) / 10 = 5.00065, so the holder lies at
    // 6.50585. Numbers outside the two references are extrapolated on the same line. The product
    // is floating point before the division, so nothing is truncated.
    return (n - p[0].holder) * (a1 - a0) / span;
}
} // namespace

double ATC_Get_ToolHolder_PosX(int32_t n) {
    const auto& p = ATC_ToolHolderFiducialPoints;
    return p[0].x + Interpolate(n, p[0].x, p[1].x);
}
double ATC_Get_ToolHolder_PosY(int32_t n) {
    const auto& p = ATC_ToolHolderFiducialPoints;
    // The fixed 4.0 shifts the whole row in y: holder 2 comes out at 2.8044 - 4.0 = -1.1956.
    return p[0].y - 4.0 + Interpolate(n, p[0].y, p[1].y);
}
double ATC_Get_ToolHolder_PosX_IR(int32_t n) {
    // Subtracting the sensor's offset gives the spindle position that puts the sensor over the
    // holder: 1.5052 - 0.188 = 1.3172 for holder 2.
    return ATC_Get_ToolHolder_PosX(n) - ATC_IR_Spindle_Offset_X;
}
double ATC_Get_ToolHolder_PosY_IR(int32_t n) {
    return ATC_Get_ToolHolder_PosY(n) - ATC_IR_Spindle_Offset_Y;
}

const char* GetErrorATC(int32_t code) {
    // One text per code, rewritten only when the language gives another: a
    // caller may hold the texts of several codes at once.
    static std::mutex lock;
    // Indexed directly by the code, so a new case above 14 needs a larger array.
    static std::string texts[15];
    const auto Error = [code](const char* id, const char* english) {
        const std::string now = GetTranslateText(id, english);
        // The translation is fetched before the lock is taken, so the lock covers only the shared
        // text.
        std::lock_guard guard(lock);
        std::string& text = texts[code];
        if (text != now)
            text = now;
        return text.c_str();
    };
    switch (code) {
    case 1:
        return Error("[S666]", "Low AIR pressure");
    case 2:
        return Error("[S667]", "Empty tool holder");
    case 3:
        return Error("[S668]", "Empty tool holder with ring inside");
    case 4:
        return Error("[S669]", "Moving problem (Internal error)");
    case 5:
        return Error("[S670]", "DC4080 problem (Internal error)");
    case 6:
        return Error("[S671]", "AIR control problem ((Internal error)");
    case 7:
        return Error("[S672]", "Tool holder check problem (Internal error)");
    case 8:
        return Error("[S673]", "Tool holder not empty");
    case 9:
    // Shares its wording with code 9 but fills its own slot, since the slot follows the code and
    // not the text.
    case 12:
        return Error("[S674]", "Empty tool holder with ring inside (check the holder)");
    case 10:
        return Error("[S675]", "Tool holder not empty (check the holder)");
    case 11:
        return Error("[S676]", "Tool holder is empty (check the holder)");
    case 13:
        return Error("[S677]", "No tool detected in the collet");
    case 14:
        return Error("[S678]", "Tool detected in the collet");
    // Callers must be ready for null, as ATC_MessageBoxNC is; any code outside 1..14 gets it.
    default: return nullptr;
    }
}

int ATC_MessageBoxNC(QWidget*, int32_t code, const char* extra, uint32_t buttons, uint32_t flags) {
    const char* error = GetErrorATC(code);
    // A code without a text shows no box and answers 7.
    if (!error)
        return 7;
    std::string text = std::string(error) + "\r\n";
    if (extra)
        text += extra;
    return MessageBoxNC(text, GetTranslateText("[S538]", "Meridal -> Change Tool! (ATC)"), buttons,
                        flags | 0x80);
}

bool Is_ATC_Spindle_Air_Wait(int& reported) {
    // Polls every 10 ms for up to a second and leaves early on a stop; the result is false either
    // way.
    const uint32_t deadline = __GetTime() + 1000;
    while (!meridal::platform::DeadlineReached(__GetTime(), deadline) &&
           !Is_EmStop_or_ProgramStop())
        meridal::platform::SleepMs(10);
    // The caller keeps this flag between calls so that the warning appears once. It is also set
    // when no box is shown because the program thread is in use.
    if (reported)
        return false;
    if (!fUseThread.load())
        MessageBoxNC(std::string(GetErrorATC(1)) + "\r\n",
                     GetTranslateText("[S539]", "Meridal -> Warning (ATC)"), 0x40 /* information */,
                     128);
    reported = 1;
    return false;
}

int ATC_ParseToolInfoComment(const char* comment, ATC_TOOL_INFO_STRUCT* info) {
    if (!info)
        return 0;
    *info = {};
    if (!comment)
        return 0;
    // The record has been zeroed by now, so a null comment, which returns earlier, leaves no old
    // depths or holder behind.
    return GetToolDepthFromCommentDC4080(comment, &info->depth, &info->depth2, &info->holder);
}

bool IsEqualTools(const MAIN_TOOL_TABLE_STRUCT* a, const MAIN_TOOL_TABLE_STRUCT* b, bool full) {
    if (!a || !b || a->Type != b->Type)
        return false;
    const bool v = meridal::IsVTool(a->Type);
    // V tools are compared by tip and the others by diameter; the types are already known to be
    // equal, so one test serves both.
    const double sa = v ? a->ToolTip : a->Diameter, sb = v ? b->ToolTip : b->Diameter;
    // Allows for small rounding differences in sizes: 0.12500 and 0.12502 are equal, 0.12500 and
    // 0.12503 are not.
    if (std::fabs(sa - sb) > 2.1e-05)
        return false;
    if (!full)
        return true;
    // Rates and speed must match exactly here. The comment comparison is bounded by the field's
    // size, so it does not depend on a terminator.
    return a->FeedRate == b->FeedRate && a->PlungeRate == b->PlungeRate && a->speed == b->speed &&
           a->Operation == b->Operation &&
           std::strncmp(a->Comment, b->Comment, sizeof a->Comment) == 0;
}

bool Is_ATC_Spindle_Air() { return false; }
bool ATC_SpindleAir_On(bool) { return false; }
bool Goto_SafeZ() { return false; }
bool ATC_Goto_SafeZ() { return false; }
bool ATC_Proc_GetTool(int32_t) { return false; }
bool ATC_Proc_GetTool_Ex(int32_t, bool) { return false; }
bool ATC_Proc_SetTool(int32_t) { return false; }
bool ATC_Proc_SetTool_Ex(int32_t, bool) { return false; }
bool ATC_Proc_CheckToolHolderEmpty(int32_t) { return false; }
bool ATC_Proc_CheckToolHolderEmpty_Ex1(int32_t, bool& empty) {
    // The outputs are set even though the result is false, so a caller never reads an
    // uninitialised value.
    empty = false;
    return false;
}
bool ATC_Proc_CheckToolHolderEmpty_Ex2(int32_t, bool& empty, bool& ring) {
    empty = false;
    ring = false;
    return false;
}
bool ATC_Proc_CheckSpindleFull() { return false; }
bool ATC_Proc_ManualToolChange() { return false; }
int32_t Calc_EndZ() { return 0; }
bool ATC_AutoToolChange(int32_t) { return false; }
bool ATC_Proc_ReturnTool() { return false; }
int32_t GetSpindleToolATC() { return 0; }
bool ATC_Proc_ReturnToolAtEnd_Ex() { return false; }
bool HomeZ_DC4080() { return false; }
bool HomeZ_DC4080_Ex(bool) { return false; }
void ClearATCInfo() {}
bool IsFirstToolHolderNotFarAway() { return false; }
bool HomeZ_ActiveZ() { return false; }
bool HomeZ_ActiveZ_Ex(bool) { return false; }
void ATC_SetSpindleStatus(int32_t) {}
void DumpPositionZandDC4080() {}
bool CNCMachineGotoOutSideSoftLimit() { return false; }
bool MeasureHeight_DC4080() { return false; }
bool MeasureHeight_DC4080_Ex(bool) { return false; }
bool MeasureHeight_CalibrationPad() { return false; }
bool MeasureHeight_CalibrationPad_Ex(bool) { return false; }
bool ATC_Proc_IsBrokenTool() { return false; }
void SetCheckBrokenTool(bool) {}
bool ATC_Proc_GotoTH1IR(bool& done) {
    // Reports success and completion without moving, unlike the neighbouring procedures, which
    // return false.
    done = true;
    return true;
}

void meridal::InstallAtcFunctions() {
    auto& h = ProjectToolHooks();
    // Adapts the output parameter to a returned string. The bool can be dropped, because an empty
    // text already means there was nothing to describe.
    h.toolDescription = [](const MAIN_TOOL_TABLE_STRUCT* tool, int kind) {
        std::string text;
        GetToolDescription(text, tool, kind);
        return text;
    };
    h.toolDescription2 = [](const MAIN_TOOL_TABLE_STRUCT* tool, int kind) {
        std::string text;
        GetToolDescription2(text, tool, kind);
        return text;
    };
    h.projectToolsComment = [] { return GetProjectToolsComment(); };
    // No tool sits in a changer holder in this system.
    h.toolATC = [](const MAIN_TOOL_TABLE_STRUCT*) { return 0; };
    // Binds by address, which works because these are globals that live as long as the program.
    BindSetting(nullptr, "OptimizeATC", &fOptimizeATC);
    BindSetting(nullptr, "IRoffsetX", &ATC_IR_Spindle_Offset_X);
    BindSetting(nullptr, "IRoffsetY", &ATC_IR_Spindle_Offset_Y);
}

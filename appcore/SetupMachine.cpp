/*
 * Carries the machine setup between the dialog's texts, the settings file and the running program.
 * Lengths are held in inches and resolution in steps per inch; millimetres exist only in texts and
 * in the sizes a machine form returns. A change of machine is stored in the settings file first
 * and then read back through ReadINI, with optional hooks called in a fixed order around it. The
 * frame texts go to files in the data folder. The last position is read, handed over once and only
 * then may be written again, which a shared pending flag enforces.
 */
#include "appcore/SetupMachine.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <unistd.h>

#include "foundation/AtomicSave.h"
#include "foundation/DebugLog.h"
#include "foundation/Settings.h"
#include "appcore/SettingsRows.h"
#include "settings/SetupFields.h"

namespace meridal {

namespace {

// Equals 9.81 * 39.37007874015748, the product AccelerationFromText uses, so a g value shown and
// typed back means the same acceleration.
constexpr double kInchesPerSecond2PerG = 386.2204724409449;

// q is the number of steps per unit: 1e4 keeps four decimals. Halves go up, for negative values
// too.
double Round(double v, double q) {
    return std::floor(v * q + 0.5) / q;
}

// ⌊x⌉: truncation of x + 0.5, as the limits are stated.
int32_t RoundLimit(double x) {
    return static_cast<int32_t>(x + 0.5);
}

int32_t ClampToInt(double v) {
    // Written as negated comparisons so that NaN, which fails both, ends here as INT32_MIN instead
    // of reaching the cast, which is undefined for it.
    if (!(v > INT32_MIN))
        return INT32_MIN;
    if (!(v < INT32_MAX))
        return INT32_MAX;
    return static_cast<int32_t>(v);
}

// Calling an empty std::function throws, so a hook nobody has set is skipped.
void Call(const std::function<void()>& f) {
    if (f)
        f();
}

std::string DataFile(const char* name) {
    char path[1024] = {};
    MakeFullPathName_Ex(path, sizeof path, name);
    return path;
}

} // namespace

// Lengths are multiplied by 25.4 for millimetres, but the resolution is divided, since it counts
// steps per unit of length: 4 inches show as 101.60000.
MACHINE_FIELDS MachineFieldTexts(double w, double d, double h, double res, bool mm) {
    const double f = mm ? 25.4 : 1.0;
    return {SetupFixed(Round(w * f, 1e5), 5), SetupFixed(Round(d * f, 1e5), 5),
            SetupFixed(Round(h * f, 1e5), 5), SetupFixed(Round(res / f, 1e4), 4)};
}

namespace {

MACHINE_VALUES ParseMachineFields(const MACHINE_FIELDS& t, bool mm) {
    MACHINE_VALUES v{SetupNumber(t.sizeX), SetupNumber(t.sizeY), SetupNumber(t.sizeZ),
                     SetupNumber(t.resolution)};
    if (mm) {
        v.width /= 25.4;
        v.depth /= 25.4;
        v.height /= 25.4;
        v.resolution *= 25.4;
    }
    return v;
}

} // namespace

// Returns inches and steps per inch, or nothing when one field is out of range; changed is then
// false. The limits apply after conversion, so a width of 254 mm is tested as 10. The test is
// phrased as what must hold, which makes NaN fail it.
std::optional<MACHINE_VALUES> ReadMachineFields(const MACHINE_FIELDS& t, bool mm,
                                                const MACHINE_VALUES& current, bool* changed) {
    if (changed)
        *changed = false;
    const MACHINE_VALUES v = ParseMachineFields(t, mm);
    if (!(v.width >= 0.1 && v.width <= 100 && v.depth >= 0.1 && v.depth <= 100 &&
          v.height >= 0.001 && v.height <= 10 && v.resolution >= 500 && v.resolution <= 100000))
        return std::nullopt;
    // A change of the machine starts a new project, so only what the user
    // edited may count: the fields are compared with the current machine as
    // the dialog shows it. Compared with the stored values, the rounding of
    // the millimetre texts alone (10000 steps per inch shows as 393.7008 per
    // mm, read back as 10000.0003) would count as a change at every close.
    const MACHINE_VALUES shown = ParseMachineFields(
        MachineFieldTexts(current.width, current.depth, current.height, current.resolution, mm),
        mm);
    auto differs = [](double a, double b) { return Round(a, 1e4) != Round(b, 1e4); };
    if (changed)
        *changed = differs(v.width, shown.width) || differs(v.depth, shown.depth) ||
                   differs(v.height, shown.height) || differs(v.resolution, shown.resolution);
    return v;
}

// acc is scale times the steps per second squared that are shown. With scale 100 and r 10000,
// 38622000 becomes n = 386220 and the text "386220 (0.10g)". A resolution outside 500 to 100000
// leaves out the g part.
std::string AccelerationText(int32_t acc, int32_t scale, double r) {
    if (scale <= 0)
        scale = 1;
    // Adding half the scale rounds to the nearest; the 64-bit sum cannot overflow for an acc near
    // INT32_MAX.
    const int32_t n = static_cast<int32_t>((static_cast<int64_t>(acc) + scale / 2) / scale);
    std::string text = std::to_string(n);
    if (r >= 500 && r <= 100000) {
        const double g = std::floor(n / (r * kInchesPerSecond2PerG) * 100.0 + 0.5) / 100.0;
        text += " (" + SetupFixed(g, 2) + "g)";
    }
    return text;
}

int32_t AccelerationFromText(const std::string& text, int32_t scale, double r, bool* isG) {
    const double c = SetupNumber(text);
    const size_t g = text.find_first_of("gG");
    const size_t paren = text.find('(');
    // A g counts as the unit only ahead of any parenthesis. "0.1g" is a g value, while "386220
    // (0.10g)", as AccelerationText writes it, is still a step count.
    const bool gValue = g != std::string::npos && (paren == std::string::npos || g < paren);
    if (isG)
        *isG = gValue;
    const double e = std::floor(c + 0.5);
    if (gValue) {
        // With r 10000 and scale 100, 0.1g gives 386220 steps after rounding and 38622000 as the
        // stored value. Rounding comes before the scale, so the result is a whole multiple of it.
        if (r >= 500 && r <= 100000 && c >= 0 && c <= 2)
            return ClampToInt(std::floor(c * 9.81 * 39.37007874015748 * r + 0.5) * scale);
        return ClampToInt(e);
    }
    return ClampToInt(e * scale);
}

// The order matters: start is limited first because top is raised to it, and top must be final
// before the acceleration and the three speeds are measured against it.
KINEMATICS LimitKinematics(KINEMATICS k, int32_t scale, double coef) {
    k.acc = std::max(std::min(k.acc, RoundLimit(76000000.0 * coef)), 0);
    k.start = std::max(std::min(k.start, RoundLimit(30000.0 * coef)), RoundLimit(100.0 * coef));
    k.top = std::max(std::max(std::min(k.top, 110000), RoundLimit(100.0 * coef)), k.start);
    // The acceleration is at least top * scale: with top 50000 and scale 100, an acc of 1000000 is
    // raised to 5000000. The product is compared in 64 bits, as it may not fit in 32.
    if (static_cast<int64_t>(k.acc) < static_cast<int64_t>(k.top) * scale)
        k.acc = ClampToInt(static_cast<double>(k.top) * scale);
    k.homeX = std::fabs(k.homeX);
    k.homeY = std::fabs(k.homeY);
    auto speed = [&](int32_t v) {
        // The cap by top comes last and cannot undercut the lower limit, because top itself was
        // raised to at least that.
        return std::min(std::max(std::min(v, 110000), RoundLimit(100.0 * coef)), k.top);
    };
    k.homeSpeed = speed(k.homeSpeed);
    k.traverseSpeed = speed(k.traverseSpeed);
    k.jogSpeed = speed(k.jogSpeed);
    return k;
}

std::string HomeText(double inches, bool mm) {
    const double v = Round(mm ? inches * 25.4 : inches, 1e4);
    return SetupFixed(v == 0 ? 0.0 : v, 4);
}

double HomeFromText(const std::string& text, bool mm) {
    const double v = SetupNumber(text);
    return mm ? v / 25.4 : v;
}

// No value means that the file could not be opened or read; an empty file gives an empty string,
// so callers can tell the two apart.
std::optional<std::string> LoadFrameFile(const char* name) {
    const std::string path = DataFile(name);
    if (path.empty())
        return std::nullopt;
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return std::nullopt;
    std::ostringstream text;
    text << in.rdbuf();
    if (in.bad())
        return std::nullopt;
    return text.str();
}

// Each line is cut to 255 bytes, then stripped of trailing blanks, tabs and CR, and dropped if
// nothing remains: "G90 \r\n\r\nG21" becomes "G90\r\nG21\r\n". A memo of blank lines gives an
// empty text, for which SaveFrameFile deletes the file.
std::string FrameFileText(const std::string& memo) {
    std::string out;
    size_t pos = 0;
    // The comparison includes the size so that an empty remainder is still a valid position; the
    // last line, with no LF, sets pos past the size and ends the loop.
    while (pos <= memo.size()) {
        size_t end = memo.find('\n', pos);
        if (end == std::string::npos)
            end = memo.size();
        std::string line = memo.substr(pos, std::min<size_t>(end - pos, 255));
        const size_t last = line.find_last_not_of(" \t\r");
        line.resize(last == std::string::npos ? 0 : last + 1);
        if (!line.empty())
            out += line + "\r\n";
        pos = end + 1;
    }
    return out;
}

namespace {

bool WriteOrDelete(const char* name, const std::string& content) {
    const std::string path = DataFile(name);
    if (path.empty()) {
        ErrorPrintf("%s: no data folder\n", name);
        return false;
    }
    if (content.empty()) {
        // Empty content means no file, so one that is already absent counts as success.
        if (::unlink(path.c_str()) != 0 && errno != ENOENT) {
            ErrorPrintf("%s: cannot delete\n", path.c_str());
            return false;
        }
        return true;
    }
    // The old file stays whole when the new one cannot be written: every
    // generated program reads its frame from here.
    if (!SaveBytesAtomically(path.c_str(), content.data(), content.size())) {
        ErrorPrintf("%s: not written, the old file is kept\n", path.c_str());
        return false;
    }
    return true;
}

} // namespace

bool SaveFrameFile(const char* name, const std::string& memo, bool modified) {
    if (!modified)
        return true;
    return WriteOrDelete(name, FrameFileText(memo));
}

bool SaveToolChangeScriptFile(const std::string& memo, bool modified) {
    if (!modified)
        return true;
    // Written whole, but with the CR LF line ends of every frame file: the
    // edit holds its lines apart with LF alone.
    std::string text;
    text.reserve(memo.size() + memo.size() / 8);
    for (size_t i = 0; i < memo.size(); ++i) {
        // A CR is added only where none precedes the LF, so text that already has CR LF is not
        // doubled. Blank and long lines stay, unlike in FrameFileText.
        if (memo[i] == '\n' && (i == 0 || memo[i - 1] != '\r'))
            text += '\r';
        text += memo[i];
    }
    return WriteOrDelete("ToolChange.GMC", text);
}

// zSteps is turned into inches and then into the program's unit: 10000 steps at 10000 per inch
// give Z25.4000 in millimetres, beside X-25.4000. Without a positive resolution Z is 0.
std::string DefaultToolChangeScript(int32_t zSteps, double stepsPerInch, bool gcodeMM) {
    const double f = gcodeMM ? 25.4 : 1.0;
    const double z = (stepsPerInch > 0 ? zSteps / stepsPerInch : 0.0) * f;
    return "  (* Tool Change Begin *)\n  G04 P0.01\n  G00 Z" + SetupFixed(z, 4) +
           "\n  M05\n  M09\n  G04 P2.5\n  G00 X" + SetupFixed(-1.0 * f, 4) + " Y" +
           SetupFixed(0.0, 4) + "\n  M00\n";
}

MachineChangeHooks& GetMachineChangeHooks() {
    static MachineChangeHooks hooks;
    return hooks;
}

namespace {
int lastPinsMoved = 0; // what the last change's pin update answered
} // namespace

// Sizes are in inches; depth is stored under "DeskHeight[in]" and height under "DeskZ[in]".
bool ChangeMachineSettings(double width, double depth, double height, double resolution,
                           bool quiet, bool newProject) {
    auto& h = GetMachineChangeHooks();
    Call(h.updateDeskOffsetYTop);
    SetDouble_INI("DeskWidth[in]", width);
    SetDouble_INI("DeskHeight[in]", depth);
    SetDouble_INI("DeskZ[in]", height);
    SetDouble_INI("MachineResolution[DPI]", resolution);
    // The row gets the resolution at once, ahead of the two hooks below; ReadINI comes later, and
    // not at all on the quiet path.
    SetSettingReal(nullptr, "MachineResolution[DPI]",
                   GetDouble_INI("MachineResolution[DPI]", resolution));
    Call(h.setAcceleration);
    Call(h.setCurrentCoords);
    char text[160];
    // The quiet path refreshes just the Z row and reports; it leaves lastPinsMoved and the open
    // project alone.
    if (quiet) {
        SetSettingReal(nullptr, "DeskZ[in]", GetDouble_INI("DeskZ[in]", height));
        std::snprintf(text, sizeof text, "Desktop size: %.4f\" x %.4f\" * !", width, depth);
        if (h.popup)
            h.popup(text);
        return true;
    }
    Call(h.suppressProfilePopup);
    if (newProject)
        Call(h.newProject);
    // Must follow the writes above, since it loads the new desk size from the file, and precede
    // the hooks below, which run after the rows are refreshed.
    ReadINI();
    Call(h.resetZFeed);
    lastPinsMoved = h.updateRegistrationPinsPosition ? h.updateRegistrationPinsPosition() : 0;
    Call(h.relayout);
    if (h.isModeNC && h.isModeNC()) {
        Call(h.cursorWait);
        std::snprintf(text, sizeof text, "Desktop size: %.4f\" x %.4f\" !", width, depth);
        if (h.popup)
            h.popup(text);
        Call(h.regeneratePrograms);
        Call(h.cursorArrow);
    }
    return true;
}

MachineModelHooks& GetMachineModelHooks() {
    static MachineModelHooks hooks;
    return hooks;
}

// Returns true only when a model was chosen and applied; a nonzero "DBMS" row refuses before the
// form is shown.
bool SelectMachineModel() {
    auto& h = GetMachineModelHooks();
    if (SettingInt(nullptr, "DBMS") != 0)
        return false;
    bool chosen = false;
    MACHINE_INFO_STRUCT info;
    const int answer = h.showFormHalvornMachines ? h.showFormHalvornMachines(&chosen, &info) : 0;
    bool done = false;
    if (chosen && answer == 1) {
        // The name is used as a C string below, so its end is forced whatever the form filled in.
        info.name[sizeof info.name - 1] = 0;
        SetSettingText(nullptr, "MachineModel", info.name);
        SetString_INI("MachineModel", info.name);
        // A model names the desk's size only. The controller keeps its own
        // steps per inch: a fixed 1000 here would move every axis ten times
        // too far on the usual 10000 steps per inch.
        ChangeMachineSettings(info.width / 25.4, info.depth / 25.4, info.height / 25.4,
                              SettingReal(nullptr, "MachineResolution[DPI]"), false, false);
        done = true;
        auto& ch = GetMachineChangeHooks();
        // Fresh here, because the call above was not quiet and so set it.
        const int moved = lastPinsMoved;
        const bool cnc = ch.isModeNC && ch.isModeNC();
        if (moved && h.hasPlacements && h.hasPlacements() && !cnc && h.centerObjects)
            h.centerObjects();
    }
    if (h.invalidate)
        h.invalidate();
    return done;
}

MachinePositionHooks& GetMachinePositionHooks() {
    static MachinePositionHooks hooks;
    return hooks;
}

namespace {
struct {
    // True from a successful read until ResetMachinePositionINI has handed the position over.
    bool pending = false;
    int32_t x = 0, y = 0, z = 0;
} lastPosition;
} // namespace

void ReadMachinePositionINI() {
    if (GetInt_INI("LastPosDemo", "Valid", 1) == 0)
        return;
    lastPosition.x = GetInt_INI("LastPosDemo", "X", 0);
    lastPosition.y = GetInt_INI("LastPosDemo", "Y", 0);
    lastPosition.z = GetInt_INI("LastPosDemo", "Z", 0);
    lastPosition.pending = true;
}

void WriteMachinePositionINI() {
    // While a read position still waits, writing would replace it in the file with the current
    // one.
    if (lastPosition.pending)
        return;
    int32_t x = 0, y = 0, z = 0;
    if (auto& get = GetMachinePositionHooks().get)
        get(&x, &y, &z);
    SetInt_INI("LastPosDemo", "X", x);
    SetInt_INI("LastPosDemo", "Y", y);
    SetInt_INI("LastPosDemo", "Z", z);
    SetInt_INI("LastPosDemo", "Valid", 1);
}

void ResetMachinePositionINI() {
    if (!lastPosition.pending)
        return;
    // Marks the stored position as used, so a later read ignores it until WriteMachinePositionINI
    // stores a new one.
    SetInt_INI("LastPosDemo", "Valid", 0);
    auto& h = GetMachinePositionHooks();
    int32_t x = 0, y = 0, z = 0;
    if (h.get)
        h.get(&x, &y, &z);
    if ((x != lastPosition.x || y != lastPosition.y || z != lastPosition.z) && h.set)
        h.set(lastPosition.x, lastPosition.y, lastPosition.z);
    // Cleared last: a write requested from within the set hook still returns without storing.
    lastPosition.pending = false;
}

} // namespace meridal

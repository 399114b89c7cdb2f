/*
 * Keeps the INI settings as one table of rows and reads, limits, binds and writes them from it.
 * ReadINI walks the rows in table order; each is read, adjusted and followed by its step, so a
 * limit may use rows above it. Machine rows are left out of that walk and read by
 * ReadCNCMachineSettings, which the InsRubout step calls midway. A row stores its own value until
 * BindSetting ties it to an owner's variable, which then holds the value for reads and writes
 * alike. WriteINI walks the same table for the rows marked W. The table is shared and has no lock.
 */
#include "appcore/SettingsRows.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <thread>
#include <vector>

#include "foundation/ConfigProfiles.h"
#include "foundation/SysInfo.h"
#include "foundation/Files.h"
#include "foundation/IniFile.h"
#include "foundation/NumberText.h"
#include "foundation/Settings.h"
#include "foundation/SingleInstance.h"
#include "desk/ViewState.h"
#include "appcore/BoardJobSettings.h"
#include "settings/MachineSettings.h"
#include "settings/SettingsGlobals.h"

// -1 stands for not set: WriteINI writes the value only when it is above 0, and ResetSettingsRows
// puts -1 back.
double meridal::AccelerationModeG = -1;

namespace {

using meridal::SettingType;

// The section of every row whose section is null; SameSection treats null and this name as equal.
constexpr const char* kDefaultSection = "SettingsMERIDAL";

// What ReadINI does right after (or before) a row.
enum class Step : uint8_t {
    None,
    DataMatrixQR,
    PrintSettings,
    Cloning,
    M05,
    M06,
    M3Clip,
    // The one step that runs before its row is read; ReadINI handles it itself, and AfterRead
    // ignores it.
    DeskBefore,
    DeskAfter,
    // The largest step: reading it brings in the G-code, machine and PCB settings, and writing it
    // saves the same three groups.
    InsRubout,
    DXF,
    MaxFeedRate,
};

// Flags of a row.
constexpr uint8_t W = 1;       // written back
constexpr uint8_t CUR = 2;     // a missing key keeps the current value
constexpr uint8_t MACHINE = 4; // read and written by the machine-settings pair
// The adjust function still runs for such a row, and that is where its value comes from.
constexpr uint8_t NOREAD = 8;  // never read (its value is set by the reader)

struct Row;
using Adjust = void (*)(Row&);

// One setting: its key, default, limits and current value. The value lives either in i, d or s, by
// type, or in the bound variable. BindRow clears the old binding before it makes a new one, so at
// most one binding is in force and the order in which the accessors test the pointers does not
// matter.
struct Row {
    Row(const char* sec, const char* k, SettingType t, int16_t size, double df, const char* dt,
        uint8_t fl, Adjust adj, Step st)
        : section(sec), key(k), type(t), textSize(size), def(df), defText(dt), flags(fl),
          adjust(adj), step(st) {}
    const char* section;
    const char* key;
    SettingType type;
    // Bytes including the terminator, used by Text rows alone: Language with 7 holds at most 6
    // bytes. Other types pass 0.
    int16_t textSize;
    // Default of Bool, Int and Real rows alike, cast to an integer for the first two; Text rows
    // use defText, where null counts as empty.
    double def;
    const char* defText;
    uint8_t flags;
    Adjust adjust;
    Step step;
    // The value while unbound.
    int32_t i = 0;
    double d = 0;
    std::string s;
    // The owner's variable once bound.
    int32_t* pi = nullptr;
    bool* pb = nullptr;
    uint8_t* pu = nullptr;
    double* pd = nullptr;
    char* ps = nullptr;
    // Size of the bound buffer, already limited to textSize by BindSetting, so a larger buffer
    // does not lengthen the text.
    int32_t psize = 0;
    std::function<double()> getD;
    std::function<void(double)> setD;

    // A bound bool or byte reads as 0 or 1 whatever was stored through it, while a bound int32_t
    // and the row's own i keep the full number.
    int32_t GetI() const { return pi ? *pi : pb ? (*pb ? 1 : 0) : pu ? (*pu ? 1 : 0) : i; }
    void SetI(int32_t v) {
        if (pi)
            *pi = v;
        else if (pb)
            *pb = v != 0;
        else if (pu)
            *pu = v != 0 ? 1 : 0;
        else
            i = v;
    }
    double GetD() const { return getD ? getD() : pd ? *pd : d; }
    void SetD(double v) {
        if (setD)
            setD(v);
        else if (pd)
            *pd = v;
        else
            d = v;
    }
    // Leaves i, d and s as they are, and these may be older than the variable's value. BindRow
    // therefore reads the value before calling this and stores it again afterwards.
    void Unbind() {
        pi = nullptr;
        pb = nullptr;
        pu = nullptr;
        pd = nullptr;
        ps = nullptr;
        getD = nullptr;
        setD = nullptr;
    }
    // Reads up to the first zero byte, so a bound buffer must stay terminated while it is bound.
    std::string GetS() const { return ps ? std::string(ps) : s; }
    void SetS(const std::string& v) {
        // Room for the terminator is taken off here: a size of 63 keeps 62 bytes and drops the
        // rest. The size must be at least 1, which BindSetting checks for buffers.
        const size_t cap = static_cast<size_t>((ps ? psize : textSize) - 1);
        const std::string cut = v.substr(0, std::min(v.size(), cap));
        if (ps) {
            std::memcpy(ps, cut.data(), cut.size());
            ps[cut.size()] = 0;
        } else {
            s = cut;
        }
    }
    // Stores the plain default without the row's adjust. Before the first read Border[in]
    // therefore holds 0.25; a read that finds no key turns the same default into 0.10.
    void SetDefault() {
        switch (type) {
        case SettingType::Bool:
        case SettingType::Int:
            SetI(static_cast<int32_t>(def));
            break;
        case SettingType::Real:
            SetD(def);
            break;
        case SettingType::Text:
            SetS(defText ? defText : "");
            break;
        }
    }
};

// Zero or less means that the real processor count is asked for.
int32_t processorOverride = 0;
int32_t ProcessorCount() {
    if (processorOverride > 0)
        return processorOverride;
    // The same count as the worker-thread limit.
    return GetNumProcessors_Ex();
}

// The returned pointer stays valid for the whole run, because the table is built once and no row
// is added or removed later.
Row* Find(const char* section, const char* key);

// Gives 0.0 for an unknown key. It does not look at the row's type, so an Int row asked through
// here would give its unused d instead of its number.
double Real(const char* section, const char* key) {
    Row* r = Find(section, key);
    return r ? r->GetD() : 0.0;
}
int32_t Int(const char* section, const char* key) {
    Row* r = Find(section, key);
    return r ? r->GetI() : 0;
}

// Values outside the range move to the nearest limit. The lower limit must not exceed the upper
// one, which std::clamp requires.
void ClampD(Row& r, double lo, double hi) {
    r.SetD(std::clamp(r.GetD(), lo, hi));
}
void ClampI(Row& r, int32_t lo, int32_t hi) {
    r.SetI(std::clamp(r.GetI(), lo, hi));
}

// Limits and adjustments, applied to a read value and a default alike.
void AngularGrid(Row& r) {
    ClampD(r, 5, 45);
}
void Skin(Row& r) {
    // Keeps the last digit: 23 gives 3, and -3 gives -3 here and 7 after the fold below.
    int32_t v = r.GetI() % 10;
    // A negative remainder would select no skin; fold it into 0..9.
    if (v < 0)
        v += 10;
    r.SetI(v);
}
void Language(Row& r) {
    const auto& hooks = meridal::GetSettingsHooks();
    // An unsupported code becomes empty; without the hook whatever was read is kept.
    if (hooks.isSupportedLanguage && !hooks.isSupportedLanguage(r.GetS().c_str()))
        r.SetS("");
}
void MaxZoom(Row& r) {
    ClampD(r, 4000, 20000);
}
void MouseWheel(Row& r) {
    int32_t v = r.GetI();
    // The smallest int32_t has no positive counterpart, so std::abs would overflow on it. The sign
    // is dropped and 0 becomes 1: -16 gives 16.
    v = v == INT32_MIN ? INT32_MAX : std::abs(v);
    r.SetI(v == 0 ? 1 : v);
}
void Force1000(Row& r) {
    // Whatever the file holds is replaced; WriteINI writes 1000 for both raster keys as well.
    r.SetD(1000);
}
void MaxDPI(Row& r) {
    ClampI(r, 8000, 16000);
}
void ZeroOrOne(Row& r) {
    if (r.GetI() != 0 && r.GetI() != 1)
        r.SetI(0);
}
void Multithreading(Row& r) {
    // Only the low byte counts, taken unsigned so that no negative remainder can appear: 260 gives
    // 4, 256 gives 0 and so 1, and -1 gives 255, which the processor count then limits.
    int32_t v = static_cast<int32_t>(static_cast<uint32_t>(r.GetI()) % 256u);
    if (v == 0)
        v = 1;
    r.SetI(std::min(v, ProcessorCount()));
}
void ProgramFolderWhenEmpty(Row& r) {
    if (r.GetS().empty()) {
        char buf[512] = {};
        // The buffer is larger than the row's 260 bytes; SetS cuts a longer path to 259.
        MakeFullPathName(buf, sizeof buf, nullptr);
        r.SetS(buf);
    }
}
void GCodeUnits(Row& r) {
    if (r.GetI() > 1)
        r.SetI(0);
}
void SufSnnn(Row& r) {
    // One blank is added to a text that is not empty. It cannot pile up, since each read starts
    // from the file or the default again and the row is never written.
    if (!r.GetS().empty())
        r.SetS(r.GetS() + " ");
}
void CDM(Row& r) {
    // The table's default 0 is itself out of range, so a missing key ends up as 1.
    if (r.GetI() != 1 && r.GetI() != 2)
        r.SetI(1);
}
void ClipBlanks(Row& r) {
    std::string v = r.GetS();
    const size_t a = v.find_first_not_of(" \t");
    const size_t b = v.find_last_not_of(" \t");
    // For two blanks, M03 and one blank, a is 2 and b is 4, so three characters from index 2
    // remain. A text of blanks alone becomes empty.
    r.SetS(a == std::string::npos ? std::string() : v.substr(a, b - a + 1));
}
void MTDI(Row& r) {
    // The small allowance lets a tool of exactly the given size pass RouteTool, whose lower limit
    // this is: the default 1.18 becomes 1.1799. The clamp comes after it, so 0.99 stays 0.99.
    r.SetD(r.GetD() - 0.0001);
    ClampD(r, 0.99, 1.18);
}
void MTDC(Row& r) {
    // As in MTDI: the default 2.999 becomes 2.9989. The rows MTDC[mil] and MTDS[mil] share this
    // function, and CutTool takes the first as its lower limit.
    r.SetD(r.GetD() - 0.0001);
    ClampD(r, 0.999, 2.999);
}
// The drawing sizes of the route and cut tools: the range the diameter
// commands accept, so that a size read is one the commands could have set.
constexpr double kMaxToolDiameterMil = 250.0;
void RouteTool(Row& r) {
    // MTDI[mil] stands above this row and has its final value by now. With the default, 0.5
    // becomes 1.1799 and 300 becomes 250.
    ClampD(r, Real(nullptr, "MTDI[mil]"), kMaxToolDiameterMil);
}
void CutTool(Row& r) {
    ClampD(r, Real(nullptr, "MTDC[mil]"), kMaxToolDiameterMil);
}
// A slot's holes lie at most one hole diameter apart, or the slot is not
// cut through; a spacing of nothing would ask for a hole at every step.
void SlotOverlap(Row& r) {
    // Zero and negative values take the default, while a positive one merely moves into range: 0
    // gives 0.7 but 0.05 gives 0.1.
    if (!(r.GetD() > 0))
        r.SetD(0.7);
    ClampD(r, 0.1, 1.0);
}
void NotNegative(Row& r) {
    if (r.GetD() < 0)
        r.SetD(0);
}
void T0(Row& r) {
    // As an unsigned number a negative value is huge, so one comparison rejects both ends: 10000
    // stays, 10001 and -1 become 0.
    if (static_cast<uint32_t>(r.GetI()) > 10000u)
        r.SetI(0);
}
void ExtraInsulationWidth(Row& r) {
    double v = std::min(r.GetD(), 40.0);
    if (v < 1) {
        v = 1;
        // A width below 1 also switches the option off: 0.5 leaves a width of 1 and
        // ExtraInsulation at 0. That row must stay above this one, or its own read would overwrite
        // the 0.
        meridal::SetSettingInt(nullptr, "ExtraInsulation", 0);
    }
    r.SetD(v);
}
void ArcPrecision(Row& r) {
    ClampD(r, 0.1, 0.5);
}
void CornerPrecision(Row& r) {
    ClampD(r, 0, 0.7);
}
void ROHD(Row& r) {
    // A value outside 1 to 3 falls back to 1 instead of the nearest limit, so 5 gives 1.
    if (r.GetI() < 1 || r.GetI() > 3)
        r.SetI(1);
}
void ROTOL(Row& r) {
    ClampD(r, 1.0, 2.6);
}
void GerberBorder(Row& r) {
    ClampD(r, 0, 0.5);
}
// The file holds the whole border, the row only the part beyond GerberBorder[in], which must be
// read first. The defaults give 0.25 - 0.15 = 0.10; a file value of 0.1 would give -0.05 and
// becomes 0.02. WriteINI adds the Gerber part again.
void Border(Row& r) {
    double v = r.GetD();
    if (v <= 0)
        v = 0.3;
    v -= Real(nullptr, "GerberBorder[in]");
    if (v < 0)
        v = 0.02;
    r.SetD(v);
}
void InsRubout(Row& r) {
    double v = r.GetD();
    // Tiny values count as none: 0.0005 becomes 0, and 0.2 becomes 0.15.
    if (v < 0.001)
        v = 0;
    if (v > 0.15)
        v = 0.15;
    r.SetD(v);
}
void BreakoutTab(Row& r) {
    // Sizes are inches (the tab dialog's range), so a size written at close
    // reads back.
    const double v = r.GetD();
    // A size out of range takes the default, not the nearest limit: 0.8 gives 0.02. The negated
    // test also catches a value that is not a number.
    if (!(v >= 0.001 && v <= 0.5))
        r.SetD(0.02);
}
void IPDMin(Row& r) {
    double v = r.GetD();
    r.SetD(v <= 0 ? 0 : v >= 2.5 ? 2.5 : v);
}
void IPDMax(Row& r) {
    double v = r.GetD();
    r.SetD(v <= 0 ? 0 : v >= 4 ? 4 : v);
}
void IPDSize(Row& r) {
    // Too large a value becomes 1, not 2, so 7 gives 1 while 2 itself stays.
    if (r.GetI() > 2)
        r.SetI(1);
    if (r.GetI() < 0)
        r.SetI(0);
}
void ToolTestD(Row& r) {
    ClampD(r, 0.001, 0.05);
}
void ToolTestL(Row& r) {
    // At least four times the tool test's D[in], which stands above in the table: D 0.01 asks for
    // 0.04. D is limited to 0.05, so this floor reaches 0.2 at most and never passes the upper
    // limit below.
    double v = std::max(r.GetD(), 4 * Real("TOOLTEST", "D[in]"));
    r.SetD(std::min(v, 0.2));
}
void CentralLine(Row& r) {
    // The program keeps the negated offset.
    r.SetD(-std::clamp(r.GetD(), -3.0, 3.0));
}
void IRoffsetX(Row& r) {
    // Zero counts as not given, so an offset of exactly 0 cannot be set through the file.
    if (r.GetD() == 0)
        r.SetD(0.188);
}
void IRoffsetY(Row& r) {
    if (r.GetD() == 0)
        r.SetD(-2.087);
}
void SpinUp(Row& r) {
    ClampD(r, 2, 10);
}
void SpindleFail(Row& r) {
    if (static_cast<uint32_t>(r.GetI()) < 20u)
        r.SetI(20);
}
void MaxDrives(Row& r) {
    ClampI(r, 3, 4);
}
// Keeps the speed between a tenth of StartSPS and StartSPS itself: with 3000, a value of 5000
// gives 3000 and 100 gives 300. The kinematics rows must be read first.
void HomeXY(Row& r) {
    const int32_t start = Int("KinematicsMERIDAL", "StartSPS");
    r.SetI(std::max(std::min(r.GetI(), start), start / 10));
}
void HomeZ(Row& r) {
    const int32_t start = Int("KinematicsMERIDAL", "StartSPS");
    int32_t v = std::max(std::min(r.GetI(), start), start / 10);
    // Z never homes faster than X and Y: with home_xy[sps] at 1000, the default 2000 becomes 1000.
    // home_xy[sps] must therefore stand above this row.
    r.SetI(std::min(v, Int("HomeMERIDAL", "home_xy[sps]")));
}
void HomeFZ(Row& r) {
    const int32_t start = Int("KinematicsMERIDAL", "StartSPS");
    const int32_t top = Int("KinematicsMERIDAL", "MaxSPS");
    // The upper limit is MaxSPS here, not StartSPS, but the lower one is still a tenth of
    // StartSPS: 300 to 40000 with the defaults.
    r.SetI(std::max(std::min(r.GetI(), top), start / 10));
}
void AccScale(Row& r) {
    // The row is never read but is written, so the file always receives 10.
    r.SetI(10);
}
void MaxPWM(Row& r) {
    if (r.GetD() < 1)
        r.SetD(1);
}

using T = SettingType;
// Names the columns in the order of Row's constructor. A row without W is read but never written
// back.
#define ROW(sec, key, type, size, def, deftext, flags, adjust, step)                               \
    Row {                                                                                          \
        sec, key, type, size, def, deftext, flags, adjust, step                                    \
    }

// Builds the table, whose order is part of its meaning: ReadINI follows it, and several limits and
// steps use rows that stand above them. Before moving a row, look for its key in the adjust
// functions and in RecomputeDeskExtents.
std::vector<Row> MakeRows() {
    const Step N = Step::None;
    // Taken once, when the table is built, as the default of Multithreading2; the limit in
    // Multithreading asks again at each read.
    const int32_t procs = ProcessorCount();
    return {
        // Interface and display
        ROW(nullptr, "EDBFB", T::Bool, 0, 1, nullptr, W, nullptr, N),
        ROW(nullptr, "AngularGrig", T::Bool, 0, 1, nullptr, W, nullptr, N),
        ROW(nullptr, "AngularGrig[deg]", T::Real, 0, 15, nullptr, W, AngularGrid, N),
        ROW(nullptr, "CenterPanel", T::Bool, 0, 1, nullptr, W, nullptr, N),
        ROW(nullptr, "CenterObjs", T::Bool, 0, 1, nullptr, W, nullptr, N),
        ROW(nullptr, "ShowOrigin2", T::Bool, 0, 0, nullptr, W, nullptr, N),
        ROW(nullptr, "HPGLTraversePaths", T::Bool, 0, 1, nullptr, W, nullptr, N),
        ROW(nullptr, "Skin", T::Int, 0, 9, nullptr, W, Skin, N),
        ROW(nullptr, "Language", T::Text, 7, 0, "", W, Language, Step::PrintSettings),
        ROW(nullptr, "MaxZoom", T::Real, 0, 20000, nullptr, 0, MaxZoom, N),
        ROW(nullptr, "MouseWheel", T::Int, 0, 16, nullptr, 0, MouseWheel, N),
        ROW(nullptr, "Screen[DPI]", T::Real, 0, 96, nullptr, W | CUR, nullptr, N),
        ROW(nullptr, "Raster[DPI]", T::Real, 0, 1000, nullptr, W, Force1000, N),
        ROW(nullptr, "DefRaster[DPI]", T::Real, 0, 1000, nullptr, W, Force1000, N),
        ROW(nullptr, "MaxDPI", T::Int, 0, 8000, nullptr, W, MaxDPI, N),
        ROW(nullptr, "Units[mm]", T::Int, 0, 0, nullptr, W, ZeroOrOne, N),
        ROW(nullptr, "UndoAsk", T::Bool, 0, 1, nullptr, W, nullptr, N),
        ROW(nullptr, "FirstStart", T::Bool, 0, 1, nullptr, W, nullptr, N),
        ROW("GUI", "OldStyle", T::Int, 0, 0, nullptr, 0, nullptr, N),
        ROW(nullptr, "AdminMode", T::Bool, 0, 0, nullptr, 0, nullptr, N),
        ROW(nullptr, "ColorProfile", T::Text, 63, 0, "Default.cpf", W, nullptr, N),
        ROW(nullptr, "ConfigProfile", T::Text, 63, 0, "Default.mpf", W, nullptr, N),
        ROW(nullptr, "SaveProfileSettings", T::Bool, 0, 0, nullptr, W, nullptr, N),
        ROW(nullptr, "DefDrillLayer", T::Int, 0, 0, nullptr, W, nullptr, N),
        ROW(nullptr, "tooltable_sort_field", T::Int, 0, 2, nullptr, W, nullptr, N),
        ROW(nullptr, "tooltable_sort_descending", T::Bool, 0, 0, nullptr, W, nullptr, N),
        ROW(nullptr, "drill_tools_order_descending", T::Bool, 0, 0, nullptr, W, nullptr, Step::DXF),
        ROW(nullptr, "DumpTTY", T::Bool, 0, 0, nullptr, 0, nullptr, N),
        ROW(nullptr, "EnableModeCNC", T::Bool, 0, 0, nullptr, 0, nullptr, N),
        ROW(nullptr, "DBMS", T::Bool, 0, 1, nullptr, 0, nullptr, N),
        ROW(nullptr, "MachineModel", T::Text, 63, 0, "", W, nullptr, N),
        ROW(nullptr, "Multithreading2", T::Int, 0, double(procs), nullptr, W, Multithreading, N),
        ROW("TTS", "Depth", T::Bool, 0, 0, nullptr, W, nullptr, N),
        ROW("TTS", "Messages", T::Bool, 0, 0, nullptr, W, nullptr, N),
        // Import folders and options
        ROW(nullptr, "ODBFILE", T::Text, 260, 0, "", W, nullptr, N),
        ROW(nullptr, "ODBFOLDER", T::Text, 260, 0, "", W, nullptr, N),
        ROW(nullptr, "ODBpp", T::Bool, 0, 1, nullptr, 0, nullptr, N),
        ROW(nullptr, "OpenPath", T::Text, 260, 0, "", W, ProgramFolderWhenEmpty, N),
        ROW(nullptr, "OpenPathG", T::Text, 260, 0, "", W, ProgramFolderWhenEmpty, N),
        ROW(nullptr, "OpenPath2", T::Text, 260, 0, "", W, nullptr, N),
        ROW(nullptr, "OpenPathDXF", T::Text, 260, 0, "", W, nullptr, N),
        ROW(nullptr, "OpenPathCAM", T::Text, 260, 0, "", W, nullptr, N),
        ROW(nullptr, "PathHPGL", T::Text, 260, 0, "", W, nullptr, N),
        ROW(nullptr, "PathFT", T::Text, 260, 0, "", W, nullptr, N),
        ROW(nullptr, "BIPATH", T::Text, 260, 0, "", W, nullptr, N),
        ROW(nullptr, "BMIT", T::Int, 0, 0, nullptr, W, nullptr, N),
        ROW(nullptr, "PDI", T::Int, 0, 0, nullptr, W, nullptr, N),
        ROW(nullptr, "RTDI", T::Int, 0, 0, nullptr, W, nullptr, N),
        ROW(nullptr, "HPGL_Import_Units", T::Real, 0, 1016, nullptr, W, nullptr, N),
        ROW(nullptr, "CGIC", T::Text, 127, 0, "", W, nullptr, N),
        ROW(nullptr, "UseImpWiz", T::Bool, 0, 0, nullptr, W, nullptr, N),
        ROW(nullptr, "WizDualLayer", T::Bool, 0, 1, nullptr, W, nullptr, N),
        ROW(nullptr, "DMQRscale", T::Int, 0, 8, nullptr, W, nullptr, Step::DataMatrixQR),
        ROW(nullptr, "TargetMDF", T::Text, 260, 0, "Target 3", W, nullptr, Step::Cloning),
        ROW(nullptr, "DisableMW", T::Bool, 0, 0, nullptr, 0, nullptr, N),
        // Export
        ROW(nullptr, "GerberExportProjectName", T::Text, 128, 0, "Output", W, nullptr, N),
        ROW(nullptr, "GerberExportPath", T::Text, 260, 0, "", W, nullptr, N),
        ROW(nullptr, "GESFX[pct]", T::Real, 0, 1.0, nullptr, W, nullptr, N),
        ROW(nullptr, "GESFY[pct]", T::Real, 0, 1.0, nullptr, W, nullptr, N),
        ROW(nullptr, "GEOX[in]", T::Real, 0, 0, nullptr, W, nullptr, N),
        ROW(nullptr, "GEOY[in]", T::Real, 0, 0, nullptr, W, nullptr, N),
        ROW(nullptr, "HPGL", T::Bool, 0, 0, nullptr, W, nullptr, N),
        ROW(nullptr, "HPGL_Res", T::Real, 0, 1016, nullptr, W, nullptr, N),
        ROW(nullptr, "HPGL_fAS", T::Bool, 0, 0, nullptr, 0, nullptr, N),
        ROW(nullptr, "HPGL_AS", T::Real, 0, 0.1, nullptr, 0, nullptr, N),
        ROW(nullptr, "HPGL_DF", T::Int, 0, 134217728, nullptr, W, nullptr, N),
        ROW("GCodeExport", "Path", T::Text, 4095, 0, "", W, nullptr, N),
        ROW("GCodeExport", "Name", T::Text, 80, 0, "", W, nullptr, N),
        ROW("GCodeExport", "OpenFolder", T::Bool, 0, 0, nullptr, W, nullptr, N),
        ROW("GCodeExport", "Simulator", T::Bool, 0, 1, nullptr, W, nullptr, N),
        ROW("GCodeExport", "Ext", T::Text, 31, 0, "G", W, nullptr, N),
        ROW("GCodeExport", "UseProjectName", T::Bool, 0, 1, nullptr, W, nullptr, N),
        // G-code and machining
        ROW(nullptr, "GCodeUnits[mm]", T::Int, 0, 0, nullptr, W, GCodeUnits, N),
        ROW(nullptr, "ArcIJ", T::Bool, 0, 0, nullptr, W, nullptr, N),
        ROW(nullptr, "QEVLAMOD", T::Bool, 0, 0, nullptr, 0, nullptr, N),
        ROW(nullptr, "SufSnnn", T::Text, 62, 0, "", 0, SufSnnn, N),
        ROW(nullptr, "PPC", T::Int, 0, 0, nullptr, 0, nullptr, N),
        ROW(nullptr, "ACCMODE", T::Int, 0, 0, nullptr, 0, nullptr, N),
        ROW(nullptr, "OriginX", T::Real, 0, 0, nullptr, W, nullptr, N),
        ROW(nullptr, "OriginY", T::Real, 0, 0, nullptr, W, nullptr, N),
        ROW(nullptr, "UseOrigin", T::Bool, 0, 0, nullptr, W, nullptr, N),
        ROW(nullptr, "OriginX[inch]", T::Real, 0, 0, nullptr, W, nullptr, N),
        ROW(nullptr, "OriginY[inch]", T::Real, 0, 0, nullptr, W, nullptr, N),
        ROW(nullptr, "DNRT", T::Bool, 0, 0, nullptr, 0, nullptr, N),
        ROW(nullptr, "CVR", T::Bool, 0, 0, nullptr, 0, nullptr, N),
        ROW(nullptr, "CI", T::Bool, 0, 0, nullptr, 0, nullptr, N),
        ROW(nullptr, "CDM", T::Int, 0, 0, nullptr, W, CDM, N),
        ROW(nullptr, "DrillFirst", T::Bool, 0, 0, nullptr, 0, nullptr, N),
        ROW(nullptr, "FishTailFix", T::Bool, 0, 1, nullptr, W, nullptr, N),
        ROW(nullptr, "HRHCM", T::Bool, 0, 1, nullptr, 0, nullptr, N),
        ROW(nullptr, "GPPAE", T::Bool, 0, 1, nullptr, 0, nullptr, N),
        ROW(nullptr, "RunTimeInfo", T::Bool, 0, 1, nullptr, W, nullptr, N),
        ROW("ToolChange M0x", "M5", T::Text, 30, 0, "M05", W, nullptr, Step::M05),
        ROW("ToolChange M0x", "M6", T::Text, 30, 0, "M06", W, nullptr, Step::M06),
        ROW("ToolChange M0x", "M3", T::Text, 30, 0, "M03", W, ClipBlanks, N),
        ROW(nullptr, "EndMillDepth[mil]", T::Real, 0, 3.5, nullptr, W, nullptr, N),
        ROW(nullptr, "MTDI[mil]", T::Real, 0, 1.18, nullptr, 0, MTDI, N),
        ROW(nullptr, "MTDC[mil]", T::Real, 0, 2.999, nullptr, 0, MTDC, N),
        ROW(nullptr, "MTDS[mil]", T::Real, 0, 2.999, nullptr, 0, MTDC, N),
        ROW(nullptr, "RouteTool[mil]", T::Real, 0, 8, nullptr, W, RouteTool, N),
        ROW(nullptr, "CutTool[mil]", T::Real, 0, 62.5, nullptr, W, CutTool, N),
        ROW(nullptr, "T0", T::Int, 0, 0, nullptr, 0, T0, N),
        ROW(nullptr, "ExtraInsulation", T::Bool, 0, 1, nullptr, 0, nullptr, N),
        ROW(nullptr, "ExtraInsulation[mil]", T::Real, 0, 6.0, nullptr, 0, ExtraInsulationWidth, N),
        ROW(nullptr, "arc_precision", T::Real, 0, 0.1, nullptr, W, ArcPrecision, N),
        ROW(nullptr, "crnr_precision", T::Real, 0, 0, nullptr, W, CornerPrecision, N),
        ROW(nullptr, "ROHD", T::Int, 0, 1, nullptr, W, ROHD, N),
        ROW(nullptr, "ROPOL", T::Bool, 0, 1, nullptr, W, nullptr, N),
        ROW(nullptr, "ITO", T::Bool, 0, 0, nullptr, W, nullptr, N),
        ROW(nullptr, "MRO", T::Bool, 0, 1, nullptr, W, nullptr, N),
        ROW(nullptr, "ExRO", T::Bool, 0, 0, nullptr, W, nullptr, N),
        ROW(nullptr, "SDE", T::Bool, 0, 0, nullptr, W, nullptr, N),
        ROW(nullptr, "ROTOL[mil]", T::Real, 0, 1.8, nullptr, W, ROTOL, N),
        ROW(nullptr, "GerberBorder[in]", T::Real, 0, 0.15, nullptr, W, GerberBorder, N),
        ROW(nullptr, "Border[in]", T::Real, 0, 0.25, nullptr, W, Border, N),
        ROW(nullptr, "InsRubout[in]", T::Real, 0, 0, nullptr, W, InsRubout, Step::InsRubout),
        ROW(nullptr, "BreakoutTab[in]", T::Real, 0, 0.02, nullptr, W, BreakoutTab, N),
        ROW("DrillSlots", "overlapping", T::Real, 0, 0.7, nullptr, 0, SlotOverlap, N),
        ROW("DrillSlots", "distance[in]", T::Real, 0, 0.04, nullptr, 0, NotNegative, N),
        ROW("IPD", "min", T::Real, 0, 1.0, nullptr, W, IPDMin, N),
        ROW("IPD", "max", T::Real, 0, 2.0, nullptr, W, IPDMax, N),
        ROW("IPD", "size", T::Int, 0, 0, nullptr, W, IPDSize, N),
        // The same thickness as the board block's "PCBStencil"/"Thickness";
        // read after it, so this key wins when both are present.
        ROW("Stencil", "Tickness[mil]", T::Real, 0, 4.0, nullptr, W | CUR, nullptr, N),
        ROW("Stencil", "ToolTip[mil]", T::Real, 0, 0, nullptr, W, nullptr, N),
        ROW("Stencil", "Offset[mil]", T::Real, 0, 2.0, nullptr, W | CUR, nullptr, N),
        ROW(nullptr, "FiducialHole[in]", T::Real, 0, 0.0394, nullptr, W, nullptr, N),
        ROW(nullptr, "FiducialThroughHole[in]", T::Real, 0, 0.0394, nullptr, W, nullptr, N),
        ROW(nullptr, "FiducialPad[in]", T::Real, 0, 0.06, nullptr, W, nullptr, N),
        ROW("TOOLTEST", "D[in]", T::Real, 0, 0.01, nullptr, W, ToolTestD, N),
        ROW("TOOLTEST", "L[in]", T::Real, 0, 0.04, nullptr, W, ToolTestL, N),
        ROW(nullptr, "ContactPadTest", T::Bool, 0, 1, nullptr, W, nullptr, N),
        ROW("VectorFont", "Italic", T::Int, 0, 0, nullptr, W, nullptr, N),
        ROW("VectorFont", "Width", T::Int, 0, 100, nullptr, W, nullptr, N),
        ROW("VectorFont", "Space", T::Int, 0, 3, nullptr, W, nullptr, N),
        ROW("VectorFont", "LineSpace", T::Int, 0, 8, nullptr, W, nullptr, N),
        ROW("VectorFont", "Size", T::Real, 0, 5.0, nullptr, W, nullptr, N),
        // Desk, machine and power
        ROW(nullptr, "DeskWidth[in]", T::Real, 0, meridal::kDeskWidth600mm, nullptr, CUR, nullptr,
            Step::DeskBefore),
        ROW(nullptr, "DeskHeight[in]", T::Real, 0, meridal::kDeskDepth500mm, nullptr, CUR, nullptr,
            N),
        ROW(nullptr, "DeskZ[in]", T::Real, 0, 0.94, nullptr, CUR, nullptr, N),
        ROW(nullptr, "MachineResolution[DPI]", T::Real, 0, 10000, nullptr, W, nullptr,
            Step::DeskAfter),
        ROW(nullptr, "CentralLineOffsetY[inch]", T::Real, 0, 0, nullptr, 0, CentralLine, N),
        ROW(nullptr, "IRoffsetX", T::Real, 0, 0.188, nullptr, 0, IRoffsetX, N),
        ROW(nullptr, "IRoffsetY", T::Real, 0, -2.087, nullptr, 0, IRoffsetY, N),
        ROW(nullptr, "AutoHomeZ", T::Bool, 0, 0, nullptr, 0, nullptr, N),
        ROW(nullptr, "EnableHomeZ", T::Bool, 0, 0, nullptr, 0, nullptr, N),
        ROW(nullptr, "SARSL", T::Bool, 0, 0, nullptr, 0, nullptr, N),
        ROW(nullptr, "SpindleSpinUp[s]", T::Real, 0, 4, nullptr, W, SpinUp, N),
        ROW(nullptr, "SlowVacuum", T::Bool, 0, 1, nullptr, 0, nullptr, N),
        ROW(nullptr, "SF[ms]", T::Int, 0, 1000, nullptr, W, SpindleFail, N),
        ROW(nullptr, "CheckLS", T::Bool, 0, 1, nullptr, W, nullptr, N),
        ROW(nullptr, "CheckSF", T::Bool, 0, 1, nullptr, W, nullptr, N),
        ROW(nullptr, "MaxVeZEvedads", T::Int, 0, 3, nullptr, 0, MaxDrives, N),
        ROW(nullptr, "OptimizeATC", T::Bool, 0, 1, nullptr, W, nullptr, N),
        ROW("PowerOptions", "EnableSystemSleep", T::Bool, 0, 0, nullptr, W, nullptr, N),
        ROW("PowerOptions", "EnableSystemRestart", T::Bool, 0, 0, nullptr, W, nullptr, N),
        ROW("PowerOptions", "DisplayOn", T::Bool, 0, 1, nullptr, W, nullptr, N),
        ROW("PowerOptions", "ScreensaverOff", T::Bool, 0, 1, nullptr, W, nullptr, N),
        // The machine rows: kinematics first, since the homing speeds are
        // limited by them.
        ROW("KinematicsMERIDAL", "Accel", T::Int, 0, 3800000, nullptr, W | MACHINE, nullptr, N),
        ROW("KinematicsMERIDAL", "MaxSPS", T::Int, 0, 40000, nullptr, W | MACHINE, nullptr, N),
        ROW("KinematicsMERIDAL", "StartSPS", T::Int, 0, 3000, nullptr, W | MACHINE, nullptr, N),
        ROW("KinematicsMERIDAL", "AccScale", T::Int, 0, 10, nullptr, W | MACHINE | NOREAD, AccScale,
            N),
        ROW("HomeMERIDAL", "pos_X[in]", T::Real, 0, 1.035, nullptr, W | MACHINE, nullptr, N),
        ROW("HomeMERIDAL", "pos_Y[in]", T::Real, 0, 0.1, nullptr, W | MACHINE, nullptr, N),
        ROW("HomeMERIDAL", "pos_Z[in]", T::Real, 0, 0.042, nullptr, W | MACHINE, nullptr, N),
        ROW("HomeMERIDAL", "home_xy[sps]", T::Int, 0, 3000, nullptr, W | MACHINE, HomeXY, N),
        ROW("HomeMERIDAL", "home_z[sps]", T::Int, 0, 2000, nullptr, W | MACHINE, HomeZ, N),
        ROW("HomeMERIDAL", "home_fz[sps]", T::Int, 0, 20000, nullptr, W | MACHINE, HomeFZ, N),
        ROW("PerlantoMERIDAL", "CLOY[inch]", T::Real, 0, 0, nullptr, W | MACHINE, nullptr, N),
        ROW("PerlantoMERIDAL", "COM", T::Int, 0, 1, nullptr, W | MACHINE, nullptr, N),
        ROW("PerlantoMERIDAL", "maxRPM", T::Real, 0, 60000, nullptr, W | MACHINE, nullptr, N),
        ROW("PerlantoMERIDAL", "minRPM", T::Real, 0, 8000, nullptr, W | MACHINE, nullptr, N),
        ROW("PerlantoMERIDAL", "maxPWM", T::Real, 0, 25, nullptr, W | MACHINE, MaxPWM, N),
        ROW("PerlantoMERIDAL", "minPWM", T::Real, 0, 3, nullptr, W | MACHINE, nullptr, N),
        ROW("PerlantoMERIDAL", "WarmUp_SEC", T::Int, 0, 120, nullptr, W | MACHINE, nullptr, N),
        ROW("PerlantoMERIDAL", "WarmUp_RPM", T::Int, 0, 20000, nullptr, W | MACHINE, nullptr, N),
        ROW("PerlantoMERIDAL", "WarmUp_TO_Demo", T::Int, 0, 0, nullptr, W | MACHINE, nullptr, N),
        ROW("PerlantoMERIDAL", "InvertStepPulse", T::Int, 0, 0, nullptr, W | MACHINE, nullptr, N),
        ROW("PerlantoMERIDAL", "JogRateSPS", T::Int, 0, 20000, nullptr, W | MACHINE, nullptr, N),
        ROW("PerlantoMERIDAL", "max_plunge_rate", T::Real, 0, 240, nullptr, MACHINE, nullptr, N),
        ROW("PerlantoMERIDAL", "max_feed_rate", T::Real, 0, 240, nullptr, MACHINE, nullptr,
            Step::MaxFeedRate),
        ROW("PerlantoMERIDAL", "SpindleCW", T::Bool, 0, 1, nullptr, W | MACHINE, nullptr, N),
    };
}
#undef ROW

void BindOwnRows();

// Builds the table at its first use, with the defaults in place, so lookups work before any file
// is read.
std::vector<Row>& Rows() {
    static std::vector<Row> rows = [] {
        std::vector<Row> r = MakeRows();
        for (Row& row : r)
            row.SetDefault();
        return r;
    }();
    // Binding is kept out of the initializer above because BindOwnRows comes back here through
    // Find; entering a static's own initializer again is undefined, and without the flag the calls
    // would never end.
    static bool bound = false;
    if (!bound) {
        bound = true; // before binding, which looks rows up through here
        BindOwnRows();
    }
    return rows;
}

// Compares section names with case, after a null on either side has become the default section.
bool SameSection(const char* a, const char* b) {
    if (!a)
        a = kDefaultSection;
    if (!b)
        b = kDefaultSection;
    return std::strcmp(a, b) == 0;
}

Row* Find(const char* section, const char* key) {
    if (!key)
        return nullptr;
    // Returns the first match in table order. Keys are compared with case and in full, so
    // "AngularGrig" does not find "AngularGrig[deg]".
    for (Row& r : Rows())
        if (SameSection(r.section, section) && std::strcmp(r.key, key) == 0)
            return &r;
    return nullptr;
}

const char* SectionOf(const Row& r) {
    return r.section ? r.section : kDefaultSection;
}

// What the reads found, for the notice at start (TakeSettingsFileNotice).
struct Findings {
    std::string file;
    std::vector<std::string> texts;
    // How many texts TakeSettingsFileNotice has handed out. Texts are added only at the end, so
    // this is also the index of the first new one.
    size_t told = 0;
};
Findings& SettingsFindings() {
    static Findings f;
    return f;
}

// The settings file as one read sees it: its findings are made against it.
struct FileView {
    meridal::IniDocument doc;
    bool loaded = false;
};

FileView ViewOfSettingsFile() {
    FileView v;
    const char* file = GetFileNameINI();
    std::string why;
    // Stays false when there is no file name or the file cannot be loaded; the reason is dropped.
    // The checks against the view then find nothing to report and the reads go on without them.
    v.loaded = file && *file && meridal::IniLoadDocument(file, &v.doc, &why);
    return v;
}

void AddFinding(std::string text) {
    Findings& f = SettingsFindings();
    const char* file = GetFileNameINI();
    f.file = file ? file : "";
    // A read again (the machine settings changed) finds the same once.
    if (std::find(f.texts.begin(), f.texts.end(), text) == f.texts.end())
        f.texts.push_back(std::move(text));
}

// A section of the file given more than once: only the first is read, so a
// key a hand edit put under the later one is lost without a word.
void NoteRepeatedSections(const FileView& view) {
    if (!view.loaded)
        return;
    for (const auto& [name, lines] : view.doc.RepeatedSections())
        for (size_t i = 1; i < lines.size(); ++i)
            AddFinding("line " + std::to_string(lines[i]) + ": section [" + name +
                       "] is given again (first on line " + std::to_string(lines[0]) +
                       "); the keys under it are not read");
}

// A number row whose value is not wholly a number ("50abc", "1,5") would be
// read up to its first odd character; it keeps its default instead, and the
// line is named. An empty value reads as 0, as it always did.
bool WholeNumberOrNamed(const Row& r, const char* section, const FileView* view) {
    if (!view || !view->loaded)
        return true;
    const auto value = view->doc.Find(section, r.key);
    if (!value || value->empty() ||
        meridal::WholeNumberText(*value, nullptr, r.type != SettingType::Real))
        return true;
    // At most 40 bytes of the value are shown, so a damaged line cannot flood the notice.
    std::string shown(value->substr(0, 40));
    AddFinding("line " + std::to_string(view->doc.LineOf(section, r.key)) + ": [" + section +
               "] " + r.key + " '" + shown + "' is not a number; the default is used");
    return false;
}

// Fetches one row from the file and then applies its limits. Adjusts that shift a value, such as
// Border and MTDI, rely on starting from the file or the fixed default each time. With CUR a
// missing key would shift the current value again at every read, so a CUR row must not have such
// an adjust; at present none has one.
void ReadRow(Row& r, const FileView* view = nullptr) {
    if (!(r.flags & NOREAD)) {
        const char* section = SectionOf(r);
        switch (r.type) {
        case SettingType::Bool:
        case SettingType::Int: {
            // With CUR the value already in the row or its bound variable stands in for a missing
            // or unreadable number.
            const int32_t def = (r.flags & CUR) ? r.GetI() : static_cast<int32_t>(r.def);
            r.SetI(WholeNumberOrNamed(r, section, view) ? GetInt_INI(section, r.key, def) : def);
            break;
        }
        case SettingType::Real: {
            const double def = (r.flags & CUR) ? r.GetD() : r.def;
            const double v =
                WholeNumberOrNamed(r, section, view) ? GetDouble_INI(section, r.key, def) : def;
            // A number the reader cannot hold takes the default's place before
            // the limits; the limits then apply as to any value.
            r.SetD(std::isfinite(v) ? v : def);
            break;
        }
        case SettingType::Text: {
            const std::string def = (r.flags & CUR) ? r.GetS() : (r.defText ? r.defText : "");
            // The extra zeroed byte keeps the text terminated even if the reader fills all of
            // textSize.
            std::vector<char> buf(static_cast<size_t>(r.textSize) + 1, 0);
            GetString_INI(section, r.key, buf.data(), r.textSize, def.c_str());
            r.SetS(buf.data());
            break;
        }
        }
    }
    // Outside the NOREAD test on purpose: AccScale is set by its adjust alone.
    if (r.adjust)
        r.adjust(r);
}

// Writes the value as the program holds it, without undoing any adjust; rows that need another
// form are handled in WriteINI before they get here.
void WriteRow(const Row& r) {
    const char* section = SectionOf(r);
    switch (r.type) {
    case SettingType::Bool:
        SetInt_INI(section, r.key, r.GetI() ? 1 : 0);
        break;
    case SettingType::Int:
        SetInt_INI(section, r.key, r.GetI());
        break;
    case SettingType::Real:
        SetDouble_INI(section, r.key, r.GetD());
        break;
    case SettingType::Text:
        SetString_INI(section, r.key, r.GetS().c_str());
        break;
    }
}

void Call(const std::function<void()>& f) {
    if (f)
        f();
}

// Fills DIS from the rows, so all rows used here must be read before the DeskAfter step calls it.
// Tool sizes change from thousandths of an inch to dots: 8 mil is 0.008 inch, times d.DPI.
void RecomputeDeskExtents() {
    DRAW_INFO_STRUCT& d = DIS;
    d.DPI = meridal::kDefaultTargetDPI;
    d.ScreenDPI = Real(nullptr, "Screen[DPI]");
    d.DeskZ = Real(nullptr, "DeskZ[in]");
    d.ToolWidth = Real(nullptr, "RouteTool[mil]") / 1000.0 * d.DPI;
    d.CutToolWidth = Real(nullptr, "CutTool[mil]") / 1000.0 * d.DPI;
    meridal::SetDeskExtents(d, meridal::GetDeskMargins(), Real(nullptr, "DeskWidth[in]"),
                            Real(nullptr, "DeskHeight[in]"),
                            Real(nullptr, "MachineResolution[DPI]"));
}

// Runs what must follow a row at once, while the rows below it still hold their former values. A
// hook called from here may therefore rely on the rows above its own, not on those below.
void AfterRead(const Row& r) {
    auto& h = meridal::GetSettingsHooks();
    switch (r.step) {
    case Step::DataMatrixQR:
        Call(h.readDataMatrixQR);
        break;
    case Step::PrintSettings:
        Call(h.loadPrintSettings);
        break;
    case Step::Cloning:
        Call(h.loadCloningSettings);
        break;
    case Step::M05:
        Call(h.preprocessM05);
        break;
    case Step::M06:
        Call(h.preprocessM06);
        break;
    case Step::DXF:
        Call(h.readDXFColors);
        break;
    case Step::MaxFeedRate:
        Call(h.initDoubleFormatSetupMaxRate);
        break;
    case Step::InsRubout:
        Call(h.readGCodeSettings);
        // A second walk over the table inside ReadINI's loop; that works because neither walk adds
        // or removes rows. The MaxFeedRate step runs within it, as its row is a machine row.
        ReadCNCMachineSettings();
        ReadPCBCNCSettings();
        if (h.showConfigProfile)
            h.showConfigProfile(meridal::SettingText(nullptr, "ConfigProfile").c_str());
        break;
    case Step::DeskAfter:
        RecomputeDeskExtents();
        Call(h.deskExtentsChanged);
        break;
    default:
        break;
    }
}

// The rows whose variables belong to the settings logic itself.
void BindOwnRows() {
    using meridal::BindSetting;
    // Shared with the board settings; this row has the CUR flag, so a missing key leaves the
    // thickness they set.
    BindSetting("Stencil", "Tickness[mil]", &Stencil_Tickness);
    BindSetting("PerlantoMERIDAL", "max_feed_rate", &abs_max_feed_rate);
    BindSetting("PerlantoMERIDAL", "max_plunge_rate", &abs_max_plunge_rate);
    // The row's default moves into the buffer at this point, cut to the smaller of the buffer and
    // the row's 63 bytes.
    BindSetting(nullptr, "ConfigProfile", szCurrentConfigProfile, sizeof szCurrentConfigProfile);
    BindSetting(nullptr, "ColorProfile", szCurrentColorProfile, sizeof szCurrentColorProfile);
    // The unit the interface shows: read at start, and the close writes the
    // one chosen since (an unbound row wrote back the unit read at start).
    BindSetting(nullptr, "Units[mm]", &ModeUnits);
    // The drawing sizes the diameter commands set, so that the close writes
    // the sizes in use.
    BindSetting(nullptr, "RouteTool[mil]", &DIS.ToolWidth2);
    BindSetting(nullptr, "CutTool[mil]", &DIS.CutToolWidth2);
}

} // namespace

// One set of hooks for the whole program, empty at first; the code here tests each hook before
// calling it.
meridal::SettingsHooks& meridal::GetSettingsHooks() {
    static SettingsHooks hooks;
    return hooks;
}

void meridal::SetSettingsProcessorCount(int32_t count) {
    // The limit follows at the next read, but the default of Multithreading2 changes only if this
    // is called before the table is first used.
    processorOverride = count;
}

namespace {
// Moves a row's value from its present place to a new one. The bind function sets the new
// pointers, or nothing at all for UnbindSetting, which brings the value back into the row.
template <typename Bind> bool BindRow(const char* section, const char* key, Bind bind) {
    Row* r = Find(section, key);
    if (!r)
        return false;
    // The owner's variable takes the row's value, so both agree from now on.
    const int32_t i = r->GetI();
    const double d = r->GetD();
    const std::string s = r->GetS();
    r->Unbind();
    bind(*r);
    switch (r->type) {
    case SettingType::Bool:
    case SettingType::Int:
        // Storing through the new binding may narrow the value: an Int row bound to a bool keeps
        // only whether it was zero.
        r->SetI(i);
        break;
    case SettingType::Real:
        r->SetD(d);
        break;
    case SettingType::Text:
        r->SetS(s);
        break;
    }
    return true;
}
} // namespace

bool meridal::BindSetting(const char* section, const char* key, int32_t* variable) {
    Row* r = Find(section, key);
    // Bool rows may also live in an int32_t, where they keep the number as it was read.
    if (!variable || !r || (r->type != SettingType::Int && r->type != SettingType::Bool))
        return false;
    return BindRow(section, key, [&](Row& row) { row.pi = variable; });
}

bool meridal::BindSetting(const char* section, const char* key, bool* variable) {
    Row* r = Find(section, key);
    if (!variable || !r || (r->type != SettingType::Int && r->type != SettingType::Bool))
        return false;
    return BindRow(section, key, [&](Row& row) { row.pb = variable; });
}

bool meridal::BindSetting(const char* section, const char* key, uint8_t* variable) {
    Row* r = Find(section, key);
    // Stricter than the bool overload: a byte takes Bool rows only, since it stores nothing but 0
    // or 1.
    if (!variable || !r || r->type != SettingType::Bool)
        return false;
    return BindRow(section, key, [&](Row& row) { row.pu = variable; });
}

bool meridal::UnbindSetting(const char* section, const char* key) {
    Row* r = Find(section, key);
    if (!r)
        return false;
    // The row takes the variable's last value before the variable goes.
    return BindRow(section, key, [](Row&) {});
}

bool meridal::BindSetting(const char* section, const char* key, double* variable) {
    Row* r = Find(section, key);
    if (!variable || !r || r->type != SettingType::Real)
        return false;
    return BindRow(section, key, [&](Row& row) { row.pd = variable; });
}

bool meridal::BindSetting(const char* section, const char* key, std::function<double()> get,
                          std::function<void(double)> set) {
    Row* r = Find(section, key);
    // Both functions are required, since a row with a getter alone would store new values in d and
    // never show them.
    if (!get || !set || !r || r->type != SettingType::Real)
        return false;
    // The lambda runs at once inside BindRow and just one time, so it may move the functions out
    // of the parameters.
    return BindRow(section, key, [&](Row& row) {
        row.getD = std::move(get);
        row.setD = std::move(set);
    });
}

bool meridal::BindSetting(const char* section, const char* key, char* buffer, int32_t size) {
    Row* r = Find(section, key);
    if (!buffer || size <= 0 || !r || r->type != SettingType::Text)
        return false;
    return BindRow(section, key, [&](Row& row) {
        row.ps = buffer;
        // The smaller size wins: a 260-byte buffer on a 63-byte row still takes 62 bytes of text.
        row.psize = std::min<int32_t>(size, row.textSize);
    });
}

int32_t meridal::SettingInt(const char* section, const char* key) {
    // An unknown key gives 0 and cannot be told from a stored 0.
    return Int(section, key);
}
double meridal::SettingReal(const char* section, const char* key) {
    return Real(section, key);
}
std::string meridal::SettingText(const char* section, const char* key) {
    Row* r = Find(section, key);
    return r ? r->GetS() : std::string();
}
bool meridal::SetSettingInt(const char* section, const char* key, int32_t value) {
    Row* r = Find(section, key);
    if (!r)
        return false;
    // Stored without the row's limits, which apply to reads alone. The file changes only when the
    // rows are written, and the type is not checked, so use the setter that matches the row.
    r->SetI(value);
    return true;
}
bool meridal::SetSettingReal(const char* section, const char* key, double value) {
    Row* r = Find(section, key);
    if (!r)
        return false;
    r->SetD(value);
    return true;
}
bool meridal::SetSettingText(const char* section, const char* key, const char* value) {
    Row* r = Find(section, key);
    if (!r)
        return false;
    r->SetS(value ? value : "");
    return true;
}

void meridal::ForEachSettingRow(const std::function<void(const SettingRowInfo&)>& f) {
    // The info is a temporary that lives only during the call, so f must copy what it wants to
    // keep. The section is passed by its real name, never as null.
    for (const Row& r : Rows())
        f({SectionOf(r), r.key, r.type, (r.flags & W) != 0, (r.flags & MACHINE) != 0});
}

void meridal::ResetSettingsRows() {
    for (Row& r : Rows()) {
        // Unbinding comes first, so the defaults go into the rows and leave the owners' variables
        // alone. BindOwnRows afterwards carries them into its own variables; other owners must
        // bind again.
        r.Unbind();
        r.SetDefault();
    }
    BindOwnRows();
    AccelerationModeG = -1;
    fDepthLimiter = false;
    SettingsFindings() = {};
}

void ReadINI() {
    auto& h = meridal::GetSettingsHooks();
    fDepthLimiter = false;
    // Loaded once for the checks of this walk; the values themselves come through the INI
    // functions.
    const FileView view = ViewOfSettingsFile();
    NoteRepeatedSections(view);
    for (Row& r : Rows()) {
        // These are read in the InsRubout step, so a full read covers them too.
        if (r.flags & MACHINE)
            continue;
        if (r.step == Step::DeskBefore)
            Call(h.updateDeskOffsetYTop);
        ReadRow(r, &view);
        AfterRead(r);
    }
    // The working resolution is fixed whatever the file holds.
    DIS.DPI = meridal::kDefaultTargetDPI;
    // The second time in a full read, after the DeskAfter step, so whoever serves
    // deskExtentsChanged is called twice for each ReadINI.
    RecomputeDeskExtents();
    Call(h.deskExtentsChanged);
}

void ReadCNCMachineSettings() {
    // Loads its own view, as this also runs apart from ReadINI. Findings already made are not
    // added again.
    const FileView view = ViewOfSettingsFile();
    for (Row& r : Rows()) {
        if (!(r.flags & MACHINE))
            continue;
        ReadRow(r, &view);
        AfterRead(r);
    }
}

std::vector<std::string> meridal::SettingsFileFindings() {
    return SettingsFindings().texts;
}

std::string meridal::TakeSettingsFileNotice() {
    Findings& f = SettingsFindings();
    // Empty when nothing new was found. After three findings have been told, a later read that
    // adds a fourth gives a text with the fourth alone.
    if (f.told >= f.texts.size())
        return {};
    std::string text = "The settings file '" + f.file + "' is not read as it is written:\n";
    for (size_t i = f.told; i < f.texts.size(); ++i)
        text += f.texts[i] + "\n";
    f.told = f.texts.size();
    return text;
}

void SaveCNCMachineSettings() {
    for (const Row& r : Rows())
        if ((r.flags & MACHINE) && (r.flags & W))
            WriteRow(r);
}

void WriteINI() {
    auto& h = meridal::GetSettingsHooks();
    for (const Row& r : Rows()) {
        // Machine rows are written by SaveCNCMachineSettings, called from the InsRubout step
        // below.
        if (!(r.flags & W) || (r.flags & MACHINE))
            continue;
        const char* section = SectionOf(r);
        if (!std::strcmp(r.key, "Language") && !r.section) {
            if (h.translationEnabled && !h.translationEnabled())
                continue;
            // The language in use wins over the row, which holds the code from the last read or
            // setting.
            const std::string code = h.currentLanguage ? h.currentLanguage() : r.GetS();
            SetString_INI(section, r.key, code.c_str());
        } else if (!std::strcmp(r.key, "FirstStart") && !r.section) {
            // Always 0, whatever the row holds, so the next read no longer sees a first start.
            SetInt_INI(section, r.key, 0);
        } else if (!std::strcmp(r.key, "GCodeUnits[mm]") && !r.section) {
            // Anything but 1 is written as 0.
            SetInt_INI(section, r.key, r.GetI() == 1 ? 1 : 0);
        } else if (!std::strcmp(r.key, "Border[in]") && !r.section) {
            // Restores the whole border that Border split on reading: 0.10 + 0.15 gives 0.25
            // again. Without this the value would shrink with each start and close.
            SetDouble_INI(section, r.key, r.GetD() + Real(nullptr, "GerberBorder[in]"));
        } else if ((!std::strcmp(r.key, "Raster[DPI]") || !std::strcmp(r.key, "DefRaster[DPI]")) &&
                   !r.section) {
            SetDouble_INI(section, r.key, 1000.0);
        } else {
            WriteRow(r);
        }
        // The counterparts of the read steps, run after their row is written; the other steps have
        // nothing to save here.
        if (r.step == Step::DataMatrixQR)
            Call(h.saveDataMatrixQR);
        else if (r.step == Step::PrintSettings)
            Call(h.savePrintSettings);
        else if (r.step == Step::Cloning)
            Call(h.saveCloningSettings);
        else if (r.step == Step::InsRubout) {
            Call(h.saveGCodeSettings);
            SavePCBCNCSettings();
            SaveCNCMachineSettings();
        }
    }
    // Not a row of the table, so it is written here, and only when a positive value was set.
    if (meridal::AccelerationModeG > 0)
        SetDouble_INI("Acc[G]", meridal::AccelerationModeG);
    SetInt_INI("DepthLimiter", fDepthLimiter ? 1 : 0);
    SaveUniqueObjectNameID();
    Call(h.saveDXFColors);
}

// Reads no settings: it only tells whether machine.cfg exists at the path MakeFullPathName builds.
bool ReadDefaultINI() {
    char path[512] = {};
    MakeFullPathName(path, sizeof path, "machine.cfg");
    return IsFileNameExist(path) == 1;
}

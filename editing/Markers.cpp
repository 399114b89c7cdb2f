/*
 * Keeps the registration pins and thumbtacks in P_MS, loads and saves them as an INI file, and
 * turns the visible pins into a drilling program or an Excellon file. LoadMarkers replaces the
 * list with what ReadMarkersFile accepts, while add_marker and del_marker edit it and raise
 * markers_changed, which a successful save clears. The view draws markers inverted, so a change
 * that is to be redrawn runs between the hideMarkers and showMarkers hooks. Coordinates are whole
 * 1/10000 inch in the list and are divided by 10000 on output.
 */
#include "editing/Markers.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <sstream>

#include "foundation/AskBox.h"
#include "foundation/AtomicSave.h"
#include "foundation/DebugLog.h"
#include "foundation/IniFile.h"
#include "foundation/ProgramIdentity.h"
#include "foundation/Settings.h"
#include "foundation/Translate.h"
#include "desk/DrawInfo.h"
#include "settings/MachineSettings.h"
#include "settings/SettingsGlobals.h"
#include "tooltables/ToolDepth.h"

std::vector<Merid_MARKERS_STRUCT> P_MS;
int32_t markers_changed = 0;
char szMarkerName[80] = "Default.tck";
double ExtraCentralLineOffsetY = 0.0;

namespace meridal {

MARKER_HOOKS& MarkerHooks() {
    static MARKER_HOOKS hooks;
    return hooks;
}

namespace {

// An INI integer: leading blanks, sign and digits, as the file's readers
// always took it; anything else reads as 0, out of range clamps.
int32_t IniInt(const IniDocument& doc, const std::string& section, const char* key, int32_t def) {
    // A missing key gives def, but a key with unreadable text gives 0: "12abc" reads as 12 and
    // "abc" as 0.
    const auto v = doc.Find(section, key);
    if (!v)
        return def;
    errno = 0;
    // The copy gives strtoll a terminated string. Parsing in 64 bits lets the clamp see the
    // excess, so 3000000000 becomes 2147483647.
    const long long n = std::strtoll(std::string(*v).c_str(), nullptr, 10);
    return static_cast<int32_t>(std::clamp<long long>(n, INT32_MIN, INT32_MAX));
}

bool ReadWhole(const std::string& path, std::string& out) {
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return false;
    std::ostringstream s;
    s << in.rdbuf();
    out = s.str();
    return true;
}

// Calling an empty std::function throws, so a hook that was not set is skipped here.
void Do(const std::function<void()>& f) {
    if (f)
        f();
}

} // namespace

std::string MarkerFilePath(const char* name) {
    // A full path is taken as it is (the probe and a chosen file).
    if (name && name[0] == '/')
        return name;
    char buffer[1024] = {};
    MakeFullPathName_Ex(buffer, sizeof buffer, name);
    return buffer;
}

bool ReadMarkersFile(const std::string& path, std::vector<Merid_MARKERS_STRUCT>& out,
                     std::string* why, int32_t* whyLine) {
    out.clear();
    const auto refuse = [&](int32_t line, const char* text) {
        if (why)
            *why = text;
        if (whyLine)
            *whyLine = line;
        return false;
    };
    // Clears the caller's why and whyLine, so a later plain "return false" means no markers
    // without a complaint, as for a file that cannot be opened.
    refuse(0, "");
    std::string bytes;
    if (!ReadWhole(path, bytes))
        return false;
    int32_t line = 1;
    for (size_t i = 0; i < bytes.size(); ++i) {
        // Unsigned, so bytes from 0x80 up, as in UTF-8 text, do not turn negative and pass for
        // control characters.
        const auto b = static_cast<unsigned char>(bytes[i]);
        // LF, CR LF and a CR alone each end a line.
        if (b == '\n' || (b == '\r' && (i + 1 >= bytes.size() || bytes[i + 1] != '\n')))
            ++line;
        else if ((b < 0x20 && b != '\r' && b != '\t' && b != '\f') || b == 0x7F)
            return refuse(line, "not a markers file: it holds bytes that are not text");
    }
    // Worked out before bytes is moved into the document and can no longer be read.
    const bool blank = bytes.find_first_not_of(" \t\r\n\f") == std::string::npos;
    const IniDocument doc(std::move(bytes));
    if (!blank && !doc.Find("global", "Items"))
        return refuse(0, "not a markers file: it has no [global] section with Items");
    const int32_t items = IniInt(doc, "global", "Items", 0);
    // A list saved with no markers has Items=0 and comes back through here without a reason, so
    // LoadMarkers shows no warning.
    if (items <= 0)
        return false;
    // Only sections that exist can hold a marker, so a hostile count costs
    // nothing: the present "M<i>" sections with i in 1..Items, in order.
    std::map<int32_t, std::string> sections;
    doc.ForEachKey([&](std::string_view section, std::string_view, std::string_view) {
        if (section.size() < 2 || (section[0] != 'M' && section[0] != 'm'))
            return;
        int32_t n = 0;
        for (size_t i = 1; i < section.size(); ++i) {
            // The limit is tested before multiplying: the largest n let through, 100000000, grows
            // to at most 1000000009, which still fits in 32 bits.
            if (section[i] < '0' || section[i] > '9' || n > 100000000)
                return;
            n = n * 10 + (section[i] - '0');
        }
        if (n >= 1 && n <= items)
            sections.emplace(n, std::string(section));
    });
    for (const auto& [n, name] : sections) {
        Merid_MARKERS_STRUCT m;
        m.x = IniInt(doc, name, "X", 0);
        m.y = IniInt(doc, name, "Y", 0);
        m.color = IniInt(doc, name, "color", 0);
        // Type and size default to -1 so that a section lacking either one is dropped below. A
        // missing "visible" reads as 0, a hidden marker.
        m.type = IniInt(doc, name, "type", -1);
        m.visible = IniInt(doc, name, "visible", 0);
        m.size = IniInt(doc, name, "size", -1);
        if (m.type < 0 || m.size <= 0)
            continue;
        // The same rule as add_marker: one marker per point.
        auto same = std::find_if(out.begin(), out.end(),
                                 [&](const auto& o) { return o.x == m.x && o.y == m.y; });
        // A later section at the same point replaces the earlier one in place if its type or
        // colour differs. If only size or visibility differs, the earlier one stays.
        if (same == out.end())
            out.push_back(m);
        else if (same->type != m.type || same->color != m.color)
            *same = m;
    }
    if (out.empty())
        return refuse(0, "no marker: no section M1 to M<Items> holds a marker with a type and "
                         "a size");
    return true;
}

bool WriteMarkersFile(const std::string& path, const std::vector<Merid_MARKERS_STRUCT>& markers) {
    // Items must equal the number of sections, since the reader ignores those numbered above it.
    // Sections are numbered afresh from 1, so gaps in a file that was read disappear on saving.
    std::string text = "[global]\r\nItems=" + std::to_string(markers.size()) + "\r\n";
    int i = 1;
    for (const auto& m : markers) {
        char block[400];
        std::snprintf(block, sizeof block,
                      "[M%i]\r\nX=%i\r\nY=%i\r\ncolor=%i\r\ntype=%i\r\nvisible=%i\r\nsize=%i\r\n",
                      i++, m.x, m.y, m.color, m.type, m.visible, m.size);
        text += block;
    }
    return SaveBytesAtomically(path.c_str(), text.data(), text.size());
}

std::string DrillRegPinsProgram(const std::vector<Merid_MARKERS_STRUCT>& markers) {
    std::string s = "G90\r\nG20\r\nT1 S40000 (* 3.1mm DRILL *)\r\n";
    // The spindle must turn before the first cycle drills.
    s += "M03\r\n";
    char line[160];
    // Lifts the tool before the first traverse. The same height serves as the R plane of the drill
    // cycles and is commanded again after the last hole, before the return to X0 Y0.
    std::snprintf(line, sizeof line, "G0 Z%.4f\r\n", 0.4);
    s += line;
    for (const auto& m : markers) {
        if (m.type != 0 || !m.visible)
            continue;
        // One drill cycle per visible pin: a marker at x = 12500, y = 30000 becomes X1.2500
        // Y3.0000, drilled to Z-0.23.
        std::snprintf(line, sizeof line, "G81 X%.4f Y%.4f Z-0.2300 R%.4f F5.0\r\n", m.x / 10000.0,
                      m.y / 10000.0, 0.4);
        s += line;
    }
    std::snprintf(line, sizeof line, "G0 Z%.4f\r\n", 0.4);
    s += line;
    s += "G00 X0 Y0\r\nM09\r\nM05\r\nM02\r\n";
    return s;
}

namespace {
// factor is the number of file counts per inch. Metric rows include the conversion: 3.3 has 1000
// counts per millimetre, so 25.4 * 1000 = 25400, and steps of 0.025 mm give 25.4 / 0.025 = 1016.
// The hit text must suit the factor: %i for scaled integers, %f when factor is 0, because printf
// arguments of the wrong type are undefined.
struct EXCELLON_FORMAT {
    uint32_t flags;
    const char* comment;
    bool metric;
    double factor; // 0: decimal inches
    const char* hit;
};
constexpr EXCELLON_FORMAT kFormats[] = {
    {0x100000, "; INCH 2.6 TZ", false, 1000000, "X%07iY%07i"},
    {0x200000, "; INCH 2.7 TZ", false, 10000000, "X%07iY%07i"},
    {0x1000000, "; METRIC 3.3 TZ", true, 25400, "X%05iY%05i"},
    {0x2000000, "; METRIC 3.2 TZ", true, 2540, "X%05iY%05i"},
    {0x4000000, "; INCH 2.4 TZ", false, 10000, "X%05iY%05i"},
    {0x8000000, "; INCH 2.3 TZ", false, 1000, "X%05iY%05i"},
    {0x10000000, "; METRIC 3.4 TZ", true, 254000, "X%05iY%05i"},
    {0x20000000, "; INCH 2.5 TZ", false, 100000, "X%05iY%05i"},
    {0x40000000, "; METRIC 0.025mm TZ", true, 1016, "X%05iY%05i"},
};
constexpr EXCELLON_FORMAT kDefaultFormat{0, "; INCH 2.5 ", false, 0, "X%.5fY%.5f"};
} // namespace

std::string RegPinsExcellon(const std::vector<PIN_POSITION>& pins, const char* title,
                            uint32_t formatFlags) {
    // Export_RegPins_Drill takes the empty text as failure and writes no file.
    if (pins.empty())
        return {};
    const EXCELLON_FORMAT* f = &kDefaultFormat;
    // The flags must equal a row exactly; an unknown value or two bits together fall back to
    // decimal inches.
    for (const auto& row : kFormats)
        if (row.flags == formatFlags)
            f = &row;
    const MARKER_HOOKS& h = MarkerHooks();
    std::string s;
    char line[300];
    // A null title leaves out the whole comment block, including the origin, scale and format
    // lines.
    if (title) {
        char name[64];
        std::snprintf(name, sizeof name, "Meridal v%s", GetProgramVersion());
        std::snprintf(line, sizeof line, "; %s '%s'\r\n", name, title);
        s += line;
        double ox = 0, oy = 0, sx = 1.0, sy = 1.0;
        if (h.exportOriginXY)
            h.exportOriginXY(ox, oy);
        if (h.exportScale)
            h.exportScale(sx, sy);
        std::snprintf(line, sizeof line, "; Origin: (%.5f,%.5f) \r\n", ox, oy);
        s += line;
        // Scale is printed in percent, so the default of 1.0 reads 100.0000.
        std::snprintf(line, sizeof line, "; Scale: (%.4f:%.4f) \r\n", sx * 100, sy * 100);
        s += line;
        s += std::string(f->comment) + "\r\n";
    }
    s += "M48\r\nM72\r\n";
    s += f->metric ? "METRIC\r\n" : "INCH\r\n";
    // The single tool is 3 mm in both units: 3 / 25.4 = 0.11811 inch.
    std::snprintf(line, sizeof line, "T%02iC%.5f\r\n", 1, f->metric ? 3.0 : 0.11811);
    s += line;
    s += "%\r\n";
    std::snprintf(line, sizeof line, "T%02i\r\n", 1);
    s += line;
    for (const auto& p : pins) {
        // Without a hook the coordinate passes through unchanged.
        const double x = h.geXD ? h.geXD(p.x) : p.x;
        const double y = h.geYD ? h.geYD(p.y) : p.y;
        if (f->factor > 0) {
            auto scaled = [f](double v) {
                // Rounds to the nearest count: 0.5 inch at 10000 counts per inch gives 5000,
                // written as X05000. The clamp comes before the cast because converting a double
                // beyond the int range is undefined; 300 inches at 10000000 counts per inch would
                // get there.
                const double n = std::floor(v * f->factor + 0.5);
                return static_cast<int>(std::clamp(n, -2147483648.0, 2147483647.0));
            };
            std::snprintf(line, sizeof line, f->hit, scaled(x), scaled(y));
        } else {
            std::snprintf(line, sizeof line, f->hit, x, y);
        }
        s += line;
        s += "\r\n";
    }
    s += "M30\r\n";
    return s;
}

} // namespace meridal

using meridal::MarkerHooks;

bool LoadMarkers(const char* name, bool redraw) {
    // The old markers must be erased while P_MS still holds them.
    if (redraw)
        meridal::Do(MarkerHooks().hideMarkers);
    std::vector<Merid_MARKERS_STRUCT> read;
    const std::string path = meridal::MarkerFilePath(name);
    std::string why;
    int32_t line = 0;
    const bool any = meridal::ReadMarkersFile(path, read, &why, &line);
    if (!why.empty()) {
        // The user's pins are not there: say so rather than show none.
        const std::string text =
            path + (line > 0 ? " line " + std::to_string(line) : "") + ": " + why;
        ErrorPrintf("Markers: %s\n", text.c_str());
        meridal::Ask(GetTranslateText("[S520]", "Meridal -> Warning!").c_str(), text.c_str(),
                     meridal::kAskOk | meridal::kAskIconWarning);
    }
    // Replaced even when nothing could be read, so a failed load leaves an empty list rather than
    // the markers of the previous file.
    P_MS = std::move(read);
    if (redraw)
        meridal::Do(MarkerHooks().showMarkers);
    // Compares pointers, not text: Install_Markers passes szMarkerName itself, and snprintf must
    // not copy a buffer onto itself.
    if (name != szMarkerName)
        std::snprintf(szMarkerName, sizeof szMarkerName, "%s", name);
    markers_changed = 0;
    return any;
}

bool Install_Markers(bool) {
    // The load result is dropped: having no markers does not count as a failed installation.
    LoadMarkers(szMarkerName, false);
    return true;
}

bool SaveMarkers(const char* name) {
    const bool ok = meridal::WriteMarkersFile(meridal::MarkerFilePath(name), P_MS);
    // After a failed save the count stays raised, so the edits still count as unsaved.
    if (ok)
        markers_changed = 0;
    return ok;
}

bool UnInstall_Markers(bool redraw) {
    if (P_MS.empty())
        return false;
    if (redraw)
        meridal::Do(MarkerHooks().hideMarkers);
    if (markers_changed)
        SaveMarkers(szMarkerName);
    P_MS.clear();
    return true;
}

int32_t add_marker(const Merid_MARKERS_STRUCT& m, bool redraw) {
    auto same = std::find_if(P_MS.begin(), P_MS.end(),
                             [&](const auto& o) { return o.x == m.x && o.y == m.y; });
    // Returns -1 with nothing changed when the point already holds a marker of this type and
    // colour, even if size or visibility differs. Any other marker at that point is overwritten
    // below and keeps its index.
    if (same != P_MS.end() && same->type == m.type && same->color == m.color)
        return -1;
    if (redraw)
        meridal::Do(MarkerHooks().hideMarkers);
    int32_t index;
    if (same != P_MS.end()) {
        *same = m;
        index = static_cast<int32_t>(same - P_MS.begin());
    } else {
        P_MS.push_back(m);
        index = static_cast<int32_t>(P_MS.size()) - 1;
    }
    ++markers_changed;
    if (redraw)
        meridal::Do(MarkerHooks().showMarkers);
    return index;
}

bool del_marker(int32_t index, bool redraw) {
    if (index < 0 || index >= static_cast<int32_t>(P_MS.size()))
        return false;
    if (redraw)
        meridal::Do(MarkerHooks().hideMarkers);
    // Markers after this one move down by one, so indexes held from before the call no longer fit.
    P_MS.erase(P_MS.begin() + index);
    ++markers_changed;
    if (redraw)
        meridal::Do(MarkerHooks().showMarkers);
    return true;
}

void ReadCentralLineOffset() {
    // Stored with the sign reversed; GetCentralLineY subtracts it, so a positive setting raises
    // the line.
    ExtraCentralLineOffsetY =
        -std::clamp(GetDouble_INI("CentralLineOffsetY[inch]", 0.0), -3.0, 3.0);
}

double GetCentralLineY() {
    // Half the usable height, less the soft limit and the stored offset. With a desk height of 12,
    // offsets of 1 and 1, a soft limit of 0 and a setting of 0.5 (stored as -0.5), the line is at
    // 5 + 0.5 = 5.5.
    return (DIS.DeskHeight - Desk_Offset_Y_Top - Desk_Offset_Y_Bottom) * 0.5 - Get_SoftLimit_Y() -
           ExtraCentralLineOffsetY;
}

double GetRegPinY() {
    return GetCentralLineY();
}

int32_t UpdateRegistrationPinsPosition() {
    if (P_MS.empty())
        return 0;
    const double target = GetRegPinY() * 10000;
    int32_t moved = 0;
    bool hidden = false;
    for (auto& m : P_MS) {
        if (m.type != 0 || m.y == target)
            continue;
        // Hidden once, before the first pin moves, so that the overlay is erased at the old
        // positions. Thumbtacks and the X of the pins are left alone.
        if (!hidden) {
            meridal::Do(MarkerHooks().hideMarkers);
            hidden = true;
        }
        m.y = static_cast<int32_t>(target);
        ++moved;
    }
    if (moved) {
        // Raised before saving, so it stays nonzero if the save fails.
        ++markers_changed;
        SaveMarkers(szMarkerName);
        meridal::Do(MarkerHooks().showMarkers);
    }
    return moved;
}

std::vector<meridal::PIN_POSITION> GetRegistrationPins() {
    std::vector<std::pair<int64_t, meridal::PIN_POSITION>> keyed;
    for (size_t i = 0; i < P_MS.size(); ++i) {
        const auto& m = P_MS[i];
        if (m.type != 0 || !m.visible)
            continue;
        // The index breaks ties between pins at the same X: at x = 25000, indexes 0 and 3 give the
        // keys 2500000 and 2500003. The product needs 64 bits because a large x times 100
        // overflows 32. Y is turned to count from the top: with a desk height of 12, y = 30000
        // becomes 12 - 3 = 9.
        keyed.push_back({int64_t{m.x} * 100 + static_cast<int64_t>(i),
                         {m.x / 10000.0, GetDeskHeight() - m.y / 10000.0}});
    }
    std::stable_sort(keyed.begin(), keyed.end(),
                     [](const auto& a, const auto& b) { return a.first < b.first; });
    std::vector<meridal::PIN_POSITION> pins;
    for (const auto& k : keyed)
        pins.push_back(k.second);
    return pins;
}

int32_t AddThumbtack(double x, double y, bool redraw) {
    Merid_MARKERS_STRUCT m;
    // Rounds to the nearest 1/10000 inch, so 1.23456 becomes 12346. add_marker compares these
    // whole numbers, so a second thumbtack that rounds to the same point returns -1, while a pin
    // there is replaced by the thumbtack.
    m.x = static_cast<int32_t>(std::floor(x * 10000 + 0.5));
    m.y = static_cast<int32_t>(std::floor(y * 10000 + 0.5));
    m.color = 0xFFFF;
    m.type = 1;
    m.visible = 1;
    m.size = 500;
    return add_marker(m, redraw);
}

bool AnyVisiblePin() {
    return std::any_of(P_MS.begin(), P_MS.end(),
                       [](const auto& m) { return m.type == 0 && m.visible; });
}

std::string GenerateDrillRegPins() {
    if (!AnyVisiblePin())
        return {};
    const std::string text = meridal::DrillRegPinsProgram(P_MS);
    const auto& h = MarkerHooks();
    // The editor gets the program before the file is written, so it keeps the text even if the
    // save fails and the returned path is empty. An unset modeNC counts as not being in CNC mode.
    if (h.modeNC && h.modeNC() && h.setMemoG)
        h.setMemoG(text.c_str());
    const std::string path = meridal::MarkerFilePath("DrillRegPins.GNC");
    if (!meridal::SaveBytesAtomically(path.c_str(), text.data(), text.size()))
        return {};
    return path;
}

bool Export_RegPins_Drill(const char* path, const char* title, uint32_t formatFlags) {
    const std::string text = meridal::RegPinsExcellon(GetRegistrationPins(), title, formatFlags);
    if (text.empty() || !path)
        return false;
    return meridal::SaveBytesAtomically(path, text.data(), text.size());
}

// RS-274X and Excellon files of one layer, of the desk and of a whole
// project: framing, aperture lists, drill tool lists and number formats.
#include "output/GerberFiles.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <numeric>
#include <set>

#include <fcntl.h>
#include <unistd.h>

#include "foundation/DebugLog.h"
#include "foundation/Files.h"
#include "foundation/ProgramIdentity.h"
#include "foundation/Tarray.h"
#include "geometry/CNCVector.h"
#include "desk/DrawInfo.h"
#include "settings/DrillToolTableGlobal.h"
#include "output/ExportSettings.h"
#include "output/GerberWriter.h"
#include "output/OutputSettings.h"
#include "project/CNCObj.h"
#include "project/CNCObject.h"
#include "gcodegen/DrillData.h"

using gerber_writer::Append;

namespace {

// ToolType returns this for a tool whose type is zero, so a tool that was never given a type is
// drilled and not routed.
constexpr int32_t kToolTypeDrill = 0x20000;
// Only tools of this type go into the program that RouterProgram writes. WriteExcellon leaves them
// out when its skipRouters argument is set.
constexpr int32_t kToolTypeRouter = 0x100000;

// Empty text counts as a failure and creates no file. The upper limit is there because Save2File
// takes the length as int32_t, and a longer text would be cut by the cast.
bool WriteText(const char* path, const std::string& text) {
    if (text.empty() || text.size() > static_cast<size_t>(INT32_MAX))
        return false;
    if (Save2File(path, text.data(), static_cast<int32_t>(text.size())))
        return true;
    // Kept at once, because a later library call may change errno before strerror reads it.
    const int error = errno;
    ErrorPrintf("Export: cannot write '%s': %s\n", path ? path : "", std::strerror(error));
    return false;
}

// A new file in this run's private folder for an edited drill file: named
// after the source with a number that no file there has, written beside it
// under a temporary name and renamed without replacing anything; no link is
// followed.
bool WritePrivateDrillCopy(const char* source, const std::string& text, std::string& out) {
    char folder[512];
    if (!__GetTempPath_Ex2(folder, sizeof folder, "drill-edits"))
        return false;
    // The folder is held open as a descriptor, and the create, rename, link and unlink calls below
    // name files relative to it. They all act on the same folder even if its path is renamed in
    // the meantime. Every return after this point has to close it.
    const int dir = open(folder, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (dir < 0)
        return false;
    const char* slash = std::strrchr(source, '/');
    std::string stem = slash ? slash + 1 : source, ending;
    const size_t dot = stem.rfind('.');
    // A dot at position 0 does not start an ending: ".drl" is all stem, while "board.drl" splits
    // into "board" and ".drl".
    if (dot != std::string::npos && dot > 0) {
        ending = stem.substr(dot);
        stem.resize(dot);
    }
    // A copy edited again keeps the user's name, not a growing chain of numbers.
    const size_t inFolder = std::strlen(folder);
    // The slash test makes the match end at a whole folder name, so a sibling folder whose name
    // merely begins the same way is not taken for this one.
    if (std::strncmp(source, folder, inFolder) == 0 && source[inFolder] == '/') {
        const size_t dash = stem.rfind('-');
        // Only a dash followed by nothing but digits is cut: "board-12" becomes "board", while
        // "board-v2", "board-" and "-5" stay as they are. The last one stays because cutting it
        // would leave an empty stem.
        if (dash != std::string::npos && dash > 0 && dash + 1 < stem.size() &&
            stem.find_first_not_of("0123456789", dash + 1) == std::string::npos)
            stem.resize(dash);
    }
    // Stem and ending are both reduced to plain characters before they become a file name. The
    // cast matters because isalnum is undefined for negative char values, which bytes of UTF-8
    // text can be.
    for (std::string* part : {&stem, &ending})
        for (char& c : *part)
            if (!std::isalnum(static_cast<unsigned char>(c)) && c != '-' && c != '_' && c != '.')
                c = '_';
    // With the ending cut to 16 below, the longest name is 80 + 1 + 5 + 16 = 102 characters, as
    // the number tried later has at most five digits.
    stem = stem.substr(0, 80);
    ending = ending.substr(0, 16);
    if (stem.empty())
        stem = "drill";
    // The X characters only reserve room: six hex digits, which is what the 24-bit mask below can
    // give at most, fill them exactly and leave the terminator in place.
    char temp[] = "write-XXXXXX";
    bool ok = false;
    int fd = -1;
    // O_EXCL makes the call fail when the name is taken, and only that error leads to another
    // random name. Any other error ends the loop with fd still negative, and so with ok false.
    for (int attempt = 0; attempt < 100 && fd < 0; ++attempt) {
        std::snprintf(temp, sizeof temp, "write-%06X", GetRandom() & 0xFFFFFFu);
        fd = openat(dir, temp, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
        if (fd < 0 && errno != EEXIST)
            break;
    }
    if (fd >= 0) {
        size_t done = 0;
        // One write may take only part of the text, so the loop goes on from where it stopped. An
        // interrupted call is repeated. Any other error, or a write of zero bytes, leaves done
        // short of the size, which the check after the loop turns into a failure.
        while (done < text.size()) {
            const ssize_t n = write(fd, text.data() + done, text.size() - done);
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0)
                break;
            done += static_cast<size_t>(n);
        }
        // The data is flushed before the file gets its final name, so that name is not given to
        // contents that failed to reach the disk.
        ok = done == text.size() && fsync(fd) == 0;
        // close stands on the left of && so that it runs even when ok is already false. Swapped, a
        // failed write would leak the descriptor.
        ok = close(fd) == 0 && ok;
    }
    // Tries "board-1.drl", "board-2.drl" and so on until one is free. A taken name (EEXIST) moves
    // on to the next number, and any other error clears ok and ends the loop. The rename itself is
    // the test, so no other process can take the name between a check and its use.
    for (uint32_t n = 1; ok && n < 100000; ++n) {
        const std::string name = stem + "-" + std::to_string(n) + ending;
        int moved = renameat2(dir, temp, dir, name.c_str(), RENAME_NOREPLACE);
        if (moved != 0 && (errno == EINVAL || errno == ENOSYS)) {
            // A file system without a no-replace rename: a link never
            // replaces either.
            moved = linkat(dir, temp, dir, name.c_str(), 0);
            if (moved == 0)
                unlinkat(dir, temp, 0);
        }
        if (moved == 0) {
            out = std::string(folder) + "/" + name;
            // The comparison is strict to leave room for the terminator. A path that is too long
            // would be cut when the caller stores it in the layer, which would then name another
            // file, so the copy is removed and the call fails.
            ok = out.size() < static_cast<size_t>(meridal::kDrillNameSize);
            if (!ok)
                unlinkat(dir, name.c_str(), 0);
            close(dir);
            return ok;
        }
        if (errno != EEXIST)
            ok = false;
    }
    // Reached only when no final name was obtained. The temporary file is deleted if it was ever
    // created, and out is left as the caller passed it.
    if (fd >= 0)
        unlinkat(dir, temp, 0);
    close(dir);
    return false;
}

// The three comment lines of a Gerber file.
void GerberComment(std::string& h, const char* comment) {
    // A null comment drops all three lines, including origin and scale, and not just the quoted
    // text.
    if (!comment)
        return;
    Append(h, "G04 %s '%s' *", meridal::ExportProgramText().c_str(), comment);
    Append(h, "G04 Origin: (%.5f,%.5f) *", GerberExport_OriginX, GerberExport_OriginY);
    // The factors are written as percentages: a scale of 1 appears as 100.0000.
    Append(h, "G04 Scale: (%.4f:%.4f) *", GerberExport_ScaleX * 100, GerberExport_ScaleY * 100);
}

// Sets the rules that the rest of the file is read by, so it must come before any aperture or
// coordinate. 2.5 format with absolute inches means that 1.5 inch is written as 150000. Lines
// holding percent signs go through "%s", since as a format string their signs would be read as
// conversions. Desk files pass axes as false, files of single or merged layers pass it as true.
void GerberParameters(std::string& h, bool axes, bool positive = true) {
    // A negative layer alone in its file keeps its image polarity.
    for (const char* line : {"%FSLAX25Y25*%", "%MOIN*%", positive ? "%IPPOS*%" : "%IPNEG*%"})
        Append(h, "%s", line);
    if (axes)
        Append(h, "%s", "%ASAXBY*%");
    for (const char* line : {"G70*", "G75*", "G90*", "G01*"})
        Append(h, "%s", line);
}

// Defines every aperture that the layer writers entered in the table, under the D-code the bodies
// already use. It can therefore run only after the last body has been written.
void ApertureLines(std::string& h, const GerberApertureTable& table) {
    // A round aperture has one diameter, so unequal axis scales cannot both be applied. The larger
    // wins: a width of 50 at 1000 dpi with scales 1.00 and 1.02 gives 0.05 * 1.02 = 0.05100 inch.
    const double scale = std::max(GerberExport_ScaleX, GerberExport_ScaleY);
    for (const auto& [key, a] : table) {
        if (a.Kind == GERBER_EXPORT_APERTURE_STRUCT::kRound) {
            Append(h, "%%ADD%02iC,%.5f*%%", a.DCode, a.Width / a.Dpi * scale);
        } else if (a.Kind == GERBER_EXPORT_APERTURE_STRUCT::kMacro) {
            // Scaled with its primitives already.
            Append(h, "%%AMFLASH%i*", a.DCode);
            // The macro text is appended as it is and not through a format, so percent signs in it
            // could do no harm. The closing percent sign follows, and only then can the aperture
            // be defined from the macro by name.
            h += a.Macro;
            Append(h, "%%");
            Append(h, "%%ADD%02iFLASH%i*%%", a.DCode, a.DCode);
        } else if (a.Kind == GERBER_EXPORT_APERTURE_STRUCT::kShape) {
            // Scaled with its flash already.
            Append(h, "%%ADD%02i%s*%%", a.DCode, a.Macro.c_str());
        }
    }
}

// Header, aperture list, bodies, end; written only when a record was.
bool FrameAndSave(const char* path, std::string header, const std::string& body,
                  const GerberApertureTable& table, int32_t count) {
    // Without a record or a body no file is created, and the caller sees the same false as for a
    // failed write.
    if (count <= 0 || body.empty())
        return false;
    // The apertures are joined to the header here, ahead of the body, because a D-code must be
    // defined before the body selects it.
    ApertureLines(header, table);
    header += body;
    Append(header, "M02*");
    return WriteText(path, header);
}

// The first layer image of a content.
CNCVector* FirstLayer(CNCObject* c) {
    if (!c)
        return nullptr;
    // The second image is used only when the first is absent. Every export here that starts from a
    // placement picks its layer this way, so Gerber and drill files of one content agree on it.
    return c->Vector1 ? c->Vector1 : c->Vector2;
}

// Diameters are grouped in steps of 0.0001 inch: 0.03149 gives 314.9 + 0.5, floored to 315, the
// same key as 0.0315. Zero, negative, NaN and oversized values all get key 0. The upper bound lies
// below 2^64, which keeps the cast defined.
uint64_t DrillKey(double d) {
    const double k = std::floor(d * 10000 + 0.5);
    return k > 0 && k < 1.8e19 ? static_cast<uint64_t>(k) : 0;
}

// Equal values pass without rounding, others are compared in the 0.0001 inch steps that DrillKey
// uses. It serves the writers that pair holes with the tools of BuildDrillToolList.
bool SameDiameter(double a, double b) {
    return a == b || static_cast<int32_t>(a * 10000 + 0.5) == static_cast<int32_t>(b * 10000 + 0.5);
}

// The diameter of the cutter itself when it is set, otherwise the diameter of the hole. The two
// differ for a router that mills a hole wider than itself.
double MachiningDiameter(const DRILL_TOOL_INFO& t) {
    return t.tool.Diameter > 0 ? t.tool.Diameter : t.diameter;
}

int32_t ToolType(const DRILL_TOOL_INFO& t) {
    return t.tool.Type ? t.tool.Type : kToolTypeDrill;
}

// The format line is passed as an argument and not as the format string. As with the Gerber
// comments, a null comment suppresses all of these lines.
void DrillComment(std::string& h, const char* comment, const char* formatLine) {
    if (!comment)
        return;
    Append(h, "; %s '%s'", meridal::ExportProgramText().c_str(), comment);
    Append(h, "; Origin: (%.5f,%.5f) ", GerberExport_OriginX, GerberExport_OriginY);
    Append(h, "; Scale: (%.4f:%.4f) ", GerberExport_ScaleX * 100, GerberExport_ScaleY * 100);
    Append(h, "%s", formatLine);
}

// A coordinate of the drill writer in its format; false when it does not
// fit the format's integers.
bool DrillCoordinate(const meridal::EXCELLON_FORMAT& f, double inches, double& out) {
    // Factor 0 marks the decimal format, where the value stays in inches and only has to be
    // finite.
    if (f.Factor == 0) {
        out = inches;
        return std::isfinite(inches);
    }
    // Rounds to the nearest step: 1.2346 inch at factor 1000 gives 1234.6 + 0.5, floored to 1235.
    // The range check that follows is also what makes the int casts in HoleLine defined, and NaN
    // fails both of its comparisons.
    out = std::floor(inches * f.Factor + 0.5);
    return out >= INT32_MIN && out <= INT32_MAX;
}

// Takes start X, start Y, end X and end Y as DrillCoordinate converted them, so it must be given
// the same format. For a round hole the end point is ignored.
void HoleLine(std::string& b, const meridal::EXCELLON_FORMAT& f, const double c[4], bool slot) {
    if (f.Factor == 0) {
        if (slot)
            Append(b, "X%.5fY%.5fG85X%.5fY%.5f", c[0], c[1], c[2], c[3]);
        else
            Append(b, "X%.5fY%.5f", c[0], c[1]);
        return;
    }
    // The width is a minimum that includes the minus sign: at width 5, 500 is written as 00500 and
    // -500 as -0500. Larger numbers are written in full.
    const int w = f.Width;
    const int v[4] = {static_cast<int>(c[0]), static_cast<int>(c[1]), static_cast<int>(c[2]),
                      static_cast<int>(c[3])};
    if (slot)
        Append(b, "X%0*iY%0*iG85X%0*iY%0*i", w, v[0], w, v[1], w, v[2], w, v[3]);
    else
        Append(b, "X%0*iY%0*i", w, v[0], w, v[1]);
}

} // namespace

namespace meridal {

std::string ExportProgramText() {
    return std::string("Meridal v") + GetProgramVersion();
}

// Only the name is filtered, in the string's own buffer, so the separators of the folder survive.
// The names of the current and the parent folder are replaced by an underscore.
std::string ExportFileName(const char* folder, const char* name, const char* ending) {
    std::string n = name ? name : "";
    FilterFileName(n.data());
    if (n == "." || n == "..")
        n = "_";
    return std::string(folder ? folder : "") + "/" + n + "." + ending;
}

// The whole flags value has to equal an entry, so two format bits together, or any further bit,
// select the decimal format at the end. Factors count file units per inch, also for metric: 25400
// is 25.4 mm times 1000 steps. The tables are static, so the returned reference stays valid.
const EXCELLON_FORMAT& ExcellonFormat(uint32_t flags) {
    // Metric files say METRIC and trailing zeros in their unit line, so no
    // reader takes their coordinates for leading-zero inches.
    static const EXCELLON_FORMAT formats[] = {
        {0x8000000, "; INCH 2.3 TZ", "INCH,TZ", 1000, 5, false},
        {0x4000000, "; INCH 2.4 TZ", "INCH,TZ", 10000, 5, false},
        {0x20000000, "; INCH 2.5 TZ", "INCH,TZ", 100000, 5, false},
        {0x100000, "; INCH 2.6 TZ", "INCH,TZ", 1000000, 7, false},
        {0x200000, "; INCH 2.7 TZ", "INCH,TZ", 10000000, 7, false},
        {0x40000000, "; METRIC 0.025mm TZ", "METRIC,TZ", 1016, 5, true},
        {0x2000000, "; METRIC 3.2 TZ", "METRIC,TZ", 2540, 5, true},
        {0x1000000, "; METRIC 3.3 TZ", "METRIC,TZ", 25400, 5, true},
        {0x10000000, "; METRIC 3.4 TZ", "METRIC,TZ", 254000, 5, true},
    };
    static const EXCELLON_FORMAT decimal = {0, "; INCH 2.5 ", "INCH", 0, 0, false};
    for (const EXCELLON_FORMAT& f : formats)
        if (f.Flags == flags)
            return f;
    return decimal;
}

// Sorts the holes into tools by DrillKey, orders the tools and numbers them from 1. The holes are
// rewritten to match: each gets the exact diameter and the final number of its tool. The writers
// below rely on that, so they must be given the holes after this call.
std::vector<EXPORT_DRILL_TOOL> BuildDrillToolList(std::vector<DRILL_INFO>& holes, Tarray* table) {
    std::vector<EXPORT_DRILL_TOOL> tools;
    // Holes are taken from the last to the first.
    for (size_t n = holes.size(); n-- > 0;) {
        DRILL_INFO& h = holes[n];
        const uint64_t key = DrillKey(h.Diameter);
        auto it = std::find_if(tools.begin(), tools.end(),
                               [&](const EXPORT_DRILL_TOOL& t) { return t.Key == key; });
        if (it == tools.end()) {
            EXPORT_DRILL_TOOL t;
            bool fromTable = false;
            // The first row whose rounded diameter matches lends the tool its whole record, with
            // text and machining settings. Rows that no hole uses are not added to the list.
            if (table) {
                for (int32_t i = 0; i < table->count && !fromTable; ++i) {
                    DRILL_TOOL_INFO row;
                    if (table->GetFromIndex(i, &row) && DrillKey(row.diameter) == key) {
                        t.Info = row;
                        fromTable = true;
                    }
                }
            }
            if (!fromTable) {
                // Without a matching row the tool takes the diameter of the hole met first, which
                // is the last in the list. Other holes with the same key are then drawn to that
                // value.
                t.Info.diameter = h.Diameter;
                std::snprintf(t.Info.text, sizeof t.Info.text, "drill d=%.3f", h.Diameter);
            }
            // A provisional number, equal to the tool's index before sorting. The holes carry it
            // until the renumbering below. First keeps the same index to settle ties.
            t.Info.number = static_cast<int32_t>(tools.size());
            t.Key = key;
            t.First = static_cast<int32_t>(tools.size());
            tools.push_back(t);
            // push_back may move the elements, so the iterator is fetched anew before it is used.
            it = tools.end() - 1;
        }
        // A hole of 0.03149 matched to a row of 0.0315 becomes 0.0315 exactly.
        // DrillToGerberExportSingle depends on this, as it compares diameters without rounding.
        h.Diameter = it->Info.diameter;
        h.Tool = it->Info.number;
    }
    // Smallest cutter first, then smallest hole, then the order in which the tools were found.
    // Tools that share a router diameter end up side by side, which RouterProgram uses to keep one
    // pen across them.
    std::stable_sort(tools.begin(), tools.end(),
                     [](const EXPORT_DRILL_TOOL& a, const EXPORT_DRILL_TOOL& b) {
                         const double ma = MachiningDiameter(a.Info), mb = MachiningDiameter(b.Info);
                         if (ma != mb)
                             return ma < mb;
                         if (a.Info.diameter != b.Info.diameter)
                             return a.Info.diameter < b.Info.diameter;
                         return a.First < b.First;
                     });
    // Maps provisional numbers to final ones. If tool 0 is 0.040 and tool 1 is 0.020, sorting puts
    // tool 1 first: renumber[1] becomes 1, renumber[0] becomes 2, and a hole that carried 0 ends
    // with 2. The old number has to be read before it is overwritten.
    std::vector<int32_t> renumber(tools.size());
    for (size_t k = 0; k < tools.size(); ++k) {
        renumber[static_cast<size_t>(tools[k].Info.number)] = static_cast<int32_t>(k) + 1;
        tools[k].Info.number = static_cast<int32_t>(k) + 1;
    }
    for (DRILL_INFO& h : holes)
        if (h.Tool >= 0 && static_cast<size_t>(h.Tool) < renumber.size())
            h.Tool = renumber[static_cast<size_t>(h.Tool)];
    return tools;
}

namespace {

// The placements a desk file of a type and side takes, in table order, with
// the main view pushed into each.
template <class Visit>
void ForEachExportedLayer(int32_t type, int32_t side, bool allObjects, Visit visit) {
    // Bounded by the item count and by the array size, and empty entries are skipped, so the table
    // may have gaps.
    for (int32_t i = 0; i < cncObjs_Items && i < kMaxCNCObjs; ++i) {
        CNCObj* o = lpCNCObjs[i];
        if (!o || !o->Content)
            continue;
        CNCVector* layer = FirstLayer(o->Content);
        if (!layer)
            continue;
        // The view is pushed before the tests below, so placements that are then skipped as hidden
        // or of another type receive it too.
        o->SetDIS(&::DIS);
        if (!o->Visible && !allObjects)
            continue;
        // Type 7 is decided by IsStencil alone, whatever the object type. For all other types a
        // stencil is turned away, so no placement lands in both kinds of file.
        if (type == 7) {
            if (!o->IsStencil())
                continue;
        } else {
            if (o->IsStencil())
                continue;
            // A type 2 file also takes objects of types 6 and 8. Any other type takes only its
            // own.
            const int32_t t = o->ObjectType;
            if (!(t == type || (type == 2 && (t == 6 || t == 8))))
                continue;
        }
        if (o->Layer != side)
            continue;
        visit(*o, *layer);
    }
}

// Takes a layer's body into the file's; false when nothing was written. A
// layer that does not fit the format fails the file.
bool TakeBody(const GerberLayerWriter& w, int32_t n, const char* path, std::string& body,
              int32_t& count, bool& failed) {
    // The flag is only ever set here, so one layer that does not fit spoils the file even when
    // later layers succeed. SaveDeskFile then refuses to write it.
    if (w.GES.Failed) {
        failed = true;
        ErrorPrintf("GerberExport: %s: the layer %s does not fit the file format\n",
                    path ? path : "", w.L.FileName);
    }
    if (n == 0 || w.GES.Text.empty())
        return false;
    body += w.GES.Text;
    count += n;
    return true;
}

bool SaveDeskFile(const char* path, const std::string& header, const std::string& body,
                  const GerberApertureTable& table, int32_t count, bool failed, int32_t slot,
                  GERBER_EXPORT_FILES_STRUCT* files) {
    if (failed || !path)
        return false;
    const bool ok = FrameAndSave(path, header, body, table, count);
    // The slot indexes FileNames, so a value outside 0 to 15 records nothing, though the file
    // itself is still written. The record is made only after a successful write.
    if (ok && files && slot >= 0 && slot <= 15) {
        std::snprintf(files->FileNames[slot], sizeof files->FileNames[slot], "%s", path);
        ++files->FilesWritten;
    }
    return ok;
}

} // namespace

bool GerberExportSingle_SurfaceTrans(const char* path, int32_t type, int32_t side,
                                     const char* comment, uint32_t flags, int32_t slot,
                                     GERBER_EXPORT_FILES_STRUCT* files, bool allObjects) {
    std::string header;
    GerberComment(header, comment);
    GerberParameters(header, false);
    GerberApertureTable table;
    std::string body;
    int32_t count = 0;
    bool failed = false;
    // Pass by pass, so that every board's outer copper comes before any
    // board's holes, and those before the islands in them: no clear area
    // erases another board's copper written after it.
    for (int32_t pass = 0;; ++pass) {
        // Counts what this pass wrote across all placements. A placement that has run out of
        // levels adds nothing, while others may still go deeper.
        int32_t wrote = 0;
        ForEachExportedLayer(type, side, allObjects, [&](CNCObj& o, CNCVector& layer) {
            GerberLayerWriter w(layer);
            // One table serves all layers, so equal apertures can share a D-code and a D-code
            // cannot mean two things within the file.
            w.GES.Table = &table;
            int32_t n = 0;
            const bool copper = o.ObjectType == 2;
            // Only type 2 layers with polygons are written level by level. Everything else is
            // written whole in pass 0 and skipped afterwards, otherwise it would be repeated in
            // each pass.
            if (copper && !layer.PolyVectorInfo.Polygons.empty())
                n = w.GerberExport_SurfaceTrans_Optimized(flags, pass);
            else if (pass == 0)
                n = w.GerberExport(&table, flags);
            if (TakeBody(w, n, path, body, count, failed)) {
                wrote += n;
                // Raised once for each pass in which a visible placement wrote something, so the
                // number tells whether there was any, not how many placements there were.
                if (o.Visible && files && slot >= 0 && slot <= 15)
                    ++files->Contributors[slot];
            }
        });
        // The only way out of the loop: the first pass in which no layer wrote anything. It relies
        // on the optimized writer giving nothing once its levels are used up.
        if (wrote == 0)
            break;
    }
    return SaveDeskFile(path, header, body, table, count, failed, slot, files);
}

bool GerberExportSingle(const char* path, int32_t type, int32_t side, const char* comment,
                        uint32_t flags, int32_t slot, GERBER_EXPORT_FILES_STRUCT* files,
                        bool allObjects) {
    // The surface variant takes the same arguments and does the whole job, header and saving
    // included.
    if (SurfaceTransActive())
        return GerberExportSingle_SurfaceTrans(path, type, side, comment, flags, slot, files,
                                               allObjects);
    std::string header;
    GerberComment(header, comment);
    GerberParameters(header, false);
    GerberApertureTable table;
    std::string body;
    int32_t count = 0;
    bool failed = false;
    ForEachExportedLayer(type, side, allObjects, [&](CNCObj& o, CNCVector& layer) {
        // A new writer for each placement, with the shared table. TakeBody has to stay first in
        // the condition below: it appends the body, which hidden placements need as well, while
        // the tests after it only concern the counting.
        GerberLayerWriter w(layer);
        // What the user sees in a file: the re-import hides files that only
        // hidden placements went into.
        if (TakeBody(w, w.GerberExport(&table, flags), path, body, count, failed) && o.Visible &&
            files && slot >= 0 && slot <= 15)
            ++files->Contributors[slot];
    });
    return SaveDeskFile(path, header, body, table, count, failed, slot, files);
}

// Writes the holes once more as a Gerber image beside the drill file, with the ending replaced by
// .GM9. Tools and holes must both come from one BuildDrillToolList call.
bool DrillToGerberExportSingle(const char* path, const std::vector<EXPORT_DRILL_TOOL>& tools,
                               const std::vector<DRILL_INFO>& holes, const char* comment) {
    if (!path || holes.empty() || tools.empty())
        return false;
    char file[1024];
    // Eight bytes of the buffer are held back so that the new ending fits after a path that fills
    // the rest.
    std::snprintf(file, sizeof file - 8, "%s", path);
    ReplaceFileNameExt(file, ".GM9");
    std::string h;
    GerberComment(h, comment);
    for (const char* line :
         {"%FSLAX25Y25*%", "%MOIN*%", "%IPPOS*%", "G70*", "G75*", "G90*", "G01*"})
        Append(h, "%s", line);
    const double scale = std::max(GerberExport_ScaleX, GerberExport_ScaleY);
    // D-codes for apertures start at 10 in this format, so the tool at index 0 becomes D10. The
    // selection in the loop below repeats the same sum, and the two must stay in step.
    for (size_t k = 0; k < tools.size(); ++k)
        Append(h, "%%ADD%02iC,%.5f*%%", static_cast<int>(k) + 10, tools[k].Info.diameter * scale);
    Append(h, "%%LPD*%%");
    int32_t written = 0;
    for (size_t k = 0; k < tools.size(); ++k) {
        Append(h, "G54D%i*", static_cast<int>(k) + 10);
        for (const DRILL_INFO& d : holes) {
            // An exact comparison works because BuildDrillToolList copied the tool's diameter into
            // each of its holes.
            if (d.Diameter != tools[k].Info.diameter)
                continue;
            int64_t sx = 0, sy = 0, ex = 0, ey = 0;
            // All four values are converted for round holes too, so an end point out of range
            // fails the file even where it is not drawn. Nothing has been saved at that point.
            bool ok = GerberOutputCoordinate(d.StartX, GerberExport_OriginX, GerberExport_ScaleX, sx) &&
                      GerberOutputCoordinate(d.StartY, GerberExport_OriginY, GerberExport_ScaleY, sy) &&
                      GerberOutputCoordinate(d.EndX, GerberExport_OriginX, GerberExport_ScaleX, ex) &&
                      GerberOutputCoordinate(d.EndY, GerberExport_OriginY, GerberExport_ScaleY, ey);
            if (!ok) {
                ErrorPrintf("GerberExport: %s: a hole does not fit the file format\n", file);
                return false;
            }
            // A slot is a move with the light off and a draw to its end: the round aperture leaves
            // the rounded ends. A round hole is a flash followed by a draw of no length on the
            // same spot.
            if (d.Slot) {
                Append(h, "X%iY%iD02*", static_cast<int>(sx), static_cast<int>(sy));
                Append(h, "X%iY%iD01*", static_cast<int>(ex), static_cast<int>(ey));
            } else {
                Append(h, "X%iY%iD03*", static_cast<int>(sx), static_cast<int>(sy));
                Append(h, "X%iY%iD01*", static_cast<int>(sx), static_cast<int>(sy));
            }
            ++written;
        }
    }
    Append(h, "M02*");
    return written > 0 && WriteText(file, h);
}

} // namespace meridal

namespace {

// What became of the router program of the routed tools.
enum class RouterResult { NotWritten, ReadmeWritten, ReadmeFailed };

// Writes an HPGL program for the routed tools and a text file listing its pens. The coordinates
// are used as they come, so the caller must have applied origin and scale already.
RouterResult RouterProgram(const char* drillPath,
                           const std::vector<meridal::EXPORT_DRILL_TOOL>& tools,
                           const std::vector<DRILL_INFO>& holes) {
    // HPGL units per inch, with 1016 used when the setting is not positive.
    const double U = HPGL_units > 0 ? HPGL_units : 1016;
    char name[261] = {};
    GetFileNameOnly(drillPath, name, sizeof name);
    std::string readme, plt;
    const char* slash = std::strrchr(drillPath, '/');
    const std::string fileOnly = slash ? slash + 1 : drillPath;
    Append(readme, "Tools used in \"%s\" HPGL program", fileOnly.c_str());
    Append(readme, "%s", "");
    Append(plt, "IN;");
    Append(plt, "WU0;");
    // True while a PU still has to be written before the next move. It starts true, is set again
    // after a round hole, whose arc leaves the pen down, and is cleared after a slot, which lifts
    // the pen itself.
    bool penUp = true;
    int32_t pen = 0, counted = 0;
    const DRILL_TOOL_INFO* current = nullptr;
    // Tested before the casts to int, because converting a double outside the range of int is
    // undefined.
    auto fits = [](double v) { return v >= INT32_MIN && v <= INT32_MAX; };
    for (const meridal::EXPORT_DRILL_TOOL& t : tools) {
        if (ToolType(t.Info) != kToolTypeRouter)
            continue;
        // A new pen whenever the router itself changes.
        const bool newPen = !current ||
                            MachiningDiameter(t.Info) != MachiningDiameter(*current) ||
                            t.Info.tool.Operation != current->tool.Operation;
        // Tools that differ only in hole diameter share a pen and a line in the readme. The
        // pointer aims into the tools vector, which does not change during the loop.
        if (newPen) {
            ++pen;
            current = &t.Info;
            const double md = MachiningDiameter(t.Info);
            Append(readme, "T%02i Diameter:%.5f\"/%.4fmm ( %s )", pen, md, md * 25.4, t.Info.text);
        }
        bool penSelected = !newPen;
        const double D = MachiningDiameter(t.Info);
        for (const DRILL_INFO& h : holes) {
            if (!SameDiameter(h.Diameter, t.Info.diameter))
                continue;
            // The pen is selected at its first hole and not when the tool begins, so a pen with
            // nothing to cut never appears in the program.
            if (!penSelected) {
                Append(plt, "PW%i,%.5f;", pen, D * 25.4 * 1000000);
                Append(plt, "SP%i;", pen);
                penSelected = true;
            }
            const double sx = std::floor(h.StartX * U + 0.5), sy = std::floor(h.StartY * U + 0.5);
            if (!fits(sx) || !fits(sy))
                return RouterResult::NotWritten;
            if (!h.Slot) {
                // The path of the cutter's centre lies half the difference inside the wall: a
                // 0.250 hole with a 0.125 router gives 0.0625 inch, at 1016 units 63.5 + 0.5,
                // floored to 64. A router as wide as the hole or wider gives radius 0.
                const double r = std::floor(std::max(0.0, (h.Diameter - D) / 2) * U + 0.5);
                const int X = static_cast<int>(sx), Y = static_cast<int>(sy), R = static_cast<int>(r);
                // CI draws about the current position, so the pen goes to the centre. The other
                // form starts on the circle at X - R and runs a full arc about the centre, for
                // which the pen has to be lowered first.
                if (fUseCI) {
                    Append(plt, "PU;");
                    Append(plt, "PA%i,%i;", X, Y);
                    if (fHPGL_Angle_Step)
                        Append(plt, "CI%i,%.6f;", R, HPGL_Angle_Step);
                    else
                        Append(plt, "CI%i;", R);
                } else {
                    if (penUp)
                        Append(plt, "PU;");
                    Append(plt, "PA%i,%i;", X - R, Y);
                    Append(plt, "PD;");
                    if (fHPGL_Angle_Step)
                        Append(plt, "AA%i,%i,%.4f,%.4f;", X, Y, 360.0, HPGL_Angle_Step);
                    else
                        Append(plt, "AA%i,%i,%.4f;", X, Y, 360.0);
                }
                penUp = true;
                ++counted;
                continue;
            }
            // Half of what the slot is wider than the router, which is how far the cutter's centre
            // runs from the slot's centre line.
            const double w = (h.Diameter - D) / 2;
            auto P = [&](double x, double y) {
                Append(plt, "PA%i,%i;", static_cast<int>(std::floor(x * U + 0.5)),
                       static_cast<int>(std::floor(y * U + 0.5)));
            };
            if (penUp)
                Append(plt, "PU;");
            if (w <= 0) {
                // A slot as wide as the router is one cut along its centre line.
                P(h.StartX, h.StartY);
                Append(plt, "PD;");
                P(h.EndX, h.EndY);
                Append(plt, "PU;");
            } else {
                // Traces the slot as a closed loop. From (0,0) to (1,0) the angle is pi and the
                // offset (0,-w): along y = -w to the end, a half turn counterclockwise about
                // (1,0), back along y = w, and a half turn about (0,0) to the start. The sign of
                // the offset and the positive 180 degrees belong together: with one flipped, the
                // arcs would bulge inwards. A slot without length closes as a circle.
                const double th = std::atan2(h.StartY - h.EndY, h.StartX - h.EndX);
                const double nx = -std::sin(th) * w, ny = std::cos(th) * w;
                P(h.StartX + nx, h.StartY + ny);
                Append(plt, "PD;");
                P(h.EndX + nx, h.EndY + ny);
                Append(plt, "AA%i,%i,%.6f;", static_cast<int>(std::floor(h.EndX * U + 0.5)),
                       static_cast<int>(std::floor(h.EndY * U + 0.5)), 180.0);
                P(h.StartX - nx, h.StartY - ny);
                Append(plt, "AA%i,%i,%.6f;", static_cast<int>(std::floor(h.StartX * U + 0.5)),
                       static_cast<int>(std::floor(h.StartY * U + 0.5)), 180.0);
                Append(plt, "PU;");
            }
            // Narrow slots are routed as well, so they count.
            ++counted;
            penUp = false;
        }
    }
    if (penUp)
        Append(plt, "PU;");
    Append(plt, "PA%i,%i;", 0, 0);
    Append(plt, "SP;");
    // Nothing has touched the disk up to here, so a set without routed holes leaves no files
    // behind.
    if (counted == 0)
        return RouterResult::NotWritten;
    // Only a dot after the last slash is an ending: "out.d/board" keeps its folder name,
    // "out/board.DRL" loses ".DRL".
    std::string base = drillPath;
    const size_t dot = base.find_last_of('.');
    const size_t sep = base.find_last_of('/');
    if (dot != std::string::npos && (sep == std::string::npos || dot > sep))
        base.resize(dot);
    const std::string pltPath = base + " (Router Drills).PLT";
    const std::string txtPath = base + " (Router Drills).TXT";
    // The program is written first and decides the outcome: without it the readme is not attempted
    // and the result is NotWritten, which leaves the caller's own result standing.
    if (!WriteText(pltPath.c_str(), plt))
        return RouterResult::NotWritten;
    return WriteText(txtPath.c_str(), readme) ? RouterResult::ReadmeWritten
                                              : RouterResult::ReadmeFailed;
}

// The Excellon text of holes in a format; false when nothing was written.
bool WriteExcellon(const char* path, const char* comment, const meridal::EXCELLON_FORMAT& f,
                   const std::vector<meridal::EXPORT_DRILL_TOOL>& tools,
                   const std::vector<DRILL_INFO>& holes, bool skipRouters, bool originScale,
                   bool unitLine, bool& routed) {
    std::string h;
    DrillComment(h, comment, f.Comment);
    h += "M48\r\n";
    // M71 declares metric and M72 inches. It has to agree with the tool diameters below and with
    // the format's factor, which all follow from the same entry.
    h += f.Metric ? "M71\r\n" : "M72\r\n";
    if (unitLine)
        Append(h, "%s", f.Units);
    // The header lists every tool, including routers that are skipped below, so numbers in this
    // file match those in the tool list.
    for (const meridal::EXPORT_DRILL_TOOL& t : tools)
        Append(h, "T%02iC%.5f", t.Info.number, f.Metric ? t.Info.diameter * 25.4 : t.Info.diameter);
    h += "%\r\n";
    int32_t written = 0;
    routed = false;
    for (const meridal::EXPORT_DRILL_TOOL& t : tools) {
        // The skipped tool is reported through routed, which tells ExportDrillHoles to write the
        // router program for its holes.
        if (skipRouters && ToolType(t.Info) == kToolTypeRouter) {
            routed = true;
            continue;
        }
        bool first = true;
        for (const DRILL_INFO& d : holes) {
            if (!SameDiameter(d.Diameter, t.Info.diameter))
                continue;
            // The tool is selected just before its first hole, so a tool without holes has no
            // selection in the body.
            if (first) {
                Append(h, "T%02i", t.Info.number);
                first = false;
            }
            double in[4] = {d.StartX, d.StartY, d.EndX, d.EndY};
            // Applied here to the copied coordinates and not to the holes, which the caller goes
            // on using unscaled. Diameters are left unscaled, both here and in the tool list.
            if (originScale) {
                in[0] = (in[0] - GerberExport_OriginX) * GerberExport_ScaleX;
                in[2] = (in[2] - GerberExport_OriginX) * GerberExport_ScaleX;
                in[1] = (in[1] - GerberExport_OriginY) * GerberExport_ScaleY;
                in[3] = (in[3] - GerberExport_OriginY) * GerberExport_ScaleY;
            }
            double c[4];
            for (int k = 0; k < 4; ++k)
                if (!DrillCoordinate(f, in[k], c[k])) {
                    ErrorPrintf("GerberExport: %s: a hole does not fit the file format\n", path);
                    return false;
                }
            HoleLine(h, f, c, d.Slot != 0);
            ++written;
        }
    }
    h += "M30\r\n";
    // When every hole belongs to a skipped router, nothing was written and the result is false.
    // The caller then goes by the router program instead.
    return written > 0 && WriteText(path, h);
}

} // namespace

bool meridal::GerberExport_Drill(const char* path, int32_t side, const char* comment,
                                 uint32_t flags, int32_t slot, GERBER_EXPORT_FILES_STRUCT* files) {
    if (!path)
        return false;
    Tarray mixed(sizeof(DRILL_INFO), 1, 1000);
    // Only visible placements give holes, unlike the layer files of GerbersExport, which take
    // hidden ones as well.
    for (int32_t i = 0; i < cncObjs_Items && i < kMaxCNCObjs; ++i) {
        CNCObj* o = lpCNCObjs[i];
        if (!o || !o->Visible || o->Layer != side || !o->Content)
            continue;
        CNCVector* layer = FirstLayer(o->Content);
        // Countersinks (the extra drill files of a drawing import) are cut
        // with their own tools: their holes are no holes of the drill file.
        if (!layer || !layer->Drill || layer->Drill->Countersink)
            continue;
        o->SetDIS(&::DIS);
        // Adds this layer's holes to the common list, so several drill layers on one side end up
        // in a single file with one tool numbering. The view was pushed just before.
        layer->MixDrillData(side == 1, &mixed, true);
    }
    std::vector<DRILL_INFO> holes;
    for (int32_t i = 0; i < mixed.count; ++i) {
        DRILL_INFO h;
        if (mixed.GetFromIndex(i, &h))
            holes.push_back(h);
    }
    const bool ok = ExportDrillHoles(path, comment, flags, holes, ArrayDrillToolTable);
    if (ok && files && slot >= 0 && slot <= 15) {
        std::snprintf(files->FileNames[slot], sizeof files->FileNames[slot], "%s", path);
        ++files->FilesWritten;
    }
    return ok;
}

// The holes are taken by value, because BuildDrillToolList rewrites their diameters and tool
// numbers and the caller's list must not change.
bool meridal::ExportDrillHoles(const char* path, const char* comment, uint32_t flags,
                               std::vector<DRILL_INFO> holes, Tarray* toolTable) {
    if (!path || holes.empty())
        return false;
    const std::vector<EXPORT_DRILL_TOOL> tools = BuildDrillToolList(holes, toolTable);
    // The Gerber picture of the holes is an extra: whether it could be written does not affect the
    // result.
    DrillToGerberExportSingle(path, tools, holes, comment);
    bool routed = false;
    // In surface mode routers are not skipped. Their holes stay in the drill file, routed stays
    // false and no router program is made.
    const bool surface = SurfaceTransActive();
    bool ok = WriteExcellon(path, comment, ExcellonFormat(flags), tools, holes, !surface, true,
                            true, routed);
    if (routed) {
        // WriteExcellon applies origin and scale by itself and RouterProgram does not, so the
        // latter gets a converted copy. Passing the same list to both would leave one of them
        // wrong.
        std::vector<DRILL_INFO> scaled = holes;
        for (DRILL_INFO& h : scaled) {
            h.StartX = (h.StartX - GerberExport_OriginX) * GerberExport_ScaleX;
            h.EndX = (h.EndX - GerberExport_OriginX) * GerberExport_ScaleX;
            h.StartY = (h.StartY - GerberExport_OriginY) * GerberExport_ScaleY;
            h.EndY = (h.EndY - GerberExport_OriginY) * GerberExport_ScaleY;
        }
        // Once the router program is written, its readme's write is the
        // result: a set without the tool list the program needs has failed.
        const RouterResult router = RouterProgram(path, tools, scaled);
        // A written program replaces the drill result, which is false when all tools are routers.
        // If no program was written, the drill result stands.
        if (router != RouterResult::NotWritten)
            ok = router == RouterResult::ReadmeWritten;
    }
    return ok;
}

// Writes the whole set of files for a project into one folder under one name. A row whose file has
// no content writes nothing, so a two-layer board simply lacks the other files.
bool meridal::GerbersExport(const char* folder, const char* name, uint32_t flags,
                            GERBER_EXPORT_FILES_STRUCT* files) {
    struct Row {
        const char* ending;
        bool drill;
        int32_t type, side;
        const char* comment;
        int32_t slot;
    };
    // The slots are fixed positions in the caller's record and do not follow the order of the
    // rows. Each is used once, and SaveDeskFile and GerberExport_Drill index FileNames by them.
    static const Row rows[] = {
        {"GTL", false, 2, 0, "Top Layer", 0},        {"GTP", false, 7, 0, "Top Paste", 2},
        {"DRL", true, 0, 0, "Drill Top", 4},         {"DRLB", true, 0, 1, "Drill Bottom", 5},
        {"GBL", false, 2, 1, "Bottom Layer", 1},     {"GBP", false, 7, 1, "Bottom Paste", 3},
        {"GM1", false, 5, 1, "Mechanical Bottom", 7}, {"GM2", false, 5, 0, "Mechanical Top", 6},
        {"GTO", false, 14, 0, "Silk Top", 8},        {"GBO", false, 15, 1, "Silk Bottom", 9},
        {"GTS", false, 16, 0, "Mask Top", 10},       {"GBS", false, 17, 1, "Mask Bottom", 11},
        {"INFO1", false, 10, 0, "Top Info", 12},     {"INFO2", false, 11, 1, "Bottom Info", 13},
        {"INFO3", false, 12, 0, "Top Info 2", 14},   {"INFO4", false, 13, 1, "Bottom Info 2", 15},
    };
    bool any = false;
    for (const Row& r : rows) {
        const std::string path = ExportFileName(folder, name, r.ending);
        const bool ok = r.drill ? GerberExport_Drill(path.c_str(), r.side, r.comment, flags, r.slot,
                                                     files)
                                : GerberExportSingle(path.c_str(), r.type, r.side, r.comment,
                                                     flags, r.slot, files, true);
        // The file is written before this line, so an earlier success cannot short-circuit a later
        // export. One written file is enough for the set to succeed.
        any = any || ok;
    }
    return any;
}

bool FormCNC_GerbersExport(const char* folder, const char* name, uint32_t flags) {
    return meridal::GerbersExport(folder, name, flags, nullptr);
}

// Writes the edited holes of one layer to a private file and then makes the layer point to it. The
// layer's fields change only after the file is complete, so a failure leaves them as they were.
bool meridal::GerberExport_Drill_CNCObj(CNCObj* obj, const char* comment) {
    if (!obj || !obj->Content)
        return false;
    CNCVector* layer = FirstLayer(obj->Content);
    TDrill* drill = layer ? layer->Drill : nullptr;
    // The file name is needed because the copy takes its own name and ending from it.
    if (!drill || !drill->Holes || !drill->Tools || !drill->FileName[0])
        return false;
    std::vector<DRILL_INFO> holes;
    for (int32_t i = 0; i < drill->Holes->count; ++i) {
        DRILL_INFO h;
        if (drill->Holes->GetFromIndex(i, &h))
            holes.push_back(h);
    }
    // A layer whose holes were all deleted still gets its copy, with no tool
    // and no hole: left naming its old file, a saved project would read
    // every deleted hole back.
    // The layer's own tool records keep the user's machining settings.
    std::vector<EXPORT_DRILL_TOOL> tools = BuildDrillToolList(holes, drill->Tools);
    std::string t;
    if (comment)
        Append(t, "; %s '%s'", ExportProgramText().c_str(), comment);
    t += "M48\r\nM72\r\n";
    for (const EXPORT_DRILL_TOOL& tool : tools)
        Append(t, "T%02iC%.5f", tool.Info.number, tool.Info.diameter);
    t += "%\r\n";
    // The file keeps its own signs: the hole list holds Y negated and both
    // axes as mirrored on reading, and a project load reads the copy again
    // with this layer's mirror flags.
    const double sx = drill->MirrorX ? -1.0 : 1.0;
    // Y is stored negated unless it was mirrored: a file value of 1.5 is held as -1.5, and the
    // factor -1 restores 1.5. With MirrorY set the stored sign is already that of the file. X
    // works the other way round and is negated only when mirrored.
    const double sy = drill->MirrorY ? 1.0 : -1.0;
    for (EXPORT_DRILL_TOOL& tool : tools) {
        bool first = true;
        // Counted again from the holes actually written, since the record copied from the layer's
        // tools may still hold the count from before the edit.
        tool.Info.count = 0;
        for (const DRILL_INFO& d : holes) {
            // Holes are matched by number here. BuildDrillToolList has just given both sides their
            // final numbers, so rounding plays no part.
            if (d.Tool != tool.Info.number)
                continue;
            if (first)
                Append(t, "T%02i", tool.Info.number);
            first = false;
            if (d.Slot)
                Append(t, "X%.5fY%.5fG85X%.5fY%.5f", sx * d.StartX, sy * d.StartY, sx * d.EndX,
                       sy * d.EndY);
            else
                Append(t, "X%.5fY%.5f", sx * d.StartX, sy * d.StartY);
            ++tool.Info.count;
        }
    }
    t += "M30\r\n";
    // The layer usually names the user's own file: the edit goes to a copy
    // of our own, and the layer follows it.
    std::string copy;
    if (!WritePrivateDrillCopy(drill->FileName, t, copy)) {
        ErrorPrintf("GerberExport_Drill_CNCObj: the edited holes of '%s' could not be written\n",
                    drill->FileName);
        return false;
    }
    std::snprintf(drill->FileName, sizeof drill->FileName, "%s", copy.c_str());
    // The copy is absolute decimal inches; its tool numbers are the ones the
    // layer keeps, since a project load lets the stored tools win.
    drill->Inches = 1;
    drill->Absolute = 1;
    // The list can be emptied because tools holds copies of the records. Each goes back under its
    // number plus one as the key.
    drill->Tools->Clear();
    for (const EXPORT_DRILL_TOOL& tool : tools)
        drill->Tools->Insert(static_cast<uint64_t>(tool.Info.number) + 1, &tool.Info);
    // The holes return to their places with the new tool numbers and diameters. Without this they
    // would still carry the old numbers, which no longer match the refilled tool list.
    for (int32_t i = 0; i < drill->Holes->count && i < static_cast<int32_t>(holes.size()); ++i)
        drill->Holes->SetFromIndex(i, &holes[static_cast<size_t>(i)]);
    return true;
}

bool meridal::GerberExport_Drill_CNCObj_All(const char* comment) {
    // Placements that share a content write its file once. Countersink
    // layers are rewritten too: a project reads a layer's holes back from
    // its file, so an edit left out of it would be lost on the next load.
    std::set<const CNCObject*> done;
    bool any = false;
    for (int32_t i = 0; i < cncObjs_Items && i < kMaxCNCObjs; ++i) {
        CNCObj* o = lpCNCObjs[i];
        if (!o || !o->Visible || !o->Content)
            continue;
        CNCVector* layer = FirstLayer(o->Content);
        // The content is entered in the set by the test itself, and only when it has a drill
        // layer. A second placement of it is skipped even if the first attempt failed.
        if (!layer || !layer->Drill || !done.insert(o->Content).second)
            continue;
        if (GerberExport_Drill_CNCObj(o, comment))
            any = true;
    }
    // The layers now name other files and carry new tool numbers, so the project counts as
    // changed. One step covers all of them.
    if (any)
        ++ProjectChanged;
    return any;
}

bool meridal::GerberExportSingle(CNCVector& layer, const char* path, const char* comment,
                                 uint32_t flags) {
    GerberLayerWriter w(layer);
    w.GES.Flags = flags;
    w.GES.Local = true;
    GerberApertureTable table;
    // The body is written before the header is built, because only afterwards is it known whether
    // the writer inverted the image.
    const int32_t count = w.GerberExport(&table, flags);
    // A negative image keeps its polarity in the header unless its body was
    // written inverted already.
    std::string header;
    GerberComment(header, comment);
    GerberParameters(header, true, layer.ImagePositive != 0 || w.GES.Inverted);
    if (w.GES.Failed) {
        ErrorPrintf("GerberExportSingle: %s: the layer %s does not fit the file format\n",
                    path ? path : "", layer.FileName);
        return false;
    }
    // A count of zero hands over an empty body, which FrameAndSave turns down, so an empty layer
    // creates no file.
    return path && FrameAndSave(path, header, count != 0 ? w.GES.Text : std::string(), table,
                                count);
}

bool meridal::GerberExportMerged(const std::vector<CNCVector*>& layers, const char* path,
                                 const char* comment, uint32_t flags) {
    // A file has a single image polarity, so one positive layer makes the whole file positive, and
    // it is negative only when none is. A list without layers also gives false here, but then
    // nothing is written.
    bool positive = false;
    for (const CNCVector* layer : layers)
        if (layer && layer->ImagePositive != 0)
            positive = true;
    std::string header;
    GerberComment(header, comment);
    GerberParameters(header, true, positive);
    // Shared by all layers, while each has its own writer: D-codes stay unique across the joined
    // bodies.
    GerberApertureTable table;
    std::string body;
    int32_t count = 0;
    for (CNCVector* layer : layers) {
        if (!layer)
            continue;
        // Each layer starts from a fresh writer state: its first polarity,
        // aperture and position are written out, whatever the layer before
        // ended with.
        GerberLayerWriter w(*layer);
        w.GES.Flags = flags;
        w.GES.Local = true;
        const int32_t n = w.GerberExport(&table, flags);
        // One layer that does not fit ends the export before anything is saved, so no file with a
        // layer left out is made.
        if (w.GES.Failed) {
            ErrorPrintf("GerberExportMerged: %s: the layer %s does not fit the file format\n",
                        path ? path : "", layer->FileName);
            return false;
        }
        if (n != 0) {
            body += w.GES.Text;
            count += n;
        }
    }
    return path && FrameAndSave(path, header, body, table, count);
}

bool meridal::GerberExportSingleDrill(CNCVector& layer, const char* path, const char* comment,
                                      uint32_t flags) {
    TDrill* drill = layer.Drill;
    if (!path || !drill || !drill->Holes)
        return false;
    std::vector<DRILL_INFO> holes;
    for (int32_t i = 0; i < drill->Holes->count; ++i) {
        DRILL_INFO h;
        if (drill->Holes->GetFromIndex(i, &h))
            holes.push_back(h);
    }
    // The file's own signs: flags 0 restore Y, bit 0 negates X, bit 1 keeps
    // the stored (negated) Y.
    for (DRILL_INFO& h : holes) {
        // The list holds Y negated, so a stored Y of -1.5 is written as 1.5 with flags 0 and as
        // -1.5 with bit 1 set. Only this copy of the holes is changed.
        if (flags & 1) {
            h.StartX = -h.StartX;
            h.EndX = -h.EndX;
        }
        if (!(flags & 2)) {
            h.StartY = -h.StartY;
            h.EndY = -h.EndY;
        }
    }
    // Without a table each tool is made from its diameter alone, so machining settings of the
    // layer do not enter the file.
    const std::vector<meridal::EXPORT_DRILL_TOOL> tools = meridal::BuildDrillToolList(holes, nullptr);
    static const meridal::EXCELLON_FORMAT single = {0, "; INCH 2.5 LZ ABS ", "INCH", 0, 0, false};
    bool routed = false;
    // Routers are not skipped, the coordinates are written without origin and scale, and the unit
    // line after M72 is left out.
    return WriteExcellon(path, comment, single, tools, holes, false, false, false, routed);
}

// HPGL plot files of G-code programs: the program is interpreted into
// canonical records, whose rapid moves, feeds, arcs and tool selections
// become pen moves, circles, arcs and pens; a readme lists the tools.
#include "output/HpglExport.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "foundation/DebugLog.h"
#include "foundation/Files.h"
#include "foundation/Tarray.h"
#include "foundation/TextFields.h"
#include "gcodegen/ProgramFiles.h"
#include "interpreter/CanonRecords.h"
#include "interpreter/GCodeProgram.h"
#include "output/ExportSettings.h"
#include "output/GerberFiles.h"
#include "output/GerberWriter.h"
#include "output/OutputSettings.h"
#include "tooltables/ToolDepth.h"

using gerber_writer::Append;

namespace {

// Builds output file names, ties interpreted records back to their source lines, and turns a
// program into HPGL text. HPGL_Export interprets the whole text first, then walks the records in
// order, tracking the pen state and the last plotter position so that repeated pen commands and
// moves to the same point are mostly left out. Tool selections look up their source line for the
// diameter and depth comment, which feeds the readme. Both texts grow in memory and are saved only
// after the walk, so a coordinate out of range leaves no partial plot. InstallHpglOutput makes
// these functions reachable through the output hooks.
std::string Filtered(const char* text, size_t size) {
    std::string s(text, strnlen(text, size));
    FilterFileName(s.data());
    return s;
}

// Folder "/" [name " "] N suffix, with the names filtered to one component.
std::string OutputFile(const char* n, const char* suffix) {
    // The folder is used as it stands; only the two name parts are filtered. Folder "out", output
    // name "board" and n "top" give "out/board top.PLT", or "out/top.PLT" without an output name.
    const std::string folder(szLiteOutputPath, strnlen(szLiteOutputPath, sizeof szLiteOutputPath));
    const std::string name = Filtered(szLiteOutputName, sizeof szLiteOutputName);
    const std::string title = Filtered(n, 4096);
    return folder + "/" + (name.empty() ? title : name + " " + title) + suffix;
}

// CR, LF and CR LF each end one line, and empty lines are kept, because GetGCodeLine uses the
// position in this list as the line number. "A", CR LF, LF, "B" gives "A", "" and "B".
std::vector<std::string> SplitLines(const char* text) {
    std::vector<std::string> lines;
    std::string cur;
    for (const char* p = text; *p; ++p) {
        if (*p == '\r' || *p == '\n') {
            lines.push_back(cur);
            cur.clear();
            if (*p == '\r' && p[1] == '\n')
                ++p;
        } else {
            cur += *p;
        }
    }
    if (!cur.empty())
        lines.push_back(cur);
    return lines;
}

} // namespace

bool GetGCodeLine(int32_t k, const TGCode* program, const std::vector<std::string>& lines,
                  int32_t& cursor, char* buffer, int32_t size) {
    if (!program || !program->LineIndex || !buffer || size <= 0)
        return false;
    buffer[0] = 0;
    // The search only goes forward, so callers must ask for records in rising order. On failure
    // the cursor stays where it was.
    for (int32_t i = std::max(cursor, 0); i < program->LineIndex->count; ++i) {
        meridal::GCodeLineEntry e{};
        if (!program->LineIndex->GetFromIndex(i, &e))
            return false;
        // The range is half open: an entry with first 4 and after 6 covers records 4 and 5.
        if (e.first <= k && k < e.after) {
            if (e.line < 0 || static_cast<size_t>(e.line) >= lines.size())
                return false;
            std::snprintf(buffer, static_cast<size_t>(size), "%s", lines[static_cast<size_t>(e.line)].c_str());
            // Stays on the matching entry instead of the next one, since a later record may come
            // from the same line.
            cursor = i;
            return true;
        }
    }
    return false;
}

bool Get_HPGL_Export_DrillName(char* buffer, int32_t size, const char* name) {
    if (!buffer || size <= 0)
        return false;
    buffer[0] = 0;
    if (!szLiteOutputPath[0] || !name)
        return false;
    std::snprintf(buffer, static_cast<size_t>(size), "%s", OutputFile(name, ".NCD").c_str());
    return true;
}

bool HPGL_Export(const char* text, const char* name) {
    if (!szLiteOutputPath[0] || !name)
        return false;
    const std::string plotPath = OutputFile(name, ".PLT");
    const std::string readmePath = OutputFile(name, " - Readme.TXT");
    // Old files go before the text is checked, so an empty program or a failed export leaves no
    // outdated plot behind.
    for (const std::string& p : {plotPath, readmePath})
        if (IsFileNameExist(p.c_str()))
            __DeleteFile(p.c_str());
    if (!text || !*text)
        return false;
    const std::vector<std::string> lines = SplitLines(text);
    std::string readme, plot;
    const std::string plotName = plotPath.substr(plotPath.find_last_of('/') + 1).substr(0, 199);
    Append(readme, "Tools used in \"%s\" HPGL program", plotName.c_str());
    Append(readme, "%s", "");
    Append(plot, "IN;");
    auto program = std::make_unique<TGCode>("");
    program->Process(text);
    // Plotter units per inch. The fallback of 1016 is 40 units per millimetre, the usual HPGL step
    // of 0.025 mm.
    const double U = HPGL_units > 0 ? HPGL_units : 1016;
    enum { kPenUnset, kPenUp, kPenDown } pen = kPenUnset;
    // A start position far from ordinary moves, so that the first move is written even when it
    // goes to 0,0.
    int64_t lastX = -999999999, lastY = -999999999;
    int32_t cursor = 0;
    bool failed = false;
    auto units = [&](double v) {
        // Rounds to the nearest unit: at 1016 per inch, 0.1 gives 101.6 and so 102.
        const double u = std::floor(v * U + 0.5);
        // Written as a negated range test so that NaN fails too. The 0 returned then is never
        // saved, because the walk stops after this record and the export answers false.
        if (!(u >= INT32_MIN && u <= INT32_MAX)) {
            failed = true;
            return int64_t(0);
        }
        return static_cast<int64_t>(u);
    };
    auto pa = [&](int64_t x, int64_t y) {
        Append(plot, "PA%i,%i;", static_cast<int>(x), static_cast<int>(y));
        lastX = x;
        lastY = y;
    };
    const Tarray* records = program->Records;
    const int32_t n = records ? records->count : 0;
    // k must count every record, also those that draw nothing, because GetGCodeLine matches it
    // against the record ranges of the source lines.
    for (int32_t k = 0; k < n && !failed; ++k) {
        CMD_MERID_PARAMS_STRUCT r{};
        if (!records->GetFromIndex(k, &r))
            break;
        switch (r.code) {
        case meridal::kCodeStraightTraverse: {
            const int64_t x = units(r.value[0]), y = units(r.value[1]);
            if (pen == kPenDown)
                Append(plot, "PU;");
            if (x != lastX || y != lastY)
                pa(x, y);
            pen = kPenUp;
            break;
        }
        case meridal::kCodeStraightFeed:
        case meridal::kCodeArcFeedLine: {
            // An arc feed line holds its end point in values 2 and 3, like the arc below; a
            // straight feed holds it in 0 and 1.
            const int at = r.code == meridal::kCodeStraightFeed ? 0 : 2;
            const int64_t x = units(r.value[at]), y = units(r.value[at + 1]);
            // The pen goes down even when the point does not change, so a feed without XY movement
            // still marks a dot.
            if (pen != kPenDown)
                Append(plot, "PD;");
            if (x != lastX || y != lastY)
                pa(x, y);
            pen = kPenDown;
            break;
        }
        case meridal::kCodeArcFeed: {
            const int64_t sx = units(r.value[0]), sy = units(r.value[1]);
            const int64_t ex = units(r.value[2]), ey = units(r.value[3]);
            const int64_t mx = units(r.value[4]), my = units(r.value[5]);
            // The ends and the centre are rounded separately, so the two radii can differ
            // slightly; their mean is used.
            const double rs = std::hypot(double(sx - mx), double(sy - my));
            const double re = std::hypot(double(ex - mx), double(ey - my));
            const double rad = (rs + re) / 2;
            // Ends that meet only after rounding are a tiny arc, not a full circle: X 1.0000 and
            // 1.0001 both become 1016. Hence the exact values must agree as well.
            const bool sameUnits = sx == ex && sy == ey;
            const bool sameInches = r.value[0] == r.value[2] && r.value[1] == r.value[3];
            if (sameUnits && sameInches && rad >= 1) {
                // The plotter draws the circle about the centre and leaves the
                // pen up there: go back to the start, so the next feed puts
                // the pen down where the program continues.
                Append(plot, "PU;");
                pa(mx, my);
                const int ri = static_cast<int>(std::floor(rad + 0.5));
                if (fHPGL_Angle_Step)
                    Append(plot, "CI%i,%.6f;", ri, HPGL_Angle_Step);
                else
                    Append(plot, "CI%i;", ri);
                pa(sx, sy);
                pen = kPenUp;
                break;
            }
            if (rad < 1 || sameUnits) {
                pa(ex, ey);
                break;
            }
            const double d2 = double(sx - ex) * double(sx - ex) + double(sy - ey) * double(sy - ey);
            // Law of cosines on the chord. From 1000,0 to 0,1000 about 0,0 the squared chord is
            // 2000000 and the radius 1000, so q is 0 and the angle 90 degrees.
            const double q = 1 - d2 / (2 * rad * rad);
            double a = 0;
            if (q > 0.9999999999999)
                a = 0;
            else if (q < -0.999999999999)
                a = M_PI;
            else
                a = std::acos(q);
            const bool half = r.param != 0;
            if (pen != kPenDown)
                Append(plot, "PD;");
            pen = kPenDown;
            if (a == 0 && !half) {
                // A sweep too small to tell from none is a line, not a circle.
                pa(ex, ey);
                break;
            }
            // acos yields only the shorter way round, 0 to 180 degrees. A nonzero param picks the
            // longer one, so 90 becomes 270.
            double sweep = (half ? 2 * M_PI - a : a) * 180 / M_PI;
            // AA turns counterclockwise for a positive angle, so a direction below 1 becomes a
            // negative, clockwise sweep.
            if (r.direction < 1)
                sweep = -sweep;
            // AA names only the centre and the sweep; the radius follows from the current pen
            // position, which must therefore be the arc's start.
            if (fHPGL_Angle_Step)
                Append(plot, "AA%i,%i,%.4f,%.4f;", static_cast<int>(mx), static_cast<int>(my), sweep,
                       HPGL_Angle_Step);
            else
                Append(plot, "AA%i,%i,%.4f;", static_cast<int>(mx), static_cast<int>(my), sweep);
            // AA moves the pen without pa, so the end is recorded here for the next move's
            // comparison.
            lastX = ex;
            lastY = ey;
            break;
        }
        case meridal::kCodeSelectTool: {
            const int32_t t = r.param;
            char line[256] = {};
            if (GetGCodeLine(k, program.get(), lines, cursor, line, sizeof line)) {
                double d1 = 0, d2 = 0;
                const int32_t got = GetToolDepthFromCommentDC4080_mm(line, &d1, &d2, nullptr);
                // Both values must have been found. They are in thousandths of an inch, d1 the
                // depth and d2 the diameter: 31.5 is listed as 0.0315" and 0.8001 mm.
                if ((got & 3) == 3) {
                    Append(plot, "WU0;");
                    Append(plot, "PW%i,%.5f;", t + 1, d2 * 25.4 / 1000 * 1000000);
                    char comment[256] = {};
                    GetFromToString(line, "(", ")", comment, sizeof comment);
                    Append(readme, "T%02i Diameter:%.5f\"/%.4fmm Depth:%.5f\"/%.4fmm; ( %s )", t + 1,
                           d2 / 1000, d2 / 1000 * 25.4, d1 / 1000, d1 / 1000 * 25.4, comment);
                }
            }
            // The pen is selected even when the line has no usable comment; the tool index counts
            // from 0, pens from 1.
            Append(plot, "SP%i;", t + 1);
            break;
        }
        default:
            break;
        }
    }
    if (failed) {
        ErrorPrintf("HPGL_Export: %s: a coordinate does not fit the plotter's numbers\n",
                    plotPath.c_str());
        return false;
    }
    if (pen == kPenDown)
        Append(plot, "PU;");
    // Returns to the origin unless the pen is there already. A program without moves also gets
    // this line, as the start position is not 0,0.
    if (lastX != 0 || lastY != 0)
        Append(plot, "PA%i,%i;", 0, 0);
    Append(plot, "SP;");
    // The plot is saved first; if the readme then fails, the plot stays on disk although the
    // answer is false.
    if (!Save2File(plotPath.c_str(), plot.data(), static_cast<int32_t>(plot.size())))
        return false;
    return Save2File(readmePath.c_str(), readme.data(), static_cast<int32_t>(readme.size()));
}

void meridal::InstallHpglOutput() {
    HPGL_OUTPUT_HOOKS& h = HpglOutputHooks();
    h.exportProgram = [](const char* text, const char* name) { return HPGL_Export(text, name); };
    h.drillName = [](char* buffer, int32_t size, const char* name) {
        return Get_HPGL_Export_DrillName(buffer, size, name);
    };
    // HPGL_Drill_Format is read at each call, so a later change of the setting takes effect
    // without installing the hooks again.
    h.exportDrill = [](const char* path, int32_t side, const char* comment, int32_t slot) {
        return GerberExport_Drill(path, side, comment, static_cast<uint32_t>(HPGL_Drill_Format),
                                  slot, nullptr);
    };
}

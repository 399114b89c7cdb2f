/*
 * Turns rubout switches into a RUBOUT_SWITCHES record, carries that record into the program's
 * global settings and tool table, then makes the rubout areas and prints a line per tool. The
 * steps depend on each other: parsing fills the record, ApplyRuboutSwitches rebuilds the global
 * ArrayRuboutToolTable, RunRubout works on the objects already in lpCNCObjs, and PrintRuboutLines
 * reads the same table by index. Insulation tools sit at the front of that table, and
 * Last_Rubout_Insulation_Tool_Index marks where they end.
 */
#include "tools/probe/BoardRubout.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>

#include "foundation/Tarray.h"
#include "project/CNCObj.h"
#include "project/CNCObject.h"
#include "tools/probe/BoardInput.h"
#include "toolpaths/RuboutCommands.h"
#include "tooltables/JobSwitches.h"
#include "tooltables/RuboutToolTable.h"

namespace meridal::probe {

namespace {

bool ParseNumbers(const std::string& text, std::vector<double>& out) {
    out.clear();
    size_t at = 0;
    // The test is <= so that the empty piece after a trailing comma is still visited: for "1," at
    // becomes 2, equal to the size, and b == e refuses the text. Empty text fails the same way on
    // the first pass.
    while (at <= text.size()) {
        const size_t comma = std::min(text.find(',', at), text.size());
        double v = 0;
        const char* b = text.data() + at;
        const char* e = text.data() + comma;
        const auto r = std::from_chars(b, e, v);
        // from_chars has to use up the whole piece, so "0.5in" is refused; isfinite keeps out
        // "inf" and "nan", which from_chars accepts.
        if (b == e || r.ec != std::errc() || r.ptr != e || !std::isfinite(v))
            return false;
        out.push_back(v);
        at = comma + 1;
    }
    return !out.empty();
}

bool ParseRect(const std::string& text, RECT_DOUBLE& r) {
    std::vector<double> v;
    if (!ParseNumbers(text, v) || v.size() != 4)
        return false;
    r = {v[0], v[1], v[2], v[3]};
    return true;
}

} // namespace

int ParseRuboutOption(const Args& args, size_t& i, RUBOUT_SWITCHES& s, bool regions,
                      std::string* why) {
    const std::string& a = args[i];
    auto fail = [&](const char* text) {
        if (why)
            *why = text;
        return -1;
    };
    const bool hasValue = i + 1 < args.size();
    if (a == "--rubout") {
        RECT_DOUBLE r{};
        if (!hasValue || !ParseRect(args[++i], r))
            return fail("--rubout wants X1,Y1,X2,Y2 in inches");
        s.rects.push_back(r);
    } else if (a == "--rubout-tools") {
        // ParseNumbers clears its output first, so a second --rubout-tools replaces the list,
        // while repeated --rubout and --region add up.
        if (!hasValue || !ParseNumbers(args[++i], s.tools) || s.tools.size() > 8 ||
            std::any_of(s.tools.begin(), s.tools.end(), [](double d) { return d <= 0 || d > 1; }))
            return fail("--rubout-tools wants up to 8 diameters in inches");
    } else if (a == "--full-rubout") {
        s.mode = 1;
    } else if (a == "--insulation-rubout") {
        s.mode = 2;
    } else if (a == "--hatch") {
        if (!hasValue)
            return fail("--hatch wants x, y or conical");
        const std::string& v = args[++i];
        if (v == "x")
            s.hatch = 1;
        else if (v == "y")
            s.hatch = 2;
        else if (v == "conical")
            s.hatch = 3;
        else
            return fail("--hatch wants x, y or conical");
    } else if (a == "--exclude-regions") {
        s.exclude = true;
    } else if (a == "--mech-regions") {
        s.mech = true;
    } else if (a == "--region" && regions) {
        RECT_DOUBLE r{};
        if (!hasValue || !ParseRect(args[++i], r))
            return fail("--region wants X1,Y1,X2,Y2 in machine inches");
        s.regions.push_back(r);
    } else {
        // Leaves before s.any is set and with i unmoved, so the caller can try the argument as
        // something else.
        return 0;
    }
    s.any = true;
    return 1;
}

void ApplyRuboutSwitches(const RUBOUT_SWITCHES& s, const std::vector<double>& insulation) {
    // Mode 0 leaves fProcessFullRubout at the value it already has.
    if (s.mode != 0)
        fProcessFullRubout = s.mode == 1;
    RuboutHatchesDirection = s.hatch;
    fExcludeRuboutRegions = s.exclude;
    fUseMechanicalRuboutRegions = s.mech;
    InsulationRuboutWidth = 0;
    delete ArrayRuboutToolTable;
    ArrayRuboutToolTable = new Tarray(sizeof(RUBOUT_TOOL_TABLE), 1, 17);
    std::vector<double> ins = insulation;
    std::sort(ins.begin(), ins.end());
    const double widest = ins.empty() ? 0 : ins.back();
    std::vector<double> rubout;
    // Rubout tools must be wider than the widest insulation tool by more than 0.0005. With a
    // widest of 0.0625 the limit is 0.063, so of the defaults only 0.125 stays; without insulation
    // tools all four stay.
    for (double d :
         s.tools.empty() ? std::vector<double>{0.125, 0.0625, 0.03125, 0.01563} : s.tools)
        if (d > widest + 0.0005)
            rubout.push_back(d);
    std::sort(rubout.begin(), rubout.end());
    auto add = [](double d) {
        RUBOUT_TOOL_TABLE r{};
        r.diameter = r.tool.Diameter = d;
        // Positions passed to Insert start at 1 (count + 1 appends), while GetFromIndex in
        // PrintRuboutLines counts from 0.
        ArrayRuboutToolTable->Insert(static_cast<uint64_t>(ArrayRuboutToolTable->count + 1), &r);
    };
    for (double d : ins)
        add(d);
    for (double d : rubout)
        add(d);
    // Two insulation tools give 1, none gives -1.
    Last_Rubout_Insulation_Tool_Index = static_cast<int32_t>(ins.size()) - 1;
}

void RunRubout(const RUBOUT_SWITCHES& s) {
    for (int32_t i = 0; i < cncObjs_Items; ++i) {
        CNCObj* o = lpCNCObjs[i];
        if (!o || !o->Content || o->ObjectType != 2 || o->IsStencil())
            continue;
        for (const RECT_DOUBLE& r : s.rects)
            AddRuboutObject(o, RUBOUT_RECT{std::min(r.x1, r.x2), std::min(r.y1, r.y2),
                                           std::max(r.x1, r.x2), std::max(r.y1, r.y2)});
    }
    // Runs even when no rectangle was given, and before the region selection is made.
    RuboutAll(false);
    if (s.regions.empty())
        return;
    NewCNCSelect();
    for (const RECT_DOUBLE& r : s.regions)
        CNCSelect->AddRect(&r);
    std::printf("regions %zu\n", CNCSelect->Regions.size());
}

void PrintRuboutLines(int i) {
    CNCObj* o = lpCNCObjs[i];
    if (!o || !o->Content || o->ObjectType != 2 || o->IsStencil() || !ArrayRuboutToolTable)
        return;
    // Tool path lengths are divided by the content's DPI to get inches, 2500 at 1000 giving 2.5; a
    // DPI of zero or less falls back to 1000.
    const double dpi = o->Content->DIS.DPI > 0 ? o->Content->DIS.DPI : 1000.0;
    for (int32_t t = 0; t < ArrayRuboutToolTable->count && t < 17; ++t) {
        RUBOUT_TOOL_TABLE r{};
        ArrayRuboutToolTable->GetFromIndex(t, &r);
        std::printf("rubout %d %d tool_in %s insulation %s contours %d length_in %s\n", i, t,
                    Fixed4(r.diameter).c_str(), IsRuboutInsulationTool(t) ? "yes" : "no",
                    o->GetToolPathContours_Rubout(t),
                    Fixed4(o->GetToolPathLenght_Rubout(t) / dpi).c_str());
    }
}

} // namespace meridal::probe

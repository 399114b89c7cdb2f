// meridal-probe load ROLE=FILE... [--tools D_IN[,D_IN...]] [--no-drc] [--forced]
//                    [--ipd] [--ipd-size small|medium|large]
// Imports a board through the common loader, calculates every placement,
// waits, and prints the placements, groups, the tool paths of every pass of
// each copper or mechanical placement and the hole count of each drill
// placement. Roles: top, bottom, mech1, mech2, drill (up to 8), stencil-top,
// stencil-bottom, pnc, pnc-bottom (drawings), info9 .. info21, gcode (a program
// object on layer 0), pnp (a placement list, whose parts it counts). Copper
// placements also print their design-rule check ("drc", "warnings") and, with
// --ipd, the spike contours of every pass ("ipd"). A file left out without fault prints
// "skipped <role> <file> <reason>"; a refused one "failed ..." and exit 2.

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "editing/PlacementPosition.h"
#include "foundation/Tarray.h"
#include "geometry/PNCClass.h"
#include "geometry/PnpRecords.h"
#include "gerber/Drill.h"
#include "gerber/Gerber.h"
#include "project/ContentJobs.h"
#include "project/JobTools.h"
#include "project/ObjectLoader.h"
#include "project/PassStats.h"
#include "toolpaths/JobSystem.h"
#include "tools/probe/BoardInput.h"
#include "tools/probe/BoardRubout.h"
#include "tools/probe/Probe.h"

namespace meridal::probe {
namespace {

constexpr const char* kUsage =
    "usage: meridal-probe load ROLE=FILE... [--tools D_IN[,D_IN...]] [--no-drc] [--forced] "
    "[--ipd] [--ipd-size small|medium|large] [--rubout X1,Y1,X2,Y2]... "
    "[--rubout-tools D_IN[,D_IN...]] [--full-rubout|--insulation-rubout] [--hatch x|y|conical] "
    "[--exclude-regions] [--mech-regions]";

// A wrong call: the verb's usage on standard output, one error line, exit 2.
int Usage() {
    std::printf("%s\n", kUsage);
    std::fflush(stdout);
    return ProbeFail("meridal-probe", 0, "wrong arguments for 'load'");
}

std::vector<LoaderMessage> g_failures;
int g_drillLayer = 0;

int RunLoad(const Args& args) {
    std::vector<RoleFile> files;
    std::vector<double> tools;
    CHECK_SWITCHES checks;
    RUBOUT_SWITCHES rubout;
    for (size_t i = 0; i < args.size(); ++i) {
        const std::string& a = args[i];
        if (const int r = ParseCheckOption(args, i, checks, nullptr); r != 0) {
            if (r < 0)
                return Usage();
            continue;
        }
        if (const int r = ParseRuboutOption(args, i, rubout, false, nullptr); r != 0) {
            if (r < 0)
                return Usage();
            continue;
        }
        if (a == "--tools") {
            if (i + 1 >= args.size())
                return Usage();
            if (!ParseToolList(args[++i], tools))
                return Usage();
            continue;
        }
        const size_t eq = a.find('=');
        if (eq == std::string::npos || eq == 0 || eq + 1 >= a.size())
            return Usage();
        files.push_back({a.substr(0, eq), a.substr(eq + 1)});
    }
    if (files.empty())
        return Usage();
    if (tools.empty())
        tools.push_back(0.008);

    BoardFiles board;
    std::string failedPath, why;
    switch (AssignRoles(files, true, board, failedPath, why)) {
    case RoleError::None:
        break;
    case RoleError::File:
        return ProbeFail(failedPath, 0, why);
    case RoleError::Argument:
        return Usage();
    }

    // The view and tools of a fresh desk at the working resolution.
    InstallProbeDesk(tools, &g_failures, &g_drillLayer);
    ApplyCheckSwitches(checks);
    ApplyRuboutSwitches(rubout, tools);

    // Missing files are skipped by the loader without a word; the probe names them.
    for (const RoleFile& f : files)
        if (FILE* probe = std::fopen(f.path.c_str(), "rb"))
            std::fclose(probe);
        else
            g_failures.push_back({f.path, "missing", "cannot open the file"});
    ImportBoardFiles(board, true, true);
    {
        std::string path, reason;
        int line = 0;
        if (!PlacePNCFiles(board, path, line, reason))
            g_failures.push_back(
                {path, "refused",
                 line > 0 ? "line " + std::to_string(line) + ": " + reason : reason});
    }
    if (const int rc = ImportGCodeRole(board); rc != 0) {
        UnInstallCNCObjs();
        return rc;
    }
    for (int32_t i = 0; i < cncObjs_Items; ++i)
        lpCNCObjs[i]->Calculate();
    WaitMultiThread();
    if (rubout.any)
        RunRubout(rubout);

    Emit("placements", cncObjs_Items);
    Emit("groups", GetArrayGroupCount());
    for (int32_t i = 0; i < cncObjs_Items; ++i) {
        CNCObj* o = lpCNCObjs[i];
        std::printf("placement %d type %d layer %d file %s\n", i, o->ObjectType, o->Layer,
                    o->FileName);
    }
    for (int32_t i = 0; i < cncObjs_Items; ++i) {
        CNCObj* o = lpCNCObjs[i];
        CNCObject* c = o->Content;
        if (!c)
            continue;
        if (c->Drill) {
            std::printf("holes %d %d\n", i, c->Drill->Holes ? c->Drill->Holes->count : 0);
            continue;
        }
        if (c->PNP) {
            std::printf("parts %d %d\n", i, PnpListData(c->PNP)->Count);
            continue;
        }
        if (c->PNCClass) {
            std::printf("pnc %d polylines %d length_in %s\n", i, c->PNCClass->PolylineCount(),
                        Fixed4(c->PNCClass->CalcPathLength()).c_str());
            continue;
        }
        std::vector<std::pair<int, double>> passes; // pass, tool in inches
        if (o->ObjectType == 2 && !c->Stencil) {
            for (int p = 0; p < 8; ++p)
                if (p == 0 || GTS.InsulateEnabled[p])
                    passes.push_back({p, GTS.InsulateToolMil[p] / 1000});
        } else if (o->ObjectType == 2) {
            passes.push_back({0, GTS.StencilToolMil / 1000});
        } else if (o->ObjectType == 5) {
            passes.push_back({0, GTS.CutToolMil / 1000});
        }
        for (const auto& [p, d] : passes) {
            const PASS_STATS s = MeasureToolPaths(c->GetVector(p));
            std::printf("pass %d %d tool_in %s paths %lld lines %lld arcs %lld length_in %s\n", i,
                        p, Fixed4(d).c_str(), static_cast<long long>(s.Paths),
                        static_cast<long long>(s.Lines), static_cast<long long>(s.Arcs),
                        Fixed4(s.LengthInch).c_str());
        }
        PrintCheckLines(i, checks);
        if (rubout.any)
            PrintRuboutLines(i);
    }
    ReportSkipped(g_failures, files);
    int rc = 0;
    for (const LoaderMessage& f : g_failures) {
        std::string role = "?";
        for (const RoleFile& r : files)
            if (r.path == f.path)
                role = r.role;
        const auto [line, reason] = MessageReason(f);
        std::printf("failed %s %s %s\n", role.c_str(), f.path.c_str(), reason.c_str());
        rc = ProbeFail(f.path, line, reason);
    }
    UnInstallCNCObjs();
    return rc;
}

[[maybe_unused]] const bool loadVerb = RegisterVerb(
    {"load",
     "ROLE=FILE... [--tools D_IN[,D_IN...]] [--no-drc] [--forced] [--ipd] "
     "[--ipd-size small|medium|large] [--rubout X1,Y1,X2,Y2]... "
     "[--rubout-tools D_IN[,D_IN...]] [--full-rubout|--insulation-rubout] [--hatch x|y|conical] "
     "[--exclude-regions] [--mech-regions]",
     -1, &RunLoad});

} // namespace
} // namespace meridal::probe

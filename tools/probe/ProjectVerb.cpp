// meridal-probe project FILE
//   Loads a project into an empty desk and prints what it holds, then saves
//   it, loads that copy and saves again, and compares the two saves field by
//   field: "roundtrip ok", or "roundtrip differs TAGPATH" and exit 2. A
//   section of a kind the reader does not know is skipped and printed as
//   "diagnostic section N at byte B: unknown tag ... skipped".
// meridal-probe project --from ROLE=FILE... --out FILE.MDJ
//   Loads the files through the common loader, calculates, saves the project
//   and prints "saved FILE.MDJ bytes N". With --panel NX NY every placement
//   is selected and laid out as NX x NY copies at the stored distances,
//   grouped, and "panel NX NY placements N groups G extent_in X0 Y0 X1 Y1"
//   (inches, Y up) is printed before the save.

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "foundation/FarMalloc.h"
#include "foundation/Files.h"
#include "foundation/Tarray.h"
#include "settings/DrillToolTableGlobal.h"
#include "geometry/CNCVector.h"
#include "project/CNCObj.h"
#include "project/CNCObject.h"
#include "project/ProjectCompare.h"
#include "project/ProjectFile.h"
#include "project/ObjectLoader.h"
#include "project/ContentJobs.h"
#include "editing/Cloning.h"
#include "editing/DeskEditing.h"
#include "editing/PlacementPosition.h"
#include "desk/DrawInfo.h"
#include "toolpaths/JobSystem.h"
#include "gcodegen/DrillData.h"
#include "gcodegen/ProgramGeneration.h"
#include "project/JobTools.h"
#include "tools/probe/BoardInput.h"
#include "tools/probe/Probe.h"
#include "tooltables/DrillToolTable.h"
#include "tooltables/JobSwitches.h"

namespace meridal::probe {
namespace {

std::string OneLine(std::string text) {
    for (char& c : text)
        if (c == '\n' || c == '\r')
            c = ' ';
    return text;
}

void EmptyDesk() {
    EmptyProjectDesk();
}

// The roles of the load verb: top, bottom, mech1, mech2, drill (up to 8),
// stencil-top, stencil-bottom, info9 .. info21.
// A refused role names its file in failedPath; empty when the loader failed.
bool LoadFilesForProject(const std::vector<std::pair<std::string, std::string>>& roles,
                         std::string* failedPath, std::string* why) {
    std::vector<RoleFile> files;
    for (const auto& [role, path] : roles)
        files.push_back({role, path});
    BoardFiles board;
    if (AssignRoles(files, true, board, *failedPath, *why) != RoleError::None)
        return false;
    ImportBoardFiles(board, true, false);
    for (int32_t i = 0; i < cncObjs_Items; ++i)
        lpCNCObjs[i]->Calculate();
    WaitMultiThread();
    GetDrillToolTable();
    if (cncObjs_Items == 0) {
        *why = "no placement could be loaded";
        return false;
    }
    return true;
}

std::string ReadAll(const std::string& path) {
    char* bytes = nullptr;
    uint32_t n = 0;
    if (!LoadFileInMemory(path.c_str(), &bytes, &n))
        return {};
    std::string out(bytes ? bytes : "", n);
    if (bytes)
        __farfree_Ex1(&bytes);
    return out;
}

int LoadFailure(const std::string& file) {
    char message[1200];
    ProjectLoadStatusMessage(file.c_str(), message, sizeof message);
    return ProbeFail(file, 0, OneLine(message[0] ? message : "no placement could be loaded"));
}

// Every placement as nx x ny copies at the stored distances, one group.
bool MakePanel(int nx, int ny, std::string* why) {
    SelectAllObjects(false);
    CLONING_OBJECT_STRUCT q;
    int32_t selected = 0;
    if (!GetSelectedObjectsDimmensions(q.Extents, selected)) {
        *why = "nothing to lay out";
        return false;
    }
    const std::vector<CNCObj*> outside = CopySelectedObjects();
    q.Mode = 0;
    q.CopiesX = nx;
    q.CopiesY = ny;
    q.DistanceX = clonning_distance_x;
    q.DistanceY = clonning_distance_y;
    q.StepX = q.Extents.MaxX - q.Extents.MinX + q.DistanceX;
    q.StepY = q.Extents.MaxY - q.Extents.MinY + q.DistanceY;
    q.HoleDiameter = clonning_hole_diameter;
    if (!FinishCloningRequest(q, selected, cncObjs_Items)) {
        *why = "invalid panel size";
        return false;
    }
    if (!CloneSelectedObjects(q) || !GroupClonnedObjects_Ex(&outside)) {
        *why = "the panel could not be made";
        return false;
    }
    SelectAllObjects(false);
    DOUBLE_MINMAX_STRUCT e;
    GetSelectedObjectsDimmensions(e, selected);
    ClearSelectedObjects(false);
    char text[200];
    std::snprintf(text, sizeof text, "%i %i placements %i groups %i extent_in %.6f %.6f %.6f %.6f",
                  nx, ny, cncObjs_Items, CountTopLevelGroups(), e.MinX, e.MinY, e.MaxX, e.MaxY);
    Emit("panel", text);
    return true;
}

int RunFromFiles(const Args& args) {
    std::vector<std::pair<std::string, std::string>> roles;
    std::string out;
    int panelX = 0, panelY = 0;
    for (size_t i = 1; i < args.size(); ++i) {
        if (args[i] == "--out" && i + 1 < args.size()) {
            out = args[++i];
        } else if (args[i] == "--panel" && i + 2 < args.size()) {
            panelX = std::atoi(args[i + 1].c_str());
            panelY = std::atoi(args[i + 2].c_str());
            i += 2;
            if (panelX <= 0 || panelY <= 0)
                return ProbeFail("--panel", 0, "NX and NY must be whole numbers above 0");
        } else {
            const size_t eq = args[i].find('=');
            if (eq == std::string::npos || eq == 0)
                return ProbeFail(args[i], 0, "expected ROLE=FILE");
            roles.push_back({args[i].substr(0, eq), args[i].substr(eq + 1)});
        }
    }
    if (out.empty() || roles.empty())
        return ProbeFail("project", 0, "--from ROLE=FILE... --out FILE.MDJ");
    std::string failed, why;
    if (!LoadFilesForProject(roles, &failed, &why))
        return ProbeFail(failed.empty() ? roles.front().second : failed, 0,
                         why.empty() ? "could not be loaded" : why);
    if (panelX > 0 && !MakePanel(panelX, panelY, &why))
        return ProbeFail("--panel", 0, why);
    if (!SaveProject_Ex2(out.c_str(), false))
        return ProbeFail(out, 0, "the project could not be saved");
    Emit("saved", out + " bytes " + std::to_string(ReadAll(out).size()));
    return 0;
}

// The edited state of a mechanical layer's contours.
void EmitMechanical(int32_t i) {
    const CNCObj* obj = lpCNCObjs[i];
    if (!obj || (obj->ObjectType != 5 && obj->ObjectType != 6))
        return;
    const CNCVector* v = obj->Content ? obj->Content->Vector2 : nullptr;
    int32_t contours = 0, hidden = 0, cut = 0;
    if (v && v->ArrayPolyVectorAll) {
        Tarray* list = v->ArrayPolyVectorAll;
        list->Lock();
        POLYLINE_VECTOR_STRUCT c;
        for (int32_t k = 0; k < list->count; ++k) {
            if (!list->GetFromIndex(k, &c))
                continue;
            ++contours;
            hidden += c.Mech.Visible ? 0 : 1;
            cut += c.Mech.ToolId == 9 ? 1 : 0;
        }
        list->UnLock();
    }
    const int32_t tabs = v && v->ArrayTabs ? v->ArrayTabs->count : 0;
    Emit("mechanical", std::to_string(i) + " type " + std::to_string(obj->ObjectType) +
                           " contours " + std::to_string(contours) + " hidden " +
                           std::to_string(hidden) + " cut_tool " + std::to_string(cut) +
                           " tabs " + std::to_string(tabs));
}

// The view, tools and tables of a fresh desk at the working resolution.
void FreshDesk() {
    ::DIS = DRAW_INFO_STRUCT{};
    ::DIS.DPI = 1000;
    ::DIS.DeskWidth = 20;
    ::DIS.DeskHeight = 16;
    ::DIS.DeskWidthPx = 20000;
    ::DIS.DeskHeightPx = 16000;
    ::DIS.ToolWidth = ::DIS.ToolWidth2 = 8;
    GTS = {};
    GTS.InsulateToolMil[0] = GTS.InsulateToolPx[0] = 8;
    GTS.InsulateEnabled[0] = 1;
    GTS.CutToolMil = GTS.CutToolPx = 62.5;
    InstallToolPathJobs();
    InstallBoardEditing();
    InstallProjectToolHooks();
    ObjectLoaderHooks().WaitWorkers = [] { WaitMultiThread(); };
    GetProjectHooks().waitMultiThread = [] { WaitMultiThread(); };
    UpdateMaxThreadsMT();
    InstallCNCObjs();
    ResetDrillToolTable();
}

int RunProject(const Args& args) {
    FreshDesk();
    if (!args.empty() && args[0] == "--from")
        return RunFromFiles(args);
    if (args.size() != 1)
        return ProbeFail("project", 0, "FILE, or --from ROLE=FILE... --out FILE.MDJ");
    const std::string file = args[0];
    const std::string bytes = ReadAll(file);
    EmptyDesk();
    StagedProject staged;
    if (!ReadProjectFile(file.c_str(), false, staged))
        return LoadFailure(file);
    const std::string skipped = staged.warnings;
    PutProjectOnDesk(staged);
    // A section of an unknown kind is named, one line each.
    for (size_t at = 0; at < skipped.size();) {
        const size_t end = skipped.find('\n', at);
        Emit("diagnostic", skipped.substr(at, end - at));
        at = end == std::string::npos ? skipped.size() : end + 1;
    }
    int sections = 0, sources = 0;
    uint64_t at = 0;
    while (at + 8 <= bytes.size()) {
        const auto* p = reinterpret_cast<const uint8_t*>(bytes.data() + at);
        const uint32_t tag = p[0] | p[1] << 8 | p[2] << 16 | static_cast<uint32_t>(p[3]) << 24;
        const uint32_t len = p[4] | p[5] << 8 | p[6] << 16 | static_cast<uint32_t>(p[7]) << 24;
        if (len < 8 || at + len > bytes.size())
            break;
        ++sections;
        sources += tag == kTagSourceFile;
        at += len;
    }
    Emit("sections", sections);
    Emit("placements", cncObjs_Items);
    Emit("groups", CountTopLevelGroups());
    Emit("source_files", sources);
    Emit("drill_tools", ArrayDrillToolTable ? ArrayDrillToolTable->count : 0);
    for (int32_t i = 0; i < cncObjs_Items; ++i)
        EmitMechanical(i);

    char folder[512];
    if (!MakeProjectTempFolder(folder, sizeof folder))
        return ProbeFail(file, 0, "no temporary folder");
    const std::string t1 = std::string(folder) + "/T1.MDJ";
    const std::string t2 = std::string(folder) + "/T2.MDJ";
    SaveProject_Ex2(t1.c_str(), false);
    EmptyDesk();
    ResetDrillToolTable();
    if (!LoadProject_Ex3(t1.c_str(), false) && ProjectLoadStatus != kLoadOk)
        return LoadFailure(t1);
    SaveProject_Ex2(t2.c_str(), false);
    const std::string a = ReadAll(t1);
    const std::string b = ReadAll(t2);
    std::string where;
    if (a.empty() || !CompareProjectImages(reinterpret_cast<const uint8_t*>(a.data()),
                                           static_cast<uint32_t>(a.size()),
                                           reinterpret_cast<const uint8_t*>(b.data()),
                                           static_cast<uint32_t>(b.size()), &where)) {
        Emit("roundtrip differs", a.empty() ? std::string("/") : where);
        return ProbeFail(file, 0, "roundtrip differs");
    }
    Emit("roundtrip", "ok");
    return 0;
}

[[maybe_unused]] const bool projectVerb = RegisterVerb(
    {"project", "FILE | --from ROLE=FILE... [--panel NX NY] --out FILE.MDJ", -1, &RunProject});

} // namespace
} // namespace meridal::probe

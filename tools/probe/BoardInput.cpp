/*
 * Carries the board verbs from command-line arguments to printed results. AssignRoles fills a
 * BoardFiles, which ImportBoardFiles, PlacePNCFiles and ImportGCodeRole then hand to the program's
 * own importers. These work on global state (DIS, GTS, the loader hooks, the check flags), so
 * InstallProbeDesk and ApplyCheckSwitches have to run before them. Messages caught by the desk's
 * hook are sorted by ReportSkipped and split by MessageReason, and PrintCheckLines reads the
 * finished placements back from lpCNCObjs.
 */
#include "tools/probe/BoardInput.h"

#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "editing/PlacementPosition.h"
#include "foundation/Tarray.h"
#include "geometry/CNCVector.h"
#include "geometry/InsulationSettings.h"
#include "geometry/PNCClass.h"
#include "gerber/Drill.h"
#include "gerber/Gerber.h"
#include "interpreter/Driver.h"
#include "interpreter/GCodeProgram.h"
#include "machine/ProgramEditor.h"
#include "desk/DrawInfo.h"
#include "odb/PickAndPlace.h"
#include "project/CNCObj.h"
#include "project/CNCObject.h"
#include "project/ContentJobs.h"
#include "project/JobTools.h"
#include "toolpaths/JobSystem.h"
#include "tools/probe/Probe.h"

namespace meridal::probe {

// Stops at the first bad entry and leaves the slots filled so far in out. failedPath follows the
// entry in hand and is cleared only on full success.
RoleError AssignRoles(const std::vector<RoleFile>& files, bool allowInfo, BoardFiles& out,
                      std::string& failedPath, std::string& why) {
    for (const RoleFile& f : files) {
        failedPath = f.path;
        // A path of exactly kImportPathSize characters is refused too, because the drill slots are
        // arrays of that size and the terminating zero needs the last byte.
        if (f.path.size() >= kImportPathSize) {
            why = "file name too long";
            return RoleError::File;
        }
        std::string* slot = nullptr;
        if (f.role == "top")
            slot = &out.top;
        else if (f.role == "bottom")
            slot = &out.bottom;
        else if (f.role == "mech1")
            slot = &out.mech1;
        else if (f.role == "mech2")
            slot = &out.mech2;
        else if (f.role == "stencil-top")
            slot = &out.stencilTop;
        else if (f.role == "stencil-bottom")
            slot = &out.stencilBottom;
        else if (f.role == "pnc")
            slot = &out.pnc;
        else if (f.role == "pnc-bottom")
            slot = &out.pncBottom;
        else if (f.role == "pnp")
            slot = &out.pnp;
        else if (f.role == "gcode")
            slot = &out.gcode;
        else if (f.role == "drill") {
            // Drill files go into a counted array instead of a named slot, so they skip the "given
            // twice" test below. The count has to be checked before the copy, which writes at
            // drillCount.
            if (out.drillCount >= kImportDrillFiles) {
                why = "more than 8 drill files";
                return RoleError::Argument;
            }
            std::memcpy(out.drills[out.drillCount++], f.path.c_str(), f.path.size() + 1);
            continue;
        } else if (allowInfo && f.role.rfind("info", 0) == 0) {
            int type = 0;
            const char* s = f.role.c_str() + 4;
            const auto r = std::from_chars(s, f.role.c_str() + f.role.size(), type);
            // The number must reach the end of the role, so "info9x" is refused, as is a bare
            // "info". "info9" lands in info[0] and "info21" in info[12]; other numbers leave slot
            // null and get the "makes no placement" error.
            if (r.ec == std::errc() && !*r.ptr && type >= 9 && type <= 21)
                slot = &out.info[type - 9];
        }
        if (!slot) {
            why = "role '" + f.role + "' makes no placement here";
            return RoleError::Argument;
        }
        if (!slot->empty()) {
            why = "role '" + f.role + "' given twice";
            return RoleError::Argument;
        }
        *slot = f.path;
    }
    failedPath.clear();
    return RoleError::None;
}

// Tries the top drawing, then the bottom one, and stops at the first refusal. The output arguments
// are written only in that case.
bool PlacePNCFiles(const BoardFiles& board, std::string& failedPath, int& line, std::string& why) {
    for (const auto& [path, layer] : {std::pair{&board.pnc, 0}, std::pair{&board.pncBottom, 1}}) {
        if (path->empty())
            continue;
        // Stays null when the refusal comes without a drawing object; the line is then 0 and the
        // reason a general one.
        const TPNCClass* refused = nullptr;
        if (!AddPNCObject(path->c_str(), kUnsetPosition, kUnsetPosition, layer, &refused)) {
            failedPath = *path;
            line = refused ? refused->FailureLine : 0;
            why = refused && refused->Failure ? refused->Failure : "the drawing was not placed";
            return false;
        }
    }
    return true;
}

int ImportGCodeRole(const BoardFiles& board) {
    if (board.gcode.empty())
        return 0;
    InstallGCodeObjectHooks();
    std::string why;
    CNCObj* obj = nullptr;
    if (!ImportGCodeProgram(board.gcode.c_str(), &why, &obj)) {
        // Result codes from 5 up are reported by number with the failing line, so code 5 prints
        // "Error G437". Lower codes use the text in why.
        const int code = LastLoadResult();
        if (code >= 5)
            return ProbeFail(board.gcode, LastLoadLine(), "Error G" + std::to_string(code + 432));
        // ProbeFail is given the file itself, so only the part after the last ": " is kept as the
        // reason.
        const size_t colon = why.rfind(": ");
        return ProbeFail(board.gcode, 0, colon == std::string::npos ? why : why.substr(colon + 2));
    }
    const TGCode* program = obj->Content ? obj->Content->GCode : nullptr;
    const int32_t index = FindCNCObjIndex(obj);
    char line[256];
    std::snprintf(line, sizeof line, "program %d records %d extent_in %.4f %.4f %.4f %.4f\n",
                  index, program && program->Records ? program->Records->count : 0,
                  program ? program->MinX : 0.0, program ? program->MinY : 0.0,
                  program ? program->MaxX : 0.0, program ? program->MaxY : 0.0);
    std::fputs(line, stdout);
    return 0;
}

// Appends to tools as it goes, so a refused list leaves its earlier diameters behind, and entries
// already in tools count toward the limit of 8.
bool ParseToolList(const std::string& list, std::vector<double>& tools) {
    size_t at = 0;
    // The <= makes an empty last piece count: for "0.008," at becomes 6, equal to the size, and
    // the empty piece fails to parse. An empty list is refused the same way.
    while (at <= list.size()) {
        size_t end = list.find(',', at);
        if (end == std::string::npos)
            end = list.size();
        double d = 0;
        const auto r = std::from_chars(list.data() + at, list.data() + end, d);
        // Written as !(d > 0) so that a parsed "nan" is refused along with zero and negative
        // values.
        if (r.ec != std::errc() || r.ptr != list.data() + end || !(d > 0) || d > 0.25 ||
            tools.size() >= 8)
            return false;
        tools.push_back(d);
        at = end + 1;
    }
    return true;
}

std::pair<int, std::string> MessageReason(const LoaderMessage& m) {
    std::string reason = m.text.empty() ? m.caption : m.text;
    int line = 0;
    if (m.text.rfind("line ", 0) == 0) {
        const char* s = m.text.c_str() + 5;
        const auto r = std::from_chars(s, m.text.c_str() + m.text.size(), line);
        if (r.ec == std::errc() && std::strncmp(r.ptr, ": ", 2) == 0)
            reason = r.ptr + 2;
        else
            line = 0;
    }
    return {line, reason};
}

void ReportSkipped(std::vector<LoaderMessage>& messages, const std::vector<RoleFile>& files) {
    std::vector<LoaderMessage> kept;
    for (const LoaderMessage& m : messages) {
        if (m.caption != kCaptionFileSkipped) {
            kept.push_back(m);
            continue;
        }
        // Paths are compared as given on the command line. If one file was given under several
        // roles the last role is printed, and "?" if none matches.
        std::string role = "?";
        for (const RoleFile& r : files)
            if (r.path == m.path)
                role = r.role;
        std::printf("skipped %s %s %s\n", role.c_str(), m.path.c_str(), m.text.c_str());
    }
    messages = std::move(kept);
}

// Walks Diagnostics from the back and returns the error entry nearest its end, passing over
// entries of other severities.
std::pair<int, std::string> DrillReason(TDrill& drill) {
    for (auto it = drill.Diagnostics.rbegin(); it != drill.Diagnostics.rend(); ++it)
        if (it->severity == DrillSeverity::Error)
            return {it->line, it->text};
    return {0, "not a readable drill file"};
}

void InstallProbeDesk(const std::vector<double>& tools, std::vector<LoaderMessage>* messages,
                      int* drillLayer) {
    // Static, so that the hooks below can use the pointers after this function has returned.
    // Another call redirects the hooks to its own arguments; a null pointer drops the messages or
    // makes the drill side read as 0.
    static std::vector<LoaderMessage>* s_messages = nullptr;
    static int* s_drillLayer = nullptr;
    s_messages = messages;
    s_drillLayer = drillLayer;
    ::DIS = DRAW_INFO_STRUCT{};
    ::DIS.DPI = 1000;
    ::DIS.DeskWidth = 20;
    ::DIS.DeskHeight = 16;
    ::DIS.DeskWidthPx = 20000;
    ::DIS.DeskHeightPx = 16000;
    ::DIS.ToolWidth = ::DIS.ToolWidth2 = tools.empty() ? 8 : tools[0] * 1000;
    GTS = {};
    for (size_t k = 0; k < tools.size() && k < 8; ++k) {
        // At 1000 DPI one mil is one pixel, so both fields take the same number: 0.008 in becomes
        // 8.
        GTS.InsulateToolMil[k] = GTS.InsulateToolPx[k] = tools[k] * 1000;
        GTS.InsulateEnabled[k] = 1;
    }
    GTS.CutToolMil = GTS.CutToolPx = 62.5;
    InstallToolPathJobs();
    InstallBoardEditing();
    InstallPickAndPlaceHooks();
    auto& h = ObjectLoaderHooks();
    h.MessageBox = [](const char* text, const char* caption, uint32_t) {
        const std::string t = text;
        const size_t nl = t.find('\n');
        if (s_messages)
            s_messages->push_back(
                {t.substr(0, nl), caption, nl == std::string::npos ? "" : t.substr(nl + 1)});
        return kIdOk;
    };
    h.GetDrillLayer = [] { return s_drillLayer ? *s_drillLayer : 0; };
    h.SetDrillLayer = [](int side) {
        if (s_drillLayer)
            *s_drillLayer = side;
    };
    h.WaitWorkers = [] { WaitMultiThread(); };
    UpdateMaxThreadsMT();
    InstallCNCObjs();
}

// Moves i only onto the value of --ipd-size; stepping past the option itself is left to the
// caller's loop. --ipd-size sets the size alone and does not switch the detector on.
int ParseCheckOption(const Args& args, size_t& i, CHECK_SWITCHES& s, std::string* why) {
    const std::string& a = args[i];
    if (a == "--no-drc") {
        s.drc = false;
    } else if (a == "--forced") {
        s.forced = true;
    } else if (a == "--ipd") {
        s.ipd = true;
    } else if (a == "--ipd-size") {
        static const char* const kSizes[] = {"small", "medium", "large"};
        if (i + 1 >= args.size()) {
            if (why)
                *why = "--ipd-size wants small, medium or large";
            return -1;
        }
        const std::string& v = args[++i];
        for (int k = 0; k < 3; ++k)
            if (v == kSizes[k]) {
                s.ipdSize = k;
                return 1;
            }
        if (why)
            *why = "--ipd-size wants small, medium or large";
        return -1;
    } else {
        return 0;
    }
    return 1;
}

void ApplyCheckSwitches(const CHECK_SWITCHES& s) {
    fCalcProblems = s.drc;
    fCalcForcedInsulation = s.forced;
    fInsulationProblemDetector = s.ipd;
    IPDSettings = {1.0, 2.0, 0.35, s.ipdSize};
}

std::string Fixed4(double v) {
    // Rounding first turns a value such as -0.00004 into -0, which the next test replaces with
    // plain 0; otherwise it would print as "-0.0000".
    v = std::round(v * 10000.0) / 10000.0;
    if (v == 0)
        v = 0;
    char buf[64];
    const auto r = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::fixed, 4);
    return std::string(buf, r.ptr);
}

// Prints nothing for an empty index, another object type, a stencil or a placement without
// Vector1. Lengths are divided by the content's resolution to give inches.
void PrintCheckLines(int i, const CHECK_SWITCHES& s) {
    CNCObj* o = lpCNCObjs[i];
    CNCObject* c = o ? o->Content : nullptr;
    if (!c || o->ObjectType != 2 || c->Stencil || !c->Vector1)
        return;
    const double dpi = c->DIS.DPI > 0 ? c->DIS.DPI : 1000.0;
    if (s.drc) {
        CNCVector* v = c->Vector1;
        std::printf("drc %d problems %u processed %zu polylines %d length_in %s\n", i,
                    v->GetProblems(), v->ProcessedProblemPaths.size(),
                    v->Get_Forced_Insulation_Contour_Items(),
                    Fixed4(v->Get_Forced_Insulation_Path() / dpi).c_str());
        int refs = 0;
        std::printf("warnings %d %d\n", i, o->GetConflicts_Pro(refs));
    }
    if (!s.ipd)
        return;
    for (int p = 0; p < 8; ++p) {
        // Pass 0 is printed even if its tool is disabled. Later passes need their own tool enabled
        // and read Vector3 one place lower, so pass 3 uses Vector3[2]. A pass without a layer or
        // list still prints a line with zeros.
        if (p > 0 && !GTS.InsulateEnabled[p])
            continue;
        CNCVector* layer = p == 0 ? c->Vector2 : c->Vector3[p - 1];
        int contours = 0;
        double length = 0;
        if (layer && layer->ArrayPolyVectorAll_IPD) {
            Tarray* list = layer->ArrayPolyVectorAll_IPD;
            list->Lock();
            POLYLINE_VECTOR_STRUCT pv;
            for (int32_t k = 0; k < list->count; ++k)
                if (list->GetFromIndex(k, &pv) && pv.Stream) {
                    ++contours;
                    length += CNCVector::CalcPathLength(pv.Stream, static_cast<uint32_t>(pv.Count),
                                                        pv.Closed != 0, pv.StreamLength);
                }
            list->UnLock();
        }
        std::printf("ipd %d %d contours %d length_in %s\n", i, p, contours,
                    Fixed4(length / dpi).c_str());
    }
}

void ImportBoardFiles(const BoardFiles& board, bool withInfo, bool withPnp) {
    // Turns an unused slot into a null pointer. The parameter must stay a reference: the pointers
    // lead into board's own strings, and a copy would be gone on return.
    auto orNull = [](const std::string& s) { return s.empty() ? nullptr : s.c_str(); };
    const char* info[kImportInfoLayers] = {};
    if (withInfo)
        for (int k = 0; k < kImportInfoLayers; ++k)
            info[k] = orNull(board.info[k]);
    SPECIAL_OBJECT_OFFSET_STRUCT position;
    // The drill array goes in without drillCount; its unused entries are empty names because
    // BoardFiles zero-initialises them.
    ImportGerberCAM350(true, false, orNull(board.top), orNull(board.bottom), orNull(board.mech1),
                       orNull(board.mech2), board.drills, nullptr, orNull(board.stencilTop),
                       orNull(board.stencilBottom), 0, &position, 0, info,
                       withPnp ? orNull(board.pnp) : nullptr);
}

} // namespace meridal::probe

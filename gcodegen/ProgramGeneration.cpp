/*
 * Turns the placed objects of the board into G-code programs for both sides: insulation, drilling,
 * rubout, cutting out, its helper holes and stencils. GenerateGCode runs the makers one after
 * another; each writes into the shared output buffer, and Store then moves the finished text into
 * the program set. Insulation, rubout, stencil and peck cut describe themselves in a Scheme, and
 * RunScheme walks the depth groups, passes and objects for them. The makers pass depths to the
 * writers through globals such as cnc_RouteDepth and put them back afterwards, so two runs must
 * not overlap.
 */
#include "gcodegen/ProgramGeneration.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "foundation/BusyCursor.h"
#include "foundation/DebugLog.h"
#include "foundation/FarMalloc.h"
#include "foundation/Strings.h"
#include "foundation/Tarray.h"
#include "foundation/TextBuffer.h"
#include "foundation/TextFields.h"
#include "gcodegen/DrillData.h"
#include "gcodegen/DrillPrograms.h"
#include "gcodegen/DrillWriter.h"
#include "gcodegen/GCodeFrame.h"
#include "gcodegen/GCodeSettings.h"
#include "appcore/BoardJobParams.h"
#include "gcodegen/ProgramSet.h"
#include "gcodegen/ProgramToolNumbers.h"
#include "gcodegen/RuboutWriter.h"
#include "tooltables/ProjectTools.h"
#include "gcodegen/ToolIdRecord.h"
#include "gcodegen/VectorClip.h"
#include "geometry/CNCVector.h"
#include "gerber/Drill.h"
#include "appcore/BoardJobSettings.h"
#include "appcore/Priority.h"
#include "desk/DrawInfo.h"
#include "settings/MachineSettings.h"
#include "platform/Clock.h"
#include "project/CNCObj.h"
#include "project/JobTools.h"
#include "tooltables/DrillToolTable.h"
#include "tooltables/JobSwitches.h"
#include "tooltables/RuboutToolTable.h"
#include "tooltables/ToolDepth.h"
#include "tooltables/ToolTypes.h"

// Helper hole positions of the top (0) and bottom (1) side, owned here. GenerateGCode fills an
// entry after the side's helper program, Clear_CutDrillHelper frees both, and CutDrillHelperMarks
// reads them for drawing; null means the side has no holes.
Tarray* ArrayCutDrillHelper[2] = {nullptr, nullptr};

namespace meridal {

bool PlacementIsStencil(CNCObj* o) {
    return o->IsStencil();
}

void PlacementSetDIS(CNCObj* o, const DRAW_INFO_STRUCT* dis) {
    o->SetDIS(dis);
}

bool LayerGenerateGcode(CNCVector* layer, bool mirror, bool again) {
    return layer->GCode_Generate_Gcode(mirror, again);
}

// The hooks live in a function static, so they are built at the first call and can be installed
// from any start-up code without depending on the order of global constructors.
PROGRAM_PLACEMENT_HOOKS& ProgramPlacementHooks() {
    static PROGRAM_PLACEMENT_HOOKS hooks;
    return hooks;
}

namespace {

// Counts of the current run. GenerateGCode resets them; Store and GenerateGCode_Route add to them,
// so a route program made outside a full run adds to the counts of the last one.
GENERATION_STATS g_stats;

// Set while an insulation program is written: its loaded G-code placements
// have been written once already.
bool g_gcodePlacementsDone = false;

// Holds the wait cursor for a scope, with the destructor ending it on every way out. Copying is
// barred because the copy's destructor would call CursorARROW a second time.
struct Busy {
    Busy() { CursorWAIT(); }
    ~Busy() { CursorARROW(); }
    Busy(const Busy&) = delete;
    Busy& operator=(const Busy&) = delete;
};

bool Visible(CNCObj* o) {
    return o->Visible != 0;
}
// An installed hook decides, otherwise the object itself. The insulation scheme leaves out what
// this accepts and the stencil scheme requires it, so a placement must get the same answer in both
// to land in just one of them.
bool Stencil(CNCObj* o) {
    auto& h = ProgramPlacementHooks().isStencil;
    return h ? h(o) : o->IsStencil();
}
// Turns a missing hook, NaN, infinity, zero and negative depths all into 0, which the schemes read
// as "no own depth". Groups relies on this when it converts the depth to an integer key.
double OwnDepth(CNCObj* o) {
    auto& h = ProgramPlacementHooks().ownDepth;
    const double d = h ? h(o) : 0.0;
    return std::isfinite(d) && d > 0 ? d : 0.0;
}
void PushView(CNCObj* o) {
    if (auto& h = ProgramPlacementHooks().setDIS) {
        h(o, &DIS);
        return;
    }
    o->SetDIS(&DIS);
}

bool HasText() {
    return lpOutputBuffer && dwOutputBuffer > 0;
}

void SetExtraComment(const char* text) {
    std::snprintf(szExtraToolComment, sizeof szExtraToolComment, "%s", text ? text : "");
}

// The tool comes by value, so the call works on a copy and the caller's table entry stays as it
// is.
std::string ToolInfo(MAIN_TOOL_TABLE_STRUCT tool, int mode) {
    char buf[128] = {};
    Get_ToolATC_Info_Gcode(&tool, mode, buf);
    return buf;
}

// The depth comment of one pass, in the form of the tool's own comment.
std::string PassComment(const MAIN_TOOL_TABLE_STRUCT& tool, double depth) {
    // Rounds to the digits that are printed and turns the depth into a negative Z: 0.0394 inches
    // gives -0.0394 and, through 1.00076 mm, -1.001.
    const double inches = -(std::floor(depth * 10000.0 + 0.5) / 10000.0);
    const double mm = -(std::floor(depth * 25.4 * 1000.0 + 0.5) / 1000.0);
    const std::string in = FixedGCodeText(inches, 4);
    const std::string m = FixedGCodeText(mm, 3);
    char th[8];
    // Two digits at most: tool changer number 107 becomes 07.
    std::snprintf(th, sizeof th, "%02i", static_cast<int>(GetToolATC(&tool) % 100));
    return std::string(" {Z") + in + "\"/" + m + "mm, TH" + th + "} ";
}

// The objects of a depth scheme in groups by their content's own depth:
// ascending keys, table order inside a group.
struct Group {
    double depth; // inches, 0 without an own depth
    std::vector<CNCObj*> objs;
};

// Obj is tested before takes is called, so the filters of the schemes may read o->Obj without a
// test of their own.
std::vector<Group> Groups(const std::function<bool(CNCObj*)>& takes, bool grouped) {
    std::map<uint64_t, Group> groups;
    for (int32_t i = 0; i < cncObjs_Items && i < kMaxCNCObjs; ++i) {
        CNCObj* o = lpCNCObjs[i];
        if (!o || !o->Obj || !takes(o))
            continue;
        // The key counts ten-thousandths of an inch plus one: 0.0625 and 0.06251 both give 626 and
        // share a group, while 0 gives 1 and sorts first. Without grouping every object gets key
        // 1.
        const double d = grouped ? OwnDepth(o) : 0.0;
        // Depths beyond any real board fall into the last group rather than
        // overflowing the key.
        const uint64_t key =
            d > 0 ? static_cast<uint64_t>(std::floor(std::min(d, 1e9) * 10000.0 + 0.5)) + 1 : 1;
        // The group keeps the exact depth of the first object that opened it; later objects with
        // the same key are cut to that depth.
        auto [it, fresh] = groups.try_emplace(key, Group{d, {}});
        it->second.objs.push_back(o);
    }
    std::vector<Group> out;
    out.reserve(groups.size());
    for (auto& [key, g] : groups)
        out.push_back(std::move(g));
    return out;
}

// Describes one program to RunScheme: which depth entry to drive, how deep and in how many passes,
// which objects to take and how to write one. The callbacks may capture locals of the maker by
// reference, because RunScheme finishes before the maker returns.
struct Scheme {
    int mode;                      // the depth entry a group sets
    bool alsoRoute = false;        // rubout: the route depth too
    MAIN_TOOL_TABLE_STRUCT tool{}; // the job's tool
    int depthMode = 0;             // mode of the tool's own depth T
    bool grouped = true;
    bool fixedW = false;       // W is always `width`
    double width = 0;          // inches
    bool peck = false;         // pecking is on for the mode
    double step = 0;           // inches
    bool alwaysPasses = false; // passes from the step even with pecking off
    int commentMode = 0;       // the tool's own comment when d = 0 and no pecking
    std::function<bool(CNCObj*)> takes;
    // Writes one object; number is the running object number. Returns
    // whether it wrote something.
    std::function<bool(CNCObj*, bool mirror, int& number, bool firstPass)> write;
};

// The depth groups and passes shared by the insulation, rubout, stencil and
// peck cut programs. Returns whether an object wrote something.
bool RunScheme(Scheme& s, int side) {
    // The writers read their depth from these globals, so the configured values are kept here and
    // put back after each group. Otherwise one group's own depth would leak into the next group
    // and the next program.
    const double configured = cnc_RouteDepth[s.mode];
    const double configuredRoute = cnc_RouteDepth[0];
    bool wrote = false;
    const bool mirror = side == 1;
    for (Group& g : Groups(s.takes, s.grouped)) {
        const double d = g.depth;
        cnc_RouteDepth[s.mode] = d > 0 ? d : configured;
        if (s.alsoRoute)
            cnc_RouteDepth[0] = d > 0 ? d : configuredRoute;
        const double T = Get_ToolATC_PenetrationDepth(&s.tool, s.depthMode, nullptr);
        // The depth the passes add up to: the fixed width if the scheme has one, else the group's
        // own depth, else the tool's depth T.
        const double W = s.fixedW ? s.width : (d > 0 ? d : T);
        if (!fDepthLimiter && d <= 0) {
            cnc_RouteDepth[s.mode] = T;
            if (s.alsoRoute)
                cnc_RouteDepth[0] = T;
        }
        // The division rounds up once more than a quarter step is left over. A W of 0.07 with a
        // step of 0.02 gives 3.5 + 0.75, so 4 passes of 0.0175; a W of 0.062 gives 3.85, so 3
        // passes slightly deeper than the step. A step below 0.0001 means a single pass, which
        // also avoids a division by zero.
        int n = 1;
        if ((s.peck || s.alwaysPasses) && s.step >= 0.0001)
            n = std::max(1, static_cast<int>(std::floor(W / s.step + 0.75)));
        const double inc = W / n;
        cnc_Peck_RouteDepth = 0;
        double sum = 0;
        int number = 0;
        for (int pass = 0; pass < n; ++pass) {
            // The running depth is capped at W so that rounding in the sums cannot take the last
            // pass deeper than asked.
            cnc_Peck_RouteDepth = std::min(cnc_Peck_RouteDepth + inc, W);
            sum += inc;
            SetExtraComment(PassComment(s.tool, cnc_Peck_RouteDepth).c_str());
            const double kept = cnc_Peck_RouteDepth;
            // With the limiter on, the writers see the configured depth instead of the pass depth,
            // and object numbers start again at 0 in each pass. Without it the numbers run on
            // through the passes of a group.
            if (fDepthLimiter) {
                cnc_Peck_RouteDepth = configured;
                cnc_RouteDepth[s.mode] = configured;
                if (s.alsoRoute)
                    cnc_RouteDepth[0] = configuredRoute;
                number = 0;
            }
            // The pass comment set above stays only for a group with its own depth or with pecking
            // on. Otherwise the tool's own comment replaces it, also when alwaysPasses splits the
            // depth into steps.
            if (d <= 0 && !s.peck)
                SetExtraComment(ToolInfo(s.tool, s.commentMode).c_str());
            else if (szExtraToolComment[0] == 0)
                SetExtraComment(ToolInfo(s.tool, s.commentMode).c_str());
            for (CNCObj* o : g.objs) {
                Busy busy;
                PushView(o);
                // The |= evaluates its right side each time, so every object is written even after
                // an earlier one succeeded; a || here would skip the rest.
                wrote |= s.write(o, mirror, number, pass == 0);
            }
            // Puts the running depth back, since the next pass adds its increment to this
            // variable.
            if (fDepthLimiter)
                cnc_Peck_RouteDepth = kept;
            if (sum >= W)
                break;
        }
        cnc_RouteDepth[s.mode] = configured;
        if (s.alsoRoute)
            cnc_RouteDepth[0] = configuredRoute;
    }
    return wrote;
}

// Takes the finished program out of the output buffer into the store.
void Store(uint32_t code, bool made) {
    // The recording is taken before any return, so a dropped program does not leave its tool ids
    // for the next one.
    TOOL_ID_RECORDS ids = TakeToolIdRecording();
    // A text cut off by lack of memory would stop in the middle of a job on the machine, so it is
    // dropped whole and counted instead of stored.
    if (made && HasText() && OutputBufferFailed()) {
        ErrorPrintf("GenerateGCode: program %u cut short (out of memory) and dropped\n", code);
        ++g_stats.cutShort;
        FreeOutputBuffer();
        return;
    }
    if (!made || !HasText()) {
        FreeOutputBuffer();
        return;
    }
    // The text is detached from the globals before FreeOutputBuffer, which would otherwise free
    // it. From here on it belongs to StoreProgram's side and is not touched again.
    char* text = lpOutputBuffer;
    lpOutputBuffer = nullptr;
    dwOutputBuffer = 0;
    FreeOutputBuffer();
    if (StoreProgram(code, text, std::move(ids)))
        ++g_stats.stored;
}

// The program frame around a body.
bool Framed(const std::function<bool()>& body) {
    // Start and end are written even when the body produced nothing. The returned flag therefore
    // matters more than the text: on false, Store throws the empty frame away.
    szExtraToolComment[0] = 0;
    Busy busy;
    FreeOutputBuffer();
    GCode_Start_Program();
    const bool ok = body();
    GCode_End_Program();
    return ok;
}

void FreeList(Tarray*& list) {
    delete list;
    list = nullptr;
}

} // namespace

const GENERATION_STATS& LastGenerationStats() {
    return g_stats;
}

// Rebuilds the list the drill programs work from. The entries point into the live objects, so it
// has to be collected again before a run once objects were changed or removed.
void CollectDrillPlacements() {
    std::vector<DRILL_PLACEMENT>& out = DrillPlacements();
    out.clear();
    for (int32_t i = 0; i < cncObjs_Items && i < kMaxCNCObjs; ++i) {
        CNCObj* o = lpCNCObjs[i];
        if (!o || !o->Obj || !o->Obj->Vector1 || !o->Obj->Vector1->Drill)
            continue;
        PushView(o);
        // Hidden placements are listed too, with their visibility as a flag, so leaving them out
        // is up to the reader of the list.
        out.push_back({o->Obj->Vector1, o->Layer, Visible(o), o});
    }
}

} // namespace meridal

using namespace meridal;

// Writes one insulation tool's section for a side without an end frame, which the caller has to
// add. startProgram asks for the start frame, so in a program of several sections just the first
// may set it. False for a tool outside 0 to 7 or when no object wrote anything.
bool GenerateGCode_Route_Ex(int side, int tool, bool startProgram) {
    if (tool < 0 || tool > 7)
        return false;
    szExtraToolComment[0] = 0;
    Busy busy;
    if (startProgram)
        GCode_Start_Program();
    Scheme s;
    s.mode = 0;
    s.tool = mtts_insulate_tool[tool];
    s.depthMode = 0;
    s.peck = Get_PeckRoute();
    s.step = Get_PeckRouteStep();
    s.commentMode = 0;
    s.takes = [side](CNCObj* o) { return Visible(o) && !Stencil(o) && o->Layer == side; };
    bool gcodeWritten = false;
    s.write = [tool, &gcodeWritten](CNCObj* o, bool mirror, int& number, bool firstPass) {
        CNCObject* c = o->Obj;
        switch (o->ObjectType) {
        case 2:
        case 6: {
            // Tool 0 has its paths in Vector2 and tools 1 to 7 in Vector3[0] to Vector3[6], so
            // tool 3 reads Vector3[2].
            CNCVector* layer = tool == 0 ? c->Vector2 : c->Vector3[tool - 1];
            if (!layer)
                return false;
            const bool w = layer->GCode_Generate(mirror, number, c->Vector1, tool);
            // The number advances even when the layer wrote nothing; a missing layer returns
            // earlier and uses up no number.
            ++number;
            return w;
        }
        case 4: {
            // The user's own program runs once per program, not once per
            // tool and pass.
            if (g_gcodePlacementsDone || !firstPass || !c->Vector1)
                return false;
            // Noted in a local rather than in the global flag, so that the other loaded programs
            // of this same section still get written.
            gcodeWritten = true;
            auto& h = ProgramPlacementHooks().generateGcode;
            return h ? h(c->Vector1, mirror, false)
                     : c->Vector1->GCode_Generate_Gcode(mirror, false);
        }
        case 8: {
            if (!c->Vector1)
                return false;
            const bool w = c->Vector1->GCode_Generate_PNCClass(mirror, number, tool);
            ++number;
            return w;
        }
        default:
            return false;
        }
    };
    const bool wrote = RunScheme(s, side);
    // Set after the whole section, so the following tools skip the loaded programs.
    // GenerateGCode_Route clears the flag at the start of each side.
    if (gcodeWritten && wrote)
        g_gcodePlacementsDone = true;
    return wrote && HasText();
}

// Each enabled tool writes its section into the shared buffer, which is taken over before the next
// tool starts; the sections are joined at the end. Framed is not used here: the start frame comes
// with the first section and the end frame is added after the join.
bool GenerateGCode_Route(int side) {
    struct Section {
        char* text;
        uint32_t size;
    };
    std::vector<Section> sections;
    bool first = true;
    bool cutShort = false;
    g_gcodePlacementsDone = false;
    for (int k = 0; k < 8; ++k) {
        // Ascending order runs tools 0 to 7, otherwise 7 down to 0.
        const int tool = InsulationToolsOrderAscending ? k : 7 - k;
        if (!GTS.InsulateEnabled[tool])
            continue;
        FreeOutputBuffer();
        const bool ok = GenerateGCode_Route_Ex(side, tool, first);
        if (ok && HasText()) {
            if (OutputBufferFailed())
                cutShort = true;
            sections.push_back({lpOutputBuffer, dwOutputBuffer});
            lpOutputBuffer = nullptr;
            dwOutputBuffer = 0;
            // Cleared only when a section was kept. If the first enabled tool writes nothing, its
            // start frame is dropped with the buffer and the next tool has to write it again.
            first = false;
        }
        FreeOutputBuffer();
    }
    uint64_t sum = 0;
    for (const Section& s : sections)
        sum += s.size;
    bool made = false;
    // The total must fit the signed 32-bit sizes that OutputString takes. One section cut short
    // drops the whole side, as the program would lack that tool's paths.
    if (!cutShort && sum > 0 && sum + 2 < 0x7FFFFFFFu) {
        // The first section becomes the program's buffer and the others
        // follow it: copied whole, the megabytes of a dense board's program
        // took a third of the time its writing did.
        FreeOutputBuffer();
        for (Section& s : sections) {
            if (!lpOutputBuffer && s.size > 0) {
                lpOutputBuffer = s.text;
                dwOutputBuffer = s.size;
                // The output buffer owns this text now; without the null, the loop below would
                // free it under the buffer.
                s.text = nullptr;
                made = true;
            } else if (OutputString(s.text, static_cast<int32_t>(s.size)) > 0) {
                made = true;
            }
        }
    }
    for (Section& s : sections)
        __farfree_Ex1(&s.text);
    if (cutShort) {
        ErrorPrintf("GenerateGCode_Route: side %i cut short (out of memory) and dropped\n", side);
        ++g_stats.cutShort;
    }
    if (!made) {
        FreeOutputBuffer();
        return false;
    }
    GCode_End_Program();
    return true;
}

// Appends one rubout tool's part to a program the caller has framed. A tool shared with the
// insulation takes its depth mode and peck settings from the route values instead of the rubout
// ones. False when the index has no working entry or nothing was written.
bool GenerateGCode_Rubout_Tool(int side, int toolIndex) {
    double diameter = 0;
    MAIN_TOOL_TABLE_STRUCT tool{};
    if (!RuboutWorkingEntry(toolIndex, &diameter, &tool))
        return false;
    const bool merged = IsRuboutInsulationTool(toolIndex);
    szExtraToolComment[0] = 0;
    Busy busy;
    Scheme s;
    s.mode = 3;
    s.alsoRoute = true;
    s.tool = tool;
    s.depthMode = merged ? 0 : 3;
    s.peck = merged ? Get_PeckRoute() : Get_PeckRubout();
    s.step = merged ? Get_PeckRouteStep() : Get_PeckRuboutStep();
    s.commentMode = 3;
    s.takes = [side](CNCObj* o) {
        return Visible(o) && o->Layer == side && o->Obj->Vector2 != nullptr;
    };
    s.write = [toolIndex](CNCObj* o, bool mirror, int& number, bool) {
        auto& h = ProgramPlacementHooks().generateRubout;
        const bool w = h ? h(o, mirror, number, toolIndex)
                         : o->GCode_Generate_Rubout(mirror, number, toolIndex);
        // Unlike in the insulation and cut programs, an object that wrote nothing uses up no
        // number here.
        if (w)
            ++number;
        return w;
    };
    return RunScheme(s, side) && HasText();
}

bool GenerateGCode_Rubout(int side) {
    // The tools change the route and rubout entries in turn, so all five depths are kept and put
    // back together at the end.
    double depths[5];
    std::memcpy(depths, cnc_RouteDepth, sizeof depths);
    const int count = RuboutWorkingCount();
    bool any = false;
    Framed([&] {
        std::string lines;
        for (int i = 0; i < count; ++i) {
            double diameter = 0;
            MAIN_TOOL_TABLE_STRUCT tool{};
            if (!RuboutWorkingEntry(i, &diameter, &tool))
                break;
            const std::string d = FixedGCodeText(diameter, 4);
            // One byte longer than the field and zeroed, so the text is terminated even when the
            // comment fills the field completely.
            char comment[sizeof tool.Comment + 1] = {};
            std::memcpy(comment, tool.Comment, sizeof tool.Comment);
            FilterGcodeComment(comment);
            lines += "( Tool " + std::to_string(i) + ": " + d + " rubout " + ToolInfo(tool, 3) +
                     comment + " )\r\n";
        }
        if (!lines.empty())
            OutputString(lines.data(), static_cast<int32_t>(lines.size()));
        for (int i = 0; i < count; ++i) {
            // The position before the tool's part. A tool that wrote no object is rolled back to
            // it, so no stray text of it stays between the other tools.
            const uint32_t mark = GetOutputBufferOffset();
            if (!fDepthLimiter) {
                const bool merged = IsRuboutInsulationTool(i);
                // Each tool starts from the kept depths, not from what the tool before it left.
                // With depths[0] at 0.003 and depths[3] at 0.005, a tool shared with the
                // insulation starts from 0.003 and any other from 0.005.
                cnc_RouteDepth[3] = merged ? depths[0] : depths[3];
                cnc_RouteDepth[0] = depths[0];
            }
            if (GenerateGCode_Rubout_Tool(side, i))
                any = true;
            else
                SetOutputBufferOffset(mark);
        }
        return any;
    });
    std::memcpy(cnc_RouteDepth, depths, sizeof depths);
    return any;
}

// Cuts the outline in several passes down to the tool's full depth. Grouping is off, so all
// objects go through pass 1 before any goes through pass 2, and the objects' own depths play no
// part.
bool GenerateGCode_PeckCut(int side) {
    const double configured = cnc_RouteDepth[2];
    bool wrote = false;
    Framed([&] {
        if (!fDepthLimiter)
            cnc_RouteDepth[2] = Get_ToolATC_PenetrationDepth(&mtts_cut_tool, 2, nullptr);
        Scheme s;
        s.mode = 2;
        s.tool = mtts_cut_tool;
        s.depthMode = 2;
        s.grouped = false;
        s.fixedW = true;
        s.width = Get_ToolATC_PenetrationDepth_FullNotPeck(&s.tool, 2, nullptr);
        s.peck = Get_PeckCut();
        s.step = Get_PeckCutStep();
        s.alwaysPasses = true;
        s.commentMode = 2;
        s.takes = [side](CNCObj* o) {
            return Visible(o) && o->Layer == side && (o->ObjectType == 5 || o->ObjectType == 6) &&
                   o->Obj->Vector2 != nullptr;
        };
        s.write = [](CNCObj* o, bool mirror, int& number, bool) {
            const bool w = o->Obj->Vector2->GCode_Generate_Cut(mirror, number, 9);
            ++number;
            return w;
        };
        // The group's depth is the cut depth the passes run to.
        const double cut = cnc_RouteDepth[2];
        wrote = RunScheme(s, side);
        cnc_RouteDepth[2] = cut;
        return wrote;
    });
    // Put back after Framed, so the end frame is still written with the cut depth in the entry.
    cnc_RouteDepth[2] = configured;
    return wrote && HasText();
}

// The cut without pecking: one pass over the visible outlines of the side. With pecking on, the
// whole program comes from GenerateGCode_PeckCut instead.
bool GenerateGCode_Cut(int side) {
    if (Get_PeckCut())
        return GenerateGCode_PeckCut(side);
    const double configured = cnc_RouteDepth[2];
    bool wrote = false;
    Framed([&] {
        if (!fDepthLimiter)
            cnc_RouteDepth[2] = Get_ToolATC_PenetrationDepth(&mtts_cut_tool, 2, nullptr);
        SetExtraComment(ToolInfo(mtts_cut_tool, 2).c_str());
        int number = 0;
        for (int32_t i = 0; i < cncObjs_Items && i < kMaxCNCObjs; ++i) {
            CNCObj* o = lpCNCObjs[i];
            if (!o || !o->Obj || !Visible(o) || o->Layer != side ||
                (o->ObjectType != 5 && o->ObjectType != 6) || !o->Obj->Vector2)
                continue;
            Busy busy;
            PushView(o);
            wrote |= o->Obj->Vector2->GCode_Generate_Cut(side == 1, number, 9);
            ++number;
        }
        return wrote;
    });
    cnc_RouteDepth[2] = configured;
    return wrote && HasText();
}

// The stencil mode is 1 for the top and 2 for the bottom while the program is written and 0
// otherwise, so every way out has to pass the reset at the end.
bool GenerateGCode_Stencil(int side) {
    fStencil_GCode_Mode = side == 1 ? 2 : 1;
    const double configured = cnc_RouteDepth[4];
    bool wrote = false;
    Framed([&] {
        if (!fDepthLimiter)
            cnc_RouteDepth[4] = Get_ToolATC_PenetrationDepth(&mtts_stencil_tool, 4, nullptr);
        Scheme s;
        s.mode = 4;
        s.tool = mtts_stencil_tool;
        s.depthMode = 4;
        // An object's own depth still sets the depth entry of its group, but the passes are
        // divided over the tool's depth.
        s.fixedW = true;
        s.width = Get_ToolATC_PenetrationDepth(&s.tool, 4, nullptr);
        s.peck = Get_PeckStencil() != 0;
        s.step = Get_PeckStencilStep();
        s.commentMode = 4;
        s.takes = [side](CNCObj* o) {
            return Visible(o) && o->Layer == side && Stencil(o) && o->ObjectType == 2 &&
                   o->Obj->Vector2 != nullptr;
        };
        s.write = [](CNCObj* o, bool mirror, int& number, bool) {
            const bool w = o->Obj->Vector2->GCode_Generate(mirror, number, nullptr, 0);
            ++number;
            return w;
        };
        const double stencil = cnc_RouteDepth[4];
        wrote = RunScheme(s, side);
        cnc_RouteDepth[4] = stencil;
        return wrote;
    });
    cnc_RouteDepth[4] = configured;
    fStencil_GCode_Mode = 0;
    return wrote && HasText();
}

void GCode_Start_Layer_CutDrillHelper() {
    char time[16] = {}, date[16] = {};
    ___strtime(time);
    ___strdate(date);
    std::string text =
        std::string("( Created ") + time + " " + date + " from mechanical files DRILL CUT )\r\n";
    MAIN_TOOL_TABLE_STRUCT tool = mtts_cutdrillhelper_tool;
    if (tool.Type != kToolTypeRouterBit) {
        const std::string d = FixedGCodeText(tool.Diameter, 4);
        char comment[sizeof tool.Comment + 1] = {};
        std::memcpy(comment, tool.Comment, sizeof tool.Comment);
        FilterGcodeComment(comment);
        // The helper's T word is the first tool number, as its tool block writes it.
        text += std::string("( Hole 1 ") + d + "\", Tool " + std::to_string(tool_id_zero) + ": " +
                d + " DRILL " + ToolInfo(tool, 1) + comment + " )\r\n";
    }
    OutputString(text.data(), static_cast<int32_t>(text.size()));
    // Forgets the last position, G code, tool and speed, so nothing left over from the program
    // before counts as already set.
    cnc_X = cnc_Y = cnc_Z = cnc_F = cnc_R = kGCodeNoValue;
    cnc_G = -1;
    cnc_T = -1;
    cnc_S = -1.0;
}

void Clear_CutDrillHelper() {
    FreeList(ArrayCutDrillHelper[0]);
    FreeList(ArrayCutDrillHelper[1]);
}

// Drills the positions in ArrayCutDrillHelper_Ex, so the list must hold those of the side just
// cut. False without a list, with an empty one, or when no hole was written.
bool GCode_Generate_CutDrillHelper(int) {
    Tarray* list = ArrayCutDrillHelper_Ex;
    if (!list || list->count == 0)
        return false;
    struct Pos {
        float x, y;
    };
    // Pos is read straight from the list, whose elements GenerateGCode creates with a size of 8
    // bytes; both have to change together.
    static_assert(sizeof(Pos) == 8);
    std::vector<DRILL_INFO> holes;
    list->Lock();
    holes.reserve(static_cast<size_t>(list->count));
    for (int32_t i = 0; i < list->count; ++i) {
        Pos p{};
        if (!list->GetFromIndex(i, &p))
            continue;
        DRILL_INFO h{};
        h.Diameter = 0;
        h.StartX = h.EndX = p.x;
        h.StartY = h.EndY = p.y;
        holes.push_back(h);
    }
    list->UnLock();
    GCode_Start_Layer_CutDrillHelper();

    MAIN_TOOL_TABLE_STRUCT& tool = mtts_cutdrillhelper_tool;
    DRILL_TOOL_INFO row{};
    row.diameter = tool.Diameter;
    // Number 0: the tool block adds tool_id_zero itself.
    row.number = 0;
    row.reserved = tool.Type;
    row.tool = tool;
    cnc_X = cnc_Y = kGCodeNoValue;
    const double kept = cnc_RouteDepth[1];
    if (!fDepthLimiter)
        cnc_RouteDepth[1] = Get_ToolATC_PenetrationDepth(&row.tool, 1, nullptr);
    std::string description = ToolInfo(row.tool, 1);
    // Cuts a trailing comma and the character after it: "abc, " has its comma at index 3 of 5 and
    // becomes "abc".
    if (description.size() >= 2 && description[description.size() - 2] == ',')
        description.resize(description.size() - 2);
    std::vector<char> desc(description.begin(), description.end());
    desc.push_back(0);
    FilterComment(desc.data());

    const std::string d = FixedGCodeText(tool.Diameter, 4);
    const std::string in = d;
    const std::string mm = FixedGCodeText(tool.Diameter * 25.4, 3);
    const std::string s = FixedGCodeText(Get_SpindleDrillRPM(tool.speed), 0);
    const std::string pr = FixedGCodeText(Get_PlungeRate(tool.PlungeRate), 1);
    const std::string fr = FixedGCodeText(Get_FeedRate(tool.FeedRate), 1);
    const bool router = tool.Type == kToolTypeRouterBit;
    std::string head = std::string("( *** Hole ") + d + "\" T" + std::to_string(tool_id_zero) +
                       " " + in + "\"/" + mm + "mm DRILL CUT " + (router ? "ROUTER " : "") + "S" +
                       s + " PR" + pr + (router ? std::string(" FR") + fr : std::string()) +
                       " *** )\r\n";
    OutputString(head.data(), static_cast<int32_t>(head.size()));

    int written = 0;
    double cx = 0, cy = 0;
    // Goes to the nearest remaining hole each time, starting from 0,0. From holes at (3,0), (1,0)
    // and (2,2) it takes (1,0), then (3,0) at squared distance 4 before (2,2) at 5. Equal
    // distances go to the earlier hole. The time grows with the square of the hole count.
    while (!holes.empty()) {
        double best = 1e32;
        size_t found = holes.size();
        for (size_t i = 0; i < holes.size(); ++i) {
            const double dx = holes[i].StartX - cx, dy = holes[i].StartY - cy;
            if (dx * dx >= best || dy * dy >= best)
                continue;
            const double dist = dx * dx + dy * dy;
            if (dist < best) {
                best = dist;
                found = i;
            }
        }
        // Reached when no distance compares below the limit, as with a NaN coordinate. Taking the
        // first hole still shrinks the list, so the loop ends.
        if (found == holes.size())
            found = 0;
        DRILL_INFO hole = holes[found];
        holes.erase(holes.begin() + static_cast<std::ptrdiff_t>(found));
        // A fresh copy for each hole, so a change the call makes to the text cannot reach the next
        // one.
        std::vector<char> text = desc;
        if (GCode_CutDrillHelper_Ex(&hole, &row, text.data()))
            ++written;
        cx = hole.StartX;
        cy = hole.StartY;
    }
    cnc_RouteDepth[1] = kept;
    return written > 0;
}

// Makes the whole program set anew. The old programs go first and the drill placements are
// collected before any maker runs.
bool GenerateGCode() {
    SetBusyCAMCountPP();
    const uint64_t start = platform::NowMs();
    g_stats = {};
    FreeCNCPrograms();
    CollectDrillPlacements();

    auto run = [](uint32_t code, DrillBlockTools drill, const std::function<bool()>& make) {
        StartToolIdRecording(drill);
        FreeOutputBuffer();
        const bool made = make();
        // These are the drill and spot drill codes. The statistics are read right after the maker,
        // and the index is the bit position of the code: 4 gives 2, 8192 gives 13.
        if (code & (4 | 8 | 512 | 1024 | 8192 | 16384))
            g_stats.holes[std::countr_zero(code)] = LastDrillProgramStats();
        Store(code, made);
    };

    Current_Gcode_Mode = 0;
    run(1, DrillBlockTools::None, [] { return GenerateGCode_Route(0); });
    run(2, DrillBlockTools::None, [] { return GenerateGCode_Route(1); });

    Current_Gcode_Mode = 1;
    // Drill and spot drill programs are made for one side per run: DrillLayer 1 gives codes 8 and
    // 16384, any other value 4 and 8192.
    const int drillSide = DrillLayer == 1 ? 1 : 0;
    run(drillSide ? 8 : 4, DrillBlockTools::DrillTable,
        [drillSide] { return Framed([drillSide] { return GCode_Generate_Drill(drillSide); }); });
    if (fSpotDrillEnabled) {
        Current_Gcode_Mode = 1;
        run(drillSide ? 16384 : 8192, DrillBlockTools::MarkingDrill, [drillSide] {
            return Framed([drillSide] { return GCode_Generate_SpotDrill(drillSide); });
        });
    }
    Current_Gcode_Mode = 1;
    run(512, DrillBlockTools::None,
        [] { return Framed([] { return GCode_Generate_Drill_Frezenk(0); }); });
    run(1024, DrillBlockTools::None,
        [] { return Framed([] { return GCode_Generate_Drill_Frezenk(1); }); });

    Current_Gcode_Mode = 3;
    run(128, DrillBlockTools::None, [] { return GenerateGCode_Rubout(0); });
    run(256, DrillBlockTools::None, [] { return GenerateGCode_Rubout(1); });

    for (int side = 0; side < 2; ++side) {
        Current_Gcode_Mode = 2;
        FreeList(ArrayCutDrillHelper[side]);
        FreeList(ArrayCutDrillHelper_Ex);
        // The list is created empty before the cut program and read by the helper program after
        // it, so these two runs must keep this order.
        if (fCutDrillHelperEnabled)
            ArrayCutDrillHelper_Ex = new Tarray(8, 1, 100);
        run(side ? 32 : 16, DrillBlockTools::None, [side] { return GenerateGCode_Cut(side); });
        if (fCutDrillHelperEnabled) {
            Current_Gcode_Mode = 2;
            run(side ? 65536 : 32768, DrillBlockTools::Helper,
                [] { return Framed([] { return GCode_Generate_CutDrillHelper(0); }); });
            // The positions move to the side's entry for drawing. Clearing the pointer hands over
            // the ownership, so the FreeList below does not delete them.
            if (ArrayCutDrillHelper_Ex && ArrayCutDrillHelper_Ex->count > 0) {
                ArrayCutDrillHelper[side] = ArrayCutDrillHelper_Ex;
                ArrayCutDrillHelper_Ex = nullptr;
            }
        }
        FreeList(ArrayCutDrillHelper_Ex);
    }

    Current_Gcode_Mode = 4;
    run(2048, DrillBlockTools::None, [] { return GenerateGCode_Stencil(0); });
    run(4096, DrillBlockTools::None, [] { return GenerateGCode_Stencil(1); });

    // The programs of a side run and are joined one after the other, and a
    // tool is the same tool on both sides: one T number per tool across all.
    NumberProgramSetTools();
    Current_Gcode_Mode = -1;
    FreeOutputBuffer();
    ErrorPrintf("G-code time: %ims\r\n", static_cast<int>(platform::NowMs() - start));
    SetBusyCAMCountMM();
    // True even when no program was made or some were dropped; LastGenerationStats tells the
    // difference.
    return true;
}

// Works out the screen marks of the helper holes for the side of the selected program. Empty when
// no program layer is selected or the side has no list.
std::vector<CUT_DRILL_HELPER_MARK> meridal::CutDrillHelperMarks(const DRAW_INFO_STRUCT& view) {
    std::vector<CUT_DRILL_HELPER_MARK> marks;
    int side = 0;
    if (!GetCurrentSelectedProgramLayer(side))
        return marks;
    Tarray* list = ArrayCutDrillHelper[side];
    if (!list)
        return marks;
    list->Lock();
    const double scale = view.ZoomX;
    // The diameter in thousandths of an inch times the zoom, rounded: 0.04 at zoom 0.5 gives 20,
    // with half at 10.
    const int32_t size =
        static_cast<int32_t>(std::floor(mtts_cutdrillhelper_tool.Diameter * 1000.0 * scale + 0.5));
    const int32_t half = size / 2;
    const bool copperView = (view.DisplayFlags & 0x40000) != 0;
    const bool thin = size == 0 || (view.DisplayFlags & 0x4000) != 0;
    struct Pos {
        float x, y;
    };
    for (int32_t i = list->count - 1; i >= 0; --i) {
        Pos p{};
        if (!list->GetFromIndex(i, &p))
            continue;
        CUT_DRILL_HELPER_MARK m{};
        m.x = static_cast<int32_t>(
            std::floor(p.x * view.DPI * view.ZoomX + view.ScrollX + view.ScreenLeft + 0.5));
        // Board Y grows upwards and screen Y downwards, so it is measured from the desk height.
        // With height 10, Y 2, DPI 1000 and zoom 0.1 the mark lies 800 below the scrolled origin.
        m.y = static_cast<int32_t>(std::floor((view.DeskHeight - p.y) * view.DPI * view.ZoomY +
                                              view.ScrollY + view.ScreenTop + 0.5));
        m.size = thin ? 0 : size;
        m.half = half;
        m.thin = thin;
        if (copperView) {
            m.dot = (view.DisplayFlags & 0x1) != 0;
            m.olive = true;
        } else {
            m.dot = (view.DisplayFlags & 0x2000) != 0;
            m.cross = (view.DisplayFlags & 0x8000) != 0;
        }
        // The display flags can turn off both dot and cross; such a mark would draw nothing and is
        // left out.
        if (m.dot || m.cross)
            marks.push_back(m);
    }
    list->UnLock();
    return marks;
}

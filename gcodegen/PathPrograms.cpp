// The isolation, stencil, IPD and cut programs of a layer: direction, layer
// block, nearest-first order, one contour at a time.
#include <algorithm>
#include <cstring>
#include <functional>

#include "foundation/DebugLog.h"
#include "foundation/FarMalloc.h"
#include "foundation/Tarray.h"
#include "foundation/TextBuffer.h"
#include "gcodegen/ContourOrder.h"
#include "gcodegen/GCodeSettings.h"
#include "appcore/BoardJobParams.h"
#include "geometry/CNCVector.h"
#include "geometry/InsulationSettings.h"
#include "appcore/BoardJobSettings.h"
#include "project/JobTools.h"

namespace meridal {

// px and py are input and output: they start as the tool position and end as the exit point of the
// last chosen contour, so a caller can chain several calls, as the cut program does over its
// levels.
std::vector<int32_t> OrderNearestFirst(const std::vector<ORDER_CANDIDATE>& candidates, double& px,
                                       double& py) {
    // Only usable ones can win; their relative order keeps the tie rule.
    struct Left {
        // x, y is where the contour is entered; nx, ny is where the tool stands after it.
        double x, y, nx, ny;
        // Position in the caller's list, kept because erasing from left shifts the places.
        int32_t index;
    };
    std::vector<Left> left;
    left.reserve(candidates.size());
    for (size_t i = 0; i < candidates.size(); ++i) {
        const ORDER_CANDIDATE& c = candidates[i];
        if (c.usable)
            left.push_back({c.x, c.y, c.nx, c.ny, static_cast<int32_t>(i)});
    }
    std::vector<int32_t> order;
    order.reserve(left.size());
    while (!left.empty()) {
        double best = 1e20;
        size_t found = left.size();
        // With a strict comparison and a downward scan the later contour wins a tie: at equal
        // distance, index 5 is taken before index 2.
        for (size_t i = left.size(); i-- > 0;) {
            const double dx = left[i].x - px, dy = left[i].y - py;
            const double d = dx * dx + dy * dy;
            if (d < best) {
                best = d;
                found = i;
            }
        }
        if (found == left.size())
            break;
        order.push_back(left[found].index);
        px = left[found].nx;
        py = left[found].ny;
        left.erase(left.begin() + static_cast<std::ptrdiff_t>(found));
    }
    return order;
}

// The one shared table of writer functions, created on first use. An empty entry makes the
// matching forced insulation call return false.
FORCED_INSULATION_WRITERS& ForcedInsulationWriters() {
    static FORCED_INSULATION_WRITERS writers;
    return writers;
}

} // namespace meridal

namespace {

using meridal::ORDER_CANDIDATE;

// The copy of a contour list that one program call works on. Its records
// share the layer's streams, except the reversed ones, which own theirs.
class WorkCopy {
public:
    // The source is locked just for the copying; the work after that runs on the copy. Callers
    // must test Get for null before using the other methods.
    explicit WorkCopy(Tarray* source) {
        source->Lock();
        copy_ = CopyArray(source);
        source->UnLock();
    }
    ~WorkCopy() {
        if (!copy_)
            return;
        // Streams are freed only if they were reversed, since the others belong to the layer.
        // Contours already passed to Done come by here again, so FreePolylineVector has to leave
        // the record in a state that allows a second call.
        if (reversed_)
            for (int32_t i = 0; i < copy_->count; ++i)
                FreeOwned(i);
        delete copy_;
    }
    WorkCopy(const WorkCopy&) = delete;
    WorkCopy& operator=(const WorkCopy&) = delete;

    Tarray* Get() const { return copy_; }
    // Call this after ChangeArrayPolyVectorAllDirection and at no other time: on a copy that still
    // shares its streams it would make Done free the layer's data.
    void MarkReversed() { reversed_ = true; }
    auto* At(int32_t i) const { return static_cast<POLYLINE_VECTOR_STRUCT*>(copy_->GetDataPtr(i)); }
    // A written contour's reversed stream goes at once.
    void Done(int32_t i) {
        if (reversed_)
            FreeOwned(i);
    }

private:
    void FreeOwned(int32_t i) {
        if (auto* c = At(i))
            FreePolylineVector(c);
    }
    Tarray* copy_ = nullptr;
    bool reversed_ = false;
};

// 1 keep, 2 reverse; other stored values read as 1.
int Direction() { return ContourDirectionMode == 2 ? 2 : 1; }
int Flipped(int d) { return d == 2 ? 1 : 2; }

// The usable contours of the copy and their first points.
std::vector<ORDER_CANDIDATE> Candidates(CNCVector& layer, const WorkCopy& work, bool filterTool,
                                        int32_t toolId) {
    // One entry per record, unusable ones included, so an index here is also the index in the work
    // copy.
    std::vector<ORDER_CANDIDATE> out(static_cast<size_t>(work.Get()->count));
    for (int32_t i = 0; i < work.Get()->count; ++i) {
        ORDER_CANDIDATE& c = out[static_cast<size_t>(i)];
        POLYLINE_VECTOR_STRUCT* p = work.At(i);
        c.usable = p && layer.GCode_GetFirstPoint(p, c.x, c.y) &&
                   !(filterTool && p->Mech.ToolId != toolId);
        // A closed contour ends where it began; an open one leaves the tool at its last point.
        c.nx = c.x;
        c.ny = c.y;
        if (c.usable && !p->Closed)
            layer.GCode_GetLastPoint(p, c.nx, c.ny);
    }
    return out;
}

// Writes the usable contours nearest-first from (px, py). Returns how many
// were written.
int WriteNearestFirst(CNCVector& layer, WorkCopy& work, const std::vector<ORDER_CANDIDATE>& cand,
                      double& px, double& py, double plunge, double feed) {
    int written = 0;
    for (const int32_t i : meridal::OrderNearestFirst(cand, px, py)) {
        if (layer.VectorRecord2GCode(work.At(i), plunge, feed))
            ++written;
        // Runs whether or not the contour was written, so the memory for reversed streams shrinks
        // as the program grows.
        work.Done(i);
    }
    return written;
}

double ToolPlunge(const MAIN_TOOL_TABLE_STRUCT* t) {
    return t && t->PlungeRate > 0 ? t->PlungeRate : Get_PlungeRate(-1);
}
// Without a table 0.0 is passed on, which leaves the choice of the rate to Get_FeedRate.
double ToolFeed(const MAIN_TOOL_TABLE_STRUCT* t) {
    return Get_FeedRate(t ? t->FeedRate : 0.0);
}

// A stencil program uses the stencil tool whatever index is asked for. Indexes outside 0 to 7 give
// null, which ToolPlunge and ToolFeed accept.
const MAIN_TOOL_TABLE_STRUCT* PathTool(int tool) {
    if (fStencil_GCode_Mode != 0)
        return &mtts_stencil_tool;
    return (tool >= 0 && tool <= 7) ? &mtts_insulate_tool[tool] : nullptr;
}

} // namespace

// Reverses the records of a work copy in place. The result says whether the list held contours,
// not whether each reversal succeeded.
bool CNCVector::ChangeArrayPolyVectorAllDirection(Tarray* contours) {
    if (!contours)
        return false;
    contours->Lock();
    const bool any = contours->count > 0;
    for (int32_t i = 0; i < contours->count; ++i) {
        POLYLINE_VECTOR_STRUCT c;
        if (!contours->GetFromIndex(i, &c) || !c.Stream || c.StreamLength <= 0)
            continue;
        // The record gets a reversed stream of its own; the one it shared
        // stays with its owner.
        if (!ChangePolyVectorDirection(&c)) {
            ErrorPrintf("ChangeArrayPolyVectorAllDirection: no memory for contour %i\n", i);
            // Emptying the record keeps it from sharing the layer's stream; the copy is marked
            // reversed afterwards and would otherwise free that stream.
            c.Stream = nullptr;
            c.Count = 0;
            c.StreamLength = 0;
        }
        contours->SetFromIndex(i, &c);
    }
    contours->UnLock();
    return any;
}

bool CNCVector::GCode_Generate_ForcedInsulation_Std(bool bottom, int continuation) {
    auto* f = meridal::ForcedInsulationWriters().Std;
    return f ? f(this, bottom, continuation) : false;
}

bool CNCVector::GCode_Generate_ForcedInsulation_Clip(bool bottom, int continuation) {
    auto* f = meridal::ForcedInsulationWriters().Clip;
    return f ? f(this, bottom, continuation) : false;
}

bool CNCVector::GCode_Generate_ForcedInsulation(bool bottom, int continuation) {
    return CRS.Enabled ? GCode_Generate_ForcedInsulation_Clip(bottom, continuation)
                       : GCode_Generate_ForcedInsulation_Std(bottom, continuation);
}

bool CNCVector::GCode_Generate(bool bottom, int continuation, CNCVector* forcedLayer, int tool) {
    if (!ArrayPolyVectorAll)
        return false;
    GCodeMirror = bottom ? 1 : 0;
    int count = 0;
    {
        // The inner block ends the life of the copy before the forced insulation and IPD parts
        // begin.
        WorkCopy work(ArrayPolyVectorAll);
        if (!work.Get())
            return false;
        // Two flips cancel: mode 1 with a stencil becomes 2, and ReverseDirection brings it back
        // to 1, so the streams stay as they are.
        int d = Direction();
        if (fStencil_GCode_Mode != 0)
            d = Flipped(d);
        if (ReverseDirection)
            d = Flipped(d);
        if (d == 2) {
            ChangeArrayPolyVectorAllDirection(work.Get());
            work.MarkReversed();
        }
        GCode_Start_Layer_Gerber(continuation, tool);
        const MAIN_TOOL_TABLE_STRUCT* t = PathTool(tool);
        // The tool filter applies in bitmap mode 1; in other modes each call takes all usable
        // contours.
        auto cand = Candidates(*this, work, BitmapMode == 1, tool);
        double px = 0, py = 0;
        count = WriteNearestFirst(*this, work, cand, px, py, ToolPlunge(t), ToolFeed(t));
    }
    // Forced insulation goes with tool 0 alone and gets the next continuation number. It adds at
    // most one to the count, which matters just as zero or not zero.
    if (forcedLayer && fCalcForcedInsulation && tool == 0) {
        const bool wrote = CRS.Enabled
                               ? forcedLayer->GCode_Generate_ForcedInsulation_Clip(bottom,
                                                                                   continuation + 1)
                               : forcedLayer->GCode_Generate_ForcedInsulation_Std(bottom,
                                                                                  continuation + 1);
        count += wrote ? 1 : 0;
    }
    if (fInsulationProblemDetector && ArrayPolyVectorAll_IPD)
        count += GCode_Generate_IPD(bottom, 0, tool) ? 1 : 0;
    return count != 0;
}

// Appends the IPD contours in their stored direction; the copy is not marked reversed, so it frees
// no streams.
bool CNCVector::GCode_Generate_IPD(bool bottom, int /*reserved*/, int tool) {
    if (!ArrayPolyVectorAll_IPD)
        return false;
    GCodeMirror = bottom ? 1 : 0;
    WorkCopy work(ArrayPolyVectorAll_IPD);
    if (!work.Get())
        return false;
    // The rates come from tool 0, or from the stencil tool in stencil mode; the tool argument
    // appears only in the comment lines.
    const MAIN_TOOL_TABLE_STRUCT* t = PathTool(0);
    // Tested before the Begin line, so an empty list leaves no empty block in the program.
    if (work.Get()->count == 0)
        return false;
    OutputPrintf("( T%i IPD - Begin )\r\n", tool);
    auto cand = Candidates(*this, work, BitmapMode == 1, 0);
    double px = 0, py = 0;
    const int count = WriteNearestFirst(*this, work, cand, px, py, ToolPlunge(t), ToolFeed(t));
    OutputPrintf("( T%i IPD - End )\r\n", tool);
    return count > 0;
}

// Writes the contours level by level, highest OrderLevel first, and nearest-first within a level.
// Unlike GCode_Generate, the stencil mode does not flip the direction here.
bool CNCVector::GCode_Generate_Cut(bool bottom, int continuation, int tool) {
    if (!ArrayPolyVectorAll)
        return false;
    GCodeMirror = bottom ? 1 : 0;
    WorkCopy work(ArrayPolyVectorAll);
    if (!work.Get())
        return false;
    int d = Direction();
    if (ReverseDirection)
        d = Flipped(d);
    if (d == 2) {
        ChangeArrayPolyVectorAllDirection(work.Get());
        work.MarkReversed();
    }
    // Starting at 0 keeps the limit from going negative. Contours with a negative level match no
    // entry in levels and are not written.
    int32_t highest = 0;
    ArrayPolyVectorAll->Lock();
    for (int32_t i = 0; i < ArrayPolyVectorAll->count; ++i) {
        POLYLINE_VECTOR_STRUCT c;
        if (ArrayPolyVectorAll->GetFromIndex(i, &c))
            highest = std::max(highest, c.Mech.OrderLevel);
    }
    ArrayPolyVectorAll->UnLock();

    GCode_Start_Layer_Gerber(continuation, tool);
    const double plunge = ToolPlunge(&mtts_cut_tool);
    const double feed = ToolFeed(&mtts_cut_tool);
    // Only the levels that hold contours, highest first: a level number read
    // from a project file must not drive the loop.
    std::vector<int32_t> levels;
    for (int32_t i = 0; i < work.Get()->count; ++i) {
        const POLYLINE_VECTOR_STRUCT* c = work.At(i);
        if (c && c->Mech.OrderLevel >= 0 && c->Mech.OrderLevel <= highest)
            levels.push_back(c->Mech.OrderLevel);
    }
    // unique drops neighbouring duplicates only, so the sort must come first: 0, 2, 2, 0 becomes
    // 2, 0.
    std::sort(levels.begin(), levels.end(), std::greater<>());
    levels.erase(std::unique(levels.begin(), levels.end()), levels.end());
    // Collected once, before Done starts to free reversed streams. In bitmap mode 1 just the
    // contours with tool id 9 qualify.
    const std::vector<ORDER_CANDIDATE> all = Candidates(*this, work, BitmapMode == 1, 9);
    std::vector<bool> written(all.size(), false);
    double px = 0, py = 0;
    int count = 0;
    for (const int32_t level : levels) {
        std::vector<ORDER_CANDIDATE> cand = all;
        for (int32_t i = 0; i < work.Get()->count; ++i) {
            const POLYLINE_VECTOR_STRUCT* c = work.At(i);
            ORDER_CANDIDATE& o = cand[static_cast<size_t>(i)];
            // The usable test must stay first: it is false for a record without data, so c is not
            // dereferenced when null.
            o.usable = o.usable && !written[static_cast<size_t>(i)] && c->Mech.OrderLevel == level;
        }
        // px and py carry over, so a level starts from where the previous one left the tool.
        for (const int32_t i : meridal::OrderNearestFirst(cand, px, py)) {
            written[static_cast<size_t>(i)] = true;
            if (VectorRecord2GCode(work.At(i), plunge, feed))
                ++count;
            work.Done(i);
        }
    }
    return count > 0;
}

#pragma once
// Boolean operations over a whole layer, split into short pieces that run on
// worker threads and can be stopped between pieces.
//
// The layer is cut by vertical lines at half path units (no vertex ever lies
// on one) into strips of about equal work. Each strip is computed by the
// clipping library from every input path that reaches into it, uncut, so
// every vertex inside the strip is the one the whole computation makes (an
// input vertex or the crossing of two input edges). The result's rings are
// then put together from the strips' inside parts, joined where they cross
// the lines; a ring inside one strip is taken as it is. Small inputs are one
// library call, as are inputs whose parts do not join up (checked, never
// guessed).
//
// Threads: any thread may call; calls may run at the same time.

#include <algorithm>
#include <clipper.hpp>
#include <functional>
#include <vector>

namespace meridal {

// Called as the work advances with done <= total, done never going back
// (RunPieces: after every finished piece; SplitExecute: in thousandths of the
// whole operation, also during its serial steps); from any worker.
using MergeProgress = std::function<void(int done, int total)>;

// A path set and its role; the caller keeps the set alive during the call.
struct MergeInput {
    const ClipperLib::Paths* paths;
    ClipperLib::PolyType type;
};

// result = the operation on the inputs (added in their order) with both fill
// types pftPositive, as one library call would give it; result may be one of
// the inputs. False when fGlobalCancel stopped it: result is then left as it
// was. Throws what the clipping library throws (coordinates out of range), on
// the calling thread. stripPoints: points per strip for this call; 0 takes
// the one set for all (SetPolygonMergeStripPoints).
bool SplitExecute(ClipperLib::ClipType type, const std::vector<MergeInput>& inputs,
                  ClipperLib::Paths& result, const MergeProgress& progress = {},
                  size_t stripPoints = 0);

// Runs body(0) .. body(count - 1), each once, on up to the workers of an
// operation, the calling thread included; progress after each. Stoppable:
// no piece starts once fGlobalCancel is set. The number of pieces done
// (count unless stopped); what a body throws is thrown here, once all
// workers have ended.
int RunPieces(int count, const std::function<void(int)>& body, bool stoppable,
              const MergeProgress& progress = {});

// A path reaching out of an area, for that area: of every run of points
// beyond one side of it, only the first and the last are kept. side(p) is 0
// for a point in the area and one other value for every point beyond the
// same side. The dropped part and the chord that replaces it lie beyond that
// side together, so every point of the area keeps its winding number, and
// every edge that reaches into the area is the path's own.
template <typename Side>
void ReduceOutside(const ClipperLib::Path& in, Side side, ClipperLib::Path& out) {
    const size_t n = in.size();
    out.clear();
    if (n == 0)
        return;
    int before = side(in[n - 1]), here = side(in[0]);
    for (size_t i = 0; i < n; ++i) {
        const int after = side(in[(i + 1) % n]);
        if (here == 0 || before != here || after != here)
            out.push_back(in[i]);
        before = here;
        here = after;
    }
}

// Threads one operation may use at once, the caller's included; 0 (the
// default) means one per processor the process may run on.
void SetPolygonMergeWorkers(int workers);
// The threads one operation may use at once, the caller's included: the
// count set, else the processors within the user's thread limit. Other
// operations running at the same time may leave it fewer.
int PolygonMergeWorkerCount();
// The user's limit on calculation threads at once (0: none). Without an
// explicit worker count, one operation uses at most that many threads, and
// the helpers of all operations running together at most that many less one.
void SetPolygonMergeThreadLimit(int threads);
// True: every operation is one library call on the calling thread, as a
// reference for the split one (tests and benchmarks).
void SetPolygonMergeWhole(bool whole);
// Points per strip; an input of fewer than two strips' points is one library
// call on the calling thread. Tests make small inputs split; 0 restores the
// default.
void SetPolygonMergeStripPoints(size_t points);

// A path's extent in path units; empty when left > right.
struct PathExtent {
    ClipperLib::cInt left = 0, top = 0, right = -1, bottom = -1;
    bool Empty() const { return left > right; }
    void Add(const ClipperLib::IntPoint& q) {
        if (Empty()) {
            left = right = q.X;
            top = bottom = q.Y;
            return;
        }
        left = std::min(left, q.X);
        right = std::max(right, q.X);
        top = std::min(top, q.Y);
        bottom = std::max(bottom, q.Y);
    }
    void Add(const ClipperLib::Path& path) {
        for (const ClipperLib::IntPoint& q : path)
            Add(q);
    }
    void Add(const PathExtent& b) {
        if (b.Empty())
            return;
        if (Empty()) {
            *this = b;
            return;
        }
        left = std::min(left, b.left);
        right = std::max(right, b.right);
        top = std::min(top, b.top);
        bottom = std::max(bottom, b.bottom);
    }
    // Sharing a point counts: regions that touch may join into one ring.
    bool Meets(const PathExtent& b) const {
        return !Empty() && !b.Empty() && left <= b.right && b.left <= right && top <= b.bottom &&
               b.top <= bottom;
    }
};

} // namespace meridal

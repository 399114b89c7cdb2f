#include "geometry/PolygonMerge.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <condition_variable>
#include <exception>
#include <limits>
#include <mutex>
#include <system_error>
#include <thread>
#include <vector>

#include "foundation/DebugLog.h"
#include "foundation/ThreadSetup.h"
#include "foundation/Progress.h"
#include "platform/Platform.h"

using namespace ClipperLib;

namespace meridal {
namespace {

// About 0.1 s of library work on one core for a dense board.
constexpr size_t kDefaultStripPoints = 30000;
// A split operation's progress in thousandths, by step: the paths' extents,
// the strips' members, the strips themselves, then the join (measured shares
// of a large panel's time).
constexpr int kSplitProgressScale = 1000;
constexpr double kShareExtents = 0.04, kSharePrepared = 0.08, kShareStrips = 0.9;
// Two sides of a line see a crossing on the same input edge, between vertices
// rounded to path units; farther apart they are not the same crossing.
constexpr double kCrossingTolerance = 4.0; // path units
// Paths whose extents one worker finds at a time.
constexpr size_t kPathsPerPiece = 8192;

std::atomic<int> gWorkers{0};
std::atomic<bool> gWhole{false};
std::atomic<size_t> gStripPoints{kDefaultStripPoints};
// The user's limit on calculation threads at once; 0 until one is set.
std::atomic<int> gThreadLimit{0};

void WholeExecute(ClipType type, const std::vector<MergeInput>& inputs, Paths& result) {
    Clipper c;
    for (const MergeInput& in : inputs)
        c.AddPaths(*in.paths, in.type, true);
    Paths out;
    c.Execute(type, out, pftPositive, pftPositive);
    result.swap(out);
}

struct Ref {
    uint32_t input, index;
};

struct Extent {
    cInt lo, hi;
};

// Where a ring crosses a cut line: y at the line, direction of travel (+1
// rightward), the strip's piece, whether the piece ends (exit) or starts
// there, and whether it crosses along a horizontal edge (y is then exact).
struct Crossing {
    double y;
    int dir;
    uint32_t piece;
    bool exit;
    bool flat;
};

struct Strip {
    std::vector<Ref> members;
    size_t points = 0;         // of the members within it: the strip's share of the work
    Paths rings;               // wholly inside: final as they are
    std::vector<Path> pieces;  // inside runs of rings that cross a line
    std::vector<Crossing> left, right;
    bool failed = false;
};

double CrossingY(const IntPoint& a, const IntPoint& b, cInt cut) {
    const long double x = static_cast<long double>(cut) + 0.5L;
    const long double t = (x - a.X) / static_cast<long double>(b.X - a.X);
    return static_cast<double>(a.Y + (static_cast<long double>(b.Y) - a.Y) * t);
}

// Splits a ring of a strip's result into the strip's inside runs. Side of a
// point: -1 left of the strip's left line, +1 right of its right line.
void Extract(Path& ring, Strip& s, bool hasLo, cInt lo, bool hasHi, cInt hi) {
    auto side = [&](const IntPoint& p) { return hasLo && p.X <= lo ? -1 : (hasHi && p.X > hi ? 1 : 0); };
    const size_t n = ring.size();
    size_t start = n;
    for (size_t i = 0; i < n; ++i) {
        if (side(ring[i]) != 0) {
            start = i;
            break;
        }
    }
    if (start == n) {
        s.rings.push_back(std::move(ring));
        return;
    }
    auto cross = [&](int sideOfCut, const IntPoint& a, const IntPoint& b, int dir, bool exit,
                     bool flat) {
        Crossing c{CrossingY(a, b, sideOfCut < 0 ? lo : hi), dir,
                   static_cast<uint32_t>(s.pieces.size() - 1), exit, flat};
        (sideOfCut < 0 ? s.left : s.right).push_back(c);
    };
    for (size_t i = 0; i < n; ++i) {
        const IntPoint& a = ring[(start + i) % n];
        const IntPoint& b = ring[(start + i + 1) % n];
        const int sa = side(a), sb = side(b);
        if (sa == 0 && sb == 0) {
            s.pieces.back().push_back(b);
        } else if (sa != 0 && sb == 0) {
            // The run's length first: grown point by point, the pieces of a
            // panel's strips held up to twice their points at the merge's peak.
            size_t run = 1;
            while (run < n && side(ring[(start + i + 1 + run) % n]) == 0)
                ++run;
            s.pieces.emplace_back();
            s.pieces.back().reserve(run);
            cross(sa, a, b, -sa, false, a.Y == b.Y);
            s.pieces.back().push_back(b);
        } else if (sa == 0 && sb != 0) {
            cross(sb, a, b, sb, true, a.Y == b.Y);
        } else if (sa != sb) {
            // An edge across the whole strip: a narrow strip's result may
            // run along a shared horizontal edge from line to line, and pass
            // one line out and back over it like any other run (Stitch).
            s.pieces.emplace_back();
            cross(sa, a, b, -sa, false, a.Y == b.Y);
            cross(sb, a, b, sb, true, a.Y == b.Y);
        }
    }
}

// A path reaching out of a strip, for that strip (ReduceOutside): the strip
// holds lo < x <= hi, a missing bound reaching out of the layer.
void Reduce(const Path& in, bool hasLo, cInt lo, bool hasHi, cInt hi, Path& out) {
    ReduceOutside(
        in,
        [&](const IntPoint& p) { return hasLo && p.X <= lo ? -1 : (hasHi && p.X > hi ? 1 : 0); },
        out);
}

bool SlopesEqual(const IntPoint& a, const IntPoint& b, const IntPoint& c) {
    return static_cast<__int128>(a.Y - b.Y) * (b.X - c.X) ==
           static_cast<__int128>(a.X - b.X) * (b.Y - c.Y);
}

// Drops repeated and collinear points as the library does with its own
// results: where runs of two strips meet, a point that the whole computation
// would have dropped may remain.
void Fixup(Path& ring) {
    const size_t n = ring.size();
    std::vector<size_t> prev(n), next(n);
    for (size_t i = 0; i < n; ++i) {
        prev[i] = (i + n - 1) % n;
        next[i] = (i + 1) % n;
    }
    size_t left = n, pp = 0, lastOk = n;
    std::vector<bool> gone(n, false);
    while (left >= 3) {
        if (pp == lastOk)
            break;
        const IntPoint &a = ring[prev[pp]], &b = ring[pp], &c = ring[next[pp]];
        if (b == c || b == a || SlopesEqual(a, b, c)) {
            lastOk = n;
            gone[pp] = true;
            next[prev[pp]] = next[pp];
            prev[next[pp]] = prev[pp];
            pp = prev[pp];
            --left;
        } else {
            if (lastOk == n)
                lastOk = pp;
            pp = next[pp];
        }
    }
    if (left < 3) {
        ring.clear();
        return;
    }
    if (left == n)
        return;
    Path kept;
    kept.reserve(left);
    for (size_t i = 0; i < n; ++i)
        if (!gone[i])
            kept.push_back(ring[i]);
    ring.swap(kept);
}

// The work a path that crosses lines gives each strip it reaches: its
// points there, and the two ends kept of each run outside (Reduce). Counted
// whole in every strip, one long ring across a merged layer made most strips
// look as long as the longest, and progress by points stood still over the
// strips that do the work. first and last are the strips of its extent.
void AddCrossingWork(const Path& path, const std::vector<cInt>& cuts, size_t first, size_t last,
                     std::vector<Strip>& strips) {
    const auto from = cuts.begin() + static_cast<std::ptrdiff_t>(first);
    const auto to = cuts.begin() + static_cast<std::ptrdiff_t>(last);
    size_t k = first;
    for (const IntPoint& q : path) {
        // Neighbouring points mostly lie in one strip: searched only on leaving it.
        if ((k > first && q.X <= cuts[k - 1]) || (k < last && q.X > cuts[k]))
            k = static_cast<size_t>(std::lower_bound(from, to, q.X) - cuts.begin());
        ++strips[k].points;
    }
    for (k = first; k <= last; ++k)
        strips[k].points += 2;
}

// Joined rings assembled by one worker at a time.
constexpr size_t kRingsPerPiece = 256;

// Joins the strips' runs across the lines into rings; false when the two
// sides of a line do not agree, or when a stop was asked for (stopped is then
// set). The lines are matched and the joined rings put together on the
// workers; share reports the part done so far. The rings come out in the
// order of one thread's walk: every strip's own rings, then the joined ones
// in the order of their first run.
bool Stitch(std::vector<Strip>& strips, Paths& out, const std::function<void(double)>& share,
            bool& stopped) {
    std::vector<size_t> base(strips.size() + 1, 0);
    for (size_t k = 0; k < strips.size(); ++k)
        base[k + 1] = base[k] + strips[k].pieces.size();
    const size_t total = base.back();
    constexpr size_t kNone = std::numeric_limits<size_t>::max();
    auto order = [](const Crossing& a, const Crossing& b) {
        return a.y < b.y || (a.y == b.y && a.dir < b.dir);
    };
    // Each line's links (from run, to run), found apart; a line whose sides
    // disagree leaves its flag set.
    const size_t lines = strips.empty() ? 0 : strips.size() - 1;
    std::vector<std::vector<std::pair<size_t, size_t>>> links(lines);
    std::vector<uint8_t> disagree(lines, 0);
    // The links across one line, pair by pair in order of height; false
    // when the two sides do not agree.
    auto pairUp = [&](size_t g, std::vector<Crossing>& a, std::vector<Crossing>& b,
                      std::vector<std::pair<size_t, size_t>>& l) {
        if (a.size() != b.size())
            return false;
        std::sort(a.begin(), a.end(), order);
        std::sort(b.begin(), b.end(), order);
        l.reserve(l.size() + a.size());
        for (size_t i = 0; i < a.size(); ++i) {
            if (a[i].dir != b[i].dir || std::fabs(a[i].y - b[i].y) > kCrossingTolerance)
                return false;
            if (a[i].dir > 0) {
                if (!a[i].exit || b[i].exit)
                    return false;
                l.emplace_back(base[g] + a[i].piece, base[g + 1] + b[i].piece);
            } else {
                if (!b[i].exit || a[i].exit)
                    return false;
                l.emplace_back(base[g + 1] + b[i].piece, base[g] + a[i].piece);
            }
        }
        return true;
    };
    auto match = [&](int line) {
        const size_t g = static_cast<size_t>(line);
        std::vector<std::pair<size_t, size_t>>& l = links[g];
        if (pairUp(g, strips[g].right, strips[g + 1].left, l))
            return;
        // Where the sides disagree, one side may pass the line twice over
        // the same horizontal segment, out and back: the two passes cancel,
        // and a strip's result may hold them where the neighbour's does not
        // (two shapes that share a horizontal edge, their far ends cut off
        // differently in each strip). Such a pair is left out, and its strip
        // joins the piece that leaves to the piece that comes back, straight
        // along the segment.
        l.clear();
        auto withoutDoubled = [&](std::vector<Crossing>& all, size_t strip) {
            std::sort(all.begin(), all.end(), order);
            std::vector<Crossing> kept;
            kept.reserve(all.size());
            for (size_t i = 0; i < all.size();) {
                size_t j = i + 1;
                if (all[i].flat)
                    while (j < all.size() && all[j].flat && all[j].y == all[i].y)
                        ++j;
                if (j == i + 2 && all[i].exit != all[i + 1].exit) {
                    const Crossing& out = all[i].exit ? all[i] : all[i + 1];
                    const Crossing& back = all[i].exit ? all[i + 1] : all[i];
                    l.emplace_back(base[strip] + out.piece, base[strip] + back.piece);
                } else {
                    kept.insert(kept.end(), all.begin() + static_cast<std::ptrdiff_t>(i),
                                all.begin() + static_cast<std::ptrdiff_t>(j));
                }
                i = j;
            }
            return kept;
        };
        std::vector<Crossing> a = withoutDoubled(strips[g].right, g);
        std::vector<Crossing> b = withoutDoubled(strips[g + 1].left, g + 1);
        if (!pairUp(g, a, b, l))
            disagree[g] = 1;
    };
    const int lineCount = static_cast<int>(lines);
    if (RunPieces(lineCount, match, true, [&](int done, int all) {
            share(0.4 * done / all);
        }) < lineCount) {
        stopped = true;
        return false;
    }
    std::vector<size_t> next(total, kNone);
    std::vector<uint8_t> hasPrev(total, 0);
    for (size_t g = 0; g < lines; ++g) {
        if (disagree[g])
            return false;
        for (const auto& [from, to] : links[g]) {
            if (next[from] != kNone || hasPrev[to])
                return false;
            next[from] = to;
            hasPrev[to] = 1;
        }
    }
    decltype(links)().swap(links);
    for (size_t i = 0; i < total; ++i)
        if (next[i] == kNone || !hasPrev[i])
            return false;
    // The rings' runs in the order one walk over the strips meets them.
    std::vector<uint8_t> used(total, 0);
    std::vector<size_t> chain, chainStart;
    chain.reserve(total);
    for (size_t first = 0; first < total; ++first) {
        if (used[first])
            continue;
        chainStart.push_back(chain.size());
        size_t i = first;
        do {
            used[i] = 1;
            chain.push_back(i);
            i = next[i];
        } while (i != first && !used[i]);
        if (i != first)
            return false;
    }
    chainStart.push_back(chain.size());
    if (fGlobalCancel.load()) {
        stopped = true;
        return false;
    }
    share(0.5);
    const size_t rings = chainStart.size() - 1;
    std::vector<Path> joined(rings);
    auto assemble = [&](int piece) {
        const size_t from = static_cast<size_t>(piece) * kRingsPerPiece;
        const size_t to = std::min(from + kRingsPerPiece, rings);
        for (size_t r = from; r < to; ++r) {
            Path& ring = joined[r];
            for (size_t c = chainStart[r]; c < chainStart[r + 1]; ++c) {
                const size_t i = chain[c];
                const size_t strip = static_cast<size_t>(
                    std::upper_bound(base.begin(), base.end(), i) - base.begin() - 1);
                Path& piece = strips[strip].pieces[i - base[strip]];
                if (ring.empty())
                    ring.swap(piece); // most rings cross a line once or twice
                else
                    ring.insert(ring.end(), piece.begin(), piece.end());
                Path().swap(piece);
            }
            Fixup(ring);
        }
    };
    const int ringPieces = static_cast<int>((rings + kRingsPerPiece - 1) / kRingsPerPiece);
    if (RunPieces(ringPieces, assemble, true, [&](int done, int all) {
            share(0.5 + 0.4 * done / all);
        }) < ringPieces || fGlobalCancel.load()) {
        stopped = true;
        return false;
    }
    size_t own = 0;
    for (const Strip& s : strips)
        own += s.rings.size();
    out.reserve(own + rings);
    for (Strip& s : strips)
        for (Path& r : s.rings)
            out.push_back(std::move(r));
    for (Path& r : joined)
        if (r.size() >= 3)
            out.push_back(std::move(r));
    return true;
}

} // namespace

namespace {

// The helper threads of all operations, kept between them: starting seven
// threads for each of the twenty-odd operations of a pass cost the calling
// thread about half as much time as the whole record walk, and a fresh thread
// starts with a cold allocator cache and stack. Helpers wait for work on a
// condition variable; an operation offers its helper slots, waits until every
// helper that joined it has left, and only then returns (its state lives on
// its stack). The pool lives as long as the process: it is never destroyed,
// so exit() never waits for a helper or runs a destructor under one.
//
// A helper counts against the limit only while it is inside an operation:
// one whose pieces are all handed out leaves it and takes the slots of
// another, such as those started inside the pieces of the first (the levels
// of an intersection, each merged in strips), which would otherwise run on
// their callers alone while it waits. A caller waiting for its helpers takes
// the slots of operations started inside its own pieces in the same way
// (never those of another caller's, which it may be keeping waiting).
class HelperPool {
public:
    struct Job {
        const std::function<void(int)>* body = nullptr;
        int count = 0;
        bool stoppable = false;
        const MergeProgress* progress = nullptr;
        std::atomic<int> next{0}, done{0};
        std::atomic<bool> stop{false};
        std::mutex errorLock;
        std::exception_ptr error;
        // Workers finish pieces in any order; the field must never go back, so
        // a count overtaken by a later one while waiting for the lock is dropped.
        std::mutex progressLock;
        int reported = 0;
        // Under the pool's lock:
        int openSlots = 0;  // helpers that may still join
        int active = 0;     // helpers inside it
        Job* parent = nullptr; // whose piece offered it

        bool HasPieces() const { return !stop.load() && next.load() < count; }
    };

    static HelperPool& Instance() {
        static HelperPool* pool = new HelperPool;
        return *pool;
    }

    // Offers helpers slots of job to the pool, starting threads so that
    // every slot offered and not yet taken has a thread free to take it, as
    // far as the limit lets them run.
    void Offer(Job& job, int helpers) {
        std::unique_lock<std::mutex> lock(mutex_);
        job.openSlots = helpers;
        job.parent = current_;
        jobs_.push_back(&job);
        open_ += helpers;
        while (idle_ < open_ && idle_ + busy_ < Cap()) {
            try {
                std::thread(&HelperPool::Loop, this).detach();
            } catch (const std::system_error&) {
                break; // the threads there are do the work
            }
            ++idle_;
        }
        lock.unlock();
        wake_.notify_all();
        left_.notify_all();
    }

    // Withdraws job's unused slots and waits until its helpers have left,
    // meanwhile helping the operations started inside its pieces.
    void Withdraw(Job& job) {
        std::unique_lock<std::mutex> lock(mutex_);
        Close(job);
        while (job.active > 0) {
            Job* inner = nullptr;
            for (Job* other : jobs_) {
                if (Inside(*other, job) && other->HasPieces()) {
                    inner = other;
                    break;
                }
            }
            if (!inner) {
                left_.wait(lock);
                continue;
            }
            Join(*inner);
            lock.unlock();
            TakePieces(*inner);
            lock.lock();
            Leave(*inner);
        }
    }

    // Runs job's pieces until none is left to take.
    static void TakePieces(Job& job) {
        for (;;) {
            if (job.stop.load() || (job.stoppable && fGlobalCancel.load())) {
                job.stop.store(true);
                return;
            }
            const int k = job.next.fetch_add(1);
            if (k >= job.count)
                return;
            Job* const outer = current_;
            current_ = &job;
            try {
                (*job.body)(k);
                current_ = outer;
            } catch (...) {
                current_ = outer;
                std::lock_guard<std::mutex> lock(job.errorLock);
                if (!job.error)
                    job.error = std::current_exception();
                job.stop.store(true);
                return;
            }
            const int d = job.done.fetch_add(1) + 1;
            if (*job.progress) {
                std::lock_guard<std::mutex> lock(job.progressLock);
                if (d > job.reported) {
                    job.reported = d;
                    (*job.progress)(d, job.count);
                }
            }
        }
    }

private:
    // Helpers inside operations at once, all operations together: a user
    // who limits the calculation threads (to keep the machine usable for
    // other work) gets that limit here too, the callers counted.
    static int Cap() {
        const int limit = gThreadLimit.load();
        const int processors = platform::UsableProcessors();
        return limit > 0 ? std::min(limit, processors) - 1 : processors;
    }

    // Whether inner was started inside a piece of outer, at any depth. Under
    // the lock: a job lives while the piece that started it runs.
    static bool Inside(const Job& inner, const Job& outer) {
        for (const Job* j = inner.parent; j; j = j->parent)
            if (j == &outer)
                return true;
        return false;
    }

    // Takes one of job's slots, and then leaves it. Under the lock.
    void Join(Job& job) {
        --job.openSlots;
        --open_;
        if (job.openSlots == 0)
            jobs_.erase(std::remove(jobs_.begin(), jobs_.end(), &job), jobs_.end());
        ++job.active;
    }
    void Leave(Job& job) {
        if (--job.active == 0)
            left_.notify_all();
    }

    // Takes job's slots off the list. Under the lock.
    void Close(Job& job) {
        open_ -= job.openSlots;
        job.openSlots = 0;
        jobs_.erase(std::remove(jobs_.begin(), jobs_.end(), &job), jobs_.end());
    }

    void Loop() {
        // A helper starts with the state of whichever thread made it; the
        // pieces it computes must round as every other thread's do.
        InitThread8087();
        std::unique_lock<std::mutex> lock(mutex_);
        for (;;) {
            wake_.wait(lock, [&] { return !jobs_.empty() && busy_ < Cap(); });
            Job* job = jobs_.front();
            if (!job->HasPieces()) {
                Close(*job); // its caller and helpers end what they hold
                continue;
            }
            Join(*job);
            ++busy_;
            --idle_;
            lock.unlock();
            TakePieces(*job);
            lock.lock();
            ++idle_;
            --busy_;
            Leave(*job);
        }
    }

    std::mutex mutex_;
    std::condition_variable wake_, left_;
    std::vector<Job*> jobs_; // with free slots, oldest first
    int open_ = 0;           // their free slots together
    int idle_ = 0;           // helper threads not inside a job
    int busy_ = 0;           // helper threads inside one
    // The job whose piece this thread runs, if any.
    static thread_local Job* current_;
};

thread_local HelperPool::Job* HelperPool::current_ = nullptr;

} // namespace

int RunPieces(int count, const std::function<void(int)>& body, bool stoppable,
              const MergeProgress& progress) {
    HelperPool::Job job;
    job.body = &body;
    job.count = count;
    job.stoppable = stoppable;
    job.progress = &progress;
    const int helpers = std::min(PolygonMergeWorkerCount(), count) - 1;
    HelperPool& pool = HelperPool::Instance();
    if (helpers > 0)
        pool.Offer(job, helpers);
    HelperPool::TakePieces(job);
    if (helpers > 0)
        pool.Withdraw(job);
    if (job.error)
        std::rethrow_exception(job.error);
    return job.done.load();
}

int PolygonMergeWorkerCount() {
    const int set = gWorkers.load();
    if (set > 0)
        return set;
    const int limit = gThreadLimit.load();
    const int processors = platform::UsableProcessors();
    return limit > 0 ? std::min(limit, processors) : processors;
}

void SetPolygonMergeWorkers(int workers) { gWorkers.store(workers < 0 ? 0 : workers); }
void SetPolygonMergeThreadLimit(int threads) { gThreadLimit.store(threads < 0 ? 0 : threads); }
void SetPolygonMergeWhole(bool whole) { gWhole.store(whole); }
void SetPolygonMergeStripPoints(size_t points) {
    gStripPoints.store(points ? points : kDefaultStripPoints);
}

bool SplitExecute(ClipType type, const std::vector<MergeInput>& inputs, Paths& result,
                  const MergeProgress& progress, size_t stripPoints) {
    size_t points = 0;
    cInt minX = std::numeric_limits<cInt>::max(), maxX = std::numeric_limits<cInt>::min();
    for (const MergeInput& in : inputs)
        for (const Path& p : *in.paths)
            points += p.size();
    if (stripPoints == 0)
        stripPoints = gStripPoints.load();
    if (gWhole.load() || points < 2 * stripPoints) {
        WholeExecute(type, inputs, result);
        return true;
    }

    // The serial steps around the pieces take a second or more on a large
    // panel: they report their share too, and a stop ends them.
    size_t pathCount = 0;
    for (const MergeInput& in : inputs)
        pathCount += in.paths->size();
    int reported = -1;
    auto report = [&](double share) {
        if (fGlobalCancel.load())
            return false;
        const int d = static_cast<int>(share * kSplitProgressScale);
        if (progress && d > reported) {
            reported = d;
            progress(d, kSplitProgressScale);
        }
        return true;
    };
    size_t seen = 0;
    auto walked = [&](double from, double to) {
        ++seen;
        return (seen & 1023) != 0 || report(from + (to - from) * seen / pathCount);
    };

    // Each path's x extent, found on the workers in runs of paths; strips of
    // about equal points by the paths' middles.
    std::vector<size_t> firstPath(inputs.size() + 1, 0);
    for (size_t i = 0; i < inputs.size(); ++i)
        firstPath[i + 1] = firstPath[i] + inputs[i].paths->size();
    std::vector<std::vector<Extent>> extents(inputs.size());
    for (size_t i = 0; i < inputs.size(); ++i)
        extents[i].resize(inputs[i].paths->size());
    const int extentPieces = static_cast<int>((pathCount + kPathsPerPiece - 1) / kPathsPerPiece);
    auto measure = [&](int piece) {
        const size_t from = static_cast<size_t>(piece) * kPathsPerPiece;
        const size_t to = std::min(from + kPathsPerPiece, pathCount);
        size_t i = static_cast<size_t>(
            std::upper_bound(firstPath.begin(), firstPath.end(), from) - firstPath.begin() - 1);
        for (size_t g = from; g < to; ++g) {
            while (g >= firstPath[i + 1])
                ++i;
            Extent e{std::numeric_limits<cInt>::max(), std::numeric_limits<cInt>::min()};
            for (const IntPoint& q : (*inputs[i].paths)[g - firstPath[i]]) {
                e.lo = std::min(e.lo, q.X);
                e.hi = std::max(e.hi, q.X);
            }
            extents[i][g - firstPath[i]] = e;
        }
    };
    if (RunPieces(extentPieces, measure, true, [&](int done, int total) {
            report(kShareExtents * done / total);
        }) < extentPieces)
        return false; // stopped
    std::vector<std::pair<cInt, size_t>> middles;
    middles.reserve(pathCount);
    for (size_t i = 0; i < inputs.size(); ++i) {
        for (size_t j = 0; j < extents[i].size(); ++j) {
            const Path& p = (*inputs[i].paths)[j];
            const Extent& e = extents[i][j];
            if (!p.empty()) {
                middles.emplace_back(e.lo / 2 + e.hi / 2, p.size());
                minX = std::min(minX, e.lo);
                maxX = std::max(maxX, e.hi);
            }
        }
    }
    std::sort(middles.begin(), middles.end());
    // A cut c is the line x = c + 0.5: vertices are whole path units, so none
    // lies on it.
    std::vector<cInt> cuts;
    size_t sum = 0;
    for (const auto& [x, n] : middles) {
        sum += n;
        if (sum >= stripPoints * (cuts.size() + 1) && points - sum >= stripPoints / 2 &&
            (cuts.empty() || x > cuts.back()) && x >= minX && x < maxX)
            cuts.push_back(x);
    }
    if (cuts.empty()) {
        WholeExecute(type, inputs, result);
        return true;
    }
    std::vector<Strip> strips(cuts.size() + 1);
    seen = 0;
    for (size_t i = 0; i < inputs.size(); ++i) {
        for (size_t j = 0; j < extents[i].size(); ++j) {
            if (!walked(kShareExtents, kSharePrepared))
                return false;
            const Extent& e = extents[i][j];
            if (e.lo > e.hi)
                continue;
            const size_t first =
                static_cast<size_t>(std::lower_bound(cuts.begin(), cuts.end(), e.lo) - cuts.begin());
            const size_t last =
                static_cast<size_t>(std::lower_bound(cuts.begin(), cuts.end(), e.hi) - cuts.begin());
            const Path& path = (*inputs[i].paths)[j];
            for (size_t k = first; k <= last; ++k)
                strips[k].members.push_back({static_cast<uint32_t>(i), static_cast<uint32_t>(j)});
            if (first == last)
                strips[first].points += path.size();
            else
                AddCrossingWork(path, cuts, first, last, strips);
        }
    }

    const int count = static_cast<int>(strips.size());
    auto run = [&](int k) {
        Strip& s = strips[static_cast<size_t>(k)];
        const size_t uk = static_cast<size_t>(k);
        const bool hasLo = uk > 0, hasHi = uk < cuts.size();
        const cInt lo = hasLo ? cuts[uk - 1] : 0, hi = hasHi ? cuts[uk] : 0;
        Paths u;
        {
            Clipper c;
            Path reduced;
            for (const Ref& r : s.members) {
                const Path& path = (*inputs[r.input].paths)[r.index];
                const Extent& e = extents[r.input][r.index];
                if ((!hasLo || e.lo > lo) && (!hasHi || e.hi <= hi)) {
                    c.AddPath(path, inputs[r.input].type, true);
                } else {
                    Reduce(path, hasLo, lo, hasHi, hi, reduced);
                    c.AddPath(reduced, inputs[r.input].type, true);
                }
            }
            std::vector<Ref>().swap(s.members);
            if (!c.Execute(type, u, pftPositive, pftPositive)) {
                s.failed = true;
                return;
            }
        }
        for (Path& ring : u)
            Extract(ring, s, hasLo, lo, hasHi, hi);
    };
    // The strips with the most points first, so that no long one is left to
    // run alone at the end while the other workers wait.
    std::vector<int> longestFirst(strips.size());
    for (size_t k = 0; k < strips.size(); ++k)
        longestFirst[k] = static_cast<int>(k);
    std::stable_sort(longestFirst.begin(), longestFirst.end(), [&](int a, int b) {
        return strips[static_cast<size_t>(a)].points > strips[static_cast<size_t>(b)].points;
    });
    // Progress by the points of the strips done, not their number: the
    // longest come first, and counted alike they would hold the field still
    // at the start and rush it at the end.
    std::vector<size_t> stripWork(strips.size());
    size_t allWork = 0;
    for (size_t k = 0; k < strips.size(); ++k) {
        stripWork[k] = strips[k].points;
        allWork += stripWork[k];
    }
    std::atomic<size_t> workDone{0};
    auto runLongestFirst = [&](int k) {
        const size_t strip = static_cast<size_t>(longestFirst[static_cast<size_t>(k)]);
        run(static_cast<int>(strip));
        workDone.fetch_add(stripWork[strip]);
    };
    // Called after each strip, one call at a time, so the sum read only grows.
    auto pieceDone = [&](int, int) {
        report(kSharePrepared + (kShareStrips - kSharePrepared) *
                                    static_cast<double>(workDone.load()) /
                                    static_cast<double>(std::max<size_t>(allWork, 1)));
    };
    if (RunPieces(count, runLongestFirst, true, pieceDone) < count)
        return false; // stopped
    for (const Strip& s : strips) {
        if (s.failed) {
            ErrorPrintf("Polygon merge: a strip failed, merged whole\n");
            WholeExecute(type, inputs, result);
            return true;
        }
    }
    Paths out;
    bool stopped = false;
    auto share = [&](double part) { report(kShareStrips + (1 - kShareStrips) * part); };
    if (!Stitch(strips, out, share, stopped)) {
        if (stopped)
            return false;
        ErrorPrintf("Polygon merge: strips did not join, merged whole\n");
        strips.clear();
        WholeExecute(type, inputs, result);
        return true;
    }
    result.swap(out);
    return true;
}

} // namespace meridal

// Calculation of a board content: change detection against the global tool
// settings, the pass images, the two waves of worker jobs, the detector run,
// and the stencil computation. Runs on the main thread or on the content's
// placement thread, one Calculate per content at a time.

#include <atomic>
#include <cmath>
#include <condition_variable>
#include <cstring>
#include <exception>
#include <memory>
#include <mutex>
#include <new>
#include <utility>
#include <vector>

#include "foundation/DebugLog.h"
#include "foundation/Progress.h"
#include "foundation/Tarray.h"
#include "geometry/CNCVector.h"
#include "geometry/InsulationSettings.h"
#include "geometry/PolyEngine.h"
#include "gerber/CNCGerber.h"
#include "gerber/Gerber.h"
#include "platform/Clock.h"
#include "project/CNCObject.h"
#include "project/CNCProjectClass.h"
#include "project/ContentJobs.h"
#include "project/JobWorkers.h"
#include "project/JobTools.h"
#include "project/PreparedPictures.h"

namespace {

bool Cancelled() {
    return fGlobalCancel.load(std::memory_order_acquire);
}

bool SameTool(double a, double b) {
    return std::fabs(a - b) <= 0.0015;
}

void RaiseRuboutInvalidated(const CNCObject& c) {
    if (c.RuboutRectCount > 0)
        nRuboutInvalidated.fetch_add(1);
}

struct ThreadsMTCount {
    ThreadsMTCount() {
        meridal::ScopedLockMT lock;
        ThreadsMT.fetch_add(1);
    }
    ~ThreadsMTCount() { meridal::ReleaseWorkerPlace(); }
};

void RunJobHere(CNCObject* c, int job) {
    if (auto body = meridal::ContentJobHooks().Bodies[job])
        body(c, 0);
}

// One pass image of a calculation: where it goes and what it is made with.
struct PassImage {
    CNCGerber** gerber;
    CNCVector** layer;
    double growth;
    int toolIndex;
    int progressEntry;
    bool ok = false;
    int32_t width = 0, height = 0;
    double fixWidth = 0; // the carving pen of the trace, pixels, read after the render
};

// The pass images of one calculation. Each is rendered from the content's
// file and traced against Vector1 alone, so they do not depend on one
// another; tracing is the longest step of a content's calculation, and
// rebuilt one after another they kept each board's own jobs waiting.
//
// The renders run first, side by side. The traces follow: tracing a pass
// picture carves the base layer's contours into it, and traces the base
// layer first while it has none, so the base is traced once as the first
// task and the pictures' traces wait for it. A trace reads and writes only
// the pictures and contours of its layer and the base's contours, which the
// first wave of jobs (the polygons of the same layers) never touches, so the
// traces may run beside that wave.
class PassImageWork {
public:
    PassImageWork(CNCObject* c, std::vector<PassImage>* list, int kind)
        : content_(c), images_(list), layerKind_(kind) {}
    PassImageWork(const PassImageWork&) = delete;
    PassImageWork& operator=(const PassImageWork&) = delete;
    ~PassImageWork() {
        for (auto& h : helpers_)
            h->Join();
    }

    // Renders the images in their order on the calling thread, which counts
    // as one running worker; while the thread limit leaves room a pooled
    // worker, counted while it runs, takes the next image. Content jobs are
    // admitted by the same counter, so the images never run more threads
    // than the limit. A cancelled calculation leaves the rest alone (their
    // flags already say they are not ready).
    void Render() {
        const int count = static_cast<int>(images_->size());
        {
            ThreadsMTCount counted;
            // Images not yet taken beyond the one this thread takes next
            // and not covered by a running helper (helpers run until no
            // image is left).
            do {
                AddHelpers(&RenderHelper, count - nextRender_.load() - 1);
            } while (TakeRender());
            JoinHelpers();
        }
        if (error_)
            std::rethrow_exception(std::exchange(error_, nullptr));
        // The content's image size is the last rebuilt one's, as in the
        // images' order.
        for (const PassImage& im : *images_)
            if (im.ok) {
                content_->ImageWidth = im.width;
                content_->ImageHeight = im.height;
            }
        CNCVector* base = content_->Vector1;
        const bool traceBase =
            base && base->BitMapBits && (!base->ArrayPolyAll || base->ArrayPolyAll->count == 0);
        // The pen is read now: the view of a layer is rewritten when its job
        // starts, which may be while it is traced.
        for (int k = 0; k < count; ++k)
            if (PassImage& im = (*images_)[static_cast<size_t>(k)]; im.ok) {
                im.fixWidth = (*im.layer)->ContourFixWidth();
                tasks_.push_back(k);
            }
        baseReady_ = !traceBase || tasks_.empty();
        if (!baseReady_)
            tasks_.insert(tasks_.begin(), kBaseTask);
        traced_ = std::make_unique<std::atomic<bool>[]>(images_->size());
        for (size_t k = 0; k < images_->size(); ++k)
            traced_[k].store(!(*images_)[k].ok);
    }

    // Whether the picture of a layer (&Vector2, &Vector3[p]) is traced or
    // was never to be traced; the base's contours, which every trace reads,
    // with AllTraced.
    bool Traced(CNCVector* const* layer) const {
        for (size_t k = 0; k < images_->size(); ++k)
            if ((*images_)[k].layer == layer)
                return !traced_ || traced_[k].load(std::memory_order_acquire);
        return true;
    }
    bool AllTraced() const {
        return tracesDone_.load(std::memory_order_acquire) >= static_cast<int>(tasks_.size());
    }
    bool Failed() {
        std::lock_guard lock(errorLock_);
        return error_ != nullptr;
    }

    // Hands the traces to pooled workers while the thread limit leaves
    // places, one worker per picture; false when there is something to trace
    // and no worker could be started.
    bool StartTraces() {
        const int pictures = static_cast<int>(tasks_.size()) - (baseReady_ ? 0 : 1);
        AddHelpers(&TraceHelper, pictures);
        return tasks_.empty() || !helpers_.empty();
    }

    // Traces what no worker took on the calling thread, counted as one
    // running worker (only with help: beside the jobs the workers alone
    // trace), and waits for the workers. A failed trace is kept for Rethrow,
    // which the caller calls once no job of the content runs.
    void FinishTraces(bool help) {
        if (help) {
            ThreadsMTCount counted;
            while (TakeTrace()) {
            }
        }
        JoinHelpers();
    }

    void Rethrow() {
        if (error_)
            std::rethrow_exception(std::exchange(error_, nullptr));
    }

private:
    static constexpr int kBaseTask = -1;

    void Fail() {
        std::lock_guard lock(errorLock_);
        if (!error_)
            error_ = std::current_exception();
    }

    bool TakeRender() {
        const int k = nextRender_.fetch_add(1);
        if (k >= static_cast<int>(images_->size()))
            return false;
        if (Cancelled())
            return true;
        PassImage& im = (*images_)[static_cast<size_t>(k)];
        try {
            im.ok = content_->RenderPassImage(*im.gerber, *im.layer, im.growth, layerKind_,
                                              im.toolIndex, &im.width, &im.height);
            RaiseRuboutInvalidated(*content_);
        } catch (...) {
            im.ok = false;
            Fail();
        }
        return true;
    }

    // The base first; a picture waits until the base is traced. Without base
    // contours every picture's trace traces the base again, so the traces
    // then take turns.
    bool TakeTrace() {
        const size_t k = static_cast<size_t>(nextTrace_.fetch_add(1));
        if (k >= tasks_.size())
            return false;
        const int task = tasks_[k];
        if (task == kBaseTask) {
            bool traced = false;
            try {
                CNCVector* base = content_->Vector1;
                base->ProcessContours(0);
                traced = base->ArrayPolyAll && base->ArrayPolyAll->count > 0;
            } catch (...) {
                Fail();
            }
            {
                std::lock_guard lock(baseLock_);
                tracesInTurn_ = !traced;
                baseReady_ = true;
            }
            baseDone_.notify_all();
            TaskDone();
            return true;
        }
        bool inTurn = false;
        {
            std::unique_lock lock(baseLock_);
            baseDone_.wait(lock, [this] { return baseReady_; });
            inTurn = tracesInTurn_;
        }
        PassImage& im = (*images_)[static_cast<size_t>(task)];
        try {
            if (inTurn) {
                std::lock_guard turn(traceTurn_);
                content_->TracePassImage(*im.layer, im.progressEntry, im.fixWidth);
            } else {
                content_->TracePassImage(*im.layer, im.progressEntry, im.fixWidth);
            }
        } catch (...) {
            Fail();
        }
        traced_[static_cast<size_t>(task)].store(true, std::memory_order_release);
        TaskDone();
        return true;
    }

    // The calculating thread waits on the job signal for the traces too.
    void TaskDone() {
        tracesDone_.fetch_add(1, std::memory_order_acq_rel);
        meridal::SignalJobs();
    }

    static void RenderHelper(void* work) {
        auto* w = static_cast<PassImageWork*>(work);
        while (w->TakeRender()) {
        }
        meridal::ReleaseWorkerPlace();
    }

    static void TraceHelper(void* work) {
        auto* w = static_cast<PassImageWork*>(work);
        while (w->TakeTrace()) {
        }
        meridal::ReleaseWorkerPlace();
    }

    // Starts pooled workers running body until wanted run, while the thread
    // limit leaves places.
    void AddHelpers(void (*body)(void*), int wanted) {
        while (static_cast<int>(helpers_.size()) < wanted) {
            if (!meridal::TryTakeWorkerPlace())
                break;
            auto helper = std::make_unique<meridal::PooledThread>();
            if (!helper->Start(body, this, meridal::kWorkerStackBytes)) {
                meridal::ReleaseWorkerPlace();
                break;
            }
            helpers_.push_back(std::move(helper));
        }
    }

    void JoinHelpers() {
        for (auto& h : helpers_)
            h->Join();
        helpers_.clear();
    }

    CNCObject* content_;
    std::vector<PassImage>* images_;
    int layerKind_;
    std::atomic<int> nextRender_{0};
    std::atomic<int> nextTrace_{0};
    std::vector<int> tasks_; // written before the traces start
    std::unique_ptr<std::atomic<bool>[]> traced_; // by image, made with tasks_
    std::atomic<int> tracesDone_{0};
    std::vector<std::unique_ptr<meridal::PooledThread>> helpers_;
    std::mutex errorLock_;
    std::exception_ptr error_;
    std::mutex baseLock_;
    std::condition_variable baseDone_;
    bool baseReady_ = true;     // under baseLock_ once the traces start
    bool tracesInTurn_ = false; // under baseLock_
    std::mutex traceTurn_;
};

// The second wave of a content's jobs, started while the first runs. Each
// layer's view is refreshed once no job of the first wave or trace uses it
// (the base's once every trace, which reads its contours, is done); an
// intersection starts once both its layers and the first pass's are
// refreshed, the design-rule check once the base's and the first pass's
// are. Each is started or left on the same flags as when the whole first
// wave was waited for: the layers a job reads, and the flags it is chosen
// by, are final when it is chosen. Returns once every layer is refreshed and
// every job chosen, or a trace failed.
template <typename Start> void StartSecondWave(CNCObject* c, PassImageWork& work, Start start) {
    struct Wave {
        CNCObject* c;
        PassImageWork* work;
        Start* start;
        bool refreshed[2 + kPassCount] = {}; // base, first pass, further passes
        bool chosen[1 + kPassCount] = {};    // the check, the intersections
    } wave{c, &work, &start};
    const auto step = [](void* arg) {
        Wave& w = *static_cast<Wave*>(arg);
        CNCObject& o = *w.c;
        if (w.work->Failed())
            return false;
        const auto idle = [&o](int job) {
            return !o.Jobs[job].Started.load(std::memory_order_acquire) ||
                   o.Jobs[job].Finished.load(std::memory_order_acquire);
        };
        bool left = false;
        // ready is asked only while the layer waits for its refresh.
        const auto refresh = [&](bool& done, CNCVector* const& layer, auto ready) {
            if (done)
                return;
            if (!ready()) {
                left = true;
                return;
            }
            if (layer)
                o.RefreshLayerView(layer);
            done = true;
        };
        for (int p = 0; p < kPassCount; ++p)
            refresh(w.refreshed[2 + p], o.Vector3[p],
                    [&] { return idle(3 + p) && w.work->Traced(&o.Vector3[p]); });
        refresh(w.refreshed[1], o.Vector2, [&] { return idle(1) && w.work->Traced(&o.Vector2); });
        refresh(w.refreshed[0], o.Vector1,
                [&] { return w.refreshed[1] && idle(0) && w.work->AllTraced(); });
        if (!w.chosen[0]) {
            if (w.refreshed[0] && w.refreshed[1]) {
                w.chosen[0] = true;
                if (fCalcProblems && o.Vector1 && o.Vector2 && o.Vector1Ready && o.Vector2Ready &&
                    !o.ForcedInsulationReady)
                    (*w.start)(2);
            } else {
                left = true;
            }
        }
        for (int q = kPassCount - 1; q >= 0; --q) {
            if (w.chosen[1 + q])
                continue;
            if (w.refreshed[1] && w.refreshed[2 + q] && (q == 0 || w.refreshed[1 + q])) {
                w.chosen[1 + q] = true;
                if (o.Vector3[q] && o.Vector2 && o.Vector2Ready && o.Insulation3Ready[q] &&
                    !o.IntersectionReady[q])
                    (*w.start)(10 + q);
            } else {
                left = true;
            }
        }
        return left;
    };
    c->WaitJobsWhile(step, &wave);
}

// Renders and traces the images on the calling thread and the workers.
void RebuildPassImages(CNCObject* c, std::vector<PassImage>& images, int layerKind) {
    if (images.empty())
        return;
    PassImageWork work(c, &images, layerKind);
    work.Render();
    work.StartTraces();
    work.FinishTraces(true);
    work.Rethrow();
}

void StartJob(CNCObject* c, int job) {
    if (Cancelled())
        return;
    cncObject_MultiThread_Proc(c, job);
    RaiseRuboutInvalidated(*c);
}

// The second wave, then the end of the traces; a failed trace is rethrown
// once no job of the content runs.
void RunSecondWave(CNCObject* c, PassImageWork& work) {
    auto start = [c](int job) { StartJob(c, job); };
    StartSecondWave(c, work, start);
    work.FinishTraces(false);
    if (work.Failed()) {
        c->wait_Threads();
        work.Rethrow();
    }
}

// Without the design-rule check no warnings are kept; the computed cut lines
// stay.
void DropUncheckedWarnings(CNCObject* c) {
    if (!fCalcProblems && c->Vector1 && c->Vector1->ArrayWarnings) {
        const double cutLines = c->Vector1->ForcedInsulationLength;
        c->Vector1->ClearWarnings();
        c->Vector1->ForcedInsulationLength = cutLines;
    }
}

// The insulation-problem detector of a changed calculation, after every
// other job of the content.
void RunDetector(CNCObject* c) {
    if (!fInsulationProblemDetector) {
        c->IPDParams[0] = c->IPDParams[1] = c->IPDParams[2] = 0;
        c->IPDParamsSize = 0;
        return;
    }
    c->wait_Threads();
    const uint64_t t0 = meridal::platform::NowMs();
    c->SetDIS(nullptr);
    // The detector's contours go too, so that a cancelled job leaves none of
    // an older run behind; drawing reads them under LockMTD.
    LockMTD();
    for (int p = kPassCount - 1; p >= 0; --p)
        if (c->Vector3[p]) {
            c->Vector3[p]->ClearArrayPolyAllIPD();
            c->Vector3[p]->FreeArrayPolyVectorAll_IPD();
        }
    if (c->Vector2) {
        c->Vector2->ClearArrayPolyAllIPD();
        c->Vector2->FreeArrayPolyVectorAll_IPD();
    }
    UnLockMTD();
    for (int job = 92; job >= 85 && !Cancelled(); --job)
        cncObject_MultiThread_Proc(c, job);
    c->wait_Threads();
    if (!Cancelled()) {
        c->IPDParams[0] = IPDSettings.min;
        c->IPDParams[1] = IPDSettings.max;
        c->IPDParams[2] = IPDSettings.factor;
        c->IPDParamsSize = IPDSettings.size;
    }
    ErrorPrintf("IPD = %ims\n", static_cast<int>(meridal::platform::NowMs() - t0));
}

} // namespace

namespace meridal {

// A copper layer's pass images and the second wave of its jobs, when the
// board loader defers the calculation's end. The wave then waits on a pooled
// worker instead of the loading thread: the loader goes on to the next
// layer as soon as the first wave is started, rather than once the wave's
// last job is chosen, and the two layers' chains run side by side. The
// worker only waits, refreshes the layer views and starts jobs, each of
// which takes its own place under the thread limit, so it takes none.
struct DeferredWave {
    DeferredWave(CNCObject* c, std::vector<PassImage> list, int kind)
        : content(c), images(std::move(list)), work(c, &images, kind) {}
    CNCObject* content;
    std::vector<PassImage> images;
    PassImageWork work;
    PooledThread thread;
    bool changed = false;     // the calculation changed something: the detector runs
    std::exception_ptr error; // a failed trace, rethrown by FinishLoad

    static void Run(void* arg) {
        auto* w = static_cast<DeferredWave*>(arg);
        try {
            RunSecondWave(w->content, w->work);
        } catch (...) {
            w->error = std::current_exception();
        }
    }
};

} // namespace meridal

void CNCObject::wait_Threads() {
    WaitJobsWhile(
        [](void* self) {
            auto* c = static_cast<CNCObject*>(self);
            for (int i = 0; i < meridal::kUsedJobSlots; ++i)
                if (c->Jobs[i].Started.load(std::memory_order_acquire) &&
                    !c->Jobs[i].Finished.load(std::memory_order_acquire))
                    return true;
            return false;
        },
        this);
}

void CNCObject::WaitJobsWhile(bool (*busy)(void*), void* arg) {
    const auto running = [busy, arg] {
        meridal::NoteJobSignals();
        return busy(arg);
    };
    const auto& hooks = meridal::ContentJobHooks();
    if (hooks.WindowWait && hooks.WindowWaitAllowed && hooks.WindowWaitAllowed()) {
        // The window's events run while this thread waits: the content counts
        // as being calculated meanwhile, so that nothing those events start
        // (each starter tests CalcRunning) calculates it a second time.
        const uint8_t wasRunning = CalcRunning.exchange(1, std::memory_order_acq_rel);
        while (running())
            hooks.WindowWait(this, 50);
        CalcRunning.store(wasRunning, std::memory_order_release);
        return;
    }
    while (running())
        meridal::WaitJobSignal(50);
}

bool CNCObject::RenderPassImage(CNCGerber*& gerber, CNCVector*& layer, double growth, int layerKind,
                                int toolIndex, int32_t* width, int32_t* height) {
    // The caller sets the pass's flags in its own order.
    AtomicFlag scratch;
    ReleaseImage(gerber, scratch);
    ReleaseLayer(layer, scratch);
    std::unique_ptr<QImage> bitmap;
    bool ok = false;
    // The loader may have had the picture rendered on a worker already.
    const meridal::PictureOrder order =
        meridal::PassPictureOrder(FileName, DIS.DPI, growth, ObjectType, SpecialObject != 0,
                                  SwapStrokePolarity != 0, MirrorBits);
    if (!meridal::TakePreparedPicture(order, gerber, bitmap, ok)) {
        gerber = new CNCGerber(FileName, order.noExtraBorder, order.hairline);
        ok = gerber->ProcessGerber(order.dpi, order.growth, &bitmap, false, order.growthOnlySize,
                                   order.swapStrokePolarity, order.mirror);
    }
    ok = ok && bitmap;
    if (!ok) {
        ErrorPrintf("Calculate: pass image T%i: %s ('%s')\n", toolIndex - 1,
                    gerber->Message.empty() ? "no image" : gerber->Message.c_str(), ShortName);
        AtomicFlag unused;
        ReleaseImage(gerber, unused);
        return false;
    }
    meridal::ToLayerPolarity(*bitmap);
    const double ox = Gerber1 ? Gerber1->ImageOffsetX : 0;
    const double oy = Gerber1 ? Gerber1->ImageOffsetY : 0;
    // The pass's converter is kept for its extent only: the layer takes its
    // records instead of a copy; the layer copies the picture.
    layer =
        new CNCVector(layerKind, ox - gerber->ImageOffsetX, oy - gerber->ImageOffsetY, bitmap.get(),
                      gerber->ImageOffsetX, gerber->ImageOffsetY, nullptr, FileName, MTPS, gerber);
    if (gerber->gerber) {
        const int32_t records = gerber->gerber->RecordCount();
        layer->ArrayVectorInfo = gerber->gerber->ReleaseRecords();
        // A pass without its records would cut around nothing: the
        // calculation fails as out of memory instead.
        if (!layer->ArrayVectorInfo && records > 0) {
            ErrorPrintf("Calculate: pass image T%i: out of memory while its %i records were "
                        "unpacked ('%s')\n",
                        toolIndex - 1, static_cast<int>(records), ShortName);
            AtomicFlag unused;
            ReleaseLayer(layer, unused);
            ReleaseImage(gerber, unused);
            throw std::bad_alloc();
        }
    }
    layer->SetDIS(&DIS, kPassLayerIndex);
    layer->PolyVectorInit(growth, (Stencil != 0) != gerber->isImagePositive(), toolIndex,
                          ArrayPolyVectorArcs, Stencil != 0);
    *width = static_cast<int32_t>(bitmap->width() + growth);
    *height = static_cast<int32_t>(bitmap->height() + growth);
    return true;
}

void CNCObject::TracePassImage(CNCVector* layer, int progressEntry, double fixWidth) {
    uint8_t progress = 0;
    layer->Process(Vector1, &progress, fixWidth);
    // Only the first pass's traced contours are read again (the design-rule
    // check's band and its contour counts); a further pass's, the size of
    // its picture's outline in pixels, only the view's contour drawing
    // reads, which traces them again (under LockMTD, as the view draws).
    if (layer != Vector2) {
        LockMTD();
        layer->ReleaseContours();
        UnLockMTD();
    }
    Progress[progressEntry].store(progress, std::memory_order_release);
}

bool CNCObject::Calculate(bool check) {
    int n = 0;
    const bool arcChanged = std::fabs(ArcPrecision - arc_precision_detection.load()) > 0.0001;
    const bool ipdChanged =
        fInsulationProblemDetector &&
        (IPDParams[0] != IPDSettings.min || IPDParams[1] != IPDSettings.max ||
         IPDParams[2] != IPDSettings.factor || IPDParamsSize != IPDSettings.size);
    double growth = 0;
    int layerKind = 1;
    const bool copper = ObjectType == 2;

    if (copper && Stencil) {
        if (!SameTool(DIS.StencilToolWidth, GTS.StencilToolPx) || arcChanged) {
            if (!check) {
                DIS.StencilToolWidth = GTS.StencilToolPx;
                DIS.StencilToolWidth2 = GTS.StencilToolMil;
                Vector2Ready = 0;
            }
            Progress[5] = 0;
            n = 1;
        }
        if (!SameTool(DIS.StencilOffset, GTS.StencilOffsetMil) || arcChanged) {
            if (!check) {
                DIS.StencilOffset = GTS.StencilOffsetMil;
                Vector2Ready = 0;
            }
            Progress[5] = 0;
            ++n;
        }
        if (!Vector2Ready) {
            Progress[1] = 0;
            ++n;
        }
        growth = (2 * DIS.StencilOffset + DIS.StencilToolWidth2) / 1000.0 * DIS.DPI;
    } else if (copper) {
        n = (Vector1 ? 0 : 1) + (Vector1Ready ? 0 : 1);
        if (Vector2 &&
            (!SameTool(Vector2->ToolDiameter + 0.001, GTS.InsulateToolPx[0]) || arcChanged)) {
            if (!check)
                Vector2Ready = 0;
            ++n;
        }
        if (!Vector2Ready) {
            Progress[1] = 0;
            Progress[4] = 0;
            ++n;
        }
        for (int q = 0; q < kPassCount; ++q) {
            const bool enabled = GTS.InsulateEnabled[q + 1] != 0;
            if (!enabled) {
                if (!Vector3[q])
                    continue;
                if (!check) {
                    if (q == 0 && IntersectionReady[0] && Vector2Ready && Vector2)
                        Vector2->PolyVectorPaths2Vector(Vector2->PolyVectorInfo.Polygons,
                                                        Layer == 1);
                    Progress[20 + q] = 0;
                    IntersectionReady[q] = 0;
                    ReleaseLayer(Vector3[q], Vector3Changed[q]);
                    ReleaseImage(Gerber3[q], Gerber3Changed[q]);
                }
                ++n;
                continue;
            }
            if (Vector3[q] &&
                (!SameTool(Vector3[q]->ToolDiameter + 0.001, GTS.InsulateToolPx[q + 1]) ||
                 arcChanged)) {
                if (!check)
                    for (int r = q; r < kPassCount; ++r) {
                        Insulation3Ready[r] = 0;
                        IntersectionReady[r] = 0;
                    }
                ++n;
            }
            if (!Insulation3Ready[q]) {
                Progress[13 + q] = 0;
                ++n;
            }
            if (!IntersectionReady[q]) {
                Progress[20 + q] = 0;
                ++n;
            }
        }
        if (fCalcProblems && !ForcedInsulationReady) {
            Progress[4] = 0;
            ++n;
        }
        growth = GTS.InsulateToolPx[0];
    } else if (ObjectType == 5) {
        if (!SameTool(DIS.CutToolWidth, GTS.CutToolPx) || arcChanged) {
            n = 1;
            if (!check) {
                DIS.CutToolWidth = GTS.CutToolPx;
                DIS.CutToolWidth2 = GTS.CutToolMil;
                Vector2Ready = 0;
            }
        }
        if (!Vector2Ready) {
            Progress[1] = 0;
            ++n;
        }
        growth = DIS.CutToolWidth;
        if (!check)
            CalcSkipCount = 0;
        layerKind = 2;
    } else if (ObjectType == 6 || ObjectType == 8) {
        growth = GTS.InsulateToolPx[0];
    }

    if (check) {
        if ((copper || ObjectType == 5) && n > 0)
            RaiseRuboutInvalidated(*this);
        return n + (ipdChanged ? 1 : 0) > 0;
    }
    const bool changed = n > 0 || ipdChanged;

    ClearJobSlots();

    bool allReady = CalcSkipCount == 0 && Vector1Ready && Vector2Ready;
    for (int p = 0; p < kPassCount && allReady; ++p)
        allReady = Insulation3Ready[p] && IntersectionReady[p];
    bool toDetector = false;
    if (allReady) {
        if (copper && Stencil) {
            SetAllProgress(100);
            return true;
        }
        if (ForcedInsulationReady) {
            if (!changed) {
                SetAllProgress(100);
                return true;
            }
            toDetector = true;
        }
    }
    if (!toDetector) {
        if (ObjectSubType == 1) {
            SetAllProgress(100);
            return true;
        }
        if (copper && Stencil) {
            if (Vector1Changed || Vector2Changed || !Vector1Ready || !Vector2Ready)
                ProcessStencil(growth, CalcSkipCount);
            if (CalcSkipCount > 0)
                --CalcSkipCount;
            SetAllProgress(100);
            return true;
        }

        // Progress entries from the state.
        if (Vector1) {
            Progress[2] = Vector1Ready ? 100 : 0;
            Progress[0] = Vector1Changed ? 0 : 100;
        }
        if (Vector2) {
            Progress[3] = Vector2Ready ? 100 : 0;
            Progress[1] = Vector2Changed ? 0 : 100;
        }
        for (int p = 0; p < kPassCount; ++p) {
            if (Vector3[p]) {
                Progress[6 + p] = Insulation3Ready[p] ? 100 : 0;
                Progress[13 + p] = Vector3Changed[p] ? 0 : 100;
            }
            Progress[20 + p] = IntersectionReady[p] ? 100 : 0;
        }
        Progress[4] = ForcedInsulationReady ? 100 : 0;
        for (int i = 95; i <= 102; ++i)
            if (!fInsulationProblemDetector)
                Progress[i] = 100;
            else if (changed)
                Progress[i] = 0;

        // A fresh outline gets the tabs of the one it replaces.
        std::unique_ptr<Tarray> keptTabs(
            Vector2 && Vector2->ArrayTabs ? CopyArray(Vector2->ArrayTabs) : nullptr);
        bool recomputed = false;
        // The images to rebuild are listed with their flags set as each
        // rebuild leaves them, then rebuilt together.
        std::vector<PassImage> images;
        // First pass image.
        if (Gerber1 && CalcSkipCount != 2 && (!Vector2Ready || !Gerber2 || !Vector2)) {
            recomputed = true;
            images.push_back({&Gerber2, &Vector2, growth, 2, 1});
            Vector2Changed = 1;
            Vector2Ready = 0;
            IntersectionReady[0] = 0;
            ForcedInsulationReady = 0;
        }
        bool outline = ObjectType == 5;
        if (outline) {
            RebuildPassImages(this, images, layerKind);
            if (CalcSkipCount != 2 && !Cancelled() && Vector2 &&
                (Vector2Changed || !Vector2Ready)) {
                RunJobHere(this, 1);
                recomputed = true;
            }
            if (keptTabs && recomputed && Vector2 && Vector2Ready && !Cancelled()) {
                // The list and the untabbed copies belong to the old contours;
                // cut into the new ones, each tab is listed once.
                delete Vector2->ArrayTabs;
                Vector2->ArrayTabs = nullptr;
                Vector2->FreeArrayPolyVectorAll_Tabs();
                Vector2->SetArrayTabs(keptTabs.get());
            }
            if (PendingContourInfo && Vector2 && Vector2->ArrayPolyVectorAll && !Cancelled()) {
                Vector2->ImportMechanicalContourInfo(PendingContourInfo);
                delete PendingContourInfo;
                PendingContourInfo = nullptr;
                // Tabs read back from a project are points only: cut them now,
                // so the next cut program has its gaps.
                if (Vector2->ArrayTabs && !Vector2->ArrayPolyVectorAll_Tabs) {
                    std::unique_ptr<Tarray> restored(Vector2->ArrayTabs);
                    Vector2->ArrayTabs = nullptr;
                    if (!Vector2->SetArrayTabs(restored.get()) && !Vector2->ArrayTabs)
                        Vector2->ArrayTabs = restored.release();
                }
            }
        } else {
            for (int p = 0; p < kPassCount; ++p) {
                if (!GTS.InsulateEnabled[p + 1]) {
                    if (Insulation3Ready[p] || IntersectionReady[p] || Vector3Changed[p]) {
                        for (int r = 0; r < kPassCount; ++r) {
                            Insulation3Ready[r] = 0;
                            IntersectionReady[r] = 0;
                            Vector3Changed[r] = 0;
                        }
                        RaiseRuboutInvalidated(*this);
                        break;
                    }
                    continue;
                }
                if (CalcSkipCount == 2 || Cancelled() || !Gerber1 ||
                    (Insulation3Ready[p] && Gerber3[p] && Vector3[p]))
                    continue;
                images.push_back(
                    {&Gerber3[p], &Vector3[p], GTS.InsulateToolPx[p + 1], p + 3, 13 + p});
                Vector3Changed[p] = 1;
                Insulation3Ready[p] = 0;
                IntersectionReady[p] = 0;
            }
            auto wave = std::make_unique<meridal::DeferredWave>(this, std::move(images), layerKind);
            PassImageWork& work = wave->work;
            work.Render();

            // The two waves. A layer's view state is refreshed before the
            // first wave and again once its own job and trace are done,
            // rather than before each start: a refresh rewrites the view
            // state the layer's jobs read. The pictures are traced beside the
            // first wave when a worker can take them, else before it. A job
            // of the second wave starts as soon as the layers it reads are
            // refreshed, beside what is left of the first.
            if (CalcSkipCount != 2 && !Cancelled()) {
                auto start = [this](int job) { StartJob(this, job); };
                SetDIS(nullptr);
                if (!work.StartTraces()) {
                    work.FinishTraces(true);
                    work.Rethrow();
                }
                if (Vector1 && (Vector1Changed || !Vector1Ready))
                    start(0);
                if (Vector2 && (Vector2Changed || !Vector2Ready))
                    start(1);
                for (int p = kPassCount - 1; p >= 0; --p)
                    if (Vector3[p] && (Vector3Changed[p] || !Insulation3Ready[p]))
                        start(3 + p);
                if (DeferCalculationEnd && !Cancelled() &&
                    wave->thread.Start(&meridal::DeferredWave::Run, wave.get(),
                                       meridal::kWorkerStackBytes)) {
                    wave->changed = changed;
                    PendingWave = wave.release();
                    CalcRunning.store(1, std::memory_order_release);
                    CalculationEndPending = true;
                    return true;
                }
                RunSecondWave(this, work);
                DropUncheckedWarnings(this);
            } else {
                work.FinishTraces(true);
                work.Rethrow();
            }
            toDetector = true;
        }
    }

    if (toDetector && !Cancelled() && CalcSkipCount != 2 && changed)
        RunDetector(this);

    // The board loader goes on to its next layer while this one's last jobs
    // (the design-rule check above all) run; FinishLoad ends them.
    if (DeferCalculationEnd && !Cancelled()) {
        CalcRunning.store(1, std::memory_order_release);
        CalculationEndPending = true;
        return true;
    }
    EndCalculation();
    return true;
}

std::exception_ptr CNCObject::EndDeferredWave(bool finish) {
    if (!PendingWave)
        return nullptr;
    std::unique_ptr<meridal::DeferredWave> wave(std::exchange(PendingWave, nullptr));
    wave->thread.Join();
    const std::exception_ptr error = wave->error;
    const bool changed = wave->changed;
    wave.reset();
    if (!finish || error)
        return error;
    DropUncheckedWarnings(this);
    if (!Cancelled() && CalcSkipCount != 2 && changed)
        RunDetector(this);
    return nullptr;
}

void CNCObject::EndCalculation() {
    static constexpr int kInsulationJobEntries[][2] = {{0, 2}, {1, 3}, {2, 4}};
    for (const auto& je : kInsulationJobEntries)
        if (!Jobs[je[0]].Started.load())
            Progress[je[1]] = 100;
    for (int p = 0; p < kPassCount; ++p) {
        if (!Jobs[3 + p].Started.load())
            Progress[6 + p] = 100;
        if (!Jobs[10 + p].Started.load())
            Progress[20 + p] = 100;
    }
    wait_Threads();
    if (CalcSkipCount > 0)
        --CalcSkipCount;
    if (!Cancelled())
        ArcPrecision = arc_precision_detection.load();
    SetAllProgress(100);
}

void CNCObject::SetAllProgress(uint8_t percent) {
    for (auto& p : Progress)
        p.store(percent, std::memory_order_release);
}

bool CNCObject::InvalidateInsulation() {
    if (ObjectType != 2 || Stencil)
        return false;
    bool any = false;
    for (int p = 0; p < kPassCount; ++p) {
        Insulation3Ready[p] = 0;
        IntersectionReady[p] = 0;
        if (Vector3[p] && GTS.InsulateEnabled[p + 1])
            any = true;
    }
    return any;
}

bool CNCObject::ResetRubout() {
    RuboutSessionId = -1;
    if (Vector2) {
        Vector2->ClearPolyRubout();
        for (auto& paths : RuboutPaths)
            paths.clear();
    }
    const bool had = RubOut != nullptr;
    RubOut = nullptr; // no raster rubout object is ever made
    return had;
}

double CNCObject::GetToolPathLenght_Rubout(int t) const {
    if (!Vector2 || t < 0 || t >= kRuboutSlots)
        return 0;
    return Vector2->PolyVectorInfo.Rubout[t].PathLength;
}

int CNCObject::GetToolPathContours_Rubout(int t) const {
    if (!Vector2 || t < 0 || t >= kRuboutSlots)
        return 0;
    return Vector2->PolyVectorInfo.Rubout[t].ContourCount;
}

bool CNCObject::ProcessRubout(unsigned long flags) {
    {
        meridal::ScopedLockMT lock;
        ObjThreadsMT.fetch_add(1);
    }
    auto hook = meridal::ContentJobHooks().ProcessRubout;
    const bool result = hook && hook(this, flags);
    {
        meridal::ScopedLockMT lock;
        ObjThreadsMT.fetch_sub(1);
    }
    meridal::SignalJobs();
    return result;
}

void CNCObject::MakeStencilLayer(double growth) {
    if (!Gerber1 || !Vector1)
        return;
    // The second layer is made on the base layer's picture.
    QImage base;
    if (Vector1->BitMapBits)
        base = QImage(Vector1->BitMapBits, Vector1->Width, Vector1->Height, Vector1->BytesPerRow,
                      QImage::Format_Mono);
    // The base layer took the records when the content was no stencil at
    // load; they are copied from it then.
    Tarray* records = Gerber1->gerber ? Gerber1->gerber->Records : nullptr;
    if (!records)
        records = Vector1->ArrayVectorInfo;
    Vector2 = new CNCVector(1, 0, 0, base.isNull() ? nullptr : &base, Gerber1->ImageOffsetX,
                            Gerber1->ImageOffsetY, records, FileName, MTPS, Gerber1);
    Vector2->SetDIS(&DIS, kPassLayerIndex);
    Vector2->PolyVectorInit(growth, Gerber1->isImagePositive(), 2, ArrayPolyVectorArcs, true);
    Vector2Changed = 1;
    Vector2Ready = 0;
    // No insulation-problem check on the stencil layer.
    Vector2->Negative = 1;
    ImageWidth = static_cast<int32_t>(Gerber1->Width);
    ImageHeight = static_cast<int32_t>(Gerber1->Height);
}

bool CNCObject::ProcessStencil(double growth, int skipCount) {
    ThreadsMTCount counted;
    SetAllProgress(100);
    Progress[2] = 0;
    Progress[5] = 0;
    DIS.ToolWidth = growth;
    DIS.StencilToolWidth = growth;
    DIS.StencilToolWidth2 = ::DIS.StencilToolWidth2;
    DIS.StencilOffset = ::DIS.StencilOffset;

    if (skipCount == 2) {
        ReleaseImage(Gerber2, Gerber2Changed);
        ReleaseLayer(Vector2, Vector2Changed);
        for (int p = 0; p < kPassCount; ++p) {
            ReleaseImage(Gerber3[p], Gerber3Changed[p]);
            ReleaseLayer(Vector3[p], Vector3Changed[p]);
        }
        MakeStencilLayer(growth);
    } else if (!Cancelled()) {
        if (!Vector2Ready) {
            // Without the new display mode no first calculation made the second
            // layer; the shrunk paths need it, so it is made here.
            if (!Vector2)
                MakeStencilLayer(growth);
            SetDIS(nullptr);
            RunJobHere(this, 0);
            if (Cancelled())
                return true;
            if (Vector1Ready && Vector2) {
                Vector2Ready = 0;
                const double d = -0.5 * DIS.DPI *
                                 ((::DIS.StencilOffset + 0.1) * 2 + DIS.StencilToolWidth2) / 1000.0;
                uint8_t progress = 0;
                Vector2->PolyVectorPathNegativeOffset(Vector1->PolyVectorInfo.Polygons,
                                                      Vector2->PolyVectorInfo.Polygons, d,
                                                      &progress);
                Progress[5] = progress;
                Vector2->PolyVectorPaths2Vector(Vector2->PolyVectorInfo.Polygons, Layer == 1);
            }
            if (Cancelled())
                return true;
            Vector2Changed = 0;
            Vector2Ready = 1;
        }
    }
    if (!Cancelled())
        ArcPrecision = arc_precision_detection.load();
    return true;
}

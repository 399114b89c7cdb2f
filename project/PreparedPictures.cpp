#include "project/PreparedPictures.h"

#include <algorithm>
#include <condition_variable>
#include <mutex>

#include <QImage>

#include "gerber/CNCGerber.h"
#include "project/ContentJobs.h"
#include "project/JobWorkers.h"

namespace meridal {
namespace {

// Pictures rendered or being rendered and not yet taken, at most.
constexpr int kMostAhead = 4;

enum class SlotState { Queued, Rendering, Done };

struct Slot {
    PictureOrder order;
    SlotState state = SlotState::Queued; // under the list's lock
    // Written by the worker while Rendering, read by the taker once Done.
    CNCGerber* gerber = nullptr; // owned here until taken
    std::unique_ptr<QImage> picture;
    bool ok = false;
    bool failed = false; // the rendering threw: the taker renders again itself

    ~Slot() { delete gerber; }
};

struct PictureList {
    std::mutex lock;
    std::condition_variable done;
    std::vector<std::unique_ptr<Slot>> entries; // in the order wanted
    // Started workers, joined by the drop; a worker leaves when no order it
    // may start is left.
    std::vector<std::unique_ptr<PooledThread>> workers;
    int working = 0; // workers that have not yet left the list
    int waiting = 0; // takers waiting for a picture being rendered
    int room = 0;    // pictures rendered or being rendered and not taken, at most
};

PictureList& List() {
    static PictureList list;
    return list;
}

int Count(const PictureList& l, SlotState state) {
    return static_cast<int>(std::count_if(l.entries.begin(), l.entries.end(),
                                          [state](const auto& s) { return s->state == state; }));
}

// The next order a worker may start, or null when none is left or the
// pictures not yet taken fill the room. Under the lock.
Slot* NextOrder(PictureList& l) {
    if (Count(l, SlotState::Rendering) + Count(l, SlotState::Done) >= l.room)
        return nullptr;
    for (auto& s : l.entries)
        if (s->state == SlotState::Queued)
            return s.get();
    return nullptr;
}

void Render(Slot& s) {
    try {
        const PictureOrder& o = s.order;
        s.gerber = new CNCGerber(o.path.c_str(), o.noExtraBorder, o.hairline);
        s.ok = s.gerber->ProcessGerber(o.dpi, o.growth, &s.picture, false, o.growthOnlySize,
                                       o.swapStrokePolarity, o.mirror) &&
               s.picture;
    } catch (...) {
        delete s.gerber;
        s.gerber = nullptr;
        s.picture.reset();
        s.failed = true;
    }
}

void Work(void*) {
    PictureList& l = List();
    for (;;) {
        Slot* s = nullptr;
        {
            std::lock_guard lock(l.lock);
            s = NextOrder(l);
            if (!s) {
                --l.working;
                break;
            }
            s->state = SlotState::Rendering;
        }
        Render(*s);
        {
            std::lock_guard lock(l.lock);
            s->state = SlotState::Done;
        }
        l.done.notify_all();
    }
    ReleaseWorkerPlace();
}

// Starts workers for the orders that may be started now, while the thread
// limit leaves places. Under the lock.
void StartWorkers(PictureList& l) {
    const int rendering = Count(l, SlotState::Rendering);
    const int free = std::max(0, l.room - rendering - Count(l, SlotState::Done));
    const int wanted = rendering + std::min(Count(l, SlotState::Queued), free);
    while (l.working < wanted) {
        if (!TryTakeWorkerPlace())
            break;
        auto worker = std::make_unique<PooledThread>();
        ++l.working;
        if (!worker->Start(&Work, nullptr, kWorkerStackBytes)) {
            --l.working;
            ReleaseWorkerPlace();
            break;
        }
        l.workers.push_back(std::move(worker));
    }
}

} // namespace

PictureOrder LoadPictureOrder(const char* path, double dpi, int type, bool stencil,
                              bool specialObject, bool swapStrokePolarity, uint8_t mirror) {
    // A stencil's layer is its apertures' own size; other layers grow by a
    // tenth of a dot.
    PictureOrder o = PassPictureOrder(path, dpi, stencil ? 0.0 : 0.1, type, specialObject,
                                      swapStrokePolarity, mirror);
    o.hairline = type == 9 || type == 21; // rubout regions
    return o;
}

PictureOrder PassPictureOrder(const char* path, double dpi, double growth, int type,
                              bool specialObject, bool swapStrokePolarity, uint8_t mirror) {
    PictureOrder o;
    o.path = path ? path : "";
    o.dpi = dpi;
    o.growth = growth;
    o.growthOnlySize = type == 5;
    o.swapStrokePolarity = swapStrokePolarity;
    o.mirror = mirror;
    o.noExtraBorder = specialObject;
    return o;
}

void PreparePictures(const std::vector<PictureOrder>& orders) {
    DropPreparedPictures();
    PictureList& l = List();
    std::lock_guard lock(l.lock);
    // The calling thread renders its own next picture and counts as one; a
    // few pictures ahead keep the workers busy while the calling thread
    // calculates a layer, more would only hold memory.
    l.room = std::min(static_cast<int>(MaxThreadsMT.load()) - 1, kMostAhead);
    if (l.room <= 0)
        return;
    for (size_t i = 1; i < orders.size(); ++i) {
        auto slot = std::make_unique<Slot>();
        slot->order = orders[i];
        l.entries.push_back(std::move(slot));
    }
    StartWorkers(l);
}

bool TakePreparedPicture(const PictureOrder& order, CNCGerber*& gerber,
                         std::unique_ptr<QImage>& picture, bool& ok) {
    PictureList& l = List();
    std::unique_ptr<Slot> slot;
    {
        std::unique_lock lock(l.lock);
        auto it = std::find_if(l.entries.begin(), l.entries.end(),
                               [&](const auto& s) { return s->order == order; });
        if (it == l.entries.end())
            return false;
        const Slot* s = it->get();
        const auto listed = [&l, s] {
            return std::find_if(l.entries.begin(), l.entries.end(),
                                [s](const auto& e) { return e.get() == s; });
        };
        if (s->state != SlotState::Queued) {
            // The drop waits for the takers waiting here. The entry is found
            // again by its address: another taker of an equal order may have
            // taken it meanwhile.
            ++l.waiting;
            l.done.wait(lock, [&] {
                const auto e = listed();
                return e == l.entries.end() || (*e)->state == SlotState::Done;
            });
            --l.waiting;
            l.done.notify_all();
        }
        it = listed();
        if (it == l.entries.end())
            return false;
        slot = std::move(*it);
        l.entries.erase(it);
        StartWorkers(l);
    }
    if (slot->state != SlotState::Done || slot->failed)
        return false;
    gerber = slot->gerber;
    slot->gerber = nullptr;
    picture = std::move(slot->picture);
    ok = slot->ok;
    return true;
}

void DropPreparedPictures() {
    PictureList& l = List();
    std::vector<std::unique_ptr<Slot>> entries;
    std::vector<std::unique_ptr<PooledThread>> workers;
    {
        std::unique_lock lock(l.lock);
        std::erase_if(l.entries, [](const auto& s) { return s->state == SlotState::Queued; });
        l.done.wait(lock, [&l] { return Count(l, SlotState::Rendering) == 0 && l.waiting == 0; });
        entries.swap(l.entries);
        workers.swap(l.workers);
    }
    // With no order left every worker leaves.
    for (auto& w : workers)
        if (w->Joinable())
            w->Join();
}

int PreparedPictureCount() {
    PictureList& l = List();
    std::lock_guard lock(l.lock);
    return static_cast<int>(l.entries.size());
}

int RenderedPictureCount() {
    PictureList& l = List();
    std::lock_guard lock(l.lock);
    return Count(l, SlotState::Done);
}

} // namespace meridal

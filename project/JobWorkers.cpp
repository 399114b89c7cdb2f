/*
 * Runs job bodies on a pool of reused threads. PooledThread::Start passes the body to the pool,
 * which wakes an idle worker or makes a new one; the worker runs it, returns itself to the idle
 * list, marks the record done and signals, which is what Join waits for. The pool's mutex guards
 * the worker lists and the closing flag, while each worker has its own mutex for going to sleep
 * and being woken.
 */
#include "project/JobWorkers.h"

#include <condition_variable>
#include <memory>
#include <mutex>
#include <vector>

#include "foundation/ThreadSetup.h"
#include "platform/Platform.h"
#include "project/ContentJobs.h"
#include "project/JobSpin.h"

namespace meridal {
namespace {

struct Worker {
    platform::Thread thread;
    std::size_t stackBytes = 0;
    std::mutex mutex;
    std::condition_variable wake;
    // Atomic so that a spinning worker can test it without the mutex; its release store publishes
    // the three task fields below.
    std::atomic<bool> hasTask{false};
    bool quit = false; // under mutex
    // The task; written by the starter while the worker is idle, before
    // hasTask is set.
    void (*body)(void*) = nullptr;
    void* argument = nullptr;
    PooledThread* owner = nullptr;
};

class WorkerPool {
public:
    ~WorkerPool() {
        std::vector<std::unique_ptr<Worker>> workers;
        {
            // The lists are emptied under the lock but the joins happen outside it, because a
            // worker finishing its body needs this mutex.
            std::lock_guard lock(mutex_);
            closing_ = true;
            workers.swap(all_);
            idle_.clear();
        }
        for (auto& w : workers) {
            {
                std::lock_guard lock(w->mutex);
                w->quit = true;
            }
            w->wake.notify_one();
        }
        for (auto& w : workers)
            if (w->thread.Joinable())
                w->thread.Join();
    }

    bool Run(PooledThread* owner, void (*body)(void*), void* argument, std::size_t stackBytes) {
        Worker* w = nullptr;
        {
            std::lock_guard lock(mutex_);
            if (closing_)
                return false;
            // The worker that became idle last is the one most likely still
            // spinning for work.
            for (auto it = idle_.rbegin(); it != idle_.rend(); ++it)
                if ((*it)->stackBytes == stackBytes) {
                    w = *it;
                    // A reverse iterator's base() is one element further on, so next(it).base() is
                    // the forward position of *it itself.
                    idle_.erase(std::next(it).base());
                    break;
                }
        }
        if (w) {
            Hand(w, owner, body, argument);
            return true;
        }
        auto made = std::make_unique<Worker>();
        w = made.get();
        w->stackBytes = stackBytes;
        w->body = body;
        w->argument = argument;
        w->owner = owner;
        // Set before the thread exists, so the new worker finds its task at the first test and
        // needs no wake.
        w->hasTask.store(true, std::memory_order_release);
        {
            std::lock_guard lock(mutex_);
            if (closing_)
                return false;
            // Started under mutex_, so the worker cannot enter idle_ before all_ owns it; if the
            // start fails, made frees it.
            if (!w->thread.Start([this, w] { Main(w); }, stackBytes, "job worker"))
                return false;
            all_.push_back(std::move(made));
        }
        return true;
    }

    int Count() {
        std::lock_guard lock(mutex_);
        return static_cast<int>(all_.size());
    }

private:
    static void Hand(Worker* w, PooledThread* owner, void (*body)(void*), void* argument) {
        w->body = body;
        w->argument = argument;
        w->owner = owner;
        {
            // Without this lock the store and notify could fall between a sleeper's test and its
            // sleep, and the wake would be lost.
            std::lock_guard lock(w->mutex);
            w->hasTask.store(true, std::memory_order_release);
        }
        w->wake.notify_one();
    }

    // Spins a little before sleeping: a calculation hands out its jobs in
    // quick succession, and a sleeping worker takes far longer to wake.
    static bool AwaitTask(Worker* w) {
        if (SpinUntil([w] { return w->hasTask.load(std::memory_order_acquire); }))
            return true;
        std::unique_lock lock(w->mutex);
        w->wake.wait(lock, [w] { return w->hasTask.load(std::memory_order_acquire) || w->quit; });
        // A task handed over before quit is still run; false, which ends the thread, means none is
        // left.
        return w->hasTask.load(std::memory_order_acquire);
    }

    void Main(Worker* w) {
        while (AwaitTask(w)) {
            // Cleared before the worker is idle again; later, it could wipe out the next task. The
            // owner is copied for the same reason, as a new starter may overwrite it.
            w->hasTask.store(false, std::memory_order_relaxed);
            PooledThread* owner = w->owner;
            InitThread8087();
            w->body(w->argument);
            // Idle again before the record reports done, so that whoever
            // waited for it finds this worker free for the next job.
            {
                std::lock_guard lock(mutex_);
                if (!closing_)
                    idle_.push_back(w);
            }
            // Once done is set, the joining thread may destroy the record, so nothing after this
            // may use owner.
            owner->MarkDone();
            SignalJobs();
        }
    }

    std::mutex mutex_;
    std::vector<std::unique_ptr<Worker>> all_; // under mutex_
    std::vector<Worker*> idle_;                // under mutex_
    bool closing_ = false;                     // under mutex_
};

WorkerPool& Pool() {
    static WorkerPool pool;
    return pool;
}

} // namespace

PooledThread::~PooledThread() {
    if (Joinable())
        Join();
}

bool PooledThread::Start(void (*body)(void*), void* argument, std::size_t stackBytes) {
    if (pending_ || !body)
        return false;
    // Cleared before the hand-off because the body may finish before Run returns; clearing it
    // afterwards would erase MarkDone and leave Join waiting forever.
    done_.store(false, std::memory_order_seq_cst);
    if (!Pool().Run(this, body, argument, stackBytes)) {
        done_.store(true, std::memory_order_seq_cst);
        return false;
    }
    pending_ = true;
    return true;
}

void PooledThread::Join() {
    if (!pending_)
        return;
    // done_ is tested again after each wait, so a signal from another job costs only one more
    // round.
    for (;;) {
        NoteJobSignals();
        if (done_.load(std::memory_order_seq_cst))
            break;
        WaitJobSignal(50);
    }
    pending_ = false;
}

int JobWorkerCount() {
    return Pool().Count();
}

} // namespace meridal

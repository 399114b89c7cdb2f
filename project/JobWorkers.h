#pragma once
// Reused worker threads for the calculation jobs. Starting a thread for every
// job of every content cost more than a small job itself; a job is instead
// handed to a worker that has finished its last one, and a new worker thread
// is started only when none is idle. Workers live until the program ends.
//
// Threads: any thread may start and join jobs; one job record is started and
// joined by one thread at a time.

#include <atomic>
#include <cstddef>

namespace meridal {

// The thread of one job record. Start hands the body to a worker; Join waits
// until the body has returned on that worker (the worker no longer touches
// the record afterwards).
class PooledThread {
public:
    PooledThread() = default;
    PooledThread(const PooledThread&) = delete;
    PooledThread& operator=(const PooledThread&) = delete;
    ~PooledThread(); // joins a body that was not joined

    // False when no worker was idle and a new one could not be started; the
    // body then does not run. Workers are made with stackBytes of stack and
    // reset their floating-point state before every body.
    bool Start(void (*body)(void*), void* argument, std::size_t stackBytes);
    bool Joinable() const { return pending_; }
    void Join();

    // Called by the worker as its last touch of the record.
    void MarkDone() { done_.store(true, std::memory_order_seq_cst); }

private:
    std::atomic<bool> done_{true};
    bool pending_ = false; // started and not yet joined (the starter's own)
};

// Worker threads made so far (idle and busy); for tests and the log.
int JobWorkerCount();

} // namespace meridal

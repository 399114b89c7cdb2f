#pragma once
// Small services of the operating system that the rest of the program reaches
// only through here: folders, threads, the beep, the host name, local sockets.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>

namespace meridal::platform {

// The user's private runtime folder: $XDG_RUNTIME_DIR, else "meridal-<uid>" in
// the system temporary folder, created with mode 0700. Refuses (returns "") a
// folder that is a link, belongs to another user or that others may enter.
// Any thread.
std::string RuntimeDir();

// True when path is a real folder owned by this user with no group or other
// permissions.
bool IsPrivateDir(const std::string& path);

// The beep of the message box kinds (0 = default). A no-op until the main
// window installs the application's beep. Any thread.
void SetBeepHook(std::function<void(unsigned type)> hook);
void Beep(unsigned type);

// Round-to-nearest, floating-point exceptions cleared: the state all numeric
// code of the program assumes. Every thread started here calls it first.
void ResetFloatingPoint();

// The processors this process may run on: its cpuset, which taskset or a
// container's share may make smaller than the machine; the machine's count
// when the set cannot be read; at least 1. Any thread.
int UsableProcessors();

// Asks the kernel to wake the calling thread's sleeps and timed waits as
// close to their deadline as it can (the default slack adds about 50 µs to
// each). For threads that pace a simulated machine with many short waits.
void SetMinimalTimerSlack();

// A joinable thread with an explicit stack size (bytes; raised to what the
// system accepts and to whole pages).
class Thread {
public:
    Thread() = default;
    Thread(const Thread&) = delete;
    Thread& operator=(const Thread&) = delete;
    Thread(Thread&& other) noexcept;
    Thread& operator=(Thread&& other) noexcept;
    ~Thread(); // joins a thread that was not joined

    // False when the system refused the thread.
    bool Start(std::function<void()> body, std::size_t stackBytes, const char* name = nullptr);
    bool Joinable() const { return started_; }
    void Join();

private:
    unsigned long handle_ = 0; // pthread_t
    bool started_ = false;
};

// Stack size that pthreads will take for a request of `bytes`.
std::size_t StackSizeFor(std::size_t bytes);

// One datagram to the Unix socket at path; false when no reader is bound there
// or the send fails. Waits at most 0.1 s for room in a full reader queue.
bool SendDatagram(const std::string& path, const void* bytes, std::size_t count);

// The host name, "" when it cannot be read.
std::string ComputerName();

} // namespace meridal::platform

/*
 * Wraps Linux and POSIX calls so that callers get plain values, with an empty string or false on
 * failure. RuntimeDir returns a folder only after IsPrivateDir has checked it. Thread hands its
 * body to ThreadEntry through a heap block, and Join, move assignment and the destructor see to it
 * that a started thread is joined. The beep hook is shared between threads behind one mutex.
 */
#include "platform/Platform.h"

#include <cerrno>
#include <cfenv>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <thread>

#include <pthread.h>
#include <sched.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <sys/un.h>
#include <unistd.h>

#include "platform/Sanitizers.h"

namespace meridal::platform {

// lstat does not follow links, so a link to a good folder fails the S_ISDIR test. Mode 0700
// passes; 0750 & 077 leaves 050 and is refused.
bool IsPrivateDir(const std::string& path) {
    struct stat st {};
    if (path.empty() || lstat(path.c_str(), &st) != 0)
        return false;
    return S_ISDIR(st.st_mode) && st.st_uid == geteuid() && (st.st_mode & 077) == 0;
}

std::string RuntimeDir() {
    const char* xdg = std::getenv("XDG_RUNTIME_DIR");
    if (xdg && *xdg) {
        std::string dir = xdg;
        // A folder that is set but unsuitable gives an empty result; the temporary folder is not
        // tried instead.
        return IsPrivateDir(dir) ? dir : std::string();
    }
    const char* tmp = std::getenv("TMPDIR");
    std::string base = (tmp && *tmp) ? tmp : "/tmp";
    std::string dir = base + "/meridal-" + std::to_string(geteuid());
    // EEXIST is the normal case after the first run. The check below still decides, since the
    // existing entry may be a link, a file or another user's folder.
    if (mkdir(dir.c_str(), 0700) != 0 && errno != EEXIST)
        return {};
    return IsPrivateDir(dir) ? dir : std::string();
}

namespace {
std::mutex& BeepMutex() {
    static std::mutex m;
    return m;
}
std::function<void(unsigned)>& BeepHook() {
    static std::function<void(unsigned)> hook;
    return hook;
}
} // namespace

void SetBeepHook(std::function<void(unsigned)> hook) {
    std::lock_guard<std::mutex> lock(BeepMutex());
    BeepHook() = std::move(hook);
}

void Beep(unsigned type) {
    std::function<void(unsigned)> hook;
    {
        std::lock_guard<std::mutex> lock(BeepMutex());
        // The copy lets the hook run without the lock, so a hook may itself call Beep or
        // SetBeepHook without deadlock. A hook replaced at that moment can still run once more.
        hook = BeepHook();
    }
    if (hook)
        hook(type);
}

void ResetFloatingPoint() { fesetenv(FE_DFL_ENV); }

int UsableProcessors() {
    cpu_set_t set;
    CPU_ZERO(&set);
    if (sched_getaffinity(0, sizeof set, &set) == 0) {
        const int allowed = CPU_COUNT(&set);
        if (allowed > 0)
            return allowed;
    }
    const unsigned n = std::thread::hardware_concurrency();
    return n ? static_cast<int>(n) : 1;
}

void SetMinimalTimerSlack() {
    // 1 ns is the smallest slack the kernel takes; a refusal keeps the default.
    prctl(PR_SET_TIMERSLACK, 1UL, 0UL, 0UL, 0UL);
}

std::size_t StackSizeFor(std::size_t bytes) {
    const auto minimum = static_cast<std::size_t>(PTHREAD_STACK_MIN);
    std::size_t size = bytes < minimum ? minimum : bytes;
    long page = sysconf(_SC_PAGESIZE);
    if (page <= 0)
        page = 4096;
    const auto p = static_cast<std::size_t>(page);
    // Rounds up to whole pages: with 4096-byte pages, 20000 becomes 24095 / 4096 = 5 pages, 20480
    // bytes.
    size = (size + p - 1) / p * p;
#if MERIDAL_ADDRESS_SANITIZER || MERIDAL_THREAD_SANITIZER
    // Sanitizers put red zones and shadow frames on the stack.
    size *= 4;
#endif
    return size;
}

namespace {
struct StartBlock {
    std::function<void()> body;
};
void* ThreadEntry(void* arg) {
    std::unique_ptr<StartBlock> block(static_cast<StartBlock*>(arg));
    // A new thread inherits the floating-point state of its creator, so it is reset before the
    // body runs.
    ResetFloatingPoint();
    block->body();
    return nullptr;
}
} // namespace

Thread::Thread(Thread&& other) noexcept : handle_(other.handle_), started_(other.started_) {
    other.started_ = false;
}

Thread& Thread::operator=(Thread&& other) noexcept {
    if (this != &other) {
        // Overwriting a handle that is still joinable would lose that thread, so this first waits
        // for its body to end.
        Join();
        handle_ = other.handle_;
        started_ = other.started_;
        other.started_ = false;
    }
    return *this;
}

Thread::~Thread() { Join(); }

bool Thread::Start(std::function<void()> body, std::size_t stackBytes, const char* name) {
    if (started_)
        return false;
    pthread_attr_t attr;
    if (pthread_attr_init(&attr) != 0)
        return false;
    pthread_attr_setstacksize(&attr, StackSizeFor(stackBytes));
    // The block lives on the heap because Start may return before the thread reads it. ThreadEntry
    // owns it once pthread_create succeeds; on failure it is deleted here.
    auto* block = new StartBlock{std::move(body)};
    pthread_t handle{};
    const int rc = pthread_create(&handle, &attr, &ThreadEntry, block);
    pthread_attr_destroy(&attr);
    if (rc != 0) {
        delete block;
        return false;
    }
    if (name) {
        // Linux takes at most 15 characters and a terminator and rejects longer names, so the name
        // is cut; the zeroed last byte ends it.
        char shortName[16] = {};
        std::strncpy(shortName, name, sizeof shortName - 1);
        pthread_setname_np(handle, shortName);
    }
    handle_ = static_cast<unsigned long>(handle);
    started_ = true;
    return true;
}

void Thread::Join() {
    if (!started_)
        return;
    pthread_join(static_cast<pthread_t>(handle_), nullptr);
    started_ = false;
}

bool SendDatagram(const std::string& path, const void* bytes, std::size_t count) {
    sockaddr_un addr{};
    if (path.empty() || path.size() >= sizeof addr.sun_path)
        return false;
    const int fd = socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return false;
    // A reader that is there but slow gets a moment to drain its queue (only
    // a few datagrams fit); a missing reader fails at once.
    timeval wait{0, 100000};
    setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &wait, sizeof wait);
    addr.sun_family = AF_UNIX;
    std::memcpy(addr.sun_path, path.c_str(), path.size() + 1);
    const ssize_t sent = sendto(fd, bytes, count, MSG_NOSIGNAL,
                                reinterpret_cast<const sockaddr*>(&addr), sizeof addr);
    const bool closed = close(fd) == 0;
    return sent == static_cast<ssize_t>(count) && closed;
}

std::string ComputerName() {
    char name[HOST_NAME_MAX + 1] = {};
    // gethostname need not terminate a name it had to cut; the zeroed last byte does.
    if (gethostname(name, sizeof name - 1) != 0)
        return {};
    return name;
}

} // namespace meridal::platform

/*
 * Receives short datagrams on named Unix sockets and queues them in memory until they are read.
 * MakeMailSlot claims a name, binds a socket and files a Slot under the descriptor number, which
 * is itself the handle. Reading and counting both go through Drain, which empties the socket into
 * that slot's queue and filters by sender, so messages come out in arrival order. One mutex guards
 * the table, the queues and the test user; the name checks and the bind run before it is taken.
 */
#include "foundation/MailSlots.h"

#include <cerrno>
#include <cstring>
#include <deque>
#include <mutex>
#include <unordered_map>
#include <vector>

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include "foundation/DebugLog.h"
#include "platform/Platform.h"

namespace {

struct Slot {
    std::string path;
    // With ino, identifies the socket file this slot bound, so DeleteMailSlot can tell it from a
    // later file of the same name.
    dev_t dev = 0;
    ino_t ino = 0;
    std::deque<std::vector<unsigned char>> waiting; // taken from the socket, not yet read
};

std::mutex& SlotsMutex() {
    static std::mutex m;
    return m;
}
std::unordered_map<int, Slot>& Slots() {
    static std::unordered_map<int, Slot> slots;
    return slots;
}

long expectedUser = -1; // under SlotsMutex; -1: geteuid()

// The slot of a handle; null for -1 or an unknown one. Caller holds SlotsMutex.
Slot* FindSlot(MAILSLOT_HANDLE handle) {
    const auto it = Slots().find(handle);
    return it == Slots().end() ? nullptr : &it->second;
}

bool PlainName(const char* name) {
    return name && *name && !std::strchr(name, '/') && std::strcmp(name, ".") != 0 &&
           std::strcmp(name, "..") != 0;
}

// Refuses a path that leaves no room for the terminating zero. On Linux sun_path has 108 bytes, so
// 107 characters is the longest path that fits.
bool FillAddress(const std::string& path, sockaddr_un* addr) {
    if (path.size() >= sizeof addr->sun_path)
        return false;
    *addr = sockaddr_un{};
    addr->sun_family = AF_UNIX;
    std::memcpy(addr->sun_path, path.c_str(), path.size() + 1);
    return true;
}

// True when a reader is bound at path: a datagram socket connects only to a
// live one.
bool ReaderAlive(const sockaddr_un& addr) {
    const int probe = socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (probe < 0)
        return true; // can't tell: leave the name alone
    // Connecting a datagram socket sends nothing, so a live reader sees no message from the probe.
    // ECONNREFUSED means a socket file without a reader and ENOENT a name already gone; other
    // errors count as alive, so the caller refuses the name instead of unlinking it.
    const int r = connect(probe, reinterpret_cast<const sockaddr*>(&addr), sizeof addr);
    const int err = errno;
    close(probe);
    return r == 0 || (err != ECONNREFUSED && err != ENOENT);
}

// Returns the invalid handle so that a failing step in MakeMailSlot can log and leave in one
// statement.
int Fail(const char* what, const std::string& path) {
    ErrorPrintf("Mail slot '%s': %s\n", path.c_str(), what);
    FatalError();
    return kInvalidMailSlot;
}

// Moves every datagram waiting on the socket into slot.waiting; a sender of
// another user is dropped. Caller holds SlotsMutex.
void Drain(int fd, Slot& slot) {
    const uid_t me = expectedUser < 0 ? geteuid() : static_cast<uid_t>(expectedUser);
    for (;;) {
        unsigned char data[kMailSlotMessageMax];
        alignas(cmsghdr) unsigned char control[CMSG_SPACE(sizeof(ucred))];
        iovec iov{data, sizeof data};
        // Built anew on each pass, because recvmsg overwrites the control length and the flags.
        msghdr msg{};
        msg.msg_iov = &iov;
        msg.msg_iovlen = 1;
        msg.msg_control = control;
        msg.msg_controllen = sizeof control;
        const ssize_t n = recvmsg(fd, &msg, MSG_DONTWAIT | MSG_CMSG_CLOEXEC);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return; // nothing more waits (or the socket failed)
        }
        // Stays false when no credentials arrive, so such a message is dropped like a foreign one.
        bool sameUser = false;
        for (cmsghdr* c = CMSG_FIRSTHDR(&msg); c; c = CMSG_NXTHDR(&msg, c)) {
            if (c->cmsg_level == SOL_SOCKET && c->cmsg_type == SCM_CREDENTIALS &&
                c->cmsg_len >= CMSG_LEN(sizeof(ucred))) {
                ucred cred{};
                std::memcpy(&cred, CMSG_DATA(c), sizeof cred);
                sameUser = cred.uid == me;
            }
        }
        if (!sameUser) {
            ErrorPrintf("Mail slot '%s': a message of another user dropped\n", slot.path.c_str());
            continue;
        }
        if (msg.msg_flags & MSG_TRUNC)
            ErrorPrintf("Mail slot '%s': a message cut to %u bytes\n", slot.path.c_str(),
                        kMailSlotMessageMax);
        // A datagram of 0 bytes is queued too, as an empty message.
        slot.waiting.emplace_back(data, data + n);
    }
}

} // namespace

void meridal::SetMailSlotUserForTest(long uid) {
    std::lock_guard<std::mutex> lock(SlotsMutex());
    expectedUser = uid;
}

std::string meridal::MailSlotPath(const char* name) {
    if (!PlainName(name))
        return {};
    const std::string dir = platform::RuntimeDir();
    return dir.empty() ? std::string() : dir + "/" + name;
}

MAILSLOT_HANDLE MakeMailSlot(const char* name) {
    if (!name)
        return kInvalidMailSlot;
    const std::string path = meridal::MailSlotPath(name);
    sockaddr_un addr{};
    if (path.empty() || !FillAddress(path, &addr))
        return Fail("no private runtime folder, or not a plain slot name", name);
    struct stat st {};
    // lstat does not follow a symbolic link, so a link under this name counts as another file and
    // is refused.
    if (lstat(path.c_str(), &st) == 0) {
        if (!S_ISSOCK(st.st_mode) || st.st_uid != geteuid())
            return Fail("the name is taken by another file", path);
        if (ReaderAlive(addr))
            return Fail("another reader holds the slot", path);
        unlink(path.c_str()); // left behind by a reader that ended
    }
    const int fd = socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0)
        return Fail(std::strerror(errno), path);
    const int on = 1;
    // Credentials are switched on before bind: once the name exists a sender may use it, and a
    // datagram without credentials would be dropped by Drain.
    if (setsockopt(fd, SOL_SOCKET, SO_PASSCRED, &on, sizeof on) != 0 ||
        bind(fd, reinterpret_cast<const sockaddr*>(&addr), sizeof addr) != 0) {
        // Saved first, since close may change errno.
        const int err = errno;
        close(fd);
        return Fail(std::strerror(err), path);
    }
    chmod(path.c_str(), 0600);
    Slot slot;
    slot.path = path;
    if (lstat(path.c_str(), &st) == 0) {
        slot.dev = st.st_dev;
        slot.ino = st.st_ino;
    }
    std::lock_guard<std::mutex> lock(SlotsMutex());
    Slots()[fd] = std::move(slot);
    return fd;
}

int ReadMailSlot(MAILSLOT_HANDLE handle, void* buffer, uint32_t* count) {
    if (count)
        *count = 0;
    if (handle == kInvalidMailSlot || !buffer)
        return 0;
    std::lock_guard<std::mutex> lock(SlotsMutex());
    Slot* slot = FindSlot(handle);
    if (!slot)
        return 0;
    // The socket is drained only when the queue is empty. Messages taken earlier are older than
    // those still in the socket, so this keeps the order.
    if (slot->waiting.empty())
        Drain(handle, *slot);
    if (slot->waiting.empty())
        return 0;
    const std::vector<unsigned char> message = std::move(slot->waiting.front());
    slot->waiting.pop_front();
    if (!message.empty())
        std::memcpy(buffer, message.data(), message.size());
    // An empty message gives 1 with a count of 0; the return value, not the count, tells whether
    // something was read.
    if (count)
        *count = static_cast<uint32_t>(message.size());
    return 1;
}

int GetMailSlotMessageCounter(MAILSLOT_HANDLE handle) {
    std::lock_guard<std::mutex> lock(SlotsMutex());
    Slot* slot = FindSlot(handle);
    if (!slot)
        return 0;
    // Drains even when messages are queued, so the count covers those still in the socket. They
    // stay queued for ReadMailSlot.
    Drain(handle, *slot);
    return static_cast<int>(slot->waiting.size());
}

int DeleteMailSlot(MAILSLOT_HANDLE handle) {
    std::lock_guard<std::mutex> lock(SlotsMutex());
    const Slot* slot = FindSlot(handle);
    if (!slot)
        return 1;
    // Remove the name only while it is still this slot's socket.
    struct stat st {};
    // Runs while the socket is still open, so another MakeMailSlot probing the name finds a live
    // reader and does not claim it before the unlink.
    if (lstat(slot->path.c_str(), &st) == 0 && st.st_dev == slot->dev && st.st_ino == slot->ino)
        unlink(slot->path.c_str());
    // After close the system may hand the same number to a new slot. Its entry has to wait for the
    // mutex held here, so the erase below removes the old entry and not the new one.
    close(handle);
    Slots().erase(handle);
    return 1;
}

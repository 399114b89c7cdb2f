/*
 * Points XDG_RUNTIME_DIR at a fresh folder under /tmp and, when asked, binds a datagram socket
 * named MDBGLOG there, so a test can read back what the debug log sends. The constructor also sets
 * the two log globals and the destructor clears them, so the object has to live around the calls
 * under test. Datagrams() empties the socket's queue and Text() joins what that returned, so a
 * second call of either sees just what arrived in between.
 */
#pragma once
// A private runtime folder with a socket bound as the debug log's reader, so a
// test sees exactly the datagrams the log sends.

#include <cstdlib>
#include <string>
#include <vector>

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include "foundation/DebugLog.h"
#include "foundation/Utils.h"

namespace meridal::test {

class LogCapture {
public:
    explicit LogCapture(bool bindReader = true) {
        // mkdtemp replaces the X's in place, so this has to be a writable array.
        char pattern[] = "/tmp/meridal-logtest-XXXXXX";
        dir_ = mkdtemp(pattern);
        chmod(dir_.c_str(), 0700);
        setenv("XDG_RUNTIME_DIR", dir_.c_str(), 1);
        fEnableDumpTTY = 1;
        dwLastWriteMailSlotError = 0;
        if (bindReader) {
            fd_ = socket(AF_UNIX, SOCK_DGRAM | SOCK_NONBLOCK, 0);
            sockaddr_un addr{};
            addr.sun_family = AF_UNIX;
            path_ = dir_ + "/MDBGLOG";
            std::snprintf(addr.sun_path, sizeof addr.sun_path, "%s", path_.c_str());
            bind(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
        }
    }
    ~LogCapture() {
        fEnableDumpTTY = 0;
        dwLastWriteMailSlotError = 0;
        if (fd_ >= 0)
            close(fd_);
        if (!path_.empty())
            unlink(path_.c_str());
        // rmdir removes just an empty folder, so the socket file has to be unlinked first.
        rmdir(dir_.c_str());
        unsetenv("XDG_RUNTIME_DIR");
    }
    // Every datagram received so far.
    std::vector<std::string> Datagrams() {
        std::vector<std::string> out;
        char buf[65536];
        for (;;) {
            // The socket does not block, so an empty queue returns -1 and ends the loop. An empty
            // datagram returns 0 and is kept as an empty string.
            const ssize_t n = recv(fd_, buf, sizeof buf, 0);
            if (n < 0)
                break;
            out.emplace_back(buf, static_cast<size_t>(n));
        }
        return out;
    }
    std::string Text() {
        std::string all;
        for (const auto& d : Datagrams())
            all += d;
        return all;
    }
    const std::string& Dir() const { return dir_; }

private:
    std::string dir_;
    std::string path_;
    int fd_ = -1;
};

} // namespace meridal::test

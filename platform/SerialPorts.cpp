/*
 * Finds serial ports by filtering and sorting the names under /sys/class/tty, and tests one by
 * opening, locking, holding and closing it. Names and device paths come through the system-reads
 * functions, so a replaced table steers both. Nothing is kept between calls.
 */
#include "platform/SerialPorts.h"

#include <algorithm>
#include <cerrno>
#include <charconv>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include "platform/Clock.h"
#include "platform/SystemReads.h"

namespace meridal::platform {

namespace {

// The position is the family index: it sets the sort order, and index 0 gets the extra type check
// in ListSerialPorts.
const char* const kFamilies[] = {"ttyS", "ttyUSB", "ttyACM"};

// Family index and number of a tty name; false for other names.
bool Classify(const std::string& name, int* family, long* number) {
    for (int f = 0; f < 3; ++f) {
        const std::string prefix = kFamilies[f];
        if (name.size() <= prefix.size() || name.compare(0, prefix.size(), prefix) != 0)
            continue;
        const char* first = name.data() + prefix.size();
        const char* last = name.data() + name.size();
        long n = 0;
        const auto [end, ec] = std::from_chars(first, last, n);
        // The rest of the name must be one whole number: "ttyS12" gives 12, while "ttySAC0" and
        // "ttyS1a" are refused.
        if (ec != std::errc() || end != last || n < 0)
            return false;
        *family = f;
        *number = n;
        return true;
    }
    return false;
}

} // namespace

std::vector<std::string> ListSerialPorts() {
    struct Entry {
        int family;
        long number;
        std::string name;
    };
    std::vector<Entry> ports;
    const std::string root = "/sys/class/tty/";
    for (const std::string& name : ListSystemDir(root)) {
        int family = 0;
        long number = 0;
        if (!Classify(name, &family, &number) || !SystemPathExists(root + name + "/device"))
            continue;
        if (family == 0) {
            const auto type = ReadSystemFile(root + name + "/type");
            // The cut drops the line end. A type that cannot be read leaves no digits, so the port
            // is skipped just as for type 0.
            const std::string text = type ? CutSystemValue(*type, 16) : std::string();
            int value = 0;
            const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
            (void)end;
            if (ec != std::errc() || value == 0)
                continue;
        }
        ports.push_back({family, number, name});
    }
    std::sort(ports.begin(), ports.end(), [](const Entry& a, const Entry& b) {
        // Numbers compare as numbers, so ttyS2 comes before ttyS10.
        return a.family != b.family ? a.family < b.family : a.number < b.number;
    });
    std::vector<std::string> names;
    for (Entry& e : ports)
        names.push_back(std::move(e.name));
    return names;
}

SerialOpen TrySerialPort(const std::string& ttyName, uint32_t holdMs, int* error) {
    if (error)
        *error = 0;
    const std::string path = SystemDevicePath(ttyName);
    // O_NONBLOCK keeps the open from waiting for a carrier, and O_NOCTTY keeps the port from
    // becoming the controlling terminal.
    const int fd = ::open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    auto fail = [error](int e) {
        if (error)
            *error = e;
        switch (e) {
        case ENOENT:
        case ENODEV:
        case ENXIO:
            return SerialOpen::Missing;
        case EBUSY:
        case EWOULDBLOCK:
            return SerialOpen::Busy;
        case EACCES:
        case EPERM:
            return SerialOpen::Denied;
        default:
            return SerialOpen::Failed;
        }
    };
    if (fd < 0)
        return fail(errno);
    // TIOCEXCL does not stop the super-user, the advisory lock does.
    if (flock(fd, LOCK_EX | LOCK_NB) != 0) {
        // close may change errno, so it is saved first. A lock held elsewhere is reported to the
        // caller as EBUSY.
        const int e = errno;
        ::close(fd);
        return fail(e == EWOULDBLOCK ? EBUSY : e);
    }
    ioctl(fd, TIOCEXCL);
    if (holdMs)
        SleepMs(holdMs);
    // Exclusive mode belongs to the terminal, not to this descriptor, so it is lifted while the
    // port is still open; the lock ends with the close.
    ioctl(fd, TIOCNXCL);
    ::close(fd);
    return SerialOpen::Opened;
}

} // namespace meridal::platform

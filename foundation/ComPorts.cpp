/*
 * Numbers the system's serial ports from 1 and tries one of them out. Each call takes a fresh port
 * list and none is kept, so a number is only a position in the list of that moment and can mean
 * another device once the list changes.
 */
#include "foundation/ComPorts.h"

#include <vector>

#include "foundation/DebugLog.h"
#include "foundation/TextBuffer.h"
#include "platform/SerialPorts.h"

namespace {
// The system error codes the detection dialog knows.
constexpr uint32_t kAccessDenied = 5;
constexpr uint32_t kGeneralFailure = 31;
constexpr uint32_t kSharingViolation = 32;
} // namespace

std::string meridal::ComPortDevice(int32_t port) {
    if (port < 1)
        return {};
    const std::vector<std::string> ports = platform::ListSerialPorts();
    return static_cast<std::size_t>(port) <= ports.size() ? ports[static_cast<std::size_t>(port) - 1]
                                                          : std::string();
}

bool GetComPortList(char** list, int32_t* count) {
    if (list)
        *list = nullptr;
    if (count)
        *count = 0;
    if (!list)
        return false;
    const std::vector<std::string> ports = meridal::platform::ListSerialPorts();
    int32_t length = 0;
    int32_t n = 0;
    for (std::size_t i = 0; i < ports.size(); ++i) {
        // Each number is appended at offset length, which then grows by the returned count; two
        // ports give "1\n2".
        length += SprintfBuffer_Ex(list, length, n == 0 ? "%i" : "\n%i", static_cast<int>(i + 1));
        ++n;
    }
    if (count)
        *count = n;
    return n > 0;
}

bool CheckComPort(int32_t port, uint32_t* error, uint32_t ms) {
    // The 0 set here stays when the port is not listed or is gone by the time it is opened, which
    // is how the caller tells that case from a failure.
    if (error)
        *error = 0;
    const std::string name = meridal::ComPortDevice(port);
    if (name.empty())
        return false;
    int e = 0;
    switch (meridal::platform::TrySerialPort(name, ms, &e)) {
    case meridal::platform::SerialOpen::Opened:
        return true;
    case meridal::platform::SerialOpen::Missing:
        return false;
    case meridal::platform::SerialOpen::Busy:
        if (error)
            *error = kSharingViolation;
        return false;
    case meridal::platform::SerialOpen::Denied:
        if (error)
            *error = kAccessDenied;
        return false;
    case meridal::platform::SerialOpen::Failed:
    default:
        // The system's own error number goes only to the log; the caller gets the general code.
        ErrorPrintf("serial port %s: error %i\n", name.c_str(), e);
        if (error)
            *error = kGeneralFailure;
        return false;
    }
}

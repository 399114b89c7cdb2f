#pragma once
// The serial ports the kernel knows and an exclusive trial open of one.
//
// Thread safety: any thread.

#include <cstdint>
#include <string>
#include <vector>

namespace meridal::platform {

// The tty names that stand for serial ports: entries of /sys/class/tty with a
// "device" link; a "ttyS" entry only when its "type" is not 0 (the kernel lists
// every possible 8250 port, present or not). Ordered ttyS, ttyUSB, ttyACM, each
// by number. Read through the system-reads table.
std::vector<std::string> ListSerialPorts();

// Results of TrySerialPort.
enum class SerialOpen {
    Opened,  // the port was free and has been held and closed again
    Missing, // no such device
    Busy,    // another program holds it
    Denied,  // no permission
    Failed,  // any other error
};

// Opens the port's device non-blocking for reading and writing, takes it for
// itself (TIOCEXCL and an exclusive flock, so that other programs that test
// the same way see it busy), holds it for holdMs of the program clock, and
// closes it. *error gets the errno of a failed open (0 on success).
SerialOpen TrySerialPort(const std::string& ttyName, uint32_t holdMs, int* error);

} // namespace meridal::platform

#pragma once
// Serial ports for the machine auto-detection: the list of port numbers and a
// trial open of one. Port n (COMn) is the n-th serial port of the system in
// the order ttyS, ttyUSB, ttyACM (platform/SerialPorts.h).
//
// Thread safety: any thread.

#include <cstdint>
#include <string>

// Sets *list to null and *count to 0, then lists the port numbers as "1\n2\n3"
// in an accounted-heap text (the caller frees it with __farfree_Ex1); true
// when at least one port was listed.
bool GetComPortList(char** list, int32_t* count);

// Opens port n exclusively and holds it for ms milliseconds. False with *error
// 32 when another program holds it, 5 when access is denied, 31 on any other
// failure of an existing port, and 0 when there is no such port.
bool CheckComPort(int32_t port, uint32_t* error, uint32_t ms);

namespace meridal {
// The tty name of port n ("ttyUSB0"), "" when there is none.
std::string ComPortDevice(int32_t port);
} // namespace meridal

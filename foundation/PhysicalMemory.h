#pragma once
// The computer's memory as the import windows log it when they open.
//
// Thread safety: any thread.

#include <cstdint>
#include <string>

namespace meridal {
// "Physical memory: %.3f (%i) MB\r\n" for a memory of bytes (0: unknown):
// whole megabytes, never less than 200,000,000 bytes' worth.
std::string PhysicalMemoryLine(uint64_t bytes);
// Logs that line for this computer.
void LogPhysicalMemory();
} // namespace meridal

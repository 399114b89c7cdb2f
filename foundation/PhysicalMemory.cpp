/*
 * Formats the machine's memory size as one log line and writes it to the debug log.
 */
#include "foundation/PhysicalMemory.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include <unistd.h>

#include "foundation/DebugLog.h"

std::string meridal::PhysicalMemoryLine(uint64_t bytes) {
    constexpr double kMegabyte = 1048576.0;
    const double whole = std::floor(static_cast<double>(bytes) / kMegabyte) * kMegabyte;
    // Whole megabytes, but at least 200,000,000 bytes: an input of 0 prints as 190.735 (190) MB.
    const double megabytes = std::max(200000000.0, whole) / kMegabyte;
    char line[96];
    std::snprintf(line, sizeof line, "Physical memory: %.3f (%i) MB\r\n", megabytes,
                  static_cast<int>(megabytes));
    return line;
}

void meridal::LogPhysicalMemory() {
    const long pages = sysconf(_SC_PHYS_PAGES), pageSize = sysconf(_SC_PAGESIZE);
    // sysconf gives -1 on failure; bytes is then 0 and the minimum is logged.
    const uint64_t bytes = pages > 0 && pageSize > 0
                               ? static_cast<uint64_t>(pages) * static_cast<uint64_t>(pageSize)
                               : 0;
    ErrorPrintf("%s", PhysicalMemoryLine(bytes).c_str());
}

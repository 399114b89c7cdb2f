// The memory line the import windows log when they open.

#include <gtest/gtest.h>

#include "foundation/PhysicalMemory.h"

namespace physical_memory_test {

// Whole megabytes of the memory, but never under 200,000,000 bytes, also
// when the memory is unknown.
TEST(PhysicalMemory, LineIsWholeMegabytesWithAFloor) {
    const struct {
        uint64_t bytes;
        const char* line;
    } cases[] = {
        {0, "Physical memory: 190.735 (190) MB\r\n"},
        {199999999, "Physical memory: 190.735 (190) MB\r\n"},
        {16ull << 30, "Physical memory: 16384.000 (16384) MB\r\n"},
        {(16ull << 30) + 1048575, "Physical memory: 16384.000 (16384) MB\r\n"},
        {(64ull << 30) + 1048576, "Physical memory: 65537.000 (65537) MB\r\n"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(meridal::PhysicalMemoryLine(c.bytes), c.line) << c.bytes;
}

} // namespace physical_memory_test

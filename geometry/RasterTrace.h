#pragma once
// Shared state and tables of the raster contour tracer.
//
// Threads: key2_unique is shared by all layers and threads.

#include <atomic>
#include <cstdint>

// Keys of traced contours whose first point is already a key; one counter
// for all layers, taken atomically.
extern std::atomic<uint64_t> key2_unique; // starts at 0x4000400040004000

namespace meridal {
// Step of each direction index, pixels (y grows downwards).
inline constexpr int8_t kTraceMoveDx[8] = {-1, 0, 1, 1, 1, 0, -1, -1};
inline constexpr int8_t kTraceMoveDy[8] = {1, 1, 1, 0, -1, -1, -1, 0};
// First direction tried, by the last move: index (dy + 1) * 3 + (dx + 1).
inline constexpr int8_t offset_trace_move_dir_CW[9] = {1, 2, 2, 0, 7, 4, 7, 6, 5};
inline constexpr int8_t offset_trace_move_dir_CCW[9] = {3, 4, 5, 2, 3, 6, 1, 0, 7};
// Contour key of a first point: x in the low, y in the high 32 bits.
inline uint64_t PackPointKey(int32_t x, int32_t y) {
    return (static_cast<uint64_t>(static_cast<uint32_t>(y)) << 32) | static_cast<uint32_t>(x);
}
} // namespace meridal

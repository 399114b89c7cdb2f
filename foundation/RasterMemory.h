#pragma once
// The memory a layer's rasters need and may take on this computer, and the
// resolution at which they still fit. Kept apart from the drawing code so that
// the readers that only count (the Gerber reader's raster check) need no Qt GUI.
//
// Thread safety: CalcMaxDPI and RasterMemoryBudget read the memory-facts hook,
// which tests set before calling (any thread may ask).

#include <cstdint>

// The resolution (dpi) at which a raster of area square inches fits the memory
// budget: dpi itself when it fits, else the fitting resolution rounded to a
// multiple of 100, never below lowestDpi.
int32_t CalcMaxDPI(double area, int32_t dpi, int32_t lowestDpi);
// The same for layers rasters of width x height inches.
int32_t CalcMaxDPI(int32_t layers, double width, double height, int32_t dpi, int32_t lowestDpi);
// The memory (bytes) a layer of area square inches needs at dpi: its raster
// with the pass pictures and traces made of it, as CalcMaxDPI estimates it.
double RasterMemoryNeed(double area, double dpi);
// The memory (bytes) the rasters of a layer may take on this computer now:
// the budget CalcMaxDPI fits resolutions to.
double RasterMemoryBudget();

namespace meridal {
struct MemoryFacts {
    uint64_t physicalBytes; // the computer's physical memory
    uint64_t heldBytes;     // what the accounted heap holds now
};
// Where CalcMaxDPI learns the memory facts; null restores the real query
// (sysconf and the accounted heap).
using MemoryFactsFn = MemoryFacts (*)();
void SetMemoryFactsSource(MemoryFactsFn source);
} // namespace meridal

/*
 * Estimates the bytes a layer's rasters need and sets them against a share of the computer's free
 * memory, lowering the resolution when they do not fit. The memory facts come from a replaceable
 * source, else from the system and the accounted heap.
 */
#include "foundation/RasterMemory.h"

#include <algorithm>
#include <atomic>
#include <cmath>

#include <unistd.h>

#include "foundation/DebugLog.h"
#include "foundation/FarMalloc.h"

namespace {

meridal::MemoryFacts RealMemoryFacts() {
    const long pages = sysconf(_SC_PHYS_PAGES);
    const long pageSize = sysconf(_SC_PAGESIZE);
    // Stays 0 when sysconf fails, which leads BudgetOf to its smallest budget.
    uint64_t physical = 0;
    if (pages > 0 && pageSize > 0)
        physical = uint64_t(pages) * uint64_t(pageSize);
    return {physical, GetUsedMemory()};
}

std::atomic<meridal::MemoryFactsFn> g_memoryFacts{nullptr};

} // namespace

namespace meridal {
void SetMemoryFactsSource(MemoryFactsFn source) {
    g_memoryFacts = source;
}
} // namespace meridal

// Need grows with the square of the resolution: 10 square inches at 2000 dpi give 10 * 2,400,000 *
// 4 = 96,000,000 bytes.
double RasterMemoryNeed(double area, double dpi) {
    const double scale = dpi / 1000.0;
    return area * 2400000.0 * scale * scale;
}

namespace {
// With 8 GB physical and 1 GB held, 6.5 GB remain and the budget is 3.9 GB. The floor of
// 120,000,000 is 0.6 of the 200,000,000 threshold, so the budget does not jump there.
double BudgetOf(const meridal::MemoryFacts& facts) {
    double budget = double(facts.physicalBytes) - 1.5 * double(facts.heldBytes);
    if (budget < 200000000.0)
        budget = 120000000.0;
    else
        budget *= 0.6;
    return std::min(budget, 16000000000.0);
}
meridal::MemoryFacts CurrentMemoryFacts() {
    const meridal::MemoryFactsFn source = g_memoryFacts.load();
    return source ? source() : RealMemoryFacts();
}
} // namespace

double RasterMemoryBudget() {
    return BudgetOf(CurrentMemoryFacts());
}

int32_t CalcMaxDPI(double area, int32_t dpi, int32_t lowestDpi) {
    const meridal::MemoryFacts facts = CurrentMemoryFacts();
    ErrorPrintf("CalcMaxDPI: physical memory %llu, held %llu\r\n",
                static_cast<unsigned long long>(facts.physicalBytes),
                static_cast<unsigned long long>(facts.heldBytes));
    const double need = RasterMemoryNeed(area, dpi);
    const double budget = BudgetOf(facts);
    if (need <= budget)
        return dpi;
    // The square root undoes the quadratic growth: a need four times the budget turns 4000 dpi
    // into 2000.
    const double newDpi = std::floor(std::sqrt(budget / need) * dpi / 100.0 + 0.5) * 100.0;
    ErrorPrintf("new_dpi = %f\n", newDpi);
    if (newDpi < lowestDpi)
        return lowestDpi;
    return static_cast<int32_t>(newDpi);
}

int32_t CalcMaxDPI(int32_t layers, double width, double height, int32_t dpi, int32_t lowestDpi) {
    return CalcMaxDPI(layers * (width * height), dpi, lowestDpi);
}

/*
 * Passes requests on to the accounted heap and counts them down, so that a planned run of them
 * returns null.
 */
#include "geometry/GeometryAlloc.h"

#include <atomic>

#include "foundation/FarMalloc.h"

namespace meridal {
namespace {
std::atomic<int32_t> g_skip{0};
std::atomic<int32_t> g_fail{0};

bool FailureDue() {
    if (g_fail.load() <= 0)
        return false;
    if (g_skip.fetch_sub(1) > 0)
        return false;
    g_skip.store(0);
    return g_fail.fetch_sub(1) > 0;
}
} // namespace

void* GeometryMalloc(uint32_t n) { return FailureDue() ? nullptr : __farmalloc(n); }

void* GeometryRealloc(void* p, int32_t n) { return FailureDue() ? nullptr : __farrealloc(p, n); }

void FailGeometryAllocations(int32_t skip, int32_t count) {
    // Cleared first, so a request on another thread finds no plan while the skip count changes.
    g_fail.store(0);
    g_skip.store(skip);
    g_fail.store(count);
}
} // namespace meridal

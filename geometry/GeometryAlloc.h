#pragma once
// Working buffers of the geometry passes come from the accounted heap through
// these two calls, so that tests can make a chosen request fail and check the
// failure path.
//
// Threads: any; the failure countdown is shared by all threads.

#include <cstdint>

namespace meridal {
// __farmalloc, unless a planned failure is due (then null).
void* GeometryMalloc(uint32_t n);
// __farrealloc, unless a planned failure is due (then null, p untouched).
void* GeometryRealloc(void* p, int32_t n);
// Test hook: after `skip` more requests succeed, the next `count` fail.
// count 0 turns planned failures off.
void FailGeometryAllocations(int32_t skip, int32_t count);
} // namespace meridal

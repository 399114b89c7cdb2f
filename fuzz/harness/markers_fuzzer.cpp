/*
 * Hands each libFuzzer input to ReadMarkersAndPoints, returning 0 whatever happens.
 */
#include <cstddef>
#include <cstdint>

#include "fuzz/FuzzTargets.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    meridal::fuzz::ReadMarkersAndPoints(data, size);
    return 0;
}

/*
 * Hands each libFuzzer input to ConvertCam350Export, returning 0 whatever happens.
 */
#include <cstddef>
#include <cstdint>

#include "fuzz/FuzzTargets.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    meridal::fuzz::ConvertCam350Export(data, size);
    return 0;
}

#include <cstddef>
#include <cstdint>

#include "fuzz/FuzzTargets.h"

// AddressSanitizer hands freed pages back to the system every few seconds,
// and a layer allocates and frees megabytes per execution (the records of a
// step-and-repeat panel): every later execution then faulted the same pages
// in again, a third of the run spent in the kernel. The pages are kept
// instead; libFuzzer still purges the allocator once the memory in use passes
// half its limit (-rss_limit_mb). What the sanitizer detects is unchanged:
// red zones, quarantine and leak checks are as before.
extern "C" const char* __asan_default_options() {
    return "allocator_release_to_os_interval_ms=-1";
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    meridal::fuzz::ReadGerberLayer(data, size);
    return 0;
}

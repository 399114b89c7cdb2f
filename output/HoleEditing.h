#pragma once
// Hole selection and editing on drill layers: the summary of selected holes
// by diameter, and the hook that rewrites the edited drill data to files.
//
// Threads: main thread.

#include <cstdint>
#include <functional>

// One line of the selected-hole summary, keyed by HoleDiameterKey.
struct HOLE_SUMMARY_ITEM {
    double Diameter; // inches
    int32_t Count;
};

// Holes and tools of equal key have the same diameter.
uint64_t HoleDiameterKey(double diameter);

namespace meridal {
// Writes every drill placement's edited holes to a fresh drill file and
// points the content at it (the Excellon export owns the writer). Empty, or
// answering false: nothing was rewritten.
std::function<bool(const char* comment)>& DrillRewriteHook();
} // namespace meridal

#pragma once
// A traced bitmap layer written as RS-274X regions (the CNCVector members are
// declared with the class). Main thread.

#include <clipper.hpp>
#include <cstdint>
#include <vector>

namespace meridal {
// Nesting depth of every path (1 for a path inside no other) by the first
// point of each; the deepest depth, at least 1.
int32_t BitmapPathDepths(const ClipperLib::Paths& paths, std::vector<int32_t>& depth);
} // namespace meridal

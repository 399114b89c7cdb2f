#pragma once
// Field-by-field comparison of two project files (or any two containers),
// for round-trip checks: stored source paths compare by their name part, and
// content keys, object ids and content ids compare as a pattern of which
// ones are equal, since their values belong to the program that saved them.
//
// Threads: any; pure.

#include <cstdint>
#include <string>

namespace meridal {
// True when equal; otherwise *where names the first difference as a path of
// tags with field indexes, "40000001[2]/10000003".
bool CompareProjectImages(const uint8_t* a, uint32_t aSize, const uint8_t* b, uint32_t bSize,
                          std::string* where);
} // namespace meridal

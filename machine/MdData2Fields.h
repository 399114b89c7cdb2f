#pragma once
// The field list of a distributor block, shared by the block's format
// (MdData2Format.cpp) and the global texts (MdData2.cpp). Any thread: pure
// functions of their arguments.

#include <cstdint>
#include <string>
#include <vector>

namespace meridal::data2 {

inline constexpr uint32_t kHeader = 8;   // bytes before the compressed stream
inline constexpr uint32_t kSmallest = 9; // a header and one byte

// The value of the first field with the tag in an expanded list: its bytes
// with the terminator and two zero bytes behind; false when the list is
// malformed or has no such field.
bool FindField(const std::vector<uint8_t>& list, uint8_t tag, std::vector<uint8_t>& value);
// A UTF-16LE value up to its terminator, cut to keep units.
std::u16string WideOf(const std::vector<uint8_t>& v, size_t keep);
// An 8-bit value up to its terminator, cut to keep bytes.
std::string NarrowOf(const std::vector<uint8_t>& v, size_t keep);

} // namespace meridal::data2

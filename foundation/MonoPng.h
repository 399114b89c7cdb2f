#pragma once
// A 1-bit picture written as a PNG file without an image library: two palette
// entries (index 0 black, 1 white), every row stored unfiltered and the data
// compressed for speed rather than size. A layer's raster is mostly long runs
// of one byte, which the fastest deflate setting already packs well, while
// the per-row filter search of a general writer buys nothing on 1-bit rows.
//
// Thread safety: any thread; no shared state.

#include <cstdint>
#include <string>

namespace meridal {

// Writes height rows of rowBytes bytes (at least (width + 7) / 8 used, the
// leftmost pixel in the high bit; a set bit is white) to path. The picture
// is marked as 100 dots per inch, as the program's other PNG files are.
// False with *why set when the arguments are bad or the file cannot be
// written (a partly written file is removed).
bool WriteMonoPng(const std::string& path, const uint8_t* rows, int64_t width, int64_t height,
                  int64_t rowBytes, std::string* why = nullptr);

} // namespace meridal

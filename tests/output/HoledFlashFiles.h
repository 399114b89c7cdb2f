#pragma once
// Layers of flashes with holes (tests/data/output/holed-flashes/): every
// standard aperture that carries one with a round and a rectangular hole,
// holes that reach past their pad or are as large as it, and clear holed
// flashes on copper. Each file says in its first line what it draws.

#include <algorithm>
#include <string>

namespace holed_flash_files {

inline constexpr const char* kFiles[] = {
    "output/holed-flashes/circle-round-hole.gbr",
    "output/holed-flashes/circle-square-hole.gbr",
    "output/holed-flashes/rectangle-round-hole.gbr",
    "output/holed-flashes/rectangle-rect-hole.gbr",
    "output/holed-flashes/obround-round-hole.gbr",
    "output/holed-flashes/obround-rect-hole.gbr",
    "output/holed-flashes/polygon-round-hole.gbr",
    "output/holed-flashes/polygon-rect-hole.gbr",
    "output/holed-flashes/holes-reaching-past-flash.gbr",
    "output/holed-flashes/holes-as-large-as-flash.gbr",
    "output/holed-flashes/holed-flashes-over-copper.gbr",
};

// A test name of a file: its name without folder and extension, '-' as '_'.
inline std::string TestName(const std::string& file) {
    const size_t slash = file.find_last_of('/');
    std::string name = file.substr(slash == std::string::npos ? 0 : slash + 1);
    name = name.substr(0, name.find('.'));
    std::replace(name.begin(), name.end(), '-', '_');
    return name;
}

} // namespace holed_flash_files

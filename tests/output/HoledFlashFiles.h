#pragma once
// Layers of flashes with holes (tests/data/output/holed-flashes/): every
// standard aperture that carries one with a round and a rectangular hole,
// holes that reach past their pad or are as large as it, and clear holed
// flashes on copper. Each file says in its first line what it draws.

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

} // namespace holed_flash_files

#pragma once
// Stand-in for the layer colour map until the real one is built: the same
// name and entry layout, every colour 0x000000. Whoever builds the colour map
// replaces this header and its .cpp; the raster helpers read only entry 0
// ("Desktop", the background).

#include <cstdint>

struct COLOR_MAP_ENTRY {
    uint32_t color;   // 0x00BBGGRR
    const char* name; // settings key; static text
};

inline constexpr int kColorMapEntries = 46;

// The current colours; read by index from the main thread's drawing code.
extern COLOR_MAP_ENTRY color_map[kColorMapEntries];

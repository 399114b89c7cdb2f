#pragma once
// The layer colour map: 46 named colours that every drawing takes its colours
// from, and the two small arrays of layer colours derived from it. Colours are
// Windows COLORREF values (0x00BBGGRR) so that settings and colour profiles
// keep their stored numbers.
//
// Thread safety: main thread only; drawing threads read `color_map` entries
// while no one changes the map (the settings dialog is modal).

#include <cstdint>

struct COLOR_MAP_ENTRY {
    uint32_t color;   // 0x00BBGGRR
    const char* name; // settings key; static text
};

inline constexpr int kColorMapEntries = 46;

// The built-in colours.
extern const COLOR_MAP_ENTRY default_color_map[kColorMapEntries];
// The current colours, read by index by the drawing code.
extern COLOR_MAP_ENTRY color_map[kColorMapEntries];
// Indexed by the layer kind: 0 top, 1 bottom, 2 mechanical, 3 contrast.
extern uint32_t clLayer[4];       // lines and tracks
extern uint32_t clLayer_Flash[4]; // flashed pads

// Built-in colours into the map, then the layer colours.
void SetDefaultColorMap();
// Layer colours from the current map.
void UpdateColors();
// Every entry from section "DefColorMap" of the settings file (a missing key
// takes the built-in colour), then the layer colours.
void LoadColorMap();
// The same from a colour-profile file.
void LoadColorMap_Ex(const char* file);
// Every entry as a decimal integer into "DefColorMap" of the settings file.
void SaveColorMap();
// The same into a colour-profile file.
void SaveColorMap_Ex(const char* file);

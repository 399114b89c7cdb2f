#pragma once
// Stand-ins for the derived layer colours until the colour map is built: the
// same names, derived from the stand-in map. Whoever builds the colour map
// replaces this header and its .cpp.
//
// Thread safety: main thread (drawing setup) only.

#include <cstdint>

// Colours 0x00BBGGRR of the copper layers and their flashes.
extern uint32_t clLayer[4];
extern uint32_t clLayer_Flash[4];
// Colours of the information layers, index kind - 9 (kinds 9 to 22).
extern uint32_t clInfo[14];

// Derives clLayer and clLayer_Flash from color_map.
void UpdateColors();
// Kinds 9 to 22 are information layers.
bool IsInfoFile(int32_t kind);

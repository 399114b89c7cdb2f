#pragma once
// Information layers: the layer kinds 9 to 22 that are drawn in a colour of
// their own instead of the copper colours of the colour map.
//
// Thread safety: main thread (drawing setup) only.

#include <cstdint>

#include "foundation/ColorMap.h"

// Colours 0x00BBGGRR of the information layers, index kind - 9.
extern uint32_t clInfo[14];

// Kinds 9 to 22 are information layers.
bool IsInfoFile(int32_t kind);

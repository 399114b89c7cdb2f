/*
 * Copies colours from color_map into the copper and flash tables; a later change to the map shows
 * only after UpdateColors runs again.
 */
#include "foundation/LayerColorsStandIn.h"

#include "foundation/ColorMapStandIn.h"

uint32_t clLayer[4] = {0, 0, 0, 0xFFFFFF};
uint32_t clLayer_Flash[4] = {0, 0, 0, 0xFFFFFF};
uint32_t clInfo[14] = {0x808080, 0x808080, 0x808080, 0x808080, 0x808080, 0x808080, 0x808080,
                       0x808080, 0x808080, 0x808080, 0x808080, 0x808080, 0x808080, 0x808080};

void UpdateColors() {
    // Flips the low 24 bits, so a map colour of 0x000000 gives 0xFFFFFF.
    const uint32_t background = color_map[0].color ^ 0xFFFFFFu;
    clLayer[0] = color_map[2].color;
    clLayer[1] = color_map[4].color;
    clLayer[2] = color_map[22].color;
    clLayer[3] = background;
    clLayer_Flash[0] = color_map[3].color;
    clLayer_Flash[1] = color_map[5].color;
    clLayer_Flash[2] = color_map[22].color;
    clLayer_Flash[3] = background;
}

bool IsInfoFile(int32_t kind) { return kind >= 9 && kind <= 22; }

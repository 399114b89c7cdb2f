#include <cstring>

#include "foundation/ColorMap.h"
#include "geometry/LayerDraw.h"

// Apart from the layer drawing: the machine's spindle path reads its colours
// here without linking the drawing (and Qt GUI) in.
uint32_t meridal::ColorByKey(const char* key) {
    for (const COLOR_MAP_ENTRY& e : color_map)
        if (e.name && std::strcmp(e.name, key) == 0)
            return e.color;
    return 0;
}

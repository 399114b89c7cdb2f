/*
 * Holds the information layer colours: kind 9 uses entry 0, kind 22 entry 13.
 */
#include "foundation/LayerKinds.h"

uint32_t clInfo[14] = {0x808080, 0x808080, 0x808080, 0x808080, 0x808080, 0x808080, 0x808080,
                       0x808080, 0x808080, 0x808080, 0x808080, 0x808080, 0x808080, 0x808080};

bool IsInfoFile(int32_t kind) { return kind >= 9 && kind <= 22; }

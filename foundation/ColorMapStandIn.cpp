/*
 * Defines the colour table; entries after the first have null names.
 */
#include "foundation/ColorMapStandIn.h"

COLOR_MAP_ENTRY color_map[kColorMapEntries] = {{0x000000, "Desktop"}};

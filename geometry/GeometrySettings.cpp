/*
 * Defines the cutting direction and output offsets, all starting at zero.
 */
#include "geometry/GeometrySettings.h"

int32_t ContourDirectionMode = 0;
double OutputOffsetX = 0;
double OutputOffsetY = 0;

#include "geometry/GeometrySettings.h"

double OutputOffsetX = 0;
double OutputOffsetY = 0;

/*
 * Both import origins start at zero inches and the contact pad test starts switched on.
 */
#include "settings/SetupValues.h"

double ImportOriginX = 0.0;
double ImportOriginY = 0.0;
bool fContactPadTest = true;

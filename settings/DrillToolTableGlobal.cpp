/*
 * Provides the storage for one shared pointer, null until something assigns it.
 */
#include "settings/DrillToolTableGlobal.h"

Tarray* ArrayDrillToolTable = nullptr;

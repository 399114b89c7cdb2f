/*
 * Defines the global drill tool table pointer, which starts out null.
 */
#include "mainwindow/settings/DrillToolTableGlobal.h"

Tarray* ArrayDrillToolTable = nullptr;

#pragma once
// Settings the tool-path conversion and the machine coordinates read. The
// settings reader and the output dialog set them; until then they hold their
// start values.
//
// Thread safety: written on the main thread while no job runs; read anywhere.

#include <cstdint>

// The cutting direction ContourDirectionMode ("CDM"): 0 the layer's own rule
// (only before settings are read), 1 conventional, 2 climb.
#include "settings/SettingsGlobals.h"

// Origin offsets of the output dialog, pixels of the working resolution.
extern double OutputOffsetX;
extern double OutputOffsetY;

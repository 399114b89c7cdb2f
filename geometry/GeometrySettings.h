#pragma once
// Settings the tool-path conversion and the machine coordinates read. The
// settings reader and the output dialog set them; until then they hold their
// start values.
//
// Thread safety: written on the main thread while no job runs; read anywhere.

#include <cstdint>

// Cutting direction ("CDM"): 0 the layer's own rule (only before settings are
// read), 1 conventional, 2 climb.
extern int32_t ContourDirectionMode;
// Origin offsets of the output dialog, pixels of the working resolution.
extern double OutputOffsetX;
extern double OutputOffsetY;

#pragma once
// A reversible byte scrambler of the program's own design (four rotors of 32
// positions, a reflector, stepping positions). It changes only the low five
// bits of a byte, so a byte's class (control, printable, upper half) stays,
// and scrambling a buffer twice gives it back. The controller images the
// program carries are kept scrambled with it; a scrambled image is not
// thereby checked (the firmware loader checks images before flashing).
//
// Thread safety: any thread; the state is built once under a lock and every
// call works on its own copy.

#include <cstdint>

// Builds the state unless built; 1.
int ENCODE_setup();
// Scrambles or unscrambles buffer in place (the same operation); 0. A length
// of 0 or less does nothing. Mode 2 (text): bytes below 32 pass unchanged
// and do not advance the state.
int ENCODE_encode_Ex(uint8_t* buffer, int32_t length, int32_t mode);

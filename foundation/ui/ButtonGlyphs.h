#pragma once
// Speed-button pictures from the program's glyph strips.
//
// Thread safety: main thread only.

class QToolButton;

// Loads the strip ":/glyphs/<resource>.png" (glyphs side by side: up,
// disabled, pressed, held down) into the button's icon modes. A missing
// resource leaves the button as it is; false only without a button or a
// glyph count below 1.
bool SetTntSpeedButtonBitmap(QToolButton* button, const char* resource, int glyphs);

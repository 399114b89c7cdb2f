#pragma once
// Window bounds kept in the settings file: each form that keeps its place has
// a section of its own ("Calculator", ...) with "Left", "Top", "Width" and
// "Height"; the form reads them in its constructor and writes them on close.
//
// Thread safety: main thread only (widgets).

#include <cstdint>

class QWidget;

// Writes the form's position and size (only the values that changed). Returns 1.
int WriteDefaultBounds(QWidget* form, const char* section);
// Applies the stored bounds, centred on the screen when they run off it. With
// fullScreen the screen size is the default size; without it nothing is applied
// when no size was stored. 1 if applied; 0 when nothing was stored or the
// size is 64 pixels or less.
int ReadDefaultBounds(QWidget* form, const char* section, bool fullScreen);
// As ReadDefaultBounds, but a form that runs off the screen (or off parent)
// is moved back against the right or bottom edge instead of being centred.
int ReadDefaultBounds_Ex(QWidget* form, const char* section, QWidget* parent);
// Sizes the form to wanted, but never larger than the screen's client area
// less a title bar and borders (nor below the form's minimum size): a form
// whose content is taller than a small screen scrolls it instead of running
// off the screen.
void FitToScreen(QWidget* form, int32_t wantedWidth, int32_t wantedHeight);

#pragma once
// Settings values that the settings dialog edits and lower libraries read.
//
// Thread safety: written on the main thread (settings reader, dialog); read
// anywhere while no dialog is open.

#include <cstdint>

extern double ImportOriginX;  // inches: origin of imported Gerber and DXF data ("OriginX[inch]")
extern double ImportOriginY;  // inches ("OriginY[inch]")
extern bool fContactPadTest;  // "ContactPadTest": home Z on the contact pad

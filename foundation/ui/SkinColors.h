#pragma once
// The colours of the program's ten skins and the active one's index, which
// the windows of every library paint with; the main window's skin switch
// (mainwindow/Skins.h) chooses and applies them.
//
// Thread safety: user-interface thread only.

#include <cstdint>

#include <QPalette>
#include <QString>

// "Skin" modulo 10.
extern int32_t ActiveSkinIndex;

// 1 face, 2 shadow, 3 highlight as 0x00BBGGRR of the active skin (of the
// application's palette without a main window); any other value 0xFFFF.
uint32_t GetSkinColor(int which);

namespace meridal {
// The palette and the style sheet of skin index (0..9).
QPalette SkinPalette(int index);
QString SkinStyleSheet(int index);
} // namespace meridal

#pragma once
// The ten skins of the program: each a palette and a style sheet set on the
// whole application. Other windows take the active skin from here: its face,
// shadow and highlight colours, and a re-polish when they are made.
//
// Thread safety: user-interface thread only.

#include <cstdint>

#include "foundation/ui/SkinColors.h"

class QComboBox;
class QWidget;

// "MSOffice" .. "Meridal", then null; index = "Skin" modulo the stored count.
extern const char* const lpSkinNames[11];

// How many skins the store holds (10; tests may lower it, 0 = none).
int SkinStoreCount();
void SetSkinStoreCount(int count);

// The main window's skin switch, then the calculator's; the index used, -1
// when the store is empty, 0 without a main window.
int SelectSkin(int index);
// Applies skin index (already wrapped) to the application.
void ApplySkin(int index);
// Switches the skin engine; false without a main window.
bool EnableSkin(bool on);
bool IsSkinEnabled();
// Re-polishes a window for the active skin; faults are swallowed.
void RefreshSkin(QWidget* form);
// The skin names into the box, "Skin" modulo 10 selected; 1.
int FillComboBoxSkins_Ex(QComboBox* box);
// Colours the window's children by their class for the active skin; true.
bool SkinControls(QWidget* window);

#pragma once
// The configuration profiles in a combo box, as the settings, export and
// import dialogs offer them: the ".mpf" files of the data folder as items, a
// profile name recognised in the box's text, and loading by the text.
//
// Thread safety: user-interface thread only.

class QComboBox;

// The ".mpf" files as the items; the item equal to name (ASCII case ignored)
// selected, else none.
void FillConfigProfiles(QComboBox* box, const char* name);
// The box's text has a base name and the extension ".mpf".
bool IsConfigProfilesFileName(QComboBox* box);
// Loads the profile the box's text names (its extension made ".mpf"); false
// for an empty text or a missing file.
bool LoadConfigProfiles(QComboBox* box, const char* unused);

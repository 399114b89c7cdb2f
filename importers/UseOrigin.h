#pragma once

// Inserted objects (holes, pads, targets, text, 2-D codes) must land where the
// user asked, not where an origin in their generated file would put them, so
// every insert clears the import's "Use Origin" switch for its duration.
extern bool fUseOrigin_Backup;
extern bool fUseOrigin_Backup_Set;

// Saves the switch once (nested pushes keep the first saved value) and clears it.
void PushUseOrigin();
// Restores the switch from the saved value and releases it; returns the
// restored value, false when nothing was saved.
bool PopUseOrigin();

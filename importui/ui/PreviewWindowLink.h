#pragma once
// Gives the dialogs of lower libraries (the missing-apertures dialog of the
// Gerber reader) the board preview window: views load through TGerberView
// and show in a TFormPaintView docked into the dialog's panel.
//
// Threads: installed on the main thread at start-up; runs there.

namespace meridal {

void InstallPreviewWindowLink();

} // namespace meridal

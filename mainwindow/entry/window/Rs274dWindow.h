#pragma once
// The import's way to the missing-apertures dialog: a chosen Gerber file
// whose reader found D-codes nothing defines (RS-274-D) is completed in the
// dialog, and the built RS-274X file is imported instead; the dialog's error
// box is the program's box.
//
// Thread safety: installed on the main thread at start-up; runs there.

namespace meridal {

void InstallRs274dWindow();

} // namespace meridal

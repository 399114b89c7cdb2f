#pragma once
// Lettering and 2-D codes on the desk: the Insert menu's "Vector text",
// "DataMatrix" and "QR code", the "Text" button (formatted text through the
// virtual printer's page queue) and the double click that edits a placed
// vector text. The dialogs are reached through TextDialogHooks().
//
// Threads: main thread.

#include <cstdint>
#include <string>

namespace meridal {

// The vector text dialog on a new temporary ".PNC" name; on OK the file is
// placed as a vector object at (x, y), desk inches. True when placed.
bool ShowVectorText(const std::u16string* text, double x, double y);
// A DataMatrix (kind 0) or QR code (kind 1) at the context-menu point:
// the dialog writes its files, which are imported as a placement (rotated
// by the chosen angle about that point). The import's result.
bool InsertDataMatrixQRcode(int32_t kind, double x, double y);
// Re-opens the vector text dialog on a placed vector text; on OK the
// placement is replaced by the new drawing at its place. True when replaced.
bool EditVectorText(int32_t index);

void InstallTextInsertWindow();

} // namespace meridal

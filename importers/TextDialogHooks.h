#pragma once
// The lettering and symbol dialogs as the desk's insert commands reach them:
// the dialogs live above this library, so the importers' start-up step fills
// these and the commands call them. Empty: the command does nothing.
//
// Threads: main thread.

#include <functional>
#include <string>

#include "geometry/PNCClass.h"
#include "importers/DataMatrixQR.h"

namespace meridal {

struct TEXT_DIALOG_HOOKS {
    // The vector text dialog on fileName; true when OK wrote the file.
    std::function<bool(const char* fileName, const VECTOR_FONT_INFO_STRUCT* font,
                       const std::u16string* text)>
        showVectorText;
    // The symbol dialog on the record; true when confirmed with its files written.
    std::function<bool(DATAMATRIX_QR_INFO_STRUCT* info)> showDataMatrixQRcode;
    // The rich-text dialog; true when its page was queued.
    std::function<bool()> showText;
};
TEXT_DIALOG_HOOKS& TextDialogHooks();

} // namespace meridal

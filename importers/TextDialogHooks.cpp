/*
 * Holds the one hooks object, built on the first call.
 */
#include "importers/TextDialogHooks.h"

namespace meridal {

TEXT_DIALOG_HOOKS& TextDialogHooks() {
    static TEXT_DIALOG_HOOKS hooks;
    return hooks;
}

} // namespace meridal

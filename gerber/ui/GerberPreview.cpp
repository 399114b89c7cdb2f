/*
 * Holds the process-wide hook set, built empty on first use.
 */
#include "gerber/ui/GerberPreview.h"

namespace meridal {

GerberUiHooks& GetGerberUiHooks() {
    static GerberUiHooks hooks;
    return hooks;
}

} // namespace meridal

/*
 * Passes the start-up install on to the preview window's link.
 */
#include "mainwindow/entry/window/ImportPreviewBindings.h"

#include "importui/ui/PreviewWindowLink.h"

namespace meridal {

void InstallImportPreviewBindings() {
    InstallPreviewWindowLink();
}

} // namespace meridal

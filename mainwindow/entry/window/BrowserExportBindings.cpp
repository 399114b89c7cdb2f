#include "mainwindow/entry/window/BrowserExportBindings.h"

#include <string>
#include <vector>

#include "geometry/CNCVector.h"
#include "geometry/GerberExportState.h"
#include "importui/GerberBrowser.h"
#include "importui/GerberView.h"
#include "output/GerberSelect.h"
#include "output/GerberWriter.h"

namespace meridal {

namespace {

// The name the written files carry in their comment line.
constexpr const char* kEditorName = "Meridal Gerber Editor";

} // namespace

void InstallBrowserExportBindings() {
    BrowserLayerHooks& hooks = GetBrowserLayerHooks();
    hooks.editCount = [](TGerberView& view) {
        const GERBER_SELECT_STATE* state = view.vector ? SelectGerberState(*view.vector) : nullptr;
        return state ? int(state->EditCount) : 0;
    };
    // The preview was loaded mirrored; the same flags turn the layer back
    // into the file's own orientation, which the import mirrors again.
    hooks.exportLayer = [](TGerberView& view, const std::string& path, uint8_t mirror) {
        if (!view.vector)
            return false;
        if (view.isDrill)
            return view.Drill() != nullptr &&
                   GerberExportSingleDrill(*view.vector, path.c_str(), kEditorName, mirror);
        return GerberExportSingle(*view.vector, path.c_str(), kEditorName, mirror);
    };
    hooks.mergeMechanical = [](const std::vector<TGerberView*>& views, const std::string& path,
                               uint8_t mirror) {
        std::vector<CNCVector*> layers;
        for (TGerberView* view : views)
            if (view && view->vector && !view->isDrill)
                layers.push_back(view->vector);
        return !layers.empty() &&
               GerberExportMerged(layers, path.c_str(), kEditorName, mirror);
    };
}

} // namespace meridal

/*
 * Wires the import dialogs into the program by filling shared hook tables and tying settings rows
 * to global variables. The main window's commands later call the stored functions, which open a
 * dialog over the main window and translate its answer into the form the caller expects.
 * InstallImporters ends by running InstallTextDialogs, which adds to the same settings hooks and
 * extends the module's close step.
 */
#include "importers/ui/ImportersInstall.h"

#include "foundation/ui/MainWindowWidget.h"
#include "importers/ImportSettings.h"
#include "importers/DataMatrixQR.h"
#include "importers/RichTextRender.h"
#include "importers/TextDialogHooks.h"
#include "importers/ui/FormBitmapImport.h"
#include "importers/ui/FormDataMatrixQRcode.h"
#include "importers/ui/FormText.h"
#include "importers/ui/FormVectorText.h"
#include "importers/ui/FormDXFImport.h"
#include "importers/ui/FormImportHPGL.h"
#include "appcore/ModuleHooks.h"
#include "appcore/SettingsRows.h"
#include "appcore/UiStateProvider.h"
#include "project/ImportCommands.h"

namespace meridal {

void InstallImporters() {
    BindSetting(nullptr, "HPGL_Import_Units", &Import_HPGL_units);
    BindSetting(nullptr, "HPGLTraversePaths", &fShowHPGLTraversePaths);
    BindSetting(nullptr, "BMIT", &BitmapInputType);
    // The size is that of the whole array, so this must stay an array: for a pointer, sizeof would
    // give the pointer's size.
    BindSetting(nullptr, "BIPATH", szOpenBitmapFilePath,
                static_cast<int32_t>(sizeof szOpenBitmapFilePath));

    auto& hooks = GetImportCommandHooks();
    hooks.hpglConvert = [](const std::string& plot, const std::string& gcodeFile) {
        // The dialog works on a copy of the name, and the conversion counts as done only if that
        // copy still equals the requested file afterwards.
        std::string accepted = gcodeFile;
        return ShowFormImportHPGL(MainWindowWidget(), plot, accepted) && accepted == gcodeFile;
    };
    hooks.bitmapDialog = [](const std::string& picture, std::string& bitmapFile,
                            BITMAP_IMPORT_PARAMS& params) {
        // Separates two kinds of refusal: the hook answers 1 for accepted, -1 for an unreadable
        // picture and 0 for any other end of the dialog.
        bool unreadable = false;
        if (ShowFormBitmapImport(MainWindowWidget(), picture, bitmapFile, &params, &unreadable))
            return 1;
        return unreadable ? -1 : 0;
    };
    RegisterMenuCommand("ImportBitmap1", [] { ImportBitmap1Click(); });

    auto& settings = GetSettingsHooks();
    settings.readDXFColors = [] { ReadDXFColorsINI(); };
    settings.saveDXFColors = [] { WriteDXFColorsINI(); };
    hooks.dxfDialog = [](const std::string& path, DxfImportOutputs& out) {
        DxfWrittenFiles files;
        double w = 0, h = 0;
        // A refused dialog returns before out is touched, so the caller's earlier values survive.
        if (!ShowFormDXFImport(MainWindowWidget(), path, files, w, h))
            return false;
        out.outline = files.cut;
        out.drill = files.drill;
        out.countersinkTop = files.countersinkTop;
        out.countersinkBottom = files.countersinkBottom;
        out.programs = files.programs;
        out.depths = files.depths;
        out.layerFlags = files.sides;
        // Clears entries from an earlier import before slot 1 is filled.
        out.special = {};
        out.special[1] = files.info;
        out.width = w;
        out.height = h;
        return true;
    };
    InstallTextDialogs();
}

void InstallTextDialogs() {
    BindSetting(nullptr, "DMQRscale", &DataMatrixQRcodeClipboardBitmapScale);
    BindSetting(nullptr, "RTDI", &RasterTextInputType);
    auto& settings = GetSettingsHooks();
    settings.readDataMatrixQR = [] { ReadQataMatrixQR_INI(); };
    settings.saveDataMatrixQR = [] { SaveQataMatrixQR_INI(); };
    auto& text = TextDialogHooks();
    text.showVectorText = [](const char* file, const VECTOR_FONT_INFO_STRUCT* font,
                             const std::u16string* initial) {
        return ShowFormVectorText(MainWindowWidget(), file, font, initial);
    };
    text.showDataMatrixQRcode = [](DATAMATRIX_QR_INFO_STRUCT* info) {
        return ShowFormDataMatrixQRcode(MainWindowWidget(), info);
    };
    text.showText = [] { return ShowFormText(MainWindowWidget(), nullptr); };
    auto& module = GetModuleHooks();
    // The previous close step is copied into the new one and runs first. Capturing it by reference
    // would make the function call itself. Each further run of this installer adds another link to
    // the chain.
    module.closeSecondaryWindows = [first = module.closeSecondaryWindows] {
        if (first)
            first();
        CloseFormDataMatrixQRcode();
    };
}

} // namespace meridal

/*
 * Connects the Gerber dialogs to the program's own file chooser and message box, and gives the
 * import command a step that runs the missing-apertures dialog and hands back the path it built.
 * The import side and the dialogs meet only through these hooks, which must be set before a dialog
 * asks for a file or reports an error.
 */
#include "mainwindow/entry/window/Rs274dWindow.h"

#include "foundation/AskBox.h"
#include "gerber/ui/FormMissingApertures.h"
#include "gerber/ui/GerberPreview.h"
#include "mainwindow/FormCNC.h"
#include "appcore/Priority.h"
#include "project/ImportCommands.h"
#include "project/ProjectCommands.h"

namespace meridal {

void InstallRs274dWindow() {
    // The aperture files are chosen with the program's own file dialog.
    GetGerberUiHooks().chooser = [](const GerberFileRequest& r) {
        FileChooserRequest q;
        q.kind = r.save ? FileChooserRequest::Save : FileChooserRequest::Open;
        q.title = r.title;
        q.filterName = r.filterName;
        q.patterns = r.patterns;
        q.defaultExt = r.defaultExt;
        q.folder = r.folder;
        std::vector<std::string> chosen;
        // The chooser is looked up at each request, so it may be installed after this hook. No
        // chooser, a refused choice and an empty list all return an empty string.
        const auto& choose = GetProjectCommandHooks().chooser;
        if (!choose || !choose(q, chosen) || chosen.empty())
            return std::string();
        return chosen.front();
    };
    GetGerberUiHooks().errorBox = [](QWidget*, const char* text, const char* caption) {
        ProjectBox(text, caption, kAskOk | kAskIconError);
    };
    GetImportCommandHooks().completeMissingApertures =
        [](Gerber& gerber, const std::string& path, const std::string& folder,
           std::string& built) {
            // This call and its MM counterpart bracket the dialog's whole life: the inner block
            // destroys the dialog before the second call runs.
            SetPopUpWindowCountPP();
            MissingAperturesAnswer answer = MissingAperturesAnswer::kCancelled;
            {
                TFormMissingApertures dialog(GetFormCNC(), &gerber, path.c_str(), nullptr,
                                             folder.empty() ? nullptr : folder.c_str());
                dialog.exec();
                if (dialog.Accepted) {
                    answer = dialog.ResultFileName[0] != 0;
                    if (answer)
                        built = dialog.ResultFileName;
                }
            }
            SetPopUpWindowCountMM();
            return answer;
        };
}

} // namespace meridal

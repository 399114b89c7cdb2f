/*
 * Carries out the project commands: new, open, import, save, autosave, recent files and the
 * printer page timer. The click handlers check the NC mode and pass on to the functions that do
 * the work, which reach the window through a table of hooks that may be empty. Opening reads the
 * file into a StagedProject first, then offers to save, empties the desk and loads from the staged
 * data, so a refused file costs nothing. ProjectChanged counts unsaved changes and decides whether
 * saving is offered; szCurrentProjectPath and szProjectFolder supply the name and folder of the
 * next file dialog.
 */
#include "project/ProjectCommands.h"

#include <algorithm>
#include <cstring>

#include "foundation/AskBox.h"
#include "foundation/BusyCursor.h"
#include "foundation/DebugLog.h"
#include "foundation/FarMalloc.h"
#include "foundation/Files.h"
#include "foundation/Settings.h"
#include "foundation/Tarray.h"
#include "foundation/Translate.h"
#include "desk/DrawInfo.h"
#include "desk/ViewModes.h"
#include "settings/DrillToolTableGlobal.h"
#include "project/CNCObj.h"
#include "project/CNCObjGroup.h"
#include "project/CommandText.h"
#include "project/ObjectLoader.h"
#include "project/ProjectFile.h"
#include "project/RecentProjects.h"
#include "project/Undo.h"

// Room for 260 bytes and the terminator. Paths chosen by the user pass CheckPathLength before they
// are copied here.
char szCurrentProjectPath[261] = "";
char szProjectFolder[261] = "";

namespace {

std::string WarningCaption() {
    return GetTranslateText("[S520]", "Meridal -> Warning!");
}
// NewProject hands this to setTargetDPI_Ex2 once the desk is empty.
constexpr double kDefaultTargetDPI = 1000.0;

meridal::ProjectCommandHooks& H() {
    return meridal::GetProjectCommandHooks();
}

// Drops the hook's result. A hook whose answer matters is therefore tested and called directly, as
// in ChooseOne and ClearMachiningWindow.
template <typename F, typename... A> void Call(const F& f, A... a) {
    if (f)
        f(a...);
}

bool ModeNC() {
    return meridal::CommandsInModeNC();
}

void UpdateButtons() {
    meridal::RequestButtonUpdate();
}

void Copy(char* out, size_t size, const std::string& text) {
    meridal::CopyToField(out, size, text);
}

using meridal::FolderOf;
using meridal::NameOf;

// An opened project is drawn in the copper view at once when that view is
// on: its placements take the view and the surface is drawn again.
void CheckCopperViewMode() {
    if (DIS.DisplayFlags != kCopperViewTop && DIS.DisplayFlags != kCopperViewBottom)
        return;
    for (int32_t i = 0; i < cncObjs_Items && i < kMaxCNCObjs; ++i)
        if (CNCObj* o = lpCNCObjs[i])
            o->SetDIS(&DIS);
    Call(H().invalidate);
}

meridal::FileChooserRequest ProjectRequest(meridal::FileChooserRequest::Kind kind,
                                           const char* title) {
    meridal::FileChooserRequest r;
    r.kind = kind;
    r.title = title;
    r.filterName = GetTranslateText("[S565]", "Meridal Project files");
    r.patterns = {"*.MDJ"};
    r.defaultExt = "MDJ";
    r.folder = szProjectFolder;
    return r;
}

// One chosen path, or "" when cancelled.
std::string ChooseOne(const meridal::FileChooserRequest& request) {
    std::vector<std::string> chosen;
    // Without a chooser hook the result is the same as a cancelled dialog.
    if (!H().chooser || !H().chooser(request, chosen) || chosen.empty())
        return {};
    return chosen.front();
}

} // namespace

namespace meridal {

bool LoadProjectReported(const std::string& path, bool import, StagedProject* staged) {
    return LoadProject(path.c_str(), path.c_str(), import, false, staged);
}

// True means refused: the user has been told and the path has left the recent list. On false,
// staged holds the file's content for the LoadProjectReported call that follows, and the desk has
// not been replaced.
bool RefusedBeforeLoad(const std::string& path, bool import, StagedProject& staged) {
    auto& hooks = GetProjectHooks();
    Call(hooks.showProgress);
    const bool read = ReadProjectFile(path.c_str(), import, staged);
    Call(hooks.hideProgress);
    if (read)
        return false;
    char message[1200];
    ProjectLoadStatusMessage(path.c_str(), message, sizeof message);
    ProjectBox(message, GetTranslateString("[S624]", "Meridal -> Error!").toStdString().c_str(),
               kAskOk | kAskIconError);
    DelRecentFile(path.c_str());
    return true;
}

ProjectCommandHooks& GetProjectCommandHooks() {
    static ProjectCommandHooks hooks;
    return hooks;
}

int ProjectBox(const char* text, const char* caption, uint32_t flags) {
    if (H().messageBox)
        return H().messageBox(text, caption, flags);
    return Ask(caption, text, flags);
}

// True means the caller may go on: there was nothing to save, the user declined, or the save
// succeeded. Without withCancel the box has only Yes and No, but a Yes whose save is cancelled or
// fails still returns false.
bool OfferSaveChanges(bool withCancel) {
    if (cncObjs_Items <= 0 || ProjectChanged == 0)
        return true;
    const std::string text =
        GetTranslateString("[S013]", "The current project was changed!\r\n\r\nDo you want to "
                                     "save the project?")
            .toStdString();
    const int answer = ProjectBox(text.c_str(), WarningCaption().c_str(),
                                  (withCancel ? kAskYesNoCancel : kAskYesNo) | kAskIconQuestion);
    if (answer == kAnswerYes)
        return SaveAsProject(); // a cancelled or failed save keeps the work
    if (answer == kAnswerNo)
        return true;
    return false;
}

// The length is counted in bytes, so a name with multibyte characters reaches the limit with fewer
// characters. A path that is too long is refused with a message, not cut.
bool CheckPathLength(const std::string& path) {
    if (path.size() <= kProjectPathMax)
        return true;
    ErrorPrintf("File name too long (%i bytes): '%s'\n", static_cast<int>(path.size()),
                path.c_str());
    const std::string text =
        GetTranslateText("[S552]", "The file name is too long (more than 260 bytes):") + "\n" +
        path;
    ProjectBox(text.c_str(), GetTranslateText("[S624]", "Meridal -> Error!").c_str(),
               kAskOk | kAskIconError);
    return false;
}

bool ProjectWindowFromRects(const std::vector<DOUBLE_RECT>& rects, double dpi, double deskHeight,
                            double out[4]) {
    // Without rectangles the window shrinks to the single point (0, deskHeight), so out is filled
    // even when the result is false.
    if (rects.empty() || dpi <= 0) {
        out[0] = 0;
        out[1] = deskHeight;
        out[2] = 0;
        out[3] = deskHeight;
        return false;
    }
    DOUBLE_RECT u = rects.front();
    for (const DOUBLE_RECT& r : rects) {
        u.left = std::min(u.left, r.left);
        u.top = std::min(u.top, r.top);
        u.right = std::max(u.right, r.right);
        u.bottom = std::max(u.bottom, r.bottom);
    }
    // The order is left, top, right, bottom in inches, with y turned to run upwards. For a desk
    // height of 12 at 1000 dpi, a top of 2000 becomes 12 - 2 = 10 and a bottom of 5000 becomes 7.
    out[0] = u.left / dpi;
    out[1] = deskHeight - u.top / dpi;
    out[2] = u.right / dpi;
    out[3] = deskHeight - u.bottom / dpi;
    return true;
}

bool OpenHandedOverProject(const std::string& path) {
    // Decided once, before loading changes the item count: a desk that already holds placements
    // receives the file as an import, which gets an undo step and leaves the current project path
    // alone.
    const bool import = cncObjs_Items > 0;
    StagedProject staged;
    if (path.empty() || !CheckPathLength(path) || RefusedBeforeLoad(path, import, staged))
        return false;
    if (import)
        Undo_Store(2, false);
    const bool ok = LoadProjectReported(path, import, &staged);
    if (ok && !import)
        Copy(szCurrentProjectPath, sizeof szCurrentProjectPath, path);
    Call(H().invalidatePanorama);
    UpdateButtons();
    return ok;
}

} // namespace meridal

using namespace meridal;

void ClearMachiningWindow() {
    // Runs even when no machining window is set. Everything after the next check needs an active
    // one.
    Call(H().leaveMachiningWindowMode);
    if (!H().machiningWindowActive || !H().machiningWindowActive())
        return;
    if (H().machiningWindowDrawn && H().machiningWindowDrawn())
        Call(H().eraseMachiningWindow);
    Call(H().deactivateMachiningWindow);
    // In NC mode the programs are made again once the window is gone, so this must follow the
    // deactivation.
    if (ModeNC()) {
        CursorWAIT();
        Call(H().regeneratePrograms);
        Call(H().invalidate);
        Call(H().setModeCursor);
        CursorARROW();
    }
}

bool NewProject(bool keepSurfaceTrans) {
    ClearMachiningWindow();
    Call(GetProjectHooks().freeCNCSelect);
    Call(H().holesDeSelect);
    Call(H().clearContourWarnings);
    // An empty desk ends here with false; the drill tool table, resolution and change count below
    // are not touched.
    if (cncObjs_Items <= 0) {
        Call(H().showStencilButtons, false);
        return false;
    }
    CursorWAIT();
    // An installed hook takes over the whole deletion, including its undo step; the branch below
    // serves only without one.
    if (H().newProjectDelete) {
        H().newProjectDelete();
    } else {
        // The undo snapshot of a new-project deletion holds what is selected.
        for (int32_t i = 0; i < cncObjs_Items; ++i) {
            if (CNCObjGroup* g = FindGroupFromObject(lpCNCObjs[i]))
                g->SetSelected(true);
            lpCNCObjs[i]->Selected = 1;
        }
        // The snapshot has to be stored before the desk is emptied, while the placements still
        // exist.
        Undo_Store(16, false);
        EmptyProjectDesk();
    }
    Call(H().clearForcedInsulation);
    Call(H().forgetLastProgram);
    Call(H().invalidatePanorama);
    Call(H().updateTextInfo);
    if (GlobalViewMode != 3) {
        GlobalViewMode = 3;
        Call(H().invalidate);
    }
    UpdateButtons();
    Call(H().invalidate);
    CursorARROW();
    // An existing table is cleared in place, so pointers to the array object remain valid.
    if (ArrayDrillToolTable)
        ArrayDrillToolTable->Clear();
    else
        ArrayDrillToolTable = new Tarray(512, 1, 1000);
    Call(GetProjectHooks().drillToolTableChanged);
    // nProjectLoadCount is raised only while the resolution changes. Exceptions from the hook are
    // swallowed so that the decrement below is reached and the count stays balanced.
    ++nProjectLoadCount;
    try {
        Call(GetProjectHooks().setTargetDPI_Ex2, kDefaultTargetDPI);
    } catch (...) {
    }
    --nProjectLoadCount;
    // Cleared after the deletion and the resolution change, so that nothing they add to the count
    // makes the empty desk look unsaved.
    ProjectChanged = 0;
    Call(H().showStencilButtons, false);
    if (!keepSurfaceTrans)
        Call(H().uninstallSurfaceTrans);
    return true;
}

bool NewProject_Ex() {
    if (ModeNC())
        return false;
    // A cancelled question or a save that did not succeed stops here with the desk unchanged.
    if (!OfferSaveChanges(true))
        return false;
    ProjectChanged = 0;
    // The flag is up for the whole of NewProject, so code called from there can tell this command
    // from the clearing done before a project is opened.
    fNewProjectRunning = true;
    NewProject(false);
    fNewProjectRunning = false;
    return true;
}

bool OpenProject_Ex(bool import) {
    const std::string path = ChooseOne(
        ProjectRequest(FileChooserRequest::Open,
                       import ? GetTranslateText("[S582]", "Import Meridal Project").c_str()
                              : GetTranslateText("[S583]", "Open Meridal Project").c_str()));
    // The file is read whole before anything is asked or replaced: a file
    // refused on the way leaves the project on the desk as it was.
    StagedProject staged;
    bool go = !path.empty() && CheckPathLength(path) && !RefusedBeforeLoad(path, import, staged);
    // An import only adds to the desk, so it skips this question. False is returned only from
    // here; a cancelled dialog or a refused file runs on to the end and returns true.
    if (go && !import && !OfferSaveChanges(false)) {
        UpdateButtons();
        return false;
    }
    if (go) {
        if (import)
            Undo_Store(2, false);
        Copy(szCurrentProjectPath, sizeof szCurrentProjectPath, path);
        Copy(szProjectFolder, sizeof szProjectFolder, FolderOf(path));
        CursorWAIT();
        // The desk can be emptied now because the new content is already held in staged. An import
        // keeps what is there.
        if (!import && cncObjs_Items > 0)
            NewProject(false);
        const bool ok = LoadProjectReported(path, import, &staged);
        Call(H().invalidatePanorama);
        Call(H().updateTextInfo);
        CursorARROW();
        if (ok)
            CheckCopperViewMode();
        // An import adds unsaved work to the desk: its count stays.
        if (!import)
            ProjectChanged = 0;
    }
    Call(GetProjectHooks().ruboutToolTableChanged);
    UpdateButtons();
    return true;
}

bool SaveAsProject() {
    FileChooserRequest request = ProjectRequest(
        FileChooserRequest::Save, GetTranslateText("[S584]", "Save As Meridal Project").c_str());
    // The dialog proposes the current project's name, without its folder.
    request.fileName = NameOf(szCurrentProjectPath);
    const std::string path = ChooseOne(request);
    if (path.empty() || !CheckPathLength(path)) {
        UpdateButtons();
        return false;
    }
    Copy(szCurrentProjectPath, sizeof szCurrentProjectPath, path);
    CursorWAIT();
    // The recent list follows the outcome: a written file is added, a failed one is removed.
    const bool ok = SaveProject_Ex2(path.c_str(), false);
    if (ok)
        AddRecentFile(path.c_str(), true);
    else
        DelRecentFile(path.c_str());
    CursorARROW();
    // Only a written file makes the work saved: after a failed save the
    // changes stay counted, so leaving still offers to save them.
    if (ok) {
        Copy(szProjectFolder, sizeof szProjectFolder, FolderOf(path));
        ProjectChanged = 0;
    }
    UpdateButtons();
    return ok;
}

bool OpenRecentProject(int32_t n) {
    // n counts from 1 as in a menu, so 1 opens RecentEntry(0) and anything beyond RecentCount is
    // refused.
    if (ModeNC() || n < 1 || n > RecentCount())
        return false;
    // The load rewrites the list: keep the path apart.
    const std::string path = RecentEntry(n - 1);
    StagedProject staged;
    // The file is read before the save question, so an unreadable entry never makes the user
    // answer it. A refusal also drops the entry from the recent list.
    if (RefusedBeforeLoad(path, false, staged) || !OfferSaveChanges(true))
        return false;
    CursorWAIT();
    ProjectChanged = 0;
    if (cncObjs_Items > 0)
        NewProject(false);
    const bool ok = LoadProjectReported(path, false, &staged);
    if (ok)
        Copy(szCurrentProjectPath, sizeof szCurrentProjectPath, path);
    CursorARROW();
    return ok;
}

// Neither szCurrentProjectPath nor ProjectChanged is touched: after an automatic save the work
// still counts as unsaved and the user is still asked.
bool AutoSaveLastProject(const char* name) {
    if (cncObjs_Items <= 0)
        return false;
    const std::string path = AutoSaveProjectPath(name);
    if (path.empty())
        return false;
    if (SaveProject_Ex2(path.c_str(), false)) {
        AddRecentFile(path.c_str(), true);
        return true;
    }
    DelRecentFile(path.c_str());
    return false;
}

void ProjectChangedEvent() {
    // Each change adds one, but a desk left without placements goes back to 0, since there is
    // nothing to save.
    ProjectChanged = cncObjs_Items > 0 ? ProjectChanged + 1 : 0;
    Call(H().closeFormFilterPNP);
    Call(H().isObjectsPNP);
    UpdateButtons();
}

bool MeridPrinter_TimerProc() {
    static bool stepRunning = false;
    static bool pageLoading = false;
    // The flags are static because the timer may fire again while a page is still loading, for
    // instance during a prompt. Such a nested call returns at once, so each path out of a started
    // step must reset them.
    if (stepRunning || pageLoading)
        return false;
    stepRunning = true;
    MERID_BITMAP_INFO_STRUCT page{};
    if (!H().nextPrinterPage || !H().nextPrinterPage(page)) {
        stepRunning = false;
        return false;
    }
    pageLoading = true;
    CursorWAIT();
    // Stored before the page becomes a placement, so the undo step shows the desk without it.
    Undo_Store(12, false);
    CNCObj* obj = nullptr;
    bool showErrors = true;
    char name[256] = {};
    GetBitmapObjectName(name, sizeof name);
    const bool ok = LoadBitmapA(nullptr, name, 0, &obj, 6, showErrors, &page);
    // A page that was not loaded still belongs to this step.
    if (!ok)
        __farfree_Ex1(&page.Bits);
    if (ok) {
        ProjectChangedEvent();
        Call(H().restoreWindow);
    }
    Call(H().invalidatePanorama);
    CursorARROW();
    pageLoading = false;
    stepRunning = false;
    return ok;
}

bool GetProjectWindow(double out[4]) {
    std::vector<DOUBLE_RECT> rects;
    for (int32_t i = 0; i < cncObjs_Items; ++i) {
        CNCObj* obj = lpCNCObjs[i];
        DOUBLE_RECT r;
        // Hidden placements and those that yield no rectangle do not widen the window. If none
        // remain, the result is false and out holds the default point.
        if (obj && obj->Visible && obj->GetRect(&r))
            rects.push_back(r);
    }
    return ProjectWindowFromRects(rects, ::DIS.DPI, ::DIS.DeskHeight, out);
}

void NewProject1Click() {
    NewProject_Ex();
    UpdateButtons();
}

void OpenProject1Click() {
    // In NC mode the click does nothing except refresh the buttons.
    if (!ModeNC())
        OpenProject_Ex(false);
    UpdateButtons();
}

void ImportProject1Click() {
    if (!ModeNC())
        OpenProject_Ex(true);
    UpdateButtons();
}

void TntSpeedButtonSaveAsProjectClick() {
    // A cancelled or failed save leaves undo as it was.
    if (SaveAsProject())
        Clear_Undo();
}

void SaveAsProject1Click() {
    if (!ModeNC())
        TntSpeedButtonSaveAsProjectClick();
    UpdateButtons();
}

void TntSpeedButtonOpenProjectClick() {
    OpenProject1Click();
    // Runs whatever came of the command, so the main window is enabled again after a cancelled
    // dialog too.
    Call(H().enableMainWindow);
}

void TntSpeedButtonImportProjectClick() {
    ImportProject1Click();
    Call(H().enableMainWindow);
}

void ClearMachiningWindowCNC2Click() {
    ClearMachiningWindow();
}

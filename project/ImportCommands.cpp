/*
 * Carries out the import commands: the user picks a file or job, a dialog or converter hook turns
 * it into layer files, and a loader places them on the desk. Gerber and drill files go through the
 * browser hook or, without one, through a file chooser that sorts files into roles by content and
 * name. An ODB++ job is converted into a temporary folder and then opened in that same browser.
 * The Gerber, CAM and DXF ways store an undo step just before they load. Hooks may be unset, in
 * which case their step is skipped or replaced by a built-in one, and the folder variables carry
 * the user's last places from one command to the next.
 */
#include "project/ImportCommands.h"

#include <algorithm>
#include <string>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <map>
#include <memory>
#include <new>

#include "foundation/AskBox.h"
#include "foundation/BusyCursor.h"
#include "foundation/ConfigProfiles.h"
#include "foundation/DebugLog.h"
#include "foundation/Files.h"
#include "foundation/ImageFiles.h"
#include "foundation/Settings.h"
#include "foundation/TextBitmaps.h"
#include "foundation/Translate.h"
#include "geometry/CNCVector.h"
#include "gerber/Drill.h"
#include "gerber/ExcellonDefaults.h"
#include "gerber/Gerber.h"
#include "desk/DrawInfo.h"
#include "project/CNCObjGroup.h"
#include "project/CommandText.h"
#include "project/ImportRoles.h"
#include "project/ImportShownNames.h"
#include "project/ObjectLoader.h"
#include "project/ProjectCommands.h"
#include "project/ProjectFile.h"
#include "project/RecentProjects.h"
#include "project/Undo.h"

// Raised while the browser, CAM or DXF import is busy and lowered when it ends. A new way out of
// those functions has to lower it too.
int32_t nOpenImportWindows = 0;
char szCAM350Folder[261] = "";
char szDXFFolder[261] = "";
char szHPGLFolder[261] = "";
// Despite its name this holds the folder of the last picture, not the picture's path.
char szOpenBitmapFilePath[261] = "";
char szODBZipFolder[261] = "";
char szODBFolder[261] = "";
// Set by ImportOdbJob around its browser run. The file chooser used without a browser hook then
// opens in szGerberBrowserPath instead of the project folder.
bool fGerberBrowserPreset = false;
char szGerberBrowserPath[291] = "";
char szGerberBrowserPathKept[291] = "";
bool fUseImportWizard = false;

namespace {

using meridal::FileChooserRequest;

// The three hook tables under short names. Their entries may be unset, so go through Call or test
// the entry first.
meridal::ImportCommandHooks& I() {
    return meridal::GetImportCommandHooks();
}
meridal::OBJECT_LOADER_HOOKS& L() {
    return meridal::ObjectLoaderHooks();
}
meridal::ProjectCommandHooks& P() {
    return meridal::GetProjectCommandHooks();
}

// Does nothing for an unset hook and drops the result. Where an answer matters, test and call the
// hook directly.
template <typename F, typename... A> void Call(const F& f, A... a) {
    if (f)
        f(a...);
}

// While this is true the click handlers start no import and only refresh the buttons.
bool ModeNC() {
    return meridal::CommandsInModeNC();
}

void UpdateButtons() {
    meridal::RequestButtonUpdate();
}

bool Exists(const std::string& path) {
    return !path.empty() && IsFileNameExist(path.c_str()) == 1;
}

void Copy(char* out, size_t size, const std::string& text) {
    meridal::CopyToField(out, size, text);
}

using meridal::FolderOf;
using meridal::NameOf;

const char* OrProjectFolder(const char* folder) {
    return folder[0] ? folder : szProjectFolder;
}

std::vector<std::string> Choose(const FileChooserRequest& request) {
    std::vector<std::string> chosen;
    // A cancelled chooser may have filled part of the list. Clearing it gives callers one test, an
    // empty list, for cancelled, failed and no chooser at all.
    if (!P().chooser || !P().chooser(request, chosen))
        chosen.clear();
    return chosen;
}

std::string ChooseOne(FileChooserRequest::Kind kind, const char* title, const char* filterName,
                      std::vector<std::string> patterns, const char* folder) {
    FileChooserRequest r;
    r.kind = kind;
    r.title = title;
    r.filterName = filterName;
    r.patterns = std::move(patterns);
    r.folder = folder;
    const std::vector<std::string> chosen = Choose(r);
    return chosen.empty() ? std::string() : chosen.front();
}

void ShowProfile() {
    // No message while a profile is loaded quietly or a project is being reloaded, where the user
    // did not ask for a profile.
    if (fQuietProfileLoad || (meridal::GetProjectHooks().isReloading &&
                              meridal::GetProjectHooks().isReloading()))
        return;
    const std::string text = std::string("Current profile: ") + szCurrentConfigProfile + " ";
    Call(meridal::GetProjectHooks().popupMsg, text.c_str(), 2000);
}

bool LoadProfile(const char* name) {
    // A hook replaces the built-in loading completely; its result is final even when it is false.
    if (auto& hook = meridal::GetProjectHooks().loadConfigProfiles; hook)
        return hook(name);
    return LoadConfigProfiles(name);
}

// A file that reads as valid Excellon, read once; null otherwise.
TDrill* ReadDrill(const std::string& path) {
    // The caller owns the returned reader and must delete it or hand it on.
    auto* drill = new TDrill(path.c_str(), 0);
    drill->AutoProcess();
    if (drill->IsValidDrill())
        return drill;
    delete drill;
    return nullptr;
}

// The temporary output folder of a converter: a new, exclusively made folder
// inside this copy's private temporary folder.
std::string MakeOutputFolder() {
    char folder[512] = {};
    if (!meridal::MakeProjectTempFolder(folder, sizeof folder))
        return {};
    return folder;
}

// ----- names of converted files in messages -----

// The part of a converted ODB++ job that a file of its output holds.
struct ConvertedFrom {
    std::string job; // as the user chose it: the folder or the archive
    std::string part;
};

// The files of the ODB++ job being imported, by their path, while the
// browser runs on its output folder.
std::map<std::string, ConvertedFrom>& ConvertedFiles() {
    // Filled and emptied by ImportOdbJob. Outside its browser run the map is empty, and
    // ShownListed then gives plain paths.
    static std::map<std::string, ConvertedFrom> files;
    return files;
}

std::string NormalPath(const std::string& path) {
    // Works on the text alone, without looking at the disk: "/tmp/x/./a" and "/tmp//x/a" both
    // become "/tmp/x/a". Filling and searching ConvertedFiles both use it, so differently spelled
    // paths still meet.
    return std::filesystem::path(path).lexically_normal().string();
}

// The name the loader's messages give a file the browser listed: a job's
// converted file by the job and its layer, any other by its own path.
std::string ShownListed(const std::string& file, bool edited) {
    const auto& converted = ConvertedFiles();
    const auto it = converted.find(NormalPath(file));
    if (it == converted.end())
        return edited ? file + " (edited)" : file;
    // Gives for example "/home/u/job.tgz (top, converted, edited)".
    return it->second.job + " (" + it->second.part + ", converted" + (edited ? ", edited" : "") +
           ")";
}

// Each file the browser hands over named by the listed files it was made of
// (a copy in the import folder, an edited layer, the merged mechanical
// file), so that no message names a temporary file.
std::map<std::string, std::string> BrowserShownNames(const meridal::GerberBrowserResult& r) {
    // The pointers refer to strings inside r, so r must stay unchanged while this function runs.
    std::vector<const std::string*> names = {&r.top,         &r.bottom,     &r.mechanical,
                                             &r.fourth,      &r.stencilTop, &r.stencilBottom,
                                             &r.pickAndPlace};
    for (const std::string& d : r.drills)
        names.push_back(&d);
    for (const std::string& i : r.info)
        names.push_back(&i);
    std::map<std::string, std::string> shown;
    for (const std::string* name : names) {
        if (name->empty())
            continue;
        const auto it = r.sources.find(*name);
        std::string text;
        // A file without a source entry still gets a name when it is a converted one. For any
        // other, ShownListed returns the path itself, and the comparison at the end drops it.
        if (it == r.sources.end()) {
            text = ShownListed(*name, false);
        } else if (it->second.how == "merged") {
            // Two sources give "merged from a.gko; b.gm1".
            for (const std::string& f : it->second.files)
                text += (text.empty() ? "merged from " : "; ") + ShownListed(f, false);
        } else if (!it->second.files.empty()) {
            text = ShownListed(it->second.files.front(), it->second.how == "edited");
        }
        if (!text.empty() && text != *name)
            shown[*name] = text;
    }
    return shown;
}

// ----- ImportGerberDXF -----

struct DxfImport {
    // The first object taken. Later ones get their offset from it, so the order of the Take calls
    // decides which layer the others line up with.
    CNCObj* reference = nullptr;
    std::vector<CNCObj*> made;
    bool showErrors = true;

    void Take(CNCObj* obj) {
        // Null is let through without effect, so the result of a failed load can be passed in
        // directly.
        if (!obj)
            return;
        if (!reference)
            reference = obj;
        else
            Call(L().SetOffsetCNCObjFromCNCObj, reference, obj);
        made.push_back(obj);
    }
};

bool Named(const char* path) {
    return path && path[0];
}

CNCObj* LoadLayer(DxfImport& im, const char* path, int layer, int type, bool swapPolarity) {
    CNCObj* obj = nullptr;
    if (!LoadGerber(nullptr, path, layer, &obj, type, im.showErrors, swapPolarity, false, false,
                    0))
        return nullptr;
    // The loader may return an object of another type than the one asked for; the caller's type
    // wins.
    if (obj && obj->ObjectType != type)
        obj->SetObjectType(type);
    Call(L().DrawCNCObj, obj);
    return obj;
}

CNCObj* LoadDxfDrill(DxfImport& im, const char* path, int side, bool countersink) {
    if (!Named(path) || IsFileNameExist(path) != 1)
        return nullptr;
    TDrill* drill = ReadDrill(path);
    if (!drill) {
        ErrorPrintf("Import: '%s' is not a valid drill file, skipped\n", path);
        return nullptr;
    }
    // The drill definitions and the countersink flag have to be in the reader before
    // PlaceDrillFile makes the object from it.
    GetDrillDefs(drill);
    drill->Countersink = countersink ? 1 : 0;
    CNCObj* obj = PlaceDrillFile(im.reference, drill, side);
    if (!obj)
        return nullptr;
    Call(L().DrawCNCObj, obj);
    return obj;
}

// Loads in a fixed order: outline, programs, countersinks, drill, special layers. An outline that
// loads is therefore the reference for everything after it. A layer that fails is skipped, and the
// result is true when at least one object was made.
bool RunDxfImport(DxfImport& im, const char* outline, const char* drill, const char* csTop,
                  const char* csBottom, const char* const* programs, const double* depths,
                  const uint8_t* flags, int count, const char* const* special) {
    if (Named(outline) && IsFileNameExist(outline) == 1)
        im.Take(LoadLayer(im, outline, 0, 5, false));
    bool millOnBottom = false;
    const int n = std::min(count, kDxfMaxPrograms);
    for (int j = 0; programs && j < n; ++j) {
        const char* program = programs[j];
        // The first empty or missing program ends the list. The special layers below differ: there
        // a gap is skipped and the next one is still looked at.
        if (!Named(program) || IsFileNameExist(program) != 1)
            break;
        // Flag value 2 puts the program on layer 1; any other value, or no flags at all, means
        // layer 0.
        const int layer = flags && flags[j] == 2 ? 1 : 0;
        millOnBottom = millOnBottom || layer == 1;
        const double depth = depths ? depths[j] : 0;
        // From this depth on the program is taken as a polyline object instead of a Gerber layer,
        // and it gets no rubout area.
        if (depth >= kPolylineDepth) {
            void* made =
                I().addPNCObject
                    ? I().addPNCObject(program, layer, kUnsetPosition, kUnsetPosition)
                    : meridal::AddPNCObjectAt(program, layer, kUnsetPosition, kUnsetPosition);
            if (made)
                im.Take(static_cast<CNCObj*>(made));
            else
                ErrorPrintf("Import: polyline program '%s' was not taken\n", program);
            continue;
        }
        CNCObj* obj = LoadLayer(im, program, layer, 2, true);
        if (!obj)
            continue;
        im.Take(obj);
        if (obj->Content) {
            // The object's own resolution is used when it has one, otherwise the desk's.
            const double dpi = obj->DIS.DPI > 0 ? obj->DIS.DPI : ::DIS.DPI;
            const double tool = ::DIS.ToolWidth; // pixels
            // The area is the image enlarged by one tool width, converted from pixels to inches:
            // 1000 pixels and a 50 pixel tool at 500 DPI give 2.1.
            RUBOUT_RECT r{0, 0, (obj->Content->ImageWidth + tool) / dpi,
                          (obj->Content->ImageHeight + tool) / dpi};
            obj->AddRubout(&r);
        }
    }
    const int drillSide = L().GetDrillLayer ? L().GetDrillLayer() : 0;
    // The countersink files have fixed sides, 1 for bottom and 0 for top; the plain holes follow
    // the drill side the hook reports.
    im.Take(LoadDxfDrill(im, csBottom, 1, true));
    im.Take(LoadDxfDrill(im, csTop, 0, true));
    im.Take(LoadDxfDrill(im, drill, drillSide, false));
    for (int i = 0; special && i < kDxfSpecialLayers; ++i) {
        if (!Named(special[i]) || IsFileNameExist(special[i]) != 1)
            continue;
        // Bit i of the mask gives the side of special layer i: 2, 4, 6, 8 and 12 lie on layer 1,
        // the others on layer 0. The object type is 9 + i, so entry 2 becomes type 11. The mask
        // depends on the order of the entries.
        const bool bottom = (0x1154u >> i) & 1u;
        im.Take(LoadLayer(im, special[i], bottom ? 1 : 0, 9 + i, false));
    }
    // A single object needs no group; from two on they are tied together.
    if (im.made.size() >= 2) {
        auto* group = new CNCObjGroup(0);
        for (CNCObj* obj : im.made)
            if (!group->AddObject(obj))
                ErrorPrintf("Import: the group could not take a layer\n");
    }
    update_cncObj_min_max(im.made.data(), static_cast<int>(im.made.size()));
    // Laser mode moves the import to the origin even when the user's option is off.
    const bool laser = I().isLaserMode && I().isLaserMode();
    if ((fMoveImportToOrigin || laser) && !im.made.empty())
        Call(L().Move2Zero, im.made.data(), static_cast<int>(im.made.size()));
    // One program on layer 1 is enough to move the reference object there as well. This comes
    // after the offsets and the move to the origin.
    if (millOnBottom && im.reference)
        im.reference->SetLayer(1);
    for (CNCObj* obj : im.made)
        Call(meridal::CNCObjHooks().InvalidateCNCObj, obj);
    Call(L().WaitWorkers);
    CursorARROW();
    Call(L().BuildTreeViewObjects);
    Call(L().UpdateTextInfo);
    Call(L().InvalidatePanorama);
    return !im.made.empty();
}

// The roles of the user's data folder's "Default.CGIC", or the same rules
// built in when the folder has none.
meridal::ImportProfile ImportProfileInUse() {
    meridal::ImportProfile profile = meridal::DefaultImportProfile();
    char path[512] = {};
    MakeFullPathName_Ex(path, sizeof path, "Default.CGIC");
    // Read into a second profile, so that a file that fails halfway cannot leave the built-in
    // rules partly overwritten.
    meridal::ImportProfile read;
    if (path[0] && meridal::ReadImportProfile(path, read))
        profile = read;
    return profile;
}

// The files the loader gets, by role; each file the roles leave out, with why.
struct BrowserChoice {
    std::string top, bottom, mech1, mech2, stencilTop, stencilBottom;
    std::string info[kImportInfoLayers];
    // Entry i of drills and preDrills belong together, and nDrills counts the used ones. A path
    // with a null reader is a file named as a drill that could not be read yet; the Excellon
    // dialog settles it.
    char drills[kImportDrillFiles][kImportPathSize] = {};
    TDrill* preDrills[kImportDrillFiles] = {};
    int nDrills = 0;
    std::vector<std::string> leftOut; // "name: reason"

    // Deletes the readers nobody has taken over; whoever takes one must set its entry to null.
    // Pass the struct by reference, since a copy would delete the same readers again.
    ~BrowserChoice() {
        for (TDrill*& d : preDrills) {
            delete d;
            d = nullptr;
        }
    }
    // True when no slot holds a file. ImportBrowserChoice then stores no undo step and does not
    // call the loader.
    bool Empty() const {
        if (!top.empty() || !bottom.empty() || !mech1.empty() || !mech2.empty() ||
            !stencilTop.empty() || !stencilBottom.empty() || nDrills > 0)
            return false;
        for (const std::string& f : info)
            if (!f.empty())
                return false;
        return true;
    }
    void Leave(const std::string& path, const std::string& why) {
        leftOut.push_back(NameOf(path) + ": " + why);
    }
    // One role slot: taken when free, else the file is left out.
    void Take(std::string& slot, const std::string& path, int role) {
        if (slot.empty())
            slot = path;
        else
            Leave(path, GetTranslateText("[S686]", "the %s layer is already %s",
                                         {meridal::RoleName(role), NameOf(slot)}));
    }
};

// The file to import for a chosen Gerber: itself, or the RS-274X file the
// completion dialog built when the reader found D-codes nothing defines.
std::string CompletedGerber(const std::string& path) {
    auto& complete = I().completeMissingApertures;
    // Without the dialog there is nothing to complete, so the file is not even opened.
    if (!complete)
        return path;
    FILE* file = std::fopen(path.c_str(), "rb");
    if (!file)
        return path;
    // The file is read here only to find out whether apertures are missing. The stream is needed
    // while the constructor runs, and the questions below go to the object.
    auto gerber = std::make_unique<Gerber>(file, 1000.0, 0, false, false, false, 0, false);
    std::fclose(file);
    std::string built;
    // Even a file that draws nothing yet: its flashes wait for their apertures.
    if (!gerber->IsMissingApertures() ||
        !complete(*gerber, path, FolderOf(path), built) || built.empty())
        return path;
    return built;
}

// Drill files by their contents, every other file by the ending of its name;
// the first file of a role takes it.
void PlaceChosenFile(BrowserChoice& c, const std::string& f, const meridal::ImportProfile& p) {
    // Content goes before name: a readable drill file is taken as one even if it is called
    // "board.gtl".
    if (TDrill* d = ReadDrill(f)) {
        if (c.nDrills < kImportDrillFiles) {
            Copy(c.drills[c.nDrills], kImportPathSize, f);
            c.preDrills[c.nDrills++] = d;
        } else {
            delete d;
            c.Leave(f, GetTranslateText("[S687]", "more than %s drill files",
                                        {std::to_string(kImportDrillFiles)}));
        }
        return;
    }
    const int role = meridal::RoleFromFileName(f, p);
    // The role comes from the chosen name; the layer may be its completion.
    const bool layerRole = (role >= meridal::kRoleTop && role <= meridal::kRoleStencilBottom) ||
                           meridal::InfoSlotOfRole(role) >= 0;
    const std::string layer = layerRole ? CompletedGerber(f) : f;
    switch (role) {
    case meridal::kRoleTop:
        c.Take(c.top, layer, role);
        return;
    case meridal::kRoleBottom:
        c.Take(c.bottom, layer, role);
        return;
    case meridal::kRoleMechanical:
        // Two mechanical files are accepted, in the order they were chosen; a third is left out.
        if (c.mech1.empty())
            c.mech1 = layer;
        else if (c.mech2.empty())
            c.mech2 = layer;
        else
            c.Leave(f, GetTranslateText("[S688]", "more than two mechanical layers"));
        return;
    case meridal::kRoleStencilTop:
        c.Take(c.stencilTop, layer, role);
        return;
    case meridal::kRoleStencilBottom:
        c.Take(c.stencilBottom, layer, role);
        return;
    case meridal::kRoleDrill:
        // Often it is only the number format that keeps such a file from
        // reading; the Excellon import dialog lets the user set it.
        if (I().excellonDialog && c.nDrills < kImportDrillFiles) {
            Copy(c.drills[c.nDrills], kImportPathSize, f);
            c.preDrills[c.nDrills++] = nullptr;
            return;
        }
        c.Leave(f, GetTranslateText(
                       "[S689]", "named as a drill file, but not a readable Excellon drill file"));
        return;
    case meridal::kRolePlacementList:
        c.Leave(f, GetTranslateText("[S690]", "placement lists are not imported yet"));
        return;
    case meridal::kRoleNone:
        c.Leave(f, GetTranslateText("[S691]", "its name gives no layer role (top copper .GTL, "
                                              "bottom copper .GBL, outline .GKO, ...)"));
        return;
    default:
        break;
    }
    // The remaining roles are the information layers, each with its own slot. A negative slot
    // means the role has no place here.
    const int slot = meridal::InfoSlotOfRole(role);
    if (slot >= 0)
        c.Take(c.info[slot], layer, role);
    else
        c.Leave(f, GetTranslateText("[S692]", "its name gives no layer role"));
}

// Each drill file through the Excellon import dialog, once the Gerber layers
// are known, so that its format can be detected against the board. A file
// the user does not accept is left out.
void SettleDrillFormats(BrowserChoice& c) {
    auto& dialog = I().excellonDialog;
    // Without the dialog the drill files stay as they are. Each has a reader then, because
    // PlaceChosenFile adds files without one only when the dialog exists.
    if (!dialog || c.nDrills == 0)
        return;
    std::vector<std::string> board;
    for (const std::string* layer : {&c.top, &c.bottom, &c.mech1, &c.mech2})
        if (!layer->empty())
            board.push_back(*layer);
    int kept = 0;
    for (int i = 0; i < c.nDrills; ++i) {
        // The dialog returns null for a refusal, the reader it was given, or a new one. The old
        // reader is deleted unless it is the one that came back.
        TDrill* accepted = dialog(c.drills[i], c.preDrills[i], board);
        if (accepted != c.preDrills[i])
            delete c.preDrills[i];
        // Cleared before anything else, so the destructor cannot delete a reader that was just
        // released or moved to another entry.
        c.preDrills[i] = nullptr;
        if (!accepted) {
            c.Leave(c.drills[i], "not accepted in the Excellon import dialog");
            continue;
        }
        // Closes the gaps: of three files with the second refused, the third moves from entry 2 to
        // entry 1 and kept ends at 2.
        if (kept != i)
            std::memcpy(c.drills[kept], c.drills[i], kImportPathSize);
        c.preDrills[kept++] = accepted;
    }
    // The moved or refused paths behind the kept ones are emptied, because the loader receives the
    // whole array without a count.
    for (int i = kept; i < c.nDrills; ++i)
        c.drills[i][0] = 0;
    c.nDrills = kept;
}

// Browser step 4: the chosen files as the common loader takes them.
bool ImportBrowserChoice(const std::vector<std::string>& files) {
    const meridal::ImportProfile profile = ImportProfileInUse();
    BrowserChoice c;
    for (const std::string& f : files)
        if (meridal::CheckPathLength(f)) // a box names the file otherwise
            PlaceChosenFile(c, f, profile);
    SettleDrillFormats(c);
    bool ok = false;
    if (!c.Empty()) {
        // The loader expects null, not an empty string, for a layer that is not there. The
        // pointers refer to strings in c, which outlives the call.
        auto arg = [](const std::string& s) { return s.empty() ? nullptr : s.c_str(); };
        const char* info[kImportInfoLayers] = {};
        for (int i = 0; i < kImportInfoLayers; ++i)
            info[i] = arg(c.info[i]);
        Undo_Store(2, false);
        ok = ImportGerberCAM350(true, true, arg(c.top), arg(c.bottom), arg(c.mech1),
                                arg(c.mech2), c.drills, c.preDrills, arg(c.stencilTop),
                                arg(c.stencilBottom), 0, nullptr, 0, info, nullptr);
    }
    // Shown whether or not anything was imported, so a choice without a single usable file also
    // gets an explanation.
    if (!c.leftOut.empty()) {
        std::string text = GetTranslateText("[S549]", "These files were not imported:");
        for (const std::string& line : c.leftOut)
            text += "\r\n" + line;
        meridal::ProjectBox(text.c_str(), GetTranslateText("[S522]", "Meridal -> Import").c_str(),
                            meridal::kAskOk | meridal::kAskIconWarning);
    }
    if (ok && LoadProfile("Default.mpf"))
        ShowProfile();
    return ok;
}

void RunBrowserGuarded() {
    // Counts the browser import as a project load while it runs. Catching every exception makes
    // sure the count comes down again.
    ++meridal::nProjectLoadCount;
    try {
        ImportDrillGerber_New2();
    } catch (...) {
        ErrorPrintf("Import: the browser import failed\n");
    }
    --meridal::nProjectLoadCount;
}

} // namespace

namespace meridal {
void* AddPNCObjectAt(const std::string& path, int layer, double x, double y) {
    // The position comes before the layer here, the other way round than in this function's own
    // parameters.
    return AddPNCObject_Ex(path.c_str(), x, y, layer);
}

ImportCommandHooks& GetImportCommandHooks() {
    static ImportCommandHooks hooks;
    return hooks;
}
} // namespace meridal

// The browser's choice as the common loader takes it; the readers of the
// drill previews are the loader's (or released here when it does not take them).
static bool ImportBrowserResult(meridal::GerberBrowserResult& r) {
    auto arg = [](const std::string& s) { return s.empty() ? nullptr : s.c_str(); };
    char drills[kImportDrillFiles][kImportPathSize] = {};
    TDrill* preDrills[kImportDrillFiles] = {};
    for (int i = 0; i < kImportDrillFiles; ++i) {
        Copy(drills[i], kImportPathSize, r.drills[i]);
        preDrills[i] = r.drillObjects[i];
        // The readers move out of the result. ImportDrillGerber_New2 deletes what is left in it
        // afterwards and must find null there, or they would be deleted twice.
        r.drillObjects[i] = nullptr;
    }
    const char* info[kImportInfoLayers] = {};
    for (int i = 0; i < kImportInfoLayers; ++i)
        info[i] = arg(r.info[i]);
    // The drill side is set before the load, so the holes are placed on the side chosen in the
    // browser.
    if (L().SetDrillLayer)
        L().SetDrillLayer(r.drillSide);
    Undo_Store(2, false);
    // Has to stay in scope until the load is over, so that messages given during it can use these
    // names.
    const meridal::ImportShownNames names(BrowserShownNames(r));
    const bool ok = ImportGerberCAM350(true, r.centre, arg(r.top), arg(r.bottom),
                                       arg(r.mechanical), arg(r.fourth), drills, preDrills,
                                       arg(r.stencilTop), arg(r.stencilBottom), 0, nullptr,
                                       r.mirror, info, arg(r.pickAndPlace));
    for (TDrill*& d : preDrills) {
        delete d;
        d = nullptr;
    }
    if (ok && !r.configProfile.empty() && LoadProfile(r.configProfile.c_str()))
        ShowProfile();
    return ok;
}

bool ImportDrillGerber_New2() {
    // The desk's view is kept because the browser or chooser may change it. It is put back before
    // the import starts, so the layers load with the real view.
    const DRAW_INFO_STRUCT view = ::DIS;
    ++nOpenImportWindows;
    if (auto& browser = I().browser; browser) {
        // The wizard's folder and profile are where the browser starts from.
        const int mode = fUseImportWizard && I().wizard ? I().wizard() : 0;
        meridal::GerberBrowserResult result;
        const bool chosen = browser(mode, result);
        ::DIS = view;
        bool ok = false;
        if (chosen && result.importFlag)
            ok = ImportBrowserResult(result);
        // Covers a cancelled browser, whose previews were never handed on; after an import these
        // entries are null.
        for (TDrill* d : result.drillObjects)
            delete d;
        --nOpenImportWindows;
        if (ok)
            Call(I().setStencilMode, 0);
        return ok;
    }
    FileChooserRequest r;
    r.kind = FileChooserRequest::OpenMany;
    r.title = GetTranslateText("[S580]", "Import Gerber & Drill");
    r.filterName = GetTranslateText("[S581]", "Gerber and drill files");
    r.patterns = {"*"};
    r.folder = fGerberBrowserPreset ? szGerberBrowserPath : szProjectFolder;
    const std::vector<std::string> files = Choose(r);
    ::DIS = view;
    bool ok = false;
    if (!files.empty())
        ok = ImportBrowserChoice(files);
    --nOpenImportWindows;
    if (ok)
        Call(I().setStencilMode, 0);
    return ok;
}

// An unpacked ODB++ job converted into out and run through the browser;
// shownJob is the job as the user chose it (the folder, or the archive it
// came from), which every message names in place of the temporary folders.
static bool ImportOdbJob(const char* jobFolder, const char* outFolder,
                         const std::string& shownJob) {
    // Without a given output folder a new temporary one is made; if that fails, out is empty and
    // the next test ends the import.
    std::string out = outFolder && *outFolder ? outFolder : MakeOutputFolder();
    if (!jobFolder || !*jobFolder || out.empty())
        return false;
    CursorWAIT();
    std::string why;
    std::vector<meridal::OdbConvertedFile> files;
    const bool converted = I().odbConvert && I().odbConvert(jobFolder, out, why, files);
    CursorARROW();
    // Nothing was converted. A box appears only if the converter gave a reason.
    if (!converted) {
        if (!why.empty()) {
            const std::string text = shownJob + "\n\n" +
                                     GetTranslateText("[S550]", "No layer was converted:") + "\n" +
                                     why;
            meridal::ProjectBox(text.c_str(),
                                GetTranslateText("[S535]", "Meridal -> Invalid ODB++ job!").c_str(),
                                meridal::kAskOk | meridal::kAskIconError);
        }
        return false;
    }
    if (!why.empty()) {
        // The layers that were converted still open; the user learns which
        // were left out and why.
        const std::string text = shownJob + "\n\n" +
                                 GetTranslateText("[S693]", "These layers were not converted:") +
                                 "\n" + why;
        meridal::ProjectBox(text.c_str(),
                            GetTranslateText("[S536]", "Meridal -> Import ODB++").c_str(),
                            meridal::kAskOk | meridal::kAskIconWarning);
    }
    // Known only while the browser runs on this job's output.
    struct Forget {
        // Runs on every way out of the function, so names of this job cannot turn up in messages
        // of a later import.
        ~Forget() { ConvertedFiles().clear(); }
    } forget;
    for (const meridal::OdbConvertedFile& f : files)
        ConvertedFiles()[NormalPath(out + "/" + f.name)] = {shownJob, f.part};
    // The browser opens on the converted job; the user's own last folder
    // comes back afterwards. The wizard would ask for a folder the job
    // already decided, so it stays away for this one run.
    const std::string kept = szGerberBrowserPath;
    const bool wizard = fUseImportWizard;
    fGerberBrowserPreset = true;
    fUseImportWizard = false;
    Copy(szGerberBrowserPath, sizeof szGerberBrowserPath, out);
    RunBrowserGuarded();
    fGerberBrowserPreset = false;
    fUseImportWizard = wizard;
    Copy(szGerberBrowserPath, sizeof szGerberBrowserPath, kept);
    // True means the job was converted and the browser was shown. Whether the user then imported
    // anything is not reported.
    return true;
}

bool ImportODB(const char* jobFolder, const char* outFolder) {
    return ImportOdbJob(jobFolder, outFolder, jobFolder ? jobFolder : "");
}

bool ImportODBZIP(const char* archive) {
    if (!archive || !*archive)
        return false;
    const std::string out = MakeOutputFolder();
    if (out.empty())
        return false;
    CursorWAIT();
    const std::string text =
        std::string(" UnZip && Import ODB++ '") + NameOf(archive) + "' in progress ... ";
    Call(meridal::GetProjectHooks().popupMsg, text.c_str(), 250);
    std::string why;
    const bool unpacked = I().odbUnpack && I().odbUnpack(archive, out, why);
    CursorARROW();
    if (!unpacked) {
        Call(P().beep);
        if (!why.empty()) {
            const std::string text = std::string(archive) + "\n\n" + why;
            meridal::ProjectBox(
                text.c_str(),
                GetTranslateText("[S537]", "Meridal -> Invalid ODB++ Zip/Tgz file!").c_str(),
                meridal::kAskOk | meridal::kAskIconError);
        }
        return false;
    }
    // The archive was unpacked into out, and the converted layers go into the same folder.
    // Messages still name the archive.
    return ImportOdbJob(out.c_str(), out.c_str(), archive);
}

bool ImportGerberDXF(const char* outline, const char* drill, const char* countersinkTop,
                     const char* countersinkBottom, const char* const* programs,
                     const double* depths, const uint8_t* layerFlags, int programCount,
                     const char* const* special) {
    Call(L().EnterIdleLoop);
    CursorWAIT();
    DxfImport im;
    bool result = false;
    try {
        result = RunDxfImport(im, outline, drill, countersinkTop, countersinkBottom, programs,
                              depths, layerFlags, programCount, special);
    } catch (const std::bad_alloc&) {
        ErrorPrintf("Import: out of memory\n");
        CursorARROW();
        result = false;
    }
    Call(L().ProcessAllGerberOperations, false);
    Call(L().LeaveIdleLoop);
    Call(L().DrillToolTableChanged);
    UpdateButtons();
    ShowProfile();
    return result;
}

void TntSpeedButtonOpenDrillGerberClick() {
    if (!ModeNC()) {
        // The stencil buttons are hidden and the main window is enabled even if the user cancels;
        // the menu command below does neither.
        RunBrowserGuarded();
        Call(P().showStencilButtons, false);
        Call(P().enableMainWindow);
    }
    UpdateButtons();
}

void ImportGerberDrillExporer1Click() {
    if (!ModeNC())
        RunBrowserGuarded();
    UpdateButtons();
}

void ImportGerberDrill1Click() {
    UpdateButtons();
}

void ImportODBFolder1Click() {
    if (!ModeNC()) {
        const std::string job = ChooseOne(
            FileChooserRequest::Folder,
            GetTranslateText("[S570]", "Select ODB++ Folder ... ").c_str(), "", {}, szODBFolder);
        if (!job.empty() && meridal::CheckPathLength(job)) {
            // Made only after a folder was chosen, so cancelling leaves no empty folder behind.
            // The user's folder is remembered only when the job could be converted.
            const std::string out = MakeOutputFolder();
            if (!out.empty() && ImportODB(job.c_str(), out.c_str()))
                Copy(szODBFolder, sizeof szODBFolder, job);
        }
    }
    UpdateButtons();
}

void ImportODBCompressed1Click() {
    if (!ModeNC()) {
        const std::string path = ChooseOne(
            FileChooserRequest::Open, GetTranslateText("[S571]", "Import ODB++ (ZIP)").c_str(),
            "ZIP", {"*.zip", "*.gz", "*.tar", "*.tgz", "*.taz"}, szODBZipFolder);
        if (!path.empty() && meridal::CheckPathLength(path)) {
            // Remembered before the file is tested, so the next chooser opens here even if this
            // archive turns out to be missing.
            Copy(szODBZipFolder, sizeof szODBZipFolder, FolderOf(path));
            if (Exists(path))
                ImportODBZIP(path.c_str());
            else
                meridal::ProjectBox(
                    path.c_str(),
                    GetTranslateText("[S537]", "Meridal -> Invalid ODB++ Zip/Tgz file!").c_str(),
                    meridal::kAskOk | meridal::kAskIconError);
        }
    }
    UpdateButtons();
}

void ImportCAM3501Click() {
    if (!ModeNC()) {
        const std::string path = ChooseOne(FileChooserRequest::Open,
                                           GetTranslateText("[S572]", "Open CAM350 file").c_str(),
                                           GetTranslateText("[S573]", "CAM350 files ").c_str(),
                                           {"*.CAM"}, OrProjectFolder(szCAM350Folder));
        if (!path.empty() && meridal::CheckPathLength(path)) {
            Copy(szCAM350Folder, sizeof szCAM350Folder, FolderOf(path));
            if (Exists(path)) {
                ++nOpenImportWindows;
                meridal::ImportLayerFiles files;
                bool ok = false;
                // Covers the dialog and the load. An exception ends in a beep, and the window
                // count below is lowered all the same.
                try {
                    if (I().cam350Dialog && I().cam350Dialog(path, files)) {
                        char drills[kImportDrillFiles][kImportPathSize] = {};
                        // The holes are loaded only when the user ticked them in the dialog. The
                        // other entries of drills stay empty.
                        if (!files.drill.empty() && files.drillOption) {
                            Call(L().SetDrillLayer, files.drillLayer);
                            Copy(drills[0], kImportPathSize, files.drill);
                        }
                        auto arg = [](const std::string& s) {
                            return s.empty() ? nullptr : s.c_str();
                        };
                        // The layer files are the program's own conversion: a
                        // message about one names the user's file and its layer.
                        std::map<std::string, std::string> shown;
                        for (const std::string* f :
                             {&files.top, &files.bottom, &files.mech1, &files.mech2,
                              &files.stencilTop, &files.stencilBottom})
                            if (!f->empty())
                                shown[*f] =
                                    path + " (layer " + meridal::NameOf(*f) + ", converted)";
                        if (!files.drill.empty())
                            shown[files.drill] = path + " (drill holes, converted)";
                        const meridal::ImportShownNames names(std::move(shown));
                        Undo_Store(2, false);
                        ok = ImportGerberCAM350(true, true, arg(files.top), arg(files.bottom),
                                                arg(files.mech1), arg(files.mech2), drills,
                                                nullptr, arg(files.stencilTop),
                                                arg(files.stencilBottom), 0, nullptr,
                                                files.mirror, nullptr, nullptr);
                    }
                } catch (...) {
                    Call(P().beep);
                }
                if (ok)
                    Call(I().setStencilMode, 0);
                --nOpenImportWindows;
            }
        }
    }
    UpdateButtons();
}

void TntSpeedButtonImportCAM350Click() {
    ImportCAM3501Click();
    if (!ModeNC())
        Call(P().showStencilButtons, false);
}

void ImportDXF1Click() {
    if (!ModeNC()) {
        ++nOpenImportWindows;
        const std::string path =
            ChooseOne(FileChooserRequest::Open, GetTranslateText("[S574]", "Open DXF").c_str(),
                      GetTranslateText("[S575]", "AutoCAD DXF files").c_str(), {"*.DXF"},
                      OrProjectFolder(szDXFFolder));
        if (!path.empty() && !Exists(path)) {
            ErrorPrintf("Invalid file name: '%s'\r\n", path.c_str());
        } else if (!path.empty() && meridal::CheckPathLength(path)) {
            meridal::DxfImportOutputs out;
            if (I().dxfDialog && I().dxfDialog(path, out)) {
                CursorWAIT();
                int layers = 0;
                // Only files that exist count, because the number of layers goes into the choice
                // of resolution.
                for (const std::string* f : {&out.outline, &out.drill, &out.countersinkTop,
                                             &out.countersinkBottom})
                    layers += Exists(*f) ? 1 : 0;
                for (const std::string& f : out.programs)
                    layers += Exists(f) ? 1 : 0;
                for (const std::string& f : out.special)
                    layers += Exists(f) ? 1 : 0;
                const int current = static_cast<int>(std::lround(::DIS.DPI));
                const int dpi = CalcMaxDPI(layers, out.width, out.height, current, 750);
                // The desk's resolution changes only when the drawing calls for another one. It is
                // done before the undo step and the load, so the layers are read at the new value.
                if (dpi != current) {
                    ++meridal::nProjectLoadCount;
                    Call(meridal::GetProjectHooks().setTargetDPI_Ex2, static_cast<double>(dpi));
                    --meridal::nProjectLoadCount;
                }
                // The vectors hold pointers into the strings of out, so out.programs and
                // out.special must not change until ImportGerberDXF has returned.
                std::vector<const char*> programs, special;
                for (const std::string& f : out.programs)
                    programs.push_back(f.c_str());
                for (const std::string& f : out.special)
                    special.push_back(f.c_str());
                // The three lists must be equally long, since one count covers them all. Three
                // programs with one depth given get 0 for the other two depths.
                out.depths.resize(out.programs.size(), 0);
                out.layerFlags.resize(out.programs.size(), 0);
                Undo_Store(2, false);
                ImportGerberDXF(out.outline.c_str(), out.drill.c_str(),
                                out.countersinkTop.c_str(), out.countersinkBottom.c_str(),
                                programs.data(), out.depths.data(), out.layerFlags.data(),
                                static_cast<int>(programs.size()), special.data());
                Copy(szDXFFolder, sizeof szDXFFolder, FolderOf(path));
                Call(P().invalidate);
                CursorARROW();
            }
        }
        --nOpenImportWindows;
    }
    UpdateButtons();
}

void TntSpeedButtonImportDXFClick() {
    ImportDXF1Click();
    if (!ModeNC())
        Call(P().enableMainWindow);
}

void ImportHPGL1Click() {
    if (!ModeNC()) {
        const std::string path = ChooseOne(FileChooserRequest::Open,
                                           GetTranslateText("[S576]", "Open HPGL file").c_str(),
                                           GetTranslateText("[S577]", "HPGL files ").c_str(),
                                           {"*.PLT", "*.HGL", "*"}, szHPGLFolder);
        if (!path.empty() && meridal::CheckPathLength(path)) {
            Copy(szHPGLFolder, sizeof szHPGLFolder, FolderOf(path));
            try {
                // The G-code file goes into a folder made for it alone, so no
                // other file can be put in its place.
                const std::string folder = MakeOutputFolder();
                if (!folder.empty()) {
                    // The whole name is kept and the ending added: "plate.plt" becomes
                    // "plate.plt.ngc".
                    const std::string gcode = folder + "/" + NameOf(path) + ".ngc";
                    if (I().hpglConvert && I().hpglConvert(path, gcode))
                        Call(I().importGCodeFile, gcode);
                }
            } catch (...) {
            }
        }
    }
    UpdateButtons();
}

void ImportBitmap1Click() {
    if (!ModeNC()) {
        const std::string path = ChooseOne(FileChooserRequest::Open,
                                           GetTranslateText("[S578]", "Open Bitmap file").c_str(),
                                           GetTranslateText("[S579]", "Bitmap files").c_str(),
                                           {"*.BMP", "*.JPG", "*.JPEG", "*.PNG", "*.GIF", "*"},
                                           OrProjectFolder(szOpenBitmapFilePath));
        if (!path.empty() && meridal::CheckPathLength(path)) {
            Copy(szOpenBitmapFilePath, sizeof szOpenBitmapFilePath, FolderOf(path));
            char bmp[4096] = {};
            // Below 0 the picture could not be read, 0 means cancelled or no dialog, above 0 means
            // import. It starts at -1, so a failed read needs no branch of its own.
            int answer = -1;
            std::string bitmap;
            BITMAP_IMPORT_PARAMS params;
            std::string why;
            // The chosen picture is turned into a bitmap file first. The dialog works on that and
            // returns the file to import together with its parameters.
            if (GetBitmapImageFile(path.c_str(), bmp, static_cast<int32_t>(sizeof bmp), &why))
                answer = I().bitmapDialog ? I().bitmapDialog(bmp, bitmap, params) : 0;
            if (answer < 0) {
                // The path alone does not tell the user what is wrong with it.
                if (why.empty())
                    why = "the picture cannot be read";
                const std::string text = path + "\n\n" + why;
                Call(P().messageBox, text.c_str(), "Meridal -> Invalid Bitmap file!",
                     kMbIconError | kMbOkCancel);
            } else if (answer > 0) {
                ImportBitmap(bitmap.c_str(), 0, &params);
            }
        }
    }
    UpdateButtons();
}

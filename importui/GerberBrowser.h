#pragma once
// The import browser without widgets: the cache of 48 file previews, the
// layer list of files the user touched, the roles those files hold (top and
// bottom copper, mechanical, stencils, drills, placement list and thirteen
// information layers), the click rules of the folder list and the layer list,
// mirroring, and the hand-over of the chosen files to the import command.
//
// Every role refers to a file by its cache slot (0..47, -1 none). A file
// that holds no role may lose its slot to a later file; a file that holds a
// role keeps it until the roles are cleared.
//
// Threads: main thread only (previews draw through the global DIS).

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "importui/BoardSize.h"
#include "importui/ExtDefAppInfo.h"
#include "importui/FolderFileList.h"
#include "importui/GerberImportProfile.h"
#include "importui/GerberView.h"
#include "project/ImportCommands.h"

class TDrill;

// Settings the browser keeps: the centre switch ("CenterObjs"), the profile
// applied last ("CGIC"), the wizard's layer choice ("WizDualLayer"); the
// wizard's own switch ("UseImpWiz") belongs to the import command.
extern bool fCenterObjectAfterImport;
extern char szLastGerberImportProfile[128];
extern bool fWizardDualLayers;

namespace meridal {

inline constexpr int kBrowserSlots = 48;
inline constexpr int kBrowserMechs = 8;
inline constexpr int kBrowserDrills = 8;
inline constexpr int kBrowserInfos = 13;

// Role codes of SetStatus (and the ending lists of a profile).
enum BrowserRoleCode : int {
    kCodeTop = 0,
    kCodeBottom = 1,
    kCodeMechanical = 2,
    kCodeStencilTop = 3,
    kCodeStencilBottom = 4,
    kCodeRemove = 5,
    kCodeNone = 6,
    kCodeInfoFirst = 7, // info slot n: 7 + n for n 0..10
    kCodeDrill = 18,
    kCodeInfo12 = 19,
    kCodePnP = 20,
};
struct BrowserRoles {
    int top = -1, bottom = -1, stencilTop = -1, stencilBottom = -1, pnp = -1;
    std::array<int, kBrowserMechs> mech;
    int mechCount = 0;
    std::array<int, kBrowserDrills> drill;
    int drillCount = 0;
    int drillSide = 0; // 0 top, 1 bottom: one side for all drills
    std::array<int, kBrowserInfos> info;
    BrowserRoles() {
        mech.fill(-1);
        drill.fill(-1);
        info.fill(-1);
    }
};

// What the browser needs from the layers' editor and writers, which live
// above this library. Empty entries give the behaviour of a program where no
// layer can be edited and several mechanical files cannot be merged.
struct BrowserLayerHooks {
    // Stored edit steps of a preview's layer; empty: 0.
    std::function<int(TGerberView& view)> editCount;
    // Writes an edited preview (Gerber or drill) to path; false on failure.
    std::function<bool(TGerberView& view, const std::string& path, uint8_t mirror)> exportLayer;
    // Writes the mechanical previews, in list order, as one Gerber file in
    // the files' own orientation (mirror: the flags the previews were loaded
    // with); false on failure.
    std::function<bool(const std::vector<TGerberView*>& views, const std::string& path,
                       uint8_t mirror)>
        mergeMechanical;
};
BrowserLayerHooks& GetBrowserLayerHooks();

// The Excellon import dialog as the browser runs it: with the board extents
// (inches) of the role files and automatic mode while a profile is applied.
// Installed by the browser's window library; empty: the import commands'
// Excellon hook, given the role files' names, is used.
using BrowserExcellonDialog = std::function<std::unique_ptr<TDrill>(
    const std::string& file, TDrill* given, bool boardValid, const DRAW_DIMENSIONS& board,
    bool autoMode)>;
BrowserExcellonDialog& GetBrowserExcellonDialog();

// What one row of the layer list shows, from the left: the role boxes (each
// a hot spot), the kind icon, the warning, the role icon and the name.
struct LayerRowBox {
    bool shown = true; // a drill leaves the mechanical and stencil places empty
    bool ticked = false;
    std::string text;
    int mark = -1; // stencil mark after the text: 0 top, 1 bottom
};
struct LayerRow {
    std::vector<LayerRowBox> boxes;
    int kindIcon = -1; // 6 Gerber, 7 drill
    bool warning = false; // missing apertures, or drill tools without size
    int roleIcon = -1; // 0 Top, 1 Bottom, 3 drill, 5 mechanical, 7 stencil, 9 + n info, 20 PnP
    int infoSlot = -1; // the info slot the file holds; a click on its box takes it away
    std::string name;  // file-name part
};

// One entry of the overlaid preview: a cache slot and its colour index.
struct OverlayEntry {
    int slot = -1;
    int colorIndex = 0;
};

class GerberBrowserModel {
public:
    explicit GerberBrowserModel(int mode = 0);
    ~GerberBrowserModel();
    GerberBrowserModel(const GerberBrowserModel&) = delete;
    GerberBrowserModel& operator=(const GerberBrowserModel&) = delete;

    // --- the preview cache
    TGerberView* View(int slot) const;
    int FindGerberViewIndex(const std::string& file);
    // The file's slot, loading it when needed; -1 when it loads as none of
    // the three kinds or no slot can be had. drill / list: a reader already
    // read, taken over.
    int AddGerberView(const std::string& file, std::unique_ptr<TDrill> drill = nullptr,
                      PickAndPlacePtr list = nullptr);
    // Why the file the small preview stands for shows nothing, when the
    // placement reader refused it as a list (its reason, as the import gives
    // it); empty otherwise.
    std::string SmallPreviewRefusal() const;
    // The slot of a file already cached (no loading); -1 when none.
    int SlotOf(const std::string& file) const;
    bool HasRole(int slot) const;
    void FreeGerberView();
    void ClearGerberView();

    // --- the layer list
    const std::vector<std::string>& Layers() const { return layers_; }
    int SelectedLayer() const { return selectedLayer_; }
    void SelectLayer(int index);
    int FindFileInListBoxNames(const std::string& file) const;
    bool IsSelectedFile(const std::string& file) const;
    bool IsAddedFile(const std::string& file) const;
    // The layer-list click: loads the selected entry and selects it in the
    // folder list.
    void LayerListClick();
    // Double click: the drill dialog again, or the missing-apertures dialog.
    void LayerListDoubleClick();

    // --- clicks on the folder list (a file path; open: double click or Enter)
    void FileClick(int row, bool open);
    const std::string& SelectedFile() const { return selectedFile_; }

    // --- roles
    void SetStatus(int index, int code);
    void SetLayer(int code) { SetStatus(selectedLayer_, code); }
    const BrowserRoles& Roles() const { return roles_; }
    BrowserRoles& RolesForEdit() { return roles_; }
    int enum_mech_items();
    int enum_drill_items();
    // Roles a slot holds, for the rows: 0..20 codes as SetStatus takes them.
    std::vector<int> RoleCodesOf(int slot) const;
    // Runs the Excellon import dialog for a file; true when a drill was taken.
    bool AddDrill(const std::string& file);
    // Union of the role files' extents (preview dots); false when none.
    bool get_dimensions(DRAW_DIMENSIONS& out, bool excludeDrills) const;
    // A file is Top, Bottom, a drill, a mechanical entry, a stencil or in a
    // V-Cut slot: only those make a board to import.
    bool AnyBoardRole() const;
    // The size of the assigned board and whether it fits this machine.
    BoardSizeResult BoardSize() const;
    bool ImportEnabled() const { return BoardSize().importEnabled; }
    // The info slot a cached file holds (the first), -1 none.
    int InfoSlotOf(int slot) const;
    // The row of layer-list entry index (loads its file when needed).
    LayerRow RowOf(int index);
    // The overlaid preview's list in the order it is built: Bottom, Top, the
    // mechanical entries, the stencils, the info slots, the drills, the PnP
    // file; at most 32 entries.
    std::vector<OverlayEntry> OverlayList() const;
    // The preview the small picture shows: the selected layer-list entry, or
    // the selected folder file; with the colour index it is drawn in.
    TGerberView* SmallPreview(int* colorIndex) const;

    // --- mirroring: bit 0 negates X ("Mirror Y"), bit 1 Y ("Mirror X")
    uint8_t Mirror() const { return mirror_; }
    void InvertedXY(uint8_t mirror);

    // --- profiles
    GerberImportLists& ProfileLists() { return lists_; }
    EXT_DEF_APP_INFO_STRUCT& Format() { return format_; }
    // Applies the profile file; false when there is none of that name.
    // escapeHeld: polled between files (true stops, keeping what was set).
    bool ApplyProfile(const std::string& profileFile,
                      const std::function<bool()>& escapeHeld = nullptr);
    // The endings derived from the current assignment (for the editor).
    GerberImportLists DeriveProfile();
    bool applying = false;
    bool abortApply = false;

    // --- the folder
    FolderFileList& Folder() { return folder_; }
    // Lists a folder; a new folder starts a new assignment.
    int ListFolder(const std::string& folder);

    // --- Gerber to drill: the two Excellon files of a cached Gerber preview,
    // listed at the end of the folder list; true when both were written and
    // listed. ConvertSelected does it for the selected file.
    bool Gerber2Drill(const std::string& file, int slot);
    bool ConvertSelected();
    // The state of "Convert Gerber to Drill" for the selected file.
    bool ConvertVisible() const;
    bool ConvertEnabled() const;

    // --- hand-over ("Import")
    // The name a slot's file is imported under (copied into the import
    // folder when one is set); empty when none. failed: an edited layer
    // could not be written.
    std::string GetFileName(int slot, bool* failed = nullptr);
    // The one mechanical file; empty when none. error: why a merge failed.
    std::string merge_mech_files(std::string* error);
    bool CheckSingleLayer() const;
    bool SetSingleLayer();
    // Collects the result. False with the reason (naming the file) when an
    // edited layer or the merge could not be written: nothing is imported
    // then and the browser stays usable.
    bool Import(std::string* error);
    GerberBrowserResult& Result() { return result_; }

    int mode = 0;
    bool centre = true;
    bool closing = false;
    // Called when previews or rows changed (the window repaints).
    std::function<void()> changed;
    // Called before a preview is freed (the preview window lets go of it).
    std::function<void(TGerberView*)> forgetView;
    // The folder list's row to select (the window follows).
    std::function<void(int row)> selectRow;
    // A write failed (the window beeps).
    std::function<void()> beep;

private:
    int ConvertibleSlot() const;
    void FreeSlot(int slot);
    void RemoveRoles(int slot, bool* removed = nullptr);
    void LeaveLayerRoles(int slot); // Top, Bottom, mechanical, stencils, info
    void LeaveInfo(int slot);
    void MissingApertureCheck(int slot);
    void RemoveRolelessEntries();
    void CloseUpSlot(int slot);
    void Changed();
    int DrillIndexOf(int slot) const;
    int MechIndexOf(int slot) const;
    void ExchangeSides(std::string& a, std::string& b);

    std::array<std::unique_ptr<TGerberView>, kBrowserSlots> views_;
    BrowserRoles roles_;
    std::vector<std::string> layers_;
    int selectedLayer_ = -1;
    std::string selectedFile_;
    // The last file that loaded as nothing because the placement reader
    // refused it, and the reader's reason.
    std::string refusedFile_, refusal_;
    uint8_t mirror_ = 0;
    GerberImportLists lists_;
    EXT_DEF_APP_INFO_STRUCT format_ = {};
    std::string profilePath_;
    FolderFileList folder_;
    GerberBrowserResult result_;
};

} // namespace meridal

/*
 * Holds previews of the picked files in a fixed number of slots, together with the roles those
 * slots play on the board. FileClick loads a preview through AddGerberView and enters the file in
 * the layer list; SetStatus then gives, changes or takes away its role, and ApplyProfile drives
 * both for a whole folder. Layers are known by file name but roles by slot number, so code that
 * frees or shifts slots has to keep the roles in step. Board size, list rows and overlay are
 * worked out from roles and previews when asked for. Listing another folder clears all three.
 */
#include "importui/GerberBrowser.h"

#include <algorithm>
#include <cctype>
#include <filesystem>

#include "foundation/DebugLog.h"
#include "foundation/Files.h"
#include "gerber/CNCGerber.h"
#include "gerber/Drill.h"
#include "gerber/Gerber.h"
#include "importui/BoardSize.h"
#include "importui/Gerber2Drill.h"
#include "importui/PaintViewMath.h"
#include "geometry/CNCVector.h"
#include "desk/DrawInfo.h"
#include "project/ImportRoles.h"
#include "project/ObjectLoader.h"

bool fCenterObjectAfterImport = true;
char szLastGerberImportProfile[128] = "";
bool fWizardDualLayers = true;

namespace meridal {

namespace {

std::string NamePart(const std::string& path) {
    const size_t slash = path.find_last_of("/\\");
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

bool SameFile(const char* viewName, const std::string& file) {
    // The name part alone is enough, so "/a/top.gbr" and "/b/top.gbr" count as the same file and
    // share a slot.
    return file == viewName || NamePart(file) == NamePart(viewName);
}

void Remove(int& role, int slot, bool& removed) {
    // A role nobody holds is -1; without the second test, a call for slot -1 would report such a
    // role as removed.
    if (role == slot && slot >= 0) {
        role = -1;
        removed = true;
    }
}

void Lower(int& role, int slot) {
    // Follows a view that moved down a slot: after slot 3 closes, a role on 5 becomes 4. A role on
    // the closed slot itself is not changed here.
    if (role > slot)
        --role;
}

// The reader a drill preview holds, no longer the preview's.
TDrill* DetachDrill(TGerberView& view) {
    if (!view.vector)
        return nullptr;
    TDrill* drill = view.vector->Drill;
    // Clearing the pointer hands the reader to the caller, so freeing the preview afterwards
    // cannot take the reader with it.
    view.vector->Drill = nullptr;
    return drill;
}

TPickAndPlaceClass* DetachList(TGerberView& view) {
    if (!view.vector)
        return nullptr;
    TPickAndPlaceClass* list = view.vector->PNP;
    view.vector->PNP = nullptr;
    return list;
}

} // namespace

BrowserLayerHooks& GetBrowserLayerHooks() {
    // One instance for the whole program, made at first use. It is returned by reference, so a
    // caller installs its hooks by assigning to it.
    static BrowserLayerHooks hooks;
    return hooks;
}

BrowserExcellonDialog& GetBrowserExcellonDialog() {
    static BrowserExcellonDialog dialog;
    return dialog;
}

GerberBrowserModel::GerberBrowserModel(int modeWord) : mode(modeWord) {
    format_ = DefaultRs274dFormat();
    // The side for drills starts from the loader's current drill layer when that hook is set; a
    // nonzero answer means side 1.
    if (auto* get = ObjectLoaderHooks().GetDrillLayer)
        roles_.drillSide = get() ? 1 : 0;
}

GerberBrowserModel::~GerberBrowserModel() {
    // Cleared first so that freeing the views below does not call out to a window during
    // destruction.
    forgetView = nullptr;
    FreeGerberView();
    // Drills still in the result are deleted here, so whoever takes one over must have set its
    // pointer there to null.
    for (TDrill*& d : result_.drillObjects) {
        delete d;
        d = nullptr;
    }
}

void GerberBrowserModel::Changed() {
    if (changed)
        changed();
}

TGerberView* GerberBrowserModel::View(int slot) const {
    // Takes slot numbers outside the range too, including the -1 of a free role, and answers null.
    return slot >= 0 && slot < kBrowserSlots ? views_[size_t(slot)].get() : nullptr;
}

void GerberBrowserModel::FreeSlot(int slot) {
    auto& view = views_[size_t(slot)];
    // Told before the view is destroyed, so that a holder of the pointer can drop it. Roles naming
    // the slot are left alone; the caller has to settle them.
    if (view && forgetView)
        forgetView(view.get());
    view.reset();
}

bool GerberBrowserModel::HasRole(int slot) const {
    // Free roles hold -1, so a negative slot would otherwise match the first of them.
    if (slot < 0)
        return false;
    const BrowserRoles& r = roles_;
    if (r.top == slot || r.bottom == slot || r.stencilTop == slot || r.stencilBottom == slot ||
        r.pnp == slot)
        return true;
    auto in = [slot](const auto& list) {
        return std::find(list.begin(), list.end(), slot) != list.end();
    };
    return in(r.mech) || in(r.drill) || in(r.info);
}

int GerberBrowserModel::SlotOf(const std::string& file) const {
    for (int s = 0; s < kBrowserSlots; ++s)
        if (views_[size_t(s)] && SameFile(views_[size_t(s)]->fileName, file))
            return s;
    return -1;
}

// Prefers the file's own preview, then an empty slot, then one whose load did not succeed, then
// one without a role, and gives -1 when all slots are taken by roles. The slot returned either
// holds this file or is empty, which AddGerberView relies on.
int GerberBrowserModel::FindGerberViewIndex(const std::string& file) {
    const int cached = SlotOf(file);
    if (cached >= 0)
        return cached;
    for (int s = 0; s < kBrowserSlots; ++s)
        if (!views_[size_t(s)])
            return s;
    for (int s = 0; s < kBrowserSlots; ++s)
        if (!views_[size_t(s)]->loaded) {
            FreeSlot(s);
            return s;
        }
    for (int s = 0; s < kBrowserSlots; ++s)
        if (!HasRole(s)) {
            FreeSlot(s);
            return s;
        }
    return -1;
}

// Gives the slot of the file's preview, loading it if needed, or -1. A preview already there is
// returned unchanged, and a drill or list passed in is then discarded. Without either, the file is
// tried as Gerber, then as drill, then as placement list.
int GerberBrowserModel::AddGerberView(const std::string& file, std::unique_ptr<TDrill> drill,
                                      PickAndPlacePtr list) {
    if (file.empty())
        return -1;
    const int s = FindGerberViewIndex(file);
    if (s < 0 || views_[size_t(s)])
        return s;
    // Built outside the slot and moved in only after a successful load, so a refused file leaves
    // the slot empty.
    auto view = std::make_unique<TGerberView>();
    bool ok = false;
    if (drill) {
        ok = view->LoadDrill(file.c_str(), std::move(drill), mirror_);
    } else if (list) {
        ok = view->LoadPNP(file.c_str(), std::move(list), mirror_);
    } else {
        ok = view->LoadGerberView(file.c_str(), mirror_);
        // A Gerber layer the reader refuses says why where the user looks
        // (the small preview), not only in the debug log: without a word the
        // layer simply took no role.
        const std::string gerberRefusal = ok ? std::string() : view->refusal;
        if (!ok) {
            // Each further attempt starts from a new view, since the failed one may be partly
            // filled.
            view = std::make_unique<TGerberView>();
            ok = view->LoadDrill(file.c_str(), nullptr, mirror_);
        }
        if (!ok) {
            view = std::make_unique<TGerberView>();
            ok = view->LoadPNP(file.c_str(), nullptr, mirror_);
            // The last reader's reason goes before the Gerber reader's. The file name is kept with
            // the text because the pair outlives this call, and SmallPreviewRefusal must not show
            // it for another file.
            const std::string& why = !view->refusal.empty() ? view->refusal : gerberRefusal;
            if (!ok && !why.empty()) {
                refusedFile_ = file;
                refusal_ = why;
            }
        }
    }
    if (!ok)
        return -1;
    views_[size_t(s)] = std::move(view);
    return s;
}

void GerberBrowserModel::FreeGerberView() {
    for (int s = 0; s < kBrowserSlots; ++s)
        FreeSlot(s);
}

void GerberBrowserModel::ClearGerberView() {
    // The side chosen for drills survives the clearing; the other roles go back to none.
    const int side = roles_.drillSide;
    roles_ = BrowserRoles();
    roles_.drillSide = side;
    format_ = DefaultRs274dFormat();
    selectedFile_.clear();
    layers_.clear();
    selectedLayer_ = -1;
    FreeGerberView();
    Changed();
}

// ---------------------------------------------------------------------------
// Layer list

void GerberBrowserModel::SelectLayer(int index) {
    // An index outside the list clears the selection, so a selectedLayer_ of 0 or more can be used
    // as an index elsewhere.
    selectedLayer_ = index >= 0 && index < int(layers_.size()) ? index : -1;
}

int GerberBrowserModel::FindFileInListBoxNames(const std::string& file) const {
    // Looser than IsAddedFile, which wants the exact path: here the first entry with the same name
    // part also counts.
    for (size_t i = 0; i < layers_.size(); ++i)
        if (layers_[i] == file || NamePart(layers_[i]) == NamePart(file))
            return int(i);
    return -1;
}

bool GerberBrowserModel::IsSelectedFile(const std::string& file) const {
    return selectedLayer_ >= 0 && layers_[size_t(selectedLayer_)] == file;
}

bool GerberBrowserModel::IsAddedFile(const std::string& file) const {
    return std::find(layers_.begin(), layers_.end(), file) != layers_.end();
}

// Closes the gap a freed slot leaves: later views move down by one and higher role numbers drop
// with them, so each role still means the same file. Closing slot 2 with top on 1 and bottom on 4
// leaves them on 1 and 3. No role may hold the closed slot, or it would then point at the next
// file.
void GerberBrowserModel::CloseUpSlot(int slot) {
    FreeSlot(slot);
    for (int s = slot; s + 1 < kBrowserSlots; ++s)
        views_[size_t(s)] = std::move(views_[size_t(s + 1)]);
    views_[kBrowserSlots - 1].reset();
    BrowserRoles& r = roles_;
    for (int* role : {&r.top, &r.bottom, &r.stencilTop, &r.stencilBottom, &r.pnp})
        Lower(*role, slot);
    for (int& m : r.mech)
        Lower(m, slot);
    for (int& d : r.drill)
        Lower(d, slot);
    for (int& i : r.info)
        Lower(i, slot);
}

// Drops the layers that were looked at but given no role, so clicking through a folder does not
// pile up entries.
void GerberBrowserModel::RemoveRolelessEntries() {
    const std::string selected = selectedLayer_ >= 0 ? layers_[size_t(selectedLayer_)] : "";
    // Backwards, so erasing an entry does not shift those still to be visited. The slot is looked
    // up afresh each time because CloseUpSlot renumbers them.
    for (int i = int(layers_.size()) - 1; i >= 0; --i) {
        const int slot = SlotOf(layers_[size_t(i)]);
        if (slot >= 0 && HasRole(slot))
            continue;
        if (slot >= 0)
            CloseUpSlot(slot);
        layers_.erase(layers_.begin() + i);
    }
    // Indices have moved, so the selection is found again by name; it is lost if its entry was
    // dropped.
    const auto it = std::find(layers_.begin(), layers_.end(), selected);
    selectedLayer_ = it == layers_.end() ? -1 : int(it - layers_.begin());
}

void GerberBrowserModel::LayerListClick() {
    if (selectedLayer_ < 0)
        return;
    const std::string file = layers_[size_t(selectedLayer_)];
    // Loads the preview again if its slot was given to another file meanwhile.
    AddGerberView(file);
    const auto& entries = folder_.Entries();
    for (int row = 0; row < int(entries.size()); ++row) {
        if (entries[size_t(row)].folder)
            continue;
        const std::string path = folder_.PathOf(row);
        if (path.size() < file.size())
            continue;
        bool same = true;
        for (size_t k = 0; k < file.size() && same; ++k)
            same = std::tolower(static_cast<unsigned char>(path[k])) ==
                   std::tolower(static_cast<unsigned char>(file[k]));
        if (!same)
            continue;
        if (folder_.selectedRow != row) {
            // Set before selectRow is called, so a callback that leads back here finds the row
            // already selected and stops.
            folder_.selectedRow = row;
            selectedFile_ = path;
            if (selectRow)
                selectRow(row);
        }
        break;
    }
}

void GerberBrowserModel::LayerListDoubleClick() {
    if (selectedLayer_ < 0)
        return;
    const std::string file = layers_[size_t(selectedLayer_)];
    const int s = AddGerberView(file);
    TGerberView* v = View(s);
    if (!v)
        return;
    // A drill goes through its dialog again; for other files the missing aperture list is asked
    // for once more.
    if (v->isDrill)
        AddDrill(file);
    else
        MissingApertureCheck(s);
    Changed();
}

void GerberBrowserModel::FileClick(int row, bool open) {
    if (row < 0 || row >= int(folder_.Entries().size()))
        return;
    if (folder_.IsFolderRow(row)) {
        // A plain click on a folder row does nothing. Opening it lists that folder, which also
        // clears previews, roles and layers.
        if (open) {
            const std::string target = folder_.OpenTarget(row);
            if (!target.empty())
                ListFolder(target);
        }
        return;
    }
    folder_.selectedRow = row;
    const std::string path = folder_.PathOf(row);
    selectedFile_ = path;
    const int s = AddGerberView(path);
    const TGerberView* v = View(s);
    if (v && v->loaded) {
        if (!IsAddedFile(path)) {
            // Runs before the new file is entered, since that file has no role yet and would be
            // dropped too. It may shift slots, so s is not used afterwards and LayerListClick
            // finds the preview by name.
            RemoveRolelessEntries();
            layers_.push_back(path);
            selectedLayer_ = int(layers_.size()) - 1;
            LayerListClick();
        } else {
            selectedLayer_ = FindFileInListBoxNames(path);
        }
    } else {
        // With no layer selected, SmallPreview and SmallPreviewRefusal fall back to selectedFile_,
        // so the refusal of this file can be shown.
        selectedLayer_ = -1;
    }
    Changed();
}

int GerberBrowserModel::ListFolder(const std::string& folder) {
    const int n = folder_.Fill(folder, "*.*");
    ClearGerberView();
    return n;
}

// ---------------------------------------------------------------------------
// Roles

int GerberBrowserModel::enum_mech_items() {
    // Counted afresh from the places on each call, so it has to run after a mechanical role is
    // given or taken.
    roles_.mechCount = int(std::count_if(roles_.mech.begin(), roles_.mech.end(),
                                         [](int s) { return s >= 0; }));
    return roles_.mechCount;
}

int GerberBrowserModel::enum_drill_items() {
    roles_.drillCount = int(std::count_if(roles_.drill.begin(), roles_.drill.end(),
                                          [](int s) { return s >= 0; }));
    return roles_.drillCount;
}

int GerberBrowserModel::MechIndexOf(int slot) const {
    // Asked for -1 this finds the first free place, which is how SetStatus uses it; the answer is
    // -1 when none is left.
    const auto it = std::find(roles_.mech.begin(), roles_.mech.end(), slot);
    return it == roles_.mech.end() ? -1 : int(it - roles_.mech.begin());
}

int GerberBrowserModel::DrillIndexOf(int slot) const {
    const auto it = std::find(roles_.drill.begin(), roles_.drill.end(), slot);
    return it == roles_.drill.end() ? -1 : int(it - roles_.drill.begin());
}

void GerberBrowserModel::LeaveInfo(int slot) {
    for (int& i : roles_.info)
        if (i == slot)
            i = -1;
}

// Frees the slot from top, bottom, stencil, mechanical and info roles, so that a file taking a new
// one does not keep the old. Drill and placement roles stay, unlike in RemoveRoles.
void GerberBrowserModel::LeaveLayerRoles(int slot) {
    bool removed = false;
    Remove(roles_.top, slot, removed);
    Remove(roles_.bottom, slot, removed);
    Remove(roles_.stencilTop, slot, removed);
    Remove(roles_.stencilBottom, slot, removed);
    for (int& m : roles_.mech)
        Remove(m, slot, removed);
    LeaveInfo(slot);
    enum_mech_items();
}

void GerberBrowserModel::RemoveRoles(int slot, bool* removedOut) {
    bool removed = false;
    Remove(roles_.pnp, slot, removed);
    Remove(roles_.top, slot, removed);
    Remove(roles_.bottom, slot, removed);
    Remove(roles_.stencilTop, slot, removed);
    Remove(roles_.stencilBottom, slot, removed);
    for (int& m : roles_.mech)
        Remove(m, slot, removed);
    for (int& d : roles_.drill)
        Remove(d, slot, removed);
    for (int& i : roles_.info)
        Remove(i, slot, removed);
    enum_mech_items();
    enum_drill_items();
    // True if at least one role was taken away; callers that do not care pass null.
    if (removedOut)
        *removedOut = removed;
}

std::vector<int> GerberBrowserModel::RoleCodesOf(int slot) const {
    std::vector<int> codes;
    if (slot < 0)
        return codes;
    const BrowserRoles& r = roles_;
    if (r.top == slot)
        codes.push_back(kRoleTop);
    if (r.bottom == slot)
        codes.push_back(kRoleBottom);
    if (std::find(r.mech.begin(), r.mech.end(), slot) != r.mech.end())
        codes.push_back(kRoleMechanical);
    if (r.stencilTop == slot)
        codes.push_back(kRoleStencilTop);
    if (r.stencilBottom == slot)
        codes.push_back(kRoleStencilBottom);
    // Place 12 has a code of its own; the others count up from kCodeInfoFirst.
    for (int n = 0; n < kBrowserInfos; ++n)
        if (r.info[size_t(n)] == slot)
            codes.push_back(n == 12 ? kCodeInfo12 : kCodeInfoFirst + n);
    if (std::find(r.drill.begin(), r.drill.end(), slot) != r.drill.end())
        codes.push_back(kRoleDrill);
    if (r.pnp == slot)
        codes.push_back(kRolePlacementList);
    return codes;
}

// Lets the hook complete a Gerber layer that lacks aperture definitions and puts the completed
// file in the same slot. Roles name slots, so they pass to the new file without any change.
void GerberBrowserModel::MissingApertureCheck(int slot) {
    TGerberView* v = View(slot);
    if (!v || !v->gerber || !v->gerber->gerber || !v->gerber->gerber->IsMissingApertures())
        return;
    auto& hook = GetImportCommandHooks().completeMissingApertures;
    if (!hook)
        return;
    std::string built;
    const MissingAperturesAnswer answer =
        hook(*v->gerber->gerber, v->fileName, folder_.Folder(), built);
    // A cancel stops a profile run after this file; outside one the flag
    // is cleared when the next run starts.
    if (answer.Cancelled())
        abortApply = true;
    if (!answer || built.empty())
        return;
    // Name and colour are copied now because FreeSlot destroys the view they come from.
    const std::string old = v->fileName;
    const int color = v->colorIndex;
    auto fresh = std::make_unique<TGerberView>();
    // The built file is loaded before the old preview is freed; if it cannot be read, the old one
    // stays as it was.
    if (!fresh->LoadGerberView(built.c_str(), mirror_))
        return;
    fresh->colorIndex = color;
    FreeSlot(slot);
    views_[size_t(slot)] = std::move(fresh);
    // The layer entry takes the new name too, otherwise a later lookup would load the incomplete
    // file again.
    for (std::string& entry : layers_)
        if (entry == old)
            entry = built;
}

// Runs the drill dialog for a file, puts the reader it returns into the file's slot and gives it a
// drill place. False means the dialog was cancelled or its result could not be used.
bool GerberBrowserModel::AddDrill(const std::string& file) {
    const int s = AddGerberView(file);
    TGerberView* v = View(s);
    TDrill* given = v && v->isDrill ? v->Drill() : nullptr;
    DRAW_DIMENSIONS board;
    // Drills are left out, so the dialog is given the extent of the other board layers rather than
    // one this drill file already stretched.
    const bool valid = get_dimensions(board, true);
    for (double* c : {&board.minX, &board.maxX, &board.minY, &board.maxY})
        *c /= 100.0;
    std::unique_ptr<TDrill> drill;
    // The browser's own dialog goes first. The general hook is used only without it, and gets the
    // names of the non-drill files that have a role.
    if (auto& dialog = GetBrowserExcellonDialog(); dialog) {
        drill = dialog(file, given, valid, board, applying);
    } else if (auto& hook = GetImportCommandHooks().excellonDialog; hook) {
        std::vector<std::string> layers;
        for (int slot = 0; slot < kBrowserSlots; ++slot)
            if (View(slot) && !View(slot)->isDrill && HasRole(slot))
                layers.push_back(View(slot)->fileName);
        // The hook returns a bare pointer, which this function owns from here on.
        drill.reset(hook(file, given, layers));
    }
    if (!drill)
        return false;
    // Without this the preview and the local pointer would both hold the same reader, and freeing
    // the slot below could destroy it while still needed.
    if (v && drill.get() == given)
        DetachDrill(*v); // the dialog handed back the preview's own reader
    if (!drill->IsPossibleDrill())
        return false;
    // Read before the slot is freed; a file without a preview takes the side now set for drills.
    const int color = v ? v->colorIndex : roles_.drillSide;
    int slot = s;
    if (slot >= 0)
        FreeSlot(slot);
    else
        slot = FindGerberViewIndex(file);
    if (slot < 0)
        return false;
    auto fresh = std::make_unique<TGerberView>();
    if (!fresh->LoadDrill(file.c_str(), std::move(drill), mirror_)) {
        // The slot is empty by now, so a role still naming it would point at nothing.
        RemoveRoles(slot);
        return false;
    }
    fresh->colorIndex = color;
    views_[size_t(slot)] = std::move(fresh);
    // A file run through the dialog a second time keeps its place; a new one takes the first free
    // place, if there is one.
    if (DrillIndexOf(slot) < 0) {
        const int free = DrillIndexOf(-1);
        if (free >= 0)
            roles_.drill[size_t(free)] = slot;
    }
    enum_drill_items();
    Changed();
    return true;
}

// Acts as a switch: giving a file the role it already has takes it away. Drill files know only a
// side, placement lists only their one role, and other files can hold a layer or an info role.
void GerberBrowserModel::SetStatus(int index, int code) {
    if (index < 0 || index >= int(layers_.size()))
        return;
    // A code out of range changes no role, but the views are still told to refresh so the row
    // shows its real state.
    if (code > kRolePlacementList || code < 0) {
        Changed();
        return;
    }
    // A copy, since MissingApertureCheck may rename the layer entry during this call.
    const std::string file = layers_[size_t(index)];
    const int s = AddGerberView(file);
    TGerberView* v = View(s);
    if (!v)
        return;
    BrowserRoles& r = roles_;
    bool removed = false;
    if (v->isDrill) {
        if (code == kRoleTop || code == kRoleBottom) {
            // The side a drill already has, given again, takes the drill off the board.
            if (DrillIndexOf(s) >= 0 && r.drillSide == code) {
                RemoveRoles(s);
                Changed();
                return;
            }
            // One side serves all drills, so choosing it for one file recolours the others as
            // well.
            r.drillSide = code;
            for (int d : r.drill)
                if (View(d))
                    View(d)->colorIndex = code;
            v->colorIndex = code;
            // May replace the view in the slot, so v is not used past this call; the lines below
            // ask View again.
            AddDrill(file);
            // A cancelled dialog leaves the old preview in place, and that preview still receives
            // a drill place here.
            if (DrillIndexOf(s) < 0 && View(s)) {
                const int free = DrillIndexOf(-1);
                if (free >= 0)
                    r.drill[size_t(free)] = s;
            }
            enum_drill_items();
        } else if (code == kCodeRemove) {
            RemoveRoles(s);
        } else {
            return;
        }
        Changed();
        return;
    }
    auto toggleOff = [&] {
        RemoveRoles(s, &removed);
        Changed();
    };
    auto togglePnP = [&] {
        // There is one placement role, so a second list simply replaces the first.
        r.pnp = r.pnp == s ? -1 : s;
        Changed();
    };
    // The Top box of a placement list means the same as its own role, so both codes switch it.
    if (v->isPickAndPlace && (code == kRoleTop || code == kRolePlacementList)) {
        togglePnP();
        return;
    }
    switch (code) {
    case kRoleTop:
    case kRoleBottom:
    case kRoleStencilTop:
    case kRoleStencilBottom: {
        // Bound by reference, so one piece of code serves four roles. A file that held the role
        // before just loses it.
        int& role = code == kRoleTop      ? r.top
                    : code == kRoleBottom ? r.bottom
                    : code == kRoleStencilTop ? r.stencilTop
                                              : r.stencilBottom;
        if (role == s) {
            toggleOff();
            return;
        }
        // Must come before the assignment, as it would clear the new role again afterwards.
        LeaveLayerRoles(s);
        role = s;
        MissingApertureCheck(s);
        LeaveInfo(s);
        break;
    }
    case kRoleMechanical: {
        if (MechIndexOf(s) >= 0) {
            toggleOff();
            return;
        }
        LeaveLayerRoles(s);
        // With all mechanical places taken the file ends up without a layer role, having left its
        // former one just above.
        const int free = MechIndexOf(-1);
        if (free >= 0)
            r.mech[size_t(free)] = s;
        enum_mech_items();
        MissingApertureCheck(s);
        LeaveInfo(s);
        break;
    }
    case kCodeRemove:
        toggleOff();
        return;
    // Neither code gives a non-drill file anything; a drill role comes only through the drill
    // branch above.
    case kCodeNone:
    case kRoleDrill:
        return;
    case kRolePlacementList:
        togglePnP();
        return;
    default: {
        // The remaining codes belong to info places; one that maps to none is ignored.
        const int n = InfoSlotOfRole(code);
        if (n < 0)
            return;
        if (r.info[size_t(n)] == s) {
            toggleOff();
            return;
        }
        LeaveLayerRoles(s);
        r.info[size_t(n)] = s;
        // Only info places 1 to 8 ask for a missing aperture list.
        if (n >= 1 && n <= 8)
            MissingApertureCheck(s);
        break;
    }
    }
    Changed();
}

bool GerberBrowserModel::get_dimensions(DRAW_DIMENSIONS& out, bool excludeDrills) const {
    out = DRAW_DIMENSIONS{};
    bool any = false;
    const BrowserRoles& r = roles_;
    auto in = [](const auto& list, int s) {
        return std::find(list.begin(), list.end(), s) != list.end();
    };
    for (int s = 0; s < kBrowserSlots; ++s) {
        const TGerberView* v = View(s);
        if (!v || !v->loaded || (excludeDrills && v->isDrill))
            continue;
        // Only what becomes part of the board counts; info layers are
        // shown but not imported.
        const bool board = r.top == s || r.bottom == s || in(r.drill, s) || in(r.mech, s) ||
                           r.stencilTop == s || r.stencilBottom == s || r.info[9] == s ||
                           r.info[10] == s || r.pnp == s;
        if (board)
            UnionDimensions(out, v->Extents(), any);
    }
    // Both tests are needed: without a board layer out is still the empty default, and a union of
    // unusable extents can be invalid too.
    return any && DimensionsValid(out);
}

bool GerberBrowserModel::AnyBoardRole() const {
    const BrowserRoles& r = roles_;
    auto any = [](const auto& list) {
        return std::any_of(list.begin(), list.end(), [](int s) { return s >= 0; });
    };
    // A placement list is left out: its extent counts in get_dimensions, but a list alone does not
    // make a board.
    return r.top >= 0 || r.bottom >= 0 || r.stencilTop >= 0 || r.stencilBottom >= 0 ||
           any(r.mech) || any(r.drill) || r.info[9] >= 0 || r.info[10] >= 0;
}

BoardSizeResult GerberBrowserModel::BoardSize() const {
    DRAW_DIMENSIONS d;
    const bool valid = get_dimensions(d, false);
    if (!valid)
        d = DRAW_DIMENSIONS{}; // an invalid union never enables "Import"
    return BoardSizeForThisDesk(AnyBoardRole(), d);
}

int GerberBrowserModel::InfoSlotOf(int slot) const {
    if (slot < 0)
        return -1;
    // Gives the first place if the slot should stand in several.
    for (int n = 0; n < kBrowserInfos; ++n)
        if (roles_.info[size_t(n)] == slot)
            return n;
    return -1;
}

// Works out what one line of the layer list shows. It can load: when the file's preview was
// dropped, AddGerberView brings it back and may use the slot of a file without a role.
LayerRow GerberBrowserModel::RowOf(int index) {
    LayerRow row;
    if (index < 0 || index >= int(layers_.size()))
        return row;
    const std::string file = layers_[size_t(index)];
    row.name = NamePart(file);
    const int slot = AddGerberView(file);
    const TGerberView* v = View(slot);
    const BrowserRoles& r = roles_;
    row.infoSlot = InfoSlotOf(slot);
    // An info role hides the other boxes; the line shows a single ticked box with the place's
    // name.
    if (row.infoSlot >= 0) {
        row.boxes.push_back({true, true, InfoSlotName(row.infoSlot), -1});
        row.roleIcon = 9 + row.infoSlot;
        return row;
    }
    if (v && v->isPickAndPlace) {
        row.boxes.push_back({true, r.pnp == slot, " P&P", -1});
        row.roleIcon = 20;
        return row;
    }
    // A drill has no top or bottom role of its own, so its two boxes show the common side, and
    // only while it holds a drill place.
    const bool drill = v && v->isDrill;
    const int drillIndex = DrillIndexOf(slot);
    const bool inDrills = slot >= 0 && drillIndex >= 0;
    row.boxes.push_back({true, drill ? inDrills && r.drillSide == 0 : slot >= 0 && r.top == slot,
                         "Top", -1});
    row.boxes.push_back({true, drill ? inDrills && r.drillSide == 1 : slot >= 0 && r.bottom == slot,
                         "Bottom", -1});
    // Numbers only the places in use: with places 3, -1 and 7, slot 7 is mechanical layer 2 of 2,
    // and that pair makes the label.
    int position = 0, count = 0;
    for (int m : r.mech)
        if (m >= 0) {
            ++count;
            if (m == slot)
                position = count;
        }
    row.boxes.push_back({!drill, !drill && position > 0,
                         position > 0 ? MechanicalLabel(position, count) : "Mech", -1});
    row.boxes.push_back({!drill, !drill && slot >= 0 && r.stencilTop == slot, "", 0});
    row.boxes.push_back({!drill, !drill && slot >= 0 && r.stencilBottom == slot, "", 1});
    if (v) {
        row.kindIcon = drill ? 7 : 6;
        // A drill warns when its tool table is missing, a Gerber layer when its apertures are.
        row.warning = drill ? v->missingToolTable != 0
                            : v->gerber && v->gerber->gerber &&
                                  v->gerber->gerber->IsMissingApertures();
    }
    if (drill)
        row.roleIcon = 3;
    else if (slot < 0)
        row.roleIcon = -1;
    else if (r.top == slot)
        row.roleIcon = 0;
    else if (r.bottom == slot)
        row.roleIcon = 1;
    else if (position > 0)
        row.roleIcon = 5;
    else if (r.stencilTop == slot || r.stencilBottom == slot)
        row.roleIcon = 7;
    return row;
}

std::vector<OverlayEntry> GerberBrowserModel::OverlayList() const {
    std::vector<OverlayEntry> list;
    auto add = [&](int slot, int color) {
        // The preview window holds 32 files; the rest are not shown.
        if (View(slot) && list.size() < size_t(paintview::kMaxEntries))
            list.push_back({slot, color});
    };
    // When the limit is reached the later groups go first, so the placement list and the drills
    // are dropped before the copper layers. A role that is free or has no view is passed over.
    const BrowserRoles& r = roles_;
    add(r.bottom, 1);
    add(r.top, 0);
    for (int m : r.mech)
        add(m, 2);
    add(r.stencilTop, 4);
    add(r.stencilBottom, 5);
    for (int n = 0; n < kBrowserInfos; ++n)
        add(r.info[size_t(n)], n + 9);
    for (int d : r.drill)
        if (const TGerberView* v = View(d))
            add(d, v->colorIndex);
    // Drawn with the colour of the top side.
    add(r.pnp, 0);
    return list;
}

std::string GerberBrowserModel::SmallPreviewRefusal() const {
    const std::string& file = selectedLayer_ >= 0 ? layers_[size_t(selectedLayer_)] : selectedFile_;
    // The stored text belongs to the last refused file, so it is shown only for that file, and no
    // longer once a preview of it exists.
    if (file.empty() || file != refusedFile_ || View(SlotOf(file)))
        return {};
    return refusal_;
}

TGerberView* GerberBrowserModel::SmallPreview(int* colorIndex) const {
    int slot = -1;
    // The selected layer goes before the clicked file, as in SmallPreviewRefusal, so picture and
    // text concern the same file.
    if (selectedLayer_ >= 0)
        slot = SlotOf(layers_[size_t(selectedLayer_)]);
    else if (!selectedFile_.empty())
        slot = SlotOf(selectedFile_);
    TGerberView* v = View(slot);
    if (colorIndex) {
        // The numbers match those OverlayList uses for the same roles, so a layer looks alike in
        // both previews; drills and info layers get 0 here.
        const BrowserRoles& r = roles_;
        int c = 0;
        if (!v || v->isPickAndPlace)
            c = 0;
        else if (r.top == slot)
            c = 0;
        else if (r.bottom == slot)
            c = 1;
        else if (MechIndexOf(slot) >= 0)
            c = 2;
        else if (r.stencilTop == slot)
            c = 4;
        else if (r.stencilBottom == slot)
            c = 5;
        *colorIndex = c;
    }
    return v;
}

// Rebuilds the previews with the new mirroring, of which only the two low bits are kept. Slot
// numbers do not change, so the roles stay valid.
void GerberBrowserModel::InvertedXY(uint8_t mirror) {
    mirror_ = mirror & 3;
    for (int s = 0; s < kBrowserSlots; ++s) {
        auto& old = views_[size_t(s)];
        if (!old)
            continue;
        const std::string file = old->fileName;
        const int color = old->colorIndex;
        // Taken out before the slot is freed, so drill files and lists go on with the reader they
        // had and what the user set in a dialog is not lost.
        std::unique_ptr<TDrill> drill(old->isDrill ? DetachDrill(*old) : nullptr);
        PickAndPlacePtr list(old->isPickAndPlace ? DetachList(*old) : nullptr);
        FreeSlot(s);
        auto fresh = std::make_unique<TGerberView>();
        bool ok = false;
        if (drill)
            ok = fresh->LoadDrill(file.c_str(), std::move(drill), mirror_);
        else if (list)
            ok = fresh->LoadPNP(file.c_str(), std::move(list), mirror_);
        else
            ok = fresh->LoadGerberView(file.c_str(), mirror_);
        if (!ok) {
            // The slot stays empty after a failed reload, so its roles have to go; the file keeps
            // its line in the layer list.
            RemoveRoles(s);
            continue;
        }
        fresh->colorIndex = color;
        views_[size_t(s)] = std::move(fresh);
    }
    Changed();
}

// ---------------------------------------------------------------------------
// Gerber to drill

int GerberBrowserModel::ConvertibleSlot() const {
    if (selectedFile_.empty())
        return -1;
    for (int s = 0; s < kBrowserSlots; ++s) {
        const TGerberView* v = View(s);
        // The full path must match here, because the output files are written beside exactly this
        // file.
        if (v && !v->isDrill && v->gerber && v->gerber->gerber && selectedFile_ == v->fileName &&
            v->gerber->gerber->RecordCount() > 0)
            return s;
    }
    return -1;
}

bool GerberBrowserModel::ConvertVisible() const {
    return ConvertibleSlot() >= 0;
}

bool GerberBrowserModel::ConvertEnabled() const {
    if (ConvertibleSlot() < 0)
        return false;
    // Looks at the disk on each call, as the answer depends on which of the two output files
    // already exist.
    return ConvertToDrillItem(true,
                              IsFileNameExist(Gerber2DrillHoleFile(selectedFile_).c_str()) == 1,
                              IsFileNameExist(Gerber2DrillSlotFile(selectedFile_).c_str()) == 1)
        .enabled;
}

bool GerberBrowserModel::ConvertSelected() {
    const int s = ConvertibleSlot();
    return s >= 0 && Gerber2Drill(selectedFile_, s);
}

bool GerberBrowserModel::Gerber2Drill(const std::string& file, int slot) {
    const TGerberView* v = View(slot);
    if (!v || !v->gerber || !v->gerber->gerber || v->gerber->gerber->RecordCount() == 0)
        return false;
    Gerber2DrillData data;
    // Dpi serves as the number of record units per inch. A layer without round flashes or draws
    // ends here and writes nothing.
    if (!CollectGerberDrills(*v->gerber->gerber, v->gerber->Dpi, data))
        return false;
    std::vector<std::string> written;
    const bool ok = WriteGerber2Drill(data, file, written, nullptr);
    bool listed = false;
    for (const std::string& path : written) {
        FindRecord record;
        listed = FindRecordOf(path, record);
        // Appending the record keeps the previews and roles, which listing the folder again
        // through ListFolder would clear.
        if (listed)
            folder_.add_ff(record);
        else if (beep)
            beep();
    }
    if (!ok && beep)
        beep();
    Changed();
    // The command answers for the slot file, the last one written.
    const bool slotWritten = !written.empty() && written.back() == Gerber2DrillSlotFile(file);
    // listed holds the answer for the last path of the loop, which is the slot file whenever
    // slotWritten is true.
    return slotWritten && listed;
}

// ---------------------------------------------------------------------------
// Profiles

bool GerberBrowserModel::ApplyProfile(const std::string& profileFile,
                                      const std::function<bool()>& escapeHeld) {
    if (profileFile.empty() || IsFileNameExist(profileFile.c_str()) != 1)
        return false;
    applying = true;
    // Must come before the profile is read, because it resets format_, which the next call fills.
    ClearGerberView();
    LoadGerberImportConfig(profileFile, lists_, format_);
    profilePath_ = profileFile;
    abortApply = false;
    auto escape = [&] {
        // Once set, abortApply stays set, so a key released again still ends the run, as does a
        // cancel in the aperture dialog.
        if (escapeHeld && escapeHeld())
            abortApply = true;
        return abortApply;
    };
    std::vector<std::vector<std::string>> endings;
    for (const std::string& list : lists_)
        endings.push_back(SplitEndings(list));
    // The first pass tries all lists. The second offers the files that are not in the layer list
    // once more, for drill and placement endings only; by then the layers of the first pass are in
    // place and count in the extent AddDrill passes on.
    for (int pass = 0; pass < 2; ++pass) {
        for (int row = 0; row < int(folder_.Entries().size()); ++row) {
            if (escape())
                break;
            if (folder_.IsFolderRow(row))
                continue;
            const std::string path = folder_.PathOf(row);
            // A second SetStatus with the same role would switch it off again, so files already
            // entered are skipped.
            if (IsAddedFile(path))
                continue;
            bool matched = false;
            // The first list with a fitting ending decides; later lists are not tried for this
            // file.
            for (int list = 0; list < kImportProfileLists && !matched; ++list) {
                if (pass == 1 && list != kRoleDrill && list != kRolePlacementList)
                    continue;
                for (const std::string& ending : endings[size_t(list)]) {
                    if (!EndsWithIgnoringCase(path, ending))
                        continue;
                    matched = true;
                    FileClick(row, false);
                    // Asked again because loading can take long. The current file still gets its
                    // role; the loop stops at the next row.
                    escape();
                    if (list == kRoleDrill) {
                        if (SlotOf(path) >= 0)
                            LayerListClick();
                        // For a drill the code names a side, and SetStatus ignores kRoleDrill. The
                        // check fails when the file could not be loaded, since FileClick then
                        // selects no layer.
                        if (IsSelectedFile(path))
                            SetStatus(selectedLayer_, kRoleTop);
                    } else if (IsSelectedFile(path)) {
                        SetStatus(selectedLayer_, list);
                    }
                    break;
                }
            }
        }
    }
    // Brings the folder list back to the layer selected last.
    LayerListClick();
    applying = false;
    Changed();
    return true;
}

GerberImportLists GerberBrowserModel::DeriveProfile() {
    GerberImportLists lists;
    // A free role has no view and gives an empty name, which leaves its list empty.
    auto name = [&](int slot) {
        const TGerberView* v = View(slot);
        return v ? NamePart(v->fileName) : std::string();
    };
    const BrowserRoles& r = roles_;
    lists[kRoleTop] = name(r.top);
    lists[kRoleBottom] = name(r.bottom);
    // Takes the first mechanical layer, whereas the drill loop below lets the last one win.
    for (int m : r.mech)
        if (m >= 0 && lists[kRoleMechanical].empty())
            lists[kRoleMechanical] = name(m);
    // Several mechanical layers share one list, so a fixed name stands for them instead of the
    // first file's.
    if (enum_mech_items() > 1)
        lists[kRoleMechanical] = "Mechanical.GM";
    for (int d : r.drill)
        if (d >= 0)
            lists[kRoleDrill] = name(d);
    lists[kRoleStencilTop] = name(r.stencilTop);
    lists[kRoleStencilBottom] = name(r.stencilBottom);
    for (int j = 0; j < kBrowserInfos; ++j)
        if (j != 11) // slot 11 is not used; its code would be the drill list's
            lists[size_t(j == 12 ? kCodeInfo12 : kCodeInfoFirst + j)] = name(r.info[size_t(j)]);
    // Up to here the lists hold whole file names; this call turns them into the endings a profile
    // works with.
    DeriveEndings(lists);
    return lists;
}

} // namespace meridal

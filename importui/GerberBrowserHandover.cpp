/*
 * Turns the browser's role assignment into the result that the import command loads. Import drives
 * it: it sends each assigned slot through GetFileName, and the mechanical layers through
 * merge_mech_files, and gathers the names in result_, where sources records the listed files
 * behind a changed name. A board with nothing on its top side may then be moved there by
 * SetSingleLayer, and last the drill readers pass from the previews to the result. When an edited
 * layer cannot be written or the merge fails, the result is emptied instead.
 */
#include <cstdio>
// "Import" of the import browser: the role files become the names and
// readers the import command loads, copied into a fresh import folder so
// that the placements do not depend on the listed folder staying as it is.

#include <cstring>
#include <filesystem>

#include "foundation/DebugLog.h"
#include "foundation/Files.h"
#include "foundation/Translate.h"
#include "geometry/CNCVector.h"
#include "gerber/Drill.h"
#include "importui/GerberBrowser.h"
#include "gerber/CNCGerber.h"
#include "gerber/Gerber.h"
#include "desk/DrawInfo.h"

namespace meridal {

namespace {

std::string NameOnly(const std::string& path) {
    const size_t slash = path.find_last_of("/\\");
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// The info slots that hold the top side's layers (slot 11 has no layer and
// counts as top, as it always did).
constexpr int kTopSideInfo[] = {0, 1, 3, 5, 7, 9, 11};
// Bottom info slot -> its top counterpart.
constexpr std::pair<int, int> kBottomToTopInfo[] = {{12, 0}, {6, 5}, {8, 7},
                                                    {2, 1},  {4, 3}, {10, 9}};

} // namespace

// An empty name means either a slot without a view or a failed export; only failed tells them
// apart. For an edited drill the view itself is replaced, so a pointer from View(slot) must be
// fetched again after the call.
std::string GerberBrowserModel::GetFileName(int slot, bool* failed) {
    if (failed)
        *failed = false;
    TGerberView* v = View(slot);
    if (!v)
        return {};
    const BrowserLayerHooks& hooks = GetBrowserLayerHooks();
    const int edits = hooks.editCount ? hooks.editCount(*v) : 0;
    const std::string listed = v->fileName;
    std::string name = listed;
    if (edits != 0) {
        char out[1024] = {};
        GetTempFileName_Ex5(out, NameOnly(name).c_str());
        const bool drill = DrillIndexOf(slot) >= 0 && v->Drill();
        if (!out[0] || !hooks.exportLayer || !hooks.exportLayer(*v, out, mirror_)) {
            if (failed)
                *failed = true;
            return {};
        }
        // Import hands over a drill's reader as well as its name, so an edited drill is read again
        // from the export; colorIndex, which holds its side, has to be carried over by hand.
        if (drill) {
            const int color = v->colorIndex;
            FreeSlot(slot);
            auto fresh = std::make_unique<TGerberView>();
            if (!fresh->LoadDrill(out, nullptr, mirror_)) {
                if (failed)
                    *failed = true;
                return {};
            }
            fresh->colorIndex = color;
            views_[size_t(slot)] = std::move(fresh);
        }
        name = out;
    }
    if (!result_.importFolder.empty()) {
        const std::string copy = result_.importFolder + "/" + NameOnly(name);
        // A failed copy (a name met twice, a full disk) imports the original.
        if (MeridCopyFile(name.c_str(), copy.c_str(), true))
            name = copy;
    }
    // An edited drill's view was replaced above: the listed name is kept.
    if (name != listed)
        result_.sources[name] = {{listed}, edits != 0 ? "edited" : ""};
    return name;
}

// No mechanical layer gives an empty name without an error, a single one goes through GetFileName,
// and two or more are merged into one temporary file. Import takes a filled error, not an empty
// name, as the failure.
std::string GerberBrowserModel::merge_mech_files(std::string* error) {
    if (enum_mech_items() == 0)
        return {};
    std::vector<int> used;
    for (int m : roles_.mech)
        if (m >= 0 && View(m))
            used.push_back(m);
    if (used.empty())
        return {};
    if (used.size() == 1) {
        bool failed = false;
        std::string name = GetFileName(used.front(), &failed);
        if (failed && error)
            *error = GetTranslateText(
                "[S751]", "The edited layer %s could not be written.",
                {NameOnly(View(used.front()) ? View(used.front())->fileName : std::string())});
        return name;
    }
    std::vector<TGerberView*> views;
    std::string names;
    for (int m : used) {
        TGerberView* v = View(m);
        names += (names.empty() ? "" : ", ") + NameOnly(v->fileName);
        // A layer without records adds nothing but its frame.
        if (v->gerber && v->gerber->gerber && v->gerber->gerber->RecordCount() == 0)
            continue;
        views.push_back(v);
    }
    char out[1024] = {};
    GetTempFileName_Ex(out, "Mechanical.GM");
    const BrowserLayerHooks& hooks = GetBrowserLayerHooks();
    if (!views.empty() && out[0] && hooks.mergeMechanical &&
        hooks.mergeMechanical(views, out, mirror_)) {
        GerberBrowserResult::Source& source = result_.sources[out];
        source.how = "merged";
        for (const TGerberView* v : views)
            source.files.push_back(v->fileName);
        return out;
    }
    if (error)
        *error = GetTranslateText(
            "[S748]", "The mechanical layers %s could not be merged into one file.", {names});
    return {};
}

// True when there is a bottom file and nothing on the top side. SetSingleLayer relies on this: the
// top, top stencil and top info fields it writes to are all empty, so no name is overwritten.
// Drills may be on either side, but not on both.
bool GerberBrowserModel::CheckSingleLayer() const {
    const GerberBrowserResult& r = result_;
    if (!r.top.empty() || r.bottom.empty())
        return false;
    for (int i : kTopSideInfo)
        if (!r.info[size_t(i)].empty())
            return false;
    bool top = false, bottom = false;
    for (int k = 0; k < kBrowserDrills; ++k) {
        if (r.drills[size_t(k)].empty())
            continue;
        const TGerberView* v = View(roles_.drill[size_t(k)]);
        (v && v->colorIndex != 0 ? bottom : top) = true;
    }
    if (top && bottom)
        return false;
    return r.stencilTop.empty();
}

bool GerberBrowserModel::SetSingleLayer() {
    GerberBrowserResult& r = result_;
    if (r.bottom.empty())
        return false;
    InvertedXY(uint8_t(mirror_ | 2));
    // An empty source leaves the target alone, and a moved name is cleared at its source so that
    // no file is imported for both sides.
    auto move = [](std::string& from, std::string& to) {
        if (!from.empty()) {
            to = from;
            from.clear();
        }
    };
    move(r.bottom, r.top);
    move(r.stencilBottom, r.stencilTop);
    for (const auto& [bottom, top] : kBottomToTopInfo)
        move(r.info[size_t(bottom)], r.info[size_t(top)]);
    // The views are marked as top too, because Import reads colorIndex again when it hands over
    // the readers.
    roles_.drillSide = 0;
    for (int d : roles_.drill)
        if (View(d))
            View(d)->colorIndex = 0;
    return true;
}

bool GerberBrowserModel::Import(std::string* error) {
    fCenterObjectAfterImport = centre;
    // The result owns these readers through raw pointers: those of an earlier import are freed
    // before the reset below would lose them.
    for (TDrill*& d : result_.drillObjects) {
        delete d;
        d = nullptr;
    }
    result_ = GerberBrowserResult{};
    char folder[1024] = {};
    if (MakeTempFolder(folder, sizeof folder))
        result_.importFolder = folder;
    closing = true;
    // The global DPI is 100 while the names are made, exports and merge included. Both ways out
    // put the old value back, and a new early return would have to do the same.
    const double resolution = ::DIS.DPI;
    ::DIS.DPI = 100.0;
    std::string why;
    bool failed = false;
    auto name = [&](int slot) {
        bool f = false;
        std::string n = GetFileName(slot, &f);
        // Only the first failure is worded. A drill whose reload failed has no view left, so its
        // message shows the slot number.
        if (f && why.empty()) {
            failed = true;
            const TGerberView* v = View(slot);
            why = GetTranslateText(
                "[S749]", "The edited layer %s could not be written; nothing was imported.",
                {v ? NameOnly(v->fileName) : std::to_string(slot)});
        }
        return n;
    };
    int count = 0;
    // Files taken with counts false do not set importFlag by themselves: a lone file in info slot
    // 0 is named in the result, yet importFlag stays false; one in slot 9 or 10 sets it.
    auto take = [&](std::string& field, int slot, bool counts = true) {
        field = name(slot);
        if (!field.empty() && counts)
            ++count;
    };
    take(result_.top, roles_.top);
    take(result_.bottom, roles_.bottom);
    std::string mergeError;
    result_.mechanical = merge_mech_files(&mergeError);
    if (!mergeError.empty() && why.empty()) {
        failed = true;
        why = mergeError + " " + GetTranslateText("[S750]", "Nothing was imported.");
    }
    if (!result_.mechanical.empty())
        ++count;
    take(result_.pickAndPlace, roles_.pnp);
    // Unassigned drills are skipped and the names close up: slots 4, -1, 7 fill drills 0 and 1.
    // The hand-over loop below must count k in the same way.
    int k = 0;
    for (int d : roles_.drill) {
        if (d < 0)
            continue;
        take(result_.drills[size_t(k)], d);
        if (const TGerberView* v = View(d))
            roles_.drillSide = v->colorIndex != 0 ? 1 : 0;
        ++k;
    }
    take(result_.stencilTop, roles_.stencilTop);
    take(result_.stencilBottom, roles_.stencilBottom);
    for (int i = 0; i < kBrowserInfos; ++i)
        take(result_.info[size_t(i)], roles_.info[size_t(i)], i == 9 || i == 10);
    if (failed) {
        // Nothing half-done is handed over: the browser stays as it was.
        ::DIS.DPI = resolution;
        closing = false;
        // Removed while result_ still knows the path; with the error code a failed removal does
        // not throw.
        if (!result_.importFolder.empty()) {
            std::error_code ec;
            std::filesystem::remove_all(result_.importFolder, ec);
        }
        result_ = GerberBrowserResult{};
        if (error)
            *error = why;
        return false;
    }
    // Checked once all names are in place. The move itself runs before the hand-over, so that the
    // mirror and the drill side are copied in their final state.
    const bool single = !fWizardDualLayers && (mode & 2) && CheckSingleLayer();
    result_.importFlag = count > 0;
    Add2GerberFolderPath(GerberFolderHistoryFile(), folder_.Folder());
    ::DIS.DPI = resolution;
    if (single)
        SetSingleLayer();
    // The readers of the drill previews go with the names.
    k = 0;
    for (int d : roles_.drill) {
        if (d < 0)
            continue;
        TGerberView* v = View(d);
        if (v && !result_.drills[size_t(k)].empty() && v->vector && v->vector->Drill) {
            // Clearing the vector's pointer transfers ownership; otherwise TGerberView::FreeAll
            // would delete the reader that the result now holds.
            TDrill* drill = v->vector->Drill;
            v->vector->Drill = nullptr;
            std::snprintf(drill->FileName, sizeof drill->FileName, "%s",
                          result_.drills[size_t(k)].c_str());
            result_.drillObjects[size_t(k)] = drill;
            roles_.drillSide = v->colorIndex != 0 ? 1 : 0;
        }
        ++k;
    }
    result_.centre = centre;
    result_.mirror = mirror_;
    result_.drillSide = roles_.drillSide;
    return true;
}

} // namespace meridal

/*
 * Selects, counts, resizes and deletes drill holes across the visible placements. The commands
 * reach the holes through ForDrillLayers, which hands each usable drill layer to a small function
 * that adds up the results. An edit keeps a fixed order: collect the selection, ask the user,
 * store the undo record, change the holes, then let AfterHoleEdit bring the drill files, the
 * selection and the tool table up to date. With nothing selected or the question refused it ends
 * before the undo record.
 */
#include "editing/HoleCommands.h"

#include <QString>
#include <cstdio>

#include "editing/DeskEditing.h"
#include "foundation/DebugLog.h"
#include "foundation/Tarray.h"
#include "foundation/Translate.h"
#include "geometry/CNCVector.h"
#include "gerber/Drill.h"
#include "desk/DeskMouse.h"
#include "settings/SettingsGlobals.h"
#include "output/HoleEditing.h"
#include "project/CNCObj.h"
#include "project/CNCObject.h"
#include "project/CNCSelect.h"
#include "project/Undo.h"

namespace meridal {
HOLE_COMMAND_HOOKS& HoleCommandHooks() {
    static HOLE_COMMAND_HOOKS hooks;
    return hooks;
}
} // namespace meridal

namespace {

meridal::HOLE_COMMAND_HOOKS& H() {
    return meridal::HoleCommandHooks();
}

// The drill layer of a visible placement with drill data, else null.
CNCVector* DrillLayerOf(CNCObj* obj) {
    if (!obj || !obj->Visible || !obj->Content || !obj->Content->Drill)
        return nullptr;
    CNCVector* v = obj->Content->Vector1;
    return v && v->Drill ? v : nullptr;
}

// The table is walked by index, so f may change holes but must not add or remove placements.
template <typename F> void ForDrillLayers(F f) {
    for (int32_t i = 0; i < cncObjs_Items; ++i)
        if (CNCVector* v = DrillLayerOf(lpCNCObjs[i])) {
            lpCNCObjs[i]->SetDIS(&DIS);
            f(lpCNCObjs[i], v);
        }
}

// After an edit: the drill files follow the holes, the selection goes and the
// drill tool table lists the sizes that remain.
void AfterHoleEdit() {
    if (const auto& rewrite = meridal::DrillRewriteHook())
        rewrite("Meridal Drill Export");
    // Runs even when the edit changed no hole, so the selection and its rectangles are gone after
    // a confirmed command.
    HolesDeSelect(true);
    if (H().drillToolTableChanged)
        H().drillToolTableChanged();
}

} // namespace

bool HolesSelect(bool fiducial) {
    int32_t total = 0;
    ForDrillLayers([&](CNCObj*, CNCVector* v) { total += v->HolesSelect(); });
    if (total == 0)
        return false;
    char text[64];
    std::snprintf(text, sizeof text, fiducial ? "%i fiducial holes selected" : "%i holes selected",
                  total);
    if (H().tip)
        H().tip(text);
    return true;
}

void HolesDeSelect(bool redraw) {
    FreeRectSelect();
    bool any = false;
    // The call stands before "|| any" on purpose: the other way round, the first layer with a
    // cleared hole would short-circuit the rest and leave their holes selected.
    ForDrillLayers([&](CNCObj*, CNCVector* v) { any = v->ClearHolesSelect() || any; });
    if (any && redraw && H().repaint)
        H().repaint();
}

int32_t CollectSelectedHoles(Tarray* summary) {
    int32_t n = 0;
    // One summary is passed through all the layers, so the list covers every placement together.
    ForDrillLayers([&](CNCObj*, CNCVector* v) { n += v->GetHolesSelect(summary); });
    return n;
}

std::string DeleteHolesQuestion(Tarray* summary, bool mm) {
    const QByteArray head =
        GetTranslateString("[S317]", "Do you really want to delete the selected holes:").toUtf8();
    std::string text = head.toStdString() + "\n\n";
    int32_t total = 0, left = 0;
    HOLE_SUMMARY_ITEM item{};
    // A null summary skips the loop and gives a question with a total of 0.
    for (int32_t i = 0; summary && i < summary->count; ++i) {
        if (!summary->GetFromIndex(i, &item))
            break;
        total += item.Count;
        // A question longer than a screen would hide its buttons; the lines
        // left out are counted, the total still counts every hole.
        if (text.size() > 8064) {
            ++left;
            continue;
        }
        char line[160];
        // Five holes of 0.0394 inch read 1.001mm (0.0394") - #5 here, and 0.0394" (1.001mm) - #5
        // in the other branch.
        if (mm)
            std::snprintf(line, sizeof line, "%.3fmm (%.4f\") - #%i\n", item.Diameter * 25.4,
                          item.Diameter, item.Count);
        else
            std::snprintf(line, sizeof line, "%.4f\" (%.3fmm) - #%i\n", item.Diameter,
                          item.Diameter * 25.4, item.Count);
        text += line;
    }
    if (left > 0) {
        const QByteArray more =
            GetTranslateString("[S318]", "... %i more diameters").toUtf8();
        // The translated text is itself the printf format, so each translation must keep exactly
        // one %i.
        text += QString::asprintf(more.constData(), left).toStdString() + "\n";
    }
    text += "\nTotal: " + std::to_string(total) + " holes";
    return text;
}

bool ChangeSelectedHolesDiameter() {
    Tarray summary(sizeof(HOLE_SUMMARY_ITEM), 1, 16);
    if (CollectSelectedHoles(&summary) == 0)
        return false;
    HOLE_SUMMARY_ITEM item{};
    for (int32_t i = 0; i < summary.count && summary.GetFromIndex(i, &item); ++i)
        ErrorPrintf("(%i) %.5f #%i\n", i, item.Diameter, item.Count);
    double diameter = 0;
    // Written as !(diameter > 0) so that NaN is refused along with zero and negative values; a
    // missing hook counts as cancelled.
    if (!H().askDiameter || !H().askDiameter(&summary, diameter) || !(diameter > 0))
        return false;
    // Stored after the answer and before the first change: a cancelled question leaves no record,
    // and the record precedes the new diameters.
    Undo_Store(21, false);
    // Only the diameter is filled in; the other fields of the model stay zero.
    DRILL_INFO model{};
    model.Diameter = diameter;
    int32_t changed = 0;
    ForDrillLayers([&](CNCObj*, CNCVector* v) { changed += v->SetHolesSelect(&model); });
    if (changed > 0)
        ProjectChanged = 1;
    AfterHoleEdit();
    return changed > 0;
}

bool DeleteSelectedHoles() {
    Tarray summary(sizeof(HOLE_SUMMARY_ITEM), 1, 16);
    if (CollectSelectedHoles(&summary) == 0)
        return false;
    const std::string question = DeleteHolesQuestion(&summary, ModeUnits == 1);
    // Without an ask hook nothing is deleted, as the question counts as refused.
    if (!H().ask || H().ask(question, GetTranslateText("[S524]", "Meridal -> Delete!"), 36) != 6)
        return false;
    Undo_Store(22, false);
    int32_t deleted = 0;
    ForDrillLayers([&](CNCObj*, CNCVector* v) { deleted += v->DelHolesSelect(); });
    if (deleted > 0)
        ProjectChanged = 1;
    AfterHoleEdit();
    // HolesDeSelect repaints only when it clears a selected hole, and after the deletion there may
    // be none left, so the repaint is asked for here.
    if (deleted > 0 && H().repaint)
        H().repaint();
    return deleted > 0;
}

namespace meridal {

void InstallHoleCommands() {
    auto& h = DeskEditHooks();
    // The hook takes no argument, so redraw is fixed to true.
    h.HolesDeSelect = [] { ::HolesDeSelect(true); };
}

} // namespace meridal

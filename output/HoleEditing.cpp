// The hole operations of a drill layer. Selected flags live only in memory;
// the tool list is kept consistent with the diameters that remain, so the
// drill tool table and the rewritten file list each size once.
#include "output/HoleEditing.h"

#include <cmath>
#include <cstring>
#include <map>
#include <set>

#include "foundation/Tarray.h"
#include "gcodegen/DrillData.h"
#include "geometry/CNCVector.h"
#include "gerber/Drill.h"
#include "project/CNCSelect.h"
#include "tooltables/ToolRecords.h"

uint64_t HoleDiameterKey(double diameter) {
    const double k = std::floor(diameter * 10000 + 0.5);
    return k > 0 && k < 1.8e19 ? static_cast<uint64_t>(k) : 0;
}

namespace meridal {
std::function<bool(const char* comment)>& DrillRewriteHook() {
    static std::function<bool(const char*)> hook;
    return hook;
}
} // namespace meridal

namespace {

constexpr int32_t kDrillBitType = 0x20000;

bool HasHoles(const CNCVector& v) {
    return v.Drill && v.Drill->Holes;
}

// Every tool of the list by diameter key (the last of equal keys wins).
std::map<uint64_t, DRILL_TOOL_INFO> ToolMap(Tarray* tools, int32_t* highest) {
    std::map<uint64_t, DRILL_TOOL_INFO> m;
    // Starting at 0 means that an empty or null list makes the first added tool number 1.
    if (highest)
        *highest = 0;
    if (!tools)
        return m;
    DRILL_TOOL_INFO t;
    for (int32_t i = 0; i < tools->count; ++i) {
        if (!tools->GetFromIndex(i, &t))
            break;
        m[HoleDiameterKey(t.diameter)] = t;
        if (highest && t.number > *highest)
            *highest = t.number;
    }
    return m;
}

} // namespace

// A slot counts as soon as either end lies in the rectangle; one that merely crosses it, with both
// ends outside, does not.
bool CNCVector::IsHoleSelected(const DRILL_INFO* hole) {
    if (!hole || !lpRectSelect)
        return false;
    double x = 0, y = 0;
    meridal::DrillPointToMachine(*this, false, hole->StartX, hole->StartY, &x, &y);
    if (lpRectSelect->IsInSide(x, y))
        return true;
    if (!hole->Slot)
        return false;
    meridal::DrillPointToMachine(*this, false, hole->EndX, hole->EndY, &x, &y);
    return lpRectSelect->IsInSide(x, y);
}

// Adds to the selection: holes outside the rectangle keep their flag, and the result also counts
// holes that were selected before.
int32_t CNCVector::HolesSelect() {
    if (!HasHoles(*this))
        return 0;
    GCodeMirror = 0; // the top side's form of the transform
    Tarray* holes = Drill->Holes;
    int32_t found = 0;
    DRILL_INFO h;
    for (int32_t i = 0; i < holes->count; ++i) {
        if (!holes->GetFromIndex(i, &h))
            break;
        if (!IsHoleSelected(&h))
            continue;
        ++found;
        if (!h.Selected) {
            h.Selected = 1;
            holes->SetFromIndex(i, &h);
        }
    }
    return found;
}

int32_t CNCVector::GetHolesSelect(Tarray* summary) {
    if (!HasHoles(*this))
        return 0;
    GCodeMirror = 0;
    Tarray* holes = Drill->Holes;
    int32_t n = 0;
    DRILL_INFO h;
    for (int32_t i = 0; i < holes->count; ++i) {
        if (!holes->GetFromIndex(i, &h))
            break;
        if (!h.Selected)
            continue;
        ++n;
        if (!summary)
            continue;
        // The summary is not cleared here, so counts already in it grow. A line keeps the diameter
        // of the first hole with its key.
        const uint64_t key = HoleDiameterKey(h.Diameter);
        HOLE_SUMMARY_ITEM item{};
        if (summary->GetFromKey2(key, &item)) {
            ++item.Count;
            summary->SetFromIndex(summary->Find2(key), &item);
        } else {
            item = {h.Diameter, 1};
            summary->Insert(key, &item);
        }
    }
    return n;
}

// Finds the first selected hole in list order; out stays untouched when the answer is false.
bool CNCVector::GetHolesSelect(DRILL_INFO* out) {
    if (!HasHoles(*this) || !out)
        return false;
    Tarray* holes = Drill->Holes;
    DRILL_INFO h;
    for (int32_t i = 0; i < holes->count; ++i) {
        if (!holes->GetFromIndex(i, &h))
            break;
        if (h.Selected) {
            *out = h;
            return true;
        }
    }
    return false;
}

bool CNCVector::ClearHolesSelect() {
    if (!HasHoles(*this))
        return false;
    Tarray* holes = Drill->Holes;
    bool any = false;
    DRILL_INFO h;
    for (int32_t i = 0; i < holes->count; ++i) {
        if (!holes->GetFromIndex(i, &h))
            break;
        if (!h.Selected)
            continue;
        h.Selected = 0;
        holes->SetFromIndex(i, &h);
        any = true;
    }
    return any;
}

// Takes only the diameter from model. Returns the number of selected holes, including those that
// had this diameter already.
int32_t CNCVector::SetHolesSelect(const DRILL_INFO* model) {
    if (!HasHoles(*this) || !model || !Drill->Tools)
        return 0;
    Tarray* holes = Drill->Holes;
    Tarray* tools = Drill->Tools;
    int32_t highest = 0;
    // Starts with every tool and loses the key of each hole met, selected or not; what remains
    // after the loop has no hole.
    auto unused = ToolMap(tools, &highest); // tools that no hole keeps
    auto known = ToolMap(tools, nullptr);
    const uint64_t newKey = HoleDiameterKey(model->Diameter);
    int32_t changed = 0;
    DRILL_INFO h;
    for (int32_t i = 0; i < holes->count; ++i) {
        if (!holes->GetFromIndex(i, &h))
            break;
        uint64_t key = HoleDiameterKey(h.Diameter);
        if (h.Selected) {
            h.Diameter = model->Diameter;
            holes->SetFromIndex(i, &h);
            key = newKey;
            // The increment comes first in the test, so it runs for each selected hole, while a
            // tool is added at the first one at most.
            if (changed++ == 0 && !known.count(newKey)) {
                DRILL_TOOL_INFO t;
                std::memset(&t, 0, sizeof t);
                t.diameter = model->Diameter;
                t.number = highest + 1;
                t.count = 1;
                t.tool.Diameter = model->Diameter;
                t.tool.Type = kDrillBitType;
                // The list key is the tool number plus one: with 5 as the highest number, the new
                // tool gets number 6 and key 7. DelHolesSelect keeps the same relation.
                tools->Insert(static_cast<uint64_t>(highest) + 2, &t);
                known[newKey] = t;
                ++highest;
            }
        }
        unused.erase(key);
    }
    for (const auto& [key, tool] : unused) {
        // Each key is searched for afresh, so indexes moved by an earlier deletion do not matter.
        for (int32_t i = tools->count - 1; i >= 0; --i) {
            DRILL_TOOL_INFO t;
            if (tools->GetFromIndex(i, &t) && HoleDiameterKey(t.diameter) == key) {
                tools->Delete(i);
                break;
            }
        }
    }
    return changed;
}

int32_t CNCVector::DelHolesSelect() {
    if (!HasHoles(*this) || !Drill->Tools)
        return 0;
    Tarray* holes = Drill->Holes;
    Tarray* tools = Drill->Tools;
    // Copied before the list is cleared below, since the surviving tools are rebuilt from these
    // records.
    const auto byKey = ToolMap(tools, nullptr);
    std::set<uint64_t> kept;
    int32_t deleted = 0;
    DRILL_INFO h;
    // Runs from the end, so a deletion does not shift the holes still to be visited.
    for (int32_t i = holes->count - 1; i >= 0; --i) {
        if (!holes->GetFromIndex(i, &h))
            break;
        if (h.Selected) {
            holes->Delete(i);
            ++deleted;
        } else {
            kept.insert(HoleDiameterKey(h.Diameter));
        }
    }
    tools->Clear();
    int32_t n = 0;
    // The set is sorted, so tools are renumbered from 1 by rising diameter. A diameter without a
    // tool still uses up its number: keys 315, 400 and 1250 with no tool for 400 give tools 1 and
    // 3.
    for (const uint64_t key : kept) {
        const auto it = byKey.find(key);
        const int32_t number = n++;
        if (it == byKey.end())
            continue;
        DRILL_TOOL_INFO t = it->second;
        t.number = number + 1;
        tools->Insert(static_cast<uint64_t>(number) + 2, &t);
    }
    return deleted;
}

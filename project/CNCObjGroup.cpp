/*
 * Applies one operation to a whole tree of placements and nested groups by walking a group's item
 * list and recursing into the groups found there. The constructor enters a group in lpArrayGroup
 * and the destructor takes it out, so the registry has to be installed before the first group is
 * made. The free functions start from that registry and search it from the last entry, while the
 * methods start from their own list. Destroying a group frees its list but not its members; Delete
 * and DeleteItem are the methods that free members. A group whose list is null counts as empty and
 * accepts no new members.
 */
#include "project/CNCObjGroup.h"

#include <algorithm>
#include <vector>

#include "foundation/DebugLog.h"
#include "foundation/Tarray.h"

// Null until InstallArrayGroup runs and again after UnInstallArrayGroup; the lookups below then
// report zero groups.
Tarray* lpArrayGroup = nullptr;

namespace {

// Nesting deeper than this can only come from a group listed inside itself
// through another group; the walks stop there.
constexpr int kMaxGroupDepth = 256;

// The address itself is the key and no data is stored with it, so GetArrayGroup can turn a key
// straight back into the pointer.
uint64_t KeyOf(const void* p) {
    return static_cast<uint64_t>(reinterpret_cast<uintptr_t>(p));
}

// Without a registry this does nothing, and a failed insert is only reported. In both cases the
// group still works through its own pointer, but the searches over the registry do not find it.
void Register(CNCObjGroup* g) {
    if (lpArrayGroup && !lpArrayGroup->Insert(KeyOf(g), nullptr))
        ErrorPrintf("Group registry: out of memory\n");
}

void Unregister(CNCObjGroup* g) {
    if (lpArrayGroup)
        lpArrayGroup->DeleteKey2(KeyOf(g));
}

// The first rectangle is copied instead of merged, because a zeroed acc would pull the result to
// the origin. Example: (10, 10, 20, 20) joined with (15, 5, 30, 18) gives (10, 5, 30, 20). Both
// inputs need left <= right and top <= bottom.
void UnionRect(DOUBLE_RECT& acc, bool& have, const DOUBLE_RECT& r) {
    if (!have) {
        acc = r;
        have = true;
        return;
    }
    acc.left = std::min(acc.left, r.left);
    acc.top = std::min(acc.top, r.top);
    acc.right = std::max(acc.right, r.right);
    acc.bottom = std::max(acc.bottom, r.bottom);
}

void UnionRect(tagRECT& acc, bool& have, const tagRECT& r) {
    if (!have) {
        acc = r;
        have = true;
        return;
    }
    acc.left = std::min(acc.left, r.left);
    acc.top = std::min(acc.top, r.top);
    acc.right = std::max(acc.right, r.right);
    acc.bottom = std::max(acc.bottom, r.bottom);
}

// What a clone made so far, so that an abandoned clone can be taken back.
struct CloneLog {
    // Holds only copies that are already in the placement table; one that the table refuses is
    // deleted on the spot.
    std::vector<CNCObj*> placements;
    // Holds nested groups too, each as its own entry, since destroying a group does not destroy
    // the groups inside it.
    std::vector<CNCObjGroup*> groups;
};

// Copies one group and recurses for nested ones. Null means the whole clone has failed: each
// caller passes it up at once, and CNCObjGroupClone undoes what the log lists. Nothing half-built
// is freed here except a copy that never reached the table.
CNCObjGroup* CloneRec(CNCObjGroup* source, CloneLog& log, int depth) {
    if (depth > kMaxGroupDepth)
        return nullptr;
    auto* g = new CNCObjGroup(static_cast<unsigned long>(source->Level));
    // Logged before any member is copied, so a failure further down still finds this group.
    log.groups.push_back(g);
    const int32_t n = source->ItemCount();
    for (int32_t i = 0; i < n; ++i) {
        CNCOBJGROUP_ITEM item{};
        if (!source->GetItem(i, &item))
            continue;
        if (item.Kind == kGroupItemObject) {
            auto* src = static_cast<CNCObj*>(item.Member);
            auto* copy = new CNCObj(src);
            copy->Visible = src->Visible;
            if (!AddCNCObj(copy)) {
                delete copy;
                return nullptr;
            }
            // Logged before AddObject, so that a copy which enters the table but not the group is
            // still taken back.
            log.placements.push_back(copy);
            if (!g->AddObject(copy))
                return nullptr;
        } else if (item.Kind == kGroupItemGroup) {
            CNCObjGroup* nested = CloneRec(static_cast<CNCObjGroup*>(item.Member), log, depth + 1);
            if (!nested)
                return nullptr;
            // One level below the new group, members following.
            nested->ChangeLevel(g->Level + 1 - nested->Level);
            CNCOBJGROUP_ITEM add{kGroupItemGroup, nested};
            if (!g->ItemList || !g->ItemList->InsertAppend(g->ItemList->count + 1ull, &add))
                return nullptr;
        }
    }
    return g;
}

} // namespace

namespace meridal {
void InstallArrayGroup() {
    if (!lpArrayGroup)
        lpArrayGroup = new Tarray(0, 1, 100);
}
} // namespace meridal

// The list is created before the group is registered, so a group reached through the registry
// already has one.
CNCObjGroup::CNCObjGroup(unsigned long level) {
    Level = static_cast<int32_t>(level);
    ItemList = new Tarray(sizeof(CNCOBJGROUP_ITEM), 1, 5);
    Register(this);
}

// Leaves the registry first, so no search can reach the group once its list is gone. The list may
// already be null after Delete or UnGroup, which delete accepts.
CNCObjGroup::~CNCObjGroup() {
    Unregister(this);
    delete ItemList;
    ItemList = nullptr;
}

// Zero for a null list, which turns the loops below into no-ops on a dissolved group.
int32_t CNCObjGroup::ItemCount() const {
    return ItemList ? ItemList->count : 0;
}

bool CNCObjGroup::GetItem(int32_t index, CNCOBJGROUP_ITEM* item) const {
    return ItemList && item && ItemList->GetFromIndex(index, item) != 0;
}

// The placement's level is set only after the insert succeeds, so a refused placement keeps its
// old one. The placement stays owned by the table, not by the group.
bool CNCObjGroup::AddObject(CNCObj* obj) {
    if (!obj || !ItemList)
        return false;
    CNCOBJGROUP_ITEM item{kGroupItemObject, obj};
    if (!ItemList->InsertAppend(nextKey_++, &item))
        return false;
    obj->GroupLevel = Level + 1;
    return true;
}

// Expects a group that stands at the same level as this one. Example: with both at 0, the added
// group goes to 1 and its direct placements go from 1 to 2, because ChangeLevel moves the whole
// subtree by one.
bool CNCObjGroup::AddGroup(CNCObjGroup* group) {
    if (!group || group == this || !ItemList)
        return false;
    group->Level = Level;
    group->ChangeLevel(+1);
    CNCOBJGROUP_ITEM item{kGroupItemGroup, group};
    return ItemList->InsertAppend(nextKey_++, &item) != 0;
}

// Adds d to this group and everything below it, which keeps the distances between levels inside
// the tree unchanged. An entry that lists the group itself is skipped, as it would start the same
// walk again.
void CNCObjGroup::ChangeLevel(int d) {
    Level += d;
    const int32_t n = ItemCount();
    for (int32_t i = 0; i < n; ++i) {
        CNCOBJGROUP_ITEM item{};
        if (!GetItem(i, &item) || item.Member == this)
            continue;
        if (item.Kind == kGroupItemObject)
            static_cast<CNCObj*>(item.Member)->GroupLevel += d;
        else if (item.Kind == kGroupItemGroup)
            static_cast<CNCObjGroup*>(item.Member)->ChangeLevel(d);
    }
}

// Compares addresses, so it answers for placements and nested groups alike. The group is not
// counted as its own member unless it is listed.
bool CNCObjGroup::IsInGroup(const void* member) const {
    const int32_t n = ItemCount();
    for (int32_t i = 0; i < n; ++i) {
        CNCOBJGROUP_ITEM item{};
        if (!GetItem(i, &item))
            continue;
        if (item.Member == member)
            return true;
        if (item.Kind == kGroupItemGroup && item.Member != this &&
            static_cast<const CNCObjGroup*>(item.Member)->IsInGroup(member))
            return true;
    }
    return false;
}

// Counts entries, not distinct placements: one that is listed twice counts twice. Two placements
// beside a nested group of three give 5. The clone uses this number to test for room before it
// copies anything.
int CNCObjGroup::Items() const {
    int total = 0;
    const int32_t n = ItemCount();
    for (int32_t i = 0; i < n; ++i) {
        CNCOBJGROUP_ITEM item{};
        if (!GetItem(i, &item))
            continue;
        if (item.Kind == kGroupItemObject)
            ++total;
        else if (item.Kind == kGroupItemGroup && item.Member != this)
            total += static_cast<const CNCObjGroup*>(item.Member)->Items();
    }
    return total;
}

// The result speaks for direct items only. The search also goes down into nested groups, but a
// removal made there is not reported back.
bool CNCObjGroup::DeleteItem(int kind, void* member) {
    for (int32_t i = ItemCount() - 1; i >= 0; --i) {
        CNCOBJGROUP_ITEM item{};
        if (!GetItem(i, &item))
            continue;
        if (item.Kind == kind && item.Member == member) {
            // The entry leaves the list before its member is freed, so the list does not hold a
            // pointer to freed memory.
            ItemList->Delete(i);
            if (kind == kGroupItemObject) {
                DelCNCObj(static_cast<CNCObj*>(member), true);
            } else if (kind == kGroupItemGroup && member != this) {
                delete static_cast<CNCObjGroup*>(member);
            }
            return true;
        }
        if (item.Kind == kGroupItemGroup && item.Member != this)
            static_cast<CNCObjGroup*>(item.Member)->DeleteItem(kind, member);
    }
    return false;
}

// Walks from the end so that removing an entry does not shift those still to be visited.
// Afterwards the list is null, so the group can be destroyed but can take no new members.
void CNCObjGroup::Delete() {
    for (int32_t i = ItemCount() - 1; i >= 0; --i) {
        CNCOBJGROUP_ITEM item{};
        if (!GetItem(i, &item))
            continue;
        ItemList->Delete(i);
        if (item.Kind == kGroupItemGroup && item.Member != this) {
            auto* g = static_cast<CNCObjGroup*>(item.Member);
            // The nested group must empty itself first, because its destructor would leave its
            // members behind.
            g->Delete();
            delete g;
        } else if (item.Kind == kGroupItemObject) {
            DelCNCObj(static_cast<CNCObj*>(item.Member), true);
        }
    }
    delete ItemList;
    ItemList = nullptr;
}

// Direct members move up to this group's own level. Example: at level 0, a placement goes from 1
// to 0, and a nested group goes from 1 to 0 while its placements go from 2 to 1. Only the list is
// freed; the emptied group remains until UnGroupGroup or another owner deletes it.
bool CNCObjGroup::UnGroup() {
    const int32_t n = ItemCount();
    for (int32_t i = 0; i < n; ++i) {
        CNCOBJGROUP_ITEM item{};
        if (!GetItem(i, &item) || item.Member == this)
            continue;
        if (item.Kind == kGroupItemObject) {
            static_cast<CNCObj*>(item.Member)->GroupLevel = Level;
        } else if (item.Kind == kGroupItemGroup) {
            auto* g = static_cast<CNCObjGroup*>(item.Member);
            g->ChangeLevel(-1);
            g->Level = Level;
        }
    }
    delete ItemList;
    ItemList = nullptr;
    return true;
}

// Writes the flag on each placement of the tree and on each nested group, so group and members
// agree afterwards.
bool CNCObjGroup::SetSelected(bool selected) {
    const int32_t n = ItemCount();
    for (int32_t i = 0; i < n; ++i) {
        CNCOBJGROUP_ITEM item{};
        if (!GetItem(i, &item) || item.Member == this)
            continue;
        if (item.Kind == kGroupItemObject)
            static_cast<CNCObj*>(item.Member)->Selected = selected ? 1 : 0;
        else if (item.Kind == kGroupItemGroup)
            static_cast<CNCObjGroup*>(item.Member)->SetSelected(selected);
    }
    Selected = selected ? 1 : 0;
    return true;
}

// The arguments are a shift, not a target: a placement at (10, 20) with (5, -3) goes to (15, 17).
// Applying the same shift to each one keeps the arrangement inside the group.
bool CNCObjGroup::SetPos(double dx, double dy) {
    const int32_t n = ItemCount();
    for (int32_t i = 0; i < n; ++i) {
        CNCOBJGROUP_ITEM item{};
        if (!GetItem(i, &item) || item.Member == this)
            continue;
        if (item.Kind == kGroupItemObject) {
            auto* obj = static_cast<CNCObj*>(item.Member);
            obj->SetPos(obj->PosX + dx, obj->PosY + dy, false);
        } else if (item.Kind == kGroupItemGroup) {
            static_cast<CNCObjGroup*>(item.Member)->SetPos(dx, dy);
        }
    }
    return true;
}

// All placements turn about the one centre (cx, cy), so the group turns as a single figure. True
// when at least one placement was reached.
bool CNCObjGroup::Rotate(double a, double cx, double cy) {
    bool turned = false;
    for (int32_t i = ItemCount() - 1; i >= 0; --i) {
        CNCOBJGROUP_ITEM item{};
        if (!GetItem(i, &item) || item.Member == this)
            continue;
        if (item.Kind == kGroupItemObject) {
            auto* obj = static_cast<CNCObj*>(item.Member);
            obj->SetDIS(&::DIS);
            obj->Rotate(a, cx, cy);
            turned = true;
        } else if (item.Kind == kGroupItemGroup) {
            // The recursive call stands before the or: with turned first, a true value would skip
            // the nested group's rotation.
            turned = static_cast<CNCObjGroup*>(item.Member)->Rotate(a, cx, cy) || turned;
        }
    }
    return turned;
}

// False means no rectangle, and out is then all zeros. A nested group that yields none is left out
// of the union, so an empty one does not stretch the result to the origin.
bool CNCObjGroup::GetRectRec(DOUBLE_RECT& out, int depth) {
    out = {};
    if (depth > kMaxGroupDepth)
        return false;
    bool have = false;
    DOUBLE_RECT acc{};
    const int32_t n = ItemCount();
    for (int32_t i = 0; i < n; ++i) {
        CNCOBJGROUP_ITEM item{};
        if (!GetItem(i, &item))
            continue;
        // A group listed in itself has no usable extent, so the rectangles gathered so far are
        // dropped as well.
        if (item.Member == this) {
            out = {};
            return false;
        }
        DOUBLE_RECT r{};
        if (item.Kind == kGroupItemObject) {
            auto* obj = static_cast<CNCObj*>(item.Member);
            obj->SetDIS(&::DIS);
            if (obj->GetRect_Ex(&r, false))
                UnionRect(acc, have, r);
        } else if (item.Kind == kGroupItemGroup) {
            if (static_cast<CNCObjGroup*>(item.Member)->GetRectRec(r, depth + 1))
                UnionRect(acc, have, r);
        }
    }
    if (have)
        out = acc;
    return have;
}

bool CNCObjGroup::GetRect_Ex(DOUBLE_RECT& out) {
    return GetRectRec(out, 0);
}

// Works like GetRectRec, in screen coordinates. selectedCount is added to and never reset, so the
// caller sets it to zero first; a selected placement counts even when it yields no rectangle.
bool CNCObjGroup::GetScreenRectRec(tagRECT& out, int dx, int dy, int& selectedCount, int depth) {
    out = {};
    if (depth > kMaxGroupDepth)
        return false;
    bool have = false;
    tagRECT acc{};
    const int32_t n = ItemCount();
    for (int32_t i = 0; i < n; ++i) {
        CNCOBJGROUP_ITEM item{};
        if (!GetItem(i, &item))
            continue;
        if (item.Member == this) {
            out = {};
            return false;
        }
        tagRECT r{};
        if (item.Kind == kGroupItemObject) {
            auto* obj = static_cast<CNCObj*>(item.Member);
            obj->SetDIS(&::DIS);
            if (obj->Selected)
                ++selectedCount;
            if (obj->GetScreenRect_Ex(r, dx, dy, false))
                UnionRect(acc, have, r);
        } else if (item.Kind == kGroupItemGroup) {
            if (static_cast<CNCObjGroup*>(item.Member)
                    ->GetScreenRectRec(r, dx, dy, selectedCount, depth + 1))
                UnionRect(acc, have, r);
        }
    }
    if (have)
        out = acc;
    return have;
}

bool CNCObjGroup::GetScreenRect(tagRECT& out, int dx, int dy, int& selectedCount) {
    return GetScreenRectRec(out, dx, dy, selectedCount, 0);
}

// Extends what acc already holds instead of starting afresh. The result is the state of acc, so an
// acc that comes in valid gives true even for an empty group; the caller clears it when only this
// group matters.
bool CNCObjGroup::GetDimensions(DOUBLE_MINMAX_STRUCT* acc) {
    if (!acc)
        return false;
    const int32_t n = ItemCount();
    for (int32_t i = 0; i < n; ++i) {
        CNCOBJGROUP_ITEM item{};
        if (!GetItem(i, &item) || item.Member == this)
            continue;
        if (item.Kind == kGroupItemObject)
            static_cast<CNCObj*>(item.Member)->GetDimensions(acc);
        else if (item.Kind == kGroupItemGroup)
            static_cast<CNCObjGroup*>(item.Member)->GetDimensions(acc);
    }
    return acc->Valid != 0;
}

bool UnInstallArrayGroup() {
    if (!lpArrayGroup)
        return false;
    // Each group is deleted on its own, nested ones included, which works because the destructor
    // leaves nested groups alone. Removing the last entry each time makes the loop end.
    while (lpArrayGroup->count > 0) {
        auto* g = reinterpret_cast<CNCObjGroup*>(
            static_cast<uintptr_t>(lpArrayGroup->GetKey2(lpArrayGroup->count - 1)));
        lpArrayGroup->Delete(lpArrayGroup->count - 1);
        delete g; // its unregistering finds nothing left to remove
    }
    delete lpArrayGroup;
    lpArrayGroup = nullptr;
    return true;
}

int32_t GetArrayGroupCount() {
    return lpArrayGroup ? lpArrayGroup->count : 0;
}

CNCObjGroup* GetArrayGroup(int32_t index) {
    if (!lpArrayGroup || index < 0 || index >= lpArrayGroup->count)
        return nullptr;
    return reinterpret_cast<CNCObjGroup*>(static_cast<uintptr_t>(lpArrayGroup->GetKey2(index)));
}

// Nested groups are registered too, so the level test picks the outermost one. A placement in a
// level 1 group inside a level 0 group gives the level 0 group.
CNCObjGroup* FindGroupFromObject(const CNCObj* obj) {
    for (int32_t i = GetArrayGroupCount() - 1; i >= 0; --i) {
        CNCObjGroup* g = GetArrayGroup(i);
        if (g && g->Level == 0 && g->IsInGroup(obj))
            return g;
    }
    return nullptr;
}

// The return value tells what out describes: the whole group when it is not null, otherwise the
// placement itself. A group without a rectangle is still returned, with out all zeros.
CNCObjGroup* GetScreenRect_ObjOrGroup(CNCObj* obj, tagRECT& out, int dx, int dy) {
    if (CNCObjGroup* g = FindGroupFromObject(obj)) {
        int selected = 0;
        g->GetScreenRect(out, dx, dy, selected);
        return g;
    }
    if (obj)
        obj->GetScreenRect_Ex(out, dx, dy, false);
    return nullptr;
}

// True means that at least one group is registered, not that anything was selected. Nested groups
// are reached both through their parents and by their own entries, which is harmless for a plain
// flag.
bool ClearSelectedGroupObjects() {
    bool found = false;
    for (int32_t i = GetArrayGroupCount() - 1; i >= 0; --i)
        if (CNCObjGroup* g = GetArrayGroup(i)) {
            g->SetSelected(false);
            found = true;
        }
    return found;
}

void DelCNCObjFromGroup(CNCObj* obj) {
    if (!obj)
        return;
    // DeleteItem does not report a removal inside a nested group, so the table count is compared
    // instead.
    const int32_t before = cncObjs_Items;
    // DeleteItem removes the placement from the table when it finds it; the
    // table shrinking tells that it is gone (its pointer is not used again).
    for (int32_t i = GetArrayGroupCount() - 1; i >= 0 && cncObjs_Items == before; --i)
        if (CNCObjGroup* g = GetArrayGroup(i))
            g->DeleteItem(kGroupItemObject, obj);
    // A placement in no group is removed from the table here.
    if (cncObjs_Items == before && FindCNCObjIndex(obj) >= 0)
        DelCNCObj(obj, true);
}

// The members outlive the group, since UnGroup frees only the list. The caller's pointer is
// invalid afterwards.
bool UnGroupGroup(CNCObjGroup* group) {
    if (!group)
        return false;
    group->UnGroup();
    delete group;
    return true;
}

CNCObjGroup* CNCObjGroupClone(CNCObjGroup* source) {
    if (!source)
        return nullptr;
    // Tested before anything is made, so the common refusal needs no undoing. A clone that fills
    // the table exactly is allowed.
    if (cncObjs_Items + source->Items() > kMaxCNCObjs) {
        ErrorPrintf("Clone: %i placements do not fit the table (%i of %i used)\n", source->Items(),
                    cncObjs_Items, kMaxCNCObjs);
        return nullptr;
    }
    CloneLog log;
    CNCObjGroup* g = CloneRec(source, log, 0);
    if (g)
        return g;
    // Abandoned: take back every copy and every new group.
    for (auto it = log.placements.rbegin(); it != log.placements.rend(); ++it)
        DelCNCObj(*it, false);
    for (auto it = log.groups.rbegin(); it != log.groups.rend(); ++it)
        delete *it;
    return nullptr;
}

namespace {
// The shared walk of the rubout searches: the direct placement members of the
// first group (from the last) that holds content c directly.
CNCObject* FindInGroupOf(CNCObject* content, bool (*match)(const CNCObj*, int), int arg) {
    for (int32_t i = GetArrayGroupCount() - 1; i >= 0; --i) {
        CNCObjGroup* g = GetArrayGroup(i);
        if (!g)
            continue;
        const int32_t n = g->ItemCount();
        for (int32_t k = n - 1; k >= 0; --k) {
            CNCOBJGROUP_ITEM item{};
            if (!g->GetItem(k, &item) || item.Kind != kGroupItemObject)
                continue;
            if (static_cast<CNCObj*>(item.Member)->Content != content)
                continue;
            for (int32_t j = n - 1; j >= 0; --j) {
                CNCOBJGROUP_ITEM other{};
                if (!g->GetItem(j, &other) || other.Kind != kGroupItemObject)
                    continue;
                const auto* obj = static_cast<const CNCObj*>(other.Member);
                if (match(obj, arg))
                    return obj->Content;
            }
            // The first group that holds the content decides; later groups are not tried when it
            // has no match.
            return nullptr;
        }
    }
    return nullptr;
}
} // namespace

CNCObject* FindMechanicalCNCObjectForRubout(CNCObject* content) {
    return FindInGroupOf(
        content, [](const CNCObj* o, int) { return o->ObjectType == 5; }, 0);
}

// Unlike the mechanical search, this one passes over hidden placements. The type travels through
// arg because a capturing lambda does not convert to a plain function pointer.
CNCObject* FindRuboutRegionCNCObjectForRubout(CNCObject* content, int type) {
    return FindInGroupOf(
        content, [](const CNCObj* o, int t) { return o->Visible && o->ObjectType == t; }, type);
}

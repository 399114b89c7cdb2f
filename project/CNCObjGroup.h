#pragma once
// Groups of placements: a CNCObjGroup binds placements and nested groups so
// that they are selected, moved, turned, cloned and deleted as one. Every
// group, nested or not, is registered in lpArrayGroup, through which the rest
// of the program finds the group that holds a placement.
//
// Levels: a placement in no group has GroupLevel 0; a direct member of a
// group of level L has L + 1; a nested group has its parent's level + 1.
//
// Threads: main thread only.

#include <cstdint>

#include "project/CNCObj.h"

class Tarray;
class CNCObjGroup;

inline constexpr int32_t kGroupItemGroup = 1;
inline constexpr int32_t kGroupItemObject = 2;

struct CNCOBJGROUP_ITEM {
    int32_t Kind;  // 1 nested group, 2 placement
    void* Member;  // CNCObjGroup* or CNCObj*; not owned by the item
};

class CNCObjGroup {
public:
    explicit CNCObjGroup(unsigned long level); // registers itself
    ~CNCObjGroup();                            // unregisters; members untouched
    CNCObjGroup(const CNCObjGroup&) = delete;
    CNCObjGroup& operator=(const CNCObjGroup&) = delete;

    bool AddObject(CNCObj* obj);
    bool AddGroup(CNCObjGroup* group);
    void ChangeLevel(int d);
    bool IsInGroup(const void* member) const;
    // Placements in the group, nested groups counted recursively.
    int Items() const;
    // Removes the direct item (kind, member): a placement is also removed from
    // the table and freed, a nested group freed (its members left alone).
    bool DeleteItem(int kind, void* member);
    // Deletes every member (placements from the table); the group stays.
    void Delete();
    // Dissolves one level; the nested groups stay groups. True.
    bool UnGroup();
    bool SetSelected(bool selected);
    bool SetPos(double dx, double dy); // desk pixels
    bool Rotate(double a, double cx, double cy);
    bool GetRect_Ex(DOUBLE_RECT& out);
    bool GetScreenRect(tagRECT& out, int dx, int dy, int& selectedCount);
    bool GetScreenRect_Ex3(tagRECT& out, int dx, int dy, int& selectedCount) {
        return GetScreenRect(out, dx, dy, selectedCount);
    }
    bool GetDimensions(DOUBLE_MINMAX_STRUCT* acc);

    // The item at index (0..count-1) or false.
    bool GetItem(int32_t index, CNCOBJGROUP_ITEM* item) const;
    int32_t ItemCount() const;

    Tarray* ItemList = nullptr; // the members in order; null once dissolved or deleted
    int32_t Level = 0;
    uint8_t Selected = 0;

private:
    bool GetRectRec(DOUBLE_RECT& out, int depth);
    bool GetScreenRectRec(tagRECT& out, int dx, int dy, int& selectedCount, int depth);
    uint64_t nextKey_ = 1;
};

// The registry of every group, keyed by address.
extern Tarray* lpArrayGroup;

// Frees every registered group (not their placements) and the registry.
bool UnInstallArrayGroup();
// The top-level group holding the placement at any depth, or null.
CNCObjGroup* FindGroupFromObject(const CNCObj* obj);
CNCObjGroup* GetScreenRect_ObjOrGroup(CNCObj* obj, tagRECT& out, int dx, int dy);
bool ClearSelectedGroupObjects();
// Takes the placement out of every group and out of the table; it is freed.
void DelCNCObjFromGroup(CNCObj* obj);
bool UnGroupGroup(CNCObjGroup* group);
// Deep copy sharing the contents; null (and nothing changed) when the table
// cannot hold every copy.
CNCObjGroup* CNCObjGroupClone(CNCObjGroup* source);
// The number of registered groups.
int32_t GetArrayGroupCount();
CNCObjGroup* GetArrayGroup(int32_t index);

// Searches used by the rubout computation of a content.
CNCObject* FindMechanicalCNCObjectForRubout(CNCObject* content);
CNCObject* FindRuboutRegionCNCObjectForRubout(CNCObject* content, int type);

namespace meridal {
// Creates the registry when it is missing.
void InstallArrayGroup();
} // namespace meridal

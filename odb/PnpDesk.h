#pragma once
// Placement lists on the desk. Main thread only.

#include <vector>

class CNCObj;

namespace meridal {
// The visible placements of the placement table whose content holds a list.
std::vector<CNCObj*> PlacementsWithLists();
// True when a visible placement holds both a layer image and a list.
bool IsObjectsPNP();
} // namespace meridal

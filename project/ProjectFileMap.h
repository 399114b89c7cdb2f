#pragma once
// The file map of a project load: for every source file the project brought
// along, the path stored in the project and the path of its extracted copy.
// Records of a Tarray keyed 1, 2, 3... in order of extraction.

#include <cstdint>
#include <cstdio>
#include <cstring>

#include "foundation/Tarray.h"

struct PROJECT_FILE_MAP_INFO {
    char StoredPath[261];    // as written when the project was saved
    char ExtractedPath[261]; // the copy in the load folder
};
static_assert(sizeof(PROJECT_FILE_MAP_INFO) == 522);

namespace meridal {
// The extracted copy of the file stored in the project as `stored` (exact,
// case-sensitive): true with its path in out, false when the map (which may
// be null) does not hold it.
inline bool FindExtractedPath(Tarray* fileMap, const char* stored, char* out, size_t size) {
    for (int32_t i = 0; fileMap && stored && i < fileMap->count; ++i) {
        PROJECT_FILE_MAP_INFO entry;
        if (!fileMap->GetFromIndex(i, &entry))
            continue;
        entry.StoredPath[sizeof entry.StoredPath - 1] = 0;
        entry.ExtractedPath[sizeof entry.ExtractedPath - 1] = 0;
        if (std::strcmp(entry.StoredPath, stored) == 0) {
            std::snprintf(out, size, "%s", entry.ExtractedPath);
            return true;
        }
    }
    return false;
}
} // namespace meridal

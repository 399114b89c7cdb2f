#pragma once
// The file map of a project load: for every source file the project brought
// along, the path stored in the project and the path of its extracted copy.
// Records of a Tarray keyed 1, 2, 3... in order of extraction.

#include <cstdint>

struct PROJECT_FILE_MAP_INFO {
    char StoredPath[261];    // as written when the project was saved
    char ExtractedPath[261]; // the copy in the load folder
};
static_assert(sizeof(PROJECT_FILE_MAP_INFO) == 522);

#pragma once
// The names the board loaders' messages give the files they read. An import
// that converts the user's file into files of its own (a CAM350 export into
// one Gerber file per layer) names those by the user's file, so that a
// warning points at the file the user chose, not at a temporary one.
//
// Threads: main thread only.

#include <map>
#include <string>

namespace meridal {

// While one lives, each path of names is shown by the name given with it.
// Not nested: a second one replaces the first one's names.
class ImportShownNames {
public:
    explicit ImportShownNames(std::map<std::string, std::string> names);
    ~ImportShownNames();
    ImportShownNames(const ImportShownNames&) = delete;
    ImportShownNames& operator=(const ImportShownNames&) = delete;
};

// The name the loaders' messages give path: its shown name, else path itself
// ("" for null).
std::string ImportShownName(const char* path);

} // namespace meridal

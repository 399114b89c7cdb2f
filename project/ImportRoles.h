#pragma once
// Roles of board files by their names, as an import profile (".CGIC") gives
// them: 21 lists of file-name endings, one per role code (0 top copper,
// 1 bottom copper, 2 mechanical, 3 stencil top, 4 stencil bottom, 7..17 and
// 19 the information layers 0..10 and 12, 18 drill files, 20 placement list).
// A file takes the role of the first list, in code order, that holds an
// ending of its name (letter case ignored).
//
// The multi-select import places the files it is given with these rules and
// says which files it left out and why.
//
// Thread safety: pure functions, except ReadImportProfile (reads a file).

#include <array>
#include <string>
#include <vector>

namespace meridal {

inline constexpr int kImportProfileLists = 21;
inline constexpr int kRoleTop = 0;
inline constexpr int kRoleBottom = 1;
inline constexpr int kRoleMechanical = 2;
inline constexpr int kRoleStencilTop = 3;
inline constexpr int kRoleStencilBottom = 4;
inline constexpr int kRoleDrill = 18;
inline constexpr int kRolePlacementList = 20;
inline constexpr int kRoleNone = -1;

// The ending lists of one profile, indexed by role code.
struct ImportProfile {
    std::array<std::string, kImportProfileLists> endings;
};

// The rules of the shipped "Default.CGIC", for a data folder without it.
const ImportProfile& DefaultImportProfile();
// Reads the lists of a profile file; keys that are missing give empty lists.
// False when the file does not exist.
bool ReadImportProfile(const char* path, ImportProfile& out);
// The endings of a list: split at ';', blanks trimmed, empty pieces skipped.
std::vector<std::string> SplitEndings(const std::string& list);
// The role code of a file by its name, or kRoleNone.
int RoleFromFileName(const std::string& path, const ImportProfile& profile);
// The information slot of a role code (7..17 -> 0..10, 19 -> 12), else -1.
int InfoSlotOfRole(int role);
// What the user calls a role: "top copper", "Top Overlay", ...
std::string RoleName(int role);
// The name of information slot 0..12 ("Top Rubout Regions" ...; slot 11 has
// none); empty outside them.
const char* InfoSlotName(int slot);
// The keys of a profile file and the list each fills, in file order.
struct ImportProfileKey {
    const char* key;
    int list;
};
const std::vector<ImportProfileKey>& ImportProfileKeys();

} // namespace meridal

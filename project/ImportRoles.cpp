/*
 * Decides what a board file is by comparing the tail of its name with lists of endings, and turns
 * role codes into information slots and display names. The lists come from built-in defaults or
 * from an INI profile, and one key table drives both the reading and the key list given to
 * callers. Each list stays one ';'-separated string until a name is matched, so matching works the
 * same for either source. A caller obtains a profile first and then passes it with each name.
 */
#include "project/ImportRoles.h"

#include <cctype>
#include <utility>

#include "foundation/Files.h"
#include "foundation/Settings.h"

namespace meridal {
namespace {

// Profile keys and the list each fills; lists 5, 6, 7, 16, 17 and 19 have no key.
constexpr std::pair<const char*, int> kKeys[] = {
    {"Top", 0},        {"Bottom", 1},     {"Mech", 2},      {"StencilTop", 3},
    {"StencilBottom", 4}, {"SilkTop", 12}, {"SilkBottom", 13}, {"MaskTop", 14},
    {"MaskBottom", 15}, {"Info1", 8},     {"Info2", 9},     {"Info3", 10},
    {"Info4", 11},     {"DRILL", 18},     {"PnP", 20}};

// The names of the information slots 0..12.
constexpr const char* kInfoNames[13] = {
    "Top Rubout Regions", "Info 1 Top",     "Info 2 Bottom", "Info 3 Top",
    "Info 4 Bottom",      "Top Overlay",    "Bottom Overlay", "Top Solder",
    "Bottom Solder",      "V-Cut Top",      "V-Cut Bottom",   "",
    "Bottom Rubout Regions"};

// An empty end matches any text, so empty pieces must be dropped before the call; SplitEndings
// does that.
bool EndsWithNoCase(const std::string& text, const std::string& end) {
    if (end.size() > text.size())
        return false;
    const size_t off = text.size() - end.size();
    for (size_t i = 0; i < end.size(); ++i)
        if (std::tolower(static_cast<unsigned char>(text[off + i])) !=
            std::tolower(static_cast<unsigned char>(end[i])))
            return false;
    return true;
}

// Lists not set here stay empty and match no file; 8 to 11 have keys but no built-in endings.
ImportProfile MakeDefault() {
    // Protel/Altium extensions, Eagle's .CMP/.SOL family and KiCad's layer
    // names (written with '_' or '.'); keep equal to resources/defaults/Default.CGIC.
    ImportProfile p;
    p.endings[0] = ".GTL;.CMP;F_Cu.gbr;F.Cu.gbr";
    p.endings[1] = ".GBL;.SOL;B_Cu.gbr;B.Cu.gbr";
    p.endings[2] = ".GKO;.GM1;.GML;Edge_Cuts.gbr;Edge.Cuts.gbr";
    p.endings[3] = ".GTP;.CRC;F_Paste.gbr;F.Paste.gbr";
    p.endings[4] = ".GBP;.CRS;B_Paste.gbr;B.Paste.gbr";
    p.endings[12] = ".GTO;.PLC;F_SilkS.gbr;F.SilkS.gbr;F_Silkscreen.gbr";
    p.endings[13] = ".GBO;.PLS;B_SilkS.gbr;B.SilkS.gbr;B_Silkscreen.gbr";
    p.endings[14] = ".GTS;.STC;F_Mask.gbr;F.Mask.gbr";
    p.endings[15] = ".GBS;.STS;B_Mask.gbr;B.Mask.gbr";
    p.endings[18] = ".DRL;.DRD;.XLN;.EXC;.TXT";
    p.endings[20] = ".csv;.pos";
    return p;
}

} // namespace

const char* InfoSlotName(int slot) {
    return slot >= 0 && slot < 13 ? kInfoNames[slot] : "";
}

const std::vector<ImportProfileKey>& ImportProfileKeys() {
    static const std::vector<ImportProfileKey> keys = [] {
        std::vector<ImportProfileKey> k;
        for (const auto& [key, list] : kKeys)
            k.push_back({key, list});
        return k;
    }();
    return keys;
}

const ImportProfile& DefaultImportProfile() {
    static const ImportProfile profile = MakeDefault();
    return profile;
}

// When this returns false, out is untouched. Otherwise each keyed list is overwritten, while lists
// without a key keep what out held before.
bool ReadImportProfile(const char* path, ImportProfile& out) {
    if (!path || !*path || IsFileNameExist(path) != 1)
        return false;
    for (const auto& [key, list] : kKeys) {
        char value[260] = {};
        GetString_INI(path, "GerberImport", key, value, sizeof value, "");
        out.endings[static_cast<size_t>(list)] = value;
    }
    return true;
}

std::vector<std::string> SplitEndings(const std::string& list) {
    std::vector<std::string> out;
    size_t start = 0;
    while (start <= list.size()) {
        size_t end = list.find(';', start);
        // The last piece runs to the end of the list. Left at npos, end + 1 would wrap to 0 and
        // the scan would never finish.
        if (end == std::string::npos)
            end = list.size();
        std::string piece = list.substr(start, end - start);
        // ".GTL; .CMP;" gives ".GTL" and ".CMP"; the piece after the last ';' has no non-blank
        // character and is dropped.
        const size_t a = piece.find_first_not_of(" \t");
        const size_t b = piece.find_last_not_of(" \t");
        if (a != std::string::npos)
            out.push_back(piece.substr(a, b - a + 1));
        start = end + 1;
    }
    return out;
}

int RoleFromFileName(const std::string& path, const ImportProfile& profile) {
    for (int role = 0; role < kImportProfileLists; ++role)
        for (const std::string& ending : SplitEndings(profile.endings[static_cast<size_t>(role)]))
            if (EndsWithNoCase(path, ending))
                return role;
    return kRoleNone;
}

int InfoSlotOfRole(int role) {
    // Role 18 is the drill and falls through to -1, so slot 11 is never returned: 17 gives 10 and
    // 19 gives 12.
    if (role >= 7 && role <= 17)
        return role - 7;
    return role == 19 ? 12 : -1;
}

std::string RoleName(int role) {
    switch (role) {
    case kRoleTop:
        return "top copper";
    case kRoleBottom:
        return "bottom copper";
    case kRoleMechanical:
        return "mechanical (outline)";
    case kRoleStencilTop:
        return "stencil top";
    case kRoleStencilBottom:
        return "stencil bottom";
    case kRoleDrill:
        return "drill";
    case kRolePlacementList:
        return "placement list";
    default:
        break;
    }
    // Role 12 gives slot 5, "Top Overlay"; roles 5 and 6 and kRoleNone have no slot and end as "no
    // role".
    const int slot = InfoSlotOfRole(role);
    return slot >= 0 && kInfoNames[slot][0] ? kInfoNames[slot] : "no role";
}

} // namespace meridal

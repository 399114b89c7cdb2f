/*
 * Keeps import profiles as INI files: one section with the ending lists and the number format.
 * Loading and saving walk the same key table and go through the small typed accessors, which all
 * end in the string form of the INI calls. A profile name has to pass IsPlainProfileName before
 * ProfilePath makes a file path of it, and the listing applies the same test to what it finds on
 * disk. DeriveEndings works on lists in memory only, and no state is kept between calls.
 */
#include "importui/GerberImportProfile.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <filesystem>

#include "foundation/Settings.h"
#include "foundation/TextFields.h"

namespace fs = std::filesystem;

namespace meridal {

// LoadGerberImportConfig takes its digit and zero fallbacks from here, but spells out 1 for inch
// and absolute itself: a change to those two has to be made in both places.
EXT_DEF_APP_INFO_STRUCT DefaultRs274dFormat() {
    EXT_DEF_APP_INFO_STRUCT f = {};
    f.Defined = 0;
    f.Inch = 1;
    f.Absolute = 1;
    f.IntDigits = 2;
    f.DecDigits = 3;
    f.ZeroOmission = 'L';
    return f;
}

// False for a missing key and for an empty value alike, and out is cleared in both cases, so an
// earlier content does not survive.
bool GetString_GerberImportConfig(const char* key, std::string& out, const std::string& file) {
    char value[kProfileListLength + 1] = {};
    GetString_INI(file.c_str(), kProfileSection, key, value, sizeof value, "");
    out = value;
    return !out.empty();
}

bool SetString_GerberImportConfig(const char* key, const std::string& value,
                                  const std::string& file) {
    return SetString_INI(file.c_str(), kProfileSection, key, value.c_str()) != 0;
}

// The default stands in only for an empty value. Text that is no number reads as 0, and "12abc" as
// 12, so callers check the range themselves.
int GetInt_GerberImportConfig(const char* key, int defaultValue, const std::string& file) {
    char value[129] = {};
    GetString_INI(file.c_str(), kProfileSection, key, value, sizeof value, "");
    if (!value[0])
        return defaultValue;
    return int(std::strtol(value, nullptr, 10));
}

bool SetInt_GerberImportConfig(const char* key, int value, const std::string& file) {
    return SetString_GerberImportConfig(key, std::to_string(value), file);
}

char GetChar_GerberImportConfig(const char* key, char defaultValue, const std::string& file) {
    std::string value;
    return GetString_GerberImportConfig(key, value, file) ? value[0] : defaultValue;
}

bool SetChar_GerberImportConfig(const char* key, char value, const std::string& file) {
    return SetString_GerberImportConfig(key, std::string(1, value), file);
}

// Returns true in every case: a missing key gives an empty list or a default. Digit counts are
// checked one by one, so Int=7 falls back to 2 while Dec=0 is kept.
bool LoadGerberImportConfig(const std::string& file, GerberImportLists& lists,
                            EXT_DEF_APP_INFO_STRUCT& format) {
    for (const ImportProfileKey& k : ImportProfileKeys())
        GetString_GerberImportConfig(k.key, lists[size_t(k.list)], file);
    const EXT_DEF_APP_INFO_STRUCT d = DefaultRs274dFormat();
    format.Inch = GetInt_GerberImportConfig("Inch", 1, file) != 0;
    format.Absolute = GetInt_GerberImportConfig("Abs", 1, file) != 0;
    // What the editor cannot show would reach the reader unchecked: the
    // digit counts it offers, else the defaults.
    const int integers = GetInt_GerberImportConfig("Int", d.IntDigits, file);
    format.IntDigits = integers >= 1 && integers <= 5 ? integers : d.IntDigits;
    const int decimals = GetInt_GerberImportConfig("Dec", d.DecDigits, file);
    format.DecDigits = decimals >= 0 && decimals <= 6 ? decimals : d.DecDigits;
    // Lower case is accepted: "t" becomes 'T', and a letter other than L, T or D gives the
    // default. The cast keeps bytes above 127 from reaching toupper as negative numbers.
    const char zero = char(std::toupper(
        static_cast<unsigned char>(GetChar_GerberImportConfig("Zero", d.ZeroOmission, file))));
    format.ZeroOmission = zero == 'L' || zero == 'T' || zero == 'D' ? zero : d.ZeroOmission;
    format.Defined = 1;
    return true;
}

bool SaveGerberImportConfig(const std::string& file, const GerberImportLists& lists,
                            EXT_DEF_APP_INFO_STRUCT& format) {
    // Each call stands before "&& ok", so one failed write does not keep the remaining keys from
    // being written; the return value still reports it. Lists are cut to the length that the
    // reading buffer holds.
    bool ok = true;
    for (const ImportProfileKey& k : ImportProfileKeys())
        ok = SetString_GerberImportConfig(k.key, lists[size_t(k.list)].substr(0, kProfileListLength),
                                          file) &&
             ok;
    ok = SetInt_GerberImportConfig("Inch", format.Inch, file) && ok;
    ok = SetInt_GerberImportConfig("Abs", format.Absolute, file) && ok;
    ok = SetInt_GerberImportConfig("Int", format.IntDigits, file) && ok;
    ok = SetInt_GerberImportConfig("Dec", format.DecDigits, file) && ok;
    // A zero character would be written as an empty value, so 'L' takes its place.
    ok = SetChar_GerberImportConfig("Zero", format.ZeroOmission ? format.ZeroOmission : 'L',
                                    file) &&
         ok;
    format.Defined = 1;
    return ok;
}

bool IsPlainProfileName(const std::string& name) {
    if (name.empty() || name == "." || name == ".." || name.size() >= 128)
        return false;
    // Read as unsigned, the bytes of a UTF-8 name lie above 127 and pass; as signed characters
    // they would fall below 32 and be refused.
    for (unsigned char c : name)
        if (c < 32 || c == 127 || c == '/' || c == '\\')
            return false;
    return true;
}

std::string CleanProfileName(const std::string& name) {
    // A separator or a control character would make another path of it.
    for (unsigned char c : name)
        if (c < 32 || c == 127 || c == '/' || c == '\\')
            return {};
    // The filter edits a terminated buffer in place. Its outcome is tested again, since filtering
    // can leave nothing, or a name such as "..".
    std::vector<char> buffer(name.begin(), name.end());
    buffer.push_back(0);
    FilterFileName_Ex(buffer.data());
    const std::string cleaned = buffer.data();
    return IsPlainProfileName(cleaned) ? cleaned : std::string();
}

std::string ProfilePath(const std::string& name) {
    if (!IsPlainProfileName(name))
        return {};
    char path[512] = {};
    MakeFullPathName_Ex(path, sizeof path, (name + ".CGIC").c_str());
    return path;
}

std::vector<std::string> ListGerberImportProfiles(int maxLength) {
    std::vector<std::string> names;
    // The folder is found by resolving a dummy name. If it cannot be read, the loop does not start
    // and the list stays empty.
    char probe[512] = {};
    MakeFullPathName_Ex(probe, sizeof probe, "x.CGIC");
    const fs::path folder = fs::path(probe).parent_path();
    std::error_code ec;
    for (fs::directory_iterator it(folder, ec); !ec && it != fs::directory_iterator();
         it.increment(ec)) {
        std::error_code fe;
        if (it->is_directory(fe))
            continue;
        // "Board.cgic" is a profile as "Board.CGIC" is: the name opens it
        // (the data folder's names are matched regardless of case).
        const std::string file = it->path().filename().string();
        if (file.size() <= 5 || !EndsWithIgnoringCase(file, ".CGIC"))
            continue;
        const std::string name = file.substr(0, file.size() - 5);
        if (int(name.size()) < maxLength && IsPlainProfileName(name))
            names.push_back(name);
    }
    // Where "Board.cgic" and "Board.CGIC" both exist they give the same name twice; unique drops
    // only neighbours, so the sort must come first.
    std::sort(names.begin(), names.end());
    names.erase(std::unique(names.begin(), names.end()), names.end());
    return names;
}

// An empty ending matches nothing, so an unfilled list does not claim every file.
bool EndsWithIgnoringCase(const std::string& path, const std::string& ending) {
    if (ending.empty() || ending.size() > path.size())
        return false;
    const size_t off = path.size() - ending.size();
    for (size_t i = 0; i < ending.size(); ++i)
        if (std::tolower(static_cast<unsigned char>(path[off + i])) !=
            std::tolower(static_cast<unsigned char>(ending[i])))
            return false;
    return true;
}

// Finds the first position where the filled lists differ and cuts what lies before it.
// "job-top.gbr" and "job-bottom.gbr" differ at 4 and become "top.gbr" and "bottom.gbr";
// "board.GTL" and "board.GBL" differ at 7, go back to the dot at 5 and become ".GTL" and ".GBL".
// With one filled list, equal names or no common start, nothing is cut.
void DeriveEndings(GerberImportLists& lists) {
    size_t stop = 0;
    bool differs = false;
    for (size_t pos = 0; pos < size_t(kProfileListLength) && !differs; ++pos) {
        char reference = 0;
        bool haveReference = false;
        for (const std::string& list : lists) {
            if (list.empty())
                continue;
            const char c = pos < list.size() ? list[pos] : 0;
            if (!haveReference) {
                if (c == 0)
                    continue; // the reference is the first list still going
                reference = c;
                haveReference = true;
            } else if (c != reference) {
                differs = true;
                break;
            }
        }
        if (!haveReference)
            break;
        if (differs)
            stop = pos;
    }
    if (!differs || stop == 0)
        return;
    // Names that differ only inside the extension (board.GTL, board.GBL)
    // keep the whole extension: "TL" alone would match unrelated files.
    std::string common;
    for (const std::string& list : lists)
        if (!list.empty()) {
            common = list.substr(0, stop);
            break;
        }
    const size_t dot = common.rfind('.');
    if (dot != std::string::npos)
        stop = dot;
    if (stop == 0)
        return;
    for (std::string& list : lists)
        if (!list.empty())
            list.erase(0, std::min(stop, list.size()));
}

} // namespace meridal

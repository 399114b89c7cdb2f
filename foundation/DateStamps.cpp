/*
 * Builds local date and time texts and the paths of dated history files. The stamp functions take
 * one reading of LocalNow, so date and time agree even at midnight, format it through Two and copy
 * it into the caller's buffer. MakeHistoryFileNameWithDateStamp joins a project name and a stamp,
 * and MakeHistoryFileName finds the base, checks the length and makes the folder. RemoveDateStamp
 * cuts the stamp off again.
 */
#include "foundation/DateStamps.h"

#include "foundation/Files.h"

#include <cerrno>
#include <cstring>

#include <sys/stat.h>

#include "foundation/DebugLog.h"
#include "foundation/LocalTime.h"
#include "foundation/Strings.h"

namespace {

// Empty until SetHistoryBaseFolder fills it; MakeHistoryFileName then asks GetTempBasePath
// instead.
std::function<std::string()>& BaseSource() {
    static std::function<std::string()> source;
    return source;
}

// Keeps the last two digits, zero-padded: 5 gives "05" and the year 2022 gives "22".
std::string Two(int v) {
    const unsigned u = static_cast<unsigned>(v < 0 ? -v : v) % 100;
    return {static_cast<char>('0' + u / 10), static_cast<char>('0' + u % 10)};
}

std::string Time(const meridal::LocalDateTime& t) {
    return Two(t.hour) + ":" + Two(t.minute) + ":" + Two(t.second);
}

// "DD-MM-YYYY" with the year taken as 2000 plus its last two digits.
std::string Date(const meridal::LocalDateTime& t) {
    return Two(t.day) + "-" + Two(t.month) + "-20" + Two(t.year);
}

// Does not check the room: the longest stamp takes 24 bytes with its zero, and MakeHistoryFileName
// compares sizes beforehand.
char* CopyOut(char* out, const std::string& text) {
    std::memcpy(out, text.c_str(), text.size() + 1);
    return out;
}

} // namespace

char* get_timedate(char* out, bool timeOnly) {
    if (!out)
        return nullptr;
    const meridal::LocalDateTime t = meridal::LocalNow();
    return CopyOut(out, timeOnly ? "[" + Time(t) + "]" : "[" + Time(t) + " / " + Date(t) + "]");
}

char* get_datetime_stamp(char* out) {
    if (!out)
        return nullptr;
    const meridal::LocalDateTime t = meridal::LocalNow();
    std::string stamp = "{" + Date(t) + " " + Time(t) + "}";
    for (char& c : stamp)
        if (c == ':')
            c = '.';
    return CopyOut(out, stamp);
}

char16_t* get_date_DD_MM_YYYY(char16_t* out) {
    if (!out)
        return nullptr;
    const std::string date = Date(meridal::LocalNow());
    for (size_t i = 0; i <= date.size(); ++i)
        out[i] = static_cast<char16_t>(date.c_str()[i]);
    return out;
}

char* get_date_DD_MM_YYYY(char* out) {
    if (!out)
        return nullptr;
    const std::string date = Date(meridal::LocalNow());
    std::memcpy(out, date.c_str(), date.size() + 1);
    return out;
}

char* MakeHistoryFileName(char* out, int32_t size, const char* name) {
    if (!out || size <= 0)
        return nullptr;
    // Leaves an empty string for every failure below. Since name is read afterwards, it must not
    // share memory with out.
    out[0] = 0;
    if (!name)
        return nullptr;
    std::string base;
    if (BaseSource()) {
        base = BaseSource()();
    } else {
        // "history" lies in the per-user base, not in this copy's own folder,
        // which is removed when the copy ends.
        char buffer[4096];
        if (meridal::GetTempBasePath(buffer, sizeof buffer, nullptr))
            base = buffer;
    }
    if (base.empty()) {
        ErrorPrintf("MakeHistoryFileName: no temporary folder\r\n");
        return nullptr;
    }
    const std::string folder = base + "/history";
    // Signed, so a name longer than the buffer gives a negative room and is refused. With size 260
    // and a 30-character name, the folder may have at most 197 characters.
    const int64_t folderRoom =
        static_cast<int64_t>(size) - static_cast<int64_t>(std::strlen(name)) - 32;
    const std::string path = folder + "/" + name + ".MDJ";
    if (static_cast<int64_t>(folder.size()) >= folderRoom ||
        path.size() >= static_cast<size_t>(size)) {
        ErrorPrintf("MakeHistoryFileName: %s does not fit %i bytes\r\n", path.c_str(), size);
        return nullptr;
    }
    // Makes only the last level, so the base must exist. EEXIST is also the answer for a file or a
    // link of that name; lstat, which does not follow links, then refuses those.
    if (mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) {
        ErrorPrintf("MakeHistoryFileName: can't create %s (%s)\r\n", folder.c_str(),
                    std::strerror(errno));
        return nullptr;
    }
    struct stat st {};
    if (lstat(folder.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) {
        ErrorPrintf("MakeHistoryFileName: %s is not a folder\r\n", folder.c_str());
        return nullptr;
    }
    return CopyOut(out, path);
}

char* MakeHistoryFileNameWithDateStamp(char* out, int32_t size, const char* projectName) {
    char stamp[32];
    const std::string name = std::string(projectName && *projectName ? projectName : "Merid") +
                             " " + get_datetime_stamp(stamp);
    return MakeHistoryFileName(out, size, name.c_str());
}

char* RemoveDateStamp(char* name) {
    if (!name)
        return nullptr;
    // "Plan {13-11-2022 14.05.09}.MDJ" becomes "Plan": everything after the first match goes, the
    // extension too.
    if (char* at = std::strstr(name, " {"))
        *at = 0;
    return ClipString_Ex2(ClipString(name));
}

namespace meridal {

void SetHistoryBaseFolder(std::function<std::string()> source) {
    BaseSource() = std::move(source);
}

} // namespace meridal

/*
 * Reads one folder into a list of records, keeps that list sorted with the selection following its
 * entry, and turns rows or typed text into folders to list next. Fill does the reading: it tidies
 * the path, collects matching names, looks up each one and sorts; the row methods then work on
 * that result by joining folder_ and the entry's name. Column and direction outlive a listing, so
 * the next Fill sorts the same way. Type-ahead takes two calls, KeyPress to gather characters and
 * DelayedFindFile to search once they have rested. The folder history at the end shares no state
 * with the list and works on a text file alone.
 */
#include "importui/FolderFileList.h"

#include <QCollator>
#include <QLocale>
#include <QString>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <fnmatch.h>
#include <fstream>
#include <sstream>
#include <sys/stat.h>
#include <unistd.h>

#include "foundation/AtomicSave.h"
#include "foundation/Files.h"
#include "foundation/Settings.h"

namespace fs = std::filesystem;

namespace meridal {

namespace {

constexpr size_t kTypedMax = 30;
constexpr uint64_t kTypeAheadMs = 150;
constexpr int kHistoryMax = 22;

// "*.*" has to be caught here: fnmatch would insist on a dot and drop a name such as "README".
// Other patterns match whatever the case.
bool MatchesPattern(const std::string& name, const std::string& pattern) {
    if (pattern.empty() || pattern == "*" || pattern == "*.*")
        return true;
    return fnmatch(pattern.c_str(), name.c_str(), FNM_CASEFOLD) == 0;
}

uint64_t NanosOf(const struct timespec& t) {
    // A time before 1970 becomes 0, the mark for unknown, instead of wrapping to a huge unsigned
    // value.
    if (t.tv_sec < 0)
        return 0;
    return uint64_t(t.tv_sec) * 1000000000ull + uint64_t(t.tv_nsec);
}

// The record of an entry; a link is described by what it points at, and
// one that points nowhere (or at itself) is listed as a file of no size.
FindRecord RecordOf(const std::string& folder, const std::string& name) {
    FindRecord r;
    r.name = name;
    const std::string path = folder == "/" ? "/" + name : folder + "/" + name;
    struct stat st {};
    // When both calls fail, for instance because the entry vanished after its name was read, the
    // record keeps its defaults: a file with time 0 and size 0, which RowTime and RowSize show as
    // blank.
    if (::stat(path.c_str(), &st) == 0 || ::lstat(path.c_str(), &st) == 0) {
        r.folder = S_ISDIR(st.st_mode);
        r.time = NanosOf(st.st_mtim);
        // Folders get size 0, so sorting by size leaves them to the name comparison.
        r.size = r.folder ? 0 : uint64_t(st.st_size);
    }
    return r;
}

std::string TimeText(uint64_t nanos, bool local) {
    const time_t t = time_t(nanos / 1000000000ull);
    struct tm tm {};
    if (!(local ? localtime_r(&t, &tm) : gmtime_r(&t, &tm)))
        return {};
    char text[64];
    std::snprintf(text, sizeof text, "%02i-%02i-%04i %02i:%02i:%02i", tm.tm_mday, tm.tm_mon + 1,
                  tm.tm_year + 1900, tm.tm_hour, tm.tm_min, tm.tm_sec);
    return text;
}

// Turns backslashes into slashes, folds runs of them and drops a trailing one, except where it is
// the whole path: "/jobs//a/" gives "/jobs/a" and "//" gives "/".
std::string Normalised(std::string folder) {
    std::replace(folder.begin(), folder.end(), '\\', '/');
    std::string out;
    for (char c : folder)
        if (!(c == '/' && !out.empty() && out.back() == '/'))
            out += c;
    if (out.size() > 1 && out.back() == '/')
        out.pop_back();
    return out;
}

bool ReadableFolder(const std::string& path) {
    std::error_code ec;
    // Listing needs read permission for the names and execute permission to reach the entries
    // behind them.
    return !path.empty() && fs::is_directory(path, ec) && ::access(path.c_str(), R_OK | X_OK) == 0;
}

} // namespace

struct FolderSortOrder::Collation {
    QCollator collator;
};

FolderSortOrder::FolderSortOrder(int column, bool descending)
    : column_(column), descending_(descending), collation_(new Collation) {
    collation_->collator.setCaseSensitivity(Qt::CaseSensitive);
}

FolderSortOrder::~FolderSortOrder() {
    delete collation_;
}

std::string UpperExtension(const std::string& name) {
    // The last dot counts: "a.tar.gz" gives ".GZ", ".profile" gives ".PROFILE" and "name." gives a
    // lone dot.
    const size_t dot = name.rfind('.');
    if (dot == std::string::npos)
        return {};
    std::string ext = name.substr(dot);
    for (char& c : ext)
        c = char(std::toupper(static_cast<unsigned char>(c)));
    return ext;
}

int FolderSortOrder::Ascending(const FindRecord& a, const FindRecord& b) const {
    if (a.folder != b.folder)
        return a.folder ? -1 : 1;
    auto byName = [&] {
        const int c = collation_->collator.compare(QString::fromUtf8(a.name.data(), int(a.name.size())),
                                                   QString::fromUtf8(b.name.data(), int(b.name.size())));
        if (c != 0)
            return c;
        // The collation can call two different names equal; the byte comparison then decides, so
        // the order does not depend on how the folder was read.
        return a.name < b.name ? -1 : a.name > b.name ? 1 : 0;
    };
    switch (column_) {
    case kColumnDate:
        if (a.time != b.time)
            return a.time < b.time ? -1 : 1;
        return byName();
    case kColumnSize:
        if (a.size != b.size)
            return a.size < b.size ? -1 : 1;
        return byName();
    case kColumnExt: {
        const std::string ea = UpperExtension(a.name), eb = UpperExtension(b.name);
        const int c = collation_->collator.compare(QString::fromStdString(ea),
                                                   QString::fromStdString(eb));
        if (c != 0)
            return c;
        if (ea != eb)
            return ea < eb ? -1 : 1;
        return byName();
    }
    default:
        return byName();
    }
}

bool FolderSortOrder::operator()(const FindRecord& a, const FindRecord& b) const {
    const int c = Ascending(a, b);
    // Swapping the sign test keeps equal records false in both directions, as std::sort demands;
    // negating the ascending result would call them less than each other. Descending therefore
    // puts folders last.
    return descending_ ? c > 0 : c < 0;
}

int FolderFileList::Fill(const std::string& folder, const std::string& pattern) {
    // A call that arrives while a listing runs leaves the list untouched. This is a plain flag
    // against re-entry, not a lock between threads.
    if (busy)
        return 0;
    busy = true;
    typed_.clear();
    clear_ff();
    given_ = folder;
    folder_ = folder.empty() ? folder : Normalised(folder);
    if (folder_.empty())
        folder_ = folder;
    std::vector<std::string> names;
    bool found = false;
    if (!folder_.empty()) {
        std::error_code ec;
        fs::directory_iterator it(folder_, fs::directory_options::skip_permission_denied, ec);
        if (!ec) {
            found = true;
            for (; it != fs::directory_iterator(); it.increment(ec)) {
                if (ec)
                    break;
                const std::string name = it->path().filename().string();
                // The pattern applies to sub-folders too, so "*.gbr" hides a folder named "old".
                if (MatchesPattern(name, pattern))
                    names.push_back(name);
            }
        }
    }
    // Added even if the folder could not be read, so the user can still go back up.
    if (!AtRoot())
        entries_.push_back(FindRecord{"..", true, 0, 0});
    if (found) {
        entries_.reserve(names.size() + 1);
        for (const std::string& name : names)
            entries_.push_back(RecordOf(folder_, name));
    }
    // clear_ff has set selectedRow to -1, so this sort has no selection to carry over; the first
    // row is selected only afterwards.
    Sort(column_, descending_);
    selectedRow = entries_.empty() ? -1 : 0;
    typed_.clear();
    busy = false;
    return int(entries_.size());
}

void FolderFileList::add_ff(const FindRecord& record) {
    entries_.push_back(record);
}

void FolderFileList::clear_ff() {
    entries_.clear();
    selectedRow = -1;
}

void FolderFileList::HeaderClick(int column) {
    // Another column keeps the present direction: with names descending, a click on the date
    // column sorts dates descending.
    const bool descending = column == column_ ? !descending_ : descending_;
    Sort(column, descending);
}

void FolderFileList::Sort(int column, bool descending) {
    column_ = std::clamp(column, 0, 3);
    descending_ = descending;
    const bool keep = selectedRow >= 0 && selectedRow < int(entries_.size());
    // A copy, because sorting moves the records. The entry is found again by comparing the whole
    // record, and selectedRow follows it to its new place.
    const FindRecord selected = keep ? entries_[selectedRow] : FindRecord{};
    FolderSortOrder order(column_, descending_);
    // std::sort takes its comparator by value and FolderSortOrder cannot be copied, hence the
    // reference wrapper.
    std::sort(entries_.begin(), entries_.end(), std::ref(order));
    if (keep) {
        const auto it = std::find(entries_.begin(), entries_.end(), selected);
        selectedRow = it == entries_.end() ? -1 : int(it - entries_.begin());
    }
}

std::string FolderFileList::PathOf(int row) const {
    if (row < 0 || row >= int(entries_.size()))
        return {};
    return folder_ == "/" ? "/" + entries_[row].name : folder_ + "/" + entries_[row].name;
}

bool FolderFileList::IsFolderRow(int row) const {
    return row >= 0 && row < int(entries_.size()) && entries_[row].folder;
}

int FolderFileList::RowOf(const std::string& name) const {
    for (size_t i = 0; i < entries_.size(); ++i)
        if (!entries_[i].folder && entries_[i].name == name)
            return int(i);
    return -1;
}

// Works on the text alone: "/a/b" gives "/a", "/a" gives "/", and a relative name without a slash
// has no parent.
std::string FolderFileList::Parent() const {
    if (folder_.empty() || AtRoot())
        return {};
    const size_t slash = folder_.rfind('/');
    if (slash == std::string::npos)
        return {};
    return slash == 0 ? "/" : folder_.substr(0, slash);
}

std::string FolderFileList::OpenTarget(int row) const {
    if (!IsFolderRow(row))
        return {};
    const std::string& name = entries_[row].name;
    // Going up is done by shortening the path, so folder_ does not collect ".." parts.
    if (name == "..")
        return Parent();
    if (name == ".")
        return {};
    return PathOf(row);
}

// With "/jobs" listed, "/jobs/a/top.gbr" leads to "/jobs/a", while "/jobs/top.gbr" gives nothing
// since its folder is already shown.
std::string FolderFileList::PathBoxTarget(const std::string& text) const {
    const std::string path = Normalised(text);
    if (path.empty() || path == folder_)
        return {};
    if (ReadableFolder(path))
        return path;
    const size_t slash = path.rfind('/');
    if (slash == std::string::npos)
        return {};
    const std::string part = slash == 0 ? "/" : path.substr(0, slash);
    if (part == folder_ || !ReadableFolder(part))
        return {};
    return part;
}

void FolderFileList::KeyPress(char c, uint64_t ms) {
    // The unsigned cast lets the bytes of UTF-8 characters through; only control codes are
    // dropped.
    if (static_cast<unsigned char>(c) < 32)
        return;
    // Updated even when the buffer is full, so the pause is measured from the last key pressed.
    lastKey_ = ms;
    if (typed_.size() < kTypedMax)
        typed_ += c;
}

int FolderFileList::DelayedFindFile(uint64_t ms) {
    // The pause must exceed the limit: after a key at 1000 the search runs from 1151. Both times
    // must come from the same clock, as the difference is unsigned.
    if (typed_.empty() || ms - lastKey_ <= kTypeAheadMs)
        return -1;
    const std::string typed = typed_;
    typed_.clear();
    const int n = int(entries_.size());
    auto starts = [&](const std::string& name) {
        if (name.size() < typed.size())
            return false;
        for (size_t i = 0; i < typed.size(); ++i)
            if (std::tolower(static_cast<unsigned char>(name[i])) !=
                std::tolower(static_cast<unsigned char>(typed[i])))
                return false;
        return true;
    };
    // Starts behind the selected row, wraps round and tries that row last: with 5 rows and row 3
    // selected the order is 4, 0, 1, 2, 3. Typing the same letter again thus steps through the
    // matches. An empty list skips the loop, so the remainder is not taken by zero.
    for (int k = 1; k <= n; ++k) {
        const int row = ((selectedRow < 0 ? -1 : selectedRow) + k) % n;
        if (starts(entries_[row].name)) {
            selectedRow = row;
            return row;
        }
    }
    return -1;
}

void FolderFileList::StatusTexts(const std::string& path, std::string& time, std::string& size) {
    time.clear();
    size.clear();
    struct stat st {};
    if (path.empty() || ::stat(path.c_str(), &st) != 0)
        return;
    time = TimeText(NanosOf(st.st_mtim), false);
    const uint32_t low = uint32_t(uint64_t(st.st_size) & 0xFFFFFFFFu);
    // Rounds up: 1 byte and 1024 bytes give "1 KB", 1025 give "2 KB". The sum is made in 64 bits
    // so that it cannot wrap.
    size = std::to_string((uint64_t(low) + 1023) / 1024) + " KB";
}

std::string FolderFileList::RowTime(const FindRecord& r) {
    if (r.time == 0 || r.name == "..")
        return {};
    return TimeText(r.time, true);
}

std::string FolderFileList::RowSize(const FindRecord& r) {
    if (r.folder || (r.time == 0 && r.size == 0))
        return {};
    // Rounds down, unlike the status bar: 1500 bytes read "1 KB" here and "2 KB" there.
    return std::to_string(r.size / 1024) + " KB";
}

std::string FolderFileList::RowExt(const FindRecord& r) {
    if (r.folder)
        return {};
    const std::string ext = UpperExtension(r.name);
    return ext.empty() ? ext : ext.substr(1);
}

bool FolderFileList::AcceptFilePanelWidth(int width, int clientWidth) {
    if (clientWidth >= 2050)
        return width < 1024;
    // Dividing by 2.0 keeps the half pixel: a client width of 1001 accepts 500, one of 1000 stops
    // at 499.
    return width < clientWidth / 2.0;
}

bool FindRecordOf(const std::string& path, FindRecord& out) {
    struct stat st {};
    const size_t slash = path.rfind('/');
    // The path must contain a slash, since it is split into folder and name there; on false, out
    // is left as it was.
    if (path.empty() || slash == std::string::npos || ::stat(path.c_str(), &st) != 0)
        return false;
    out = RecordOf(slash == 0 ? "/" : path.substr(0, slash), path.substr(slash + 1));
    return true;
}

std::vector<std::string> LoadGerberFolderPath(const std::string& file) {
    std::vector<std::string> items;
    std::ifstream in(file, std::ios::binary);
    std::string line;
    // A file that cannot be opened simply gives an empty history. Binary reading keeps the
    // carriage return, which is stripped below, so both kinds of line ending work.
    while (in && std::getline(in, line) && int(items.size()) < kHistoryMax) {
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        if (!line.empty())
            items.push_back(line);
    }
    return items;
}

bool Add2GerberFolderPath(const std::string& file, const std::string& folder) {
    if (folder.empty() || IsPathIsTempPath(folder.c_str()))
        return true;
    std::vector<std::string> items = LoadGerberFolderPath(file);
    if (!items.empty() && items.front() == folder)
        return true;
    // Removing the folder before inserting it moves an older mention to the top instead of listing
    // it twice. A full history grows to 23 here and loses its oldest entry below.
    items.erase(std::remove(items.begin(), items.end(), folder), items.end());
    items.insert(items.begin(), folder);
    if (int(items.size()) > kHistoryMax)
        items.resize(kHistoryMax);
    std::string text;
    for (const std::string& item : items)
        text += item + "\r\n";
    return SaveBytesAtomically(file.c_str(), text.data(), text.size());
}

std::string GerberFolderHistoryFile() {
    char path[512] = {};
    MakeFullPathName_Ex(path, sizeof path, "Meridal.GP");
    return path;
}

} // namespace meridal

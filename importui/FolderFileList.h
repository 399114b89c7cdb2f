#pragma once
// The list of one folder as the import browser and the import wizard show
// it: sub-folders and files with date, size and extension, sorted by a
// column in either direction, with type-ahead search and a history of the
// folders imported from. It only reads the file system: nothing is run,
// opened or changed here, whatever the listed names hold.
//
// Paths use '/'; "/" is the root, which has no ".." entry. A folder that
// cannot be read lists only "..".
//
// Threads: one thread at a time.

#include <cstdint>
#include <string>
#include <vector>

namespace meridal {

// One listed entry.
struct FindRecord {
    std::string name;
    bool folder = false;
    uint64_t time = 0; // last write, nanoseconds since 1970 (0: unknown)
    uint64_t size = 0; // bytes
    bool operator==(const FindRecord&) const = default;
};

enum FolderColumn : int { kColumnName = 0, kColumnDate = 1, kColumnSize = 2, kColumnExt = 3 };

// The comparison of the list: folders before files, then by the column
// (ties by name); descending is the exact reverse. Names compare in the
// user's locale (the collation is made once per sort).
class FolderSortOrder {
public:
    FolderSortOrder(int column, bool descending);
    ~FolderSortOrder();
    FolderSortOrder(const FolderSortOrder&) = delete;
    FolderSortOrder& operator=(const FolderSortOrder&) = delete;
    bool operator()(const FindRecord& a, const FindRecord& b) const;

private:
    int Ascending(const FindRecord& a, const FindRecord& b) const;
    int column_;
    bool descending_;
    struct Collation;
    Collation* collation_;
};

// The extension of a name with its dot, in upper case; empty when none.
std::string UpperExtension(const std::string& name);

class FolderFileList {
public:
    // Lists folder (entries matching pattern; "*.*" and "*" take all).
    // Returns the number of entries, 0 while a listing runs already.
    int Fill(const std::string& folder, const std::string& pattern = "*.*");
    // Appends an entry (a file made meanwhile) without sorting.
    void add_ff(const FindRecord& record);
    void clear_ff();

    // A click on header column k: the same column reverses the direction.
    void HeaderClick(int column);
    void Sort(int column, bool descending);
    int SortColumn() const { return column_; }
    bool Descending() const { return descending_; }

    const std::vector<FindRecord>& Entries() const { return entries_; }
    const std::string& Folder() const { return folder_; }
    // The folder exactly as the last listing was given it (a trailing
    // separator kept): what the wizard stores as the import folder.
    const std::string& GivenFolder() const { return given_; }
    // The folder as the path box shows it.
    std::string FolderText() const { return folder_.empty() ? std::string() : folder_; }
    std::string PathOf(int row) const;
    bool IsFolderRow(int row) const;
    bool AtRoot() const { return folder_ == "/"; }
    // The parent folder "Back" lists; empty at the root.
    std::string Parent() const;
    // The folder an opened row lists ("..": the parent); empty when the row
    // is a file or opens nothing.
    std::string OpenTarget(int row) const;
    // The folder the path box's text lists: the text when it is a readable
    // folder, else its folder part when that is one; empty when neither or
    // when it is the current folder.
    std::string PathBoxTarget(const std::string& text) const;

    int selectedRow = -1;
    // The row of a file name (exact), or -1.
    int RowOf(const std::string& name) const;

    // Type-ahead: a printable key at time ms; the search runs from Tick once
    // the last key is more than 150 ms old. Returns the row found, or -1.
    void KeyPress(char c, uint64_t ms);
    int DelayedFindFile(uint64_t ms);
    const std::string& Typed() const { return typed_; }

    // The status bar's texts of a file: the time without conversion to
    // local time ("%02i-%02i-%04i %02i:%02i:%02i") and "%i KB" rounded up;
    // both empty when the file cannot be read.
    static void StatusTexts(const std::string& path, std::string& time, std::string& size);
    // The row texts: local time, "%u KB" (files), upper-case extension
    // without its dot (files).
    static std::string RowTime(const FindRecord& r);
    static std::string RowSize(const FindRecord& r);
    static std::string RowExt(const FindRecord& r);
    // Whether the splitter may give the file panel this width in a client
    // area this wide: under half of it, and on screens of 2050 pixels or
    // more under 1024 pixels, so the preview keeps the larger part.
    static bool AcceptFilePanelWidth(int width, int clientWidth);

    bool busy = false;

private:
    std::vector<FindRecord> entries_;
    std::string folder_;
    std::string given_;
    int column_ = kColumnName;
    bool descending_ = false;
    std::string typed_;
    uint64_t lastKey_ = 0;
};

// The entry of one path (its name part); false when it does not exist.
bool FindRecordOf(const std::string& path, FindRecord& out);

// The folder history: at most 22 folders, newest first, one a line.
std::vector<std::string> LoadGerberFolderPath(const std::string& file);
// Puts folder at the top (once) and writes the file; nothing for an empty
// folder or one in the temporary folder. False when the file cannot be written.
bool Add2GerberFolderPath(const std::string& file, const std::string& folder);
// The history file in the data folder ("Meridal.GP").
std::string GerberFolderHistoryFile();

} // namespace meridal

// The job walk, the per-file dispatch, drill layers, placement lists and the
// EDA package data.

#include "odb/OdbJob.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <system_error>

#include "foundation/AtomicSave.h"
#include "foundation/DebugLog.h"
#include "odb/OdbText.h"

namespace fs = std::filesystem;
using namespace meridal::odb;

namespace meridal::odb {

// The views point into bytes, so that buffer must outlive the list and stay unchanged. Clearing
// keeps the vector's capacity, which lets Convert reuse one list for file after file.
void SplitOdbLines(std::string_view bytes, std::vector<std::string_view>& lines) {
    lines.clear();
    LineCursor cursor(bytes);
    std::string_view line;
    while (cursor.Next(line))
        lines.push_back(line);
}

std::vector<std::string_view> SplitOdbLines(std::string_view bytes) {
    std::vector<std::string_view> lines;
    SplitOdbLines(bytes, lines);
    return lines;
}

namespace {

// Reads the whole regular file of at most 512 MiB into the storage that
// place(size) gives; the bytes read, or -1.
template <typename Place>
std::streamsize ReadBounded(const std::string& path, Place place) {
    std::error_code ec;
    if (!fs::is_regular_file(path, ec))
        return -1;
    const auto size = fs::file_size(path, ec);
    // The size is checked before place runs, so an oversized file costs no allocation.
    if (ec || size > kOdbMaxFileBytes)
        return -1;
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return -1;
    in.read(place(static_cast<size_t>(size)), static_cast<std::streamsize>(size));
    // A file that shrank since its size was taken sets eof and fail but not bad, so it still
    // counts as read, with gcount giving the bytes that really arrived.
    return in.bad() ? -1 : in.gcount();
}

constexpr size_t kFileCursorBuffer = 64 * 1024;

} // namespace

// A file that cannot be opened leaves file_ null. Fill then fails and Next gives no lines, so the
// constructor itself reports nothing.
FileLineCursor::FileLineCursor(const std::string& path)
    : file_(std::fopen(path.c_str(), "rb")), buffer_(new char[kFileCursorBuffer]) {
    line_.reserve(kOdbLineMax);
}

FileLineCursor::~FileLineCursor() {
    if (file_)
        std::fclose(file_);
}

bool FileLineCursor::Fill() {
    // Keeps bufferStart_ equal to the file offset of buffer_[0]: after a full first block of 65536
    // bytes, the second starts at 65536. It must use the old end_, so it comes before the reset.
    bufferStart_ += end_;
    pos_ = end_ = 0;
    if (!file_)
        return false;
    end_ = std::fread(buffer_.get(), 1, kFileCursorBuffer, file_);
    return end_ > 0;
}

// The view points into line_ and holds only until the next call. CR, LF and CR LF each end one
// line, and a line longer than kOdbLineMax is cut there but still consumed to its end, so the
// numbering stays right.
bool FileLineCursor::Next(std::string_view& line) {
    if (pos_ == end_ && !Fill())
        return false;
    // Taken after the possible Fill, which moves bufferStart_ and resets pos_; at_ is then the
    // file offset where this line begins, the value Seek needs to return to it.
    at_ = bufferStart_ + pos_;
    line_.clear();
    for (;;) {
        if (pos_ == end_ && !Fill())
            break; // the last line has no end
        const char* const p = buffer_.get() + pos_;
        const char* const e = buffer_.get() + end_;
        const char* q = p;
        while (q < e && *q != '\r' && *q != '\n')
            ++q;
        // Drops to 0 once the line is full. The append then adds nothing while the scan goes on to
        // the line's end.
        const size_t room = kOdbLineMax - line_.size();
        line_.append(p, std::min(static_cast<size_t>(q - p), room));
        pos_ = static_cast<size_t>(q - buffer_.get());
        if (q == e)
            continue;
        ++pos_;
        // When CR is the last byte of the buffer, the next block is loaded to look for its LF.
        // Without that, a CR LF split over two reads would count as an extra empty line. If Fill
        // fails, the buffer is not looked at.
        if (*q == '\r' && (pos_ < end_ || Fill()) && buffer_[pos_] == '\n')
            ++pos_;
        break;
    }
    line = line_;
    index_ = ++count_ - 1;
    return true;
}

// Offset and index must belong together and name the start of a line, since neither is checked
// here; the next call of Next gives that line with that index.
void FileLineCursor::Seek(size_t offset, size_t index) {
    count_ = index;
    // Inside the loaded block only pos_ moves, so short jumps back cost no read. An offset just
    // past the block also fits, because the file itself stands there and the next Fill carries on
    // from it.
    if (offset >= bufferStart_ && offset <= bufferStart_ + end_) {
        pos_ = offset - bufferStart_;
        return;
    }
    if (file_ && fseeko(file_, static_cast<off_t>(offset), SEEK_SET) != 0) {
        std::fclose(file_);
        file_ = nullptr; // no lines from here on
    }
    bufferStart_ = offset;
    // With end_ at 0 the next Fill adds nothing to bufferStart_, which already holds the new
    // offset.
    pos_ = end_ = 0;
}

bool ReadWholeFile(const std::string& path, std::string& bytes) {
    const std::streamsize n = ReadBounded(path, [&](size_t size) {
        bytes.assign(size, '\0');
        return bytes.data();
    });
    // Trims the string to the bytes that arrived and empties it on failure, so no zero padding is
    // left behind.
    bytes.resize(n < 0 ? 0 : static_cast<size_t>(n));
    return n >= 0;
}

bool FileBytes::Read(const std::string& path) {
    const std::streamsize n = ReadBounded(path, [&](size_t size) {
        // The block only grows, and smaller files reuse it. Each Read overwrites the old bytes, so
        // views into the previous file must be dropped before the next one is read.
        if (size > capacity_) {
            data_.reset(new char[size]);
            capacity_ = size;
        }
        return data_.get();
    });
    size_ = n < 0 ? 0 : static_cast<size_t>(n);
    return n >= 0;
}

// ImportODB_Ex builds output file names from layer folder names, so a name must stay a single path
// component. "a..b" passes, while ".." and "a/b" do not.
bool IsPlainName(const std::string& name) {
    return !name.empty() && name != "." && name != ".." && name.find('/') == std::string::npos &&
           name.find('\\') == std::string::npos && name.find('\0') == std::string::npos;
}

namespace {

bool LessNoCase(const std::string& a, const std::string& b) {
    // Folds ASCII letters only, so the order does not change with the locale; 'T' (84) becomes 't'
    // (116).
    const auto low = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c; };
    return std::lexicographical_compare(a.begin(), a.end(), b.begin(), b.end(),
                                        [&](char x, char y) { return low(x) < low(y); });
}

// The sub-folders of a folder (links left out), sorted case-blind.
std::vector<std::string> SubFolders(const fs::path& folder) {
    std::vector<std::string> names;
    std::error_code ec;
    // A folder that cannot be opened sets ec and gives an empty list. An error part way through
    // ends the walk and keeps the names found so far.
    for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
        std::error_code e2;
        // Leaving links out keeps the recursion in FindBelow from running in circles through a
        // link to a parent folder.
        if (it->is_directory(e2) && !it->is_symlink(e2))
            names.push_back(it->path().filename().string());
    }
    std::sort(names.begin(), names.end(), LessNoCase);
    return names;
}

// Searches depth first: the whole subtree of one child comes before its next sibling. With both
// "a/layers" and "layers" under the folder, "a/layers" is returned, because "a" sorts first. The
// depth limit ends the descent in very deep trees.
std::string FindBelow(const fs::path& folder, const std::string& name, int depth) {
    if (depth > 24)
        return {};
    for (const std::string& n : SubFolders(folder)) {
        if (EqualNoCase(n, name))
            return (folder / n).string();
        const std::string found = FindBelow(folder / n, name, depth + 1);
        if (!found.empty())
            return found;
    }
    return {};
}

} // namespace

// Jobs are written by tools on systems whose file names carry no case, so a
// job's own file or folder is taken under whatever case it was given; the
// exact spelling wins when both exist. Empty when there is none.
std::string ChildNoCase(const std::string& folder, const std::string& name, bool folderWanted) {
    std::error_code ec;
    const fs::path exact = fs::path(folder) / name;
    const auto fits = [&](const fs::path& p) {
        std::error_code e2;
        // Both tests follow links, unlike SubFolders, so a linked file or folder is accepted here.
        return folderWanted ? fs::is_directory(p, e2) : fs::is_regular_file(p, e2);
    };
    if (fits(exact))
        return exact.string();
    std::vector<std::string> hits;
    for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
        const std::string n = it->path().filename().string();
        if (EqualNoCase(n, name) && fits(it->path()))
            hits.push_back(n);
    }
    if (hits.empty())
        return {};
    // Directory order is unspecified, so the hits are sorted to make the choice repeatable. The
    // order is by byte value: "FEATURES" is taken before "Features".
    std::sort(hits.begin(), hits.end());
    return (fs::path(folder) / hits.front()).string();
}

namespace {

// The job's units ("UNITS=" of misc/info); inch when it says nothing.
bool JobImperial(const fs::path& root) {
    for (const std::string& m : SubFolders(root)) {
        if (!EqualNoCase(m, "misc"))
            continue;
        std::string bytes;
        const std::string info = ChildNoCase((root / m).string(), "info", false);
        if (info.empty() || !ReadWholeFile(info, bytes))
            continue;
        bool imperial = true;
        // The first units line decides. If a misc folder has no readable info file or no such
        // line, the search goes on with the next folder whose name matches.
        for (const std::string_view line : SplitOdbLines(bytes))
            if (IsUnitsLine(line, false, imperial))
                return imperial;
    }
    return true;
}

bool SaveText(const std::string& path, const std::string& text) {
    return meridal::SaveBytesAtomically(path.c_str(), text.data(), text.size());
}

std::string Unquoted(std::string s) {
    // The cut counts bytes, not characters. Swapping the quotes afterwards keeps the length.
    if (s.size() > 78)
        s.resize(78);
    std::replace(s.begin(), s.end(), '"', '\'');
    return s;
}

} // namespace

// Looks only below root, so a root that itself bears the name is not returned. Empty when nothing
// matches.
std::string FindFolder(const std::string& root, const std::string& name) {
    return FindBelow(fs::path(root), name, 0);
}

} // namespace meridal::odb

// ---------------------------------------------------------------- layer names

const std::vector<O2GE_ROW>& O2GE() {
    static const std::vector<O2GE_ROW> rows = [] {
        std::vector<O2GE_ROW> r = {{"bottom_layer", ".GBL", 1},   {"bottom_overlay", ".GBO", 2},
                                   {"bottom_paste", ".GBP", 3},   {"bottom_solder", ".GBS", 4},
                                   {"comp_+_top", ".CPT", 5},     {"drill", ".TXT", 6},
                                   {"keep-out_layer", ".GKO", 7}, {"top_layer", ".GTL", 8},
                                   {"top_overlay", ".GTO", 9},    {"top_paste", ".GTP", 10},
                                   {"top_solder", ".GTS", 11}};
        // These strings are static because the rows keep bare pointers to their text, and
        // GetODBFileExt hands such a pointer on to callers. The arrays have a fixed size, so the
        // strings never move while the table is in use.
        static std::string names[32], exts[32];
        for (int i = 0; i < 32; ++i) {
            names[i] = "mechanical_" + std::to_string(i + 1);
            exts[i] = ".GM" + std::to_string(i + 1);
            // For i = 0 this adds "mechanical_1" with ".GM1". All 32 mechanical layers share type
            // 12, so from here on the row index no longer tells the type.
            r.push_back({names[i].c_str(), exts[i].c_str(), 12});
        }
        return r;
    }();
    return rows;
}

int GetODBFileTypeIndex(const char* layer) {
    if (!layer)
        return -1;
    const auto& rows = O2GE();
    for (size_t i = 0; i < rows.size(); ++i)
        if (EqualNoCase(rows[i].name, layer))
            return static_cast<int>(i);
    return -1;
}

// An unknown layer gives an empty text rather than null, so ImportODB_Ex can append it directly:
// "top_layer" is written as "top_layer.GTL", a layer outside the table under its bare name.
const char* GetODBFileExt(const char* layer) {
    const int i = GetODBFileTypeIndex(layer);
    return i < 0 ? "" : O2GE()[static_cast<size_t>(i)].ext;
}

// The table's types start at 1, which leaves 0 free to mean a layer that is not in it.
int GetODBFileType(const char* layer) {
    const int i = GetODBFileTypeIndex(layer);
    return i < 0 ? 0 : O2GE()[static_cast<size_t>(i)].type;
}

// ---------------------------------------------------------------- conversion

TODBpp::TODBpp() = default;
TODBpp::~TODBpp() = default;

// Resets only what belongs to a single file. packageNames and edaDataFile stay, because the
// placement lists converted later by the same object still need them.
void TODBpp::Clear() {
    output.clear();
    packages.clear();
    recordsWritten = 0;
    readerRecords = 0;
    failure.clear();
}

// One unitScale_ step turns file units into inches, one milsPerUnit_ step into mils. For a metric
// file, 25.4 mm gives 1 inch or 1000 mils. Both factors must change together, so units are
// switched only through here.
void TODBpp::SetImperial(bool imperial) {
    imperial_ = imperial;
    unitScale_ = imperial ? 1.0 : 1.0 / 25.4;
    milsPerUnit_ = imperial ? 1000.0 : 1000.0 / 25.4;
}

// Runs one file through reading, the converter for its kind and saving. A null target converts
// without saving, as for the package data. False with an empty failure means that the file gave
// nothing to write, while a filled one is a real error that ImportODB_Ex reports.
bool TODBpp::Convert(const std::string& source, const char* target, const char* name, int kind) {
    Clear();
    // Every file starts in the units the job declares (misc/info, inch when
    // it says nothing): units carried over from the file listed before
    // would make a layer's scale depend on the names of its neighbours.
    SetImperial(jobImperial);
    source_ = source;
    std::error_code ec;
    const uintmax_t size = fs::is_regular_file(source, ec) ? fs::file_size(source, ec) : 0;
    // A failed file_size returns the largest value, so ec is tested first; otherwise an unreadable
    // file would be reported as too large.
    if (!ec && size > kOdbMaxFileBytes) {
        failure = "larger than 512 MiB, more than a layer holds";
        ErrorPrintf("ODB++ %s: %s\r\n", source.c_str(), failure.c_str());
        return false;
    }
    // Graphic layers, the large ones, are read a line at a time; the others
    // are read whole, to look back at their lines.
    const bool whole = kind != kOdbGerber;
    if (whole ? !input_.Read(source) : (ec || !fs::is_regular_file(source, ec))) {
        failure = "cannot be read";
        ErrorPrintf("ODB++ %s: cannot be read\r\n", source.c_str());
        return false;
    }
    // The list is a member so that its storage is reused between files. Its views point into
    // input_ and hold until the next Read or Release.
    std::vector<std::string_view>& lines = lines_;
    lines.clear();
    if (whole)
        SplitOdbLines(input_.View(), lines);
    bool ok = false;
    switch (kind) {
    case kOdbGerber:
        ok = ConvertGerber(source, static_cast<size_t>(size), name);
        break;
    case kOdbPlated:
    case kOdbNonPlated:
        ok = ConvertDrill(lines, kind == kOdbPlated);
        break;
    case kOdbPnP:
        ok = ConvertPnP(lines, name);
        break;
    case kOdbEdaData:
        ok = ConvertEDAData(lines);
        break;
    default:
        return false;
    }
    if (kind == kOdbEdaData) {
        // The packages keep their own copies, and a loaded package list may
        // live long: the file's bytes are not held for it.
        input_.Release();
        // These views point into the bytes just released, so the list goes with them. Assigning a
        // new vector gives up its storage too, which clear would keep.
        lines_ = std::vector<std::string_view>();
        if (ok)
            edaDataFile = source;
    }
    // Puts the package data beside the placement list under the same stem, so
    // "comp_+_top_Pick&Place.CSV" gets "comp_+_top_Pick&Place.eda". A copy that fails is logged
    // but does not fail the placement list.
    if (kind == kOdbPnP && ok && target && !edaDataFile.empty()) {
        const std::string copy = fs::path(target).replace_extension(".eda").string();
        std::string eda;
        if (!ReadWholeFile(edaDataFile, eda) || !SaveText(copy, eda))
            ErrorPrintf("Error copy %s to %s\r\n", edaDataFile.c_str(), copy.c_str());
    }
    if (ok && !failure.empty())
        ok = false;
    if (target && ok && !output.empty()) {
        ok = SaveText(target, output);
        if (!ok)
            failure = "cannot be written";
    }
    return ok;
}

// ---------------------------------------------------------------- drill layers

bool TODBpp::ConvertDrill(const std::vector<std::string_view>& lines, bool wantPlated) {
    // Works in three passes: it collects tools and holes, marks the plated holes, then writes the
    // holes grouped by tool. Hole coordinates stay in file units until the last pass.
    output = "M48\r\n;FILE_FORMAT=2:5\r\nINCH,LZ\r\n";
    std::map<int, int> tools; // tool number -> symbol number
    std::vector<ODB_DRILL_INFO_STRUCT> holes;
    const auto inRange = [&](double v) { return std::isfinite(v) && std::fabs(v * unitScale_) <= kOdbMaxInches; };
    for (size_t i = 0; i < lines.size(); ++i) {
        std::string attributes;
        const std::string_view rec = RecordPart(lines[i], &attributes);
        const std::string_view f = FirstField(rec);
        FieldReader r(rec);
        std::string t;
        bool imperial = imperial_;
        if (!f.empty() && f[0] == '$') {
            std::string name;
            r.Text(t);
            const int n = FieldReader::ParseInt(t.substr(1));
            // Round symbols only: "r" and a size ("rect..." is no tool).
            if (!r.Text(name) || n < 0 || n > 99989 || name.size() < 2 || name[0] != 'r' ||
                !((name[1] >= '0' && name[1] <= '9') || name[1] == '.'))
                continue;
            // The symbol size is in thousandths of the file's unit. "r60" in an inch file gives 60
            // / 1000 = 0.06 inch, and "r1000" in a metric file gives 1000 / 25.4 / 1000, about
            // 0.03937 inch.
            const double dia = FieldReader::ParseDouble(name.substr(1)) * unitScale_ / 1000.0;
            if (!std::isfinite(dia) || dia < 0 || dia > kOdbMaxInches)
                continue;
            // Tool numbers are one above the symbol numbers, so symbol 0 becomes T1. The map leads
            // back from the tool to the symbol that the hole records name.
            output += "T" + std::to_string(n + 1) + "C" + Fixed(dia, 5) + "\r\n";
            tools[n + 1] = n;
        } else if (!f.empty() && f[0] == '@') {
            std::string name;
            r.Text(t);
            const int n = FieldReader::ParseInt(t.substr(1));
            if (r.Text(name) && name.size() >= 6 && EqualNoCase(name.substr(0, 6), ".drill"))
                platedText = std::to_string(n) + "=0";
        } else if (f == "L" || f == "P") {
            ODB_DRILL_INFO_STRUCT h;
            std::string pol;
            const bool slot = f == "L";
            r.Text(t);
            // A slot lists start, end, symbol, polarity and D code; a hole lists one point,
            // symbol, polarity, D code and orientation. After the first field that fails, the &&
            // chains read no further.
            bool read = r.Double(h.xs) && r.Double(h.ys);
            if (slot)
                read = read && r.Double(h.xe) && r.Double(h.ye);
            read = read && r.Int(h.symbol) && r.Text(pol) && r.Int(h.dcode);
            if (!slot)
                read = read && r.Int(h.orientation);
            // No field is asked for after the D code of a slot or the
            // orientation of a hole: the attributes, where there are any,
            // follow there after a semicolon, and the writers leave them
            // out on plain holes, which would otherwise all be lost.
            if (!read)
                continue;
            if (!inRange(h.xs) || !inRange(h.ys) || !inRange(h.xe) || !inRange(h.ye)) {
                // One bad coordinate gives up the whole layer instead of dropping a hole
                // unnoticed. The index counts from 0, hence the + 1 in the message.
                failure = "coordinate out of range at line " + std::to_string(i + 1);
                ErrorPrintf("ODB++ %s line %zu: coordinate out of range\r\n", source_.c_str(), i + 1);
                return false;
            }
            h.polarity = pol == "P";
            h.slot = slot;
            h.attributes = attributes; // whole: the plated entry may come late
            holes.push_back(h);
        } else if (IsUnitsLine(rec, true, imperial)) {
            SetImperial(imperial);
        }
    }
    // Plated: one whole attribute entry equals the plated text ("11=0" is
    // not "1=0").
    for (ODB_DRILL_INFO_STRUCT& h : holes) {
        // Cuts the attributes at commas and semicolons and compares whole entries. With "11=0,1=0"
        // and the text "1=0", the first entry differs and the second, starting at 5, matches.
        // After the last entry, at passes the size and the loop ends.
        size_t at = 0;
        while (at <= h.attributes.size()) {
            size_t end = h.attributes.find_first_of(",;", at);
            if (end == std::string::npos)
                end = h.attributes.size();
            if (h.attributes.compare(at, end - at, platedText) == 0 && end - at == platedText.size())
                h.plated = 1;
            at = end + 1;
        }
    }
    int lastTool = -1;
    for (const auto& [tool, symbol] : tools) {
        // Tools come out in rising order because the map is sorted, and the holes of one tool in
        // reverse file order. A hole whose symbol was not accepted as a round tool matches no
        // entry and is not written.
        for (auto it = holes.rbegin(); it != holes.rend(); ++it) {
            // The same features file is converted twice, once for each value of wantPlated, and
            // this test keeps a hole from landing in both outputs.
            if ((it->plated != 0) != wantPlated || it->symbol != symbol)
                continue;
            // The tool line waits for the first matching hole, so a tool with no holes in this
            // output gets no section of its own.
            if (tool != lastTool) {
                output += "T" + Padded(tool, 2) + "\r\n";
                lastTool = tool;
            }
            const double s = unitScale_;
            output += "X" + Fixed(it->xs * s, 5) + "Y" + Fixed(it->ys * s, 5);
            // G85 between two points makes a slot from the first to the second.
            if (it->slot)
                output += "G85X" + Fixed(it->xe * s, 5) + "Y" + Fixed(it->ye * s, 5);
            output += "\r\n";
            ++recordsWritten;
        }
    }
    output += "M30\r\n";
    // False when no hole matched, which keeps Convert from saving a file of header and tools
    // alone.
    return recordsWritten > 0;
}

// ---------------------------------------------------------------- placements

bool TODBpp::ConvertPnP(const std::vector<std::string_view>& lines, const char* name) {
    output = "Units used: mil\r\n\"Designator\",\"Comment\",\"Layer\",\"Footprint\",\"Center-X(mil)\","
             "\"Center-Y(mil)\",\"Rotation\",\"Description\"\r\n";
    // A part of the bottom layer (or one flagged mirrored) is written on the
    // bottom side: written as "TopLayer" it would be shown and chosen with
    // the top side's parts. A double quote inside a name would end its CSV
    // field early, so it becomes a single quote.
    const bool bottomLayer = name && EqualNoCase(name, "comp_+_bot");
    for (size_t i = 0; i < lines.size(); ++i) {
        const std::string_view line = lines[i];
        if (!line.empty() && line[0] == 'C') {
            FieldReader r(line);
            std::string f, mirror, comp, part;
            int ref = 0;
            double x = 0, y = 0, rot = 0;
            if (!r.Text(f) || !EqualNoCase(f, "CMP") || !r.Int(ref) || !r.Double(x) || !r.Double(y) ||
                !r.Double(rot) || !r.Text(mirror) || !r.Text(comp) || !r.Text(part))
                continue;
            // Unlike in a drill layer, a component out of range is skipped and logged, and the
            // rest of the list is still written.
            if (!std::isfinite(x) || !std::isfinite(y) || !std::isfinite(rot) ||
                std::fabs(x * unitScale_) > kOdbMaxInches || std::fabs(y * unitScale_) > kOdbMaxInches) {
                ErrorPrintf("ODB++ %s line %zu: component out of range, skipped\r\n", source_.c_str(), i + 1);
                continue;
            }
            // Reverses the direction of rotation and brings it into 0 to 360. A rotation of 90
            // gives 630, then 270. fmod keeps the sign of its first argument, so 810 gives -90,
            // and the next step makes that 270.
            double out = std::fmod((360.0 - rot) + 360.0, 360.0);
            if (out < 0)
                out += 360.0;
            // Component records count packages from 0, while ConvertEDAData files them from 1, so
            // reference 0 looks up key 1. This needs the package data converted earlier by the
            // same object; otherwise the name falls back to "FPN0".
            const auto pkg = packageNames.find(ref + 1);
            const std::string footprint =
                pkg != packageNames.end() ? pkg->second.name : "FPN" + std::to_string(ref);
            const bool bottom = bottomLayer || mirror == "M";
            output += "\"" + Unquoted(comp) + "\",\"" + Unquoted(part) + "\",\"" +
                      (bottom ? "BottomLayer" : "TopLayer") + "\",\"" + Unquoted(footprint) + "\",\"" +
                      Fixed(x * milsPerUnit_, 6) + "\",\"" + Fixed(y * milsPerUnit_, 6) + "\",\"" +
                      Fixed(out, 6) + "\",\"\"\r\n";
            ++recordsWritten;
        } else {
            bool imperial = imperial_;
            if (IsUnitsLine(line, false, imperial))
                SetImperial(imperial);
        }
    }
    return recordsWritten > 0;
}

// ---------------------------------------------------------------- EDA packages

void TODBppPKG::AddPin(const ODB_PIN_STRUCT& pin) {
    // The copy starts without a shape. SetPinData gives one to the item added last, so a pin's
    // outline has to arrive before the next pin is added.
    items.push_back(pin);
    items.back().shape.clear();
}

bool TODBppPKG::SetPinData(std::vector<ODB_SHAPE_RECORD> shape) {
    if (items.empty())
        return false;
    items.back().shape = std::move(shape);
    return true;
}

// The sine and cosine are stored with the angle, so the angle must be changed through here to keep
// the three in step.
void TODBppPKG::SetAngle(double degrees) {
    angle = degrees * 3.14159265358979323846 / 180.0;
    cosine = std::cos(angle);
    sine = std::sin(angle);
}

bool TODBpp::ConvertEDAData(const std::vector<std::string_view>& lines) {
    // Reads the records as a small state machine. While open is true an outline has been started
    // with type 2 and not yet ended with type 3, and buffer gathers its records. Attaching hands
    // them to the item added last. PKG, CT, OB, OS, OE, CE in turn give the types 2, 4, 7, 8, 3.
    // taken notes that at least one known record was accepted.
    int counter = 0;
    bool open = false, taken = false;
    std::vector<ODB_SHAPE_RECORD> buffer;
    std::unique_ptr<TODBppPKG> current;
    const auto push = [&](int type, std::initializer_list<double> v = {}, uint8_t flag = 0) {
        ODB_SHAPE_RECORD r;
        r.type = type;
        int i = 0;
        for (double d : v)
            r.v[i++] = d;
        r.flag = flag;
        buffer.push_back(r);
    };
    const auto attach = [&] {
        // The buffer has been moved from, so it is set to a known empty state before reuse. With
        // no current package nothing is moved and the records stay.
        if (current && current->SetPinData(std::move(buffer)))
            buffer = {};
    };
    // Ends an outline still open when a new package or pin begins. It must run before the new item
    // is added, or the shape would go to that item instead of the one it was read for.
    const auto closeOpen = [&] {
        if (current && open) {
            push(3);
            open = false;
            attach();
        }
    };
    const auto fine = [&](std::initializer_list<double> v) {
        for (double d : v)
            if (!std::isfinite(d) || std::fabs(d * unitScale_) > kOdbMaxInches)
                return false;
        return true;
    };
    for (const std::string_view line : lines) {
        const std::string_view rec = RecordPart(line);
        FieldReader r(rec);
        std::string f;
        if (!r.Text(f))
            continue;
        if (EqualNoCase(f, "PKG")) {
            closeOpen();
            ODB_FOOTPRINT_STRUCT fp;
            if (!r.Text(fp.name) || !r.Double(fp.pitch) || !r.Double(fp.xmin) || !r.Double(fp.ymin) ||
                !r.Double(fp.xmax) || !r.Double(fp.ymax) || !fine({fp.xmin, fp.ymin, fp.xmax, fp.ymax}))
                continue;
            if (fp.name.size() > 78)
                fp.name.resize(78);
            // The index counts from 0, but after this step counter serves as a key from 1: the
            // first package has index 0 and stands in packageNames under 1.
            fp.index = counter++;
            // A package moves to the list only when the next one starts or the file ends, since
            // its pins and shapes are still arriving until then.
            if (current)
                packages.push_back(std::move(current));
            current = std::make_unique<TODBppPKG>(fp);
            // This blank first item takes the outline of the package itself, so the real pins
            // start at index 1.
            current->AddPin(ODB_PIN_STRUCT{});
            if (!open) {
                open = true;
                push(2);
            }
            packageNames[counter] = fp;
            taken = true;
        } else if (f == "PIN") {
            closeOpen();
            ODB_PIN_STRUCT pin;
            std::string type, a, b, c;
            if (!r.Text(pin.name) || !r.Text(type) || !r.Double(pin.x) || !r.Double(pin.y) || !r.Text(a) ||
                !r.Text(b) || !r.Text(c) || !fine({pin.x, pin.y}))
                continue;
            if (pin.name.size() > 30)
                pin.name.resize(30);
            pin.type = type[0];
            pin.f6 = a[0];
            pin.f7 = b[0];
            pin.f8 = c[0];
            if (current)
                current->AddPin(pin);
            taken = true;
        } else if (f == "RC" || f == "CR" || f == "SQ" || f == "OB" || f == "OS" || f == "OC") {
            double v[4] = {};
            // RC and OC carry four numbers, OB and OS two, CR and SQ three. Numbers not read stay
            // 0 and pass the range test.
            const int need = f == "RC" || f == "OC" ? 4 : f == "OB" || f == "OS" ? 2 : 3;
            bool read = true;
            for (int i = 0; i < need; ++i)
                read = read && r.Double(v[i]);
            std::string last;
            if (f == "OC" || f == "OB")
                read = read && r.Text(last);
            if (!read || !fine({v[0], v[1], v[2], v[3]}))
                continue;
            taken = true;
            if (f == "RC") {
                push(1, {v[0], v[1], v[2], v[3]});
            } else if (f == "CR" || f == "SQ") {
                // CR and SQ are whole outlines in one record. They use an outline already open, or
                // start one, then end it and attach it at once.
                if (!open)
                    push(2);
                push(f == "CR" ? 9 : 5, {v[0], v[1], v[2]});
                push(3);
                open = false;
                attach();
            } else if (f == "OB") {
                push(4, {v[0], v[1]}, 1);
            } else if (f == "OS") {
                push(7, {v[0], v[1]});
            } else {
                // The flag is 0 only when the last field is exactly "Y"; any other text gives 1.
                push(6, {v[0], v[1], v[2], v[3]}, last != "Y");
            }
        } else if (f == "CT") {
            taken = true;
            // Right after PKG an outline is already open, so CT joins it instead of adding a
            // second start record.
            if (!open) {
                open = true;
                push(2);
            }
        } else if (f == "CE") {
            taken = true;
            if (open) {
                open = false;
                push(3);
                attach();
            }
        } else if (f == "OE") {
            taken = true;
            push(8);
        } else {
            bool imperial = imperial_;
            if (IsUnitsLine(rec, false, imperial))
                SetImperial(imperial);
        }
    }
    // No further PKG record follows to push the last package, so it is added here.
    if (current)
        packages.push_back(std::move(current));
    recordsWritten = static_cast<int64_t>(packages.size());
    return taken;
}

// Compares without case and returns the first match, or -1. The index refers to packages and loses
// its meaning at the next Convert, which empties that list.
int TODBpp::FindFootPrint(const std::string& name) const {
    for (size_t i = 0; i < packages.size(); ++i)
        if (EqualNoCase(packages[i]->footprint.name, name))
            return static_cast<int>(i);
    return -1;
}

// The caller owns the result, which is null when the path is null or nothing usable was read.
std::unique_ptr<TODBpp> LoadEDA(const char* path) {
    auto job = std::make_unique<TODBpp>();
    if (!path || !job->Convert(path, nullptr, nullptr, kOdbEdaData))
        return nullptr;
    return job;
}

// ---------------------------------------------------------------- the job

bool ImportODB_Ex(const char* jobFolder, const char* outFolder) {
    return ImportODB_Ex(jobFolder, outFolder, nullptr);
}

// True means that at least one output file was made, even if other layers failed, so a caller who
// needs all of them must also look at the report's failures. The report is reset first and may be
// null.
bool ImportODB_Ex(const char* jobFolder, const char* outFolder, OdbImportReport* report) {
    OdbImportReport local;
    OdbImportReport& rep = report ? *report : local;
    rep = OdbImportReport{};
    if (!jobFolder || !*jobFolder || !outFolder || !*outFolder)
        return false;
    const auto started = std::chrono::steady_clock::now();
    const std::string layers = FindFolder(jobFolder, "layers");
    if (layers.empty()) {
        ErrorPrintf("ODB++ %s: no layers folder\r\n", jobFolder);
        rep.failures.push_back("the job has no layers folder");
        return false;
    }
    std::error_code ec;
    rep.layersFolder = fs::path(layers).lexically_relative(jobFolder).generic_string();
    TODBpp job;
    const std::string eda = FindFolder(jobFolder, "eda");
    job.symbolsFolder = FindFolder(jobFolder, "Symbols");
    rep.eda = !eda.empty();
    rep.symbols = !job.symbolsFolder.empty();
    // The job root holds "misc/info" three levels above the layers folder
    // (<job>/steps/<step>/layers).
    job.jobImperial = JobImperial(fs::path(layers).parent_path().parent_path().parent_path());
    const std::string edaData = eda.empty() ? std::string() : ChildNoCase(eda, "data", false);
    // The package data must come before the layers, because the placement lists take their
    // footprint names and the copied data file from it. If it fails, the import goes on with "FPN"
    // names.
    if (!edaData.empty())
        job.Convert(edaData, nullptr, nullptr, kOdbEdaData);
    const fs::path out(outFolder);
    fs::create_directories(out, ec);
    int files = 0;
    for (const std::string& n : SubFolders(layers)) {
        if (!IsPlainName(n))
            continue;
        const std::string layer = (fs::path(layers) / n).string();
        const std::string features = ChildNoCase(layer, "features", false);
        // A folder without a features file gives no output, even if it holds components.
        if (features.empty())
            continue;
        const std::string ext = GetODBFileExt(n.c_str());
        const auto convert = [&](const std::string& source, const std::string& target, int kind) {
            if (job.Convert(source, (out / target).string().c_str(), n.c_str(), kind)) {
                ++files;
                rep.files.push_back({target, n, kind, job.recordsWritten});
            } else if (!job.failure.empty()) {
                // A file that merely had nothing to write leaves failure empty and is passed over,
                // so an empty plated or non-plated half is not reported as an error.
                ErrorPrintf("ODB++ layer '%s' not converted: %s\r\n", n.c_str(), job.failure.c_str());
                rep.failures.push_back("layer '" + n + "': " + job.failure);
            }
        };
        const std::string components = ChildNoCase(layer, "components", false);
        // A tools file marks a drill layer, and it is tested before components. The features are
        // then converted twice, for example into "drill_plated.TXT" and "drill_non_plated.TXT".
        if (!ChildNoCase(layer, "tools", false).empty()) {
            convert(features, n + "_plated" + ext, kOdbPlated);
            convert(features, n + "_non_plated" + ext, kOdbNonPlated);
        } else if (!components.empty()) {
            convert(components, n + "_Pick&Place.CSV", kOdbPnP);
        } else {
            convert(features, n + ext, kOdbGerber);
        }
    }
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - started);
    ErrorPrintf("ODB2Gerber %i files %ims\r\n", files, static_cast<int>(ms.count()));
    return files > 0;
}

#include "gcodegen/ProgramFiles.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "foundation/DebugLog.h"
#include "foundation/FarMalloc.h"
#include "foundation/TextBuffer.h"
#include "foundation/TextFields.h"
#include "foundation/Translate.h"
#include "gcodegen/ProgramSet.h"
#include "appcore/SettingsRows.h"

int32_t HPGL_Export_Files = 0;

namespace {

constexpr const char kBegin[] = "( **BEGIN** )\r\n";
constexpr const char kEnd[] = "( **END** )\r\n";

std::vector<meridal::LITE_OUTPUT_FILE>& Files() {
    static std::vector<meridal::LITE_OUTPUT_FILE> files;
    return files;
}

// As the output dialog cleans names: control bytes, '*', '/', '?', '\' and
// bytes from 128 up become '~', blanks around are dropped. A name so cleaned
// holds no '/' and stays one component inside the folder.
std::string CleanName(const char* text, size_t room) {
    std::string s(text, strnlen(text, room));
    std::vector<char> buf(s.begin(), s.end());
    buf.push_back(0);
    FilterFileName(buf.data(), '~');
    s = buf.data();
    const size_t a = s.find_first_not_of(' ');
    if (a == std::string::npos)
        return {};
    const size_t b = s.find_last_not_of(' ');
    return s.substr(a, b - a + 1);
}

// Whole-file write through a new file beside the target, renamed over it, so
// a failure leaves the old file whole. The reason of a failure is the
// system's text of the step that failed. No flush to the disk: the files are
// made again from the program set at will, and a flush per file would cost
// more than the writing.
using Pieces = std::vector<std::string_view>;

bool WriteWhole(const std::string& path, const Pieces& pieces, std::string* reason) {
    static std::atomic<uint32_t> counter{0};
    const size_t slash = path.find_last_of('/');
    const std::string folder = slash == std::string::npos ? "." : path.substr(0, slash);
    struct stat old {};
    const bool keepMode = stat(path.c_str(), &old) == 0 && S_ISREG(old.st_mode);
    if (stat(path.c_str(), &old) == 0 && S_ISDIR(old.st_mode)) {
        *reason = std::strerror(EISDIR);
        return false;
    }
    std::string temp;
    int fd = -1;
    int error = 0;
    for (int attempt = 0; attempt < 50 && fd < 0; ++attempt) {
        char name[40];
        std::snprintf(name, sizeof name, "/.~%08X%04X.tmp", static_cast<unsigned>(getpid()),
                      counter.fetch_add(1) & 0xFFFFu);
        temp = folder + name;
        fd = open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        error = fd < 0 ? errno : 0;
        if (fd < 0 && error != EEXIST)
            break;
    }
    if (fd < 0) {
        *reason = std::strerror(error);
        return false;
    }
    auto fail = [&](int e) {
        close(fd);
        unlink(temp.c_str());
        *reason = std::strerror(e);
        return false;
    };
    if (keepMode && fchmod(fd, old.st_mode & 07777) != 0)
        return fail(errno);
    for (const std::string_view piece : pieces) {
        size_t done = 0;
        while (done < piece.size()) {
            const ssize_t n = write(fd, piece.data() + done, piece.size() - done);
            if (n < 0) {
                if (errno == EINTR)
                    continue;
                return fail(errno);
            }
            done += static_cast<size_t>(n);
        }
    }
    if (close(fd) != 0) {
        const int e = errno;
        unlink(temp.c_str());
        *reason = std::strerror(e);
        return false;
    }
    if (rename(temp.c_str(), path.c_str()) != 0) {
        const int e = errno;
        unlink(temp.c_str());
        *reason = std::strerror(e);
        return false;
    }
    return true;
}

int64_t CountLines(const char* text, size_t size) {
    // Eight bytes at a time: a search call per line, the lines a few dozen
    // bytes each, took as long as writing the file. In x, a byte that was a
    // line end is 0; the sum of its low seven bits and 0x7F then stays below
    // 0x80 and its own top bit is clear, so only its top bit remains set
    // (sums never carry into the next byte).
    constexpr uint64_t kLow = 0x7F7F7F7F7F7F7F7FULL;
    constexpr uint64_t kEnds = 0x0A0A0A0A0A0A0A0AULL;
    int64_t n = 0;
    size_t i = 0;
    for (; i + 8 <= size; i += 8) {
        uint64_t w;
        std::memcpy(&w, text + i, 8);
        const uint64_t x = w ^ kEnds;
        // One bit a line end in each byte's lowest place, summed into the
        // top byte by the multiplication (at most 8: no carry out of it).
        const uint64_t ends = (~(((x & kLow) + kLow) | x | kLow)) >> 7;
        n += static_cast<int64_t>((ends * 0x0101010101010101ULL) >> 56);
    }
    for (; i < size; ++i)
        n += text[i] == '\n';
    return n;
}

// The pieces without any occurrence of the words. A word never spans two
// pieces: pieces end at line ends and the words are whole lines.
Pieces Without(Pieces pieces, std::initializer_list<const char*> words) {
    for (const char* word : words) {
        const std::string_view w(word);
        Pieces next;
        next.reserve(pieces.size() + 2);
        for (std::string_view piece : pieces) {
            for (size_t hit = piece.find(w); hit != std::string_view::npos; hit = piece.find(w)) {
                if (hit > 0)
                    next.push_back(piece.substr(0, hit));
                piece.remove_prefix(hit + w.size());
            }
            if (!piece.empty())
                next.push_back(piece);
        }
        pieces.swap(next);
    }
    return pieces;
}

// The one rule of a joined file, for MergeGcode and the side files alike: a
// program after the first joins from behind its begin marker (one without it
// is left out: false) and cuts the program before it at that one's end
// marker, so the footer of every program but the last goes. taken: the text
// of the program, then what of it joins; before: what the joined file holds
// so far of the program before.
bool JoinRule(bool first, std::string_view& before, std::string_view& taken) {
    if (first)
        return true;
    const size_t begin = taken.find(kBegin);
    if (begin == std::string_view::npos)
        return false;
    taken.remove_prefix(begin + sizeof kBegin - 1);
    const size_t end = before.find(kEnd);
    if (end != std::string_view::npos)
        before = before.substr(0, end);
    return true;
}

// The joined side file as MergeGcode builds it, without copying the
// programs: title lines (kept in titles) and slices of the program texts.
// Merging into one text and cutting the markers out of it costs more than
// twice the whole output of the programs.
Pieces JoinedPieces(const uint32_t (&order)[7], std::vector<std::string>& titles) {
    Pieces pieces;
    titles.reserve(7);
    std::string_view none;
    for (const uint32_t code : order) {
        const meridal::PROGRAM_CODE_INFO* c = meridal::FindProgramCode(code);
        if (!*c->text)
            continue;
        std::string_view taken(*c->text);
        if (!JoinRule(pieces.empty(), pieces.empty() ? none : pieces.back(), taken))
            continue;
        titles.push_back(std::string("(*** ") + c->mergedTitle + " ***)\r\n");
        pieces.push_back(titles.back());
        if (!taken.empty())
            pieces.push_back(taken);
    }
    return pieces;
}

} // namespace

bool MergeGcode(char** merged, const char* text, const char* title, int32_t& length) {
    if (!text || !merged)
        return false;
    const bool first = length <= 0;
    std::string_view before;
    if (*merged && !first)
        before = std::string_view(*merged, static_cast<size_t>(length));
    std::string_view taken(text);
    if (!JoinRule(first, before, taken))
        return false;
    if (*merged && !first)
        length = static_cast<int32_t>(before.size());
    std::string head = "(*** ";
    head += title ? title : "";
    head += " ***)\r\n";
    const int32_t a =
        AppendToBuffer_Ex(merged, length, head.data(), static_cast<int32_t>(head.size()));
    if (a <= 0)
        return false;
    length += a;
    if (!taken.empty()) {
        const int32_t b =
            AppendToBuffer_Ex(merged, length, taken.data(), static_cast<int32_t>(taken.size()));
        if (b <= 0)
            return false;
        length += b;
    }
    return true;
}

namespace meridal {

const std::vector<LITE_OUTPUT_FILE>& LastLiteOutputFiles() {
    return Files();
}

} // namespace meridal

namespace {

// Writes the pieces as the file of title; see SaveLiteOutputGCode.
bool WriteProgramFile(const Pieces& pieces, const char* title, int& errors, bool& failed,
                      char* path, std::string* reason) {
    const std::string name = CleanName(szLiteOutputName, sizeof szLiteOutputName);
    const std::string ext = CleanName(szGCodeExportFileNameExt, sizeof szGCodeExportFileNameExt);
    const std::string file =
        name.empty() ? std::string(title) + "." + ext : name + " - " + title + "." + ext;
    const std::string full =
        std::string(szLiteOutputPath, strnlen(szLiteOutputPath, sizeof szLiteOutputPath)) + "/" +
        file;
    if (path) {
        const size_t n = std::min(full.size(), static_cast<size_t>(kLiteOutputPathSize - 1));
        std::memcpy(path, full.data(), n);
        path[n] = 0;
    }
    meridal::LITE_OUTPUT_FILE record;
    record.name = file;
    for (const std::string_view piece : pieces) {
        record.bytes += static_cast<int64_t>(piece.size());
        record.lines += CountLines(piece.data(), piece.size());
    }
    std::string why;
    if (WriteWhole(full, pieces, &why)) {
        record.written = true;
        Files().push_back(std::move(record));
        return true;
    }
    ErrorPrintf("SaveLiteOutputGCode: %s: %s\n", full.c_str(), why.c_str());
    record.reason = why;
    Files().push_back(std::move(record));
    if (reason)
        *reason = why;
    ++errors;
    failed = true;
    return false;
}

} // namespace

bool SaveLiteOutputGCode(char** text, const char* title, int& errors, bool& failed, char* path,
                         std::string* reason) {
    failed = false;
    if (!text || !*text)
        return false;
    return WriteProgramFile({std::string_view(*text)}, title, errors, failed, path, reason);
}

meridal::HPGL_OUTPUT_HOOKS& meridal::HpglOutputHooks() {
    static HPGL_OUTPUT_HOOKS hooks;
    return hooks;
}

bool LiteOutputHPGL() {
    const meridal::HPGL_OUTPUT_HOOKS& h = meridal::HpglOutputHooks();
    struct Plot {
        uint32_t code;
        const char* name;
    };
    static const Plot plots[] = {
        {1, "Insulation (Top)"},  {2, "Insulation (Bottom)"}, {128, "Rubout (Top)"},
        {256, "Rubout (Bottom)"}, {16, "Mech (Top)"},         {32, "Mech (Bottom)"},
        {2048, "Stencil (Top)"},  {4096, "Stencil (Bottom)"},
    };
    if (h.exportProgram)
        for (const Plot& p : plots) {
            const meridal::PROGRAM_CODE_INFO* c = meridal::FindProgramCode(p.code);
            if (c && c->text && *c->text && h.exportProgram(*c->text, p.name))
                ++HPGL_Export_Files;
        }
    char name[387] = {};
    if (h.drillName && h.exportDrill) {
        if (h.drillName(name, sizeof name, "Drill (Top)") &&
            h.exportDrill(name, 0, "Drill (Top)", 4))
            ++HPGL_Export_Files;
        if (h.drillName(name, sizeof name, "Drill (Bottom)") &&
            h.exportDrill(name, 1, "Drill (Bottom)", 5))
            ++HPGL_Export_Files;
    }
    if (h.drillName && h.exportRegPins && h.drillName(name, sizeof name, "Registration Pins") &&
        h.exportRegPins(name, "Registration Pins"))
        ++HPGL_Export_Files;
    return HPGL_Export_Files > 0;
}

bool LiteOutputGCode() {
    Files().clear();
    if (fHPGL_Export)
        return LiteOutputHPGL();
    struct Row {
        uint32_t code; // 0: the joined file of side
        int side;
    };
    static const Row rows[] = {
        {1, 0},     {8192, 0}, {4, 0},     {512, 0},   {128, 0},  {16, 0},
        {32768, 0}, {0, 0},    {2, 1},     {16384, 1}, {8, 1},    {1024, 1},
        {256, 1},   {32, 1},   {65536, 1}, {0, 1},     {2048, 0}, {4096, 1},
    };
    static const uint32_t joinedTop[] = {1, 128, 8192, 4, 512, 32768, 16};
    static const uint32_t joinedBottom[] = {2, 256, 16384, 8, 1024, 65536, 32};
    char* message = nullptr;
    int errors = 0;
    int written = 0;
    for (const Row& r : rows) {
        bool failed = false;
        char full[kLiteOutputPathSize] = {};
        std::string why;
        bool ok = false;
        if (r.code != 0) {
            const meridal::PROGRAM_CODE_INFO* c = meridal::FindProgramCode(r.code);
            if (!*c->text)
                continue;
            ok = SaveLiteOutputGCode(c->text, c->listText, errors, failed, full, &why);
        } else {
            std::vector<std::string> titles;
            const Pieces joined = JoinedPieces(r.side ? joinedBottom : joinedTop, titles);
            if (joined.empty())
                continue;
            ok =
                WriteProgramFile(Without(joined, {kEnd, kBegin}),
                                 r.side ? "Bottom (All)" : "Top (All)", errors, failed, full, &why);
        }
        if (ok)
            ++written;
        if (failed)
            SprintfBuffer(
                &message,
                (GetTranslateText("[S588]", "Cannot create the '%s' file! (%s)") + "\r\n").c_str(),
                full, why.c_str());
    }
    if (errors > 0) {
        AppendToBuffer(
            &message,
            ("\r\n" + GetTranslateText("[S589]", "Invalid path, access rights or file in use!"))
                .c_str());
        if (auto& box = meridal::ProgramSetHooks().messageBoxNC; box && message)
            box(message, GetTranslateText("[S590]", "Meridal -> Fatal Error").c_str());
    }
    if (message)
        __farfree_Ex1(&message);
    return written > 0 && errors == 0;
}

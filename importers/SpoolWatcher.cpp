/*
 * Watches a private folder for print jobs, turns a settled file into a page and hands that page to
 * the sink, or to the page queue when no sink is given. One watcher thread scans, renames a ready
 * job to a hidden working name and converts it; the job is then deleted, put back or moved to a
 * failed folder. The first bytes choose the route: a "#" stream is decoded directly, a PBM is
 * rewritten as such a stream, and PDF or PostScript first passes through Ghostscript to become a
 * PBM. Atomic flags carry stop, pause and running state between the controlling thread and the
 * watcher.
 */
#include "importers/SpoolWatcher.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <map>
#include <mutex>

#include <dirent.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "foundation/DebugLog.h"
#include "foundation/ThreadSetup.h"
#include "importers/PageQueue.h"
#include "platform/Clock.h"
#include "platform/Folders.h"
#include "platform/Platform.h"

// Passed to posix_spawnp so that the child gets this process's environment.
extern char** environ;

namespace meridal {

namespace {

// The leading dot matters: ScanOnce skips hidden names, so a job being converted is not picked up
// a second time.
constexpr const char* kWorkingPrefix = ".taking-";
constexpr const char* kFailedFolder = "failed";
// Larger pictures are refused before they are read.
constexpr int64_t kMaxPictureBytes = int64_t{256} * 1024 * 1024;
// Size commands carry at most five digits.
constexpr int32_t kMaxStreamDots = 99999;

// A function-local static, so it is built on first use. The default has no slash, which makes
// posix_spawnp search PATH for it.
std::string& GhostscriptPath() {
    static std::string path = "gs";
    return path;
}

// Owns one descriptor and closes it on every way out of a scope. A negative value from a failed
// open is held but not closed.
class Fd {
public:
    explicit Fd(int fd) : fd_(fd) {}
    ~Fd() {
        if (fd_ >= 0)
            close(fd_);
    }
    // A copy would close the same number twice, the second time perhaps a descriptor opened since
    // by another thread.
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    int get() const { return fd_; }

private:
    int fd_;
};

// Reads the whole regular file at path, refused beyond limit bytes.
bool ReadWhole(const std::string& path, int64_t limit, std::string& out, std::string& why) {
    // O_NOFOLLOW refuses a link as the last path component, and O_CLOEXEC keeps the descriptor out
    // of a Ghostscript child. The type and size are then taken from the open descriptor, so they
    // describe the very file that is read.
    Fd fd(open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
    struct stat st {};
    if (fd.get() < 0 || fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode)) {
        why = "cannot be opened";
        return false;
    }
    if (st.st_size > limit) {
        why = "picture too large";
        return false;
    }
    out.resize(static_cast<size_t>(st.st_size));
    size_t done = 0;
    while (done < out.size()) {
        const ssize_t got = read(fd.get(), out.data() + done, out.size() - done);
        if (got <= 0)
            break;
        done += static_cast<size_t>(got);
    }
    // The file may have shrunk since fstat, so the string is cut to what was read.
    // PbmToSpoolStream checks the length against the header afterwards.
    out.resize(done);
    return true;
}

std::string FolderOf(const std::string& path) {
    const size_t slash = path.rfind('/');
    return slash == std::string::npos ? std::string(".") : path.substr(0, slash);
}

SpoolIntakeResult DecodeStream(const std::string& stream, const std::atomic<bool>* stop,
                               SpoolPageSink sink, SpoolIntakeKind kind) {
    SpoolIntakeResult r;
    r.kind = kind;
    TNTPRNDecode decoder(stop, std::move(sink));
    r.decode = decoder.ConvertMemory(reinterpret_cast<const uint8_t*>(stream.data()),
                                     stream.size());
    return r;
}

// decode.ok keeps its default of false, so filling in the reason is enough to report a failure.
SpoolIntakeResult Refused(SpoolIntakeKind kind, const std::string& why) {
    SpoolIntakeResult r;
    r.kind = kind;
    r.decode.reason = why;
    return r;
}

// --- the watcher thread's state ------------------------------------------

std::atomic<bool> gStop{false};
// Checked between passes, so pausing does not interrupt a conversion already under way.
std::atomic<bool> gPaused{false};
// True from just before the thread starts until its loop has ended. UnInstallPrintSpoolNT polls it
// because that wait can have a time limit.
std::atomic<bool> gRunning{false};
platform::Thread* gThread = nullptr; // main thread only
std::string gFolder;                 // set before the thread starts

// What the last pass saw of a file; sinceMs is when this size and modification time were first
// seen together.
struct Seen {
    off_t size = 0;
    int64_t mtimeNs = 0;
    uint64_t sinceMs = 0;
};

// Moves the working file to failed/ under its own name (numbered when taken).
void MoveToFailed(const std::string& working, const std::string& name) {
    const std::string failed = gFolder + "/" + kFailedFolder;
    if (mkdir(failed.c_str(), 0700) != 0 && errno != EEXIST) {
        ErrorPrintf("Spool: '%s' could not be kept (%s); deleted\n", name.c_str(),
                    std::strerror(errno));
        unlink(working.c_str());
        return;
    }
    // link fails with EEXIST where rename would replace the target, so an earlier failed job of
    // the same name survives. A second "job" becomes "job.1", a third "job.2"; any other error
    // ends the search.
    for (int n = 0; n < 1000; ++n) {
        const std::string target =
            failed + "/" + (n == 0 ? name : name + "." + std::to_string(n));
        if (link(working.c_str(), target.c_str()) == 0) {
            unlink(working.c_str());
            return;
        }
        if (errno != EEXIST)
            break;
    }
    ErrorPrintf("Spool: '%s' could not be moved to %s; deleted\n", name.c_str(), failed.c_str());
    unlink(working.c_str());
}

// Puts a file whose conversion was stopped back under its own name, so that
// the next start takes it again.
void PutBack(const std::string& working, const std::string& name) {
    const std::string target = gFolder + "/" + name;
    // link again, so a new job that has taken the name meanwhile is not overwritten; the stopped
    // one then goes to the failed folder.
    if (link(working.c_str(), target.c_str()) == 0)
        unlink(working.c_str());
    else
        MoveToFailed(working, name);
}

// Claims one job, converts it and settles what becomes of the file.
void TakeFile(const std::string& name) {
    std::string working = gFolder + "/" + kWorkingPrefix + "XXXXXX";
    // mkstemp reserves a unique name by creating an empty file, which the rename below replaces in
    // one step. Both names lie in the same folder, so no copy across file systems is needed.
    const int fd = mkstemp(working.data());
    if (fd < 0) {
        ErrorPrintf("Spool: no working name in %s (%s)\n", gFolder.c_str(), std::strerror(errno));
        return;
    }
    close(fd);
    const std::string source = gFolder + "/" + name;
    if (rename(source.c_str(), working.c_str()) != 0) {
        // The job kept its own name, so just the empty placeholder has to go.
        unlink(working.c_str());
        return; // tried again on a later pass
    }
    const SpoolIntakeResult r = ConvertSpoolFile(working.c_str(), &gStop);
    if (r.decode.ok) {
        unlink(working.c_str());
        return;
    }
    // Tested after success, so a job that finished just as the stop came is deleted and not
    // printed again. Any failure while the stop flag is set counts as an interruption.
    if (gStop.load()) {
        PutBack(working, name);
        return;
    }
    ErrorPrintf("Spool: '%s' (%s) not read: %s (byte %lli); kept in %s/%s\n", name.c_str(),
                SpoolIntakeName(r.kind), r.decode.reason.c_str(),
                static_cast<long long>(r.decode.byte), gFolder.c_str(), kFailedFolder);
    MoveToFailed(working, name);
}

// One pass over the folder: notes sizes and times, takes the oldest file that
// held still long enough. True when a file was taken.
bool ScanOnce(std::map<std::string, Seen>& seen) {
    DIR* dir = opendir(gFolder.c_str());
    if (!dir)
        return false;
    const uint64_t now = platform::NowMs();
    std::map<std::string, Seen> next;
    std::string ready;
    int64_t readyTime = 0;
    while (dirent* e = readdir(dir)) {
        // A name from the folder is one component; hidden names are work in
        // progress (ours or a writer's).
        const std::string name = e->d_name;
        if (name.empty() || name[0] == '.' || name == kFailedFolder ||
            name.find('/') != std::string::npos)
            continue;
        struct stat st {};
        // AT_SYMLINK_NOFOLLOW examines a link itself, which the regular-file test below then
        // rejects. A file that vanished since readdir is skipped.
        if (fstatat(dirfd(dir), name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0)
            continue;
        // Files of other users are ignored, and an empty file waits until something has been
        // written to it.
        if (!S_ISREG(st.st_mode) || st.st_uid != geteuid() || st.st_size <= 0)
            continue;
        const int64_t mtime = int64_t{st.st_mtim.tv_sec} * 1000000000 + st.st_mtim.tv_nsec;
        // The settle time starts anew unless the previous pass saw the same size and time. A file
        // first seen at 5000 ms and unchanged since is ready on the first pass at or after 5000 +
        // kSpoolSettleMs.
        Seen s{st.st_size, mtime, now};
        const auto old = seen.find(name);
        if (old != seen.end() && old->second.size == s.size && old->second.mtimeNs == mtime) {
            s.sinceMs = old->second.sinceMs;
            if (now - s.sinceMs >= kSpoolSettleMs && (ready.empty() || mtime < readyTime)) {
                ready = name;
                readyTime = mtime;
            }
        }
        next.emplace(name, s);
    }
    closedir(dir);
    // next holds just the names met in this pass, so entries for files that are gone drop out
    // here.
    seen.swap(next);
    if (ready.empty())
        return false;
    // If TakeFile cannot rename the job, it is treated as newly seen and must settle again before
    // the next try.
    seen.erase(ready);
    TakeFile(ready);
    return true;
}

void PrintSpoolNT_ThreadProc() {
    InitThread8087();
    std::map<std::string, Seen> seen;
    // A pass that took a file is followed by another almost at once, so waiting jobs go oldest
    // first without the 100 ms idle pause.
    while (!gStop.load()) {
        platform::SleepMs(1);
        if (gStop.load())
            break;
        if (gPaused.load()) {
            platform::SleepMs(50);
            continue;
        }
        const auto& modeNC = GetSpoolWatcherHooks().modeNC;
        if (modeNC && modeNC()) {
            platform::SleepMs(500);
            continue;
        }
        if (!ScanOnce(seen))
            platform::SleepMs(100);
    }
    // Must stay the last step: UnInstallPrintSpoolNT takes false to mean that Join will return
    // promptly and the queue can go.
    gRunning.store(false);
}

} // namespace

// The watcher reads the hooks without a lock, so they should be set before InstallPrintSpoolNT
// starts the thread.
SpoolWatcherHooks& GetSpoolWatcherHooks() {
    static SpoolWatcherHooks hooks;
    return hooks;
}

// Empty when there is no user data folder; InstallPrintSpoolNT then refuses to start.
std::string SpoolFolderPath() {
    const std::string home = platform::UserDataHome();
    return home.empty() ? std::string() : home + "/Meridal/spool";
}

bool MakeSpoolFolder(const std::string& folder, std::string* why) {
    if (!platform::EnsureUserFolder(folder, why))
        return false;
    struct stat st {};
    // lstat does not follow a link, so a link that points to a folder is refused as well.
    if (lstat(folder.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) {
        if (why)
            *why = "a link, not a folder";
        return false;
    }
    return true;
}

const char* SpoolIntakeName(SpoolIntakeKind kind) {
    switch (kind) {
    case SpoolIntakeKind::Stream:
        return "stream";
    case SpoolIntakeKind::Pdf:
        return "pdf";
    case SpoolIntakeKind::PostScript:
        return "postscript";
    case SpoolIntakeKind::Pbm:
        return "pbm";
    case SpoolIntakeKind::Unknown:
        break;
    }
    return "unknown";
}

// Rewrites a binary PBM as a stream the decoder reads. The header is checked in full before any
// row is touched, and stream is assigned once the raster is known to be long enough.
bool PbmToSpoolStream(const uint8_t* data, size_t size, std::string& stream, std::string& why) {
    size_t at = 2;
    if (size < 2 || data[0] != 'P' || data[1] != '4') {
        why = "not a binary PBM";
        return false;
    }
    // Skips white space and "#" comments, which PBM allows between header fields.
    auto skipSpace = [&] {
        while (at < size) {
            if (data[at] == '#') {
                while (at < size && data[at] != '\n')
                    ++at;
            } else if (std::isspace(data[at])) {
                ++at;
            } else {
                break;
            }
        }
    };
    auto number = [&](int64_t& value) {
        skipSpace();
        value = 0;
        const size_t start = at;
        // Stops once the value passes kMaxStreamDots, so a long run of digits cannot overflow. For
        // 1234567 it ends at 123456, leaving a digit where white space is required, and the header
        // is refused.
        while (at < size && data[at] >= '0' && data[at] <= '9' && value <= kMaxStreamDots)
            value = value * 10 + (data[at++] - '0');
        return at > start;
    };
    int64_t w = 0, h = 0;
    if (!number(w) || !number(h) || at >= size || !std::isspace(data[at])) {
        why = "PBM header damaged";
        return false;
    }
    // Exactly one white-space byte ends the header; skipping more could swallow raster bytes that
    // look like spaces.
    ++at;
    if (w <= 0 || h <= 0 || w > kMaxStreamDots || h > kMaxStreamDots) {
        why = "PBM page size out of range";
        return false;
    }
    // Rows are padded to whole bytes: 10 dots need (10 + 7) / 8 = 2 bytes.
    const size_t bpr = static_cast<size_t>((w + 7) / 8);
    if (size - at < bpr * static_cast<size_t>(h)) {
        why = "PBM raster cut short";
        return false;
    }
    // The size command takes the height first, then the width.
    stream = "#StartJob#Res1000#SizeA4<" + std::to_string(h) + "," + std::to_string(w) +
             ">#BeginDoc#BeginPage";
    // Clears the padding bits, which could otherwise print as ink past the right edge. With w = 10
    // the last byte holds 2 dots, and 0xFF << 6 cut to a byte gives 0xC0.
    const uint8_t lastMask = static_cast<uint8_t>(w % 8 ? 0xFF << (8 - w % 8) : 0xFF);
    std::string row(bpr, '\0');
    for (int64_t y = 0; y < h; ++y) {
        const uint8_t* src = data + at + static_cast<size_t>(y) * bpr;
        bool ink = false;
        for (size_t i = 0; i < bpr; ++i) {
            const uint8_t b = i + 1 == bpr ? static_cast<uint8_t>(src[i] & lastMask) : src[i];
            row[i] = static_cast<char>(b);
            ink = ink || b;
        }
        // Blank rows are left out; the next row with ink carries its own line number, so its
        // position is kept.
        if (!ink)
            continue;
        stream += "#MoveCursorY<" + std::to_string(y) + ">";
        stream += row;
    }
    stream += "#EndPage#EndDoc";
    return true;
}

void SetGhostscriptProgram(const std::string& program) {
    GhostscriptPath() = program.empty() ? std::string("gs") : program;
}
const std::string& GhostscriptProgram() { return GhostscriptPath(); }

// Runs a program without a shell, so the arguments need no quoting, and waits for it. True
// requires a normal exit with status 0; a stop, a timeout or death by signal is a failure.
bool WinExec_NT(const std::vector<std::string>& argv, uint32_t timeoutMs,
                const std::atomic<bool>* stop, std::string* why) {
    auto fail = [&](const std::string& reason) {
        if (why)
            *why = reason;
        return false;
    };
    if (argv.empty())
        return fail("no program");
    // The pointers refer to the strings in argv and end with the null that posix_spawnp requires.
    std::vector<char*> args;
    for (const std::string& a : argv)
        args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    pid_t pid = 0;
    const int spawned = posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    // posix_spawnp returns the error number itself rather than setting errno.
    if (spawned != 0)
        return fail(std::string(argv[0]) + ": " + std::strerror(spawned));
    const uint64_t deadline = platform::NowMs() + timeoutMs;
    int status = 0;
    for (;;) {
        // Polled before the deadline is checked, so a child that ended during the last sleep still
        // counts by its exit status.
        const pid_t done = waitpid(pid, &status, WNOHANG);
        if (done == pid)
            break;
        if (done < 0 && errno != EINTR)
            return fail(std::strerror(errno));
        const bool stopped = stop && stop->load();
        if (stopped || platform::NowMs() >= deadline) {
            kill(pid, SIGKILL);
            // SIGKILL cannot be caught, so this blocking wait is short; it collects the child so
            // that no zombie is left.
            while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
            }
            return fail(stopped ? "stopped" : "took too long");
        }
        platform::SleepMs(20);
    }
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
        return fail(std::string(argv[0]) + " failed");
    return true;
}

// Picks the route from the content, not the file name. The caller keeps ownership of the file at
// path, which is neither changed nor removed here.
SpoolIntakeResult ConvertSpoolFile(const char* path, const std::atomic<bool>* stop,
                                   SpoolPageSink sink) {
    if (!path)
        return Refused(SpoolIntakeKind::Unknown, "no file");
    // Zero-filled, so the comparisons below work on a file shorter than the buffer.
    char head[8] = {};
    {
        Fd fd(open(path, O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
        if (fd.get() < 0 || read(fd.get(), head, sizeof head) <= 0)
            return Refused(SpoolIntakeKind::Unknown, "cannot be read");
    }
    if (head[0] == '#') {
        SpoolIntakeResult r;
        r.kind = SpoolIntakeKind::Stream;
        TNTPRNDecode decoder(stop, std::move(sink));
        r.decode = decoder.Convert(path);
        return r;
    }
    std::string why;
    std::string stream;
    if (head[0] == 'P' && head[1] == '4') {
        std::string bytes;
        if (!ReadWhole(path, kMaxPictureBytes, bytes, why) ||
            !PbmToSpoolStream(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(),
                              stream, why))
            return Refused(SpoolIntakeKind::Pbm, why);
        return DecodeStream(stream, stop, std::move(sink), SpoolIntakeKind::Pbm);
    }
    SpoolIntakeKind kind = SpoolIntakeKind::Unknown;
    if (std::memcmp(head, "%PDF", 4) == 0)
        kind = SpoolIntakeKind::Pdf;
    else if (std::memcmp(head, "%!", 2) == 0)
        kind = SpoolIntakeKind::PostScript;
    else
        return Refused(kind, "not a page this printer reads");
    // The page is rendered beside the job, in the same private folder.
    std::string pbm = FolderOf(path) + "/.page-XXXXXX";
    // Creates the output file under a unique name beforehand. Its leading dot keeps ScanOnce from
    // taking it for a job.
    const int fd = mkstemp(pbm.data());
    if (fd < 0)
        return Refused(kind, std::string("no working file: ") + std::strerror(errno));
    close(fd);
    // pbmraw writes the binary form that PbmToSpoolStream expects, and -r1000 matches the #Res1000
    // it puts in the stream. Just the first page is rendered, and -f makes the next argument an
    // input file whatever it begins with.
    const std::vector<std::string> argv = {
        GhostscriptPath(), "-q", "-dSAFER", "-dBATCH", "-dNOPAUSE", "-sDEVICE=pbmraw",
        "-r1000", "-dFirstPage=1", "-dLastPage=1", "-sOutputFile=" + pbm, "-f", path};
    std::string bytes;
    const bool rendered = WinExec_NT(argv, kGhostscriptTimeoutMs, stop, &why) &&
                          ReadWhole(pbm, kMaxPictureBytes, bytes, why);
    // Runs whether or not rendering worked, before the early return; the picture is already in
    // memory.
    unlink(pbm.c_str());
    if (!rendered)
        return Refused(kind, "Ghostscript: " + why);
    if (!PbmToSpoolStream(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(), stream,
                          why))
        return Refused(kind, why);
    return DecodeStream(stream, stop, std::move(sink), kind);
}

// Starts the watcher; a second call while one is installed just reports whether it runs. The queue
// is installed first, so it is there before the thread can decode a page.
bool InstallPrintSpoolNT(const std::string& folder) {
    InstallArrayBitmapQueue();
    if (gThread)
        return gRunning.load();
    const std::string chosen = folder.empty() ? SpoolFolderPath() : folder;
    std::string why;
    if (chosen.empty() || !MakeSpoolFolder(chosen, &why)) {
        ErrorPrintf("Spool: folder '%s' not used (%s)\n", chosen.c_str(), why.c_str());
        return false;
    }
    // The folder and both flags are set before Start, because the new thread reads them at once.
    // Setting gRunning after Start could overwrite the false of a thread that had already ended.
    gFolder = chosen;
    gStop.store(false);
    gRunning.store(true);
    auto* thread = new platform::Thread();
    if (!thread->Start([] { PrintSpoolNT_ThreadProc(); }, 128000, "spool")) {
        gRunning.store(false);
        delete thread;
        return false;
    }
    gThread = thread;
    return true;
}

// The stop flag also ends work in progress: the decoder polls it before every command and
// WinExec_NT about every 20 ms. The queue is removed after Join, when the watcher can no longer
// add pages.
bool UnInstallPrintSpoolNT() {
    gStop.store(true);
    if (gThread) {
        const uint64_t deadline = platform::NowMs() + kSpoolStopWaitMs;
        while (gRunning.load() && platform::NowMs() < deadline)
            platform::SleepMs(50);
        if (gRunning.load()) {
            // The thread may still be decoding into the queue: freeing either
            // would pull memory from under it, so both stay until exit.
            ErrorPrintf("Spool: the watcher did not stop within %u ms; left running\n",
                        kSpoolStopWaitMs);
            gThread = nullptr;
            return false;
        }
        gThread->Join();
        delete gThread;
        gThread = nullptr;
    }
    UnInstallArrayBitmapQueue();
    return true;
}

bool PrintSpoolRunning() { return gRunning.load(); }

// The pause flag is independent of the thread: it can be set before the watcher is installed and
// stays set across a stop and restart until EnableSpoolScanNT clears it.
bool DisableSpoolScanNT() {
    gPaused.store(true);
    return true;
}

bool EnableSpoolScanNT() {
    gPaused.store(false);
    return true;
}

} // namespace meridal

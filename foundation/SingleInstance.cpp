/*
 * Decides whether another copy of the program already runs, and links the program to the user's
 * desktop. An exclusive lock on a file in the runtime folder settles who is first; a local socket
 * beside it carries fixed 24-byte messages to the holder, which answers with eight bytes. Lock and
 * socket share one mutex name, fixed by the first lock test, so the suffix must be read before
 * that test. The rest writes the file association, rewriting its files when their contents differ,
 * and hands documents and web addresses to an installed opener. Static hooks let callers replace
 * the outside steps.
 */
#include "foundation/SingleInstance.h"

#include "foundation/AtomicSave.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <mutex>

#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QUrl>

#include "foundation/AskBox.h"
#include "foundation/DebugLog.h"
#include "foundation/Files.h"
#include "foundation/Registry.h"
#include "foundation/Settings.h"
#include "foundation/Translate.h"
#include "platform/Clock.h"
#include "platform/Folders.h"
#include "platform/Platform.h"

char szUniqueMutexID[64] = "";
int32_t MotexWasNotActive = -1;
// Forms the first part of the mutex name, so a change before the first lock test also changes
// which lock file and socket are used.
char szMeridCaption[128] = "Meridal";

namespace {

constexpr uint32_t kMsgSecondStart = 3233;

// Holds the lock for as long as it stays open: flock belongs to the open descriptor, so closing it
// lets the next start become the first copy. -1 means that this copy holds no lock.
int lockFd = -1;
std::string mutexName; // of the first IsSecondCopy_Ex3 call

// Guards PeerHook, because the peer check may run on a different thread from the one that replaces
// it.
std::mutex& PeerMutex() {
    static std::mutex m;
    return m;
}
std::function<bool(int)>& PeerHook() {
    static std::function<bool(int)> hook;
    return hook;
}

// Writes the low n bytes of v, lowest first, whatever the byte order of the machine. With n = 4,
// 3233 (0xCA1) becomes A1 0C 00 00.
void PutLE(unsigned char* p, uint64_t v, int n) {
    for (int i = 0; i < n; ++i)
        p[i] = static_cast<unsigned char>(v >> (8 * i));
}
uint64_t GetLE(const unsigned char* p, int n) {
    uint64_t v = 0;
    for (int i = 0; i < n; ++i)
        v |= static_cast<uint64_t>(p[i]) << (8 * i);
    return v;
}

// True when one of the wanted events is reported in time. A timeout, a poll error, or an event
// outside the wanted set gives false. A signal restarts the wait with the full timeout.
bool WaitFd(int fd, short events, int timeoutMs) {
    pollfd p{fd, events, 0};
    int r;
    do {
        r = poll(&p, 1, timeoutMs);
    } while (r < 0 && errno == EINTR);
    return r == 1 && (p.revents & events);
}

// Until the first lock test has fixed the name, it is worked out from the current suffix. After
// that a changed suffix no longer moves the lock and socket paths.
std::string CurrentMutexName() {
    return mutexName.empty() ? meridal::MutexName(szUniqueMutexID) : mutexName;
}

std::string ExecutablePath() {
    char buf[4096];
    // readlink adds no terminating zero, so one byte of the buffer is kept back for it.
    const ssize_t n = readlink("/proc/self/exe", buf, sizeof buf - 1);
    if (n <= 0)
        return {};
    buf[n] = 0;
    return buf;
}

bool WriteTextFile(const std::string& path, const std::string& text) {
    return meridal::SaveBytesAtomically(path.c_str(), text.data(), text.size());
}

} // namespace

void meridal::EncodeInstanceMessage(const INSTANCE_MESSAGE& m, unsigned char out[24]) {
    PutLE(out, m.message, 4);
    // The reserved field goes out as zero whatever m holds, so the wire bytes depend on the three
    // real fields alone.
    PutLE(out + 4, 0, 4);
    PutLE(out + 8, m.wParam, 8);
    PutLE(out + 16, static_cast<uint64_t>(m.lParam), 8);
}

meridal::INSTANCE_MESSAGE meridal::DecodeInstanceMessage(const unsigned char in[24]) {
    // The record starts zeroed and bytes 4 to 7 are not read, so reserved comes back as 0.
    INSTANCE_MESSAGE m{};
    m.message = static_cast<uint32_t>(GetLE(in, 4));
    m.wParam = GetLE(in + 8, 8);
    m.lParam = static_cast<int64_t>(GetLE(in + 16, 8));
    return m;
}

// A null or empty suffix leaves the caption alone. The space before a suffix becomes '_' too:
// suffix "1F4" gives "Meridal_1F4". Since '/' is also replaced, the name stays a single path
// component.
std::string meridal::MutexName(const char* suffix) {
    std::string name = szMeridCaption;
    if (suffix && *suffix) {
        name += ' ';
        name += suffix;
    }
    for (char& c : name)
        if (!((c >= '0' && c <= '9') || (c >= 'A' && c <= 'z')))
            c = '_';
    return name;
}

std::string meridal::InstanceLockPath() {
    const std::string dir = platform::RuntimeDir();
    return dir.empty() ? std::string() : dir + "/" + CurrentMutexName() + ".lock";
}

std::string meridal::InstanceSocketPath() {
    const std::string dir = platform::RuntimeDir();
    return dir.empty() ? std::string() : dir + "/" + CurrentMutexName() + ".sock";
}

bool meridal::PeerIsSameUser(int fd) {
    std::function<bool(int)> hook;
    {
        // The hook is copied under the lock and called after its release, so a slow check holds up
        // nobody and a check may itself call SetPeerCheck.
        std::lock_guard<std::mutex> lock(PeerMutex());
        hook = PeerHook();
    }
    if (hook)
        return hook(fd);
    // The kernel supplies these credentials, so the peer can't choose them in its message. A
    // failed query counts as a different user.
    ucred cred{};
    socklen_t len = sizeof cred;
    if (getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &cred, &len) != 0)
        return false;
    return cred.uid == geteuid();
}

void meridal::SetPeerCheck(std::function<bool(int fd)> check) {
    std::lock_guard<std::mutex> lock(PeerMutex());
    PeerHook() = std::move(check);
}

bool meridal::SendToRunningCopy(uint32_t message, uint64_t wParam, int64_t lParam, int64_t* result,
                                int timeoutMs) {
    const std::string path = InstanceSocketPath();
    sockaddr_un addr{};
    // The path must fit together with its terminating zero; a longer one would be cut and name a
    // different socket.
    if (path.empty() || path.size() >= sizeof addr.sun_path)
        return false;
    const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return false;
    addr.sun_family = AF_UNIX;
    std::memcpy(addr.sun_path, path.c_str(), path.size() + 1);
    // From here on ok carries the first failure forward: later steps are skipped, yet control
    // still reaches the one close below.
    bool ok = connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0;
    // The running copy must be this user's too: a socket of another user in
    // our private folder would be a planted one.
    ok = ok && PeerIsSameUser(fd);
    unsigned char wire[kInstanceMessageBytes];
    EncodeInstanceMessage({message, 0, wParam, lParam}, wire);
    // MSG_NOSIGNAL turns a peer that has already hung up into an error return; without it SIGPIPE
    // would end the program. A partial send counts as failure.
    ok = ok && send(fd, wire, sizeof wire, MSG_NOSIGNAL) == static_cast<ssize_t>(sizeof wire);
    unsigned char answer[8];
    size_t got = 0;
    // A stream socket may deliver the eight bytes in pieces, so they are collected until complete.
    // timeoutMs bounds each single wait, not the whole exchange.
    while (ok && got < sizeof answer) {
        if (!WaitFd(fd, POLLIN, timeoutMs)) {
            ok = false;
            break;
        }
        const ssize_t n = recv(fd, answer + got, sizeof answer - got, 0);
        // Zero means that the peer closed before the answer was complete, which fails just like an
        // error.
        if (n <= 0)
            ok = false;
        else
            got += static_cast<size_t>(n);
    }
    close(fd);
    // The caller's result is written on success alone and keeps its old value otherwise.
    if (ok && result)
        *result = static_cast<int64_t>(GetLE(answer, 8));
    return ok;
}

int IsSecondCopy_Ex3(bool warn) {
    if (MotexWasNotActive < 0) {
        // The name must be set before the path is asked for, since InstanceLockPath builds on it.
        mutexName = meridal::MutexName(szUniqueMutexID);
        const std::string path = meridal::InstanceLockPath();
        if (path.empty()) {
            ErrorPrintf("No private runtime folder: single-instance test off\n");
            MotexWasNotActive = 0;
        } else {
            // O_NOFOLLOW refuses a symbolic link in place of the lock file. O_CLOEXEC keeps the
            // descriptor out of started programs, which would otherwise hold the lock after this
            // copy has ended. A leftover file does no harm, because the lock counts and not the
            // file's existence.
            const int fd = open(path.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
            if (fd < 0) {
                // Refused: treated as a running copy.
                ErrorPrintf("Can't open lock '%s'\n", path.c_str());
                MotexWasNotActive = 1;
            } else if (flock(fd, LOCK_EX | LOCK_NB) != 0) {
                close(fd);
                MotexWasNotActive = 1;
            } else {
                lockFd = fd;
                MotexWasNotActive = 0;
            }
        }
    }
    if (warn && MotexWasNotActive == 1) {
        __MessageBeep(0);
        char text[512];
        std::snprintf(text, sizeof text, "%s",
                      GetTranslateText("[S556]", "Another Instance of '%s' is already "
                                                 "running\n(mutex: \"%s\")")
                          .c_str());
        char message[1024];
        std::snprintf(message, sizeof message, text, szMeridCaption, mutexName.c_str());
        meridal::Ask(GetTranslateText("[S541]", "Meridal Warning").c_str(), message,
                     meridal::kAskOk | meridal::kAskIconError);
    }
    return MotexWasNotActive == 1 ? 1 : 0;
}

int IsSecondCopy_Ex() {
    // The running copy raises and activates its own window when the message
    // arrives: a window manager refuses that to another program's request.
    int64_t result = 0;
    // Getting an answer is what counts; its value is not looked at.
    if (!meridal::SendToRunningCopy(kMsgSecondStart, 0, 0, &result))
        return 0;
    meridal::platform::SleepMs(100);
    return 1;
}

// A free lock gives 0 at once. If the lock is held, the running copy is asked to come forward, and
// its answer ends the matter without a box. Without an answer the lock test is called again with
// warn, which reuses the kept result and shows the message.
int IsSecondCopy() {
    if (!szUniqueMutexID[0]) {
        GetString_INI("Mutex", szUniqueMutexID, sizeof szUniqueMutexID, "");
        if (!szUniqueMutexID[0]) {
            // With no stored suffix, the tick count in hexadecimal becomes one: 500 gives "1F4".
            // It is saved so that later starts with the same settings arrive at the same lock.
            std::snprintf(szUniqueMutexID, sizeof szUniqueMutexID, "%X",
                          meridal::platform::TickCountMs());
            SetString_INI("Mutex", szUniqueMutexID);
        }
    }
    if (strncasecmp(szUniqueMutexID, "null", 4) == 0)
        return 0;
    if (!IsSecondCopy_Ex3(false))
        return 0;
    if (IsSecondCopy_Ex())
        return 1;
    return IsSecondCopy_Ex3(true);
}

// The kept test result and mutex name stay as they are, so a later IsSecondCopy_Ex3 does not take
// the lock again; ResetSingleInstance clears those as well.
void SetNotActive() {
    if (lockFd >= 0) {
        close(lockFd);
        lockFd = -1;
    }
}

void meridal::ResetSingleInstance() {
    SetNotActive();
    szUniqueMutexID[0] = 0;
    MotexWasNotActive = -1;
    mutexName.clear();
}

// Two layers of escaping are undone when the entry is read. A '$' is written as two backslashes
// and '$': the string rule leaves one backslash, the quoting rule then the plain '$'. A backslash
// becomes four, which shrink to two and then one.
std::string meridal::DesktopExecQuote(const std::string& path) {
    std::string quoted = "\"";
    for (char c : path) {
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F)
            return {}; // a line break would end the entry's line
        // The quoting rule escapes these with a backslash, and the entry's
        // string rule then doubles every backslash.
        if (c == '"' || c == '`' || c == '$')
            quoted += "\\\\";
        else if (c == '\\')
            quoted += "\\\\\\";
        else if (c == '%')
            quoted += '%'; // "%%" is a plain percent sign, not a field code
        quoted += c;
    }
    return quoted + '"';
}

namespace {

std::function<bool(const std::string&, const std::vector<std::string>&)>& MimeRunner() {
    static std::function<bool(const std::string&, const std::vector<std::string>&)> runner;
    return runner;
}

// Writes text to path unless the file already holds exactly it. *changed tells
// whether it was written.
bool WriteIfDifferent(const std::string& path, const std::string& text, bool* changed) {
    *changed = false;
    QFile file(QString::fromStdString(path));
    if (file.open(QIODevice::ReadOnly) && file.size() == static_cast<qint64>(text.size()) &&
        file.readAll() == QByteArray::fromStdString(text))
        return true;
    // Closed before the write, so that the old file is no longer open when it is replaced. A
    // failed write leaves *changed false.
    file.close();
    if (!WriteTextFile(path, text))
        return false;
    *changed = true;
    return true;
}

} // namespace

void meridal::SetMimeDatabaseRunner(
    std::function<bool(const std::string& program, const std::vector<std::string>& args)> runner) {
    MimeRunner() = std::move(runner);
}

bool RegisterMDJ() {
    const std::string home = meridal::platform::UserDataHome();
    const std::string exe = ExecutablePath();
    // A relative data folder would make the result depend on the current directory, so it is
    // refused.
    if (home.empty() || home[0] != '/' || exe.empty())
        return false;
    const std::string quoted = meridal::DesktopExecQuote(exe);
    if (quoted.empty()) {
        ErrorPrintf("RegisterMDJ: the program path can't be written in a desktop entry\n");
        return false;
    }
    std::string why;
    // The parent "mime" is ensured before its "packages" folder, and the first failure stops the
    // chain with its reason in why.
    if (!meridal::platform::EnsureUserFolder(home + "/applications", &why) ||
        !meridal::platform::EnsureUserFolder(home + "/mime", &why) ||
        !meridal::platform::EnsureUserFolder(home + "/mime/packages", &why)) {
        ErrorPrintf("RegisterMDJ: %s\n", why.c_str());
        return false;
    }
    const std::string mime =
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
        "<mime-info xmlns=\"http://www.freedesktop.org/standards/shared-mime-info\">\n"
        "  <mime-type type=\"application/x-meridal-project\">\n"
        "    <comment>Meridal project</comment>\n"
        "    <glob pattern=\"*.MDJ\"/>\n"
        "    <glob pattern=\"*.mdj\"/>\n"
        "  </mime-type>\n"
        "</mime-info>\n";
    // quoted already carries its own quotes and escapes, so it is inserted unchanged. The desktop
    // puts the file's path in place of %f.
    const std::string entry = "[Desktop Entry]\nType=Application\nName=Meridal\nExec=" + quoted +
                              " open=%f\nMimeType=application/x-meridal-project;\n"
                              "Terminal=false\nNoDisplay=true\n";
    bool mimeChanged = false, entryChanged = false;
    // Both files are tried before either result is looked at, so one failure does not keep the
    // other from being written.
    const bool mimeOk =
        WriteIfDifferent(home + "/mime/packages/meridal-mdj.xml", mime, &mimeChanged);
    const bool entryOk =
        WriteIfDifferent(home + "/applications/meridal.desktop", entry, &entryChanged);
    if (!mimeOk || !entryOk)
        ErrorPrintf("RegisterMDJ: can't write the file association\n");
    // The desktop reads MIME packages only through the compiled database.
    if (mimeChanged) {
        const QString tool = QStandardPaths::findExecutable(QStringLiteral("update-mime-database"));
        if (!tool.isEmpty()) {
            // The tool expects the base MIME folder, not the "packages" folder inside it.
            const std::vector<std::string> args = {home + "/mime"};
            auto& runner = MimeRunner();
            bool started;
            if (runner) {
                started = runner(tool.toStdString(), args);
            } else {
                QStringList list;
                for (const auto& a : args)
                    list << QString::fromStdString(a);
                // An argument list, never a shell: the folder's name stays one argument.
                started = QProcess::startDetached(tool, list);
            }
            if (!started)
                ErrorPrintf("RegisterMDJ: update-mime-database did not start\n");
        }
    }
    // The registry's record of the type, read back by the extension look-up.
    const std::string command = exe + " open=\"%1\"";
    // The sizes passed here and below count the terminating zero.
    SaveToRegistry(".MDJ\\DefaultIcon", nullptr, exe.c_str(),
                   static_cast<uint32_t>(exe.size() + 1));
    SaveToRegistry(".MDJ\\shell\\open\\command", nullptr, command.c_str(),
                   static_cast<uint32_t>(command.size() + 1));
    return entryOk;
}

namespace {
std::function<bool(const QUrl&)>& UrlOpener() {
    static std::function<bool(const QUrl&)> opener;
    return opener;
}
} // namespace

void meridal::SetUrlOpener(std::function<bool(const QUrl&)> opener) {
    UrlOpener() = std::move(opener);
}

int OpenBrowser(const char*, const char* target) {
    // The target comes from files, links and the user. Run as a command line
    // (a text holding ".EXE", a registered command with the name spliced in
    // unquoted, a text editor started by name) it could change what runs; the
    // desktop's own opener stands for the look-up of the program registered
    // for the kind (".html" for a web address, the text editor for a name
    // without an extension) and takes the target as one address.
    if (!target || !*target)
        return 0;
    // At most 511 bytes of the target are used; strnlen also keeps the scan from running past
    // them.
    const std::string text(target, strnlen(target, 511));
    QUrl url;
    if (strncasecmp(text.c_str(), "http://", 7) == 0 ||
        strncasecmp(text.c_str(), "https://", 8) == 0)
        url = QUrl(QString::fromUtf8(text.c_str()), QUrl::StrictMode);
    else
        url = QUrl::fromLocalFile(QString::fromUtf8(text.c_str()));
    const auto& open = UrlOpener();
    // The tests run from left to right, so the opener is called only when it is installed and the
    // address is valid. All three failures end the same way.
    if (!url.isValid() || !open || !open(url)) {
        FatalError();
        return 0;
    }
    return 1;
}

int OpenFileWithBrowser(void*, const char* target, int) {
    return OpenBrowser(nullptr, target);
}

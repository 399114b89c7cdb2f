// Start-up and single instance with two real processes: the program with
// recording hooks (InstanceHelper.cpp), a private program folder, runtime
// folder and data folder per test, and the debug log read from its socket.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <fstream>
#include <mutex>
#include <thread>
#include <sstream>
#include <string>
#include <vector>

#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QProcess>
#include <QThread>

namespace {

// Each test starts copies of the helper program on private folders below a fresh temporary root
// and follows them through their output lines. WaitLine keeps step with a running copy, Finish
// collects its exit code and remaining output, and Log returns the debug text that all copies sent
// to one datagram socket. A background thread drains that socket during the test, sharing logText_
// with Log() under logMutex_.
class InstanceTest : public ::testing::Test {
protected:
    InstanceTest() {
        // mkdtemp writes the final name over the X characters, so this has to be a writable array
        // and not a pointer to a literal.
        char pattern[] = "/tmp/meridal-instance-XXXXXX";
        root_ = mkdtemp(pattern);
        program_ = root_ + "/prog";
        runtime_ = root_ + "/run";
        mkdir(program_.c_str(), 0755);
        // The runtime folder is open to its owner only, as the XDG rules ask.
        mkdir(runtime_.c_str(), 0700);
        mkdir((root_ + "/home").c_str(), 0700);
        // The debug log's reader: the memory reports of both copies come here.
        log_ = socket(AF_UNIX, SOCK_DGRAM | SOCK_NONBLOCK, 0);
        sockaddr_un addr{};
        addr.sun_family = AF_UNIX;
        std::snprintf(addr.sun_path, sizeof addr.sun_path, "%s/MDBGLOG", runtime_.c_str());
        // Bound in the constructor, so the socket is there before any copy starts and sends its
        // first piece.
        bind(log_, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
        // A datagram queue holds only a few pieces: read them as they come,
        // or the log mutes itself.
        reader_ = std::thread([this] {
            char buf[65536];
            while (!stop_) {
                pollfd p{log_, POLLIN, 0};
                // The 20 ms limit lets the loop notice stop_ soon even when nothing arrives. A
                // timeout and an error both lead back to the check.
                if (poll(&p, 1, 20) != 1)
                    continue;
                // Taken and kept under the lock, so that Log() never misses
                // a piece this thread holds.
                std::lock_guard<std::mutex> lock(logMutex_);
                // Log() may have taken the piece between the poll and the lock. As the socket does
                // not block, recv then returns -1 instead of waiting while it holds the mutex.
                const ssize_t n = recv(log_, buf, sizeof buf, 0);
                if (n > 0)
                    logText_.append(buf, static_cast<size_t>(n));
            }
        });
        // The settings most tests start with. The Mutex value becomes part of the lock's name,
        // here Meridal_5EED, which the lock test relies on.
        WriteIni("[SettingsMERIDAL]\r\nDumpTTY=1\r\nMutex=5EED\r\n");
    }
    // Ends the copies first, as a test that stopped at an assertion may leave some running, then
    // the reader thread, and removes the folders last.
    ~InstanceTest() override {
        for (QProcess* p : running_) {
            p->kill();
            p->waitForFinished(5000);
            delete p;
        }
        stop_ = true;
        // Joined before the socket is closed, or the thread could poll a descriptor that is closed
        // or already reused. A thread still joinable when its member is destroyed would also end
        // the whole program.
        reader_.join();
        close(log_);
        (void)std::system(("rm -rf '" + root_ + "'").c_str());
    }
    // Replaces the whole file. Binary mode keeps the \r\n as written, and the temporary stream is
    // closed at the end of the statement, so a copy started next reads the full text.
    void WriteIni(const std::string& text) {
        std::ofstream(program_ + "/Meridal.INI", std::ios::binary) << text;
    }
    // Builds on the environment of the test run and points every folder below root_. Copies of one
    // test therefore share runtime folder, settings and log. The extra variables go in last and
    // win over the defaults.
    QProcessEnvironment Env(const std::vector<std::pair<QString, QString>>& extra) const {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("QT_QPA_PLATFORM", "offscreen");
        env.insert("XDG_RUNTIME_DIR", QString::fromStdString(runtime_));
        env.insert("HOME", QString::fromStdString(root_ + "/home"));
        env.insert("XDG_DATA_HOME", QString::fromStdString(root_ + "/home/.local/share"));
        env.insert("MERIDAL_TEST_PROGRAM", QString::fromStdString(program_));
        for (const auto& [k, v] : extra)
            env.insert(k, v);
        return env;
    }
    // Returns without waiting for the program to come up; callers use WaitLine for that. The
    // process stays owned by running_, so a test must not delete it. An empty folder keeps the
    // test's own working directory.
    QProcess* Start(const QStringList& args,
                    const std::vector<std::pair<QString, QString>>& extra = {},
                    const std::string& folder = {}) {
        auto* p = new QProcess;
        p->setProcessEnvironment(Env(extra));
        if (!folder.empty())
            p->setWorkingDirectory(QString::fromStdString(folder));
        // Keeps messages on standard error out of the report lines that WaitLine compares.
        p->setProcessChannelMode(QProcess::SeparateChannels);
        p->start(INSTANCE_HELPER, args);
        running_.push_back(p);
        return p;
    }
    // Reads the process's output until a line starts with prefix (true) or it
    // ends or a minute passes (a hang guard).
    static bool WaitLine(QProcess* p, const QString& prefix, QString* line = nullptr) {
        QElapsedTimer t;
        t.start();
        while (t.elapsed() < 60000) {
            while (p->canReadLine()) {
                const QString l = QString::fromUtf8(p->readLine()).trimmed();
                if (l.startsWith(prefix)) {
                    if (line)
                        *line = l;
                    return true;
                }
                // A line that does not match is used up: neither a later WaitLine nor Finish will
                // return it. Wait for lines in the order in which they are printed.
                seen_.push_back(l.toStdString());
            }
            // Output can still be buffered after the process has ended, so the end alone is not
            // enough to give up.
            if (p->state() == QProcess::NotRunning && !p->canReadLine())
                return false;
            // Fetches output without a running event loop, and paces this loop at up to 50 ms a
            // turn.
            p->waitForReadyRead(50);
        }
        return false;
    }
    // Gives in rest only what WaitLine has not read yet. A crash or a death by signal returns -1,
    // so it cannot pass for a clean exit with 0.
    static int Finish(QProcess* p, std::string* rest = nullptr) {
        EXPECT_TRUE(p->waitForFinished(60000));
        if (rest)
            *rest = p->readAllStandardOutput().toStdString();
        return p->exitStatus() == QProcess::NormalExit ? p->exitCode() : -1;
    }
    // The log so far; called once the writers have ended, so every piece they
    // sent is either kept already or still waits in the socket: those are
    // read here, however far behind the reader thread is.
    std::string Log() {
        std::lock_guard<std::mutex> lock(logMutex_);
        static char buf[65536];
        ssize_t n = 0;
        // Reads until nothing waits, when the non-blocking recv returns -1. The static buffer
        // keeps 64 KB off the stack and is used under the lock.
        while ((n = recv(log_, buf, sizeof buf, 0)) > 0)
            logText_.append(buf, static_cast<size_t>(n));
        return logText_;
    }
    // Steps on by one character after each match, so overlapping matches count too: "aa" occurs
    // twice in "aaa".
    static int Count(const std::string& text, const std::string& what) {
        int n = 0;
        for (size_t p = text.find(what); p != std::string::npos; p = text.find(what, p + 1))
            ++n;
        return n;
    }
    // Lists files and folders, hidden ones included, that match a wildcard in the program's data
    // folder. A folder that does not exist gives an empty list as well.
    std::vector<std::string> TempEntries(const std::string& pattern) const {
        QDir dir(QString::fromStdString(program_ + "/data"));
        std::vector<std::string> out;
        for (const QString& e :
             dir.entryList({QString::fromStdString(pattern)},
                           QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden))
            out.push_back(e.toStdString());
        return out;
    }
    // One byte is enough, as the helper's openProject hook reports the path and does not read the
    // file.
    std::string Project(const char* name = "board.MDJ") {
        const std::string p = root_ + "/" + name;
        std::ofstream(p) << "x";
        return p;
    }
    // A copy given this path in MERIDAL_TEST_CLOSE_FILE looks for the file every 20 ms and closes
    // once it exists. Several copies may share it, and it has to be removed before another copy is
    // started with it.
    std::string Closer() const { return root_ + "/close-now"; }
    void CloseFirst() { std::ofstream(Closer()) << "x"; }

    std::string root_, program_, runtime_, logText_;
    int log_ = -1;
    // Started in the constructor's body, when all members exist, including the flag and the mutex
    // declared after it.
    std::thread reader_;
    std::atomic<bool> stop_{false};
    std::mutex logMutex_;
    std::vector<QProcess*> running_;
    static inline std::vector<std::string> seen_;
};

TEST_F(InstanceTest, SecondStartHandsItsProjectOver) {
    QProcess* first = Start({}, {{"MERIDAL_TEST_CLOSE_AFTER_OPEN", "1"}});
    // Only when the first copy is up may the second start; otherwise it would be open which of
    // them is first.
    ASSERT_TRUE(WaitLine(first, "ready"));
    const std::string p = Project();
    QProcess* second = Start({QString::fromStdString("open=" + p)});
    std::string secondOut;
    EXPECT_EQ(Finish(second, &secondOut), 0);
    EXPECT_EQ(secondOut.find("ask "), std::string::npos) << secondOut;
    QString line;
    ASSERT_TRUE(WaitLine(first, "open ", &line));
    EXPECT_EQ(line.toStdString(), "open " + p);
    std::string firstOut;
    EXPECT_EQ(Finish(first, &firstOut), 0);
    // WaitLine has already used up the first "open" line, so none left over means exactly one in
    // all.
    EXPECT_EQ(Count(firstOut, "open "), 0) << "opened once";
    const std::string log = Log();
    EXPECT_EQ(Count(log, "Memory Report"), 1) << "only the first copy reports";
    EXPECT_NE(log.find("MEM.Allocated=0 bytes\r\nMEM.Objects=0\r\n"), std::string::npos) << log;
    EXPECT_TRUE(TempEntries("~*.opn").empty());
    EXPECT_TRUE(TempEntries("run-*").empty()) << "the first copy's temporary folder is gone";
}

// A name typed in a terminal is relative to that terminal's folder, not to
// the running copy's: the second start hands over the full path.
TEST_F(InstanceTest, RelativeNameOfASecondStartOpensTheFileOfItsFolder) {
    QProcess* first = Start({}, {{"MERIDAL_TEST_CLOSE_AFTER_OPEN", "1"}});
    ASSERT_TRUE(WaitLine(first, "ready"));
    const std::string p = Project();
    mkdir((root_ + "/sub").c_str(), 0700);
    // From sub, ../board.MDJ is root_/board.MDJ. The first copy runs in the test's own folder,
    // where the same name would lead elsewhere, so the expected line holds the full path.
    QProcess* second = Start({QStringLiteral("open=../board.MDJ")}, {}, root_ + "/sub");
    EXPECT_EQ(Finish(second), 0);
    QString line;
    ASSERT_TRUE(WaitLine(first, "open ", &line)) << "the running copy opened nothing";
    EXPECT_EQ(line.toStdString(), "open " + p);
    EXPECT_EQ(Finish(first), 0);
}

TEST_F(InstanceTest, SecondStartWithoutProjectOnlyRestoresTheFirst) {
    // Nothing will be opened here, so the first copy cannot close on that event and waits for the
    // close file instead.
    QProcess* first = Start({}, {{"MERIDAL_TEST_CLOSE_FILE", QString::fromStdString(Closer())}});
    ASSERT_TRUE(WaitLine(first, "ready"));
    QProcess* second = Start({});
    std::string secondOut;
    EXPECT_EQ(Finish(second, &secondOut), 0);
    EXPECT_EQ(secondOut.find("ask "), std::string::npos) << "the first answered 3233";
    // The empty path is handed over and ignored; its file goes at the close.
    const auto until = std::chrono::steady_clock::now() + std::chrono::minutes(1);
    // The helper prints no line for an ignored hand-over; the debug log is the only place to wait
    // for it.
    while (std::chrono::steady_clock::now() < until &&
           Log().find("Hand-over file ignored") == std::string::npos)
        QThread::msleep(10);
    EXPECT_NE(Log().find("Hand-over file ignored"), std::string::npos);
    CloseFirst();
    std::string firstOut;
    EXPECT_EQ(Finish(first, &firstOut), 0);
    EXPECT_EQ(firstOut.find("open "), std::string::npos) << firstOut;
    EXPECT_TRUE(TempEntries("~*.opn").empty());
}

TEST_F(InstanceTest, NullMutexLetsBothRunAndAMissingOneIsCreated) {
    // With NULL both copies must reach "ready" side by side, and one close file then ends them
    // both.
    WriteIni("[SettingsMERIDAL]\r\nMutex=NULL\r\n");
    QProcess* a = Start({}, {{"MERIDAL_TEST_CLOSE_FILE", QString::fromStdString(Closer())}});
    ASSERT_TRUE(WaitLine(a, "ready"));
    QProcess* b = Start({}, {{"MERIDAL_TEST_CLOSE_FILE", QString::fromStdString(Closer())}});
    ASSERT_TRUE(WaitLine(b, "ready"));
    CloseFirst();
    EXPECT_EQ(Finish(a), 0);
    EXPECT_EQ(Finish(b), 0);

    unlink(Closer().c_str());
    // This file has no Mutex key, so the next start has to add one, which is read back below.
    WriteIni("[SettingsMERIDAL]\r\nDumpTTY=0\r\n");
    QProcess* c = Start({}, {{"MERIDAL_TEST_CLOSE_MS", "100"}});
    ASSERT_TRUE(WaitLine(c, "ready"));
    EXPECT_EQ(Finish(c), 0);
    std::ifstream in(program_ + "/Meridal.INI");
    std::stringstream ss;
    ss << in.rdbuf();
    const std::string ini = ss.str();
    const size_t at = ini.find("Mutex=");
    ASSERT_NE(at, std::string::npos) << ini;
    // Takes the text between "Mutex=" and the line end. With the key at 30 and the line end at 40,
    // the value starts at 36 and is 40 - 30 - 6 = 4 characters long. Without a line end, the rest
    // of the file is taken.
    const std::string hex = ini.substr(at + 6, ini.find_first_of("\r\n", at) - at - 6);
    ASSERT_FALSE(hex.empty());
    EXPECT_EQ(hex.find_first_not_of("0123456789ABCDEF"), std::string::npos) << hex;
    struct stat st {};
    // The lock file is still there after the program has ended, and its name carries the value
    // just read.
    EXPECT_EQ(stat((runtime_ + "/Meridal_" + hex + ".lock").c_str(), &st), 0);
}

TEST_F(InstanceTest, IgnoredHandOvers) {
    // One refused hand-over: how the first copy is set up, what the second start names, and which
    // sign the first copy gives. An empty target stands for a start without any project.
    struct Case {
        const char* name;
        std::vector<std::pair<QString, QString>> firstEnv;
        std::string target;
        bool beep;
        bool told; // the user is told that no such file exists
    };
    const std::string missing = root_ + "/missing.MDJ";
    const std::vector<Case> cases = {
        {"other user", {{"MERIDAL_TEST_FOREIGN", "1"}}, Project(), false, false},
        {"missing file", {}, missing, false, true},
        {"a folder", {}, root_, false, true},
        {"CNC mode", {{"MERIDAL_TEST_MODE_NC", "1"}}, Project(), true, false},
        {"no project in CNC mode", {{"MERIDAL_TEST_MODE_NC", "1"}}, "", true, false},
    };
    for (const Case& c : cases) {
        // The file left by the previous case would close the new first copy at its first look.
        unlink(Closer().c_str());
        auto env = c.firstEnv;
        env.push_back({"MERIDAL_TEST_CLOSE_FILE", QString::fromStdString(Closer())});
        QProcess* first = Start({}, env);
        ASSERT_TRUE(WaitLine(first, "ready")) << c.name;
        // Counted from here: an earlier case's beep is in the same log.
        const int beepsBefore = Count(Log(), "!!!BEEP 0 !!!");
        QProcess* second = c.target.empty()
                               ? Start({})
                               : Start({QString::fromStdString("open=" + c.target)});
        std::string secondOut;
        EXPECT_EQ(Finish(second, &secondOut), 0) << c.name;
        // The first copy's peer check turns every caller down, so the second start warns its user,
        // yet still exits with 0.
        if (std::string(c.name) == "other user") {
            EXPECT_NE(secondOut.find("ask Meridal Warning|"), std::string::npos) << secondOut;
        }
        // The first copy has acted on what it took once it has beeped (CNC
        // mode), named the hand-over ignored, or, where nothing was handed
        // over, there is no hand-over file: an ignored one stays until the
        // close. Waited for, as a busy machine may take long to run it (a
        // minute is the hang guard). A few heartbeats more give a wrong
        // "open" the chance to show.
        const auto acted = [&] {
            const std::string log = Log();
            // The log grows over all cases, so a beep counts only if it raises the number taken
            // before the second start.
            if (c.beep)
                return Count(log, "!!!BEEP 0 !!!") > beepsBefore;
            return TempEntries("~*.opn").empty() ||
                   log.find("Hand-over file ignored") != std::string::npos;
        };
        const auto until = std::chrono::steady_clock::now() + std::chrono::minutes(1);
        while (std::chrono::steady_clock::now() < until && !acted())
            QThread::msleep(10);
        EXPECT_TRUE(acted()) << c.name;
        const std::string notice = "ask Meridal -> Warning!|The project file '" + c.target + "'";
        QString told;
        if (c.told) {
            // Reading the notice here also uses it up, so the search for "ask " after the close
            // finds only a second one.
            EXPECT_TRUE(WaitLine(first, "ask ", &told)) << c.name;
            // Searching backwards from position 0 can match only at the very start: this is a test
            // for the beginning of the line.
            EXPECT_EQ(told.toStdString().rfind(notice, 0), 0u) << told.toStdString();
        }
        QThread::msleep(300);
        CloseFirst();
        std::string firstOut;
        EXPECT_EQ(Finish(first, &firstOut), 0) << c.name;
        EXPECT_EQ(firstOut.find("open "), std::string::npos) << c.name << ": " << firstOut;
        EXPECT_EQ(firstOut.find("ask "), std::string::npos) << c.name << ": told once at most";
        if (c.beep) {
            EXPECT_GT(Count(Log(), "!!!BEEP 0 !!!"), beepsBefore) << c.name;
        }
        EXPECT_TRUE(TempEntries("~*.opn").empty()) << c.name;
    }
}

TEST_F(InstanceTest, LockHeldWithoutAnAnsweringCopyWarns) {
    // The test itself takes the lock of the default settings, with no program behind it to answer.
    // flock belongs to the open file, so the second start's own open of it meets a held lock. The
    // descriptor has to stay open until that start has finished.
    const int fd = open((runtime_ + "/Meridal_5EED.lock").c_str(), O_RDWR | O_CREAT, 0600);
    ASSERT_EQ(flock(fd, LOCK_EX | LOCK_NB), 0);
    QProcess* second = Start({});
    std::string out;
    EXPECT_EQ(Finish(second, &out), 0);
    EXPECT_NE(out.find("ask Meridal Warning|Another Instance of 'Meridal' is already running\n"
                       "(mutex: \"Meridal_5EED\")"),
              std::string::npos)
        << out;
    close(fd);
}

TEST_F(InstanceTest, RefusalAndConstructionFaultExitNonZeroAfterTheRelease) {
    QProcess* refused = Start({}, {{"MERIDAL_TEST_REFUSE", "not here"}});
    std::string out;
    EXPECT_NE(Finish(refused, &out), 0);
    EXPECT_EQ(Count(out, "ask Meridal -> Fatal Error!|not here"), 1) << out;
    QProcess* thrown = Start({}, {{"MERIDAL_TEST_THROW", "1"}});
    // Finish replaces the text in out, so the checks below see this run alone. The first run has
    // ended by now and cannot get in its way.
    EXPECT_NE(Finish(thrown, &out), 0);
    EXPECT_EQ(Count(out, "ask "), 1) << out;
    EXPECT_NE(out.find("ask Meridal -> Error!|undo store refused"), std::string::npos) << out;
    const std::string log = Log();
    // Two runs, two reports of zero: a refusal and an exception during construction both still
    // release everything before the exit.
    EXPECT_EQ(Count(log, "MEM.Allocated=0 bytes\r\nMEM.Objects=0\r\n"), 2) << log;
}

TEST_F(InstanceTest, CleanStartAndClose) {
    QProcess* p = Start({}, {{"MERIDAL_TEST_CLOSE_MS", "200"}});
    ASSERT_TRUE(WaitLine(p, "ready"));
    EXPECT_EQ(Finish(p), 0);
    const std::string log = Log();
    EXPECT_NE(log.find("Meridal Memory Report\r\n--------------------------------\r\n"
                       "MEM.Allocated=0 bytes\r\nMEM.Objects=0\r\n"),
              std::string::npos)
        << log;
    EXPECT_TRUE(TempEntries("run-*").empty());
}

TEST_F(InstanceTest, TerminationClosesInOrderEvenInCNCMode) {
    // The hook reports CNC mode from the start, so the close has to work its way out of that mode
    // first.
    QProcess* p = Start({}, {{"MERIDAL_TEST_MODE_NC", "1"}});
    ASSERT_TRUE(WaitLine(p, "ready"));
    p->terminate(); // SIGTERM: the session ends
    // Had the signal simply killed the process, Finish would return -1; the 0 shows that it closed
    // in the normal way.
    EXPECT_EQ(Finish(p), 0);
    EXPECT_NE(Log().find("MEM.Allocated=0 bytes\r\nMEM.Objects=0\r\n"), std::string::npos);
    EXPECT_TRUE(TempEntries("run-*").empty());
}

} // namespace

// Its own main, because the tests need an application object. The platform has to be set before
// that object is built, as Qt picks its platform plugin then; a value already set is kept.
int main(int argc, char** argv) {
    // Test discovery runs without the tests' environment.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}

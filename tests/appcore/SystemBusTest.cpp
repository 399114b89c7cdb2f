// The bus adapter against a private bus with stand-ins for logind and the
// session manager, served from their own thread: inhibitors are taken and
// released as file descriptors, signals reach the message map, and the
// session manager gets its answer.
#include <poll.h>
#include <unistd.h>

#include <atomic>
#include <mutex>
#include <string>
#include <vector>

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusUnixFileDescriptor>
#include <QElapsedTimer>
#include <QProcess>
#include <QStandardPaths>
#include <QThread>

#include "appcore/Messages.h"
#include "appcore/SystemBus.h"
#include "tests/appcore/CoreFixture.h"

namespace {

// The fake services run on the server thread and append to the record, while the test thread looks
// at it; Record and Calls both take this lock.
std::mutex callsMutex;
std::vector<std::string> calls;
// Holds the read end of the pipe behind each inhibitor. The position tells which one it is: in the
// test below 0 is the sleep delay, and 1 and 2 are the two block inhibitors.
std::vector<int> inhibitReadEnds; // one per inhibitor taken, in order

void Record(const std::string& s) {
    std::lock_guard<std::mutex> lock(callsMutex);
    calls.push_back(s);
}
// Returns a copy, so that a caller can search it without keeping the server thread waiting on the
// lock.
std::vector<std::string> Calls() {
    std::lock_guard<std::mutex> lock(callsMutex);
    return calls;
}

class FakeLogin : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.login1.Manager")
public slots:
    // Hands out the write end of a fresh pipe as the inhibitor and keeps the read end. When the
    // holder closes its descriptor the pipe has no writer left, and Closed sees that on the read
    // end.
    QDBusUnixFileDescriptor Inhibit(const QString& what, const QString& who, const QString&,
                                    const QString& mode) {
        Record("inhibit " + what.toStdString() + " " + mode.toStdString() + " " +
               who.toStdString());
        int fds[2];
        if (pipe(fds) != 0)
            return {};
        {
            std::lock_guard<std::mutex> lock(callsMutex);
            inhibitReadEnds.push_back(fds[0]);
        }
        QDBusUnixFileDescriptor out(fds[1]); // a copy travels; ours closes with it
        // The descriptor object holds a duplicate, so the original must be closed here. Left open,
        // it would keep a writer on the pipe and the release would never show.
        close(fds[1]);
        return out;
    }
};

class FakeSessionManager : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.gnome.SessionManager")
public slots:
    // The returned path has to be the one under which SetUp exports the client object, since the
    // answer to the end-of-session query is sent there.
    QDBusObjectPath RegisterClient(const QString& app, const QString&) {
        Record("register " + app.toStdString());
        return QDBusObjectPath("/org/gnome/SessionManager/Client1");
    }
    void UnregisterClient(const QDBusObjectPath&) { Record("unregister"); }
};

class FakeClient : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.gnome.SessionManager.ClientPrivate")
public slots:
    void EndSessionResponse(bool ok, const QString&) {
        Record(std::string("response ") + (ok ? "1" : "0"));
    }
};

// Nothing is ever written to these pipes, so a read end that is ready means the last writer has
// closed. The zero timeout makes this a plain question without waiting.
bool Closed(int fd) {
    pollfd p{fd, POLLIN, 0};
    return poll(&p, 1, 0) == 1 && (p.revents & (POLLHUP | POLLIN));
}

// Runs the event loop of the test thread until the condition holds or 60 seconds have passed,
// because bus signals and timers of the code under test need that loop. The condition is evaluated
// many times and once more at the end, so it must have no side effects.
template <typename F> bool WaitFor(F done) {
    QElapsedTimer t;
    t.start();
    while (!done() && t.elapsed() < 60000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    return done();
}

class SystemBusTest : public meridal::test::CoreTest {
protected:
    void SetUp() override {
        const QString daemon = QStandardPaths::findExecutable("dbus-daemon");
        if (daemon.isEmpty())
            GTEST_SKIP() << "no dbus-daemon";
        bus.start(daemon, {"--session", "--nofork", "--print-address=1"});
        // The daemon prints its address once it listens, so the first output is both the address
        // and the sign that clients can connect.
        if (!bus.waitForStarted() || !bus.waitForReadyRead(60000))
            GTEST_SKIP() << "dbus-daemon did not start";
        address = QString::fromUtf8(bus.readLine()).trimmed();
        // Both of the program's buses are this one.
        setenv("DBUS_SYSTEM_BUS_ADDRESS", address.toUtf8().constData(), 1);
        setenv("DBUS_SESSION_BUS_ADDRESS", address.toUtf8().constData(), 1);
        server.start();
        // The fakes leave the test thread so that they can still answer while that thread blocks
        // in a bus call.
        login.moveToThread(&server);
        manager.moveToThread(&server);
        client.moveToThread(&server);
        // Waits until the objects and service names are registered. Otherwise InstallSystemBus
        // could look for services that do not exist yet. The connection is opened on the server
        // thread, where the slots are to run.
        QMetaObject::invokeMethod(
            &login,
            [this] {
                QDBusConnection c = QDBusConnection::connectToBus(address, "fake");
                c.registerObject("/org/freedesktop/login1", &login,
                                 QDBusConnection::ExportAllSlots);
                c.registerObject("/org/gnome/SessionManager", &manager,
                                 QDBusConnection::ExportAllSlots);
                c.registerObject("/org/gnome/SessionManager/Client1", &client,
                                 QDBusConnection::ExportAllSlots);
                c.registerService("org.freedesktop.login1");
                c.registerService("org.gnome.SessionManager");
            },
            Qt::BlockingQueuedConnection);

        auto& h = meridal::GetModuleHooks();
        h.isModeNC = [this] { return modeNC.load(); };
        h.isMachineBusy = [this] { return busy.load(); };
        h.isPaused = [] { return false; };
        h.requestPause = [] { Record("pause"); };
        meridal::AttachMessageHandler([](MESSAGE_RECORD& m) { meridal::DispatchMainMessage(m); });
    }
    void TearDown() override {
        // First the adapter goes, while the fakes can still answer its last calls; then the fake
        // connection and its thread, and the daemon last.
        meridal::UnInstallSystemBus();
        meridal::DetachMessageHandler();
        // TearDown also runs after a skipped SetUp, when the thread was never started; a blocking
        // call to it would then wait forever.
        if (server.isRunning()) {
            QMetaObject::invokeMethod(
                &login, [] { QDBusConnection::disconnectFromBus("fake"); },
                Qt::BlockingQueuedConnection);
            server.quit();
            server.wait();
        }
        bus.kill();
        bus.waitForFinished();
        // The server thread has ended by now, so no inhibitor can be added during the loop.
        for (int fd : inhibitReadEnds)
            close(fd);
        inhibitReadEnds.clear();
        calls.clear();
    }
    // Sends from the fake services' own connection and thread. The call blocks until the signal is
    // handed to the bus, so signals go out in the order of the calls.
    void Signal(const char* path, const char* interface, const char* name, const QVariant& arg) {
        QMetaObject::invokeMethod(
            &login,
            [=] {
                QDBusMessage s = QDBusMessage::createSignal(path, interface, name);
                s << arg;
                QDBusConnection("fake").send(s);
            },
            Qt::BlockingQueuedConnection);
    }
    // Waits until this exact text is in the record. Entries are not removed during a test, so an
    // earlier identical call satisfies it too.
    bool Has(const std::string& what) {
        return WaitFor([&] {
            for (const auto& c : Calls())
                if (c == what)
                    return true;
            return false;
        });
    }

    QProcess bus;
    QString address;
    QThread server;
    FakeLogin login;
    FakeSessionManager manager;
    FakeClient client;
    std::atomic<bool> modeNC{false}, busy{false};
};

TEST_F(SystemBusTest, InhibitorsSignalsAndAnswersTravelOverTheBus) {
    meridal::InstallSystemBus();
    EXPECT_TRUE(Has("inhibit sleep delay Meridal"));
    EXPECT_TRUE(Has("register meridal"));

    // No call announces the change. The adapter has to notice it by itself while Has keeps the
    // event loop running.
    modeNC = busy = true; // a program runs: shutdown and standby held back
    EXPECT_TRUE(Has("inhibit shutdown block Meridal"));
    EXPECT_TRUE(Has("inhibit sleep block Meridal"));

    // The value is unsigned so that it travels as the UINT32 type of D-Bus; a signal with another
    // argument type may not match the receiving slot.
    Signal("/org/gnome/SessionManager/Client1", "org.gnome.SessionManager.ClientPrivate",
           "QueryEndSession", QVariant::fromValue(0u));
    EXPECT_TRUE(Has("response 0")) << "a running machine refuses the end";

    busy = false;
    // Guards the fixed positions 1 and 2 used next.
    ASSERT_GE(inhibitReadEnds.size(), 3u);
    EXPECT_TRUE(WaitFor([] { return Closed(inhibitReadEnds[1]) && Closed(inhibitReadEnds[2]); }))
        << "the block inhibitors go with the busy state";

    Signal("/org/freedesktop/login1", "org.freedesktop.login1.Manager", "PrepareForSleep", true);
    EXPECT_TRUE(Has("pause"));
    // Position 0 is the delay inhibitor taken at installation; unlike the block inhibitors it was
    // still held while the machine became idle.
    EXPECT_TRUE(WaitFor([] { return Closed(inhibitReadEnds[0]); }))
        << "the standby may go on after the pause";

    // TearDown calls this again, so a second removal must do no harm.
    meridal::UnInstallSystemBus();
    EXPECT_TRUE(Has("unregister"));
}

} // namespace

#include "SystemBusTest.moc"

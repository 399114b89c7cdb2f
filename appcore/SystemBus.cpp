/*
 * Connects the D-Bus signals for shutdown, standby and session end to one SystemEvents object,
 * which decides the answers and takes or releases logind inhibitors through two callbacks. The
 * login and session sides are set up independently, so if one is absent the other still works.
 * With logind present, a timer also calls Update every 250 ms. One adapter at most exists, from
 * InstallSystemBus to UnInstallSystemBus.
 */
#include "appcore/SystemBus.h"

#include <unistd.h>

#include <array>
#include <memory>

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusReply>
#include <QDBusUnixFileDescriptor>
#include <QObject>
#include <QTimer>

#include "foundation/DebugLog.h"
#include "appcore/SystemEvents.h"
#include "platform/DesktopBus.h"

namespace {

using meridal::Inhibitor;

const QString kLogin1Service = QStringLiteral("org.freedesktop.login1");
const QString kLogin1Path = QStringLiteral("/org/freedesktop/login1");
const QString kLogin1Manager = QStringLiteral("org.freedesktop.login1.Manager");
const QString kSessionService = QStringLiteral("org.gnome.SessionManager");
const QString kSessionPath = QStringLiteral("/org/gnome/SessionManager");
const QString kSessionManager = QStringLiteral("org.gnome.SessionManager");
const QString kSessionClient = QStringLiteral("org.gnome.SessionManager.ClientPrivate");
constexpr int kCallTimeoutMs = 2000;
// How often the block inhibitors follow the machine state.
constexpr int kUpdateMs = 250;

// Each absence is logged once per process, however often the window is built.
bool loggedSystemBus = false;
bool loggedSessionBus = false;

// The flag belongs to the bus, not to the message: after one failure on a bus, a later one with a
// different cause stays silent too.
void LogOnce(bool& logged, const char* text, const QString& detail) {
    if (logged)
        return;
    logged = true;
    ErrorPrintf("%s%s%s\n", text, detail.isEmpty() ? "" : ": ", detail.toLocal8Bit().constData());
}

class SystemBusAdapter : public QObject {
    Q_OBJECT
public:
    // The release callback overwrites the slot with an empty descriptor, which closes our copy and
    // so ends the inhibitor. The Inhibitor value is the index into fds_, so each must be below
    // kInhibitorCount.
    SystemBusAdapter()
        : events_({[this](Inhibitor w) { return Take(w); },
                   [this](Inhibitor w) { fds_[static_cast<int>(w)] = {}; }}) {
        ConnectLogin();
        ConnectSessionManager();
    }
    ~SystemBusAdapter() override {
        // The path is set only after a successful registration, so there is nothing to unregister
        // otherwise. The message is sent without waiting for a reply.
        if (!clientPath_.isEmpty()) {
            QDBusMessage call = QDBusMessage::createMethodCall(
                kSessionService, kSessionPath, kSessionManager, QStringLiteral("UnregisterClient"));
            call << QVariant::fromValue(QDBusObjectPath(clientPath_));
            QDBusConnection::sessionBus().send(call);
        }
    }

public slots:
    void OnPrepareForShutdown(bool start) { events_.PrepareForShutdown(start); }
    void OnPrepareForSleep(bool start) { events_.PrepareForSleep(start); }
    // The session manager waits for an answer to its query, so both outcomes respond; only a
    // refusal carries a reason.
    void OnQueryEndSession(uint) {
        const bool allow = events_.QueryEndSession();
        Respond(allow, allow ? QString() : QStringLiteral("The machine is executing a program"));
    }
    // At this stage the end is no longer negotiable: the events object is told first, then the
    // answer is always yes.
    void OnEndSession(uint) {
        events_.EndSession(true);
        Respond(true, QString());
    }
    void OnCancelEndSession() { events_.EndSession(false); }

private:
    void ConnectLogin() {
        QDBusConnection bus = QDBusConnection::systemBus();
        if (!bus.isConnected()) {
            LogOnce(loggedSystemBus, "No system bus: shutdown and standby go unseen",
                    bus.lastError().message());
            return;
        }
        // Subscribing to signals would succeed even with no such service, so its presence is
        // checked first.
        if (!bus.interface() || !bus.interface()->isServiceRegistered(kLogin1Service)) {
            LogOnce(loggedSystemBus, "No logind on the system bus: shutdown and standby go unseen",
                    QString());
            return;
        }
        bus.connect(kLogin1Service, kLogin1Path, kLogin1Manager,
                    QStringLiteral("PrepareForShutdown"), this, SLOT(OnPrepareForShutdown(bool)));
        bus.connect(kLogin1Service, kLogin1Path, kLogin1Manager, QStringLiteral("PrepareForSleep"),
                    this, SLOT(OnPrepareForSleep(bool)));
        // Must precede Start: Take refuses every inhibitor while this is false.
        login_ = true;
        events_.Start();
        connect(&timer_, &QTimer::timeout, this, [this] { events_.Update(); });
        timer_.start(kUpdateMs);
    }

    void ConnectSessionManager() {
        QDBusConnection bus = QDBusConnection::sessionBus();
        if (!bus.isConnected()) {
            LogOnce(loggedSessionBus, "No session bus: the end of the session goes unseen",
                    bus.lastError().message());
            return;
        }
        if (!bus.interface() || !bus.interface()->isServiceRegistered(kSessionService)) {
            LogOnce(loggedSessionBus,
                    "No session manager on the session bus: the end of the session goes unseen",
                    QString());
            return;
        }
        // Registers under the startup ID from the environment, or an empty string when it is
        // unset. The call blocks the constructor for at most 2 seconds.
        QDBusMessage call = QDBusMessage::createMethodCall(
            kSessionService, kSessionPath, kSessionManager, QStringLiteral("RegisterClient"));
        call << QStringLiteral("meridal")
             << QString::fromLocal8Bit(qgetenv("DESKTOP_AUTOSTART_ID"));
        const QDBusReply<QDBusObjectPath> reply = bus.call(call, QDBus::Block, kCallTimeoutMs);
        if (!reply.isValid()) {
            LogOnce(loggedSessionBus, "Session manager refused the client",
                    reply.error().message());
            return;
        }
        // The signals are subscribed on this client's own path, so queries to other clients don't
        // arrive here. Respond and the destructor also use the path as the sign of registration.
        clientPath_ = reply.value().path();
        bus.connect(kSessionService, clientPath_, kSessionClient, QStringLiteral("QueryEndSession"),
                    this, SLOT(OnQueryEndSession(uint)));
        bus.connect(kSessionService, clientPath_, kSessionClient, QStringLiteral("EndSession"),
                    this, SLOT(OnEndSession(uint)));
        bus.connect(kSessionService, clientPath_, kSessionClient,
                    QStringLiteral("CancelEndSession"), this, SLOT(OnCancelEndSession()));
    }

    // DelaySleep asks for "sleep" with "delay", BlockShutdown for "shutdown" with "block", and any
    // other value for "sleep" with "block". A missing hook counts as a refusal, like a negative
    // descriptor.
    bool Take(Inhibitor which) {
        if (!login_)
            return false;
        const bool sleep = which != Inhibitor::BlockShutdown;
        const bool block = which != Inhibitor::DelaySleep;
        const auto& inhibit = meridal::platform::GetDesktopBus().inhibit;
        const int fd = inhibit ? inhibit(sleep ? "sleep" : "shutdown", "Meridal",
                                         block ? "The machine is executing a program"
                                               : "The machine pauses before the standby",
                                         block ? "block" : "delay")
                               : -1;
        if (fd < 0) {
            ErrorPrintf("logind inhibitor refused\n");
            return false;
        }
        // The descriptor is the inhibitor: it holds while our copy stays open.
        fds_[static_cast<int>(which)] = QDBusUnixFileDescriptor(fd);
        ::close(fd);
        // QDBusUnixFileDescriptor duplicates what it is given, so the original had to be closed;
        // left open, it would keep the inhibitor alive after its slot was cleared.
        return true;
    }

    void Respond(bool ok, const QString& reason) {
        if (clientPath_.isEmpty())
            return;
        QDBusMessage call = QDBusMessage::createMethodCall(
            kSessionService, clientPath_, kSessionClient, QStringLiteral("EndSessionResponse"));
        call << ok << reason;
        QDBusConnection::sessionBus().send(call);
    }

    // Declared before events_, whose destruction releases through them.
    std::array<QDBusUnixFileDescriptor, meridal::kInhibitorCount> fds_;
    bool login_ = false;
    QString clientPath_;
    meridal::SystemEvents events_;
    // Declared last and so destroyed first: no tick can reach events_ once that is gone.
    QTimer timer_;
};

std::unique_ptr<SystemBusAdapter> adapter;

} // namespace

void meridal::InstallSystemBus() {
    if (!adapter)
        adapter = std::make_unique<SystemBusAdapter>();
}

// Destroys the adapter, which unregisters the client and drops the inhibitors. Without this call
// that would happen only during static destruction, after main has returned.
void meridal::UnInstallSystemBus() {
    adapter.reset();
}

#include "SystemBus.moc"

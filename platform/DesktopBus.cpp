/*
 * Fills a table of four functions with blocking D-Bus calls and hands that table out by reference.
 * The logind call goes over the system bus; the three screen saver calls go over the session bus,
 * after a check that the service is registered. Every method call built here waits at most
 * kCallTimeoutMs for its reply, and failure is folded into the return value (-1, 0 or false), so
 * callers handle no Qt types or errors. The table is one function-local static that a reset
 * overwrites in place.
 */
#include "platform/DesktopBus.h"

#include <fcntl.h>
#include <unistd.h>

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusReply>
#include <QDBusUnixFileDescriptor>
#include <QString>

namespace meridal::platform {

namespace {

// A bus that is there but whose service hangs must not freeze the caller.
constexpr int kCallTimeoutMs = 2000;

const QString kLogin1Service = QStringLiteral("org.freedesktop.login1");
const QString kLogin1Path = QStringLiteral("/org/freedesktop/login1");
const QString kLogin1Manager = QStringLiteral("org.freedesktop.login1.Manager");
const QString kSaverService = QStringLiteral("org.freedesktop.ScreenSaver");
const QString kSaverPath = QStringLiteral("/org/freedesktop/ScreenSaver");
const QString kSaverInterface = QStringLiteral("org.freedesktop.ScreenSaver");

// The size is passed along, so the text is not cut at an embedded zero byte.
QString Q(const std::string& s) {
    return QString::fromUtf8(s.data(), static_cast<qsizetype>(s.size()));
}

int RealInhibit(const std::string& what, const std::string& who, const std::string& why,
                const std::string& mode) {
    QDBusConnection bus = QDBusConnection::systemBus();
    if (!bus.isConnected())
        return -1;
    QDBusMessage call = QDBusMessage::createMethodCall(kLogin1Service, kLogin1Path,
                                                       kLogin1Manager, QStringLiteral("Inhibit"));
    call << Q(what) << Q(who) << Q(why) << Q(mode);
    const QDBusReply<QDBusUnixFileDescriptor> reply = bus.call(call, QDBus::Block, kCallTimeoutMs);
    // Covers an error reply, a timeout and a reply that carries no usable descriptor. A failed
    // duplication below gives -1 as well, so the caller has one value to test.
    if (!reply.isValid() || !reply.value().isValid())
        return -1;
    // The reply's copy closes with it; ours is the inhibitor, and no program
    // started later may inherit it.
    return ::fcntl(reply.value().fileDescriptor(), F_DUPFD_CLOEXEC, 0);
}

// Points bus at the session bus and tells whether the saver's name has an owner. Without one the
// callers return their refusal value and send no method call. interface() is null on a connection
// that is not up, hence the test before it is used.
bool SaverBus(QDBusConnection& bus) {
    bus = QDBusConnection::sessionBus();
    return bus.isConnected() && bus.interface() &&
           bus.interface()->isServiceRegistered(kSaverService);
}

int RealSaverActive() {
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!SaverBus(bus))
        return -1;
    QDBusMessage call = QDBusMessage::createMethodCall(kSaverService, kSaverPath, kSaverInterface,
                                                       QStringLiteral("GetActive"));
    const QDBusReply<bool> reply = bus.call(call, QDBus::Block, kCallTimeoutMs);
    // Keeps "not active" (0) apart from "no answer" (-1); a plain bool would merge the two.
    return reply.isValid() ? (reply.value() ? 1 : 0) : -1;
}

uint32_t RealSaverInhibit(const std::string& application, const std::string& reason) {
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!SaverBus(bus))
        return 0;
    QDBusMessage call = QDBusMessage::createMethodCall(kSaverService, kSaverPath, kSaverInterface,
                                                       QStringLiteral("Inhibit"));
    call << Q(application) << Q(reason);
    const QDBusReply<uint> reply = bus.call(call, QDBus::Block, kCallTimeoutMs);
    return reply.isValid() ? reply.value() : 0;
}

bool RealSaverUnInhibit(uint32_t cookie) {
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!SaverBus(bus))
        return false;
    QDBusMessage call = QDBusMessage::createMethodCall(kSaverService, kSaverPath, kSaverInterface,
                                                       QStringLiteral("UnInhibit"));
    call << cookie;
    // No return value is read here, so the kind of message decides: an error or a timeout comes
    // back as an error message and gives false.
    const QDBusMessage reply = bus.call(call, QDBus::Block, kCallTimeoutMs);
    return reply.type() == QDBusMessage::ReplyMessage;
}

// Built on first use, which C++ makes safe between threads; entries replaced through the reference
// stay until the reset.
DesktopBus& Table() {
    static DesktopBus table = RealDesktopBus();
    return table;
}

} // namespace

DesktopBus RealDesktopBus() {
    DesktopBus b;
    b.inhibit = RealInhibit;
    b.screenSaverActive = RealSaverActive;
    b.screenSaverInhibit = RealSaverInhibit;
    b.screenSaverUnInhibit = RealSaverUnInhibit;
    return b;
}

DesktopBus& GetDesktopBus() {
    return Table();
}

void ResetDesktopBus() {
    // Assigns into the same object, so references obtained earlier from GetDesktopBus stay valid
    // and see the real calls again.
    Table() = RealDesktopBus();
}

} // namespace meridal::platform

/*
 * Carries SIGTERM and SIGHUP out of signal context: OnSignal writes one byte to the pipe, and the
 * notifier's lambda, run by the event loop, reads it and posts the message. A non-null notifier
 * marks the installed state, so a second install or uninstall does nothing.
 */
#include "appcore/SessionSignals.h"

#include <cerrno>
#include <csignal>

#include <fcntl.h>
#include <unistd.h>

#include <QSocketNotifier>

#include "foundation/DebugLog.h"
#include "appcore/Messages.h"

namespace {

constexpr uint32_t kMsgEndSession = 22;

int pipeFds[2] = {-1, -1};
QSocketNotifier* notifier = nullptr;
struct sigaction oldTerm {
}, oldHup{};

void OnSignal(int) {
    const int saved = errno;
    const char byte = 1;
    if (pipeFds[1] >= 0)
        (void)!write(pipeFds[1], &byte, 1);
    errno = saved;
}

} // namespace

bool meridal::InstallSessionSignals() {
    if (notifier)
        return true;
    if (pipe2(pipeFds, O_CLOEXEC | O_NONBLOCK) != 0) {
        ErrorPrintf("Session signals: no pipe\n");
        return false;
    }
    notifier = new QSocketNotifier(pipeFds[0], QSocketNotifier::Read);
    QObject::connect(notifier, &QSocketNotifier::activated, [] {
        char buf[64];
        bool any = false;
        // Empties the pipe, so several signals that arrived together post one message; the
        // non-blocking read ends the loop.
        while (read(pipeFds[0], buf, sizeof buf) > 0)
            any = true;
        if (any)
            FormCNC_PostMessage(kMsgEndSession, 1, 0);
    });
    struct sigaction sa {};
    sa.sa_handler = OnSignal;
    sigemptyset(&sa.sa_mask);
    sa.sa_flags = SA_RESTART;
    sigaction(SIGTERM, &sa, &oldTerm);
    sigaction(SIGHUP, &sa, &oldHup);
    return true;
}

void meridal::UnInstallSessionSignals() {
    if (!notifier)
        return;
    // The old handlers return first, so OnSignal cannot write to a closed pipe.
    sigaction(SIGTERM, &oldTerm, nullptr);
    sigaction(SIGHUP, &oldHup, nullptr);
    delete notifier;
    notifier = nullptr;
    close(pipeFds[0]);
    close(pipeFds[1]);
    pipeFds[0] = pipeFds[1] = -1;
}

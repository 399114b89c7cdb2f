// SIGTERM and SIGHUP become message 22 with wParam 1 on the main thread.
#include <csignal>
#include <vector>

#include <QCoreApplication>
#include <QElapsedTimer>

#include "appcore/Messages.h"
#include "appcore/SessionSignals.h"
#include "tests/appcore/CoreFixture.h"

namespace {

// Raises SIGTERM and then SIGHUP in the test's own process and expects each to arrive as a single
// message 22 with wParam 1. The message handler and the signal handlers must be in place before
// the first raise, since either signal ends a process by default. Arrival needs a running event
// loop, so the test pumps events until a message comes or 60 seconds pass.
TEST(SessionSignals, TerminationAndHangUpEndTheSession) {
    meridal::test::EnsureApp();
    std::vector<std::pair<uint32_t, uint64_t>> got;
    meridal::AttachMessageHandler(
        [&](MESSAGE_RECORD& m) { got.emplace_back(m.message, m.wParam); });
    ASSERT_TRUE(meridal::InstallSessionSignals());
    for (int sig : {SIGTERM, SIGHUP}) {
        // Without this the message of the first signal would end the second wait at once.
        got.clear();
        std::raise(sig);
        QElapsedTimer t;
        t.start();
        while (got.empty() && t.elapsed() < 60000)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        ASSERT_EQ(got.size(), 1u) << sig;
        EXPECT_EQ(got[0].first, 22u);
        EXPECT_EQ(got[0].second, 1u);
    }
    meridal::UnInstallSessionSignals();
    meridal::DetachMessageHandler();
}

} // namespace

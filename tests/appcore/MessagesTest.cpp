// The message queue: posts and sends from any thread, before, during and
// after the window's life.
#include <atomic>
#include <thread>
#include <vector>

#include <QCoreApplication>
#include <QElapsedTimer>

#include "appcore/Messages.h"
#include "tests/appcore/CoreFixture.h"

namespace {

// The handlers capture locals of the test, so the destructor detaches whatever handler is still
// attached; a later message would otherwise reach variables that no longer exist.
class MessagesTest : public meridal::test::CoreTest {
protected:
    ~MessagesTest() override { meridal::DetachMessageHandler(); }
    // Runs the main thread's queue until done(), or a minute (a hang guard).
    template <typename F> void PumpUntil(F done) {
        // Each round handles events for about 10 ms at most and then asks done() again. Running
        // out of time is not reported here; the checks after the call show it.
        QElapsedTimer t;
        t.start();
        while (!done() && t.elapsed() < 60000)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    }
};

TEST_F(MessagesTest, WithoutAWindowPostsAndSendsFail) {
    EXPECT_FALSE(FormCNC_PostMessage(3328, 0, 0));
    EXPECT_FALSE(FormCNC_SendMessage(3233, 0, 0));
    meridal::AttachMessageHandler([](MESSAGE_RECORD& m) { m.result = 1; });
    EXPECT_TRUE(FormCNC_PostMessage(3328, 0, 0));
    EXPECT_TRUE(FormCNC_SendMessage(3233, 0, 0)) << "same thread: the handler runs at once";
    meridal::DetachMessageHandler();
    EXPECT_FALSE(FormCNC_PostMessage(3328, 0, 0));
    EXPECT_FALSE(FormCNC_SendMessage(3233, 0, 0));
    // The queued post of before went with the window.
    QCoreApplication::processEvents();
}

TEST_F(MessagesTest, SendsReturnWhetherTheResultIsNonZero) {
    meridal::AttachMessageHandler([](MESSAGE_RECORD& m) { m.result = m.message == 3233 ? 1 : 0; });
    std::atomic<int> state{0};
    // Both start at the opposite of what is expected, so a send that returned nothing useful would
    // be noticed.
    bool a = false, b = true;
    std::thread worker([&] {
        a = FormCNC_SendMessage(3233, 0, 0);
        b = FormCNC_SendMessage(3328, 0, 0);
        state = 1;
    });
    // The worker's send waits until this thread runs the handler. Joining before pumping would
    // leave both threads waiting for each other.
    PumpUntil([&] { return state.load() == 1; });
    worker.join();
    EXPECT_TRUE(a);
    EXPECT_FALSE(b);
}

TEST_F(MessagesTest, PostsOfManyThreadsArriveInOrderPerThread) {
    constexpr int kThreads = 8;
    constexpr int kPosts = 10000;
    // The number expected next from each thread. Only the handler touches it, on the main thread,
    // so it needs no lock.
    std::vector<int> next(kThreads, 0);
    std::atomic<int> received{0};
    bool inOrder = true;
    meridal::AttachMessageHandler([&](MESSAGE_RECORD& m) {
        const int t = static_cast<int>(m.wParam);
        if (m.lParam != next[static_cast<size_t>(t)])
            inOrder = false;
        next[static_cast<size_t>(t)] = static_cast<int>(m.lParam) + 1;
        ++received;
    });
    std::atomic<int> failed{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back([&, t] {
            for (int i = 0; i < kPosts; ++i)
                if (!FormCNC_PostMessage(3328, static_cast<uint64_t>(t), i))
                    ++failed;
        });
    // Posts do not wait for the handler, so the threads can end first; all 8 x 10000 = 80000
    // messages are then queued and handled by the pump below.
    for (auto& th : threads)
        th.join();
    PumpUntil([&] { return received.load() == kThreads * kPosts; });
    EXPECT_EQ(failed.load(), 0);
    EXPECT_EQ(received.load(), kThreads * kPosts);
    EXPECT_TRUE(inOrder);
}

TEST_F(MessagesTest, ASendWaitingWhenTheWindowGoesAwayReturnsFalse) {
    meridal::AttachMessageHandler([](MESSAGE_RECORD& m) { m.result = 1; });
    std::atomic<int> state{0};
    // Starts as true, so the false checked at the end has to come from the send.
    std::atomic<bool> result{true};
    std::thread worker([&] {
        state = 1;
        result = FormCNC_SendMessage(3233, 0, 0);
        state = 2;
    });
    while (state.load() == 0)
        std::this_thread::yield();
    // The send is queued (or about to be); the window goes away before the
    // main thread looks at its queue.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    // No events were processed since the send, so the handler cannot have answered it. Detaching
    // must release the waiting worker, or the join below would hang. A send that starts only now
    // fails as well, for want of a handler.
    meridal::DetachMessageHandler();
    worker.join();
    EXPECT_EQ(state.load(), 2);
    EXPECT_FALSE(result.load());
    // Anything still queued for the detached handler must pass without effect.
    QCoreApplication::processEvents();
}

} // namespace

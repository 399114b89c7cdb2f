/*
 * Carries messages from any thread to the main window's one handler through Qt's event queue. A
 * post queues an event on the current port and returns. A send from another thread queues one too,
 * then blocks until the handler has run or the port is detached; on the port's own thread it calls
 * the handler directly. portMutex guards the port pointer and the set of waiting sends, while each
 * send has its own lock for its outcome.
 */
#include "appcore/Messages.h"

#include <condition_variable>
#include <memory>
#include <mutex>
#include <set>

#include <QCoreApplication>
#include <QEvent>
#include <QObject>
#include <QThread>

namespace {

// Shared by the sender and the event, so it outlives whichever lets go first. The done flag tells
// a real answer from a spurious wakeup.
struct SendState {
    std::mutex m;
    std::condition_variable cv;
    bool done = false;
    bool ok = false;
};

const QEvent::Type kMessageEvent = static_cast<QEvent::Type>(QEvent::registerEventType());

class MessageEvent : public QEvent {
public:
    MessageEvent(const MESSAGE_RECORD& r, std::shared_ptr<SendState> s)
        : QEvent(kMessageEvent), record(r), send(std::move(s)) {}
    // A send whose event is dropped undelivered (the window went away) ends
    // with false.
    ~MessageEvent() override { Finish(false); }
    // The first call settles the outcome: after the handler's Finish(true), the destructor's
    // Finish(false) finds send empty. A send already ended by a detachment keeps its false.
    void Finish(bool ok) {
        if (!send)
            return;
        {
            std::lock_guard<std::mutex> lock(send->m);
            if (!send->done) {
                send->done = true;
                send->ok = ok;
            }
        }
        send->cv.notify_all();
        send.reset();
    }
    MESSAGE_RECORD record;
    std::shared_ptr<SendState> send;
};

class MessagePort : public QObject {
public:
    explicit MessagePort(meridal::MessageHandler h) : handler(std::move(h)) {}
    bool event(QEvent* e) override {
        if (e->type() != kMessageEvent)
            return QObject::event(e);
        auto* m = static_cast<MessageEvent*>(e);
        // Cleared first, so a handler that sets no result makes the send return false.
        m->record.result = 0;
        if (handler)
            handler(m->record);
        m->Finish(m->record.result != 0);
        return true;
    }
    meridal::MessageHandler handler;
};

// The lock that the window's detachment also takes: a post either reaches the
// queue of a live port or fails.
std::mutex portMutex;
MessagePort* port = nullptr;
std::set<std::shared_ptr<SendState>> pendingSends;

} // namespace

void meridal::AttachMessageHandler(MessageHandler handler) {
    DetachMessageHandler();
    // The port belongs to the attaching thread, and Qt delivers its events there.
    auto* p = new MessagePort(std::move(handler));
    std::lock_guard<std::mutex> lock(portMutex);
    port = p;
}

void meridal::DetachMessageHandler() {
    MessagePort* old = nullptr;
    std::set<std::shared_ptr<SendState>> waiting;
    {
        std::lock_guard<std::mutex> lock(portMutex);
        old = port;
        port = nullptr;
        waiting.swap(pendingSends);
    }
    for (const auto& s : waiting) {
        {
            std::lock_guard<std::mutex> lock(s->m);
            s->done = true;
            s->ok = false;
        }
        s->cv.notify_all();
    }
    // Deleting the port drops its queued events.
    delete old;
}

bool meridal::IsMessageHandlerAttached() {
    std::lock_guard<std::mutex> lock(portMutex);
    return port != nullptr;
}

bool FormCNC_PostMessage(uint32_t message, uint64_t wParam, int64_t lParam) {
    std::lock_guard<std::mutex> lock(portMutex);
    if (!port)
        return false;
    QCoreApplication::postEvent(port, new MessageEvent({message, wParam, lParam, 0}, nullptr));
    return true;
}

bool FormCNC_SendMessage(uint32_t message, uint64_t wParam, int64_t lParam) {
    std::shared_ptr<SendState> state;
    {
        std::lock_guard<std::mutex> lock(portMutex);
        if (!port)
            return false;
        // Waiting here for an event of the same thread would never end, since its loop could not
        // run.
        if (port->thread() == QThread::currentThread()) {
            MESSAGE_RECORD r{message, wParam, lParam, 0};
            auto handler = port->handler;
            // The handler runs without the lock: it may post or send itself.
            portMutex.unlock();
            if (handler)
                handler(r);
            portMutex.lock();
            return r.result != 0;
        }
        state = std::make_shared<SendState>();
        // Entered before the event is posted, so a detachment can find the sender and wake it.
        pendingSends.insert(state);
        QCoreApplication::postEvent(port, new MessageEvent({message, wParam, lParam, 0}, state));
    }
    bool ok;
    {
        std::unique_lock<std::mutex> lock(state->m);
        state->cv.wait(lock, [&] { return state->done; });
        ok = state->ok;
    }
    std::lock_guard<std::mutex> lock(portMutex);
    // Erases nothing when a detachment has already taken the set.
    pendingSends.erase(state);
    return ok;
}

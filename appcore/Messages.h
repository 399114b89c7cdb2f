#pragma once
// The main window's message queue: every thread reaches the main window by
// numbered messages. A post queues the message for the main thread and
// returns at once; a send waits for the handler's result. Both fail (false)
// while no main window is attached, before its construction and after its
// destruction; a send waiting when the window goes away returns false.
//
// Thread safety: post and send from any thread; attach and detach on the main
// thread.

#include <cstdint>
#include <functional>

// One message: number, parameters and the handler's result slot.
struct MESSAGE_RECORD {
    uint32_t message;
    uint64_t wParam;
    int64_t lParam;
    int64_t result;
};

bool FormCNC_PostMessage(uint32_t message, uint64_t wParam, int64_t lParam);
bool FormCNC_SendMessage(uint32_t message, uint64_t wParam, int64_t lParam);

namespace meridal {

using MessageHandler = std::function<void(MESSAGE_RECORD&)>;

// The main window's handler, run on the calling thread's event loop (the main
// thread). Replaces an attached one.
void AttachMessageHandler(MessageHandler handler);
// From now on posts and sends fail; queued messages are dropped and waiting
// sends return false. Safe to call when nothing is attached.
void DetachMessageHandler();
bool IsMessageHandlerAttached();

} // namespace meridal

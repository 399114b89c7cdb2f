/*
 * Turns session and power notices into messages 17, 22 and 536 for the main window, and holds or
 * drops inhibitors to match what the message map answers. Start takes the standby delay and runs
 * the first Update; each later Update asks the map again and hands both answers to Want. Want is
 * the only place that calls the port and changes the held and refused flags.
 */
#include "appcore/SystemEvents.h"

#include "foundation/DebugLog.h"
#include "appcore/MessageMap.h"
#include "appcore/Messages.h"

namespace meridal {

namespace {

constexpr uint32_t kMsgQueryEndSession = 17;
constexpr uint32_t kMsgEndSession = 22;
constexpr uint32_t kMsgPowerBroadcast = 536;
constexpr uint64_t kPowerQuerySuspend = 0;
constexpr uint64_t kPowerSuspend = 4;
constexpr uint64_t kPowerResume = 7;

const char* Name(Inhibitor which) {
    switch (which) {
    case Inhibitor::BlockShutdown:
        return "shutdown block";
    case Inhibitor::BlockSleep:
        return "sleep block";
    case Inhibitor::DelaySleep:
        return "sleep delay";
    }
    return "?";
}

} // namespace

// Dispatches both queries straight to the map and reads the result field: 0 for message 17 means a
// refusal, while 536 must give kBroadcastQueryDeny. If only the standby is denied, the value is 1
// << 1 = 2.
uint32_t WantedBlockInhibitors() {
    if (!IsMessageHandlerAttached())
        return 0;
    // The map's own rules, asked without side effects: 17 and 536's query only
    // write their result.
    uint32_t wanted = 0;
    MESSAGE_RECORD end{kMsgQueryEndSession, 0, 0, 0};
    DispatchMainMessage(end);
    if (end.result == 0)
        wanted |= 1u << static_cast<int>(Inhibitor::BlockShutdown);
    MESSAGE_RECORD sleep{kMsgPowerBroadcast, kPowerQuerySuspend, 0, 0};
    DispatchMainMessage(sleep);
    if (sleep.result == kBroadcastQueryDeny)
        wanted |= 1u << static_cast<int>(Inhibitor::BlockSleep);
    return wanted;
}

SystemEvents::SystemEvents(Port port) : port_(std::move(port)) {}

SystemEvents::~SystemEvents() {
    for (int i = 0; i < kInhibitorCount; ++i)
        Want(static_cast<Inhibitor>(i), false);
}

void SystemEvents::Want(Inhibitor which, bool wanted) {
    const int i = Index(which);
    if (!wanted) {
        refused_[i] = false;
        if (held_[i]) {
            held_[i] = false;
            if (port_.release)
                port_.release(which);
        }
        return;
    }
    // A refused inhibitor is not asked for again until a call with wanted false clears the flag;
    // otherwise each Update would retry and log again.
    if (held_[i] || refused_[i])
        return;
    if (port_.take && port_.take(which)) {
        held_[i] = true;
    } else {
        refused_[i] = true;
        ErrorPrintf("Inhibitor (%s) not taken\n", Name(which));
    }
}

void SystemEvents::Start() {
    Want(Inhibitor::DelaySleep, true);
    Update();
}

void SystemEvents::Update() {
    const uint32_t wanted = WantedBlockInhibitors();
    for (Inhibitor which : {Inhibitor::BlockShutdown, Inhibitor::BlockSleep})
        Want(which, (wanted >> Index(which)) & 1u);
}

bool QuerySessionEnd() {
    if (!IsMessageHandlerAttached())
        return true;
    return FormCNC_SendMessage(kMsgQueryEndSession, 0, 0);
}

bool SystemEvents::QueryEndSession() {
    return QuerySessionEnd();
}

void SystemEvents::EndSession(bool ending) {
    FormCNC_SendMessage(kMsgEndSession, ending ? 1 : 0, 0);
}

// Posted, not sent, so the call does not wait for the handler; a cancelled shutdown sends nothing.
void SystemEvents::PrepareForShutdown(bool start) {
    if (start)
        FormCNC_PostMessage(kMsgEndSession, 1, 0);
}

void SystemEvents::PrepareForSleep(bool start) {
    if (start) {
        // The handler pauses the machine and waits; only then may the
        // standby go on.
        FormCNC_SendMessage(kMsgPowerBroadcast, kPowerSuspend, 0);
        Want(Inhibitor::DelaySleep, false);
    } else {
        FormCNC_SendMessage(kMsgPowerBroadcast, kPowerResume, 0);
        // The delay was given up before the standby, so it is taken anew for the next one.
        Want(Inhibitor::DelaySleep, true);
    }
}

} // namespace meridal

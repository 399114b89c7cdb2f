/*
 * Keeps one replaceable question function behind a mutex and hands each question to it. With none
 * installed, the text goes to the error log and the answer follows from the buttons alone.
 */
#include "foundation/AskBox.h"

#include <mutex>

#include "foundation/DebugLog.h"

namespace {
std::mutex& AskMutex() {
    static std::mutex m;
    return m;
}
meridal::AskFunction& Hook() {
    static meridal::AskFunction hook;
    return hook;
}
} // namespace

void meridal::SetAskFunction(AskFunction ask) {
    std::lock_guard<std::mutex> lock(AskMutex());
    Hook() = std::move(ask);
}

bool meridal::GetAskFunctionInstalled() {
    std::lock_guard<std::mutex> lock(AskMutex());
    return static_cast<bool>(Hook());
}

int meridal::Ask(const char* caption, const char* text, uint32_t flags) {
    // Copied under the lock but called outside it, so an open box may itself call Ask or
    // SetAskFunction without a deadlock.
    AskFunction ask;
    {
        std::lock_guard<std::mutex> lock(AskMutex());
        ask = Hook();
    }
    if (ask)
        return ask(caption ? caption : "", text ? text : "", flags);
    ErrorPrintf("%s: %s\n", caption ? caption : "", text ? text : "");
    // The low four bits hold the buttons: 0x24 gives 4, answered with No.
    const uint32_t buttons = flags & 0xF;
    if (buttons == kAskYesNo || buttons == kAskYesNoCancel)
        return buttons == kAskYesNo ? kAnswerNo : kAnswerCancel;
    return kAnswerOk;
}

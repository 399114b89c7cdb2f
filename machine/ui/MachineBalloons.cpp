/*
 * Sends the position balloons through one replaceable function: the text is built from the steps,
 * and ShowMachineBalloon passes it to the installed function or, if none is set, to PopupMsg.
 */
#include "machine/ui/MachineBalloons.h"

#include "machine/WarmUp.h"
#include "foundation/ui/MessagePopups.h"

namespace {
meridal::MachineBalloonFunction& Balloon() {
    static meridal::MachineBalloonFunction f;
    return f;
}
} // namespace

void meridal::SetMachineBalloonFunction(MachineBalloonFunction f) {
    Balloon() = std::move(f);
}

void meridal::ShowMachineBalloon(int icon, int ms, const std::string& text) {
    if (const auto& f = Balloon()) {
        f(icon, ms, text);
        return;
    }
    // Passed as an argument, so a percent sign in the text is not read as a format.
    PopupMsg(icon, ms, "%s", text.c_str());
}

void PopupMsgSetPos(const char* axis, int32_t steps) {
    meridal::ShowMachineBalloon(meridal::kBalloonIcon, meridal::kSetPosBalloonMs,
                                meridal::SetPosBalloonText(axis, steps));
}

void PopupMsgSetZPlusPos(int32_t steps) {
    meridal::ShowMachineBalloon(meridal::kBalloonIcon, meridal::kSetZPlusBalloonMs,
                                meridal::SetZPlusBalloonText(steps));
}

/*
 * Turns the bits of a box type into buttons, icon, key reactions and row position. The low four
 * bits pick the button layout, the next four the icon. Key actions name a button slot, not a
 * result code, so layouts and key cases must change together.
 */
#include "machine/MsgBoxNCLogic.h"

#include <cstdio>

namespace meridal {

int32_t iMessageBoxNC = 0;
bool fSpeakToolChangeMessageBoxes = false;

std::array<MsgBoxButtonSpec, 4> MsgBoxButtonsForType(uint32_t type, double skipRPM) {
    std::array<MsgBoxButtonSpec, 4> b;
    if (type & kMsgBoxSkipBit) {
        char text[64];
        // Speeds up to 4999.999 show as zero: 3000 gives "Skip (0RPM)", 5000 gives "Skip
        // (5000RPM)".
        std::snprintf(text, sizeof text, "Skip (%.0fRPM)", skipRPM <= 4999.999 ? 0.0 : skipRPM);
        // Slot 3 is free in every layout below, and no key clicks it.
        b[3] = {true, text, kMsgBoxSkipSpindle};
    }
    switch (type & 15) {
    case 0:
        b[0] = {true, "OK", 1};
        break;
    case 1:
        b[0] = {true, "OK", 1};
        b[1] = {true, "Cancel", 2};
        break;
    case 3:
        b[0] = {true, "Yes", 6};
        b[1] = {true, "No", 7};
        b[2] = {true, "Cancel", 2};
        break;
    case 4:
        b[0] = {true, "Yes", 6};
        b[1] = {true, "No", 7};
        break;
    case 15:
        b[0] = {true, "OK", 1};
        b[1] = {true, "Skip", 7};
        break;
    default:
        break;
    }
    return b;
}

MsgBoxIcon MsgBoxIconForType(uint32_t type) {
    switch (type & 0xF0) {
    case 16:
        return MsgBoxIcon::Error;
    case 32:
        return MsgBoxIcon::Question;
    case 48:
        return MsgBoxIcon::Warning;
    case 64:
        return MsgBoxIcon::Information;
    default:
        return MsgBoxIcon::None;
    }
}

MsgBoxKeyAction MsgBoxKeyActionFor(uint32_t type, MsgBoxKey key) {
    const uint32_t t = type & 15;
    auto click = [](int button) { return MsgBoxKeyAction{MsgBoxKeyAction::Click, button}; };
    switch (key) {
    case MsgBoxKey::Y:
        if (t == 3 || t == 4)
            return click(0);
        break;
    case MsgBoxKey::N:
        if (t == 3 || t == 4)
            return click(1);
        break;
    case MsgBoxKey::C:
        if (t == 3)
            return click(2);
        if (t == 1)
            return click(1);
        break;
    case MsgBoxKey::O:
        if (t == 0 || t == 1 || t == 15)
            return click(0);
        break;
    case MsgBoxKey::Enter:
    case MsgBoxKey::Space:
        if (t == 0 || t == 1 || t == 3 || t == 4 || t == 15)
            return click(0);
        break;
    case MsgBoxKey::Escape:
        if (t == 0)
            return click(0);
        if (t == 3)
            return click(2);
        // Slot 1 is Cancel for type 1, but No or Skip for 4 and 15, so Escape there returns 7, not
        // 2.
        if (t == 1 || t == 4 || t == 15)
            return click(1);
        // Types without a layout have no button to click, hence -1.
        return {MsgBoxKeyAction::Close, -1};
    }
    return {};
}

int MsgBoxButtonRowLeft(int clientWidth, int widthSum, int count) {
    if (count <= 0)
        return clientWidth / 2;
    // Buttons sit 8 apart: width 400 with three buttons totalling 240 gives (400 - 240 - 16) / 2 =
    // 72. A row wider than the client gives a negative left.
    return (clientWidth - widthSum - 8 * (count - 1)) / 2;
}

} // namespace meridal

/*
 * Turns a warning count, a limit word and the machine's flags into texts, picture indices and
 * pixel positions. The functions compute from their arguments alone, except that ContourWarnings
 * holds one shared state, which ApplyContourWarnings updates and ContourWarningPopupText reads
 * when passed it. The code BuildMachineMessage returns carries the icon bits that MessageIconIndex
 * decodes.
 */
#include "appcore/StatusInfo.h"

#include <algorithm>

#include "foundation/Translate.h"

namespace meridal {

QString WarningPanelText(int32_t count) {
    if (count < 0)
        return GetTranslateString("[S725]", "no info");
    if (count == 0)
        return GetTranslateString("[S726]", "no warnings");
    // The translation serves as the printf format, so every language must keep exactly one %i.
    return QString::asprintf(GetTranslateString("[S727]", "%i warnings").toUtf8().constData(),
                             static_cast<int>(count));
}

int32_t WarningPanelImage(int32_t count) {
    return count < 0 ? 19 : count == 0 ? 18 : 17;
}

int32_t LimitSwitchImage(int32_t status) {
    // The whole word is compared, not single bits: 0x20 gives 2 and 0x30 gives 3, but 0x21 falls
    // through to 1.
    if (status == 0)
        return 0;
    return status == 0x30 ? 3 : status == 0x20 ? 2 : 1;
}

MACHINE_MESSAGE BuildMachineMessage(const MACHINE_MESSAGE_STATE& s) {
    MACHINE_MESSAGE m;
    if (!s.modeNC)
        return m;
    const auto framed = [](const QString& t) {
        return QStringLiteral("  ") + t + QStringLiteral("  ");
    };
    // One cause is shown at a time: an emergency stop hides a tool change, which hides homing.
    if (s.emStop) {
        m.text = framed(GetTranslateString("[S046]", "Machine in \"Emergency Stop\" mode!"));
        m.code = kMsgWarningIcon | kMsgEmStop;
    } else if (s.toolChange) {
        m.text = framed(GetTranslateString("[S048]", "Tool change in progress ..."));
        m.code = kMsgToolChangeNotice;
        // While paused, the wait line and wait bits stay out and the pause block below supplies
        // the icon: a paused tool change ends as 0x800 | 0x10000000 | 0x400 = 0x10000C00.
        if (!s.paused) {
            m.text += QStringLiteral("\n") + framed(GetTranslateString("[S049]", "Please, wait!"));
            m.code = kMsgWaitIcon | kMsgWaitToolChange | kMsgToolChangeNotice;
        }
    } else if (s.homing) {
        m.text = framed(s.homingZ ? GetTranslateString("[S059]", "Home Z in progress ...")
                                  : GetTranslateString("[S050]", "Home in progress ..."));
        m.code = kMsgHoming;
        if (!s.paused) {
            m.text += QStringLiteral("\n") + framed(GetTranslateString("[S051]", "Please, wait!"));
            m.code = kMsgWaitIcon | kMsgWaitHoming | kMsgHoming;
        }
    }
    if (s.paused && !s.emStop) {
        if (!m.text.isEmpty())
            m.text += QStringLiteral("\n\n");
        m.text += framed(GetTranslateString("[S053]", "Machine in \"Pause\" mode!"));
        m.code |= kMsgWarningIcon | kMsgPause;
    }
    if (m.text.size() <= 2)
        m = {};
    return m;
}

int32_t MessageIconIndex(int64_t code) {
    // Keeps the low 32 bits, so bit 31 shows as a negative number. The order of the tests ranks
    // the icons: wait wins over warning.
    const auto c = static_cast<int32_t>(static_cast<uint32_t>(code));
    if (c < 0)
        return 0;
    if (c & kMsgWaitIcon)
        return 1;
    if (c & kMsgWarningIcon)
        return 4;
    if (c & 0x20000000)
        return 2;
    return -1;
}

MESSAGE_PANEL_GEOMETRY MessagePanelGeometry(int boxLeft, int boxWidth, int boxHeight,
                                            int labelWidth, int labelHeight, int surfaceLeft,
                                            int surfaceTop, int clientWidth, int clientHeight) {
    MESSAGE_PANEL_GEOMETRY g;
    g.left = surfaceLeft + (clientWidth - boxLeft - boxWidth - labelWidth - 8) / 2;
    g.top = surfaceTop + (clientHeight - labelHeight - 8) / 2;
    g.width = boxLeft + boxWidth + labelWidth + 12;
    g.height = std::max(boxHeight, labelHeight) + 12;
    g.labelLeft = boxLeft + boxWidth + 4;
    g.labelTop = 4;
    g.labelWidth = labelWidth;
    // As tall as the larger of icon and text; with 4 pixels above, 8 remain below.
    g.labelHeight = std::max(boxHeight, labelHeight);
    return g;
}

CONTOUR_WARNING_STATE& ContourWarnings() {
    static CONTOUR_WARNING_STATE state;
    return state;
}

bool ApplyContourWarnings(CONTOUR_WARNING_STATE& s, bool detectorOn, std::string list,
                          int32_t total) {
    const int32_t count = detectorOn ? total : -1;
    if (detectorOn) {
        s.ContourWarningInfo = std::move(list);
        s.HasList = true;
    } else {
        s.ContourWarningInfo.clear();
        s.HasList = false;
    }
    // The list is already stored here, so new text with an unchanged total is kept although the
    // result is false.
    if (count == s.NumberConflictContours)
        return false;
    s.NumberConflictContours = count;
    return true;
}

QString ContourWarningPopupText(const CONTOUR_WARNING_STATE& s) {
    if (!s.HasList || s.NumberConflictContours <= 0)
        return {};
    return QStringLiteral("%1  total warnings: %2")
        .arg(QString::fromUtf8(s.ContourWarningInfo))
        .arg(s.NumberConflictContours);
}

} // namespace meridal

/*
 * Formats depths held in mil as dialog texts and reads typed text back, flipping the sign both
 * ways so that a depth below the surface is positive to the user. Numbers pass through Finite
 * before they are formatted, so a NaN or infinity appears as zero. No state is kept except in
 * NoteDepthLimiterMode, which compares the limiter mode with the one seen at its previous call.
 */
#include "machine/DepthControl.h"

#include <charconv>
#include <cctype>
#include <cmath>
#include <cstdio>

#include "foundation/Translate.h"
#include "machine/ProgramEditor.h"
#include "settings/MachineSettings.h"

namespace meridal {

namespace {
double Finite(double v) {
    return std::isfinite(v) ? v : 0.0;
}
} // namespace

std::string DepthControlDepthText(double depthMil, bool mm) {
    char buffer[64];
    depthMil = Finite(depthMil);
    if (mm)
        std::snprintf(buffer, sizeof buffer, "%.3f mm", -depthMil * 25.4 / 1000);
    else
        std::snprintf(buffer, sizeof buffer, "%.1f mil", -depthMil);
    return buffer;
}

std::string DepthControlDepthLabel(bool mm) {
    return mm ? GetTranslateText("[S662]", "Tool Penetration Depth [mm]:")
              : GetTranslateText("[S663]", "Tool Penetration Depth [mil]:");
}

// The scan stops at the first character that cannot belong to the number, so a unit after it is
// ignored: "2.032 mm" with mm set gives -80 mil.
double DepthControlReadDepth(const std::string& text, bool mm) {
    size_t i = 0;
    while (i < text.size() && (text[i] == ' ' || text[i] == '\t'))
        ++i;
    // The leading number only: digits, a point, an exponent; no "nan" or
    // "inf" words.
    size_t j = i;
    if (j < text.size() && (text[j] == '-' || text[j] == '+'))
        ++j;
    const size_t digitsFrom = j;
    while (j < text.size() && (std::isdigit(static_cast<unsigned char>(text[j])) || text[j] == '.'))
        ++j;
    if (j == digitsFrom)
        return 0;
    // An exponent counts only when a digit follows, so "5e" still reads as 5.
    if (j < text.size() && (text[j] == 'e' || text[j] == 'E')) {
        size_t k = j + 1;
        if (k < text.size() && (text[k] == '-' || text[k] == '+'))
            ++k;
        if (k < text.size() && std::isdigit(static_cast<unsigned char>(text[k]))) {
            while (k < text.size() && std::isdigit(static_cast<unsigned char>(text[k])))
                ++k;
            j = k;
        }
    }
    std::string number = text.substr(i, j - i);
    // from_chars takes a minus but rejects a leading plus.
    if (!number.empty() && number[0] == '+')
        number.erase(0, 1);
    double v = 0;
    const auto r = std::from_chars(number.data(), number.data() + number.size(), v);
    if (r.ec != std::errc() || !std::isfinite(v))
        return 0;
    v = -v;
    if (mm)
        v = v / 25.4 * 1000;
    // Scaling can overflow: a typed 1e308 in millimetres becomes infinite in mil and ends as 0.
    return Finite(v);
}

bool DepthControlAccepts(double) {
    return false;
}

std::string DepthControlMaxErrorText(double maxErrorMil) {
    maxErrorMil = Finite(maxErrorMil);
    double um = std::floor(maxErrorMil * 25.4 + 0.5);
    // Keeps the cast to int in range; 2 mil gives 50.8, rounded to 51 um.
    if (um > 1e9 || um < -1e9)
        um = 0;
    char buffer[96];
    std::snprintf(buffer, sizeof buffer, "%.2f (%i um)", maxErrorMil, static_cast<int>(um));
    return buffer;
}

std::string DepthControlSlowDownText(double slowDownMil) {
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, "%.1f", Finite(slowDownMil));
    return buffer;
}

std::string DepthControlCutComment(const std::string& comment) {
    if (comment.size() <= kDepthCommentMax)
        return comment;
    // comment[n] is the first byte dropped: if a two-byte character occupies bytes 255 and 256, n
    // steps back to 255.
    size_t n = kDepthCommentMax;
    // Back off continuation bytes so that the cut falls before a character.
    while (n > 0 && (static_cast<unsigned char>(comment[n]) & 0xC0) == 0x80)
        --n;
    return comment.substr(0, n);
}

std::string DepthControlCommentText(const std::string& comment) {
    std::string text = GetTranslateText("[S664]", "Please, set the tool penetration depth !");
    if (!comment.empty())
        text += "\n\n" + comment;
    return text;
}

} // namespace meridal

void NoteDepthLimiterMode() {
    static bool noted = false;
    static bool last = false;
    const bool now = IsDepthLimiter();
    // The first call has nothing to compare with and only records the mode.
    if (noted && now != last)
        iDepthLimiterModeChanged = 1;
    noted = true;
    last = now;
}

/*
 * Turns the machine panel's numbers into label text and typed text back into numbers, keeping no
 * state between calls. A jog distance is carried in inches: a step count or typed text becomes a
 * distance of at least one step, which is then shown, matched against the distance buttons and
 * rounded to whole steps for a signed move on one axis. Millimetre mode converts at the text, so
 * the distance itself stays in inches. Controller error codes become messages, with versions
 * unpacked from the firmware word.
 */
#include "machine/MachinePanelText.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>

#include "foundation/Translate.h"

namespace meridal {

namespace {

template <typename... A> std::string Format(const char* format, A... args) {
    char text[256];
    // Output longer than 255 characters is cut here, still terminated.
    std::snprintf(text, sizeof text, format, args...);
    return text;
}

// A translated format: the language file keeps the English placeholders.
template <typename... A> std::string FormatText(const char* id, const char* english, A... args) {
    // The arguments are matched to the translated text at run time, so a translation must keep the
    // placeholders' types and order. The local string keeps the format alive during the call.
    const std::string format = GetTranslateText(id, english);
    return Format(format.c_str(), args...);
}

constexpr double kMM = 25.4;

} // namespace

std::string OverrideText(int32_t v) {
    // A positive value slows the feed: 40 gives -2.5 %, -40 gives +2.5 %. The added 0.005 keeps
    // value 0 from printing as "-0.0%".
    const double p = v / -400.0 * 25 + 0.005;
    return (p >= 0.1 ? "+" : " ") + Format("%.1f%%", p);
}

int PWMTrackBarMaximum(double maxPWM) {
    // Adds one to the rounded PWM value, so 200 gives 201. The limit of 255 keeps positions within
    // a byte.
    const double m = std::floor(maxPWM + 1.0 + 0.5);
    return m > 255 ? 255 : m < 0 ? 0 : static_cast<int>(m);
}

std::string MaxRPMText(double maxRPM) {
    return Format("%.0f rpm", maxRPM);
}

std::string CurrentRPMText(double rpm) {
    // Halves are rounded up before formatting, because printf commonly rounds them to even: 2.5
    // shows as 3, not 2.
    return FormatText("[S598]", "RPM: %5.0f", std::floor(rpm + 0.5));
}

std::string PWMLabelText(double rpm) {
    // The clamp comes before the cast, since converting a double outside int's range is undefined.
    return Format("%i", static_cast<int>(std::clamp(std::trunc(rpm), -2e9, 2e9)));
}

std::string ToolText(int tool) {
    return FormatText("[S545]", "Tool: T%i", tool);
}

double PWMRequestHz(uint8_t pwm, double maxRPM, double maxPWM) {
    // Written as a negation so that NaN is refused along with zero and negative maxima.
    if (!(maxPWM > 0))
        return 0;
    // With pwm 100, maxRPM 60000 and maxPWM 200 this is 30000 rpm, or 500 revolutions per second.
    return pwm * maxRPM / maxPWM / 60;
}

const std::array<JogDistanceButton, 6>& JogDistanceButtons(bool mm) {
    static const std::array<JogDistanceButton, 6> inch = {{{1, "1step", 1 / kStepsPerInch},
                                                           {10, "0.001", 0.001},
                                                           {100, "0.01", 0.01},
                                                           {1000, "0.1", 0.1},
                                                           {5000, "0.5", 0.5},
                                                           {10000, "1.0", 1.0}}};
    // The inch values are the captions' millimetres divided by 25.4. The tags stay those of the
    // inch table, so they are not step counts here: "0.010" is about 3.9 steps, not 10.
    static const std::array<JogDistanceButton, 6> metric = {{{1, "1step", 1 / kStepsPerInch},
                                                             {10, "0.010", 0.00039370078740157485},
                                                             {100, "0.1", 0.003937007874015749},
                                                             {1000, "1.0", 0.03937007874015748},
                                                             {5000, "5.0", 0.1968503937007874},
                                                             {10000, "10.0", 0.3937007874015748}}};
    return mm ? metric : inch;
}

bool JogDistanceFromSteps(double steps, double* inch) {
    // NaN fails this test too. Zero passes and becomes one step below.
    if (!(steps >= 0))
        return false;
    *inch = std::max(1.0, steps) / kStepsPerInch;
    return true;
}

std::string JogDistanceText(double inch, bool mm) {
    std::string text = mm ? Format("%5.3f", inch * kMM) : Format("%5.4f", inch);
    // Shortens long numbers by dropping a zero in the eighth place and what follows: "1000.000"
    // becomes "1000.00".
    if (text.size() >= 8 && text[7] == '0')
        text.resize(7);
    if (!mm && !text.empty() && text[0] == '0')
        text.erase(0, 1);
    return text;
}

double ParseJogDistance(const std::string& text, bool mm) {
    const char* p = text.c_str();
    const char* end = p + text.size();
    // from_chars does not skip leading blanks itself. It reads a decimal point whatever the
    // locale, and text after the number is ignored.
    while (p < end && (*p == ' ' || *p == '\t'))
        ++p;
    double value = 0;
    // Unreadable or overflowing text, "inf" and "nan" all count as 0, which the clamp below raises
    // to one step.
    if (std::from_chars(p, end, value).ec != std::errc() || !std::isfinite(value))
        value = 0;
    if (mm)
        value /= kMM;
    // The limits apply after the conversion to inches, so 12.7 mm gives 0.5 and 100 mm is held at
    // 1 inch.
    value = std::clamp(value, 1 / kStepsPerInch, 1.0);
    return std::max(1.0, value * kStepsPerInch) / kStepsPerInch;
}

uint32_t JogDistanceButtonsPressed(double inch, bool mm) {
    const auto& buttons = JogDistanceButtons(mm);
    uint32_t mask = 0;
    // The one-step button needs a tighter test than the others; a tolerance of a whole step would
    // also accept distances near two steps.
    if (inch < 1.016 / kStepsPerInch)
        mask |= 1;
    for (size_t i = 1; i < buttons.size(); ++i)
        if (std::fabs(inch - buttons[i].inch) < 1 / kStepsPerInch)
            mask |= 1u << i;
    return mask;
}

int32_t JogDistanceSteps(double inch) {
    // The metric 0.010 button, 3.937 steps, therefore moves 4 whole steps. The clamp keeps the
    // cast within int32_t.
    const double s = std::floor(inch * kStepsPerInch + 0.5);
    return static_cast<int32_t>(std::clamp(s, -2e9, 2e9));
}

bool JogPressSteps(int button, int32_t d, std::array<int32_t, 3>* steps) {
    if (button < 1 || button > 6)
        return false;
    *steps = {0, 0, 0};
    (*steps)[(button - 1) / 2] = (button % 2) ? -d : d;
    return true;
}

std::string CoordText(int32_t steps, bool mm) {
    return mm ? Format("%5.3f", steps / kStepsPerInch * kMM)
              : Format("%.4f ", steps / kStepsPerInch);
}

FirmwareVersion DecodeFirmwareVersion(int64_t word) {
    return {static_cast<int>(((word >> 14) & 3) + 1), static_cast<int>((word >> 11) & 7),
            static_cast<int>((word >> 8) & 7), static_cast<int>(word & 0xFF)};
}

FatalErrorMessage FatalErrorText(uint64_t code, int64_t detail) {
    static constexpr const char* kProduct = "Meridal";
    FatalErrorMessage m;
    // Decoded for every code but meaningful only for the two version errors; 0x80004 uses detail
    // as a plain selector instead.
    const FirmwareVersion c = DecodeFirmwareVersion(detail);
    const FirmwareVersion e = DecodeFirmwareVersion(kExpectedFirmwareWord);
    switch (code) {
    case 246:
        m.text = GetTranslateText("[S736]", "Error #5001: Command and syntax error");
        break;
    case 248:
        m.text = GetTranslateText("[S737]", "Error #5002: Invalid checksum");
        break;
    case 249:
        m.text = GetTranslateText("[S738]", "Error #5003: Unknown command");
        break;
    case 212:
        m.text = GetTranslateText("[S739]", "Error #5004: Command and syntax error");
        break;
    case 238:
        m.text = GetTranslateText("[S740]", "Error #5005: Command timeout");
        break;
    case 239:
        m.text = GetTranslateText("[S741]", "Error #5006: Controller failed to reset");
        break;
    case 240:
        m.text = GetTranslateText("[S742]", "Error #5007: Controller not initialized");
        break;
    case 0x80001:
        // The only case that asks for a balloon; the others leave the flag false for a box.
        m.balloon = true;
        m.text = FormatText("[S743]", " %s Disconnected! ", kProduct);
        break;
    case 0x80002:
        m.text = FormatText("[S744]",
                            "Error #1002: Invalid %s firmware version!\nCurrent version is "
                            "%i.%i.%i.%03i (expected %i.%i.%i.%03i)!",
                            kProduct, c.major, c.minor, c.build, c.revision, e.major, e.minor,
                            e.build, e.revision);
        break;
    case 0x80003:
        m.text = FormatText("[S745]",
                            "Error #1004: Invalid %s firmware version!\nCurrent version is "
                            "%i.%i.%i.%03i (expected %i.%i.%i.%03i)!\nPlease, update your Meridal "
                            "software!",
                            kProduct, c.major, c.minor, c.build, c.revision, e.major, e.minor,
                            e.build, e.revision);
        break;
    case 0x80004:
        m.text = detail == 1
                     ? FormatText("[S746]", "Error #1007: %s Firmware update fail!\n", kProduct)
                     : FormatText("[S747]", "Error #1008: %s Controller restart fail!\n", kProduct);
        break;
    default:
        m.text = GetTranslateText("[S735]", "Error #5000: Uknown error");
        break;
    }
    return m;
}

} // namespace meridal

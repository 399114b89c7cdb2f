/*
 * Defines the globals that the G-code writers share, the settings as well as the last written
 * words, and gives each its built-in value. ReadGCodeSettings and SaveGCodeSettings move some of
 * the settings to and from the settings file under matching keys; tool-change texts, units and arc
 * form are not among them. The Preprocess functions rewrite a tool-change text in place, and
 * ResetGCodeSettings restores the built-in state, including a few globals defined elsewhere.
 */
#include "gcodegen/GCodeSettings.h"

#include <algorithm>
#include <cstring>
#include <string>

#include "foundation/Settings.h"
#include "geometry/GeometrySettings.h"

bool fModal_X = true, fModal_Y = true, fModal_Z = true, fModal_F = true, fModal_G = true,
     fModal_T = true, fModal_R = true, fModal_Q = true;
bool fInclude_N = true;
int32_t cnc_LineNumberStep = 1;
int32_t fGCodeUnits = 0;
bool fArcIJ = false;
bool fQUENBY = false;

char szToolChangePrefixM05[32] = "M05 ";
char szToolChangeSuffixM06[32] = " M06";
char szToolChangeSuffixM03[32] = "M03";
char szSufixSnnnn[64] = "";
int32_t tool_id_zero = 0;

// These are references, so an assignment here changes OutputOffsetX and OutputOffsetY themselves;
// the zeroing in ResetGCodeSettings clears the layers' offset too.
double& Gcode_LS_offset_X = OutputOffsetX;
double& Gcode_LS_offset_Y = OutputOffsetY;

int32_t fStencil_GCode_Mode = 0;
char szExtraToolComment[256] = "";

double cnc_X = kGCodeNoValue, cnc_Y = kGCodeNoValue;
double cnc_Z = kGCodeNoValue;
double cnc_F = kGCodeNoValue;
int32_t cnc_G = -1;
int32_t cnc_T = -1;
double cnc_S = -1.0;
double cnc_R = kGCodeNoValue, cnc_Q = kGCodeNoValue, cnc_P = kGCodeNoValue;
int32_t cnc_LineNumber = 0;

CLIP_WINDOW_STRUCT CRS = {{0, 0, 0, 0}, false};

namespace {

// A text of blanks and tabs alone gives npos in the search, which is turned into erasing the whole
// string, so callers can test for empty().
std::string Trimmed(const char* text, bool front) {
    std::string s = text;
    const size_t end = s.find_last_not_of(" \t");
    s.erase(end == std::string::npos ? 0 : end + 1);
    if (front) {
        const size_t begin = s.find_first_not_of(" \t");
        s.erase(0, begin == std::string::npos ? s.size() : begin);
    }
    return s;
}

// Copies at most size - 1 bytes over a zeroed buffer, so the text stays terminated and no remains
// of a longer old text are left. size must be at least 1.
void Store(char* buffer, size_t size, const std::string& text) {
    std::memset(buffer, 0, size);
    std::memcpy(buffer, text.data(), std::min(text.size(), size - 1));
}

constexpr const char* kSection = "GCode";

} // namespace

void PreprocessToolChangePrefixM05() {
    std::string s = Trimmed(szToolChangePrefixM05, false);
    if (!s.empty()) {
        // With the 32-byte buffer the text is cut to 30 characters; the blank makes 31 and the
        // terminator fits. Without this cut, Store would drop the blank of a long text.
        s.resize(std::min(s.size(), sizeof szToolChangePrefixM05 - 2));
        s += ' ';
    }
    Store(szToolChangePrefixM05, sizeof szToolChangePrefixM05, s);
}

void PreprocessToolChangeSuffixM06() {
    std::string s = Trimmed(szToolChangeSuffixM06, true);
    // An empty text stays empty instead of becoming a lone blank. Otherwise at most 30 characters
    // follow the blank, which again leaves room for the terminator.
    if (!s.empty())
        s = " " + s.substr(0, sizeof szToolChangeSuffixM06 - 2);
    Store(szToolChangeSuffixM06, sizeof szToolChangeSuffixM06, s);
}

namespace meridal {

void ReadGCodeSettings() {
    // A missing key keeps what the program holds.
    fModal_X = GetInt_INI(kSection, "Modal_X", fModal_X ? 1 : 0) != 0;
    fModal_Y = GetInt_INI(kSection, "Modal_Y", fModal_Y ? 1 : 0) != 0;
    fModal_Z = GetInt_INI(kSection, "Modal_Z", fModal_Z ? 1 : 0) != 0;
    fModal_F = GetInt_INI(kSection, "Modal_F", fModal_F ? 1 : 0) != 0;
    fModal_G = GetInt_INI(kSection, "Modal_G", fModal_G ? 1 : 0) != 0;
    fInclude_N = GetInt_INI(kSection, "IncludeN", fInclude_N ? 1 : 0) != 0;
    cnc_LineNumberStep = GetInt_INI(kSection, "StepN", cnc_LineNumberStep);
    fQUENBY = GetInt_INI("QUENBY", 0) != 0;
}

void SaveGCodeSettings() {
    SetInt_INI(kSection, "Modal_X", fModal_X ? 1 : 0);
    SetInt_INI(kSection, "Modal_Y", fModal_Y ? 1 : 0);
    SetInt_INI(kSection, "Modal_Z", fModal_Z ? 1 : 0);
    SetInt_INI(kSection, "Modal_F", fModal_F ? 1 : 0);
    SetInt_INI(kSection, "Modal_G", fModal_G ? 1 : 0);
    SetInt_INI(kSection, "IncludeN", fInclude_N ? 1 : 0);
    SetInt_INI(kSection, "StepN", cnc_LineNumberStep);
    SetInt_INI("QUENBY", fQUENBY ? 1 : 0);
}

void ResetGCodeSettings() {
    fModal_X = fModal_Y = fModal_Z = fModal_F = fModal_G = fModal_T = fModal_R = fModal_Q = true;
    fInclude_N = true;
    cnc_LineNumberStep = 1;
    fGCodeUnits = 0;
    fArcIJ = false;
    fQUENBY = false;
    std::strcpy(szToolChangePrefixM05, "M05 ");
    std::strcpy(szToolChangeSuffixM06, " M06");
    std::strcpy(szToolChangeSuffixM03, "M03");
    szSufixSnnnn[0] = 0;
    tool_id_zero = 0;
    ContourDirectionMode = 1;
    Gcode_LS_offset_X = Gcode_LS_offset_Y = 0;
    Current_Gcode_Mode = -1;
    fStencil_GCode_Mode = 0;
    szExtraToolComment[0] = 0;
    // With the marks back in place no remembered word equals a real one, so the modal switches
    // cannot drop the first words of the next program.
    cnc_X = cnc_Y = cnc_Z = cnc_F = kGCodeNoValue;
    cnc_G = -1;
    cnc_T = -1;
    cnc_S = -1.0;
    cnc_R = cnc_Q = cnc_P = kGCodeNoValue;
    cnc_LineNumber = 0;
    CRS = {{0, 0, 0, 0}, false};
}

} // namespace meridal

/*
 * Writes the opening, the tool changes and the closing of a G-code program, and supplies the text
 * buffer and number formatting they are built on. Values pass through FormatFixed into a
 * GCodeText, which collects whole lines and hands them to the output on Flush. The cnc_ globals
 * are the shared modal memory: starting a program clears them, a tool change resets part of them,
 * and ending a program reads the last Z. GCode_Start_Program must therefore run first, since it
 * also restarts the line numbering.
 */
#include "gcodegen/GCodeFrame.h"

#include <charconv>
#include <cmath>
#include <cstring>
#include <fstream>
#include <iterator>
#include <vector>

#include "foundation/Settings.h"
#include "foundation/TextBuffer.h"
#include "gcodegen/GCodeSettings.h"
#include "appcore/BoardJobSettings.h"
#include "meridal_version.h"

namespace {

// Header and footer lines are cut here so that a line always fits the
// writers' line assembly.
constexpr size_t kMaxUserLine = 253;

// The two texts count only while identityOverridden is set.
std::string versionOverride;
std::string dateOverride;
bool identityOverridden = false;

// __DATE__ pads a one-digit day with a blank ("Dec  4 2026").
std::string BuildDate() {
    std::string d = __DATE__;
    const size_t twice = d.find("  ");
    if (twice != std::string::npos)
        d.erase(twice, 1);
    return d;
}

// The user file's lines: cut to 253 characters, trailing blanks removed,
// empty ones left out. A missing or unreadable file gives none.
std::vector<std::string> UserFileLines(const char* name) {
    std::vector<std::string> lines;
    char path[1024] = {};
    MakeFullPathName_Ex(path, sizeof path, name);
    if (!path[0])
        return lines;
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return lines;
    std::string line;
    while (std::getline(in, line)) {
        // Files are read in binary mode, so the CR of a CR LF ending is still there; it is removed
        // before the cut so that it does not use up one of the 253 characters.
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        if (line.size() > kMaxUserLine)
            line.resize(kMaxUserLine);
        const size_t end = line.find_last_not_of(" \t\r");
        if (end == std::string::npos)
            continue;
        line.resize(end + 1);
        lines.push_back(line);
    }
    return lines;
}

} // namespace

namespace meridal {

// Writes no terminating zero and returns the length, so callers must use that count. The buffer
// must hold the larger of width and 340 characters. Shorter text is padded with blanks on the
// left: 1.5 with precision 2 and width 6 gives two blanks and 1.50.
int32_t FormatFixed(char* out, double v, int precision, int width) {
    char digits[340];
    auto r = std::to_chars(digits, digits + sizeof digits, v, std::chars_format::fixed, precision);
    if (r.ec != std::errc()) {
        // Beyond any machine: keep the line well-formed rather than garbled.
        std::memcpy(digits, "0", 1);
        r.ptr = digits + 1;
    }
    const char* begin = digits;
    if (*begin == '-') {
        // A negative value that rounds to nothing would print as minus zero: -0.000001 with
        // precision 5 becomes -0.00000. The sign is dropped when no digit from 1 to 9 follows it.
        bool zero = true;
        for (const char* p = begin + 1; p < r.ptr; ++p)
            if (*p >= '1' && *p <= '9') {
                zero = false;
                break;
            }
        if (zero)
            ++begin;
    }
    const int len = static_cast<int>(r.ptr - begin);
    int pad = width > len ? width - len : 0;
    for (int i = 0; i < pad; ++i)
        out[i] = ' ';
    std::memcpy(out + pad, begin, static_cast<size_t>(len));
    return pad + len;
}

std::string FixedGCodeText(double v, int precision, int width) {
    char buf[360];
    return std::string(buf, static_cast<size_t>(FormatFixed(buf, v, precision, width)));
}

// Rounds halves away from zero, so mirrored arcs get mirrored words. If k were 10, 0.25 would
// become 0.3 and -0.25 would become -0.3; a plain floor(x + 0.5) would turn the latter into -0.2.
double RoundArcWord(double v) {
    const double k = 10.0 * MachineResolution();
    return v >= 0 ? std::floor(v * k + 0.5) / k : -std::floor(0.5 - v * k) / k;
}

// Has to agree with the G20 or G21 written by GCode_Start_Program, which tests the same setting:
// 0.1 inch is written as 2.54 in millimetre programs.
double ToProgramUnits(double inches) {
    return fGCodeUnits == 1 ? inches * 25.4 : inches;
}

void GCodeText::BeginLine() {
    if (!fInclude_N)
        return;
    // The counter advances before it is printed, so with a step of 10 the first numbered line is
    // N10.
    cnc_LineNumber += cnc_LineNumberStep;
    char buf[16];
    buf[0] = 'N';
    auto r = std::to_chars(buf + 1, buf + sizeof buf - 1, cnc_LineNumber);
    *r.ptr++ = ' ';
    Add(std::string_view(buf, static_cast<size_t>(r.ptr - buf)));
}

// Text lives either in the inline array or wholly in heap_, and an empty heap_ means inline. The
// first text that does not fit moves what was gathered so far to the heap, keeping it in one
// contiguous piece.
void GCodeText::Add(std::string_view text) {
    if (heap_.empty() && size_ + text.size() <= kInline) {
        std::memcpy(inline_ + size_, text.data(), text.size());
    } else {
        if (heap_.empty())
            heap_.assign(inline_, size_);
        heap_.append(text);
    }
    size_ += text.size();
}

void GCodeText::Rewind(size_t mark) {
    if (mark >= size_)
        return;
    size_ = mark;
    // The heap string must shrink together with size_, or the next Add would append behind the
    // discarded text.
    if (!heap_.empty())
        heap_.resize(mark);
}

void GCodeText::AddWord(char letter, double value, int precision, int width) {
    char buf[360];
    buf[0] = letter;
    int n = 1 + FormatFixed(buf + 1, value, precision, width);
    buf[n++] = ' ';
    Add(std::string_view(buf, static_cast<size_t>(n)));
}

// Takes one digit only, 0 to 9; a two-digit code would not give a valid word.
void GCodeText::AddMotion(int g) {
    const char word[3] = {'G', static_cast<char>('0' + g), ' '};
    Add(std::string_view(word, 3));
}

void GCodeText::EndLine(bool keepBlank) {
    // AddWord leaves a blank after each word as separator, so the last one is removed here unless
    // the caller wants it kept.
    if (!keepBlank && size_ > 0 && Data()[size_ - 1] == ' ')
        Rewind(size_ - 1);
    Add("\r\n");
}

int32_t GCodeText::Flush() {
    const int32_t n = static_cast<int32_t>(size_);
    if (n > 0)
        OutputString(Data(), n);
    size_ = 0;
    heap_.clear();
    return n;
}

// Giving either text replaces both, and the one left null prints as nothing; two nulls bring back
// the built-in version and date.
void SetProgramIdentityForTest(const char* version, const char* buildDate) {
    identityOverridden = version || buildDate;
    versionOverride = version ? version : "";
    dateOverride = buildDate ? buildDate : "";
}

} // namespace meridal

// A closing parenthesis would end a G-code comment early and a line break would split it, so both
// kinds of character are replaced one for one and the length stays the same. The unsigned cast
// keeps bytes from 0x80 up from comparing as negative and being blanked.
char* FilterGcodeComment(char* text) {
    if (!text)
        return text;
    for (char* p = text; *p; ++p) {
        const auto c = static_cast<unsigned char>(*p);
        if (c == '(')
            *p = '{';
        else if (c == ')')
            *p = '}';
        else if (c < 0x20 || c == 0x7F)
            *p = ' ';
    }
    return text;
}

int32_t GCode_Start_Program() {
    using meridal::GCodeText;
    const std::string version = identityOverridden ? versionOverride : MERIDAL_VERSION;
    const std::string date = identityOverridden ? dateOverride : BuildDate();
    GCodeText t;
    t.Add("( Meridal v");
    t.Add(version);
    t.Add("  Last Release: ");
    t.Add(date);
    t.Add(")\r\n");
    t.Flush();

    // The modal memory must forget the previous program, whose position and tool say nothing about
    // this one.
    cnc_X = cnc_Y = cnc_Z = cnc_F = kGCodeNoValue;
    cnc_R = cnc_Q = cnc_P = kGCodeNoValue;
    cnc_G = -1;
    cnc_T = -1;
    cnc_S = -1.0;
    cnc_LineNumber = 0;

    for (const std::string& line : UserFileLines("HEADER.GC")) {
        t.Add(line);
        t.Add("\r\n");
    }
    t.Flush();
    t.BeginLine();
    t.Add("G90");
    t.EndLine();
    t.BeginLine();
    t.Add(fGCodeUnits == 1 ? "G21" : "G20");
    t.EndLine();
    t.Flush();
    t.Add("( **BEGIN** )\r\n");
    // The result is the length of this last write only, not of the whole opening.
    return t.Flush();
}

void GCode_End_Program() {
    using meridal::GCodeText;
    const int32_t mode = Current_Gcode_Mode;
    // A mode outside 0 to 4 uses the first rapid height instead of reading past the table.
    const double rapid = cnc_RapidHeight[(mode >= 0 && mode <= 4) ? mode : 0];
    GCodeText t;
    if (rapid > cnc_Z) {
        t.BeginLine();
        t.Add("G00 ");
        t.AddWord('Z', meridal::ToProgramUnits(rapid), 5);
        t.EndLine(true);
    }
    t.Add("( **END** )\r\n");
    bool footer = false;
    for (const std::string& line : UserFileLines("FOOTER.GC")) {
        t.BeginLine();
        t.Add(line);
        t.EndLine(true);
        footer = true;
    }
    // One non-blank footer line suppresses all three default words, so a user footer must itself
    // stop coolant and spindle and end the program.
    if (!footer)
        for (const char* word : {"M09", "M05", "M02"}) {
            t.BeginLine();
            t.Add(word);
            t.EndLine();
        }
    t.Flush();
}

void GCode_Tool_Change(int tool, double speed, double /*reserved*/) {
    meridal::GCodeText t;
    t.BeginLine();
    if (fModal_T && tool == cnc_T) {
        cnc_S = speed;
        return;
    }
    t.Add(szToolChangePrefixM05);
    t.Add("T");
    char num[16];
    // The printed number is offset from the stored one: tool 2 with tool_id_zero at 1 is written
    // as T3, while cnc_T keeps 2.
    auto r = std::to_chars(num, num + sizeof num, tool + tool_id_zero);
    t.Add(std::string_view(num, static_cast<size_t>(r.ptr - num)));
    t.Add(szToolChangeSuffixM06);
    t.Add(" ");
    cnc_T = tool;
    cnc_G = -1;
    // The position counts as unknown after a change, so later code must not reuse the old tool's
    // coordinates.
    cnc_X = cnc_Y = cnc_Z = kGCodeNoValue;
    cnc_F = -1.0;
    t.AddWord('S', speed, 0);
    cnc_S = speed;
    t.EndLine();
    if (szToolChangeSuffixM03[0]) {
        t.BeginLine();
        t.Add(szToolChangeSuffixM03);
        t.EndLine();
    }
    t.Flush();
}

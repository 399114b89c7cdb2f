#pragma once
// How every G-code writer assembles its lines, formats its words and frames a
// program. Writers build lines in a GCodeText and append them to the output
// buffer with one call; numbers go through std::to_chars, never the locale.
//
// Thread safety: as the modal memory (GCodeSettings.h): one program at a
// time, one thread.

#include <cstdint>
#include <string>
#include <string_view>

namespace meridal {

// Fixed-point text of v with the given decimals, right-aligned in width
// ("%*.*f"); a result that reads as zero carries no sign. Returns the length
// written to out (room for 340 characters needed).
int32_t FormatFixed(char* out, double v, int precision, int width = 0);

// The same text as a string; out is not terminated, so text wanted as a C
// string comes from here.
std::string FixedGCodeText(double v, int precision, int width = 0);

// An arc word (I, J, R in inches) on the grid of ten times the machine
// resolution, halves away from zero.
double RoundArcWord(double inches);

// Inch value to the unit of the program (millimetres when fGCodeUnits is 1).
double ToProgramUnits(double inches);

// One or more program lines collected before they are appended. Each
// instance has its own storage: lines up to a few hundred characters stay in
// the object, longer texts (header lines, long tool comments) spill to the
// heap. Flush appends what was collected.
class GCodeText {
public:
    GCodeText() = default;
    GCodeText(const GCodeText&) = delete;
    GCodeText& operator=(const GCodeText&) = delete;
    // Starts a numbered line: "N%i " with the next number when line numbers
    // are on. The number is used up even when the line is later dropped.
    void BeginLine();
    void Add(std::string_view text);
    // Letter, fixed-point value and the trailing blank.
    void AddWord(char letter, double value, int precision, int width = 0);
    // "G0 " .. "G3 ".
    void AddMotion(int g);
    // Replaces the trailing blank with CR LF, or keeps it and adds CR LF.
    void EndLine(bool keepBlank = false);
    size_t Mark() const { return size_; }
    void Rewind(size_t mark);
    std::string_view Str() const { return {Data(), size_}; }
    // Appends the collected text to the output buffer; returns its length.
    int32_t Flush();

private:
    static constexpr size_t kInline = 480;
    const char* Data() const { return heap_.empty() ? inline_ : heap_.data(); }
    char inline_[kInline];
    std::string heap_; // holds the whole text once it outgrew inline_
    size_t size_ = 0;
};

// Identification written in the first line: version and build date
// ("Nov 13 2022"). Tests fix both so that programs compare byte for byte;
// null restores the build's own.
void SetProgramIdentityForTest(const char* version, const char* buildDate);

} // namespace meridal

// Opens a program: identification comment, modal memory reset, the user's
// HEADER.GC, "G90", "G20"/"G21", "( **BEGIN** )". Returns the length of the
// last line; callers ignore it.
int32_t GCode_Start_Program();
// Closes a program: end retract when due, "( **END** )", the user's FOOTER.GC
// as numbered lines, or "M09", "M05", "M02" when it gives none.
void GCode_End_Program();
// Stand-alone tool change (tool number without tool_id_zero, speed in rpm);
// the reserved value is not used.
void GCode_Tool_Change(int tool, double speed, double reserved);
// Makes a text safe inside a "( ... )" comment, in place: parentheses become
// braces, control bytes (below 0x20) and 0x7F become blanks. Returns text.
char* FilterGcodeComment(char* text);

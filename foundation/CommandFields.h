#pragma once
// Fields of a command line or any text: a name, '=', and the value between
// two quote characters ("open=\"/home/u/board.MDJ\""). Names are matched
// without regard to ASCII case. A byte 1 in a value stands for an apostrophe,
// which the shell's quoting cannot carry.
//
// Thread safety: works on its arguments only; any thread.

#include <cstdint>
#include <string>

// Finds "name=<quote>" within the first length bytes of text; writes a zero
// behind the value (at the next quote or at the end of the length) and turns
// every byte 1 of the value into an apostrophe. The value inside text, or null.
char* FindFieldValue(const char* name, char* text, int32_t length, char quote);
// The value (cut to the buffer), or an empty text when the field is absent.
// The text is not changed.
char* GetFieldValue_String(const char* text, int32_t length, const char* name, char* buffer,
                           int32_t size);
// The value read as a decimal integer (prefix rule), or 0.
int32_t GetFieldValue_Int(const char* text, int32_t length, const char* name);
// The value read as a number (prefix rule, no locale), or 0.0.
double GetFieldValue_Double(const char* text, int32_t length, const char* name);

namespace meridal {
// The command line of the process rebuilt from argv: arguments joined by
// blanks, "name=value" written as name="value", the rest as given.
std::string CommandLineFromArgs(int argc, char** argv);
} // namespace meridal

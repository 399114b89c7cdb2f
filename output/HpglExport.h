#pragma once
// HPGL plot files of G-code programs, with their readme and drill names, in
// the output dialog's folder. Main thread.

#include <cstdint>
#include <string>
#include <vector>

class TGCode;

// The plot file "<folder>/[<name> ]N.PLT" and its readme of one program
// text; true when both were written. Existing files of those names go first.
bool HPGL_Export(const char* text, const char* name);
// "<folder>/[<name> ]N.NCD" cut to size; false (empty) without a folder.
bool Get_HPGL_Export_DrillName(char* buffer, int32_t size, const char* name);
// The source line of record k, searched from cursor on (cursor moves there).
bool GetGCodeLine(int32_t k, const TGCode* program, const std::vector<std::string>& lines,
                  int32_t& cursor, char* buffer, int32_t size);

namespace meridal {
// Connects the output step's HPGL mode to these writers.
void InstallHpglOutput();
} // namespace meridal

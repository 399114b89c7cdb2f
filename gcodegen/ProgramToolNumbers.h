#pragma once
// Tool numbers of the program set. The writers number tools per job (the
// first insulation tool, the cut tool and the first drill row all start at
// the tool-number base), so the programs of one board side, which are joined
// into one file and run one after the other, would name different tools by
// one T number. After generation every tool gets its own number, the same in
// the top and the bottom files:
//
// 1. The programs count as one program: the top side's in their joined order
//    (stencil last), then the bottom side's likewise; each program's tools in
//    the order their T words first appear.
// 2. A tool wants the ToolID the user gave its project tool (when every
//    project tool its T word stands for has that ToolID), else the number
//    its writer gave it.
// 3. ToolIDs are served first, then the writers' numbers, each in tool
//    order: a tool takes its wanted number when it is 1 or more and no other
//    tool of either side holds it, or when the holder is the same tool (the
//    same project tool, or the same ToolID with the same type and diameter).
// 4. Every tool left takes the lowest free number from 1 up. T0, "no tool"
//    to the controllers, never names a tool. A tool met again (the same
//    project tool in another program) keeps the number it got first.
// 5. Every whole T word of the program text is renamed (tool changes and the
//    comments naming the tool), and the recorded tool ids follow.
//
// Thread safety: main thread only (the program store).

#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "tooltables/ToolRecords.h"

namespace meridal {

// One tool of one program as the numbering sees it.
struct PROGRAM_TOOL {
    uint32_t code = 0;      // the program
    int32_t written = 0;    // the T number its writer gave it
    uint32_t projectId = 0; // its (first) project tool; 0: none known
    int32_t toolId = -1;    // the ToolID the user gave it; -1: none
    MAIN_TOOL_TABLE_STRUCT tool{}; // the project tool's record, when it still exists
};

// The final number of each tool, in the order given (rules 3 and 4).
std::vector<int32_t> AssignToolNumbers(const std::vector<PROGRAM_TOOL>& tools);

// The numbers of the whole T words of a text ("T<digits>" between blanks or
// line ends), each once, in the order they first appear.
std::vector<int32_t> ToolWords(std::string_view text);
// Renames the whole T words found in renamed, each once; true when the text
// changed.
bool RenameToolWords(std::string& text, const std::map<int32_t, int32_t>& renamed);

// Numbers the tools of every stored program by the rules above.
void NumberProgramSetTools();
// The number the stored programs write for a project tool, by the rules above
// with the ToolIDs the project tools carry now (so a ToolID changed since
// the programs were numbered shows as the next numbering will write it);
// false when no stored program uses the tool.
bool ProgramToolNumber(uint32_t id, int32_t* number);
// Forgets what the last numbering met; called when the stored programs go
// or change.
void ForgetNumberedTools();

} // namespace meridal

// meridal-probe generate drill=FILE... --out DIR [--drill-side top|bottom] [--spot]
//                        [--countersink FILE]
// Places every Excellon file at the origin on the drilling side, writes the
// drilling, marking-drill (--spot) and countersink programs as the program
// generation does, saves each one that exists as "<list text>.G" in DIR and
// prints per program
//   program <code> "<list text>" lines <N>
//     rows <R> tools <T> holes <H>

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "foundation/TextBuffer.h"
#include "gcodegen/DrillData.h"
#include "gcodegen/DrillPrograms.h"
#include "gcodegen/GCodeFrame.h"
#include "gcodegen/GCodeSettings.h"
#include "geometry/CNCVector.h"
#include "gerber/Drill.h"
#include "tooltables/DrillToolTable.h"
#include "tools/probe/Probe.h"

namespace meridal::probe {
namespace {

struct Board {
    std::unique_ptr<TDrill> drill;
    std::unique_ptr<CNCVector> layer;
};

// Reads one Excellon file; "" when it was read, else the error line's reason
// (its line in *line).
std::string ReadDrill(const std::string& file, Board* board, int* line) {
    if (file.size() >= kDrillNameSize)
        return "file name too long";
    if (FILE* f = std::fopen(file.c_str(), "rb"))
        std::fclose(f);
    else
        return "cannot open the file";
    board->drill = std::make_unique<TDrill>(file.c_str(), 0);
    if (!board->drill->AutoProcess()) {
        for (auto it = board->drill->Diagnostics.rbegin(); it != board->drill->Diagnostics.rend();
             ++it) {
            if (it->severity == DrillSeverity::Error) {
                *line = it->line;
                return it->text;
            }
        }
        return "the drill program did not end";
    }
    board->layer = std::make_unique<CNCVector>(0, 0.0, 0.0, nullptr, 0.0, 0.0, nullptr,
                                               file.c_str(), nullptr, nullptr);
    board->layer->Drill = board->drill.get();
    return "";
}

int CountLines(const char* text, uint32_t size) {
    int n = 0;
    for (uint32_t i = 0; i < size; ++i)
        n += text[i] == '\n';
    return n;
}

int RunGenerate(const Args& args) {
    std::vector<std::string> drills;
    std::string countersink;
    std::string out;
    int side = 0;
    bool spot = false;
    for (size_t i = 0; i < args.size(); ++i) {
        const std::string& a = args[i];
        const bool hasValue = i + 1 < args.size();
        if (a == "--out" && hasValue) {
            out = args[++i];
        } else if (a == "--drill-side" && hasValue) {
            const std::string s = args[++i];
            if (s != "top" && s != "bottom")
                return ProbeFail(s, 0, "--drill-side wants top or bottom");
            side = s == "bottom" ? 1 : 0;
        } else if (a == "--spot") {
            spot = true;
        } else if (a == "--countersink" && hasValue) {
            countersink = args[++i];
        } else if (a.rfind("drill=", 0) == 0 && a.size() > 6) {
            drills.push_back(a.substr(6));
        } else if (a.find('=') != std::string::npos && a[0] != '-') {
            return ProbeFail(a.substr(a.find('=') + 1), 0,
                             "role '" + a.substr(0, a.find('=')) + "' makes no program here");
        } else {
            return ProbeFail(a, 0, "unknown argument");
        }
    }
    if (drills.empty())
        return ProbeFail("-", 0, "no drill=FILE given");
    if (out.empty())
        return ProbeFail("-", 0, "no --out DIR given");

    std::vector<Board> boards;
    std::vector<std::string> names = drills;
    if (!countersink.empty())
        names.push_back(countersink);
    for (size_t i = 0; i < names.size(); ++i) {
        Board board;
        int line = 0;
        const std::string error = ReadDrill(names[i], &board, &line);
        if (!error.empty())
            return ProbeFail(names[i], line, error);
        board.drill->Countersink = i >= drills.size() ? 1 : 0;
        boards.push_back(std::move(board));
    }
    DrillLayer = side;
    ResetDrillToolTable();
    meridal::DrillPlacements().clear();
    for (Board& b : boards)
        meridal::DrillPlacements().push_back({b.layer.get(), side, true});
    GetDrillToolTable();

    struct Program {
        uint32_t code;
        const char* title;
        bool (*body)(int);
    };
    std::vector<Program> programs;
    programs.push_back(
        {side ? 8u : 4u, side ? "Drill (Bottom)" : "Drill (Top)", &GCode_Generate_Drill});
    if (spot)
        programs.push_back({side ? 16384u : 8192u,
                            side ? "Marking Drill (Bottom)" : "Marking Drill (Top)",
                            &GCode_Generate_SpotDrill});
    int made = 0;
    int holes = 0;
    for (int s = 0; s < 2; ++s)
        programs.push_back({s ? 1024u : 512u, s ? "Countersink (Bottom)" : "Countersink (Top)",
                            &GCode_Generate_Drill_Frezenk});
    for (size_t i = 0; i < programs.size(); ++i) {
        const Program& p = programs[i];
        // The countersink programs are asked for each side in turn.
        const int programSide = p.code == 512 ? 0 : p.code == 1024 ? 1 : side;
        FreeOutputBuffer();
        Current_Gcode_Mode = 1;
        GCode_Start_Program();
        const bool exists = p.body(programSide);
        GCode_End_Program();
        Current_Gcode_Mode = -1;
        if (!exists)
            continue;
        const std::string path = out + "/" + p.title + ".G";
        if (!SaveOutputPrintf(path.c_str())) {
            FreeOutputBuffer();
            return ProbeFail(path, 0, "cannot write the program");
        }
        const meridal::DRILL_PROGRAM_STATS& st = meridal::LastDrillProgramStats();
        Emit("program", std::to_string(p.code) + " \"" + p.title + "\" lines " +
                            std::to_string(CountLines(lpOutputBuffer, dwOutputBuffer)));
        Emit(" ", "rows " + std::to_string(st.rows) + " tools " + std::to_string(st.tools) +
                      " holes " + std::to_string(st.holes));
        ++made;
        holes += st.holes;
    }
    FreeOutputBuffer();
    meridal::DrillPlacements().clear();
    FreeDrillProgramTools();
    if (made == 0 || holes == 0)
        return ProbeFail(drills.front(), 0, "the board has no holes");
    return 0;
}

[[maybe_unused]] const bool generateVerb =
    RegisterVerb({"generate",
                  "drill=FILE... --out DIR [--drill-side top|bottom] [--spot] "
                  "[--countersink FILE]",
                  -1, &RunGenerate});

} // namespace
} // namespace meridal::probe

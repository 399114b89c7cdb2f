// meridal-probe rubout-tools TABLE.tbl [--set SET.tbl] [--insulation D[,D...]]:
// the rubout tool table as the program starts with these files in its data
// folder and these insulation tools enabled (T0, T1, ...; default 8 mil), the
// working rubout list merged from both, and the rubout button's caption.
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "foundation/Settings.h"
#include "foundation/Tarray.h"
#include "platform/Folders.h"
#include "project/JobTools.h"
#include "tools/probe/Probe.h"
#include "toolpaths/ToolInfo.h"
#include "tooltables/NumberText.h"
#include "tooltables/RuboutToolTable.h"

namespace meridal::probe {
namespace {

// Replays the rubout tool start-up in a temporary data folder and prints what it leaves behind.
// RunRuboutTools checks the options and both files before it creates anything, copies the tables
// under the fixed names used there and points the program folder at the copies. It then fills the
// global insulation slots and runs the load, install, save and create calls, in that order. The
// printed rows, working list and caption are read back from the program's shared state, not from
// the arguments, so the slots have to be filled before those calls.
std::string Inches(double d) {
    return FixedText(d, 5);
}

// Uses the error code form, so a bad path gives false instead of an exception. A directory fails
// the first test, and a regular file that may not be read fails the second. The reason is written
// only on failure.
bool Readable(const std::string& file, std::string* why) {
    std::error_code error;
    if (!std::filesystem::is_regular_file(file, error)) {
        *why = "not a readable file";
        return false;
    }
    std::ifstream in(file, std::ios::binary);
    if (!in) {
        *why = "cannot be opened";
        return false;
    }
    return true;
}

// Command line mistakes end here with 1; trouble with a file goes through ProbeFail instead.
int Usage(const std::string& why) {
    std::fprintf(stderr, "error: rubout-tools: %s\n", why.c_str());
    return 1;
}

int RunRuboutTools(const Args& args) {
    std::string table, set;
    std::vector<double> insulation;
    for (size_t i = 0; i < args.size(); ++i) {
        const std::string& a = args[i];
        if (a == "--set" || a == "--insulation") {
            if (i + 1 >= args.size())
                return Usage(a + " needs a value");
            const std::string value = args[++i];
            if (a == "--set") {
                set = value;
                continue;
            }
            size_t start = 0;
            // The bound includes the end of the text so that a trailing comma yields an empty part
            // and is refused: in "0.008,0.01," the last start is 11, equal to the length.
            while (start <= value.size()) {
                const size_t comma = value.find(',', start);
                // For the last part comma is npos, and the huge count makes substr take the rest.
                const std::string part = value.substr(start, comma - start);
                char* end = nullptr;
                const double d = std::strtod(part.c_str(), &end);
                // Text left after the number is refused, and the negated range test also catches
                // NaN, which fails both comparisons. The diameter is in inches, and 1.0 itself is
                // out.
                if (part.empty() || *end || !(d > 0 && d < 1.0))
                    return Usage("bad insulation diameter '" + part + "'");
                insulation.push_back(d);
                if (comma == std::string::npos)
                    break;
                start = comma + 1;
            }
            // The option may be repeated and its values add up, so the total is checked against
            // the eight slots filled below.
            if (insulation.size() > 8)
                return Usage("at most eight insulation tools");
        } else if (!a.empty() && a[0] == '-') {
            return Usage("unknown option '" + a + "'");
        } else if (table.empty()) {
            table = a;
        } else {
            return Usage("more than one table file");
        }
    }
    if (table.empty())
        return Usage("no table file");
    if (insulation.empty())
        insulation.push_back(0.008);
    std::string why;
    if (!Readable(table, &why))
        return ProbeFail(table, 0, why);
    if (!set.empty() && !Readable(set, &why))
        return ProbeFail(set, 0, why);

    // The files go into a private data folder, so nothing of the user's is
    // read or written.
    char pattern[] = "/tmp/meridal-probe-rubout-XXXXXX";
    // mkdtemp writes the final name into pattern, which is why it is a writable array and why
    // folder is built only afterwards.
    if (!mkdtemp(pattern))
        return ProbeFail(table, 0, "no temporary folder");
    const std::filesystem::path folder(pattern);
    std::error_code error;
    std::filesystem::copy_file(table, folder / "RuboutToolTable.tbl", error);
    // Runs only if the first copy worked, so its outcome cannot overwrite an earlier error.
    if (!error && !set.empty())
        std::filesystem::copy_file(set, folder / "RuboutToolTable2.tbl", error);
    if (error) {
        // Removes whatever was copied; reusing error here is harmless because the message does not
        // depend on it.
        std::filesystem::remove_all(folder, error);
        return ProbeFail(table, 0, "cannot be copied");
    }
    platform::SetProgramFolder(folder.string());
    ResetSettingsLocation();

    // Writes all eight slots, so none keeps an earlier value. With "0.01,0.02" slots 0 and 1
    // become 10 and 20 mil and enabled, and slots 2 to 7 get diameter 0 and are disabled.
    for (int i = 0; i < 8; ++i) {
        const double d = i < static_cast<int>(insulation.size()) ? insulation[i] : 0.0;
        mtts_insulate_tool[i] = MAIN_TOOL_TABLE_STRUCT{};
        mtts_insulate_tool[i].Diameter = d;
        mtts_insulate_tool[i].Type = 0x8005A;
        mtts_insulate_tool[i].Operation = 1;
        GTS.InsulateToolMil[i] = d * 1000.0;
        GTS.InsulateEnabled[i] = d > 0 ? 1 : 0;
    }
    fFirstStartMerid = false;
    // The main window's start-up order.
    LoadRuboutToolTable_Global();
    InstallArrayRuboutToolTable();
    SaveRuboutToolTable_New();
    CreateArrayRuboutToolTable();

    Emit("source", RuboutToolTableIsBuiltIn() ? "builtin" : "file");
    const auto rows = RuboutToolTableRows();
    for (size_t i = 0; i < rows.size(); ++i)
        Emit("rubout", std::to_string(i) + " diameter_in " + Inches(rows[i].diameter) + " key " +
                           std::to_string(RuboutToolKey(rows[i].diameter)));
    if (!set.empty()) {
        int enabled = 0;
        // Only the enabled slots are counted; the 8 in the printed line is fixed.
        for (const auto& slot : global_rubout_tool_table)
            enabled += slot.enabled ? 1 : 0;
        Emit("set_slots", "8 enabled " + std::to_string(enabled));
    }
    const auto working = RuboutWorkingList();
    Emit("working", std::to_string(working.size()) + " last_insulation " +
                        std::to_string(Last_Rubout_Insulation_Tool_Index));
    // Insulation tools are told apart by their position in the working list, not by diameter.
    for (size_t i = 0; i < working.size(); ++i)
        Emit("working", std::to_string(i) + " diameter_in " + Inches(working[i].diameter) +
                            " insulation " +
                            (IsRuboutInsulationTool(static_cast<int32_t>(i)) ? "yes" : "no"));
    Emit("caption", RuboutToolsCaption());

    // Nothing is saved at the end: the copies are thrown away.
    if (ArrayRuboutToolTable_Global)
        ArrayRuboutToolTable_Global->modified = 0;
    // Comes after the modified flag is cleared and while the folder still exists.
    UnInstallArrayRuboutToolTable();
    ResetSettingsLocation();
    std::filesystem::remove_all(folder, error);
    return 0;
}

const bool registered = RegisterVerb(
    {"rubout-tools", "TABLE.tbl [--set SET.tbl] [--insulation D_IN[,D_IN...]]", -1,
     RunRuboutTools});

} // namespace
} // namespace meridal::probe

// meridal-probe tooltable FILE [--mode WORD] [--limit IN] [--sort COL[:desc]]
//                         [--slots [--job-mode M]]:
// the rows of a tool-table file as the tool table dialog shows them under a
// mode word (0 all; a picker's filter), the tools it hides, why the table
// ended, and each row's diameter, type, operation and diameter text. The
// sort column defaults to the dialog's own start (2, type, ascending); 0
// keeps the file order. With --slots the file is an eight-slot set
// ("Tool1".."Tool8", the insulation and rubout sets): one line per slot with
// its enabled flag, diameter, type and the depth its job mode gives it.
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "foundation/IniFile.h"
#include "tools/probe/Probe.h"
#include "tooltables/DiameterLists.h"
#include "tooltables/MainToolTableRows.h"
#include "tooltables/ToolDepth.h"
#include "tooltables/ToolTable.h"

namespace meridal::probe {
namespace {

int Usage(const std::string& why) {
    std::fprintf(stderr, "error: tooltable: %s\n", why.c_str());
    return 1;
}

bool Number(const std::string& text, bool integer, double* out) {
    if (text.empty())
        return false;
    char* end = nullptr;
    errno = 0;
    const double v = integer ? static_cast<double>(std::strtoll(text.c_str(), &end, 0))
                             : std::strtod(text.c_str(), &end);
    if (*end || errno == ERANGE)
        return false;
    *out = v;
    return true;
}

int RunToolTable(const Args& args) {
    std::string file;
    int32_t mode = 0;
    double limit = 0;
    int32_t column = 2;
    bool descending = false;
    bool slots = false;
    int32_t jobMode = 0;
    for (size_t i = 0; i < args.size(); ++i) {
        const std::string& a = args[i];
        if (a == "--slots") {
            slots = true;
        } else if (a == "--job-mode") {
            double v = 0;
            if (i + 1 >= args.size())
                return Usage(a + " needs a value");
            if (!Number(args[++i], true, &v) || v < 0 || v > 4)
                return Usage("bad job mode '" + args[i] + "'");
            jobMode = static_cast<int32_t>(v);
        } else if (a == "--mode" || a == "--limit" || a == "--sort") {
            if (i + 1 >= args.size())
                return Usage(a + " needs a value");
            std::string value = args[++i];
            double v = 0;
            if (a == "--mode") {
                if (!Number(value, true, &v) || v < 0 || v > 0x7FFFFFFF)
                    return Usage("bad mode word '" + value + "'");
                mode = static_cast<int32_t>(v);
            } else if (a == "--limit") {
                if (!Number(value, false, &v) || !(v >= 0 && v < 100))
                    return Usage("bad limit '" + value + "'");
                limit = v;
            } else {
                const size_t colon = value.find(':');
                if (colon != std::string::npos) {
                    if (value.substr(colon + 1) != "desc")
                        return Usage("bad sort direction '" + value + "'");
                    descending = true;
                    value.resize(colon);
                }
                if (!Number(value, true, &v) || v < 0 || v > 9)
                    return Usage("bad sort column '" + value + "'");
                column = static_cast<int32_t>(v);
            }
        } else if (!a.empty() && a[0] == '-') {
            return Usage("unknown option '" + a + "'");
        } else if (file.empty()) {
            file = a;
        } else {
            return Usage("more than one table file");
        }
    }
    if (file.empty())
        return Usage("no table file");
    std::string why;
    if (!IniLoadDocument(file, nullptr, &why))
        return ProbeFail(file, 0, why);

    SelectDiameterList();
    if (slots) {
        // Read as the window reads a tool set: a tool holding a number no
        // tool can hold is refused with its line and its slot left empty.
        IniDocument doc;
        IniLoadDocument(file, &doc, &why);
        char type[16];
        for (int32_t k = 0; k < 8; ++k) {
            MAIN_TOOL_TABLE_STRUCT t{};
            bool enabled = false;
            ReadToolSetTool(doc, file.c_str(), k + 1, &t, &enabled);
            std::snprintf(type, sizeof type, "0x%X", static_cast<unsigned>(t.Type));
            const double pdz = Get_ToolATC_PenetrationDepth(&t, jobMode, nullptr);
            Emit("slot", std::to_string(k) + " enabled " + (enabled ? "1" : "0") + " diameter_in " +
                             FixedText(t.Diameter, 4) + " type " + type + " pdz_in " +
                             FixedText(pdz, 4));
        }
        for (const ToolFileRefusal& r : ToolFileRefusals(file.c_str()))
            Emit("refused", std::to_string(r.line) + " " + r.why);
        return 0;
    }
    ToolTableLoad load = LoadToolTableRows(file.c_str(), ToolTableFilter(mode), limit);
    if (!load.problem.empty())
        return ProbeFail(file, load.problemLine, load.problem);
    for (const auto& [line, why] : load.refusals)
        Emit("refused", std::to_string(line) + " " + why);
    SortToolRows(load.shown, column, descending);
    Emit("rows", static_cast<long long>(load.shown.size()));
    Emit("hidden", static_cast<long long>(load.hidden.size()));
    Emit("end", "Tool" + std::to_string(load.endIndex) + " " + ToolTableEndName(load.end));
    char type[16];
    for (size_t i = 0; i < load.shown.size(); ++i) {
        const MAIN_TOOL_TABLE_STRUCT& t = load.shown[i];
        std::snprintf(type, sizeof type, "0x%X", static_cast<unsigned>(t.Type));
        Emit("row", std::to_string(i + 1) + " diameter_in " + FixedText(t.Diameter, 4) + " type " +
                        type + " operation " + std::to_string(t.Operation) + " \"" +
                        DiameterText(t.Diameter) + "\"");
    }
    // A table that holds a tool no machine takes is no clean table.
    if (!load.refusals.empty())
        return ProbeFail(file, load.refusals.front().first,
                         load.refusals.front().second + "; the tool is left out");
    return 0;
}

const bool registered = RegisterVerb(
    {"tooltable", "FILE [--mode WORD] [--limit IN] [--sort COL[:desc]] [--slots [--job-mode M]]",
     -1, RunToolTable});

} // namespace
} // namespace meridal::probe

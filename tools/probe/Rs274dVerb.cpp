// meridal-probe rs274d FILE [--apt LIST] [--fs L|T|D] [--digits I.D]
// [--units in|mm] [--incremental] --out OUT: completes an RS-274-D file as the
// missing-apertures dialog does (the list's definitions, the number format the
// reader assumed unless told) and writes the RS-274X file to OUT. Prints
// "missing ...", "defined N", "undefined ...", "format %FS...*%", then what
// "meridal-probe gerber OUT" prints.

#include <cstdio>
#include <string>

#include "gerber/ApertureList.h"
#include "gerber/Gerber.h"
#include "tools/probe/Probe.h"

namespace meridal::probe {
namespace {

// Completes a Gerber file that lacks aperture definitions and reports the result. RunRs274d reads
// the options, lets Gerber parse the source, starts a Rs274dCompletion from it and then overrides
// single fields of its format. The reports come from the completion's table after any list import,
// and they are printed before Build writes the output, so they appear even when that write fails.
// A successful run ends in the registered gerber verb, whose return value becomes the result.
std::string UndefinedCodes(const std::vector<APERTURE_STRUCT>& table) {
    std::string out;
    // An entry with Type 0 counts as undefined; codes keep the table's order.
    for (const APERTURE_STRUCT& e : table)
        if (e.Type == 0)
            out += (out.empty() ? "D" : " D") + std::to_string(e.DCode);
    return out.empty() ? "none" : out;
}

// "I.D" with one digit each (what a format line holds).
bool ParseDigits(const std::string& v, int32_t& ints, int32_t& decs) {
    // The length test comes first, so the indexed characters exist: "2.4" gives 2 and 4, while
    // "12.4" and "2." are refused with both outputs untouched.
    if (v.size() != 3 || v[1] != '.' || v[0] < '0' || v[0] > '9' || v[2] < '0' || v[2] > '9')
        return false;
    ints = v[0] - '0';
    decs = v[2] - '0';
    return true;
}

int RunRs274d(const Args& args) {
    const std::string& path = args[0];
    std::string list, out, fs, digits, units;
    bool incremental = false;
    for (size_t i = 1; i < args.size(); ++i) {
        const std::string& key = args[i];
        if (key == "--incremental") {
            incremental = true;
            continue;
        }
        // The following word is taken as the value whatever it looks like, and a repeated option
        // keeps its last value.
        if (i + 1 >= args.size())
            return ProbeFail(path, 0, "option " + key + " needs a value");
        const std::string& value = args[++i];
        if (key == "--apt")
            list = value;
        else if (key == "--out")
            out = value;
        else if (key == "--fs")
            fs = value;
        else if (key == "--digits")
            digits = value;
        else if (key == "--units")
            units = value;
        else
            return ProbeFail(path, 0, "unknown option " + key);
    }
    if (out.empty())
        return ProbeFail(path, 0, "--out OUT is needed");
    FILE* f = std::fopen(path.c_str(), "rb");
    if (!f)
        return ProbeFail(path, 0, "cannot open the file");
    Gerber gerber(f, 1000, 0, false, false, false, 0, false);
    // Nothing after this point may read through f; the completion gets the path instead.
    std::fclose(f);
    Rs274dCompletion c;
    c.Start(gerber, path);
    // These overrides must follow Start, and an option not given leaves its field as it was.
    if (!fs.empty()) {
        if (fs != "L" && fs != "T" && fs != "D")
            return ProbeFail(path, 0, "--fs wants L, T or D");
        c.format.ZeroOmission = fs[0];
    }
    if (!digits.empty() && !ParseDigits(digits, c.format.IntDigits, c.format.DecDigits))
        return ProbeFail(path, 0, "--digits wants I.D, one digit each");
    if (!units.empty()) {
        if (units != "in" && units != "mm")
            return ProbeFail(path, 0, "--units wants in or mm");
        c.format.Inch = units == "in";
    }
    if (incremental)
        c.format.Absolute = false;
    if (!list.empty()) {
        // Opened only to tell an absent list from one that defines nothing.
        if (FILE* l = std::fopen(list.c_str(), "rb"))
            std::fclose(l);
        else
            return ProbeFail(list, 0, "cannot open the file");
        c.ImportApertures(list.c_str()); // a list without definitions defines none
    }
    std::string missing;
    // Lists the whole table, defined or not: with D10 defined and D11 not, this gives "D10 D11"
    // and the undefined line gives "D11".
    for (const APERTURE_STRUCT& e : c.table)
        missing += (missing.empty() ? "D" : " D") + std::to_string(e.DCode);
    Emit("missing", missing.empty() ? "none" : missing);
    Emit("defined", static_cast<long long>(c.table.size()) - c.UndefinedCount());
    Emit("undefined", UndefinedCodes(c.table));
    const std::string header = BuildRs274xHeader(c.format, c.table);
    // Only the header's first line is shown; without a carriage return it would be the whole
    // header.
    Emit("format", header.substr(0, header.find('\r')));
    c.outputPath = out;
    switch (c.Build()) {
    case Rs274xWrite::Written:
        break;
    case Rs274xWrite::SourceUnreadable:
        return ProbeFail(path, 0, "cannot read the file");
    case Rs274xWrite::NotWritten:
        return ProbeFail(out, 0, "cannot write the file");
    }
    // Searched at run time, when static registration is over, so the order in which verbs register
    // does not matter.
    for (const Verb& v : Verbs())
        if (std::string(v.name) == "gerber")
            return v.run({out});
    return ProbeFail(out, 0, "no gerber verb");
}

[[maybe_unused]] const bool rs274dVerb = RegisterVerb(
    {"rs274d",
     "FILE [--apt LIST] [--fs L|T|D] [--digits I.D] [--units in|mm] [--incremental] --out OUT",
     -1, &RunRs274d});

} // namespace
} // namespace meridal::probe

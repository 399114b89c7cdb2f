// meridal-probe drill FILE [--digits I.D] [--zeros L|T|none] [--mm] [--incremental]
//                          [--report FILE] [--test]
// Reads one Excellon file with the given number format (the import defaults
// otherwise) and prints its format, tools, hole and slot counts and extent, in
// inches with Y up, then the reader's diagnostics.

#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>

#include "gerber/Drill.h"
#include "tools/probe/Probe.h"

namespace meridal::probe {
namespace {

std::string Inches4(double v) {
    v = std::round(v * 10000.0) / 10000.0;
    if (v == 0.0)
        v = 0.0; // no "-0.0000"
    char buf[64];
    const auto r = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::fixed, 4);
    return std::string(buf, r.ptr);
}

bool ParseDigits(const std::string& text, int* ints, int* decs) {
    const size_t dot = text.find('.');
    if (dot == std::string::npos)
        return false;
    const char* s = text.c_str();
    const auto a = std::from_chars(s, s + dot, *ints);
    const auto b = std::from_chars(s + dot + 1, s + text.size(), *decs);
    return a.ec == std::errc() && a.ptr == s + dot && b.ec == std::errc() &&
           b.ptr == s + text.size() && *ints >= 0 && *decs >= 0 && *ints <= kDrillMaxDigits &&
           *decs <= kDrillMaxDigits;
}

} // namespace

int ParseDrillFormatOption(const Args& args, size_t& i, DrillFormat& format, std::string* why) {
    const std::string& a = args[i];
    if (a != "--digits" && a != "--zeros")
        return 0;
    if (i + 1 >= args.size()) {
        *why = a + " wants a value";
        return -1;
    }
    const std::string& value = args[++i];
    if (a == "--digits") {
        if (!ParseDigits(value, &format.ints, &format.decs)) {
            *why = "--digits wants I.D with 0..14 digits each";
            return -1;
        }
    } else if (value == "L" || value == "T") {
        format.zeros = value[0];
    } else if (value == "none") {
        format.zeros = 0;
    } else {
        *why = "--zeros wants L, T or none";
        return -1;
    }
    return 1;
}

namespace {

int RunDrill(const Args& args) {
    const std::string file = args[0];
    auto drill = std::make_unique<TDrill>(file.c_str(), 0);
    bool test = false;
    for (size_t i = 1; i < args.size(); ++i) {
        const std::string& a = args[i];
        const bool hasValue = i + 1 < args.size();
        DrillFormat format;
        std::string why;
        if (const int r = ParseDrillFormatOption(args, i, format, &why); r != 0) {
            if (r < 0)
                return ProbeFail(file, 0, why);
            if (format.ints >= 0) {
                drill->SetDigits(0, format.ints, format.decs);
                drill->SetDigits(1, format.ints, format.decs);
            }
            if (format.zeros >= 0)
                drill->ZeroMode = static_cast<char>(format.zeros);
        } else if (a == "--mm") {
            drill->Inches = 0;
        } else if (a == "--incremental") {
            drill->Absolute = 0;
        } else if (a == "--report" && hasValue) {
            const std::string report = args[++i];
            if (report.size() >= sizeof drill->InfoFileName)
                return ProbeFail(report, 0, "report name too long");
            std::strcpy(drill->InfoFileName, report.c_str());
        } else if (a == "--test") {
            test = true;
        } else {
            return ProbeFail(file, 0, "unknown option '" + a + "'");
        }
    }
    if (file.size() >= sizeof drill->FileName)
        return ProbeFail(file, 0, "file name too long");
    if (drill->InfoFileName[0])
        drill->ProcessDrillInfo(nullptr);
    if (!drill->Open())
        return ProbeFail(file, 0, "cannot open the file");
    const bool ok = drill->Process(test);
    drill->Close();

    const char* zeros = drill->ZeroMode == 'L' ? "L" : drill->ZeroMode == 'T' ? "T" : "none";
    Emit("format", std::string(drill->Inches ? "inch" : "mm") + " " + zeros + " " +
                       std::to_string(drill->Integers[0]) + "." +
                       std::to_string(drill->Decimals[0]) + " " +
                       (drill->Absolute ? "abs" : "inc"));
    Emit("tools", drill->Tools->count);
    for (int i = 0; i < drill->Tools->count; ++i) {
        DRILL_TOOL_INFO tool;
        drill->Tools->GetFromIndex(i, &tool);
        Emit("tool", std::to_string(tool.number) + " " + Inches4(tool.diameter));
    }
    long long holes = 0;
    long long slots = 0;
    for (int i = 0; i < drill->Holes->count; ++i) {
        DRILL_INFO hole;
        drill->Holes->GetFromIndex(i, &hole);
        (hole.Slot ? slots : holes) += 1;
    }
    Emit("holes", holes);
    Emit("slots", slots);
    const double* e = drill->Extents;
    Emit("extent_in",
         Inches4(e[0]) + " " + Inches4(e[2]) + " " + Inches4(e[1]) + " " + Inches4(e[3]));
    for (const auto& d : drill->Diagnostics)
        Emit("diagnostic",
             std::to_string(d.line) + " " + DrillSeverityName(d.severity) + " " + d.text);
    if (ok)
        return 0;
    std::fflush(stdout); // what was read comes before the error line
    for (auto it = drill->Diagnostics.rbegin(); it != drill->Diagnostics.rend(); ++it) {
        if (it->severity == DrillSeverity::Error)
            return ProbeFail(file, it->line, it->text);
    }
    return ProbeFail(file, 0, "the drill program did not end");
}

[[maybe_unused]] const bool drillVerb =
    RegisterVerb({"drill",
                  "FILE [--digits I.D] [--zeros L|T|none] [--mm] [--incremental] "
                  "[--report FILE] [--test]",
                  -1, &RunDrill});

} // namespace
} // namespace meridal::probe

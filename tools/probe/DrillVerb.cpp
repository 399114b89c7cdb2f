// meridal-probe drill FILE [--digits I.D] [--zeros L|T|none] [--mm] [--incremental]
//                          [--report FILE] [--test]
//                          [--detect (--board X0 Y0 X1 Y1 | --board-from GERBER...)]
// Reads one Excellon file with the given number format (the import defaults
// otherwise) and prints its format, tools, hole and slot counts and extent, in
// inches with Y up, then the reader's diagnostics.
// --detect does what the import dialog does: the preliminary digit guess,
// the detection against the board extents (inches, Y up; or the union of the
// Gerber files' preview extents), then the final parse with the format found.

#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>
#include <algorithm>

#include "gerber/Drill.h"
#include "importui/ExcellonImport.h"
#include "importui/GerberView.h"
#include "tools/probe/Probe.h"

namespace meridal::probe {
namespace {

std::string Inches4(double v) {
    // Rounding comes first so that a tiny negative value turns into negative zero and is caught by
    // the next test: -0.00003 becomes -0.3, then -0, and prints as 0.0000.
    v = std::round(v * 10000.0) / 10000.0;
    if (v == 0.0)
        v = 0.0; // no "-0.0000"
    char buf[64];
    const auto r = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::fixed, 4);
    return std::string(buf, r.ptr);
}

bool ParseDigits(const std::string& text, int* ints, int* decs) {
    // Splits at the first dot, so "2.4" gives 2 and 4. "2." fails because no digit follows the
    // dot, and "2.4.1" fails because the second number ends before the text does. The outputs may
    // be partly written on failure.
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
    // Returns 0 with i unmoved for other options, 1 with i on the value taken, and -1 with the
    // reason in why. Unlike in ParseRuboutOption, why must not be null.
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
        // 0 is a real choice here, distinct from the negative value that RunDrill reads as not
        // given.
        format.zeros = 0;
    } else {
        *why = "--zeros wants L, T or none";
        return -1;
    }
    return 1;
}

namespace {

bool ParseInch(const std::string& text, double* v) {
    const char* s = text.c_str();
    const auto r = std::from_chars(s, s + text.size(), *v);
    // Zero and negative numbers pass, as board corners may have them; "inf" and "nan" do not.
    return r.ec == std::errc() && r.ptr == s + text.size() && std::isfinite(*v);
}

std::string DigitsText(int ints, int decs) {
    return std::to_string(ints) + "." + std::to_string(decs);
}

// The import dialog's steps before OK: the test parse under the defaults and
// the guess, the detection, and the format found applied to the rows.
void DetectLikeTheDialog(TDrill& preset, const ExcellonSource& source, bool boardValid,
                         const DRAW_DIMENSIONS& board, ExcellonFormat& format, ExcellonRows& rows) {
    // A separate reader does the test parse. It starts from the format set in preset, so options
    // such as --digits and --mm are where the detection begins.
    auto pre = NewExcellonReader(source);
    ApplyFormatToReader(*pre, FormatOfReader(preset));
    if (pre->Open()) {
        pre->Process(true);
        pre->Close();
    }
    // Taken after Process, which is what fills the tool table; the rows and the guess are made
    // even if Open failed.
    RowsFromToolTable(pre->Tools, rows);
    format = FormatOfReader(*pre);
    const DigitGuess guess = GuessDigits(*pre);
    if (guess.changed) {
        format.integers = guess.integers;
        format.decimals = guess.decimals;
        // A negative half of the guess is shown as the reader's own digits: a guess of -1 and 4 on
        // a reader at 2.3 prints 2.4.
        Emit("guess", DigitsText(guess.integers >= 0 ? guess.integers : pre->Integers[0],
                                 guess.decimals >= 0 ? guess.decimals : pre->Decimals[0]));
    } else {
        Emit("guess", "none");
    }
    std::vector<DRILL_EXCELLON_AUTODETECT_STRUCT> records;
    const int best = DetectExcellonFormat(source, boardValid, board, &records);
    long long valid = 0;
    for (const auto& r : records)
        valid += r.Valid ? 1 : 0;
    Emit("candidates", std::to_string(records.size()) + " valid " + std::to_string(valid));
    // Without a winner, format and rows keep the preliminary values with the guess, and RunDrill
    // still makes its final parse with them.
    if (best < 0) {
        Emit("best", "none");
        return;
    }
    const auto& r = records[static_cast<size_t>(best)];
    char score[64];
    std::snprintf(score, sizeof score, "%.4f", ExcellonCandidateScore(r, board));
    const char* zeros = r.ZeroMode == 'L' ? "L" : r.ZeroMode == 'T' ? "T" : "none";
    Emit("best", std::to_string(best) + " " + (r.Inches ? "inch" : "mm") + " " + zeros + " " +
                     DigitsText(r.Integers, r.Decimals) + " " + (r.Absolute ? "abs" : "inc") +
                     " score " + score);
    // Puts the winning candidate into format and rows, the two things RunDrill passes on to
    // ExcellonFinalParse.
    SetDrillRows(source, r, format, rows);
}

int RunDrill(const Args& args) {
    const std::string file = args[0];
    // Made before the options are read because they are written straight into it; when an option
    // is repeated, the last one wins.
    auto drill = std::make_unique<TDrill>(file.c_str(), 0);
    bool test = false;
    bool detect = false;
    bool boardGiven = false;
    DRAW_DIMENSIONS board;
    std::vector<std::string> boardFiles;
    for (size_t i = 1; i < args.size(); ++i) {
        const std::string& a = args[i];
        const bool hasValue = i + 1 < args.size();
        // New for each argument, so only the option just read is applied. A negative ints or zeros
        // afterwards means that half was not given.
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
            // Must stay ahead of the strcpy: with >= the longest name let through still leaves one
            // byte for the ending zero.
            if (report.size() >= sizeof drill->InfoFileName)
                return ProbeFail(report, 0, "report name too long");
            std::strcpy(drill->InfoFileName, report.c_str());
        } else if (a == "--test") {
            test = true;
        } else if (a == "--detect") {
            detect = true;
        } else if (a == "--board") {
            double v[4];
            // Each of the four values is checked for being there, since hasValue only vouches for
            // the first.
            for (double& x : v)
                if (++i >= args.size() || !ParseInch(args[i], &x))
                    return ProbeFail(file, 0, "--board wants X0 Y0 X1 Y1 in inches");
            // File axes with Y up into the layers' orientation, Y down.
            board = {std::min(v[0], v[2]), std::max(v[0], v[2]), -std::max(v[1], v[3]),
                     -std::min(v[1], v[3])};
            // Opposite corners may come in either order: 0 0 4 3 and 4 3 0 0 both give X from 0 to
            // 4 and Y from -3 to 0.
            boardGiven = true;
        } else if (a == "--board-from" && hasValue) {
            boardFiles.push_back(args[++i]);
        } else {
            return ProbeFail(file, 0, "unknown option '" + a + "'");
        }
    }
    if (file.size() >= sizeof drill->FileName)
        return ProbeFail(file, 0, "file name too long");
    if (!detect && (boardGiven || !boardFiles.empty()))
        return ProbeFail(file, 0, "--board and --board-from want --detect");
    // The two sides are equal when both board sources are given and when neither is, so exactly
    // one is required.
    if (detect && boardGiven == !boardFiles.empty())
        return ProbeFail(file, 0, "--detect wants either --board or --board-from");
    bool ok = false;
    if (detect) {
        std::string failed;
        // A name in failed counts as an error even when the call returns true, so one unreadable
        // layer stops the detection instead of shrinking the board.
        if (!boardFiles.empty() && (!BoardExtentsOfLayers(boardFiles, board, &failed) ||
                                    !failed.empty()))
            return ProbeFail(failed.empty() ? file : failed, 0, "no board extents from this file");
        ExcellonSource source;
        // The file is read into source once, and both the preliminary reader and the detection
        // work from it.
        if (!ReadExcellonSource(file, drill->InfoFileName, source))
            return ProbeFail(file, 0, "cannot open the file");
        ExcellonFormat format;
        ExcellonRows rows;
        DetectLikeTheDialog(*drill, source, DimensionsValid(board), board, format, rows);
        // Replaces the reader that held the options, so everything printed below describes the
        // final parse. The report name points into the old TDrill, which is freed only when the
        // new one is assigned.
        drill = ExcellonFinalParse(file, drill->InfoFileName, format, rows, &ok);
    } else {
        // The report is processed before the drill file is opened.
        if (drill->InfoFileName[0])
            drill->ProcessDrillInfo(nullptr);
        if (!drill->Open())
            return ProbeFail(file, 0, "cannot open the file");
        // The result is kept rather than acted on, so that a failed parse still prints what it
        // found before the error.
        ok = drill->Process(test);
        drill->Close();
    }

    // Taken from the reader after the parse, not from the options.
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
    // Each record adds to exactly one of the two counts, chosen by its Slot flag.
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
    // The elements are printed in the order 0, 2, 1, 3, not as they lie in the array.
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

// RunDrill takes args[0] as the file without a check, so it needs at least one argument.
[[maybe_unused]] const bool drillVerb =
    RegisterVerb({"drill",
                  "FILE [--digits I.D] [--zeros L|T|none] [--mm] [--incremental] "
                  "[--report FILE] [--test] "
                  "[--detect (--board X0 Y0 X1 Y1 | --board-from GERBER...)]",
                  -1, &RunDrill});

} // namespace
} // namespace meridal::probe

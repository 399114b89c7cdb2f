// meridal-probe generate ROLE=FILE... --out DIR [--tools D_IN[,D_IN...]]
//                        [--drill-side top|bottom] [--spot] [--countersink FILE]
//                        [--digits I.D] [--zeros L|T|none] [--no-drc] [--forced]
//                        [--ipd] [--ipd-size small|medium|large]
//                        [--hpgl [--drill-format NAME]]
// Loads a board with the common loader (roles as for "load": top, bottom,
// mech1, mech2, drill, stencil-top, stencil-bottom; drill files read with the
// number format given, as "drill" does, else the import defaults), enables the insulation
// tools T0, T1, ... with the given diameters (0.008 in by default),
// calculates, generates every program and writes the program files to DIR
// (no name in front, extension "G"). Prints
//   program <code> "<list text>" lines <N>
//     rows <R> tools <T> holes <H>          (hole programs)
//   file "<file name>" lines <N> bytes <B>
//   written <W> failed <F>
// A file the loader leaves out without fault (a layer that draws nothing, a
// drill file without holes) prints "skipped <role> <file> <reason>" and the
// rest is made. No program, an unreadable input or a failed file: one error
// line, exit 2. With --hpgl the programs are written in HPGL mode, as plots
// and their readme files with the drill files (Excellon in the format of the
// HPGL drill-format list row NAME, its text or the part before its first
// blank, e.g. "0.01" for 2.5 inch), each file of DIR told by a "file" line.

#include <algorithm>
#include <bit>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <charconv>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include <sys/stat.h>

#include "editing/PlacementPosition.h"
#include "gcodegen/DrillData.h"
#include "gcodegen/DrillPrograms.h"
#include "gcodegen/ForcedInsulationWriter.h"
#include "gcodegen/GCodeSettings.h"
#include "gcodegen/ProgramFiles.h"
#include "gcodegen/ProgramGeneration.h"
#include "gcodegen/ProgramSet.h"
#include "gerber/Drill.h"
#include "gerber/ExcellonDefaults.h"
#include "gerber/Gerber.h"
#include "output/HpglExport.h"
#include "output/OutputSettings.h"
#include "desk/DrawInfo.h"
#include "project/CNCObj.h"
#include "project/ContentJobs.h"
#include "project/JobTools.h"
#include "project/ObjectLoader.h"
#include "toolpaths/JobSystem.h"
#include "tooltables/DrillToolTable.h"
#include "tooltables/ToolTypes.h"
#include "tools/probe/BoardInput.h"
#include "tools/probe/BoardRubout.h"
#include "gcodegen/RuboutWriter.h"
#include "tools/probe/Probe.h"

namespace meridal::probe {
namespace {

std::vector<LoaderMessage> g_failures;
int g_drillLayer = 0;

int CountLines(const char* text) {
    int n = 0;
    for (; *text; ++text)
        n += *text == '\n';
    return n;
}

// The row of the HPGL drill-format list called name.
bool SetHpglDrillFormat(const std::string& name) {
    for (const HPGL_DRILL_FORMAT_RECORD* r = cblt_HPGL_Drill_Format; r->text; ++r) {
        const std::string text = r->text;
        if (name == text || name == text.substr(0, text.find(' '))) {
            HPGL_Drill_Format = static_cast<int32_t>(r->flags);
            return true;
        }
    }
    return false;
}

// The programs in HPGL mode into out; every file written there is told.
int WriteHpgl(const std::string& out, const std::string& first) {
    namespace fs = std::filesystem;
    InstallHpglOutput();
    fHPGL_Export = true;
    HPGL_Export_Files = 0;
    const auto start = fs::file_time_type::clock::now() - std::chrono::seconds(1);
    const bool ok = LiteOutputGCode();
    fHPGL_Export = false;
    std::vector<fs::path> written;
    std::error_code ec;
    for (const auto& e : fs::directory_iterator(out, ec))
        if (e.is_regular_file() && e.last_write_time(ec) >= start)
            written.push_back(e.path());
    std::sort(written.begin(), written.end());
    for (const fs::path& f : written) {
        std::ifstream in(f, std::ios::binary);
        const std::string text((std::istreambuf_iterator<char>(in)),
                               std::istreambuf_iterator<char>());
        std::printf("file \"%s\" lines %d bytes %lld\n", f.filename().string().c_str(),
                    CountLines(text.c_str()), static_cast<long long>(text.size()));
    }
    std::printf("written %d failed 0\n", static_cast<int>(written.size()));
    std::fflush(stdout);
    if (!ok || written.empty())
        return ProbeFail(first, 0, "no HPGL file was written");
    return 0;
}

int RunGenerate(const Args& args) {
    std::vector<RoleFile> files;
    std::vector<double> tools;
    std::string out, countersink;
    int side = 0;
    bool spot = false;
    bool hpgl = false;
    std::string drillFormat;
    DrillFormat format;
    CHECK_SWITCHES checks;
    RUBOUT_SWITCHES rubout;
    for (size_t i = 0; i < args.size(); ++i) {
        const std::string& a = args[i];
        const bool hasValue = i + 1 < args.size();
        std::string why;
        if (const int r = ParseCheckOption(args, i, checks, &why); r != 0) {
            if (r < 0)
                return ProbeFail(a, 0, why);
        } else if (const int r = ParseRuboutOption(args, i, rubout, true, &why); r != 0) {
            if (r < 0)
                return ProbeFail(a, 0, why);
        } else if (const int r = ParseDrillFormatOption(args, i, format, &why); r != 0) {
            if (r < 0)
                return ProbeFail(a, 0, why);
        } else if (a == "--out" && hasValue) {
            out = args[++i];
        } else if (a == "--drill-side" && hasValue) {
            const std::string s = args[++i];
            if (s != "top" && s != "bottom")
                return ProbeFail(s, 0, "--drill-side wants top or bottom");
            side = s == "bottom" ? 1 : 0;
        } else if (a == "--spot") {
            spot = true;
        } else if (a == "--hpgl") {
            hpgl = true;
        } else if (a == "--drill-format" && hasValue) {
            drillFormat = args[++i];
        } else if (a == "--countersink" && hasValue) {
            countersink = args[++i];
        } else if (a == "--tools" && hasValue) {
            if (!ParseToolList(args[++i], tools))
                return ProbeFail(args[i], 0,
                                 "--tools wants up to 8 diameters in inches, each "
                                 "above 0 and at most 0.25");
        } else if (const size_t eq = a.find('=');
                   eq != std::string::npos && eq > 0 && eq + 1 < a.size() && a[0] != '-') {
            files.push_back({a.substr(0, eq), a.substr(eq + 1)});
        } else {
            return ProbeFail(a, 0, "unknown argument");
        }
    }
    if (files.empty())
        return ProbeFail("-", 0, "no ROLE=FILE given");
    if (out.empty())
        return ProbeFail("-", 0, "no --out DIR given");
    if (out.size() >= sizeof szLiteOutputPath)
        return ProbeFail(out, 0, "folder name too long");
    if (tools.empty())
        tools.push_back(0.008);
    if (!drillFormat.empty()) {
        if (!hpgl)
            return ProbeFail(drillFormat, 0, "--drill-format goes with --hpgl");
        if (!SetHpglDrillFormat(drillFormat))
            return ProbeFail(drillFormat, 0, "not a row of the HPGL drill-format list");
    }

    BoardFiles board;
    std::string failedPath, why;
    if (AssignRoles(files, false, board, failedPath, why) != RoleError::None)
        return ProbeFail(failedPath, 0, why);
    for (const RoleFile& f : files)
        if (FILE* probe = std::fopen(f.path.c_str(), "rb"))
            std::fclose(probe);
        else
            return ProbeFail(f.path, 0, "cannot open the file");

    // Every drill file of the board (and the countersink file) starts from
    // these defaults; a format its own header names still wins.
    if (format.ints >= 0) {
        DrillDefs.DrillDef_CoordsInts = format.ints;
        DrillDefs.DrillDef_CoordsDecimals = format.decs;
    }
    if (format.zeros >= 0)
        DrillDefs.DrillDef_ZeroOmissionsFlag = format.zeros;
    DrillLayer = side;
    g_drillLayer = side;
    InstallProbeDesk(tools, &g_failures, &g_drillLayer);
    ApplyCheckSwitches(checks);
    ApplyRuboutSwitches(rubout, tools);
    InstallForcedInsulationWriters();
    InstallRuboutWriters();
    ::DIS.CutToolWidth = ::DIS.CutToolWidth2 = 62.5;
    for (size_t k = 0; k < tools.size(); ++k) {
        mtts_insulate_tool[k].Diameter = tools[k];
        mtts_insulate_tool[k].Type = kToolTypeStubEndMill;
        mtts_insulate_tool[k].ToolID = -1;
    }
    mtts_cut_tool.Diameter = 0.0625;
    mtts_cut_tool.Type = kToolTypeRouterBit;
    fSpotDrillEnabled = spot ? 1 : 0;
    ResetDrillToolTable();

    ImportBoardFiles(board, false, false);
    {
        std::string path, reason;
        int line = 0;
        if (!PlacePNCFiles(board, path, line, reason))
            return ProbeFail(path, line, reason);
    }
    if (const int rc = ImportGCodeRole(board); rc != 0)
        return rc;
    // A file left out without fault is told; the rest of the board is made.
    ReportSkipped(g_failures, files);
    if (!g_failures.empty()) {
        const auto why = MessageReason(g_failures.front());
        return ProbeFail(g_failures.front().path, why.first, why.second);
    }
    // The loader chooses the drilling side of a one-sided board.
    DrillLayer = g_drillLayer;
    if (!countersink.empty()) {
        auto drill = std::make_unique<TDrill>(countersink.c_str(), 0);
        if (!drill->AutoProcess()) {
            const auto why = DrillReason(*drill);
            return ProbeFail(countersink, why.first, why.second);
        }
        drill->Countersink = 1;
        auto* o = new CNCObj();
        const double x = cncObjs_Items > 0 ? lpCNCObjs[0]->PosX : 0;
        const double y = cncObjs_Items > 0 ? lpCNCObjs[0]->PosY : 0;
        if (!AddCNCObj(o)) {
            delete o;
            return ProbeFail(countersink, 0, "too many placements");
        }
        o->AddDrillObject(x, y, drill.release(), false);
        o->SetLayer(side);
    }
    for (int32_t i = 0; i < cncObjs_Items; ++i)
        lpCNCObjs[i]->Calculate();
    WaitMultiThread();
    GetDrillToolTable();
    if (rubout.any)
        RunRubout(rubout);

    GenerateGCode();
    FillComboBoxCNCProcess(0);
    const std::string first = files.front().path;
    int programs = 0;
    for (int row = 0; ComboBoxCNCProcessIndexes[row] != 0; ++row) {
        const uint32_t code = ComboBoxCNCProcessIndexes[row];
        const PROGRAM_CODE_INFO* c = FindProgramCode(code);
        std::printf("program %u \"%s\" lines %d\n", code, c->listText, CountLines(*c->text));
        if (code & (4 | 8 | 512 | 1024 | 8192 | 16384)) {
            const DRILL_PROGRAM_STATS& st = LastGenerationStats().holes[std::countr_zero(code)];
            std::printf("  rows %d tools %d holes %d\n", st.rows, st.tools, st.holes);
            for (const std::string& w : st.warnings)
                std::printf("  warning %s\n", w.c_str());
        }
        ++programs;
    }
    if (programs == 0) {
        UnInstallCNCObjs();
        FreeCNCPrograms();
        return ProbeFail(first, 0, "no program was made from the board");
    }
    mkdir(out.c_str(), 0777);
    std::snprintf(szLiteOutputPath, sizeof szLiteOutputPath, "%s", out.c_str());
    szLiteOutputName[0] = 0;
    std::strcpy(szGCodeExportFileNameExt, "G");
    if (hpgl) {
        const int rc = WriteHpgl(out, first);
        UnInstallCNCObjs();
        FreeCNCPrograms();
        FreeDrillProgramTools();
        return rc;
    }
    fHPGL_Export = false;
    LiteOutputGCode();
    int written = 0, failed = 0;
    const LITE_OUTPUT_FILE* firstFailed = nullptr;
    for (const LITE_OUTPUT_FILE& f : LastLiteOutputFiles()) {
        if (f.written) {
            std::printf("file \"%s\" lines %lld bytes %lld\n", f.name.c_str(),
                        static_cast<long long>(f.lines), static_cast<long long>(f.bytes));
            ++written;
        } else {
            ++failed;
            if (!firstFailed)
                firstFailed = &f;
        }
    }
    std::printf("written %d failed %d\n", written, failed);
    std::fflush(stdout);
    int rc = 0;
    if (firstFailed)
        rc = ProbeFail(out + "/" + firstFailed->name, 0, firstFailed->reason);
    UnInstallCNCObjs();
    FreeCNCPrograms();
    FreeDrillProgramTools();
    return rc;
}

[[maybe_unused]] const bool generateVerb = RegisterVerb(
    {"generate",
     "ROLE=FILE... --out DIR [--tools D_IN[,D_IN...]] [--drill-side top|bottom] "
     "[--spot] [--countersink FILE] [--digits I.D] [--zeros L|T|none] [--no-drc] "
     "[--forced] [--ipd] [--ipd-size small|medium|large] [--rubout X1,Y1,X2,Y2]... "
     "[--rubout-tools D_IN[,D_IN...]] [--full-rubout|--insulation-rubout] [--hatch x|y|conical] "
     "[--exclude-regions] [--mech-regions] [--region X1,Y1,X2,Y2]... "
     "[--hpgl [--drill-format NAME]]",
     -1, &RunGenerate});

} // namespace
} // namespace meridal::probe

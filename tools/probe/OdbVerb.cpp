// meridal-probe odb PATH --out DIR: converts an ODB++ job (a folder, or an
// archive that is first unpacked into DIR) into DIR and prints what the
// import would see: the unpacking's counts, the layers folder, whether EDA
// data and user symbols were found, every layer left out with its reason
// ("left_out"), every output file with its kind and
// records, and for every Gerber file what our reader makes of it.

#include <filesystem>
#include <string>

#include "gerber/CNCGerber.h"
#include "gerber/Gerber.h"
#include "odb/OdbArchive.h"
#include "odb/OdbJob.h"
#include "tools/probe/Probe.h"

namespace meridal::probe {
namespace {

const char* KindWord(int kind) {
    switch (kind) {
    case odb::kOdbGerber:
        return "gerber";
    case odb::kOdbPlated:
        return "plated";
    case odb::kOdbNonPlated:
        return "non_plated";
    default:
        return "pnp";
    }
}

int RunOdb(const Args& args) {
    const std::string& path = args[0];
    std::string out;
    for (size_t i = 1; i < args.size(); i += 2) {
        if (args[i] != "--out")
            return ProbeFail(path, 0, "unknown option " + args[i]);
        if (i + 1 >= args.size())
            return ProbeFail(path, 0, "option --out needs a value");
        out = args[i + 1];
    }
    if (out.empty())
        return ProbeFail(path, 0, "no --out folder given");
    std::error_code ec;
    std::string job = path;
    if (!std::filesystem::is_directory(path, ec)) {
        odb::UnpackReport unpacked;
        if (!UnZipUnTGZ(path.c_str(), out.c_str(), &unpacked))
            return ProbeFail(path, 0, unpacked.error);
        Emit("unpacked", "entries " + std::to_string(unpacked.entries) + " skipped " +
                             std::to_string(unpacked.skipped) + " bytes " + std::to_string(unpacked.bytes));
        job = out;
    } else {
        std::filesystem::create_directories(out, ec);
    }
    odb::OdbImportReport report;
    const bool converted = ImportODB_Ex(job.c_str(), out.c_str(), &report);
    if (report.layersFolder.empty())
        return ProbeFail(path, 0, "no layers folder");
    Emit("layers_folder", report.layersFolder);
    Emit("eda", report.eda ? "yes" : "no");
    Emit("symbols", report.symbols ? "yes" : "no");
    for (const std::string& f : report.failures)
        Emit("left_out", f);
    if (!converted)
        return ProbeFail(path, 0,
                         "no layer converted" +
                             (report.failures.empty() ? std::string() : ": " + report.failures[0]));
    for (const odb::OdbOutputFile& f : report.files)
        Emit("file", f.name + " kind " + KindWord(f.kind) + " records " + std::to_string(f.records));
    for (const odb::OdbOutputFile& f : report.files) {
        if (f.kind != odb::kOdbGerber)
            continue;
        const std::string file = (std::filesystem::path(out) / f.name).string();
        CNCGerber conv(file.c_str(), false, false);
        const bool parsed = conv.ParseGerber(1000, 0, false, false, 0);
        if (!conv.gerber)
            return ProbeFail(file, 0, conv.Message);
        const Gerber& g = *conv.gerber;
        if (!parsed || g.ErrorFlag) {
            for (const GerberDiagnostic& d : g.Diagnostics)
                if (d.severity >= GERBER_ERROR)
                    return ProbeFail(file, d.line, d.text);
            return ProbeFail(file, 0, "not readable");
        }
        std::string missing;
        for (int32_t d : g.MissingDCodes())
            missing += (missing.empty() ? "D" : " D") + std::to_string(d);
        Emit("gerber", f.name + " records " + std::to_string(g.RecordCount()) + " missing_apertures " +
                           (missing.empty() ? "none" : missing));
    }
    Emit("files", static_cast<long long>(report.files.size()));
    return 0;
}

[[maybe_unused]] const bool odbVerb = RegisterVerb({"odb", "PATH --out DIR", 3, &RunOdb});

} // namespace
} // namespace meridal::probe

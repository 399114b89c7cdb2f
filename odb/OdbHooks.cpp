/*
 * Fills two import hooks with lambdas that pass std::string arguments to the C-style ODB++
 * functions and turn their report structures into plain text and file lists. Unpacking must come
 * first, because conversion reads a job folder, not an archive. InstallOdbHooks has to run before
 * an import command uses either hook.
 */
#include "odb/OdbHooks.h"

#include "odb/OdbArchive.h"
#include "odb/OdbJob.h"
#include "project/ImportCommands.h"

namespace meridal {

void InstallOdbHooks() {
    auto& hooks = GetImportCommandHooks();
    hooks.odbUnpack = [](const std::string& archive, const std::string& outFolder,
                         std::string& why) {
        odb::UnpackReport report;
        const bool ok = UnZipUnTGZ(archive.c_str(), outFolder.c_str(), &report);
        why = report.error;
        return ok;
    };
    hooks.odbConvert = [](const std::string& jobFolder, const std::string& outFolder,
                          std::string& why, std::vector<OdbConvertedFile>& files) {
        odb::OdbImportReport report;
        const bool ok = ImportODB_Ex(jobFolder.c_str(), outFolder.c_str(), &report);
        // Both output arguments are emptied before filling, so results from an earlier call cannot
        // mix in.
        why.clear();
        for (const std::string& f : report.failures)
            why += (why.empty() ? "" : "\n") + f;
        files.clear();
        for (const odb::OdbOutputFile& f : report.files) {
            std::string part = "layer " + f.layer;
            if (f.kind == odb::kOdbPlated)
                part += ", plated holes";
            else if (f.kind == odb::kOdbNonPlated)
                part += ", non-plated holes";
            else if (f.kind == odb::kOdbPnP)
                part += ", placements";
            files.push_back({f.name, part});
        }
        return ok;
    };
}

} // namespace meridal

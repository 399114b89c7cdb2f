#include "odb/OdbHooks.h"

#include "odb/OdbArchive.h"
#include "odb/OdbJob.h"
#include "project/ImportCommands.h"

namespace meridal {

void InstallOdbHooks() {
    auto& hooks = GetImportCommandHooks();
    hooks.odbUnpack = [](const std::string& archive, const std::string& outFolder) {
        return UnZipUnTGZ(archive.c_str(), outFolder.c_str());
    };
    hooks.odbConvert = [](const std::string& jobFolder, const std::string& outFolder) {
        return ImportODB_Ex(jobFolder.c_str(), outFolder.c_str());
    };
}

} // namespace meridal

// CAM350 text exports converted into a scratch folder; the written layer and
// drill files are read back with our Gerber and Excellon readers.

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include <unistd.h>

#include "fuzz/FuzzTargets.h"
#include "gerber/CNCGerber.h"
#include "gerber/Drill.h"
#include "odb/Cam350Import.h"

namespace meridal::fuzz {

Outcome ConvertCam350Export(const uint8_t* data, size_t size) {
    namespace fs = std::filesystem;
    // mkdtemp overwrites the X's in place, so the name has to sit in a writable string, and dir is
    // taken from it only afterwards.
    std::string t = (fs::temp_directory_path() / "meridal_fuzz_cam350_XXXXXX").string();
    if (!::mkdtemp(t.data()))
        return {true, "no scratch folder"};
    const fs::path dir = t;
    {
        // The stream is a temporary: it closes at the end of the statement, so the bytes are on
        // disk before the import opens the file.
        std::ofstream(dir / "export.cam", std::ios::binary)
            .write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
    }
    Outcome outcome;
    {
        cam350::Cam350Import import;
        if (!import.ImportCAM350((dir / "export.cam").string(), dir.string())) {
            // A refusal is stored rather than returned, so control still reaches the folder's
            // removal below.
            outcome = {true, import.Error()};
        } else {
            for (const cam350::Cam350Layer& layer : import.Layers()) {
                if (layer.fileName.empty())
                    continue;
                const std::string file = import.PathOf(layer.fileName);
                CNCGerber conv(file.c_str(), false, false);
                // The results of reading back are not looked at; only the import itself decides
                // the outcome.
                conv.ParseGerber(1000, 0, false, false, 0);
            }
            if (import.DrillMade()) {
                TDrill drill(import.DrillPath().c_str(), 0);
                if (drill.Open()) {
                    drill.Process(false);
                    drill.Close();
                }
            }
        }
    }
    // With an error code remove_all reports a failed removal there instead of throwing, and the
    // outcome stands.
    std::error_code ec;
    fs::remove_all(dir, ec);
    return outcome;
}

} // namespace meridal::fuzz

#include "gcodegen/GCodeGenInstall.h"

#include "gcodegen/ForcedInsulationWriter.h"
#include "gcodegen/RuboutWriter.h"

// Apart from the getters: the writers installed here pull in the whole of
// program generation, which a program that only runs G-code (the machine's
// program thread reads the getters) must not carry, nor the drawing that
// generation links. The settings part is InstallGCodeGenSettings, which a
// program without the writers installs alone.

namespace meridal {

void InstallGCodeGenHooks() {
    InstallRuboutWriters();
    InstallGCodeGenSettings();
    InstallForcedInsulationWriters();
}

} // namespace meridal

// Program entry. Until the main window exists the program brings up the
// utilities layer, says which version it is and closes in order.

#include <cstdio>

#include "foundation/FarMalloc.h"
#include "foundation/Utils.h"
#include "meridal_version.h"

int main(int, char**) {
    InstallMerid_Utils();
    std::printf("Meridal %s\n", MERIDAL_VERSION);
    UnInstallMerid_Utils();
    WriteMemoryReport("Meridal");
    return 0;
}

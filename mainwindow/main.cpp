// Program entry: fills the module hooks of the libraries that own them, then
// runs the program. The memory report goes to the debug log at the end.

#include "mainwindow/Program.h"
#include "mainwindow/core/ModuleHooks.h"

int main(int argc, char** argv) {
    // The libraries above the main window install their steps here as they
    // are built.
    (void)meridal::GetModuleHooks();
    return meridal::RunMeridal(argc, argv);
}

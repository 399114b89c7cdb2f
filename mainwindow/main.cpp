// Program entry: fills the module hooks of the libraries that own them, then
// runs the program. The memory report goes to the debug log at the end.

#include "mainwindow/Program.h"
#include "mainwindow/entry/window/ProgramBindings.h"

int main(int argc, char** argv) {
    meridal::InstallProgramBindings();
    return meridal::RunMeridal(argc, argv);
}

// The program entry's bindings: every hook the libraries above the main
// window fill, installed once on the main thread before the window is built.
#pragma once

namespace meridal {

void InstallProgramBindings();

} // namespace meridal

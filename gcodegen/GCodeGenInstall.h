#pragma once
// Start-up installation of the G-code generation into the lower floors.

namespace meridal {
// Installs the getters into the tool tables' hook table, binds the G-code
// settings rows and the settings hooks. Called once at start-up.
void InstallGCodeGenHooks();
// The settings part of InstallGCodeGenHooks alone (getters, rows, hooks),
// without the writers, for a program that only reads the settings.
void InstallGCodeGenSettings();
} // namespace meridal

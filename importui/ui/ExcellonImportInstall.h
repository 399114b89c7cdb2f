#pragma once
// Puts the Excellon import dialog into the import commands: every drill file
// chosen for import goes through it before it becomes a drill layer.
//
// Thread safety: main thread, at start-up.

namespace meridal {
void InstallExcellonImportDialog();
} // namespace meridal

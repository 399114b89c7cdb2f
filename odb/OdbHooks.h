#pragma once
// Installs the ODB++ unpacker and converter into the import commands' hooks.

namespace meridal {
void InstallOdbHooks();
} // namespace meridal

/*
 * Holds the refresh counter, the distributor flag and the hook table.
 */
#include "appcore/ModuleHooks.h"

std::atomic<int32_t> iUpdateButtonStatus{0};
bool fDistributorsInfo = false;

meridal::ModuleHooks& meridal::GetModuleHooks() {
    static ModuleHooks hooks;
    return hooks;
}

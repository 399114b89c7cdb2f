/*
 * Keeps the one shared set of module hooks, made on first use.
 */
#include "mainwindow/core/ModuleHooks.h"

meridal::ModuleHooks& meridal::GetModuleHooks() {
    static ModuleHooks hooks;
    return hooks;
}

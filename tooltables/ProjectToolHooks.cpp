#include "tooltables/ProjectTools.h"

// Apart from the project's tool lists: the machine's tool changer asks the
// tool of a slot through these hooks, and must not link the project (and the
// drawing behind it) to do so.
meridal::PROJECT_TOOL_HOOKS& meridal::ProjectToolHooks() {
    static PROJECT_TOOL_HOOKS hooks;
    return hooks;
}

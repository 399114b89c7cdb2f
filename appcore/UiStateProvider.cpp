/*
 * Holds one provider for the whole process, through which other libraries fill the UI state,
 * receive its resets and offer commands by name. Readers and writers run in list order and empty
 * entries are skipped, so a later reader sees and may overwrite what an earlier one set.
 */
#include "appcore/UiStateProvider.h"

#include <unordered_set>

#include "foundation/DebugLog.h"

namespace meridal {

UI_STATE_PROVIDER& GetUiStateProvider() {
    static UI_STATE_PROVIDER provider;
    return provider;
}

void ReadUiState(UI_STATE& state, const UI_QUERY& query) {
    for (const auto& read : GetUiStateProvider().readers)
        if (read)
            read(state, query);
}

void WriteUiStateResets(const UI_STATE_RESETS& resets) {
    for (const auto& write : GetUiStateProvider().writers)
        if (write)
            write(resets);
}

void RegisterMenuCommand(const std::string& name, std::function<void()> command) {
    GetUiStateProvider().menuCommands.insert_or_assign(name, std::move(command));
}

bool IsMenuCommandRegistered(const std::string& name) {
    const auto& table = GetUiStateProvider().menuCommands;
    const auto it = table.find(name);
    // A name registered with an empty function counts as not registered, the same test
    // RunMenuCommand makes.
    return it != table.end() && it->second;
}

bool RunMenuCommand(const std::string& name) {
    const auto& table = GetUiStateProvider().menuCommands;
    if (const auto it = table.find(name); it != table.end() && it->second) {
        // A copy: the command may register commands itself.
        const std::function<void()> command = it->second;
        command();
        return true;
    }
    // Once per name, so a button clicked often does not flood the log.
    static std::unordered_set<std::string> logged;
    // The second member is true only when the name was not yet in the set.
    if (logged.insert(name).second)
        ErrorPrintf("Menu command '%s' is not available in this build\n", name.c_str());
    return false;
}

} // namespace meridal

/*
 * Runs one UI state through the registered readers in order, so a later one can build on or
 * replace earlier values, and hands resets to each writer; empty entries are skipped.
 */
#include "mainwindow/core/UiStateProvider.h"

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

} // namespace meridal

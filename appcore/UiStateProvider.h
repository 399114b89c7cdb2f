#pragma once
// How the button and menu rules reach the state of the libraries above the
// main window (placements, groups, undo, job switches, the machine): each
// library adds a reader at start-up that fills the fields of UI_STATE it
// owns; fields that no reader fills keep their defaults ("no machine",
// nothing selected). The resets the rules make go back through the writers,
// and the items and buttons whose commands live in other libraries reach
// them through the command table, by object name.
//
// Thread safety: installed on the main thread before the window exists;
// called on the main thread only.

#include <functional>
#include <string>
#include <unordered_map>
#include <vector>

#include "appcore/ButtonRules.h"

namespace meridal {

// Where the state is asked for: the pop-up placement (opaque; the desk's
// mouse handler set it) and the mouse and pop-up points in drawing-surface
// pixels.
struct UI_QUERY {
    const void* PopupPlacement = nullptr;
    int32_t PopupX = 0, PopupY = 0;
    int32_t MouseX = 0, MouseY = 0;
};

struct UI_STATE_PROVIDER {
    // Each fills what its library owns, in the order installed.
    std::vector<std::function<void(UI_STATE& state, const UI_QUERY& query)>> readers;
    // Each writes back what its library owns of the rules' resets.
    std::vector<std::function<void(const UI_STATE_RESETS& resets)>> writers;
    // Selects the pop-up placement with its top group (SelectObjectOrGroup).
    std::function<void(const void* placement)> selectObjectOrGroup;
    // The machine panel's own refresh steps (the request flag, the jog
    // distance buttons, the pause caption), run by UpdateCNCButtonStatus.
    std::function<void(const UI_STATE& state)> machinePanelSteps;
    // The commands of menu items and buttons by object name; each library
    // registers its own at start-up (RegisterMenuCommand).
    std::unordered_map<std::string, std::function<void()>> menuCommands;
};

UI_STATE_PROVIDER& GetUiStateProvider();

// Runs the readers over state.
void ReadUiState(UI_STATE& state, const UI_QUERY& query);
// Hands the resets to the writers.
void WriteUiStateResets(const UI_STATE_RESETS& resets);

// Registers the command of the item or button with this object name; a later
// registration of the same name replaces it.
void RegisterMenuCommand(const std::string& name, std::function<void()> command);
bool IsMenuCommandRegistered(const std::string& name);
// Runs the registered command; true when there was one. An unregistered name
// does nothing and is logged the first time it is asked for.
bool RunMenuCommand(const std::string& name);

} // namespace meridal

#pragma once
// The main window's project and import menu items, its project buttons, the
// eight recent items and the one file dialog that every project and import
// command uses. The commands themselves live above the main window; their
// clicks reach them through ProjectMenuHooks, filled at start-up.
//
// Thread safety: main thread only.

#include <functional>
#include <string>
#include <vector>

class QAction;
class QMenu;
class TFormCNC;

namespace meridal {

struct ProjectMenuHooks {
    std::function<void()> newProject;     // NewProject1
    std::function<void()> openProject;    // OpenProject1, TntSpeedButtonOpenProject
    std::function<void()> importProject;  // ImportProject1, TntSpeedButtonImportProject
    std::function<void()> saveAsMenu;     // SaveAsProject1
    std::function<void()> saveAsButton;   // TntSpeedButtonSaveAsProject
    std::function<void(int tag)> openRecent; // File11..File81, tag 1..8
    std::function<void()> importGerberDrill;
    std::function<void()> importODBCompressed;
    std::function<void()> importODBFolder;
    std::function<void()> importDXF;
    std::function<void()> importCAM350;
    std::function<void()> importHPGL;
    std::function<void()> clearMachiningWindow;
};
ProjectMenuHooks& GetProjectMenuHooks();

// Adds the items to the File menu and connects the project buttons.
void BuildProjectMenu(TFormCNC* form, QMenu* file);
// Shows the captions (already escaped) on the first items and hides the rest.
void RebuildRecentMenuItems(const std::vector<std::string>& captions);
// The recent items (tests); empty before BuildProjectMenu.
const std::vector<QAction*>& RecentMenuItems();

// The file or folder dialog. kind: 0 open, 1 open many, 2 save, 3 folder.
// The patterns match in either letter case. False when cancelled.
bool ChooseWithFileDialog(int kind, const std::string& title, const std::string& filterName,
                          const std::vector<std::string>& patterns, const std::string& defaultExt,
                          const std::string& folder, const std::string& fileName,
                          std::vector<std::string>& chosen);
// "Name (*.MDJ *.mdj)": each pattern in both letter cases ("*" alone stays).
std::string FileDialogFilter(const std::string& filterName,
                             const std::vector<std::string>& patterns);

} // namespace meridal

#pragma once
// "Project Tools": the tools the current project needs, one row each, with
// the penetration depth, spindle speed, feed and plunge rate of the selected
// tool in editors laid over its row (job defaults in brackets) and a button
// that opens the setup dialog of the tool's job.
//
// A value reaches its tool when another row is selected, on Enter, before a
// setup dialog and when the dialog closes, and only when the user changed
// its text: looking at a row changes no tool. A typed depth spreads to like
// tools while "Auto tool depth update" is ticked.
//
// Thread safety: user-interface thread; modal.

#include <cstdint>
#include <functional>
#include <string>

#include <QDialog>

#include "tooltables/ui/ProjectToolsList.h"

class QCheckBox;
class QComboBox;
class QLabel;
class QListWidget;
class QPushButton;

namespace meridal {
struct PROJECT_TOOLS_DIALOG_HOOKS {
    // The setup command of a project-tool group with this dialog as owner;
    // true when a tool changed. Empty: nothing opens.
    std::function<bool(uint32_t group, QWidget* parent)> toolSetup;
    // The heading text (GetProjectToolsComment); empty: none.
    std::function<std::string()> projectToolsComment;
    // The main window stays disabled under this dialog; empty: nothing.
    std::function<void()> keepMainWindowDisabled;
};
PROJECT_TOOLS_DIALOG_HOOKS& ProjectToolsDialogHooks();
} // namespace meridal

// Whether a depth set for one tool goes to like tools (shared with the
// output dialog's own switch of the same meaning); initially on, not stored.
class TFormToolsATC : public QDialog {
public:
    explicit TFormToolsATC(QWidget* owner);

    void done(int r) override;
    void UpdateButtonState(bool force);
    void TntSpeedButtonToolSetupClick();
    // The setup button's kind of the shown group (-1 none).
    int32_t SetupKind() const { return setupKind_; }

    QLabel* TntLabelProjectTools = nullptr;
    QLabel* TntLabelSpeedRPM = nullptr;
    QLabel* TntLabelFeedRate = nullptr;
    QLabel* TntLabelPlungeRate = nullptr;
    QLabel* TntLabelPenetrationDepth = nullptr;
    QListWidget* ListBoxProjectTools = nullptr;
    QComboBox* ComboBoxPenetrationDepth = nullptr;
    QComboBox* ComboBoxSpeedRPM = nullptr;
    QComboBox* ComboBoxFeedRate = nullptr;
    QComboBox* ComboBoxPlungeRate = nullptr;
    QPushButton* TntSpeedButtonToolSetup = nullptr;
    QCheckBox* TntCheckBoxAutoSetupPenetrationDepth = nullptr;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    meridal::PROJECT_TOOL_EDITORS Editors() const;
    void StoreShownTool();
    void ShowToolValues(uint32_t id, bool refill);
    void MoveComboBoxPenetrationDepth(bool focus);
    void HideCombos();

    uint32_t shownId_ = 0;
    int shownTopRow_ = -1;
    int32_t setupKind_ = -1;
    QString loadedTexts_[4]; // what the editors showed when the tool was loaded
};

// The dialog while ShowFormToolsATC shows it; null otherwise.
extern TFormToolsATC* FormToolsATC;

// Shows the dialog modally, counted as an open pop-up window.
void ShowFormToolsATC(QWidget* owner);

#pragma once
// Folder choosers: a non-native file dialog that picks a folder, in two forms.
// TBrowseFoldersDialog starts in Folder, or in the root's folder when Folder is
// empty; TBrowseFoldersDialogNew ("/" as root by default) opens 150 pixels
// right of and 90 below its parent's top-left corner and may hide the
// new-folder button.
//
// Thread safety: user-interface thread only.

#include <cstdint>
#include <functional>
#include <string>

class QFileDialog;
class QWidget;

enum tagTBrowseFoldersRoot {
    bfrRecycleBin,
    bfrControlPanel,
    bfrDesktop,
    bfrDesktopDir,
    bfrDrives,
    bfrFonts,
    bfrNetHood,
    bfrNetwork,
    bfrPersonal,
    bfrPrinters,
    bfrPrograms,
    bfrRecent,
    bfrSendTo,
    bfrStartMenu,
    bfrStartUp,
    bfrTemplates
};
using tagTBrowseFoldersRootNew = tagTBrowseFoldersRoot;

enum tagTBrowseFoldersFlag {
    bffBrowseForComputer = 1 << 0,
    bffBrowseForPrinter = 1 << 1,
    bffDontGoBelowDomain = 1 << 2,
    bffReturnsAncestors = 1 << 3,
    bffReturnOnlyDirs = 1 << 4,
    bffStatusText = 1 << 5,
};

class TBrowseFoldersDialog {
public:
    explicit TBrowseFoldersDialog(QWidget* owner);
    virtual ~TBrowseFoldersDialog() = default;

    // Leading and trailing blanks are trimmed.
    void SetFolder(const std::string& folder);
    const std::string& Folder() const { return folder_; }
    const std::string& DisplayName() const { return displayName_; }

    tagTBrowseFoldersRoot Root = bfrDesktop;
    uint32_t Options = bffReturnOnlyDirs;
    std::string Title;

    // Runs the dialog; true when a folder was chosen (Folder then holds it).
    bool Execute();
    // Runs Execute and returns false whatever happened.
    bool Execute(QWidget* parent);

    // Tests: called with the dialog right before it runs (instead of running
    // it when set): return true to accept what the dialog holds then.
    static std::function<bool(QFileDialog& dialog)>& RunHook();

protected:
    virtual void Place(QFileDialog& dialog);
    std::string StartFolder() const;

    QWidget* owner_;
    std::string folder_;
    std::string displayName_;
};

class TBrowseFoldersDialogNew : public TBrowseFoldersDialog {
public:
    TBrowseFoldersDialogNew(QWidget* owner, bool noNewFolder);
    QWidget* OwnerWindow = nullptr; // null: the active window at run time

protected:
    void Place(QFileDialog& dialog) override;

private:
    bool noNewFolder_;
};

// The folder for a root ("" when the system has none of that kind).
std::string BrowseRootFolder(tagTBrowseFoldersRoot root);

// Shows the chooser and copies the chosen folder into buffer (at most size - 1
// characters, always terminated); false when cancelled or on a fault (beep).
bool SelectFolderDialog(QWidget* owner, const char* title, const char* initial, char* buffer,
                        int32_t size);
bool SelectFolderDialogNew(QWidget* owner, QWidget* ownerWindow, const char* title,
                           const char* initial, char* buffer, int32_t size, bool noNewFolder);

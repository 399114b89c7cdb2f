/*
 * Runs Qt's own file dialog as a folder chooser and hands the result back as an object or in a
 * caller's character buffer. The two SelectFolder functions build a dialog object and pass it to
 * RunChooser, which sets folder and title, calls Execute and copies the folder out. Execute does
 * the work for both classes; the derived one only changes the root and overrides Place, which runs
 * just before the dialog is shown.
 */
#include "foundation/ui/FolderDialogs.h"

#include <cstring>
#include <exception>

#include <QApplication>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QStandardPaths>

#include "foundation/DebugLog.h"

namespace {

// Removes spaces only; tabs and other white space stay. A text of nothing but spaces becomes
// empty, which makes StartFolder use the root.
std::string Trim(const std::string& s) {
    const std::size_t first = s.find_first_not_of(' ');
    if (first == std::string::npos)
        return {};
    const std::size_t last = s.find_last_not_of(' ');
    return s.substr(first, last - first + 1);
}

std::string Location(QStandardPaths::StandardLocation where) {
    return QStandardPaths::writableLocation(where).toStdString();
}

bool CopyCut(char* buffer, int32_t size, const std::string& text) {
    if (!buffer || size <= 0)
        return false;
    // One byte is kept for the terminator: with size 5, "/home" is stored as "/hom". A cut text
    // still counts as success.
    const std::size_t n = std::min(text.size(), static_cast<std::size_t>(size - 1));
    std::memcpy(buffer, text.data(), n);
    buffer[n] = 0;
    return true;
}

} // namespace

std::string BrowseRootFolder(tagTBrowseFoldersRoot root) {
    switch (root) {
    case bfrDesktop:
    case bfrDesktopDir:
        return Location(QStandardPaths::DesktopLocation);
    // Drives and network places have no counterpart of their own here, so they start at the top of
    // the file tree.
    case bfrDrives:
    case bfrNetwork:
    case bfrNetHood:
        return "/";
    case bfrFonts:
        return Location(QStandardPaths::FontsLocation);
    case bfrPersonal:
        return Location(QStandardPaths::DocumentsLocation);
    case bfrPrograms:
    case bfrStartMenu:
    case bfrStartUp:
        return Location(QStandardPaths::ApplicationsLocation);
    case bfrTemplates:
        return QDir::homePath().toStdString() + "/Templates";
    // Roots without a case of their own, such as the recycle bin or printers, fall back to the
    // home folder.
    default:
        return QDir::homePath().toStdString();
    }
}

// One hook shared by all dialogs, returned by reference so that a test can set it and must empty
// it again afterwards.
std::function<bool(QFileDialog&)>& TBrowseFoldersDialog::RunHook() {
    static std::function<bool(QFileDialog&)> hook;
    return hook;
}

TBrowseFoldersDialog::TBrowseFoldersDialog(QWidget* owner) : owner_(owner) {}

void TBrowseFoldersDialog::SetFolder(const std::string& folder) {
    folder_ = Trim(folder);
}

std::string TBrowseFoldersDialog::StartFolder() const {
    return folder_.empty() ? BrowseRootFolder(Root) : folder_;
}

void TBrowseFoldersDialog::Place(QFileDialog&) {}

bool TBrowseFoldersDialog::Execute() {
    // Without an owner the active window becomes the parent, so the dialog is still tied to a
    // window when there is one.
    QWidget* parent = owner_ ? owner_ : QApplication::activeWindow();
    QFileDialog dialog(parent, QString::fromStdString(Title));
    // The same dialog on every desktop, and one the tests can drive.
    dialog.setOption(QFileDialog::DontUseNativeDialog, true);
    dialog.setFileMode(QFileDialog::Directory);
    dialog.setOption(QFileDialog::ShowDirsOnly, (Options & bffReturnOnlyDirs) != 0);
    const QString start = QString::fromStdString(StartFolder());
    const QFileInfo info(start);
    // For "/home/a" the dialog opens in "/home" with "a" selected, so accepting at once returns
    // the start folder. A path that is not a folder is passed to Qt as it stands.
    if (info.isDir()) {
        // The folder itself selected, shown among its neighbours.
        dialog.setDirectory(info.absolutePath());
        dialog.selectFile(info.absoluteFilePath());
    } else {
        dialog.setDirectory(start);
    }
    // Virtual call, made after the common options are set so that a derived class can override
    // them.
    Place(dialog);
    bool accepted = false;
    if (auto& hook = RunHook())
        accepted = hook(dialog);
    else
        accepted = dialog.exec() == QDialog::Accepted;
    // On cancel both the folder and the display name keep their earlier values.
    if (!accepted || dialog.selectedFiles().isEmpty())
        return false;
    const QString chosen = dialog.selectedFiles().first();
    folder_ = QDir::cleanPath(chosen).toStdString();
    // The last part of the path; it is empty when "/" was chosen.
    displayName_ = QFileInfo(chosen).fileName().toStdString();
    return true;
}

bool TBrowseFoldersDialog::Execute(QWidget*) {
    Execute();
    return false;
}

TBrowseFoldersDialogNew::TBrowseFoldersDialogNew(QWidget* owner, bool noNewFolder)
    : TBrowseFoldersDialog(owner), noNewFolder_(noNewFolder) {
    // Assigned in the body because the base class has already initialised Root to the desktop.
    Root = bfrDrives;
}

void TBrowseFoldersDialogNew::Place(QFileDialog& dialog) {
    // The window found here is stored, so later runs of the same object are placed by it too.
    if (!OwnerWindow)
        OwnerWindow = owner_ ? owner_ : QApplication::activeWindow();
    if (OwnerWindow) {
        // Uses the top-level window's frame, title bar included: a frame at (200, 100) puts the
        // dialog at (350, 190).
        const QPoint corner = OwnerWindow->window()->frameGeometry().topLeft();
        dialog.move(corner + QPoint(150, 90));
    }
    // Qt's dialog has no switch for the button alone; read-only hides it.
    if (noNewFolder_)
        dialog.setOption(QFileDialog::ReadOnly, true);
}

namespace {
// Runs a chooser and copies its folder out; a fault is a beep and false.
bool RunChooser(TBrowseFoldersDialog& dialog, const char* title, const char* initial,
                char* buffer, int32_t size) {
    try {
        // A null initial folder becomes empty, so the dialog starts in its root folder.
        dialog.SetFolder(initial ? initial : "");
        dialog.Title = title ? title : "";
        // On cancel the caller's buffer is left untouched.
        if (!dialog.Execute())
            return false;
        return CopyCut(buffer, size, dialog.Folder());
    } catch (const std::exception&) {
        __MessageBeep(0);
        return false;
    }
}
} // namespace

bool SelectFolderDialog(QWidget* owner, const char* title, const char* initial, char* buffer,
                        int32_t size) {
    TBrowseFoldersDialog dialog(owner);
    return RunChooser(dialog, title, initial, buffer, size);
}

bool SelectFolderDialogNew(QWidget* owner, QWidget* ownerWindow, const char* title,
                           const char* initial, char* buffer, int32_t size, bool noNewFolder) {
    TBrowseFoldersDialogNew dialog(owner, noNewFolder);
    // This window only decides the position; owner remains the dialog's Qt parent.
    dialog.OwnerWindow = ownerWindow;
    return RunChooser(dialog, title, initial, buffer, size);
}

/*
 * Builds the File menu and turns clicks on its items and on the project buttons into calls through
 * one shared set of hooks. Each click looks its hook up at that moment, so hooks may be filled or
 * replaced after the menu is built. The recent items are a fixed pool of actions, created hidden
 * by BuildProjectMenu and then only relabelled, shown or hidden by RebuildRecentMenuItems. The
 * file dialog needs none of this: it takes its request as values and only borrows the main window
 * as its owner.
 */
#include "mainwindow/ProjectMenu.h"

#include <QAction>
#include <QFileDialog>
#include <QMenu>
#include <QToolButton>

#include "foundation/ui/FolderDialogs.h"
#include "mainwindow/FormCNC.h"

namespace meridal {

namespace {

// Borrowed pointers: the File menu owns the actions, so the list must be emptied when the window
// goes.
std::vector<QAction*> recentItems;

// Calling an empty std::function throws, so a command without a hook does nothing instead.
void Run(const std::function<void()>& f) {
    if (f)
        f();
}

// The hook parameter names a member, not its present value; the lambda reads that member anew on
// each click.
QAction* Item(QMenu* menu, const char* name, const char* caption,
              std::function<void()> ProjectMenuHooks::*hook) {
    QAction* a = menu->addAction(QString::fromUtf8(caption));
    a->setObjectName(QString::fromUtf8(name));
    QObject::connect(a, &QAction::triggered, a, [hook] { Run(GetProjectMenuHooks().*hook); });
    return a;
}

// Changes ASCII letters only, whatever the locale, so the bytes of multi-byte UTF-8 characters
// stay intact.
std::string Lower(std::string s) {
    for (char& c : s)
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    return s;
}

std::string Upper(std::string s) {
    for (char& c : s)
        if (c >= 'a' && c <= 'z')
            c = static_cast<char>(c - 'a' + 'A');
    return s;
}

} // namespace

ProjectMenuHooks& GetProjectMenuHooks() {
    static ProjectMenuHooks hooks;
    return hooks;
}

// Duplicates are dropped while the order is kept: "*.Mdj" and "*" under the name "Project" give
// "Project (*.MDJ *.mdj *)", because "*" is the same in both cases. An empty name becomes "Files".
std::string FileDialogFilter(const std::string& filterName,
                             const std::vector<std::string>& patterns) {
    std::vector<std::string> list;
    auto add = [&list](const std::string& p) {
        for (const std::string& q : list)
            if (q == p)
                return;
        list.push_back(p);
    };
    for (const std::string& p : patterns) {
        add(Upper(p));
        add(Lower(p));
    }
    std::string joined;
    for (const std::string& p : list)
        joined += (joined.empty() ? "" : " ") + p;
    return (filterName.empty() ? std::string("Files") : filterName) + " (" + joined + ")";
}

bool ChooseWithFileDialog(int kind, const std::string& title, const std::string& filterName,
                          const std::vector<std::string>& patterns, const std::string& defaultExt,
                          const std::string& folder, const std::string& fileName,
                          std::vector<std::string>& chosen) {
    QWidget* owner = GetFormCNC();
    const QString t = QString::fromUtf8(title.c_str());
    const QString dir = QString::fromUtf8(folder.c_str());
    // Cleared before any dialog opens, so a cancelled one never leaves an earlier choice behind.
    chosen.clear();
    if (kind == 3) {
        char path[4096];
        if (!SelectFolderDialog(owner, title.c_str(), folder.c_str(), path, sizeof path))
            return false;
        chosen.push_back(path);
        return true;
    }
    QFileDialog dialog(owner, t, dir);
    dialog.setNameFilter(QString::fromUtf8(FileDialogFilter(filterName, patterns).c_str()));
    // Qt appends this suffix to a typed name that has none.
    if (!defaultExt.empty())
        dialog.setDefaultSuffix(QString::fromUtf8(defaultExt.c_str()));
    if (kind == 2) {
        dialog.setAcceptMode(QFileDialog::AcceptSave);
        dialog.setFileMode(QFileDialog::AnyFile);
        if (!fileName.empty())
            dialog.selectFile(QString::fromUtf8(fileName.c_str()));
    } else {
        // Any kind other than 1, 2 or 3 ends here as the choice of one existing file.
        dialog.setFileMode(kind == 1 ? QFileDialog::ExistingFiles : QFileDialog::ExistingFile);
    }
    if (dialog.exec() != QDialog::Accepted)
        return false;
    for (const QString& f : dialog.selectedFiles())
        chosen.push_back(f.toUtf8().toStdString());
    return !chosen.empty();
}

// Call this once per form, after its buttons exist: a second call would connect them again, and
// one click would then run its hook twice.
void BuildProjectMenu(TFormCNC* form, QMenu* file) {
    Item(file, "NewProject1", "New Project", &ProjectMenuHooks::newProject);
    Item(file, "OpenProject1", "Open Project ...", &ProjectMenuHooks::openProject);
    Item(file, "ImportProject1", "Import Project ...", &ProjectMenuHooks::importProject);
    Item(file, "SaveAsProject1", "Save As Project ...", &ProjectMenuHooks::saveAsMenu);
    file->addSeparator();
    QMenu* import = file->addMenu(QStringLiteral("Import"));
    import->setObjectName("Import1");
    // Qt takes a single ampersand as a shortcut mark; the doubled one shows as one.
    Item(import, "ImportGerberDrillExporer1", "Import Gerber && Drill ... ",
         &ProjectMenuHooks::importGerberDrill);
    QMenu* odb = import->addMenu(QStringLiteral("ODB++"));
    odb->setObjectName("ImportODB1");
    Item(odb, "ImportODBCompressed1",
         "Compressed (*.zip, *.tgz, *.gz, *.tar, *.tgz, *.taz) ...",
         &ProjectMenuHooks::importODBCompressed);
    Item(odb, "ImportODBFolder1", "Folder ...", &ProjectMenuHooks::importODBFolder);
    Item(import, "ImportDXF1", "Import DXF ...", &ProjectMenuHooks::importDXF);
    Item(import, "ImportCAM3501", "Import CAM350 ...", &ProjectMenuHooks::importCAM350);
    Item(import, "ImportHPGL1", "Import HPGL ...", &ProjectMenuHooks::importHPGL);
    Item(file, "ClearMachiningWindowCNC2", "Clear Machining Window",
         &ProjectMenuHooks::clearMachiningWindow);
    file->addSeparator();
    recentItems.clear();
    for (int tag = 1; tag <= 8; ++tag) {
        QAction* a = file->addAction(QStringLiteral("File%1").arg(tag));
        // The tag is followed by a fixed 1, so tag 3 is named "File31" while its first caption is
        // "File3".
        a->setObjectName(QStringLiteral("File%1").arg(tag) + QLatin1Char('1'));
        a->setData(tag);
        a->setVisible(false);
        // The tag counts from 1, so it is one more than the item's position in recentItems.
        QObject::connect(a, &QAction::triggered, a, [tag] {
            if (auto& f = GetProjectMenuHooks().openRecent; f)
                f(tag);
        });
        recentItems.push_back(a);
    }
    file->addSeparator();
    QAction* exit = file->addAction(QStringLiteral("Exit"));
    exit->setObjectName("ExitMerid1");
    QObject::connect(exit, &QAction::triggered, form, [form] { form->close(); });

    QObject::connect(form->TntSpeedButtonOpenProject, &QToolButton::clicked, form,
                     [] { Run(GetProjectMenuHooks().openProject); });
    QObject::connect(form->TntSpeedButtonImportProject, &QToolButton::clicked, form,
                     [] { Run(GetProjectMenuHooks().importProject); });
    // Unlike the open and import buttons, this one has a hook of its own, apart from the menu
    // item's.
    QObject::connect(form->TntSpeedButtonSaveAsProject, &QToolButton::clicked, form,
                     [] { Run(GetProjectMenuHooks().saveAsButton); });
    // Without this, a later RebuildRecentMenuItems would write to actions that went with the
    // window.
    QObject::connect(form, &QObject::destroyed, [] { recentItems.clear(); });
}

// With three captions the first three items show and the other five are hidden, keeping their old
// text. Captions past the eighth are ignored, and before the menu is built nothing happens.
void RebuildRecentMenuItems(const std::vector<std::string>& captions) {
    for (size_t i = 0; i < recentItems.size(); ++i) {
        QAction* a = recentItems[i];
        if (i < captions.size()) {
            a->setText(QString::fromUtf8(captions[i].c_str()));
            a->setVisible(true);
        } else {
            a->setVisible(false);
        }
    }
}

const std::vector<QAction*>& RecentMenuItems() {
    return recentItems;
}

} // namespace meridal

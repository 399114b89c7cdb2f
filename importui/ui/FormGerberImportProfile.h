#pragma once
// TTntFormGerberImportProfile: the editor of import profiles ("Gerber Import
// Profiles"). It works on copies of the lists and the number format it is
// given, and saves and deletes profile files of the data folder by plain
// names only.
//
// Threads: main thread only.

#include <QDialog>
#include <array>
#include <string>

#include "importui/GerberImportProfile.h"

class QComboBox;
class QLineEdit;
class QListWidget;
class QRadioButton;
class QToolButton;

class TTntFormGerberImportProfile : public QDialog {
    Q_OBJECT
public:
    TTntFormGerberImportProfile(QWidget* owner, const meridal::GerberImportLists& lists,
                                const EXT_DEF_APP_INFO_STRUCT* format);

    void GetConfig();
    void SetConfig();
    void FillProfiles(const std::string& select);
    void ListBoxProfilesClick();
    // False (beep) when the name is no plain name.
    bool SaveClick();
    void DeleteClick();

    const meridal::GerberImportLists& Lists() const { return lists_; }
    const EXT_DEF_APP_INFO_STRUCT& Format() const { return format_; }

    QLineEdit* EditName = nullptr; // "CAD Profile:"
    std::array<QLineEdit*, meridal::kImportProfileLists> Edits = {};
    QRadioButton* RadioInch = nullptr;
    QRadioButton* RadioMetric = nullptr;
    QComboBox* ComboInteger = nullptr;
    QComboBox* ComboDecimal = nullptr;
    QRadioButton* RadioAbsolute = nullptr;
    QRadioButton* RadioIncremental = nullptr;
    QRadioButton* RadioLeading = nullptr;
    QRadioButton* RadioTrailing = nullptr;
    QRadioButton* RadioNone = nullptr;
    QListWidget* ListBoxProfiles = nullptr;
    QToolButton* ButtonSave = nullptr;
    QToolButton* ButtonDelete = nullptr;
    QToolButton* ButtonClose = nullptr;

private:
    meridal::GerberImportLists lists_;
    EXT_DEF_APP_INFO_STRUCT format_;
};

namespace meridal {
// Runs the editor modally on copies; the caller's data stay as they are.
bool ShowFormGerberImportProfile(QWidget* owner, const std::string& profilePath,
                                 const GerberImportLists& lists,
                                 const EXT_DEF_APP_INFO_STRUCT* format);
} // namespace meridal

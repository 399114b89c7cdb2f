#pragma once
// TFormMarkers, "Registration pins & Thumbtacks": lists the markers with a
// check box for their visibility, adds, updates and deletes them, and writes
// the drilling program of the pins. Pins always go on the desk's centre line.
//
// Threads: main thread only.

#include <QDialog>

class QComboBox;
class QLabel;
class QLineEdit;
class QListWidget;
class QPushButton;

class TFormMarkers : public QDialog {
public:
    explicit TFormMarkers(QWidget* owner);

    void FillList();
    void UpdateButtons();
    void ListClick(int row);
    void AddUpdateClick();
    void DeleteClick();
    void GenerateClick();
    void TypeChanged(int index);

    QLineEdit* EditX = nullptr;
    QLineEdit* EditY = nullptr;
    QLabel* LabelX = nullptr;
    QLabel* LabelY = nullptr;
    QComboBox* ComboBoxType = nullptr;
    QComboBox* ComboBoxColor = nullptr;
    QPushButton* ButtonAddUpdate = nullptr;
    QPushButton* ButtonDelete = nullptr;
    QPushButton* ButtonGenerate = nullptr;
    QListWidget* ListTacks = nullptr;
    // The path the last drilling program went to; empty when none.
    QString lastProgramPath;
    bool changed = false;

protected:
    void closeEvent(QCloseEvent* e) override;

private:
    void WriteLine(int index);
    bool filling_ = false;
};

// Opens the dialog modally; false when it could not be made.
bool ShowFormMarkers(QWidget* owner);
extern TFormMarkers* FormMarkers;

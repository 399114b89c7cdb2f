#pragma once
// TFormInsertFiducial, "Insert Fiducial": lists the fiducial target files
// (small Gerber drawings, "*.MDF") of the targets folder, previews the chosen
// one and returns it for insertion.
//
// Threads: main thread only.

#include <QDialog>
#include <QImage>
#include <memory>

class QComboBox;
class QLabel;
class QPushButton;
class TGerberView;

// The target last inserted: a bare name the first time ("Target 3"), then
// the full path ("TargetMDF").
extern char szInsertTargetFileName[260];

class TFormInsertFiducial : public QDialog {
public:
    TFormInsertFiducial(QWidget* owner, const QString& folder);
    ~TFormInsertFiducial() override;

    // Lists the files of folder matching mask whose size is 10..8000 bytes
    // and selects the one named like defaultName; the entries examined.
    int FillTargetFiles(const QString& folder, const QString& mask, const QString& defaultName);
    QString GetTargetFileName() const;
    bool LoadTargetGerber(const QString& path);
    void FreeTargetGerber();
    void UpdateButtonStatus();
    void InsertClick();
    // The preview as painted (46 x 46).
    QImage Preview() const;

    QComboBox* ComboBoxTargets = nullptr;
    QLabel* PaintBoxPreview = nullptr;
    QPushButton* ButtonInsert = nullptr;
    QString targetPath; // the previewed file, empty when none
    bool inserted = false;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void Repaint();
    QString folder_;
    std::unique_ptr<TGerberView> view_;
};

// The targets folder: szFiducialTargetsFolder when set, else "Fiducial"
// beside the program, else the shared data's.
extern QString szFiducialTargetsFolder;
QString FiducialTargetsFolder();
// Shows the dialog with its top-left corner at (left, top) (screen pixels),
// moved so that it stays left of right and above bottom; true when a target
// was chosen (szInsertTargetFileName then holds its path).
bool ShowFormInsertFiducial(QWidget* owner, int left, int top, int right, int bottom);
extern TFormInsertFiducial* FormInsertFiducial;
